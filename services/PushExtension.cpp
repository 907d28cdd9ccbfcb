/*
 * Holds the one push object of the app and the registration steps its variants share.
 * getInstance() picks a variant by platform; register_() gets a token from the push service, sends
 * it to the push API when needed, stores both tokens and reports the end as an event. The variants
 * replace registerToPushService() and the native features, while the versions here work without a
 * bridge. Answers can arrive after the object is gone, so the callbacks check its lifetime token
 * before they touch it.
 */
#include "services/PushExtension.h"

#include "shell/base/Env.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "coins/DeviceKey.h"
#include "core/GameStorage.h"
#include "core/Singleton.h"
#include "runtime/AppDescriptor.h"
#include "runtime/AppLife.h"
#include "runtime/Device.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Singletons.h"
#include "runtime/Store.h"
#include "services/APNSPushExtension.h"
#include "services/GCMPushExtension.h"
#include "services/ServiceRequest.h"
#include "shell/base/StateMgr.h"

namespace {

// The gate for construction: build() raises it and the base constructor lowers it, so a variant
// created in another way throws SingletonError.
bool& constructing() {
    static bool on = false;
    return on;
}

PushExtension*& theOne() {
    static PushExtension* one = nullptr;
    return one;
}

// Falls back to the running app's own id when the descriptor cannot be read.
std::string applicationId() {
    try {
        return rt::app::descriptor().id;
    } catch (const std::exception&) {
        return rt::AppLife::instance().applicationId();
    }
}

rt::Store& pushStore() { return rt::Store::open(PushExtension::EXTENSION_ID); }

// Flushes after each change, so that a token is not left waiting in memory for a later write.
void save(rt::Store& s, const std::string& key, rt::Value v) {
    s.set(key, std::move(v));
    s.flush();
}

}  // namespace

// The gate is lowered on both ways out as well, because T may throw before the base constructor
// has done it; a gate left open would let the next direct construction through.
template <class T>
PushExtension* PushExtension::build() {
    constructing() = true;
    try {
        PushExtension* p = new T();
        constructing() = false;
        return p;
    } catch (...) {
        constructing() = false;
        throw;
    }
}

// The plain variant is built through the same gate.
class PlainPushExtension final : public PushExtension {
public:
    PlainPushExtension() : PushExtension("PushExtension") {}
};

// The first call builds the object and later calls return the same one. "AND" and "IOS" at the
// start of the runtime version select the native variants, with case mattering. Another platform,
// or a native variant that throws, gets the plain one.
PushExtension& PushExtension::getInstance() {
    if (theOne()) return *theOne();
    const std::string& version = rt::device::profile().runtimeVersion;
    PushExtension* p = nullptr;
    try {
        if (version.rfind("AND", 0) == 0) p = build<GCMPushExtension>();
        else if (version.rfind("IOS", 0) == 0) p = build<APNSPushExtension>();
    } catch (const std::exception& e) {
        rt::log::record("push", rt::Record{{"event", "variant"}, {"error", e.what()}});
        p = nullptr;
    }
    // Outside the try block, so a failure of this last choice reaches the caller.
    if (!p) p = build<PlainPushExtension>();
    theOne() = p;
    // Registers the release function, with the address of the pointer as its key; theOne() returns
    // a static, so that address stays the same.
    rt::Singletons::add(&theOne(), &PushExtension::releaseInstance);
    return *p;
}

void PushExtension::releaseInstance() {
    PushExtension* p = theOne();
    // Both shared pointers are cleared before the delete, so code run by the destructor cannot
    // reach the dying object through them. StateMgr's pointer is left alone if it holds another
    // object.
    theOne() = nullptr;
    if (StateMgr::pushExtension == p) StateMgr::pushExtension = nullptr;
    delete p;
}

