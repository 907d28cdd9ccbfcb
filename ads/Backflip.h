// The back flip wall, served for BACK requests: sends its request only when asked to
// display. bBackFlipDone turns true once any back flip wall has shown its picture; its
// adapter resets it for every request.
#pragma once

#include <string>

#include "ads/FlipWall.h"

class Backflip : public FlipWall {
public:
    static bool bBackFlipDone;

    explicit Backflip(std::string url) : FlipWall(std::move(url), false, "backflip") {}

protected:
    void onPictureShown() override { bBackFlipDone = true; }
};
