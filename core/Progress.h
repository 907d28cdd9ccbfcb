// Progress records per puzzle and the rules read from them: solved, stars, locks,
// Continue and the tutorial. Plain functions over the four arrays.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr int UNSOLVED_MOVES = 9999;
constexpr int MAX_STEP_TUTORIAL_LEVEL = 3;
constexpr int MAX_PAID_STARS = 3;

// The four arrays, each indexed by level id.
struct ProgressRecords {
    std::vector<int> moveScoreArray;   // best move count, 9999 = not solved
    std::vector<int> stageScoreArray;  // score stored with that best
    std::vector<int> getCoinArray;     // stars already paid in coins, 0 to 3
    std::vector<bool> isUnlockArray;   // unlocked ahead of its turn
    bool operator==(const ProgressRecords&) const = default;
};

// Appends one first-run entry per puzzle to each array (9999, 0, 0, false).
void initLevelRecord(ProgressRecords& records, std::size_t totalLevel);
// Brings every array up to totalLevel entries with first-run values; stored entries,
// also those past totalLevel, are kept in place.
void extendLevelRecord(ProgressRecords& records, std::size_t totalLevel);

// Out-of-range level ids read as first-run values; writes to them are dropped.
int getMoveStepNum(const ProgressRecords& records, int level_id);
void setMoveStepNum(ProgressRecords& records, int idx, int steps);
int getScore(const ProgressRecords& records, int level_id);
void setScore(ProgressRecords& records, int idx, int score);
// Stars already paid, limited to 0 to 3 whatever was stored.
int getPaidStars(const ProgressRecords& records, int level_id);
bool isUnlocked(const ProgressRecords& records, int level_id);
bool isSolved(const ProgressRecords& records, int level_id);

// Star thresholds "a_b_c": most moves for three, two and one star.
struct StarInfo {
    int a = 0, b = 0, c = 0;
};
std::optional<StarInfo> parseStarInfo(const std::string& text);

// Stars a move count earns against the thresholds (0 for 9999).
int starsForMoves(int moves, const StarInfo& info);
// Stars shown for a puzzle: 0 in any mode but challenge ("c"), with an unusable threshold text or unsolved.
int getStarNum(const std::string& md, int bestMoves, const std::string& starInfoText);

// Challenge lock rule: open when mode level id is 1, at most last cleared + 1, or
// unlocked ahead; every puzzle is open in any other mode.
bool _getLockStat(int level_id, int mode_id, const std::string& md, int lastChallengeModeId,
                  const ProgressRecords& records);
// Position n of a group: n = 0 is always open, else as _getLockStat for the ids the
// catalogue gives for it (get_id, get_mode_id: -1 when there is no puzzle).
bool getLockStatEx(const std::string& md, int n, int level_id, int mode_id, int lastChallengeModeId,
                   const ProgressRecords& records);

// Store key of the last cleared mode level id of a mode.
std::string lastModeIdKey(const std::string& md);

// What Continue plays. `levelIdOfModeId` answers the level id of a mode level id of the
// current mode (-1 when there is none). `moved` tells the caller to store the new
// levelId and levelModeId.
struct ContinueChoice {
    int levelId = 0;
    int levelModeId = 0;
    bool moved = false;
};
ContinueChoice getContinue_LVL_ID(int levelId, int levelModeId, const ProgressRecords& records,
                                  const std::function<int(int modeLevelId)>& levelIdOfModeId);

// Clearing `finishedLevelId` (so_levelFinish) completes the tutorial when the guide is on.
bool completesTutorial(int finishedLevelId, bool bStepByStep);
// The game scene starts the guide by itself on a fresh layout of these puzzles.
bool startsTutorial(int selectedLevel, bool so_stepModeOver);
