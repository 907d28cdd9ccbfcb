/*
 * Runs HTTP requests that own themselves through a static list. start() fills a Running entry,
 * lists it and loads it; the COMPLETE or IO_ERROR listener builds the outcome and hands it to
 * finish(), which takes the entry off the list and calls the callback. Being on the list is what
 * makes a request live: pending() counts it, and cancelAll() empties it.
 */
#include "services/ServiceRequest.h"

#include <algorithm>
#include <vector>

#include "runtime/Http.h"

namespace {

struct Running {
    std::unique_ptr<rt::HttpRequest> request;
    ServiceRequest::Done done;
    std::weak_ptr<const void> owner;
    // An empty weak_ptr and one whose owner has gone both report expired(), so this flag tells "no
    // owner given" from "owner gone".
    bool hasOwner = false;
};

// Never destroyed: requests may still be running when statics go.
std::vector<std::shared_ptr<Running>>& running() {
    static auto* list = new std::vector<std::shared_ptr<Running>>;
    return *list;
}

void finish(Running* r, const ServiceOutcome& outcome) {
    auto& list = running();
    auto it = std::find_if(list.begin(), list.end(), [r](const auto& p) { return p.get() == r; });
    // An entry already off the list has been answered or cancelled, so a second event cannot call
    // the callback again.
    if (it == list.end()) return;
    std::shared_ptr<Running> self = *it;  // the request goes when this handler returns
    // Erased before the callback runs, so the callback may start new requests, which change this
    // list, and pending() no longer counts this one.
    list.erase(it);
    bool heard = !self->hasOwner || !self->owner.expired();
    if (heard && self->done) self->done(outcome);
}

}  // namespace

void ServiceRequest::start(const std::string& method, const std::string& url, const std::string& body,
                           double idleTimeoutMs, Done done, std::weak_ptr<const void> owner,
                           const rt::HttpHeaders& headers) {
    auto r = std::make_shared<Running>();
    r->request = std::make_unique<rt::HttpRequest>(url);
    r->done = std::move(done);
    // Must be read before the next line moves the owner away.
    r->hasOwner = !owner.expired();
    r->owner = std::move(owner);
    rt::HttpRequest& req = *r->request;
    req.method = method;
    if (method == "POST") {
        req.body = body;
        req.contentType = "application/json";
    }
    req.idleTimeoutMs = idleTimeoutMs;
    req.headers = headers;
    // The listeners belong to the request, which belongs to the entry; a shared_ptr captured here
    // would form a cycle and keep the entry alive for good.
    Running* raw = r.get();
    req.addEventListener(rt::ev::COMPLETE, [raw](rt::Event&) {
        ServiceOutcome o;
        o.ok = true;
        o.status = raw->request->status();
        o.body = raw->request->response();
        finish(raw, o);
    });
    req.addEventListener(rt::ev::IO_ERROR, [raw](rt::Event& e) {
        ServiceOutcome o;
        o.status = raw->request->status();
        if (auto* err = e.as<rt::ErrorEvent>()) o.error = err->text;
        finish(raw, o);
    });
    // Listed before load(), because finish() ignores an outcome whose entry it cannot find.
    running().push_back(r);
    req.load();
}

void ServiceRequest::postJson(const std::string& url, const std::string& json, double idleTimeoutMs, Done done,
                              std::weak_ptr<const void> owner, const rt::HttpHeaders& headers) {
    start("POST", url, json, idleTimeoutMs, std::move(done), std::move(owner), headers);
}

void ServiceRequest::get(const std::string& url, double idleTimeoutMs, Done done, std::weak_ptr<const void> owner) {
    start("GET", url, {}, idleTimeoutMs, std::move(done), std::move(owner));
}

std::size_t ServiceRequest::pending() { return running().size(); }

void ServiceRequest::cancelAll() {
    // The entries are destroyed when this local goes, by which time the shared list is already
    // empty.
    auto list = std::move(running());
    running().clear();
}
