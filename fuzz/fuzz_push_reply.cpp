// Push registration's replies (the device-id step and the register call): any answer ends the
// registration with its complete or error event, and never with anything else.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "runtime/sim/RemoteNotifier.h"
#include "runtime/sim/SimPush.h"
#include "services/PushExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ServiceWorld world;
    rt::sim::SimPush::instance().reset();
    rt::sim::SimPush::instance().install();
    rt::SimRemoteNotifier::instance().reset();
    world.answerAllWith(data, size);
    {
        PushExtension& push = PushExtension::getInstance();
        int outcomes = 0;
        push.addEventListener(PushExtension::REGISTER_COMPLETE, [&](rt::Event&) { ++outcomes; });
        push.addEventListener(PushExtension::REGISTER_ERROR, [&](rt::Event&) { ++outcomes; });
        push.register_(rt::Value(rt::Record{{"senderId", "123456789012"}, {"appCode", "tvro_and"}}));
        fuzz::settle(20, 50);
        if (outcomes > 1) __builtin_trap();
    }
    PushExtension::releaseInstance();
    rt::sim::SimPush::instance().uninstall();
    return 0;
}
