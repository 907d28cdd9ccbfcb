/*
 * Answers the calls of the push bridge from the settings in the one SimPush object. The handlers
 * of a PushHalf hold a reference to that object, so a setting changed by a test or a switch shows
 * in the next call. Getters return their value directly, while registration, SUDID and dialog
 * results go out as status events. Each half also enters itself weakly in a shared list, through
 * which notify() reaches those still alive.
 */
#include "runtime/sim/SimPush.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "runtime/Log.h"
#include "runtime/NativeExtension.h"
#include "runtime/Singletons.h"
#include "runtime/Store.h"
#include "runtime/Uuid.h"
#include "runtime/sim/RemoteNotifier.h"
#include "runtime/sim/SimDialog.h"

namespace rt::sim {
namespace {

constexpr const char* kExtensionId = "push";
constexpr const char* kDeviceStore = "sim.push-device";

// Tokens are credentials: the log shows their start and length only.
std::string masked(const std::string& secret) {
    // "abcdefgh" is logged as "abcd...(8)". For a token made by deviceToken() the four characters
    // are the fixed "sim-", so nothing of its random part shows.
    return secret.substr(0, std::min<std::size_t>(4, secret.size())) + "...(" + std::to_string(secret.size()) + ")";
}

// A missing argument reads as empty text, so the handlers need no count check of their own.
std::string arg(const std::vector<Value>& args, std::size_t i) {
    return i < args.size() ? args[i].asText() : std::string();
}

void logCall(const std::string& call, Record fields = {}) {
    Record r{{"call", call}};
    for (auto& [k, v] : fields) r.set(k, v);
    log::record("push.native", r);
}

// This device's token with the service: made once, then kept like the phone keeps it.
std::string deviceToken() {
    Store& s = Store::open(kDeviceStore);
    // An empty stored token counts as none, and a new one is made.
    if (!s.get("token").asText().empty()) return s.get("token").asText();
    std::string t = "sim-";
    for (char c : newUuid() + newUuid())
        if (c != '-') t += c;
    s.set("token", t);
    // Flushed at once, so that the next run finds the same token.
    s.flush();
    return t;
}

class PushHalf : public NativeHalf {
public:
    PushHalf() {
        SimPush& sim = SimPush::instance();
        define("Register", [this, &sim](const std::vector<Value>& args) {
            logCall("Register", {{"senderId", arg(args, 0)}});
            // The settings are tried in this order: silence wins over an error, and an error over
            // a token.
            if (!sim.answerRegister) return Value();
            if (!sim.registerError.empty()) {
                dispatchStatus(sim.registerError, "REGISTER_ERROR");
            } else {
                // A token from the settings is used as it is and never stored, so clearing it
                // brings the device's own token back.
                std::string t = sim.token.empty() ? deviceToken() : sim.token;
                logCall("Register.answer", {{"token", masked(t)}});
                dispatchStatus(t, "REGISTER_COMPLETE");
            }
            return Value();
        });
        define("Unregister", [](const std::vector<Value>&) {
            logCall("Unregister");
            return Value();
        });
        define("GetReferrer", [&sim](const std::vector<Value>&) { return Value(sim.referrer); });
        define("GetApiPrefix", [&sim](const std::vector<Value>&) { return Value(sim.apiPrefix); });
        define("SetApiPrefix", [&sim](const std::vector<Value>& args) {
            sim.apiPrefix = arg(args, 0);
            logCall("SetApiPrefix", {{"prefix", sim.apiPrefix}});
            return Value();
        });
        define("SetActive", [&sim](const std::vector<Value>& args) {
            // Called without an argument, this counts as inactive.
            sim.active = !args.empty() && args[0].asBool();
            logCall("SetActive", {{"active", sim.active}});
            return Value();
        });
        define("GetPushStyle", [&sim](const std::vector<Value>&) { return Value(sim.pushStyle); });
        define("SetPushStyle", [&sim](const std::vector<Value>& args) {
            sim.pushStyle = args.empty() ? 0 : int(args[0].asInt());
            return Value();
        });
        define("GetPushMessage", [&sim](const std::vector<Value>&) { return Value(sim.pushMessage); });
        define("ShowNotification", [](const std::vector<Value>& args) {
            logCall("ShowNotification",
                    {{"ticker", arg(args, 0)}, {"title", arg(args, 1)}, {"body", arg(args, 2)}, {"url", arg(args, 3)}});
            return Value();
        });
        define("ShowDialog", [this](const std::vector<Value>& args) { return dialog(args, "DIALOG_CLOSED"); });
        define("ShowAlert", [this](const std::vector<Value>& args) { return dialog(args, "ALERT_CLOSED"); });
        define("GetSUDID", [this, &sim](const std::vector<Value>& args) {
            logCall("GetSUDID", {{"domain", arg(args, 0)}});  // the password is not logged
            if (!sim.sudidError.empty()) dispatchStatus(sim.sudidError, "SUDID_ERROR");
            else dispatchStatus(sim.sudid, "SUDID_COMPLETE");
            return Value();
        });
        define("GetIdentifierForVendor", [&sim](const std::vector<Value>&) { return Value(sim.identifierForVendor); });
        // Members are initialised before the constructor's body runs, so alive_ already points to
        // this half.
        live().push_back(alive_);
    }

