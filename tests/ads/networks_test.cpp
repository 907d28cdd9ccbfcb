/*
 * Runs the ad adapters, shells and native bridges against simulated ad networks, on a clock that
 * moves with wait(). A test usually calls configure(), sends a request through the shell or an
 * adapter, lets some milliseconds pass, and then reads the result from the simulator, the
 * manager's items or the captured log. The simulator, the manager and the shells are singletons
 * shared by the code and the checks, so the order of steps matters. The device profile, load
 * delays and boot flag are set before the call that starts the loads, and native halves are
 * registered before the bridge that looks them up is opened.
 */
#include <gtest/gtest.h>

#include "ads/BeadAdapter.h"
#include "ads/GameFeat.h"
#include "ads/MoPubBannerShell.h"
#include "ads/MoPubInterstitialShell.h"
#include "ads/NativeGAMEFEATExtension.h"
#include "runtime/AppLife.h"
#include "runtime/Log.h"
#include "runtime/Script.h"
#include "shell/base/Env.h"
#include "runtime/TapGuard.h"
#include "tests/ads/AdsFixture.h"

namespace {

// Wraps the base fixture with the simulated networks: they go in after the base is set up and come
// out after it is torn down, so the base TearDown() still runs with them in place.
class NetworksTest : public AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        rt::sim::SimAds::instance().install();
    }
    void TearDown() override {
        AdsTest::TearDown();
        // Two tests have already called uninstall() in their body by now, so it has to bear a
        // second call.
        rt::sim::SimAds::instance().uninstall();
    }

    // The MoPub and Bead items of the game.
    void configure() {
        // These are the first seven rows of the table in ShellConfiguresTheElevenItemsOfTheGame,
        // in the same order. The four house items are left out, so a BACK request can only end at
        // MoPub or Bead.
        MoPubAdapter* mopub = &MoPubAdapter::instance();
        BeadAdapter* bead = &BeadAdapter::instance();
        auto item = [](IAdapter* a, const char* name, int w, rt::Value keys, const char* type) {
            return std::make_shared<AdItem>(a, name, w, std::move(keys), "", type, 5);
        };
        // The number in each row is the item's weight. For BACK it is 10 for MoPub against 2 for
        // Bead, for MIDDLE 4 against 2, and for EXIT both have 10.
        manager().configPlatforms({item(mopub, "mopub/banner", 10, Env::mopub_id_banner(), "BANNER"),
                                   item(mopub, "mopub/interstitial", 10, Env::mopub_id_inter(), "BACK"),
                                   item(mopub, "mopub/interstitial", 4, Env::mopub_id_inter(), "MIDDLE"),
                                   item(mopub, "mopub/interstitial", 10, Env::mopub_id_inter(), "EXIT"),
                                   item(bead, "bead/interstitial", 10, Env::bead_exit_sid_var, "EXIT"),
                                   item(bead, "beadopt/interstitial", 2, Env::bead_splash_sid_var, "BACK"),
                                   item(bead, "beadopt/interstitial", 2, Env::bead_action_sid_var, "MIDDLE")});
        // Handing over the manager here bypasses the shell's own initAdmanager(), which would
        // configure all eleven items.
        shell().adManager = &manager();
    }
    rt::sim::SimAds& sim() { return rt::sim::SimAds::instance(); }
    // Counts lines, not occurrences: each comparison adds 0 or 1, so a line holding the text twice
    // counts once. The log grows during a test, so a check for new entries compares the count
    // before and after.
    int logged(const std::string& part) {
        int n = 0;
        for (const std::string& line : rt::log::lines()) n += line.find(part) != std::string::npos;
        return n;
    }
};

