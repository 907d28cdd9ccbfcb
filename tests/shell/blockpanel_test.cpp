// Board thumbnails: the grid-to-blocks scan, and pictures whose block pixels match the
// puzzle's starting grid, at the default size and unscaled, one panel reused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/LevelManager.h"
#include "runtime/Files.h"
#include "runtime/Harness.h"
#include "shell/BlockPanel.h"

namespace {

using Blocks = std::vector<BlockPanel::MiniBlock>;

// Six rows of six empty cells, the full size of the board.
const std::vector<std::string> kEmpty(6, "0,0,0,0,0,0");
// Every kind once: a vertical 3 from row 3 down to row 5 in column 5.
const std::vector<std::string> kMixed = {
    "21,21,21,0,41,0", "0,0,0,0,41,0", "71,71,0,0,0,0", "11,11,0,0,0,51", "42,0,0,0,0,51", "42,0,0,0,0,51",
};

// A block is listed as row, column and the tens digit of its cell value, in reading order. The 41
// at row 0, column 4 gives {0, 4, 4}, and the 41 below it adds nothing because the first cell has
// already claimed it.
TEST(BlockPanel, ScanFindsEachBlockOnceAtItsTopLeftCell) {
    EXPECT_TRUE(BlockPanel::miniBlocks(BlockPanel::cellCodes(kEmpty)).empty());
    EXPECT_EQ(BlockPanel::miniBlocks(BlockPanel::cellCodes(kMixed)),
              (Blocks{{0, 0, 2}, {0, 4, 4}, {2, 0, 7}, {3, 0, 1}, {3, 5, 5}, {4, 0, 4}}));
    // An unknown code is a one-cell block that clears nothing.
    EXPECT_EQ(BlockPanel::miniBlocks(BlockPanel::cellCodes({"91,91,0,0,0,0"})), (Blocks{{0, 0, 9}, {0, 1, 9}}));
}

// The tens digit is the code, so 79 gives 7 and a lone 5 gives 0. Text and blanks count as 0 too,
// and short rows or absent rows are filled with zeros up to six by six.
TEST(BlockPanel, CellCodesTakeTheTensAndReadBadValuesAsEmpty) {
    BlockPanel::CodeGrid g = BlockPanel::cellCodes({"21,x,79,,5,41", "11,11"});
    EXPECT_EQ(g[0], (std::vector<int>{2, 0, 7, 0, 0, 4}));
    EXPECT_EQ(g[1], (std::vector<int>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(g[5], (std::vector<int>(6, 0)));
}

struct Rgb {
    int r, g, b;
};
// The alpha byte is dropped, so an opaque pixel can be compared with a colour written without
// alpha.
Rgb rgb(std::uint32_t argb) { return {int(argb >> 16 & 255), int(argb >> 8 & 255), int(argb & 255)}; }
// Allows a summed channel difference below 40. The closest two colours in kindColour, those of
// codes 1 and 7, are 14 + 78 + 19 = 111 apart, so no pixel can pass for both.
bool near(std::uint32_t argb, std::uint32_t want) {
    Rgb a = rgb(argb), b = rgb(want);
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 40;
}

// Code 0 and codes without a case of their own expect the background.
std::uint32_t kindColour(int code) {
    switch (code) {
        case 1: return 0xF2A541;
        case 2: return 0x3FA7D6;
        case 4: return 0x59A96A;
        case 5: return 0x9B5DE5;
        case 7: return 0xE4572E;
        default: return 0x24324A;  // the background
    }
}

// Each cell's middle shows the colour of the block covering it, or the background.
void expectPicturesTheGrid(const rt::BitmapData& bmp, const BlockPanel::CodeGrid& grid, double cell) {
    // Samples one pixel per cell: with a cell of 10, row 3 and column 5 are read at x 55, y 35.
    // Away from the edges, gaps and smoothing between blocks matter less.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            std::uint32_t px = bmp.getPixel32(int(c * cell + cell / 2), int(r * cell + cell / 2));
            EXPECT_TRUE(near(px, kindColour(grid[r][c])))
                << "row " << r << " column " << c << " pixel " << std::hex << px;
        }
}

// The panel member is constructed before the constructor body creates the harness, and destroyed
// before it, as the later declared member.
struct Thumbs : testing::Test {
    Thumbs() {
        rt::HarnessOptions o;
        o.appDir = SLIDEOUT_APPDIR;
        h = std::make_unique<rt::Harness>(o);
    }
    std::unique_ptr<rt::Harness> h;
    BlockPanel panel;
};

// The default side of 60 over six cells gives the cell size of 10 used for sampling.
TEST_F(Thumbs, ThumbnailOfTheDefaultSizePicturesTheStartingLayout) {
    std::shared_ptr<rt::Bitmap> t = panel.takeRowsBitmap(kMixed);
    ASSERT_NE(t->bitmapData(), nullptr);
    EXPECT_EQ(t->bitmapData()->width(), 60);
    EXPECT_EQ(t->bitmapData()->height(), 60);
    expectPicturesTheGrid(*t->bitmapData(), BlockPanel::cellCodes(kMixed), 10);
    EXPECT_EQ(panel.blockContainer(), nullptr) << "no display object of the layout stays";
    EXPECT_EQ(panel.numChildren(), 0);
}

// A width and height of 0 ask for the snapshot as drawn. Its transparency is what tells it from a
// resampled picture here, since both would be 60 wide.
TEST_F(Thumbs, ScaledAndUnscaledSnapshots) {
    std::shared_ptr<rt::Bitmap> raw = panel.takeRowsBitmap(kMixed, 0, 0, 0, 0);
    EXPECT_EQ(raw->bitmapData()->width(), 60);
    EXPECT_TRUE(raw->bitmapData()->transparent()) << "the snapshot itself, not resampled";
    std::shared_ptr<rt::Bitmap> big = panel.takeRowsBitmap(kMixed, 0, 0, 90, 90);
    EXPECT_EQ(big->bitmapData()->width(), 90);
    // 90 over six cells makes 15 a cell.
    expectPicturesTheGrid(*big->bitmapData(), BlockPanel::cellCodes(kMixed), 15);
    std::shared_ptr<rt::Bitmap> odd = panel.takeRowsBitmap(kMixed, 0, 0, 45.5, 31);
    EXPECT_EQ(odd->bitmapData()->width(), 46) << "sides rounded up";
    EXPECT_EQ(odd->bitmapData()->height(), 31);
}

// initRows leaves its layout in place, so the children can be counted: one background and the six
// blocks of kMixed. The empty grid that follows a full one would show any block carried over.
TEST_F(Thumbs, OnePanelReusedSharesNoBlockBetweenThumbnails) {
    panel.initRows(kMixed, 0, 0, 60, 60);
    EXPECT_EQ(panel.blockContainer()->numChildren(), 1 + 6);
    panel.takeRowsBitmap(kMixed);
    std::shared_ptr<rt::Bitmap> empty = panel.takeRowsBitmap(kEmpty);
    expectPicturesTheGrid(*empty->bitmapData(), BlockPanel::cellCodes(kEmpty), 10);
    panel.initRows(kEmpty, 0, 0, 60, 60);
    EXPECT_EQ(panel.blockContainer()->numChildren(), 1) << "the background alone";
}

TEST_F(Thumbs, ThumbnailsOfAGroupPictureItsPuzzles) {
    LevelManager& lm = LevelManager::instance();
    lm.loadFile();
    ASSERT_TRUE(lm.loaded()) << lm.loadError();
    for (int n : {0, 1, 49}) {
        int id = lm.get_id("c", 1, 0, n);
        // Stops before a negative id could be used as an index into the puzzle data below.
        ASSERT_GE(id, 0);
        std::shared_ptr<rt::Bitmap> t = panel.takeLevelBitmap(id, 0, 0);
        EXPECT_EQ(panel.selectedLevel(), id);
        // Names the puzzle in failures raised inside the helper, which reports only row, column
        // and pixel.
        SCOPED_TRACE(id);
        expectPicturesTheGrid(*t->bitmapData(), BlockPanel::cellCodes(lm.dataArray()[id]), 10);
    }
}

}  // namespace
