// The native half of the "push" bridge as a phone runs it: a service token on "Register", the
// store referrer, the push API prefix, dialogs drawn as system alerts, device ids, and
// notifications that a test or a script injects. Every call is logged (kind "push.native"),
// tokens masked.
#pragma once

#include <string>

namespace rt::sim {

class SimPush {
public:
    static SimPush& instance();

    // Registers (or, unsupported, withdraws) the native half of "push", and installs the
    // simulated remote-notification service (SimRemoteNotifier).
    void install();
    void uninstall();

    // Settings; reset() restores these defaults.
    // The token "Register" gives; empty: one made for this device and kept in its storage.
    std::string token;
    // Non-empty: "Register" ends in REGISTER_ERROR with this text.
    std::string registerError;
    // False: "Register" is never answered.
    bool answerRegister = true;
    std::string referrer;  // "GetReferrer"; empty: none yet
    std::string apiPrefix = "http://push.maker.test";
    std::string pushMessage;  // "GetPushMessage": the notification that brought the app up
    std::string sudid = "5A0C1E2B-3D4F-4A6B-8C9D-0E1F2A3B4C5D";
    std::string sudidError;
    std::string identifierForVendor = "6F1D2C3B-4A59-4867-9A8B-7C6D5E4F3A2B";
    int pushStyle = 0;
    bool active = false;  // as last told by "SetActive"

    void reset();

    // A notification arriving (Android): status NOTIFICATION with the JSON text as its code,
    // on every open context.
    void notify(const std::string& json);

private:
    SimPush() = default;
};

}  // namespace rt::sim