TEST_F(NetworksTest, BannerIsCreatedAtTheBottomAndMovedToItsPlace) {
    configure();
    rt::MoPubBanner* banner = MoPubBannerShell::instance().mopubBanner();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->size(), rt::MoPubBanner::Size::Standard);
    EXPECT_EQ(banner->adUnitId(), Env::mopub_id_banner()["banner"].asText());
    const rt::DeviceProfile& screen = rt::device::profile();
    // The banner exists as soon as the items are configured, before a show request. Until one
    // names a place it sits at the left edge with its lower side on the screen's bottom.
    EXPECT_EQ(banner->x(), 0);
    EXPECT_EQ(banner->y(), screen.screenH - banner->height());

    // Place 2 is the top centre: half of the width left over goes on each side, and y is 0. The
    // banner moves at once, while its ad may still be loading.
    shell().showBannerRelation(0, 2);
    EXPECT_EQ(banner->x(), (screen.screenW - banner->width()) / 2);
    EXPECT_EQ(banner->y(), 0);
    wait(300);
    EXPECT_TRUE(sim().bannerShown());
    EXPECT_EQ(manager().findAdItemByName_AdType("mopub/banner", "BANNER")->stat(), "loaded");
    EXPECT_TRUE(harness->find("mopubBanner"));
    // The adapter reports whole pixels, so the creative's width is cut to an int before the two
    // are compared.
    EXPECT_EQ(MoPubAdapter::instance().getBannerSize(3).width, int(banner->creativeWidth()));

    // Place 9 is the bottom right corner, so both coordinates are the screen's size less the
    // banner's.
    shell().showBannerRelation(0, 9);
    EXPECT_EQ(banner->x(), screen.screenW - banner->width());
    EXPECT_EQ(banner->y(), screen.screenH - banner->height());
    shell().hideBanner();
    EXPECT_FALSE(sim().bannerShown());
}

TEST_F(NetworksTest, IPadBannerIsALeaderboardWithTheIPadUnit) {
    // The profile has to change before configure(), because the banner is created there and takes
    // its size from the device.
    rt::device::setProfile(rt::device::profileFor("ipad"));
    configure();
    rt::MoPubBanner* banner = MoPubBannerShell::instance().mopubBanner();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->size(), rt::MoPubBanner::Size::Leaderboard);
    EXPECT_EQ(banner->adUnitId(), "");
}

TEST_F(NetworksTest, FullScreenAdAskedForWhileLoadingShowsWhenItLoads) {
    sim().mopub.loadDelayMs = 1000;
    configure();
    shell().showBack();
    // The load takes 1000 ms and only 600 have passed, so the request is kept as a waiting show
    // instead of being dropped. The next 400 ms complete the load, and the ad comes up without a
    // second request.
    wait(100 + 500);
    EXPECT_TRUE(MoPubAdapter::instance().waitShow("BACK"));
    EXPECT_FALSE(sim().interstitialShown());
    wait(400);
    EXPECT_TRUE(sim().interstitialShown());
    // Showing the ad uses up the waiting request. If it stayed set, the reload after closing would
    // bring up another ad nobody asked for.
    EXPECT_FALSE(MoPubAdapter::instance().waitShow("BACK"));
    EXPECT_FALSE(rt::AppLife::instance().active());

    // Closing brings the app back, frees the task and reloads a second later.
    ASSERT_TRUE(sim().closeInterstitial());
    // The close report is delivered on the next turn of the clock, not inside closeInterstitial(),
    // so the checks need this wait even though no time passes.
    wait(0);
    EXPECT_TRUE(rt::AppLife::instance().active());
    EXPECT_FALSE(manager().get_isTask("BACK"));
    EXPECT_FALSE(MoPubInterstitialShell::instance().get_ready("BACK"));
    // One second until the reload starts, then the 1000 ms the load itself takes.
    wait(1000 + 1000);
    EXPECT_TRUE(MoPubInterstitialShell::instance().get_ready("BACK"));
}

