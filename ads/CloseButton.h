// The close button of the flip walls: the picture "assets/ad_close.png" of the install
// folder, loaded when the button is put on the display tree. Without that picture the
// button stays empty (no size, nothing to tap).
#pragma once

#include "runtime/Display.h"

class CloseButton : public rt::Sprite {
public:
    static constexpr const char* PICTURE = "assets/ad_close.png";

    CloseButton();

private:
    void loadPicture();
    bool loaded_ = false;
};
