// Push on Android: Google's cloud messaging behind the "push" bridge, which also gives the
// store referrer, the push API prefix, notifications and dialogs.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "runtime/NativeExtension.h"
#include "services/PushExtension.h"

class GCMPushExtension : public PushExtension {
public:
    static constexpr const char* INVOKE_ARGUMENT = "common.push://invoke";

    // Opens the bridge; throws std::runtime_error when it cannot be opened.
    GCMPushExtension();

    void registerToPushService(const std::string& senderId, ServiceDone done) override;
    void unregister() override;
    void showNotification(const std::string& ticker, const std::string& title, const std::string& body,
                          const std::string& url) override;
    void showDialog(const std::string& title, const std::string& message, const std::string& okLabel,
                    const std::string& cancelLabel, std::function<void(int button)> closed) override;
    int getPushStyle() override;
    void setPushStyle(int style) override;
    rt::Value getPushMessage() override;
    std::string pushApiUrl() override;
    void setPushApiUrl(const std::string& url) override;
    std::string referrer() override;
    std::string nativePackageId() const override;
    int pushServiceType() const override { return PUSH_SERVICE_GCM; }

protected:
    void onActivate() override;
    void onDeactivate() override;

private:
    // A bridge call whose failure is logged and gives none.
    rt::Value call(const std::string& function, std::vector<rt::Value> args = {});
    void onStatus(const rt::StatusEvent& e);
    void onInvoke(const rt::Event& e);

    std::vector<ServiceDone> registering_;
    int dialogCounter_ = 0;
    std::map<int, std::function<void(int)>> dialogClosers_;
};
