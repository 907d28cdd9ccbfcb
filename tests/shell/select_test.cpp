// The selection scene over the shipped puzzle set: the three lists and their labels, the
// buttons by screen state, the back key stepping back, the marks of the puzzle list, a
// locked puzzle's offer, an open one started, the return from a game to the same group,
// the resume button, kept progress, damaged stored numbers and a broken list artwork.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/DisplayText.h"
#include "runtime/Files.h"
#include "runtime/Image.h"
#include "runtime/Store.h"
#include "shell/GameScene.h"
#include "shell/ButtonList.h"
#include "shell/MainController.h"
#include "shell/ScriptedPlay.h"
#include "shell/ScrollPan.h"
#include "shell/base/StateMgr.h"
#include "tests/shell/ScreenRun.h"
#include "tests/shell/TestSupport.h"

namespace {

using screentest::ScreenRun;

// Looks at the object's own visible flag, and a name that is not in the layer counts as not shown.
// An EXPECT_FALSE on it therefore does not prove that the object exists.
bool shown(const SelectionScene& s, const char* name) {
    rt::DisplayObject* o = s.layer()->getChildByName(name);
    return o && o->visible();
}

// Visibility of the marks of the puzzle entry clip as drawn for entry i.
std::string marks(SelectionScene& s, int i) {
    // All entries are drawn through one shared clip, so it has to be drawn for entry i right
    // before its marks are read. The answer thus follows the records as they are now, not the
    // picture the list was built with. Names come out in the order of the loop below, for example
    // "lockMc starBg".
    s.drawPuzzleEntry(i);
    std::string out;
    for (const char* name : {"lockMc", "checkMc", "star1", "star2", "star3", "starBg"}) {
        rt::DisplayObject* o = s.selectLevel()->getChildByName(name);
        if (o && o->visible()) out += std::string(out.empty() ? "" : " ") + name;
    }
    return out;
}

TEST(Selection, ChallengeListsElevenLevelsAndGroupsOfFifty) {
    ScreenRun r;
    r.h().tapNamed("challengeButton");
    r.h().wait(600);
    ASSERT_NE(r.selection(), nullptr);
    EXPECT_EQ(r.screenSt(), "selectEasy");
    const std::vector<std::string> levels = {"Tutorial", "Level1", "Level2", "Level3", "Level4", "Level5",
                                             "Level6",   "Level7", "Level8", "Level9", "Level10"};
    EXPECT_EQ(r.selection()->entryLabels(), levels);
    EXPECT_EQ(r.selection()->scrollPanEasy()->buttonList()->buttons().size(), 11u);
    EXPECT_EQ(r.run.main->stageNum, 0);

    ASSERT_TRUE(r.tapEntry(1));
    EXPECT_EQ(r.screenSt(), "selectSubdiv");
    EXPECT_EQ(LevelManager::levelEasy(), 1);
    const auto& groups = r.selection()->entryLabels();
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[0], "Puzzle6--55") << "challenge numbering: the tutorial's five come first";
    EXPECT_EQ(groups[1], "Puzzle56--105");
    // The last group is compared with the records rather than with fixed numbers, so the check
    // does not depend on how many puzzles the level holds.
    std::vector<SubdivRecord> records = LevelManager::instance().subdivAr();
    EXPECT_EQ(groups.back(), "Puzzle" + std::to_string(records.back().id0) + "--" + std::to_string(records.back().id2));

    ASSERT_TRUE(r.tapEntry(0));
    EXPECT_EQ(r.screenSt(), "selectQ");
    // The number was 0 at the level list and is 1 once level 1's puzzles are listed.
    EXPECT_EQ(r.run.main->stageNum, 1);
    const auto& puzzles = r.selection()->entryLabels();
    // A full group: 6 to 55 are fifty puzzles, and the next group starts at 56.
    ASSERT_EQ(puzzles.size(), 50u);
    EXPECT_EQ(puzzles[0], "Puzzle6");
    EXPECT_EQ(puzzles[49], "Puzzle55");
}

