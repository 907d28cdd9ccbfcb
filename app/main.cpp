// The game's entry: the runtime's host runs Slide Out's main controller on its stage
// (--demo shows the runtime's demo scene instead).
#include <memory>

#include "app/Demo.h"
#include "runtime/Host.h"
#include "runtime/Stage.h"
#include "shell/MainController.h"

int main(int argc, char** argv) {
    bool demo = false;
    rt::host::addOption("--demo", "show the runtime's demo scene instead of the game", false,
                        [&demo](const std::string&) {
                            demo = true;
                            return true;
                        });
    rt::host::setDefaultAppDir(SLIDEOUT_DEFAULT_APPDIR);
    return rt::host::run(argc, argv, [&demo](rt::Stage& stage) {
        if (demo) {
            startDemo(stage);
            return;
        }
        auto* main = stage.addChild(std::make_shared<MainController>(StartupServices::wired()));
        main->start();
    });
}
