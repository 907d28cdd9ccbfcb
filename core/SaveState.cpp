/*
 * Turns a game in progress into a snapshot, the snapshot into key and value pairs, and stored
 * values back into a checked snapshot and a list of blocks to place. On the way out, saveState
 * gathers the board, each block's id and first position, and the recent moves, which
 * encodeSnapshot then flattens. On the way in, decodeSnapshot checks the grid first, because ids,
 * first positions and history are all looked up by where the grid puts its blocks. Faults there
 * throw SnapshotError, except in the history, which is dropped with a reason while the game still
 * loads.
 */
#include "core/SaveState.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// Unset cells are written as null rather than skipped, so that every value keeps its row and
// column index, by which decodeSnapshot looks it up. toValue is called for filled cells only.
template <typename T, typename ToValue>
rt::Value tableToValue(const CellTable<T>& table, ToValue toValue) {
    rt::Value rows = rt::Value::newArray();
    for (const auto& row : table) {
        rt::Value cells = rt::Value::newArray();
        for (const auto& cell : row) cells.push(cell ? toValue(*cell) : rt::Value::null());
        rows.push(std::move(cells));
    }
    return rows;
}

std::string at(const BlockPlacement& b) {
    return " at row " + std::to_string(b.row) + ", column " + std::to_string(b.column);
}

// Throws for NaN and the infinities as well as for values that are not numeric, so callers may
// compare and cast the result. `what` opens the error message.
double finiteNumber(const rt::Value& v, const std::string& what) {
    if (!v.isNumeric() || !std::isfinite(v.asNumber())) throw SnapshotError(what + " is " + v.describe());
    return v.asNumber();
}

}  // namespace

// The grid must already show the blocks where their x and y put them. Ids are stored at the cell
// of each block's current position, and decodeSnapshot looks for them where the grid has a block,
// refusing a cell without one.
Snapshot saveState(const KindGrid& levelInfoArray, const std::vector<BoardBlock>& blocks, int movementNum,
                   int selectedLevel, std::vector<MoveRecord> history) {
    Snapshot s;
    // Drops the oldest moves. decodeHistory works backwards from the saved board, so the kept
    // moves must be the latest ones, and it refuses more than MAX_HISTORY.
    if (history.size() > std::size_t(MAX_HISTORY)) history.erase(history.begin(), history.end() - MAX_HISTORY);
    s.history = std::move(history);
    s.movementNum = movementNum;
    s.selectedLevel = selectedLevel;
    s.blockInfo = levelInfoArray;
    for (int r = 0; r < gameHeightUnit; ++r) {
        for (int c = 0; c < gameWidthUnit; ++c) {
            for (const BoardBlock& b : blocks) {
                if (columnAt(b.x) == c && rowAt(b.y) == r) {
                    // The cell comes from the current position, but the value stored is the
                    // block's first one, which decodeSnapshot compares with the puzzle's start.
                    s.blockInfoX[r][c] = b.firstPositionX;
                    s.blockInfoY[r][c] = b.firstPositionY;
                    s.blockInfoID[r][c] = b.id;
                    break;
                }
            }
        }
    }
    return s;
}

// The pairing with SNAPSHOT_KEYS is by index, while decodeSnapshot asks for all but the history by
// literal name, so a reordered or renamed key must be changed in both places.
std::vector<std::pair<std::string, rt::Value>> encodeSnapshot(const Snapshot& s) {
    auto number = [](double d) { return rt::Value(d); };
    auto text = [](const std::string& t) { return rt::Value(t); };
    return {
        {SNAPSHOT_KEYS[0], rt::Value(s.movementNum)},
        {SNAPSHOT_KEYS[1], rt::Value(s.selectedLevel)},
        {SNAPSHOT_KEYS[2], kindGridToValue(s.blockInfo)},
        {SNAPSHOT_KEYS[3], tableToValue(s.blockInfoX, number)},
        {SNAPSHOT_KEYS[4], tableToValue(s.blockInfoY, number)},
        {SNAPSHOT_KEYS[5], tableToValue(s.blockInfoID, text)},
        {SNAPSHOT_KEYS[6], rt::Value(encodeHistory(s.history))},
    };
}

