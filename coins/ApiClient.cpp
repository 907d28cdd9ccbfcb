/*
 * Sends JSON requests and turns each reply into one callback holding either the decoded envelope
 * or an error text. callApi files the request and its callback in requests_ under a new id. Both
 * events of the request lead to finish, which takes the entry out and has replyError judge the
 * body.
 */
#include "coins/ApiClient.h"

#include <utility>

#include "runtime/Json.h"

ApiClient::ApiClient(std::string prefix) : apiUrlPrefix(std::move(prefix)) {}

ApiClient::~ApiClient() = default;

void ApiClient::callApi(const std::string& path, const std::optional<rt::Value>& data, Callback callback) {
    auto request = std::make_unique<rt::HttpRequest>(apiUrlPrefix + path);
    request->headers = headers;
    if (data) {
        request->method = "POST";
        request->contentType = "application/json";
        request->body = rt::json::stringify(*data);
    }
    // The handlers carry the id rather than a pointer, so an event whose entry is gone is simply
    // ignored by finish.
    const std::uint64_t id = nextId_++;
    request->addEventListener(rt::ev::COMPLETE, [this, id](rt::Event&) { finish(id, true); });
    request->addEventListener(rt::ev::IO_ERROR, [this, id](rt::Event&) { finish(id, false); });
    // Taken before the move below: the request stays at its place on the heap while its owner goes
    // into the map. The entry must exist before load(), or finish could not find it.
    rt::HttpRequest& r = *request;
    requests_.emplace(id, Call{std::move(request), std::move(callback)});
    r.load();
}

void ApiClient::finish(std::uint64_t id, bool loaded) {
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    // The request is dropped here, inside its own event; the runtime allows that. The
    // callback runs last, as it may destroy this client.
    Call call = std::move(it->second);
    requests_.erase(it);
    // The body is copied out before the request that holds it is destroyed.
    std::string body = loaded ? call.request->response() : std::string();
    call.request.reset();

    rt::Value reply;
    std::optional<std::string> error = loaded ? replyError(body, &reply) : std::optional<std::string>("load_error");
    if (error) reply = rt::Value();
    if (call.callback) call.callback(reply, error);
}

std::optional<std::string> ApiClient::replyError(const std::string& body, rt::Value* decoded) {
    rt::Value v;
    try {
        v = rt::json::parse(body);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    const rt::Value& meta = std::as_const(v)["meta"];
    if (!meta.isRecord()) return std::string("Unknown error");
    const rt::Value& status = meta["status"];
    if (!status.isNumeric() || status.asNumber() != 200) {
        const std::string& msg = meta["msg"].asText();
        return msg.empty() ? std::string("Unknown error") : msg;
    }
    if (decoded) *decoded = std::move(v);
    return std::nullopt;
}
