// The PostgreSQL back end, for several server processes over one database: a pool of
// connections, parameterised statements only, a user's row locked (SELECT ... FOR UPDATE)
// while its balance changes, the ledger's unique key deciding what was answered before, and
// transactions retried on a serialization failure or deadlock.
#include "server/Store.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <mutex>
#include <thread>

#include "server/StoreSql.h"

namespace {

using store_sql::nowMs;
using store_sql::resourceKey;
using store_sql::Sql;

// The pointer stays valid for the whole run, because the texts sit in a static table that is
// filled on first use. That also lets the two constants below call this during static
// initialisation.
const char* sql(Sql statement) { return store_sql::sql(statement, store_sql::Dialect::Postgres); }

// The shared reads that keep the rows they read locked until the transaction ends.
const std::string kLockAccount = std::string(sql(Sql::Account)) + " FOR UPDATE";
// restoreTransfer reads through this, so a second restore of the same code waits here and then
// sees spent_ms already set.
const std::string kLockTransfer = std::string(sql(Sql::FindTransfer)) + " FOR UPDATE";

// Seventeen significant digits bring a double back unchanged, which matters because date is part
// of the ledger's unique key: 0.1 is sent as 0.10000000000000001, and a log sent again gives the
// same text and so the same key.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A failure worth running the whole transaction again: another transaction won a race.
class RetryError : public StoreError {
public:
    using StoreError::StoreError;
};

using Param = std::optional<std::string>;

// Owns one PGresult and reads its cells, which arrive as text because Session::run asks for text
// format. Rows and columns count from 0.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    // The source is emptied so that the result is cleared once; PQclear does nothing on null.
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(r_); }
    // Rows an INSERT, UPDATE or DELETE touched.
    long affected() const { return std::strtol(PQcmdTuples(r_), nullptr, 10); }
    // libpq gives an empty string for NULL, so this is the one way to tell a NULL from an empty
    // text.
    bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }
    std::optional<std::string> optionalText(int row, int col) const {
        if (isNull(row, col)) return std::nullopt;
        return text(row, col);
    }
    // A NULL cell reads as 0 here, so a column that may be NULL, such as spent_ms, has to be
    // tested with isNull first.
    std::int64_t integer(int row, int col) const { return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10); }
    double real(int row, int col) const { return std::strtod(PQgetvalue(r_, row, col), nullptr); }

private:
    PGresult* r_;
};

// One row of a result, read by column as the shared row handling reads it.
class Row {
public:
    // Keeps a reference, not a copy: the Result has to outlive the Row.
    Row(const Result& r, int row) : r_(r), row_(row) {}
    std::string text(int col) const { return r_.text(row_, col); }
    std::optional<std::string> optionalText(int col) const { return r_.optionalText(row_, col); }
    std::int64_t integer(int col) const { return r_.integer(row_, col); }
    double real(int col) const { return r_.real(row_, col); }

private:
    const Result& r_;
    int row_;
};

// One connection of the pool, for the length of one transaction.
class Session {
public:
    // Borrows the connection; transaction() acquires it before and releases it after.
    explicit Session(PGconn* c) : c_(c) {}

