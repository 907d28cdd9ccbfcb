/*
 * Exercises the saved game state through the GameStorage singleton, which keeps its values in two
 * stores, one for the game and one for level selection. Tests write through the setters, or plant
 * raw values in a store, then often simulate a new run by closing the stores before reading back,
 * so that only flushed data counts. Progress records are shared by reference: after loadSaveData
 * the storage keeps using the caller's object, and later flushes of the game store carry its
 * in-place changes. That link must be cut before the object is gone, which both restart and
 * teardown do.
 */
#include "core/GameStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Store.h"

namespace {

// Gives every test its own empty directory, because the singleton and the store registry live on
// from one test to the next within the process.
class GameStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six trailing X characters in place, so the template has to be a
        // writable string that ends with them.
        std::string tmpl = ::testing::TempDir() + "gamestorage_test_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        rt::Store::setRoot(dir_);
    }
    void TearDown() override {
        // Tests share ProgressRecords that are locals of the test body, and the singleton outlives
        // them. Dropping the link first keeps a later flush from reaching a destroyed object; the
        // directory is deleted only after the stores are closed.
        gs().shareRecords(nullptr);
        rt::Store::closeAll();
        std::filesystem::remove_all(dir_);
    }
    // What the next run sees: only what was flushed.
    void restart() {
        // Without this, edits made in the old run's records could travel into the new run with its
        // next flush.
        gs().shareRecords(nullptr);
        rt::Store::closeAll();
    }
    static GameStorage& gs() { return GameStorage::instance(); }
    // Bypasses GameStorage to plant or inspect stored values. The store is opened by name on each
    // call, since restart() closes it and an earlier reference must not be kept.
    static rt::Store& raw() { return rt::Store::open(GameStorage::SO_NAME); }

    std::string dir_;
};

TEST_F(GameStorageTest, FirstRunValues) {
    EXPECT_FALSE(gs().is2ndRunAfterInstall());
    EXPECT_EQ(gs().uid(), "");
    EXPECT_FALSE(gs().useHint());
    EXPECT_FALSE(gs().hasMoveScoreArray());
    EXPECT_TRUE(gs().moveScoreArray().empty());
    EXPECT_FALSE(gs().hasSnapshot());
    EXPECT_EQ(gs().movementNum(), 0);
    EXPECT_EQ(gs().selectedLevel(), 0);
    EXPECT_EQ(gs().levelMode(), "c");
    EXPECT_EQ(gs().levelEasy(), 0);
    EXPECT_EQ(gs().levelSubdiv(), 0);
    EXPECT_EQ(gs().levelId(), 0);
    // levelId reads 0 both when nothing is stored and when level 0 is stored; hasLevelId is what
    // separates the two.
    EXPECT_FALSE(gs().hasLevelId());
    EXPECT_EQ(gs().levelModeId(), 0);
    EXPECT_EQ(gs().get_lastModeId("c"), 0);
    EXPECT_FALSE(gs().so_stepModeOver());
    EXPECT_FALSE(gs().so_levelFinish());
}

