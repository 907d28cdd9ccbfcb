/*
 * Checks the shell that stands between the game and the mediation manager: how it delays, adjusts
 * or drops ad requests, what the back key does on each screen, and when leaving the app turns into
 * a quit. Requests go in through the shell and are judged by the manager's tasks and the fake
 * adapters' logs, while keys and app switches go in through the AppLife singleton. The preference
 * flag and the exit flag live in the shell, so a test that loops over cases sets them anew in each
 * round.
 */
#include <gtest/gtest.h>

#include "runtime/AppLife.h"
#include "tests/ads/AdsFixture.h"

namespace {

class ShellTest : public AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        manager().configPlatforms(net.items());
        shell().adManager = &manager();
        shell().initAppMonitor();
        shell().addEventListener(AdShell::KEY_BACK_EVENT, [this](rt::Event&) { ++keyBacks; });
        net.clear();
    }
    // Presses the back key; true when the platform's own action (quitting) was left to run.
    bool back() { return rt::AppLife::instance().pressBack(); }
    void onScreen(const char* state) { enterScreen(state); }

    FakeNetworks net;
    int keyBacks = 0;
};

TEST_F(ShellTest, BackAndMiddleReachTheMediationAfterTheirDelayExitAtOnce) {
    shell().useOpts = true;
    manager().opts.prefer = "backflip/interstitial";
    // The 5000 passed here does not stretch the wait: the request still reaches the manager after
    // 100 ms.
    shell().showBack(5000);
    wait(99);
    EXPECT_FALSE(manager().get_isTask("BACK"));
    // The preference has to outlast the delay, because the manager reads it only when the request
    // arrives.
    EXPECT_TRUE(shell().useOpts);
    wait(1);
    EXPECT_TRUE(manager().get_isTask2("BACK", manager().findAdItemByName_AdType("backflip/interstitial", "BACK")));
    EXPECT_FALSE(shell().useOpts);

    int ran = 0;
    // The callback is parked in the manager's generic slot and runs at a full-screen end, not when
    // the request is made.
    shell().showMiddle([&] { ++ran; });
    wait(100);
    EXPECT_TRUE(manager().get_isTask("MIDDLE"));
    EXPECT_TRUE(manager().cbs.generic);

    shell().useOpts = true;
    // No wait follows: the exit request must have its task by the time the call returns. It also
    // drops the preference, which would otherwise leak into the next request.
    shell().showExit();
    EXPECT_TRUE(manager().get_isTask2("EXIT", manager().findAdItemByName_AdType("bead/interstitial", "EXIT")));
    EXPECT_FALSE(shell().useOpts);
    // A Bead ad ends with no event: the callback waits for a later full-screen end.
    wait(500);
    EXPECT_EQ(ran, 0);
    net.mopub.send(AdEvent::onInterstitialClosed, "MIDDLE");
    EXPECT_EQ(ran, 1);
}

TEST_F(ShellTest, BannerPositionIsClampedAndClearsThePreference) {
    // Positions are held to the range 1 to 9, so 0 and -3 both become 1 and 12 becomes 9.
    const std::pair<int, const char*> cases[] = {
        {0, "showBanner:1"}, {-3, "showBanner:1"}, {5, "showBanner:5"}, {12, "showBanner:9"}};
    for (auto [position, call] : cases) {
        // The first two cases expect the same call; without emptying the log the second would pass
        // on the first one's entry.
        net.clear();
        shell().useOpts = true;
        shell().showBannerRelation(0, position);
        EXPECT_TRUE(net.mopub.has(call)) << position;
        EXPECT_FALSE(shell().useOpts);
    }
    shell().showBannerAbsolute(0, 7, 9);
    EXPECT_TRUE(net.mopub.has("showBannerAbs:7,9"));
    shell().hideBanner();
    EXPECT_TRUE(net.mopub.has("hideBanner"));
}

TEST_F(ShellTest, BootFlagOffDropsEveryRequestAndBackOnHomeQuitsPlainly) {
    // The fixture's boot flag: while it is off, the shell lets no request through, not even the
    // call to hide a banner.
    lock = false;
    shell().showBack();
    shell().showMiddle();
    shell().showExit();
    shell().showBannerRelation(0, 2);
    shell().showBannerAbsolute(0, 1, 1);
    shell().hideBanner();
    // Well past both the 100 ms request delay and the 500 ms show delay, so anything merely
    // postponed would have surfaced.
    wait(1000);
    for (const char* t : {"BACK", "MIDDLE", "EXIT"}) EXPECT_FALSE(manager().get_isTask(t)) << t;
    EXPECT_TRUE(net.mopub.calls.empty());

    onScreen(StateMgr::SCRN_ST_HOME);
    back();
    EXPECT_TRUE(rt::AppLife::instance().quitRequested());
    // With ads switched off, back on the home screen quits straight away and, unlike a quit
    // through the exit ad, does not end the session.
    EXPECT_EQ(sessionsEnded, 0);
}

TEST_F(ShellTest, RequestsBeforeConfigurationDoNothing) {
    // The pointer stays null through the wait as well, because showBack does its work 100 ms later
    // and must find the manager absent then, too.
    shell().adManager = nullptr;
    shell().showBack();
    shell().showExit();
    shell().showBannerRelation(0, 2);
    wait(200);
    EXPECT_FALSE(manager().get_isTask("EXIT"));
    EXPECT_TRUE(net.mopub.calls.empty());
}

