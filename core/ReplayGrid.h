// Replaying stored solutions on a bit grid of the board: each record must be a legal slide of a
// block of the puzzle, and after the last one the target must have a free way out. Shared by the
// replay of a whole set (core/SolutionCheck.cpp) and the layout read that replays as it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Board.h"
#include "core/CellCodes.h"

namespace replay {

constexpr int kCodes = 80;  // two-digit cell codes stay below 80
using Cells64 = std::uint64_t;

constexpr Cells64 rowRun(int n) { return (Cells64{1} << n) - 1; }

// Step of a direction letter along a column (0) or a row (1); 0 for any other letter.
struct StepTable {
    std::int8_t v[2][256] = {};
    constexpr StepTable() {
        v[0][int('u')] = -1;
        v[0][int('d')] = 1;
        v[1][int('l')] = -1;
        v[1][int('r')] = 1;
    }
    constexpr const std::int8_t* operator[](bool horizontal) const { return v[horizontal]; }
};
constexpr StepTable kStep;

// No block slides further than this on a board of 6.
constexpr int kMaxSlide = kBoardSize - 2;

// Where a block is: its shape (horizontal of 2, of 3, vertical of 2, of 3) and its first cell, as
// one number, 36 * shape + cell; -1 when the board has no such block.
constexpr int kPlaces = 4 * kLayoutCells;
constexpr int kHorizontalPlaces = 2 * kLayoutCells;

// Every slide worked out once: by place and signed distance, the cells the block's leading end
// passes over, the cells it leaves and takes, and its place after (-1: it would leave the board).
struct SlideTable {
    struct Slide {
        Cells64 pass = 0;
        Cells64 flip = 0;
        std::int16_t next = -1;
    };
    std::int8_t shape[10] = {};  // by kind; -1 for no block
    Slide slide[kPlaces][2 * kMaxSlide + 1] = {};
    constexpr SlideTable() {
        for (int kind = 0; kind < 10; ++kind)
            shape[kind] = static_cast<std::int8_t>(
                !isBlockKind(kind) ? -1 : (isHorizontalKind(kind) ? 0 : 2) + (kindLength(kind) - 2));
        for (int s = 0; s < 4; ++s) {
            const int length = 2 + s % 2, stride = s < 2 ? 1 : kBoardSize;
            auto runAt = [&](int cell) {
                Cells64 m = 0;
                for (int k = 0; k < length; ++k) m |= Cells64{1} << (cell + k * stride);
                return m;
            };
            for (int first = 0; first < kLayoutCells; ++first) {
                const int along = s < 2 ? first % kBoardSize : first / kBoardSize;
                if (along + length > kBoardSize) continue;
                for (int d = -kMaxSlide; d <= kMaxSlide; ++d) {
                    if (d == 0 || along + d < 0 || along + d + length > kBoardSize) continue;
                    Slide& e = slide[s * kLayoutCells + first][d + kMaxSlide];
                    for (int k = d < 0 ? d : 1; k <= (d < 0 ? -1 : d); ++k) e.pass |= runAt(first + k * stride);
                    e.pass &= ~runAt(first);
                    e.flip = runAt(first) ^ runAt(first + d * stride);
                    e.next = static_cast<std::int16_t>(s * kLayoutCells + first + d * stride);
                }
            }
        }
    }
    // The place of a block of this code with this first cell.
    constexpr int placeOf(int code, int cell) const {
        const int s = shape[code / 10];
        return s < 0 ? -1 : s * kLayoutCells + cell;
    }
};
inline constexpr SlideTable kSlides;

// The board as one bit a cell, with each block's place: a slide is legal when the cells its
// leading end passes over are all clear, which is one mask test.
struct Grid {
    Cells64 taken = 0;
    std::int16_t place[kCodes];  // by code; -1 when the board has no such block

    void read(const LayoutCells& cells) {
        for (std::int16_t& p : place) p = -1;
        taken = 0;
        // From the last cell back, so that each block's entry ends at its top-left cell; empty
        // cells (and codes that are no block: the boards were checked) write only entry 0,
        // which no record names.
        for (int cell = kLayoutCells - 1; cell >= 0; --cell) {
            std::uint8_t v = cells[std::size_t(cell)];
            v = v < kCodes ? v : 0;
            place[v] = static_cast<std::int16_t>(kSlides.placeOf(v, cell));
            taken |= Cells64{v != 0} << cell;
        }
    }
    void read(const LayoutBlocks& blocks) {
        for (std::int16_t& p : place) p = -1;
        taken = 0;
        for (int b = 0; b < blocks.count; ++b) {
            place[blocks.code[b]] =
                static_cast<std::int16_t>(kSlides.placeOf(blocks.code[b], __builtin_ctzll(blocks.cells[b])));
            taken |= blocks.cells[b];
        }
    }

    // One record "IDdN"; false when it is not a legal slide. Tables in place of branches: the
    // records' kinds and directions follow no pattern a branch predictor could learn.
    bool apply(const char* record) {
        const unsigned hi = unsigned(record[0] - '1'), lo = unsigned(record[1] - '0'), dist = unsigned(record[3] - '0');
        if ((hi > 6) | (lo > 9) | (dist - 1 > kMaxSlide - 1)) return false;
        const int id = int(hi + 1) * 10 + int(lo);
        const int at = place[id];
        const int step = kStep[at < kHorizontalPlaces][static_cast<unsigned char>(record[2])];
        if ((at < 0) | (step == 0)) return false;
        const SlideTable::Slide& slide = kSlides.slide[at][step * int(dist) + kMaxSlide];
        if ((slide.next < 0) | ((slide.pass & taken) != 0)) return false;
        taken ^= slide.flip;
        place[id] = slide.next;
        return true;
    }

    // The target is short of the exit and nothing lies between it and the exit.
    bool targetFree() const {
        const int cell = place[kTargetCode];  // a horizontal block of 2: its place is its cell
        const int col = cell % kBoardSize;
        if (col >= kSolvedTargetOffset) return false;
        const Cells64 ahead = rowRun(kBoardSize - col - 2) << (cell + 2);
        return (ahead & taken) == 0;
    }
};

// Replays `records` records of `text` for puzzle i from the grid's start; false names the first
// that is not legal, or a solution that does not leave the target free.
inline bool replay(Grid& grid, std::size_t i, std::string_view text, int records, std::string& error) {
    for (int k = 0; k < records; ++k) {
        if (!grid.apply(text.data() + 4 * k)) {
            error = "puzzle " + std::to_string(i) + " record " + std::to_string(k) + " \"" +
                    std::string(text.substr(4 * std::size_t(k), 4)) + "\" is not a legal move";
            return false;
        }
    }
    if (!grid.targetFree()) {
        error = "puzzle " + std::to_string(i) + " solution does not leave the target free to slide out";
        return false;
    }
    return true;
}

}  // namespace replay
