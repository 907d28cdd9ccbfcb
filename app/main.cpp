// The host program: the runtime's host runs the app (the demo scene until the game lands).
#include "app/Demo.h"
#include "runtime/Host.h"

int main(int argc, char** argv) {
    rt::host::setDefaultAppDir(SLIDEOUT_DEFAULT_APPDIR);
    return rt::host::run(argc, argv, startDemo);
}
