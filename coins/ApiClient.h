// One JSON request to the point service and the decoding of its reply envelope
// ({"meta":{"status","msg"},"response":...}).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/Http.h"
#include "runtime/Value.h"

class ApiClient {
public:
    // Either the decoded reply (the whole envelope) and no error, or no reply and an error text.
    using Callback = std::function<void(const rt::Value& reply, const std::optional<std::string>& error)>;

    explicit ApiClient(std::string apiUrlPrefix = {});
    // Requests still in flight are cancelled; their callbacks never run.
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    std::string apiUrlPrefix;
    // Sent with every request (the device key).
    rt::HttpHeaders headers;

    // GET when `data` is none, otherwise a POST of `data` as JSON ("application/json").
    // `callback` runs exactly once, on a later step of the loop, unless this client is
    // destroyed first.
    void callApi(const std::string& path, const std::optional<rt::Value>& data, Callback callback);

    std::size_t inFlight() const { return requests_.size(); }

    // The error of a reply body, or none for a success: the JSON decoder's message, "Unknown
    // error" without `meta`, `meta.msg` when `meta.status` is not 200.
    static std::optional<std::string> replyError(const std::string& body, rt::Value* decoded);

private:
    void finish(std::uint64_t id, bool loaded);

    struct Call {
        std::unique_ptr<rt::HttpRequest> request;
        Callback callback;
    };
    std::map<std::uint64_t, Call> requests_;
    std::uint64_t nextId_ = 1;
};
