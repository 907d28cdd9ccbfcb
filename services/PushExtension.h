// The game's facade over push notifications: registration with the platform's push service
// and with the maker's push API, the kept tokens, incoming notifications as events, dialogs
// and device ids. getInstance() builds the variant of the platform once: GCMPushExtension
// (Android), APNSPushExtension (iOS) or this class itself, the plain variant, which answers
// with fixed values.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/Events.h"
#include "runtime/NativeExtension.h"
#include "runtime/Value.h"

struct PushEvent : rt::Event {
    PushEvent(std::string type, int pushServiceType, rt::Value data = {}, bool invoked = false)
        : rt::Event(std::move(type)), pushServiceType(pushServiceType), data(std::move(data)), invoked(invoked) {}
    int pushServiceType;
    rt::Value data;
    bool invoked;
};

struct PushErrorEvent : rt::Event {
    PushErrorEvent(std::string type, int pushServiceType, std::string text)
        : rt::Event(std::move(type)), pushServiceType(pushServiceType), text(std::move(text)) {}
    int pushServiceType;
    std::string text;
};

class PushExtension : public rt::EventDispatcher {
public:
    static constexpr const char* EXTENSION_ID = "push";
    static constexpr const char* SHARED_OBJECT_NAME = "ane.push";
    static constexpr int PUSH_SERVICE_SUPERPUSH = 1;
    static constexpr int PUSH_SERVICE_GCM = 2;
    static constexpr int PUSH_SERVICE_APNS = 3;
    static constexpr double requestTimeout = 30000;

    static constexpr const char* REGISTER_COMPLETE = "REGISTER_COMPLETE";
    static constexpr const char* REGISTER_ERROR = "REGISTER_ERROR";
    static constexpr const char* NOTIFICATION = "NOTIFICATION";

    // The service's answer: its type, and a token or an error text.
    using ServiceDone =
        std::function<void(int type, std::optional<std::string> token, std::optional<std::string> error)>;
    // "" on success, else the error text; the decoded answer when there is one.
    using ApiDone = std::function<void(const std::string& error, const rt::Value& answer)>;

    // The variant of this platform, built on first use.
    static PushExtension& getInstance();
    // For tests: drops the facade; the next getInstance() builds the variant anew.
    static void releaseInstance();

    ~PushExtension() override;

    // Registration: a service token, then the push API when the token is new or changed.
    // Ends in exactly one REGISTER_COMPLETE or REGISTER_ERROR. Only `senderId` is used.
    // ("register" itself is a reserved word.)
    void register_(const rt::Value& params);
    virtual void registerToPushService(const std::string& senderId, ServiceDone done);
    // POST of pushApiUrl + "/register.php" with the fields of `params` (packageId,
    // pushServiceType, pushServiceToken, advertisingId, locale, tz, tzOffset, referrer).
    void registerPushToken(const rt::Value& params, ApiDone done);
    // The request body of registerPushToken.
    static std::string registerBody(const rt::Value& params);

    virtual void unregister() {}
    virtual void showNotification(const std::string& ticker, const std::string& title, const std::string& body,
                                  const std::string& url);
    // `closed` gets the button id.
    virtual void showDialog(const std::string& title, const std::string& message, const std::string& okLabel,
                            const std::string& cancelLabel, std::function<void(int button)> closed);
    // `done` gets the id, or the error text.
    virtual void getSUDID(const std::string& domain, const std::string& password,
                          std::function<void(const std::string& id, const std::string& error)> done,
                          bool removeDashes = false);
    virtual std::string getIdenitifierForVendor() { return ""; }
    virtual int getPushStyle() { return 0; }
    virtual void setPushStyle(int) {}
    // Android only: the notification that brought the app up; none otherwise.
    virtual rt::Value getPushMessage() { return rt::Value(); }

    virtual std::string pushApiUrl();
    virtual void setPushApiUrl(const std::string& url);
    // "http://" + the application id's second segment + "." + its first.
    static std::string defaultPushApiUrl();

    // The store "push".
    std::string mediatorToken() const;
    void setMediatorToken(const std::string& v);
    std::string pushApiToken() const;
    void setPushApiToken(const std::string& v);
    // Service type ("1", "2", "3") -> the service token last registered with the push API.
    rt::Record pushServiceTokenCache() const;

    // Empty texts mean none.
    std::string locale() const;
    std::string tz() const { return ""; }
    int tzOffset() const;
    virtual std::string referrer() { return ""; }
    virtual std::string nativePackageId() const;

    virtual int pushServiceType() const { return PUSH_SERVICE_SUPERPUSH; }

protected:
    // Only getInstance() gets past the one-object check; `className` names the variant.
    explicit PushExtension(const char* className);

    virtual void onActivate() {}
    virtual void onDeactivate() {}

    void emitComplete(int type);
    void emitError(int type, const std::string& text);
    void emitNotification(int type, const rt::Value& data, bool invoked);
    // The answer of the push API: "" when meta.status is 200, else the error text of `step`.
    static std::string checkAnswer(const std::string& step, const std::string& body, rt::Value& answer,
                                   bool parseMessage);
    void cacheServiceToken(int type, const std::string& token);
    void forgetServiceToken(int type);
    // For the variants behind the native "push" bridge: opens it into context_, its status
    // events going to onStatus and the app's invocations to onInvoke; both end with this
    // object. Throws std::runtime_error when the bridge cannot be opened.
    void openBridge(std::function<void(const rt::StatusEvent&)> onStatus, std::function<void(rt::Event&)> onInvoke);

    rt::Lifetime lifetime_;
    std::shared_ptr<rt::ExtensionContext> context_;

private:
    template <class T>
    static PushExtension* build();

    std::vector<rt::ListenerId> lifeListeners_;
    rt::ListenerId invokeListener_ = 0;
};
