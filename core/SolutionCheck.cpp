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

    void read(const std::vector<std::string>& rows) {
        for (std::int8_t& f : first) f = -1;
        for (int r = 0; r < kBoardSize; ++r) {
            const std::string& text = rows[r];
            // Each cell is "0" or two digits, with a comma after all but the last.
            std::size_t at = 0;
            for (int c = 0; c < kBoardSize; ++c) {
                const int cell = r * kBoardSize + c;
                if (text[at] == '0') {
                    code[cell] = 0;
                    at += 2;
                    continue;
                }
                const int v = (text[at] - '0') * 10 + (text[at + 1] - '0');
                at += 3;
                code[cell] = static_cast<std::uint8_t>(v);
                if (first[v] < 0) first[v] = static_cast<std::int8_t>(cell);
            }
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

}  // namespace

bool PuzzleData::checkSolutions(const PuzzleData& d, std::string& error) {
    Grid grid;
    for (std::size_t i = 0; i < d.dataArray.size(); ++i) {
        grid.read(d.dataArray[i]);
        const std::string& answer = d.answerDataArray[i];
        const int records = d.movesArray[i] - 1;
        for (int k = 0; k < records; ++k) {
            if (!grid.apply(answer.data() + 4 * k)) {
                error = "puzzle " + std::to_string(i) + " record " + std::to_string(k) + " \"" + answer.substr(4 * k, 4) +
                        "\" is not a legal move";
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
