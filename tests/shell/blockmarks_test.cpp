// Block kinds told apart without colour: each kind's picture, on the board and in the
// puzzle thumbnails, turned to greyscale, against every other kind's. Pictures are laid
// with their long side across and compared aligned at their middles over the length of
// the shorter one, so that only the marks and the brightness can tell them apart, not the
// outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "core/Grid.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/Harness.h"
#include "shell/Block.h"
#include "shell/BlockPanel.h"

namespace {

constexpr int kDensity = 2;  // device pixels per unit of a 640-wide screen
// A pixel counts as different when the grey levels differ by a fifth of the scale...
constexpr double kGreyStep = 0.2;
// ...and two kinds differ clearly when that holds for this share of the compared area.
constexpr double kMinDifferentShare = 0.08;

const int kKinds[] = {KIND_H2, KIND_H3, KIND_V2, KIND_V3, KIND_TARGET};

// Luminance (0 to 1) of device pixels, row by row.
struct Grey {
    int w = 0, h = 0;
    std::vector<double> y;
    double at(int x, int yy) const { return y[std::size_t(yy) * w + x]; }
};

double luminance(std::uint32_t argb, std::uint32_t backdrop) {
    const double a = (argb >> 24 & 255) / 255.0;
    auto channel = [&](int shift) { return ((argb >> shift & 255) * a + (backdrop >> shift & 255) * (1 - a)) / 255.0; };
    return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

// The device pixels of a unit rectangle of the bitmap over a backdrop colour, long side across.
Grey greyOf(const rt::BitmapData& b, int ux, int uy, int uw, int uh, std::uint32_t backdrop) {
    const int d = b.density(), x0 = ux * d, y0 = uy * d, w = uw * d, h = uh * d;
    const bool upright = h > w;
    Grey g;
    g.w = upright ? h : w;
    g.h = upright ? w : h;
    g.y.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = luminance(b.pixels()[std::size_t(y0 + y) * b.pixelWidth() + x0 + x], backdrop);
            if (upright) g.y[std::size_t(x) * g.w + y] = v;
            else g.y[std::size_t(y) * g.w + x] = v;
        }
    return g;
}

// Share of the compared area whose grey levels differ by kGreyStep or more.
double differentShare(const Grey& a, const Grey& b) {
    const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
    const int ax = (a.w - w) / 2, bx = (b.w - w) / 2, ay = (a.h - h) / 2, by = (b.h - h) / 2;
    int different = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::abs(a.at(ax + x, ay + y) - b.at(bx + x, by + y)) >= kGreyStep) ++different;
    return double(different) / (double(w) * h);
}

void expectEveryPairDiffers(const std::map<int, Grey>& pictures) {
    for (auto i = pictures.begin(); i != pictures.end(); ++i)
        for (auto j = std::next(i); j != pictures.end(); ++j)
            EXPECT_GE(differentShare(i->second, j->second), kMinDifferentShare)
                << "kinds " << i->first << " and " << j->first << " look alike in greyscale";
}

struct Marks : testing::Test {
    Marks() {
        rt::HarnessOptions o;
        o.appDir = SLIDEOUT_APPDIR;
        h = std::make_unique<rt::Harness>(o);
        rt::BitmapData::setDefaultDensity(kDensity);
    }
    ~Marks() override { rt::BitmapData::setDefaultDensity(1); }
    std::unique_ptr<rt::Harness> h;
};

TEST_F(Marks, BoardBlocksOfEveryKindDifferInGreyscale) {
    constexpr std::uint32_t kCell = 0x34466A;  // what the board shows around a block
    std::map<int, Grey> pictures;
    for (int kind : kKinds) {
        const int w = int(Block::pictureWidth(kind)), hgt = int(Block::pictureHeight(kind));
        std::shared_ptr<rt::BitmapData> b = rt::BitmapData::fromImage(Block::pictureOf(kind), w, hgt, kDensity);
        ASSERT_NE(b, nullptr) << Block::pictureOf(kind);
        pictures[kind] = greyOf(*b, 0, 0, w, hgt, kCell);
    }
    expectEveryPairDiffers(pictures);
}

TEST_F(Marks, ThumbnailBlocksOfEveryKindDifferInGreyscale) {
    // Every kind once, each with its top-left cell given below.
    const std::vector<std::string> rows = {
        "21,21,21,0,41,0", "0,0,0,0,41,0", "71,71,0,0,0,0", "11,11,0,0,0,51", "0,0,0,0,0,51", "0,0,0,0,0,51",
    };
    struct At {
        int kind, row, column;
    };
    const At blocks[] = {{KIND_H3, 0, 0}, {KIND_V2, 0, 4}, {KIND_TARGET, 2, 0}, {KIND_H2, 3, 0}, {KIND_V3, 3, 5}};
    BlockPanel panel;
    std::shared_ptr<rt::Bitmap> thumb = panel.takeRowsBitmap(rows);
    ASSERT_EQ(thumb->bitmapData()->density(), kDensity);
    const int cell = BlockPanel::blockWidth;
    std::map<int, Grey> pictures;
    for (const At& b : blocks) {
        const bool across = isHorizontalBlock(b.kind);
        const int len = blockLength(b.kind) * cell - 1;
        pictures[b.kind] = greyOf(*thumb->bitmapData(), b.column * cell, b.row * cell, across ? len : cell - 1,
                                  across ? cell - 1 : len, 0);
    }
    expectEveryPairDiffers(pictures);
}

}  // namespace
