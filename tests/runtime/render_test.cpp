// Drawing the display tree: colours and alpha, snapshots and resizing, the drop shadow, masks,
// scroll windows, pictures and the layer cache.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "runtime/Display.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/Files.h"
#include "runtime/Harness.h"
#include "runtime/Image.h"
#include "runtime/Render.h"
#include "runtime/Stage.h"
#include "runtime/WebView.h"

using namespace rt;

namespace {

// Signed ints, so that differences and tolerances in the checks can't wrap around as unsigned
// channels would.
struct Argb {
    int a, r, g, b;
};
Argb split(std::uint32_t p) { return {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)}; }

// The shape is drawn from its own origin and placed by its position, so a test can move it later
// without touching its drawing.
std::shared_ptr<Shape> rect(double x, double y, double w, double h, std::uint32_t rgb, double alpha = 1) {
    auto s = std::make_shared<Shape>();
    s->graphics().beginFill(rgb, alpha);
    s->graphics().drawRect(0, 0, w, h);
    s->setPosition(x, y);
    return s;
}

// What a snapshot of the source looks like: whole units, transparent, from its origin.
std::shared_ptr<BitmapData> snapshot(const DisplayObject& source) {
    // The conversion to int cuts off the fraction: a source 100.7 wide gives 100 columns, and the
    // partly covered last one is dropped.
    auto b = std::make_shared<BitmapData>(int(source.width()), int(source.height()), true, 0);
    b->draw(source, {}, true);
    return b;
}

class RenderTest : public ::testing::Test {
protected:
    // Picture names such as fade.svg are looked up under this folder, so it has to be set before a
    // test draws one.
    void SetUp() override { files::setAppDir(SLIDEOUT_TEST_DATA "/display"); }
};

}  // namespace

TEST_F(RenderTest, TranslucentFillKeepsItsColourOnTransparentAndMixesOnOpaque) {
    Sprite s;
    s.addChild(rect(0, 0, 10, 10, 0x00FF00, 0.5));
    BitmapData clear(10, 10, true, 0);
    clear.draw(s);
    Argb c = split(clear.getPixel32(5, 5));
    EXPECT_NEAR(c.a, 128, 1);
    EXPECT_EQ(c.r, 0);
    EXPECT_NEAR(c.g, 255, 2) << "colour must not be darkened by its own alpha";

    // On opaque white the same fill mixes: red falls from 255 to about 128, while green is 255 in
    // both layers and stays there.
    BitmapData white(10, 10, false, 0xFFFFFFFF);
    white.draw(s);
    Argb w = split(white.getPixel32(5, 5));
    EXPECT_EQ(w.a, 255);
    EXPECT_NEAR(w.r, 128, 2);
    EXPECT_EQ(w.g, 255);
}

TEST_F(RenderTest, WhatABitmapAlreadyHoldsStaysUnderALaterDraw) {
    // A fresh transparent bitmap is drawn without a backdrop; one written to in any way is not.
    Sprite s;
    // Blue covers columns 0 to 4 only. Each case writes red at least to column 7, so (2, 5) shows
    // the new draw and (7, 5) what was there before.
    s.addChild(rect(0, 0, 5, 10, 0x0000FF));
    struct Case {
        const char* how;
        std::function<void(BitmapData&)> write;
    } cases[] = {
        {"fillRect",
         [](BitmapData& b) {
             b.fillRect(Rect{5, 0, 5, 10}, 0xFFFF0000);
         }},
        {"setPixel32",
         [](BitmapData& b) {
             for (int y = 0; y < 10; ++y) b.setPixel32(7, y, 0xFFFF0000);
         }},
        {"pixels()",
         [](BitmapData& b) {
             for (std::uint32_t& p : b.pixels()) p = 0xFFFF0000;
             // The loop writes straight into the pixel storage, so the bitmap has to be told
             // afterwards that its contents changed.
             b.pixelsChanged();
         }},
        {"an earlier draw",
         [](BitmapData& b) {
             Sprite red;
             red.addChild(rect(5, 0, 5, 10, 0xFF0000));
             b.draw(red);
         }},
    };
    for (const Case& c : cases) {
        // A new bitmap for each case, so that one way of writing can't make up for another that
        // goes unnoticed.
        BitmapData b(10, 10, true, 0);
        c.write(b);
        b.draw(s);
        EXPECT_EQ(b.getPixel32(2, 5), 0xFF0000FFu) << c.how;
        EXPECT_EQ(b.getPixel32(7, 5), 0xFFFF0000u) << c.how;
    }
    // Drawn into itself, a bitmap reads from what it held before.
    BitmapData half(10, 10, true, 0);
    half.fillRect(Rect{0, 0, 5, 10}, 0xFF00FF00);
    // The green left half is read while the same bitmap is being written. Moved by 5 it fills the
    // right half, and since nothing is drawn over columns 0 to 4 they keep their green.
    half.draw(half, Matrix::translation(5, 0));
    EXPECT_EQ(half.getPixel32(2, 5), 0xFF00FF00u);
    EXPECT_EQ(half.getPixel32(7, 5), 0xFF00FF00u);
}

