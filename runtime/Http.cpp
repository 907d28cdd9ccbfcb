/*
 * Sends HTTP requests through a replaceable transport and reports their outcome as events. load()
 * enters the request in a map of active ones and starts a transfer; errors it finds itself are
 * kept for the next pump, so they too arrive after load() has returned. The pump, run by a loop
 * poller or by http::pump(), advances the transports and then calls step(), which leads to
 * finish() when a transfer is over. load() and close() raise epoch_, by which finish() can tell
 * that a handler has changed the request.
 */
#include "runtime/Http.h"

#include <algorithm>
#include <cctype>
#include <map>

#ifdef __EMSCRIPTEN__
#include "runtime/web/WebHttp.h"
#else
#include "runtime/HttpCurl.h"
#endif
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Net.h"
#include "runtime/NetworkInfo.h"

namespace rt {

// The map holds plain pointers and owns nothing; close() and finish() take a request out. Ids
// count up from 1, so requests are stepped in the order they were loaded, and 0 marks an idle one.
struct HttpPump {
    static std::map<std::uint64_t, HttpRequest*>& active() {
        static std::map<std::uint64_t, HttpRequest*> m;
        return m;
    }
    static std::uint64_t nextId() {
        static std::uint64_t id = 0;
        return ++id;
    }
    // Adds one poller for all requests; its second function tells whether there is anything to
    // poll for.
    static void ensurePoller() {
        static bool added = false;
        if (added) return;
        added = true;
        Loop::instance().addPoller([] { run(); }, [] { return !active().empty(); });
    }
    static void run() {
        // A handler may call http::pump() while requests are being stepped; the inner call returns
        // at once.
        static bool running = false;
        if (running || active().empty()) return;
        running = true;
        // Every transport with a transfer in flight, also one replaced since it started.
        std::vector<std::shared_ptr<HttpTransport>> transports;
        // A copy of the ids, because handlers change the map during the stepping. A request loaded
        // by a handler waits for the next run.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, req] : active()) {
            ids.push_back(id);
            if (req->transport_ && std::find(transports.begin(), transports.end(), req->transport_) == transports.end())
                transports.push_back(req->transport_);
        }
        for (auto& t : transports) t->pump();
        double now = Loop::instance().now();
        for (auto id : ids) {
            auto it = active().find(id);  // handlers may have closed or destroyed others
            if (it != active().end()) it->second->step(now);
        }
        running = false;
    }
};

namespace {

// custom marks a transport given by setTransport(), which setCaBundle() must not throw away.
struct TransportSlot {
    std::shared_ptr<HttpTransport> current;
    bool custom = false;
    std::string caBundle;
};

TransportSlot& slot() {
    static TransportSlot s;
    return s;
}

std::shared_ptr<HttpTransport> currentTransport() {
    TransportSlot& s = slot();
#ifdef __EMSCRIPTEN__
    if (!s.current) s.current = makeFetchTransport();
#else
    if (!s.current) s.current = makeCurlTransport(s.caBundle);
#endif
    return s.current;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Entries have libcurl's CONNECT_TO form, host:port: followed by the mapped address. The request's
// own port comes first, then 80 and 443 without repeats: port 8080 gives three entries, port 443
// gives two. Bracketed IPv6 hosts are not mapped here.
std::vector<std::string> connectToFor(const http::UrlParts& parts) {
    if (parts.host.empty() || parts.host.front() == '[') return {};
    auto address = net::resolveConnectTo(parts.host);
    if (!address) return {};
    std::vector<std::string> entries;
    std::vector<int> ports{parts.port, 80, 443};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (std::find(ports.begin(), ports.begin() + static_cast<long>(i), ports[i]) !=
            ports.begin() + static_cast<long>(i))
            continue;
        entries.push_back(parts.host + ":" + std::to_string(ports[i]) + ":" + *address);
    }
    return entries;
}

bool isLoopbackName(const std::string& host) {
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1";
}

// Where the request really goes: a host mapped elsewhere (connect-to) goes to that address.
bool goesToLoopback(const http::UrlParts& parts) {
    if (auto mapped = net::resolveConnectTo(parts.host)) {
        try {
            return isLoopbackName(net::splitAddress(*mapped).host);
        } catch (const std::exception&) {
            // An address that cannot be split counts as being off this machine, so the header is
            // dropped, not sent.
            return false;
        }
    }
    return isLoopbackName(parts.host);
}

// Credentials never cross the network in the clear: on plain http to a host off this
// machine an Authorization header is dropped, with a warning.
void dropCredentialsInTheClear(HttpHeaders& headers, const http::UrlParts& parts) {
    if (parts.scheme != "http" || goesToLoopback(parts)) return;
    // Header names ignore case, so "AUTHORIZATION" is found too.
    auto isAuthorization = [](const std::pair<std::string, std::string>& h) {
        return lower(h.first) == "authorization";
    };
    auto kept = std::remove_if(headers.begin(), headers.end(), isAuthorization);
    if (kept == headers.end()) return;
    headers.erase(kept, headers.end());
    log::warn("Authorization header dropped: plain http to " + parts.host + " would send it in the clear");
}

}  // namespace

HttpRequest::HttpRequest(std::string u) : url(std::move(u)) {}

// Closing takes the plain pointer out of the pump's map, which would otherwise outlive the object.
HttpRequest::~HttpRequest() { close(); }

