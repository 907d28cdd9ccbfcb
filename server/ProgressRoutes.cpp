// Progress that moves with the player: a backup keeps a snapshot of the game's progress under a
// one-use transfer code; a restore on another device answers it once and moves the coins.
#include "server/Access.h"
#include "server/Router.h"

namespace {

Grant initialGrant(const Json& content) {
    std::string id = content["point"].value("initialMenuId", std::string("initial"));
    return Grant{id, menuAmounts(content).at(id)};
}

// The uid of the body, or none (answered 400).
std::optional<std::string> bodyUid(const Json& body, httplib::Response& res) {
    const Json& uid = body.value("uid", Json());
    if (!uid.is_string() || uid.get<std::string>().empty()) {
        sendError(res, 400, "uid is required");
        return std::nullopt;
    }
    if (!isValidUid(uid.get<std::string>())) {
        sendError(res, 400, "invalid uid");
        return std::nullopt;
    }
    return uid.get<std::string>();
}

void backupProgress(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto body = parseJsonBody(req, res);
    if (!body) return;
    auto uid = bodyUid(*body, res);
    if (!uid) return;
    const Json& progress = body->value("progress", Json());
    if (!progress.is_object()) return sendError(res, 400, "progress must be an object");
    // A backup carries the uid's coins away: only the device holding the uid's key makes one,
    // never one that merely knows the uid of a device that has no key yet.
    const std::string key = deviceKeyFromHeader(req.get_header_value("Authorization"));
    if (key.empty()) return sendError(res, 401, "a device key is required");
    if (s.store.authorize(*uid, key, false).kind != KeyAccess::Kind::Granted ||
        s.store.authorize(*uid, "", false).kind != KeyAccess::Kind::Refused)
        return sendError(res, 401, "this uid belongs to another device");
    if (!quotas(s.options).backups.take(req.remote_addr))
        return sendError(res, 429, "too many backups from this address");
    std::string code = s.store.backup(*uid, dumpJson(progress), s.options.transferLifetimeMs);
    sendEnvelope(res, Json{{"code", code}, {"expiresInMs", s.options.transferLifetimeMs}});
}

void restoreProgress(Services& s, const httplib::Request& req, httplib::Response& res) {
    // Counted before anything is looked at, answered or not: a code is not found by trying many.
    if (!quotas(s.options).restores.take(req.remote_addr))
        return sendError(res, 429, "too many restore attempts from this address");
    auto body = parseJsonBody(req, res);
    if (!body) return;
    auto uid = bodyUid(*body, res);
    if (!uid) return;
    const Json& code = body->value("code", Json());
    if (!code.is_string()) return sendError(res, 400, "code is required");
    if (normalizeTransferCode(code.get<std::string>()).empty())
        return sendError(res, 400, "a transfer code is 12 letters and digits");
    std::string issuedKey;
    if (!authorizeRequest(s, req, res, *uid, true, issuedKey)) return;
    auto content = s.content.snapshot();
    TransferOutcome out = s.store.restore(code.get<std::string>(), *uid, initialGrant(*content));
    switch (out.kind) {
        case TransferOutcome::Kind::Unknown: return sendError(res, 404, "unknown transfer code");
        case TransferOutcome::Kind::Spent: return sendError(res, 410, "this transfer code has been used");
        case TransferOutcome::Kind::Expired: return sendError(res, 410, "this transfer code has expired");
        case TransferOutcome::Kind::Restored: break;
    }
    Json progress = Json::parse(out.snapshot, nullptr, false);
    if (progress.is_discarded()) progress = Json::object();
    Json response = {{"progress", progress},
                     {"moved", out.moved},
                     {"point", out.balance.point},
                     {"pointVersion", out.balance.version}};
    if (!issuedKey.empty()) response["deviceKey"] = issuedKey;
    sendEnvelope(res, response);
}

}  // namespace

void addProgressRoutes(Router& router, Services& s) {
    router.add(
        "POST", "/progress/backup",
        [&s](const httplib::Request& req, httplib::Response& res, const std::smatch&) { backupProgress(s, req, res); });
    router.add("POST", "/progress/restore",
               [&s](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                   restoreProgress(s, req, res);
               });
}