// Each move becomes four characters: a two-character block id, a direction letter and one digit.
// Block "21" moved by -3 along "x" gives "21l3". The distance has to be 1 to 9, as decodeHistory
// accepts no other digit.
std::string encodeHistory(const std::vector<MoveRecord>& moves) {
    std::string text;
    text.reserve(4 * moves.size());
    for (const MoveRecord& m : moves) {
        const bool horizontal = m.direction == "x";
        text += m.block;
        text += m.step < 0 ? (horizontal ? 'l' : 'u') : (horizontal ? 'r' : 'd');
        text += static_cast<char>('0' + std::abs(m.step));
    }
    return text;
}

// The text holds no positions, so they are recovered from the final board. A block now in column 4
// whose last record is "r3" has step 3, end 4 and begin 1; its previous record must then end at
// column 1.
std::vector<MoveRecord> decodeHistory(const std::string& text, const KindGrid& grid,
                                      const CellTable<std::string>& ids) {
    if (text.size() % 4 != 0) throw SnapshotError("saved history of " + std::to_string(text.size()) + " characters");
    const std::size_t count = text.size() / 4;
    if (count > std::size_t(MAX_HISTORY)) throw SnapshotError("saved history of " + std::to_string(count) + " moves");
    // Where each block stands now; the moves are taken back from the last.
    std::map<std::string, std::pair<int, int>> at;
    for (const BlockPlacement& b : settingLocateBlocks(grid))
        if (ids[b.row][b.column]) at[*ids[b.row][b.column]] = {b.column, b.row};
    KindGrid board = grid;
    std::vector<MoveRecord> moves(count);
    for (std::size_t i = count; i-- > 0;) {
        const std::string record = text.substr(4 * i, 4);
        const std::string what = "saved move " + std::to_string(i + 1) + " \"" + record + "\"";
        MoveRecord m;
        m.block = record.substr(0, 2);
        const char way = record[2], digit = record[3];
        if (digit < '1' || digit > '9' || std::string("udlr").find(way) == std::string::npos)
            throw SnapshotError(what + " is not a move");
        const int distance = digit - '0';
        m.direction = way == 'l' || way == 'r' ? "x" : "y";
        m.step = way == 'l' || way == 'u' ? -distance : distance;
        auto it = at.find(m.block);
        if (it == at.end()) throw SnapshotError(what + " names no block on the board");
        // References into the map, so the assignment after takeBack moves the block's entry back
        // for the earlier records. takeBack needs the position from before that change.
        auto& [column, row] = it->second;
        m.end = m.direction == "x" ? column : row;
        m.begin = m.end - m.step;
        if (!takeBack(board, m, column, row)) throw SnapshotError(what + " cannot be taken back");
        (m.direction == "x" ? column : row) = m.begin;
        moves[i] = std::move(m);
    }
    return moves;
}

bool hasSnapshot(const rt::Value& blockInfo) { return blockInfo.isArray(); }

