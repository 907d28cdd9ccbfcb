/*
 * Answers HTTP requests through one catch-all entry. Dispatch tries the web files first, unwraps a
 * /svc/ path into a request for the host it names, and lets route pick a handler, check admin
 * requests or apply an injected fault; then it records the outcome. A thread-local flag tells the
 * library's logger hook which requests are already recorded. The route list is read without a
 * lock, so all routes must be added before requests are served. The helpers at the end build the
 * JSON envelopes and check or escape client input.
 */
#include "server/Router.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "server/JsonLimits.h"
#include "server/Listener.h"
#include "server/WebFiles.h"

namespace {

// Whether the dispatcher has logged the request this thread is answering.
thread_local bool t_logged = false;

// An empty body, as when the handler was not run, gives the marker alone.
std::string garble(const std::string& body) { return body.substr(0, body.size() / 2) + "\x7f<<garbled>>"; }

void truncateBody(httplib::Response& res) {
    // With no body there would be nothing to cut, so a short success envelope is used.
    std::string full = res.body.empty() ? std::string("{\"meta\":{\"status\":200}}") : res.body;
    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/json";
    // For the 23 bytes of that envelope this is 11, so the client is left waiting for 12 that
    // never come.
    std::size_t half = full.size() / 2;
    res.body.clear();
    // Headers are a multimap and the content provider adds its own type, so the old one must go
    // first.
    res.headers.erase("Content-Type");
    // Announces the whole length, sends half, then ends the connection.
    res.set_content_provider(full.size(), type, [full, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < half) sink.write(full.data() + offset, half - offset);
        return false;
    });
}

// A request under /svc/<host>/<path> as the request for <path> asked of <host>; none when the
// host part is not a sane host name.
std::optional<httplib::Request> requestForHost(const httplib::Request& req) {
    // "/svc/example.com:80/a/b" gives the host "example.com:80" and the path "/a/b";
    // "/svc/example.com" gives the path "/". Colons and brackets let a port or an IPv6 literal
    // through.
    static const std::regex pattern(R"(/svc/([A-Za-z0-9.:\[\]-]{1,255})(/.*)?)");
    std::smatch m;
    if (!std::regex_match(req.path, m, pattern)) return std::nullopt;
    httplib::Request inner = req;
    inner.path = m[2].matched ? m[2].str() : "/";
    inner.headers.erase("Host");
    inner.headers.emplace("Host", m[1].str());
    // The query is carried over in the target because record() reads it from there.
    auto mark = req.target.find('?');
    inner.target = inner.path + (mark == std::string::npos ? std::string() : req.target.substr(mark));
    return inner;
}

}  // namespace

// Routes are tried in the order added, so where two patterns match the same path and method, the
// earlier one wins.
void Router::add(const std::string& method, const std::string& pattern, RouteHandler handler, bool admin) {
    routes_.push_back(Route{method, std::regex(pattern), std::move(handler), admin});
}

void Router::install(httplib::Server& server) {
    auto entry = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    // HEAD needs no entry of its own: the library passes it to the Get handlers, and route() looks
    // it up as GET.
    server.Get(".*", entry);
    server.Post(".*", entry);
    server.Put(".*", entry);
    server.Patch(".*", entry);
    server.Delete(".*", entry);
    server.Options(".*", entry);
    // Errors the library answers by itself (oversized or malformed requests) get the envelope too.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // An error answer that already has a body or a length is left alone, so envelopes written
        // by handlers pass through unchanged.
        if (!res.body.empty() || res.content_length_ > 0) return httplib::Server::HandlerResponse::Unhandled;
        std::string msg = res.status == 413   ? "request body too large"
                          : res.status == 400 ? "bad request"
                                              : "error " + std::to_string(res.status);
        sendError(res, res.status, msg);
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Takes what runHandler does not: exceptions thrown outside a handler, or of a type not
    // derived from std::exception.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "internal error");
    });
    // Requests the dispatcher has seen are logged before their answer goes out, so that a
    // client's next request finds them; the rest (refused by the library) are logged here.
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (!t_logged) record(req, res.status, std::string());
        // Reset for the thread's next request, which would otherwise be missing from the log if
        // the library refused it.
        t_logged = false;
    });
}