PushExtension::PushExtension(const char* className) {
    if (!constructing()) throw SingletonError(className);
    // Used up at once: a second push object created inside a variant's constructor would be
    // refused.
    constructing() = false;
    rt::AppLife& life = rt::AppLife::instance();
    // The handlers are virtual and run when the event comes, by which time the variant is fully
    // built; called directly from here they would reach the base version.
    lifeListeners_.push_back(life.addEventListener(
        rt::ev::ACTIVATE, [this](rt::Event&) { onActivate(); }, lifetime_));
    lifeListeners_.push_back(life.addEventListener(
        rt::ev::DEACTIVATE, [this](rt::Event&) { onDeactivate(); }, lifetime_));
}

// The listeners capture this object, so they are taken off AppLife here. The invoke listener and
// the context exist only if openBridge() got that far.
PushExtension::~PushExtension() {
    for (auto id : lifeListeners_) rt::AppLife::instance().removeEventListener(id);
    if (invokeListener_) rt::AppLife::instance().removeEventListener(invokeListener_);
    if (context_) context_->dispose();
}

// Has to run before a variant uses context_. It throws before adding a listener if no context is
// given, so nothing needs undoing then.
void PushExtension::openBridge(std::function<void(const rt::StatusEvent&)> onStatus,
                               std::function<void(rt::Event&)> onInvoke) {
    context_ = rt::ExtensionContext::createExtensionContext(EXTENSION_ID, "");
    if (!context_) throw std::runtime_error("the push bridge cannot be opened");
    context_->addEventListener(
        rt::ev::STATUS,
        [onStatus = std::move(onStatus)](rt::Event& e) {
            if (auto* s = e.as<rt::StatusEvent>()) onStatus(*s);
        },
        lifetime_);
    invokeListener_ = rt::AppLife::instance().addEventListener(rt::ev::INVOKE, std::move(onInvoke), lifetime_);
}

// Ends in emitComplete() or emitError(), unless the object is destroyed first. Two steps can wait
// for an answer: the push service for the token, then the push API for the registration.
void PushExtension::register_(const rt::Value& params) {
    std::string senderId = params["senderId"].asText();
    std::weak_ptr<const void> alive = lifetime_.token();
    registerToPushService(senderId, [this, alive](int type, std::optional<std::string> token,
                                                  std::optional<std::string> error) {
        if (alive.expired()) return;
        if (!token) {
            emitError(type, error.value_or(""));
            return;
        }
        rt::Record cache = pushServiceTokenCache();
        const rt::Value* cached = cache.find(std::to_string(type));
        // The API is asked again if this service type has no cached token, if no API token is
        // stored, or if the service gave a different token. Otherwise the registration completes
        // without a request.
        bool needed = !cached || pushApiToken().empty() || cached->asText() != *token;
        if (!needed) {
            emitComplete(type);
            return;
        }
        rt::Value request = rt::Value::newRecord();
        request["packageId"] = nativePackageId();
        request["pushServiceType"] = type;
        request["pushServiceToken"] = *token;
        request["advertisingId"] = rt::Value::null();
        request["locale"] = locale();
        request["tz"] = tz();
        request["tzOffset"] = tzOffset();
        request["referrer"] = referrer();
        // The player the registration belongs to; the service keeps it apart from other players'.
        request["uid"] = GameStorage::instance().uid();
        // Copied because the answer may come after this callback has returned and its token is
        // gone.
        std::string serviceToken = *token;
        registerPushToken(request, [this, alive, type, serviceToken](const std::string& err, const rt::Value& answer) {
            if (alive.expired()) return;
            if (!err.empty()) {
                emitError(type, err);
                return;
            }
            // Stored only after the API accepted it, so a failed registration is tried again next
            // time. An answer without a token text leaves the earlier API token in place.
            cacheServiceToken(type, serviceToken);
            if (answer["token"].isText() && !answer["token"].asText().empty())
                setPushApiToken(answer["token"].asText());
            emitComplete(type);
        });
    });
}

// Answers at once with a fixed token, so the plain variant goes through the same push API step as
// the others.
void PushExtension::registerToPushService(const std::string&, ServiceDone done) {
    done(PUSH_SERVICE_SUPERPUSH, std::string("dummy"), std::nullopt);
}

