/*
 * Turns one clear into points, record updates and coins, and the progress records as a whole into
 * totals and badges. After a clear, calcScore gives the score that updateLevelScore stores if the
 * move count is a new best, while updateStars works out the coins separately. Both change the
 * ProgressRecords passed in, so achievementCounts has to run after them to see the new clear. Its
 * result is all that postAchievement reads, which keeps the choice of badges apart from the
 * counting.
 */
#include "core/Scoring.h"

#include <algorithm>

namespace {

// A template so that plain and packed star texts go through one loop; Texts needs only size() and
// an index that parseStarInfo accepts.
template <class Texts>
int threeStarCount(const ProgressRecords& records, const Texts& starInfoArray) {
    int count = 0;
    // Either array may be the shorter one; puzzles without an entry in both are not counted.
    std::size_t n = std::min(records.moveScoreArray.size(), starInfoArray.size());
    for (std::size_t i = 0; i < n; ++i) {
        int best = records.moveScoreArray[i];
        if (best >= UNSOLVED_MOVES) continue;
        auto info = parseStarInfo(starInfoArray[i]);
        if (info && best <= info->a) ++count;
    }
    return count;
}

// The highest threshold reached, as its badge, or nothing.
void ladder(std::vector<Badge>& out, int value, std::initializer_list<std::pair<int, const char*>> tiers) {
    // Tiers must be listed from highest to lowest because the first match ends the search: with
    // 50, 30, 10 a value of 35 yields only the 30 badge.
    for (const auto& [threshold, name] : tiers) {
        if (value >= threshold) {
            out.push_back({name, 0});
            return;
        }
    }
}

}  // namespace

// With minMoves 12, 14 moves and stageNum 3, the base is 12 - 14 + 10 = 8 and the score 8 x 13 /
// 10 = 10. Multiplying before dividing matters: 13 / 10 alone would cut the factor to 1.
ClearScore calcScore(int minMoves, int movementNum, int stageNum) {
    ClearScore s;
    s.stageNum = stageNum;
    s.movementScore = std::max(0, minMoves - movementNum + 10);
    // Integer form of movementScore x (1 + 0.1 x stageNum), free of rounding error.
    s.score = s.movementScore * (10 + stageNum) / 10;
    return s;
}