    // Sends one statement with its parameters apart from the text, $1 being the first in the list.
    // An empty optional becomes a null pointer, which libpq sends as SQL NULL. The pointers lead
    // into the caller's list, which lives until the call returns. No parameter types are given, so
    // the server infers them from the statement.
    Result run(const char* sql, std::initializer_list<Param> params = {}) {
        std::vector<const char*> values;
        for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
        return check(
            PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    }
    // Several statements of our own, without parameters.
    void script(const char* sql) { check(PQexec(c_, sql)); }

private:
    // Takes ownership of the raw result: it is either wrapped in a Result or cleared before the
    // throw. A null result counts as a failure too, since PQresultStatus reports a fatal error for
    // it.
    Result check(PGresult* r) {
        ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Result(r);
        // The SQLSTATE belongs to the result, so it is copied before PQclear frees it. It is
        // missing when the failure did not come from the server, as with a dropped connection.
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string code = state ? state : "";
        std::string msg = PQerrorMessage(c_);
        PQclear(r);
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        // 40001 serialization failure, 40P01 deadlock; a lost connection is tried again on a fresh one.
        if (code == "40001" || code == "40P01" || PQstatus(c_) != CONNECTION_OK) throw RetryError(msg);
        // Other failures, such as a broken constraint or bad SQL, would fail the same way again,
        // so transaction() passes them on without a retry.
        throw StoreError(msg);
    }

    PGconn* c_;
};

// Run at every start, so each statement has to be harmless when its object exists; IF NOT EXISTS
// does not alter a table that is already there. A ledger row references users, so the user must be
// inserted first. In profiles and push_registrations the id is not the key but records the order
// of insertion, which the dump uses to break ties.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  uid TEXT PRIMARY KEY,
  point BIGINT NOT NULL,
  version BIGINT NOT NULL,
  created_ms BIGINT NOT NULL,
  earned BIGINT NOT NULL DEFAULT 0,
  earn_level DOUBLE PRECISION NOT NULL DEFAULT 0,
  earn_date DOUBLE PRECISION NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS ledger(
  id BIGSERIAL PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES users(uid),
  date DOUBLE PRECISION NOT NULL,
  menu_id TEXT NOT NULL,
  resource_id TEXT,
  resource_key TEXT NOT NULL,
  add_point BIGINT NOT NULL,
  origin TEXT NOT NULL,
  accepted_ms BIGINT NOT NULL,
  UNIQUE(uid, date, menu_id, resource_key));
CREATE TABLE IF NOT EXISTS device_keys(
  id BIGSERIAL PRIMARY KEY,
  uid TEXT NOT NULL,
  key_hash TEXT NOT NULL,
  confirmed BOOLEAN NOT NULL,
  issued_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS device_keys_by_uid ON device_keys(uid);
CREATE TABLE IF NOT EXISTS profiles(
  id BIGSERIAL,
  uid TEXT PRIMARY KEY,
  issued_uid TEXT NOT NULL,
  mediator_token TEXT NOT NULL,
  created_ms BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS push_registrations(
  id BIGSERIAL,
  token TEXT PRIMARY KEY,
  package_id TEXT NOT NULL,
  service TEXT NOT NULL,
  service_token TEXT NOT NULL,
  idfa TEXT NOT NULL,
  locale TEXT NOT NULL,
  tz TEXT NOT NULL,
  tz_offset BIGINT NOT NULL,
  referrer TEXT NOT NULL,
  updated_ms BIGINT NOT NULL,
  owner_uid TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS push_by_device ON push_registrations(package_id, service, service_token, owner_uid);
CREATE TABLE IF NOT EXISTS push_acks(
  id BIGSERIAL PRIMARY KEY,
  message_id TEXT NOT NULL,
  mediator_token TEXT,
  received_ms BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS transfers(
  code_hash TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  snapshot TEXT,
  created_ms BIGINT NOT NULL,
  expires_ms BIGINT NOT NULL,
  spent_ms BIGINT,
  spent_by TEXT);
CREATE INDEX IF NOT EXISTS transfers_by_uid ON transfers(uid);
CREATE TABLE IF NOT EXISTS referrers(
  id BIGSERIAL PRIMARY KEY,
  ref TEXT NOT NULL,
  remote TEXT NOT NULL,
  received_ms BIGINT NOT NULL);
)sql";

// Each public method wraps its work in transaction(), which borrows a connection for that time, so
// threads share the pool but not a connection. What must hold between processes rests on row
// locks, advisory locks and unique keys in the database, not on mutex_.
class PostgresBackend final : public StorageBackend {
public:
    PostgresBackend(std::string uri, int connections);
    // Closes the idle connections; one that is lent out is not in the list, so no call may still
    // be running.
    ~PostgresBackend() override {
        for (PGconn* c : idle_) PQfinish(c);
    }

    std::optional<Balance> loadBalance(const std::string& uid) override;
    std::optional<Balance> createUser(const std::string& uid, const Grant& grant) override;
    BatchOutcome applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create, const Grant& grant,
                           const EarnLimits& limits) override;
    std::vector<LedgerEntry> ledger(const std::string& uid) override;
    KeyAccess::Kind checkKey(const std::string& uid, const std::string& presentedHash, bool mayIssue,
                             const std::string& newKeyHash, const Admit& admitNewUid, bool& issued) override;
    std::string createProfile(const std::string& uid, const std::string& mediatorToken,
                              const std::string& issuedUid) override;
    std::optional<std::string> registerPush(const PushRegistration& registration, const std::string& newToken,
                                            const Admit& admitNewRow) override;
    void recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken) override;
    void recordReferrer(const std::string& ref, const std::string& remote) override;
    bool storeTransfer(const std::string& codeHash, const std::string& uid, const std::string& snapshot,
                       std::int64_t nowMs, std::int64_t expiresMs) override;
    TransferOutcome restoreTransfer(const std::string& codeHash, const std::string& uid, const Grant& grant,
                                    std::int64_t nowMs) override;
    nlohmann::ordered_json records() override;

private:
    PGconn* connect();
    PGconn* acquire();
    void release(PGconn* c);

    // Runs `work` in one transaction on a pooled connection, again (a few times) when another
    // transaction won a race or the connection was lost.
    template <class Work>
    auto transaction(Work&& work) -> decltype(work(std::declval<Session&>()));

    std::string uri_;
    int max_;
    // Connections idle, lent out or being opened; never above max_.
    int open_ = 0;
    // Used as a stack: the connection returned last is lent first.
    std::vector<PGconn*> idle_;
    // Guards open_ and idle_. It is not held while connecting or while a statement runs.
    std::mutex mutex_;
    std::condition_variable freed_;
};

// Needs a reachable database: the first transaction opens the first connection, and a failure
// leaves the constructor as a StoreError.
PostgresBackend::PostgresBackend(std::string uri, int connections) : uri_(std::move(uri)), max_(connections) {
    // With a limit of 0, acquire() would wait for ever.
    if (max_ < 1) max_ = 1;
    // Several processes may start at once: the schema is made under a lock of the database.
    transaction([](Session& s) {
        // The lock ends with the transaction, so a second process waits here until the first has
        // committed the tables and then finds them in place.
        s.run("SELECT pg_advisory_xact_lock(7230561)");
        s.script(kSchema);
        // transaction() keeps the work's result in a variable across COMMIT, so the work cannot
        // return void.
        return 0;
    });
}

PGconn* PostgresBackend::connect() {
    PGconn* c = PQconnectdb(uri_.c_str());
    // PQstatus reports a null connection as bad, so running out of memory ends up here as well.
    if (PQstatus(c) != CONNECTION_OK) {
        std::string msg = c ? PQerrorMessage(c) : "out of memory";
        // A failed attempt still leaves an object that has to be freed, and its message is copied
        // first.
        PQfinish(c);
        while (!msg.empty() && msg.back() == '\n') msg.pop_back();
        // A plain StoreError, thrown outside the try block of transaction(), so a failed connect
        // is not retried.
        throw StoreError("cannot connect to PostgreSQL: " + msg);
    }
    // Quiets the notices that CREATE ... IF NOT EXISTS raises for objects that exist. The setting
    // belongs to the connection, so once per connect is enough.
    PGresult* r = PQexec(c, "SET client_min_messages = warning");
    PQclear(r);
    return c;
}

PGconn* PostgresBackend::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits until a connection is idle or there is room to open one; the predicate is checked
    // again after every wake-up.
    freed_.wait(lock, [this] { return !idle_.empty() || open_ < max_; });
    if (!idle_.empty()) {
        PGconn* c = idle_.back();
        idle_.pop_back();
        return c;
    }
    // The place is taken before the lock is dropped, so that connecting does not hold up other
    // threads and the limit still holds. With max_ 4 and open_ 3, one caller raises it to 4 and
    // connects while the next one waits.
    ++open_;
    lock.unlock();
    try {
        return connect();
    } catch (...) {
        // Gives the place back and wakes a waiter, who may now try to connect; otherwise each
        // failed connect would shrink the pool for good.
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
    }
}

void PostgresBackend::release(PGconn* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reused only when it is alive and outside a transaction. If a ROLLBACK did not get through,
    // the connection is closed here instead of passing its open transaction to the next borrower.
    if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
        idle_.push_back(c);
    } else {
        PQfinish(c);
        --open_;
    }
    // Both branches give a waiter something to go on with: an idle connection or room for a new
    // one.
    freed_.notify_one();
}

