/*
 * Turns calls of the push interface into named calls over the native bridge and turns the bridge's
 * status events back into callbacks and notifications. Requests that are answered later leave
 * their callback in a member first: registrations in one shared list, dialogs in a map by id.
 * onStatus() then finds the callback and removes it before running it. Most calls go through
 * call(), which swallows failures, while registration talks to the bridge directly because its
 * caller has to be told.
 */
#include "services/GCMPushExtension.h"

#include "runtime/AppLife.h"
#include "runtime/Json.h"
#include "runtime/Log.h"

GCMPushExtension::GCMPushExtension() : PushExtension("GCMPushExtension") {
    // Not guarded, so a bridge that cannot be opened ends the construction and
    // PushExtension::getInstance() falls back to the plain variant.
    openBridge([this](const rt::StatusEvent& e) { onStatus(e); }, [this](rt::Event& e) { onInvoke(e); });
    call("SetActive", {true});
}

rt::Value GCMPushExtension::call(const std::string& function, std::vector<rt::Value> args) {
    try {
        return context_->call(function, std::move(args));
    } catch (const std::exception& e) {
        rt::log::record("push", rt::Record{{"event", "bridge"}, {"call", function}, {"error", e.what()}});
        return rt::Value();
    }
}

void GCMPushExtension::registerToPushService(const std::string& senderId, ServiceDone done) {
    // Queued before the bridge is called, so an answer that comes while the call is still running
    // finds its callback.
    registering_.push_back(std::move(done));
    try {
        context_->call("Register", {senderId});
    } catch (const std::exception& e) {
        // A failed call ends every registration still waiting, not just the newest one. The list
        // is emptied first, so a callback that registers again joins a new list and not the one
        // being walked.
        auto waiting = std::move(registering_);
        registering_.clear();
        for (auto& d : waiting) d(PUSH_SERVICE_GCM, std::nullopt, std::string(e.what()));
    }
}

// The level selects the case and the code carries its data: the service token, an error text, a
// notification as JSON, or "dialog id:button". Other levels are ignored. One registration answer
// serves all the callbacks waiting at that moment.
void GCMPushExtension::onStatus(const rt::StatusEvent& e) {
    if (e.level == "REGISTER_COMPLETE" || e.level == "REGISTER_ERROR") {
        if (registering_.empty()) return;
        auto waiting = std::move(registering_);
        registering_.clear();
        for (auto& d : waiting) {
            if (e.level == "REGISTER_COMPLETE") d(PUSH_SERVICE_GCM, e.code, std::nullopt);
            else d(PUSH_SERVICE_GCM, std::nullopt, e.code);
        }
    } else if (e.level == "NOTIFICATION") {
        rt::Value data;
        try {
            data = rt::json::parse(e.code);
        } catch (const rt::JsonError&) {
            return;  // a notification that does not parse is dropped
        }
        emitNotification(PUSH_SERVICE_GCM, data, false);
    } else if (e.level == "DIALOG_CLOSED") {
        // "7:1" splits at index 1 into dialog 7 and button 1. Text that is not a number makes
        // stoi() throw, which is logged below.
        std::size_t colon = e.code.find(':');
        if (colon == std::string::npos) return;
        try {
            int dialogId = std::stoi(e.code.substr(0, colon));
            int button = std::stoi(e.code.substr(colon + 1));
            auto it = dialogClosers_.find(dialogId);
            if (it == dialogClosers_.end()) return;
            // Taken out of the map before it runs, so a repeated close event finds nothing and the
            // callback may open another dialog.
            auto closer = std::move(it->second);
            dialogClosers_.erase(it);
            if (closer) closer(button);
        } catch (const std::exception& ex) {
            rt::log::record("push", rt::Record{{"event", "dialog"}, {"error", ex.what()}});
        }
    }
}

// Reacts when the app is invoked with the push argument in first place. The arguments hold no
// message, so it is fetched from the bridge; if there is none, the notification still goes out
// with empty data.
void GCMPushExtension::onInvoke(const rt::Event& e) {
    const auto* inv = dynamic_cast<const rt::InvokeEvent*>(&e);
    if (!inv || inv->arguments.empty() || inv->arguments[0].asText() != INVOKE_ARGUMENT) return;
    emitNotification(PUSH_SERVICE_GCM, getPushMessage(), true);
}

void GCMPushExtension::unregister() {
    call("Unregister");
    // Runs even if the bridge call failed. Without a cached token, the next register_() goes to
    // the push API again instead of completing from the cache.
    forgetServiceToken(PUSH_SERVICE_GCM);
}

void GCMPushExtension::showNotification(const std::string& ticker, const std::string& title, const std::string& body,
                                        const std::string& url) {
    call("ShowNotification", {ticker, title, body, url});
}

void GCMPushExtension::showDialog(const std::string& title, const std::string& message, const std::string& okLabel,
                                  const std::string& cancelLabel, std::function<void(int)> closed) {
    // Ids start at 1 and go to the native side as the last argument; DIALOG_CLOSED brings the same
    // id back.
    int id = ++dialogCounter_;
    dialogClosers_[id] = std::move(closed);
    call("ShowDialog", {title, message, okLabel, cancelLabel, id});
}

int GCMPushExtension::getPushStyle() { return int(call("GetPushStyle").asInt()); }

void GCMPushExtension::setPushStyle(int style) { call("SetPushStyle", {style}); }

rt::Value GCMPushExtension::getPushMessage() {
    std::string text = call("GetPushMessage").asText();
    if (text.empty()) return rt::Value();
    try {
        return rt::json::parse(text);
    } catch (const rt::JsonError&) {
        return rt::Value();
    }
}

// The prefix comes from the native side, not from the store that the base class uses; an empty one
// gives the default address.
std::string GCMPushExtension::pushApiUrl() {
    std::string prefix = call("GetApiPrefix").asText();
    return prefix.empty() ? defaultPushApiUrl() : prefix;
}

void GCMPushExtension::setPushApiUrl(const std::string& url) { call("SetApiPrefix", {url}); }

std::string GCMPushExtension::referrer() { return call("GetReferrer").asText(); }

// This name goes out as package_id in the registration. The default push API address is built from
// the id without "air.".
std::string GCMPushExtension::nativePackageId() const { return "air." + PushExtension::nativePackageId(); }

void GCMPushExtension::onActivate() { call("SetActive", {true}); }

void GCMPushExtension::onDeactivate() { call("SetActive", {false}); }
