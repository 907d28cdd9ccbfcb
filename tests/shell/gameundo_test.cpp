// Undo on the game screen: a tap takes the last move back and a hold every move, counted
// as a move in challenge mode and off the counter in relax mode; the history survives a
// save and a resume (and a save without one resumes with none); the guide goes back to
// the step a move took it past.
#include <gtest/gtest.h>

#include "coins/PointObj.h"
#include "core/Scoring.h"
#include "runtime/Store.h"
#include "shell/MovesToGoCounter.h"
#include "tests/shell/GamePlay.h"

namespace {

using gameplay::Board;
using gameplay::GamePlay;

// Three moves out: the 11 one left, the 41 one up, the target four right.
const Board kPuzzle{
    {"0,0,0,11,11,0", "0,0,0,0,41,0", "70,70,0,0,41,0", "0,0,0,0,51,0", "0,0,0,0,51,0", "0,0,0,0,51,0"}, 3, "11l141u1"};
// The guide asks for 41 two down.
const Board kDownTwo{
    {"0,0,0,0,0,0", "0,0,0,41,0,0", "70,70,0,41,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"}, 2, "41d2"};

// The set holds the same board twice, so enter(0) and enter(1) both open it under separate level
// numbers. The before hook puts back the default menu, clears the two point callbacks and picks
// the mode, so what an earlier test left in these statics does not leak in. It also turns the
// moves-to-go label on, which the relax case reads.
gameplay::Options set(const char* mode, const Board& board = kPuzzle) {
    gameplay::Options o;
    o.data = gameplay::puzzleSet({board, board});
    o.tutorialDone = true;
    o.before = [mode] {
        PointObj::menuList = PointObj::defaultMenu();
        GameStorage::pointReader = nullptr;
        GameStorage::pointPoster = nullptr;
        LevelManager::setLevelMode(mode);
        MovesToGoCounter::showing() = true;
    };
    return o;
}

// The wait outlasts the slide because the scene takes no press while a block is moving; a second
// tap sent sooner would be lost. A failed ASSERT here leaves this helper, not the calling test.
void tapUndo(GamePlay& p) {
    ASSERT_TRUE(p.h.tap("@undoBtn"));
    p.h.wait(GameScene::UNDO_SLIDE_MS + 90);  // the slide lands on a frame
}

// Presses the middle of the button in stage coordinates and keeps it down 10 ms past the
// long-press limit, so the hold fires before the release arrives. The release must then not count
// as a tap of its own.
void holdUndo(GamePlay& p) {
    rt::DisplayObject* b = p.control("undoBtn");
    ASSERT_NE(b, nullptr);
    rt::Point at = b->localToGlobal({b->width() / 2, b->height() / 2});
    p.h.press(at.x, at.y);
    p.h.wait(GameScene::UNDO_LONG_PRESS_MS + 10);
    p.h.release(at.x, at.y);
    p.h.wait(GameScene::UNDO_SLIDE_MS + 90);  // the slide lands on a frame
}

TEST(GameUndo, EachUndoSlidesTheLastMoveBackAndCountsByMode) {
    // A challenge undo adds one and a relax undo takes one off. From two moves, "c" goes 3, 4 and
    // "r" goes 1, 0; the three solving moves then give 4 + 3 = 7 and 0 + 3 = 3.
    struct Case {
        const char* mode;
        int afterFirstUndo, afterSecondUndo, clearedIn;
    };
    // Two moves, two undos, then the three moves out.
    const Case cases[] = {{"c", 3, 4, 7}, {"r", 1, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GamePlay p(set(c.mode));
        GameScene* game = p.enter(0);
        p.ready();
        // A copy, taken before any drag, since levelInfoArray changes with the moves.
        const KindGrid start = GamePlay::lm().levelInfoArray;
        EXPECT_EQ(p.control("undoBtn")->alpha(), GameScene::BUTTON_OFF_ALPHA) << "nothing to take back";
        Block* h2 = game->findBlock("11");
        Block* v2 = game->findBlock("41");
        // The order matters: 11 covers columns 3 and 4 of the top row, so 41 in column 4 can go up
        // only after 11 has moved to columns 2 and 3.
        p.drag(h2, -1, 0);
        p.drag(v2, 0, -1);
        // The board as it stands after the first move alone: 11 fills columns 2 and 3 of row 0,
        // and the other rows are as at the start because the undo puts 41 back. The grid holds
        // kinds, not block numbers, hence 1 for the flat block.
        KindGrid afterOne = start;
        afterOne[0] = {0, 0, 1, 1, 0, 0};
        EXPECT_EQ(p.control("undoBtn")->alpha(), 1);
        ASSERT_EQ(game->movementNum, 2);

        // Tapped here rather than through tapUndo, which would wait out the slide and miss the
        // moment when presses are refused.
        ASSERT_TRUE(p.h.tap("@undoBtn"));
        EXPECT_FALSE(game->acceptsPress()) << "no press while the block slides back";
        p.h.wait(GameScene::UNDO_SLIDE_MS + 90);  // the slide lands on a frame
        // Cells are column first, then row: 41 starts at column 4, row 1.
        EXPECT_EQ(GamePlay::cell(v2), std::make_pair(4, 1));
        EXPECT_EQ(GamePlay::lm().levelInfoArray, afterOne);
        EXPECT_EQ(game->movementNum, c.afterFirstUndo);
        EXPECT_EQ(p.text("movementNumTxt"), "Moves:" + std::to_string(c.afterFirstUndo));
        // One of the three moves still stands, which leaves two to go in relax mode; in challenge
        // mode the label is empty. The mode is a char pointer, so it is compared through
        // std::string to match text and not addresses.
        EXPECT_EQ(p.text(MovesToGoCounter::LABEL_NAME), c.mode == std::string("r") ? "Moves to go:2" : "");
        EXPECT_TRUE(game->acceptsPress());

        tapUndo(p);
        EXPECT_EQ(GamePlay::cell(h2), std::make_pair(3, 0));
        EXPECT_EQ(GamePlay::lm().levelInfoArray, start);
        EXPECT_EQ(game->movementNum, c.afterSecondUndo);
        EXPECT_EQ(p.control("undoBtn")->alpha(), GameScene::BUTTON_OFF_ALPHA);
        tapUndo(p);
        EXPECT_EQ(game->movementNum, c.afterSecondUndo) << "an empty history takes nothing back";

        // The clear is scored on the counter as it stands: undoing never lowers a challenge count.
        p.drag(h2, -1, 0);
        p.drag(v2, 0, -1);
        // With 41 out of row 2, the target can slide from columns 0 and 1 to columns 4 and 5,
        // which clears the board.
        p.drag(game->findBlock("70"), 4, 0);
        ASSERT_TRUE(game->cleared());
        EXPECT_EQ(game->movementNum, c.clearedIn);
        EXPECT_EQ(GamePlay::lm().getMoveStepNum(0), c.clearedIn);
        if (c.mode == std::string("c")) {
            // The yardstick is the score for three and three, the count this run would have had
            // without its four extra challenge moves.
            EXPECT_LT(game->score, ::calcScore(3, 3, p.main->stageNum).score) << "no gain from the undos";
            EXPECT_EQ(game->starNum, 0) << "seven moves are past the one-star count of six";
        }
        EXPECT_EQ(p.control("undoBtn")->alpha(), GameScene::BUTTON_OFF_ALPHA);
        // Called directly, so the refusal is shown to lie in undo() itself and not just in the
        // dimmed button.
        EXPECT_FALSE(game->undo()) << "nothing is taken back after the clear";
    }
}

// The hold must rewind in reverse order. After the drags 11 is at column 1 and 41 stands in row 0
// of column 4, so 11 can return to columns 3 and 4 only once 41 is down again. The whole rewind is
// one challenge move, 3 + 1 = 4, but in relax mode takes off all three, 3 - 3 = 0.
TEST(GameUndo, HoldingUndoTakesEveryMoveBackAsOneUndo) {
    struct Case {
        const char* mode;
        int moves;
    };
    const Case cases[] = {{"c", 4}, {"r", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GamePlay p(set(c.mode));
        GameScene* game = p.enter(0);
        p.ready();
        const KindGrid start = GamePlay::lm().levelInfoArray;
        p.drag(game->findBlock("11"), -3, 0);
        p.drag(game->findBlock("41"), 0, -1);
        p.drag(game->findBlock("11"), 1, 0);
        holdUndo(p);
        EXPECT_EQ(GamePlay::lm().levelInfoArray, start);
        EXPECT_EQ(GamePlay::cell(game->findBlock("11")), std::make_pair(3, 0));
        EXPECT_EQ(GamePlay::cell(game->findBlock("41")), std::make_pair(4, 1));
        EXPECT_EQ(game->movementNum, c.moves) << "the release after the hold takes nothing more";
        EXPECT_TRUE(game->history().empty());
    }
}

// Leaving by the back button writes the save, and entering with true resumes it. The resumed scene
// is a new one, so blocks are looked up again instead of keeping old pointers. Three moves and
// three challenge undos bring the counter to 6, and the later drag to 7.
TEST(GameUndo, AResumedGameTakesBackTheMovesMadeBeforeTheSave) {
    GamePlay p(set("c"));
    GameScene* game = p.enter(1);
    p.ready();
    const KindGrid start = GamePlay::lm().levelInfoArray;
    p.drag(game->findBlock("11"), -2, 0);
    p.drag(game->findBlock("41"), 0, -1);
    p.drag(game->findBlock("70"), 2, 0);
    ASSERT_TRUE(p.h.tap("@backtoLevelsBtn"));
    ASSERT_TRUE(GamePlay::gs().hasSnapshot());

    game = p.enter(1, true);
    ASSERT_EQ(game->movementNum, 3);
    ASSERT_EQ(game->history().size(), 3u);
    EXPECT_EQ(p.control("undoBtn")->alpha(), 1);
    tapUndo(p);
    EXPECT_EQ(GamePlay::cell(game->findBlock("70")), std::make_pair(0, 2));
    tapUndo(p);
    tapUndo(p);
    EXPECT_EQ(GamePlay::lm().levelInfoArray, start);
    EXPECT_EQ(GamePlay::cell(game->findBlock("11")), std::make_pair(3, 0));
    EXPECT_EQ(game->movementNum, 6);

    // A save written before the history was kept resumes with none.
    p.ready();
    p.drag(game->findBlock("11"), -1, 0);
    ASSERT_TRUE(p.h.tap("@backtoLevelsBtn"));
    // The history has its own key, so removing it leaves the saved board and counter whole: 11 is
    // still at column 2 and the count at 7.
    rt::Store::open(GameStorage::SO_NAME).remove("moveHistory");
    game = p.enter(1, true);
    EXPECT_EQ(game->movementNum, 7);
    EXPECT_EQ(GamePlay::cell(game->findBlock("11")), std::make_pair(2, 0));
    EXPECT_TRUE(game->history().empty());
    EXPECT_FALSE(game->undo());
}

TEST(GameUndo, ADamagedHistoryIsDroppedAndTheBoardStillResumes) {
    // None of these can be rewound from the saved board, where 11 is at column 2. "11l" has no
    // distance and "11x1" no known direction. Taking back "41u1" would push 41 down into 51,
    // taking back "11r3" would put 11 at column -1, and there is no block 99.
    const char* damaged[] = {"11l", "11x1", "41u1", "11r3", "99l1"};
    for (const char* history : damaged) {
        SCOPED_TRACE(history);
        GamePlay p(set("c"));
        GameScene* game = p.enter(0);
        p.ready();
        p.drag(game->findBlock("11"), -1, 0);
        ASSERT_TRUE(p.h.tap("@backtoLevelsBtn"));
        // Written after the back button has saved and before the resume reads, or the save would
        // replace it.
        rt::Store::open(GameStorage::SO_NAME).set("moveHistory", std::string(history));
        game = p.enter(0, true);
        EXPECT_EQ(GamePlay::cell(game->findBlock("11")), std::make_pair(2, 0));
        EXPECT_EQ(game->movementNum, 1);
        EXPECT_TRUE(game->history().empty());
    }
}

TEST(GameUndo, AnUndoneGuidedStepIsShownAgainFromWhereItStarted) {
    struct Case {
        const char* what;
        std::vector<int> drags;  // rows 41 is dragged by before the undo
        std::string arrowAfterUndo;
        int then;  // rows dragged after the undo, which complete the step
    };
    // 41 starts at row 1 and the step ends at row 3. Undoing {2} or {3} returns it to row 1, two
    // short. Undoing the second 1 leaves it at row 2, one short. Undoing the -1 puts it back at
    // row 4, one too far, so the arrow points up.
    const Case cases[] = {
        {"a completed step", {2}, "d", 2},
        {"the second half of a step", {1, 1}, "d", 1},
        {"a move too far", {3}, "d", 2},
        {"a move back from too far", {3, -1}, "u", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GamePlay p(set("c", kDownTwo));
        GameScene* game = p.enter(0);
        Answer* a = game->answer();
        a->openStepByStepMode(*game);
        a->doStepByStepMode();
        // The arrow is read only after the guide has had its settling frames.
        p.h.frames(GUIDE_SETTLE_FRAMES + 2);
        p.ready();
        Block* v = game->findBlock("41");
        ASSERT_EQ(a->arrowBlock(), v);
        for (int rows : c.drags) p.drag(v, 0, rows);
        tapUndo(p);
        p.h.frames(1);
        EXPECT_TRUE(a->isOn());
        EXPECT_EQ(a->currentAns(), 0);
        EXPECT_EQ(a->arrowBlock(), v);
        EXPECT_EQ(a->arrowDirection(), c.arrowAfterUndo);
        EXPECT_EQ(GamePlay::lm().gameOptions_block(), "41");
        p.drag(v, 0, c.then);
        EXPECT_EQ(a->currentAns(), 1) << "the step's end is where it was before the undo";
        // The answer text holds a single step, so once it is done the guide points the target to
        // the right.
        EXPECT_EQ(a->arrowBlock(), game->findBlock("70"));
        EXPECT_EQ(a->arrowDirection(), "r");
    }
}

}  // namespace
