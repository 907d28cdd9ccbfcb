// Usage events to the usage-event analytics service: one session per run, named events with
// flat parameter records, from the catalogue below. Fire and forget: an unsupported service
// or a failing call changes nothing for the caller.
#pragma once

#include <memory>
#include <string>

#include "runtime/Value.h"

namespace rt {
class ExtensionContext;
}

class UsageAnalytics {
public:
    // Event names.
    static constexpr const char* ENV = "Env";
    static constexpr const char* UI_OP = "UiOp";
    static constexpr const char* USE_HINT = "UseHint";
    static constexpr const char* LEVEL_UP_TO = "LevelUpTo";
    static constexpr const char* LEVEL_CLEAR = "LevelClear";
    static constexpr const char* SHARE_TWITTER = "ShareTwitter";
    static constexpr const char* SHARE_FACEBOOK = "ShareFacebook";

    static void setAppVersion(const std::string& version);
    static void startSession(const std::string& key);
    static void endSession();
    static void logEvent(const std::string& name, const rt::Record& params = {});

    // "UiOp" with type and op (and the extra parameters, such as id or code).
    static void uiOp(const std::string& type, const std::string& op, const rt::Record& extra = {});
    // "Env" from the device properties: the Android form when they could be read, else the iOS form.
    static void sendEnvEvent();

    // For tests: forgets the service (it is opened again on the next call).
    static void reset();

private:
    static rt::ExtensionContext* service();
    static std::shared_ptr<rt::ExtensionContext> service_;
};
