/*
 * Plays a few moves on a small board, saves it and checks what comes back. The snapshot goes
 * through encodeSnapshot into a map of values, which a case may damage, and decodeSnapshot then
 * rebuilds it or throws SnapshotError. Damage to the board, the block ids and positions or the
 * level id refuses the whole snapshot, while a bad move history is dropped and the board kept.
 * Passing a puzzle to the decoder also ties the snapshot to that puzzle's blocks and their starts.
 */
#include "core/SaveState.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const std::vector<std::string> kRows = {
    "21,21,21,0,0,0", "0,0,0,41,0,0", "70,70,0,41,0,0", "0,0,0,0,0,51", "0,11,11,0,0,51", "0,0,0,0,0,51",
};

// The puzzle's blocks laid out, then three moves: 21 right by 2, 41 up by 1, 70 right by 1.
struct Played {
    LevelInfo puzzle = setLevelInfo(kRows);
    // A copy, so that the moves change the grid while the puzzle keeps its start for later
    // comparison. Members are initialized in declaration order, so the puzzle must stay above it.
    KindGrid grid = puzzle.levelInfoArray;
    std::vector<BoardBlock> blocks;

    Played() {
        // The current and the first position begin equal; moves change only the current one.
        for (const BlockPlacement& b : settingLocateBlocks(grid, &puzzle.answerInfoArray))
            blocks.push_back({b.id, cellX(b.column), cellY(b.row), cellX(b.column), cellY(b.row)});
        move("21", 2, 0);
        move("41", 0, -1);
        move("70", 1, 0);
    }
    void move(const std::string& id, int dc, int dr) {
        for (BoardBlock& b : blocks) {
            if (b.id != id) continue;
            DragState d = dragMe(grid, id, b.x, b.y);
            // The drop may end short of the cell asked for. The 21 covers columns 2 to 4 of row 0
            // after its move, so the 41 in column 3 can't go up and stays where it was.
            Drop drop = dropAnimation(d, b.x + blockWidth * dc, b.y + blockHeight * dr);
            // The grid and the block's position must change together, because saveState is given
            // both.
            updateLevelInfo(grid, d, drop.column, drop.row);
            b.x = drop.x;
            b.y = drop.y;
        }
    }
};

using Stored = std::map<std::string, rt::Value>;

Stored store(const Snapshot& s) {
    Stored m;
    for (auto& [k, v] : encodeSnapshot(s)) m[k] = v;
    return m;
}

Snapshot decode(const Stored& m, int totalLevel = 10, const LevelInfo* puzzle = nullptr) {
    return decodeSnapshot(
        [&](const std::string& k) -> const rt::Value& {
            auto it = m.find(k);
            // An absent key reads as undefined, so erasing an entry from the map acts as a value
            // that was never saved.
            return it == m.end() ? rt::Value::undefined() : it->second;
        },
        totalLevel, puzzle);
}

TEST(SaveState, SaveAndRestoreKeepTheBoardAndTheStart) {
    Played p;
    Snapshot s = saveState(p.grid, p.blocks, 3, 7);
    // Ids are indexed by row and column at the block's first cell as it stands now: the 21 began
    // in column 0 and moved by 2. The positions stored at the same index are those of the start.
    EXPECT_EQ(*s.blockInfoID[0][2], "21");
    EXPECT_EQ(*s.blockInfoX[0][2], cellX(0));  // where it started
    EXPECT_FALSE(s.blockInfoID[0][0]);         // no block starts here now

    Stored m = store(s);
    std::vector<std::string> keys;
    // The keys are taken from the encoder's own list, because the map sorts them and would hide
    // their order.
    for (auto& [k, v] : encodeSnapshot(s)) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>(SNAPSHOT_KEYS.begin(), SNAPSHOT_KEYS.end())));
    EXPECT_TRUE(m["blockInfoX"].at(0).at(0).isNull());

    Snapshot back = decode(m, 10, &p.puzzle);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.movementNum, 3);

    std::vector<RestoredBlock> blocks = loading(back);
    ASSERT_EQ(blocks.size(), p.blocks.size());
    for (const RestoredBlock& rb : blocks) {
        // Blocks are matched by id, so the order in which loading returns them doesn't matter.
        bool matched = false;
        for (const BoardBlock& b : p.blocks) {
            if (b.id != rb.id) continue;
            matched = true;
            EXPECT_EQ(rb.x, b.x) << b.id;
            EXPECT_EQ(rb.y, b.y) << b.id;
            EXPECT_EQ(rb.firstPositionX, b.firstPositionX) << b.id;
            EXPECT_EQ(rb.firstPositionY, b.firstPositionY) << b.id;
        }
        EXPECT_TRUE(matched) << rb.id;
    }
}

