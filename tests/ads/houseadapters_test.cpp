#include <gtest/gtest.h>

#include "ads/FlipWall.h"
#include "ads/LocalNotifDialog.h"
#include "ads/Middleflip.h"
#include "ads/Reminder.h"
#include "runtime/TapGuard.h"
#include "tests/ads/HouseFixture.h"

namespace {

const std::string kBackList = "http://flip.maker.test/bfad/v1/get";
const std::string kMiddleList = "http://flip.maker.test/mfad/v1/get";
const std::string kImg = "http://flip.maker.test/img/";
const std::string kCampaign = R"([{"link":"http://flip.maker.test/page/campaign/a","img":")" + kImg + R"(a.png"}])";

// The mediation over the game's own screens, with a stand-in banner network.
class HouseAdaptersTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        auto item = [](IAdapter* a, const char* name, int weight, const char* type) {
            return std::make_shared<AdItem>(a, name, weight, rt::Value(), "", type, 5);
        };
        manager().configPlatforms(
            {item(&banner, "mopub/banner", 10, AdItem::AD_TYPE_BANNER),
             item(&BackFlipAdapter::instance(), "backflip/interstitial", 10, AdItem::AD_TYPE_BACK),
             item(&MiddleFlipAdapter::instance(), "middleflip/interstitial", 2, AdItem::AD_TYPE_MIDDLE),
             item(&EvaluateAdapter::instance(), "evaluate/interstitial", 10, AdItem::AD_TYPE_MIDDLE),
             item(&LocalNotifAdapter::instance(), "localnotif/interstitial", 2, AdItem::AD_TYPE_MIDDLE)});
        manager().hadShowEvaluate = [] { return EvaluateAdapter::hadShowEvaluate(); };
        shell().adManager = &manager();
        manager().addEventListener(AdManager::HIDE_WEB_VIEW, [this](rt::Event&) { notices += "H"; });
        manager().addEventListener(AdManager::SHOW_WEB_VIEW, [this](rt::Event&) { notices += "S"; });
        manager().showBanner(0, 2);
        banner.calls.clear();
    }
    void TearDown() override {
        HouseTest::TearDown();  // the mediation lets go of the stand-in first
    }
    // A MIDDLE request with the notice preference and a fixed draw.
    void noticeOrRating(double draw) {
        AdRandom::instance().queue(draw);
        shell().useOpts = true;
        manager().opts.prefer = "localnotif/interstitial";
        manager().showInterstitialOrCache(AdItem::AD_TYPE_MIDDLE);
    }

    FakeAdapter banner;
    std::string notices;
};

TEST_F(HouseAdaptersTest, BackRequestTriesThreeWallsWithGrowingDelaysThenGivesUp) {
    for (bool emptyList : {false, true}) {
        SCOPED_TRACE(emptyList ? "empty list" : "offline");
        http->clearRoutes();
        http->clearSent();
        notices.clear();
        if (emptyList) http->route(kBackList, 200, "[]");
        else http->route("http://flip.maker.test/", rt::FakeHttpTransport::Reply::failure("network is unreachable"));
        double start = rt::Loop::instance().now();
        manager().showInterstitialOrCache(AdItem::AD_TYPE_BACK);
        EXPECT_TRUE(manager().bBackflipShowing);
        wait(1499);  // 500 ms to the adapter, then the first delay
        EXPECT_EQ(sent(kBackList), 0);
        manager().showInterstitialOrCache(AdItem::AD_TYPE_BACK);  // a second request joins the first
        // Walls 1 s, then 2 s and 4 s after each one that showed nothing.
        for (auto [at, walls] : {std::pair{1510.0, 1}, {3490.0, 1}, {3510.0, 2}, {7490.0, 2}, {7510.0, 3}}) {
            harness->wait(start + at - rt::Loop::instance().now());
            EXPECT_EQ(sent(kBackList), walls) << at;
            EXPECT_EQ(onStage("backflip"), 0);
            EXPECT_FALSE(manager().bShowMeOnly());
        }
        EXPECT_EQ(notices, "SSS");  // each failed wall gives the banner back
        EXPECT_EQ(sent(kBackList + "?pkgid=jp.maker.slideout&clientid=SLIDE_OUT&platform=android&locale=en"), 3);
        wait(60000);
        EXPECT_EQ(sent(kBackList), 3);
        EXPECT_FALSE(BackFlipAdapter::instance().requesting());
    }
}

