// The wallet against the real service with device keys: the key taken from the first reply
// that arrives, kept across restarts, sent with later requests; a second device with the same
// uid can neither read nor spend; a log the service cannot take no longer blocks the queue.
#include <gtest/gtest.h>

#include <string>

#include "coins/DeviceKey.h"
#include "coins/PointObj.h"
#include "coins/PointUtil.h"
#include "services/ProfileUtil.h"
#include "tests/coins/PointService.h"

using coins_test::PointServiceTest;
using coins_test::run;
using coins_test::settle;
using coins_test::TempDir;
using rt::Value;

namespace {

class DeviceKeyTest : public PointServiceTest {
protected:
    // A process start on the device: stores read again from disk, a new client.
    std::unique_ptr<PointUtil> restart(const std::string& uid) {
        rt::Store::closeAll();
        auto c = client(uid);
        c->getMenuList(true);
        EXPECT_TRUE(settle());
        return c;
    }
    // A request made without any key, as anyone who knows the uid could.
    int keylessUploadStatus(const std::string& uid) {
        httplib::Client http("127.0.0.1", service_.port());
        auto r = http.Post("/point/addConsumeLog", R"({"uid":")" + uid + R"(","logs":[]})", "application/json");
        return r ? r->status : 0;
    }
};

TEST_F(DeviceKeyTest, TheWalletKeepsWorkingAcrossRestartsAndALostFirstReply) {
    auto c = client("key-user");
    c->getMenuList(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(device_key::forUid("key-user"), "") << "a read of a new uid hands out nothing";

    // The first upload is applied, but its reply (with the key) is lost.
    // (Twice: the transport may retry once on a reused connection.)
    service_.fault({{"path", PointUtil::LOGS_PATH}, {"mode", "drop"}, {"count", 2}});
    c->chargePoint("get_star3");
    ASSERT_TRUE(settle());
    run(60000);
    service_.clearFaults();
    EXPECT_EQ(c->pendingLogs().size(), 1u);
    EXPECT_EQ(device_key::forUid("key-user"), "");
    run(60000);  // sent again: skipped by the service, answered with a key
    EXPECT_EQ(c->pendingLogs().size(), 0u);
    const std::string key = device_key::forUid("key-user");
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(service_.ledger("key-user")["point"].asInt(), 33);

    // After a restart the key is still there and goes with every request.
    c.reset();
    c = restart("key-user");
    c->chargePoint("get_star2");
    ASSERT_TRUE(settle());
    run(60000);
    EXPECT_EQ(c->pendingLogs().size(), 0u);
    EXPECT_EQ(c->point(), 35);
    EXPECT_EQ(service_.ledger("key-user")["point"].asInt(), 35);
    EXPECT_EQ(device_key::forUid("key-user"), key);
    EXPECT_EQ(keylessUploadStatus("key-user"), 401) << "the device used its key, which now guards the uid";

    // The game's log shows the key masked only.
    for (const std::string& line : rt::log::lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_FALSE(coinRecords("deviceKey").empty());
}

TEST_F(DeviceKeyTest, ASecondDeviceWithTheSameUidCanNeitherReadNorSpend) {
    auto owner = client("shared-uid");
    owner->chargePoint("get_star3");
    ASSERT_TRUE(settle());
    run(60000);
    owner->chargePoint("get_star1");  // the second upload goes with the key and confirms it
    ASSERT_TRUE(settle());
    run(60000);
    ASSERT_EQ(owner->pendingLogs().size(), 0u);
    owner.reset();
    const Value before = service_.ledger("shared-uid");
    ASSERT_EQ(before["point"].asInt(), 34);

    // Another device: a store of its own, the same uid.
    TempDir otherStore;
    rt::Store::closeAll();
    rt::Store::setRoot(otherStore.path());
    auto other = client("shared-uid");
    other->fallbackMenu = PointObj::defaultMenu();  // as the game's wallet has it
    other->getMenuList(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(other->point(), 0) << "the owner's balance is not shown";
    EXPECT_EQ(other->pointVersion(), 0);
    other->setServerPoint(100);
    other->chargePoint("use_hint");
    ASSERT_TRUE(settle());
    run(3 * 60000);
    EXPECT_EQ(other->pendingLogs().size(), 1u) << "refused, so kept";
    EXPECT_EQ(service_.ledger("shared-uid")["point"].asInt(), 34);
    EXPECT_EQ(service_.ledger("shared-uid")["count"].asInt(), before["count"].asInt());
    EXPECT_EQ(device_key::forUid("shared-uid"), "");
}

TEST_F(DeviceKeyTest, TheProfileRequestCarriesTheKeyOfItsUid) {
    auto c = client("profile-user");
    c->chargePoint("get_star1");
    ASSERT_TRUE(settle());
    run(2 * 60000);
    c->chargePoint("get_star1");
    ASSERT_TRUE(settle());
    run(60000);
    ASSERT_FALSE(device_key::forUid("profile-user").empty());
    ASSERT_EQ(keylessUploadStatus("profile-user"), 401);

    ProfileUtil profile("profile-user");
    profile.apiUrlPrefix = "http://api.maker.test";
    int completes = 0, errors = 0;
    profile.addEventListener(ProfileUtil::CREATE_MY_PROFILE_COMPLETE, [&](rt::Event&) { ++completes; });
    profile.addEventListener(ProfileUtil::CREATE_MY_PROFILE_ERROR, [&](rt::Event&) { ++errors; });
    profile.createMyProfile(Value(rt::Record{{"mediator_token", "push-token-1"}}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(errors, 0);
}

TEST_F(DeviceKeyTest, ALogOfAnItemTheServiceNoLongerHasLeavesTheQueue) {
    auto c = client("menu-change");
    c->getMenuList(true);
    ASSERT_TRUE(settle());
    // The maker takes "get_star1" off the menu; the device still has it in its fresh menu.
    Value content = service_.get("/_admin/content")["response"];
    Value menus = Value::newArray();
    for (const Value& m : content["point"]["menus"].array())
        if (m["menu_id"].asText() != "get_star1") menus.push(m);
    service_.patchContent(Value(rt::Record{{"point", Value(rt::Record{{"menus", menus}})}}));

    c->chargePoint("get_star1");
    c->chargePoint("get_star2");
    ASSERT_TRUE(settle());
    EXPECT_EQ(c->point(), 33);
    run(60000);
    EXPECT_EQ(c->pendingLogs().size(), 0u) << "answered per log, the queue moves on";
    EXPECT_EQ(c->point(), 32) << "the service's balance, without the refused star";
    c->chargePoint("get_star3");
    ASSERT_TRUE(settle());
    run(60000);
    EXPECT_EQ(c->pendingLogs().size(), 0u);
    EXPECT_EQ(service_.ledger("menu-change")["point"].asInt(), 35);
    EXPECT_EQ(c->point(), 35);
}

}  // namespace
