// The moves-to-go table of a puzzle (its connected set with every position's distance to
// the exit), made when the relax mode's line is first shown: the time to make it for the
// relax puzzles with the most moves, for the hardest puzzles of the set and for every
// puzzle once (with the largest set), and the time
// to look one position up. One display frame is 83 ms at the game's 12 frames a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/PuzzleData.h"
#include "core/Shortest.h"
#include "runtime/Files.h"

namespace {

const PuzzleData& shipped() {
    static const PuzzleData d = [] {
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        return PuzzleData::readApp();
    }();
    return d;
}

// The level ids of a mode ("r", "c" or "" for all), most moves first, the first n of them.
std::vector<int> hardest(const std::string& mode, std::size_t n) {
    const PuzzleData& d = shipped();
    std::vector<int> ids;
    if (mode.empty()) {
        for (int i = 0; i < int(d.dataArray.size()); ++i) ids.push_back(i);
    } else {
        for (const LevelMapRecord& r : d.levelMap)
            if (r.filled() && r.spec_id < int(d.levelSpec.size()) && d.levelSpec[r.spec_id].type == mode)
                ids.push_back(r.level_id);
    }
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return d.movesArray[a] > d.movesArray[b]; });
    ids.resize(std::min(ids.size(), n));
    return ids;
}

void table(benchmark::State& state, const std::string& mode) {
    const std::vector<int> ids = hardest(mode, static_cast<std::size_t>(state.range(0)));
    MovesToGo togo;
    std::size_t largest = 0;
    double slowestMs = 0;
    for (auto _ : state) {
        for (int id : ids) {
            const auto begin = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(togo.load(shipped().dataArray[id]));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
            slowestMs = std::max(slowestMs, took.count());
            largest = std::max(largest, togo.size());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ids.size()));
    state.counters["s/table"] = benchmark::Counter(
        static_cast<double>(ids.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["largest set"] = static_cast<double>(largest);
    state.counters["slowest ms"] = slowestMs;
}

void BM_TableOfTheHardestRelaxPuzzles(benchmark::State& state) { table(state, "r"); }
BENCHMARK(BM_TableOfTheHardestRelaxPuzzles)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_TableOfTheHardestPuzzles(benchmark::State& state) { table(state, ""); }
BENCHMARK(BM_TableOfTheHardestPuzzles)->Arg(20)->Unit(benchmark::kMillisecond);

// Every puzzle once: the largest set and the slowest table, of the relax mode and of all.
void BM_TableOfEveryRelaxPuzzle(benchmark::State& state) { table(state, "r"); }
BENCHMARK(BM_TableOfEveryRelaxPuzzle)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_TableOfEveryPuzzle(benchmark::State& state) { table(state, ""); }
BENCHMARK(BM_TableOfEveryPuzzle)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LookUp(benchmark::State& state) {
    const int id = hardest("", 1).front();
    MovesToGo togo;
    togo.load(shipped().dataArray[id]);
    const KindGrid grid = setLevelInfo(shipped().dataArray[id]).levelInfoArray;
    for (auto _ : state) benchmark::DoNotOptimize(togo.fromGrid(grid));
}
BENCHMARK(BM_LookUp);

}  // namespace

BENCHMARK_MAIN();
