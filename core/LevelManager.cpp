/*
 * Replaces the whole puzzle set in one step, answers lookups in it, and passes the player's choice
 * on to the level store. A lookup goes from mode and difficulty to a section, from the section's
 * begin plus an offset to a map slot, and from that slot to the puzzle's ids. Loading ends in
 * setData, which swaps the set, its total and the progress records together. The puzzle list
 * follows the stored selection, so mode, difficulty and group must be set before
 * makeLevelIdSelArray, and the list must exist before setLeveIdlSelIdx can choose from it.
 */
#include "core/LevelManager.h"

#include <algorithm>
#include <utility>

#include "core/GameStorage.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"

namespace {

// The catalogue before any data is loaded: the built-in table and an empty map.
PuzzleSet emptyData() {
    PuzzleSet d;
    d.levelSpec = builtInLevelSpec();
    d.levelMap.assign(kLevelMapCapacity, LevelMapRecord{});
    return d;
}

GameStorage& storage() { return GameStorage::instance(); }

}  // namespace

// Sections can be looked up before a load, but every map slot is still unfilled, so no puzzle is
// found.
LevelManager::LevelManager() : Singleton("LevelManager"), data_(emptyData()) { openSO(); }

void LevelManager::openSO() { storage().openLevelSO(); }

// A file that cannot be read and one that cannot be decoded both end as PuzzleDataError with the
// file name, so callers handle a single error type.
rt::Value LevelManager::readObj(const std::string& fName) const {
    rt::Bytes bytes;
    try {
        bytes = rt::files::readApp(std::string(SRC_DAT_DIR) + fName);
    } catch (const rt::FileError& e) {
        throw PuzzleDataError(fName, e.reason());
    }
    try {
        return rt::amf3::decode(bytes);
    } catch (const rt::Amf3Error& e) {
        throw PuzzleDataError(fName, std::string("damaged (") + e.what() + ")");
    }
}

void LevelManager::loadFile() {
    // The records are about to be replaced: the game store must not write these out again.
    storage().shareRecords(nullptr);
    records_ = ProgressRecords{};
    setTotalLevel(0);
    loaded_ = false;
    loadError_.clear();
    PuzzleSet fresh;
    try {
        fresh = PuzzleSet::readApp();
    } catch (const PuzzleDataError& e) {
        // A failed load leaves the empty set, not the previous one, to agree with the total of 0
        // and the cleared records.
        data_ = emptyData();
        loadError_ = e.what();
        rt::ErrorEvent failed(LEVEL_XML_LOAD_ERROR, loadError_);
        dispatchEvent(failed);
        return;
    }
    setData(std::move(fresh));
    // Sent after setData, so listeners already see the new set and loaded() as true.
    dispatchEvent(LEVEL_XML_LOAD_COMPLETE);
}

void LevelManager::setData(PuzzleData data) { setData(PuzzleSet::pack(data)); }

void LevelManager::setData(PuzzleSet data) {
    // Repeated here because setData can also be called without loadFile, and the records are
    // replaced below.
    storage().shareRecords(nullptr);
    data_ = std::move(data);
    records_ = ProgressRecords{};
    // Has to follow the move into data_ and precede initLevelRecord, which sizes the records by
    // totalLevel_.
    setTotalLevel(data_.totalLevel());
    ::initLevelRecord(records_, static_cast<std::size_t>(totalLevel_));
    loaded_ = true;
    loadError_.clear();
    // The old list holds map ids of the replaced set.
    dropLevelIdSelAr();
}

void LevelManager::makeLevelSpec() {
    // Only the first totalLevel_ counts take part, so puzzles past the total get no place in the
    // rebuilt map.
    const std::vector<int> moves(
        data_.movesArray.begin(),
        data_.movesArray.begin() + std::min<std::size_t>(data_.movesArray.size(), totalLevel_));
    // Starts from the built-in table rather than the current one, which already carries built
    // results. The leading :: is needed to reach the free function instead of this method.
    LevelCatalogue cat = ::makeLevelSpec(builtInLevelSpec(), moves);
    data_.levelSpec = std::move(cat.spec);
    data_.levelMap = std::move(cat.map);
}