TEST(Selection, RelaxListsEightLevelsWithoutStarsOrLocks) {
    ScreenRun r;
    r.h().tapNamed("relaxButton");
    r.h().wait(600);
    EXPECT_EQ(r.selection()->entryLabels(), (std::vector<std::string>{"Tutorial", "Level1", "Level2", "Level3",
                                                                      "Level4", "Level5", "Level6", "Level7"}));
    r.tapEntry(0);
    r.h().wait(100);
    EXPECT_EQ(r.selection()->entryLabels()[0], "Puzzle1--5");
    r.tapEntry(0);
    r.h().wait(100);
    LevelManager& lm = LevelManager::instance();
    int solvedId = lm.get_id("r", 0, 0, 2);
    // The minimum count would earn three stars in challenge mode, as the marks test below shows.
    // That no star appears here is thus due to the mode and not to a poor result.
    lm.setMoveStepNum(solvedId, lm.minMovesOf(solvedId));
    SelectionScene& s = *r.selection();
    EXPECT_EQ(marks(s, 0), "");
    EXPECT_EQ(marks(s, 2), "checkMc") << "solved shows, stars and locks do not";
    // An unsolved entry well past the solved one, which would carry a lock in challenge mode.
    EXPECT_EQ(marks(s, 4), "");
}

TEST(Selection, ButtonsByStateAndTheBackKeyWalksBackToHome) {
    ScreenRun r;
    r.toPuzzleList("challengeButton", 2, 1);
    // One scene serves all three lists, so this pointer stays good through the two back steps. The
    // third press leaves the scene, and it is not used after that.
    SelectionScene* s = r.selection();
    ASSERT_EQ(r.screenSt(), "selectQ");
    EXPECT_TRUE(shown(*s, "stageGoTopBtn") && shown(*s, "stageLevelBtn") && shown(*s, "stageGroupBtn"));
    EXPECT_TRUE(shown(*s, "savePointBtn"));
    for (const char* name : {"textPager", "previousPageBtn", "nextPageBtn"}) EXPECT_FALSE(shown(*s, name)) << name;

    struct Step {
        const char* state;
        bool level, group;
    };
    // Each back press goes up one list, and a list offers only the buttons that lead further up:
    // the groups offer the level button, the levels neither of the two. The resume button belongs
    // to the puzzle list alone.
    for (const Step& step : {Step{"selectSubdiv", true, false}, Step{"selectEasy", false, false}}) {
        r.run.main->services().keyBackSource().dispatchEvent("keyBack");
        r.h().wait(50);
        EXPECT_EQ(r.screenSt(), step.state);
        EXPECT_TRUE(shown(*s, "stageGoTopBtn"));
        EXPECT_EQ(shown(*s, "stageLevelBtn"), step.level) << step.state;
        EXPECT_EQ(shown(*s, "stageGroupBtn"), step.group) << step.state;
        EXPECT_FALSE(shown(*s, "savePointBtn"));
    }
    EXPECT_EQ(LevelManager::levelEasy(), 2) << "back keeps the level chosen";
    r.run.main->services().keyBackSource().dispatchEvent("keyBack");
    r.h().wait(100);
    EXPECT_EQ(r.screenSt(), "home");
    EXPECT_EQ(StateMgr::instance().screenCmd(), "null") << "the home entry takes the command back";
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Home);
    EXPECT_NE(r.h().find("challengeButton"), nullptr) << "a new home is built";
}

TEST(Selection, LevelAndGroupButtonsLeadBackAndHomeButtonLeavesTheScene) {
    ScreenRun r;
    r.toPuzzleList("challengeButton", 1, 0);
    ASSERT_TRUE(r.h().tapNamed("stageGroupBtn"));
    EXPECT_EQ(r.screenSt(), "selectSubdiv");
    ASSERT_TRUE(r.h().tapNamed("stageLevelBtn"));
    EXPECT_EQ(r.screenSt(), "selectEasy");
    EXPECT_EQ(r.selection()->scrollOutLine()->numChildren(), 3) << "one scroller at a time";
    ASSERT_TRUE(r.h().tapNamed("stageGoTopBtn"));
    // Pressed again at once, before any wait, the button must not respond, so the scene cannot be
    // left twice.
    EXPECT_FALSE(r.h().tapNamed("stageGoTopBtn"));
    r.h().wait(100);
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Home);
}

