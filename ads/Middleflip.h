// The middle flip wall, served for MIDDLE requests: sends its request as soon as it is put
// on the display tree (a later "display" repeats it; only one answer is acted on).
#pragma once

#include <string>

#include "ads/FlipWall.h"

class Middleflip : public FlipWall {
public:
    explicit Middleflip(std::string url) : FlipWall(std::move(url), true, "middleflip") {}
};
