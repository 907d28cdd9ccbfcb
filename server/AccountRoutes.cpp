// The profile service and the push API.
#include "server/Access.h"
#include "server/Router.h"

namespace {

// Cuts one run of hex digits at 8, 12, 16 and 20. It needs at least 20 digits, as substr throws
// past the end; 32 digits give the usual 8-4-4-4-12 layout.
std::string newUuid() {
    std::string hex = randomHex(16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// An optional text field: absent or null gives "", another type is an error.
bool optionalText(const Json& body, const char* key, std::string& out, httplib::Response& res) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return true;
    if (!it->is_string()) {
        sendError(res, 400, std::string(key) + " must be a text");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// The uid and the body are checked before authorizeRequest, since that call may count a new user
// against the address and issue a key; a malformed request must do neither.
void createProfile(Services& s, const httplib::Request& req, httplib::Response& res, const std::string& uid) {
    if (!isValidUid(uid)) return sendError(res, 400, "invalid uid");
    auto body = parseJsonBody(req, res);
    if (!body) return;
    auto token = body->find("mediator_token");
    // The key has to be present, but null is accepted and reaches the store as an empty text.
    if (token == body->end()) return sendError(res, 400, "mediator_token is required");
    if (!token->is_string() && !token->is_null()) return sendError(res, 400, "mediator_token must be a text");
    std::string issuedKey;
    if (!authorizeRequest(s, req, res, uid, true, issuedKey)) return;
    auto content = s.content.snapshot();
    // A fresh uid is offered only when the content sets profile.issueUid. The answer carries the
    // uid the store returns, which need not be the one offered here.
    bool issue = content->contains("profile") && (*content)["profile"].value("issueUid", false);
    std::string issued = issue ? newUuid() : uid;
    std::string result = s.store.createProfile(uid, token->is_string() ? token->get<std::string>() : "", issued);
    Json response = {{"uid", result}};
    // The key is the asking uid's, also when the service issued another uid.
    if (!issuedKey.empty()) response["deviceKey"] = issuedKey;
    sendEnvelope(res, response);
}

void registerPush(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto body = parseJsonBody(req, res);
    if (!body) return;
    PushRegistration r;
    if (!optionalText(*body, "package_id", r.packageId, res)) return;
    // Absent, null and "" all end up empty here, so this one test covers the three.
    if (r.packageId.empty()) return sendError(res, 400, "package_id is required");
    std::string gcm, apns;
    // optionalText has already answered when it fails, and || stops at the first failure, so only
    // one error is written.
    if (!optionalText(*body, "gcm_token", gcm, res) || !optionalText(*body, "apns_token", apns, res)) return;
    if (!gcm.empty() && !apns.empty()) return sendError(res, 400, "only one of gcm_token and apns_token");
    // Having neither token is allowed: the service is then "none" with an empty serviceToken.
    r.service = !gcm.empty() ? "gcm" : !apns.empty() ? "apns" : "none";
    r.serviceToken = !gcm.empty() ? gcm : apns;
    if (!optionalText(*body, "idfa", r.idfa, res) || !optionalText(*body, "locale", r.locale, res) ||
        !optionalText(*body, "tz", r.tz, res) || !optionalText(*body, "referrer", r.referrer, res))
        return;
    auto offset = body->find("tz_offset");
    if (offset != body->end() && !offset->is_null()) {
        // The type is tested first because get throws on a value that is not a number. The limit
        // is 50400 seconds either way: 32400 passes, 50401 is refused.
        if (!offset->is_number_integer() || offset->get<long long>() < -14 * 3600 ||
            offset->get<long long>() > 14 * 3600)
            return sendError(res, 400, "tz_offset must be whole seconds within 14 hours");
        r.tzOffset = offset->get<long long>();
    }
    // A player's registration is its own: it is found, and kept, under its uid only.
    if (!optionalText(*body, "uid", r.ownerUid, res)) return;
    if (!r.ownerUid.empty() && !isValidUid(r.ownerUid)) return sendError(res, 400, "invalid uid");
    std::string issuedKey;
    // A registration without a uid skips the key check and gets no deviceKey in its answer.
    if (!r.ownerUid.empty() && !authorizeRequest(s, req, res, r.ownerUid, true, issuedKey)) return;
    Quotas& q = quotas(s.options);
    // The random token is a proposal; the answer uses the one the store gives back. An empty
    // result is answered as over quota.
    auto token = s.store.registerPush(r, randomHex(16), [&] { return q.registrations.take(req.remote_addr); });
    if (!token) return sendError(res, 429, "too many registrations from this address");
    Json answer = {{"meta", {{"status", 200}, {"msg", ""}}}, {"token", *token}};
    if (!issuedKey.empty()) answer["deviceKey"] = issuedKey;
    sendJson(res, 200, answer);
}

void receiveAck(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto body = parseJsonBody(req, res);
    if (!body) return;
    auto id = body->find("messageId");
    // Whole numbers and non-empty texts are accepted, so 42 and "42" name the same message, while
    // 4.5, null and "" are refused.
    if (id == body->end() || !(id->is_string() || id->is_number_integer()) ||
        (id->is_string() && id->get<std::string>().empty()))
        return sendError(res, 400, "messageId is required");
    std::string messageId = id->is_string() ? id->get<std::string>() : std::to_string(id->get<long long>());
    std::string mediator;
    if (!optionalText(*body, "mediatorToken", mediator, res)) return;
    // optionalText gives "" for an absent, a null and an empty token alike. This second look keeps
    // them apart: an explicit "" is recorded as a text, the others as nullopt.
    bool hasMediator = body->contains("mediatorToken") && (*body)["mediatorToken"].is_string();
    s.store.recordAck(messageId, hasMediator ? std::optional<std::string>(mediator) : std::nullopt);
    sendJson(res, 200, Json{{"meta", {{"status", 200}, {"msg", ""}}}});
}

}  // namespace

// The handlers hold s by reference, so the services must outlive the router. The pattern [^/]+
// keeps the uid to a single path segment.
void addAccountRoutes(Router& router, Services& s) {
    router.add("POST", "/user/create/([^/]+)",
               [&s](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
                   createProfile(s, req, res, m[1].str());
               });
    router.add(
        "POST", "/register\\.php",
        [&s](const httplib::Request& req, httplib::Response& res, const std::smatch&) { registerPush(s, req, res); });
    router.add("POST", "/receive\\.php", [&s](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
        receiveAck(s, req, res);
    });
}
