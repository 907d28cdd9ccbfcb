/*
 * Turns a puzzle's stored codes into a checked board of kinds and applies the sliding rules to it.
 * A press goes through dragMe, which fixes a DragState; dragPosition, dropAnimation and
 * updateLevelInfo then work from that state instead of measuring the board again, so the grid must
 * stay the same from press to rewrite. takeBack builds a fresh DragState and runs the same path
 * backwards. Nothing is stored here: the caller owns the grid, and only updateLevelInfo writes to
 * it, directly or for takeBack.
 */
#include "core/Grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool isKnownKind(int kind) { return blockLength(kind) > 0; }

bool onBoard(int column, int row) { return column >= 0 && column < gameWidthUnit && row >= 0 && row < gameHeightUnit; }

std::string cellName(int row, int column) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// Steps from a block's top-left cell to each further cell it covers.
void blockStep(int kind, int& dc, int& dr) {
    dc = isHorizontalBlock(kind) ? 1 : 0;
    dr = isVerticalBlock(kind) ? 1 : 0;
}

// Checks that every block of a kind grid lies whole on the board.
void checkKindRuns(const KindGrid& grid) {
    // The scan works on its own copy, so the comparisons below still see the full grid. Three 1s
    // in a row give blocks at columns 0 and 2; the second is reported as broken if column 3 is
    // empty.
    for (const BlockPlacement& b : settingLocateBlocks(grid)) {
        int dc, dr;
        blockStep(b.kind, dc, dr);
        const int first = grid[b.row][b.column];
        for (int i = 1; i < blockLength(b.kind); ++i) {
            int c = b.column + dc * i, r = b.row + dr * i;
            // Has to come before the grid is indexed with r and c.
            if (!onBoard(c, r)) throw GridError("block at " + cellName(b.row, b.column) + " runs off the board");
            if (grid[r][c] != first)
                throw GridError("block at " + cellName(b.row, b.column) + " is broken at " + cellName(r, c));
        }
    }
}

}  // namespace

int kindOfId(const std::string& id) {
    // Testing for empty first keeps id[0] meaningful; a digit that names no block also gives 0.
    if (id.empty() || id[0] < '0' || id[0] > '9') return 0;
    int kind = id[0] - '0';
    return isKnownKind(kind) ? kind : 0;
}

LevelInfo setLevelInfo(const LayoutCells& cells) {
    std::string error;
    if (!checkLayout(cells, error)) throw GridError("layout " + error);
    LevelInfo info;
    for (int r = 0; r < gameHeightUnit; ++r) {
        for (int c = 0; c < gameWidthUnit; ++c) {
            const int code = cells[static_cast<std::size_t>(r * gameWidthUnit + c)];
            // Code 41 gives kind 4 in the live grid and the text "41" in the code grid; an empty
            // cell's 0 gives kind 0 and "0".
            info.levelInfoArray[r][c] = code / 10;
            info.answerInfoArray[r][c] = std::to_string(code);
        }
    }
    return info;
}

LevelInfo setLevelInfo(const std::vector<std::string>& rows) {
    LayoutCells cells;
    std::string error;
    if (!readLayout(rows, cells, error)) throw GridError("layout " + error);
    return setLevelInfo(cells);
}

LevelInfo setLevelInfo(const rt::Value& rows) {
    if (!rows.isArray()) throw GridError("puzzle rows are " + rows.describe() + ", not an array");
    std::vector<std::string> texts;
    for (const rt::Value& row : rows.array()) {
        if (!row.isText()) throw GridError("puzzle row is " + row.describe() + ", not a text");
        texts.push_back(row.asText());
    }
    return setLevelInfo(texts);
}

// Kinds are checked before runs because checkKindRuns would let an unknown kind through: its
// length of 0 leaves no further cells to compare.
void checkKindGrid(const KindGrid& grid) {
    for (int r = 0; r < gameHeightUnit; ++r)
        for (int c = 0; c < gameWidthUnit; ++c)
            if (grid[r][c] != KIND_EMPTY && !isKnownKind(grid[r][c]))
                throw GridError("unknown kind " + std::to_string(grid[r][c]) + " at " + cellName(r, c));
    checkKindRuns(grid);
}

KindGrid kindGridFromValue(const rt::Value& v) {
    if (!v.isArray() || v.size() != static_cast<std::size_t>(gameHeightUnit))
        throw GridError("grid is " + v.describe() + ", not 6 rows");
    KindGrid grid{};
    for (int r = 0; r < gameHeightUnit; ++r) {
        const rt::Value& row = v[r];
        if (!row.isArray() || row.size() != static_cast<std::size_t>(gameWidthUnit))
            throw GridError("grid row " + std::to_string(r) + " is " + row.describe() + ", not 6 cells");
        for (int c = 0; c < gameWidthUnit; ++c) {
            const rt::Value& cell = row[c];
            // A NaN is refused here too, since it never equals its own floor.
            if (!cell.isNumeric() || cell.asNumber() != std::floor(cell.asNumber()))
                throw GridError("grid cell at " + cellName(r, c) + " is " + cell.describe());
            double kind = cell.asNumber();
            // The range is tested on the double, before the cast, because casting a value too
            // large for int is undefined. Digits that name no block still pass; checkKindGrid is
            // what refuses them.
            if (kind < 0 || kind > 9) throw GridError("unknown kind at " + cellName(r, c));
            grid[r][c] = static_cast<int>(kind);
        }
    }
    return grid;
}

