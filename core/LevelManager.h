// The one owner of the puzzle set: loads the six level data files, answers which puzzle is
// number n of a group of a difficulty level in a mode, and keeps the player's current choice
// on the level store.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Grid.h"
#include "core/LevelCatalogue.h"
#include "core/Progress.h"
#include "core/PuzzleData.h"
#include "core/Singleton.h"
#include "runtime/Events.h"
#include "runtime/Value.h"

// An entry of the puzzle list of one group (or of a whole section).
struct LevelIdSelRecord {
    int level_id = -1;
    int map_id = -1;
    int mode_level_id = -1;
    bool operator==(const LevelIdSelRecord&) const = default;
};

// One group of a section: mode level ids of its first and last puzzle.
struct SubdivRecord {
    int id0 = -1;
    int id2 = -1;
    bool operator==(const SubdivRecord&) const = default;
};

class LevelManager : public rt::EventDispatcher, public Singleton<LevelManager> {
public:
    static constexpr const char* LEVEL_XML_LOAD_COMPLETE = "LevelXmlLoadComplete";
    // Dispatched instead (as an rt::ErrorEvent naming the file and the reason) when the
    // data cannot be loaded.
    static constexpr const char* LEVEL_XML_LOAD_ERROR = "LevelXmlLoadError";
    static constexpr const char* LEVEL_MODE_RELAX = ::LEVEL_MODE_RELAX;
    static constexpr const char* LEVEL_MODE_CHALLENGE = ::LEVEL_MODE_CHALLENGE;
    static constexpr int EASY_MIN = 0;
    static constexpr int EASY_MAX = 10;
    static constexpr int EASY_MAX_RELAX = 7;
    static constexpr int SUBDIV_SIZE = 50;
    static constexpr int levelNum_Page = 12;
    static constexpr int pageNum_Practise = 1;
    static constexpr int MaxStageNum = 10;

    LevelManager();

    // Opens the level store if it is not open yet.
    static void openSO();

    // Loads the six data files from the install folder. The new data replaces the old only
    // when every file has been read and checked; then "LevelXmlLoadComplete" is dispatched
    // before returning. On failure the puzzle set stays empty, loadError() tells the file
    // and the reason, and "LevelXmlLoadError" is dispatched instead.
    void loadFile();
    // Reads one data file by name ("moves.dat"); throws PuzzleDataError.
    rt::Value readObj(const std::string& fName) const;
    // Rebuilds the section table and the map from the minimum move counts.
    void makeLevelSpec();
    // Replaces the puzzle set by already checked data (as loadFile does after reading).
    void setData(PuzzleData data);
    void setData(PuzzleSet data);

    bool loaded() const { return loaded_; }
    const std::string& loadError() const { return loadError_; }

    // The loaded files; per-puzzle texts and layouts packed (an element reads as its text or
    // its six row texts).
    const PackedTexts& starInfoArray() const { return data_.starInfoArray; }
    const std::vector<int>& movesArray() const { return data_.movesArray; }
    const PackedTexts& answerDataArray() const { return data_.answerDataArray; }
    const PackedLayouts& dataArray() const { return data_.dataArray; }
    const std::vector<LevelSpecRecord>& levelSpec() const { return data_.levelSpec; }
    const std::vector<LevelMapRecord>& levelMap() const { return data_.levelMap; }
    ProgressRecords& records() { return records_; }
    const ProgressRecords& records() const { return records_; }

    int totalLevel() const { return totalLevel_; }
    void setTotalLevel(int t);
    int SelStage_MaxPageNum = 0;

    // Index arithmetic. "None" is an empty optional, -1 for ids.
    static int idxInEasy(int sdiv, int index) { return SUBDIV_SIZE * sdiv + index; }
    const LevelSpecRecord* findSection(const std::string& mode, int easy) const;
    std::optional<LevelMapRecord> get_level_map_rec(const std::string& mode, int easy, int subdiv, int n) const;
    int get_id(const std::string& mode, int easy, int subdiv, int n) const;
    int get_mode_id(const std::string& mode, int easy, int subdiv, int n) const;
    std::optional<LevelMapRecord> get_level_map_rec2(const std::string& mode, int modeQId) const;
    // Groups of the current section (current mode and difficulty level). The list is kept
    // until the next call; lists and the puzzle list reuse their memory from call to call.
    int subdivNum() const;
    const std::vector<SubdivRecord>& subdivAr();
    // The puzzle list of the current group (or of the whole section when subdiv is false).
    void makeLevelIdSelArray(bool subdiv = true);
    const std::optional<std::vector<LevelIdSelRecord>>& levelIdSelAr() const { return levelIdSelAr_; }