TEST_F(NetworksTest, LoadTimeOutLetsBeadStepInAndTheLateAdIsNotShown) {
    sim().mopub.loadDelayMs = 4000;
    configure();
    shell().showBack();
    // After 2600 ms the 4000 ms load is still out, but the wait for it has been given up: one
    // failed try is noted on MoPub's item and the BACK task has passed to Bead's.
    wait(100 + 2500);
    EXPECT_EQ(logged("\"event\":\"timeout\""), 1);
    EXPECT_EQ(manager().findAdItemByName_AdType("mopub/interstitial", "BACK")->failTry(), 1);
    EXPECT_TRUE(manager().get_isTask2("BACK", manager().findAdItemByName_AdType("beadopt/interstitial", "BACK")));
    wait(500);
    EXPECT_TRUE(sim().beadOptionalShown());
    // This brings the total to 5100 ms, well past the end of the MoPub load. The ad is kept ready
    // for a later request, since the one it was loaded for has already been answered by Bead.
    wait(2000);
    EXPECT_TRUE(MoPubInterstitialShell::instance().get_ready("BACK"));
    EXPECT_FALSE(sim().interstitialShown());
    // The late load made the item eligible again.
    EXPECT_EQ(manager().findAdItemByName_AdType("mopub/interstitial", "BACK")->failTry(), 0);
}

TEST_F(NetworksTest, FailedLoadIsRetriedThirtySecondsLater) {
    sim().mopub.fail = true;
    configure();
    wait(300);
    EXPECT_EQ(manager().findAdItemByName_AdType("mopub/interstitial", "MIDDLE")->stat(), "failed");
    // Cleared before the retry is due, so the second load can succeed.
    sim().mopub.fail = false;
    // The clock stands at 30299 ms here and no ad is ready. The next step adds the last
    // millisecond before the retry and 300 ms for its load.
    wait(29999);
    EXPECT_FALSE(MoPubInterstitialShell::instance().get_ready("MIDDLE"));
    wait(1 + 300);
    EXPECT_TRUE(MoPubInterstitialShell::instance().get_ready("MIDDLE"));
}

TEST_F(NetworksTest, SecondCreationKeepsTheAdAndStartsNoLoad) {
    configure();
    MoPubInterstitialShell& shell = MoPubInterstitialShell::instance();
    rt::MoPubInterstitial* exitAd = shell.get_mopubInterstitial("EXIT");
    ASSERT_TRUE(exitAd);
    // configure() has already logged loads of its own, so the test compares counts instead of
    // expecting zero.
    int loads = logged("\"call\":\"load\"");
    shell.createInterstitial("EXIT");
    EXPECT_EQ(shell.get_mopubInterstitial("EXIT"), exitAd);
    EXPECT_EQ(logged("\"call\":\"load\""), loads);
    // BANNER is no interstitial type, so the lookup gives null instead of creating an ad.
    EXPECT_EQ(shell.get_mopubInterstitial("BANNER"), nullptr);
}

TEST_F(NetworksTest, BackOnHomeShowsBeadsExitDialogAndLeavingQuits) {
    configure();
    // Without the monitor the shell does not hear the back key, and the key would not lead to an
    // exit ad.
    shell().initAppMonitor();
    enterScreen(StateMgr::SCRN_ST_HOME);
    wait(300);
    // The key is used up by opening the dialog, hence false. The quit itself waits for the
    // player's answer.
    EXPECT_FALSE(rt::AppLife::instance().pressBack());
    EXPECT_TRUE(manager().get_isTask("EXIT"));
    EXPECT_TRUE(shell().bDoingBeadExit);
    EXPECT_TRUE(sim().beadExitShown());
    wait(rt::TapGuard::kQuietMs);  // an overlay takes no tap in its first half second
    EXPECT_TRUE(harness->tap("@beadExitLeave"));
    EXPECT_TRUE(rt::AppLife::instance().quitRequested());
    EXPECT_EQ(sessionsEnded, 1);
}

