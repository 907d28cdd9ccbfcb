// The game store and the level store: every key with its first-run value. Each write
// stores its key and flushes the store at once. Once the progress records are shared
// (after the record synchronisation), the game store's four record arrays are those
// records, written out as they are with every flush of the game store.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Progress.h"
#include "core/SaveState.h"
#include "core/Singleton.h"
#include "runtime/Value.h"

class GameStorage : public Singleton<GameStorage> {
public:
    static constexpr const char* SO_NAME = "game_storage_v3";
    static constexpr const char* LEVEL_SO_NAME = "level_manager_v3";

    GameStorage() : Singleton("GameStorage") {}

    // Open the game store and the level store; further calls do nothing.
    void openSO();
    void openLevelSO();

    // Writers return false when the flush failed; the value stays in memory and goes
    // out with the next successful flush.

    // --- game store ---
    bool is2ndRunAfterInstall() const;
    bool setIs2ndRunAfterInstall(bool v);
    std::string uid() const;  // empty while none is stored
    bool setUid(const std::string& v);
    bool useHint() const;
    bool setUseHint(bool v);

    // Forwarding to the coin wallet, which installs the two hooks when it loads (the core
    // cannot see it): the balance (0 without a wallet) and a change by menu id.
    static std::function<int()> pointReader;
    static std::function<void(const std::string& menuID)> pointPoster;
    int getPoint() const;
    void postPoint(const std::string& menuID);

    // The record arrays; entries that are not of their type read as first-run values.
    bool hasMoveScoreArray() const;
    std::vector<int> moveScoreArray() const;
    bool setMoveScoreArray(const std::vector<int>& v);
    std::vector<int> stageScoreArray() const;
    bool setStageScoreArray(const std::vector<int>& v);
    std::vector<int> getCoinArray() const;
    bool setGetCoinArray(const std::vector<int>& v);
    std::vector<bool> isUnlockArray() const;  // key "isLockArray"
    bool setIsUnlockArray(const std::vector<bool>& v);

    // Record synchronisation: on the first run (no best-move array stored) the records
    // are stored; otherwise they are replaced by the stored arrays, extended with
    // first-run entries up to totalLevel. Either way the records are shared afterwards.
    void loadSaveData(ProgressRecords& records, std::size_t totalLevel);
    // Shares `records` with the game store (nullptr ends it); they must outlive the sharing.
    void shareRecords(const ProgressRecords* records);

    // The saved board (6 x 6 arrays), the move count and the puzzle of a snapshot.
    rt::Value blockInfo() const;
    bool setBlockInfo(const rt::Value& v);
    rt::Value blockInfoX() const;
    bool setBlockInfoX(const rt::Value& v);
    rt::Value blockInfoY() const;
    bool setBlockInfoY(const rt::Value& v);
    rt::Value blockInfoID() const;
    bool setBlockInfoID(const rt::Value& v);
    int movementNum() const;
    bool setMovementNum(int v);
    int selectedLevel() const;
    bool setSelectedLevel(int v);

    // Writes the snapshot keys in order, one flush each.
    bool saveSnapshot(const Snapshot& s);
    bool hasSnapshot() const;
    // Reads the stored snapshot; throws SnapshotError when there is none or it is damaged.
    Snapshot readSnapshot(int totalLevel, const LevelInfo* puzzle = nullptr) const;
    // A snapshot is used once: "blockInfo" goes back to none, the other keys stay.
    bool discardSnapshot();

    // --- level store ---
    std::string levelMode() const;  // "r" or "c"; "c" when absent or unusable
    bool setLevelMode(const std::string& v);
    int levelEasy() const;
    bool setLevelEasy(int v);
    int levelSubdiv() const;
    bool setLevelSubdiv(int v);
    int levelId() const;
    bool setLevelId(int v);
    bool hasLevelId() const;  // a puzzle was ever chosen (testSoLevelId)
    int levelModeId() const;
    bool setLevelModeId(int v);
    // Last cleared mode level id: "last_c_mode_id" for "c", "last_r_mode_id" otherwise.
    int get_lastModeId(const std::string& md) const;
    bool setLastModeId(const std::string& md, int modeLevelId);
    bool so_stepModeOver() const;
    bool setSo_stepModeOver(bool v);
    std::optional<int> so_levelFinish() const;
    bool setSo_levelFinish(int levelId);

private:
    bool write(const char* storeName, const std::string& key, rt::Value v);
    void putSharedRecords() const;

    const ProgressRecords* shared_ = nullptr;
};
