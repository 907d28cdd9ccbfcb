// Replays every stored solution on a plain cell grid: each record must be a legal slide of a
// block of the puzzle, and after the last one the target must have a free way out. The boards
// were checked already, so the rows are read without a second check.
#include "core/Board.h"
#include "core/PuzzleData.h"

namespace {

constexpr int kCells = kBoardSize * kBoardSize;
constexpr int kCodes = 80;  // two-digit cell codes stay below 80

struct Grid {
    std::uint8_t code[kCells];   // 0 empty
    std::int8_t first[kCodes];   // cell of each block's top-left end, -1 when the board has none

    void read(const std::vector<std::string>& rows) { read(PackedLayouts::cellsOf(rows)); }
    void read(const PackedLayouts::Cells& cells) {
        for (std::int8_t& f : first) f = -1;
        for (int cell = 0; cell < kCells; ++cell) {
            const std::uint8_t v = cells[std::size_t(cell)];
            // The boards were checked: a code that is no block stands for an empty cell.
            code[cell] = v < kCodes ? v : 0;
            if (v > 0 && v < kCodes && first[v] < 0) first[v] = static_cast<std::int8_t>(cell);
        }
    }

    // One record "IDdN"; false when it is not a legal slide.
    bool apply(const char* record) {
        const char hi = record[0], lo = record[1], dir = record[2], dist = record[3];
        if (hi < '1' || hi > '7' || lo < '0' || lo > '9' || dist < '1' || dist > '9') return false;
        const int id = (hi - '0') * 10 + (lo - '0');
        if (first[id] < 0) return false;
        const int kind = id / 10;
        const bool horizontal = isHorizontalKind(kind);
        int step = 0;
        if (horizontal && (dir == 'l' || dir == 'r')) step = dir == 'l' ? -1 : 1;
        if (!horizontal && (dir == 'u' || dir == 'd')) step = dir == 'u' ? -1 : 1;
        if (step == 0) return false;
        const int length = kindLength(kind), stride = horizontal ? 1 : kBoardSize;
        const int start = first[id];
        const int along = horizontal ? start % kBoardSize : start / kBoardSize;
        const int to = along + step * (dist - '0');
        if (to < 0 || to + length > kBoardSize) return false;
        // The cells the leading end passes over must all be free.
        const int lead = step > 0 ? start + (length - 1) * stride : start;
        for (int k = 1; k <= dist - '0'; ++k)
            if (code[lead + step * k * stride] != 0) return false;
        for (int k = 0; k < length; ++k) code[start + k * stride] = 0;
        const int moved = start + (to - along) * stride;
        for (int k = 0; k < length; ++k) code[moved + k * stride] = static_cast<std::uint8_t>(id);
        first[id] = static_cast<std::int8_t>(moved);
        return true;
    }

    // The target is short of the exit and nothing lies between it and the exit.
    bool targetFree() const {
        const int col = first[kTargetCode] % kBoardSize;
        if (col >= kSolvedTargetOffset) return false;
        for (int c = col + 2; c < kBoardSize; ++c)
            if (code[kExitRow * kBoardSize + c] != 0) return false;
        return true;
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