TEST_F(NetworksTest, StayingInBeadsExitDialogKeepsTheApp) {
    configure();
    shell().initAppMonitor();
    wait(300);
    shell().showExit();
    wait(500);
    ASSERT_TRUE(sim().beadExitShown());
    // The back key goes to the dialog, as to a native view over the app: it stays. Bead's
    // report of the dismissed dialog ends the exit: leaving the app later is no answer to it.
    EXPECT_FALSE(rt::AppLife::instance().pressBack());
    EXPECT_FALSE(sim().beadExitShown());
    // Bead's report of the dismissed dialog arrives on this turn. It clears the exit flag and
    // frees the EXIT task.
    wait(0);
    EXPECT_FALSE(shell().bDoingBeadExit);
    EXPECT_FALSE(manager().get_isTask("EXIT"));
    rt::AppLife::instance().deactivate();
    EXPECT_FALSE(rt::AppLife::instance().quitRequested());
}

TEST_F(NetworksTest, ExitAdArmsTheQuitBeforeBeadsDialogIsAskedFor) {
    struct Half : rt::NativeHalf {};
    auto half = std::make_shared<Half>();
    std::vector<std::pair<std::string, bool>> shows;
    // The flag is read inside the native call, so it is true only if the adapter set it before
    // asking for the dialog. Reading it after showInterstitial() would not prove the order.
    half->define("ShowAd", [&](const std::vector<rt::Value>& a) {
        shows.emplace_back(a[0].asText(), AdShell::instance().bDoingBeadExit);
        return rt::Value(true);
    });
    // Registered before initBeadAD(), which opens the bridge and looks the half up by this id.
    rt::NativeRegistry::add(BeadExt::EXTENSION_ID, [half](const std::string&) { return half; });
    BeadAdapter& bead = BeadAdapter::instance();
    bead.initBeadAD();  // the half defines no other function: the set-up failure is dropped
    bead.showInterstitial("EXIT");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].first, "exit");
    EXPECT_TRUE(shows[0].second);
}

TEST_F(NetworksTest, BeadShowsTheInstanceOfTheType) {
    wait(0);
    BeadAdapter& bead = BeadAdapter::instance();
    bead.initBeadAD();
    wait(300);
    // Bead has an instance for BACK, MIDDLE and EXIT but none for BANNER, so this request is
    // ignored.
    bead.showInterstitial("BANNER");
    EXPECT_FALSE(sim().beadOptionalShown() || sim().beadExitShown());
    bead.showInterstitial("BACK");
    EXPECT_TRUE(sim().beadOptionalShown());
    EXPECT_EQ(logged("\"instance\":\"splash\",\"shown\":true"), 1);
    ASSERT_TRUE(sim().closeBeadOptional());
    bead.showInterstitial("MIDDLE");
    EXPECT_EQ(logged("\"instance\":\"action\",\"shown\":true"), 1);

    // Without the native half nothing shows and nothing throws.
    sim().uninstall();
    // Opening again makes the bridge look for its native half anew. It finds none and stays
    // closed, and later show calls do nothing.
    bead.initBeadAD();
    EXPECT_FALSE(bead.bridge()->opened());
    EXPECT_NO_THROW(bead.showInterstitial("EXIT"));
}

TEST_F(NetworksTest, GameFeatWallHidesTheBannerUntilItCloses) {
    FakeAdapter banner;
    manager().configPlatforms({std::make_shared<AdItem>(&banner, "fake/banner")});
    shell().adManager = &manager();
    manager().showBanner(0, 2);
    // Drops the calls made by the set-up, so the checks below see only what the wall causes.
    banner.calls.clear();

    GameFeat::instance().showAd();
    EXPECT_TRUE(banner.has("hideBanner"));
    EXPECT_TRUE(sim().gameFeatShown());
    ASSERT_TRUE(sim().closeGameFeat());
    wait(0);
    // The manager brings the banner back at place 2, the one it was last shown at, not at a
    // default.
    EXPECT_TRUE(banner.has("showBanner:2"));

    // Boot flag off: nothing at all.
    banner.calls.clear();
    lock = false;
    GameFeat::instance().showAd();
    EXPECT_TRUE(banner.calls.empty());
    EXPECT_FALSE(sim().gameFeatShown());
    // The manager's item points at the local adapter. It has to let go of it before the adapter
    // goes out of scope, because the fixture's TearDown() runs only after that.
    manager().resetForTest();
}

