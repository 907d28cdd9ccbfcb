// The board of the game scene under a finger: presses, drag ranges, snapping, moves and
// their records, the counter, the clear.
#include <gtest/gtest.h>

#include "runtime/Stage.h"
#include "tests/shell/GamePlay.h"

namespace {

using gameplay::Board;
using gameplay::GamePlay;

// Level 0: 11 horizontal in row 1 (cols 1-2), 41 vertical under its right cell, 42 vertical
// with two free cells above, 51 and 21 closing the corners; the target is shut in.
// Level 1: the target two cells from the exit.
const Board kBlocks{
    {"0,0,0,0,0,0", "0,11,11,0,0,0", "70,70,41,0,42,0", "0,0,41,0,42,51", "0,0,0,0,0,51", "21,21,21,0,0,51"}};
// The target covers columns 2 and 3 of row 2, and the two cells to its right are free, so one drag
// of two cells puts it in columns 4 and 5, on the exit.
const Board kNearExit{{"0,0,0,0,0,41", "0,0,0,0,0,41", "0,0,70,70,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"},
                      1};

// A board's place in the list is its level id, so enter(0) opens kBlocks and enter(1) opens
// kNearExit. With the tutorial marked done, the guide does not start by itself on these low ids;
// it would otherwise restrict which blocks may be dragged.
gameplay::Options withBoards() {
    gameplay::Options o;
    o.data = gameplay::puzzleSet({kBlocks, kNearExit});
    o.tutorialDone = true;
    return o;
}

// The move records announced while f runs.
std::vector<MoveRecord> recordsDuring(const std::function<void()>& f) {
    std::vector<MoveRecord> seen;
    // Declared after seen so that it is destroyed first: the listener writes to seen by reference
    // and is registered on a singleton that goes on living after this call.
    rt::Lifetime life;
    LevelManager::instance().addEventListener(
        LevelManager::BLOCK_ACTION, [&](rt::Event&) { seen.push_back(*LevelManager::instance().actObj()); }, life);
    f();
    return seen;
}

// Presses a block's centre, moves by (dx, dy) design units over a frame and releases.
void dragPx(GamePlay& p, Block* b, double dx, double dy) {
    // The centre is read once, before the press. The block moves under the finger, so reading it
    // again later would add the distance already travelled to dx and dy.
    rt::Point from = GamePlay::centre(b);
    p.h.press(from.x, from.y);
    p.h.frames(1);
    p.h.move(from.x + dx, from.y + dy);
    p.h.release(from.x + dx, from.y + dy);
    // These frames let the snap finish. Until it does, the block stands between cells and the
    // board refuses further presses.
    p.h.frames(3);
}

TEST(GameBoard, LaysOutOneShadowedPictureABlockWithItsIdAndStart) {
    GamePlay p(withBoards());
    GameScene* game = p.enter(0);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(game->boardReady());
    // The grid names a block in each cell it covers, yet the list must hold it once, at the place
    // of its first cell in reading order. That is why 41, starting in row 2, comes before 51,
    // which starts in row 3.
    std::vector<std::string> ids;
    for (Block* b : game->blocks()) ids.push_back(b->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"11", "70", "41", "42", "51", "21"})) << "row by row, left to right";
    Block* b = game->findBlock("41");
    EXPECT_EQ(b->blockKind(), KIND_V2);
    // Cells are 50 units apart and column 0 starts at 10, so column 2 gives 10 + 2 * 50 = 110. A
    // block is one unit short of its cells: 49 across one, 99 along two.
    EXPECT_EQ(b->x(), 110);
    EXPECT_EQ(b->y(), 225);
    EXPECT_EQ(b->firstPositionX, 110);
    EXPECT_EQ(b->width(), 49);
    EXPECT_EQ(b->height(), 99);
    ASSERT_EQ(b->filters().size(), 1u);
    EXPECT_EQ(b->filters()[0], p.main->dropShadow);
    EXPECT_EQ(game->blockContainer()->name(), GameScene::BLOCK_CONTAINER_NAME);
    EXPECT_EQ(game->blockContainer()->parent(), game);
}

