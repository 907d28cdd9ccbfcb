// Push on iOS: the platform's remote-notification service for the token and notifications;
// the "push" bridge for alerts and device ids. Ad notifications of the maker (with a field
// "s") become an alert with a link, and their receipt is acknowledged to the push API.
#pragma once

#include <memory>
#include <vector>

#include "runtime/NativeExtension.h"
#include "services/PushExtension.h"

class APNSPushExtension : public PushExtension {
public:
    static constexpr const char* AD_TITLE = "メッセージ受信";
    static constexpr const char* AD_MESSAGE = "新しいメッセージを受信しました";

    // Opens the bridge; throws std::runtime_error when it cannot be opened.
    APNSPushExtension();
    ~APNSPushExtension() override;

    void registerToPushService(const std::string& senderId, ServiceDone done) override;
    void unregister() override;
    void showDialog(const std::string& title, const std::string& message, const std::string& okLabel,
                    const std::string& cancelLabel, std::function<void(int button)> closed) override;
    void getSUDID(const std::string& domain, const std::string& password,
                  std::function<void(const std::string& id, const std::string& error)> done,
                  bool removeDashes = false) override;
    std::string getIdenitifierForVendor() override;
    int pushServiceType() const override { return PUSH_SERVICE_APNS; }

    // A notification from the service or the one the app was opened with.
    void handleNotification(const rt::Value& data);
    // The message id and the link of an ad notification's "s" (a list, or its text form in
    // parentheses); none for what is not known.
    static std::pair<rt::Value, rt::Value> adFields(const rt::Value& s);
    // The link with "http://" in front unless it holds a web scheme already.
    static std::string withScheme(const std::string& link);

private:
    void onStatus(const rt::StatusEvent& e);
    void sendAck(const rt::Value& messageId);
    void stopSubscribing();

    std::vector<ServiceDone> subscribing_;
    std::vector<rt::ListenerId> subscribeListeners_;
    std::vector<rt::ListenerId> notifierListeners_;
    int dialogCounter_ = 0;
    std::function<void(int)> alertCloser_;
    struct SudidWait {
        bool removeDashes;
        std::function<void(const std::string&, const std::string&)> done;
    };
    std::vector<SudidWait> sudidWaits_;
};
