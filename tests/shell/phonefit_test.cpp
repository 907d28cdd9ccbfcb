// The home screen on a tall phone's window (390 x 844): the design area scaled uniformly and
// centred, margins above and below in the screens' cream, round buttons round, web-view panes
// placed from the design area's corner, and a tap where a button shows on the
// screen reaching that button.
#include <gtest/gtest.h>

#include "runtime/WebView.h"
#include "tests/shell/ScreenRun.h"

namespace {

constexpr int kW = 390, kH = 844;
constexpr std::uint32_t kCream = 0xFFF4E0;

struct PhoneRun {
    PhoneRun() : h(phoneOptions()) {
        gamerun::resetProcess();
        GameStorage::instance().shareRecords(nullptr);
        GameStorage::instance().openSO();
        GameStorage::instance().openLevelSO();
        GameStorage::instance().setIs2ndRunAfterInstall(true);
        h.start([this](rt::Stage& stage) {
            main = stage.addChild(std::make_shared<MainController>(screentest::levelServices()));
            main->start();
        });
        h.wait(3500);  // the splash
    }
    static rt::HarnessOptions phoneOptions() {
        rt::HarnessOptions o = gamerun::options("", SLIDEOUT_APPDIR);
        o.shotWidth = kW;
        o.shotHeight = kH;
        return o;
    }
    // The on-screen pixel rectangle of a named object.
    rt::Rect onScreen(const std::string& name) {
        rt::DisplayObject* o = h.findAny(name);
        if (!o) return {};
        rt::Rect b = o->getBounds(&h.stage());
        rt::Point a = h.stage().designToWindow(b.x, b.y), z = h.stage().designToWindow(b.right(), b.bottom());
        return {a.x, a.y, z.x - a.x, z.y - a.y};
    }

    rt::Harness h;
    MainController* main = nullptr;
};

std::uint32_t rgb(std::uint32_t argb) { return argb & 0xFFFFFF; }

TEST(PhoneFit, HomeIsLetterboxedWithRoundButtonsAndTapsWhereTheyShow) {
    PhoneRun run;
    ASSERT_EQ(StateMgr::instance().screenSt(), "home");
    std::vector<std::uint32_t> px = run.h.pixels();
    ASSERT_EQ(px.size(), std::size_t(kW) * kH);
    auto at = [&](int x, int y) { return rgb(px[std::size_t(y) * kW + x]); };

    // 390 / 320 = 1.21875 across, so the design area is 585 high with 129 rows above and 130 below.
    rt::Stage::Fit fit = rt::Stage::fit(kW, kH);
    EXPECT_EQ(fit.w, kW);
    EXPECT_EQ(fit.h, 585);
    EXPECT_EQ(fit.y, 129);
    int marginPixels = 0, offColour = 0;
    for (int y = 0; y < kH; ++y) {
        if (y >= fit.y && y < fit.y + fit.h) continue;
        for (int x = 0; x < kW; ++x, ++marginPixels) offColour += at(x, y) != kCream;
    }
    EXPECT_EQ(marginPixels, kW * (kH - 585));
    EXPECT_EQ(offColour, 0);
    // The design area's own pattern starts right at its edges.
    int patterned = 0;
    for (int x = 0; x < kW; ++x) patterned += at(x, fit.y) != kCream || at(x, fit.y + fit.h - 1) != kCream;
    EXPECT_GT(patterned, 0);

    // A round button's dark disc: as wide as it is high.
    for (const char* name : {"moreButton", "aboutButton", "helpButton"}) {
        SCOPED_TRACE(name);
        rt::Rect r = run.onScreen(name);
        ASSERT_GT(r.width, 40);
        int left = kW, right = -1, top = kH, bottom = -1;
        for (int y = int(r.y); y < int(r.bottom()); ++y)
            for (int x = int(r.x); x < int(r.right()); ++x) {
                std::uint32_t c = at(x, y);
                bool dark = ((c >> 16) & 255) < 0x60 && ((c >> 8) & 255) < 0x60 && (c & 255) < 0x80;
                if (!dark) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        ASSERT_GE(right, left);
        EXPECT_NEAR(right - left, bottom - top, 2);
        EXPECT_NEAR(right - left, 40 * fit.scale, 6);
    }

    // A web-view pane (as the icon strip and pages open them, in output pixels): its frame
    // starts where its viewport says, counted from the corner of the design area.
    {
        rt::WebView pane;
        pane.setViewport(10, 40, fit.w - 20, 60);
        pane.loadURL("http://icon.maker.test/ad/?id=jp.maker.slideout.men");
        run.h.frames(1);
        std::vector<std::uint32_t> withPane = run.h.pixels();
        auto paneAt = [&](int x, int y) { return rgb(withPane[std::size_t(y) * kW + x]); };
        EXPECT_EQ(paneAt(fit.x + 10, fit.y + 40), 0x8A8F99u);
        EXPECT_EQ(paneAt(fit.x + fit.w - 11, fit.y + 99), 0x8A8F99u);
        EXPECT_NE(paneAt(fit.x + 10, fit.y + 38), 0x8A8F99u);
    }

    // Where the challenge button shows on the screen, found in the picture (the first tall dark
    // run down a column through its right end, clear of its label), back through the fit: the press goes to that button.
    int runStart = -1, runEnd = -1;
    const int column = int(fit.x + 270 * fit.scale);
    for (int y = fit.y, start = -1; y < fit.y + fit.h && runEnd < 0; ++y) {
        bool dark = (at(column, y) & 255) < 0x80 && ((at(column, y) >> 16) & 255) < 0x60;
        if (dark && start < 0) start = y;
        if (!dark && start >= 0) {
            if (y - start > 40) runStart = start, runEnd = y;
            start = -1;
        }
    }
    ASSERT_GT(runEnd, runStart);
    rt::Point design = run.h.stage().windowToDesign(column, (runStart + runEnd) / 2.0);
    rt::DisplayObject* under = run.h.stage().objectUnder(design.x, design.y);
    rt::DisplayObject* button = run.h.findAny("challengeButton");
    bool onButton = false;
    for (rt::DisplayObject* o = under; o; o = o->parent()) onButton = onButton || o == button;
    EXPECT_TRUE(onButton) << "pressed at " << design.x << "," << design.y;
    run.h.tap(design.x, design.y);
    run.h.wait(600);
    EXPECT_EQ(StateMgr::instance().screenSt(), "selectEasy");
}

}  // namespace
