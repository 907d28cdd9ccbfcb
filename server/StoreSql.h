// What the SQLite and PostgreSQL back ends share: the statements whose text is the same in both
// (written with SQLite's ?N parameters; PostgreSQL's $N form is made from them), and the
// handling of the rows they read. Each back end keeps its own upserts, locks and types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/Store.h"

namespace store_sql {

std::int64_t nowMs();

// The unique key cannot hold NULL (SQLite counts NULLs as distinct), so null and text
// resource ids get distinct non-null keys.
std::string resourceKey(const std::optional<std::string>& resourceId);

enum class Sql {
    Balance,        // point, version of uid ?1
    Account,        // point, version, earned, earn_level, earn_date of uid ?1
    GrantRow,       // the grant's ledger row: uid, date, menu id, amount, accepted
    UpdateAccount,  // uid, point, version, earned, earn_level, earn_date
    AddPoints,      // uid, amount: point + amount, version + 1
    LedgerRows,     // date, menu_id, resource_id, add_point, origin of uid ?1, in order
    DeviceKeys,     // id, key_hash, confirmed of uid ?1, in order
    DropOtherKeys,  // uid, the key kept
    PruneKeys,      // uid, how many of its newest keys are kept
    IssuedUid,      // issued_uid of the profile of uid ?1
    FindPush,       // token of package, service, service token, owner
    UpsertPush,     // token, package, service, service token, idfa, locale, tz, tz offset, referrer, updated, owner
    AddAck,         // message id, mediator token, received
    AddReferrer,    // ref, remote, received
    DropTransfers,  // now, uid: the expired ones and the uid's unspent ones
    FindTransfer,   // uid, snapshot, created_ms, expires_ms, spent_ms of code hash ?1
    SpendTransfer,  // code hash, now, spent by
    Profiles,       // the records' lists, in the order they were made
    Registrations,
    Acks,
    Referrers,
    Count
};

enum class Dialect { Sqlite, Postgres };

// The statement's text for the back end: parameters ?N or $N, and the column that orders rows
// as they were inserted (SQLite's rowid, PostgreSQL's id).
const char* sql(Sql statement, Dialect dialect);

// Row handling over a back end's current row `r`, which reads columns by index.
template <class Row>
LedgerEntry ledgerEntry(Row&& r) {
    return LedgerEntry{r.real(0), r.text(1), r.optionalText(2), r.integer(3), r.text(4)};
}

template <class Row>
Account account(Row&& r) {
    return Account{Balance{r.integer(0), r.integer(1)}, r.integer(2), r.real(3), r.real(4)};
}

// The admin dump. `each(statement, fn)` calls fn with every row the statement reads.
template <class Each>
nlohmann::ordered_json records(Each&& each) {
    nlohmann::ordered_json out;
    auto& profiles = out["profiles"] = nlohmann::ordered_json::array();
    each(Sql::Profiles, [&](auto& p) {
        profiles.push_back({{"uid", p.text(0)}, {"issued_uid", p.text(1)}, {"mediator_token", p.text(2)}});
    });
    auto& regs = out["registrations"] = nlohmann::ordered_json::array();
    each(Sql::Registrations, [&](auto& r) {
        regs.push_back({{"token", r.text(0)},
                        {"package_id", r.text(1)},
                        {"service", r.text(2)},
                        {"service_token", r.text(3)},
                        {"idfa", r.text(4)},
                        {"locale", r.text(5)},
                        {"tz", r.text(6)},
                        {"tz_offset", r.integer(7)},
                        {"referrer", r.text(8)},
                        {"uid", r.text(9)}});
    });
    auto& acks = out["acks"] = nlohmann::ordered_json::array();
    each(Sql::Acks, [&](auto& a) {
        nlohmann::ordered_json ack = {{"messageId", a.text(0)}, {"mediatorToken", nullptr}};
        if (auto t = a.optionalText(1)) ack["mediatorToken"] = *t;
        acks.push_back(ack);
    });
    auto& refs = out["referrers"] = nlohmann::ordered_json::array();
    each(Sql::Referrers, [&](auto& f) { refs.push_back({{"ref", f.text(0)}, {"remote", f.text(1)}}); });
    return out;
}

}  // namespace store_sql