TEST(Selection, PuzzleMarksFollowTheRecords) {
    ScreenRun r;
    r.toPuzzleList("challengeButton", 1, 0);
    LevelManager& lm = LevelManager::instance();
    int first = lm.get_id("c", 1, 0, 0);
    SelectionScene& s = *r.selection();
    EXPECT_EQ(marks(s, 0), "starBg") << "the first of a group is always open";
    // In challenge mode an entry is locked until the one before it is cleared; nothing is cleared
    // yet, so entry 1 is closed.
    EXPECT_EQ(marks(s, 1), "lockMc starBg");

    lm.setMoveStepNum(first, lm.minMovesOf(first));
    // A clear is written here by hand in two parts: the move count behind the solved mark and the
    // stars, and the number of the furthest clear, which opens the next entry. Only one entry
    // opens at a time, so entry 2 stays locked.
    LevelManager::setLastModeId(lm.mapRecordOfLevel(first)->mode_level_id);
    EXPECT_EQ(marks(s, 0), "checkMc star1 star2 star3 starBg");
    EXPECT_EQ(marks(s, 1), "starBg") << "the next one opens";
    EXPECT_EQ(marks(s, 2), "lockMc starBg");

    // A clear far above the thresholds keeps the solved mark and no star.
    lm.setMoveStepNum(first, 500);
    EXPECT_EQ(marks(s, 0), "checkMc starBg");
}

TEST(Selection, ALockedPuzzleIsIgnoredAnOpenOneStartsTheGame) {
    ScreenRun r;
    r.toPuzzleList("challengeButton", 1, 0);
    int before = r.clicks();
    // True here means only that the entry was there to be tapped. That the tap was ignored shows
    // in the unchanged state and click count below.
    ASSERT_TRUE(r.tapEntry(3));
    EXPECT_EQ(r.screenSt(), "selectQ");
    EXPECT_EQ(r.clicks(), before);
    EXPECT_NE(r.selection()->scrollPanLevelId(), nullptr);

    ASSERT_TRUE(r.tapEntry(0));
    LevelManager& lm = LevelManager::instance();
    int first = lm.get_id("c", 1, 0, 0);
    EXPECT_EQ(r.run.main->selectedLevel, first);
    EXPECT_EQ(LevelManager::levelId(), first);
    // Challenge numbering again: five tutorial puzzles come first, so the first puzzle of level 1
    // is number 6.
    EXPECT_EQ(LevelManager::levelModeId(), 6);
    EXPECT_TRUE(lm.bWaitFLogBegin);
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Game);
    bool logged = false;
    // Other events are logged as well, so the whole record is searched for one that matches
    // instead of looking at a fixed position.
    for (const rt::Value& u : r.run.records("usage"))
        logged = logged || (u["event"].asText() == "UiOp" && u["params"]["op"].asText() == "LevelSelect");
    EXPECT_TRUE(logged);
}

TEST(Selection, ReturnFromAGameShowsTheSameGroupWithTheMarksUpdated) {
    ScreenRun r;
    r.toPuzzleList("challengeButton", 1, 1);
    ASSERT_TRUE(r.tapEntry(0));
    ASSERT_EQ(r.run.main->sceneId(), SceneId::Game);
    LevelManager& lm = LevelManager::instance();
    int played = lm.get_id("c", 1, 1, 0);
    // Stands in for playing the puzzle: the same two values as in the marks test, written while
    // the game scene is up.
    lm.setMoveStepNum(played, lm.minMovesOf(played));
    LevelManager::setLastModeId(lm.mapRecordOfLevel(played)->mode_level_id);

    // State and command are both set before the scene changes, because the new selection scene
    // reads them to decide what to open: the puzzle list instead of the levels, and only after a
    // wait.
    StateMgr::instance().setScreenSt(StateMgr::SCRN_ST_SEL_Q);
    StateMgr::instance().setScreenCmd(StateMgr::SCRN_CMD_WAIT);
    r.run.main->prevScene();
    // Together with the next wait this places the building of the list between 300 and 450 ms
    // after the return. Tests that come back from a game must wait longer than that before they
    // read the list.
    r.h().wait(300);
    EXPECT_EQ(r.selection()->scrollPanLevelId(), nullptr) << "not before the records are in step";
    r.h().wait(150);
    // Fetched again, since the return builds a new scene and the pointer from before the game is
    // no longer the one on show.
    SelectionScene& s = *r.selection();
    ASSERT_NE(s.scrollPanLevelId(), nullptr);
    // The scene went straight to the puzzles and did not build the level list on the way.
    EXPECT_EQ(s.scrollPanEasy(), nullptr);
    EXPECT_EQ(StateMgr::instance().screenCmd(), "null");
    // The second group of level 1: 6 + 50 = 56.
    EXPECT_EQ(s.entryLabels()[0], "Puzzle56");
    EXPECT_EQ(marks(s, 0), "checkMc star1 star2 star3 starBg");
    EXPECT_EQ(marks(s, 1), "starBg");
}

