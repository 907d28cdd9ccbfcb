// Solver speed on the shipped puzzle set: positions expanded per second on the hardest
// puzzles, and the time to solve all of them on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/Board.h"
#include "core/PuzzleData.h"
#include "core/Solver.h"
#include "runtime/Files.h"

namespace {

const std::vector<Board>& shippedBoards() {
    static const std::vector<Board> boards = [] {
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        const PuzzleData d = PuzzleData::readApp();
        std::vector<Board> out(d.dataArray.size());
        std::string error;
        for (std::size_t i = 0; i < out.size(); ++i) Board::parse(d.dataArray[i], out[i], error);
        return out;
    }();
    return boards;
}

const std::vector<int>& shippedMoves() {
    static const std::vector<int> moves = PuzzleData::readApp().movesArray;
    return moves;
}

void BM_SolveHardest(benchmark::State& state) {
    const std::vector<Board>& boards = shippedBoards();
    const std::vector<int>& moves = shippedMoves();
    std::vector<std::size_t> order(boards.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return moves[a] > moves[b]; });
    order.resize(static_cast<std::size_t>(state.range(0)));
    Solver solver;
    std::size_t expanded = 0;
    for (auto _ : state) {
        for (std::size_t i : order) {
            benchmark::DoNotOptimize(solver.solve(boards[i].layout, boards[i].start).moves);
            expanded += solver.expanded();
        }
    }
    state.counters["positions/s"] = benchmark::Counter(static_cast<double>(expanded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolveHardest)->Arg(140)->Unit(benchmark::kMillisecond);

void BM_SolveAll(benchmark::State& state) {
    const std::vector<Board>& boards = shippedBoards();
    Solver solver;
    std::size_t expanded = 0;
    for (auto _ : state) {
        for (const Board& b : boards) {
            benchmark::DoNotOptimize(solver.solve(b.layout, b.start).moves);
            expanded += solver.expanded();
        }
    }
    state.counters["positions/s"] = benchmark::Counter(static_cast<double>(expanded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolveAll)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
