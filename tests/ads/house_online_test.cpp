// The flip walls, the notice dialog and the boot flag against the local maker services, over
// real HTTP with the maker's hosts mapped to the server.
#include <gtest/gtest.h>

#include "ads/LocalNotifDialog.h"
#include "runtime/DisplayText.h"
#include "runtime/Net.h"
#include "runtime/TapGuard.h"
#include "tests/ads/HouseFixture.h"
#include "tests/server/ServerProcess.h"

namespace {

using server_test::Json;

// The server is a member, so each test gets its own process and its request counts start from
// zero. server_ is declared before http_ because the client is made from it.
class HouseOnlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        rt::device::setProfile(rt::device::profileFor("android"));
        rt::net::addConnectTo("*.maker.test", "127.0.0.1:" + std::to_string(server_.port()));
        rt::HarnessOptions options;
        options.awaitNetworkMs = 5000;
        harness_ = std::make_unique<rt::Harness>(options);
        resetAds();
        resetHouse();
        // The shell holds the address of this test's stage, so it is set anew for each harness.
        AdShell::instance().stage = &harness_->stage();
    }
    void TearDown() override {
        // The reset of the ad and house objects comes before the harness goes, while the stage
        // they work with still exists. The host mapping and device profile outlive the fixture and
        // are put back by hand.
        resetHouse();
        resetAds();
        harness_.reset();
        rt::net::clearConnectTo();
        rt::device::setProfile(rt::device::profileFor("desktop"));
    }
    // A failed ASSERT here leaves only this helper; the calling test runs on with the failure
    // recorded.
    void admin(const std::string& path, const Json& body) {
        auto r = server_test::postJson(*http_, path, body);
        ASSERT_TRUE(r && r->status == 200) << path;
    }
    // The path may be partial, as "/img/" is below. Entries come oldest first, so index 0 is the
    // first request.
    Json requests(const std::string& path) {
        auto r = http_->Get(("/_admin/requests?limit=1000&path=" + path).c_str());
        return server_test::bodyJson(r)["response"]["requests"];
    }

    server_test::ServerProcess server_;
    std::unique_ptr<httplib::Client> http_ = server_.client();
    std::unique_ptr<rt::Harness> harness_;
};

TEST_F(HouseOnlineTest, BackWallRetriesThroughDroppedAnswersUntilACampaignShows) {
    // Two drops use up the first two walls, so the third is the first to get a list.
    admin("/_admin/fault", {{"path", "/bfad/v1/get"}, {"mode", "drop"}, {"count", 2}});
    BackFlipAdapter::instance().showInterstitial(AdItem::AD_TYPE_BACK);
    // The third wall is due at 1 + 2 + 4 = 7 s, which leaves 200 ms for its list and picture.
    harness_->wait(7200);  // walls after 1 s, then 2 s and 4 s after each that showed nothing
    Json asked = requests("/bfad/v1/get");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0]["query"]["pkgid"], "jp.maker.slideout");
    EXPECT_EQ(asked[0]["query"]["platform"], "android");
    EXPECT_EQ(asked[0]["query"]["locale"], "en");

    Backflip* wall = BackFlipAdapter::instance().wall();
    ASSERT_TRUE(wall);
    ASSERT_TRUE(wall->picture() && wall->picture()->content());
    EXPECT_TRUE(Backflip::bBackFlipDone);
    EXPECT_TRUE(AdManager::instance().bShowMeOnly());
    EXPECT_EQ(wall->link().rfind("http://flip.maker.test/page/campaign/", 0), 0u) << wall->link();
    // The campaign pictures are wider than the screen's proportion: fitted to 0.9 of its width.
    EXPECT_NEAR(wall->picture()->width(), 288, 1e-6);
    // The two walls without a list had no picture to ask for.
    EXPECT_EQ(requests("/img/").size(), 1u);

    // Copied now, because the tap removes the wall and the pointer is of no use afterwards.
    std::string link = wall->link();
    harness_->wait(rt::TapGuard::kQuietMs);
    harness_->tap(160, 240);
    EXPECT_EQ(rt::browser::opened(), std::vector<std::string>{link});
    EXPECT_EQ(BackFlipAdapter::instance().wall(), nullptr);
    EXPECT_FALSE(AdManager::instance().bShowMeOnly());
    // Far longer than the longest delay of 4 s, so a retry still pending would show up as a fourth
    // request.
    harness_->wait(20000);
    EXPECT_FALSE(BackFlipAdapter::instance().requesting());
    EXPECT_EQ(requests("/bfad/v1/get").size(), 3u);
}

TEST_F(HouseOnlineTest, NoticeOfTheServerIsShownOnceAndItsLinkOpened) {
    auto dialog = std::make_shared<LocalNotifDialog>(320, 480);
    harness_->stage().addChild(dialog);
    dialog->startLoadDialog();
    harness_->wait(100);
    ASSERT_TRUE(dialog->isDialog()) << dialog->failReason();
    auto* main = dynamic_cast<rt::TextField*>(harness_->find("mainText"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->text().rfind("Fifty new challenge puzzles are waiting for you!\n", 0), 0u);
    harness_->wait(rt::TapGuard::kQuietMs);
    ASSERT_TRUE(harness_->tapNamed("okButton"));
    ASSERT_EQ(rt::browser::opened().size(), 1u);
    EXPECT_EQ(rt::browser::opened()[0], "http://notice.maker.test/page/news/1");

    // The first notice left sequence 1 behind. The second request sends that 1, gets the same
    // notice back and shows nothing.
    dialog->startLoadDialog();
    harness_->wait(100);
    EXPECT_EQ(dialog->failReason(), LocalNotifDialog::SEQUENCE_ERROR);
    Json asked = requests("/notification/android/jp.maker.slideout/spec.json");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["query"]["sequence"], "0");
    EXPECT_EQ(asked[1]["query"]["sequence"], "1");
    EXPECT_EQ(asked[1]["query"]["locale"], "en");
}

TEST_F(HouseOnlineTest, IosBootFlagFollowsTheServersAnswer) {
    rt::device::setProfile(rt::device::profileFor("ios"));
    // With false first, no stored answer can spare the second round its request, since only a
    // stored true is used without asking.
    for (bool on : {false, true}) {
        admin("/_admin/content", {{"boot", {{"data1", on}}}});
        rt::Store::closeAll();
        resetHouse();
        EXPECT_TRUE(LockApi::instance().initLock());
        harness_->wait(100);
        EXPECT_EQ(LockApi::instance().lock_flag(), on);
    }
    Json asked = requests("/boot");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1]["query"]["bundleId"], "air.jp.maker.slideout");
    EXPECT_EQ(asked[1]["query"]["version"], "1.0.0");
}

}  // namespace