    // The current selection, on the level store.
    static int levelEasyMax();
    static std::string levelMode();
    static void setLevelMode(const std::string& v);
    static int levelEasy();
    static void setLevelEasy(int v);
    static int levelSubdiv();
    static void setLevelSubdiv(int v);
    static int levelId();
    static void setLevelId(int v);
    static int levelModeId();
    static void setLevelModeId(int v);
    static bool testSoLevelId();

    // Choosing a puzzle, in memory only: -1 at start.
    static int levelMapId();
    // Also stores the level id of map record m.
    static void setLevelMapId(int m);
    static int leveIdlSelIdx();
    // Also chooses entry i of the puzzle list: its map id and its mode level id.
    static void setLeveIdlSelIdx(int i);

    // --- the puzzle on the board, progress records and rules (LevelManagerProgress.cpp) ---
    static constexpr const char* BLOCK_ACTION = "BlockAction";
    static constexpr const char* EXIT_STEP_BY_STEP = "ExitStepByStep";
    static constexpr int MAX_STEP_TUTORIAL_LEVEL = ::MAX_STEP_TUTORIAL_LEVEL;

    // The live grid (kinds) and the starting codes of the puzzle on the board.
    KindGrid levelInfoArray{};
    CodeGrid answerInfoArray;
    // Reads puzzle level_id into both grids. Throws GridError for an id outside the set or
    // a layout that cannot be played; the grids are then left as they were.
    void setLevelInfo(int level_id);
    // The puzzle's starting layout (both grids), without touching the live ones.
    LevelInfo levelInfoOf(int level_id) const;
    // The minimum move count and the stored solution of a puzzle; 0 and "" outside the set.
    int minMovesOf(int level_id) const;
    std::string answerOf(int level_id) const;
    std::string starInfoOf(int level_id) const;
    // The catalogue entry of a puzzle (its mode and mode level id); none when it is in none.
    std::optional<LevelMapRecord> mapRecordOfLevel(int level_id) const;
    // "r" or "c"; empty for a puzzle outside the catalogue.
    std::string modeOfLevel(int level_id) const;

    // Game options of the puzzle on the board; in memory only.
    double gameOptions_beginTime = 0;
    bool gameOptions_bStepByStep() const { return bStepByStep_; }
    // Every write of false announces "ExitStepByStep".
    void setGameOptions_bStepByStep(bool on);
    // The id of the block the guide points at; empty for none.
    const std::string& gameOptions_block() const { return guidedBlock_; }
    void setGameOptions_block(const std::string& id) { guidedBlock_ = id; }
    // The last move record of the board; storing one announces "BlockAction".
    const std::optional<MoveRecord>& actObj() const { return actObj_; }
    void setActObj(const MoveRecord& record);
    bool bWaitFLogBegin = false;
    // Every game option back to its default (as at creation).
    void resetGameOptions();

    // Progress records.
    void initLevelRecord();
    void setMoveStepNum(int idx, int steps);
    void setScore(int idx, int score);
    int getMoveStepNum(int level_id) const;
    int getStarNum(const std::string& md, int currentLevel) const;
    bool _getLockStat(int level_id, int mode_id, const std::string& md) const;
    bool getLockStatEx(const std::string& md, int easy, int subdiv, int n) const;
    static int get_lastModeId(const std::string& md);
    // lastModeId = v: a clear of mode level id v in the current mode; the furthest one is kept.
    static void setLastModeId(int modeLevelId);
    int getContinue_LVL_ID();
    static bool so_stepModeOver();
    static void setSo_stepModeOver(bool v);
    // A clear of level_id: stored; completes the tutorial when the guide is on; then the
    // guide is left.
    void setSo_levelFinish(int level_id);
    // Brings the records in step with the game store (first run: stores them; later:
    // replaces them by the stored ones, extended to the puzzle set).
    void loadSaveData();

private:
    const LevelMapRecord* mapRecord(int mapId) const;
    void dropLevelIdSelAr();

    PuzzleSet data_;
    ProgressRecords records_;
    int totalLevel_ = 0;
    bool loaded_ = false;
    std::string loadError_;
    int levelMapId_ = -1;
    int leveIdlSelIdx_ = -1;
    std::optional<std::vector<LevelIdSelRecord>> levelIdSelAr_;
    std::vector<LevelIdSelRecord> spareSelAr_;  // the memory of the last list while there is none
    std::vector<SubdivRecord> groups_;
    bool bStepByStep_ = false;
    std::string guidedBlock_;
    std::optional<MoveRecord> actObj_;
};