TEST_F(HouseAdaptersTest, BackWallThatShowsEndsTheRequestAndLeavesNothingBehind) {
    http->route("http://flip.maker.test/", rt::FakeHttpTransport::Reply::failure("network is unreachable"));
    manager().showInterstitialOrCache(AdItem::AD_TYPE_BACK);
    wait(1510);
    EXPECT_EQ(sent(kBackList), 1);

    // The network returns: the next wall shows its picture and takes the screen.
    http->clearRoutes();
    http->route(kBackList, 200, kCampaign);
    http->route(kImg, 200, pngBytes(300, 200));
    banner.calls.clear();
    wait(2000);
    EXPECT_EQ(onStage("backflip"), 1);
    EXPECT_TRUE(Backflip::bBackFlipDone);
    EXPECT_TRUE(manager().bShowMeOnly());
    EXPECT_TRUE(banner.has("hideBanner"));
    EXPECT_EQ(notices, "SH");
    wait(10000);
    EXPECT_EQ(sent(kBackList), 2);

    harness->tapNamed("closeButton");
    EXPECT_EQ(onStage("backflip"), 0);
    EXPECT_FALSE(manager().bShowMeOnly());
    EXPECT_FALSE(manager().bBackflipShowing);
    EXPECT_EQ(notices, "SHS");
    wait(30000);
    EXPECT_EQ(sent(kBackList), 2);
    EXPECT_FALSE(BackFlipAdapter::instance().requesting());
}

