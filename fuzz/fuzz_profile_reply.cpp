// The identity sequence's replies: push registration answered, then the profile service's
// answer from the input. Whatever it is, the sequence ends and the user id stays a usable text.
#include <cstddef>
#include <cstdint>

#include "core/GameStorage.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/sim/RemoteNotifier.h"
#include "runtime/sim/SimPush.h"
#include "services/PushExtension.h"
#include "services/UidObj.h"
#include "shell/base/StateMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ServiceWorld world;
    rt::sim::SimPush::instance().reset();
    rt::sim::SimPush::instance().install();
    rt::SimRemoteNotifier::instance().reset();
    StateMgr::pushExtension = nullptr;
    world.http().route("http://push.maker.test/register.php", 200,
                       R"({"meta":{"status":200,"msg":""},"token":"api-token-7"})");
    world.answerAllWith(data, size);
    {
        UidObj sequence;
        sequence.load();
        fuzz::settle(20, 50);
        if (GameStorage::instance().uid().empty()) __builtin_trap();
    }
    StateMgr::pushExtension = nullptr;
    PushExtension::releaseInstance();
    rt::sim::SimPush::instance().uninstall();
    return 0;
}