TEST_F(NetworksTest, GameFeatBridgeByPlatform) {
    struct Case {
        const char* profile;
        bool native;
    };
    for (Case c : {Case{"android", true}, Case{"ios", true}, Case{"desktop", false}, Case{"windows", false}}) {
        rt::device::setProfile(rt::device::profileFor(c.profile));
        // getInstance() keeps the bridge it chose first, so without this reset a new profile would
        // have no effect.
        GameFeatExtension::resetForTest();
        GameFeatExtension& bridge = GameFeatExtension::getInstance();
        EXPECT_EQ(dynamic_cast<NativeGAMEFEATExtension*>(&bridge) != nullptr, c.native) << c.profile;
        EXPECT_EQ(&GameFeatExtension::getInstance(), &bridge);
    }
    // A platform whose native half is missing falls back to the plain bridge.
    sim().uninstall();
    rt::device::setProfile(rt::device::profileFor("android"));
    GameFeatExtension::resetForTest();
    EXPECT_FALSE(GameFeatExtension::getInstance().showAd());
}

// A wall whose first report is not its closing: the one-shot handler is spent on it.
TEST_F(NetworksTest, GameFeatFirstStatusOtherThanCloseLeavesTheBannerHidden) {
    struct Half : rt::NativeHalf {};
    auto half = std::make_shared<Half>();
    // The half stores this function, so it captures a plain pointer. A shared pointer to the half
    // would keep it alive through itself.
    half->define("showAd", [h = half.get()](const std::vector<rt::Value>&) {
        h->dispatchStatus("wallShown", "status");
        return rt::Value();
    });
    rt::NativeRegistry::add(NativeGAMEFEATExtension::EXTENSION_ID, [half](const std::string&) { return half; });
    GameFeatExtension::resetForTest();
    FakeAdapter banner;
    manager().configPlatforms({std::make_shared<AdItem>(&banner, "fake/banner")});
    shell().adManager = &manager();
    manager().showBanner(0, 2);
    banner.calls.clear();

    GameFeat::instance().showAd();
    // Delivers the first report, which takes the handler with it. The closing report sent next
    // finds no handler, so the banner is not shown again.
    wait(0);
    half->dispatchStatus(NativeGAMEFEATExtension::CLOSE_CODE, "status");
    wait(0);
    EXPECT_TRUE(banner.has("hideBanner"));
    EXPECT_FALSE(banner.has("showBanner:2"));
    manager().resetForTest();
}

TEST_F(NetworksTest, BootFlagOffFetchesNoAdUntilARequestFindsItOn) {
    lock = false;
    shell().initAdmanager();
    shell().showExit();
    shell().showBannerRelation(0, 2);
    wait(1000);
    // With the flag off, the set-up and both requests leave the shell without a manager, and no
    // native ad call is logged.
    EXPECT_EQ(shell().adManager, nullptr);
    EXPECT_EQ(logged("\"kind\":\"ads.native\""), 0);

    lock = true;
    // This request alone makes up for the skipped set-up: it configures the manager and then shows
    // the banner.
    shell().showBannerRelation(0, 2);
    ASSERT_EQ(shell().adManager, &manager());
    EXPECT_FALSE(manager().platforms().empty());
    wait(300);
    EXPECT_TRUE(sim().bannerShown());
}

