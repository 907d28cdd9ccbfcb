// The display root and device-independent screen sizes from the pixel density (320 dpi
// counts as scale 1) and the resolution.
#pragma once

#include <string>

#include "core/Singleton.h"
#include "runtime/Stage.h"

class Screen : public Singleton<Screen> {
public:
    Screen();

    // Read afresh from the device on every call.
    static double deviceScale();  // density / 320
    static double stageX();       // horizontal resolution / deviceScale()
    static double stageY();
    static double stageSmall();
    static double stageLarge();

    // The display root, handed over by the boot step.
    rt::Stage* stage = nullptr;
    double stage_w() const;
    double stage_h() const;
    double swfScale() const;  // stage_w() / stageX()
    // Writes the values above to the log.
    void testScreen() const;

    // Device facts read once, at creation.
    std::string os, version, language;
    double screenDPI = 0;
    int screenResolutionX = 0, screenResolutionY = 0;
};
