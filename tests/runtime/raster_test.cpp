// The renderer's pixel work on plain buffers, without SDL: where shape edges fall and how they
// blend, fills with alpha, the raster's size limit, the drop shadow, soft masks and the alpha
// conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Display.h"
#include "runtime/Raster.h"

using namespace rt;
using raster::PixelBuffer;

namespace {

// Nothing is masked here, so each part must lie in 0..255; a larger one would spill into the
// channel above it. argb(128, 255, 128, 0) gives 0x80FF8000.
std::uint32_t argb(int a, int r, int g, int b) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Pixels are compared as eight hex digits so that a failure prints readable channels instead of a
// decimal number.
std::string hex(std::uint32_t p) {
    char s[16];
    std::snprintf(s, sizeof s, "%08X", p);
    return s;
}

// The pixel at (x, y) of the scaled drawing, wherever the buffer starts; transparent outside it.
std::uint32_t pixelAt(const PixelBuffer& b, int x, int y) {
    // The buffer starts where its content does, not at (0, 0). For the rectangle at (2, 3) it
    // starts at (1, 2), so drawing pixel (2, 3) is column 1, row 1.
    const int col = x - b.x, row = y - b.y;
    if (col < 0 || row < 0 || col >= b.w || row >= b.h) return 0;
    return b.at(col, row);
}

TEST(Raster, ShapeEdgesFallOnTheirPixels) {
    struct Case {
        const char* what;
        std::function<void(Graphics&)> draw;
        double scale;
        // Counted in pixels after scaling, not in the units the shape is drawn in.
        int x, y;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"rect, first pixel inside",
         [](Graphics& g) {
             g.beginFill(0x336699);
             g.drawRect(2, 3, 4, 2);
         },
         1, 2, 3, argb(255, 0x33, 0x66, 0x99)},
        {"rect, last pixel inside",
         [](Graphics& g) {
             g.beginFill(0x336699);
             // Four units from x = 2 fill columns 2 to 5, and two from y = 3 fill rows 3 and 4, so
             // (5, 4) is the last pixel inside and column 6 and row 5 are already out.
             g.drawRect(2, 3, 4, 2);
         },
         1, 5, 4, argb(255, 0x33, 0x66, 0x99)},
        {"rect, left of it",
         [](Graphics& g) {
             g.beginFill(0x336699);
             g.drawRect(2, 3, 4, 2);
         },
         1, 1, 3, 0},
        {"rect, right of it",
         [](Graphics& g) {
             g.beginFill(0x336699);
             g.drawRect(2, 3, 4, 2);
         },
         1, 6, 3, 0},
        {"rect, below it",
         [](Graphics& g) {
             g.beginFill(0x336699);
             g.drawRect(2, 3, 4, 2);
         },
         1, 2, 5, 0},
        {"rect at 2x, last pixel inside",
         [](Graphics& g) {
             g.beginFill(0x336699);
             // Doubled, the rectangle fills columns 4 to 11 and rows 6 to 9. The far edges at 12
             // and 10 are exclusive.
             g.drawRect(2, 3, 4, 2);
         },
         2, 11, 9, argb(255, 0x33, 0x66, 0x99)},
        {"rect at 2x, just outside",
         [](Graphics& g) {
             g.beginFill(0x336699);
             g.drawRect(2, 3, 4, 2);
         },
         2, 12, 9, 0},
        {"half-pixel edge, half covered",
         [](Graphics& g) {
             g.beginFill(0xFFFFFF);
             // The edge at 0.5 leaves half of column 0 covered: 255 * 0.5 = 127.5, rounded up to
             // 128. The coverage goes into alpha and the white stays 255.
             g.drawRect(0.5, 0, 4, 4);
         },
         1, 0, 1, argb(128, 255, 255, 255)},
        {"fill alpha keeps straight colour",
         [](Graphics& g) {
             g.beginFill(0xFF8000, 0.5);
             g.drawRect(0, 0, 4, 4);
         },
         1, 1, 1, argb(128, 255, 128, 0)},
        {"later shape blends over earlier",
         [](Graphics& g) {
             g.beginFill(0xFF0000);
             g.drawRect(0, 0, 4, 4);
             // Half blue over opaque red leaves half of each, 128 and 128, while alpha stays 255
             // because the red below is already opaque.
             g.beginFill(0x0000FF, 0.5);
             g.drawRect(0, 0, 4, 4);
         },
         1, 2, 2, argb(255, 128, 0, 128)},
        {"ellipse, centre",
         [](Graphics& g) {
             g.beginFill(0x00FF00);
             g.drawEllipse(0, 0, 20, 10);
         },
         1, 10, 5, argb(255, 0, 255, 0)},
        {"ellipse, corner of its box",
         [](Graphics& g) {
             g.beginFill(0x00FF00);
             g.drawEllipse(0, 0, 20, 10);
         },
         1, 0, 0, 0},
        {"rounded rect, corner cut",
         [](Graphics& g) {
             g.beginFill(0x00FF00);
             g.drawRoundRect(0, 0, 20, 20, 12);
         },
         1, 0, 0, 0},
        {"rounded rect, straight edge",
         [](Graphics& g) {
             g.beginFill(0x00FF00);
             g.drawRoundRect(0, 0, 20, 20, 12);
         },
         1, 10, 0, argb(255, 0, 255, 0)},
        {"outline without fill, on the line",
         [](Graphics& g) {
             // The line is centred on the edge: 2 wide around x = 0 it runs from -1 to 1, so
             // column 0 is fully covered.
             g.lineStyle(2, 0xFF0000);
             g.drawRect(0, 0, 10, 10);
         },
         1, 0, 5, argb(255, 255, 0, 0)},
        {"outline without fill, inside",
         [](Graphics& g) {
             g.lineStyle(2, 0xFF0000);
             g.drawRect(0, 0, 10, 10);
         },
         1, 5, 5, 0},
    };
    for (const Case& c : cases) {
        Shape s;
        c.draw(s.graphics());
        const PixelBuffer b = raster::rasteriseGraphics(s.graphics(), c.scale, c.scale);
        // This has to come before the pixel check: pixelAt returns 0 outside the buffer, so an
        // empty buffer would pass every case that expects a transparent pixel.
        ASSERT_FALSE(b.empty()) << c.what;
        EXPECT_EQ(hex(pixelAt(b, c.x, c.y)), hex(c.expected)) << c.what;
    }
}