// The work may run up to five times, so it must set afresh whatever it writes outside itself, as
// checkKey does with issued. A normal return commits, even an early one; an exception rolls back.
template <class Work>
auto PostgresBackend::transaction(Work&& work) -> decltype(work(std::declval<Session&>())) {
    for (int attempt = 1;; ++attempt) {
        PGconn* c = acquire();
        Session s(c);
        try {
            // Inside the try, so a pooled connection that died while idle shows up here as a
            // RetryError, is closed by release(), and the next attempt takes another.
            s.run("BEGIN");
            auto result = work(s);
            // COMMIT can fail as well, so the result is handed out only after it has succeeded.
            s.run("COMMIT");
            release(c);
            return result;
        } catch (const RetryError& e) {
            // Sent with PQexec and not through the session, because a failing ROLLBACK must not
            // throw from the handler; release() looks at the state the connection is left in.
            PQclear(PQexec(c, "ROLLBACK"));
            release(c);
            // The fifth failure goes out as a plain StoreError.
            if (attempt >= 5) throw StoreError(e.what());
            // Waits 5, 10, 15 and then 20 ms, with the connection already returned so that others
            // can use it.
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 5));
        } catch (...) {
            // Also reached when a callback inside the work throws; the exception is passed on
            // unchanged after the rollback.
            PQclear(PQexec(c, "ROLLBACK"));
            release(c);
            throw;
        }
    }
}

