// HTTP client: GET of a text and POST of a body, delivered as events on the main loop.
//
// A request runs on a transport (libcurl's multi interface by default; a scripted fake in
// tests). One loop poller drives every transfer without blocking and delivers, in order:
// HTTP_STATUS (when the server's status arrived), then COMPLETE (the whole body arrived,
// whatever the status) or IO_ERROR (refused, name not found, TLS, time-out, response too
// large, bad address). Nothing is ever delivered from inside load().
//
// Idle time-out: a request fails when nothing has moved for idleTimeoutMs, measured on the
// loop's clock. Under the virtual clock of headless runs that clock moves only when the
// driver advances it, so advancing it past the time-out fails a request whose real reply
// has not been read yet; a driver that wants real replies pumps them (pump(), activeCount())
// before moving the clock. libcurl's own low-speed limit is set too, as a backstop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Events.h"
#include "runtime/Url.h"

namespace rt {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What a transport is asked to send.
struct HttpExchange {
    std::string method;  // "GET" or "POST"
    std::string url;
    std::string body;         // POST only
    std::string contentType;  // POST only
    HttpHeaders headers;
    std::vector<std::string> connectTo;  // "HOST:PORT:ADDR:PORT" entries
    double idleTimeoutMs = 0;            // 0: none
    std::size_t maxResponseBytes = 0;
};

// One transfer in flight; destroying it cancels it.
class HttpTransfer {
public:
    enum class State { Running, Done, Failed };
    virtual ~HttpTransfer() = default;
    virtual State state() const = 0;
    virtual int status() const = 0;  // 0 until a status arrived
    virtual const std::string& body() const = 0;
    virtual const std::string& error() const = 0;  // when Failed
    // Grows whenever bytes move either way; the idle timer restarts on every change.
    virtual std::uint64_t activity() const = 0;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::unique_ptr<HttpTransfer> start(const HttpExchange& exchange) = 0;
    // Moves every transfer on as far as it can without waiting.
    virtual void pump() = 0;
};

class HttpRequest : public EventDispatcher {
public:
    static constexpr double kDefaultIdleTimeoutMs = 30000;
    static constexpr std::size_t kDefaultMaxResponseBytes = 4u << 20;
    static constexpr int kIoErrorId = 2032;

    explicit HttpRequest(std::string url = {});
    ~HttpRequest() override;  // cancels a request in flight, with no event

    std::string url;
    std::string method = "GET";
    std::string body;
    std::string contentType = "application/x-www-form-urlencoded";
    HttpHeaders headers;
    double idleTimeoutMs = kDefaultIdleTimeoutMs;  // 0: wait forever
    std::size_t maxResponseBytes = kDefaultMaxResponseBytes;

    // Sends the request as the fields are now; a request in flight is closed first.
    void load();
    // Cancels the request in flight, if any; no event follows. Safe at any moment,
    // also from inside this request's own event handlers.
    void close();

    bool loading() const { return id_ != 0; }
    // The body of the last completed answer.
    const std::string& response() const { return response_; }
    // The status of the last answer, 0 when none arrived.
    int status() const { return status_; }

private:
    friend struct HttpPump;
    void step(double nowMs);
    void finish(bool ok, std::string error);  // by value: the text may live in the transfer

    std::uint64_t id_ = 0;     // in flight while non-zero
    std::uint64_t epoch_ = 0;  // moves on every load() and close()
    std::shared_ptr<HttpTransport> transport_;
    std::unique_ptr<HttpTransfer> transfer_;
    std::string pendingError_;  // refused before sending; delivered on the next step
    std::string logMethod_, logUrl_;
    std::uint64_t lastActivity_ = 0;
    double lastActiveAt_ = 0;
    std::string response_;
    int status_ = 0;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

namespace http {

// The transport new requests use; nullptr restores the libcurl transport.
void setTransport(std::shared_ptr<HttpTransport> transport);
HttpTransport& transport();

// Requests in flight, and one round of the poller outside the loop (for drivers that wait
// for real replies before moving a virtual clock).
std::size_t activeCount();
void pump();

// A certificate bundle for the libcurl transport instead of the system's (peers are
// always verified). Empty: the system's.
void setCaBundle(const std::string& path);

using UrlParts = url::Parts;
// Only absolute http and https addresses; anything else gives nullopt (see url::parse).
std::optional<UrlParts> parseUrl(const std::string& url);
// The address without user info, query or fragment, as requests are logged.
std::string loggableUrl(const UrlParts& parts);

}  // namespace http
}  // namespace rt
