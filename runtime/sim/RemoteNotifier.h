// The simulated remote-notification service: a test or a script sets the outcome of a
// subscription and injects notifications. SimPush::install() installs it.
#pragma once

#include <memory>
#include <string>

#include "runtime/RemoteNotifier.h"
#include "runtime/Value.h"

namespace rt {

class SimRemoteNotifier : public RemoteNotifier {
public:
    static SimRemoteNotifier& instance();

    void subscribe(const std::vector<std::string>& styles) override;
    void unsubscribe() override;
    bool subscribed() const override { return subscribed_; }

    // Simulation. The token a subscription gives (empty: one made for this device and kept in
    // its storage); a non-empty failure makes subscriptions fail with that text.
    std::string token;
    std::string failure;
    // A notification arriving; dropped (and false) while nobody is subscribed.
    bool deliver(const Value& data);
    void reset();

private:
    SimRemoteNotifier() = default;
    void later(std::shared_ptr<Event> e);

    bool subscribed_ = false;
};

}  // namespace rt