TEST(Selection, EmptyLevelShowsItsFrameTitleAndButtons) {
    ScreenRun r;
    r.toPuzzleList("relaxButton", 1, 0);
    LevelManager::setLevelEasy(9);  // relax mode ends at level 7
    // Goes up to the groups, which are now looked up for level 9. Relax mode has levels 0 to 7, so
    // there are none to list.
    r.h().tapNamed("stageGroupBtn");
    EXPECT_TRUE(r.selection()->entryLabels().empty());
    // Called directly because an empty group list has no entry to tap. The scroller is still made,
    // only without a list in it, so the buttons and the back key have to work with a null
    // buttonList().
    r.selection()->showLevelIdSel();
    SelectionScene& s = *r.selection();
    EXPECT_EQ(r.screenSt(), "selectQ");
    ASSERT_NE(s.scrollPanLevelId(), nullptr);
    EXPECT_EQ(s.scrollPanLevelId()->buttonList(), nullptr);
    EXPECT_TRUE(shown(s, "stageGroupBtn"));
    r.run.main->services().keyBackSource().dispatchEvent("keyBack");
    EXPECT_EQ(r.screenSt(), "selectSubdiv");
}

TEST(Selection, ResumeButtonOnlyWithASavedGameOfTheMode) {
    ScreenRun r;
    r.toPuzzleList("challengeButton", 1, 0);
    EXPECT_FALSE(r.selection()->canResume());
    EXPECT_EQ(r.selection()->layer()->getChildByName("savePointBtn")->alpha(), SelectionScene::DISABLED_ALPHA);
    // The tap is not asserted: what counts is that the dimmed button does not leave the scene.
    r.h().tapNamed("savePointBtn");
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Selection);

    LevelManager& lm = LevelManager::instance();
    int relaxId = lm.get_id("r", 1, 0, 3);
    int challengeId = lm.get_id("c", 1, 0, 2);
    Snapshot snap;
    snap.movementNum = 3;
    // The blocks come from the same puzzle as selectedLevel, so the mode is the only reason left
    // to refuse this saved game.
    snap.blockInfo = lm.levelInfoOf(relaxId).levelInfoArray;
    snap.selectedLevel = relaxId;
    ASSERT_TRUE(GameStorage::instance().saveSnapshot(snap));
    EXPECT_FALSE(r.selection()->canResume()) << "a relax game is not resumed from the challenge lists";

    snap.selectedLevel = challengeId;
    snap.blockInfo = lm.levelInfoOf(challengeId).levelInfoArray;
    ASSERT_TRUE(GameStorage::instance().saveSnapshot(snap));
    // canResume() answers from the store at once, but the button is checked as drawn, so the test
    // goes up to the groups and opens the puzzle list anew.
    r.h().tapNamed("stageGroupBtn");
    r.tapEntry(0);
    EXPECT_EQ(r.selection()->layer()->getChildByName("savePointBtn")->alpha(), 1);
    ASSERT_TRUE(r.h().tapNamed("savePointBtn"));
    EXPECT_TRUE(r.run.main->doLoad);
    // No puzzle entry was tapped in this test, so the level can only come from the saved game.
    // doLoad sets this start apart from a fresh one.
    EXPECT_EQ(r.run.main->selectedLevel, challengeId);
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Game);
}

