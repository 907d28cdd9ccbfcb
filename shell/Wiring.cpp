// Where the start-up meets the real classes of services/, coins/ and ads/: each hook that
// has its class replaces the stand-in here.
#include "shell/StartupServices.h"

StartupServices StartupServices::wired() {
    StartupServices s = standIns();
    return s;
}
