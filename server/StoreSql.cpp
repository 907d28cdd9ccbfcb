/*
 * Turns one list of SQL texts into the wording of each back end and hands them out by enum value.
 * On the first request both dialects are filled in and kept for the rest of the run, and later
 * calls are plain lookups. The list is indexed by the enum's value, so its texts have to stand in
 * the same order as the enumerators. The clock and the resource key used when rows are written are
 * here too.
 */
#include "server/StoreSql.h"

#include <array>
#include <cctype>
#include <chrono>
#include <string_view>

namespace store_sql {
namespace {

// "{order}" stands for the column of insertion order.
constexpr std::array<const char*, static_cast<std::size_t>(Sql::Count)> kStatements = {
    "SELECT point, version FROM users WHERE uid = ?1",
    "SELECT point, version, earned, earn_level, earn_date FROM users WHERE uid = ?1",
    "INSERT INTO ledger(uid, date, menu_id, resource_id, resource_key, add_point, origin, accepted_ms) "
    "VALUES(?1, ?2, ?3, NULL, 'grant', ?4, 'grant', ?5)",
    "UPDATE users SET point = ?2, version = ?3, earned = ?4, earn_level = ?5, earn_date = ?6 WHERE uid = ?1",
    "UPDATE users SET point = point + ?2, version = version + 1 WHERE uid = ?1",
    "SELECT date, menu_id, resource_id, add_point, origin FROM ledger WHERE uid = ?1 ORDER BY id",
    "SELECT id, key_hash, confirmed FROM device_keys WHERE uid = ?1 ORDER BY id",
    "DELETE FROM device_keys WHERE uid = ?1 AND id <> ?2",
    "DELETE FROM device_keys WHERE uid = ?1 AND id NOT IN "
    "(SELECT id FROM device_keys WHERE uid = ?1 ORDER BY id DESC LIMIT ?2)",
    "SELECT issued_uid FROM profiles WHERE uid = ?1",
    "SELECT token FROM push_registrations WHERE package_id = ?1 AND service = ?2 AND service_token = ?3 "
    "AND owner_uid = ?4",
    "INSERT INTO push_registrations(token, package_id, service, service_token, idfa, locale, tz, "
    "tz_offset, referrer, updated_ms, owner_uid) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(token) DO UPDATE SET idfa = excluded.idfa, locale = excluded.locale, tz = excluded.tz, "
    "tz_offset = excluded.tz_offset, referrer = excluded.referrer, updated_ms = excluded.updated_ms",
    "INSERT INTO push_acks(message_id, mediator_token, received_ms) VALUES(?1, ?2, ?3)",
    "INSERT INTO referrers(ref, remote, received_ms) VALUES(?1, ?2, ?3)",
    "DELETE FROM transfers WHERE expires_ms <= ?1 OR (uid = ?2 AND spent_ms IS NULL)",
    "SELECT uid, snapshot, created_ms, expires_ms, spent_ms FROM transfers WHERE code_hash = ?1",
    "UPDATE transfers SET snapshot = NULL, spent_ms = ?2, spent_by = ?3 WHERE code_hash = ?1",
    "SELECT uid, issued_uid, mediator_token FROM profiles ORDER BY created_ms, {order}",
    "SELECT token, package_id, service, service_token, idfa, locale, tz, tz_offset, referrer, owner_uid "
    "FROM push_registrations ORDER BY updated_ms, {order}",
    "SELECT message_id, mediator_token FROM push_acks ORDER BY id",
    "SELECT ref, remote FROM referrers ORDER BY id",
};

// Copies the text and changes two things on the way: the parameter mark for PostgreSQL and the
// order column for both.
std::string fill(const char* text, Dialect dialect) {
    const std::string order = dialect == Dialect::Sqlite ? "rowid" : "id";
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Only the mark is replaced and the digits follow as ordinary characters, so ?11 becomes
        // $11. Looking at p[1] stays in bounds, since at worst it is the closing zero.
        if (*p == '?' && dialect == Dialect::Postgres && std::isdigit(static_cast<unsigned char>(p[1]))) {
            out += '$';
        } else if (std::string_view(p).starts_with("{order}")) {
            out += order;
            // The mark is 7 characters long: 6 are skipped here and the loop's own step takes the
            // seventh.
            p += std::string_view("{order}").size() - 1;
        } else {
            out += *p;
        }
    }
    return out;
}

using Filled = std::array<std::string, kStatements.size()>;

Filled fillAll(Dialect dialect) {
    Filled out;
    for (std::size_t i = 0; i < kStatements.size(); ++i) out[i] = fill(kStatements[i], dialect);
    return out;
}

}  // namespace

// Wall-clock milliseconds since the Unix epoch, so the value can jump when the system clock is
// set.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string resourceKey(const std::optional<std::string>& resourceId) {
    // The prefix keeps a resource really named "null" apart from a missing one: "s:null" against
    // "null". For the same reason no resource id can produce the key 'grant' that GrantRow uses.
    return resourceId ? "s:" + *resourceId : "null";
}

const char* sql(Sql statement, Dialect dialect) {
    // Function-local statics are initialised once even when threads race, and the strings do not
    // change afterwards, so the pointers returned stay valid.
    static const Filled sqlite = fillAll(Dialect::Sqlite);
    static const Filled postgres = fillAll(Dialect::Postgres);
    return (dialect == Dialect::Sqlite ? sqlite : postgres)[static_cast<std::size_t>(statement)].c_str();
}

}  // namespace store_sql
