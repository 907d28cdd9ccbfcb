// The wallet facade against the maker-services program: load, the wallet's menu, the
// default menu on a device that never received one, and GameStorage's forwarding.
#include "coins/PointObj.h"

#include <gtest/gtest.h>

#include <string>

#include "core/GameStorage.h"
#include "tests/coins/PointService.h"

using coins_test::PointServiceTest;
using coins_test::run;
using coins_test::settle;
using rt::Value;

namespace {

// Each test starts with GameStorage cut off from any wallet and with the user id wallet-user,
// whose grant is 30 coins. load() drives one wallet until the network is quiet and counts its
// COMPLETE events. Later checks go through PointObj's static methods, which act on the most
// recently loaded client, and through the service's ledger.
class PointObjTest : public PointServiceTest {
protected:
    void SetUp() override {
        PointServiceTest::SetUp();
        GameStorage::pointReader = nullptr;
        GameStorage::pointPoster = nullptr;
        GameStorage::instance().setUid("wallet-user");
    }

    // Loads the wallet; true once it announced COMPLETE (and only once).
    bool load(PointObj& wallet) {
        int completes = 0;
        auto id = wallet.addEventListener(rt::ev::COMPLETE, [&](rt::Event&) { ++completes; });
        wallet.load();
        bool settled = settle();
        // Two more seconds would bring a second COMPLETE to light; the listener is removed before
        // completes leaves scope.
        run(2000);
        wallet.removeEventListener(id);
        return settled && completes == 1;
    }
};

TEST_F(PointObjTest, BeforeALoadThereIsNoBalanceAndNoChange) {
    EXPECT_EQ(PointObj::getPoint(), 0);
    EXPECT_EQ(PointObj::checkPoint("use_hint"), 0);
    PointObj::changePoint("get_star1");
    PointObj::refreshPoint();
    EXPECT_EQ(GameStorage::instance().getPoint(), 0);
    GameStorage::instance().postPoint("get_star1");
    ASSERT_TRUE(settle());
    // The store is read directly, as without a load there is no client to ask.
    EXPECT_FALSE(rt::Store::open(PointUtil::SO_NAME).has("pendingLogs"));
}

TEST_F(PointObjTest, LoadTakesTheServiceMenuAndGameStorageForwardsToIt) {
    PointObj wallet;
    ASSERT_TRUE(load(wallet));
    EXPECT_EQ(PointObj::menuList.size(), 6u);
    EXPECT_EQ(PointObj::getPoint(), 30);
    EXPECT_EQ(PointObj::pointUtil->uid, "wallet-user");
    EXPECT_TRUE(PointObj::pointUtil->offlineMode);

    GameStorage& gs = GameStorage::instance();
    EXPECT_EQ(gs.getPoint(), 30);
    gs.postPoint("get_star2");
    EXPECT_EQ(gs.getPoint(), 32) << "a fresh menu charges at once";
    gs.postPoint("no_such_item");
    // The unknown item left no log; the one entry is get_star2.
    EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), 1u);

    run(60000);
    EXPECT_EQ(service_.ledger("wallet-user")["point"].asInt(), 32);
}

TEST_F(PointObjTest, FirstRunOfflineUsesTheDefaultMenuAndUploadsLater) {
    offline();
    PointObj wallet;
    ASSERT_TRUE(load(wallet)) << "COMPLETE also without the service";
    EXPECT_EQ(PointObj::menuList, PointObj::defaultMenu());
    EXPECT_EQ(PointObj::pointUtil->menuList().size(), 0u) << "the default menu is not stored";

    PointObj::changePoint("get_star3");
    ASSERT_TRUE(settle());
    // The service's grant has not arrived yet, so the balance is 0 + 3.
    EXPECT_EQ(PointObj::getPoint(), 3);
    EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), 1u);

    online();
    ASSERT_TRUE(settle());
    EXPECT_EQ(service_.ledger("wallet-user")["point"].asInt(), 33) << "the service's grant and the stars";
    // The upload's reply brings the grant in: 30 + 3 = 33.
    EXPECT_EQ(PointObj::getPoint(), 33);
}

TEST_F(PointObjTest, CheckPointGivesTheAbsoluteCost) {
    offline();
    PointObj wallet;
    ASSERT_TRUE(load(wallet));
    struct Case {
        const char* menuId;
        int cost;
    };
    // use_hint takes 30 and initial gives 30, yet both read as 30; an unknown id reads as 0.
    for (Case c : {Case{"use_hint", 30}, Case{"unlock_stage", 50}, Case{"get_star2", 2}, Case{"initial", 30},
                   Case{"missing", 0}})
        EXPECT_EQ(PointObj::checkPoint(c.menuId), c.cost) << c.menuId;
}

TEST_F(PointObjTest, ALaterLoadKeepsTheStoreAndDropsTheOldClient) {
    PointObj first;
    ASSERT_TRUE(load(first));
    PointObj::changePoint("get_star1");
    PointObj second;
    ASSERT_TRUE(load(second));
    EXPECT_EQ(PointObj::getPoint(), 31);
    PointObj::changePoint("get_star1");

    // Counted after the second load, so that only the timer's upload is measured; a surviving
    // first client would add one of its own.
    const std::size_t uploads = service_.requests(PointUtil::LOGS_PATH).size();
    run(60000);
    EXPECT_EQ(service_.requests(PointUtil::LOGS_PATH).size(), uploads + 1) << "one client uploads";
    Value ledger = service_.ledger("wallet-user");
    EXPECT_EQ(ledger["count"].asInt(), 2);
    EXPECT_EQ(ledger["point"].asInt(), 32);
}

TEST_F(PointObjTest, AChargeWaitingForItsMenuSurvivesALaterLoad) {
    PointObj first;
    ASSERT_TRUE(load(first));
    // A stamp of 0 makes the stored menu too old, so the next charge must wait for a fetch, which
    // the fault holds back for 200 ms.
    PointObj::pointUtil->setMenuListUpdated(0);
    service_.fault({{"path", "/point/getConsumeMenus"}, {"mode", "delay"}, {"ms", 200}, {"count", 1}});
    PointObj::changePoint("get_star2");
    EXPECT_EQ(PointObj::getPoint(), 30);
    PointObj second;
    // The second load starts while the first client's charge is still waiting.
    second.load();
    ASSERT_TRUE(settle());
    run(2000);
    // 30 + 2 = 32: the waiting charge is neither lost nor applied twice.
    EXPECT_EQ(PointObj::getPoint(), 32);
    EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), 1u);
}

}  // namespace
