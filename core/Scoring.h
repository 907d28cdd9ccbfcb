// Score of a clear, best records, coins for new stars, totals and the achievement
// ladder: pure arithmetic over the progress records. Callers pay and post.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Progress.h"
#include "core/PuzzleData.h"

struct ClearScore {
    int movementScore = 0;  // base points: minimum - moves + 10, at least 0
    int stageNum = 0;       // difficulty level of the factor
    int score = 0;          // movementScore x magnification, fraction cut off
    double magnification() const { return 1 + 0.1 * stageNum; }
};

ClearScore calcScore(int minMoves, int movementNum, int stageNum);
// The factor with one decimal, "1.3".
std::string magnificationText(int stageNum);
// "Score:10x1.3=13" for the label "Score".
std::string scoreLine(const std::string& label, const ClearScore& s);
// "Best:12", or "Best:---" while unsolved.
std::string bestLabel(const std::string& label, int bestMoves);

// Stores a new best move count and its score when the clear beats the best; true when
// it did (the caller then writes both arrays to the game store).
bool updateLevelScore(ProgressRecords& records, int level_id, int movementNum, int score);

// Coins for stars not paid before: raises the paid count to starNum.
struct StarReward {
    int difCoin = 0;     // 0 to 3
    std::string menuId;  // "get_star1" to "get_star3"; empty when nothing is paid
};
StarReward updateStars(ProgressRecords& records, int level_id, int starNum);

std::int64_t getTotalScore(const ProgressRecords& records);
int getSolvedNum(const ProgressRecords& records);
// Solved puzzles whose best is at most their three-star threshold; puzzles without a
// usable threshold text are skipped.
int getMaxStarNum(const ProgressRecords& records, const std::vector<std::string>& starInfoArray);
int getMinLaborNum(const ProgressRecords& records, const std::vector<std::string>& starInfoArray);
int getMaxStarNum(const ProgressRecords& records, const PackedTexts& starInfoArray);
int getMinLaborNum(const ProgressRecords& records, const PackedTexts& starInfoArray);

struct LevelRange {
    int first = 0, last = 0;  // both inclusive
};
// The level ids that make up "all cleared" of a difficulty level 1 to 10.
std::optional<LevelRange> clearAllRange(int stageLevel);
bool isClearAll(const ProgressRecords& records, int stageLevel);

// An achievement to unlock: the name of its field on Achievement, or "levelMaps" with
// the difficulty level for the all-cleared badge of that level.
struct Badge {
    std::string name;
    int level = 0;
    bool operator==(const Badge&) const = default;
};

struct AchievementCounts {
    bool useHint = false;
    int solved = 0;
    int maxStar = 0;
    int minLabor = 0;
    std::vector<int> clearedLevels;  // difficulty levels for which isClearAll holds
};
AchievementCounts achievementCounts(const ProgressRecords& records, const std::vector<std::string>& starInfoArray,
                                    bool useHint);
AchievementCounts achievementCounts(const ProgressRecords& records, const PackedTexts& starInfoArray, bool useHint);
// The badges a clear reports, in order: the highest tier reached of each ladder.
std::vector<Badge> postAchievement(const AchievementCounts& counts);
