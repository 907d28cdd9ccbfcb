// The shortest way out on screen: the result's "Your moves N / shortest M" line, the replay
// of the stored solution from the result screen, and the relax mode's moves-to-go line.
#include <gtest/gtest.h>

#include "coins/Hint.h"
#include "coins/PointObj.h"
#include "shell/BaseResult.h"
#include "shell/MovesToGoCounter.h"
#include "shell/ShortestReplay.h"
#include "tests/shell/GamePlay.h"

namespace {

using gameplay::Board;
using gameplay::GamePlay;

// The 11 has to go left before the 41 can go up and let the target out: three moves.
const std::vector<std::string> kRows = {
    "0,0,0,11,11,0", "0,0,0,0,41,0", "70,70,0,0,41,0", "0,0,0,0,51,0", "0,0,0,0,51,0", "0,0,0,0,51,0",
};
const Board kPuzzle{kRows, 3, "11l141u1"};
// The same board with a stored solution that does not play on it.
const Board kBroken{kRows, 3, "41u111l1"};

gameplay::Options set(const char* mode) {
    gameplay::Options o;
    o.data = gameplay::puzzleSet({kPuzzle, kBroken, kPuzzle});
    o.tutorialDone = true;
    o.before = [mode] {
        PointObj::menuList = PointObj::defaultMenu();
        GameStorage::pointReader = nullptr;
        GameStorage::pointPoster = nullptr;
        LevelManager::setLevelMode(mode);
        MovesToGoCounter::showing() = false;
    };
    return o;
}

std::string line(rt::Sprite* result, const char* name) {
    auto* t = result ? result->findAs<rt::TextField>(name) : nullptr;
    return t ? t->text() : "<none>";
}

// Four moves where three would do: the 11 goes left in two steps.
void clearInFour(GamePlay& p) {
    GameScene* game = p.game();
    p.drag(game->findBlock("11"), -1, 0);
    p.drag(game->findBlock("11"), -1, 0);
    p.drag(game->findBlock("41"), 0, -1);
    p.drag(game->findBlock("70"), 4, 0);
    p.h.frames(GameScene::RESULT_PAUSE_FRAMES + 1);
}

TEST(ShortestOnScreen, ResultSetsYourMovesBesideTheShortestInBothModes) {
    for (const char* mode : {"c", "r"}) {
        GamePlay p(set(mode));
        GameScene* game = p.enter(0);
        p.ready();
        clearInFour(p);
        ASSERT_NE(game->resultScreen(), nullptr) << mode;
        EXPECT_EQ(line(game->resultScreen(), "compareTxt"), "Your moves 4 / shortest 3") << mode;
        EXPECT_EQ(line(game->resultScreen(), "watchTxt"), "Watch the shortest") << mode;
    }
}

TEST(ShortestOnScreen, TheReplayPlaysTheStoredSolutionToAClearedBoardAndBringsTheResultBack) {
    GamePlay p(set("c"));
    GameScene* game = p.enter(0);
    p.ready();
    clearInFour(p);
    rt::Sprite* result = game->resultScreen();
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(p.h.tap("@watchButton"));
    EXPECT_FALSE(result->visible()) << "the result steps aside";
    ASSERT_NE(p.h.findAny(GameScene::BLOCK_CONTAINER_NAME), nullptr) << "the board is on show";

    // Back at the start once the blocks have slid home.
    p.h.wait(ShortestReplay::START_PAUSE_MS - 50);
    auto cellOf = [&](const char* id) { return GamePlay::cell(game->findBlock(id)); };
    EXPECT_EQ(cellOf("11"), std::make_pair(3, 0));
    EXPECT_EQ(cellOf("41"), std::make_pair(4, 1));
    EXPECT_EQ(cellOf("70"), std::make_pair(0, 2));

    // Then each stored move in turn, at a pace the eye can follow.
    const double step = ShortestReplay::MOVE_MS + ShortestReplay::MOVE_PAUSE_MS;
    p.h.wait(50 + step);
    EXPECT_EQ(cellOf("11"), std::make_pair(2, 0));
    EXPECT_EQ(cellOf("41"), std::make_pair(4, 1)) << "one move at a time";
    p.h.wait(step);
    EXPECT_EQ(cellOf("41"), std::make_pair(4, 0));
    // (Each tween ends on a displayed picture: a frame late at most.)
    p.h.wait(ShortestReplay::MOVE_MS + ShortestReplay::EXIT_SLIDE_MS + 500);

    // The target has left through the exit: the board is cleared, and the result is back.
    Block* target = game->findBlock("70");
    EXPECT_EQ(target->x(), CLEAR_SLIDE_X);
    EXPECT_EQ(target->y(), cellY(EXIT_ROW));
    std::vector<rt::Value> replays = p.records("shortest_replay");
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_TRUE(replays[0]["cleared"].asBool());
    EXPECT_EQ(replays[0]["moves"].asInt(), 3);
    EXPECT_TRUE(result->visible());
    EXPECT_EQ(p.h.findAny(GameScene::BLOCK_CONTAINER_NAME), nullptr);
    EXPECT_EQ(line(result, "compareTxt"), "Your moves 4 / shortest 3") << "the player's own count stays";

    // The screen is live as before: it can replay again, and home still goes home.
    ASSERT_TRUE(p.h.tap("@watchButton"));
    EXPECT_FALSE(result->visible());
    p.h.key("back");
    EXPECT_EQ(p.main->sceneId(), SceneId::Home);
    p.h.wait(5000);
    EXPECT_EQ(p.records("shortest_replay").size(), 1u) << "a replay cut short by leaving reports nothing";
}

TEST(ShortestOnScreen, AStoredSolutionThatDoesNotPlayLeavesTheButtonDimmedAndInert) {
    GamePlay p(set("c"));
    GameScene* game = p.enter(1);
    p.ready();
    clearInFour(p);
    rt::Sprite* result = game->resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->findByName("watchButton")->alpha(), BaseResult::DISABLED_ALPHA);
    p.h.tap("@watchButton");
    EXPECT_TRUE(result->visible());
    EXPECT_EQ(line(result, "compareTxt"), "Your moves 4 / shortest 3");
}