TEST_F(RenderTest, SnapshotIsWholeUnitsFromTheSourceOrigin) {
    struct Case {
        double width;
        int pixels;
    };
    for (Case c : {Case{100.7, 100}, Case{10.2, 10}, Case{3.0, 3}}) {
        Sprite src;
        src.addChild(rect(0, 0, c.width, 4, 0xFF0000));
        auto snap = snapshot(src);
        EXPECT_EQ(snap->width(), c.pixels) << c.width;
        // Column 99 of the 100.7 wide source is fully covered, so the last column kept must be
        // solid red, without a blended edge.
        EXPECT_EQ(snap->getPixel32(c.pixels - 1, 1), 0xFFFF0000u) << c.width;
    }
    Sprite offset;
    // The content runs from -10 to 20, so its width is 30 but only 20 columns lie right of the
    // origin. Column 19 is the last one filled, and 20 to 29 stay empty.
    offset.addChild(rect(-10, 0, 30, 4, 0xFF0000));
    auto snap = snapshot(offset);
    ASSERT_EQ(snap->width(), 30);
    EXPECT_EQ(snap->getPixel32(19, 1) >> 24, 255u);
    EXPECT_EQ(snap->getPixel32(25, 1), 0u) << "content left of the origin is not in the picture";
}

TEST_F(RenderTest, ResizingRoundsUpAndFillsGapsWithWhite) {
    Sprite src;
    src.addChild(rect(0, 0, 4, 10, 0x0000FF));  // right part transparent
    auto snap = snapshot(src);
    ASSERT_EQ(snap->width(), 4);
    // Ten columns with blue in the first four, so that the right part of the source is transparent
    // when it is shrunk.
    auto wide = std::make_shared<BitmapData>(10, 10, true, 0);
    wide->draw(src);
    const double ratio = 0.25;
    // 10 * 0.25 = 2.5 rounds up to 3 on each side. The scaled source ends at 2.5, so the white
    // background must show where it is transparent or doesn't reach.
    BitmapData small(int(std::ceil(10 * ratio)), int(std::ceil(10 * ratio)), false, 0xFFFFFFFF);
    small.draw(*wide, Matrix::scaling(ratio, ratio), true);
    EXPECT_EQ(small.width(), 3);
    EXPECT_EQ(small.height(), 3);
    EXPECT_EQ(small.getPixel32(2, 1), 0xFFFFFFFFu) << "transparent source shows white";
    Argb left = split(small.getPixel32(0, 1));
    // The bounds are loose because smoothing may mix some of the neighbouring white into the first
    // column.
    EXPECT_GT(left.b, 200);
    EXPECT_LT(left.r, 200);
}

