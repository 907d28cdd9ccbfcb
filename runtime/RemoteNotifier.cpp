/*
 * Keeps the host's service in one unowned pointer and judges support by the device profile alone,
 * whether or not a service is installed.
 */
#include "runtime/RemoteNotifier.h"

#include <stdexcept>

#include "runtime/Device.h"

namespace rt {
namespace {

RemoteNotifier*& installed() {
    static RemoteNotifier* one = nullptr;
    return one;
}

}  // namespace

RemoteNotifier& RemoteNotifier::instance() {
    if (!installed()) throw std::logic_error("no remote-notification service is installed");
    return *installed();
}

void RemoteNotifier::install(RemoteNotifier* service) { installed() = service; }

// Searching backwards from position 0 can match only there, so this is a prefix test.
bool RemoteNotifier::isSupported() { return device::profile().runtimeVersion.rfind("IOS", 0) == 0; }

std::vector<std::string> RemoteNotifier::supportedNotificationStyles() {
    if (!isSupported()) return {};
    return {"alert", "badge", "sound"};
}

}  // namespace rt
