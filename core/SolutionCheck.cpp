// Replays every stored solution on a bit grid of the board: each record must be a legal slide of a
// block of the puzzle, and after the last one the target must have a free way out. The boards
// were checked already, so the rows are read without a second check.
#include "core/Board.h"
#include "core/PuzzleData.h"

namespace {

constexpr int kCells = kBoardSize * kBoardSize;
constexpr int kCodes = 80;  // two-digit cell codes stay below 80
using Cells64 = std::uint64_t;

// Cells 0, 6, 12, ... of a column: n of them from the top.
constexpr Cells64 columnRun(int n) {
    Cells64 m = 0;
    for (int k = 0; k < n; ++k) m |= Cells64{1} << (k * kBoardSize);
    return m;
}
constexpr Cells64 rowRun(int n) { return (Cells64{1} << n) - 1; }

// By kind (the tens digit of a block's code): lies along a row, and its length.
constexpr bool kHorizontal[8] = {false, true, true, false, false, false, false, true};
constexpr int kLength[8] = {0, 2, 3, 0, 2, 3, 0, 2};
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
// n cells down a column (0) or along a row (1), from cell 0.
struct RunTable {
    Cells64 v[2][10] = {};
    constexpr RunTable() {
        for (int n = 0; n < 10; ++n) {
            v[0][n] = columnRun(n);
            v[1][n] = rowRun(n);
        }
    }
    constexpr const Cells64* operator[](bool horizontal) const { return v[horizontal]; }
};
constexpr RunTable kRun;

// The board as one bit a cell, with each block's top-left cell: a slide is legal when the cells
// its leading end passes over are all clear, which is one mask test.
struct Grid {
    Cells64 taken = 0;
    std::int8_t first[kCodes];  // cell of each block's top-left end, -1 when the board has none

    void read(const std::vector<std::string>& rows) { read(PackedLayouts::cellsOf(rows)); }
    void read(const PackedLayouts::Cells& cells) {
        for (std::int8_t& f : first) f = -1;
        taken = 0;
        // From the last cell back, so that each block's entry ends at its top-left cell; empty
        // cells (and codes that are no block: the boards were checked) write only entry 0.
        for (int cell = kCells - 1; cell >= 0; --cell) {
            std::uint8_t v = cells[std::size_t(cell)];
            v = v < kCodes ? v : 0;
            first[v] = static_cast<std::int8_t>(cell);
            taken |= Cells64{v != 0} << cell;
        }
    }

    // One record "IDdN"; false when it is not a legal slide. Tables in place of branches: the
    // records' kinds and directions follow no pattern a branch predictor could learn.
    bool apply(const char* record) {
        const unsigned hi = unsigned(record[0] - '1'), lo = unsigned(record[1] - '0'), dist = unsigned(record[3] - '0');
        if ((hi > 6) | (lo > 9) | (dist - 1 > 8)) return false;
        const int id = int(hi + 1) * 10 + int(lo);
        const int start = first[id];
        const int kind = int(hi + 1);
        const bool horizontal = kHorizontal[kind];
        const int step = kStep[horizontal][static_cast<unsigned char>(record[2])];
        if ((start < 0) | (step == 0)) return false;
        const int length = kLength[kind];
        const int along = horizontal ? start % kBoardSize : start / kBoardSize;
        const int to = along + step * int(dist);
        if ((to < 0) | (to + length > kBoardSize)) return false;
        const int stride = horizontal ? 1 : kBoardSize;
        const Cells64 run = kRun[horizontal][dist];
        const int shift = step > 0 ? start + length * stride : start - int(dist) * stride;
        if ((run << shift) & taken) return false;
        const Cells64 body = kRun[horizontal][length];
        const int moved = start + (to - along) * stride;
        taken = (taken & ~(body << start)) | (body << moved);
        first[id] = static_cast<std::int8_t>(moved);
        return true;
    }

    // The target is short of the exit and nothing lies between it and the exit.
    bool targetFree() const {
        const int cell = first[kTargetCode];
        const int col = cell % kBoardSize;
        if (col >= kSolvedTargetOffset) return false;
        const Cells64 ahead = rowRun(kBoardSize - col - 2) << (cell + 2);
        return (ahead & taken) == 0;
    }
};

// Replays puzzle i's stored records from its starting grid; the set is read through `layout`
// and `answer` so that both the plain and the packed form are checked by the one replay.
template <typename Layout, typename Answer>
bool replayAll(std::size_t count, const std::vector<int>& moves, Layout layout, Answer answer, std::string& error) {
    Grid grid;
    for (std::size_t i = 0; i < count; ++i) {
        layout(grid, i);
        const std::string_view text = answer(i);
        const int records = moves[i] - 1;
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
    }
    return true;
}

}  // namespace

bool PuzzleData::checkSolutions(const PuzzleData& d, std::string& error) {
    return replayAll(
        d.dataArray.size(), d.movesArray, [&](Grid& g, std::size_t i) { g.read(d.dataArray[i]); },
        [&](std::size_t i) { return std::string_view(d.answerDataArray[i]); }, error);
}

bool PuzzleSet::checkSolutions(const PuzzleSet& s, std::string& error) {
    return replayAll(
        s.dataArray.size(), s.movesArray, [&](Grid& g, std::size_t i) { g.read(s.dataArray.cells(i)); },
        [&](std::size_t i) { return s.answerDataArray.view(i); }, error);
}
