#include "core/Progress.h"

#include <gtest/gtest.h>

namespace {

ProgressRecords fresh(std::size_t n) {
    ProgressRecords r;
    initLevelRecord(r, n);
    return r;
}

TEST(Progress, FirstRunRecordsAndOutOfRangeIds) {
    ProgressRecords r = fresh(3);
    EXPECT_EQ(r.moveScoreArray, (std::vector<int>{9999, 9999, 9999}));
    EXPECT_EQ(r.stageScoreArray, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(r.getCoinArray, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(r.isUnlockArray, (std::vector<bool>{false, false, false}));

    EXPECT_EQ(getMoveStepNum(r, -1), UNSOLVED_MOVES);
    EXPECT_EQ(getMoveStepNum(r, 3), UNSOLVED_MOVES);
    setMoveStepNum(r, 3, 5);  // dropped, nothing grows
    setScore(r, -1, 5);
    EXPECT_EQ(r, fresh(3));

    r.getCoinArray[1] = 7;  // damaged store value
    EXPECT_EQ(getPaidStars(r, 1), 3);
    r.getCoinArray[1] = -2;
    EXPECT_EQ(getPaidStars(r, 1), 0);
}

TEST(Progress, ExtendingKeepsEveryStoredEntry) {
    ProgressRecords stored;
    stored.moveScoreArray = {12, 9999};
    stored.stageScoreArray = {13};
    stored.getCoinArray = {2, 0, 1, 3, 3};  // longer than the set: kept
    stored.isUnlockArray = {};
    extendLevelRecord(stored, 4);
    EXPECT_EQ(stored.moveScoreArray, (std::vector<int>{12, 9999, 9999, 9999}));
    EXPECT_EQ(stored.stageScoreArray, (std::vector<int>{13, 0, 0, 0}));
    EXPECT_EQ(stored.getCoinArray, (std::vector<int>{2, 0, 1, 3, 3}));
    EXPECT_EQ(stored.isUnlockArray, (std::vector<bool>(4, false)));
}

TEST(Progress, StarsByThresholds) {
    struct Case {
        const char* md;
        int best;
        const char* info;
        int stars;
    };
    const Case cases[] = {
        {"c", 7, "7_9_14", 3},  {"c", 8, "7_9_14", 2},    {"c", 9, "7_9_14", 2},    {"c", 14, "7_9_14", 1},
        {"c", 15, "7_9_14", 0}, {"c", 9999, "7_9_14", 0}, {"r", 7, "7_9_14", 0},    {"c", 7, "7_9", 0},
        {"c", 7, "a_9_14", 0},  {"c", 7, "", 0},          {"c", 7, "7_9_14_20", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getStarNum(c.md, c.best, c.info), c.stars) << c.md << " " << c.best << " " << c.info;
}

TEST(Progress, ChallengeLockRule) {
    ProgressRecords r = fresh(100);
    r.isUnlockArray[60] = true;
    struct Case {
        const char* what;
        const char* md;
        int n, level_id, mode_id, last;
        bool open;
    };
    const Case cases[] = {
        {"first puzzle, nothing cleared", "c", 1, 10, 1, 0, true},
        {"second puzzle, nothing cleared", "c", 1, 11, 2, 0, false},
        {"first of a group", "c", 0, 59, 51, 0, true},
        {"unlocked ahead", "c", 5, 60, 52, 0, true},
        {"one past the last cleared", "c", 3, 50, 42, 41, true},
        {"two past the last cleared", "c", 3, 51, 43, 41, false},
        {"replayed puzzle 7 narrows the range", "c", 20, 50, 42, 7, false},
        {"no puzzle at that position", "c", 9, -1, -1, 0, true},
        {"relax opens everything", "r", 9, 51, 43, 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(getLockStatEx(c.md, c.n, c.level_id, c.mode_id, c.last, r), c.open) << c.what;
    EXPECT_EQ(lastModeIdKey("c"), "last_c_mode_id");
    EXPECT_EQ(lastModeIdKey("r"), "last_r_mode_id");
}

TEST(Progress, ContinueRule) {
    ProgressRecords r = fresh(10);
    r.moveScoreArray[4] = 12;
    // Mode level ids 1..10 map to level ids 0..9 except that 6 is the last of the mode.
    auto lookup = [](int modeId) { return modeId >= 1 && modeId <= 6 ? modeId - 1 : -1; };
    struct Case {
        const char* what;
        int levelId, modeId;
        ContinueChoice expected;
    };
    const Case cases[] = {
        {"unsolved: replay", 3, 4, {3, 4, false}},
        {"solved: the next one", 4, 5, {5, 6, true}},
        {"solved last of the mode: replay", 4, 6, {4, 6, false}},
    };
    for (const Case& c : cases) {
        ContinueChoice got = getContinue_LVL_ID(c.levelId, c.modeId, r, lookup);
        EXPECT_EQ(got.levelId, c.expected.levelId) << c.what;
        EXPECT_EQ(got.levelModeId, c.expected.levelModeId) << c.what;
        EXPECT_EQ(got.moved, c.expected.moved) << c.what;
    }
}

TEST(Progress, TutorialRules) {
    EXPECT_TRUE(completesTutorial(3, true));
    EXPECT_TRUE(completesTutorial(40, true));  // a bought hint counts too
    EXPECT_FALSE(completesTutorial(2, true));
    EXPECT_FALSE(completesTutorial(3, false));
    EXPECT_TRUE(startsTutorial(0, false));
    EXPECT_TRUE(startsTutorial(3, false));
    EXPECT_FALSE(startsTutorial(4, false));
    EXPECT_FALSE(startsTutorial(1, true));
}

}  // namespace