// A transfer still under way is dropped first, logged as closed and without an event. Any early
// return below leaves pendingError_ set and no transfer, and the next step() reports it.
void HttpRequest::load() {
    close();
    ++epoch_;
    id_ = HttpPump::nextId();
    HttpPump::active()[id_] = this;
    HttpPump::ensurePoller();
    response_.clear();
    status_ = 0;
    lastActivity_ = 0;
    lastActiveAt_ = Loop::instance().now();
    // The log keeps its own copy, so changing the method or url before the end does not alter the
    // record of what was asked.
    logMethod_ = method;

    auto parts = http::parseUrl(url);
    logUrl_ = parts ? http::loggableUrl(*parts) : std::string();
    if (!parts) {
        pendingError_ = "unsupported address: only absolute http and https addresses can be requested";
        return;
    }
    if (method != "GET" && method != "POST") {
        pendingError_ = "unsupported method \"" + method + "\"";
        return;
    }
    // A script that switched every interface off has taken the device off the network.
    if (NetworkInfo::instance().scripted() && !NetworkInfo::instance().anyActive()) {
        pendingError_ = "network is unreachable: every network interface is off";
        return;
    }
    HttpExchange ex;
    ex.method = method;
    ex.url = url;
    if (method == "POST") {
        ex.body = body;
        ex.contentType = contentType;
    }
    ex.headers = headers;
    // Works on the exchange's copy; the request keeps its header for a later load() over https.
    dropCredentialsInTheClear(ex.headers, *parts);
    ex.connectTo = connectToFor(*parts);
    ex.idleTimeoutMs = idleTimeoutMs > 0 ? idleTimeoutMs : 0;
    ex.maxResponseBytes = maxResponseBytes;
    transport_ = currentTransport();
    transfer_ = transport_->start(ex);
}

void HttpRequest::close() {
    // Raised even for an idle request. While handlers run, finish() has already set id_ to 0, so a
    // close() from a handler returns on the next line and this change is its only trace.
    ++epoch_;
    if (id_ == 0) return;
    HttpPump::active().erase(id_);
    id_ = 0;
    transfer_.reset();
    transport_.reset();
    pendingError_.clear();
    log::record("http", Record{{"method", logMethod_}, {"url", logUrl_}, {"status", 0}, {"result", "closed"}});
}

// Any change of the activity counter restarts the idle time. The transfer's state is checked
// before the timeout, so one that has just finished is not reported as timed out. With a limit of
// 5000 ms and the last activity at 12000, the first step at 17000 or later fails.
void HttpRequest::step(double nowMs) {
    if (!pendingError_.empty()) {
        finish(false, pendingError_);
        return;
    }
    if (!transfer_) return;
    std::uint64_t activity = transfer_->activity();
    if (activity != lastActivity_) {
        lastActivity_ = activity;
        lastActiveAt_ = nowMs;
    }
    switch (transfer_->state()) {
        case HttpTransfer::State::Done: finish(true, {}); return;
        case HttpTransfer::State::Failed: finish(false, transfer_->error()); return;
        case HttpTransfer::State::Running: break;
    }
    if (idleTimeoutMs > 0 && nowMs - lastActiveAt_ >= idleTimeoutMs)
        finish(false,
               "timed out: nothing received for " + std::to_string(static_cast<long long>(idleTimeoutMs)) + " ms");
}

void HttpRequest::finish(bool ok, std::string error) {
    int status = transfer_ ? transfer_->status() : 0;
    std::string answer = ok && transfer_ ? transfer_->body() : std::string();
    // The event's text carries the address; the log entry has a url field of its own and gets the
    // bare error.
    std::string text = error + (logUrl_.empty() ? "" : " (" + logUrl_ + ")");
    // Everything is read from the transfer before it is released, and the request leaves the map
    // before any event, so a handler can call load() again straight away.
    HttpPump::active().erase(id_);
    id_ = 0;
    transfer_.reset();
    transport_.reset();
    pendingError_.clear();
    status_ = status;
    response_ = std::move(answer);

    Record entry{{"method", logMethod_}, {"url", logUrl_}, {"status", status}, {"result", ok ? "complete" : "ioError"}};
    if (!ok) entry.set("error", error);
    log::record("http", entry);

    // A handler may close, reload or destroy this request; then nothing more is delivered.
    std::weak_ptr<char> alive = alive_;
    std::uint64_t epoch = epoch_;
    // Status 0 means no answer came, as with errors found in load(), and then no status event is
    // sent.
    if (status > 0) {
        HttpStatusEvent e(ev::HTTP_STATUS, status);
        dispatchEvent(e);
        // The order of the two tests matters: once the object is destroyed, epoch_ must not be
        // read.
        if (alive.expired() || epoch_ != epoch) return;
    }
    if (ok) {
        dispatchEvent(ev::COMPLETE);
    } else {
        ErrorEvent e(ev::IO_ERROR, text, kIoErrorId);
        dispatchEvent(e);
    }
}

namespace http {

// Null returns to the built-in transport, made again at the next use. Transfers under way keep the
// old one alive through their request's transport_.
void setTransport(std::shared_ptr<HttpTransport> t) {
    TransportSlot& s = slot();
    s.custom = t != nullptr;
    s.current = std::move(t);
}

HttpTransport& transport() { return *currentTransport(); }

std::size_t activeCount() { return HttpPump::active().size(); }

void pump() { HttpPump::run(); }

// The path is remembered even while a custom transport is in place, and serves if the built-in one
// comes back.
void setCaBundle(const std::string& path) {
    TransportSlot& s = slot();
    s.caBundle = path;
    if (!s.custom) s.current.reset();  // the next request makes a transport with the new bundle
}

std::optional<UrlParts> parseUrl(const std::string& url) { return url::parse(url); }

// Uses the scheme, host and path, plus a port that was written out, so other parts of the address
// stay out of the log.
std::string loggableUrl(const UrlParts& p) {
    std::string s = p.scheme + "://" + p.host;
    if (p.explicitPort) s += ":" + std::to_string(p.port);
    return s + p.path;
}

}  // namespace http
}  // namespace rt
