// The remote boot flag's fetcher: asks the boot endpoint ("/boot" with bundleId and version
// on the host "boot." + domain) and keeps the answer in the store "lock" (one record `lock`
// with `isLoading` and `ver`). A stored answer of true stands for good; anything else is
// asked again at the next load. The request has 5000 ms to answer.
//
// Events: LockLoadSucc (an answer is in the store, also after a time-out), LockLoadFail
// (the request failed).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/Singleton.h"
#include "runtime/Events.h"
#include "runtime/Http.h"
#include "runtime/Loop.h"
#include "runtime/Value.h"

// check() before any load(); code 1024.
class LockCheckError : public std::runtime_error {
public:
    static constexpr int kCode = 1024;
    LockCheckError() : std::runtime_error("異常なLock.check呼出し、要loadを先に呼び出す") {}
    int code() const { return kCode; }
};

class Lock : public rt::EventDispatcher, public Singleton<Lock> {
public:
    static constexpr const char* LOCK_LOAD_SUCC = "LockLoadSucc";
    static constexpr const char* LOCK_LOAD_FAIL = "LockLoadFail";
    static constexpr const char* STORE = "lock";
    static constexpr const char* RECORD = "lock";
    static constexpr double LoadUrlTimeoutTime = 5000;

    Lock();

    // Keeps the three values and loads.
    void init(const std::string& bundleId, const std::string& version, const std::string& domain);
    void load();
    // The stored flag: false while loading; true when `ver` is loosely true (true, 1, "1").
    // Throws LockCheckError when the store holds no record.
    bool check() const;
    // The record becomes {isLoading: true, ver: false}, written out at once.
    void reset();

    // `isLoading` of the record; true when absent. Writing flushes the store.
    bool bLoading() const;
    void setBLoading(bool on);

    // Sends the boot request and starts the time-out.
    void get_data();

    // The boot request's address for the values given to init().
    std::string bootUrl() const;
    bool requestRunning() const { return request_ != nullptr; }
    bool timerRunning() const { return timer_ != 0; }

    // Loose truth of a stored answer: true, a number equal to 1, or the text "1".
    static bool looseTrue(const rt::Value& v);

    // No request, no timer, no listeners (tests; the store is left as it is).
    void resetForTest();

private:
    rt::Value record() const;
    void writeRecord(const rt::Value& record);
    void setVer(const rt::Value& ver);
    void onAnswer(int status, const std::string& text);
    void onError();
    void onTimeout();
    void dropRequest();
    void stopTimer();

    std::string bundleId_, version_, domain_;
    std::unique_ptr<rt::HttpRequest> request_;
    rt::TimerId timer_ = 0;
};
