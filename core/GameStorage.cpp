/*
 * Keeps the game's saved values in two named key-value stores. Number and flag getters check type
 * and range and fall back to a first-run value, while the board getters hand over the stored value
 * as it is. Setters go through write(), which sets one key and flushes that store. Before a
 * game-store write, the shared progress records are copied in, so records changed in place go out
 * with whichever game key is written next. loadSaveData() fills the records and then starts that
 * sharing.
 */
#include "core/GameStorage.h"

#include <climits>

#include "core/LevelManager.h"
#include "runtime/Store.h"

namespace {

const char* const kMoveScore = "moveScoreArray";
const char* const kStageScore = "stageScoreArray";
const char* const kGetCoin = "getCoinArray";
// The values of isUnlockArray go under this key as they are, without being inverted.
const char* const kUnlock = "isLockArray";

// The names as strings made once: the lists read the level store for every entry.
rt::Store& gameStore() {
    static const std::string name = GameStorage::SO_NAME;
    return rt::Store::open(name);
}
rt::Store& levelStore() {
    static const std::string name = GameStorage::LEVEL_SO_NAME;
    return rt::Store::open(name);
}

int toInt(const rt::Value& v, int fallback) {
    if (!v.isNumeric()) return fallback;
    double d = v.asNumber();
    // Written as a negated range test so that NaN, which fails both comparisons, also takes the
    // fallback. It has to come before the conversion to int.
    if (!(d >= INT_MIN && d <= INT_MAX)) return fallback;
    return static_cast<int>(v.asInt());
}

// A stored number that picks a list entry, a group or a score factor: outside [lo, hi] it is
// damaged, and the first-run value stands in for it.
int readIntIn(rt::Store& s, const std::string& key, int lo, int hi, int fallback = 0) {
    int v = toInt(s.get(key), fallback);
    return v >= lo && v <= hi ? v : fallback;
}

// The bounds of the level store's numbers: a level id, a mode level id (1 up to the size of
// the catalogue), a difficulty level and a group of SUBDIV_SIZE puzzles.
constexpr int kMaxLevelId = INT_MAX - 1;
constexpr int kMaxModeLevelId = kLevelMapCapacity;
// Groups count from 0, so this is the number of groups, rounded up, minus one. With 250 puzzles in
// groups of 100 it would be (250 + 99) / 100 - 1 = 2.
constexpr int kMaxSubdiv = (kLevelMapCapacity + LevelManager::SUBDIV_SIZE - 1) / LevelManager::SUBDIV_SIZE - 1;

bool readBool(rt::Store& s, const char* key) {
    const rt::Value& v = s.get(key);
    // Only a stored boolean true counts; a missing key or a number such as 1 reads as false.
    return v.isBool() && v.asBool();
}

// Entries outside [lo, hi] read as the first-run value.
std::vector<int> readInts(const rt::Value& v, int firstRun, int lo, int hi) {
    std::vector<int> out;
    if (!v.isArray()) return out;
    out.reserve(v.size());
    for (const rt::Value& e : v.array()) {
        int n = toInt(e, firstRun);
        // A bad entry is replaced, not dropped, because dropping it would shift the later entries
        // to other levels.
        out.push_back(n >= lo && n <= hi ? n : firstRun);
    }
    return out;
}

template <typename T>
rt::Value toArray(const std::vector<T>& v) {
    rt::Array a;
    a.reserve(v.size());
    // Naming T turns the proxy that std::vector<bool> yields into a real bool, so the entries are
    // stored as booleans, which isUnlockArray() requires when reading them back.
    for (T e : v) a.emplace_back(static_cast<T>(e));
    return rt::Value(std::move(a));
}

}  // namespace

std::function<int()> GameStorage::pointReader;
std::function<void(const std::string&)> GameStorage::pointPoster;

int GameStorage::getPoint() const { return pointReader ? pointReader() : 0; }

void GameStorage::postPoint(const std::string& menuID) {
    // Without a hook the change is dropped; it is not kept for a wallet that loads later.
    if (pointPoster) pointPoster(menuID);
}

void GameStorage::openSO() { gameStore(); }
void GameStorage::openLevelSO() { levelStore(); }

// Updates the four arrays in the store's memory only; the flush is left to the caller. Does
// nothing while no records are shared.
void GameStorage::putSharedRecords() const {
    if (!shared_) return;
    rt::Store& s = gameStore();
    s.set(kMoveScore, toArray(shared_->moveScoreArray));
    s.set(kStageScore, toArray(shared_->stageScoreArray));
    s.set(kGetCoin, toArray(shared_->getCoinArray));
    s.set(kUnlock, toArray(shared_->isUnlockArray));
}