// Creates the user with its grant unless it exists; true when created.
bool insertUser(Session& s, const std::string& uid, const Grant& grant) {
    std::int64_t now = nowMs();
    Result user = s.run(
        "INSERT INTO users(uid, point, version, created_ms) VALUES($1, $2, 1, $3) "
        "ON CONFLICT (uid) DO NOTHING",
        {uid, std::to_string(grant.amount), std::to_string(now)});
    // The user was there already, perhaps made by another process a moment ago: no second grant is
    // booked.
    if (user.affected() == 0) return false;
    // Comes after the user because of the foreign key. The grant is in the starting balance
    // already, so this row only accounts for it.
    s.run(sql(Sql::GrantRow),
          {uid, number(static_cast<double>(now)), grant.menuId, std::to_string(grant.amount), std::to_string(now)});
    return true;
}

// Reads without a lock; an unknown uid gives nullopt.
std::optional<Balance> PostgresBackend::loadBalance(const std::string& uid) {
    return transaction([&](Session& s) -> std::optional<Balance> {
        Result r = s.run(sql(Sql::Balance), {uid});
        if (r.rows() == 0) return std::nullopt;
        return Balance{r.integer(0, 0), r.integer(0, 1)};
    });
}

std::optional<Balance> PostgresBackend::createUser(const std::string& uid, const Grant& grant) {
    return transaction([&](Session& s) -> std::optional<Balance> {
        insertUser(s, uid, grant);
        // Read back and not built from the grant, because the user may have existed with another
        // balance. Either way there is a row to read.
        Result r = s.run(sql(Sql::Balance), {uid});
        return Balance{r.integer(0, 0), r.integer(0, 1)};
    });
}

// Judges the logs one by one against an account kept in memory and writes that account once at the
// end. The row lock taken first keeps the stored account from changing in between. Sending a batch
// again is harmless, since its rows meet the ledger's unique key and count as duplicates.
BatchOutcome PostgresBackend::applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                                        const Grant& grant, const EarnLimits& limits) {
    return transaction([&](Session& s) {
        BatchOutcome out;
        if (create) insertUser(s, uid, grant);
        // The row lock holds every other process's batch for this user until this one commits.
        Result row = s.run(kLockAccount.c_str(), {uid});
        // Happens when create is false and the uid is not known.
        if (row.rows() == 0) {
            out.kind = BatchOutcome::Kind::UnknownUser;
            return out;
        }
        Account account = store_sql::account(Row(row, 0));
        const std::string accepted = std::to_string(nowMs());
        for (const ConsumeLog& log : logs) {
            // A trial copy: account takes it over only once the log's row is really inserted, so a
            // duplicate or refused log leaves no trace in the running account.
            Account next = account;
            bool refused = !admitLog(log, limits, next);
            // A refused log is stored too, with 0 points and origin "refused". Its key is then
            // taken, so the same log sent later counts as a duplicate and cannot be accepted after
            // all.
            Result insert = s.run(
                "INSERT INTO ledger(uid, date, menu_id, resource_id, resource_key, add_point, origin, accepted_ms) "
                "VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (uid, date, menu_id, resource_key) DO NOTHING",
                {uid, number(log.date), log.menuId, log.resourceId, resourceKey(log.resourceId),
                 std::to_string(refused ? 0 : log.addPoint), std::string(refused ? "refused" : "log"), accepted});
            if (insert.affected() == 0) {
                ++out.duplicates;
            } else if (refused) {
                ++out.refused;
            } else {
                account = next;
                ++out.applied;
            }
        }
        // The version rises once per batch, not per log: one applied, one refused and one
        // duplicate log take version 3 to 4. A batch of nothing but duplicates leaves the user's
        // row as it was.
        if (out.applied > 0 || out.refused > 0) {
            ++account.balance.version;
            s.run(sql(Sql::UpdateAccount),
                  {uid, std::to_string(account.balance.point), std::to_string(account.balance.version),
                   std::to_string(account.earned), number(account.earnLevel), number(account.earnDate)});
        }
        out.balance = account.balance;
        return out;
    });
}