TEST_F(RenderTest, DropShadowOfTheBlocksFallsBelowAndLeavesTheBlockAlone) {
    Sprite scene;
    auto block = scene.addChild(rect(10, 10, 20, 20, 0xFF0000));
    DropShadowFilter f;
    f.distance = 1, f.angle = 90, f.color = 0, f.alpha = 1, f.blurX = 5, f.blurY = 5, f.strength = 0.5;
    f.quality = 1;
    block->setFilters({f});
    BitmapData out(40, 40, false, 0xFFFFFFFF);
    out.draw(scene);
    // One channel is enough: a black shadow on white darkens all three alike. Green is also 0
    // inside the red block, so a sample taken there would stand out.
    auto lum = [&](int x, int y) { return split(out.getPixel32(x, y)).g; };
    EXPECT_EQ(out.getPixel32(20, 20), 0xFFFF0000u);
    EXPECT_LT(lum(20, 30), 255) << "shadow just below the block";
    // The block fills rows 10 to 29, so rows 9 and 30 lie equally close to it. Without the offset
    // of 1 downwards both would be equally dark.
    EXPECT_LT(lum(20, 30), lum(20, 9)) << "offset downwards: darker below than above";
    EXPECT_EQ(lum(20, 38), 255) << "nothing far away";
    EXPECT_GT(lum(20, 30), 128) << "strength 0.5 keeps it soft";
}

TEST_F(RenderTest, RectangleAndSoftMasks) {
    Sprite scene;
    auto bar = scene.addChild(rect(0, 0, 100, 10, 0xFF0000));
    auto hard = scene.addChild(rect(0, 0, 50, 10, 0x000000));
    // The mask is a child of the scene as well. While it serves as a mask it must not paint its
    // own black over the bar.
    bar->setMask(hard);
    BitmapData a(100, 10, true, 0);
    a.draw(scene);
    EXPECT_EQ(a.getPixel32(25, 5), 0xFFFF0000u);
    EXPECT_EQ(a.getPixel32(75, 5), 0u) << "outside the mask, and the mask is not drawn";

    // The old mask leaves the scene first, so its black rectangle has no part in the next drawing.
    scene.removeChild(hard);
    auto fade = scene.addChild(std::make_shared<Picture>("fade.svg", 100, 10));
    bar->setMask(fade);
    BitmapData b(100, 10, true, 0);
    b.draw(scene);
    // The three samples follow the picture's alpha from nearly opaque on the left through about
    // half in the middle to nearly clear on the right.
    int left = int(b.getPixel32(5, 5) >> 24), mid = int(b.getPixel32(50, 5) >> 24),
        right = int(b.getPixel32(95, 5) >> 24);
    EXPECT_GT(left, 220);
    EXPECT_NEAR(mid, 128, 20);
    EXPECT_LT(right, 30);
    EXPECT_EQ(b.getPixel32(5, 5) & 0xFFFFFF, 0xFF0000u) << "a soft mask fades, it does not darken";

    scene.removeChild(fade);  // destroyed: masks nothing any more
    BitmapData c(100, 10, true, 0);
    c.draw(scene);
    // Under the fade this spot was below 30 in alpha, so full red shows that the bar has let go of
    // the removed mask.
    EXPECT_EQ(c.getPixel32(95, 5), 0xFFFF0000u);
}

TEST_F(RenderTest, ScrollWindowShiftsAndClipsItsContent) {
    Sprite scene;
    auto panel = scene.addChild(std::make_shared<Sprite>());
    panel->addChild(rect(50, 0, 10, 10, 0xFF0000));
    // The window's corner moves to the panel's origin: content at 50 appears at 50 - 40 = 10 and
    // fills columns 10 to 19. Column 55, where it would be without the shift, is empty.
    panel->setScrollRect(Rect{40, 0, 30, 10});
    BitmapData out(100, 10, true, 0);
    out.draw(scene);
    EXPECT_EQ(out.getPixel32(15, 5), 0xFFFF0000u);
    EXPECT_EQ(out.getPixel32(55, 5), 0u);
    // A window 12 wide shows columns 0 to 11, so 11 is the last red one although the rectangle
    // would go on to 19.
    panel->setScrollRect(Rect{40, 0, 12, 10});
    BitmapData clipped(100, 10, true, 0);
    clipped.draw(scene);
    EXPECT_EQ(clipped.getPixel32(11, 5), 0xFFFF0000u);
    EXPECT_EQ(clipped.getPixel32(13, 5), 0u) << "clipped at the window's edge";
}