rt::Value kindGridToValue(const KindGrid& grid) {
    rt::Value rows = rt::Value::newArray();
    for (const auto& row : grid) {
        rt::Value cells = rt::Value::newArray();
        for (int kind : row) cells.push(kind);
        rows.push(std::move(cells));
    }
    return rows;
}

// The scan meets a block's top-left cell first, records it, then empties the whole run in the copy
// so that its other cells are not taken for new blocks. Four 1s in a row therefore read as two
// blocks, at columns 0 and 2.
std::vector<BlockPlacement> settingLocateBlocks(KindGrid grid, const CodeGrid* codes) {
    std::vector<BlockPlacement> blocks;
    for (int r = 0; r < gameHeightUnit; ++r) {
        for (int c = 0; c < gameWidthUnit; ++c) {
            int kind = grid[r][c];
            if (kind == KIND_EMPTY) continue;
            blocks.push_back({r, c, kind, codes ? (*codes)[r][c] : std::string()});
            int dc, dr;
            blockStep(kind, dc, dr);
            // An unknown kind has length 0 but still counts as a one-cell block.
            int length = std::max(1, blockLength(kind));
            for (int i = 0; i < length; ++i)
                if (onBoard(c + dc * i, r + dr * i)) grid[r + dr * i][c + dc * i] = KIND_EMPTY;
        }
    }
    return blocks;
}

// Floor, not a plain cast, keeps positions left of the board negative: x = 5 gives -0.1 and so
// column -1, where a cast would give 0.
int columnAt(double x) { return static_cast<int>(std::floor((x - startX) / blockWidth)); }
int rowAt(double y) { return static_cast<int>(std::floor((y - startY) / blockHeight)); }
int nearestColumn(double x) { return static_cast<int>(std::floor((x - startX) / blockWidth + 0.5)); }
int nearestRow(double y) { return static_cast<int>(std::floor((y - startY) / blockHeight + 0.5)); }

// Counting starts one step beyond the given cell and stops at the first filled cell or the board's
// edge. The caller must pass the block's leading cell for that direction, or the block's own cells
// stop the count at 0.
int findAvailableNum(const KindGrid& grid, int column, int row, Way way) {
    if (!onBoard(column, row)) return 0;
    bool along = (way == Way::Left || way == Way::Right) ? isHorizontalBlock(grid[row][column])
                                                         : isVerticalBlock(grid[row][column]);
    if (!along) return 0;
    int dc = way == Way::Left ? -1 : way == Way::Right ? 1 : 0;
    int dr = way == Way::Up ? -1 : way == Way::Down ? 1 : 0;
    int count = 0;
    for (int c = column + dc, r = row + dr; onBoard(c, r) && grid[r][c] == KIND_EMPTY; c += dc, r += dr) ++count;
    return count;
}

bool isPressAccepted(const std::string& blockId, const PressState& state) {
    // While the guide is on, only the guided block and the target get past this test.
    if (state.bStepByStep && blockId != state.guidedBlockId && kindOfId(blockId) != KIND_TARGET) return false;
    if (state.now - state.beginTime < READY_TIME_MS) return false;
    return state.mouseDownAvailable;
}

// Left and up are measured from the block's first cell, right and down from its last, so the block
// never blocks itself. Ranges across its axis come out as 0, which pins the corner to a line.
DragState dragMe(const KindGrid& grid, const std::string& blockId, double x, double y) {
    DragState d;
    d.blockId = blockId;
    d.x = x;
    d.y = y;
    d.dragFirstPositionX = columnAt(x);
    d.dragFirstPositionY = rowAt(y);
    d.kind = kindOfId(blockId);
    // An id that tells no kind falls back on the kind in the pressed cell, if that cell is on the
    // board.
    if (d.kind == 0 && onBoard(d.dragFirstPositionX, d.dragFirstPositionY))
        d.kind = grid[d.dragFirstPositionY][d.dragFirstPositionX];
    int extra = std::max(0, blockLength(d.kind) - 1);
    d.dragLastPositionX = d.dragFirstPositionX + (isHorizontalBlock(d.kind) ? extra : 0);
    d.dragLastPositionY = d.dragFirstPositionY + (isVerticalBlock(d.kind) ? extra : 0);

    d.range.left = findAvailableNum(grid, d.dragFirstPositionX, d.dragFirstPositionY, Way::Left);
    d.range.up = findAvailableNum(grid, d.dragFirstPositionX, d.dragFirstPositionY, Way::Up);
    d.range.right = findAvailableNum(grid, d.dragLastPositionX, d.dragLastPositionY, Way::Right);
    d.range.down = findAvailableNum(grid, d.dragLastPositionX, d.dragLastPositionY, Way::Down);
    // With the corner at x = 110 (column 2), 2 free cells to the left and 1 to the right, x starts
    // at 10 and the width is 150, so the corner may go from 10 to 160.
    d.boundaryForBlock = {x - blockWidth * d.range.left, y - blockHeight * d.range.up,
                          static_cast<double>(blockWidth * (d.range.right + d.range.left)),
                          static_cast<double>(blockHeight * (d.range.down + d.range.up))};
    return d;
}

