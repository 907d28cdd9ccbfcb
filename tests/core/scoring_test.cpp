/*
 * Checks the points for a clear, the records kept for each puzzle and the totals and badges drawn
 * from them. Most tests start from fresh records, change entries by puzzle id and read the result
 * back. Best moves, best score and stars paid are separate arrays under the same id, and 9999
 * moves marks a puzzle as unsolved. Star counts also need the puzzles' star texts, whose first
 * number is the move count to reach.
 */
#include "core/Scoring.h"

#include <gtest/gtest.h>

namespace {

ProgressRecords fresh(std::size_t n) {
    ProgressRecords r;
    initLevelRecord(r, n);
    return r;
}

TEST(Scoring, ScoreOfAClear) {
    struct Case {
        int minMoves, moves, stage;
        int base, score;
        const char* line;
    };
    // The base is 10 less one point for each move over the minimum, and not below 0; the factor is
    // 1 plus a tenth of the stage. So 12 moves against 7 give 5, and 5x1.3 is 6.5, cut to 6. A
    // whole product such as 10x1.7 must stay 17 and not slip to 16 in the cut.
    const Case cases[] = {
        {7, 7, 3, 10, 13, "Score:10x1.3=13"},
        {7, 12, 3, 5, 6, "Score:5x1.3=6"},
        {7, 17, 3, 0, 0, "Score:0x1.3=0"},
        {7, 30, 3, 0, 0, "Score:0x1.3=0"},
        {7, 7, 0, 10, 10, "Score:10x1.0=10"},
        {40, 41, 10, 9, 18, "Score:9x2.0=18"},
        // The fraction is cut off.
        {8, 11, 1, 7, 7, "Score:7x1.1=7"},
        {10, 17, 7, 3, 5, "Score:3x1.7=5"},
        {10, 10, 7, 10, 17, "Score:10x1.7=17"},
    };
    for (const Case& c : cases) {
        ClearScore s = calcScore(c.minMoves, c.moves, c.stage);
        EXPECT_EQ(s.movementScore, c.base) << c.line;
        EXPECT_EQ(s.score, c.score) << c.line;
        EXPECT_EQ(scoreLine("Score", s), c.line);
    }
    EXPECT_EQ(bestLabel("Best", 12), "Best:12");
    EXPECT_EQ(bestLabel("Best", UNSOLVED_MOVES), "Best:---");
}

TEST(Scoring, BestRecordOnlyOnAStrictImprovement) {
    ProgressRecords r = fresh(3);
    EXPECT_TRUE(updateLevelScore(r, 1, 12, 6));
    EXPECT_EQ(r.moveScoreArray[1], 12);
    EXPECT_EQ(r.stageScoreArray[1], 6);
    // The score belongs to the clear with the fewest moves, so a higher score at the same count
    // doesn't replace it.
    EXPECT_FALSE(updateLevelScore(r, 1, 12, 9));  // equal: old best and score kept
    EXPECT_FALSE(updateLevelScore(r, 1, 15, 1));
    EXPECT_EQ(r.stageScoreArray[1], 6);
    EXPECT_TRUE(updateLevelScore(r, 1, 8, 11));
    EXPECT_EQ(r.stageScoreArray[1], 11);
    // Three records have ids 0 to 2, so id 3 is refused.
    EXPECT_FALSE(updateLevelScore(r, 3, 1, 1));  // no such puzzle
}

TEST(Scoring, EveryStarIsPaidOnce) {
    ProgressRecords r = fresh(2);
    struct Step {
        int stars;
        int difCoin;
        const char* menuId;
        int paidAfter;
    };
    // The steps share one record, so their order matters: each pays only for stars above the
    // highest count reached so far. The menu id carries the number of stars newly paid, which is
    // why 2 stars after 1 give get_star1.
    const Step steps[] = {
        {1, 1, "get_star1", 1}, {2, 1, "get_star1", 2},  // 2 stars on a puzzle with 1 paid
        {2, 0, "", 2},                                   // replayed with 2 again
        {1, 0, "", 2},          {3, 1, "get_star1", 3},
    };
    for (const Step& s : steps) {
        StarReward got = updateStars(r, 0, s.stars);
        EXPECT_EQ(got.difCoin, s.difCoin) << s.stars;
        EXPECT_EQ(got.menuId, s.menuId) << s.stars;
        EXPECT_EQ(r.getCoinArray[0], s.paidAfter) << s.stars;
    }
    EXPECT_EQ(updateStars(r, 1, 3).menuId, "get_star3");  // first clear with 3 stars
    EXPECT_EQ(updateStars(r, 1, 0).difCoin, 0);           // relax: no stars, nothing paid

    r.getCoinArray[1] = -5;  // a damaged entry never pays more than three
    EXPECT_EQ(updateStars(r, 1, 3).menuId, "get_star3");
}

TEST(Scoring, Totals) {
    ProgressRecords r = fresh(5);
    r.moveScoreArray = {7, 9, 20, 9999, 5};
    r.stageScoreArray = {13, -4, 0, 0, 10};
    const std::vector<std::string> stars = {"7_9_14", "8_10_16", "20_22_40", "1_2_3", "bad"};
    // 13 and 10 add up to 23; the negative entry counts as nothing.
    EXPECT_EQ(getTotalScore(r), 23);
    EXPECT_EQ(getSolvedNum(r), 4);
    // Puzzle 1 took 9 moves where 8 are needed, and puzzle 3 is unsolved.
    EXPECT_EQ(getMaxStarNum(r, stars), 2);  // ids 0 and 2; 4 has no usable text
    EXPECT_EQ(getMinLaborNum(r, stars), 2);
    EXPECT_EQ(getMaxStarNum(r, {"7_9_14"}), 1);  // puzzles without a text are skipped
}

TEST(Scoring, ClearAllRanges) {
    // Each level starts 96 ids after the one before but ends only 95 later, so the ranges shrink
    // from 95 puzzles to 86 and leave growing gaps between them.
    const std::pair<int, LevelRange> table[] = {
        {1, {13, 107}},  {2, {109, 202}}, {3, {205, 297}}, {4, {301, 392}}, {5, {397, 487}},
        {6, {493, 582}}, {7, {589, 677}}, {8, {685, 772}}, {9, {781, 867}}, {10, {877, 962}},
    };
    for (const auto& [level, range] : table) {
        auto got = clearAllRange(level);
        // Stops here when there is no range, since the next lines dereference it.
        ASSERT_TRUE(got) << level;
        EXPECT_EQ(got->first, range.first) << level;
        EXPECT_EQ(got->last, range.last) << level;
    }
    EXPECT_FALSE(clearAllRange(0));
    EXPECT_FALSE(clearAllRange(11));

    ProgressRecords r = fresh(1000);
    for (int id = 109; id <= 202; ++id) r.moveScoreArray[id] = 20;
    EXPECT_TRUE(isClearAll(r, 2));  // 108 is unsolved and belongs to no level
    // 202 is the last id of level 2, so this also shows that the upper end is included.
    r.moveScoreArray[202] = 9999;
    EXPECT_FALSE(isClearAll(r, 2));
    // Level 1 runs to id 107, beyond the 100 records given.
    EXPECT_FALSE(isClearAll(fresh(100), 1));  // a short set never counts as all cleared
}

TEST(Scoring, AchievementLadders) {
    using B = std::vector<Badge>;
    struct Case {
        AchievementCounts counts;
        B badges;
    };
    // Each ladder gives only the highest step reached: 49 solved earns SOLVED30, and 9 in the
    // fourth count earns nothing yet. The number in a badge is the level for levelMaps and 0 for
    // the others.
    const Case cases[] = {
        {{false, 1, 0, 0, {}}, {{"REGISTERED_RANKING", 0}}},
        {{true, 49, 1, 9, {}}, {{"REGISTERED_RANKING", 0}, {"USE_HINT", 0}, {"SOLVED30", 0}, {"MAX_STAR1", 0}}},
        {{false, 50, 30, 30, {}},
         {{"REGISTERED_RANKING", 0}, {"SOLVED50", 0}, {"MAX_STAR30", 0}, {"MINIMUM_LABOR30", 0}}},
        {{false, 10, 100, 100, {2, 5}},
         {{"REGISTERED_RANKING", 0},
          {"SOLVED10", 0},
          {"MAX_STAR100", 0},
          {"MINIMUM_LABOR100", 0},
          {"levelMaps", 2},
          {"levelMaps", 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(postAchievement(c.counts), c.badges) << c.counts.solved;

    ProgressRecords r = fresh(1000);
    // Exactly the range of level 1, 95 puzzles, each solved in the 3 moves its star text asks for.
    // Solved and full-star counts therefore agree, and one level is cleared.
    for (int id = 13; id <= 107; ++id) r.moveScoreArray[id] = 3;
    AchievementCounts counts = achievementCounts(r, std::vector<std::string>(1000, "3_5_7"), true);
    EXPECT_EQ(counts.solved, 95);
    EXPECT_EQ(counts.maxStar, 95);
    EXPECT_EQ(counts.clearedLevels, (std::vector<int>{1}));
}

}  // namespace
