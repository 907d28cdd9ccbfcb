// The game scene's flow: set-up timers, labels, buttons, replay, the hint dialog, leaving
// with the save and the resume, the result pause and screen, the back key at every moment,
// and the score, stars and coins of a clear.
#include <gtest/gtest.h>

#include "coins/Hint.h"
#include "coins/PointObj.h"
#include "runtime/Stage.h"
#include "tests/shell/GamePlay.h"

namespace {

using gameplay::Board;
using gameplay::GamePlay;

// Level 0: the target two cells from the exit, 41 above the exit, 11 free in row 5.
// Level 1: the same layout; it is the last puzzle of the set.
const Board kShort{
    {"0,0,0,0,0,41", "0,0,0,0,0,41", "0,0,70,70,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "11,11,0,0,0,0"}, 1, "", "1_3_5"};

struct Coins {
    std::vector<std::string> posted;
    int balance = 100;
};

// Three copies of one board give level ids 0 to 2, with 2 as the last puzzle. Passing no coins
// means playing with no coin account at all.
gameplay::Options shortSet(Coins* coins = nullptr) {
    gameplay::Options o;
    o.data = gameplay::puzzleSet({kShort, kShort, kShort});
    o.tutorialDone = true;
    o.before = [coins] {
        PointObj::menuList = PointObj::defaultMenu();
        if (!coins) {
            // The hooks are static and outlive a test. Without this reset, a test without coins
            // would call lambdas that point to the Coins of an earlier one.
            GameStorage::pointReader = nullptr;
            GameStorage::pointPoster = nullptr;
            return;
        }
        // The balance is read through the pointer at each call. The poster only notes the id and
        // leaves the balance alone, so a test that earns coins still reads the amount it set.
        GameStorage::pointReader = [coins] { return coins->balance; };
        GameStorage::pointPoster = [coins](const std::string& id) { coins->posted.push_back(id); };
    };
    return o;
}

// Clears the short puzzle with k moves (k odd): the target goes left and back (k - 1) / 2
// times, then out.
void clearWith(GamePlay& p, int k) {
    // For k = 5 the loop makes two trips of two moves and the last drag is the fifth. An even k
    // would come out one short, since the division rounds down: k = 4 gives one trip and the exit,
    // three moves. The trips end where they began, so the last drag always starts from column 2.
    Block* target = p.game()->findBlock("70");
    for (int i = 0; i < (k - 1) / 2; ++i) {
        p.drag(target, -1, 0);
        p.drag(target, 1, 0);
    }
    p.drag(target, 2, 0);
}

// The keys come back in the order they were written and with any repeats, so comparing the list
// with SNAPSHOT_KEYS checks that each key is written once and in order.
std::vector<std::string> snapshotWrites(const GamePlay& p) {
    std::vector<std::string> keys;
    for (const rt::Value& r : p.records("flush"))
        if (r["store"].asText() == GameStorage::SO_NAME)
            for (const std::string& k : SNAPSHOT_KEYS)
                if (r["key"].asText() == k) keys.push_back(k);
    return keys;
}

TEST(GameScene, SetUpRunsOnATimerChainAndLogsTheStartOnce) {
    GamePlay p(shortSet());
    // The number on the label is the mode id, not the level id: level 0 is shown as "Puzzle 7".
    LevelManager::setLevelModeId(7);
    p.main->selectedLevel = 0;
    // Asks for the start to be logged. The set-up has to clear the flag, which the last line of
    // this test checks, so that the start is not logged a second time.
    GamePlay::lm().bWaitFLogBegin = true;
    p.main->toScene(SceneId::Game);
    // The scene is entered on this frame, and the times of the steps below are counted from here.
    p.h.frames(1);
    GameScene* game = p.game();
    const double t0 = rt::Loop::instance().now();
    EXPECT_EQ(StateMgr::instance().screenSt(), "game");
    EXPECT_EQ(Static::screenName, "game");
    EXPECT_EQ(p.text("hintTxt"), "Hint");
    struct Step {
        double at;
        std::function<bool()> done;
        const char* what;
    };
    // Times are in milliseconds from t0. The conditions are functions because they have to be
    // asked twice, just before the step is due and when it is.
    const Step steps[] = {
        {150, [&] { return game->music() != nullptr; }, "sound button"},
        {200, [&] { return !game->isRemoveButton; }, "buttons"},
        {250, [&] { return p.main->isGaming && p.text("levelNumTxt") == "Puzzle 7"; }, "puzzle started"},
        {300, [&] { return !p.pages().empty() && p.pages().back() == "/START_GAME"; }, "page view"},
        {350, [&] { return game->blocks().size() == 3; }, "blocks"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The wait is worked out from t0 and the present time, so it does not drift from step to
        // step. After the step at 150 the next wait is 200 - 1 - 150 = 49 ms; the step must still
        // be undone there and done 1 ms later.
        p.h.wait(t0 + s.at - 1 - rt::Loop::instance().now());
        EXPECT_FALSE(s.done());
        p.h.wait(1);
        EXPECT_TRUE(s.done());
    }
    // Play time counts from the step that starts the puzzle, not from entering the scene 250 ms
    // earlier.
    EXPECT_EQ(GamePlay::lm().gameOptions_beginTime, t0 + 250);
    EXPECT_EQ(p.text("movementNumTxt"), "Moves:0");
    EXPECT_EQ(p.text("minMovesTxt"), "Perfect Moves:1");
    // Dashes stand for a puzzle that has no stored clear yet.
    EXPECT_EQ(p.text("bestTxt"), "Best:---");
    for (const char* star : {"star1", "star2", "star3"}) EXPECT_FALSE(p.control(star)->visible());
    EXPECT_EQ(p.uiOps(), (std::vector<std::string>{"Begin"}));
    EXPECT_EQ(p.records("usage").back()["params"]["id"].asInt(), 0);
    EXPECT_FALSE(GamePlay::lm().bWaitFLogBegin);
}

TEST(GameScene, ReplaySlidesTheBlocksHomeAndRestartsThePuzzle) {
    GamePlay p(shortSet());
    GameScene* game = p.enter(0);
    p.ready();
    Block* target = game->findBlock("70");
    Block* h2 = game->findBlock("11");
    // Both blocks are moved away from their starting cells, the target to x = 10 and 11 to column
    // 3, so the slide home can be seen on each.
    p.drag(target, -2, 0);
    p.drag(h2, 3, 0);
    ASSERT_EQ(game->movementNum, 2);
    ASSERT_TRUE(p.h.tap("@refreshLevelBtn"));
    // A replay is logged as itself and then as a new start.
    EXPECT_EQ(p.uiOps(), (std::vector<std::string>{"Begin", "Replay", "Begin"}));
    EXPECT_EQ(game->movementNum, 0);
    EXPECT_EQ(p.text("movementNumTxt"), "Moves:0");
    EXPECT_EQ(p.control("autoBtn")->alpha(), GameScene::BUTTON_OFF_ALPHA) << "disarmed while the blocks slide";
    // Half-way through the 0.2 s slide, the target has to be somewhere between x = 10, where the
    // drag left it, and its home at 110. A block that jumped home would fail here.
    p.h.wait(100);
    EXPECT_GT(target->x(), 10);
    EXPECT_LT(target->x(), 110);
    p.h.wait(160);  // the slide lands on the first frame 0.2 s after the tap
    EXPECT_EQ(target->x(), 110);
    EXPECT_EQ(h2->x(), 10);
    EXPECT_EQ(p.control("autoBtn")->alpha(), 1);
    EXPECT_EQ(GamePlay::lm().levelInfoArray[2][2], KIND_TARGET);
    // The blocks are home and the buttons work again, but this drag is still refused.
    p.drag(h2, 1, 0);
    EXPECT_EQ(GamePlay::cell(h2).first, 0) << "the ready time starts again";
    p.ready();
    p.drag(h2, 1, 0);
    EXPECT_EQ(GamePlay::cell(h2).first, 1);
}

TEST(GameScene, AReplayDuringASnapLeavesTheBoardTakingPresses) {
    GamePlay p(shortSet());
    GameScene* game = p.enter(0);
    p.ready();
    Block* h2 = game->findBlock("11");
    rt::Point at = GamePlay::centre(h2);
    p.h.press(at.x, at.y);
    // 60 units are one cell and a bit, so the release starts a snap. No frame follows, and the
    // replay therefore comes while the board is locked by it.
    p.h.move(at.x + 60, at.y);
    p.h.release(at.x + 60, at.y);
    ASSERT_FALSE(game->mouseDownAvailable);
    ASSERT_TRUE(p.h.tap("@refreshLevelBtn"));
    p.h.wait(GameScene::REFRESH_SLIDE_MS + READY_TIME_MS);
    // The snap that would have unlocked the board was cut short, so the replay has to unlock it.
    // Otherwise no block could be pressed again.
    EXPECT_TRUE(game->mouseDownAvailable);
    // The grid must show the starting cell and not the one the interrupted snap was heading for.
    EXPECT_EQ(GamePlay::lm().levelInfoArray[5][0], KIND_H2);
    p.drag(h2, 2, 0);
    EXPECT_EQ(GamePlay::cell(h2).first, 2);
}

TEST(GameScene, HintDialogClosedWithoutPayingLeavesTheGameAsItWas) {
    Coins coins;
    GamePlay p(shortSet(&coins));
    GameScene* game = p.enter(0);
    p.ready();
    // Gives the game a move to lose: if closing the dialog restarted the puzzle, the counter and
    // the cell checked below would show it.
    p.drag(game->findBlock("11"), 2, 0);
    ASSERT_TRUE(p.h.tap("@autoBtn"));
    ASSERT_NE(game->hint(), nullptr);
    EXPECT_EQ(game->blockContainer()->parent(), nullptr) << "the board hides under the dialog";
    EXPECT_EQ(p.pages().back(), "/HINT_SEL");
    rt::DisplayObject* mute = p.control("mute_mc");
    // Index + 1 means that nothing lies between the two, so the dialog covers the rest of the
    // scene while the sound button stays on top of it.
    EXPECT_EQ(mute->parent()->getChildIndex(game->hint()) + 1, mute->parent()->getChildIndex(mute))
        << "just below the sound button";
    ASSERT_TRUE(p.h.tap("@cancelBtn"));
    EXPECT_EQ(game->hint(), nullptr);
    EXPECT_EQ(game->blockContainer()->parent(), game);
    EXPECT_EQ(game->movementNum, 1);
    EXPECT_EQ(GamePlay::cell(game->findBlock("11")).first, 2);
    EXPECT_EQ(p.uiOps(), (std::vector<std::string>{"Begin", "Hint", "HintEvent"}));
    EXPECT_EQ(p.records("usage").back()["params"]["code"].asText(), "close");
    // Opening and closing the dialog costs nothing; a coin change is posted only when the hint is
    // bought.
    EXPECT_TRUE(coins.posted.empty());
    EXPECT_FALSE(p.main->isAutoMode);
    EXPECT_EQ(p.control("autoBtn")->alpha(), 1);
}

TEST(GameScene, ABoughtHintRestartsFromTheStartAndGuides) {
    Coins coins;
    GamePlay p(shortSet(&coins));
    GameScene* game = p.enter(0);
    p.ready();
    p.drag(game->findBlock("11"), 2, 0);
    ASSERT_TRUE(p.h.tap("@autoBtn"));
    ASSERT_TRUE(p.h.tap("@okBtn"));
    EXPECT_EQ(coins.posted, (std::vector<std::string>{"use_hint"}));
    EXPECT_EQ(p.pages().back(), "/HINT_USED");
    EXPECT_TRUE(p.main->isAutoMode);
    // The counter is back at 0 right after the purchase, while the blocks need the slide's time to
    // get home.
    EXPECT_EQ(game->movementNum, 0);
    EXPECT_TRUE(game->answer()->isOn());
    p.h.wait(GameScene::REFRESH_SLIDE_MS + 100);
    EXPECT_EQ(GamePlay::cell(game->findBlock("11")).first, 0);
    // The settle pause is waited out after the slide; only then is there an arrow with a direction
    // to read.
    p.h.frames(GUIDE_SETTLE_FRAMES + 1);
    EXPECT_EQ(game->answer()->arrowDirection(), "r") << "no stored steps: the target to the exit";
    // A bought hint keeps the game from being saved when the app goes to the background.
    p.main->onDeactivate();
    EXPECT_FALSE(GamePlay::gs().hasSnapshot());
}

TEST(GameScene, LeavingByTheBackButtonSavesAndTheResumeShowsTheSameGame) {
    GamePlay p(shortSet());
    LevelManager::setLevelModeId(2);
    GameScene* game = p.enter(1);
    p.ready();
    // Three moves of three different blocks, along both axes, so the resume has a changed cell to
    // restore for each of them.
    p.drag(game->findBlock("11"), 3, 0);
    p.drag(game->findBlock("70"), -2, 0);
    p.drag(game->findBlock("41"), 0, 3);
    ASSERT_TRUE(p.h.tap("@backtoLevelsBtn"));
    // Leaving must write every part of the snapshot, each once and in the fixed order of
    // SNAPSHOT_KEYS.
    EXPECT_EQ(snapshotWrites(p), std::vector<std::string>(SNAPSHOT_KEYS.begin(), SNAPSHOT_KEYS.end()));
    EXPECT_EQ(p.uiOps().back(), "Cancel");
    EXPECT_EQ(p.main->sceneId(), SceneId::Selection);
    EXPECT_FALSE(p.main->isGaming);
    ASSERT_TRUE(GamePlay::gs().hasSnapshot());

    p.main->selectedLevel = 0;        // as the selection scene's entry leaves it
    LevelManager::setLevelModeId(3);  // another puzzle was looked at since
    // The second argument asks for the saved game to be resumed. The puzzle then comes from the
    // snapshot and not from the two choices changed above.
    game = p.enter(1, true);
    ASSERT_NE(game, nullptr);
    // The request to load is used up by the resume, so a later entry starts the puzzle normally.
    EXPECT_FALSE(p.main->doLoad);
    EXPECT_EQ(p.main->selectedLevel, 1);
    EXPECT_EQ(game->movementNum, 3);
    EXPECT_EQ(p.text("movementNumTxt"), "Moves:3");
    EXPECT_EQ(p.text("levelNumTxt"), "Puzzle 2");
    EXPECT_EQ(LevelManager::levelModeId(), 2) << "the resumed puzzle is the current choice";
    EXPECT_EQ(LevelManager::levelId(), 1);
    EXPECT_EQ(GamePlay::cell(game->findBlock("11")), std::make_pair(3, 5));
    EXPECT_EQ(GamePlay::cell(game->findBlock("70")), std::make_pair(0, 2));
    EXPECT_EQ(GamePlay::cell(game->findBlock("41")), std::make_pair(5, 3));
    EXPECT_FALSE(GamePlay::gs().hasSnapshot()) << "a snapshot is used once";
    EXPECT_FALSE(game->answer()->isOn());
    p.ready();
    p.drag(game->findBlock("11"), -1, 0);
    EXPECT_EQ(game->movementNum, 4) << "the counter goes on from the saved count";
    // Replay after a resume goes back to the puzzle's own starting cells, not to the cells the
    // game was resumed with.
    ASSERT_TRUE(p.h.tap("@refreshLevelBtn"));
    p.h.wait(GameScene::REFRESH_SLIDE_MS + 100);
    EXPECT_EQ(GamePlay::cell(game->findBlock("11")), std::make_pair(0, 5));
    EXPECT_EQ(GamePlay::cell(game->findBlock("70")), std::make_pair(2, 2));
    EXPECT_EQ(GamePlay::cell(game->findBlock("41")), std::make_pair(5, 0));
    EXPECT_EQ(GamePlay::lm().levelInfoArray, GamePlay::lm().levelInfoOf(1).levelInfoArray);
}

TEST(GameScene, ADamagedSnapshotLaysThePuzzleOutAfresh) {
    GamePlay p(shortSet());
    // The snapshot is put together by hand: a valid level and a valid grid, but an empty id list,
    // so the cells cannot be matched to blocks.
    GamePlay::gs().setSelectedLevel(1);
    GamePlay::gs().setBlockInfo(kindGridToValue(GamePlay::lm().levelInfoOf(1).levelInfoArray));
    GamePlay::gs().setBlockInfoID(rt::Value::newArray());  // no ids
    GameScene* game = p.enter(1, true);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->blocks().size(), 3u);
    EXPECT_EQ(GamePlay::cell(game->findBlock("70")), std::make_pair(2, 2));
    // Nothing of the damaged snapshot may show: blocks and counter are those of a new game, and
    // the snapshot is dropped so that it is not tried again.
    EXPECT_EQ(game->movementNum, 0);
    EXPECT_FALSE(GamePlay::gs().hasSnapshot());
}

TEST(GameScene, TheBackKeyIsSafeAtEveryMoment) {
    struct Case {
        const char* when;
        std::function<void(GamePlay&)> reach;
        bool saved;
    };
    // The 220 ms of the first case fall between the buttons at 200 and the start of the puzzle at
    // 250, so there is no game to save yet. An open hint dialog is still play, as nothing has been
    // bought, and the game is saved. After a clear the play is over, so the result pause saves
    // nothing.
    const Case cases[] = {
        {"during the set-up",
         [](GamePlay& p) {
             p.main->selectedLevel = 0;
             p.main->toScene(SceneId::Game);
             p.h.frames(1);
             p.h.wait(220);
         },
         false},
        {"during play",
         [](GamePlay& p) {
             p.enter(0);
             p.ready();
             p.drag(p.game()->findBlock("11"), 1, 0);
         },
         true},
        {"with the hint dialog open",
         [](GamePlay& p) {
             p.enter(0);
             p.ready();
             p.h.tap("@autoBtn");
             p.h.tap("@coinBtn");  // the coin explanation on top of everything
             EXPECT_NE(p.h.findAny("des1_title"), nullptr);
         },
         true},
        {"during the result pause",
         [](GamePlay& p) {
             p.enter(0);
             p.ready();
             clearWith(p, 1);
             p.h.frames(2);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        GamePlay p(shortSet());
        c.reach(p);
        // A weak reference does not keep the scene alive, so it expires only when everything else
        // has let go of it, including timers and listeners.
        std::weak_ptr<const void> scene = p.game()->lifetime().token();
        // The cases that reach play have already logged the start page, so only pages added after
        // the back key are looked at.
        const std::size_t pagesBefore = p.pages().size();
        p.h.key("back");
        EXPECT_EQ(StateMgr::instance().screenSt(), "selectQ");
        EXPECT_EQ(p.main->sceneId(), SceneId::Selection);
        EXPECT_EQ(GamePlay::gs().hasSnapshot(), c.saved);
        EXPECT_FALSE(GamePlay::lm().gameOptions_bStepByStep());
        // Long enough for a set-up step, a result pause or a slide left running to show itself
        // after the scene is gone.
        p.h.wait(3000);
        EXPECT_TRUE(scene.expired()) << "nothing keeps the scene";
        EXPECT_EQ(p.h.findAny("resultScreen"), nullptr);
        EXPECT_EQ(p.h.findAny("window"), nullptr) << "no dialog left over";
        EXPECT_EQ(p.h.findAny("des1_title"), nullptr);
        for (std::size_t i = pagesBefore; i < p.pages().size(); ++i)
            EXPECT_NE(p.pages()[i], "/START_GAME") << "no set-up step after leaving";
    }
}

TEST(GameScene, TheResultFollowsOnTheSeventhFrameWithTheClearsFigures) {
    Coins coins;
    // Differs from the default of 100, so the result screen must have asked the account for it.
    coins.balance = 150;
    GamePlay p(shortSet(&coins));
    LevelManager::setLevelModeId(3);
    p.main->stageNum = 3;
    GameScene* game = p.enter(0);
    p.ready();
    clearWith(p, 1);  // the clear comes on the frame the snap ends
    ASSERT_TRUE(game->cleared());
    // The check comes before each of the six frames of the pause, and one more frame after the
    // loop brings the result: the seventh.
    for (int frame = 1; frame <= GameScene::RESULT_PAUSE_FRAMES; ++frame) {
        EXPECT_EQ(game->resultScreen(), nullptr) << frame;
        p.h.frames(1);
    }
    p.h.frames(1);
    rt::Sprite* result = game->resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(StateMgr::instance().screenSt(), "result");
    EXPECT_EQ(p.pages().back(), "/RESULT");
    EXPECT_EQ(game->blockContainer()->parent(), nullptr);
    auto line = [&](const char* name) { return result->findAs<rt::TextField>(name)->text(); };
    auto shown = [&](const char* name) { return result->findByName(name)->visible(); };
    EXPECT_EQ(line("levelTxt"), "Puzzle 3");
    EXPECT_EQ(line("movementTxt"), "Moves:1");
    EXPECT_EQ(line("score"), "Score:10x1.3=13");
    EXPECT_EQ(line("solvedNum"), "Solved:1");
    EXPECT_EQ(line("coinState"), "Coin:150");
    // A first clear in one move earns all three stars, and each new star pays one coin.
    EXPECT_EQ(line("getCoin"), "Get3 coin!");
    EXPECT_TRUE(shown("score") && shown("mcs") && shown("star3"));
    EXPECT_FALSE(shown("highScore") || shown("totalScore"));
    EXPECT_EQ(result->findByName("nextButton")->alpha(), 1);
    // The clear is the last usage record at this point. Its score of 13 is the 10 x 1.3 of the
    // score line, and the total stays at 150 because the test's account does not add what is
    // posted.
    const rt::Value clear = p.records("usage").back();
    EXPECT_EQ(clear["event"].asText(), "LevelClear");
    EXPECT_EQ(clear["params"]["score"].asInt(), 13);
    EXPECT_EQ(clear["params"]["get_coin"].asInt(), 3);
    EXPECT_EQ(clear["params"]["total_coin"].asInt(), 150);
    EXPECT_EQ(LevelManager::get_lastModeId("c"), 3);

    ASSERT_TRUE(p.h.tap("@nextButton"));
    EXPECT_EQ(StateMgr::instance().screenSt(), "selectQ") << "next leads to the puzzle list";
    EXPECT_EQ(p.main->sceneId(), SceneId::Selection);
}

TEST(GameScene, TheResultOfTheLastPuzzleHasNoNextAndTheBackKeyGoesHome) {
    GamePlay p(shortSet());
    GameScene* game = p.enter(2);
    p.ready();
    clearWith(p, 1);
    p.h.frames(GameScene::RESULT_PAUSE_FRAMES + 1);
    rt::Sprite* result = game->resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->findByName("nextButton")->alpha(), GameScene::BUTTON_OFF_ALPHA);
    // The outcome of the tap is left unchecked, since the button is switched off; what counts is
    // that the screen stays the same.
    p.h.tap("@nextButton");
    EXPECT_EQ(StateMgr::instance().screenSt(), "result") << "next is inert on the last puzzle";
    // From the result the back key leads home, whereas during play it leads to the puzzle list.
    p.h.key("back");
    EXPECT_EQ(p.main->sceneId(), SceneId::Home);
}

TEST(GameScene, RelaxModeKeepsTheBestButShowsNoStarsAndPaysNothing) {
    Coins coins;
    GamePlay p(shortSet(&coins));
    // Relax mode has to be chosen before entering, because the scene decides while it is set up
    // whether to show the best.
    LevelManager::setLevelMode("r");
    GameScene* game = p.enter(0);
    EXPECT_FALSE(p.control("bestTxt")->visible());
    p.ready();
    clearWith(p, 1);
    p.h.frames(GameScene::RESULT_PAUSE_FRAMES + 1);
    // The same clear in challenge mode would give three stars and three coins. Here only the move
    // count is kept, both in memory and in the stored array.
    EXPECT_EQ(GamePlay::lm().getMoveStepNum(0), 1);
    EXPECT_EQ(GamePlay::gs().moveScoreArray().at(0), 1);
    EXPECT_TRUE(coins.posted.empty());
    EXPECT_EQ(game->starNum, 0);
    rt::Sprite* result = game->resultScreen();
    ASSERT_NE(result, nullptr);
    for (const char* hidden : {"star1", "star2", "star3", "score", "highScore", "totalScore", "mcs", "mcsbg"})
        EXPECT_FALSE(result->findByName(hidden)->visible()) << hidden;
    EXPECT_EQ(result->findAs<rt::TextField>("getCoin")->text(), "Get0 coin!");
}

TEST(GameScene, EveryStarIsPaidOnceAndOnlyABetterClearChangesTheBest) {
    struct Case {
        int moves;
        int best, stars;
        std::vector<std::string> paid;  // this clear's coin changes
        int storedScore;
    };
    // Minimum 1, thresholds 1_3_5.
    const Case cases[] = {
        {5, 5, 1, {"get_star1"}, 6},  {3, 3, 2, {"get_star1"}, 8}, {3, 3, 2, {}, 8}, {7, 3, 2, {}, 8},
        {1, 1, 3, {"get_star1"}, 10},
    };
    Coins coins;
    // One game and one store serve all the cases, so each builds on the last. Five moves earn one
    // star, three earn a second, and repeating three pays nothing. Seven moves change neither
    // best, stars nor score. One move then adds the third star. The stored scores 6, 8 and 10 are
    // 10 less the moves above the minimum of 1.
    GamePlay p(shortSet(&coins));
    for (const Case& c : cases) {
        SCOPED_TRACE("clear in " + std::to_string(c.moves));
        // Only the account's log is emptied, so paid lists what this clear earned while the stars
        // already won stay stored.
        coins.posted.clear();
        GameScene* game = p.enter(0);
        p.ready();
        clearWith(p, c.moves);
        ASSERT_TRUE(game->cleared());
        EXPECT_EQ(game->movementNum, c.moves);
        EXPECT_EQ(GamePlay::lm().getMoveStepNum(0), c.best);
        EXPECT_EQ(game->starNum, c.stars);
        EXPECT_EQ(coins.posted, c.paid);
        EXPECT_EQ(game->difCoin, static_cast<int>(c.paid.size()));
        EXPECT_EQ(GamePlay::gs().stageScoreArray().at(0), c.storedScore);
        EXPECT_EQ(GamePlay::gs().getCoinArray().at(0), c.stars);
        EXPECT_EQ(p.text("bestTxt"), "Best:" + std::to_string(c.best));
        // The stars show the best result so far: after the clear in seven moves, the two won
        // earlier are still lit.
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(p.control("star" + std::to_string(i))->visible(), i <= c.stars);
    }
}

TEST(GameScene, GoingToTheBackgroundSavesOnlyDuringPlay) {
    GamePlay p(shortSet());
    GameScene* game = p.enter(0);
    p.ready();
    p.drag(game->findBlock("11"), 1, 0);
    p.main->onDeactivate();
    EXPECT_TRUE(GamePlay::gs().hasSnapshot());
    // The snapshot just saved has to go, or the last check would find it and not tell whether the
    // clear had stopped the saving.
    GamePlay::gs().discardSnapshot();
    clearWith(p, 1);
    p.main->onDeactivate();
    EXPECT_FALSE(GamePlay::gs().hasSnapshot()) << "nothing to save after the clear";
}

}  // namespace
