/*
 * Applies the rules for earning points and admitting device keys, makes and checks the secrets,
 * and passes storage work to a back end. The rule functions work only on the values handed to them
 * and touch no database. Store adds what must happen around a back-end call: it draws keys and
 * transfer codes, hashes them before they go down, and supplies the current time. The clear text
 * of a new key or code goes back to the caller, while the back end gets its hash for lookup.
 */
#include "server/Store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace {

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

// Every test comes before the first change, so a refused log leaves the account as it was. Logs
// must be passed in order, since each one is weighed against the balance and bucket left by the
// one before.
bool admitLog(const ConsumeLog& log, const EarnLimits& limits, Account& account) {
    if (log.refused) return false;
    if (account.balance.point + log.addPoint < 0) return false;
    if (log.addPoint > 0) {
        // A bucket refilled by the time between the logs' own dates; a log dated before the last
        // earning refills nothing.
        double level = account.earnDate == 0
                           ? limits.burst
                           : std::min(limits.burst, account.earnLevel + std::max(0.0, log.date - account.earnDate) *
                                                                            limits.perMinute / 60000.0);
        // A refused log does not save the refilled level. Nothing is lost, because the next log
        // works out the refill again from the same earnDate. With the default limits, an empty
        // bucket and a log 10 seconds later, the level is 10000 * 30 / 60000 = 5, so 5 coins pass
        // and 6 are refused.
        if (account.earned + log.addPoint > limits.maxEarned || static_cast<double>(log.addPoint) > level) return false;
        account.earnLevel = level - static_cast<double>(log.addPoint);
        // The date never moves back; if an old log could lower it, the next one would refill the
        // bucket for the same stretch of time twice.
        account.earnDate = std::max(account.earnDate, log.date);
        account.earned += log.addPoint;
    }
    account.balance.point += log.addPoint;
    return true;
}

// A confirmed key settles the matter at once, and a request without a key is then refused. Without
// one, a match among the unconfirmed keys asks for that key to be confirmed by its id. Anything
// else gets a new key when `mayIssue`, or goes on without one.
KeyDecision decideKey(const std::vector<StoredKey>& keys, const std::string& presentedHash, bool mayIssue) {
    for (const StoredKey& k : keys)
        if (k.confirmed)
            return {!presentedHash.empty() && sameSecret(k.hash, presentedHash) ? KeyDecision::Action::Grant
                                                                                : KeyDecision::Action::Refuse};
    if (!presentedHash.empty())
        for (const StoredKey& k : keys)
            if (sameSecret(k.hash, presentedHash)) return {KeyDecision::Action::Confirm, k.id};
    return {mayIssue ? KeyDecision::Action::Issue : KeyDecision::Action::Grant};
}

std::string newDeviceKey() {
    unsigned char bytes[32];
    // RAND_bytes returns 1 only on success; after a failure the buffer cannot be used as a key, so
    // the call throws.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw StoreError("no random bytes for a device key");
    return hex(bytes, sizeof bytes);
}

// Hashes the text of the key as given, not the bytes its hex digits stand for. Transfer codes go
// through here too, so a change would leave stored keys and codes impossible to find.
std::string deviceKeyHash(const std::string& key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return hex(digest, sizeof digest);
}

// The scheme must match exactly, including case and the space. A header with nothing after it, or
// a key longer than 256 characters, is treated as carrying no key.
std::string deviceKeyFromHeader(const std::string& header) {
    const std::string scheme = "Device ";
    if (header.size() <= scheme.size() || header.compare(0, scheme.size(), scheme) != 0) return "";
    std::string key = header.substr(scheme.size());
    if (key.size() > 256) return "";
    return key;
}

// Upper case only, because normalizeTransferCode() raises letters before looking them up here.
const char* const kTransferAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

std::string newTransferCode() {
    const std::size_t n = std::strlen(kTransferAlphabet);
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so that
    // every character is equally likely.
    const unsigned limit = 256 - 256 % static_cast<unsigned>(n);
    std::string code;
    // With 31 characters the limit is 256 - 8 = 248, so bytes 248 to 255 are skipped and byte 40
    // gives index 9, a K. One draw of 32 bytes is usually enough; the loop covers a draw with too
    // many skipped.
    while (code.size() < kTransferCodeLength) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw StoreError("no random bytes for a transfer code");
        for (unsigned char b : bytes)
            if (b < limit && code.size() < kTransferCodeLength) code += kTransferAlphabet[b % n];
    }
    return code;
}