TEST(Selection, FreshInstallPlaysTheFirstChallengePuzzleAndComesBackWithItsMarks) {
    // True asks for a first run after installation, which opens on the how-to screen instead of
    // home.
    ScreenRun r(true);
    ASSERT_EQ(r.screenSt(), "how_to");
    ASSERT_TRUE(r.h().tapNamed("playBtn"));
    r.h().frames(2);
    ASSERT_EQ(r.screenSt(), "home");
    EXPECT_EQ(r.h().find("startButton"), nullptr) << "no Continue before a puzzle has been chosen";
    r.toPuzzleList("challengeButton", 1, 0);
    ASSERT_EQ(r.selection()->entryLabels()[0], "Puzzle6");
    LevelManager& lm = LevelManager::instance();
    const int first = lm.get_id("c", 1, 0, 0);
    ASSERT_TRUE(r.tapEntry(0));
    GameScene* game = r.run.main->gameScene();
    ASSERT_NE(game, nullptr);

    ScriptedPlay player(*r.run.main, r.h().stage());
    // Plays on the scene that the tap has opened. The script uses the minimum number of moves,
    // which the moves line and the three stars below rely on.
    ScriptedPlay::Result play = player.playOnScene(*game, first);
    ASSERT_TRUE(play.ok()) << play.error;
    // One frame more than the pause, so the result screen has already been put up.
    r.h().frames(GameScene::RESULT_PAUSE_FRAMES + 1);
    ASSERT_EQ(r.screenSt(), "result");
    rt::Sprite* result = game->resultScreen();
    ASSERT_NE(result, nullptr);
    // A missing field and a hidden one both read "(hidden)", so a wrong name would show up as a
    // failed text comparison instead of a crash.
    auto line = [&](const char* name) {
        auto* t = result->findAs<rt::TextField>(name);
        return t && t->visibleOnStage() ? t->text() : std::string("(hidden)");
    };
    EXPECT_EQ(line("clearTxt"), "Solved");
    EXPECT_EQ(line("levelTxt"), "Puzzle 6");
    EXPECT_EQ(line("movementTxt"), "Moves:" + std::to_string(lm.minMovesOf(first)));
    // 10 times 1.1 gives the 11 shown.
    EXPECT_EQ(line("score"), "Score:10x1.1=11");
    EXPECT_EQ(line("solvedNum"), "Solved:1");
    EXPECT_EQ(line("getCoin"), "Get3 coin!");
    EXPECT_EQ(line("coinState"), "Coin:0");
    EXPECT_EQ(line("highScore"), "(hidden)");
    EXPECT_EQ(line("mcs"), "Method of calculating the Score");
    for (const char* star : {"star1", "star2", "star3"}) EXPECT_TRUE(result->findByName(star)->visibleOnStage());

    ASSERT_TRUE(r.h().tapNamed("nextButton"));
    // Longer than the up to 450 ms that the scene takes to build its list after a game.
    r.h().wait(500);
    ASSERT_EQ(r.run.main->sceneId(), SceneId::Selection);
    ASSERT_EQ(r.screenSt(), "selectQ");
    SelectionScene& s = *r.selection();
    EXPECT_EQ(s.entryLabels()[0], "Puzzle6");
    EXPECT_EQ(marks(s, 0), "checkMc star1 star2 star3 starBg");
    EXPECT_EQ(marks(s, 1), "starBg") << "puzzle 2 of the group is open";
    EXPECT_EQ(marks(s, 2), "lockMc starBg");
}

TEST(Selection, TheLastPuzzleOfTheDataEndsWithNextDimmedAndInert) {
    ScreenRun r;
    r.toPuzzleList("relaxButton", 1, 0);
    // Ids count from 0, so the last puzzle is the total less one. It belongs to relax mode, which
    // is why the relax list is opened first.
    const int last = LevelManager::instance().totalLevel() - 1;
    ScriptedPlay player(*r.run.main, r.h().stage());
    // Unlike playOnScene, this starts from the id alone; no entry has been tapped and no game
    // scene is up yet.
    ScriptedPlay::Result play = player.play(last);
    ASSERT_TRUE(play.ok()) << play.error;
    r.h().frames(GameScene::RESULT_PAUSE_FRAMES + 1);
    ASSERT_EQ(r.screenSt(), "result");
    rt::Sprite* result = r.run.main->gameScene()->resultScreen();
    EXPECT_EQ(result->findByName("nextButton")->alpha(), 0.3);
    // findByName is dereferenced without a check, so these parts have to exist in the result and
    // merely be hidden.
    for (const char* hidden : {"star1", "star2", "star3", "score", "mcs", "mcsbg"})
        EXPECT_FALSE(result->findByName(hidden)->visibleOnStage()) << hidden << " in relax mode";
    r.h().tapNamed("nextButton");
    r.h().wait(500);
    EXPECT_EQ(r.screenSt(), "result");
    r.run.main->services().keyBackSource().dispatchEvent("keyBack");
    r.h().wait(200);
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Home) << "the back key goes home as the home button does";
}

