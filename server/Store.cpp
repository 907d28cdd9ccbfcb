#include "server/Store.h"

#include <chrono>
#include <sqlite3.h>

namespace {

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The unique key cannot hold NULL (SQLite counts NULLs as distinct), so null and text
// resource ids get distinct non-null keys.
std::string resourceKey(const std::optional<std::string>& resourceId) {
  return resourceId ? "s:" + *resourceId : "null";
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("prepare: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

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
    throw StoreError(std::string("step: ") + sqlite3_errmsg(db_));
  }
  void run() {
    while (step()) {
    }
  }

  std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  double real(int col) { return sqlite3_column_double(stmt_, col); }
  bool isNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string text(int col) {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  std::optional<std::string> optionalText(int col) {
    if (isNull(col)) return std::nullopt;
    return text(col);
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("bind: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed. Inside another transaction it is a savepoint of it.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
    run(nested_ ? "SAVEPOINT part" : "BEGIN IMMEDIATE");
  }
  ~Transaction() {
    if (!open_) return;
    if (nested_) {
      sqlite3_exec(db_, "ROLLBACK TO part", nullptr, nullptr, nullptr);
      sqlite3_exec(db_, "RELEASE part", nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  void commit() {
    run(nested_ ? "RELEASE part" : "COMMIT");
    open_ = false;
  }

 private:
  void run(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      std::string text = msg ? msg : "unknown";
      sqlite3_free(msg);
      throw StoreError(std::string(sql) + ": " + text);
    }
  }
  sqlite3* db_;
  bool nested_;
  bool open_ = true;
};

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  uid TEXT PRIMARY KEY,
  point INTEGER NOT NULL,
  version INTEGER NOT NULL,
  created_ms INTEGER NOT NULL);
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
  updated_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS push_by_device ON push_registrations(package_id, service, service_token);
CREATE TABLE IF NOT EXISTS push_acks(
  id INTEGER PRIMARY KEY,
  message_id TEXT NOT NULL,
  mediator_token TEXT,
  received_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS referrers(
  id INTEGER PRIMARY KEY,
  ref TEXT NOT NULL,
  remote TEXT NOT NULL,
  received_ms INTEGER NOT NULL);
)sql";

}  // namespace

Store::Store(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError("cannot open " + path + ": " + msg);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    // Only ledger batches wait for the disk (see applyLogs): other records survive a crash of
    // the process, and a power loss may cost the last of them, which their devices send again.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    exec(kSchema);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Store::~Store() { sqlite3_close(db_); }

void Store::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : "unknown";
    sqlite3_free(msg);
    throw StoreError(text);
  }
}

std::optional<Balance> Store::loadUser(const std::string& uid) {
  Statement q(db_, "SELECT point, version FROM users WHERE uid = ?1");
  q.bind(1, uid);
  if (!q.step()) return std::nullopt;
  return Balance{q.integer(0), q.integer(1)};
}

Balance Store::createUser(const std::string& uid, const Grant& grant) {
  std::int64_t now = nowMs();
  Statement user(db_, "INSERT INTO users(uid, point, version, created_ms) VALUES(?1, ?2, 1, ?3)");
  user.bind(1, uid).bind(2, grant.amount).bind(3, now).run();
  Statement row(db_,
                "INSERT INTO ledger(uid, date, menu_id, resource_id, resource_key, add_point, origin, accepted_ms) "
                "VALUES(?1, ?2, ?3, NULL, 'grant', ?4, 'grant', ?5)");
  row.bind(1, uid).bind(2, static_cast<double>(now)).bind(3, grant.menuId).bind(4, grant.amount).bind(5, now).run();
  return Balance{grant.amount, 1};
}

std::optional<Balance> Store::balance(const std::string& uid, bool create, const Grant& grant) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = loadUser(uid)) return found;
  if (!create) return std::nullopt;
  Transaction tx(db_);
  Balance created = createUser(uid, grant);
  tx.commit();
  return created;
}

struct Store::PendingBatch {
  const std::string& uid;
  const std::vector<ConsumeLog>& logs;
  bool create;
  const Grant& grant;
  BatchOutcome out;
  std::exception_ptr error;
  bool done = false;
};

