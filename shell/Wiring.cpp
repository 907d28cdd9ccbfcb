// Where the start-up meets the real classes of services/, coins/ and ads/: each hook that
// has its class replaces the stand-in here.
#include "shell/StartupServices.h"

#include "shell/BulkLoad.h"
#include "shell/CheckNetworkStatus.h"

StartupServices StartupServices::wired() {
    StartupServices s = standIns();
    s.initBulkLoad = [] { BulkLoad::instance().initBulkLoad(); };
    s.createNetworkMonitor = [] { return std::make_shared<CheckNetworkStatus>(); };
    return s;
}
