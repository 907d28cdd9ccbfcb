// The catalogue queries a puzzle list makes for every entry (its puzzle, lock and stars) and the
// lists themselves, rebuilt, take no memory from the heap once the first list has been built.
#include "core/LevelManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include "runtime/Store.h"

namespace {

std::atomic<long> heapAllocations{0};

}  // namespace

// Every allocation of this program is counted. (GCC takes the free() below for a mismatch with
// the operator new it sees in the headers.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    ++heapAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// 120 relax and 120 challenge puzzles of one level, some solved.
PuzzleData listSet() {
    const std::vector<LevelSpecRecord> design = {{1, "r", 10, 10, 120, 0, -1, -1}, {1, "c", 11, 11, 120, 0, -1, -1}};
    PuzzleData d;
    for (const LevelSpecRecord& s : design) {
        for (int i = 0; i < s.num; ++i) {
            d.movesArray.push_back(s.min);
            d.starInfoArray.push_back(std::to_string(s.min) + "_" + std::to_string(s.min + 2) + "_" +
                                      std::to_string(2 * s.min));
            d.answerDataArray.push_back(std::string(4 * static_cast<std::size_t>(s.min - 1), 'x'));
            d.dataArray.push_back(
                {"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"});
        }
    }
    LevelCatalogue cat = makeLevelSpec(design, d.movesArray);
    d.levelSpec = cat.spec;
    d.levelMap = cat.map;
    return d;
}

TEST(LevelManagerLists, EntryQueriesAndRebuiltListsTakeNoHeapMemory) {
    const fs::path root = fs::temp_directory_path() / ("levelmanagerlists_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    rt::Store::closeAll();
    rt::Store::setRoot(root.string());
    LevelManager& lm = LevelManager::instance();
    lm.setData(listSet());
    for (int id = 120; id < 130; ++id) lm.setMoveStepNum(id, 11 + id % 3);
    LevelManager::setLevelMode(LevelManager::LEVEL_MODE_CHALLENGE);
    LevelManager::setLevelEasy(1);
    LevelManager::setLevelSubdiv(0);
    LevelManager::setLastModeId(10);
    const std::string mode = LevelManager::levelMode();

    // Warm up: the first lists take their memory.
    lm.subdivAr();
    lm.makeLevelIdSelArray();
    ASSERT_TRUE(lm.levelIdSelAr());

    struct Shown {
        int opened = 0, stars = 0, solved = 0;
    } shown;
    long taken = 0;
    for (int subdiv = 0; subdiv < 3; ++subdiv) {
        LevelManager::setLevelSubdiv(subdiv);  // the player's choice, written to the store
        const long before = heapAllocations.load();
        const int groups = static_cast<int>(lm.subdivAr().size());
        EXPECT_EQ(groups, 3);
        lm.makeLevelIdSelArray();
        const int entries = static_cast<int>(lm.levelIdSelAr()->size());
        for (int n = 0; n < entries; ++n) {
            const int id = lm.get_id(mode, 1, subdiv, n);
            shown.opened += lm.getLockStatEx(mode, 1, subdiv, n);
            shown.solved += lm.getMoveStepNum(id) != UNSOLVED_MOVES;
            shown.stars += lm.getStarNum(mode, id);
            shown.stars += lm.get_mode_id(mode, 1, subdiv, n) > 0 ? 0 : 100;
        }
        taken += heapAllocations.load() - before;
    }
    EXPECT_EQ(taken, 0);
    // The queries did their work: ten solved, puzzles 1 to 11 and the first of each group open.
    EXPECT_EQ(shown.solved, 10);
    EXPECT_EQ(shown.opened, 13);
    EXPECT_GT(shown.stars, 0);
    EXPECT_LT(shown.stars, 100);
    rt::Store::closeAll();
    fs::remove_all(root);
}

}  // namespace
