// The admin interface for tests and demos (loopback only): faults, recent requests,
// ledgers, stored records and content patches.
#include "server/Router.h"

namespace {

using Req = const httplib::Request&;
using Res = httplib::Response&;
using Params = const std::smatch&;

Json faultList(Services& s) {
    Json list = Json::array();
    for (const Fault& f : s.faults.list()) list.push_back(f.toJson());
    return list;
}

// Takes either one fault as the body itself or several under "faults", and answers with the whole
// table as it then stands.
void setFault(Services& s, Req req, Res res) {
    auto body = parseJsonBody(req, res);
    if (!body) return;
    try {
        Json specs = body->contains("faults") ? (*body)["faults"] : Json::array({*body});
        if (!specs.is_array()) return sendError(res, 400, "faults must be a list");
        std::vector<Fault> parsed;
        // Every spec is parsed before the first is set, so one bad entry leaves the table as it
        // was. When two entries share a path, the later one replaces the earlier.
        for (const Json& spec : specs) parsed.push_back(faultFromJson(spec));
        for (Fault& f : parsed) s.faults.set(std::move(f));
    } catch (const std::invalid_argument& e) {
        return sendError(res, 400, e.what());
    }
    sendEnvelope(res, Json{{"faults", faultList(s)}});
}

// Without a limit up to 200 entries are asked for; without a path the log gets an empty filter.
void requests(Services& s, Req req, Res res) {
    std::size_t limit = 200;
    if (auto text = queryParam(req, "limit")) {
        char* end = nullptr;
        long long n = std::strtoll(text->c_str(), &end, 10);
        // The end pointer must reach the closing zero, so "20x" is refused although strtoll reads
        // 20 from it. The empty text needs its own test because there the end is reached at once.
        if (text->empty() || *end != '\0' || n < 1) return sendError(res, 400, "limit must be a positive number");
        limit = static_cast<std::size_t>(n);
    }
    sendEnvelope(res, Json{{"requests", s.log.recent(queryParam(req, "path").value_or(""), limit)}});
}

void ledger(Services& s, Req req, Res res) {
    auto uid = queryParam(req, "uid");
    if (!uid || !isValidUid(*uid)) return sendError(res, 400, "uid is required");
    // The balance is asked for first because it tells an unknown user, answered with 404, from a
    // known one whose ledger is empty.
    auto balance = s.store.balance(*uid, false, Grant{});
    if (!balance) return sendError(res, 404, "unknown user");
    Json entries = Json::array();
    int logs = 0, refused = 0;
    // "count" covers only entries of origin "log" and "refused" only those of origin "refused".
    // Entries of another origin are listed but counted in neither, so the two need not add up to
    // the list's length.
    for (const LedgerEntry& e : s.store.ledger(*uid)) {
        if (e.origin == "log") ++logs;
        if (e.origin == "refused") ++refused;
        entries.push_back({{"date", e.date},
                           {"menu_id", e.menuId},
                           {"resource_id", e.resourceId ? Json(*e.resourceId) : Json()},
                           {"add_point", e.addPoint},
                           {"origin", e.origin}});
    }
    sendEnvelope(res, Json{{"uid", *uid},
                           {"point", balance->point},
                           {"pointVersion", balance->version},
                           {"count", logs},
                           {"refused", refused},
                           {"entries", entries}});
}

void patchContent(Services& s, Req req, Res res) {
    bool reset = queryParam(req, "reset").value_or("0") == "1";
    Json patch = Json::object();
    // An empty body is accepted only with reset=1. The patch is then {} and the content goes back
    // to that of the start; with reset=1 and a body, the body is merged over the start content
    // instead of the current one.
    if (!req.body.empty() || !reset) {
        auto body = parseJsonBody(req, res);
        if (!body) return;
        patch = *body;
    }
    try {
        // A patch that fails validation throws before anything is replaced, so after a 400 the
        // earlier content is still in force.
        s.content.patch(patch, reset);
    } catch (const ContentError& e) {
        return sendError(res, 400, e.what());
    }
    // The snapshot's temporary pointer lives until the call ends, which keeps the document alive
    // while it is sent even if another patch replaces it.
    sendEnvelope(res, *s.content.snapshot());
}

}  // namespace

void addAdminRoutes(Router& router, Services& s) {
    router.add(
        "POST", "/_admin/fault", [&s](Req req, Res res, Params) { setFault(s, req, res); }, true);
    router.add(
        "GET", "/_admin/faults",
        [&s](Req, Res res, Params) {
            sendEnvelope(res, Json{{"faults", faultList(s)}});
        },
        true);
    router.add(
        "POST", "/_admin/clear",
        [&s](Req, Res res, Params) {
            s.faults.clear();
            s.log.clear();
            sendEnvelope(res, Json::object());
        },
        true);
    router.add(
        "GET", "/_admin/requests", [&s](Req req, Res res, Params) { requests(s, req, res); }, true);
    router.add(
        "GET", "/_admin/ledger", [&s](Req req, Res res, Params) { ledger(s, req, res); }, true);
    // The records go through maskSecrets before they leave the server; keep that call when
    // changing this route.
    router.add(
        "GET", "/_admin/records", [&s](Req, Res res, Params) { sendEnvelope(res, maskSecrets(s.store.records())); },
        true);
    router.add(
        "GET", "/_admin/content", [&s](Req, Res res, Params) { sendEnvelope(res, *s.content.snapshot()); }, true);
    router.add(
        "POST", "/_admin/content", [&s](Req req, Res res, Params) { patchContent(s, req, res); }, true);
}
