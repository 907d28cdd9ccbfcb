// The point service: the menu with the balance, and the upload of consume logs.
#include <chrono>
#include <cmath>

#include "server/Access.h"
#include "server/Router.h"

namespace {

// Answers the two point requests: one lists the menus with the user's balance, the other takes a
// batch of consume logs and returns the new balance. Both check the input first, then authorize
// the request for its uid, and pass on a device key if one was issued on the way. Amounts, limits
// and the starting grant come from a content snapshot taken once per request, so one answer does
// not mix two states of the content. Balances live in the store, which applies the logs. The
// starting grant's id must be among the menu amounts, as at() throws otherwise.
Grant initialGrant(const Json& content) {
    std::string id = content["point"].value("initialMenuId", std::string("initial"));
    return Grant{id, menuAmounts(content).at(id)};
}

bool autoCreate(const Json& content) { return content["point"].value("autoCreateUsers", true); }

// A limit the content leaves out keeps the default that EarnLimits gives it; without a "limits"
// object all three do.
EarnLimits earnLimits(const Json& content) {
    EarnLimits l;
    const Json& limits = content["point"].value("limits", Json::object());
    l.maxEarned = limits.value("maxEarned", l.maxEarned);
    l.burst = limits.value("burst", l.burst);
    l.perMinute = limits.value("perMinute", l.perMinute);
    return l;
}

// How far ahead of this server's clock a log's date may lie (clocks of devices drift).
double futureSkewMs(const Json& content) {
    // The fallback of 300000 ms is five minutes.
    return content["point"].value("limits", Json::object()).value("futureSkewMs", 300000.0);
}

double nowMs() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

Json balanceJson(const Balance& b) { return Json{{"point", b.point}, {"pointVersion", b.version}}; }

// The balance is looked up before authorization because whether the uid is known decides if a
// device key may be issued to it.
void getConsumeMenus(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto uid = queryParam(req, "uid");
    if (!uid || uid->empty()) return sendError(res, 400, "uid is required");
    if (!isValidUid(*uid)) return sendError(res, 400, "invalid uid");
    std::string lang = queryParam(req, "lang").value_or("ja");
    auto content = s.content.snapshot();
    // A uid the service has not seen is answered as it would start, without storing anything.
    auto balance = s.store.balance(*uid, false, Grant{});
    std::string issuedKey;
    // On false the handler adds nothing to `res` and leaves the answer as authorizeRequest left
    // it.
    if (!authorizeRequest(s, req, res, *uid, balance.has_value(), issuedKey)) return;
    if (!balance) {
        if (!autoCreate(*content)) return sendError(res, 404, "unknown user");
        // The starting amount at version 1, made up for this answer alone; the store is not
        // touched.
        balance = Balance{initialGrant(*content).amount, 1};
    }
    Json menus = Json::array();
    for (const Json& m : (*content)["point"]["menus"])
        menus.push_back(
            {{"menu_id", m["menu_id"]}, {"name", localizedText(m["name"], lang)}, {"add_point", m["add_point"]}});
    Json response = {{"menus", menus}};
    // Puts point and pointVersion beside "menus" at the top level of the answer.
    response.update(balanceJson(*balance));
    if (!issuedKey.empty()) response["deviceKey"] = issuedKey;
    sendEnvelope(res, response);
}

// Malformed input ends the whole request with a 400 before anything is applied, since the store
// gets the batch only after the loop. A well-formed log that cannot count is marked as refused and
// stays in the batch. An empty list is accepted and still reaches the store.
void addConsumeLog(Services& s, const httplib::Request& req, httplib::Response& res) {
    auto body = parseJsonBody(req, res);
    if (!body) return;
    // A missing key reads as null here, so it fails the type check like a value of the wrong type.
    const Json& uid = (*body)["uid"];
    if (!uid.is_string() || uid.get<std::string>().empty()) return sendError(res, 400, "uid is required");
    if (!isValidUid(uid.get<std::string>())) return sendError(res, 400, "invalid uid");
    const Json& logs = (*body)["logs"];
    if (!logs.is_array()) return sendError(res, 400, "logs must be a list");

    auto content = s.content.snapshot();
    auto amounts = menuAmounts(*content);
    const Grant grant = initialGrant(*content);
    // Worked out once, so every log in the batch is held to the same moment. With the clock at
    // 1000000 and a skew of 300000, a date of 1300000 still counts and 1300001 is refused.
    const double latest = nowMs() + futureSkewMs(*content);
    std::vector<ConsumeLog> batch;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const Json& log = logs[i];
        std::string where = "logs[" + std::to_string(i) + "]";
        if (!log.is_object()) return sendError(res, 400, where + " must be an object");
        const Json& date = log.value("date", Json());
        if (!date.is_number() || !std::isfinite(date.get<double>()) || date.get<double>() < 0)
            return sendError(res, 400, where + ".date must be a number of milliseconds");
        const Json& menuId = log.value("menu_id", Json());
        if (!menuId.is_string()) return sendError(res, 400, where + ".menu_id must be a text");
        const Json& resource = log.value("resource_id", Json());
        if (!resource.is_null() && !resource.is_string())
            return sendError(res, 400, where + ".resource_id must be a text or null");
        // Refused one by one, so that the device's queue moves on: an item the menu no longer
        // has, the service's own grant, and a date still to come.
        auto amount = amounts.find(menuId.get<std::string>());
        // The lookup result is tested first, and a refused log gets the amount 0 below, so
        // `amount` is not dereferenced when the menu id was not found.
        bool refused =
            amount == amounts.end() || menuId.get<std::string>() == grant.menuId || date.get<double>() > latest;
        batch.push_back(
            ConsumeLog{date.get<double>(), menuId.get<std::string>(),
                       resource.is_null() ? std::nullopt : std::optional<std::string>(resource.get<std::string>()),
                       refused ? 0 : amount->second, refused});
    }

    std::string issuedKey;
    // With automatic creation an unknown uid may get a key too, as applyLogs is then allowed to
    // create the user. The store is asked only when creation is off.
    bool mayIssue = autoCreate(*content) || s.store.balance(uid.get<std::string>(), false, Grant{});
    if (!authorizeRequest(s, req, res, uid.get<std::string>(), mayIssue, issuedKey)) return;
    // Runs after authorization, so a request that fails it changes no balance.
    BatchOutcome out =
        s.store.applyLogs(uid.get<std::string>(), batch, autoCreate(*content), grant, earnLimits(*content));
    switch (out.kind) {
        case BatchOutcome::Kind::UnknownUser: return sendError(res, 404, "unknown user");
        case BatchOutcome::Kind::Applied: break;
    }
    Json response = balanceJson(out.balance);
    response["refused"] = out.refused;
    if (!issuedKey.empty()) response["deviceKey"] = issuedKey;
    sendEnvelope(res, response);
}

}  // namespace

// The handlers hold `s` by reference, so the services must outlive the router.
void addPointRoutes(Router& router, Services& s) {
    router.add("GET", "/point/getConsumeMenus",
               [&s](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                   getConsumeMenus(s, req, res);
               });
    router.add(
        "POST", "/point/addConsumeLog",
        [&s](const httplib::Request& req, httplib::Response& res, const std::smatch&) { addConsumeLog(s, req, res); });
}
