// The communication-error panel: the layout "assets/ui/network.xml" with the panel
// networkErrorWindow and its texts titleTxt and messageTxt from the app table.
#pragma once

#include "runtime/Display.h"
#include "runtime/DisplayText.h"

class NetworkReminder : public rt::Sprite {
public:
    static constexpr const char* LAYOUT = "assets/ui/network.xml";

    // Needs the app table (appXml of Static) loaded.
    NetworkReminder();

    rt::TextField* titleTxt = nullptr;
    rt::TextField* messageTxt = nullptr;

private:
    void buildPlainPanel();
};