// Group commit: batches that arrive while one commit waits for the disk go into the next
// commit together, each in a savepoint of its own, so that one fsync serves them all.
BatchOutcome Store::applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                              const Grant& grant) {
  PendingBatch me{uid, logs, create, grant, {}, nullptr, false};
  std::unique_lock<std::mutex> group(groupMutex_);
  waiting_.push_back(&me);
  while (!me.done) {
    if (committing_) {
      groupDone_.wait(group);
      continue;
    }
    committing_ = true;
    std::vector<PendingBatch*> batches;
    batches.swap(waiting_);
    group.unlock();
    commitGroup(batches);
    group.lock();
    for (PendingBatch* b : batches) b->done = true;
    committing_ = false;
    groupDone_.notify_all();
  }
  if (me.error) std::rethrow_exception(me.error);
  return me.out;
}

void Store::commitGroup(const std::vector<PendingBatch*>& batches) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    // An accepted batch is on disk before its reply goes out.
    struct FullSync {
      Store& store;
      explicit FullSync(Store& s) : store(s) { store.exec("PRAGMA synchronous=FULL"); }
      ~FullSync() { sqlite3_exec(store.db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr); }
    } fullSync(*this);
    Transaction all(db_);
    for (PendingBatch* b : batches) {
      try {
        b->out = applyBatch(b->uid, b->logs, b->create, b->grant);
      } catch (...) {
        b->error = std::current_exception();
      }
    }
    all.commit();
  } catch (...) {
    for (PendingBatch* b : batches) b->error = std::current_exception();
  }
}

BatchOutcome Store::applyBatch(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                               const Grant& grant) {
  BatchOutcome out;
  std::optional<Balance> before = loadUser(uid);
  if (!before) {
    if (!create) {
      out.kind = BatchOutcome::Kind::UnknownUser;
      return out;
    }
    // The user and its grant stand even when its first batch is refused.
    Transaction created(db_);
    before = createUser(uid, grant);
    created.commit();
  }
  Transaction tx(db_);
  Balance now = *before;
  std::int64_t accepted = nowMs();
  for (const ConsumeLog& log : logs) {
    // A log that would take the balance below 0 is kept as refused, changing nothing, so
    // that the device may drop it like any answered log instead of re-sending it forever.
    bool refused = now.point + log.addPoint < 0;
    Statement insert(db_,
                     "INSERT OR IGNORE INTO ledger(uid, date, menu_id, resource_id, resource_key, add_point, origin, "
                     "accepted_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.bind(1, uid).bind(2, log.date).bind(3, log.menuId).bind(4, log.resourceId)
        .bind(5, resourceKey(log.resourceId)).bind(6, refused ? 0 : log.addPoint)
        .bind(7, std::string(refused ? "refused" : "log")).bind(8, accepted).run();
    if (sqlite3_changes(db_) == 0) {
      ++out.duplicates;
    } else if (refused) {
      ++out.refused;
    } else {
      now.point += log.addPoint;
      ++out.applied;
    }
  }
  // A refusal bumps the version too: the device then takes this balance over its own,
  // which had the refused change applied.
  if (out.applied > 0 || out.refused > 0) {
    ++now.version;
    Statement update(db_, "UPDATE users SET point = ?2, version = ?3 WHERE uid = ?1");
    update.bind(1, uid).bind(2, now.point).bind(3, now.version).run();
  }
  tx.commit();
  out.balance = now;
  return out;
}

std::vector<LedgerEntry> Store::ledger(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement q(db_, "SELECT date, menu_id, resource_id, add_point, origin FROM ledger WHERE uid = ?1 ORDER BY id");
  q.bind(1, uid);
  std::vector<LedgerEntry> rows;
  while (q.step()) rows.push_back(LedgerEntry{q.real(0), q.text(1), q.optionalText(2), q.integer(3), q.text(4)});
  return rows;
}

std::string Store::createProfile(const std::string& uid, const std::string& mediatorToken,
                                 const std::string& issuedUid) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  Statement find(db_, "SELECT issued_uid FROM profiles WHERE uid = ?1");
  find.bind(1, uid);
  std::string result = issuedUid;
  if (find.step()) {
    result = find.text(0);
    Statement update(db_, "UPDATE profiles SET mediator_token = ?2 WHERE uid = ?1");
    update.bind(1, uid).bind(2, mediatorToken).run();
  } else {
    Statement insert(db_, "INSERT INTO profiles(uid, issued_uid, mediator_token, created_ms) VALUES(?1, ?2, ?3, ?4)");
    insert.bind(1, uid).bind(2, issuedUid).bind(3, mediatorToken).bind(4, nowMs()).run();
  }
  tx.commit();
  return result;
}

