// The window's presenter: a still stage is drawn once and then left as it is; every kind of
// change to what it shows draws one frame, and the window then shows what a screenshot shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "runtime/DisplayBitmap.h"
#include "runtime/DisplayText.h"
#include "runtime/Files.h"
#include "runtime/Present.h"
#include "runtime/Render.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"

using namespace rt;

namespace {

constexpr int kW = 160, kH = 240;

std::shared_ptr<Shape> box(double x, double y, double w, double h, std::uint32_t rgb) {
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(rgb);
    s->graphics().drawRoundRect(0, 0, w, h, 6);
    s->setPosition(x, y);
    return s;
}

// A small screen with one of everything the window draws.
struct Scene {
    Stage stage;
    Shape* plain;
    Sprite* panel;
    Clip* clip;
    TextField* text;
    std::shared_ptr<BitmapData> data = std::make_shared<BitmapData>(40, 20, true, 0xFF3366CC);
    Bitmap* bitmap;
    Sprite* masked;
    std::shared_ptr<Shape> mask = box(0, 0, 60, 60, 0xFFFFFF);  // kept off the stage
    Shape* shadowed;
    WebView pane;

    Scene() {
        plain = stage.addChild(box(10, 10, 80, 30, 0x00AA00));
        panel = stage.addChild(std::make_shared<Sprite>());
        panel->setPosition(20, 60);
        panel->addChild(box(0, 0, 100, 100, 0x884400));
        clip = panel->addChild(std::make_shared<Clip>());
        clip->addFrame("red.svg", 20, 10);
        clip->addFrame("blue.svg", 20, 10);
        text = stage.addChild(std::make_shared<TextField>());
        text->setPosition(10, 180);
        text->setText("Still");
        bitmap = stage.addChild(std::make_shared<Bitmap>(data));
        bitmap->setPosition(100, 10);
        masked = stage.addChild(std::make_shared<Sprite>());
        masked->addChild(box(0, 0, 120, 120, 0xCC0000));
        masked->setPosition(200, 200);
        masked->setMask(mask.get());
        mask->setPosition(200, 200);
        shadowed = stage.addChild(box(200, 40, 50, 50, 0x0000CC));
    }
};

class PresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        files::setAppDir(SLIDEOUT_TEST_DATA "/display");
        Renderer::instance().attachOffscreenOutput(kW, kH);
    }
    void TearDown() override { Renderer::instance().attach(nullptr); }
};

}  // namespace

TEST_F(PresentTest, StillStageIsDrawnOnceAndThenLeftAsItIs) {
    Scene s;
    StagePresenter p;
    EXPECT_TRUE(p.drawIfChanged(s.stage, kW, kH));
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(p.drawIfChanged(s.stage, kW, kH)) << "frame " << i;
    s.plain->setX(s.plain->x());  // set to what it is: nothing changed
    EXPECT_FALSE(p.drawIfChanged(s.stage, kW, kH));
    p.invalidate();  // the window was uncovered
    EXPECT_TRUE(p.drawIfChanged(s.stage, kW, kH));
    EXPECT_TRUE(p.drawIfChanged(s.stage, kW / 2, kH / 2)) << "another output size";
    EXPECT_EQ(p.framesDrawn(), 3u);
}

TEST_F(PresentTest, EveryKindOfChangeDrawsOneFrameShowingWhatAScreenshotShows) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
    };
    const Case cases[] = {
        {"position", [](Scene& s) { s.plain->setY(20); }},
        {"size", [](Scene& s) { s.panel->setWidth(60); }},
        {"alpha", [](Scene& s) { s.plain->setAlpha(0.5); }},
        {"visibility", [](Scene& s) { s.panel->setVisible(false); }},
        {"scroll window",
         [](Scene& s) {
             s.panel->setScrollRect(Rect{10, 10, 50, 50});
         }},
        {"clip frame", [](Scene& s) { s.clip->gotoAndStop(2); }},
        {"bitmap pixels written in place",
         [](Scene& s) {
             s.data->fillRect(Rect{0, 0, 10, 10}, 0xFFFFFF00);
         }},
        {"bitmap replaced", [](Scene& s) { s.bitmap->setBitmapData(std::make_shared<BitmapData>(10, 10)); }},
        {"text", [](Scene& s) { s.text->setText("Moved"); }},
        {"text colour", [](Scene& s) { s.text->setColor(0xFF0000); }},
        {"child added", [](Scene& s) { s.panel->addChild(box(30, 30, 10, 10, 0xFFFFFF)); }},
        {"child removed", [](Scene& s) { s.panel->removeChildAt(0); }},
        {"child order", [](Scene& s) { s.stage.setChildIndex(s.plain, s.stage.numChildren() - 1); }},
        {"vector drawing",
         [](Scene& s) { s.panel->graphics().beginFill(0x00FFFF), s.panel->graphics().drawCircle(5, 5, 5); }},
        {"mask moved off the stage", [](Scene& s) { s.mask->setX(230); }},
        {"mask redrawn off the stage", [](Scene& s) { s.mask->graphics().drawRect(0, 0, 120, 120); }},
        {"mask taken off", [](Scene& s) { s.masked->setMask(nullptr); }},
        {"filter", [](Scene& s) { s.shadowed->setFilters({DropShadowFilter{}}); }},
        {"stage colour", [](Scene& s) { s.stage.setColor(0x202020); }},
        {"web-view pane", [](Scene& s) { s.pane.setViewport(0, 0, 80, 40); }},
    };
    // Drawn whole each time, and drawn in part over what the output kept.
    for (bool inPart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inPart ? ", in part" : ", whole"));
            Scene s;
            StagePresenter p;
            p.setOutputKeepsPixels(inPart);
            ASSERT_TRUE(p.drawIfChanged(s.stage, kW, kH));
            ASSERT_FALSE(p.drawIfChanged(s.stage, kW, kH));
            c.change(s);
            EXPECT_TRUE(p.drawIfChanged(s.stage, kW, kH));
            EXPECT_FALSE(p.drawIfChanged(s.stage, kW, kH));
            EXPECT_EQ(Renderer::instance().outputPixels(), Renderer::instance().stagePixels(s.stage, kW, kH));
        }
    }
}

