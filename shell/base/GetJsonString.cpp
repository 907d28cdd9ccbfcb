/*
 * Folds the outcome of one request into a single event of this object's own. The status listener
 * only stores a number, which the completion listener judges later, so the status has to arrive
 * before completion. Both endings run through finish().
 */
#include "shell/base/GetJsonString.h"

#include <utility>

GetJsonString::GetJsonString(std::string url) : request_(std::move(url)) {
    request_.method = "GET";
    request_.idleTimeoutMs = kIdleTimeoutMs;
    onStatus_ = request_.addEventListener(rt::ev::HTTP_STATUS, [this](rt::Event& e) {
        if (auto* s = e.as<rt::HttpStatusEvent>()) status_ = s->status;
    });
    // A completed answer with status 404 gives CLOSE. So does one without a status, because
    // status_ is then still 999.
    onComplete_ = request_.addEventListener(
        rt::ev::COMPLETE, [this](rt::Event&) { finish(status_ == 200 ? rt::ev::COMPLETE : rt::ev::CLOSE); });
    onError_ = request_.addEventListener(rt::ev::IO_ERROR, [this](rt::Event&) { finish(rt::ev::CLOSE); });
}

void GetJsonString::startLoadJson() {
    if (onComplete_ == 0) return;  // already served its load
    request_.load();
}

void GetJsonString::stopListening() {
    request_.removeEventListener(onStatus_);
    request_.removeEventListener(onComplete_);
    request_.removeEventListener(onError_);
    onStatus_ = onComplete_ = onError_ = 0;
}

void GetJsonString::finish(const char* type) {
    // Zeroing the ids also makes a later startLoadJson() return at once.
    stopListening();
    dispatchEvent(type);  // a listener may destroy this object: nothing may follow
}