TEST_F(GameStorageTest, EveryWriteReachesStorageAtOnce) {
    struct Case {
        const char* key;
        std::function<bool()> write;
        std::function<bool()> readBack;
    };
    // All cases write into the same directory, and values from earlier ones stay. The
    // last_c_mode_id case expects the "r" id to be 0 still, so it has to come before the case that
    // stores 9 there. The levelId case writes 0, equal to the default, and therefore needs
    // hasLevelId to prove that anything was stored.
    const Case cases[] = {
        {"is2ndRunAfterInstall", [] { return gs().setIs2ndRunAfterInstall(true); },
         [] { return gs().is2ndRunAfterInstall(); }},
        {"uid", [] { return gs().setUid("u-1"); }, [] { return gs().uid() == "u-1"; }},
        {"useHint", [] { return gs().setUseHint(true); }, [] { return gs().useHint(); }},
        {"moveScoreArray",
         [] {
             return gs().setMoveScoreArray({12, 9999});
         },
         [] {
             return gs().moveScoreArray() == std::vector<int>{12, 9999};
         }},
        {"stageScoreArray",
         [] {
             return gs().setStageScoreArray({13, 0});
         },
         [] {
             return gs().stageScoreArray() == std::vector<int>{13, 0};
         }},
        {"getCoinArray",
         [] {
             return gs().setGetCoinArray({3, 1});
         },
         [] {
             return gs().getCoinArray() == std::vector<int>{3, 1};
         }},
        {"isLockArray",
         [] {
             return gs().setIsUnlockArray({false, true});
         },
         [] {
             return gs().isUnlockArray() == std::vector<bool>{false, true};
         }},
        {"movementNum", [] { return gs().setMovementNum(3); }, [] { return gs().movementNum() == 3; }},
        {"selectedLevel", [] { return gs().setSelectedLevel(42); }, [] { return gs().selectedLevel() == 42; }},
        {"levelMode", [] { return gs().setLevelMode("r"); }, [] { return gs().levelMode() == "r"; }},
        {"levelEasy", [] { return gs().setLevelEasy(7); }, [] { return gs().levelEasy() == 7; }},
        {"levelSubdiv", [] { return gs().setLevelSubdiv(2); }, [] { return gs().levelSubdiv() == 2; }},
        {"levelId", [] { return gs().setLevelId(0); }, [] { return gs().hasLevelId() && gs().levelId() == 0; }},
        {"levelModeId", [] { return gs().setLevelModeId(108); }, [] { return gs().levelModeId() == 108; }},
        {"last_c_mode_id", [] { return gs().setLastModeId("c", 41); },
         [] { return gs().get_lastModeId("c") == 41 && gs().get_lastModeId("r") == 0; }},
        {"last_r_mode_id", [] { return gs().setLastModeId("r", 9); }, [] { return gs().get_lastModeId("r") == 9; }},
        {"stepModeOver", [] { return gs().setSo_stepModeOver(true); }, [] { return gs().so_stepModeOver(); }},
        {"levelFinish", [] { return gs().setSo_levelFinish(3); }, [] { return gs().so_levelFinish() == 3; }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.write()) << c.key;
        // Reading only after the restart means a value held merely in memory cannot satisfy the
        // check.
        restart();
        EXPECT_TRUE(c.readBack()) << c.key;
    }
    // The unlock array lives under its historical key only.
    EXPECT_TRUE(raw().get("isLockArray").isArray());
    EXPECT_FALSE(raw().has("isUnlockArray"));
}

TEST_F(GameStorageTest, ConstructingOutsideInstanceIsRefused) {
    try {
        // SetUp does not call gs(), so when this test runs alone the refusal cannot rely on an
        // earlier gs() call from the fixture.
        GameStorage other;
        FAIL();
    } catch (const SingletonError& e) {
        EXPECT_EQ(e.code(), 1024);
        EXPECT_STREQ(e.what(), "!!!! ERROR: class GameStorage can not be instanced !!!!");
    }
}

TEST_F(GameStorageTest, EachWriteIsOneLoggedFlushOfItsStore) {
    rt::log::captureToMemory(true);
    // Drops lines captured earlier, so the list built below starts with the first of these three
    // writes.
    rt::log::clearCapture();
    ASSERT_TRUE(gs().setUseHint(true));
    ASSERT_TRUE(gs().setIsUnlockArray({true}));
    ASSERT_TRUE(gs().setLevelMode("r"));
    std::vector<std::pair<std::string, std::string>> flushes;
    for (const std::string& line : rt::log::lines()) {
        // Log lines are JSON objects. Only those of kind "flush" matter here, and they name the
        // store and the key that caused the write.
        rt::Value v = rt::json::parse(line);
        if (v["kind"].asText() == "flush") flushes.emplace_back(v["store"].asText(), v["key"].asText());
    }
    rt::log::captureToMemory(false);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"game_storage_v3", "useHint"}, {"game_storage_v3", "isLockArray"}, {"level_manager_v3", "levelMode"}};
    // Comparing whole lists checks the count and the order too: a setter that flushed twice, or
    // flushed the other store as well, would add an entry.
    EXPECT_EQ(flushes, want);
}

