// Coins earned under the local user id before the profile service issued one of its own,
// end to end against the maker-services program: clears on the game scene earn them, the
// next start takes the new id, and the balance the player sees and the service's ledger of
// the new id hold every coin once.
#include <gtest/gtest.h>

#include <string>

#include "coins/PointObj.h"
#include "core/GameStorage.h"
#include "runtime/Singletons.h"
#include "runtime/sim/SimPush.h"
#include "services/PushExtension.h"
#include "services/ServiceRequest.h"
#include "services/UidObj.h"
#include "shell/base/StateMgr.h"
#include "tests/coins/PointService.h"
#include "tests/shell/GamePlay.h"

using coins_test::run;
using coins_test::ServiceProcess;
using coins_test::settle;
using rt::Value;

namespace {

class CarryOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::sim::SimPush::instance().install();
        PointObj::uidSettled = [] { return UidObj::profileCreated(); };
    }
    void TearDown() override {
        PointObj::reset();
        PointObj::uidSettled = nullptr;
        rt::Singletons::resetAll();
        ServiceRequest::cancelAll();
        rt::sim::SimPush::instance().uninstall();
        rt::net::clearConnectTo();
        rt::device::setProfile(rt::device::profileFor("desktop"));
    }

    // One start as the start-up runs it: the identity sequence, then the wallet (with the
    // local id when the sequence failed).
    gameplay::Options start() {
        gameplay::Options o;
        o.tutorialDone = true;
        o.storageDir = storage_.path();
        o.before = [this] {
            PointObj::reset();
            PushExtension::releaseInstance();
            StateMgr::pushExtension = nullptr;
            rt::device::setProfile(rt::device::profileFor("android"));
            rt::net::addConnectTo("*.maker.test", service_.address());
            {
                UidObj identity;
                identity.load();
                for (int step = 0; step < 6; ++step) {
                    rt::Loop::instance().advance(10);
                    settle();
                }
            }
            PointObj wallet;
            wallet.load();
            settle();
        };
        return o;
    }

    void clear(gameplay::GamePlay& g, int level) {
        ScriptedPlay play(*g.main, g.h.stage());
        ScriptedPlay::Result r = play.play(level);
        ASSERT_TRUE(r.ok()) << "level " << level << ": " << r.error;
    }

    coins_test::TempDir storage_;
    ServiceProcess service_;
};

TEST_F(CarryOverTest, CoinsEarnedBeforeTheServiceIssuedAnIdAreKeptUnderTheNewOne) {
    std::string local;
    {
        // First run: profile creation fails; two clears earn 6 coins under the local id,
        // and the service counts them there.
        service_.fault(rt::Record{{"path", "/user/create/*"}, {"mode", "status"}, {"status", 500}});
        gameplay::GamePlay g(start());
        local = GameStorage::instance().uid();
        ASSERT_EQ(PointObj::getPoint(), 30) << "the service's grant";
        clear(g, 4);
        clear(g, 5);
        ASSERT_EQ(PointObj::getPoint(), 36);
        run(61000);
        ASSERT_EQ(service_.ledger(local)["point"].asInt(), 36);
        ASSERT_EQ(PointObj::pointUtil->pendingLogs().size(), 0u);
    }

    // The next start: the service issues an id of its own. Two more clears, the uploads and
    // the balance replies that follow.
    service_.clearFaults();
    service_.patchContent(Value(rt::Record{{"profile", Value(rt::Record{{"issueUid", true}})}}));
    gameplay::GamePlay g(start());
    const std::string issued = GameStorage::instance().uid();
    ASSERT_NE(issued, local);
    ASSERT_TRUE(UidObj::profileCreated());
    EXPECT_EQ(PointObj::getPoint(), 36);
    clear(g, 6);
    run(61000);
    clear(g, 7);
    run(61000);
    PointObj::refreshPoint();
    settle();
    EXPECT_EQ(PointObj::getPoint(), 42) << "the grant and four clears of three stars";
    Value ledger = service_.ledger(issued);
    EXPECT_EQ(ledger["point"].asInt(), 42);
    EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), 0u);
    EXPECT_EQ(PointObj::pointUtil->acceptedLogs().size(), 0u) << "the id is final: nothing more is kept";
    // Nothing counted twice: the four clears once each under the new id.
    int clears = 0;
    for (const Value& e : ledger["entries"].array()) clears += e["menu_id"].asText() == "get_star3";
    EXPECT_EQ(clears, 4);
}

}  // namespace
