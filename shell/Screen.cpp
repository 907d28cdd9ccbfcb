/*
 * Derives density-independent sizes from the device profile and sets them against the real stage.
 * The static methods follow a change of the profile, while the fields filled by the constructor
 * keep their first values. The stage sizes need the stage pointer and are 0 until it is set.
 */
#include "shell/Screen.h"

#include "runtime/Device.h"
#include "runtime/Log.h"

Screen::Screen() : Singleton("Screen") {
    const rt::DeviceProfile& p = rt::device::profile();
    os = p.os;
    version = p.runtimeVersion;
    language = p.language;
    screenDPI = p.dpi;
    screenResolutionX = p.screenW;
    screenResolutionY = p.screenH;
}

// At 480 dpi the scale is 1.5, so a resolution of 1080 by 1920 gives 720 for stageX() and 1280 for
// stageY().
double Screen::deviceScale() { return rt::device::profile().dpi / 320.0; }
double Screen::stageX() { return rt::device::profile().screenW / deviceScale(); }
double Screen::stageY() { return rt::device::profile().screenH / deviceScale(); }
// Ordered by size and not by axis, so 720 by 1280 and 1280 by 720 both give 720 here and 1280 from
// stageLarge().
double Screen::stageSmall() { return stageY() < stageX() ? stageY() : stageX(); }
double Screen::stageLarge() { return stageY() > stageX() ? stageY() : stageX(); }

double Screen::stage_w() const { return stage ? stage->stageWidth() : 0; }
double Screen::stage_h() const { return stage ? stage->stageHeight() : 0; }
// A stage 360 wide against a stageX() of 720 gives 0.5; with no stage the result is 0.
double Screen::swfScale() const { return stage_w() / stageX(); }

void Screen::testScreen() const {
    rt::log::record("screen", rt::Record{{"os", os},
                                         {"version", version},
                                         {"language", language},
                                         {"screenDPI", screenDPI},
                                         {"screenResolutionX", screenResolutionX},
                                         {"screenResolutionY", screenResolutionY},
                                         {"deviceScale", deviceScale()},
                                         {"stageX", stageX()},
                                         {"stageY", stageY()},
                                         {"stage_w", stage_w()},
                                         {"stage_h", stage_h()},
                                         {"swfScale", swfScale()}});
}
