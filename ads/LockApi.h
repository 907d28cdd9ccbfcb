// The remote boot flag that every advertising request asks (lock_flag, or its synonym
// isNormal). On Android it is always true. Elsewhere it is false until initLock() has got
// an answer of true from Lock: at once from the store, or when the boot endpoint answers.
#pragma once

#include "core/Singleton.h"
#include "runtime/Events.h"

class Lock;

class LockApi : public Singleton<LockApi> {
public:
    LockApi();

    bool lock_flag();
    bool isNormal() { return lock_flag(); }
    // bLoading of Lock.
    bool isLoading() const;
    // Starts the check; answers whether a request is running.
    bool initLock();

    Lock* lock = nullptr;

    // The flag false, no listeners on Lock (tests).
    void resetForTest();

private:
    void stopListening();

    bool flag_ = false;
    rt::ListenerId succId_ = 0, failId_ = 0;
};