TEST_F(ShellTest, BackKeyByScreen) {
    onScreen(StateMgr::SCRN_ST_HOME);
    // On the home screen the key is used up by the exit ad: the platform does not quit by itself
    // and no key event is sent on.
    EXPECT_FALSE(back());
    EXPECT_TRUE(manager().get_isTask("EXIT"));  // no 100 ms delay
    EXPECT_FALSE(rt::AppLife::instance().quitRequested());
    EXPECT_EQ(keyBacks, 0);

    // On these screens the shell only reports the key and holds back the platform's quit; what
    // happens next is up to the listener, which hears it once per press.
    for (const char* state : {StateMgr::SCRN_ST_SEL_EASY, StateMgr::SCRN_ST_GAME, StateMgr::SCRN_ST_RESULT}) {
        onScreen(state);
        EXPECT_FALSE(back()) << state;
    }
    EXPECT_EQ(keyBacks, 3);
    EXPECT_FALSE(rt::AppLife::instance().quitRequested());
}

TEST_F(ShellTest, LeavingDuringTheBeadExitAdQuitsUnlessAKeyOrReturnCameFirst) {
    struct Case {
        const char* between;
        bool quits;
    };
    const Case cases[] = {{"", true}, {"key", false}, {"activate", false}};
    for (const Case& c : cases) {
        // AppLife is a singleton that remembers a quit request, so without the reset the first
        // case would decide the other two.
        rt::AppLife::instance().reset();
        sessionsEnded = 0;
        shell().bDoingBeadExit = true;
        // The menu key is enough to disarm the exit, so it is not only the back key that counts as
        // a sign of staying.
        if (std::string(c.between) == "key") rt::AppLife::instance().pressKey(rt::AppLife::KEY_MENU);
        if (std::string(c.between) == "activate") shell().procAppActivate();
        rt::AppLife::instance().deactivate();
        EXPECT_EQ(rt::AppLife::instance().quitRequested(), c.quits) << c.between;
        EXPECT_EQ(sessionsEnded, c.quits ? 1 : 0) << c.between;
        // The flag is down after each of the three ways, so one exit ad can turn at most one
        // departure into a quit.
        EXPECT_FALSE(shell().bDoingBeadExit);
    }
}

TEST_F(ShellTest, ReturningKeepsTheScreenAwakeAndShowsTheBannerAgain) {
    // The banner comes back on return even while a full-screen ad holds the display. Nothing here
    // asked for a banner, so its position 2 stems from state set up beforehand.
    manager().setBShowMeOnly(true);
    net.clear();
    rt::AppLife::instance().deactivate();
    EXPECT_FALSE(rt::AppLife::instance().keepAwake());
    rt::AppLife::instance().activate();
    EXPECT_TRUE(rt::AppLife::instance().keepAwake());
    EXPECT_TRUE(net.mopub.has("showBanner:2"));
}

TEST_F(ShellTest, FlipAddressGetsClientPlatformAndLocale) {
    struct Case {
        const char* profile;
        const char* lang;
        const char* tail;
    };
    // Phone and tablet profiles of Apple's system both map to ios, and whatever is neither, such
    // as desktop, is reported as android. The language tag is passed on whole, region included.
    const Case cases[] = {
        {"android", "ja", "&clientid=SLIDE_OUT&platform=android&locale=ja"},
        {"ios", "zh-CN", "&clientid=SLIDE_OUT&platform=ios&locale=zh-CN"},
        {"ipad", "en", "&clientid=SLIDE_OUT&platform=ios&locale=en"},
        {"desktop", "en", "&clientid=SLIDE_OUT&platform=android&locale=en"},
    };
    for (const Case& c : cases) {
        rt::DeviceProfile p = rt::device::profileFor(c.profile);
        p.language = c.lang;
        rt::device::setProfile(p);
        // The parameters start with "&", so the address handed in must already carry a query.
        EXPECT_EQ(shell().setBMFlipUrlParams("http://flip.maker.test/bfad/v1/get?pkgid=x"),
                  std::string("http://flip.maker.test/bfad/v1/get?pkgid=x") + c.tail);
    }
    EXPECT_EQ(std::string(AdShell::MEDIATOR_TOKEN).size(), 9u);
}

TEST_F(ShellTest, StartRecordDefaults) {
    const AdShell::StartEnv& env = shell().startEnv;
    EXPECT_TRUE(env.bFirstStart);
    EXPECT_TRUE(env.bRun1stHome);
    EXPECT_TRUE(env.bRunInitalMode);
    EXPECT_FALSE(env.bLockAnswer);
    EXPECT_EQ(env.mediatorToken, AdShell::MEDIATOR_TOKEN);
    EXPECT_EQ(shell().deactivate_mode, AdShell::DeactivateModeExitRoom);
    // The delay tests above wait 99 ms and 1 ms by hand, so changing this value means changing
    // them as well.
    EXPECT_EQ(shell().DELAY_SHOW_AD, 100);
    // The shared shell already exists at this point, so constructing another must throw.
    EXPECT_THROW(AdShell(), SingletonError);
}

}  // namespace
