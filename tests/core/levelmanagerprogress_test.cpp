// LevelManager's puzzle on the board, game options and progress rules over a small set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/Store.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kRows = {"0,0,0,0,0,0", "0,0,0,0,0,41", "70,70,0,0,0,41",
                                        "0,0,0,0,0,0", "0,0,0,0,0,0",  "0,0,0,0,0,0"};

// Relax tutorial 3 puzzles, challenge tutorial 3, relax level 1 with 60 (two groups) and
// challenge level 1 with 60: level ids 0-2, 3-5, 6-65, 66-125.
PuzzleData smallSet() {
    const std::vector<LevelSpecRecord> design = {{0, "r", 1, 8, 3, 0, -1, -1},
                                                 {0, "c", 8, 9, 3, 0, -1, -1},
                                                 {1, "r", 10, 11, 60, 0, -1, -1},
                                                 {1, "c", 12, 13, 60, 0, -1, -1}};
    PuzzleData d;
    for (const LevelSpecRecord& s : design) {
        for (int i = 0; i < s.num; ++i) {
            d.movesArray.push_back(s.min);
            d.starInfoArray.push_back(std::to_string(s.min) + "_" + std::to_string(s.min + 2) + "_" +
                                      std::to_string(2 * s.min));
            d.answerDataArray.push_back("");
            d.dataArray.push_back(kRows);
        }
    }
    LevelCatalogue cat = makeLevelSpec(design, d.movesArray);
    d.levelSpec = cat.spec;
    d.levelMap = cat.map;
    return d;
}

class LevelProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("levelprogress_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        rt::Store::closeAll();
        rt::Store::setRoot(root_.string());
        GameStorage::instance().shareRecords(nullptr);
        lm().setData(smallSet());
        lm().resetGameOptions();
    }
    void TearDown() override {
        GameStorage::instance().shareRecords(nullptr);
        rt::Store::closeAll();
        fs::remove_all(root_);
    }
    static LevelManager& lm() { return LevelManager::instance(); }
    static GameStorage& gs() { return GameStorage::instance(); }

    // Counts the two announcements of the game options.
    struct Heard {
        int exits = 0, actions = 0;
        rt::Lifetime life;
        explicit Heard(LevelManager& m) {
            m.addEventListener(
                LevelManager::EXIT_STEP_BY_STEP, [this](rt::Event&) { ++exits; }, life);
            m.addEventListener(
                LevelManager::BLOCK_ACTION, [this](rt::Event&) { ++actions; }, life);
        }
    };

    fs::path root_;
};

TEST_F(LevelProgressTest, GuideOffIsAnnouncedEveryTimeAndAMoveRecordOnEveryStore) {
    Heard heard(lm());
    lm().setGameOptions_bStepByStep(true);
    EXPECT_EQ(heard.exits, 0);
    lm().setGameOptions_bStepByStep(false);
    lm().setGameOptions_bStepByStep(false);
    EXPECT_EQ(heard.exits, 2) << "announced whatever the previous value";
    MoveRecord seen;
    lm().addEventListener(
        LevelManager::BLOCK_ACTION, [&](rt::Event&) { seen = *lm().actObj(); }, heard.life);
    lm().setActObj({"41", "move", "y", 3, 0, 3});
    EXPECT_EQ(heard.actions, 1);
    EXPECT_EQ(seen, (MoveRecord{"41", "move", "y", 3, 0, 3})) << "listeners read the record that was stored";
}

TEST_F(LevelProgressTest, FinishingAPuzzleCompletesTheTutorialOnlyFromLevelThreeUnderTheGuide) {
    struct Case {
        int level;
        bool guide;
        bool completes;
    };
    const Case cases[] = {{0, true, false}, {2, true, false}, {3, true, true}, {4, true, true}, {3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.guide ? " guided" : ""));
        gs().setSo_stepModeOver(false);
        lm().setGameOptions_bStepByStep(c.guide);
        Heard heard(lm());
        lm().setSo_levelFinish(c.level);
        EXPECT_EQ(LevelManager::so_stepModeOver(), c.completes);
        EXPECT_EQ(gs().so_levelFinish(), c.level);
        EXPECT_FALSE(lm().gameOptions_bStepByStep());
        EXPECT_EQ(heard.exits, 1);
    }
    // Once completed it stays completed.
    lm().setGameOptions_bStepByStep(true);
    lm().setSo_levelFinish(3);
    lm().setSo_levelFinish(0);
    EXPECT_TRUE(LevelManager::so_stepModeOver());
}