// Renames the parameters to the API's field names. The service token goes in for GCM and APNS,
// each under its own name; another type sends none. Empty texts and a zero offset are left out, so
// a missing tz_offset also stands for UTC: 7200 is sent, 0 is not.
std::string PushExtension::registerBody(const rt::Value& params) {
    rt::Value body = rt::Value::newRecord();
    body["package_id"] = params["packageId"].asText();
    std::int64_t type = params["pushServiceType"].asInt();
    if (type == PUSH_SERVICE_GCM) body["gcm_token"] = params["pushServiceToken"].asText();
    if (type == PUSH_SERVICE_APNS) body["apns_token"] = params["pushServiceToken"].asText();
    for (const char* key : {"advertisingId", "locale", "tz"}) {
        const std::string& v = params[key].asText();
        if (!v.empty()) body[std::string(key) == "advertisingId" ? "idfa" : key] = v;
    }
    if (std::int64_t offset = params["tzOffset"].asInt(); offset != 0) body["tz_offset"] = offset;
    if (!params["referrer"].asText().empty()) body["referrer"] = params["referrer"].asText();
    if (!params["uid"].asText().empty()) body["uid"] = params["uid"].asText();
    return rt::json::stringify(body);
}

// Gives done() an empty error on success. Failures begin with "registerPushToken:", and the answer
// is passed along in either case.
void PushExtension::registerPushToken(const rt::Value& params, ApiDone done) {
    const std::string uid = params["uid"].asText();
    // Read before the request goes out, so take() below gets the uid and key the request was made
    // with, even if the player changes meanwhile.
    const std::string key = device_key::forUid(uid);
    ServiceRequest::postJson(
        pushApiUrl() + "/register.php", registerBody(params), requestTimeout,
        [done, uid, key](const ServiceOutcome& o) {
            rt::Value answer;
            if (!o.ok) {
                done("registerPushToken:IOError:" + o.error, answer);
                return;
            }
            std::string err = checkAnswer("registerPushToken", o.body, answer, false);
            // Read through a const view, because indexing a changeable value is how this code adds
            // entries. The token may be missing, but if present it must be text.
            const rt::Value& token = std::as_const(answer)["token"];
            if (err.empty() && !token.isNone() && !token.isText()) err = "registerPushToken:API Error";
            // Skipped after any error, so a refused answer cannot change the device key.
            if (err.empty()) device_key::take(uid, key, std::as_const(answer)["deviceKey"]);
            done(err, answer);
        },
        lifetime_.token(), device_key::headers(uid));
}

// Returns "" for a record whose meta.status is the number 200, otherwise the step's name and the
// error. The decoded value stays in answer even for an API error, so the caller can still read it.
// With status 403, step "registerPushToken" gives "registerPushToken:API Error".
std::string PushExtension::checkAnswer(const std::string& step, const std::string& body, rt::Value& answer,
                                       bool parseMessage) {
    try {
        answer = rt::json::parse(body);
    } catch (const rt::JsonError& e) {
        return step + ":Response Parse Error" + (parseMessage ? std::string(":") + e.what() : std::string());
    }
    const rt::Value& decoded = answer;
    const rt::Value& status = decoded["meta"]["status"];
    if (decoded.isRecord() && status.isNumeric() && status.asNumber() == 200) return "";
    return step + ":API Error";
}

void PushExtension::showNotification(const std::string&, const std::string&, const std::string&, const std::string&) {}

// Does nothing, and does not call the closing callback either, so a caller must not wait for it on
// the plain variant.
void PushExtension::showDialog(const std::string&, const std::string&, const std::string&, const std::string&,
                               std::function<void(int)>) {}

void PushExtension::getSUDID(const std::string&, const std::string&,
                             std::function<void(const std::string&, const std::string&)> done, bool) {
    if (done) done("dummy", "");
}

// A stored, non-empty text wins over the default. It lives in a different store from the tokens,
// which are kept under EXTENSION_ID.
std::string PushExtension::pushApiUrl() {
    const rt::Value& stored = rt::Store::open(SHARED_OBJECT_NAME).get("pushApiUrl");
    return stored.isText() && !stored.asText().empty() ? stored.asText() : defaultPushApiUrl();
}