// Rows come in the order they were booked; an unknown uid gives an empty list.
std::vector<LedgerEntry> PostgresBackend::ledger(const std::string& uid) {
    return transaction([&](Session& s) {
        Result r = s.run(sql(Sql::LedgerRows), {uid});
        std::vector<LedgerEntry> rows;
        for (int i = 0; i < r.rows(); ++i) rows.push_back(store_sql::ledgerEntry(Row(r, i)));
        return rows;
    });
}

// Decides in two steps: a plain read settles Grant and Refuse, while Confirm and Issue go on to a
// second transaction that takes a lock and decides anew, since the keys may have changed in
// between.
KeyAccess::Kind PostgresBackend::checkKey(const std::string& uid, const std::string& presentedHash, bool mayIssue,
                                          const std::string& newKeyHash, const Admit& admitNewUid, bool& issued) {
    issued = false;
    auto readKeys = [&](Session& s) {
        Result r = s.run(sql(Sql::DeviceKeys), {uid});
        std::vector<StoredKey> keys;
        // PostgreSQL writes a boolean as "t" or "f" in text format.
        for (int i = 0; i < r.rows(); ++i)
            keys.push_back(StoredKey{r.integer(i, 0), r.text(i, 1), r.text(i, 2) == "t"});
        return keys;
    };
    // Most requests only read; those that change the keys decide again under the lock.
    KeyDecision first = transaction([&](Session& s) { return decideKey(readKeys(s), presentedHash, mayIssue); });
    if (first.action == KeyDecision::Action::Grant) return KeyAccess::Kind::Granted;
    if (first.action == KeyDecision::Action::Refuse) return KeyAccess::Kind::Refused;
    return transaction([&](Session& s) {
        // Set again for each attempt, so that an issue that was rolled back is not reported.
        issued = false;
        // One request at a time decides on a uid's keys, in every process.
        s.run("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", {uid});
        std::vector<StoredKey> keys = readKeys(s);
        KeyDecision d = decideKey(keys, presentedHash, mayIssue);
        switch (d.action) {
            case KeyDecision::Action::Grant: return KeyAccess::Kind::Granted;
            case KeyDecision::Action::Refuse: return KeyAccess::Kind::Refused;
            case KeyDecision::Action::Confirm:
                // Once a key is confirmed the uid's other keys are deleted, so this one remains
                // alone.
                s.run("UPDATE device_keys SET confirmed = TRUE WHERE id = $1", {std::to_string(d.id)});
                s.run(sql(Sql::DropOtherKeys), {uid, std::to_string(d.id)});
                return KeyAccess::Kind::Granted;
            case KeyDecision::Action::Issue:
                // The quota is asked only for a uid without any key; an empty callback means no
                // limit.
                if (keys.empty() && admitNewUid && !admitNewUid()) return KeyAccess::Kind::OverQuota;
                s.run("INSERT INTO device_keys(uid, key_hash, confirmed, issued_ms) VALUES($1, $2, FALSE, $3)",
                      {uid, newKeyHash, std::to_string(nowMs())});
                // Runs after the insert, so the new key, having the highest id, is among the
                // newest kUnconfirmedKeys that stay.
                s.run(sql(Sql::PruneKeys), {uid, std::to_string(kUnconfirmedKeys)});
                issued = true;
                return KeyAccess::Kind::Granted;
        }
        return KeyAccess::Kind::Refused;
    });
}

