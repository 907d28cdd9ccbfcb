// The solution player on the board: the tutorial start, the settle pause, the arrow on the
// right block, judging moves against the absolute expected end, the pulse, leaving.
#include <gtest/gtest.h>

#include "shell/Answer.h"
#include "tests/shell/GamePlay.h"

namespace {

using gameplay::Board;
using gameplay::GamePlay;

// 41 in column 3 (rows 1-2) must go down two cells for the target to leave.
const Board kDownTwo{
    {"0,0,0,0,0,0", "0,0,0,41,0,0", "70,70,0,41,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"}, 2, "41d2"};

// The same with 42 in column 4, which the guide never points at.
const Board kWithOther{
    {"0,0,0,0,0,0", "0,0,0,41,0,0", "70,70,0,41,0,0", "0,0,0,0,0,0", "0,0,0,0,42,0", "0,0,0,0,42,0"}, 2, "41d2"};

// The board becomes level id 0, which is a tutorial id. Marking the tutorial done keeps the guide
// from starting by itself, so in these tests it runs only when startGuide or the test opens it.
gameplay::Options guided(const Board& board = kDownTwo) {
    gameplay::Options o;
    o.data = gameplay::puzzleSet({board});
    o.tutorialDone = true;
    return o;
}

// Starts the guide as a bought hint does and waits for its first arrow.
Answer* startGuide(GamePlay& p) {
    Answer* a = p.game()->answer();
    // Opening comes first: it puts the puzzle back to its start and resets the counter, and the
    // steps are then judged from that layout.
    a->openStepByStepMode(*p.game());
    a->doStepByStepMode();
    // The settle pause takes GUIDE_SETTLE_FRAMES frames, the next frame switches the restriction
    // on and the one after puts up the arrow, hence the 2.
    p.h.frames(GUIDE_SETTLE_FRAMES + 2);
    return a;
}

TEST(GameGuide, TheFirstTutorialPuzzlePointsTheTargetAtTheExitAfterTheSettlePause) {
    GamePlay p;  // the shipped set: level id 0 needs one move
    GameScene* game = p.enter(0);
    Answer* a = game->answer();
    EXPECT_FALSE(a->isOn());
    p.h.wait(GameScene::TUTORIAL_DELAY_MS);
    ASSERT_TRUE(a->isOn()) << "a second after the layout";
    // The restriction has to stay off on each frame of the pause, so it is checked frame by frame
    // and not just at the end.
    for (int frame = 1; frame <= GUIDE_SETTLE_FRAMES; ++frame) {
        p.h.frames(1);
        EXPECT_FALSE(GamePlay::lm().gameOptions_bStepByStep()) << frame;
    }
    p.h.frames(1);
    EXPECT_TRUE(GamePlay::lm().gameOptions_bStepByStep()) << "the eleventh frame";
    EXPECT_EQ(a->arrow(), nullptr);
    // The restriction and the arrow come on separate frames, so between them the guide is on with
    // no arrow to show.
    p.h.frames(1);
    Block* target = game->findBlock("70");
    ASSERT_EQ(a->arrowBlock(), target);
    EXPECT_EQ(a->arrowDirection(), "r");
    EXPECT_EQ(GamePlay::lm().gameOptions_block(), "70");
    ASSERT_EQ(a->arrow()->parent(), target) << "the arrow moves with its block";
    // Centred on the block, at its natural size or doubled by the 500 ms pulse.
    rt::DisplayObject* arrow = a->arrow();
    auto centred = [&] {
        // The target's picture is 99 by 49. The arrow's width and height change with its scale, so
        // its position must be worked out again at each pulse or the doubled arrow would sit off
        // centre.
        EXPECT_DOUBLE_EQ(arrow->x(), (99 - arrow->width()) / 2);
        EXPECT_DOUBLE_EQ(arrow->y(), (49 - arrow->height()) / 2);
    };
    centred();
    // Every tick: doubled on odd counts (the first, 0.5 s after the start), natural on even ones.
    std::vector<std::pair<int, double>> ticks;
    // The recorder reads the scale during the tick itself. The expected values hold only if the
    // guide has already resized the arrow by the time this listener runs.
    rt::Lifetime life;
    rt::Timer* pulse = a->timerStepByStep();
    pulse->addEventListener(
        rt::ev::TIMER,
        [&](rt::Event&) {
            ticks.push_back({pulse->currentCount(), arrow->scaleX()});
            centred();
        },
        life);
    // Four periods give counts 1 to 4 and so scales 2, 1, 2, 1.
    p.h.wait(4 * GUIDE_PULSE_MS);
    ASSERT_EQ(ticks.size(), 4u);
    for (const auto& [count, scale] : ticks) EXPECT_EQ(scale, count % 2 == 1 ? 2 : 1) << "tick " << count;
}

TEST(GameGuide, FollowingTheArrowsOnTheThirdTutorialPuzzleClearsIt) {
    GamePlay p;
    GameScene* game = p.enter(2);
    Answer* a = game->answer();
    // Both waits are needed: the first brings the guide up, the second gets past the time in which
    // drags are refused.
    p.h.wait(GameScene::TUTORIAL_DELAY_MS + READY_TIME_MS);
    // A player who drags the arrow's block one cell at a time the arrow's way.
    for (int tries = 0; tries < 20 && !game->cleared(); ++tries) {
        // Block and direction are read afresh for each drag, since a completed step moves the
        // arrow to another block. The limit of 20 tries turns a guide that leads nowhere into a
        // failure instead of an endless loop.
        Block* b = a->arrowBlock();
        ASSERT_NE(b, nullptr) << "an arrow is always up while the guide runs";
        const std::string d = a->arrowDirection();
        p.drag(b, d == "l" ? -1 : d == "r" ? 1 : 0, d == "u" ? -1 : d == "d" ? 1 : 0);
    }
    EXPECT_TRUE(game->cleared());
    EXPECT_FALSE(a->isOn()) << "the clear leaves the guide";
    EXPECT_EQ(a->arrow(), nullptr);
    EXPECT_FALSE(LevelManager::so_stepModeOver()) << "level ids 0 to 2 do not complete the tutorial";
}

TEST(GameGuide, MovesAreJudgedAgainstTheAbsoluteEndOfTheStep) {
    struct Case {
        const char* what;
        std::vector<int> drags;  // rows 41 is dragged by, one after another
        std::string arrow;       // the arrow on 41 afterwards; empty: the step is done
        int currentAns;
    };
    // The step is 41d2 and 41 starts in row 1, so its end is row 3 however the block gets there.
    // One row down is row 2, still short, so the arrow stays "d". Three rows down is row 4, one
    // past the end, so it turns to "u", and a drag of -1 then completes the step.
    const Case cases[] = {
        {"one cell short keeps the direction", {1}, "d", 0},      {"the rest of the way completes it", {1, 1}, "", 1},
        {"one cell too far turns the arrow round", {3}, "u", 0},  {"and moving back completes it", {3, -1}, "", 1},
        {"dropped on its own cell nothing changes", {0}, "d", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GamePlay p(guided());
        GameScene* game = p.enter(0);
        Answer* a = startGuide(p);
        // The arrow is up before the ready time is over, so seeing it does not yet mean that drags
        // are accepted.
        p.ready();
        Block* v = game->findBlock("41");
        ASSERT_EQ(a->arrowBlock(), v);
        ASSERT_EQ(a->arrowDirection(), "d");
        for (int rows : c.drags) p.drag(v, 0, rows);
        EXPECT_EQ(a->currentAns(), c.currentAns);
        // 41d2 is the only stored step. After it the guide has nothing left to read and points the
        // target at the exit.
        if (c.arrow.empty()) {
            EXPECT_EQ(a->arrowBlock(), game->findBlock("70")) << "the next arrow: the target to the exit";
            EXPECT_EQ(a->arrowDirection(), "r");
        } else {
            EXPECT_EQ(a->arrowBlock(), v);
            EXPECT_EQ(a->arrowDirection(), c.arrow);
            EXPECT_EQ(a->arrow()->parent(), v);
        }
    }
}

TEST(GameGuide, TheTargetMayMoveAnyTimeAndOtherBlocksNot) {
    GamePlay p(guided(kWithOther));
    GameScene* game = p.enter(0);
    Answer* a = startGuide(p);
    p.ready();
    Block* target = game->findBlock("70");
    Block* other = game->findBlock("42");
    // Rows 2 and 3 of column 4 are free, so it is the guide and not another block that stops this
    // drag.
    p.drag(other, 0, -2);
    EXPECT_EQ(GamePlay::cell(other).second, 4) << "only the guided block and the target";
    // The target's move is counted like any other, though it leaves the step and its arrow alone.
    p.drag(target, 1, 0);
    EXPECT_EQ(GamePlay::cell(target).first, 1);
    EXPECT_EQ(game->movementNum, 1);
    EXPECT_EQ(a->currentAns(), 0) << "the target's move is not the step";
    EXPECT_EQ(a->arrowDirection(), "d");
}

TEST(GameGuide, AGuideStartedAwayFromTheStartSlidesBackAndJudgesFromTheStartingLayout) {
    GamePlay p(guided());
    GameScene* game = p.enter(0);
    p.ready();
    Block* v = game->findBlock("41");
    // Takes 41 from row 1 to row 4, past the end of the step, so the guide has a moved board to
    // put back.
    p.drag(v, 0, 3);
    ASSERT_EQ(game->movementNum, 1);
    Answer* a = game->answer();
    a->openStepByStepMode(*game);
    a->doStepByStepMode();
    // The counter is reset at once, while the block is still sliding home.
    EXPECT_EQ(game->movementNum, 0);
    p.h.wait(GameScene::REFRESH_SLIDE_MS + 100);
    EXPECT_EQ(GamePlay::cell(v), std::make_pair(3, 1)) << "back on its starting cell";
    EXPECT_EQ(GamePlay::lm().levelInfoArray[1][3], KIND_V2);
    EXPECT_EQ(a->arrow(), nullptr) << "no arrow during the settle pause";
    p.h.frames(GUIDE_SETTLE_FRAMES);
    ASSERT_EQ(a->arrowBlock(), v);
    // The step must be measured from the starting row: 1 + 2 = 3. Measured from row 4, where the
    // block stood when the guide was opened, it would end in row 6, off the board.
    EXPECT_EQ(a->demoObj().y0, 1);
    p.ready();
    p.drag(v, 0, 2);
    EXPECT_EQ(a->currentAns(), 1);
}

TEST(GameGuide, LeavingTheGuideTakesTheArrowOffAndStopsJudgingAndThePulse) {
    GamePlay p(guided());
    GameScene* game = p.enter(0);
    Answer* a = startGuide(p);
    ASSERT_NE(a->arrow(), nullptr);
    // Replay serves here as the way out of the guide. With the tutorial done it does not start the
    // guide again, unlike replay on a tutorial puzzle.
    ASSERT_TRUE(p.h.tap("@refreshLevelBtn"));
    EXPECT_FALSE(a->isOn());
    EXPECT_EQ(a->arrow(), nullptr);
    EXPECT_EQ(a->timerStepByStep()->running(), false);
    // The pulse picks the arrow's size by odd and even counts, so the count has to go back to 0
    // for the next guide to begin with the doubled arrow.
    EXPECT_EQ(a->timerStepByStep()->currentCount(), 0);
    EXPECT_FALSE(GamePlay::lm().gameOptions_bStepByStep());
    EXPECT_EQ(GamePlay::lm().gameOptions_block(), "");
    // Replay started the ready time again, so it has to be waited out once more.
    p.ready();
    Block* v = game->findBlock("41");
    // This is exactly the move the step asks for, so an unchanged currentAns shows that judging
    // has stopped.
    p.drag(v, 0, 2);
    EXPECT_EQ(a->currentAns(), 0) << "moves are not judged any more";
}

TEST(GameGuide, ReplayOnATutorialPuzzleRestartsTheGuideAtOnceFromStepZero) {
    GamePlay p;
    GameScene* game = p.enter(2);
    Answer* a = game->answer();
    p.h.wait(GameScene::TUTORIAL_DELAY_MS + READY_TIME_MS);
    Block* first = a->arrowBlock();
    ASSERT_NE(first, nullptr);
    p.drag(first, 0, -2);  // the first stored step, 41u2
    ASSERT_EQ(a->currentAns(), 1);
    // The first step is already done, so an arrow on 41 pointing up afterwards can only come from
    // starting over at step zero.
    ASSERT_TRUE(p.h.tap("@refreshLevelBtn"));
    EXPECT_TRUE(a->isOn()) << "no second's wait after replay";
    EXPECT_EQ(a->currentAns(), 0);
    p.h.frames(GUIDE_SETTLE_FRAMES + 2);
    EXPECT_EQ(a->arrowBlock(), game->findBlock("41"));
    EXPECT_EQ(a->arrowDirection(), "u");
}

TEST(GameGuide, TheGuideEndsWithItsGame) {
    GamePlay p(guided(kWithOther));
    p.enter(0);
    startGuide(p);
    ASSERT_TRUE(GamePlay::lm().gameOptions_bStepByStep());
    // The restriction and the guided block's id live in the LevelManager singleton, which outlives
    // the scene. Left set, they would block drags in the next game.
    p.h.key("back");
    EXPECT_FALSE(GamePlay::lm().gameOptions_bStepByStep());
    EXPECT_EQ(GamePlay::lm().gameOptions_block(), "");
    // The next game is not restricted.
    GameScene* next = p.enter(0);
    p.ready();
    Block* other = next->findBlock("42");
    // The same drag is refused while the guide is on, so reaching row 2 proves the restriction is
    // gone.
    p.drag(other, 0, -2);
    EXPECT_EQ(GamePlay::cell(other).second, 2);
}

}  // namespace
