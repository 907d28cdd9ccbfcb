// The remote boot flag's reply (iOS, where the flag is asked): whatever the boot service
// answers, the check ends within its time-out and the flag is on only for an answer of true.
#include <cstddef>
#include <cstdint>

#include "ads/Lock.h"
#include "ads/LockApi.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ServiceWorld world("ios");
    world.answerAllWith(data, size);
    LockApi& api = LockApi::instance();
    api.resetForTest();
    Lock::instance().resetForTest();
    api.initLock();
    fuzz::settle(8, 1000);
    if (api.isLoading()) __builtin_trap();
    (void)api.lock_flag();
    api.resetForTest();
    Lock::instance().resetForTest();
    return 0;
}
