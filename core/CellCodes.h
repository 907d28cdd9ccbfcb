// A puzzle's layout as the data files write it, and the one rule of a valid puzzle, which the
// loader, the game board, the solver and the tools all read layouts by.
//
// Six row texts, top to bottom, each six cell codes joined by ",". A cell code is "0" for an
// empty cell or two digits: the block's kind, then a digit telling blocks of that kind apart.
// Nothing else is a cell code (not " 0", "00", "7" or "100"). Every block is one straight run
// of its kind's length along its axis, wholly on the board, so one code never covers two
// blocks; the target is 70, the only block of its kind, in the exit row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kBoardSize = 6;
constexpr int kExitRow = 2;
constexpr int kTargetKind = 7;
constexpr int kTargetCode = 70;
constexpr int kLayoutCells = kBoardSize * kBoardSize;

// Kinds 1 and 2: horizontal of 2 and 3 cells; 4 and 5: vertical of 2 and 3; 7: the target.
constexpr bool isBlockKind(int kind) { return kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == kTargetKind; }
constexpr bool isHorizontalKind(int kind) { return kind == 1 || kind == 2 || kind == kTargetKind; }
constexpr bool isVerticalKind(int kind) { return kind == 4 || kind == 5; }
// Cells a block of the kind covers; 0 for a kind that is no block.
constexpr int kindLength(int kind) { return kind == 2 || kind == 5 ? 3 : isBlockKind(kind) ? 2 : 0; }

// A layout's 36 cell codes, row by row: 0 for empty, else the two-digit code.
using LayoutCells = std::array<std::uint8_t, kLayoutCells>;

// The code of one cell text; -1 when the text is no cell code.
int cellCode(std::string_view text);
// The six codes of one row text; false unless it is exactly six cell codes joined by ",".
bool rowCodes(std::string_view row, std::uint8_t* out);

// The blocks of a layout, in reading order of their first cell: each one's code and the cells
// it covers (bit 6 * row + column).
struct LayoutBlocks {
    int count = 0;
    std::uint8_t code[kLayoutCells];
    std::uint64_t cells[kLayoutCells];
};

// Gathers the blocks of 36 codes (each 0 or a cell code).
void gatherBlocks(const LayoutCells& cells, LayoutBlocks& out);
// The block rule over gathered blocks: false names the first fault (the target's first).
bool checkBlocks(const LayoutBlocks& blocks, std::string& error);
// Both rules over 36 codes, as a packed layout holds them.
bool checkLayout(const LayoutCells& cells, std::string& error);
// Reads six row texts into their codes and checks them; false says why.
bool readLayout(const std::vector<std::string>& rows, LayoutCells& out, std::string& error);