TEST(Raster, BufferHoldsTheShapesWithAPixelToSpareAndNoMoreThanTheLimit) {
    Shape s;
    s.graphics().beginFill(0xFFFFFF);
    s.graphics().drawRect(2, 3, 4, 2);
    PixelBuffer b = raster::rasteriseGraphics(s.graphics(), 1, 1);
    // One spare pixel on each side: the rectangle starts at (2, 3), so the buffer starts at (1, 2)
    // and measures 4 + 2 by 2 + 2, which makes 24 pixels.
    EXPECT_EQ(b.x, 1);
    EXPECT_EQ(b.y, 2);
    EXPECT_EQ(b.w, 6);
    EXPECT_EQ(b.h, 4);
    EXPECT_EQ(b.px.size(), 24u);

    Shape huge;
    huge.graphics().beginFill(0xFFFFFF);
    // At scale 2 this asks for 6000 columns, more than the side limit allows.
    huge.graphics().drawRect(0, 0, 3000, 2);
    b = raster::rasteriseGraphics(huge.graphics(), 2, 2);
    EXPECT_EQ(b.w, raster::kMaxSide);
    EXPECT_EQ(b.px.size(), std::size_t(b.w) * std::size_t(b.h));
    // Row 0 is the spare row, so row 1 is the first with content. A solid last column shows that
    // the shape is cut at the limit; shrunk to fit, it would end in a transparent spare column.
    EXPECT_EQ(hex(b.at(raster::kMaxSide - 1, 1)), "FFFFFFFF");

    Shape none;
    EXPECT_TRUE(raster::rasteriseGraphics(none.graphics(), 1, 1).empty());
}

// A w x h transparent buffer with opaque white pixels at the given places.
PixelBuffer dots(int w, int h, std::vector<std::pair<int, int>> at) {
    PixelBuffer b{0, 0, w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), 0)};
    // Rows follow one another without padding, so (3, 3) in an 8 wide buffer is index 27. The
    // places are not checked and must lie inside.
    for (auto [x, y] : at) b.px[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 0xFFFFFFFF;
    return b;
}

// Alpha, strength and the flags keep the filter's defaults, and the expected opaque FF000080
// relies on them. Tests that need other values set them on the returned copy.
DropShadowFilter sharpShadow(double distance, double angle) {
    DropShadowFilter f;
    f.distance = distance;
    f.angle = angle;
    f.blurX = f.blurY = 0;  // no blur at any scale
    f.color = 0x000080;
    return f;
}