// Plays the entry i of the puzzle list on show to its clear and comes back to the list by
// the result's next button.
void clearEntry(ScreenRun& r, int i) {
    // Needs the puzzle list on show and entry i open. A failed ASSERT leaves only this helper and
    // not the test that called it, so the caller goes on with its next line.
    SelectionScene* s = r.selection();
    ASSERT_NE(s, nullptr);
    const std::string mode = LevelManager::levelMode();
    // Worked out before the tap from the mode, level and group chosen on the way to this list; i
    // is the position within the group.
    const int id = LevelManager::instance().get_id(mode, LevelManager::levelEasy(), LevelManager::levelSubdiv(), i);
    ASSERT_TRUE(r.tapEntry(i));
    GameScene* game = r.run.main->gameScene();
    ASSERT_NE(game, nullptr);
    ScriptedPlay player(*r.run.main, r.h().stage());
    ScriptedPlay::Result play = player.playOnScene(*game, id);
    ASSERT_TRUE(play.ok()) << play.error;
    r.h().frames(GameScene::RESULT_PAUSE_FRAMES + 1);
    ASSERT_TRUE(r.h().tapNamed("nextButton"));
    r.h().wait(500);
    ASSERT_EQ(r.screenSt(), "selectQ");
}

TEST(Selection, ReplayingAnEarlierPuzzleLeavesTheFurtherOnesOpen) {
    ScreenRun r;
    // Set before the lists are opened, so it already holds when the first puzzle starts.
    LevelManager::setSo_stepModeOver(true);
    r.toPuzzleList("challengeButton", 1, 0);
    ASSERT_EQ(r.selection()->entryLabels()[1], "Puzzle7");
    EXPECT_EQ(marks(*r.selection(), 1), "lockMc starBg");
    clearEntry(r, 0);  // puzzle 6
    EXPECT_EQ(marks(*r.selection(), 1), "starBg") << "puzzle 7 opens";

    // Puzzle 1, the first of the tutorial, played again.
    ASSERT_TRUE(r.h().tapNamed("stageLevelBtn"));
    // Entry 0 of the levels is the tutorial, and its only group holds puzzles 1 to 5.
    r.tapEntry(0);
    r.h().wait(100);
    r.tapEntry(0);
    r.h().wait(100);
    ASSERT_EQ(r.selection()->entryLabels()[0], "Puzzle1");
    clearEntry(r, 0);
    // Clearing puzzle 1 after puzzle 6 must leave 6 in place. If the latest clear simply replaced
    // it, the value would be 1 and puzzle 7 would be locked again.
    EXPECT_EQ(LevelManager::get_lastModeId("c"), 6) << "the furthest clear is kept";

    ASSERT_TRUE(r.h().tapNamed("stageLevelBtn"));
    r.tapEntry(1);
    r.h().wait(100);
    r.tapEntry(0);
    r.h().wait(100);
    ASSERT_EQ(r.selection()->entryLabels()[1], "Puzzle7");
    EXPECT_EQ(marks(*r.selection(), 1), "starBg") << "puzzle 7 is still open";
    // The marks only show how the entry is drawn; the tap proves that it can be started too.
    ASSERT_TRUE(r.tapEntry(1));
    EXPECT_EQ(r.run.main->sceneId(), SceneId::Game);
}

TEST(Selection, AGroupNumberOutOfRangeInTheStoreListsTheFirstGroup) {
    // A level store damaged to a group number far beyond any group: Continue, then back.
    gamerun::GameRun run(screentest::levelServices(), "", SLIDEOUT_APPDIR, [] {
        // Fills the stores before the game starts: a chosen level and puzzle, so that home offers
        // Continue, and then the damaged group number.
        GameStorage& gs = GameStorage::instance();
        gs.shareRecords(nullptr);
        gs.openSO();
        gs.openLevelSO();
        gs.setIs2ndRunAfterInstall(true);
        gs.setSo_stepModeOver(true);
        gs.setLevelMode("c");
        gs.setLevelEasy(1);
        gs.setLevelId(0);
        gs.setLevelModeId(1);
        rt::Store& level = rt::Store::open(GameStorage::LEVEL_SO_NAME);
        // Written past the setters and after them, so that none of them overwrites it. 2e9 still
        // fits a 32-bit int, so converting it does not reveal the damage; multiplied by a group
        // size of 50 it would no longer fit.
        level.set("levelSubdiv", 2e9);
        // Puts the value into the stored file, where the game finds it when it opens the level
        // store.
        level.flush();
    });
    run.h.wait(3500);
    ASSERT_TRUE(run.h.tapNamed("startButton"));
    run.h.wait(1000);
    ASSERT_EQ(run.main->sceneId(), SceneId::Game);
    // Leaves the game for the lists, which is where the stored group number is used to pick a
    // group.
    run.main->services().keyBackSource().dispatchEvent("keyBack");
    run.h.wait(600);
    ASSERT_EQ(run.main->sceneId(), SceneId::Selection);
    SelectionScene* s = run.main->selectionScene();
    ASSERT_NE(s->scrollPanLevelId(), nullptr);
    ASSERT_FALSE(s->entryLabels().empty());
    // An impossible group falls back to the first one, not to the nearest valid one at the end of
    // the level.
    EXPECT_EQ(s->entryLabels()[0], "Puzzle6") << "the first group of level 1";
    EXPECT_EQ(s->entryLabels().size(), 50u);
}

