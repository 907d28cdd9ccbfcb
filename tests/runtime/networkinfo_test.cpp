/*
 * Tests the object that lists network interfaces and announces changes, first on the system's real
 * list and then on a scripted one. In scripted mode setOnline() switches the interfaces, sends
 * NETWORK_CHANGE and logs a record; the fixture's listener collects what anyActive() says at that
 * moment. The object is a singleton, so it is reset around each test.
 */
#include "runtime/NetworkInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"

using rt::NetworkInfo;

namespace {

class NetworkInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::log::captureToMemory(true);
        rt::log::clearCapture();
        // Asking during the event shows that the new state is already in place when listeners are
        // told.
        net().addEventListener(rt::ev::NETWORK_CHANGE, [this](rt::Event&) { changes.push_back(net().anyActive()); });
    }
    void TearDown() override {
        net().removeEventListeners(rt::ev::NETWORK_CHANGE);
        rt::Singletons::resetAll();
        rt::log::captureToMemory(false);
    }
    static NetworkInfo& net() { return NetworkInfo::instance(); }
    std::vector<bool> changes;  // anyActive() as seen by each NETWORK_CHANGE listener call
};

TEST_F(NetworkInfoTest, SystemListHasTheLoopbackAndStaysQuietWhenNothingChanges) {
    ASSERT_TRUE(net().isSupported());
    auto list = net().findInterfaces();
    auto lo = std::find_if(list.begin(), list.end(), [](const rt::NetworkInterface& n) { return n.loopback; });
    ASSERT_NE(lo, list.end());
    EXPECT_TRUE(lo->active);
    EXPECT_NE(std::find(lo->addresses.begin(), lo->addresses.end(), "127.0.0.1"), lo->addresses.end());
    // Lets ten watch periods pass on the loop's clock, without a real wait.
    rt::Loop::instance().advance(10 * NetworkInfo::kWatchPeriodMs);
    EXPECT_TRUE(changes.empty());
}

TEST_F(NetworkInfoTest, ScriptedSwitchingAnnouncesEveryChange) {
    net().setScripted(true);
    EXPECT_TRUE(net().anyActive());
    net().setOnline(false);
    // The loopback stays active, as checked below, so anyActive() must leave it out.
    EXPECT_FALSE(net().anyActive());
    auto list = net().findInterfaces();
    auto lo = std::find_if(list.begin(), list.end(), [](const rt::NetworkInterface& n) { return n.loopback; });
    ASSERT_NE(lo, list.end());
    EXPECT_TRUE(lo->active);  // the loopback never goes down
    net().setOnline(true);
    net().setOnline(true);  // a reconnection is announced again
    EXPECT_EQ(changes, (std::vector<bool>{false, true, true}));
    auto lines = rt::log::lines();
    // One line for each setOnline() call; turning scripted mode on logs nothing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(R"("kind":"network","online":false)"), std::string::npos) << lines[0];
}

TEST_F(NetworkInfoTest, PlatformWithoutAnInterfaceListIsNeverActive) {
    net().setScripted(true);
    net().setScriptedSupported(false);
    EXPECT_FALSE(net().isSupported());
    EXPECT_TRUE(net().findInterfaces().empty());
    net().setOnline(true);
    // The event is still sent, but with no interface list there is nothing active to report.
    EXPECT_EQ(changes, (std::vector<bool>{false}));
}

TEST_F(NetworkInfoTest, ScriptedListReplacesTheDefault) {
    net().setScripted(true);
    // Its active flag is not set here and starts out false; setOnline(true) turns it on.
    rt::NetworkInterface cell;
    cell.name = "rmnet0";
    cell.displayName = "Mobile data";
    net().setScriptedInterfaces({cell});
    EXPECT_FALSE(net().anyActive());
    net().setOnline(true);
    // Neither the loopback nor a default interface is added to a scripted list.
    ASSERT_EQ(net().findInterfaces().size(), 1u);
    EXPECT_TRUE(net().findInterfaces()[0].active);
    EXPECT_EQ(changes, (std::vector<bool>{true}));
}

}  // namespace