TEST_F(RenderTest, AlphaMultipliesDownTheTreeAndHiddenObjectsVanish) {
    Sprite scene;
    auto group = scene.addChild(std::make_shared<Sprite>());
    auto a = group->addChild(rect(0, 0, 10, 10, 0x0000FF));
    auto b = group->addChild(rect(10, 0, 10, 10, 0x0000FF));
    group->setAlpha(0.5);
    a->setAlpha(0.5);
    b->setVisible(false);
    BitmapData out(20, 10, true, 0);
    out.draw(scene);
    // Both alphas apply: 0.5 * 0.5 * 255 is about 64.
    EXPECT_NEAR(int(out.getPixel32(5, 5) >> 24), 64, 2);
    EXPECT_EQ(out.getPixel32(15, 5), 0u);
}

TEST_F(RenderTest, ClipPicturesAndBrokenFiles) {
    Sprite scene;
    auto clip = scene.addChild(std::make_shared<Clip>());
    clip->addFrame("red.svg", 20, 10);
    clip->addFrame("blue.svg", 20, 10);
    clip->addFrame("broken.svg", 20, 10);
    clip->addFrame("missing.svg", 20, 10);
    std::vector<std::uint32_t> seen;
    // Frames count from 1. The last two name a damaged and an absent picture; they must leave the
    // bitmap transparent and not stop the drawing.
    for (int f = 1; f <= 4; ++f) {
        clip->gotoAndStop(f);
        // A new bitmap for each frame, or the blue of frame 2 would still be there when frames 3
        // and 4 draw nothing.
        BitmapData out(20, 10, true, 0);
        out.draw(scene);
        seen.push_back(out.getPixel32(10, 5));
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF0000FFu, 0u, 0u}));
}

TEST_F(RenderTest, StageIsStretchedOverTheOutputWithoutKeepingAspect) {
    Stage stage;
    stage.setColor(0x102030);
    stage.addChild(rect(160, 240, 160, 240, 0xFF0000));
    // The 320 x 480 stage is doubled across and kept as it is downwards, so the rectangle fills
    // columns 320 to 639 and rows 240 to 479. Row 239 and column 319 are the last ones outside it.
    auto px = Renderer::instance().stagePixels(stage, 640, 480);
    ASSERT_EQ(px.size(), 640u * 480u);
    EXPECT_EQ(px[300 * 640 + 400], 0xFFFF0000u);
    EXPECT_EQ(px[239 * 640 + 400], 0xFF102030u);
    EXPECT_EQ(px[300 * 640 + 319], 0xFF102030u);
}

// On a screen of another shape the design area is fitted with margins; a plain rectangle over the
// whole design area (a dialog's dimming) dims the margins too, a smaller one stays inside.
TEST_F(RenderTest, AFullScreenDimmingCoversTheMarginsOfTheFit) {
    for (double h : {480.0, 470.0}) {
        Stage stage;
        stage.setColor(0x00F4E0);
        stage.addChild(rect(0, 0, 320, h, 0x000000, 0.5));
        // The scale is 390 / 320 = 1.21875, so 480 units take 585 rows and 844 - 585 = 259 are
        // left for the margins. Rows 5 and 840 lie in them, row 400 in the design area.
        auto px = Renderer::instance().stagePixels(stage, 390, 844);  // 129 rows above, 130 below
        ASSERT_EQ(px.size(), 390u * 844u);
        // The stage's green is 0xF4, or 244, and half black brings it down to about 122, so 200
        // separates the two clearly.
        auto dimmed = [&](int x, int y) { return split(px[std::size_t(y) * 390 + x]).g < 200; };
        const bool whole = h == 480;
        EXPECT_EQ(dimmed(5, 5), whole) << h;
        EXPECT_EQ(dimmed(200, 840), whole) << h;
        EXPECT_TRUE(dimmed(200, 400)) << h;  // inside the design area either way
    }
}