TEST_F(NetworksTest, ShellConfiguresTheElevenItemsOfTheGame) {
    shell().initAdmanager();
    struct Row {
        const char* name;
        int weight;
        const char* type;
    };
    const Row rows[] = {
        {"mopub/banner", 10, "BANNER"},           {"mopub/interstitial", 10, "BACK"},
        {"mopub/interstitial", 4, "MIDDLE"},      {"mopub/interstitial", 10, "EXIT"},
        {"bead/interstitial", 10, "EXIT"},        {"beadopt/interstitial", 2, "BACK"},
        {"beadopt/interstitial", 2, "MIDDLE"},    {"backflip/interstitial", 10, "BACK"},
        {"middleflip/interstitial", 2, "MIDDLE"}, {"evaluate/interstitial", 10, "MIDDLE"},
        {"localnotif/interstitial", 2, "MIDDLE"},
    };
    const auto& items = manager().platforms();
    // Stops the test if the sizes differ, because the loop below uses the item's index to read the
    // rows.
    ASSERT_EQ(items.size(), std::size(rows));
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->name, rows[i].name) << i;
        EXPECT_EQ(items[i]->rate, rows[i].weight) << i;
        EXPECT_EQ(items[i]->type, rows[i].type) << i;
        EXPECT_EQ(items[i]->maxShowCount, 5) << i;
        EXPECT_EQ(items[i]->signKey, "") << i;
    }
    // Items of one network share one adapter object: MoPub's four and Bead's three.
    EXPECT_EQ(items[0]->platform, items[3]->platform);
    EXPECT_EQ(items[4]->platform, items[6]->platform);
    EXPECT_EQ(items[1]->appKey, Env::mopub_id_inter());
    EXPECT_EQ(items[5]->appKey, rt::Value(Env::bead_splash_sid_var));
    // The notice address was read once: its sequence number is the first of the install.
    EXPECT_NE(items[10]->appKey.asText().find("sequence=0&"), std::string::npos);
    EXPECT_TRUE(manager().hadShowEvaluate);
}

TEST_F(NetworksTest, ScriptLinesSetTheNetworksAndAnswerTheirAds) {
    configure();
    shell().initAppMonitor();
    enterScreen(StateMgr::SCRN_ST_HOME);
    std::ostringstream err;
    rt::Script::RunOptions o;
    o.err = &err;
    // MoPub is set to fail after configure(), yet its first loads still fail, as no time has
    // passed since. Back then brings up Bead's dialog, and the 500 ms let it take the answer.
    rt::Script::parse("ad mopub fail on\nwait 300\nkey back\nwait 500\nad stay bead\n").run(*harness, o);
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(sim().mopub.fail);
    EXPECT_EQ(manager().findAdItemByName_AdType("mopub/interstitial", "EXIT")->stat(), "failed");
    EXPECT_FALSE(sim().beadExitShown());
    EXPECT_FALSE(rt::AppLife::instance().quitRequested());

    // A well-formed line that cannot be carried out gives code 2 and a message. The malformed
    // lines below already throw in parse(), before anything runs.
    EXPECT_EQ(rt::Script::parse("ad close interstitial\n").run(*harness, o), 2);
    EXPECT_NE(err.str().find("no interstitial ad on show"), std::string::npos);
    for (const char* bad : {"ad mopub fail maybe", "ad tap bead", "ad", "ad admob delay 3"})
        EXPECT_THROW(rt::Script::parse(bad), rt::ScriptError) << bad;
}

TEST(SimAdsTest, ConfigureTakesWholeSpecsOnly) {
    rt::sim::SimAds& sim = rt::sim::SimAds::instance();
    // This test has no fixture, so it clears the shared simulator itself.
    sim.reset();
    EXPECT_TRUE(sim.configure("mopub.fail=1,bead.delay=2000,gamefeat.answer=off"));
    EXPECT_TRUE(sim.mopub.fail);
    EXPECT_EQ(sim.bead.loadDelayMs, 2000);
    EXPECT_FALSE(sim.gamefeat.answer);
    std::string error;
    for (const char* bad :
         {"mopub.fail=maybe", "admob.fail=1", "bead.speed=3", "bead.delay=-1", "bead", "mopub.delay=1,x"}) {
        // Without a reset in each round, the failure switched on by the valid spec above would
        // still be set at the last check.
        sim.reset();
        EXPECT_FALSE(sim.configure(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(sim.mopub.fail);
    }
}

}  // namespace
