/*
 * Covers the picture helpers of Util and its deep copy. The picture tests draw small solid
 * rectangles, turn them into bitmaps and compare sizes and single pixels, whose top byte is the
 * alpha. Snapshots cut sizes down and keep transparency, while resized bitmaps round up and, like
 * thumbnails, come out on white. The last test changes a copied value and looks at the source.
 */
#include "shell/Util.h"

#include <gtest/gtest.h>

namespace {

// The rectangle is drawn at the shape's own 0, 0 and placed by its position, so negative x and y
// need no special case.
std::shared_ptr<rt::Shape> rect(double x, double y, double w, double h, std::uint32_t rgb) {
    auto s = std::make_shared<rt::Shape>();
    s->graphics().beginFill(rgb);
    s->graphics().drawRect(0, 0, w, h);
    s->setPosition(x, y);
    return s;
}

// A source with a transparent gap: red at 0-10 and 20-30 across, nothing between.
std::unique_ptr<rt::Sprite> gappedSource() {
    auto s = std::make_unique<rt::Sprite>();
    s->addChild(rect(0, 0, 10, 10, 0xFF0000));
    s->addChild(rect(20, 0, 10, 10, 0xFF0000));
    return s;
}

TEST(UtilTest, SnapshotIsWholePixelsAndKeepsTransparency) {
    rt::Sprite s;
    s.addChild(rect(0, 0, 100.7, 20.9, 0x3FA7D6));
    // 100.7 x 20.9 is cut to 100 x 20, not rounded to 101 x 21.
    auto snap = Util::getDisplayObjectImage(s);
    EXPECT_EQ(snap->bitmapData()->width(), 100);
    EXPECT_EQ(snap->bitmapData()->height(), 20);
    EXPECT_TRUE(snap->bitmapData()->transparent());

    auto g = Util::getDisplayObjectImage(*gappedSource())->bitmapData();
    EXPECT_EQ(g->getPixel32(5, 5), 0xFFFF0000u);
    EXPECT_EQ(g->getPixel32(15, 5) >> 24, 0u);
}

TEST(UtilTest, SnapshotStartsAtTheSourceOrigin) {
    rt::Sprite s;
    s.addChild(rect(-10, -10, 30, 30, 0x00FF00));  // reaches 20 x 20 right of and below the origin
    s.setPosition(50, 50);                         // the source's own place is left out
    // The content runs from -10 to 20, which gives a width of 30, but drawing starts at the
    // origin, so only pixels 0 to 19 are filled.
    auto b = Util::getDisplayObjectImage(s)->bitmapData();
    EXPECT_EQ(b->width(), 30);
    EXPECT_EQ(b->getPixel32(5, 5), 0xFF00FF00u);
    EXPECT_EQ(b->getPixel32(25, 25) >> 24, 0u);  // nothing was drawn there
}

TEST(UtilTest, ResizeRoundsUpOnWhite) {
    struct Case {
        int w, h;
        double hr, vr;
        int wantW, wantH;
    };
    // 10 * 0.25 is 2.5 and becomes 3.
    const Case cases[] = {
        {10, 10, 0.25, 0.25, 3, 3},
        {10, 10, 2, 0.5, 20, 5},
        {100, 100, 0.6, 0.6, 60, 60},  // a product that lands on a whole number stays there
        {30, 10, 1.0 / 3, 1, 10, 10},
    };
    for (const Case& c : cases) {
        rt::BitmapData src(c.w, c.h, true, 0);
        auto out = Util::resizeBitmapData(src, c.hr, c.vr);
        EXPECT_EQ(out->width(), c.wantW) << c.w << " x " << c.hr;
        EXPECT_EQ(out->height(), c.wantH) << c.h << " x " << c.vr;
        EXPECT_FALSE(out->transparent());
        EXPECT_EQ(out->getPixel32(0, 0), 0xFFFFFFFFu);  // transparent source comes out white
    }
}

TEST(UtilTest, ThumbnailShowsWhiteInTheGaps) {
    // The 30 x 10 source is halved: pixel 7 covers source 14 to 16, inside the gap, and pixel 2
    // covers 4 to 6, inside the first red block.
    auto thumb = Util::getDisplayObjectBitmap(*gappedSource(), 15, 5)->bitmapData();
    EXPECT_EQ(thumb->width(), 15);
    EXPECT_EQ(thumb->height(), 5);
    EXPECT_EQ(thumb->getPixel32(7, 2), 0xFFFFFFFFu);
    std::uint32_t red = thumb->getPixel32(2, 2);
    EXPECT_EQ(red >> 24, 0xFFu);
    // Ranges instead of exact values leave room for blending while scaling.
    EXPECT_GT((red >> 16) & 0xFF, 200u);
    EXPECT_LT(red & 0xFF, 60u);
}

TEST(UtilTest, CloneSharesNothing) {
    rt::Value source = rt::Value::newRecord();
    source["rows"] = rt::Value(rt::Array{rt::Value(rt::Array{1, 2}), rt::Value(rt::Array{3, 4})});
    source["name"] = "board";
    source["ids"] = rt::Value(rt::Array{"70", "11"});
    rt::Value copy = Util::cloneAr(source);
    EXPECT_EQ(copy, source);
    // Writing two levels down and growing an inner array would both show in the source if the copy
    // shared its nested arrays.
    copy["rows"][0][1] = 99;
    copy["ids"].push("41");
    EXPECT_EQ(source["rows"][0][1].asInt(), 2);
    EXPECT_EQ(source["ids"].size(), 2u);
    EXPECT_EQ(Util::cloneAr(rt::Value(rt::Array{true, 1.5, "x"})), rt::Value(rt::Array{true, 1.5, "x"}));
}

}  // namespace
