// The main controller after the start-up: home entries with their advertising and the
// version-up dialog, leaving the home by Continue, Challenge and Relax, the back key by
// screen state, the how-to scroll, and the app leaving and coming back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "core/GameStorage.h"
#include "runtime/AppLife.h"
#include "runtime/Sound.h"
#include "shell/GameScene.h"
#include "shell/HomeScene.h"
#include "shell/SelectionScene.h"
#include "tests/shell/GameRun.h"

namespace {

using gamerun::GameRun;

// Records the ad requests and home calls in one line, "showBack(0) banner(0,2) ...".
struct Trace {
    std::string text;
    // Entries are joined by one space with none in front, so the expected strings compare exactly.
    void operator()(const std::string& s) { text += (text.empty() ? "" : " ") + s; }
    // Hands over the text and leaves it empty, so each check covers just the calls made since the
    // previous take().
    std::string take() { return std::exchange(text, {}); }
};

// Wraps the real home screen and forwards every call to it. Only init and setHomeBtn are recorded,
// and each before it is forwarded, so requests made while the real init runs stand after "init" in
// the trace.
class TracedHome : public HomeScreenHandle {
public:
    TracedHome(std::unique_ptr<HomeScreenHandle> inner, Trace& trace) : inner_(std::move(inner)), trace_(trace) {}
    std::shared_ptr<rt::DisplayObject> holder() override { return inner_->holder(); }
    rt::EventDispatcher& home() override { return inner_->home(); }
    void init() override {
        trace_("init");
        inner_->init();
    }
    void setHomeBtn() override {
        trace_("setHomeBtn");
        inner_->setHomeBtn();
    }
    void removeWebIcons() override { inner_->removeWebIcons(); }
    rt::DisplayObject* muteButton() override { return inner_->muteButton(); }

private:
    std::unique_ptr<HomeScreenHandle> inner_;
    // Held by reference: the Trace must outlive the run that owns this home, which is why the
    // tests declare it before the GameRun.
    Trace& trace_;
};

// A version check that is finished from the start and has its dialog waiting. The has flag can be
// cleared through setHasDialog, and dlg stays shared with the test, so it can still be examined
// after the screen has removed it.
class DialogCheck : public UpdateCheckHandle {
public:
    bool isFinish() const override { return true; }
    bool hasDialog() const override { return has; }
    void setHasDialog(bool on) override { has = on; }
    std::shared_ptr<rt::DisplayObject> dialog() override { return dlg; }
    bool has = true;
    std::shared_ptr<rt::Sprite> dlg = std::make_shared<rt::Sprite>();
};

StartupServices traced(Trace& trace, bool lockFlag) {
    StartupServices s = StartupServices::standIns();
    // The name sits behind a shared pointer because the getter and the setter are separate
    // closures and are copied along with the services; all copies must see the same string.
    auto homeAd = std::make_shared<std::string>();
    s.lockFlag = [lockFlag] { return lockFlag; };
    s.homeAdName = [homeAd] { return *homeAd; };
    s.setHomeAdName = [homeAd, &trace](const std::string& v) {
        // Clearing a name that is already empty is not recorded. A "homeAdName()" in the trace
        // therefore means that a name was really there and has been used up.
        if (!v.empty() || !homeAd->empty()) trace("homeAdName(" + v + ")");
        *homeAd = v;
    };
    auto base = s.setRun1stHome;
    s.setRun1stHome = [base, &trace](bool v) {
        trace(std::string("run1stHome(") + (v ? "true" : "false") + ")");
        base(v);
    };
    s.setUseOpts = [&trace](bool v) { trace(std::string("useOpts(") + (v ? "true" : "false") + ")"); };
    s.setPrefer = [&trace](const std::string& p) { trace("prefer(" + p + ")"); };
    s.showBack = [&trace](int d) { trace("showBack(" + std::to_string(d) + ")"); };
    s.showMiddle = [&trace] { trace("showMiddle"); };
    s.showBannerRelation = [&trace](int size, int pos) {
        trace("banner(" + std::to_string(size) + "," + std::to_string(pos) + ")");
    };
    auto createHome = s.createHome;
    s.createHome = [createHome, &trace](MainController& m) -> std::unique_ptr<HomeScreenHandle> {
        return std::make_unique<TracedHome>(createHome(m), trace);
    };
    return s;
}

// A run whose installation has been run once: the splash leads to the home screen.
void ranBefore() { GameStorage::instance().setIs2ndRunAfterInstall(true); }

// Long enough for a scene's set-up timers to have run.
void settle(GameRun& run) { run.h.wait(1000); }

// 3500 ms takes the run past the splash. The ASSERT leaves only this function, so after a failed
// arrival the calling test still goes on and may report further errors.
void toHome(GameRun& run) {
    run.h.wait(3500);
    ASSERT_EQ(run.screenSt(), "home");
}

// Follows one run through its first arrival at the home and three returns from the selection. The
// first arrival alone clears the run1stHome flag; on a return the stored ad name decides: empty
// gives the back ad, "Result.Home.Button" the middle ad, any other name just the banner. A name
// that was set is cleared at the end of the entry.
TEST(MainController, HomeAdvertisingDependsOnHowTheHomeWasReached) {
    Trace trace;
    GameRun run(traced(trace, true), "", SLIDEOUT_APPDIR, ranBefore);
    toHome(run);
    EXPECT_EQ(trace.take(), "init useOpts(false) showBack(0) run1stHome(false) banner(0,2)");

    // Each pair holds the ad name left behind before the return and the full trace expected from
    // that return.
    const std::pair<const char*, const char*> returns[] = {
        {"", "init useOpts(false) showBack(0) banner(0,2)"},
        {"Result.Home.Button", "init useOpts(false) showMiddle banner(0,2) homeAdName()"},
        {"Other.Ad", "init banner(0,2) homeAdName()"},
    };
    for (auto [adName, expected] : returns) {
        SCOPED_TRACE(adName);
        ASSERT_TRUE(run.h.tap("@challengeButton"));
        settle(run);
        ASSERT_EQ(run.main->sceneId(), SceneId::Selection);
        run.main->services().setHomeAdName(adName);
        // Drops the entry written by the setHomeAdName call just above, along with anything
        // recorded on the way to the selection.
        trace.take();
        run.h.key("back");
        settle(run);
        ASSERT_EQ(run.screenSt(), "home");
        EXPECT_EQ(trace.take(), expected);
    }
}

// With the flag off the home is still initialised, but no advertising call follows, not even the
// banner.
TEST(MainController, NoHomeAdvertisingWhileTheBootFlagIsOff) {
    Trace trace;
    GameRun run(traced(trace, false), "", SLIDEOUT_APPDIR, ranBefore);
    toHome(run);
    EXPECT_EQ(trace.take(), "init");
}

TEST(MainController, VersionDialogComesBeforeTheHomeAndOnlyOnce) {
    Trace trace;
    StartupServices s = traced(trace, true);
    auto check = std::make_shared<DialogCheck>();
    // The same object is handed out on every call, so the flag cleared when the dialog closes is
    // still cleared at the second home entry. A fresh check each time would bring the dialog back.
    s.createCheckVersion = [check] { return check; };
    GameRun run(s, "", SLIDEOUT_APPDIR, ranBefore);
    toHome(run);
    EXPECT_EQ(check->dlg->parent(), run.main);
    EXPECT_EQ(trace.take(), "") << "no icon strip and no advertising while the dialog is up";

    // The close is handled inside this dispatch: the lines below look at the result without
    // letting any time pass.
    check->dlg->dispatchEvent(rt::ev::CLOSE);
    EXPECT_EQ(check->dlg->parent(), nullptr);
    EXPECT_FALSE(check->has);
    // This entry differs from a plain one: setHomeBtn is called, and the banner comes before the
    // back ad, which here has useOpts(true) and a preferred ad of its own.
    EXPECT_EQ(trace.take(),
              "init setHomeBtn banner(0,2) useOpts(true) prefer(backflip/interstitial) showBack(0) run1stHome(false)");

    ASSERT_TRUE(run.h.tap("@relaxButton"));
    settle(run);
    run.h.key("back");
    settle(run);
    EXPECT_EQ(check->dlg->parent(), nullptr);
    // Nothing was taken from the trace since the dialog closed, so this also shows that the tap on
    // Relax and the stay in the selection made no recorded request.
    EXPECT_EQ(trace.take(), "init useOpts(false) showBack(0) banner(0,2)");
}

TEST(MainController, ChallengeAndRelaxOpenTheSelectionAndComeBackWithoutTheStartUp) {
    const std::pair<const char*, const char*> modes[] = {{"challengeButton", "c"}, {"relaxButton", "r"}};
    for (auto [button, mode] : modes) {
        SCOPED_TRACE(button);
        // Counts the calls to loadUid, a step of the start-up, to show that coming back to the
        // home does not run the start-up again.
        int identityRuns = 0;
        StartupServices s = StartupServices::standIns();
        auto loadUid = s.loadUid;
        s.loadUid = [&, loadUid](StartupServices::Done d, StartupServices::Done failed) {
            ++identityRuns;
            return loadUid(d, failed);
        };
        GameRun run(s, "", SLIDEOUT_APPDIR, ranBefore);
        toHome(run);
        ASSERT_TRUE(run.h.tap(std::string("@") + button));
        // The scene id, the level mode and the removal of the home screen are in place as soon as
        // the tap returns. The screen state follows only after the set-up timers, hence the
        // settle() before it is checked.
        EXPECT_EQ(run.main->sceneId(), SceneId::Selection);
        EXPECT_EQ(GameStorage::instance().levelMode(), mode);
        EXPECT_EQ(run.main->home_scrn, nullptr);
        EXPECT_EQ(run.h.find(button), nullptr);
        settle(run);
        EXPECT_EQ(run.screenSt(), "selectEasy");

        run.h.key("back");
        settle(run);
        EXPECT_EQ(run.main->sceneId(), SceneId::Home);
        EXPECT_EQ(run.screenSt(), "home");
        EXPECT_EQ(StateMgr::instance().screenCmd(), "null") << "the home entry took the request";
        EXPECT_NE(run.h.find("challengeButton"), nullptr);
        // Together with settle() this makes 4000 ms since the back key, more than the 3500 ms the
        // first start needed, so a repeated splash or identity step would have shown itself by
        // now.
        run.h.wait(3000);
        EXPECT_EQ(identityRuns, 1);
        EXPECT_EQ(run.h.findAny("splash"), nullptr);
        auto pages = run.pages();
        EXPECT_EQ(pages.back(), "/HOME");
        EXPECT_EQ(std::count(pages.begin(), pages.end(), "/BOOT_APP"), 1);
        EXPECT_EQ(run.main->dropShadow.distance, 1) << "the drop shadow keeps its configured look";
    }
}

TEST(MainController, ContinueBringsTheRecordsInStepAndStartsTheLastPuzzle) {
    Trace trace;
    StartupServices s = StartupServices::standIns();
    s.loadSaveData = [&trace] { trace("loadSaveData"); };
    s.getContinueLevelId = [&trace] {
        trace("getContinue");
        return 7;
    };
    s.setWaitFLogBegin = [&trace](bool on) { trace(on ? "waitFLogBegin" : "noWait"); };
    GameRun run(s, "", SLIDEOUT_APPDIR, [] {
        ranBefore();
        GameStorage::instance().setLevelId(7);
    });
    toHome(run);
    ASSERT_TRUE(run.h.tap("@startButton"));
    // The order matters: the records are loaded before the level to continue is asked for, so the
    // answer can rest on current data.
    EXPECT_EQ(trace.take(), "loadSaveData getContinue waitFLogBegin");
    EXPECT_EQ(run.main->sceneId(), SceneId::Game);
    EXPECT_EQ(run.main->selectedLevel, 7);
    EXPECT_EQ(run.pages().back(), "/CONTINUE_SEL");
    EXPECT_EQ(run.records("usage").back()["params"]["op"].asText(), "LevelSelect");
    EXPECT_EQ(run.screenSt(), "home") << "the game scene sets up at the end of its first frame";
    run.h.frames(1);
    EXPECT_EQ(run.screenSt(), "game");
}

// Each case gets a run of its own, is brought to one screen state and receives a single back key.
// Splash and home ask the app to quit, the how-to screen only clicks, the selection returns to the
// home and the game returns to the selection.
TEST(MainController, BackKeyActsByScreenState) {
    struct Case {
        const char* state;
        std::function<void(GameRun&)> reach;
        bool quits;
        const char* after;
    };
    // Without ranBefore() the splash leads to the how-to screen, so waiting is enough to get
    // there.
    auto firstRun = [](GameRun& run) { run.h.wait(3500); };
    auto home = [](GameRun& run) { toHome(run); };
    auto selection = [](GameRun& run) {
        toHome(run);
        run.h.tap("@challengeButton");
        settle(run);
    };
    auto game = [](GameRun& run) {
        toHome(run);
        run.h.tap("@startButton");
        settle(run);
    };
    const Case cases[] = {
        {"splash", [](GameRun& run) { run.h.frames(3); }, true, "splash"},
        {"how_to", firstRun, false, "how_to"},
        {"home", home, true, "home"},
        {"selectEasy", selection, false, "home"},
        {"game", game, false, "selectQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The splash and how-to cases start as a fresh installation; the others need the
        // second-run flag to reach the home.
        bool first = std::string(c.state) == "how_to" || std::string(c.state) == "splash";
        GameRun run(StartupServices::standIns(), "", SLIDEOUT_APPDIR, [first] {
            if (!first) ranBefore();
            GameStorage::instance().setLevelId(3);
        });
        c.reach(run);
        ASSERT_EQ(run.screenSt(), c.state);
        // Taps on the way here may have played sounds; clearing them lets the how-to case count
        // exactly one click for the key itself.
        rt::SoundMixer::clearPlayed();
        run.h.key("back");
        settle(run);
        EXPECT_EQ(run.h.quitRequested(), c.quits);
        EXPECT_EQ(run.screenSt(), c.after);
        if (std::string(c.state) == "how_to") {
            ASSERT_EQ(rt::SoundMixer::played().size(), 1u);
            EXPECT_EQ(rt::SoundMixer::played()[0].name, "click");
        }
        if (std::string(c.state) == "game") {
            EXPECT_EQ(run.main->sceneId(), SceneId::Selection);
            EXPECT_EQ(StateMgr::instance().screenCmd(), "null") << "the selection scene took the request";
        }
    }
}

// The knob travels from 200 to 390, 190 in all, while the text moves up from 180 by at most
// panelHeight - 200. For a panel 580 high, a knob moved by 60 shifts the text by 60 / 190 * 380 =
// 120, to y = 60.
TEST(MainController, HowToTextFollowsTheFingerWithinTheKnobLimits) {
    GameRun run(StartupServices::standIns());
    run.h.wait(3500);
    ASSERT_EQ(run.screenSt(), "how_to");
    HomeScene* home = run.main->homeScene();
    double panelHeight = home->howToPlay()->height();
    // At 200 or less the text would have no distance to travel and the checks below would say
    // nothing about scrolling.
    ASSERT_GT(panelHeight, 200);

    // Up by 60: the knob goes down by 60 and the text up by its share.
    run.h.drag(150, 340, 150, 280, 500);
    EXPECT_DOUBLE_EQ(home->scroolPan()->y(), 260);
    EXPECT_NEAR(home->howToPlay()->y(), 180 - 60.0 / 190 * (panelHeight - 200), 1e-9);
    // Far beyond either end: the knob stops at 390, then at 200.
    run.h.drag(150, 400, 150, 0, 500);
    EXPECT_DOUBLE_EQ(home->scroolPan()->y(), 390);
    EXPECT_NEAR(home->howToPlay()->y(), 180 - (panelHeight - 200), 1e-9);
    run.h.drag(150, 0, 150, 470, 500);
    EXPECT_DOUBLE_EQ(home->scroolPan()->y(), 200);
    EXPECT_DOUBLE_EQ(home->howToPlay()->y(), 180);
    // A drag that starts on the play button scrolls and does not press it.
    run.h.drag(160, 448, 160, 400, 500);
    // The previous drag left the knob at 200, and this one covers 448 - 400 = 48.
    EXPECT_DOUBLE_EQ(home->scroolPan()->y(), 248);
    EXPECT_EQ(run.screenSt(), "how_to");
}

TEST(MainController, LeavingTheAppSilencesItAndComingBackRestoresTheChosenSound) {
    GameRun run(StartupServices::standIns(), "", SLIDEOUT_APPDIR, ranBefore);
    toHome(run);
    run.h.deactivate();
    EXPECT_EQ(rt::SoundMixer::volume(), 0);
    EXPECT_TRUE(run.main->isDeactivate);
    EXPECT_FALSE(StateMgr::instance().isActive());
    run.h.activate();
    EXPECT_EQ(rt::SoundMixer::volume(), 1);
    EXPECT_FALSE(run.main->isDeactivate);
    EXPECT_TRUE(StateMgr::instance().isActive());

    // The home's sound button switches the sound off on the press; it stays off on return.
    rt::DisplayObject* mute = run.main->home_scrn->muteButton();
    ASSERT_NE(mute, nullptr);
    // The press goes to the middle of the button's bounds, and the same point is used for the
    // release.
    rt::Rect b = mute->getBounds(nullptr);
    run.h.press(b.x + b.width / 2, b.y + b.height / 2);
    EXPECT_EQ(rt::SoundMixer::volume(), 0);
    run.h.release(b.x + b.width / 2, b.y + b.height / 2);
    run.h.deactivate();
    run.h.activate();
    // In the first half the return brought the volume back to 1. Here it must stay 0, so the
    // return has to follow the player's choice and not simply switch the sound on.
    EXPECT_EQ(rt::SoundMixer::volume(), 0);
}

}  // namespace
