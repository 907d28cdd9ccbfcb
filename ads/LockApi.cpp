/*
 * Holds the flag that advertising requests ask for and fills it from Lock. initLock either takes a
 * finished answer straight from the store or listens for the end of the running request. The two
 * listeners remove themselves as a pair as soon as one of them fires.
 */
#include "ads/LockApi.h"

#include <exception>

#include "ads/AdShell.h"
#include "ads/Lock.h"
#include "runtime/AppDescriptor.h"
#include "runtime/Log.h"
#include "shell/base/Env.h"

LockApi::LockApi() : Singleton("LockApi") {}

bool LockApi::lock_flag() {
    // Set on every read, so on Android a false left by initLock or a failed request has no effect.
    if (Env::is_and()) flag_ = true;
    return flag_;
}

bool LockApi::isLoading() const { return Lock::instance().bLoading(); }

void LockApi::stopListening() {
    if (!lock) return;
    lock->removeEventListener(succId_);
    lock->removeEventListener(failId_);
    succId_ = failId_ = 0;
}

bool LockApi::initLock() {
    try {
        lock = &Lock::instance();
        // Clears the pair of an earlier call, so that a repeated initLock does not handle one
        // answer twice.
        stopListening();
        const rt::app::AppDescriptor& app = rt::app::descriptor();
        lock->init("air." + app.id, app.version, Env::DOMAIN_ID);
        // A request that could not be sent has already failed inside init; loading is over then,
        // and the stored false is read below.
        if (lock->bLoading()) {
            succId_ = lock->addEventListener(Lock::LOCK_LOAD_SUCC, [this](rt::Event&) {
                stopListening();
                // Success may also mean a time-out, so the flag comes from check() and not from
                // the event.
                flag_ = lock->check();
                rt::log::record("boot", rt::Record{{"event", "flag"}, {"lock_flag", flag_}});
            });
            failId_ = lock->addEventListener(Lock::LOCK_LOAD_FAIL, [this](rt::Event&) {
                stopListening();
                flag_ = false;
                rt::log::record("boot", rt::Record{{"event", "flag"}, {"lock_flag", flag_}});
            });
            return true;
        }
        flag_ = lock->check();
        AdShell::instance().startEnv.bLockAnswer = true;
        rt::log::record("boot", rt::Record{{"event", "flag"}, {"lock_flag", flag_}, {"stored", true}});
        return false;
    } catch (const std::exception& e) {
        rt::log::warn(std::string("boot flag: check not started: ") + e.what());
        // flag_ keeps its earlier value here. False only says that no answer is awaited, not that
        // one was found.
        return false;
    }
}

void LockApi::resetForTest() {
    stopListening();
    flag_ = false;
}