// The first call for a uid fixes its issued_uid. A later call replaces just the mediator token,
// and the issued_uid returned is the stored one, not the argument.
std::string PostgresBackend::createProfile(const std::string& uid, const std::string& mediatorToken,
                                           const std::string& issuedUid) {
    return transaction([&](Session& s) {
        s.run(
            "INSERT INTO profiles(uid, issued_uid, mediator_token, created_ms) VALUES($1, $2, $3, $4) "
            "ON CONFLICT (uid) DO UPDATE SET mediator_token = excluded.mediator_token",
            {uid, issuedUid, mediatorToken, std::to_string(nowMs())});
        return s.run(sql(Sql::IssuedUid), {uid}).text(0, 0);
    });
}

std::optional<std::string> PostgresBackend::registerPush(const PushRegistration& r, const std::string& newToken,
                                                         const Admit& admitNewRow) {
    return transaction([&](Session& s) -> std::optional<std::string> {
        std::optional<std::string> token;
        // With neither a service token nor an owner there is nothing to recognise the device by,
        // so the search is skipped and a new row is made.
        if (!r.serviceToken.empty() || !r.ownerUid.empty()) {
            s.run("SELECT pg_advisory_xact_lock(hashtextextended($1, 1))", {r.packageId + "\n" + r.serviceToken});
            // Searched under the advisory lock, so two equal requests cannot both find nothing and
            // insert two rows. The seed 1 in the lock's hash keeps these locks apart from those of
            // checkKey, which uses 0.
            Result found = s.run(sql(Sql::FindPush), {r.packageId, r.service, r.serviceToken, r.ownerUid});
            if (found.rows() > 0) token = found.text(0, 0);
        }
        if (!token) {
            // A known registration is not put to the quota. A refusal returns nullopt before
            // anything is written.
            if (admitNewRow && !admitNewRow()) return std::nullopt;
            token = newToken;
        }
        // For a token found above this updates the row's details and time; package, service,
        // service token and owner stay as they were.
        s.run(sql(Sql::UpsertPush), {*token, r.packageId, r.service, r.serviceToken, r.idfa, r.locale, r.tz,
                                     std::to_string(r.tzOffset), r.referrer, std::to_string(nowMs()), r.ownerUid});
        return token;
    });
}

// Each call adds a row, also for a message id seen before; a missing mediator token is stored as
// NULL.
void PostgresBackend::recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken) {
    transaction([&](Session& s) {
        s.run(sql(Sql::AddAck), {messageId, mediatorToken, std::to_string(nowMs())});
        return 0;
    });
}

void PostgresBackend::recordReferrer(const std::string& ref, const std::string& remote) {
    transaction([&](Session& s) {
        s.run(sql(Sql::AddReferrer), {ref, remote, std::to_string(nowMs())});
        return 0;
    });
}

// A new code replaces the uid's earlier unspent one. False means the code hash is taken and
// nothing was stored, though the clean-up is still committed.
bool PostgresBackend::storeTransfer(const std::string& codeHash, const std::string& uid, const std::string& snapshot,
                                    std::int64_t now, std::int64_t expires) {
    return transaction([&](Session& s) {
        // Removes expired transfers of every uid. Spent ones stay until they expire, so that a
        // second use is answered as Spent and not as unknown.
        s.run(sql(Sql::DropTransfers), {std::to_string(now), uid});
        Result insert = s.run(
            "INSERT INTO transfers(code_hash, uid, snapshot, created_ms, expires_ms) "
            "VALUES($1, $2, $3, $4, $5) ON CONFLICT (code_hash) DO NOTHING",
            {codeHash, uid, snapshot, std::to_string(now), std::to_string(expires)});
        return insert.affected() == 1;
    });
}