TEST_F(GameStorageTest, FirstSynchronisationStoresFirstRunRecords) {
    ProgressRecords records;
    initLevelRecord(records, 3);
    // No setter follows before the restart, so the arrays can only be on disk if this call flushes
    // them itself. 9999 stands for a level with no best yet.
    gs().loadSaveData(records, 3);
    restart();
    EXPECT_EQ(gs().moveScoreArray(), (std::vector<int>{9999, 9999, 9999}));
    EXPECT_EQ(gs().stageScoreArray(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(gs().getCoinArray(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(gs().isUnlockArray(), (std::vector<bool>{false, false, false}));
}

TEST_F(GameStorageTest, SharedRecordsGoOutWithAnyFlush) {
    ProgressRecords records;
    initLevelRecord(records, 3);
    gs().loadSaveData(records, 3);
    records.moveScoreArray[1] = 12;  // a new best, changed in place
    records.getCoinArray[1] = 2;
    // useHint has nothing to do with the records, but it lives in the same store, so its flush
    // takes the changed arrays along.
    ASSERT_TRUE(gs().setUseHint(true));
    restart();
    EXPECT_EQ(gs().moveScoreArray(), (std::vector<int>{9999, 12, 9999}));
    EXPECT_EQ(gs().getCoinArray(), (std::vector<int>{0, 2, 0}));

    // A second synchronisation keeps in-place changes that no flush has carried yet.
    ProgressRecords again;
    // This object was not prepared by initLevelRecord; the call fills it from storage to three
    // entries, which makes index 2 valid on the next line.
    gs().loadSaveData(again, 3);
    again.stageScoreArray[2] = 7;
    // Storage still holds 0 for entry 2 while memory holds 7. Reloading into the object that is
    // already shared must keep the 7 rather than bring back the stored 0.
    gs().loadSaveData(again, 3);
    EXPECT_EQ(again.stageScoreArray[2], 7);
    EXPECT_EQ(again.moveScoreArray[1], 12);

    // Level-store writes do not touch the game store's file.
    again.stageScoreArray[0] = 99;
    // Flushes the level store only, so the 99 is never written and the restart loses it.
    ASSERT_TRUE(gs().setLevelEasy(3));
    restart();
    EXPECT_EQ(gs().stageScoreArray()[0], 0);
}

TEST_F(GameStorageTest, StoredRecordsAreExtendedNeverShifted) {
    // The stored arrays have two, one and five entries for a game of four levels. The position in
    // an array is the level, so missing levels are added at the end with first-run values and
    // existing entries keep their index.
    ASSERT_TRUE(gs().setMoveScoreArray({12, 9999}));
    ASSERT_TRUE(gs().setStageScoreArray({13}));
    ASSERT_TRUE(gs().setGetCoinArray({2, 0, 1, 3, 3}));
    // no unlock array stored at all
    ProgressRecords records;
    initLevelRecord(records, 4);
    gs().loadSaveData(records, 4);
    EXPECT_EQ(records.moveScoreArray, (std::vector<int>{12, 9999, 9999, 9999}));
    EXPECT_EQ(records.stageScoreArray, (std::vector<int>{13, 0, 0, 0}));
    // An array longer than the level count is kept whole, so progress stored beyond the fourth
    // level is not lost.
    EXPECT_EQ(records.getCoinArray, (std::vector<int>{2, 0, 1, 3, 3}));
    EXPECT_EQ(records.isUnlockArray, (std::vector<bool>(4, false)));

    ASSERT_TRUE(gs().setUid("x"));  // the extension goes out with the next flush
    restart();
    EXPECT_EQ(gs().moveScoreArray().size(), 4u);
    EXPECT_EQ(gs().isUnlockArray().size(), 4u);
}

TEST_F(GameStorageTest, DamagedValuesReadAsFirstRunValues) {
    // Damage is judged entry by entry: 12 survives, while the text, the null and 1e12, which does
    // not fit an int, each become 9999. The array keeps its length, so later levels do not move.
    raw().set("moveScoreArray", rt::Value(rt::Array{12, "x", rt::Value::null(), 1e12}));
    // A value of the wrong type is not converted: text in place of an array reads as empty, "true"
    // is not a boolean and "3" is not a number.
    raw().set("isLockArray", "yes");
    raw().set("useHint", "true");
    raw().set("movementNum", "3");
    rt::Store::open(GameStorage::LEVEL_SO_NAME).set("levelMode", 5);
    rt::Store::open(GameStorage::LEVEL_SO_NAME).set("levelEasy", rt::Value::newRecord());
    EXPECT_EQ(gs().moveScoreArray(), (std::vector<int>{12, 9999, 9999, 9999}));
    EXPECT_TRUE(gs().isUnlockArray().empty());
    EXPECT_FALSE(gs().useHint());
    EXPECT_EQ(gs().movementNum(), 0);
    EXPECT_EQ(gs().levelMode(), "c");
    EXPECT_EQ(gs().levelEasy(), 0);

    ProgressRecords records;
    // Repair and extension combine here: the four readable entries come first, and the fifth level
    // is added with 9999.
    gs().loadSaveData(records, 5);
    EXPECT_EQ(records.moveScoreArray, (std::vector<int>{12, 9999, 9999, 9999, 9999}));
    EXPECT_EQ(records.isUnlockArray, (std::vector<bool>(5, false)));
}

// A number out of range falls back to its default and is not clamped to the nearest limit:
// levelSubdiv accepts 199, but 200 reads as 0. The same holds for levelEasy, where 10 passes and
// 11 reads as 0.
TEST_F(GameStorageTest, NumbersThatIndexOrMultiplyAreRangeCheckedAndTakeTheirDefault) {
    struct Case {
        const char* store;
        const char* key;
        double stored;
        std::function<int()> read;
        int expected;
    };
    const char* level = GameStorage::LEVEL_SO_NAME;
    const char* game = GameStorage::SO_NAME;
    auto easy = [] { return gs().levelEasy(); };
    auto subdiv = [] { return gs().levelSubdiv(); };
    auto modeId = [] { return gs().levelModeId(); };
    auto last = [] { return gs().get_lastModeId("c"); };
    auto id = [] { return gs().levelId(); };
    auto moves = [] { return gs().movementNum(); };
    auto selected = [] { return gs().selectedLevel(); };
    // 2e9 and 2147483647 both fit an int, so converting them succeeds and only a range check can
    // reject them. Adding even 1 to the second would overflow.
    const Case cases[] = {
        {level, "levelSubdiv", 2e9, subdiv, 0},
        {level, "levelSubdiv", -2e9, subdiv, 0},
        {level, "levelSubdiv", 199, subdiv, 199},
        {level, "levelSubdiv", 200, subdiv, 0},
        {level, "levelEasy", 10, easy, 10},
        {level, "levelEasy", 11, easy, 0},
        {level, "levelEasy", -1, easy, 0},
        {level, "levelModeId", 2147483647, modeId, 0},
        {level, "levelModeId", 10000, modeId, 10000},
        {level, "last_c_mode_id", 2147483647, last, 0},
        {level, "last_c_mode_id", -5, last, 0},
        {level, "levelId", -1, id, 0},
        {level, "levelId", 2147483647, id, 0},
        {game, "movementNum", 1e6, moves, 0},
        {game, "selectedLevel", -3, selected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        rt::Store::open(c.store).set(c.key, c.stored);
        EXPECT_EQ(c.read(), c.expected);
    }
    // The accepted range for a best is 1 to 9999, so -4, 0 and 10000 all fall back to 9999. Stage
    // scores have a different default, and -2e9 there becomes 0.
    raw().set("moveScoreArray", rt::Value(rt::Array{12, -4, 0, 10000}));
    EXPECT_EQ(gs().moveScoreArray(), (std::vector<int>{12, 9999, 9999, 9999})) << "a best below one move is damaged";
    raw().set("stageScoreArray", rt::Value(rt::Array{11, -2e9}));
    EXPECT_EQ(gs().stageScoreArray(), (std::vector<int>{11, 0}));
}

TEST_F(GameStorageTest, SnapshotIsWrittenAndUsedOnce) {
    LevelInfo puzzle = setLevelInfo(std::vector<std::string>{"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,41",
                                                             "0,0,0,0,0,41", "0,0,0,0,0,0", "0,0,0,0,0,0"});
    // Each block lists where it stands now, then where the layout puts it. The target has moved
    // from column 0 to column 1, and block 41 from row 2 up to row 0, which makes the two moves
    // passed to saveState.
    std::vector<BoardBlock> blocks = {{"70", cellX(1), cellY(2), cellX(0), cellY(2)},
                                      {"41", cellX(5), cellY(0), cellX(5), cellY(2)}};
    KindGrid grid{};
    // The grid has to describe the same position as the block list: the target covers columns 1
    // and 2 of row 2, and the upright block covers rows 0 and 1 of column 5.
    grid[2][1] = grid[2][2] = KIND_TARGET;
    grid[0][5] = grid[1][5] = KIND_V2;
    Snapshot s = saveState(grid, blocks, 2, 4);
    ASSERT_TRUE(gs().saveSnapshot(s));
    restart();
    ASSERT_TRUE(gs().hasSnapshot());
    // Equality with the original covers the whole snapshot after a trip through storage, with the
    // puzzle's own layout supplied to the reader.
    EXPECT_EQ(gs().readSnapshot(5, &puzzle), s);

    // Discarding nulls the block information but leaves the move count, the level number and the
    // block id array stored. Code that needs to know whether a game can be resumed must therefore
    // ask hasSnapshot, not look at movementNum.
    ASSERT_TRUE(gs().discardSnapshot());
    restart();
    EXPECT_FALSE(gs().hasSnapshot());
    EXPECT_TRUE(gs().blockInfo().isNull());
    EXPECT_EQ(gs().movementNum(), 2);
    EXPECT_EQ(gs().selectedLevel(), 4);
    EXPECT_TRUE(gs().blockInfoID().isArray());
    // Reading after a discard throws instead of returning an empty snapshot, so callers check
    // hasSnapshot first or handle the error.
    EXPECT_THROW(gs().readSnapshot(5), SnapshotError);
}

}  // namespace