TEST(GameBoard, DragsMoveAlongTheAxisWithinTheFreeCellsAndSnap) {
    struct Case {
        const char* what;
        const char* block;
        double dx, dy;
        int column, row;  // where the block's corner settles
        std::vector<MoveRecord> records;
    };
    // A record holds the block, the action, the axis, the signed step, the old cell and the new
    // one, so step = new - old. 150 units are three cells: 11 goes from column 1 to 4. 400 units
    // end there too, because a block two cells long cannot start beyond column 4. Rounding turns
    // at 25 units: 25 goes on to the next cell, 24 falls back and leaves no record.
    const Case cases[] = {
        {"three cells right", "11", 150, 0, 4, 1, {{"11", "move", "x", 3, 1, 4}}},
        {"far left stops at the edge", "11", -200, 0, 0, 1, {{"11", "move", "x", -1, 1, 0}}},
        {"far right stops at the edge", "11", 400, 0, 4, 1, {{"11", "move", "x", 3, 1, 4}}},
        {"across its axis it stays", "11", 0, 100, 1, 1, {}},
        {"a vertical block cannot enter a taken cell", "41", 0, -50, 2, 2, {}},
        {"half-way goes to the cell on the right", "11", 25, 0, 2, 1, {{"11", "move", "x", 1, 1, 2}}},
        {"short of half-way goes back", "11", 24, 0, 1, 1, {}},
        {"half-way down goes below", "41", 0, 25, 2, 3, {{"41", "move", "y", 1, 2, 3}}},
        {"dropped on its own cell", "42", 0, 10, 4, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh game, so the starting cells and the expected counter don't depend
        // on the cases before it.
        GamePlay p(withBoards());
        GameScene* game = p.enter(0);
        // Without waiting out the ready time the drag would be refused, and the cases that expect
        // no movement would pass for the wrong reason.
        p.ready();
        Block* b = game->findBlock(c.block);
        std::vector<MoveRecord> seen = recordsDuring([&] { dragPx(p, b, c.dx, c.dy); });
        EXPECT_EQ(GamePlay::cell(b), std::make_pair(c.column, c.row));
        EXPECT_EQ(b->x(), cellX(c.column)) << "snapped exactly";
        EXPECT_EQ(seen, c.records);
        // The counter follows the records: a block dropped back on its own cell adds neither.
        EXPECT_EQ(game->movementNum, static_cast<int>(c.records.size()));
        EXPECT_EQ(p.text("movementNumTxt"), "Moves:" + std::to_string(c.records.size()));
        EXPECT_TRUE(game->mouseDownAvailable);
        // The grid follows the pictures.
        const KindGrid& g = GamePlay::lm().levelInfoArray;
        // The grid is indexed row first, while GamePlay::cell gives the column first.
        EXPECT_EQ(g[c.row][c.column], b->blockKind());
    }
}

TEST(GameBoard, PressesAreRefusedInTheReadyTimeWhileAnotherBlockMovesAndOffTheGuide) {
    GamePlay p(withBoards());
    GameScene* game = p.enter(0);
    Block* h2 = game->findBlock("11");
    p.h.wait(1300);  // 1400 ms since the puzzle started
    p.drag(h2, 1, 0);
    EXPECT_EQ(GamePlay::cell(h2).first, 1);
    EXPECT_EQ(game->movementNum, 0);
    // The refused drag changed neither cell nor counter. Another 200 ms takes the game past the
    // ready time, and the same drag now goes through.
    p.h.wait(200);
    p.drag(h2, 1, 0);
    EXPECT_EQ(GamePlay::cell(h2).first, 2);

    // While 11 slides into its cell, nothing else is taken.
    Block* v = game->findBlock("42");
    rt::Point at = GamePlay::centre(h2);
    // No frame runs between the release and the check below, so the snap from column 2 to 3 is
    // still under way when the flag is read.
    p.h.press(at.x, at.y);
    p.h.move(at.x + 50, at.y);
    p.h.release(at.x + 50, at.y);
    EXPECT_FALSE(game->mouseDownAvailable);
    p.drag(v, 0, -2);
    EXPECT_EQ(GamePlay::cell(v).second, 2);
    EXPECT_EQ(game->movementNum, 2);

    // With the guide on, only the guided block (and the target) move.
    GamePlay::lm().setGameOptions_bStepByStep(true);
    GamePlay::lm().setGameOptions_block("11");
    p.drag(v, 0, -2);
    EXPECT_EQ(GamePlay::cell(v).second, 2);
    // The guided block goes from column 3 back to 2, the third counted move after its steps to 2
    // and 3.
    p.drag(h2, -1, 0);
    EXPECT_EQ(GamePlay::cell(h2).first, 2);
    EXPECT_EQ(game->movementNum, 3);
}

TEST(GameBoard, TheCounterStopsAt999) {
    GamePlay p(withBoards());
    GameScene* game = p.enter(0);
    p.ready();
    // Set just below the limit so that two real moves are enough: the first makes 999, the second
    // still moves the block but leaves the counter there.
    game->movementNum = 998;
    Block* h2 = game->findBlock("11");
    p.drag(h2, 1, 0);
    p.drag(h2, 1, 0);
    EXPECT_EQ(game->movementNum, 999);
    EXPECT_EQ(p.text("movementNumTxt"), "Moves:999");
}

TEST(GameBoard, AFingerLeavingTheScreenDropsTheBlockAtTheNearestCell) {
    GamePlay p(withBoards());
    GameScene* game = p.enter(0);
    p.ready();
    Block* v = game->findBlock("42");
    rt::Point at = GamePlay::centre(v);
    std::vector<MoveRecord> seen = recordsDuring([&] {
        p.h.press(at.x, at.y);
        p.h.frames(1);
        // The finger ends far more than two cells above the block's centre. Only rows 0 and 1 are
        // free above it, so the block stops at row 0, a step of -2. The single record shows that
        // the late release adds no second move.
        p.h.move(at.x, -5);
        p.h.frames(3);
        p.h.release(at.x, -5);  // the drag has ended already
        p.h.frames(2);
    });
    EXPECT_EQ(GamePlay::cell(v), std::make_pair(4, 0));
    EXPECT_EQ(seen, (std::vector<MoveRecord>{{"42", "move", "y", -2, 2, 0}}));
    EXPECT_EQ(game->movementNum, 1);
}

TEST(GameBoard, TheTargetOnTheExitClearsAndLeavesTheBoard) {
    GamePlay p(withBoards());
    GameScene* game = p.enter(1);
    p.ready();
    // Empties the sound log so that the list below holds just what this drag and the clear play.
    rt::SoundMixer::clearPlayed();
    Block* target = game->findBlock("70");
    p.drag(target, 2, 0, 2);
    EXPECT_TRUE(game->cleared());
    EXPECT_FALSE(p.main->isGaming);
    EXPECT_EQ(GamePlay::gs().so_levelFinish(), 1);
    std::vector<std::string> sounds;
    for (const auto& s : rt::SoundMixer::played()) sounds.push_back(s.name);
    EXPECT_EQ(sounds, (std::vector<std::string>{"move", "clear"}));
    EXPECT_EQ(p.control("refreshLevelBtn")->alpha(), GameScene::BUTTON_OFF_ALPHA);
    // The clear sends the target sliding on past its cell, so its final x is checked only once
    // that slide has had time to end.
    p.h.wait(GameScene::CLEAR_SLIDE_MS + 100);
    EXPECT_EQ(target->x(), CLEAR_SLIDE_X);
    // The clear has to take the press listener off every block, not just off the target.
    for (Block* b : game->blocks()) EXPECT_EQ(b->pressListener, 0u) << b->id;
    Block* other = game->findBlock("41");
    p.drag(other, 0, 2);
    EXPECT_EQ(GamePlay::cell(other).second, 0) << "no block reacts after the clear";
}

}  // namespace
