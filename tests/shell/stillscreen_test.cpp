// A still screen draws no frame in the window: the home screen, a puzzle list and a board
// waiting for its first move each draw while they come up and then nothing for two seconds of
// frames, and the window then shows exactly the headless screenshot.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/Loop.h"
#include "runtime/Present.h"
#include "runtime/Render.h"
#include "tests/shell/ScreenRun.h"

using screentest::ScreenRun;

namespace {

constexpr int kW = 640, kH = 960;

// Frames the presenter drew over n frames of the loop, called after each as the window does.
int framesDrawnOver(ScreenRun& r, rt::StagePresenter& p, int n) {
    std::uint64_t before = p.framesDrawn();
    for (int i = 0; i < n; ++i) {
        r.h().frames(1);
        p.drawIfChanged(r.h().stage(), kW, kH);
    }
    return int(p.framesDrawn() - before);
}

}  // namespace

TEST(StillScreen, DrawsNoFrameOnceSettledAndShowsTheScreenshot) {
    rt::Renderer::instance().attachOffscreenOutput(kW, kH);
    ScreenRun r;
    rt::StagePresenter p;
    p.setOutputKeepsPixels(true);  // as the window's software output does
    struct Step {
        const char* screen;
        std::function<void()> go;
    };
    const Step steps[] = {
        {"home", [] {}},
        {"selectQ", [&] { r.toPuzzleList("relaxButton", 1, 0); }},
        {"game", [&] { r.tapEntry(0); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.screen);
        s.go();
        EXPECT_GE(framesDrawnOver(r, p, 36), 1) << "coming up";
        ASSERT_EQ(r.screenSt(), s.screen);
        std::uint64_t ticked = rt::Loop::instance().frameCount();
        EXPECT_EQ(framesDrawnOver(r, p, 24), 0);
        EXPECT_EQ(rt::Loop::instance().frameCount() - ticked, 24u) << "frames still run";
        EXPECT_EQ(rt::Renderer::instance().outputPixels(), r.h().pixels());
    }
    rt::Renderer::instance().attach(nullptr);
}
