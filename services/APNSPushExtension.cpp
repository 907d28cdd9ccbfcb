/*
 * Connects two event sources, the native bridge and the platform's remote notifier, to callbacks
 * that callers leave here. Token, device id and alert requests return at once; their callbacks are
 * stored in members and called when a later event brings the answer. Notifications from either
 * source meet in handleNotification, which passes ordinary ones on and turns ad ones into an alert
 * plus an acknowledgement. Waiting lists are emptied before their callbacks run, so a callback may
 * start a new request.
 */
#include "services/APNSPushExtension.h"

#include <algorithm>

#include "runtime/AppLife.h"
#include "runtime/Browser.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/RemoteNotifier.h"
#include "services/ServiceRequest.h"

APNSPushExtension::APNSPushExtension() : PushExtension("APNSPushExtension") {
    openBridge([this](const rt::StatusEvent& e) { onStatus(e); },
               [this](rt::Event& e) {
                   // The cast gives null for other event types, and invocations for another reason
                   // or without arguments are ignored. Only the first argument is taken as the
                   // notification.
                   auto* inv = e.as<rt::InvokeEvent>();
                   if (inv && inv->reason == "notification" && !inv->arguments.empty())
                       handleNotification(inv->arguments[0]);
               });
    rt::RemoteNotifier& notifier = rt::RemoteNotifier::instance();
    notifierListeners_.push_back(notifier.addEventListener(
        rt::RemoteNotificationEvent::NOTIFICATION,
        [this](rt::Event& e) {
            if (auto* n = e.as<rt::RemoteNotificationEvent>()) handleNotification(n->data);
        },
        lifetime_));
}

// The notifier is shared and can outlive this object, while the listeners capture this, so both
// groups are removed here.
APNSPushExtension::~APNSPushExtension() {
    stopSubscribing();
    for (auto id : notifierListeners_) rt::RemoteNotifier::instance().removeEventListener(id);
}

// Clearing the list matters as much as removing the listeners: registerToPushService takes an
// empty list to mean that no round is in progress.
void APNSPushExtension::stopSubscribing() {
    for (auto id : subscribeListeners_) rt::RemoteNotifier::instance().removeEventListener(id);
    subscribeListeners_.clear();
}

// Callers that arrive before an answer share one pair of listeners. If two register and the token
// then comes, both callbacks get that same token. The sender id is not used on this platform.
void APNSPushExtension::registerToPushService(const std::string&, ServiceDone done) {
    subscribing_.push_back(std::move(done));
    rt::RemoteNotifier& notifier = rt::RemoteNotifier::instance();
    // Ends the round before telling anyone. The listeners go first and the waiting list is moved
    // aside, so a callback that registers again opens a new round with its own listeners and is
    // not mixed into the loop.
    auto finish = [this](std::optional<std::string> token, std::optional<std::string> error) {
        stopSubscribing();
        auto waiting = std::move(subscribing_);
        subscribing_.clear();
        for (auto& d : waiting) d(PUSH_SERVICE_APNS, token, error);
    };
    if (subscribeListeners_.empty()) {
        subscribeListeners_.push_back(notifier.addEventListener(
            rt::RemoteNotificationEvent::TOKEN,
            [finish](rt::Event& e) {
                if (auto* t = e.as<rt::RemoteNotificationEvent>()) finish(t->tokenId, std::nullopt);
            },
            lifetime_));
        // A status event is the failure answer: its code becomes the error and the token stays
        // unset.
        subscribeListeners_.push_back(notifier.addEventListener(
            rt::ev::STATUS,
            [finish](rt::Event& e) {
                if (auto* s = e.as<rt::StatusEvent>()) finish(std::nullopt, s->code);
            },
            lifetime_));
    }
    // Called after the listeners are in place, so that even an immediate answer finds them.
    notifier.subscribe(rt::RemoteNotifier::supportedNotificationStyles());
}

void APNSPushExtension::unregister() {
    rt::RemoteNotifier::instance().unsubscribe();
    forgetServiceToken(PUSH_SERVICE_APNS);
}

// Keeps one callback, that of the latest dialog, and stores it before the call so an early close
// event finds it. If the bridge call throws, the error is logged and the callback is not run.
void APNSPushExtension::showDialog(const std::string& title, const std::string& message, const std::string& okLabel,
                                   const std::string& cancelLabel, std::function<void(int)> closed) {
    int id = ++dialogCounter_;
    alertCloser_ = std::move(closed);
    try {
        context_->call("ShowAlert", {title, message, okLabel, cancelLabel, id});
    } catch (const std::exception& e) {
        rt::log::record("push", rt::Record{{"event", "bridge"}, {"call", "ShowAlert"}, {"error", e.what()}});
    }
}

// Each request waits with its own dash setting until onStatus gets a result. If the call throws,
// everyone waiting is answered with an empty id and the error text.
void APNSPushExtension::getSUDID(const std::string& domain, const std::string& password,
                                 std::function<void(const std::string&, const std::string&)> done, bool removeDashes) {
    sudidWaits_.push_back({removeDashes, std::move(done)});
    try {
        context_->call("GetSUDID", {domain, password});
    } catch (const std::exception& e) {
        auto waits = std::move(sudidWaits_);
        sudidWaits_.clear();
        for (auto& w : waits)
            if (w.done) w.done("", e.what());
    }
}

