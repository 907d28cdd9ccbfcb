/*
 * Turns the row texts of a puzzle into a small picture. The texts are parsed into cell codes, the
 * codes are reduced to one entry per block, and initRows lays out a picture for each entry over a
 * background in a fresh container. The take functions then photograph that container, drop it and
 * resample the result, while a plain init leaves it in place for blockContainer to return.
 */
#include "shell/BlockPanel.h"

#include <cstdlib>

#include "core/LevelManager.h"
#include "shell/Util.h"

namespace {

// Cells a block of this code covers to the right and downwards.
struct Extent {
    int across = 1, down = 1;
};

// Must agree with the sizes in miniBlockPicture: code 5 covers three cells of 10 downwards, and
// its picture is 29 high.
Extent extentOf(int code) {
    switch (code) {
        case 1:
        case 7: return {2, 1};
        case 2: return {3, 1};
        case 4: return {1, 2};
        case 5: return {1, 3};
        default: return {1, 1};
    }
}

// "73" gives 7, while "5" gives 0, which counts as an empty cell. Text without a leading number is
// also 0.
int cellCode(const std::string& value) {
    const char* begin = value.c_str();
    char* end = nullptr;
    long v = std::strtol(begin, &end, 10);
    if (end == begin) return 0;
    return int(v / 10);
}

}  // namespace

BlockPanel::CodeGrid BlockPanel::cellCodes(const std::vector<std::string>& rows) {
    CodeGrid grid(gameHeightUnit, std::vector<int>(gameWidthUnit, 0));
    for (int r = 0; r < gameHeightUnit && r < int(rows.size()); ++r) {
        const std::string& row = rows[r];
        std::size_t start = 0;
        // After a trailing comma start equals the row's size; substr accepts that and yields an
        // empty text, hence code 0.
        for (int c = 0; c < gameWidthUnit && start <= row.size(); ++c) {
            std::size_t comma = row.find(',', start);
            std::size_t stop = comma == std::string::npos ? row.size() : comma;
            grid[r][c] = cellCode(row.substr(start, stop - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return grid;
}

// The grid is taken by value because the scan erases it. A row of codes 1, 1, 1, 1 gives two
// blocks, at columns 0 and 2.
std::vector<BlockPanel::MiniBlock> BlockPanel::miniBlocks(CodeGrid grid) {
    std::vector<MiniBlock> out;
    for (int r = 0; r < int(grid.size()); ++r) {
        for (int c = 0; c < int(grid[r].size()); ++c) {
            int code = grid[r][c];
            if (code == 0) continue;
            out.push_back({r, c, code});
            Extent e = extentOf(code);
            // The bounds tests cut off a block that would reach past the last row or column.
            for (int dr = 0; dr < e.down && r + dr < int(grid.size()); ++dr)
                for (int dc = 0; dc < e.across && c + dc < int(grid[r + dr].size()); ++dc) grid[r + dr][c + dc] = 0;
        }
    }
    return out;
}

rt::PictureSource BlockPanel::miniBlockPicture(int code) {
    switch (code) {
        case 1: return {"assets/ui/thumb_block_1.svg", 19, 9};
        case 2: return {"assets/ui/thumb_block_2.svg", 29, 9};
        case 4: return {"assets/ui/thumb_block_4.svg", 9, 19};
        case 5: return {"assets/ui/thumb_block_5.svg", 9, 29};
        case 7: return {"assets/ui/thumb_block_7.svg", 19, 9};
        default: return {};
    }
}

BlockPanel::BlockPanel() { setName("blockPanel"); }

void BlockPanel::init(int level, double dx, double dy, double w, double h) {
    selectedLevel_ = level;
    const auto& rows = LevelManager::instance().dataArray();
    static const std::vector<std::string> none;
    // A level out of range uses the empty rows, which draws the background alone.
    initRows(level >= 0 && level < int(rows.size()) ? rows[level] : none, dx, dy, w, h);
    // Set again because initRows resets it to -1, the mark for rows that belong to no level.
    selectedLevel_ = level;
}

void BlockPanel::initRows(const std::vector<std::string>& rows, double dx, double dy, double w, double h) {
    startX_ = dx;
    startY_ = dy;
    w0_ = w;
    h0_ = h;
    selectedLevel_ = -1;
    if (blockContainer_) removeChild(blockContainer_.get());
    blockContainer_ = std::make_shared<rt::Sprite>();
    blockContainer_->setName("blockContainer");
    blockContainer_->addChild(
        std::make_shared<rt::Picture>(BACKGROUND_PICTURE, gameWidthUnit * blockWidth, gameHeightUnit * blockHeight));
    for (const MiniBlock& b : miniBlocks(cellCodes(rows))) {
        auto block = std::make_shared<rt::Picture>(miniBlockPicture(b.code));
        block->setPosition(dx + b.column * blockWidth, dy + b.row * blockHeight);
        blockContainer_->addChild(block);
    }
    addChild(blockContainer_);
}

std::shared_ptr<rt::Bitmap> BlockPanel::takeLevelBitmap(int level, double dx, double dy, double w, double h) {
    init(level, dx, dy, w, h);
    return snapshot();
}

std::shared_ptr<rt::Bitmap> BlockPanel::takeRowsBitmap(const std::vector<std::string>& rows, double dx, double dy,
                                                       double w, double h) {
    initRows(rows, dx, dy, w, h);
    return snapshot();
}

std::shared_ptr<rt::Bitmap> BlockPanel::snapshot() {
    std::shared_ptr<rt::Bitmap> snap = Util::getDisplayObjectImage(*blockContainer_);
    removeChild(blockContainer_.get());
    blockContainer_.reset();
    if (w0_ == 0 || h0_ == 0) return snap;
    // The factors come from the snapshot's real size: 60 pixels wide with w0_ at 30 gives 0.5.
    const rt::BitmapData& data = *snap->bitmapData();
    return std::make_shared<rt::Bitmap>(Util::resizeBitmapData(data, w0_ / data.width(), h0_ / data.height()), true);
}
