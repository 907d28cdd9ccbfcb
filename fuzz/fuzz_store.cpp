// Store files as the game finds them at start: the game store, the level store and the point
// store read from arbitrary bytes. A file that is not a store is moved aside; whatever the
// stores hold, every reader of the game answers with a value.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "coins/PointUtil.h"
#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "core/Progress.h"
#include "core/SaveState.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/Store.h"

namespace {
constexpr std::size_t kPuzzles = 120;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpRuntime();
    fuzz::freshStores();
    // The first byte picks the store the rest is written to.
    const char* const stores[] = {GameStorage::SO_NAME, GameStorage::LEVEL_SO_NAME, PointUtil::SO_NAME};
    const char* name = stores[size ? data[0] % 3 : 0];
    if (size) {
        ++data;
        --size;
    }
    const std::filesystem::path root = fuzz::scratch() / "stores";
    std::filesystem::create_directories(root);
    std::ofstream(root / (std::string(name) + ".sol"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    rt::Store& store = rt::Store::open(name);
    for (const auto& [key, value] : store.data()) (void)value.describe();
    GameStorage& gs = GameStorage::instance();
    gs.openLevelSO();
    (void)gs.uid();
    (void)LevelManager::levelMode();
    (void)LevelManager::levelEasy();
    (void)LevelManager::levelSubdiv();
    (void)LevelManager::levelId();
    (void)LevelManager::levelModeId();
    (void)LevelManager::testSoLevelId();
    (void)gs.levelMode();
    (void)gs.get_lastModeId("c");
    (void)gs.get_lastModeId("r");
    (void)gs.so_levelFinish();
    (void)gs.useHint();
    (void)gs.is2ndRunAfterInstall();
    ProgressRecords records;
    gs.loadSaveData(records, kPuzzles);
    if (records.moveScoreArray.size() < kPuzzles || records.isUnlockArray.size() < kPuzzles) __builtin_trap();
    gs.shareRecords(nullptr);
    // A damaged snapshot is refused with SnapshotError (the game then lays the puzzle out afresh).
    if (gs.hasSnapshot()) {
        try {
            (void)gs.readSnapshot(static_cast<int>(kPuzzles));
        } catch (const SnapshotError&) {}
    }
    return 0;
}