TEST(Raster, DropShadowFallsAtItsOffsetUnderTheObject) {
    PixelBuffer b = dots(8, 8, {{3, 3}});
    raster::dropShadow(b, sharpShadow(2, 90), 1, 1);
    EXPECT_EQ(hex(b.at(3, 3)), "FFFFFFFF");  // the object over its own shadow
    EXPECT_EQ(hex(b.at(3, 5)), "FF000080");  // 2 pixels straight down
    EXPECT_EQ(hex(b.at(5, 3)), "00000000");
    EXPECT_EQ(hex(b.at(3, 1)), "00000000");

    // Scaled distances: at 2 pixels a unit, 1 unit to the right is 2 pixels.
    b = dots(8, 8, {{3, 3}});
    raster::dropShadow(b, sharpShadow(1, 0), 2, 2);
    EXPECT_EQ(hex(b.at(5, 3)), "FF000080");
    EXPECT_EQ(hex(b.at(4, 3)), "00000000");

    // A shadow pushed past the right edge is lost, not wrapped onto the next row.
    b = dots(4, 4, {{3, 0}});
    // Two to the right of column 3 is column 5 of a 4 wide row. Without a bounds check that index
    // would land on column 1 of row 1, which is why the whole of row 1 is examined.
    raster::dropShadow(b, sharpShadow(2, 0), 1, 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(hex(b.at(x, 1)), "00000000") << x;
}

TEST(Raster, DropShadowBlurSpreadsEvenlyAndItsFlagsHideTheObject) {
    DropShadowFilter f = sharpShadow(0, 0);
    f.blurX = 3;
    // With the object drawn, its white pixel would cover the middle of the shadow and hide the
    // value to be checked.
    f.hideObject = true;
    PixelBuffer b = dots(7, 3, {{3, 1}});
    // A blur of 3 shares the alpha over three pixels: 255 / 3 = 85, which is 0x55. blurY stays 0,
    // so the rows above and below get nothing.
    raster::dropShadow(b, f, 1, 1);
    // A third of the alpha on the pixel and on each neighbour, nothing further out.
    for (int x : {2, 3, 4}) EXPECT_EQ(hex(b.at(x, 1)), "55000080") << x;
    for (int x : {1, 5}) EXPECT_EQ(hex(b.at(x, 1)), "00000000") << x;
    EXPECT_EQ(hex(b.at(3, 0)), "00000000");

    // Knockout: the shadow only where the object is not, the object itself gone.
    f = sharpShadow(1, 0);
    f.knockout = true;
    // The object fills columns 2 and 3 and its shadow, moved by one, columns 3 and 4. Column 3 is
    // cleared although the shadow falls there, and column 4 is what remains.
    b = dots(6, 1, {{2, 0}, {3, 0}});
    raster::dropShadow(b, f, 1, 1);
    EXPECT_EQ(hex(b.at(2, 0)), "00000000");
    EXPECT_EQ(hex(b.at(3, 0)), "00000000");
    EXPECT_EQ(hex(b.at(4, 0)), "FF000080");

    // Half alpha and strength 2 clamp to full before alpha applies.
    f = sharpShadow(1, 0);
    f.alpha = 0.5;
    // The order matters: 255 * 2 is clamped to 255 and then halved to 128, or 0x80. Multiplying 2
    // by 0.5 first would give a full FF.
    f.strength = 2;
    b = dots(4, 1, {{0, 0}});
    raster::dropShadow(b, f, 1, 1);
    EXPECT_EQ(hex(b.at(1, 0)), "80000080");
}

TEST(Raster, SoftMaskScalesAlphaAndKeepsColour) {
    PixelBuffer layer{0, 0, 3, 1, {argb(255, 10, 20, 30), argb(200, 10, 20, 30), argb(255, 1, 2, 3)}};
    // The mask's colours differ on purpose: white with alpha 0 hides and black with alpha 255
    // shows, so its alpha alone decides.
    const PixelBuffer mask{0, 0, 3, 1, {argb(128, 0, 0, 0), argb(0, 255, 255, 255), argb(255, 0, 0, 0)}};
    raster::applyMask(layer, mask);
    EXPECT_EQ(hex(layer.px[0]), hex(argb(128, 10, 20, 30)));
    // Even at alpha 0 the layer keeps its colour channels; the mask writes nothing but alpha.
    EXPECT_EQ(hex(layer.px[1]), hex(argb(0, 10, 20, 30)));
    EXPECT_EQ(hex(layer.px[2]), hex(argb(255, 1, 2, 3)));
}

TEST(Raster, AlphaConversionsGoThereAndBack) {
    struct Case {
        std::uint32_t straight, premultiplied, back;
    };
    // In the second case 128 * 128 / 255 rounds to 64, and 64 * 255 / 128 = 127.5 rounds back up
    // to 128. With alpha 0 the colour is lost for good, so that case comes back as plain zero.
    const std::vector<Case> cases = {
        {argb(255, 12, 34, 56), argb(255, 12, 34, 56), argb(255, 12, 34, 56)},
        {argb(128, 255, 128, 0), argb(128, 128, 64, 0), argb(128, 255, 128, 0)},
        {argb(1, 255, 255, 255), argb(1, 1, 1, 1), argb(1, 255, 255, 255)},
        {argb(0, 200, 100, 50), argb(0, 0, 0, 0), argb(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> px{c.straight};
        raster::premultiply(px);
        EXPECT_EQ(hex(px[0]), hex(c.premultiplied)) << hex(c.straight);
        raster::unpremultiply(px);
        EXPECT_EQ(hex(px[0]), hex(c.back)) << hex(c.straight);
    }
    // Unpremultiplying never lifts a channel over 255.
    std::vector<std::uint32_t> bad{argb(100, 200, 0, 0)};
    // A red of 200 is more than alpha 100 permits in premultiplied form: 200 * 255 / 100 = 510,
    // which has to stop at 255 rather than run into the alpha bits.
    raster::unpremultiply(bad);
    EXPECT_EQ(hex(bad[0]), hex(argb(100, 255, 0, 0)));
    // Fractions outside 0..1 are clamped, and 0.5 * 255 = 127.5 rounds up.
    EXPECT_EQ(raster::to255(1.5), 255);
    EXPECT_EQ(raster::to255(-0.2), 0);
    EXPECT_EQ(raster::to255(0.5), 128);
}

}  // namespace