void PushExtension::setPushApiUrl(const std::string& url) {
    save(rt::Store::open(SHARED_OBJECT_NAME), "pushApiUrl", url);
}

// Swaps the first two parts of the application id to make a host. For "aa.bbb.c" dot is 2 and next
// is 6, so three characters, "bbb", are taken and the host is "bbb.aa". An id without a dot is
// used whole.
std::string PushExtension::defaultPushApiUrl() {
    std::string id = applicationId();
    std::size_t dot = id.find('.');
    if (dot == std::string::npos) return Env::MAKER_SCHEME + "://" + id;
    std::size_t next = id.find('.', dot + 1);
    std::string second = id.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    return Env::MAKER_SCHEME + "://" + second + "." + id.substr(0, dot);
}

std::string PushExtension::mediatorToken() const { return pushStore().get("mediatorToken").asText(); }
void PushExtension::setMediatorToken(const std::string& v) { save(pushStore(), "mediatorToken", v); }
std::string PushExtension::pushApiToken() const { return pushStore().get("pushApiToken").asText(); }
void PushExtension::setPushApiToken(const std::string& v) { save(pushStore(), "pushApiToken", v); }

// Gives a copy, so a change counts only once it is set again. A missing or wrongly typed entry is
// first replaced by an empty record, which is not flushed here.
rt::Record PushExtension::pushServiceTokenCache() const {
    rt::Store& s = pushStore();
    if (!s.get("pushServiceTokens").isRecord()) s.set("pushServiceTokens", rt::Value::newRecord());
    return s.get("pushServiceTokens").record();
}

// Changes one entry in a copy of the whole record and writes that back, which keeps the tokens of
// other service types.
void PushExtension::cacheServiceToken(int type, const std::string& token) {
    rt::Record cache = pushServiceTokenCache();
    cache.set(std::to_string(type), token);
    save(pushStore(), "pushServiceTokens", rt::Value(std::move(cache)));
}

void PushExtension::forgetServiceToken(int type) {
    rt::Record cache = pushServiceTokenCache();
    // Writes to the store only if there was a token to remove.
    if (cache.erase(std::to_string(type))) save(pushStore(), "pushServiceTokens", rt::Value(std::move(cache)));
}

// Takes the first preferred language, or the plain language if there is none. Only the first dash
// is changed: "en-US" gives "en_US" and "zh-Hans-CN" gives "zh_Hans-CN".
std::string PushExtension::locale() const {
    const rt::DeviceProfile& p = rt::device::profile();
    std::string tag = p.preferredLanguages.empty() ? p.language : p.preferredLanguages.front();
    if (auto dash = tag.find('-'); dash != std::string::npos) tag[dash] = '_';
    return tag;
}

int PushExtension::tzOffset() const { return rt::device::profile().utcOffsetSeconds; }

std::string PushExtension::nativePackageId() const { return applicationId(); }

// Logs before dispatching, as the other two emitters do, so the record exists even if a listener
// throws.
void PushExtension::emitComplete(int type) {
    rt::log::record("push", rt::Record{{"event", REGISTER_COMPLETE}, {"pushServiceType", type}});
    PushEvent e(REGISTER_COMPLETE, type);
    dispatchEvent(e);
}

void PushExtension::emitError(int type, const std::string& text) {
    rt::log::record("push", rt::Record{{"event", REGISTER_ERROR}, {"pushServiceType", type}, {"text", text}});
    PushErrorEvent e(REGISTER_ERROR, type, text);
    dispatchEvent(e);
}

// invoked is true when the app was opened through the notification and false when it came in as a
// bridge status. The message data goes to the listeners but not into the log.
void PushExtension::emitNotification(int type, const rt::Value& data, bool invoked) {
    rt::log::record("push", rt::Record{{"event", NOTIFICATION}, {"pushServiceType", type}, {"invoked", invoked}});
    PushEvent e(NOTIFICATION, type, data, invoked);
    dispatchEvent(e);
}
