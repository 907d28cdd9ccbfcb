// Progress carried to another device: a snapshot taken from one storage folder merges into
// another so that nothing better on either is lost.
#include "core/ProgressTransfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/Json.h"
#include "runtime/Store.h"

namespace {

namespace fs = std::filesystem;

class ProgressTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::string* dir : {&oldPhone_, &newPhone_}) {
            std::string tmpl = ::testing::TempDir() + "progresstransfer_XXXXXX";
            ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
            *dir = tmpl;
        }
    }
    void TearDown() override {
        leave();
        fs::remove_all(oldPhone_);
        fs::remove_all(newPhone_);
    }
    // Runs the game on the folder with these records, as a start-up with them stored would.
    void enter(const std::string& dir, const ProgressRecords& records) {
        rt::Store::setRoot(dir);
        GameStorage::instance().setMoveScoreArray(records.moveScoreArray);
        GameStorage::instance().setStageScoreArray(records.stageScoreArray);
        GameStorage::instance().setGetCoinArray(records.getCoinArray);
        GameStorage::instance().setIsUnlockArray(records.isUnlockArray);
        LevelManager::instance().records() = {};
        GameStorage::instance().loadSaveData(LevelManager::instance().records(), records.moveScoreArray.size());
    }
    void leave() {
        GameStorage::instance().shareRecords(nullptr);
        rt::Store::closeAll();
    }
    static Snapshot savedGame(int level) {
        Snapshot s;
        s.movementNum = 7;
        s.selectedLevel = level;
        s.blockInfo[1][2] = 1;
        s.blockInfoID[1][2] = "b1";
        return s;
    }

    std::string oldPhone_, newPhone_;
};

TEST_F(ProgressTransferTest, MergeKeepsTheBetterOfEachPuzzle) {
    // Per puzzle: best moves, score, stars paid, unlocked.
    struct Case {
        const char* what;
        int oldBest, oldScore, oldPaid;
        bool oldUnlock;
        int newBest, newScore, newPaid;
        bool newUnlock;
        int best, score, paid;
        bool unlock;
    } cases[] = {
        {"only the old phone solved it", 12, 900, 3, false, 9999, 0, 0, false, 12, 900, 3, false},
        {"only the new phone solved it", 9999, 0, 0, false, 20, 500, 1, false, 20, 500, 1, false},
        {"the old best is better", 12, 900, 2, false, 20, 500, 1, false, 12, 900, 2, false},
        {"the new best is better, more stars paid on the old", 20, 500, 3, false, 12, 900, 2, false, 12, 900, 3, false},
        {"the same best: the higher score", 12, 800, 1, false, 12, 900, 1, false, 12, 900, 1, false},
        {"unlocked on the old phone", 9999, 0, 0, true, 9999, 0, 0, false, 9999, 0, 0, true},
        {"unlocked on the new phone", 9999, 0, 0, false, 9999, 0, 0, true, 9999, 0, 0, true},
    };
    ProgressRecords oldRecords, newRecords;
    for (const Case& c : cases) {
        oldRecords.moveScoreArray.push_back(c.oldBest);
        oldRecords.stageScoreArray.push_back(c.oldScore);
        oldRecords.getCoinArray.push_back(c.oldPaid);
        oldRecords.isUnlockArray.push_back(c.oldUnlock);
        newRecords.moveScoreArray.push_back(c.newBest);
        newRecords.stageScoreArray.push_back(c.newScore);
        newRecords.getCoinArray.push_back(c.newPaid);
        newRecords.isUnlockArray.push_back(c.newUnlock);
    }
    // The old phone also knows one puzzle more (a newer catalogue).
    oldRecords.moveScoreArray.push_back(30);
    oldRecords.stageScoreArray.push_back(100);
    oldRecords.getCoinArray.push_back(1);
    oldRecords.isUnlockArray.push_back(false);

    enter(oldPhone_, oldRecords);
    GameStorage::instance().setLastModeId("c", 9);
    GameStorage::instance().setLastModeId("r", 2);
    // Through JSON, as the service keeps it.
    const std::string carried = rt::json::stringify(progress_transfer::snapshot());
    leave();

    enter(newPhone_, newRecords);
    GameStorage::instance().setLastModeId("c", 4);
    GameStorage::instance().setLastModeId("r", 5);
    progress_transfer::MergeOutcome outcome = progress_transfer::merge(rt::json::parse(carried));
    EXPECT_FALSE(outcome.savedGameTaken);
    leave();

    // What the next start-up on the new phone reads.
    rt::Store::setRoot(newPhone_);
    GameStorage& gs = GameStorage::instance();
    const std::vector<int> best = gs.moveScoreArray(), score = gs.stageScoreArray(), paid = gs.getCoinArray();
    const std::vector<bool> unlock = gs.isUnlockArray();
    ASSERT_EQ(best.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(best[i], c.best) << c.what;
        EXPECT_EQ(score[i], c.score) << c.what;
        EXPECT_EQ(paid[i], c.paid) << c.what << ": a star paid on either phone is not paid again";
        EXPECT_EQ(unlock[i], c.unlock) << c.what;
    }
    EXPECT_EQ(best.back(), 30);
    EXPECT_EQ(paid.back(), 1);
    EXPECT_EQ(gs.get_lastModeId("c"), 9) << "the furthest cleared of either";
    EXPECT_EQ(gs.get_lastModeId("r"), 5);
}

