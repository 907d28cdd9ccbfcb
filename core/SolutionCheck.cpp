// Replays every stored solution of a set (core/ReplayGrid.h). The boards were checked already,
// so the rows are read without a second check.
#include "core/PuzzleData.h"
#include "core/ReplayGrid.h"

namespace {

// Replays puzzle i's stored records from its starting grid; the set is read through `layout`
// and `answer` so that both the plain and the packed form are checked by the one replay.
template <typename Layout, typename Answer>
bool replayAll(std::size_t count, const std::vector<int>& moves, Layout layout, Answer answer, std::string& error) {
    replay::Grid grid;
    for (std::size_t i = 0; i < count; ++i) {
        layout(grid, i);
        if (!replay::replay(grid, i, answer(i), moves[i] - 1, error)) return false;
    }
    return true;
}

}  // namespace

bool PuzzleData::checkSolutions(const PuzzleData& d, std::string& error) {
    return replayAll(
        d.dataArray.size(), d.movesArray,
        [&](replay::Grid& g, std::size_t i) { g.read(PackedLayouts::cellsOf(d.dataArray[i])); },
        [&](std::size_t i) { return std::string_view(d.answerDataArray[i]); }, error);
}

bool PuzzleSet::checkSolutions(const PuzzleSet& s, std::string& error) {
    return replayAll(
        s.dataArray.size(), s.movesArray, [&](replay::Grid& g, std::size_t i) { g.read(s.dataArray.cells(i)); },
        [&](std::size_t i) { return s.answerDataArray.view(i); }, error);
}