    // Notifications reach every half still alive.
    static std::vector<std::weak_ptr<PushHalf*>>& live() {
        // Never freed, so no destructor at exit can take the list away while something still uses
        // it.
        static auto* l = new std::vector<std::weak_ptr<PushHalf*>>;
        return *l;
    }

private:
    // Title, message, OK label, cancel label, dialog id; answered "id:button".
    Value dialog(const std::vector<Value>& args, const std::string& closedLevel) {
        // The id may come as text or as a number, and is "0" when left out. Dialog 7 closed with
        // button 1 is answered "7:1".
        std::string dialogId =
            args.size() > 4 ? (args[4].isText() ? args[4].asText() : std::to_string(args[4].asInt())) : "0";
        logCall(closedLevel == "DIALOG_CLOSED" ? "ShowDialog" : "ShowAlert", {{"id", dialogId}});
        // The alert can outlast the half that asked for it. Holding only a weak pointer, the
        // callback then drops the answer instead of calling into a destroyed object.
        std::weak_ptr<PushHalf*> self = alive_;
        showNativeDialog(NativeDialog{0, arg(args, 0), arg(args, 1), arg(args, 2), arg(args, 3)},
                         [self, dialogId, closedLevel](int button) {
                             if (auto s = self.lock())
                                 (**s).dispatchStatus(dialogId + ":" + std::to_string(button), closedLevel);
                         });
        return Value();
    }

    // The half keeps the lasting strong reference to its own address, so the weak copies in live()
    // and in open dialogs expire when it is destroyed.
    std::shared_ptr<PushHalf*> alive_ = std::make_shared<PushHalf*>(this);
};

}  // namespace

SimPush& SimPush::instance() {
    static SimPush* one = Singletons::made(new SimPush, &SimPush::reset);
    return *one;
}

void SimPush::install() {
#ifdef __EMSCRIPTEN__
    return;  // a browser has no push service
#endif
    RemoteNotifier::install(&SimRemoteNotifier::instance());
    // The factory makes a new half at each call; they all share the settings of SimPush.
    NativeRegistry::add(kExtensionId, [](const std::string&) { return std::make_shared<PushHalf>(); });
}

// Only the bridge is withdrawn: the remote notifier stays installed and the settings keep their
// values.
void SimPush::uninstall() { NativeRegistry::remove(kExtensionId); }

// Assigns the defaults over the same object, so the references captured by existing handlers stay
// valid.
void SimPush::reset() { *this = SimPush(); }

void SimPush::notify(const std::string& json) {
    logCall("notify", {{"json", json}});
    auto& l = PushHalf::live();
    // The list shrinks only here; halves that have ended since the last notification are dropped
    // before the dispatch.
    l.erase(std::remove_if(l.begin(), l.end(), [](const auto& w) { return w.expired(); }), l.end());
    for (auto& w : l)
        if (auto p = w.lock()) (**p).dispatchStatus(json, "NOTIFICATION");
}

}  // namespace rt::sim