bool GameStorage::write(const char* storeName, const std::string& key, rt::Value v) {
    rt::Store& s = rt::Store::open(storeName);
    // Compares the text, not the pointers, since equal names need not share an address. The
    // records go in before the key: a record setter called during sharing therefore flushes its
    // own array, but the next game-store write puts the shared one back.
    if (std::string(storeName) == SO_NAME) putSharedRecords();
    s.set(key, std::move(v));
    return s.flush();
}

// --- game store ---

bool GameStorage::is2ndRunAfterInstall() const { return readBool(gameStore(), "is2ndRunAfterInstall"); }
bool GameStorage::setIs2ndRunAfterInstall(bool v) { return write(SO_NAME, "is2ndRunAfterInstall", v); }

std::string GameStorage::uid() const { return gameStore().get("uid").asText(); }
bool GameStorage::setUid(const std::string& v) { return write(SO_NAME, "uid", v); }

bool GameStorage::useHint() const { return readBool(gameStore(), "useHint"); }
bool GameStorage::setUseHint(bool v) { return write(SO_NAME, "useHint", v); }

bool GameStorage::hasMoveScoreArray() const { return gameStore().has(kMoveScore); }
std::vector<int> GameStorage::moveScoreArray() const {
    // The lower bound is 1, so a stored 0 or negative count reads as unsolved instead of as an
    // unbeatable best.
    return readInts(gameStore().get(kMoveScore), UNSOLVED_MOVES, 1, UNSOLVED_MOVES);
}
bool GameStorage::setMoveScoreArray(const std::vector<int>& v) { return write(SO_NAME, kMoveScore, toArray(v)); }
std::vector<int> GameStorage::stageScoreArray() const { return readInts(gameStore().get(kStageScore), 0, 0, INT_MAX); }
bool GameStorage::setStageScoreArray(const std::vector<int>& v) { return write(SO_NAME, kStageScore, toArray(v)); }
// The full int range is allowed, so negative entries are kept; only entries that are no number, or
// do not fit an int, become 0.
std::vector<int> GameStorage::getCoinArray() const { return readInts(gameStore().get(kGetCoin), 0, INT_MIN, INT_MAX); }
bool GameStorage::setGetCoinArray(const std::vector<int>& v) { return write(SO_NAME, kGetCoin, toArray(v)); }

std::vector<bool> GameStorage::isUnlockArray() const {
    std::vector<bool> out;
    const rt::Value& v = gameStore().get(kUnlock);
    if (!v.isArray()) return out;
    for (const rt::Value& e : v.array()) out.push_back(e.isBool() && e.asBool());
    return out;
}
bool GameStorage::setIsUnlockArray(const std::vector<bool>& v) { return write(SO_NAME, kUnlock, toArray(v)); }

// The presence of the best-move array alone decides between storing the given records and
// replacing them. A repeated call is possible: records shared so far are put in the store first,
// so reading them back loses no change.
void GameStorage::loadSaveData(ProgressRecords& records, std::size_t totalLevel) {
    // Changes made in place since the last flush are in the shared records, not yet in the map.
    putSharedRecords();
    // Sharing stays off until the lists are complete, so the setters below write just their own
    // key.
    shared_ = nullptr;
    if (!hasMoveScoreArray()) {
        extendLevelRecord(records, totalLevel);
        // Each setter flushes by itself. If the run ends after this one, the next load takes the
        // other branch, where the arrays not yet stored read as empty and are extended.
        setMoveScoreArray(records.moveScoreArray);
        setStageScoreArray(records.stageScoreArray);
        setGetCoinArray(records.getCoinArray);
        setIsUnlockArray(records.isUnlockArray);
    } else {
        records.moveScoreArray = moveScoreArray();
        records.stageScoreArray = stageScoreArray();
        records.getCoinArray = getCoinArray();
        records.isUnlockArray = isUnlockArray();
        // Comes after the reads because stored arrays may be shorter than totalLevel, or empty.
        // The added entries are not written here; they go out with the next game-store write.
        extendLevelRecord(records, totalLevel);
    }
    shared_ = &records;
}

// Only switches the pointer. Changes not yet written are not copied first, as loadSaveData() does.
void GameStorage::shareRecords(const ProgressRecords* records) { shared_ = records; }