TEST_F(ProgressTransferTest, SavedGameIsTakenOnlyWhenTheDeviceHasNone) {
    const ProgressRecords three{{9999, 9999, 9999}, {0, 0, 0}, {0, 0, 0}, {false, false, false}};
    enter(oldPhone_, three);
    ASSERT_TRUE(GameStorage::instance().saveSnapshot(savedGame(2)));
    GameStorage::instance().setLevelMode("r");
    GameStorage::instance().setLevelId(2);
    const std::string carried = rt::json::stringify(progress_transfer::snapshot());
    leave();

    // A device with a game of its own keeps it.
    enter(newPhone_, three);
    ASSERT_TRUE(GameStorage::instance().saveSnapshot(savedGame(1)));
    EXPECT_FALSE(progress_transfer::merge(rt::json::parse(carried)).savedGameTaken);
    EXPECT_EQ(GameStorage::instance().selectedLevel(), 1);
    // A device without one takes it, with the puzzle Continue plays.
    ASSERT_TRUE(GameStorage::instance().discardSnapshot());
    EXPECT_TRUE(progress_transfer::merge(rt::json::parse(carried)).savedGameTaken);
    leave();
    rt::Store::setRoot(newPhone_);
    EXPECT_TRUE(GameStorage::instance().hasSnapshot());
    EXPECT_EQ(GameStorage::instance().selectedLevel(), 2);
    EXPECT_EQ(GameStorage::instance().movementNum(), 7);
    EXPECT_EQ(GameStorage::instance().levelId(), 2);
    EXPECT_EQ(GameStorage::instance().levelMode(), "r");

    // Anything else than a snapshot changes nothing.
    for (const char* text : {"null", "[]", "{\"format\":2,\"records\":{\"moveScoreArray\":[1,1,1]}}"})
        EXPECT_EQ(progress_transfer::merge(rt::json::parse(text)).betterRecords, 0) << text;
}

TEST_F(ProgressTransferTest, FourThousandSolvedPuzzlesFitInOneRequest) {
    // The service takes request bodies up to 64 KiB; the envelope and uid need little.
    ProgressRecords career;
    initLevelRecord(career, 10000);
    for (std::size_t i = 0; i < 8000; i += 2) {
        career.moveScoreArray[i] = 100 + static_cast<int>(i % 900);
        career.stageScoreArray[i] = 10000 + static_cast<int>(i);
        career.getCoinArray[i] = 3;
    }
    enter(oldPhone_, career);
    const std::string carried = rt::json::stringify(progress_transfer::snapshot());
    EXPECT_LT(carried.size(), 62u * 1024);
    leave();
    enter(newPhone_, ProgressRecords{});
    progress_transfer::merge(rt::json::parse(carried));
    EXPECT_EQ(LevelManager::instance().records(), career);
}

}  // namespace
