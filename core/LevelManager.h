// The one owner of the puzzle set: loads the six level data files, answers which puzzle is
// number n of a group of a difficulty level in a mode, and keeps the player's current choice
// on the level store.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/LevelSpec.h"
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

    bool loaded() const { return loaded_; }
    const std::string& loadError() const { return loadError_; }

    // The loaded files.
    const std::vector<std::string>& starInfoArray() const { return data_.starInfoArray; }
    const std::vector<int>& movesArray() const { return data_.movesArray; }
    const std::vector<std::string>& answerDataArray() const { return data_.answerDataArray; }
    const std::vector<std::vector<std::string>>& dataArray() const { return data_.dataArray; }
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
    // Groups of the current section (current mode and difficulty level).
    int subdivNum() const;
    std::vector<SubdivRecord> subdivAr();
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

private:
    const LevelMapRecord* mapRecord(int mapId) const;

    PuzzleData data_;
    ProgressRecords records_;
    int totalLevel_ = 0;
    bool loaded_ = false;
    std::string loadError_;
    int levelMapId_ = -1;
    int leveIdlSelIdx_ = -1;
    std::optional<std::vector<LevelIdSelRecord>> levelIdSelAr_;
};
