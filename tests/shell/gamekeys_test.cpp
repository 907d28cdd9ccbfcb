// Keyboard play: choosing blocks with Tab and the arrows, a run of presses on one block
// counted as one move, undo by Backspace and Ctrl+Z, Enter for Next on the result, and
// shipped puzzles cleared from the keyboard in their stored solutions' moves.
#include <gtest/gtest.h>

#include "coins/PointObj.h"
#include "core/Guide.h"
#include "tests/shell/GamePlay.h"

namespace {

using gameplay::Board;
using gameplay::GamePlay;

// The solution takes 11 one cell left, which frees the cell above 41, then 41 one cell up out of
// the target's row. The target's own run to the exit is the third move.
const Board kPuzzle{
    {"0,0,0,11,11,0", "0,0,0,0,41,0", "70,70,0,0,41,0", "0,0,0,0,51,0", "0,0,0,0,51,0", "0,0,0,0,51,0"}, 3, "11l141u1"};

// A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on with
// its next line.
void keys(GamePlay& p, const std::string& name, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(p.h.key(name)) << name;
}

// Gives an empty string when no block is chosen, so callers can compare ids without checking for
// null.
std::string focused(GamePlay& p) {
    Block* b = p.game()->focusedBlock();
    return b ? b->id : "";
}

TEST(GameKeys, PressesOnOneBlockAreOneMoveAndTheKeysUndo) {
    gameplay::Options o;
    o.data = gameplay::puzzleSet({kPuzzle});
    o.tutorialDone = true;
    GamePlay p(std::move(o));
    GameScene* game = p.enter(0);
    p.ready();
    keys(p, "left");
    EXPECT_EQ(focused(p), "70") << "the first arrow chooses the target";
    EXPECT_EQ(GamePlay::cell(game->findBlock("70")).first, 0) << "and does not move it";
    rt::DisplayObject* ring = p.h.findAny("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->parent(), game->findBlock("70"));
    EXPECT_TRUE(ring->visible());

    keys(p, "up");  // across the target's axis: the block that way
    EXPECT_EQ(focused(p), "11");
    Block* h2 = game->findBlock("11");
    keys(p, "left", 4);  // three cells free, the fourth press goes nowhere
    // The grid follows each press at once, while the counter and the history wait for the run to
    // end.
    EXPECT_EQ(GamePlay::lm().levelInfoArray[0][0], KIND_H2);
    EXPECT_EQ(game->movementNum, 0) << "counted when the run ends";
    p.h.wait(GameScene::KEY_RUN_PAUSE_MS);
    EXPECT_EQ(game->movementNum, 1);
    EXPECT_EQ(GamePlay::cell(h2).first, 0);
    ASSERT_EQ(game->history().size(), 1u);
    // The run is stored as one net step: three cells from column 3 to 0, the fourth press adding
    // nothing.
    EXPECT_EQ(game->history().back().move.step, -3);

    keys(p, "right");
    keys(p, "tab");  // choosing another block ends the run
    EXPECT_EQ(focused(p), "41");
    EXPECT_EQ(game->movementNum, 2);
    // Undo takes the last move from the history, whichever block is chosen: 41 has the focus, but
    // 11 goes back from column 1 to 0. The second undo reverses the step of -3 and returns 11 to
    // column 3.
    keys(p, "backspace");
    p.h.wait(GameScene::UNDO_SLIDE_MS + 90);
    EXPECT_EQ(GamePlay::cell(h2).first, 0);
    EXPECT_EQ(game->movementNum, 3) << "an undo counts in challenge mode";
    keys(p, "ctrl+z");
    p.h.wait(GameScene::UNDO_SLIDE_MS + 90);
    EXPECT_EQ(GamePlay::cell(h2).first, 3);
    EXPECT_TRUE(game->history().empty());
    EXPECT_EQ(game->movementNum, 4);
}

TEST(GameKeys, ShippedPuzzlesClearFromTheKeyboardInTheirStoredMoves) {
    gameplay::Options o;
    o.tutorialDone = true;
    GamePlay p(std::move(o));
    for (int level : {4, 57, 260}) {
        SCOPED_TRACE("level id " + std::to_string(level));
        GameScene* game = p.enter(level);
        ASSERT_NE(game, nullptr);
        p.ready();
        const int minMoves = GamePlay::lm().minMovesOf(level);
        for (const AnsPair& step : createAnsPair(GamePlay::lm().answerOf(level), minMoves)) {
            // The limit keeps an id that is not on the board from looping forever; the assertion
            // after it then reports the failure.
            for (int i = 0; i < 30 && focused(p) != step.blockId; ++i) keys(p, "tab");
            ASSERT_EQ(focused(p), step.blockId);
            const char* way = step.direction == "l"   ? "left"
                              : step.direction == "r" ? "right"
                              : step.direction == "u" ? "up"
                                                      : "down";
            keys(p, way, step.distance);
        }
        for (int i = 0; i < 30 && focused(p) != "70"; ++i) keys(p, "tab");
        // Six presses are enough from any column of a board six cells wide.
        for (int i = 0; i < 6 && !game->cleared(); ++i) keys(p, "right");
        ASSERT_TRUE(game->cleared());
        // Each stored step is one run on one block, however many cells it covers, and the target's
        // way out is the last run.
        EXPECT_EQ(game->movementNum, minMoves);
        p.h.frames(GameScene::RESULT_PAUSE_FRAMES + 1);
        ASSERT_NE(game->resultScreen(), nullptr);
        keys(p, "enter");
        EXPECT_EQ(StateMgr::instance().screenSt(), "selectQ") << "Enter presses Next";
    }
}

}  // namespace