std::string Store::registerPush(const PushRegistration& r, const std::string& newToken) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  std::string token = newToken;
  if (!r.serviceToken.empty()) {
    Statement find(db_,
                   "SELECT token FROM push_registrations WHERE package_id = ?1 AND service = ?2 AND service_token = ?3");
    find.bind(1, r.packageId).bind(2, r.service).bind(3, r.serviceToken);
    if (find.step()) token = find.text(0);
  }
  Statement upsert(db_,
                   "INSERT INTO push_registrations(token, package_id, service, service_token, idfa, locale, tz, "
                   "tz_offset, referrer, updated_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                   "ON CONFLICT(token) DO UPDATE SET idfa = excluded.idfa, locale = excluded.locale, tz = excluded.tz, "
                   "tz_offset = excluded.tz_offset, referrer = excluded.referrer, updated_ms = excluded.updated_ms");
  upsert.bind(1, token).bind(2, r.packageId).bind(3, r.service).bind(4, r.serviceToken).bind(5, r.idfa)
      .bind(6, r.locale).bind(7, r.tz).bind(8, r.tzOffset).bind(9, r.referrer).bind(10, nowMs()).run();
  tx.commit();
  return token;
}

void Store::recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement insert(db_, "INSERT INTO push_acks(message_id, mediator_token, received_ms) VALUES(?1, ?2, ?3)");
  insert.bind(1, messageId).bind(2, mediatorToken).bind(3, nowMs()).run();
}

void Store::recordReferrer(const std::string& ref, const std::string& remote) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement insert(db_, "INSERT INTO referrers(ref, remote, received_ms) VALUES(?1, ?2, ?3)");
  insert.bind(1, ref).bind(2, remote).bind(3, nowMs()).run();
}

nlohmann::ordered_json Store::records() {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::ordered_json out;
  auto& profiles = out["profiles"] = nlohmann::ordered_json::array();
  Statement p(db_, "SELECT uid, issued_uid, mediator_token FROM profiles ORDER BY created_ms, rowid");
  while (p.step()) profiles.push_back({{"uid", p.text(0)}, {"issued_uid", p.text(1)}, {"mediator_token", p.text(2)}});
  auto& regs = out["registrations"] = nlohmann::ordered_json::array();
  Statement r(db_,
              "SELECT token, package_id, service, service_token, idfa, locale, tz, tz_offset, referrer "
              "FROM push_registrations ORDER BY updated_ms, rowid");
  while (r.step())
    regs.push_back({{"token", r.text(0)}, {"package_id", r.text(1)}, {"service", r.text(2)},
                    {"service_token", r.text(3)}, {"idfa", r.text(4)}, {"locale", r.text(5)}, {"tz", r.text(6)},
                    {"tz_offset", r.integer(7)}, {"referrer", r.text(8)}});
  auto& acks = out["acks"] = nlohmann::ordered_json::array();
  Statement a(db_, "SELECT message_id, mediator_token FROM push_acks ORDER BY id");
  while (a.step()) {
    nlohmann::ordered_json ack = {{"messageId", a.text(0)}, {"mediatorToken", nullptr}};
    if (auto t = a.optionalText(1)) ack["mediatorToken"] = *t;
    acks.push_back(ack);
  }
  auto& refs = out["referrers"] = nlohmann::ordered_json::array();
  Statement f(db_, "SELECT ref, remote FROM referrers ORDER BY id");
  while (f.step()) refs.push_back({{"ref", f.text(0)}, {"remote", f.text(1)}});
  return out;
}
