/*
 * Stands in for the remote-notification service: a subscription ends in a token or an error
 * status, and delivered data comes back as a notification event. Every event goes out on a later
 * loop step, never inside the call that caused it, and the token and failure fields steer the
 * outcome.
 */
#include "runtime/sim/RemoteNotifier.h"

#include <memory>

#include "runtime/Device.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "runtime/Store.h"
#include "runtime/Uuid.h"

namespace rt {
namespace {

constexpr const char* kDeviceStore = "sim.apns-device";

std::string deviceToken() {
    Store& s = Store::open(kDeviceStore);
    if (!s.get("token").asText().empty()) return s.get("token").asText();
    std::string t;
    // Two UUIDs without their dashes make one long token: 64 digits when each has the usual 32.
    for (char c : newUuid() + newUuid())
        if (c != '-') t += c;
    s.set("token", t);
    // Saved at once, so the same device gives the same token in later runs.
    s.flush();
    return t;
}

}  // namespace

SimRemoteNotifier& SimRemoteNotifier::instance() {
    static SimRemoteNotifier* one = Singletons::made(new SimRemoteNotifier, &SimRemoteNotifier::reset);
    return *one;
}

void SimRemoteNotifier::later(std::shared_ptr<Event> e) {
    // The shared pointer keeps the event alive until it is dispatched.
    setTimeout([this, e] { dispatchEvent(*e); }, 0);
}

void SimRemoteNotifier::subscribe(const std::vector<std::string>& styles) {
    Array s;
    for (const auto& x : styles) s.push_back(x);
    log::record("apns.native", Record{{"call", "subscribe"}, {"styles", Value(s)}});
    if (!isSupported()) {
        later(std::make_shared<StatusEvent>(ev::STATUS, "remote notifications are not supported", "error"));
        return;
    }
    // Neither error path touches subscribed_, so an earlier subscription survives a failed new
    // one.
    if (!failure.empty()) {
        later(std::make_shared<StatusEvent>(ev::STATUS, failure, "error"));
        return;
    }
    subscribed_ = true;
    later(std::make_shared<RemoteNotificationEvent>(RemoteNotificationEvent::TOKEN, Value(),
                                                    token.empty() ? deviceToken() : token));
}

void SimRemoteNotifier::unsubscribe() {
    log::record("apns.native", Record{{"call", "unsubscribe"}});
    subscribed_ = false;
}

bool SimRemoteNotifier::deliver(const Value& data) {
    log::record("apns.native", Record{{"call", "deliver"}, {"subscribed", subscribed_}});
    // Checked now and not at dispatch: a notification accepted before unsubscribe() still arrives.
    if (!subscribed_) return false;
    later(std::make_shared<RemoteNotificationEvent>(RemoteNotificationEvent::NOTIFICATION, data));
    return true;
}

void SimRemoteNotifier::reset() {
    token.clear();
    failure.clear();
    subscribed_ = false;
}

}  // namespace rt
