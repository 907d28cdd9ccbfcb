// The iPhone's remote-notification service: subscribing gives a device token (or a failure),
// and notifications arrive while subscribed. Simulated: a test or a script sets the outcome
// and injects notifications. Events come on the loop's next step, never during a call.
#pragma once

#include <memory>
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
    static RemoteNotifier& instance();

    // Supported on iOS devices only (the runtime version text begins with "IOS").
    static bool isSupported();
    static std::vector<std::string> supportedNotificationStyles();  // "alert", "badge", "sound"

    // App side.
    void subscribe(const std::vector<std::string>& styles);
    void unsubscribe();
    bool subscribed() const { return subscribed_; }

    // Simulation. The token a subscription gives (empty: one made for this device and kept in
    // its storage); a non-empty failure makes subscriptions fail with that text.
    std::string token;
    std::string failure;
    // A notification arriving; dropped (and false) while nobody is subscribed.
    bool deliver(const Value& data);
    void reset();

private:
    RemoteNotifier() = default;
    void later(std::shared_ptr<Event> e);

    bool subscribed_ = false;
};

}  // namespace rt
