/*
 * Runs the single LevelManager against data files and a settings store in a temporary folder. A
 * test typically writes a puzzle set as AMF3 files, calls loadFile, which reports by event before
 * it returns, and then uses the catalogue lookups, the section lists and the stored selection. The
 * manager outlives a single test, so the fixture resets folders and selection, and tests that need
 * puzzles load their own. Failed loads must leave the manager empty, with no mixture of old and
 * new data. The last test uses the shipped data instead.
 */
#include "core/LevelManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/Amf3.h"
#include "runtime/Files.h"
#include "runtime/Store.h"

namespace {

namespace fs = std::filesystem;

// A set of simple boards whose catalogue has a relax section of 120 puzzles (level 1) and a
// challenge section of 200 after the two tutorial sections.
PuzzleData catalogueSet() {
    // The fields are level, mode, lowest and highest move count and number of puzzles, then count,
    // begin and end, which makeLevelSpec fills in. The sizes add up to 5 + 5 + 120 + 200 = 330.
    const std::vector<LevelSpecRecord> design = {{0, "r", 1, 8, 5, 0, -1, -1},
                                                 {0, "c", 8, 9, 5, 0, -1, -1},
                                                 {1, "r", 10, 11, 120, 0, -1, -1},
                                                 {1, "c", 12, 13, 200, 0, -1, -1}};
    PuzzleData d;
    for (const LevelSpecRecord& s : design) {
        for (int i = 0; i < s.num; ++i) {
            // Cycles through the section's limits, so limits of 10 and 11 give 10, 11, 10, 11 and
            // so on. The counts always fit the current section, so the builder leaves no puzzle
            // out.
            const int m = s.min + i % (s.max - s.min + 1);
            d.movesArray.push_back(m);
            d.starInfoArray.push_back(std::to_string(m) + "_" + std::to_string(m + 2) + "_" +
                                      std::to_string(2 * m + 4));
            std::string answer;
            // A puzzle of m moves stores m - 1 records, without the final run to the exit. Steps
            // right and left take turns, which stays legal from column 0 at any length; m = 3
            // gives 70r170l1.
            for (int k = 1; k < m; ++k) answer += k % 2 ? "70r1" : "70l1";
            d.answerDataArray.push_back(answer);
            d.dataArray.push_back(
                {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"});
        }
    }
    LevelCatalogue cat = makeLevelSpec(design, d.movesArray);
    d.levelSpec = cat.spec;
    d.levelMap = cat.map;
    return d;
}

class LevelManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's folders.
        root_ = fs::temp_directory_path() / ("levelmanager_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "app" / SRC_DAT_DIR);
        // Stores are closed before the root changes, so that one opened by an earlier test is not
        // carried over.
        rt::Store::closeAll();
        rt::Store::setRoot((root_ / "store").string());
        rt::files::setAppDir((root_ / "app").string());
        // The selection can outlive a test in the same process, so both values go back to -1,
        // nothing chosen.
        LevelManager::setLevelMapId(-1);
        LevelManager::setLeveIdlSelIdx(-1);
    }
    void TearDown() override {
        rt::Store::closeAll();
        fs::remove_all(root_);
    }

    void writeSet(const PuzzleData& d) {
        for (const auto& [name, value] : d.toValues()) {
            const rt::Bytes bytes = rt::amf3::encode(value);
            // Truncating replaces an old file completely, so writing a full set also repairs a
            // file that an earlier case cut short.
            std::ofstream out(datPath(name), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    fs::path datPath(const std::string& name) const { return root_ / "app" / SRC_DAT_DIR / name; }

    // Loads and counts the two outcome events.
    void load(int& completes, std::string& error) {
        LevelManager& lm = LevelManager::instance();
        completes = 0;
        error.clear();
        // Both listeners refer to the caller's variables and must be removed before returning,
        // because the manager lives on and would call them with dangling references. The events
        // arrive inside loadFile, so removing them right after it loses nothing.
        const rt::ListenerId a =
            lm.addEventListener(LevelManager::LEVEL_XML_LOAD_COMPLETE, [&](rt::Event&) { ++completes; });
        const rt::ListenerId b = lm.addEventListener(LevelManager::LEVEL_XML_LOAD_ERROR, [&](rt::Event& e) {
            // A question mark means that the event came but was not an ErrorEvent.
            error = e.as<rt::ErrorEvent>() ? e.as<rt::ErrorEvent>()->text : "?";
        });
        lm.loadFile();
        lm.removeEventListener(a);
        lm.removeEventListener(b);
    }

    fs::path root_;
};

TEST_F(LevelManagerTest, FirstRunSelectionDefaults) {
    EXPECT_FALSE(LevelManager::testSoLevelId());
    EXPECT_EQ(LevelManager::levelMode(), "c");
    EXPECT_EQ(LevelManager::levelEasy(), 0);
    EXPECT_EQ(LevelManager::levelSubdiv(), 0);
    EXPECT_EQ(LevelManager::levelId(), 0);
    EXPECT_EQ(LevelManager::levelMapId(), -1);
    EXPECT_EQ(LevelManager::leveIdlSelIdx(), -1);
    // The highest level depends on the mode, 10 for c and 7 for r, so it is read again after the
    // mode changes.
    EXPECT_EQ(LevelManager::levelEasyMax(), 10);
    LevelManager::setLevelMode("r");
    EXPECT_EQ(LevelManager::levelEasyMax(), 7);
    // Written through at once: a fresh open of the store sees it.
    rt::Store::closeAll();
    EXPECT_EQ(LevelManager::levelMode(), "r");
}

TEST_F(LevelManagerTest, OnlyOneInstance) {
    // Makes sure the one instance exists, so the test does not depend on an earlier one having
    // made it.
    LevelManager::instance();
    try {
        LevelManager other;
        ADD_FAILURE() << "a second LevelManager was made";
    } catch (const SingletonError& e) {
        EXPECT_EQ(e.code(), 1024);
        EXPECT_STREQ(e.what(), "!!!! ERROR: class LevelManager can not be instanced !!!!");
    }
}

TEST_F(LevelManagerTest, LoadDispatchesCompleteBeforeReturning) {
    writeSet(catalogueSet());
    int completes = 0;
    std::string error;
    load(completes, error);
    const LevelManager& lm = LevelManager::instance();
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(lm.loaded());
    EXPECT_EQ(lm.totalLevel(), 330);
    EXPECT_EQ(lm.SelStage_MaxPageNum, 3);
    EXPECT_EQ(lm.records().moveScoreArray, std::vector<int>(330, UNSOLVED_MOVES));
    // Index 10 is the first puzzle of the third section, whose counts begin at 10.
    EXPECT_EQ(lm.movesArray()[10], 10);
    EXPECT_EQ(lm.dataArray()[0][2], "70,70,0,0,0,0");
}

TEST_F(LevelManagerTest, PageCountFollowsTotalLevel) {
    LevelManager& lm = LevelManager::instance();
    // The result is the highest page number, counted from 0. Twelve puzzles fit before page 1 and
    // each further page takes up to 120: 133 leaves 121 after the first twelve, which needs two
    // more pages.
    const int cases[][2] = {{0, 0}, {1, 0}, {12, 0}, {13, 1}, {132, 1}, {133, 2}, {10003, 84}};
    for (const auto& c : cases) {
        lm.setTotalLevel(c[0]);
        EXPECT_EQ(lm.SelStage_MaxPageNum, c[1]) << "total " << c[0];
    }
}

TEST_F(LevelManagerTest, GroupsListsAndChoosing) {
    writeSet(catalogueSet());
    int completes = 0;
    std::string error;
    load(completes, error);
    LevelManager& lm = LevelManager::instance();
    ASSERT_TRUE(lm.loaded()) << error;
    const LevelSpecRecord* section = lm.findSection("r", 1);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->count, 120);
    const int begin = section->begin;

    LevelManager::setLevelMode("r");
    LevelManager::setLevelEasy(1);
    // A section is offered in groups of 50, so 120 puzzles make 50 + 50 + 20.
    EXPECT_EQ(lm.subdivNum(), 3);
    // Relax numbers 1 to 5 went to the tutorial section.
    EXPECT_EQ(lm.subdivAr(), (std::vector<SubdivRecord>{{6, 55}, {56, 105}, {106, 125}}));
    EXPECT_FALSE(lm.levelIdSelAr().has_value());

    LevelManager::setLevelSubdiv(2);
    // Group 2 starts 2 * 50 = 100 places into the section and holds the remaining 20 puzzles. A
    // list record has the level id, the map index and the number within the mode, here 6 + 100 =
    // 106.
    lm.makeLevelIdSelArray();
    ASSERT_TRUE(lm.levelIdSelAr().has_value());
    ASSERT_EQ(lm.levelIdSelAr()->size(), 20u);
    const LevelMapRecord at100 = lm.levelMap()[begin + 100];
    EXPECT_EQ(lm.levelIdSelAr()->front(), (LevelIdSelRecord{at100.level_id, begin + 100, 106}));

    // Choosing a list entry sets the map index, level id and mode number together, so the list has
    // to be made first. Entry 7 of group 2 is place 107 and relax number 106 + 7 = 113.
    LevelManager::setLeveIdlSelIdx(7);
    const LevelMapRecord at107 = lm.levelMap()[begin + 107];
    EXPECT_EQ(LevelManager::leveIdlSelIdx(), 7);
    EXPECT_EQ(LevelManager::levelMapId(), begin + 107);
    EXPECT_EQ(LevelManager::levelId(), at107.level_id);
    EXPECT_EQ(LevelManager::levelModeId(), at107.mode_level_id);
    EXPECT_EQ(LevelManager::levelModeId(), 113);
    EXPECT_TRUE(LevelManager::testSoLevelId());

    // With false the list covers the whole section, although group 2 is still the chosen one.
    lm.makeLevelIdSelArray(false);
    ASSERT_TRUE(lm.levelIdSelAr().has_value());
    EXPECT_EQ(lm.levelIdSelAr()->size(), 120u);
    EXPECT_EQ(lm.levelIdSelAr()->back().map_id, section->end);

    // Group and index add up to a place in the section: 2 * 50 + 19 = 119, the last of 120. The
    // sum is not held to the section's size, which is why index 20 below reaches section 3.
    EXPECT_EQ(lm.get_mode_id("r", 1, 2, 19), 125);
    EXPECT_EQ(lm.get_id("r", 1, 1, 0), lm.levelMap()[begin + 50].level_id);
    // Past the section's end the map goes on into the next section.
    EXPECT_EQ(lm.get_level_map_rec("r", 1, 2, 20)->spec_id, 3);
}

TEST_F(LevelManagerTest, LookupsWithoutAPuzzle) {
    writeSet(catalogueSet());
    int completes = 0;
    std::string error;
    load(completes, error);
    LevelManager& lm = LevelManager::instance();
    ASSERT_TRUE(lm.loaded()) << error;

    // One past the last puzzle of each mode.
    EXPECT_EQ(lm.get_level_map_rec2("r", 125)->mode_level_id, 125);
    EXPECT_FALSE(lm.get_level_map_rec2("r", 126).has_value());
    EXPECT_EQ(lm.get_level_map_rec2("c", 205)->spec_id, 3);
    EXPECT_FALSE(lm.get_level_map_rec2("c", 206).has_value());

    // There is no relax level 9. The id lookups answer -1 in such cases, the record lookups an
    // empty optional.
    EXPECT_EQ(lm.get_id("r", 9, 0, 0), -1);
    // Group 10 lies 500 places after the section's begin at 130, which is 630, while just 330
    // places are filled.
    EXPECT_EQ(lm.get_mode_id("c", 1, 10, 0), -1);  // past the end of the map
    EXPECT_FALSE(lm.get_level_map_rec("x", 1, 0, 0).has_value());
    LevelManager::setLevelMode("c");
    LevelManager::setLevelEasy(9);
    EXPECT_EQ(lm.subdivNum(), 0);
    EXPECT_TRUE(lm.subdivAr().empty());
    // Without a matching section the list is absent rather than empty, so a caller has to test for
    // it before use.
    lm.makeLevelIdSelArray();
    EXPECT_FALSE(lm.levelIdSelAr().has_value());
}

TEST_F(LevelManagerTest, MissingOrDamagedFileIsReportedAndNothingHalfLoaded) {
    struct Case {
        const char* name;
        const char* file;
        bool remove;  // else truncate
    };
    const Case cases[] = {{"missing", FNAME_LEVELMAP, true}, {"truncated", FNAME_MOVES, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good load comes first so that the bad one has data to clear; otherwise the checks for
        // emptiness could pass on a manager that was empty anyway.
        writeSet(catalogueSet());
        int completes = 0;
        std::string error;
        load(completes, error);
        ASSERT_EQ(completes, 1);

        if (c.remove) {
            fs::remove(datPath(c.file));
        } else {
            // Half a file still opens, so the fault shows while its content is being read.
            fs::resize_file(datPath(c.file), fs::file_size(datPath(c.file)) / 2);
        }
        load(completes, error);
        const LevelManager& lm = LevelManager::instance();
        EXPECT_EQ(completes, 0);
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_EQ(lm.loadError(), error);
        EXPECT_FALSE(lm.loaded());
        EXPECT_EQ(lm.totalLevel(), 0);
        EXPECT_EQ(lm.SelStage_MaxPageNum, 0);
        EXPECT_TRUE(lm.dataArray().empty());
        EXPECT_TRUE(lm.movesArray().empty());
        EXPECT_TRUE(lm.records().moveScoreArray.empty());
        EXPECT_EQ(lm.get_id("c", 1, 0, 0), -1);
        EXPECT_FALSE(lm.get_level_map_rec2("c", 1).has_value());
    }
}

// A stored solution that the guide could not play through, or a folder where a file
// belongs, fails the load like any damaged file.
TEST_F(LevelManagerTest, UnplayableSolutionOrAFolderIsADamagedFile) {
    struct Case {
        const char* name;
        std::function<void(PuzzleData&)> garble;
        const char* file;
        const char* reason;
    };
    // Offsets in replace are four times the record number, so 8 is record 2. The board holds just
    // the target, at columns 0-1 of row 2: 70r5 passes the edge after four free cells, 70d1 goes
    // against its axis, and block 41 is not there.
    const Case cases[] = {
        {"against the block's axis", [](PuzzleData& d) { d.answerDataArray[7].replace(4, 4, "70d1"); }, FNAME_ANSWER,
         "puzzle 7 record 1 \"70d1\" is not a legal move"},
        {"off the board", [](PuzzleData& d) { d.answerDataArray[7].replace(0, 4, "70r5"); }, FNAME_ANSWER,
         "puzzle 7 record 0 \"70r5\" is not a legal move"},
        {"no such block", [](PuzzleData& d) { d.answerDataArray[300].replace(8, 4, "41u1"); }, FNAME_ANSWER,
         "puzzle 300 record 2 \"41u1\" is not a legal move"},
        {"not a record", [](PuzzleData& d) { d.answerDataArray[9].replace(0, 4, "7xr1"); }, FNAME_ANSWER,
         "puzzle 9 record 0"},
        {"folder in place of a file", nullptr, FNAME_MOVES, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PuzzleData d = catalogueSet();
        if (c.garble) c.garble(d);
        writeSet(d);
        if (!c.garble) {
            // The file has to go before a folder can take its name.
            fs::remove(datPath(c.file));
            fs::create_directories(datPath(c.file));
        }
        int completes = 0;
        std::string error;
        load(completes, error);
        const LevelManager& lm = LevelManager::instance();
        EXPECT_EQ(completes, 0);
        // Searching backwards from position 0 tests for a prefix, so the message must begin with
        // the name of the damaged file.
        EXPECT_EQ(error.rfind(std::string(c.file) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(lm.loaded());
        EXPECT_EQ(lm.totalLevel(), 0);
        // Clears the folder case in particular, since writeSet could not open a file where a
        // folder of that name stands.
        fs::remove_all(datPath(c.file));
    }
    // A good set must load again after the failures, so an error does not stick to the manager.
    writeSet(catalogueSet());
    int completes = 0;
    std::string error;
    load(completes, error);
    EXPECT_EQ(completes, 1) << error;
}

TEST_F(LevelManagerTest, ShippedDataLoadsAndItsCatalogueIsTheBuildersOutput) {
    // Replaces the fixture's app folder with the shipped one; the store stays in the temporary
    // folder.
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    int completes = 0;
    std::string error;
    load(completes, error);
    LevelManager& lm = LevelManager::instance();
    ASSERT_EQ(completes, 1) << error;
    EXPECT_EQ(lm.totalLevel(), 10003);
    EXPECT_EQ(lm.SelStage_MaxPageNum, 84);
    // These are copies because makeLevelSpec rebuilds the manager's tables; a reference could end
    // up comparing the new tables with themselves.
    const std::vector<LevelSpecRecord> spec = lm.levelSpec();
    const std::vector<LevelMapRecord> map = lm.levelMap();
    lm.makeLevelSpec();
    EXPECT_EQ(lm.levelSpec(), spec);
    EXPECT_EQ(lm.levelMap(), map);
    EXPECT_EQ(lm.movesArray()[0], 1);
    // The hardest challenge puzzle is the last of the map.
    EXPECT_EQ(lm.get_level_map_rec("c", 10, 2, 39)->level_id, 10002);
    EXPECT_GE(lm.movesArray()[10002], 50);
}

}  // namespace
