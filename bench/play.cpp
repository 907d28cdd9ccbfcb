// A full scripted play of one shipped puzzle headless through the game scene: the scene's
// set-up and layout, every stored move as a drag of its block, the target to the exit and
// the clear, on the virtual clock. Reported per puzzle for a short, a middle and the
// hardest puzzle of the set.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/Files.h"
#include "runtime/Harness.h"
#include "runtime/Stage.h"
#include "shell/MainController.h"
#include "shell/ScriptedPlay.h"

namespace {

struct PlayRig {
    PlayRig() : h(options()) {
        LevelManager::instance().loadFile();
        h.stage().setFrameRate(MainController::FRAME_RATE);
        main = h.stage().addChild(std::make_shared<MainController>(StartupServices::standIns()));
        player = std::make_unique<ScriptedPlay>(*main, h.stage());
    }
    // The stores sync to disk at every clear; a memory file system keeps that out of the figure.
    static rt::HarnessOptions options() {
        rt::HarnessOptions o;
        o.appDir = SLIDEOUT_APPDIR;
        o.captureLog = false;
        if (std::filesystem::is_directory("/dev/shm")) {
            o.storageDir = "/dev/shm/slideout-bench-play";
            std::filesystem::remove_all(o.storageDir);
            std::filesystem::create_directories(o.storageDir);
        }
        return o;
    }
    rt::Harness h;
    MainController* main = nullptr;
    std::unique_ptr<ScriptedPlay> player;
};

PlayRig& rig() {
    static PlayRig r;
    return r;
}

void BM_ScriptedPlay(benchmark::State& state) {
    PlayRig& r = rig();
    const LevelManager& lm = LevelManager::instance();
    const int total = lm.totalLevel();
    // 0: the first challenge puzzle of level 1; 1: the middle of the set; 2: the hardest (last).
    const int which = static_cast<int>(state.range(0));
    const LevelSpecRecord* first = lm.findSection("c", 1);
    const int level = which == 0   ? (first ? lm.levelMap()[first->begin].level_id : 10)
                      : which == 1 ? total / 2
                                   : total - 1;
    int moves = 0;
    for (auto _ : state) {
        ScriptedPlay::Result result = r.player->play(level);
        if (!result.ok()) {
            state.SkipWithError(("puzzle " + std::to_string(level) + ": " + result.error).c_str());
            break;
        }
        moves = result.moves;
    }
    state.counters["moves"] = moves;
    state.counters["level_id"] = level;
}
BENCHMARK(BM_ScriptedPlay)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