// A small change is drawn again over its own rectangle only (old place and new), and what is
// shown stays exact, also when the change lies under a scaled picture that must be drawn whole.
TEST_F(PresentTest, SmallChangesAreDrawnInPartAndStayExact) {
    Scene s;
    auto* scaled = s.stage.addChild(std::make_shared<Picture>("fade.svg", 37, 23));
    scaled->setPosition(12, 100);
    scaled->setScale(1.37);
    StagePresenter p;
    p.setOutputKeepsPixels(true);
    ASSERT_TRUE(p.drawIfChanged(s.stage, kW, kH));
    s.plain->setY(14);  // 80 x 30 units moved by 4: 80 x 34 units, half a pixel a unit
    ASSERT_TRUE(p.drawIfChanged(s.stage, kW, kH));
    EXPECT_EQ(p.framesDrawnInPart(), 1u);
    EXPECT_LE(p.lastArea().w, 44);
    EXPECT_LE(p.lastArea().h, 20);
    EXPECT_EQ(Renderer::instance().outputPixels(), Renderer::instance().stagePixels(s.stage, kW, kH));

    for (double x : {10.0, 13.5, 17.25}) {
        auto* dot = s.stage.addChild(box(x, 110, 6, 6, 0xFFFFFF));
        dot->setAlpha(0.5);
        ASSERT_TRUE(p.drawIfChanged(s.stage, kW, kH));
        PixelRect whole = PixelRect{0, 0, kW, kH};
        EXPECT_NE(p.lastArea(), whole);
        EXPECT_EQ(Renderer::instance().outputPixels(), Renderer::instance().stagePixels(s.stage, kW, kH)) << x;
        scaled->setX(scaled->x() + 2.3);
        ASSERT_TRUE(p.drawIfChanged(s.stage, kW, kH));
        EXPECT_EQ(Renderer::instance().outputPixels(), Renderer::instance().stagePixels(s.stage, kW, kH)) << x;
    }
}

// Bitmap data outlives the bitmaps that showed it, and one bitmap data can be shown twice:
// writing its pixels tells exactly the bitmaps that show it now.
TEST_F(PresentTest, BitmapDataTellsOnlyTheBitmapsShowingItNow) {
    auto data = std::make_shared<BitmapData>(10, 10, true, 0xFF00FF00);
    auto other = std::make_shared<BitmapData>(10, 10, true, 0xFF0000FF);
    Stage stage;
    auto* shown = stage.addChild(std::make_shared<Bitmap>(data));
    auto* moved = stage.addChild(std::make_shared<Bitmap>(data));
    moved->setX(20);
    { Bitmap gone(data); }
    StagePresenter p;
    ASSERT_TRUE(p.drawIfChanged(stage, kW, kH));
    moved->setBitmapData(other);
    ASSERT_TRUE(p.drawIfChanged(stage, kW, kH));

    std::uint64_t before = moved->contentVersion();
    data->fillRect(Rect{0, 0, 5, 5}, 0xFFFF0000);
    EXPECT_TRUE(p.drawIfChanged(stage, kW, kH));
    EXPECT_EQ(moved->contentVersion(), before) << "it shows the other data now";
    other->fillRect(Rect{0, 0, 5, 5}, 0xFFFF0000);
    EXPECT_TRUE(p.drawIfChanged(stage, kW, kH));
    stage.removeChild(shown);  // the last holder of that bitmap: it is gone
    data->fillRect(Rect{0, 0, 10, 10}, 0xFFFFFFFF);
    EXPECT_TRUE(p.drawIfChanged(stage, kW, kH)) << "the removal itself";
    EXPECT_EQ(Renderer::instance().outputPixels(), Renderer::instance().stagePixels(stage, kW, kH));
}