BlockCorner dragPosition(const DragState& drag, double x, double y) {
    const BoundaryRect& b = drag.boundaryForBlock;
    // std::clamp needs its low bound not above its high one; this holds because the free counts
    // behind width and height are never negative.
    return {std::clamp(x, b.x, b.x + b.width), std::clamp(y, b.y, b.y + b.height)};
}

bool isOffStage(double fingerX, double fingerY, double stageWidth, double stageHeight) {
    return fingerX < 0 || fingerX > stageWidth || fingerY < 0 || fingerY > stageHeight;
}

Drop dropAnimation(const DragState& drag, double x, double y) {
    // Kept inside the free range, so a stray position can never put a block over another.
    int column = std::clamp(nearestColumn(x), drag.dragFirstPositionX - drag.range.left,
                            drag.dragFirstPositionX + drag.range.right);
    int row =
        std::clamp(nearestRow(y), drag.dragFirstPositionY - drag.range.up, drag.dragFirstPositionY + drag.range.down);
    Drop drop;
    drop.column = column;
    drop.row = row;
    drop.x = cellX(column);
    drop.y = cellY(row);
    // A block has free range on one axis only, so at most one of these two records is made. Going
    // from column 1 to 3 stores step 2, begin 1, end 3.
    if (column != drag.dragFirstPositionX)
        drop.moves.push_back(
            {drag.blockId, "move", "x", column - drag.dragFirstPositionX, drag.dragFirstPositionX, column});
    if (row != drag.dragFirstPositionY)
        drop.moves.push_back({drag.blockId, "move", "y", row - drag.dragFirstPositionY, drag.dragFirstPositionY, row});
    return drop;
}

int addMovement(int movementNum) { return std::min(movementNum + 1, MAX_MOVEMENT_NUM); }

// Doesn't test whether the new cells are free: the drop cell must come from within the drag's
// range, as dropAnimation and takeBack ensure.
bool updateLevelInfo(KindGrid& grid, const DragState& drag, int dropColumn, int dropRow) {
    bool vertical = isVerticalBlock(drag.kind);
    int dc = vertical ? 0 : 1, dr = vertical ? 1 : 0;
    int length = vertical ? drag.dragLastPositionY - drag.dragFirstPositionY + 1
                          : drag.dragLastPositionX - drag.dragFirstPositionX + 1;
    // Clearing has to come first because old and new cells can overlap: moving a block from
    // columns 1-2 to 2-3 would otherwise wipe column 2 after writing it.
    for (int i = 0; i < length; ++i) {
        int c = drag.dragFirstPositionX + dc * i, r = drag.dragFirstPositionY + dr * i;
        if (onBoard(c, r)) grid[r][c] = KIND_EMPTY;
    }
    for (int i = 0; i < length; ++i) {
        int c = dropColumn + dc * i, r = dropRow + dr * i;
        if (onBoard(c, r)) grid[r][c] = drag.kind;
    }
    return isCleared(grid);
}

bool isCleared(const KindGrid& grid) { return grid[EXIT_ROW][EXIT_COLUMN] == KIND_TARGET; }

MoveRecord reverseMove(const MoveRecord& move) {
    MoveRecord back = move;
    back.step = -move.step;
    back.begin = move.end;
    back.end = move.begin;
    return back;
}

// Every test comes before the single write, so a refusal leaves the grid as it was.
bool takeBack(KindGrid& grid, const MoveRecord& move, int column, int row) {
    const int kind = kindOfId(move.block);
    if (!onBoard(column, row) || kind == KIND_EMPTY || grid[row][column] != kind) return false;
    const bool horizontal = move.direction == "x";
    // The record must agree with itself, since the range test uses step while the rewrite uses
    // begin.
    if (move.step == 0 || move.end - move.begin != move.step) return false;
    if (horizontal ? !isHorizontalBlock(kind) : (move.direction != "y" || !isVerticalBlock(kind))) return false;
    if ((horizontal ? column : row) != move.end) return false;
    // cellX and cellY give exact corners that dragMe turns back into the same cell: column 3
    // becomes 160 and then 3 again.
    const DragState d = dragMe(grid, move.block, cellX(column), cellY(row));
    const int back = -move.step;
    // For a move from column 1 to 3, back is -2, so at least 2 cells must be free on the left.
    // Free counts stop at the board's edge, so this also keeps begin on the board.
    const int most = back < 0 ? (horizontal ? d.range.left : d.range.up) : (horizontal ? d.range.right : d.range.down);
    if (std::abs(back) > most) return false;
    updateLevelInfo(grid, d, horizontal ? move.begin : column, horizontal ? row : move.begin);
    return true;
}
