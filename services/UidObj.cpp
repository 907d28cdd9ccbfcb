/*
 * Takes a start from user id to push registration to player profile. The constructor secures the
 * id, load() registers and listens for the outcome, and onRegisterComplete() either finishes at
 * once or has ProfileUtil create the profile. A flag kept in the store lets later starts skip the
 * profile step. Failures pass through fail(), which logs the step and dispatches CLOSE, so owners
 * should add their listeners before calling load().
 */
#include "services/UidObj.h"

#include <exception>

#include "core/GameStorage.h"
#include "runtime/AppDescriptor.h"
#include "runtime/AppLife.h"
#include "runtime/Log.h"
#include "runtime/Store.h"
#include "runtime/Uuid.h"
#include "services/PushExtension.h"
#include "shell/base/Env.h"
#include "shell/base/StateMgr.h"

namespace {

void note(const std::string& event, rt::Record fields = {}) {
    rt::Record r{{"event", event}};
    for (auto& [k, v] : fields) r.set(k, v);
    rt::log::record("identity", r);
}

}  // namespace

UidObj::UidObj() {
    GameStorage& gs = GameStorage::instance();
    // An id that exists is kept, so the same player is reported on every start until the profile
    // service supplies another.
    if (gs.uid().empty()) {
        gs.setUid(rt::newUuid());
        note("uid", {{"uid", gs.uid()}, {"created", true}});
    }
    params_ = rt::Value(rt::Record{{"appCode", Env::APP_CODE},
                                   {"sudidDomain", Env::app_pkg_id_var()},
                                   {"sudidPassword", Env::SUDID_PASSWORD},
                                   {"senderId", Env::GCM_SENDER_ID}});
}

UidObj::~UidObj() { stopListening(); }

std::string UidObj::profileStoreName() {
    std::string id;
    try {
        id = rt::app::descriptor().id;
    } catch (const std::exception&) {
        // Used when the descriptor cannot be read, so that the store still gets a name built from
        // an application id.
        id = rt::AppLife::instance().applicationId();
    }
    return id + "pushExtension";
}

bool UidObj::profileCreated() { return rt::Store::open(profileStoreName()).get("profileCreated").asBool(); }

void UidObj::setProfileCreated(bool created) {
    rt::Store& s = rt::Store::open(profileStoreName());
    s.set("profileCreated", created);
    s.flush();
}

// Can be called repeatedly: with push_ null it removes nothing. It also forgets the facade, so
// callers that still need the pointer must copy it first.
void UidObj::stopListening() {
    if (push_)
        for (auto id : pushListeners_) push_->removeEventListener(id);
    pushListeners_.clear();
    push_ = nullptr;
}

void UidObj::load() {
    try {
        PushExtension& push = PushExtension::getInstance();
        push_ = &push;
        // The outcome of this sequence's own registration: the first one heard after load().
        pushListeners_.push_back(push.addEventListener(
            PushExtension::REGISTER_COMPLETE, [this](rt::Event&) { onRegisterComplete(); }, lifetime_));
        pushListeners_.push_back(push.addEventListener(
            PushExtension::REGISTER_ERROR,
            [this](rt::Event& e) {
                auto* err = e.as<PushErrorEvent>();
                note("registerError", {{"text", err ? err->text : std::string()}});
                // Listening ends before CLOSE goes out, so a later registration on the shared
                // facade cannot end this sequence a second time.
                stopListening();
                fail("register");
            },
            lifetime_));
        pushListeners_.push_back(push.addEventListener(
            PushExtension::NOTIFICATION, [](rt::Event&) {}, lifetime_));
        // Called after the listeners are in place, so an outcome dispatched during the call itself
        // is heard too.
        push.register_(params_);
    } catch (const std::exception& e) {
        note("loadError", {{"text", e.what()}});
        stopListening();
        fail("load");
    }
}

void UidObj::fail(const std::string& why) {
    note("failed", {{"step", why}});
    dispatchEvent(rt::ev::CLOSE);
}

void UidObj::onRegisterComplete() {
    // Copied because stopListening() sets push_ to null.
    PushExtension* push = push_;
    stopListening();
    if (!push) return;
    std::string token = push->pushApiToken();
    // Publishes the facade only after a successful registration; from here on the polling in
    // Referrer2 can ask it for the referrer.
    StateMgr::pushExtension = push;
    // Once the flag is stored, a start ends here with COMPLETE and sends no profile request.
    if (profileCreated()) {
        note("complete", {{"uid", GameStorage::instance().uid()}});
        dispatchEvent(rt::ev::COMPLETE);
        return;
    }
    profile_ = std::make_unique<ProfileUtil>(GameStorage::instance().uid());
    profile_->apiUrlPrefix = Env::ProfileApiUrl;
    profile_->addEventListener(ProfileUtil::CREATE_MY_PROFILE_COMPLETE, [this](rt::Event& e) {
        if (auto* p = e.as<ProfileEvent>()) onProfileCreated(*p);
    });
    profile_->addEventListener(ProfileUtil::CREATE_MY_PROFILE_ERROR, [this](rt::Event& e) {
        auto* err = e.as<ProfileErrorEvent>();
        note("profileError", {{"code", err ? err->code : 0}, {"text", err ? err->text : std::string()}});
        // The flag stays unset on this path, so the next start tries to create the profile again.
        profile_.reset();
        fail("profile");
    });
    profile_->createMyProfile(rt::Value(rt::Record{{"mediator_token", token}}));
}

void UidObj::onProfileCreated(const ProfileEvent& e) {
    setProfileCreated(true);
    const rt::Value& uid = e.result["response"]["uid"];
    // The service's id replaces the stored one only if it is a non-empty text that differs. With
    // "a" stored, an answer of "b" stores "b", while "" or a number leaves "a" in place.
    if (uid.isText() && !uid.asText().empty() && uid.asText() != GameStorage::instance().uid()) {
        GameStorage::instance().setUid(uid.asText());
        note("uid", {{"uid", uid.asText()}, {"fromProfile", true}});
    }
    note("complete", {{"uid", GameStorage::instance().uid()}});
    profile_.reset();
    dispatchEvent(rt::ev::COMPLETE);
}
