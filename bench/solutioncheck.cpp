// Replaying the stored solutions of the shipped set, the part of the level data load that
// checks every move of every solution.
#include <benchmark/benchmark.h>

#include <string>

#include "core/PuzzleData.h"
#include "runtime/Files.h"

namespace {

void BM_ReplayStoredSolutions(benchmark::State& state) {
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    const PuzzleData d = PuzzleData::readApp();
    for (auto _ : state) {
        std::string error;
        if (!PuzzleData::checkSolutions(d, error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_ReplayStoredSolutions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