// "abcd-efgh jkmn" becomes "ABCDEFGHJKMN", the form in which newTransferCode() made it, so both
// hash alike.
std::string normalizeTransferCode(const std::string& text) {
    if (text.size() > 64) return "";
    std::string code;
    for (char c : text) {
        if (c == ' ' || c == '-') continue;
        char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // strchr also finds the terminating zero of the alphabet, so a zero character inside the
        // text needs its own test.
        if (!std::strchr(kTransferAlphabet, up) || up == '\0') return "";
        code += up;
    }
    return code.size() == kTransferCodeLength ? code : "";
}

bool sameSecret(const std::string& a, const std::string& b) {
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Store::Store(const std::string& sqlitePath) : backend_(openSqliteBackend(sqlitePath)) {}

Store::Store(std::unique_ptr<StorageBackend> backend) : backend_(std::move(backend)) {}

// "sqlite:data" opens data/services.db. `connections` matters only for PostgreSQL, and an unknown
// scheme throws instead of falling back to the default.
std::unique_ptr<Store> Store::open(const std::string& spec, const std::string& dataDir, int connections) {
    if (spec.empty()) return std::make_unique<Store>(dataDir + "/services.db");
    if (spec.rfind("sqlite:", 0) == 0) return std::make_unique<Store>(spec.substr(7) + "/services.db");
    if (spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0)
        return std::make_unique<Store>(openPostgresBackend(spec, connections));
    throw StoreError("unknown database (want sqlite:DIR or postgresql://...)");
}

std::optional<Balance> Store::balance(const std::string& uid, bool create, const Grant& grant) {
    // The lookup and the creation are separate back-end operations, so another process may create
    // the user between them.
    if (auto found = backend_->loadBalance(uid)) return found;
    if (!create) return std::nullopt;
    return backend_->createUser(uid, grant);
}

BatchOutcome Store::applyLogs(const std::string& uid, const std::vector<ConsumeLog>& logs, bool create,
                              const Grant& grant, const EarnLimits& limits) {
    return backend_->applyLogs(uid, logs, create, grant, limits);
}

std::vector<LedgerEntry> Store::ledger(const std::string& uid) { return backend_->ledger(uid); }

KeyAccess Store::authorize(const std::string& uid, const std::string& presentedKey, bool mayIssue,
                           const Admit& admitNewUid) {
    // Drawn before it is known whether a key is needed, because checkKey() decides and stores in
    // one operation and needs the hash beforehand. An unused key is simply dropped.
    std::string key = newDeviceKey();
    bool issued = false;
    KeyAccess access;
    // An absent key stays an empty string: its hash would be 64 digits long and would look like a
    // presented key to decideKey().
    access.kind = backend_->checkKey(uid, presentedKey.empty() ? std::string() : deviceKeyHash(presentedKey), mayIssue,
                                     deviceKeyHash(key), admitNewUid, issued);
    if (access.kind == KeyAccess::Kind::Granted && issued) access.issuedKey = key;
    return access;
}

std::string Store::createProfile(const std::string& uid, const std::string& mediatorToken,
                                 const std::string& issuedUid) {
    return backend_->createProfile(uid, mediatorToken, issuedUid);
}

std::optional<std::string> Store::registerPush(const PushRegistration& registration, const std::string& newToken,
                                               const Admit& admitNewRow) {
    return backend_->registerPush(registration, newToken, admitNewRow);
}

void Store::recordAck(const std::string& messageId, const std::optional<std::string>& mediatorToken) {
    backend_->recordAck(messageId, mediatorToken);
}

void Store::recordReferrer(const std::string& ref, const std::string& remote) { backend_->recordReferrer(ref, remote); }

std::string Store::backup(const std::string& uid, const std::string& snapshot, std::int64_t lifetimeMs) {
    using namespace std::chrono;
    const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // A code already taken is all but impossible at 59 bits; a few draws settle it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string code = newTransferCode();
        // A false answer means the hash is taken, so the next round draws another code. Only the
        // code that was stored is returned.
        if (backend_->storeTransfer(deviceKeyHash(code), uid, snapshot, now, now + lifetimeMs)) return code;
    }
    throw StoreError("no free transfer code");
}

TransferOutcome Store::restore(const std::string& code, const std::string& uid, const Grant& grant) {
    using namespace std::chrono;
    const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string normal = normalizeTransferCode(code);
    // Text that cannot be a code gets the default outcome, Unknown, without a database call.
    if (normal.empty()) return TransferOutcome{};
    return backend_->restoreTransfer(deviceKeyHash(normal), uid, grant, now);
}

nlohmann::ordered_json Store::records() { return backend_->records(); }
