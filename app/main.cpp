// The host program: the runtime's host runs the app (the demo scene until the game lands;
// --demo always shows it).
#include "app/Demo.h"
#include "runtime/Host.h"

int main(int argc, char** argv) {
    bool demo = true;
    rt::host::addOption("--demo", "show the runtime's demo scene", false, [&demo](const std::string&) {
        demo = true;
        return true;
    });
    rt::host::setDefaultAppDir(SLIDEOUT_DEFAULT_APPDIR);
    return rt::host::run(argc, argv, [&demo](rt::Stage& stage) {
        if (demo) startDemo(stage);
    });
}