TEST(SaveState, DamagedSnapshotsAreRefused) {
    Played p;
    const Stored good = store(saveState(p.grid, p.blocks, 3, 7));
    struct Case {
        const char* what;
        std::function<void(Stored&)> damage;
    };
    // The damage is aimed at the board after the moves. In the broken block, the 21 covers columns
    // 2 to 4 of row 0, so clearing column 3 splits it. The decoder is told of 10 levels, so ids 0
    // to 9 are valid and 10 is the first one refused.
    const Case cases[] = {
        {"restored already", [](Stored& m) { m["blockInfo"] = rt::Value::null(); }},
        {"nothing saved", [](Stored& m) { m.clear(); }},
        {"grid of five rows", [](Stored& m) { m["blockInfo"].array().pop_back(); }},
        {"broken block", [](Stored& m) { m["blockInfo"].at(0).at(3) = 0; }},
        {"missing id", [](Stored& m) { m["blockInfoID"].at(0).at(2) = rt::Value::null(); }},
        {"id of another kind", [](Stored& m) { m["blockInfoID"].at(0).at(2) = "41"; }},
        {"id used twice",
         [](Stored& m) {
             // Row 5 is free in columns 0 and 1, and the new block gets a position too, which
             // leaves the repeated id as the fault.
             m["blockInfo"].at(5).at(0) = 1;  // a second horizontal 2, saved as "11" too
             m["blockInfo"].at(5).at(1) = 1;
             m["blockInfoID"].at(5).at(0) = "11";
             m["blockInfoX"].at(5).at(0) = 10.0;
             m["blockInfoY"].at(5).at(0) = 375.0;
         }},
        {"position not a number", [](Stored& m) { m["blockInfoX"].at(0).at(2) = "10"; }},
        {"position missing", [](Stored& m) { m["blockInfoY"] = rt::Value::newArray(); }},
        {"move count missing", [](Stored& m) { m.erase("movementNum"); }},
        {"level id past the set", [](Stored& m) { m["selectedLevel"] = 10; }},
        {"level id negative", [](Stored& m) { m["selectedLevel"] = -1; }},
        {"level id fractional", [](Stored& m) { m["selectedLevel"] = 2.5; }},
    };
    for (const Case& c : cases) {
        Stored m = good;
        c.damage(m);
        EXPECT_THROW(decode(m), SnapshotError) << c.what;
    }

    Stored big = good;
    big["movementNum"] = 5000;
    // A count that is too high is capped, not refused, unlike a missing one.
    EXPECT_EQ(decode(big).movementNum, 999);
}

TEST(SaveState, SnapshotOfAnotherPuzzleIsRefused) {
    Played p;
    const Stored good = store(saveState(p.grid, p.blocks, 3, 7));
    struct Case {
        const char* what;
        std::vector<std::string> rows;
    };
    // The first adds a 42 in column 5. The second puts the 21 in row 1, a row it can't reach by
    // sliding sideways. The third keeps its row but starts it in column 1, where the save says
    // column 0.
    const Case cases[] = {
        {"a block the save lacks",
         {"21,21,21,0,0,0", "0,0,0,41,0,42", "70,70,0,41,0,42", "0,0,0,0,0,51", "0,11,11,0,0,51", "0,0,0,0,0,51"}},
        {"a block on another line",
         {"0,0,0,0,0,0", "21,21,21,41,0,0", "70,70,0,41,0,0", "0,0,0,0,0,51", "0,11,11,0,0,51", "0,0,0,0,0,51"}},
        {"another start",
         {"0,21,21,21,0,0", "0,0,0,41,0,0", "70,70,0,41,0,0", "0,0,0,0,0,51", "0,11,11,0,0,51", "0,0,0,0,0,51"}},
    };
    for (const Case& c : cases) {
        LevelInfo other = setLevelInfo(c.rows);
        EXPECT_THROW(decode(good, 10, &other), SnapshotError) << c.what;
    }
}

TEST(SaveState, TheMoveHistoryReadsBackAndTakesTheBoardBackToItsStart) {
    Played p;
    // The 41 could not go up under the 21: two moves were made.
    const std::vector<MoveRecord> history = {{"21", "move", "x", 2, 0, 2}, {"70", "move", "x", 1, 0, 1}};
    Stored m = store(saveState(p.grid, p.blocks, 3, 7, history));
    // Each move is written as block id, direction letter and number of cells, with no separator.
    EXPECT_EQ(m["moveHistory"].asText(), "21r270r1");
    Snapshot back = decode(m, 10, &p.puzzle);
    EXPECT_EQ(back.history, history);
    EXPECT_TRUE(back.historyProblem.empty());
    KindGrid grid = back.blockInfo;
    const std::pair<int, int> at[] = {{2, 0}, {1, 2}};  // 21 and 70 now
    // Moves are taken back from the last to the first, each from the cell its block occupies at
    // that point: the 70 returns from column 1, then the 21 from column 2.
    for (int i = 1; i >= 0; --i) ASSERT_TRUE(takeBack(grid, back.history[i], at[i].first, at[i].second)) << i;
    EXPECT_EQ(grid, p.puzzle.levelInfoArray);

    m.erase("moveHistory");  // a save from before the history was kept
    EXPECT_TRUE(decode(m).history.empty());
    EXPECT_TRUE(decode(m).historyProblem.empty());
    // A history that does not lead to the saved board is dropped; the board is kept.
    for (const char* damaged : {"21r", "21r270r0", "21r271r1", "21r370r1", "41d170r1", "21d270r1"}) {
        // The texts fail in different ways: a missing distance, a distance of 0, a block 71 that
        // isn't on the board, a distance of 3 where the 21 moved 2, a move of the 41, which never
        // moved, and a sideways block sent down.
        m["moveHistory"] = damaged;
        Snapshot s = decode(m);
        EXPECT_TRUE(s.history.empty()) << damaged;
        EXPECT_FALSE(s.historyProblem.empty()) << damaged;
        EXPECT_EQ(s.blockInfo, p.grid) << damaged;
    }
    // A value that isn't text is also reported as a history problem and doesn't throw.
    m["moveHistory"] = 5;
    EXPECT_FALSE(decode(m).historyProblem.empty());
}

TEST(SaveState, BackgroundSaveOnlyDuringUnhintedPlay) {
    EXPECT_TRUE(saveOnDeactivate(true, false));
    EXPECT_FALSE(saveOnDeactivate(false, false));  // result screen
    EXPECT_FALSE(saveOnDeactivate(true, true));    // a hint was bought
}

}  // namespace
