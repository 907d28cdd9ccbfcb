// Thumbnails of puzzles' starting layouts for the puzzle list: the layout is drawn with
// 10-unit cells (a background and one mini block per block), photographed once and
// resampled with smoothing to the size asked for (60 x 60 by default). One panel makes
// any number of thumbnails; each starts from scratch and no display object of it stays.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Display.h"
#include "runtime/DisplayBitmap.h"

class BlockPanel : public rt::Sprite {
public:
    static constexpr int DEFAULT_W = 60;
    static constexpr int DEFAULT_H = 60;
    static constexpr int gameWidthUnit = 6;
    static constexpr int gameHeightUnit = 6;
    static constexpr int blockWidth = 10;
    static constexpr int blockHeight = 10;
    static constexpr const char* BACKGROUND_PICTURE = "assets/ui/thumb_bg.svg";

    using CodeGrid = std::vector<std::vector<int>>;

    // A block found on the grid: the cell its picture starts at and its cell code.
    struct MiniBlock {
        int row = 0;
        int column = 0;
        int code = 0;
        bool operator==(const MiniBlock&) const = default;
    };

    // The 6 x 6 cell codes of six comma-separated row texts: each value divided by 10 and
    // cut to a whole number; missing or unreadable values are 0.
    static CodeGrid cellCodes(const std::vector<std::string>& rows);
    // The blocks in drawing order, scanning rows from the top and each row from the left;
    // a block clears the cells it covers so that it is found once. An unknown code is a
    // block of one cell.
    static std::vector<MiniBlock> miniBlocks(CodeGrid grid);
    // The mini block picture of a code (empty for an unknown code) and its size.
    static rt::PictureSource miniBlockPicture(int code);

    BlockPanel();

    // A new bitmap of w x h of the puzzle with level id `level`, its top-left cell at
    // (dx, dy); with w or h 0 the snapshot keeps the layout's own size.
    std::shared_ptr<rt::Bitmap> takeLevelBitmap(int level, double dx = 0, double dy = 0, double w = DEFAULT_W,
                                                double h = DEFAULT_H);
    // The same for given row texts (a puzzle not in the loaded data).
    std::shared_ptr<rt::Bitmap> takeRowsBitmap(const std::vector<std::string>& rows, double dx = 0, double dy = 0,
                                               double w = DEFAULT_W, double h = DEFAULT_H);
    // Builds the layout only.
    void init(int level, double dx, double dy, double w, double h);
    void initRows(const std::vector<std::string>& rows, double dx, double dy, double w, double h);

    // The layout of the last init (null after a bitmap has been taken).
    rt::Sprite* blockContainer() const { return blockContainer_.get(); }
    int selectedLevel() const { return selectedLevel_; }

private:
    std::shared_ptr<rt::Bitmap> snapshot();

    double startX_ = 0, startY_ = 0, w0_ = DEFAULT_W, h0_ = DEFAULT_H;
    int selectedLevel_ = -1;
    std::shared_ptr<rt::Sprite> blockContainer_;
};
