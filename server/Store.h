// The services' database: point users with their ledger, device keys, profiles, push
// registrations, acknowledgements and install referrers. `Store` is what the routes use; it
// runs over a storage back end: SQLite (one file, the default) or PostgreSQL (shared by
// several server processes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// How fast and how much a user may earn. Earnings are logs of a positive amount; their rate is
// judged on the logs' own dates, so a batch saved up offline passes as it was earned.
struct EarnLimits {
    std::int64_t maxEarned = 30000;  // in all: 10,000 puzzles paying three coins each
    double burst = 150;              // at once
    double perMinute = 30;           // refill per minute of log dates
};

// One consume log of a client, with the amount of its menu item resolved.
struct ConsumeLog {
    double date = 0;
    std::string menuId;
    std::optional<std::string> resourceId;
    std::int64_t addPoint = 0;
    bool refused = false;  // refused whatever the account holds (unknown item, the grant, a future date)
};

// What the ledger rules weigh for one user.
struct Account {
    Balance balance;
    std::int64_t earned = 0;  // coins earned by logs so far
    double earnLevel = 0;     // coins that could still be earned at earnDate
    double earnDate = 0;      // date of the last earning accepted; 0 before the first
};

// Applies one log to the account when the rules admit it: no balance below 0, earnings within
// the limits. False (the account unchanged) when the log is refused.
bool admitLog(const ConsumeLog& log, const EarnLimits& limits, Account& account);

struct BatchOutcome {
    enum class Kind { Applied, UnknownUser };
    Kind kind = Kind::Applied;
    Balance balance;     // after the batch
    int applied = 0;     // logs newly accepted
    int refused = 0;     // logs newly kept as refused
    int duplicates = 0;  // logs answered before, skipped
};

struct LedgerEntry {
    double date = 0;
    std::string menuId;
    std::optional<std::string> resourceId;
    std::int64_t addPoint = 0;
    std::string origin;  // "log" (sent by a client and applied), "refused" or "grant"
};

struct PushRegistration {
    std::string packageId;
    std::string service;       // "gcm", "apns" or "none"
    std::string serviceToken;  // empty when the device has none
    std::string idfa, locale, tz, referrer;
    std::int64_t tzOffset = 0;
    std::string ownerUid;  // the player registering; empty for an anonymous device
};

// A request's device key weighed against the keys of its uid.
struct KeyAccess {
    enum class Kind { Granted, Refused, OverQuota };
    Kind kind = Kind::Granted;
    std::string issuedKey;  // a new key to hand back in the reply; empty when none
};

// A device key as stored, and what a request does to the keys of its uid.
struct StoredKey {
    std::int64_t id = 0;
    std::string hash;
    bool confirmed = false;
};
struct KeyDecision {
    enum class Action { Grant, Refuse, Confirm, Issue };
    Action action = Action::Grant;
    std::int64_t id = 0;  // the key to confirm
};
KeyDecision decideKey(const std::vector<StoredKey>& keys, const std::string& presentedHash, bool mayIssue);
// Unconfirmed keys kept per uid (the newest); older ones are dropped when another is issued.
constexpr int kUnconfirmedKeys = 4;

// A restore of progress kept under a transfer code: the snapshot, once, and the coins of the
// uid that made it moved to the uid that restores it.
struct TransferOutcome {
    enum class Kind { Restored, Unknown, Expired, Spent };
    Kind kind = Kind::Unknown;
    std::string snapshot;  // JSON text, as the backup stored it
    std::string fromUid;
    std::int64_t moved = 0;  // coins taken off the old uid and credited to the new one
    Balance balance;         // of the restoring uid, after the move
};

// Called before something new is stored for a client; false refuses it (quota spent).
using Admit = std::function<bool()>;

// The storage back ends. Every operation is one transaction; several processes may share one
// database, so a user's balance is changed only under a lock of its row.
class StorageBackend {
public:
    virtual ~StorageBackend() = default;