// The exception's text goes to stderr only; the client gets a fixed message in the usual envelope.
void Router::runHandler(const Route& route, const httplib::Request& req, httplib::Response& res,
                        const std::smatch& match) {
    try {
        route.handler(req, res, match);
    } catch (const StoreError& e) {
        std::fprintf(stderr, "maker-services: storage error on %s: %s\n", req.path.c_str(), e.what());
        sendError(res, 500, "storage error");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "maker-services: error on %s: %s\n", req.path.c_str(), e.what());
        sendError(res, 500, "internal error");
    }
}

void Router::record(const httplib::Request& req, int status, const std::string& fault) {
    RequestRecord r;
    r.method = req.method;
    r.path = req.path;
    r.remote = req.remote_addr;
    // The query of the address only: a form body also lands in req.params.
    auto mark = req.target.find('?');
    if (mark != std::string::npos) {
        httplib::Params query;
        httplib::detail::parse_query_text(req.target.substr(mark + 1), query);
        // Of a repeated name the last value stays: "a=1&a=2" is logged with a as "2".
        for (const auto& [key, value] : query) r.query[key] = value;
    }
    r.status = status;
    r.fault = fault;
    r.body = req.body;
    services_.log.record(r);
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res) {
    std::string fault;
    // When the web files answer, neither the routes nor the injected faults are reached.
    if (services_.web && services_.web->answer(req, res)) {
        record(req, res.status, fault);
        t_logged = true;
        return;
    }
    std::optional<httplib::Request> forHost;
    // A path under /svc/ is either unwrapped or refused; it is never matched against the routes as
    // it stands.
    if (req.path.rfind("/svc/", 0) == 0 && !(forHost = requestForHost(req))) {
        sendError(res, 400, "bad host in a service path");
        record(req, res.status, fault);
        t_logged = true;
        return;
    }
    const httplib::Request& asked = forHost ? *forHost : req;
    bool drop = route(asked, res, fault, forHost.has_value());
    record(asked, drop ? 0 : res.status, fault);
    t_logged = true;
    if (drop) Listener::dropCurrentConnection();
}

