#include "core/Shortest.h"

#include <algorithm>
#include <array>

namespace {

// The position of the live grid on the board's layout. Blocks of one kind on one line never
// pass each other, so the n-th such block along the line on the grid is the n-th of them
// in the layout. False when the grid holds other blocks than the layout.
bool positionOf(const Board& board, const KindGrid& grid, Position& out) {
    const Layout& layout = board.layout;
    out = 0;
    // Per kind and line, the blocks' offsets found on the grid, in order along the line.
    std::array<std::array<std::vector<int>, kBoardSize>, kTargetKind + 1> found;
    for (int line = 0; line < kBoardSize; ++line) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            int at = 0;
            while (at < kBoardSize) {
                const int kind = horizontal ? grid[line][at] : grid[at][line];
                if (kind == KIND_EMPTY || isHorizontalBlock(kind) != bool(horizontal)) {
                    ++at;
                    continue;
                }
                const int length = blockLength(kind);
                for (int k = 1; k < length; ++k) {
                    const int next = at + k;
                    if (next >= kBoardSize || (horizontal ? grid[line][next] : grid[next][line]) != kind) return false;
                }
                found[kind][line].push_back(at);
                at += length;
            }
        }
    }
    std::array<std::array<std::size_t, kBoardSize>, kTargetKind + 1> taken{};
    std::size_t blocks = 0;
    for (int b = 0; b < layout.blockCount(); ++b) {
        const BlockShape& s = layout.block(b);
        const std::vector<int>& offsets = found[s.kind][s.line];
        std::size_t& n = taken[s.kind][s.line];
        if (n >= offsets.size()) return false;
        out = Layout::withOffset(out, b, offsets[n++]);
    }
    for (const auto& byLine : found)
        for (const std::vector<int>& offsets : byLine) blocks += offsets.size();
    return blocks == static_cast<std::size_t>(layout.blockCount());
}

}  // namespace

bool MovesToGo::load(const std::vector<std::string>& rows) {
    loaded_ = false;
    std::string error;
    if (!Board::parse(rows, board_, error)) return false;
    if (!set_.explore(board_.layout, board_.start, kMaxPositions)) return false;
    loaded_ = set_.computeDistances() >= 0;
    return loaded_;
}

int MovesToGo::fromGrid(const KindGrid& grid) const {
    if (!loaded_) return -1;
    Position p = 0;
    if (!positionOf(board_, grid, p)) return -1;
    const std::uint32_t i = set_.indexOf(p);
    if (i == PositionTable::kNone) return -1;
    return set_.distance(i);
}

std::vector<ReplayStep> shortestReplay(const std::vector<std::string>& rows, const std::string& answer, int minMoves) {
    Board board;
    std::string error;
    if (minMoves < 1 || !Board::parse(rows, board, error)) return {};
    auto stepOf = [&](int b, Position p) {
        const BlockShape& s = board.layout.block(b);
        const int offset = Layout::offset(p, b);
        return ReplayStep{std::to_string(board.codes[b]), s.horizontal() ? offset : s.line,
                          s.horizontal() ? s.line : offset};
    };
    std::vector<ReplayStep> steps;
    Position p = board.start;
    for (int i = 0; i + 1 < minMoves; ++i) {
        const std::string record = answer.size() >= std::size_t(4 * i + 4) ? answer.substr(4 * i, 4) : "";
        if (!applyMoveRecord(board, record, p)) return {};
        const std::string id = record.substr(0, 2);
        for (int b = 0; b < board.layout.blockCount(); ++b)
            if (std::to_string(board.codes[b]) == id) steps.push_back(stepOf(b, p));
    }
    // The target's way out: every cell right of it in the exit row free.
    const int target = 0;
    const int from = Layout::offset(p, target);
    const std::uint64_t rest = board.layout.occupancy(p) & ~board.layout.cells(target, from);
    for (int k = from + 1; k <= kSolvedTargetOffset; ++k)
        if (board.layout.cells(target, k) & rest) return {};
    steps.push_back(stepOf(target, Layout::withOffset(p, target, kSolvedTargetOffset)));
    return steps;
}