TEST_F(RenderTest, FilteredLayerIsReusedWhileOnlyItsPlaceChanges) {
    Stage stage;
    auto block = stage.addChild(rect(10, 10, 40, 20, 0xFF0000));
    block->setFilters({DropShadowFilter{}});
    // A reference, so later reads see the current count; the number to compare with is copied out
    // after the first drawing has filled the cache.
    auto& stats = Renderer::instance().stats();
    Renderer::instance().stagePixels(stage, 320, 480);
    auto layers = stats.layersRendered;
    // A fraction of a pixel on purpose: the layer must be reusable at half positions too, not just
    // at whole ones.
    block->setX(60.5);
    auto px = Renderer::instance().stagePixels(stage, 320, 480);
    EXPECT_EQ(stats.layersRendered, layers) << "moving must not redraw the layer";
    EXPECT_EQ(px[20 * 320 + 70], 0xFFFF0000u) << "drawn at its new place";
    static_cast<Shape*>(block)->graphics().beginFill(0x00FF00);
    // Same size and place but another colour, so the changed drawing alone has to make the layer
    // stale, and exactly one layer is rendered again.
    static_cast<Shape*>(block)->graphics().drawRect(0, 0, 40, 20);
    px = Renderer::instance().stagePixels(stage, 320, 480);
    EXPECT_EQ(stats.layersRendered, layers + 1);
    EXPECT_EQ(px[20 * 320 + 70], 0xFF00FF00u);
}

TEST_F(RenderTest, DensityKeepsUnitsButAddsPixels) {
    Sprite src;
    src.addChild(rect(0, 0, 5, 5, 0xFF0000));
    // Density 2 stores 20 x 20 pixels for 10 x 10 units. Width and getPixel32 still count in
    // units, so (4, 4) is inside the 5 unit square and (5, 5) just outside.
    BitmapData d2(10, 10, true, 0, 2);
    d2.draw(src);
    EXPECT_EQ(d2.width(), 10);
    EXPECT_EQ(d2.pixelWidth(), 20);
    EXPECT_EQ(d2.getPixel32(4, 4), 0xFFFF0000u);
    EXPECT_EQ(d2.getPixel32(5, 5), 0u);
    EXPECT_THROW(BitmapData(100000, 10), std::invalid_argument);
}

TEST_F(RenderTest, WebViewPaneIsDrawnOverTheStageAtItsViewport) {
    Harness h;
    h.stage().setColor(0x000000);
    WebView view;
    // In stage units the pane covers 20 to 120 across and 20 to 70 down. pixelAt takes units, so
    // (70, 60) is on the page, (20.5, 20.5) on the frame's corner and (150, 60) beside the pane.
    view.setViewport(40, 40, 200, 100);  // output pixels: 2 a unit in the harness
    view.loadURL("https://www.maker.test/icons");
    h.wait(0);
    EXPECT_EQ(h.pixelAt(70, 60), 0xFFFFFFFFu) << "page body";
    EXPECT_EQ(h.pixelAt(20.5, 20.5), 0xFF8A8F99u) << "frame";
    EXPECT_EQ(h.pixelAt(150, 60), 0xFF000000u) << "outside";
    view.dispose();
    // Read without another wait: once disposed, the pane must be gone from the very next picture.
    EXPECT_EQ(h.pixelAt(70, 60), 0xFF000000u);
}

// Pictures drawn at many sizes (a scale tween, screens of every size) and snapshots of many
// sizes keep bounded memory: old picture textures and idle offscreen targets go, and the
// decoded pictures are not kept besides the textures.
TEST_F(RenderTest, PictureTexturesAndSnapshotTargetsStayBounded) {
    Sprite scene;
    auto* pic = scene.addChild(std::make_shared<Picture>("fade.svg", 100, 10));
    // Taken before the first drawing, so anything the loop leaves decoded would show up as growth.
    std::size_t decoded = image::cachedBytes();
    for (int i = 0; i < 60; ++i) {
        // Sides run from 300 to 890 without a repeat, so no texture fits a later round and the
        // cache has to give up old ones to stay bounded.
        int side = 300 + 10 * i;  // 360 KB to 1.4 MB a texture, 50 MB in all
        pic->setSource(PictureSource{"fade.svg", double(side), double(side)});
        BitmapData b(side, side, true, 0);
        b.draw(scene);
        // Guards against meeting the limits by not drawing: at each size the picture must really
        // appear.
        EXPECT_GT(split(b.getPixel32(side / 2, side / 2)).a, 0) << side;
    }
    EXPECT_LE(Renderer::pictureBytes(), std::size_t(32) << 20);
    EXPECT_LE(Renderer::idleTargetBytes(), std::size_t(8) << 20);
    EXPECT_EQ(image::cachedBytes(), decoded);
}
