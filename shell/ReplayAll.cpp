/*
 * Plays the puzzles from 0 to totalLevel() - 1 through one main controller and one scripted
 * player, and counts the results that are ok. The puzzle data has to load first; if it does not,
 * the run returns 1 before anything is put on the stage.
 */
#include "shell/ReplayAll.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <memory>

#include "core/LevelManager.h"
#include "runtime/Stage.h"
#include "shell/MainController.h"
#include "shell/ScriptedPlay.h"

namespace {

constexpr int kFailuresShown = 10;

}  // namespace

int ReplayAll::run(rt::Stage& stage, std::ostream& out) {
    const auto start = std::chrono::steady_clock::now();
    // Processor time is kept beside the elapsed time, since time spent waiting shows only in the
    // latter.
    const std::clock_t cpuStart = std::clock();
    LevelManager& lm = LevelManager::instance();
    lm.loadFile();
    if (!lm.loaded()) {
        out << "replay-all: the puzzle set cannot be loaded: " << lm.loadError() << "\n";
        return 1;
    }
    stage.setFrameRate(MainController::FRAME_RATE);
    auto main = std::make_shared<MainController>(StartupServices::standIns());
    stage.addChild(main);
    // Declared after main, so the player is destroyed before the controller it was given by
    // reference.
    ScriptedPlay player(*main, stage);

    const int total = lm.totalLevel();
    int cleared = 0, shown = 0;
    for (int level = 0; level < total; ++level) {
        ScriptedPlay::Result r = player.play(level);
        // shown rises with every failure, but only the first ten are written out; the return value
        // still counts the others.
        if (r.ok()) {
            ++cleared;
        } else if (shown++ < kFailuresShown) {
            out << "replay-all: puzzle " << level << ": " << (r.error.empty() ? "cleared" : r.error) << " after "
                << r.moves << " moves, minimum " << r.expected << "\n";
        }
    }
    stage.removeChild(main.get());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // The wall time includes the stores' syncs to disk at every clear.
    out << "replay-all: " << cleared << " of " << total << " puzzles cleared with the minimum move count in "
        << std::fixed << std::setprecision(1) << seconds << " s (" << std::setprecision(2)
        << (total > 0 ? 1000.0 * seconds / total : 0.0) << " ms a puzzle; processor " << std::setprecision(1) << cpu
        << " s)\n";
    return total - cleared;
}