Snapshot decodeSnapshot(const std::function<const rt::Value&(const std::string& key)>& get, int totalLevel,
                        const LevelInfo* puzzle) {
    Snapshot s;
    const rt::Value& grid = get("blockInfo");
    if (!hasSnapshot(grid)) throw SnapshotError("no saved game");
    try {
        s.blockInfo = kindGridFromValue(grid);
        checkKindGrid(s.blockInfo);
    } catch (const GridError& e) {
        throw SnapshotError(std::string("saved grid: ") + e.what());
    }

    double moves = finiteNumber(get("movementNum"), "saved move count");
    // An out-of-range count is clamped rather than refused, and a fraction is cut off: -3 gives 0
    // and 2.7 gives 2.
    s.movementNum = moves < 0 ? 0 : moves > MAX_MOVEMENT_NUM ? MAX_MOVEMENT_NUM : static_cast<int>(moves);
    const rt::Value& level = get("selectedLevel");
    double levelId = finiteNumber(level, "saved level id");
    // The range is tested on the double, before the cast to int.
    if (levelId != std::floor(levelId) || levelId < 0 || levelId >= totalLevel)
        throw SnapshotError("saved level id " + level.describe() + " is not a puzzle");
    s.selectedLevel = static_cast<int>(levelId);

    const rt::Value& xs = get("blockInfoX");
    const rt::Value& ys = get("blockInfoY");
    const rt::Value& ids = get("blockInfoID");
    std::map<std::string, BlockPlacement> seen;
    for (const BlockPlacement& b : settingLocateBlocks(s.blockInfo)) {
        const std::string where = at(b);
        const rt::Value& id = ids[b.row][b.column];
        // The id must be two characters and agree with the kind the grid shows at that cell; a
        // null cell fails here too.
        if (!id.isText() || id.asText().size() != 2 || kindOfId(id.asText()) != b.kind)
            throw SnapshotError("saved block id" + where + " is " + id.describe());
        if (!seen.emplace(id.asText(), b).second)
            throw SnapshotError("saved block id " + id.asText() + " is used twice");
        s.blockInfoID[b.row][b.column] = id.asText();
        s.blockInfoX[b.row][b.column] = finiteNumber(xs[b.row][b.column], "saved first position x" + where);
        s.blockInfoY[b.row][b.column] = finiteNumber(ys[b.row][b.column], "saved first position y" + where);
    }

    // With a puzzle given, the saved blocks must be its own: the same ids and kinds, each still on
    // the line it slides along, with first positions equal to the starting cells. A vertical block
    // may differ from its start in row but not in column.
    if (puzzle) {
        std::vector<BlockPlacement> start = settingLocateBlocks(puzzle->levelInfoArray, &puzzle->answerInfoArray);
        if (start.size() != seen.size()) throw SnapshotError("saved blocks are not the puzzle's blocks");
        for (const BlockPlacement& p : start) {
            auto it = seen.find(p.id);
            if (it == seen.end()) throw SnapshotError("saved game lacks block " + p.id);
            const BlockPlacement& b = it->second;
            bool onLine = isVerticalBlock(p.kind) ? b.column == p.column : b.row == p.row;
            // The loop above filled both first positions for every block in `seen`, so neither
            // optional is empty here.
            if (b.kind != p.kind || !onLine || *s.blockInfoX[b.row][b.column] != cellX(p.column) ||
                *s.blockInfoY[b.row][b.column] != cellY(p.row))
                throw SnapshotError("saved block " + p.id + " does not fit the puzzle");
        }
    }

    const rt::Value& history = get(SNAPSHOT_KEYS[6]);
    if (history.isText()) {
        try {
            // If decoding throws, the assignment never happens and the history stays empty, with
            // only historyProblem set. An absent history sets neither.
            s.history = decodeHistory(history.asText(), s.blockInfo, s.blockInfoID);
        } catch (const SnapshotError& e) {
            s.historyProblem = e.what();
        }
    } else if (!history.isNone()) {
        s.historyProblem = "saved history is " + history.describe();
    }
    return s;
}

std::vector<RestoredBlock> loading(const Snapshot& s) {
    std::vector<RestoredBlock> blocks;
    for (const BlockPlacement& b : settingLocateBlocks(s.blockInfo)) {
        RestoredBlock rb;
        rb.row = b.row;
        rb.column = b.column;
        rb.kind = b.kind;
        rb.x = cellX(b.column);
        rb.y = cellY(b.row);
        // Snapshots from decodeSnapshot have these values for every block. Otherwise the id falls
        // back to empty text and the first position to the block's present cell.
        rb.id = s.blockInfoID[b.row][b.column].value_or("");
        rb.firstPositionX = s.blockInfoX[b.row][b.column].value_or(rb.x);
        rb.firstPositionY = s.blockInfoY[b.row][b.column].value_or(rb.y);
        blocks.push_back(std::move(rb));
    }
    return blocks;
}

bool saveOnDeactivate(bool isGaming, bool isAutoMode) { return isGaming && !isAutoMode; }
