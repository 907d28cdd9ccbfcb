/*
 * Checks the board logic of a sliding-block puzzle, from six rows of text to the target reaching
 * the exit. setLevelInfo turns the rows into a grid of kinds and a grid of codes; the later tests
 * follow a gesture through dragMe, dragPosition or dropAnimation, and updateLevelInfo, which
 * writes the result into the same kind grid. A DragState describes the grid at the moment of the
 * press, so a fresh one is taken after an update. Grids are indexed row first, while
 * findAvailableNum and updateLevelInfo take the column first.
 */
#include "core/Grid.h"

#include <gtest/gtest.h>

namespace {

// Row 2: target at columns 0-1; a horizontal 3 in row 0; a vertical 2 at column 3 rows 1-2;
// a vertical 3 at column 5 rows 3-5; a horizontal 2 at row 4 columns 1-2.
const std::vector<std::string> kRows = {
    "21,21,21,0,0,0", "0,0,0,41,0,0", "70,70,0,41,0,0", "0,0,0,0,0,51", "0,11,11,0,0,51", "0,0,0,0,0,51",
};

KindGrid grid() { return setLevelInfo(kRows).levelInfoArray; }

TEST(Grid, ReadsKindsAndCodes) {
    LevelInfo info = setLevelInfo(kRows);
    // The tens digit of a code is the kind, so 21 becomes 2 and 70 becomes 7. The full code stays
    // as text in answerInfoArray, which tells two blocks of one kind apart.
    EXPECT_EQ(info.levelInfoArray[0], (std::array<int, 6>{2, 2, 2, 0, 0, 0}));
    EXPECT_EQ(info.levelInfoArray[2], (std::array<int, 6>{7, 7, 0, 4, 0, 0}));
    EXPECT_EQ(info.answerInfoArray[4][1], "11");
    EXPECT_EQ(info.answerInfoArray[3][0], "0");

    // Blocks come out in the order their top left cells are met along the rows. The joined text
    // 41@13 means block 41 at row 1, column 3.
    std::vector<BlockPlacement> blocks = settingLocateBlocks(info.levelInfoArray, &info.answerInfoArray);
    std::vector<std::string> ids;
    for (const auto& b : blocks) ids.push_back(b.id + "@" + std::to_string(b.row) + std::to_string(b.column));
    EXPECT_EQ(ids, (std::vector<std::string>{"21@00", "41@13", "70@20", "51@35", "11@41"}));
}

TEST(Grid, RejectsDamagedLayouts) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
    };
    // Replaces one row of the good board, so a case differs from a loadable layout in that row
    // alone.
    auto with = [](int row, const char* text) {
        std::vector<std::string> r = kRows;
        r[row] = text;
        return r;
    };
    // In the cut-short case 42 stands over 41, so the kinds in column 3 still read 4, 4 like one
    // whole block; the ids show that each has just one of its two cells.
    const Case cases[] = {
        {"five rows", {kRows.begin(), kRows.begin() + 5}},
        {"five cells", with(3, "0,0,0,0,51")},
        {"unknown kind", with(3, "31,31,0,0,0,51")},
        {"not a number", with(3, "x,0,0,0,0,51")},
        {"three-digit code", with(3, "111,111,0,0,0,51")},
        {"block off the right edge", with(3, "0,0,0,0,11,51")},
        {"block cut short", with(1, "0,0,0,42,0,0")},
        {"id used twice", with(3, "11,11,0,0,0,51")},
        {"no target", with(2, "0,0,0,41,0,0")},
        {"target off the exit row",
         {"70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"}},
    };
    for (const Case& c : cases) EXPECT_THROW(setLevelInfo(c.rows), GridError) << c.what;

    // A layout may also arrive as a runtime value: here six numbers instead of six texts, then a
    // text where the array belongs.
    rt::Value notText = rt::Value::newArray();
    for (int i = 0; i < 6; ++i) notText.push(i);
    EXPECT_THROW(setLevelInfo(notText), GridError);
    EXPECT_THROW(setLevelInfo(rt::Value("rows")), GridError);
}