rt::Value GameStorage::blockInfo() const { return gameStore().get("blockInfo"); }
bool GameStorage::setBlockInfo(const rt::Value& v) { return write(SO_NAME, "blockInfo", v); }
rt::Value GameStorage::blockInfoX() const { return gameStore().get("blockInfoX"); }
bool GameStorage::setBlockInfoX(const rt::Value& v) { return write(SO_NAME, "blockInfoX", v); }
rt::Value GameStorage::blockInfoY() const { return gameStore().get("blockInfoY"); }
bool GameStorage::setBlockInfoY(const rt::Value& v) { return write(SO_NAME, "blockInfoY", v); }
rt::Value GameStorage::blockInfoID() const { return gameStore().get("blockInfoID"); }
bool GameStorage::setBlockInfoID(const rt::Value& v) { return write(SO_NAME, "blockInfoID", v); }
int GameStorage::movementNum() const { return readIntIn(gameStore(), "movementNum", 0, MAX_MOVEMENT_NUM); }
bool GameStorage::setMovementNum(int v) { return write(SO_NAME, "movementNum", v); }
// The upper bound INT_MAX - 1 leaves room to add one to an id without overflow.
int GameStorage::selectedLevel() const { return readIntIn(gameStore(), "selectedLevel", 0, kMaxLevelId); }
bool GameStorage::setSelectedLevel(int v) { return write(SO_NAME, "selectedLevel", v); }

bool GameStorage::saveSnapshot(const Snapshot& s) {
    bool ok = true;
    // write() stands left of && so that it runs for each key even after an earlier flush failed;
    // the other way round, the first failure would skip the remaining keys.
    for (auto& [key, value] : encodeSnapshot(s)) ok = write(SO_NAME, key, std::move(value)) && ok;
    return ok;
}

// The leading :: picks the free function; the plain name would find this member instead. Only
// "blockInfo" is looked at.
bool GameStorage::hasSnapshot() const { return ::hasSnapshot(gameStore().get("blockInfo")); }

Snapshot GameStorage::readSnapshot(int totalLevel, const LevelInfo* puzzle) const {
    rt::Store& s = gameStore();
    // The explicit return type passes a reference on; a deduced one would be a plain rt::Value,
    // copying a whole board array at each look-up.
    return decodeSnapshot([&](const std::string& key) -> const rt::Value& { return s.get(key); }, totalLevel, puzzle);
}

// Clearing this one key is enough, because hasSnapshot() tests no other.
bool GameStorage::discardSnapshot() { return setBlockInfo(rt::Value::null()); }

// --- level store ---

std::string GameStorage::levelMode() const {
    const std::string& mode = levelStore().get("levelMode").asText();
    return mode == "r" ? "r" : "c";
}
bool GameStorage::setLevelMode(const std::string& v) { return write(LEVEL_SO_NAME, "levelMode", v); }
int GameStorage::levelEasy() const { return readIntIn(levelStore(), "levelEasy", 0, LevelManager::EASY_MAX); }
bool GameStorage::setLevelEasy(int v) { return write(LEVEL_SO_NAME, "levelEasy", v); }
int GameStorage::levelSubdiv() const { return readIntIn(levelStore(), "levelSubdiv", 0, kMaxSubdiv); }
bool GameStorage::setLevelSubdiv(int v) { return write(LEVEL_SO_NAME, "levelSubdiv", v); }
int GameStorage::levelId() const { return readIntIn(levelStore(), "levelId", 0, kMaxLevelId); }
bool GameStorage::setLevelId(int v) { return write(LEVEL_SO_NAME, "levelId", v); }
// Tells a stored 0 from a missing key, which levelId() both reads as 0.
bool GameStorage::hasLevelId() const { return levelStore().has("levelId"); }
// Mode level ids start at 1, but 0 is let through as the first-run value, meaning none yet.
int GameStorage::levelModeId() const { return readIntIn(levelStore(), "levelModeId", 0, kMaxModeLevelId); }
bool GameStorage::setLevelModeId(int v) { return write(LEVEL_SO_NAME, "levelModeId", v); }

int GameStorage::get_lastModeId(const std::string& md) const {
    return readIntIn(levelStore(), lastModeIdKey(md), 0, kMaxModeLevelId);
}
bool GameStorage::setLastModeId(const std::string& md, int modeLevelId) {
    return write(LEVEL_SO_NAME, lastModeIdKey(md), modeLevelId);
}

bool GameStorage::so_stepModeOver() const { return readBool(levelStore(), "stepModeOver"); }
bool GameStorage::setSo_stepModeOver(bool v) { return write(LEVEL_SO_NAME, "stepModeOver", v); }

std::optional<int> GameStorage::so_levelFinish() const {
    const rt::Value& v = levelStore().get("levelFinish");
    if (!v.isNumeric()) return std::nullopt;
    // A number that does not fit an int still counts as present and reads as 0, while a missing or
    // non-numeric value gives nullopt. No id range is applied here, so negative values pass
    // through.
    return toInt(v, 0);
}
bool GameStorage::setSo_levelFinish(int levelId) { return write(LEVEL_SO_NAME, "levelFinish", levelId); }
