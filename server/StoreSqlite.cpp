// The SQLite back end: one file in WAL mode, one connection that writes and a pool that reads.
// Ledger batches are on disk before their replies go out, several to one fsync (see
// applyLogs); the other records use synchronous=NORMAL.
#include "server/Store.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <sqlite3.h>
#include <unordered_map>

#include "server/StoreSql.h"

namespace {

using store_sql::nowMs;
using store_sql::resourceKey;
using store_sql::Sql;

const char* sql(Sql statement) { return store_sql::sql(statement, store_sql::Dialect::Sqlite); }

// One connection, used by one thread at a time. Its statements are prepared once and kept.
class Connection {
public:
    // Opened without SQLite's own mutex, so two threads must not be inside one connection at once.
    // The writer is guarded by mutex_, and a pooled connection belongs to one Reader at a time.
    Connection(const std::string& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            // Copied before the close, because sqlite3_errmsg points into the connection. A failed
            // open can still leave a handle that has to be closed; db_ is null when SQLite could
            // not allocate one, and closing null does nothing.
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open " + path + ": " + msg);
        }
        // When another process holds the database's lock, SQLite retries for up to 5000 ms before
        // the call fails as busy.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Connection() {
        // Finalized first: sqlite3_close refuses a connection that still has prepared statements
        // and would leave it open.
        for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }

    // Runs statements as they stand, prepared afresh: pragmas take effect when prepared.
    void exec(const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied and freed before the throw.
            std::string text = msg ? msg : "unknown";
            sqlite3_free(msg);
            throw StoreError(text);
        }
    }

    // The kept statement of `sql`; one of its own (`owned`, to finalize) while that one is in use.
    sqlite3_stmt* take(const char* sql, bool& owned) {
        // Keyed by the text of the SQL, not by its address, so equal texts share one statement. A
        // first use inserts an empty entry; should the prepare fail, that entry keeps a null stmt
        // and the next call prepares again.
        Cached& cached = cache_[sql];
        // A second use while the first still steps through its rows gets a separate statement.
        // Sharing one would rebind and reset the rows being read.
        owned = cached.inUse;
        if (!owned && cached.stmt) {
            cached.inUse = true;
            return cached.stmt;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, owned ? 0 : SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw StoreError(std::string("prepare: ") + sqlite3_errmsg(db_));
        // A separate statement must not replace the entry: the kept one is still in use there and
        // would be lost without being finalized.
        if (!owned) cached = Cached{stmt, true};
        return stmt;
    }
    // `owned` must be the value that take gave with this statement, or a kept statement would be
    // finalized while the cache still points to it.
    void give(const char* sql, sqlite3_stmt* stmt, bool owned) {
        if (owned) {
            sqlite3_finalize(stmt);
            return;
        }
        // Ends the read and lets go of its snapshot. The result is ignored because it repeats the
        // error of the last step, which has been dealt with where it happened.
        sqlite3_reset(stmt);
        // Without this a parameter that the next user leaves unbound would hold the last caller's
        // value instead of NULL.
        sqlite3_clear_bindings(stmt);
        cache_[sql].inUse = false;
    }

private:
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Cached> cache_;
};

// A statement of a connection, reset (which ends its read) when it goes out of scope.
class Statement {
public:
    // Keeps the pointer to the SQL, so the text must outlive the object; callers pass literals or
    // what sql() returns. If take throws, the destructor does not run and there is nothing to give
    // back.
    Statement(Connection& c, const char* sql) : c_(c), sql_(sql), db_(c.handle()) { stmt_ = c.take(sql, owned_); }
    ~Statement() { c_.give(sql_, stmt_, owned_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be bound. Callers wrap
    // literals in std::string, as a const char* would convert equally well to the string and to
    // the optional and so be ambiguous.
    Statement& bind(int i, const std::string& text) {
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int i, const std::optional<std::string>& text) {
        if (text) return bind(i, *text);
        check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    Statement& bind(int i, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, i, value));
        return *this;
    }
    Statement& bind(int i, double value) {
        check(sqlite3_bind_double(stmt_, i, value));
        return *this;
    }

    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // A busy database and a broken constraint end up here too. The exception then unwinds
        // through the caller's Transaction, which rolls back.
        throw StoreError(std::string("step: ") + sqlite3_errmsg(db_));
    }
    // Steps until the statement is done, dropping rows if there are some. sqlite3_changes counts
    // completed statements, so the callers that ask it do so right after this.
    void run() {
        while (step()) {}
    }

    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    double real(int col) { return sqlite3_column_double(stmt_, col); }
    bool isNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) {
        // The text is fetched before its length, so that the length is that of the UTF-8 form just
        // produced. Taking the length from SQLite also keeps text with zero bytes in it whole;
        // NULL becomes "".
        const unsigned char* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::optional<std::string> optionalText(int col) {
        // Asked before text(), since the column's type is no longer defined once a read has
        // converted the value.
        if (isNull(col)) return std::nullopt;
        return text(col);
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(std::string("bind: ") + sqlite3_errmsg(db_));
    }
    Connection& c_;
    const char* sql_;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = false;
};

