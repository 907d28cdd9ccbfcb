// The identity sequence of every start: a user id exists before anything is sent, push
// registration runs, and on the first successful run the player's profile is created with
// the push API token (the profile service may hand back a user id of its own).
// Dispatches COMPLETE once when the sequence succeeded, CLOSE once when it failed (push
// registration refused or unreachable, profile creation failed); a service that never
// answers ends in neither.
#pragma once

#include <memory>
#include <vector>

#include "runtime/Events.h"
#include "runtime/Value.h"
#include "services/ProfileUtil.h"

class PushExtension;

class UidObj : public rt::EventDispatcher {
public:
    // Stores a new UUID as the user id when there is none; builds the registration parameters.
    UidObj();
    ~UidObj() override;

    void load();

    // appCode, sudidDomain, sudidPassword, senderId.
    const rt::Value& params() const { return params_; }

    // The store of the profile flag: the application id + "pushExtension".
    static std::string profileStoreName();
    static bool profileCreated();
    static void setProfileCreated(bool created);

private:
    void stopListening();
    void fail(const std::string& why);
    void onRegisterComplete();
    void onProfileCreated(const ProfileEvent& e);

    rt::Value params_;
    PushExtension* push_ = nullptr;
    std::vector<rt::ListenerId> pushListeners_;
    std::unique_ptr<ProfileUtil> profile_;
    rt::Lifetime lifetime_;
};