TEST_F(LevelProgressTest, FurthestClearIsKeptPerModeAndAReplayDoesNotLowerIt) {
    LevelManager::setLevelMode("c");
    LevelManager::setLastModeId(41);
    LevelManager::setLevelMode("r");
    LevelManager::setLastModeId(9);
    EXPECT_EQ(LevelManager::get_lastModeId("c"), 41);
    EXPECT_EQ(LevelManager::get_lastModeId("r"), 9);
    LevelManager::setLevelMode("c");
    LevelManager::setLastModeId(7);
    EXPECT_EQ(LevelManager::get_lastModeId("c"), 41) << "replaying an earlier puzzle keeps the furthest clear";
    LevelManager::setLastModeId(42);
    EXPECT_EQ(LevelManager::get_lastModeId("c"), 42);
    rt::Store::closeAll();
    EXPECT_EQ(LevelManager::get_lastModeId("r"), 9) << "written through at once";
}

TEST_F(LevelProgressTest, ChallengeLocksFollowTheLastClearAndTheGroupHeads) {
    // Challenge level 1 holds mode level ids 4 to 63 (after 3 tutorial ones), groups of 50.
    auto open = [&](int easy, int subdiv, int n) { return lm().getLockStatEx("c", easy, subdiv, n); };
    EXPECT_TRUE(open(0, 0, 0));
    EXPECT_FALSE(open(0, 0, 1)) << "nothing cleared: only mode level id 1 and group heads";
    EXPECT_TRUE(open(1, 1, 0)) << "the first of every group";

    LevelManager::setLevelMode("c");
    LevelManager::setLastModeId(41);  // position 37 of level 1, group 0
    EXPECT_TRUE(open(1, 0, 38)) << "mode level id 42 = last cleared + 1";
    EXPECT_FALSE(open(1, 0, 39));
    LevelManager::setLastModeId(7);
    EXPECT_TRUE(open(1, 0, 38)) << "a replay of puzzle 7 keeps 42 open";
    EXPECT_FALSE(open(1, 0, 39));
    EXPECT_FALSE(open(1, 0, 45));
    lm().records().isUnlockArray[66 + 45] = true;
    EXPECT_TRUE(open(1, 0, 45)) << "unlocked ahead of its turn";
    EXPECT_TRUE(open(1, 1, 40)) << "a position without a puzzle counts as open";
    for (int n = 0; n < 50; ++n) EXPECT_TRUE(lm().getLockStatEx("r", 1, 0, n)) << "relax is always open";
}