void LevelManager::setTotalLevel(int t) {
    totalLevel_ = t;
    const int perPage = levelNum_Page * pageNum_Practise;
    const int perStage = MaxStageNum * levelNum_Page;
    // Rounds up what lies beyond the first 12 puzzles to stages of 120: a total of 12 gives 0, 13
    // gives 1, 132 gives 1 and 133 gives 2.
    SelStage_MaxPageNum = t <= perPage ? 0 : (t - perPage + perStage - 1) / perStage;
}

// The pointer leads into data_.levelSpec, so it must not be kept across setData or makeLevelSpec.
const LevelSpecRecord* LevelManager::findSection(const std::string& mode, int easy) const {
    for (const LevelSpecRecord& s : data_.levelSpec)
        if (s.type == mode && s.level == easy) return &s;
    return nullptr;
}

// Null covers both an index outside the map and an unfilled slot, so callers can pass a computed
// index unchecked.
const LevelMapRecord* LevelManager::mapRecord(int mapId) const {
    if (mapId < 0 || mapId >= static_cast<int>(data_.levelMap.size())) return nullptr;
    const LevelMapRecord& r = data_.levelMap[static_cast<std::size_t>(mapId)];
    return r.filled() ? &r : nullptr;
}

std::optional<LevelMapRecord> LevelManager::get_level_map_rec(const std::string& mode, int easy, int subdiv,
                                                              int n) const {
    const LevelSpecRecord* s = findSection(mode, easy);
    if (!s) return std::nullopt;
    // Group 2, puzzle 3 is offset 50 * 2 + 3 = 103 from the section's begin.
    const LevelMapRecord* r = mapRecord(s->begin + idxInEasy(subdiv, n));
    if (!r) return std::nullopt;
    return *r;
}

int LevelManager::get_id(const std::string& mode, int easy, int subdiv, int n) const {
    const auto r = get_level_map_rec(mode, easy, subdiv, n);
    return r ? r->level_id : -1;
}

int LevelManager::get_mode_id(const std::string& mode, int easy, int subdiv, int n) const {
    const auto r = get_level_map_rec(mode, easy, subdiv, n);
    return r ? r->mode_level_id : -1;
}

std::optional<LevelMapRecord> LevelManager::get_level_map_rec2(const std::string& mode, int modeQId) const {
    for (const LevelMapRecord& r : data_.levelMap) {
        // spec_id indexes the section table below, so an entry pointing past the table is skipped.
        if (!r.filled() || r.spec_id >= static_cast<int>(data_.levelSpec.size())) continue;
        if (data_.levelSpec[static_cast<std::size_t>(r.spec_id)].type == mode && r.mode_level_id == modeQId) return r;
    }
    return std::nullopt;
}

int LevelManager::subdivNum() const {
    const LevelSpecRecord* s = findSection(levelMode(), levelEasy());
    if (!s) return 0;
    // Rounds up, so a partly filled last group counts: 100 puzzles make 2 groups, 101 make 3.
    return (s->count + SUBDIV_SIZE - 1) / SUBDIV_SIZE;
}

void LevelManager::dropLevelIdSelAr() {
    if (!levelIdSelAr_) return;
    spareSelAr_ = std::move(*levelIdSelAr_);
    // A moved-from vector would still count as a list; the reset is what makes levelIdSelAr()
    // report none.
    levelIdSelAr_.reset();
}

