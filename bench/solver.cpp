// Solver speed on the shipped puzzle set: positions expanded per second on the hardest
// puzzles, beside a plain breadth-first search over the same positions in the same run (so the
// ratio holds on a busy machine), and the time to solve all of them on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <unordered_map>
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

// The textbook search: a queue, a hash map from each position to its parent, every slide of
// every block generated and looked up; the same goal test at the same point, so it takes the
// same positions from its queue as the solver.
int plainSearch(const Layout& layout, Position start, std::size_t& expanded) {
    expanded = 0;
    if (Layout::solved(start)) return 0;
    if (layout.exitBlocked(start)) return -1;
    std::unordered_map<Position, Position> parent{{start, start}};
    std::vector<Position> queue{start};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const Position p = queue[head];
        ++expanded;
        const int target = Layout::offset(p, 0);
        std::uint64_t exit = 0;
        for (int c = target + 2; c < kBoardSize; ++c) exit |= std::uint64_t{1} << cellBit(kExitRow, c);
        if (!(layout.occupancy(p) & exit)) {
            int moves = 1;
            for (Position q = p; q != start; q = parent[q]) ++moves;
            return moves;
        }
        layout.forEachMove(p, [&](Position q, int, int) {
            if (parent.emplace(q, p).second) queue.push_back(q);
        });
    }
    return -1;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Both searches over the same puzzles in every iteration; the iteration's time is the solver's.
void BM_SolveHardest(benchmark::State& state) {
    const std::vector<Board>& boards = shippedBoards();
    const std::vector<int>& moves = shippedMoves();
    std::vector<std::size_t> order(boards.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return moves[a] > moves[b]; });
    order.resize(static_cast<std::size_t>(state.range(0)));
    Solver solver;
    std::size_t expanded = 0, plainExpanded = 0;
    double solverTime = 0, plainTime = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i : order) {
            benchmark::DoNotOptimize(solver.solve(boards[i].layout, boards[i].start).moves);
            expanded += solver.expanded();
        }
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(seconds(t1 - t0));
        solverTime += seconds(t1 - t0);
        for (std::size_t i : order) {
            std::size_t n = 0;
            if (plainSearch(boards[i].layout, boards[i].start, n) != moves[i])
                state.SkipWithError("the plain search disagrees");
            plainExpanded += n;
        }
        plainTime += seconds(std::chrono::steady_clock::now() - t1);
    }
    if (plainExpanded != expanded) state.SkipWithError("the searches took different positions");
    state.counters["positions/s"] = static_cast<double>(expanded) / solverTime;
    state.counters["plain/s"] = static_cast<double>(plainExpanded) / plainTime;
    state.counters["x plain"] = plainTime / solverTime;
}
BENCHMARK(BM_SolveHardest)->Arg(140)->UseManualTime()->Unit(benchmark::kMillisecond);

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
