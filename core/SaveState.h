// Snapshot of a game in progress: taking it from the board, its store values and back,
// and the blocks a restore lays out, with the moves that led there for undo. Pure; the
// game store keeps the values.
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
    // The moves still to be taken back, oldest first; empty for a save made before undo
    // existed.
    std::vector<MoveRecord> history;
    // Why a stored history was dropped on reading (the board itself is kept); empty when
    // it was sound or absent.
    std::string historyProblem;
    bool operator==(const Snapshot&) const = default;
};

// A stored snapshot that cannot be restored: names what is wrong.
class SnapshotError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The store keys, in the order a save writes them.
inline const std::array<std::string, 7> SNAPSHOT_KEYS = {"movementNum", "selectedLevel", "blockInfo",  "blockInfoX",
                                                         "blockInfoY",  "blockInfoID",   "moveHistory"};

// The undo history a game keeps: the last this many moves.
constexpr int MAX_HISTORY = 999;

// A history as one text of four-character records, as stored solutions are written:
// block id, "u", "d", "l" or "r", and the distance.
std::string encodeHistory(const std::vector<MoveRecord>& moves);
// Reads a history that ends on `grid` with the blocks `ids` (at their top-left cells):
// taking the moves back one after another from the last must be possible on the board.
// Throws SnapshotError naming the first record that does not fit.
std::vector<MoveRecord> decodeHistory(const std::string& text, const KindGrid& grid, const CellTable<std::string>& ids);

// Takes the snapshot: for each cell, the first block (in board order) whose top-left
// cell it is.
Snapshot saveState(const KindGrid& levelInfoArray, const std::vector<BoardBlock>& blocks, int movementNum,
                   int selectedLevel, std::vector<MoveRecord> history = {});

// The values, keyed and in write order; cells without a block hold null.
std::vector<std::pair<std::string, rt::Value>> encodeSnapshot(const Snapshot& s);

// A snapshot exists while "blockInfo" holds a grid.
bool hasSnapshot(const rt::Value& blockInfo);

// Reads the stored values (`get` answers a key). Throws SnapshotError unless the grid
// is sound, every block has a position and an id of its kind, ids are unique, the move
// count is a number and selectedLevel is a level id below totalLevel. With `puzzle` (the
// restored puzzle's layout) the blocks must also be that puzzle's, each on its own line
// and with its own starting position. A missing history reads as none; a damaged one is
// dropped with the reason in historyProblem, and the board restores without it.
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