    virtual std::optional<Balance> loadBalance(const std::string& uid) = 0;
    virtual std::optional<Balance> createUser(const std::string& uid, const Grant& grant) = 0;
    virtual BatchOutcome applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                                   const Grant& grant, const EarnLimits& limits) = 0;
    virtual std::vector<LedgerEntry> ledger(const std::string& uid) = 0;

    // The device key rule (see Store::authorize); keys are handled as their hashes only.
    // `newKeyHash` is the hash of the key to issue when one is issued.
    virtual KeyAccess::Kind checkKey(const std::string& uid, const std::string& presentedHash, bool mayIssue,
                                     const std::string& newKeyHash, const Admit& admitNewUid, bool& issued) = 0;

    virtual std::string createProfile(const std::string& uid, const std::string& mediatorToken,
                                      const std::string& issuedUid) = 0;
    virtual std::optional<std::string> registerPush(const PushRegistration& registration, const std::string& newToken,
                                                    const Admit& admitNewRow) = 0;
    virtual void recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken) = 0;

    // Transfers are found by the hash of their code. Storing one drops the uid's earlier unspent
    // transfers and every expired one; false when the hash is taken (the caller draws another code).
    virtual bool storeTransfer(const std::string& codeHash, const std::string& uid, const std::string& snapshot,
                               std::int64_t nowMs, std::int64_t expiresMs) = 0;
    // Spends the transfer for `uid` (created with the grant when new) and moves the old uid's
    // balance in one transaction, under the locks of both users' rows.
    virtual TransferOutcome restoreTransfer(const std::string& codeHash, const std::string& uid, const Grant& grant,
                                            std::int64_t nowMs) = 0;

    virtual void recordReferrer(const std::string& ref, const std::string& remote) = 0;
    virtual nlohmann::ordered_json records() = 0;
};

std::unique_ptr<StorageBackend> openSqliteBackend(const std::string& path);                    // throws StoreError
std::unique_ptr<StorageBackend> openPostgresBackend(const std::string& uri, int connections);  // throws StoreError

class Store {
public:
    explicit Store(const std::string& sqlitePath);  // throws StoreError
    explicit Store(std::unique_ptr<StorageBackend> backend);
    // "sqlite:DIR", "postgresql://..." (or "postgres://..."); empty: SQLite in `dataDir`.
    static std::unique_ptr<Store> open(const std::string& spec, const std::string& dataDir, int connections);

    // The user's balance; a missing user is created with the grant when `create`, else none.
    std::optional<Balance> balance(const std::string& uid, bool create, const Grant& grant);

    // Applies the logs in order in one transaction. A log already answered for the user
    // (same date, menu id and resource id) is skipped; a log the rules refuse (marked refused,
    // below 0, beyond the earning limits) is recorded as refused and changes nothing. The
    // version goes up when a log was applied or refused.
    BatchOutcome applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create, const Grant& grant,
                           const EarnLimits& limits = {});

    std::vector<LedgerEntry> ledger(const std::string& uid);

    // A request for `uid` presenting `presentedKey` ("" for none). A uid with a confirmed key
    // admits only that key. Otherwise the request goes on: a key the uid was issued earlier
    // becomes its confirmed key (the others are dropped); without one, a new key is issued for
    // the reply when `mayIssue` (a few unconfirmed keys are kept, so that a lost reply or two
    // requests in flight lock nobody out). `admitNewUid` runs before the first key of a uid.
    KeyAccess authorize(const std::string& uid, const std::string& presentedKey, bool mayIssue,
                        const Admit& admitNewUid = {});

    // Stores the profile once; answers the user id the profile carries (`issuedUid` for a new one).
    std::string createProfile(const std::string& uid, const std::string& mediatorToken, const std::string& issuedUid);

    // Stores a registration; the same device of the same owner registering again keeps its
    // token, and never takes over another owner's record; otherwise `newToken` becomes its
    // token (when `admitNewRow` lets it). Answers the token, or none when refused.
    std::optional<std::string> registerPush(const PushRegistration& registration, const std::string& newToken,
                                            const Admit& admitNewRow = {});

    void recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken);
    void recordReferrer(const std::string& ref, const std::string& remote);

    // Keeps the snapshot of `uid` under a new transfer code, good for `lifetimeMs`; answers the code.
    std::string backup(const std::string& uid, const std::string& snapshot, std::int64_t lifetimeMs);
    // Answers the snapshot of the code once, for `uid`, moving the old uid's coins to it.
    TransferOutcome restore(const std::string& code, const std::string& uid, const Grant& grant);

    // Everything but the point ledger, for the admin view (secrets in clear: the caller masks).
    nlohmann::ordered_json records();

private:
    std::unique_ptr<StorageBackend> backend_;
};

// Device keys: 256 random bits as 64 hex digits, stored as their SHA-256 (hex).
std::string newDeviceKey();
std::string deviceKeyHash(const std::string& key);
// The key of an "Authorization: Device <key>" header, "" when there is none.
std::string deviceKeyFromHeader(const std::string& header);
// Transfer codes: 12 characters of an alphabet without look-alikes (no 0, O, 1, I or L), drawn
// from the system's random source; about 59 bits.
extern const char* const kTransferAlphabet;
constexpr std::size_t kTransferCodeLength = 12;
std::string newTransferCode();
// A code as a player typed it: upper case, without spaces or dashes; "" when it cannot be one.
std::string normalizeTransferCode(const std::string& text);
// Ledger rows of a transfer carry these menu ids.
constexpr const char* kTransferOutMenu = "transfer_out";
constexpr const char* kTransferInMenu = "transfer_in";

// Equal texts, in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b);
