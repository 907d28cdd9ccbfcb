// LevelManager: the puzzle on the board (its two grids and the game options shared by the
// board and the solution player) and the progress records with their rules.
#include <utility>

#include "core/GameStorage.h"
#include "core/LevelManager.h"

namespace {

GameStorage& storage() { return GameStorage::instance(); }

// Callers pass the size of the very array they are about to index, so the arrays need not be
// equally long.
bool inSet(int level_id, std::size_t size) { return level_id >= 0 && static_cast<std::size_t>(level_id) < size; }

}  // namespace

// --- the puzzle on the board ---

LevelInfo LevelManager::levelInfoOf(int level_id) const {
    if (!inSet(level_id, dataArray().size())) throw GridError("no puzzle with level id " + std::to_string(level_id));
    // The leading :: picks the free function, which returns the grids; the method of the same name
    // would overwrite the live ones.
    return ::setLevelInfo(dataArray().cells(static_cast<std::size_t>(level_id)));
}

void LevelManager::setLevelInfo(int level_id) {
    // This call may throw, so it comes before either live grid is written.
    LevelInfo info = levelInfoOf(level_id);
    levelInfoArray = info.levelInfoArray;
    answerInfoArray = std::move(info.answerInfoArray);
}

int LevelManager::minMovesOf(int level_id) const {
    return inSet(level_id, movesArray().size()) ? movesArray()[static_cast<std::size_t>(level_id)] : 0;
}

std::string LevelManager::answerOf(int level_id) const {
    return inSet(level_id, answerDataArray().size()) ? answerDataArray()[static_cast<std::size_t>(level_id)] : "";
}

std::string LevelManager::starInfoOf(int level_id) const {
    return inSet(level_id, starInfoArray().size()) ? starInfoArray()[static_cast<std::size_t>(level_id)] : "";
}

std::optional<LevelMapRecord> LevelManager::mapRecordOfLevel(int level_id) const {
    // -1 is the unset value of level_id, so a negative id must not match an entry.
    if (level_id < 0) return std::nullopt;
    for (const LevelMapRecord& r : levelMap())
        if (r.filled() && r.level_id == level_id) return r;
    return std::nullopt;
}

std::string LevelManager::modeOfLevel(int level_id) const {
    std::optional<LevelMapRecord> r = mapRecordOfLevel(level_id);
    // An entry whose spec_id lies past the section table is treated like a puzzle in no section.
    if (!r || r->spec_id >= static_cast<int>(levelSpec().size())) return "";
    return levelSpec()[static_cast<std::size_t>(r->spec_id)].type;
}

void LevelManager::setGameOptions_bStepByStep(bool on) {
    // Set before the event, so a listener reads the new value.
    bStepByStep_ = on;
    if (!on) dispatchEvent(EXIT_STEP_BY_STEP);
}

void LevelManager::setActObj(const MoveRecord& record) {
    // Stored first, so a "BlockAction" listener finds this move in actObj().
    actObj_ = record;
    dispatchEvent(BLOCK_ACTION);
}

void LevelManager::resetGameOptions() {
    gameOptions_beginTime = 0;
    // Written directly, not through the setter, so a reset does not announce "ExitStepByStep".
    bStepByStep_ = false;
    guidedBlock_.clear();
    actObj_.reset();
    bWaitFLogBegin = false;
}

// --- progress records ---

void LevelManager::initLevelRecord() { ::initLevelRecord(records(), static_cast<std::size_t>(totalLevel())); }

void LevelManager::setMoveStepNum(int idx, int steps) { ::setMoveStepNum(records(), idx, steps); }
void LevelManager::setScore(int idx, int score) { ::setScore(records(), idx, score); }
int LevelManager::getMoveStepNum(int level_id) const { return ::getMoveStepNum(records(), level_id); }

int LevelManager::getStarNum(const std::string& md, int currentLevel) const {
    // Stars come from the recorded step count and the puzzle's star text, which is empty for an id
    // outside the set.
    return ::getStarNum(md, getMoveStepNum(currentLevel), starInfoOf(currentLevel));
}

bool LevelManager::_getLockStat(int level_id, int mode_id, const std::string& md) const {
    // The furthest challenge clear is passed whatever md is; the mode itself goes along as an
    // argument.
    return ::_getLockStat(level_id, mode_id, md, get_lastModeId(LEVEL_MODE_CHALLENGE), records());
}

bool LevelManager::getLockStatEx(const std::string& md, int easy, int subdiv, int n) const {
    // For a position without a puzzle both ids arrive as -1.
    return ::getLockStatEx(md, n, get_id(md, easy, subdiv, n), get_mode_id(md, easy, subdiv, n),
                           get_lastModeId(LEVEL_MODE_CHALLENGE), records());
}

int LevelManager::get_lastModeId(const std::string& md) { return storage().get_lastModeId(md); }
// Replaying an earlier puzzle must not lock what a later clear opened: the furthest clear stays.
void LevelManager::setLastModeId(int modeLevelId) {
    const std::string mode = levelMode();
    if (modeLevelId > get_lastModeId(mode)) storage().setLastModeId(mode, modeLevelId);
}

int LevelManager::getContinue_LVL_ID() {
    const std::string mode = levelMode();
    // The free function makes the choice; the lambda only turns a mode level id of the current
    // mode into a level id, or -1 when the catalogue has none.
    ContinueChoice choice = ::getContinue_LVL_ID(levelId(), levelModeId(), records(), [&](int modeLevelId) {
        std::optional<LevelMapRecord> r = get_level_map_rec2(mode, modeLevelId);
        return r ? r->level_id : -1;
    });
    // The store is written only when the choice moved, and then both ids together, so they keep
    // naming the same puzzle.
    if (choice.moved) {
        setLevelId(choice.levelId);
        setLevelModeId(choice.levelModeId);
    }
    return choice.levelId;
}

bool LevelManager::so_stepModeOver() { return storage().so_stepModeOver(); }
void LevelManager::setSo_stepModeOver(bool v) { storage().setSo_stepModeOver(v); }

void LevelManager::setSo_levelFinish(int level_id) {
    storage().setSo_levelFinish(level_id);
    // Has to read the guide flag before the next line clears it. Leaving the guide comes last, so
    // "ExitStepByStep" listeners run after the clear and the tutorial state have been passed to
    // the store.
    if (completesTutorial(level_id, bStepByStep_)) setSo_stepModeOver(true);
    setGameOptions_bStepByStep(false);
}

// Call this after the puzzle set is loaded, because the total is 0 until then. loadFile and
// setData start the records afresh, so it has to run again after either to bring stored progress
// back.
void LevelManager::loadSaveData() { storage().loadSaveData(records(), static_cast<std::size_t>(totalLevel())); }
