// A scripted transport for tests of code that makes requests: it records every request and
// answers from routes set beforehand, or leaves it open until the test answers it (an open
// request that is never answered runs into its idle time-out on the loop's clock).
// Answers arrive on the loop's next step, as real ones do.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Http.h"

namespace rt {

struct FakeHttpSlot;

class FakeHttpTransport : public HttpTransport {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string error;  // non-empty: the transfer fails with this text (after the status, if any)

        static Reply failure(std::string text, int status = 0) { return Reply{status, {}, std::move(text)}; }
    };

    // Installs a fresh fake as the transport of new requests and returns it.
    static std::shared_ptr<FakeHttpTransport> install();

    // Answers every later request whose URL starts with urlPrefix; the longest prefix wins.
    void route(const std::string& urlPrefix, Reply reply);
    void route(const std::string& urlPrefix, int status, std::string body) {
        route(urlPrefix, Reply{status, std::move(body), {}});
    }
    void clearRoutes();

    // Every request made, oldest first.
    const std::vector<HttpExchange>& sent() const { return sent_; }
    void clearSent();
    // The last request whose URL starts with urlPrefix, or null.
    const HttpExchange* lastSent(const std::string& urlPrefix = {}) const;

    // Answers the request sent()[index] if it is still open; false when it is not.
    bool answer(std::size_t index, Reply reply);
    bool answer(std::size_t index, int status, std::string body) {
        return answer(index, Reply{status, std::move(body), {}});
    }
    std::size_t openCount() const;

    std::unique_ptr<HttpTransfer> start(const HttpExchange& exchange) override;
    void pump() override;

private:
    const Reply* routeFor(const std::string& url) const;

    std::vector<std::pair<std::string, Reply>> routes_;
    std::vector<HttpExchange> sent_;
    std::vector<std::shared_ptr<FakeHttpSlot>> slots_;  // parallel to sent_
};

}  // namespace rt