TEST(Grid, FreeCellsFollowTheBlockAxis) {
    KindGrid g = grid();
    struct Case {
        int column, row;
        Way way;
        int expected;
    };
    // The cell passed in is the end of the block that leads in the chosen direction, and counting
    // starts at the next cell. From column 1 of row 2 to the right, column 2 is free and column 3
    // holds 41, giving 1. A cell outside the grid gives 0.
    const Case cases[] = {
        {2, 0, Way::Right, 3},                                               // horizontal 3 to the board edge
        {0, 0, Way::Left, 0},                                                // already at the edge
        {0, 0, Way::Down, 0},                                                // horizontal block cannot go down
        {3, 1, Way::Up, 1},     {3, 2, Way::Down, 3}, {3, 1, Way::Left, 0},  // vertical block cannot go left
        {1, 2, Way::Right, 1},                                               // target stops at the vertical block
        {4, 1, Way::Right, 0},                                               // empty cell
        {-1, 2, Way::Right, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findAvailableNum(g, c.column, c.row, c.way), c.expected) << c.column << "," << c.row;
}

TEST(Grid, HorizontalBlockSpansTheEmptyRow) {
    // Columns 1-2 of an empty row: corner from column 0 to 4; nothing vertical may enter it.
    KindGrid g =
        setLevelInfo({"0,0,0,0,0,0", "0,41,0,0,0,0", "0,41,0,70,70,0", "0,11,11,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"})
            .levelInfoArray;
    // Block 11 has one free cell to its left and three to its right. The area says where its
    // corner may go: from column 0 over 1 + 3 = 4 cells, which is 200 at 50 a cell. Height 0 pins
    // it to its row.
    DragState d = dragMe(g, "11", cellX(1), cellY(3));
    EXPECT_EQ(d.range.left, 1);
    EXPECT_EQ(d.range.right, 3);
    EXPECT_EQ(d.range.up, 0);
    EXPECT_EQ(d.range.down, 0);
    EXPECT_DOUBLE_EQ(d.boundaryForBlock.x, cellX(0));
    EXPECT_DOUBLE_EQ(d.boundaryForBlock.width, 200);
    EXPECT_DOUBLE_EQ(d.boundaryForBlock.height, 0);

    // The corner follows the finger only inside the area.
    EXPECT_EQ(dragPosition(d, cellX(5), cellY(2)).x, cellX(4));
    // The finger is one row higher, yet y stays at row 3 because the area has no height.
    EXPECT_EQ(dragPosition(d, cellX(5), cellY(2)).y, cellY(3));
    EXPECT_EQ(dragPosition(d, 0, cellY(3)).x, cellX(0));

    DragState v = dragMe(g, "41", cellX(1), cellY(1));
    EXPECT_EQ(v.range.down, 0);  // the horizontal block is right below it
    EXPECT_EQ(v.range.up, 1);
    EXPECT_DOUBLE_EQ(v.boundaryForBlock.width, 0);
}

TEST(Grid, PressRules) {
    struct Case {
        const char* what;
        const char* id;
        PressState state;
        bool accepted;
    };
    // The limit of 1500 is inclusive. With the guide on, the guided block and the target 70 may be
    // pressed, but the ready time still applies, as the last case shows for the target.
    const Case cases[] = {
        {"ready", "11", {false, "", 0, 1500, true}, true},
        {"ready time not over", "11", {false, "", 0, 1499, true}, false},
        {"another block is moving", "11", {false, "", 0, 5000, false}, false},
        {"guide on, other block", "11", {true, "41", 0, 5000, true}, false},
        {"guide on, guided block", "41", {true, "41", 0, 5000, true}, true},
        {"guide on, target", "70", {true, "41", 0, 5000, true}, true},
        {"guide on, target, ready time", "70", {true, "41", 0, 100, true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPressAccepted(c.id, c.state), c.accepted) << c.what;
}

TEST(Grid, DropSnapsAndRecordsOneMove) {
    KindGrid g = grid();
    DragState d = dragMe(g, "21", cellX(0), cellY(0));  // free 3 to the right
    struct Case {
        double x;
        int column;
        std::vector<MoveRecord> moves;
    };
    // Drops round to the nearest cell of 50, a half going to the higher column: cellX(2) + 30 is
    // 2.6 cells from column 0 and becomes 3. A record holds the id, action, axis, signed distance,
    // old cell and new cell.
    const Case cases[] = {
        {cellX(3), 3, {{"21", "move", "x", 3, 0, 3}}},
        {cellX(0) + 24.9, 0, {}},                            // back on its cell: nothing
        {cellX(0) + 25, 1, {{"21", "move", "x", 1, 0, 1}}},  // half-way goes right
        {cellX(2) + 30, 3, {{"21", "move", "x", 3, 0, 3}}},
        {cellX(5), 3, {{"21", "move", "x", 3, 0, 3}}},  // beyond the range: kept inside it
    };
    for (const Case& c : cases) {
        Drop drop = dropAnimation(d, c.x, cellY(0));
        EXPECT_EQ(drop.column, c.column) << c.x;
        EXPECT_DOUBLE_EQ(drop.x, cellX(c.column));
        EXPECT_EQ(drop.moves, c.moves) << c.x;
    }

    DragState v = dragMe(g, "41", cellX(3), cellY(1));
    Drop up = dropAnimation(v, cellX(3), cellY(0));
    ASSERT_EQ(up.moves.size(), 1u);
    EXPECT_EQ(up.moves[0], (MoveRecord{"41", "move", "y", -1, 1, 0}));
    Drop halfDown = dropAnimation(v, cellX(3), cellY(1) + 25);  // half-way goes below
    EXPECT_EQ(halfDown.row, 2);
}

TEST(Grid, RewriteMovesTheBlockAndTestsTheExit) {
    KindGrid g = grid();
    // A vertical 3 moving up by one overlaps its old cells.
    DragState v = dragMe(g, "51", cellX(5), cellY(3));
    // The block goes from rows 3-5 to rows 2-4. Its old cells must be emptied before the new ones
    // are filled, or rows 3 and 4 would be wiped.
    EXPECT_FALSE(updateLevelInfo(g, v, 5, 2));
    for (int r = 0; r < 6; ++r) EXPECT_EQ(g[r][5], (r >= 2 && r <= 4) ? 5 : 0) << r;

    // Move it back down, clear the vertical 2 out of row 2 and slide the target to the exit.
    EXPECT_FALSE(updateLevelInfo(g, dragMe(g, "51", cellX(5), cellY(2)), 5, 3));
    EXPECT_FALSE(updateLevelInfo(g, dragMe(g, "41", cellX(3), cellY(1)), 3, 0));
    DragState t = dragMe(g, "70", cellX(0), cellY(2));
    // Columns 2 to 5 are now free ahead of the target, so its corner can travel four cells to
    // column 4, which counts as cleared.
    EXPECT_EQ(t.range.right, 4);
    Drop drop = dropAnimation(t, cellX(4), cellY(2));
    EXPECT_TRUE(updateLevelInfo(g, t, drop.column, drop.row));
    EXPECT_EQ(g[2], (std::array<int, 6>{0, 0, 0, 0, 7, 7}));
    EXPECT_TRUE(isCleared(g));
}

TEST(Grid, FingerOffTheStage) {
    // Points exactly on an edge still count as on the stage.
    EXPECT_FALSE(isOffStage(0, 0, 320, 480));
    EXPECT_FALSE(isOffStage(320, 480, 320, 480));
    EXPECT_TRUE(isOffStage(100, -1, 320, 480));
    EXPECT_TRUE(isOffStage(-0.5, 100, 320, 480));
    EXPECT_TRUE(isOffStage(321, 100, 320, 480));
    EXPECT_TRUE(isOffStage(100, 481, 320, 480));
}

TEST(Grid, MoveCounterStopsAt999) {
    EXPECT_EQ(addMovement(0), 1);
    EXPECT_EQ(addMovement(998), 999);
    EXPECT_EQ(addMovement(999), 999);
}

TEST(Grid, KindGridValuesRoundTripAndAreChecked) {
    KindGrid g = grid();
    EXPECT_EQ(kindGridFromValue(kindGridToValue(g)), g);
    EXPECT_NO_THROW(checkKindGrid(g));

    // checkKindGrid judges shapes without ids: kind 2 needs three cells in a row, and 3 is not a
    // known kind.
    KindGrid broken = g;
    broken[0][2] = 0;  // a horizontal 3 cut to two cells
    EXPECT_THROW(checkKindGrid(broken), GridError);
    broken = g;
    broken[5][0] = 3;
    EXPECT_THROW(checkKindGrid(broken), GridError);

    rt::Value v = kindGridToValue(g);
    v.at(1).at(2) = "x";
    EXPECT_THROW(kindGridFromValue(v), GridError);
    EXPECT_THROW(kindGridFromValue(rt::Value::null()), GridError);
}

}  // namespace
