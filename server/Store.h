// The services' database: point users with their ledger, profiles, push registrations,
// acknowledgements and install referrers, in one SQLite file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Balance {
  std::int64_t point = 0;
  std::int64_t version = 0;
};

// The points a new user starts with.
struct Grant {
  std::string menuId;
  std::int64_t amount = 0;
};

// One consume log of a client, with the amount of its menu item resolved.
struct ConsumeLog {
  double date = 0;
  std::string menuId;
  std::optional<std::string> resourceId;
  std::int64_t addPoint = 0;
};

struct BatchOutcome {
  enum class Kind { Applied, UnknownUser };
  Kind kind = Kind::Applied;
  Balance balance;               // after the batch
  int applied = 0;               // logs newly accepted
  int refused = 0;               // logs newly kept as refused (they would go below 0)
  int duplicates = 0;            // logs answered before, skipped
};

struct LedgerEntry {
  double date = 0;
  std::string menuId;
  std::optional<std::string> resourceId;
  std::int64_t addPoint = 0;
  std::string origin;  // "log" (sent by a client and applied), "refused" (it would go below 0) or "grant"
};

struct PushRegistration {
  std::string packageId;
  std::string service;       // "gcm", "apns" or "none"
  std::string serviceToken;  // empty when the device has none
  std::string idfa, locale, tz, referrer;
  std::int64_t tzOffset = 0;
};

class Store {
 public:
  explicit Store(const std::string& path);  // throws StoreError
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The user's balance; a missing user is created with the grant when `create`, else none.
  std::optional<Balance> balance(const std::string& uid, bool create, const Grant& grant);

  // Applies the logs in order in one transaction. A log already answered for the user
  // (same date, menu id and resource id) is skipped; a log that would take the balance
  // below 0 is recorded as refused and changes nothing. The version goes up when a log
  // was applied or refused.
  BatchOutcome applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                         const Grant& grant);

  std::vector<LedgerEntry> ledger(const std::string& uid);

  // Stores the profile once; answers the user id the profile carries (`issuedUid` for a new one).
  std::string createProfile(const std::string& uid, const std::string& mediatorToken,
                            const std::string& issuedUid);

  // Stores a registration; a device registering the same service token again keeps its
  // token, otherwise `newToken` becomes its token. Answers the token.
  std::string registerPush(const PushRegistration& registration, const std::string& newToken);

  void recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken);
  void recordReferrer(const std::string& ref, const std::string& remote);

  // Everything but the point ledger, for the admin view (secrets in clear: the caller masks).
  nlohmann::ordered_json records();

 private:
  struct PendingBatch;
  void commitGroup(const std::vector<PendingBatch*>& batches);
  BatchOutcome applyBatch(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                          const Grant& grant);
  void exec(const char* sql);
  std::optional<Balance> loadUser(const std::string& uid);
  Balance createUser(const std::string& uid, const Grant& grant);

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::mutex groupMutex_;  // the batches waiting for the next commit
  std::condition_variable groupDone_;
  std::vector<PendingBatch*> waiting_;
  bool committing_ = false;
};