TEST(ShortestOnScreen, RelaxModeCountsTheMovesToGoOnceTappedOn) {
    GamePlay p(set("r"));
    GameScene* game = p.enter(0);
    auto label = [&] { return p.text(MovesToGoCounter::LABEL_NAME); };
    ASSERT_TRUE(p.control(MovesToGoCounter::LABEL_NAME)->visible());
    EXPECT_EQ(label(), "Show moves to go");
    ASSERT_TRUE(p.h.tap("@movesToGoTxt"));
    EXPECT_EQ(label(), "Moves to go:3") << "the minimum at the start";
    p.ready();

    // Down by one along the stored solution; up again on a step back.
    p.drag(game->findBlock("11"), -1, 0);
    EXPECT_EQ(label(), "Moves to go:2");
    p.drag(game->findBlock("41"), 0, -1);
    EXPECT_EQ(label(), "Moves to go:1");
    p.drag(game->findBlock("41"), 0, 1);
    EXPECT_EQ(label(), "Moves to go:2");
    p.drag(game->findBlock("41"), 0, -1);
    EXPECT_EQ(label(), "Moves to go:1");

    // Replay starts the count again; a tap hides it.
    p.h.tap("@refreshLevelBtn");
    EXPECT_EQ(label(), "Moves to go:3");
    p.h.tap("@movesToGoTxt");
    EXPECT_EQ(label(), "Show moves to go");
    p.h.tap("@movesToGoTxt");

    // Cleared: nothing left to go.
    p.h.wait(GameScene::REFRESH_SLIDE_MS + READY_TIME_MS);
    p.drag(game->findBlock("11"), -1, 0);
    p.drag(game->findBlock("41"), 0, -1);
    p.drag(game->findBlock("70"), 4, 0);
    EXPECT_EQ(label(), "Moves to go:0");
}

TEST(ShortestOnScreen, TheHintDialogCoversTheMovesToGoLine) {
    GamePlay p(set("r"));
    GameScene* game = p.enter(0);
    rt::DisplayObject* line = p.control(MovesToGoCounter::LABEL_NAME);
    const rt::Point middle = line->localToGlobal({line->width() / 2, line->height() / 2});
    ASSERT_TRUE(p.h.tap("@autoBtn"));
    ASSERT_NE(game->hint(), nullptr);
    p.h.tap(middle.x, middle.y);
    EXPECT_EQ(p.text(MovesToGoCounter::LABEL_NAME), "Show moves to go") << "a tap on the dialog is the dialog's";
    EXPECT_LT(line->parent()->getChildIndex(line), line->parent()->getChildIndex(game->hint()));
}

TEST(ShortestOnScreen, ChallengeModeHasNoMovesToGo) {
    GamePlay p(set("c"));
    p.enter(0);
    EXPECT_FALSE(p.control(MovesToGoCounter::LABEL_NAME)->visible());
    EXPECT_TRUE(p.control("bestTxt")->visible());
}

}  // namespace
