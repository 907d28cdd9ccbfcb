// Loading the six level data files of the shipped set into LevelManager.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/LevelManager.h"
#include "core/PuzzleData.h"
#include "runtime/Files.h"
#include "runtime/Store.h"

namespace {

void BM_ReadAndCheckFiles(benchmark::State& state) {
    // The directory must be set before the loop, since readApp is given no path. Each pass reads
    // the set anew.
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    for (auto _ : state) benchmark::DoNotOptimize(PuzzleSet::readApp().totalLevel());
}
BENCHMARK(BM_ReadAndCheckFiles)->Unit(benchmark::kMillisecond);

void BM_LevelManagerLoadFile(benchmark::State& state) {
    // The process id keeps the stores of benchmark runs going on at the same time apart.
    const std::filesystem::path store =
        std::filesystem::temp_directory_path() / ("levelload_bench_" + std::to_string(::getpid()));
    rt::Store::setRoot(store.string());
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    // One manager serves every pass, so passes after the first load into one that has been used
    // before.
    LevelManager& lm = LevelManager::instance();
    for (auto _ : state) {
        lm.loadFile();
        if (!lm.loaded()) state.SkipWithError(lm.loadError().c_str());
    }
    // The stores are closed before their directory is deleted from under them.
    rt::Store::closeAll();
    std::filesystem::remove_all(store);
}
BENCHMARK(BM_LevelManagerLoadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