// Rolls back unless committed. Inside another transaction it is a savepoint of it.
class Transaction {
public:
    // Autocommit is off while a transaction is open, so the outermost object begins one and those
    // inside it take savepoints. BEGIN IMMEDIATE gets the write lock at the start: what is read
    // inside stays true until the commit, and waiting for another process happens here, not
    // halfway through the work.
    explicit Transaction(Connection& c) : c_(c), nested_(sqlite3_get_autocommit(c.handle()) == 0) {
        run(nested_ ? "SAVEPOINT part" : "BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (!open_) return;
        // Fails harmlessly when SQLite has already rolled back the whole transaction.
        if (nested_) {
            // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it.
            // Otherwise the next savepoint would be nested in this one.
            run("ROLLBACK TO part", false);
            run("RELEASE part", false);
        } else {
            run("ROLLBACK", false);
        }
    }
    void commit() {
        // If this throws, open_ stays true and the destructor rolls back. Releasing a savepoint
        // puts nothing on disk; that is left to the outer COMMIT.
        run(nested_ ? "RELEASE part" : "COMMIT");
        open_ = false;
    }

private:
    // With `checked` false nothing is thrown for a failed statement, as the destructor needs: it
    // may run while another exception is unwinding.
    void run(const char* sql, bool checked = true) {
        bool owned = false;
        sqlite3_stmt* stmt = nullptr;
        try {
            stmt = c_.take(sql, owned);
        } catch (...) {
            if (checked) throw;
            return;
        }
        int rc = sqlite3_step(stmt);
        // Copied before the statement goes back, as later SQLite calls may replace the message.
        std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(c_.handle());
        c_.give(sql, stmt, owned);
        if (rc != SQLITE_DONE && checked) throw StoreError(std::string(sql) + ": " + msg);
    }
    Connection& c_;
    bool nested_;
    bool open_ = true;
};

// Run at each start, where IF NOT EXISTS leaves existing tables as they are, so a column added
// here needs a step in migrate() too. The ledger's UNIQUE is what recognizes a log sent twice. It
// uses resource_key, which is NOT NULL, because SQL takes two NULL values of resource_id as
// different and would keep both rows.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  uid TEXT PRIMARY KEY,
  point INTEGER NOT NULL,
  version INTEGER NOT NULL,
  created_ms INTEGER NOT NULL,
  earned INTEGER NOT NULL DEFAULT 0,
  earn_level REAL NOT NULL DEFAULT 0,
  earn_date REAL NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS ledger(
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES users(uid),
  date REAL NOT NULL,
  menu_id TEXT NOT NULL,
  resource_id TEXT,
  resource_key TEXT NOT NULL,
  add_point INTEGER NOT NULL,
  origin TEXT NOT NULL,
  accepted_ms INTEGER NOT NULL,
  UNIQUE(uid, date, menu_id, resource_key));
CREATE TABLE IF NOT EXISTS device_keys(
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL,
  key_hash TEXT NOT NULL,
  confirmed INTEGER NOT NULL,
  issued_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS device_keys_by_uid ON device_keys(uid);
CREATE TABLE IF NOT EXISTS profiles(
  uid TEXT PRIMARY KEY,
  issued_uid TEXT NOT NULL,
  mediator_token TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS push_registrations(
  token TEXT PRIMARY KEY,
  package_id TEXT NOT NULL,
  service TEXT NOT NULL,
  service_token TEXT NOT NULL,
  idfa TEXT NOT NULL,
  locale TEXT NOT NULL,
  tz TEXT NOT NULL,
  tz_offset INTEGER NOT NULL,
  referrer TEXT NOT NULL,
  updated_ms INTEGER NOT NULL,
  owner_uid TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS push_by_device ON push_registrations(package_id, service, service_token);
CREATE TABLE IF NOT EXISTS push_acks(
  id INTEGER PRIMARY KEY,
  message_id TEXT NOT NULL,
  mediator_token TEXT,
  received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS transfers(
  code_hash TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  snapshot TEXT,
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  spent_ms INTEGER,
  spent_by TEXT);
CREATE INDEX IF NOT EXISTS transfers_by_uid ON transfers(uid);
CREATE TABLE IF NOT EXISTS referrers(
  id INTEGER PRIMARY KEY,
  ref TEXT NOT NULL,
  remote TEXT NOT NULL,
  received_ms INTEGER NOT NULL);
)sql";

// For the transactions that move coins: the writer commits at FULL while it lives, and at NORMAL
// again after. The level may change only between transactions.
struct FullSync {
    Connection& db;
    // Made with mutex_ held and before the Transaction. Destructors run in reverse order, so the
    // level drops back after the commit or rollback, when SQLite accepts the change again.
    explicit FullSync(Connection& c) : db(c) { db.exec("PRAGMA synchronous=FULL"); }
    // Calls SQLite directly, since Connection::exec throws and a destructor must not.
    ~FullSync() { sqlite3_exec(db.handle(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr); }
    FullSync(const FullSync&) = delete;
    FullSync& operator=(const FullSync&) = delete;
};

// Writing methods lock mutex_ and use db_; plain reads borrow a Reader and do not wait for mutex_.
// Where several statements belong together the order is lock, Transaction, Statements, commit.
// Destruction runs backwards: statements are reset, the transaction ends, the mutex opens. A
// return or exception before commit() therefore undoes what was written, and several methods rely
// on that.
class SqliteBackend final : public StorageBackend {
public:
    explicit SqliteBackend(const std::string& path);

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
    bool hasColumn(const char* table, const char* column);
    void migrate();
    std::optional<Account> loadAccount(Connection& c, const std::string& uid);
    void insertUser(const std::string& uid, const Grant& grant);

    // Lives on the stack of its applyLogs call and refers to that caller's arguments without
    // copying them, so the call must not return before `done` is set. The committing thread fills
    // `out` and `error` without holding groupMutex_; the owner reads them after it has seen `done`
    // under that mutex.
    struct PendingBatch {
        const std::string& uid;
        const std::vector<ConsumeLog>& logs;
        bool create;
        const Grant& grant;
        const EarnLimits& limits;
        BatchOutcome out;
        std::exception_ptr error;
        bool done = false;
    };
    void commitGroup(const std::vector<PendingBatch*>& batches) noexcept;
    BatchOutcome applyBatch(const PendingBatch& batch);

    // A read-only connection of the pool for the length of one call. In WAL mode reads see the
    // last commit and wait neither for the writer nor for its fsync.
    class Reader {
    public:
        explicit Reader(SqliteBackend& store);
        ~Reader();
        Connection& operator*() { return *c_; }

    private:
        SqliteBackend& store_;
        std::unique_ptr<Connection> c_;
    };

    const std::string path_;
    Connection db_;     // the one that writes
    std::mutex mutex_;  // of db_
    std::mutex readersMutex_;
    // Connections not in use at the moment. The pool grows to the largest number of reads that ran
    // at once and is closed with the store.
    std::vector<std::unique_ptr<Connection>> idleReaders_;
    std::mutex groupMutex_;  // the batches waiting for the next commit
    std::condition_variable groupDone_;
    std::vector<PendingBatch*> waiting_;
    // True while one thread commits for the group. Guarded by groupMutex_, like waiting_ and the
    // `done` flags.
    bool committing_ = false;
};

SqliteBackend::SqliteBackend(const std::string& path)
    : path_(path), db_(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    // Only ledger batches wait for the disk (see commitGroup): the other records survive a
    // crash of the process, and a power loss may cost the last of them, which their devices
    // send again.
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=ON");
    // On a new file this creates the tables with their present columns and migrate() finds nothing
    // to add. On an older file the tables stay as they are and migrate() adds what they lack.
    db_.exec(kSchema);
    migrate();
}

SqliteBackend::Reader::Reader(SqliteBackend& store) : store_(store) {
    {
        std::lock_guard<std::mutex> lock(store_.readersMutex_);
        if (!store_.idleReaders_.empty()) {
            // The connection returned last is lent first; its statements may already be prepared.
            c_ = std::move(store_.idleReaders_.back());
            store_.idleReaders_.pop_back();
            return;
        }
    }
    // Opened after the lock is released, so other readers need not wait for it. If it throws, the
    // destructor does not run and no null pointer gets into the pool.
    c_ = std::make_unique<Connection>(store_.path_, SQLITE_OPEN_READONLY);
}

// Statements on the connection must be gone by now, which is why callers declare them after the
// Reader. An open read in the pool would hold on to an old snapshot and keep the WAL from being
// reset.
SqliteBackend::Reader::~Reader() {
    std::lock_guard<std::mutex> lock(store_.readersMutex_);
    store_.idleReaders_.push_back(std::move(c_));
}

bool SqliteBackend::hasColumn(const char* table, const char* column) {
    Statement q(db_, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    q.bind(1, std::string(table)).bind(2, std::string(column));
    return q.step();
}

// Databases of earlier versions gain the columns of the earning limits and of push owners;
// what a user has earned so far is summed from its ledger.
void SqliteBackend::migrate() {
    // One transaction for the columns and the sum. Were the columns added alone and the process
    // then stopped, the next start would find `earned` present and skip the sum, leaving it at 0.
    Transaction tx(db_);
    if (!hasColumn("users", "earned")) {
        db_.exec("ALTER TABLE users ADD COLUMN earned INTEGER NOT NULL DEFAULT 0");
        db_.exec("ALTER TABLE users ADD COLUMN earn_level REAL NOT NULL DEFAULT 0");
        db_.exec("ALTER TABLE users ADD COLUMN earn_date REAL NOT NULL DEFAULT 0");
        // Logs of +5, +3 and -4 give earned 8: spending does not lower it, and rows of another
        // origin, such as 'transfer', do not count. COALESCE turns the NULL sum of a user without
        // rows into 0, as the column requires.
        db_.exec(
            "UPDATE users SET earned = (SELECT COALESCE(SUM(add_point), 0) FROM ledger "
            "WHERE ledger.uid = users.uid AND origin = 'log' AND add_point > 0)");
    }
    if (!hasColumn("push_registrations", "owner_uid"))
        db_.exec("ALTER TABLE push_registrations ADD COLUMN owner_uid TEXT NOT NULL DEFAULT ''");
    tx.commit();
}

// The caller picks the connection: a pooled one for a plain read, db_ inside a transaction, where
// changes not yet committed must be seen. An unknown uid gives nullopt.
std::optional<Account> SqliteBackend::loadAccount(Connection& c, const std::string& uid) {
    Statement q(c, sql(Sql::Account));
    q.bind(1, uid);
    if (!q.step()) return std::nullopt;
    return store_sql::account(q);
}

// Needs the caller's transaction, as the two rows belong together, and the user goes in first
// because the ledger row refers to it. The version starts at 1. A uid that exists breaks the
// primary key and throws, so callers look it up first.
void SqliteBackend::insertUser(const std::string& uid, const Grant& grant) {
    std::int64_t now = nowMs();
    Statement user(db_, "INSERT INTO users(uid, point, version, created_ms) VALUES(?1, ?2, 1, ?3)");
    user.bind(1, uid).bind(2, grant.amount).bind(3, now).run();
    Statement row(db_, sql(Sql::GrantRow));
    row.bind(1, uid).bind(2, static_cast<double>(now)).bind(3, grant.menuId).bind(4, grant.amount).bind(5, now).run();
}

std::optional<Balance> SqliteBackend::loadBalance(const std::string& uid) {
    Reader reader(*this);
    if (auto a = loadAccount(*reader, uid)) return a->balance;
    return std::nullopt;
}

std::optional<Balance> SqliteBackend::createUser(const std::string& uid, const Grant& grant) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    // Another process may have created it meanwhile.
    if (!loadAccount(db_, uid)) insertUser(uid, grant);
    // Read back within the transaction, so the answer is right for a new user and for an existing
    // one, who gets no second grant.
    Balance b = loadAccount(db_, uid)->balance;
    tx.commit();
    return b;
}

// Group commit: batches that arrive while one commit waits for the disk go into the next
// commit together, each in a savepoint of its own, so that one fsync serves them all.
BatchOutcome SqliteBackend::applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                                      const Grant& grant, const EarnLimits& limits) {
    // Whoever finds committing_ false commits for all that are queued, and the others sleep. While
    // A commits, B and C queue up; when A is finished, B may wake first, take both batches and
    // commit them with one fsync, and C wakes to find itself done.
    PendingBatch me{uid, logs, create, grant, limits, {}, nullptr, false};
    std::unique_lock<std::mutex> group(groupMutex_);
    waiting_.push_back(&me);
    while (!me.done) {
        if (committing_) {
            groupDone_.wait(group);
            continue;
        }
        // A caller that is not done while nobody commits is still in waiting_, since a committing
        // thread marks its batches done before it clears the flag. The batches taken here thus
        // include the caller's own.
        committing_ = true;
        std::vector<PendingBatch*> batches;
        batches.swap(waiting_);
        // Unlocked during the commit so that new batches can queue for the next one. It also means
        // that groupMutex_ and mutex_ are not held together.
        group.unlock();
        // Must not throw: committing_ would stay true and the waiting callers would sleep for
        // good. Hence its noexcept, with errors handed over in the batches.
        commitGroup(batches);
        group.lock();
        for (PendingBatch* b : batches) b->done = true;
        committing_ = false;
        // Wakes all of them, because the sleepers include both the callers just served and the one
        // that has to commit next.
        groupDone_.notify_all();
    }
    if (me.error) std::rethrow_exception(me.error);
    return me.out;
}

// Each batch's outcome or exception goes to its own caller; a batch that fails rolls back its
// savepoint only. Should SQLite roll back the whole transaction (an I/O error, a full disk), the
// batches in it fail with it and those still to come go into a fresh one.
void SqliteBackend::commitGroup(const std::vector<PendingBatch*>& batches) noexcept {
    std::size_t next = 0;
    // Keeps an error already recorded, so a batch that failed by itself reports its own cause and
    // not that of the group.
    auto failFrom = [&](std::size_t first, std::size_t end, std::exception_ptr why) {
        for (std::size_t i = first; i < end; ++i)
            if (!batches[i]->error) batches[i]->error = why;
    };
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        // An accepted batch is on disk before its reply goes out. The level may change only
        // between transactions.
        FullSync fullSync(db_);
        while (next < batches.size()) {
            const std::size_t first = next;
            try {
                Transaction all(db_);
                bool lost = false;
                while (next < batches.size() && !lost) {
                    // `next` moves on before the work, so the range from `first` to `next`
                    // includes the batch that is being applied when something fails.
                    PendingBatch& b = *batches[next++];
                    try {
                        b.out = applyBatch(b);
                    } catch (...) {
                        b.error = std::current_exception();
                    }
                    // Autocommit being on again means that SQLite has ended the transaction
                    // itself. With batches 0 to 4 and the loss during batch 2, batches 0 to 2
                    // fail, though 0 and 1 had gone well, and a fresh transaction takes 3 and 4.
                    if (sqlite3_get_autocommit(db_.handle()) != 0) {
                        lost = true;
                        std::exception_ptr why =
                            b.error ? b.error : std::make_exception_ptr(StoreError("transaction rolled back"));
                        failFrom(first, next, why);
                    }
                }
                if (!lost) all.commit();
            } catch (...) {
                // The transaction did not begin (the whole rest fails) or did not commit.
                if (next == first) next = batches.size();
                // After a failed COMMIT this marks the batches of that transaction, including
                // those applied without error, and the loop goes on with the rest.
                failFrom(first, next, std::current_exception());
            }
        }
    } catch (...) {
        failFrom(0, batches.size(), std::current_exception());
    }
}

BatchOutcome SqliteBackend::applyBatch(const PendingBatch& batch) {
    const std::string& uid = batch.uid;
    const EarnLimits& limits = batch.limits;
    BatchOutcome out;
    // A savepoint of the group's transaction, whose BEGIN IMMEDIATE holds the database's write
    // lock: no other process changes the user meanwhile.
    Transaction tx(db_);
    std::optional<Account> account = loadAccount(db_, uid);
    if (!account) {
        if (!batch.create) {
            // Reported as an outcome, not an exception. The savepoint is rolled back with nothing
            // written, and the group's other batches are not affected.
            out.kind = BatchOutcome::Kind::UnknownUser;
            return out;
        }
        insertUser(uid, batch.grant);
        account = loadAccount(db_, uid);
    }
    std::int64_t accepted = nowMs();
    for (const ConsumeLog& log : batch.logs) {
        // A refused log is kept with amount 0, changing nothing, so that the device may drop it
        // like any answered log instead of re-sending it for ever.
        Account next = *account;
        // admitLog works on the copy, which replaces `account` once the insert has shown the log
        // to be new. A duplicate thus leaves balance and limits alone, and a later log is judged
        // against those applied before it.
        bool refused = !admitLog(log, limits, next);
        Statement insert(
            db_,
            "INSERT OR IGNORE INTO ledger(uid, date, menu_id, resource_id, resource_key, add_point, origin, "
            "accepted_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        insert.bind(1, uid)
            .bind(2, log.date)
            .bind(3, log.menuId)
            .bind(4, log.resourceId)
            .bind(5, resourceKey(log.resourceId))
            .bind(6, refused ? 0 : log.addPoint)
            .bind(7, std::string(refused ? "refused" : "log"))
            .bind(8, accepted)
            .run();
        // No row was added because the uid, date, menu and resource key are already there. The
        // amount is not part of that key, and a refused row holds the key as well, so a refused
        // log sent again counts as a duplicate.
        if (sqlite3_changes(db_.handle()) == 0) {
            ++out.duplicates;
        } else if (refused) {
            ++out.refused;
        } else {
            account = next;
            ++out.applied;
        }
    }
    // A refusal bumps the version too: the device then takes this balance over its own,
    // which had the refused change applied.
    if (out.applied > 0 || out.refused > 0) {
        // Once per batch, not per log: at version 7, two applied logs and one refused give 8. A
        // batch of nothing but duplicates skips this and stays at 7.
        ++account->balance.version;
        Statement update(db_, sql(Sql::UpdateAccount));
        update.bind(1, uid)
            .bind(2, account->balance.point)
            .bind(3, account->balance.version)
            .bind(4, account->earned)
            .bind(5, account->earnLevel)
            .bind(6, account->earnDate)
            .run();
    }
    // Releases the savepoint; the batch is on disk only after the group's COMMIT. Should that
    // fail, the error recorded for this batch is thrown to its caller and `out` is not returned.
    tx.commit();
    out.balance = account->balance;
    return out;
}

std::vector<LedgerEntry> SqliteBackend::ledger(const std::string& uid) {
    Reader reader(*this);
    Statement q(*reader, sql(Sql::LedgerRows));
    q.bind(1, uid);
    std::vector<LedgerEntry> rows;
    while (q.step()) rows.push_back(store_sql::ledgerEntry(q));
    return rows;
}

KeyAccess::Kind SqliteBackend::checkKey(const std::string& uid, const std::string& presentedHash, bool mayIssue,
                                        const std::string& newKeyHash, const Admit& admitNewUid, bool& issued) {
    issued = false;
    // Used with a pooled connection first and with db_ later, so both decisions rest on the same
    // query.
    auto readKeys = [&](Connection& c) {
        std::vector<StoredKey> keys;
        Statement q(c, sql(Sql::DeviceKeys));
        q.bind(1, uid);
        while (q.step()) keys.push_back(StoredKey{q.integer(0), q.text(1), q.integer(2) != 0});
        return keys;
    };
    // Most requests only read: they take no write lock. Those that change the keys decide again
    // under it, as another process may have changed them meanwhile.
    KeyDecision d = decideKey(readKeys(*Reader(*this)), presentedHash, mayIssue);
    if (d.action == KeyDecision::Action::Grant) return KeyAccess::Kind::Granted;
    if (d.action == KeyDecision::Action::Refuse) return KeyAccess::Kind::Refused;
    // Two requests for a new uid may both read no keys and both decide to issue one. The second
    // waits here, then reads the key that the first has stored and decides afresh. The pooled
    // connection has gone back by now, its Reader having been a temporary.
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    std::vector<StoredKey> keys = readKeys(db_);
    d = decideKey(keys, presentedHash, mayIssue);
    switch (d.action) {
        case KeyDecision::Action::Grant: return KeyAccess::Kind::Granted;
        case KeyDecision::Action::Refuse: return KeyAccess::Kind::Refused;
        case KeyDecision::Action::Confirm: {
            Statement confirm(db_, "UPDATE device_keys SET confirmed = 1 WHERE id = ?1");
            confirm.bind(1, d.id).run();
            Statement drop(db_, sql(Sql::DropOtherKeys));
            drop.bind(1, uid).bind(2, d.id).run();
            break;
        }
        case KeyDecision::Action::Issue: {
            // Asked when the uid has no key at all, and only after the read under the lock, so a
            // uid that another request has just added is not put to it. An empty function admits.
            // It runs with mutex_ held and must not call a writing method of this store.
            if (keys.empty() && admitNewUid && !admitNewUid()) return KeyAccess::Kind::OverQuota;
            // A new key is stored unconfirmed. Its caller learns of it through `issued`, since the
            // result is Granted for a known key as well.
            Statement add(db_, "INSERT INTO device_keys(uid, key_hash, confirmed, issued_ms) VALUES(?1, ?2, 0, ?3)");
            add.bind(1, uid).bind(2, newKeyHash).bind(3, nowMs()).run();
            Statement prune(db_, sql(Sql::PruneKeys));
            // The braces give bind an exact type: a plain int would fit the integer and the double
            // overload equally well.
            prune.bind(1, uid).bind(2, std::int64_t{kUnconfirmedKeys}).run();
            issued = true;
            break;
        }
    }
    tx.commit();
    return KeyAccess::Kind::Granted;
}

std::string SqliteBackend::createProfile(const std::string& uid, const std::string& mediatorToken,
                                         const std::string& issuedUid) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    Statement find(db_, sql(Sql::IssuedUid));
    find.bind(1, uid);
    // The uid issued first is kept. A later call with another issuedUid gets the stored one back
    // and changes the mediator token alone.
    std::string result = issuedUid;
    if (find.step()) {
        result = find.text(0);
        Statement update(db_, "UPDATE profiles SET mediator_token = ?2 WHERE uid = ?1");
        update.bind(1, uid).bind(2, mediatorToken).run();
    } else {
        Statement insert(db_,
                         "INSERT INTO profiles(uid, issued_uid, mediator_token, created_ms) VALUES(?1, ?2, ?3, ?4)");
        insert.bind(1, uid).bind(2, issuedUid).bind(3, mediatorToken).bind(4, nowMs()).run();
    }
    tx.commit();
    return result;
}

std::optional<std::string> SqliteBackend::registerPush(const PushRegistration& r, const std::string& newToken,
                                                       const Admit& admitNewRow) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    std::optional<std::string> token;
    // The same device of the same owner; a device without a service token is one per owner.
    if (!r.serviceToken.empty() || !r.ownerUid.empty()) {
        // Skipped when both the service token and the owner are empty: unrelated devices would
        // then look the same and share a row, so such a registration gets a new token instead.
        Statement find(db_, sql(Sql::FindPush));
        find.bind(1, r.packageId).bind(2, r.service).bind(3, r.serviceToken).bind(4, r.ownerUid);
        if (find.step()) token = find.text(0);
    }
    if (!token) {
        // Put to registrations without a row; a known device keeps its token and is not asked
        // about. A refusal returns nullopt with nothing written. Like admitNewUid it runs with
        // mutex_ held.
        if (admitNewRow && !admitNewRow()) return std::nullopt;
        token = newToken;
    }
    Statement upsert(db_, sql(Sql::UpsertPush));
    upsert.bind(1, *token)
        .bind(2, r.packageId)
        .bind(3, r.service)
        .bind(4, r.serviceToken)
        .bind(5, r.idfa)
        .bind(6, r.locale)
        .bind(7, r.tz)
        .bind(8, r.tzOffset)
        .bind(9, r.referrer)
        .bind(10, nowMs())
        .bind(11, r.ownerUid)
        .run();
    tx.commit();
    return token;
}

// A single statement is a transaction of its own, so none is opened here. An absent mediator token
// is stored as NULL, not as an empty text.
void SqliteBackend::recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement insert(db_, sql(Sql::AddAck));
    insert.bind(1, messageId).bind(2, mediatorToken).bind(3, nowMs()).run();
}

void SqliteBackend::recordReferrer(const std::string& ref, const std::string& remote) {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement insert(db_, sql(Sql::AddReferrer));
    insert.bind(1, ref).bind(2, remote).bind(3, nowMs()).run();
}

bool SqliteBackend::storeTransfer(const std::string& codeHash, const std::string& uid, const std::string& snapshot,
                                  std::int64_t now, std::int64_t expires) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction tx(db_);
    Statement expired(db_, sql(Sql::DropTransfers));
    expired.bind(1, now).bind(2, uid).run();
    Statement insert(db_,
                     "INSERT OR IGNORE INTO transfers(code_hash, uid, snapshot, created_ms, expires_ms) "
                     "VALUES(?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, codeHash).bind(2, uid).bind(3, snapshot).bind(4, now).bind(5, expires).run();
    // The code's hash is already taken. Returning without a commit also undoes the statement run
    // before the insert, so a failed attempt leaves the table as it was.
    if (sqlite3_changes(db_.handle()) == 0) return false;
    tx.commit();
    return true;
}

// Lookup, move and spending are one transaction, so of two restores of one code the second waits
// and then finds it spent. The early returns commit nothing.
TransferOutcome SqliteBackend::restoreTransfer(const std::string& codeHash, const std::string& uid, const Grant& grant,
                                               std::int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    TransferOutcome out;
    FullSync fullSync(db_);
    Transaction tx(db_);
    Statement find(db_, sql(Sql::FindTransfer));
    find.bind(1, codeHash);
    if (!find.step()) return out;
    // Tested before the expiry, so a used code is reported as spent even after its time has run
    // out.
    if (!find.isNull(4)) {
        out.kind = TransferOutcome::Kind::Spent;
        return out;
    }
    // The limit itself is too late: a code that expires at 1000 is refused when `now` is 1000.
    if (find.integer(3) <= now) {
        out.kind = TransferOutcome::Kind::Expired;
        return out;
    }
    out.fromUid = find.text(0);
    out.snapshot = find.text(1);
    const double date = static_cast<double>(find.integer(2));
    // The receiver must exist before the move, as its ledger row refers to it. A new one also gets
    // the usual grant.
    if (!loadAccount(db_, uid)) insertUser(uid, grant);
    // Restoring to the uid the code came from leaves this empty, so that no coins move from an
    // account to itself. The code is spent all the same, as it is when the old balance is zero or
    // below.
    std::optional<Account> old = out.fromUid == uid ? std::nullopt : loadAccount(db_, out.fromUid);
    if (old && old->balance.point > 0) {
        // Both rows carry the transfer's hash and date: the ledger's unique key holds each once.
        const std::int64_t moved = old->balance.point;
        auto entry = [&](const std::string& who, const char* menu, std::int64_t amount) {
            Statement row(
                db_,
                "INSERT OR IGNORE INTO ledger(uid, date, menu_id, resource_id, resource_key, add_point, origin, "
                "accepted_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, 'transfer', ?7)");
            row.bind(1, who)
                .bind(2, date)
                .bind(3, std::string(menu))
                .bind(4, codeHash)
                .bind(5, "s:" + codeHash)
                .bind(6, amount)
                .bind(7, now)
                .run();
            // The row decides: if the ledger already holds it, the balance is left alone, so
            // points are not added without a new row to account for them.
            if (sqlite3_changes(db_.handle()) == 0) return;
            Statement update(db_, sql(Sql::AddPoints));
            update.bind(1, who).bind(2, amount).run();
        };
        // With 120 points on the old account the rows are -120 and +120, so the two ledgers
        // together still have the same sum.
        entry(out.fromUid, kTransferOutMenu, -moved);
        entry(uid, kTransferInMenu, moved);
        out.moved = moved;
    }
    Statement spend(db_, sql(Sql::SpendTransfer));
    spend.bind(1, codeHash).bind(2, now).bind(3, uid).run();
    // Read after the move and the grant, and before the commit, so it is the balance this restore
    // has produced.
    out.balance = loadAccount(db_, uid)->balance;
    tx.commit();
    out.kind = TransferOutcome::Kind::Restored;
    return out;
}

nlohmann::ordered_json SqliteBackend::records() {
    Reader reader(*this);
    // The one connection serves all the queries. `row` receives the statement itself, standing on
    // the current row, and has to copy what it wants to keep before the next step.
    return store_sql::records([&](Sql statement, auto&& row) {
        Statement q(*reader, sql(statement));
        while (q.step()) row(q);
    });
}

}  // namespace

// The constructor opens the file, creates the schema and migrates it, so a StoreError from one of
// these reaches the caller here.
std::unique_ptr<StorageBackend> openSqliteBackend(const std::string& path) {
    return std::make_unique<SqliteBackend>(path);
}
