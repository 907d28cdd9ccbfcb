// Where the start-up meets the real classes of services/, coins/ and ads/: each hook that
// has its class replaces the stand-in here.
#include "shell/BulkLoad.h"
#include "shell/CheckNetworkStatus.h"
#include "shell/StartupServices.h"

StartupServices StartupServices::wired() {
    StartupServices s = standIns();
    s.createNetworkMonitor = [] { return std::make_shared<CheckNetworkStatus>(); };
    s.initBulkLoad = [] { BulkLoad::instance().initBulkLoad(); };
    return s;
}
