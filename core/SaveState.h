// Snapshot of a game in progress: taking it from the board, its six store values and
// back, and the blocks a restore lays out. Pure; the game store keeps the values.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/Grid.h"
#include "runtime/Value.h"

template <typename T>
using CellTable = std::array<std::array<std::optional<T>, gameWidthUnit>, gameHeightUnit>;

// A block on the board as the save sees it.
struct BoardBlock {
    std::string id;
    double x = 0, y = 0;  // current corner
    double firstPositionX = 0, firstPositionY = 0;
};

// Blocks are recorded at their current top-left cells; other cells hold no value.
struct Snapshot {
    int movementNum = 0;
    int selectedLevel = 0;
    KindGrid blockInfo{};
    CellTable<double> blockInfoX;
    CellTable<double> blockInfoY;
    CellTable<std::string> blockInfoID;
    bool operator==(const Snapshot&) const = default;
};

// The store keys, in the order a save writes them.
inline const std::array<std::string, 6> SNAPSHOT_KEYS = {"movementNum", "selectedLevel", "blockInfo",
                                                         "blockInfoX",  "blockInfoY",    "blockInfoID"};

// Takes the snapshot: for each cell, the first block (in board order) whose top-left
// cell it is.
Snapshot saveState(const KindGrid& levelInfoArray, const std::vector<BoardBlock>& blocks, int movementNum,
                   int selectedLevel);

// The six values, keyed and in write order; cells without a block hold null.
std::vector<std::pair<std::string, rt::Value>> encodeSnapshot(const Snapshot& s);

// A stored snapshot that cannot be restored: names what is wrong.
class SnapshotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A snapshot exists while "blockInfo" holds a grid.
bool hasSnapshot(const rt::Value& blockInfo);

// Reads the six stored values (`get` answers a key). Throws SnapshotError unless the grid
// is sound, every block has a position and an id of its kind, ids are unique, the move
// count is a number and selectedLevel is a level id below totalLevel. With `puzzle` (the
// restored puzzle's layout) the blocks must also be that puzzle's, each on its own line
// and with its own starting position.
Snapshot decodeSnapshot(const std::function<const rt::Value&(const std::string& key)>& get, int totalLevel,
                        const LevelInfo* puzzle = nullptr);

// A block to lay out on restore, at its top-left cell of the saved grid.
struct RestoredBlock {
    int row = 0, column = 0, kind = 0;
    std::string id;
    double x = 0, y = 0;
    double firstPositionX = 0, firstPositionY = 0;
};
std::vector<RestoredBlock> loading(const Snapshot& s);

// Going to the background saves only during play and while no hint has been bought.
bool saveOnDeactivate(bool isGaming, bool isAutoMode);