// The order of the steps matters: lookup, body limits, admin checks, then faults. Admin requests
// return before the fault table is asked, so an injected fault cannot disturb them. A false return
// means the answer is already in `res`, refusals included.
bool Router::route(const httplib::Request& req, httplib::Response& res, std::string& faultName, bool forPage) {
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    const Route* found = nullptr;
    // Tells a path known under another method (405) from one that no pattern matches (404).
    bool pathKnown = false;
    std::smatch match;
    for (const Route& route : routes_) {
        std::smatch m;
        if (!std::regex_match(req.path, m, route.pattern)) continue;
        pathKnown = true;
        if (route.method == method) {
            found = &route;
            // The match holds iterators into req.path, so the request must stay alive and
            // unchanged until the handler returns.
            match = m;
            break;
        }
    }
    if (!found) {
        if (pathKnown) sendError(res, 405, "method not allowed");
        else sendError(res, 404, "unknown path");
        return false;
    }
    // No walk of a request value may meet unbounded nesting.
    if (!req.body.empty()) {
        std::string fault = jsonLimitFault(req.body);
        if (!fault.empty()) {
            sendError(res, 400, fault);
            return false;
        }
    }
    if (found->admin) {
        // Its host is the page's word, not the client's: the admin checks would see a loopback
        // name that no client sent.
        if (forPage) {
            sendError(res, 403, "admin requests only addressed to loopback and not from web pages");
            return false;
        }
        if (admitAdmin(req, res)) runHandler(*found, req, res, match);
        return false;
    }

    std::optional<Fault> fault = services_.faults.take(req.path);
    if (!fault) {
        runHandler(*found, req, res, match);
        return false;
    }
    faultName = faultModeName(fault->mode);
    // The sleep holds the serving thread for the whole delay, and comes before the handler does
    // its work.
    if (fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    // With `process` set, the handler's changes take effect although its answer is then spoiled or
    // dropped; without it, nothing is changed. Delay needs the handler in either case, because the
    // real answer is what it sends late.
    if (fault->process || fault->mode == Fault::Mode::Delay) runHandler(*found, req, res, match);
    switch (fault->mode) {
        case Fault::Mode::Status: sendError(res, fault->status, "injected fault"); break;
        case Fault::Mode::Delay: break;
        case Fault::Mode::Garbled: res.body = garble(res.body); break;
        case Fault::Mode::Truncated: truncateBody(res); break;
        case Fault::Mode::Drop: return true;
    }
    return false;
}

namespace {

// "localhost:8080" is cut at its last colon and "[::1]:8080" after the bracket. A bare "::1" is
// cut to ":" and an unclosed bracket to nothing, so both are refused.
bool isLoopbackHost(const std::string& host) {
    std::string name = host;
    if (!name.empty() && name.front() == '[') {
        name = name.substr(0, name.find(']') + 1);
    } else if (auto colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

}  // namespace

// The admin interface changes what the services answer: it takes requests only from this
// machine, addressed to this machine (no rebound name), from no web page (no Origin), with
// JSON bodies (which a page cannot send across origins without asking first) and the token.
bool Router::admitAdmin(const httplib::Request& req, httplib::Response& res) {
    if (!isLoopback(req.remote_addr)) {
        sendError(res, 403, "admin requests only from loopback");
        return false;
    }
    if (!isLoopbackHost(req.get_header_value("Host")) || req.has_header("Origin")) {
        sendError(res, 403, "admin requests only addressed to loopback and not from web pages");
        return false;
    }
    // An absent header reads as an empty string, so without the first test an empty configured
    // token would be matched by sending none.
    if (services_.adminToken.empty() || !sameSecret(req.get_header_value("X-Admin-Token"), services_.adminToken)) {
        sendError(res, 401, "admin token required");
        return false;
    }
    std::string type = req.get_header_value("Content-Type");
    // "application/json ; charset=utf-8" is cut at the semicolon and then trimmed. Without a
    // semicolon, find gives npos and the whole value is kept.
    std::string media = type.substr(0, type.find(';'));
    while (!media.empty() && media.back() == ' ') media.pop_back();
    if (!req.body.empty() && media != "application/json") {
        sendError(res, 415, "admin requests take JSON bodies only");
        return false;
    }
    return true;
}

// Bytes that are not valid UTF-8 are replaced, since a strict dump would throw while an answer is
// being written.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void sendJson(httplib::Response& res, int status, const Json& value) {
    res.status = status;
    res.set_content(dumpJson(value), "application/json; charset=utf-8");
}

void sendEnvelope(httplib::Response& res, const Json& response) {
    Json body = {{"meta", {{"status", 200}, {"msg", ""}}}};
    // A null leaves the field out altogether, while sendError writes it as an explicit null.
    if (!response.is_null()) body["response"] = response;
    sendJson(res, 200, body);
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, Json{{"meta", {{"status", status}, {"msg", message}}}, {"response", nullptr}});
}

void sendHtml(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
}

// Nesting is not checked here; for handlers, route() has already applied the limits to the body.
std::optional<Json> parseJsonBody(const httplib::Request& req, httplib::Response& res) {
    if (req.body.empty()) {
        sendError(res, 400, "request body is required");
        return std::nullopt;
    }
    try {
        Json body = Json::parse(req.body);
        if (!body.is_object()) {
            sendError(res, 400, "request body must be a JSON object");
            return std::nullopt;
        }
        return body;
    } catch (const Json::parse_error& e) {
        sendError(res, 400, std::string("malformed JSON: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::string> queryParam(const httplib::Request& req, const char* key) {
    if (!req.has_param(key)) return std::nullopt;
    return req.get_param_value(key);
}

std::string requestHost(const httplib::Request& req, int port) {
    std::string host = req.get_header_value("Host");
    // One unexpected character, such as a slash or a quote, rejects the whole header, because
    // requestOrigin puts the result into a URL.
    bool sane = !host.empty() && host.size() <= 255;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            sane = false;
    return sane ? host : "127.0.0.1:" + std::to_string(port);
}

std::string requestOrigin(const httplib::Request& req, const Services& services) {
    return (services.tls ? "https://" : "http://") + requestHost(req, services.port);
}

// Expects a numeric peer address. The last form is how a dual-stack socket reports an IPv4
// loopback peer.
bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

bool isValidUid(const std::string& uid) {
    if (uid.empty() || uid.size() > 128) return false;
    // The cast matters: isalnum is undefined for the negative values that bytes above 127 have
    // where char is signed.
    for (char c : uid)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    // One pass over the source text, so the "&" of an escape just added is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    // Tokens are secrets: taken from the system's entropy source, not a seeded engine.
    static thread_local std::random_device source;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Each byte gives two digits, high half first: 0xaf gives "af", and 16 bytes give 32
        // characters.
        auto b = static_cast<unsigned>(source() & 0xff);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