// A bridge failure comes back as an empty string, so callers need no exception handling but must
// accept a missing id.
std::string APNSPushExtension::getIdenitifierForVendor() {
    try {
        return context_->call("GetIdentifierForVendor").asText();
    } catch (const std::exception&) {
        return "";
    }
}

// The level tells which request is being answered and the code carries the payload: button text
// for alerts, an id or an error text for SUDID.
void APNSPushExtension::onStatus(const rt::StatusEvent& e) {
    if (e.level == "ALERT_CLOSED") {
        // The button is what follows the first colon: "3:1" gives "1", hence button 1. Any other
        // text, or no colon, counts as 2, so an unclear answer does not open a link.
        std::size_t colon = e.code.find(':');
        std::string button = colon == std::string::npos ? "" : e.code.substr(colon + 1);
        if (!alertCloser_) return;
        try {
            alertCloser_(button == "1" ? 1 : 2);
        } catch (const std::exception& ex) {
            rt::log::record("push", rt::Record{{"event", "dialog"}, {"error", ex.what()}});
        }
    } else if (e.level == "SUDID_COMPLETE" || e.level == "SUDID_ERROR") {
        // One event answers all waiting requests. Moving them out first leaves a request made
        // inside a callback waiting for the next event.
        auto waits = std::move(sudidWaits_);
        sudidWaits_.clear();
        for (auto& w : waits) {
            if (!w.done) continue;
            if (e.level == "SUDID_ERROR") {
                w.done("", e.code);
                continue;
            }
            // Copied for each waiter because one may want "ab-12" and another "ab12" from the same
            // event.
            std::string id = e.code;
            if (w.removeDashes) id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
            w.done(id, "");
        }
    }
}

std::pair<rt::Value, rt::Value> APNSPushExtension::adFields(const rt::Value& s) {
    rt::Value list;
    if (s.isArray()) {
        list = s;
    } else if (s.isText()) {
        const std::string& t = s.asText();
        // The text form is a JSON array with parentheses for brackets: (42,"example.com") is
        // reparsed as [42,"example.com"], giving 42 and the link. The size check keeps a lone
        // parenthesis from matching both ends. Text that does not parse yields two none values.
        if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
            try {
                list = rt::json::parse("[" + t.substr(1, t.size() - 2) + "]");
            } catch (const rt::JsonError&) {
                list = rt::Value();
            }
        }
    }
    const rt::Value& elements = list;
    if (!elements.isArray()) return {rt::Value(), rt::Value()};
    return {elements[0], elements[1]};
}

std::string APNSPushExtension::withScheme(const std::string& link) {
    if (link.find("http://") != std::string::npos || link.find("https://") != std::string::npos) return link;
    return "http://" + link;
}

// The field "s" decides the route. Without it the data goes unchanged to emitNotification; with it
// the notification is handled here and not emitted.
void APNSPushExtension::handleNotification(const rt::Value& data) {
    if (!data.has("s")) {
        emitNotification(PUSH_SERVICE_APNS, data, false);
        return;
    }
    auto [messageId, linkValue] = adFields(data["s"]);
    std::string link = linkValue.isText() ? linkValue.asText() : std::string();
    std::string title = data["title"].isText() ? data["title"].asText() : std::string(AD_TITLE);
    rt::log::record("push", rt::Record{{"event", "adNotification"}, {"messageId", messageId}, {"link", link}});
    // The link is captured by value because the alert closes after this function has returned.
    // Only button 1 with a non-empty link opens the browser.
    showDialog(title, AD_MESSAGE, "OK", "Cancel", [link](int button) {
        if (button == 1 && !link.empty()) rt::openInBrowser(withScheme(link));
    });
    // Acknowledges receipt, not the player's choice, so it does not wait for the alert to close.
    // Without a message id there is nothing to acknowledge.
    if (!messageId.isNone()) sendAck(messageId);
}

void APNSPushExtension::sendAck(const rt::Value& messageId) {
    rt::Value body = rt::Value::newRecord();
    std::string mediator = mediatorToken();
    // The field is left out, not sent empty, when no mediator token is known.
    if (!mediator.empty()) body["mediatorToken"] = mediator;
    body["messageId"] = messageId;
    ServiceRequest::postJson(
        pushApiUrl() + "/receive.php", rt::json::stringify(body), requestTimeout,
        [](const ServiceOutcome& o) {
            rt::Value answer;
            // An empty text means success. A transport failure is given the "sendAck:IOError:"
            // prefix, while a delivered answer is judged by checkAnswer; either way the outcome is
            // only logged, with no retry here.
            std::string err = o.ok ? checkAnswer("sendAck", o.body, answer, true) : "sendAck:IOError:" + o.error;
            rt::Record r{{"event", "sendAck"}, {"ok", err.empty()}};
            if (!err.empty()) r.set("text", err);
            rt::log::record("push", r);
        },
        lifetime_.token());
}