TEST_F(HouseAdaptersTest, BackWallNeverComesOverTheScreenThePlayerWentOnTo) {
    struct Case {
        const char* name;
        double leaveAt;     // ms after the request
        bool listAnswered;  // the list comes at once; otherwise the network is down until the player leaves
        const char* goneTo;
    };
    const Case cases[] = {
        {"left before the first wall", 800, true, StateMgr::SCRN_ST_SEL_EASY},
        {"left while the picture loads", 1550, true, StateMgr::SCRN_ST_GAME},
        {"left after a wall showed nothing", 1700, false, StateMgr::SCRN_ST_SEL_EASY},
        // Relax tapped: the state still reads home, but the home screen is gone.
        {"leaving the home screen", 1700, false, StateMgr::SCRN_ST_HOME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetHouse();
        http->clearRoutes();
        http->clearSent();
        if (!c.listAnswered)
            http->route("http://flip.maker.test/", rt::FakeHttpTransport::Reply::failure("network is unreachable"));
        else http->route(kBackList, 200, kCampaign);  // the picture stays open until answered
        enterScreen(StateMgr::SCRN_ST_HOME);
        shell().showBack();
        double start = rt::Loop::instance().now();
        wait(c.leaveAt);
        enterScreen(c.goneTo);
        if (std::string(c.goneTo) == StateMgr::SCRN_ST_HOME) Static::isHome = false;
        // Whatever was asked now arrives, and the network is back for good.
        http->clearRoutes();
        http->route(kBackList, 200, kCampaign);
        http->route(kImg, 200, pngBytes(300, 200));
        for (std::size_t i = 0; i < http->sent().size(); ++i) http->answer(i, 200, pngBytes(300, 200));
        harness->wait(start + 30000 - rt::Loop::instance().now());
        EXPECT_EQ(onStage("backflip"), 0);
        EXPECT_FALSE(Backflip::bBackFlipDone);
        EXPECT_FALSE(manager().bShowMeOnly());
        EXPECT_LE(sent(kBackList), 1);
        EXPECT_FALSE(BackFlipAdapter::instance().requesting());
    }
}

TEST_F(HouseAdaptersTest, MiddleWallTakesTheScreenWhileItsPictureShowsOneWallAtATime) {
    http->route(kMiddleList, 200, kCampaign);
    http->route(kImg, 200, pngBytes(200, 300));
    manager().showInterstitialOrCache(AdItem::AD_TYPE_MIDDLE);
    EXPECT_EQ(notices, "");  // the mediation leaves the screen to the wall
    wait(500);
    EXPECT_EQ(onStage("middleflip"), 1);
    wait(20);
    EXPECT_TRUE(manager().bShowMeOnly());
    EXPECT_EQ(notices, "H");
    EXPECT_EQ(sent(kMiddleList + "?pkgid=jp.maker.slideout&clientid=SLIDE_OUT&platform=android&locale=en"),
              int(http->sent().size()) - 1);

    manager().showInterstitialOrCache(AdItem::AD_TYPE_MIDDLE);
    wait(600);
    EXPECT_EQ(onStage("middleflip"), 1);

    rt::browser::clearOpened();
    harness->tap(160, 240);  // the picture: the campaign opens, the wall goes
    EXPECT_EQ(rt::browser::opened(), std::vector<std::string>{"http://flip.maker.test/page/campaign/a"});
    EXPECT_EQ(onStage("middleflip"), 0);
    EXPECT_FALSE(manager().bShowMeOnly());
    EXPECT_EQ(notices, "HS");
    EXPECT_EQ(MiddleFlipAdapter::instance().wall(), nullptr);

    // A wall with nothing to show goes at once and gives the banner back.
    http->route(kMiddleList, 200, R"({"not":"a list"})");
    manager().showInterstitialOrCache(AdItem::AD_TYPE_MIDDLE);
    wait(520);
    EXPECT_EQ(onStage("middleflip"), 0);
    EXPECT_EQ(notices, "HSS");
}

TEST_F(HouseAdaptersTest, AcceptedRatingReminderIsRememberedAcrossRestarts) {
    int generic = 0;
    manager().cbs.generic = [&] { ++generic; };
    noticeOrRating(0.9);
    EXPECT_EQ(notices, "H");  // the screen is taken before the reminder shows
    wait(500);
    ASSERT_EQ(onStage("reminder"), 1);
    auto* reminder = EvaluateAdapter::instance().reminder();
    EXPECT_EQ(reminder->title()->text(), "Rate the app!");
    EXPECT_EQ(PopWindow::caption(reminder->okBtn())->text(), "Rate");
    rt::browser::clearOpened();
    wait(rt::TapGuard::kQuietMs);  // an overlay takes no tap in its first half second
    ASSERT_TRUE(harness->tapNamed("okBtn"));
    EXPECT_EQ(rt::browser::opened(), std::vector<std::string>{Env::appEvaluateUrl()});
    EXPECT_EQ(onStage("reminder"), 0);
    EXPECT_EQ(notices, "HS");
    EXPECT_EQ(generic, 1);
    EXPECT_TRUE(EvaluateAdapter::hadShowEvaluate());

    restart();
    EXPECT_TRUE(EvaluateAdapter::hadShowEvaluate());
    http->route("http://notice.maker.test/", 404, "");
    noticeOrRating(0.9);
    wait(520);
    EXPECT_EQ(onStage("reminder"), 0);
    EXPECT_EQ(sent("http://notice.maker.test/notification/android/"), 1);
}

TEST_F(HouseAdaptersTest, DeclinedRatingReminderMayComeAgain) {
    for (int round = 0; round < 2; ++round) {
        noticeOrRating(0.9);
        wait(500);
        ASSERT_EQ(onStage("reminder"), 1) << round;
        wait(rt::TapGuard::kQuietMs);  // an overlay takes no tap in its first half second
        ASSERT_TRUE(harness->tapNamed("cancelBtn"));
        EXPECT_EQ(onStage("reminder"), 0);
        EXPECT_FALSE(EvaluateAdapter::hadShowEvaluate());
    }
    EXPECT_TRUE(rt::browser::opened().empty());
    EXPECT_EQ(notices, "HSHS");
}

TEST_F(HouseAdaptersTest, NoticesSwitchedOffEndTheAdAtOnceWithoutARequest) {
    rt::Store& store = rt::Store::open(LocalNotifDialog::STORE);
    store.set("isCheck", 1);
    store.flush();
    int generic = 0;
    manager().cbs.generic = [&] { ++generic; };
    noticeOrRating(0.1);
    EXPECT_EQ(notices, "H");
    wait(520);
    EXPECT_EQ(notices, "HS");
    EXPECT_EQ(generic, 1);
    EXPECT_EQ(http->sent().size(), 0u);
    EXPECT_EQ(onStage("localNotifDialog"), 0);
    EXPECT_FALSE(manager().get_isTask(AdItem::AD_TYPE_MIDDLE));
}

TEST_F(HouseAdaptersTest, AnsweredNoticeEndsTheAdAndTheDialogIsReplacedWhenItShowsNone) {
    http->route(
        "http://notice.maker.test/", 200,
        R"({"sequence":3,"platform":"android","package":"jp.maker.slideout","uri":"http://notice.maker.test/page/news/1","message":"News","okButton":"Look"})");
    noticeOrRating(0.1);
    wait(520);
    ASSERT_EQ(onStage("localNotifDialog"), 1);
    LocalNotifDialog* shown = LocalNotifAdapter::instance().localNotifDialog();
    EXPECT_TRUE(shown->isDialog());
    EXPECT_EQ(notices, "H");
    wait(rt::TapGuard::kQuietMs);  // an overlay takes no tap in its first half second
    ASSERT_TRUE(harness->tapNamed("cancelButton"));
    EXPECT_EQ(onStage("localNotifDialog"), 0);
    EXPECT_EQ(notices, "HS");
    EXPECT_FALSE(manager().get_isTask(AdItem::AD_TYPE_MIDDLE));

    // The same notice again: nothing to show, a new dialog is made for it.
    noticeOrRating(0.1);
    wait(520);
    EXPECT_EQ(onStage("localNotifDialog"), 0);
    EXPECT_EQ(notices, "HSHS");
    EXPECT_EQ(LocalNotifAdapter::instance().localNotifDialog()->failReason(), LocalNotifDialog::SEQUENCE_ERROR);
}

}  // namespace
