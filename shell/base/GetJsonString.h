// One HTTP GET of a text with a 5000 ms idle time-out. Complete only when the server
// answered with status 200; any other status, no status, a network error or the time-out
// give close. One load per object; afterwards it listens to nothing more.
#pragma once

#include <string>

#include "runtime/Events.h"
#include "runtime/Http.h"

class GetJsonString : public rt::EventDispatcher {
public:
    static constexpr double kIdleTimeoutMs = 5000;
    static constexpr int kNoStatus = 999;

    explicit GetJsonString(std::string url);

    void startLoadJson();
    // The answer's body (empty before an answer).
    const std::string& getJsonString() const { return request_.response(); }
    // The reported status, 999 until one is reported.
    int status() const { return status_; }
    const std::string& url() const { return request_.url; }

private:
    void stopListening();
    void finish(const char* type);

    rt::HttpRequest request_;
    int status_ = kNoStatus;
    rt::ListenerId onStatus_ = 0, onComplete_ = 0, onError_ = 0;
};