TEST_F(LevelProgressTest, ContinueMovesOnOnlyFromASolvedPuzzle) {
    struct Case {
        const char* what;
        const char* mode;
        int levelId, modeId;
        bool solved;
        int expectLevel, expectModeId;
    };
    const Case cases[] = {
        {"unsolved replays", "c", 70, 8, false, 70, 8},
        {"solved moves on", "c", 70, 8, true, 71, 9},
        {"across a difficulty level", "c", 5, 3, true, 66, 4},
        {"the last of the mode replays", "c", 125, 63, true, 125, 63},
        {"relax numbering", "r", 2, 3, true, 6, 4},
        {"a stored level id past the set is the first puzzle", "c", 126, 9, false, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lm().setData(smallSet());
        LevelManager::setLevelMode(c.mode);
        LevelManager::setLevelId(c.levelId);
        LevelManager::setLevelModeId(c.modeId);
        if (c.solved) lm().setMoveStepNum(c.levelId, 12);
        EXPECT_EQ(lm().getContinue_LVL_ID(), c.expectLevel);
        EXPECT_EQ(LevelManager::levelId(), c.expectLevel);
        EXPECT_EQ(LevelManager::levelModeId(), c.expectModeId);
    }
}

TEST_F(LevelProgressTest, StarsFromTheBestAgainstTheThresholds) {
    // Level id 70: minimum 12, thresholds 12_14_24.
    const int cases[][2] = {{12, 3}, {13, 2}, {14, 2}, {24, 1}, {25, 0}, {UNSOLVED_MOVES, 0}};
    for (const auto& c : cases) {
        lm().setMoveStepNum(70, c[0]);
        EXPECT_EQ(lm().getStarNum("c", 70), c[1]) << "best " << c[0];
        EXPECT_EQ(lm().getStarNum("r", 70), 0);
    }
    EXPECT_EQ(lm().getMoveStepNum(-1), UNSOLVED_MOVES);
}

TEST_F(LevelProgressTest, SynchronisationStoresFirstRunRecordsAndLaterExtendsStoredOnes) {
    lm().loadSaveData();
    EXPECT_EQ(gs().moveScoreArray(), std::vector<int>(126, UNSOLVED_MOVES));
    EXPECT_EQ(gs().stageScoreArray(), std::vector<int>(126, 0));
    EXPECT_EQ(gs().getCoinArray(), std::vector<int>(126, 0));
    EXPECT_EQ(gs().isUnlockArray(), std::vector<bool>(126, false));

    // An older install stored three records; the set has grown since.
    gs().shareRecords(nullptr);
    gs().setMoveScoreArray({9, 9999, 4});
    gs().setStageScoreArray({13, 0, 10});
    gs().setGetCoinArray({3, 0, 1});
    gs().setIsUnlockArray({false, true, false});
    lm().setData(smallSet());
    lm().loadSaveData();
    const ProgressRecords& r = lm().records();
    ASSERT_EQ(r.moveScoreArray.size(), 126u);
    EXPECT_EQ(std::vector<int>(r.moveScoreArray.begin(), r.moveScoreArray.begin() + 4),
              (std::vector<int>{9, 9999, 4, 9999}));
    EXPECT_EQ(r.stageScoreArray[0], 13);
    EXPECT_EQ(r.getCoinArray[2], 1);
    EXPECT_TRUE(r.isUnlockArray[1]);
    EXPECT_FALSE(r.isUnlockArray[125]);
}

TEST_F(LevelProgressTest, ReloadingThePuzzleSetNeverWritesFreshRecordsOverStoredOnes) {
    lm().loadSaveData();
    lm().setMoveStepNum(4, 9);
    gs().setMoveScoreArray(lm().records().moveScoreArray);
    lm().setData(smallSet());  // fresh first-run records in memory
    gs().setUseHint(true);     // any later flush of the game store
    EXPECT_EQ(gs().moveScoreArray()[4], 9);
    lm().loadSaveData();
    EXPECT_EQ(lm().getMoveStepNum(4), 9);
}

TEST_F(LevelProgressTest, ReadingAPuzzleFillsBothGridsOrLeavesThemAlone) {
    lm().setLevelInfo(3);
    EXPECT_EQ(lm().levelInfoArray[2][0], KIND_TARGET);
    EXPECT_EQ(lm().levelInfoArray[1][5], KIND_V2);
    EXPECT_EQ(lm().answerInfoArray[1][5], "41");
    const KindGrid before = lm().levelInfoArray;
    for (int bad : {-1, 126}) EXPECT_THROW(lm().setLevelInfo(bad), GridError) << bad;
    PuzzleData broken = smallSet();
    broken.dataArray[5][2] = "70,0,0,0,0,41";
    lm().setData(broken);
    EXPECT_THROW(lm().setLevelInfo(5), GridError);
    EXPECT_EQ(lm().levelInfoArray, before);
    EXPECT_EQ(lm().modeOfLevel(3), "c");
    EXPECT_EQ(lm().modeOfLevel(10), "r");
    EXPECT_EQ(lm().modeOfLevel(500), "");
    EXPECT_EQ(lm().mapRecordOfLevel(66)->mode_level_id, 4);
}

}  // namespace
