// The iPhone's remote-notification service: subscribing gives a device token (or a failure),
// and notifications arrive while subscribed. The platform half is installed by the host
// (RemoteNotifier::install). Events come on the loop's next step, never during a call.
#pragma once

#include <string>
#include <vector>

#include "runtime/Events.h"
#include "runtime/Value.h"

namespace rt {

struct RemoteNotificationEvent : Event {
    static constexpr const char* TOKEN = "token";
    static constexpr const char* NOTIFICATION = "notification";
    RemoteNotificationEvent(std::string type, Value data, std::string tokenId = {})
        : Event(std::move(type)), data(std::move(data)), tokenId(std::move(tokenId)) {}
    Value data;
    std::string tokenId;
};

// ev::STATUS (StatusEvent, level "error") reports a failed subscription with its reason as code.
class RemoteNotifier : public EventDispatcher {
public:
    // The installed service; throws std::logic_error when none is installed.
    static RemoteNotifier& instance();
    // The service of this platform (kept, not owned); null withdraws it.
    static void install(RemoteNotifier* service);

    // Supported on iOS devices only (the runtime version text begins with "IOS").
    static bool isSupported();
    static std::vector<std::string> supportedNotificationStyles();  // "alert", "badge", "sound"

    virtual void subscribe(const std::vector<std::string>& styles) = 0;
    virtual void unsubscribe() = 0;
    virtual bool subscribed() const = 0;
};

}  // namespace rt