const std::vector<SubdivRecord>& LevelManager::subdivAr() {
    dropLevelIdSelAr();
    std::vector<SubdivRecord>& groups = groups_;
    groups.clear();
    const LevelSpecRecord* s = findSection(levelMode(), levelEasy());
    if (!s) return groups;
    auto modeId = [&](int mapId) {
        const LevelMapRecord* r = mapRecord(mapId);
        return r ? r->mode_level_id : -1;
    };
    // The last group is cut at the section's count: with 120 puzzles the groups cover offsets 0 to
    // 49, 50 to 99 and 100 to 119.
    for (int n = 0; n < s->count; n += SUBDIV_SIZE)
        groups.push_back({modeId(s->begin + n), modeId(s->begin + std::min(n + SUBDIV_SIZE - 1, s->count - 1))});
    return groups;
}

void LevelManager::makeLevelIdSelArray(bool subdiv) {
    dropLevelIdSelAr();
    const LevelSpecRecord* s = findSection(levelMode(), levelEasy());
    // Leaves the optional without a value, which differs from a list with no entries.
    if (!s || s->count == 0) return;
    std::vector<LevelIdSelRecord> list = std::move(spareSelAr_);
    // The reused memory still holds the entries of the previous list.
    list.clear();
    const int first = s->begin + (subdiv ? idxInEasy(levelSubdiv(), 0) : 0);
    for (int mapId = first; mapId <= s->end; ++mapId) {
        // Counts entries added, not slots visited, so skipped unfilled slots do not use up the
        // group's 50.
        if (subdiv && static_cast<int>(list.size()) == SUBDIV_SIZE) break;
        const LevelMapRecord* r = mapRecord(mapId);
        if (!r) continue;
        list.push_back({r->level_id, mapId, r->mode_level_id});
    }
    levelIdSelAr_ = std::move(list);
}

int LevelManager::levelEasyMax() { return levelMode() == LEVEL_MODE_RELAX ? EASY_MAX_RELAX : EASY_MAX; }

std::string LevelManager::levelMode() { return storage().levelMode(); }
void LevelManager::setLevelMode(const std::string& v) { storage().setLevelMode(v); }
int LevelManager::levelEasy() { return storage().levelEasy(); }
void LevelManager::setLevelEasy(int v) { storage().setLevelEasy(v); }
int LevelManager::levelSubdiv() { return storage().levelSubdiv(); }
void LevelManager::setLevelSubdiv(int v) { storage().setLevelSubdiv(v); }
// Before a load the stored id is returned as it is, since a total of 0 would reject every id. The
// store itself is not corrected.
int LevelManager::levelId() {
    // A stored id past the loaded set is damaged: the first puzzle stands in for it.
    const int id = storage().levelId();
    const LevelManager& lm = instance();
    return lm.loaded() && id >= lm.totalLevel() ? 0 : id;
}
void LevelManager::setLevelId(int v) { storage().setLevelId(v); }
int LevelManager::levelModeId() { return storage().levelModeId(); }
void LevelManager::setLevelModeId(int v) { storage().setLevelModeId(v); }
bool LevelManager::testSoLevelId() { return storage().hasLevelId(); }

int LevelManager::levelMapId() { return instance().levelMapId_; }

void LevelManager::setLevelMapId(int m) {
    LevelManager& lm = instance();
    lm.levelMapId_ = m;
    // With no filled slot at m, the map id is still kept but the stored level id stays as it was.
    if (const LevelMapRecord* r = lm.mapRecord(m)) setLevelId(r->level_id);
}

int LevelManager::leveIdlSelIdx() { return instance().leveIdlSelIdx_; }

void LevelManager::setLeveIdlSelIdx(int i) {
    LevelManager& lm = instance();
    lm.leveIdlSelIdx_ = i;
    // The index has been kept by now even when no list entry matches it; only the choice of a
    // puzzle is skipped.
    if (!lm.levelIdSelAr_ || i < 0 || i >= static_cast<int>(lm.levelIdSelAr_->size())) return;
    const LevelIdSelRecord entry = (*lm.levelIdSelAr_)[static_cast<std::size_t>(i)];
    setLevelMapId(entry.map_id);
    // Stored separately because setLevelMapId writes only the level id.
    setLevelModeId(entry.mode_level_id);
}