// Spends a code and moves the old user's whole balance to uid, all in one transaction: either the
// points, both ledger rows and the spent mark are stored, or none of them.
TransferOutcome PostgresBackend::restoreTransfer(const std::string& codeHash, const std::string& uid,
                                                 const Grant& grant, std::int64_t now) {
    return transaction([&](Session& s) {
        TransferOutcome out;
        // The transfer's row lock lets one restore at a time spend it, in every process.
        Result found = s.run(kLockTransfer.c_str(), {codeHash});
        if (found.rows() == 0) return out;
        // Column 4 is spent_ms. It is tested before the expiry, so a code that is both spent and
        // expired counts as Spent.
        if (!found.isNull(0, 4)) {
            out.kind = TransferOutcome::Kind::Spent;
            return out;
        }
        // The expiry moment itself is too late: with expires_ms 1000, a restore at 999 works and
        // one at 1000 does not. DropTransfers draws the same line.
        if (found.integer(0, 3) <= now) {
            out.kind = TransferOutcome::Kind::Expired;
            return out;
        }
        out.fromUid = found.text(0, 0);
        // Copied now, because SpendTransfer sets the stored snapshot to NULL.
        out.snapshot = found.text(0, 1);
        // The transfer's creation time, not the current time, dates both ledger rows, so their
        // unique key depends on the transfer alone.
        const std::string date = number(static_cast<double>(found.integer(0, 2)));
        // Before the row locks, so that the receiving row exists to be locked and credited.
        insertUser(s, uid, grant);
        // A restore to the same uid moves no points but still spends the code.
        if (out.fromUid != uid) {
            // Both users' rows, locked in one order so that two transfers between them cannot deadlock.
            s.run("SELECT uid FROM users WHERE uid IN ($1, $2) ORDER BY uid FOR UPDATE", {uid, out.fromUid});
            // Read after the lock, so the amount cannot change before it is taken off. A missing
            // user counts as 0, and a balance of 0 or less moves nothing.
            Result old = s.run(sql(Sql::Balance), {out.fromUid});
            const std::int64_t moved = old.rows() == 0 ? 0 : old.integer(0, 0);
            if (moved > 0) {
                // Books one side: the ledger row first, then the points, and those only if the row
                // was new, so the balance and the ledger stay in step.
                auto entry = [&](const std::string& who, const char* menu, std::int64_t amount) {
                    Result row = s.run(
                        "INSERT INTO ledger(uid, date, menu_id, resource_id, resource_key, add_point, origin, "
                        "accepted_ms) "
                        "VALUES($1, $2, $3, $4, $5, $6, 'transfer', $7) ON CONFLICT (uid, date, menu_id, resource_key) "
                        "DO NOTHING",
                        {who, date, std::string(menu), codeHash, "s:" + codeHash, std::to_string(amount),
                         std::to_string(now)});
                    if (row.affected() == 0) return;
                    s.run(sql(Sql::AddPoints), {who, std::to_string(amount)});
                };
                // With 120 points on the old user and a new one granted 50, the old row gets -120
                // and ends at 0, the new row gets +120 and ends at 170 with version 2.
                entry(out.fromUid, kTransferOutMenu, -moved);
                entry(uid, kTransferInMenu, moved);
                out.moved = moved;
            }
        }
        s.run(sql(Sql::SpendTransfer), {codeHash, std::to_string(now), uid});
        // Read last, so the balance returned includes both the grant and the points moved.
        Result b = s.run(sql(Sql::Balance), {uid});
        out.balance = Balance{b.integer(0, 0), b.integer(0, 1)};
        out.kind = TransferOutcome::Kind::Restored;
        return out;
    });
}

// Supplies the reading half of the shared dump: each statement is run here and its rows are handed
// to the callback that turns them into JSON.
nlohmann::ordered_json PostgresBackend::records() {
    return transaction([&](Session& s) {
        return store_sql::records([&](Sql statement, auto&& row) {
            Result r = s.run(sql(statement));
            for (int i = 0; i < r.rows(); ++i) {
                // A named variable, because the callbacks take their row by non-const reference,
                // which a temporary cannot bind to.
                Row current(r, i);
                row(current);
            }
        });
    });
}

}  // namespace

// Connects and creates the schema before it returns, so an unreachable database throws here and
// not at the first request.
std::unique_ptr<StorageBackend> openPostgresBackend(const std::string& uri, int connections) {
    return std::make_unique<PostgresBackend>(uri, connections);
}
