// The 6 x 6 board as plain state: its geometry, the two grids of a puzzle and the
// move rules (free range, snapping, move records, grid rewrite, clear test).
// The game scene turns touches into these calls and moves the pictures.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CellCodes.h"
#include "runtime/Value.h"

constexpr int gameWidthUnit = kBoardSize;
constexpr int gameHeightUnit = kBoardSize;
constexpr int blockWidth = 50;
constexpr int blockHeight = 50;
constexpr int startX = 10;
constexpr int startY = 125;

// The target's right cell on this cell clears the puzzle.
constexpr int EXIT_ROW = kExitRow;
constexpr int EXIT_COLUMN = kBoardSize - 1;
// The cleared target slides out to this x, past the board's right edge.
constexpr double CLEAR_SLIDE_X = 330;
// Presses are refused this long after a puzzle is started or restarted.
constexpr double READY_TIME_MS = 1500;
constexpr int MAX_MOVEMENT_NUM = 999;

// Cell kinds: the tens digit of a cell code.
enum BlockKind : int {
    KIND_EMPTY = 0,
    KIND_H2 = 1,                // horizontal, 2 cells
    KIND_H3 = 2,                // horizontal, 3 cells
    KIND_V2 = 4,                // vertical, 2 cells
    KIND_V3 = 5,                // vertical, 3 cells
    KIND_TARGET = kTargetKind,  // the target, horizontal, 2 cells
};

inline bool isHorizontalBlock(int kind) { return isHorizontalKind(kind); }
inline bool isVerticalBlock(int kind) { return isVerticalKind(kind); }
// Cells a block of this kind covers; 0 for anything that is not a block.
inline int blockLength(int kind) { return kindLength(kind); }
// The kind told by a block id's first character ("70" -> 7); 0 when it tells none.
int kindOfId(const std::string& id);

// Grids are indexed row first: grid[row][column].
using KindGrid = std::array<std::array<int, gameWidthUnit>, gameHeightUnit>;          // levelInfoArray
using CodeGrid = std::array<std::array<std::string, gameWidthUnit>, gameHeightUnit>;  // answerInfoArray

// A puzzle layout that cannot be played: names what is wrong.
class GridError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LevelInfo {
    KindGrid levelInfoArray{};  // the live grid: kinds, 0 for empty
    CodeGrid answerInfoArray;   // the codes as read; a block's top-left code is its id
};

// Reads a puzzle's six row texts ("21,21,21,0,0,41", top to bottom), or its codes as a
// packed layout holds them. Throws GridError naming the fault unless the layout is valid
// (core/CellCodes.h).
LevelInfo setLevelInfo(const rt::Value& rows);
LevelInfo setLevelInfo(const std::vector<std::string>& rows);
LevelInfo setLevelInfo(const LayoutCells& cells);

// Throws GridError unless every block of the grid lies whole on the board.
void checkKindGrid(const KindGrid& grid);

// Reads "levelInfoArray" shaped values (6 arrays of 6 integers); throws GridError.
KindGrid kindGridFromValue(const rt::Value& v);
rt::Value kindGridToValue(const KindGrid& grid);

// One block found on a grid at its top-left cell.
struct BlockPlacement {
    int row = 0;
    int column = 0;
    int kind = 0;
    std::string id;  // from the code grid; empty without one
};

// Finds the blocks row by row, left to right, each at its top-left cell, as the board
// lays them out. `grid` is worked on as a copy; `codes` supplies the ids.
std::vector<BlockPlacement> settingLocateBlocks(KindGrid grid, const CodeGrid* codes = nullptr);

// Pixel position of a cell's top-left corner.
inline double cellX(int column) { return startX + blockWidth * column; }
inline double cellY(int row) { return startY + blockHeight * row; }
// The cell under a pixel position, rounded down (as a pressed block's cells are found).
int columnAt(double x);
int rowAt(double y);
// The nearest whole cell to a corner position; half-way goes to the larger cell.
int nearestColumn(double x);
int nearestRow(double y);

enum class Way { Left, Up, Right, Down };

// Free cells next to (column, row) in one direction. The cell must hold a kind moving
// on that axis (horizontal for left/right, vertical for up/down), else 0.
int findAvailableNum(const KindGrid& grid, int column, int row, Way way);

// The press rules of a block (guide, ready time, one drag at a time).
struct PressState {
    bool bStepByStep = false;   // gameOptions_bStepByStep
    std::string guidedBlockId;  // id of gameOptions_block; empty for none
    double beginTime = 0;       // gameOptions_beginTime, ms
    double now = 0;             // current clock, ms
    bool mouseDownAvailable = true;
};
bool isPressAccepted(const std::string& blockId, const PressState& state);

struct DragRange {
    int left = 0, up = 0, right = 0, down = 0;
};

struct BoundaryRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct BlockCorner {
    double x = 0, y = 0;
};

// What a press fixes for the drag that follows.
struct DragState {
    std::string blockId;
    int kind = 0;
    double x = 0, y = 0;  // the block's corner when pressed
    int dragFirstPositionX = 0, dragFirstPositionY = 0;
    int dragLastPositionX = 0, dragLastPositionY = 0;
    DragRange range;
    BoundaryRect boundaryForBlock;  // where the corner may move: zero height across a horizontal block
};

// Starts a drag of the block whose corner is at (x, y); its kind is its id's first digit.
DragState dragMe(const KindGrid& grid, const std::string& blockId, double x, double y);

// Where the dragged block's corner goes for a wanted corner position: kept in the area.
BlockCorner dragPosition(const DragState& drag, double x, double y);
// The finger has left the stage (a drag then ends as on release).
bool isOffStage(double fingerX, double fingerY, double stageWidth, double stageHeight);

// Move record (actObj): direction "x" or "y"; begin and end are the top-left column
// (for "x") or row (for "y") before and after; step = end - begin.
struct MoveRecord {
    std::string block;
    std::string act = "move";
    std::string direction;
    int step = 0;
    int begin = 0;
    int end = 0;
    bool operator==(const MoveRecord&) const = default;
};

struct Drop {
    int column = 0, row = 0;        // the cell the block settles on
    double x = 0, y = 0;            // its corner there
    std::vector<MoveRecord> moves;  // at most one: empty when the block is back on its cell
};

// Releasing the block with its corner at (x, y): the nearest cell, kept inside the drag
// range, and the move record to store.
Drop dropAnimation(const DragState& drag, double x, double y);

// One more move, stopping at 999.
int addMovement(int movementNum);

// Moves the block of the drag onto (dropColumn, dropRow) in the grid: its old cells are
// cleared first, then its new ones written. Returns isCleared(grid).
bool updateLevelInfo(KindGrid& grid, const DragState& drag, int dropColumn, int dropRow);

// The target's right cell is on the exit cell.
bool isCleared(const KindGrid& grid);

// The move that takes `move` back: the same block from its end to its begin.
MoveRecord reverseMove(const MoveRecord& move);
// Takes `move` back on the grid: its block, whose top-left cell is now (column, row), slides
// from the move's end to its begin. False, and the grid unchanged, when the block is not
// there, lies across the move's axis or the way back is not free.
bool takeBack(KindGrid& grid, const MoveRecord& move, int column, int row);