// A picture or layout that the player needs to read the screen stops the game with the
// install-fault message, as a broken table does, and the back key then leaves the app.
TEST(Selection, ABrokenListFrameOrLockMarkShowsTheInstallFault) {
    namespace fs = std::filesystem;
    struct Case {
        const char* file;
        const char* what;   // "missing", "garbled" or a layout line to drop
        const char* named;  // in the message
        // Left out in the entries that fail as soon as the lists open.
        bool game = false;  // read when a puzzle starts
    };
    // Missing and garbled are separate faults: a file that cannot be found, and one that is found
    // but cannot be read. In the layout case the file itself is fine and one part is gone, so the
    // message has to name the part.
    const Case cases[] = {
        {"assets/ui/lock.svg", "missing", "lock.svg"},
        {"assets/ui/lock.svg", "garbled", "lock.svg"},
        {"assets/ui/frame_select.svg", "missing", "frame_select.svg"},
        {"assets/ui/select_frame.xml", "garbled", "select_frame.xml"},
        {"assets/ui/entry_puzzle.xml", "lockMc", "lockMc"},
        {"assets/ui/block_7.svg", "missing", "block_7.svg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.what);
        // Each case damages a fresh copy of the app directory, so the shipped files stay whole and
        // only one fault is present at a time.
        shelltest::ScratchDir app("select-app");
        fs::copy(SLIDEOUT_APPDIR, app.str(), fs::copy_options::recursive);
        const fs::path file = fs::path(app.str()) / c.file;
        const std::string what = c.what;
        if (what == "missing") {
            fs::remove(file);
        } else if (what == "garbled") {
            // Cut off inside a tag, so it is malformed both as a picture and as a layout.
            app.write(c.file, "<svg><layout");
        } else {
            std::ifstream in(file);
            std::string kept, line;
            while (std::getline(in, line))
                if (line.find("\"" + what + "\"") == std::string::npos) kept += line + "\n";
            app.write(c.file, kept);
        }
        // A picture still cached from an earlier run would be used in place of the damaged file,
        // and the fault would not appear.
        rt::image::clearCache();
        {
            // The inner block ends this run before the cache is cleared and the app directory is
            // set back below.
            ScreenRun r(false, screentest::levelServices(), app.str());
            ASSERT_EQ(r.screenSt(), "home");
            if (c.game) {
                // The lists need no block pictures: the puzzle itself does.
                r.toPuzzleList("relaxButton", 1, 0);
                // Shows that the fault comes from starting the puzzle and not already from opening
                // the lists.
                ASSERT_FALSE(r.run.main->hasInstallFault());
                ASSERT_TRUE(r.tapEntry(0));
            } else {
                r.h().tapNamed("challengeButton");
            }
            r.h().wait(600);
            ASSERT_TRUE(r.run.main->hasInstallFault());
            EXPECT_NE(r.run.main->installFault().find(c.named), std::string::npos) << r.run.main->installFault();
            EXPECT_NE(r.h().find("installFault"), nullptr);
            // The scene may not exist at all after a fault, so a null selection counts as having
            // no list.
            EXPECT_EQ(r.selection() ? r.selection()->scrollPanEasy() : nullptr, nullptr) << "no list behind it";
            // The fault alone must not close the app; the message stays up until the back key is
            // pressed.
            EXPECT_FALSE(r.h().quitRequested());
            r.h().key("back");
            EXPECT_TRUE(r.h().quitRequested()) << "the back key leaves the app";
        }
        rt::image::clearCache();
        // The run used the scratch copy; the next case and later tests need the shipped directory
        // again.
        rt::files::setAppDir(SLIDEOUT_APPDIR);
    }
}

}  // namespace
