/*
 * Checks how screen sizes are derived from pixel size and density, and that the Screen object can
 * be had only through instance(). The tests replace the device profile and read the results back,
 * so each value has to be worked out from the current profile at the time of the call.
 */
#include "shell/Screen.h"

#include <gtest/gtest.h>

#include "tests/shell/TestSupport.h"

namespace {

using shelltest::ProfileGuard;

// Changes only density and size; the other fields keep their current values.
void useScreen(double dpi, int w, int h) {
    rt::DeviceProfile p = rt::device::profile();
    p.dpi = dpi;
    p.screenW = w;
    p.screenH = h;
    rt::device::setProfile(p);
}

// The scale is dpi / 320 and the stage size is pixels / scale: 480 dpi gives 1.5, so 1080 x 1920
// becomes 720 x 1280. Small and large are the shorter and longer side, whichever way the device is
// held.
TEST(ScreenTest, DensityArithmetic) {
    ProfileGuard guard;
    struct Case {
        double dpi;
        int w, h;
        double scale, x, y, small, large;
    };
    const Case cases[] = {
        {320, 320, 480, 1, 320, 480, 320, 480},   {640, 640, 960, 2, 320, 480, 320, 480},
        {640, 960, 640, 2, 480, 320, 320, 480},  // landscape
        {160, 200, 200, 0.5, 400, 400, 400, 400}, {480, 1080, 1920, 1.5, 720, 1280, 720, 1280},
    };
    for (const Case& c : cases) {
        useScreen(c.dpi, c.w, c.h);
        SCOPED_TRACE(std::to_string(c.dpi) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_DOUBLE_EQ(Screen::deviceScale(), c.scale);
        EXPECT_DOUBLE_EQ(Screen::stageX(), c.x);
        EXPECT_DOUBLE_EQ(Screen::stageY(), c.y);
        EXPECT_DOUBLE_EQ(Screen::stageSmall(), c.small);
        EXPECT_DOUBLE_EQ(Screen::stageLarge(), c.large);
    }
}

TEST(ScreenTest, StageSizesNeedTheRoot) {
    ProfileGuard guard;
    useScreen(640, 640, 960);
    Screen& s = Screen::instance();
    rt::Stage stage;
    s.stage = &stage;
    EXPECT_DOUBLE_EQ(s.stage_w(), 320);
    EXPECT_DOUBLE_EQ(s.stage_h(), 480);
    EXPECT_DOUBLE_EQ(s.swfScale(), 1);
    useScreen(320, 640, 960);
    EXPECT_DOUBLE_EQ(s.swfScale(), 0.5);
    // Screen outlives this function, so its pointer to the local stage is cleared before that
    // stage is destroyed.
    s.stage = nullptr;
}

TEST(ScreenTest, ConstructingOutsideInstanceIsRefused) {
    EXPECT_THROW(
        {
            try {
                Screen other;
            } catch (const SingletonError& e) {
                EXPECT_EQ(e.code(), 1024);
                EXPECT_STREQ(e.what(), "!!!! ERROR: class Screen can not be instanced !!!!");
                // Thrown on so that EXPECT_THROW still sees the exception after its code and text
                // were checked.
                throw;
            }
        },
        SingletonError);
}

}  // namespace