std::string magnificationText(int stageNum) {
    int tenths = 10 + stageNum;
    // The sign is taken off first because integer division would lose it: -5 tenths has a whole
    // part of 0, yet must read "-0.5".
    std::string sign = tenths < 0 ? "-" : "";
    tenths = tenths < 0 ? -tenths : tenths;
    return sign + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string scoreLine(const std::string& label, const ClearScore& s) {
    return label + ":" + std::to_string(s.movementScore) + "x" + magnificationText(s.stageNum) + "=" +
           std::to_string(s.score);
}

std::string bestLabel(const std::string& label, int bestMoves) {
    return label + ":" + (bestMoves < UNSOLVED_MOVES ? std::to_string(bestMoves) : std::string("---"));
}

bool updateLevelScore(ProgressRecords& records, int level_id, int movementNum, int score) {
    if (level_id < 0 || static_cast<std::size_t>(level_id) >= records.moveScoreArray.size()) return false;
    // Only fewer moves count as a record; an equal count leaves both arrays untouched.
    if (movementNum >= getMoveStepNum(records, level_id)) return false;
    setMoveStepNum(records, level_id, movementNum);
    // The score array may be shorter than the move array, so it is filled with zeros up to this
    // level before the write.
    if (records.stageScoreArray.size() <= static_cast<std::size_t>(level_id))
        records.stageScoreArray.resize(level_id + 1, 0);
    // The score belongs to the best move count and replaces the old one without being compared to
    // it.
    setScore(records, level_id, score);
    return true;
}

StarReward updateStars(ProgressRecords& records, int level_id, int starNum) {
    StarReward reward;
    if (level_id < 0 || static_cast<std::size_t>(level_id) >= records.getCoinArray.size()) return reward;
    // Clamping first bounds both the payout and the stored count.
    starNum = std::clamp(starNum, 0, MAX_PAID_STARS);
    int paid = getPaidStars(records, level_id);
    if (starNum <= paid) return reward;
    reward.difCoin = starNum - paid;
    reward.menuId = "get_star" + std::to_string(reward.difCoin);
    // The paid count only rises, so no star is paid twice: going from 1 to 3 pays 2 under
    // "get_star2", and a repeat with 3 pays nothing.
    records.getCoinArray[level_id] = starNum;
    return reward;
}

std::int64_t getTotalScore(const ProgressRecords& records) {
    // Summed in 64 bits, since many int scores together could exceed an int.
    std::int64_t total = 0;
    for (int s : records.stageScoreArray)
        if (s > 0) total += s;
    return total;
}

int getSolvedNum(const ProgressRecords& records) {
    return static_cast<int>(std::count_if(records.moveScoreArray.begin(), records.moveScoreArray.end(),
                                          [](int m) { return m < UNSOLVED_MOVES; }));
}

int getMaxStarNum(const ProgressRecords& records, const std::vector<std::string>& starInfoArray) {
    return threeStarCount(records, starInfoArray);
}

int getMinLaborNum(const ProgressRecords& records, const std::vector<std::string>& starInfoArray) {
    return threeStarCount(records, starInfoArray);
}

int getMaxStarNum(const ProgressRecords& records, const PackedTexts& starInfoArray) {
    return threeStarCount(records, starInfoArray);
}

int getMinLaborNum(const ProgressRecords& records, const PackedTexts& starInfoArray) {
    return threeStarCount(records, starInfoArray);
}

std::optional<LevelRange> clearAllRange(int stageLevel) {
    if (stageLevel < 1 || stageLevel > 10) return std::nullopt;
    return LevelRange{13 + 96 * (stageLevel - 1), 12 + 95 * stageLevel};
}

// False for a level without a range; otherwise one unsolved id is enough to fail it.
bool isClearAll(const ProgressRecords& records, int stageLevel) {
    auto range = clearAllRange(stageLevel);
    if (!range) return false;
    for (int id = range->first; id <= range->last; ++id)
        if (!isSolved(records, id)) return false;
    return true;
}

namespace {

template <class Texts>
AchievementCounts countsOf(const ProgressRecords& records, const Texts& starInfoArray, bool useHint) {
    AchievementCounts c;
    c.useHint = useHint;
    c.solved = getSolvedNum(records);
    c.maxStar = getMaxStarNum(records, starInfoArray);
    c.minLabor = getMinLaborNum(records, starInfoArray);
    // Runs over the levels clearAllRange accepts, in ascending order, which is also the order of
    // the "levelMaps" badges.
    for (int level = 1; level <= 10; ++level)
        if (isClearAll(records, level)) c.clearedLevels.push_back(level);
    return c;
}

}  // namespace

AchievementCounts achievementCounts(const ProgressRecords& records, const std::vector<std::string>& starInfoArray,
                                    bool useHint) {
    return countsOf(records, starInfoArray, useHint);
}

AchievementCounts achievementCounts(const ProgressRecords& records, const PackedTexts& starInfoArray, bool useHint) {
    return countsOf(records, starInfoArray, useHint);
}

// The ranking badge is present even when all counts are zero. Each ladder adds at most one more:
// solved 35 with maxStar and minLabor 1 gives SOLVED30 and MAX_STAR1, but no labor badge, as that
// ladder starts at 10.
std::vector<Badge> postAchievement(const AchievementCounts& counts) {
    std::vector<Badge> badges{{"REGISTERED_RANKING", 0}};
    if (counts.useHint) badges.push_back({"USE_HINT", 0});
    ladder(badges, counts.solved, {{50, "SOLVED50"}, {30, "SOLVED30"}, {10, "SOLVED10"}});
    ladder(badges, counts.maxStar, {{100, "MAX_STAR100"}, {30, "MAX_STAR30"}, {10, "MAX_STAR10"}, {1, "MAX_STAR1"}});
    ladder(badges, counts.minLabor, {{100, "MINIMUM_LABOR100"}, {30, "MINIMUM_LABOR30"}, {10, "MINIMUM_LABOR10"}});
    for (int level : counts.clearedLevels) badges.push_back({"levelMaps", level});
    return badges;
}
