/*
 * Reads and writes a player's per-puzzle progress and works out stars, locks, Continue and
 * tutorial steps from it. The caller owns the ProgressRecords and passes them in; nothing is kept
 * here between calls. Accessors go through inRange, so a bad id gives a first-run value instead of
 * an out-of-bounds read. Two kinds of id occur: a level id indexes the arrays, while a mode level
 * id is a position within one mode, and the lock and Continue rules use both.
 */
#include "core/Progress.h"

#include <algorithm>
#include <cstdlib>

namespace {

const char* const kChallenge = "c";

// The sign test comes first: a negative idx cast to size_t would become a huge number, and an id
// of -1 has to count as out of range.
template <typename T>
bool inRange(const std::vector<T>& v, int idx) {
    return idx >= 0 && static_cast<std::size_t>(idx) < v.size();
}

// A whole decimal number, optional sign, nothing else.
std::optional<int> parseInt(const std::string& s) {
    // Nine characters at most, sign included, so the largest value is 999999999, which fits an int
    // and keeps atoi from overflowing.
    if (s.empty() || s.size() > 9) return std::nullopt;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // A lone sign has no digits and is refused, where atoi would give 0.
    if (i == s.size()) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    return std::atoi(s.c_str());
}

}  // namespace

// Appends, so calling it on records that are already filled makes them longer by totalLevel again;
// extendLevelRecord is the one that can be repeated.
void initLevelRecord(ProgressRecords& records, std::size_t totalLevel) {
    records.moveScoreArray.insert(records.moveScoreArray.end(), totalLevel, UNSOLVED_MOVES);
    records.stageScoreArray.insert(records.stageScoreArray.end(), totalLevel, 0);
    records.getCoinArray.insert(records.getCoinArray.end(), totalLevel, 0);
    records.isUnlockArray.insert(records.isUnlockArray.end(), totalLevel, false);
}

void extendLevelRecord(ProgressRecords& records, std::size_t totalLevel) {
    // Each array is tested on its own because lengths may differ, and the test is what keeps
    // resize from cutting off entries past totalLevel.
    if (records.moveScoreArray.size() < totalLevel) records.moveScoreArray.resize(totalLevel, UNSOLVED_MOVES);
    if (records.stageScoreArray.size() < totalLevel) records.stageScoreArray.resize(totalLevel, 0);
    if (records.getCoinArray.size() < totalLevel) records.getCoinArray.resize(totalLevel, 0);
    if (records.isUnlockArray.size() < totalLevel) records.isUnlockArray.resize(totalLevel, false);
}

int getMoveStepNum(const ProgressRecords& records, int level_id) {
    return inRange(records.moveScoreArray, level_id) ? records.moveScoreArray[level_id] : UNSOLVED_MOVES;
}

void setMoveStepNum(ProgressRecords& records, int idx, int steps) {
    if (inRange(records.moveScoreArray, idx)) records.moveScoreArray[idx] = steps;
}

int getScore(const ProgressRecords& records, int level_id) {
    return inRange(records.stageScoreArray, level_id) ? records.stageScoreArray[level_id] : 0;
}

void setScore(ProgressRecords& records, int idx, int score) {
    if (inRange(records.stageScoreArray, idx)) records.stageScoreArray[idx] = score;
}

int getPaidStars(const ProgressRecords& records, int level_id) {
    if (!inRange(records.getCoinArray, level_id)) return 0;
    return std::clamp(records.getCoinArray[level_id], 0, MAX_PAID_STARS);
}

bool isUnlocked(const ProgressRecords& records, int level_id) {
    return inRange(records.isUnlockArray, level_id) && records.isUnlockArray[level_id];
}

// An id outside the array reads as 9999 and so counts as unsolved.
bool isSolved(const ProgressRecords& records, int level_id) {
    return getMoveStepNum(records, level_id) < UNSOLVED_MOVES;
}

std::optional<StarInfo> parseStarInfo(const std::string& text) {
    std::size_t p1 = text.find('_');
    if (p1 == std::string::npos) return std::nullopt;
    std::size_t p2 = text.find('_', p1 + 1);
    // Exactly two underscores are accepted. For "5_8_12" p1 is 1 and p2 is 3, which cuts the text
    // into "5", "8" and "12". The order of the three numbers is not checked here.
    if (p2 == std::string::npos || text.find('_', p2 + 1) != std::string::npos) return std::nullopt;
    auto a = parseInt(text.substr(0, p1));
    auto b = parseInt(text.substr(p1 + 1, p2 - p1 - 1));
    auto c = parseInt(text.substr(p2 + 1));
    if (!a || !b || !c) return std::nullopt;
    return StarInfo{*a, *b, *c};
}

int starsForMoves(int moves, const StarInfo& info) {
    // With thresholds 5_8_12, 5 moves earn three stars, 6 to 8 two, 9 to 12 one and 13 none. The
    // 9999 test stands apart so that an unsolved puzzle earns nothing even if c were that large.
    if (moves >= UNSOLVED_MOVES || moves > info.c) return 0;
    if (moves > info.b) return 1;
    if (moves > info.a) return 2;
    return 3;
}

int getStarNum(const std::string& md, int bestMoves, const std::string& starInfoText) {
    if (md != kChallenge) return 0;
    auto info = parseStarInfo(starInfoText);
    return info ? starsForMoves(bestMoves, *info) : 0;
}

bool _getLockStat(int level_id, int mode_id, const std::string& md, int lastChallengeModeId,
                  const ProgressRecords& records) {
    if (md != kChallenge) return true;
    // With 4 as the last cleared mode level id, 5 is open and 6 is locked unless its unlock flag
    // is set. The flag is looked up by level_id, the other two tests use mode_id.
    return mode_id == 1 || mode_id <= lastChallengeModeId + 1 || isUnlocked(records, level_id);
}

bool getLockStatEx(const std::string& md, int n, int level_id, int mode_id, int lastChallengeModeId,
                   const ProgressRecords& records) {
    return n == 0 || _getLockStat(level_id, mode_id, md, lastChallengeModeId, records);
}

std::string lastModeIdKey(const std::string& md) { return md == kChallenge ? "last_c_mode_id" : "last_r_mode_id"; }

ContinueChoice getContinue_LVL_ID(int levelId, int levelModeId, const ProgressRecords& records,
                                  const std::function<int(int modeLevelId)>& levelIdOfModeId) {
    if (!isSolved(records, levelId)) return {levelId, levelModeId, false};
    // An empty lookup function counts as having no next puzzle, so Continue stays on the solved
    // one.
    int next = levelIdOfModeId ? levelIdOfModeId(levelModeId + 1) : -1;
    if (next < 0) return {levelId, levelModeId, false};
    // If the solved puzzle has mode level id 3 and the lookup gives 12 for 4, the result is level
    // 12, mode level id 4, moved true.
    return {next, levelModeId + 1, true};
}

bool completesTutorial(int finishedLevelId, bool bStepByStep) {
    // At or past the last tutorial puzzle, so finishing a later one with the guide on completes
    // the tutorial too.
    return finishedLevelId >= MAX_STEP_TUTORIAL_LEVEL && bStepByStep;
}

bool startsTutorial(int selectedLevel, bool so_stepModeOver) {
    return selectedLevel <= MAX_STEP_TUTORIAL_LEVEL && !so_stepModeOver;
}
