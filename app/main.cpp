// The game's entry: the runtime's host runs Slide Out's main controller on its stage
// (--demo shows the runtime's demo scene instead; --replay-all plays every puzzle headless;
// --ad-seed makes the advertising draws of a run repeatable). Scripts may also say "solve":
// the puzzle on the board is played to its clear by finger drags along its stored solution.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "ads/AdRandom.h"
#include "app/Demo.h"
#include "runtime/Harness.h"
#include "runtime/Host.h"
#include "runtime/Script.h"
#include "runtime/Stage.h"
#include "runtime/sim/SimAds.h"
#include "runtime/sim/SimServices.h"
#include "shell/GameScene.h"
#include "shell/MainController.h"
#include "shell/ReplayAll.h"
#include "shell/ScriptedPlay.h"

int main(int argc, char** argv) {
    // The option handlers and the start callback share these locals by reference, which holds
    // because host::run is called, and returns, within main.
    bool demo = false;
    rt::host::addOption("--demo", "show the runtime's demo scene instead of the game", false,
                        [&demo](const std::string&) {
                            demo = true;
                            return true;
                        });
    bool replayAll = false;
    int replayFailures = 0;
    rt::host::addOption("--replay-all",
                        "with --headless: play every puzzle through its stored solution and report how many cleared",
                        false, [&replayAll](const std::string&) {
                            replayAll = true;
                            return true;
                        });
    rt::host::addOption("--ad-seed", "seed N of the advertising draws (banner, notice or rating, flip wall)", true,
                        [](const std::string& v) {
                            // Only digits pass, so signs, spaces and hex are refused. Nineteen
                            // digits at most stay below the 64-bit limit (9999999999999999999
                            // against 18446744073709551615), so stoull can't throw for range.
                            if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos)
                                return false;
                            AdRandom::instance().seed(std::stoull(v));
                            return true;
                        });
    // Stays null until the start callback has built the controller. The solve command captures the
    // variable itself, so it sees the later value; in a demo or replay run it stays null and solve
    // answers that there is no puzzle.
    MainController* game = nullptr;
    rt::Script::addCommand("solve", rt::ScriptVerb{[](const rt::ScriptCommand& c) {
                                                       if (!c.args.empty())
                                                           throw rt::ScriptError(c.line, "solve takes no arguments");
                                                   },
                                                   [&game](rt::Harness& h, const rt::ScriptCommand&) -> std::string {
                                                       GameScene* scene = game ? game->gameScene() : nullptr;
                                                       if (!scene) return "solve: no puzzle on the board";
                                                       ScriptedPlay player(*game, h.stage());
                                                       ScriptedPlay::Result r =
                                                           player.playOnScene(*scene, game->selectedLevel);
                                                       // An empty text stands for success; anything else is
                                                       // the message of what went wrong.
                                                       return r.cleared ? "" : "solve: " + r.error;
                                                   }});
    rt::host::setDefaultAppDir(SLIDEOUT_DEFAULT_APPDIR);
    int status = rt::host::run(argc, argv, [&demo, &replayAll, &replayFailures, &game](rt::Stage& stage) {
        // Replay is tested before the demo, so it wins when both options are given, and neither
        // branch builds the controller or installs the simulated services.
        if (replayAll) {
            if (!rt::host::options().headless) {
                std::cerr << "slideout: --replay-all needs --headless\n";
                // The callback returns nothing, so the refusal is counted as one failure to make
                // main end with 1.
                replayFailures = 1;
                return;
            }
            replayFailures = ReplayAll::run(stage, std::cout);
            return;
        }
        if (demo) {
            startDemo(stage);
            return;
        }
        // This build's platform halves of push, games, analytics and advertising are the simulated ones.
        rt::sim::installServiceSims();
        // The simulated services and ads go in before the controller is built and started, so that
        // they are in place for its startup.
        rt::sim::SimAds::instance().install();
        // The stage takes the shared pointer to the controller; `main` and `game` only borrow it.
        // `game` is set before start(), so it is known to the solve command from the start on.
        auto* main = stage.addChild(std::make_shared<MainController>(StartupServices::wired()));
        game = main;
        main->start();
    });
    // A host error passes through unchanged. Failures only turn a 0 into 1, so three failed
    // puzzles also give 1, not 3.
    return status == 0 && replayFailures > 0 ? 1 : status;
}
