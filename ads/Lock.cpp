/*
 * Fetches a boot flag over HTTP and keeps it in one stored record, which the methods read afresh
 * instead of caching it in members. init keeps the address values and calls load, which starts a
 * request unless a loosely true answer is already stored. A usable answer, a failure or the
 * time-out sets isLoading to false, writes `ver` and dispatches one of two events. At most one
 * request and one timer are held at a time.
 */
#include "ads/Lock.h"

#include <exception>
#include <utility>

#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Store.h"
#include "runtime/Url.h"

Lock::Lock() : Singleton("Lock") {}

rt::Value Lock::record() const { return rt::Store::open(STORE).get(RECORD); }

void Lock::writeRecord(const rt::Value& record) {
    rt::Store& store = rt::Store::open(STORE);
    // Replaces the whole record, so callers that change one field read the record first and write
    // it back with the rest.
    store.set(RECORD, record);
    store.flush();
}

bool Lock::looseTrue(const rt::Value& v) {
    if (v.isBool()) return v.asBool();
    // 1 and 1.0 are true, 2 is not. For text only "1" counts, so "true" is false.
    if (v.isNumeric()) return v.asNumber() == 1;
    if (v.isText()) return v.asText() == "1";
    return false;
}

void Lock::init(const std::string& bundleId, const std::string& version, const std::string& domain) {
    bundleId_ = bundleId;
    version_ = version;
    domain_ = domain;
    load();
}

void Lock::load() {
    rt::Value r = record();
    if (!r.isRecord() || !r.has("isLoading")) reset();
    // An isLoading left at true by a run that ended before its answer leads to a new request here.
    // With a stored true answer nothing is sent and no event follows.
    if (bLoading() || !looseTrue(record()["ver"])) {
        setBLoading(true);
        get_data();
    }
}

bool Lock::check() const {
    rt::Value r = record();
    // load always leaves a record behind, so this is reached only when check comes first.
    if (!r.isRecord()) throw LockCheckError();
    if (bLoading()) return false;
    return looseTrue(r["ver"]);
}

void Lock::reset() { writeRecord(rt::Value(rt::Record{{"isLoading", true}, {"ver", false}})); }

bool Lock::bLoading() const {
    rt::Value r = record();
    const rt::Value& v = r["isLoading"];
    // A record without the field counts as still loading, which makes check answer false.
    return v.isNone() ? true : v.asBool(true);
}

void Lock::setBLoading(bool on) {
    rt::Value r = record();
    if (!r.isRecord()) r = rt::Value::newRecord();
    r["isLoading"] = on;
    writeRecord(r);
}

void Lock::setVer(const rt::Value& ver) {
    rt::Value r = record();
    if (!r.isRecord()) r = rt::Value::newRecord();
    r["ver"] = ver;
    writeRecord(r);
}

std::string Lock::bootUrl() const {
    return "http://boot." + domain_ + "/boot?" + rt::url::query({{"bundleId", bundleId_}, {"version", version_}});
}

void Lock::get_data() {
    dropRequest();
    try {
        request_ = std::make_unique<rt::HttpRequest>(bootUrl());
        rt::HttpRequest* req = request_.get();
        req->addEventListener(rt::ev::COMPLETE, [this, req](rt::Event&) { onAnswer(req->status(), req->response()); });
        req->addEventListener(rt::ev::IO_ERROR, [this](rt::Event&) { onError(); });
        req->addEventListener(rt::ev::SECURITY_ERROR, [this](rt::Event&) { onError(); });
        req->load();
    } catch (const std::exception& e) {
        rt::log::warn(std::string("boot flag: request not sent: ") + e.what());
        request_.reset();
        // Ends the load inside this call: the fail event goes out before get_data returns, and no
        // timer is started.
        onError();
        return;
    }
    // A timer left from an earlier request would cut this one short.
    stopTimer();
    timer_ = rt::setTimeout([this] { onTimeout(); }, LoadUrlTimeoutTime);
}

void Lock::onAnswer(int status, const std::string& text) {
    // Only 200 to 299 is an answer; a 304 or 404 is a failure.
    if (status < 200 || status > 299) {
        onError();
        return;
    }
    rt::Value answer;
    try {
        answer = rt::json::parse(text);
    } catch (const std::exception&) {
        // Nothing is stored: the time-out decides.
        rt::log::record("boot", rt::Record{{"event", "badAnswer"}});
        // isLoading stays true and the timer runs on, so onTimeout later stores false and
        // dispatches LOCK_LOAD_SUCC.
        dropRequest();
        return;
    }
    // JSON of another shape than an object with data1 is a failed request.
    const rt::Value& data1 = std::as_const(answer)["data1"];
    // Only a missing data1 is refused; a data1 of false is a proper answer and is stored.
    if (data1.isUndefined()) {
        rt::log::record("boot", rt::Record{{"event", "badAnswer"}, {"answer", answer.describe()}});
        onError();
        return;
    }
    rt::Value flag = data1;
    rt::Value r = record();
    if (!r.isRecord()) r = rt::Value::newRecord();
    // Stored as it came and judged only on reading: {"data1":"1"} keeps the text "1", which
    // looseTrue accepts.
    r["ver"] = flag;
    r["isLoading"] = false;
    writeRecord(r);
    rt::log::record("boot", rt::Record{{"event", "answer"}, {"data1", flag}});
    // Timer and request are cleared before the event, so that a listener which loads again does
    // not lose its new ones.
    stopTimer();
    dropRequest();
    dispatchEvent(LOCK_LOAD_SUCC);
}

void Lock::onError() {
    rt::Value r = record();
    if (!r.isRecord()) r = rt::Value::newRecord();
    r["isLoading"] = false;
    // A failed request overwrites whatever answer was stored before.
    r["ver"] = false;
    writeRecord(r);
    rt::log::record("boot", rt::Record{{"event", "fail"}});
    stopTimer();
    dropRequest();
    dispatchEvent(LOCK_LOAD_FAIL);
}

void Lock::onTimeout() {
    // The timer has fired, so its id no longer stands for anything that could be cleared.
    timer_ = 0;
    if (!bLoading()) return;
    rt::Value r = record();
    if (!r.isRecord()) r = rt::Value::newRecord();
    r["isLoading"] = false;
    r["ver"] = false;
    writeRecord(r);
    rt::log::record("boot", rt::Record{{"event", "timeout"}});
    // Reported as success although no answer came: a listener has to read check(), which now gives
    // false.
    dispatchEvent(LOCK_LOAD_SUCC);
}

// Called from the request's own handlers: the request goes on the next step.
void Lock::dropRequest() {
    if (!request_) return;
    // Moving empties request_ at once, so requestRunning() is false while the object itself lives
    // until the next step.
    rt::setTimeout([r = std::shared_ptr<rt::HttpRequest>(std::move(request_))] {}, 0);
}

void Lock::stopTimer() {
    if (timer_) rt::clearTimeout(timer_);
    timer_ = 0;
}

void Lock::resetForTest() {
    if (request_) request_->close();
    request_.reset();
    stopTimer();
    removeEventListeners(LOCK_LOAD_SUCC);
    removeEventListeners(LOCK_LOAD_FAIL);
}
