// Hours of play on the virtual clock against the maker-services program with its faults
// switched on and off (error status, garbled and cut bodies, dropped connections before and
// after the service acted, slow answers, answers too slow for the client, the network
// going away) and the wallet reloaded now and then. Once everything is healthy again, the
// device and the service must agree to the coin and every change must have been counted
// exactly once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coins/PointEvent.h"
#include "coins/PointObj.h"
#include "core/GameStorage.h"
#include "runtime/Loop.h"
#include "tests/coins/PointService.h"

using coins_test::PointServiceTest;
using coins_test::run;
using coins_test::settle;
using rt::Value;

namespace {

class PointSoakTest : public PointServiceTest {
protected:
    // Counts every applied change of the current client.
    void listen() {
        PointObj::pointUtil->addEventListener(
            PointEvent::CHARGE_POINT_COMPLETE,
            [this](rt::Event& e) {
                const std::string id = e.as<PointEvent>()->log["menuId"].asText();
                ++applied;
                expected += id == "use_hint" ? -30 : id.back() - '0';
            },
            lifetime);
    }

    void load() {
        auto wallet = std::make_unique<PointObj>();
        wallet->load();
        listen();
        wallets.push_back(std::move(wallet));
    }

    void setFault(int kind, std::mt19937& rng) {
        service_.clearFaults();
        slow = false;
        auto spoil = [&](rt::Record f) {
            f.set("path", "/point/*");
            service_.fault(std::move(f));
        };
        switch (kind) {
            case 0: break;
            case 1: spoil({{"mode", "status"}, {"status", 500}}); break;
            case 2: spoil({{"mode", "garbled"}}); break;
            case 3: spoil({{"mode", "truncated"}}); break;
            case 4: spoil({{"mode", "drop"}, {"process", false}}); break;
            case 5: spoil({{"mode", "drop"}, {"process", true}}); break;
            case 6: spoil({{"mode", "delay"}, {"ms", int(20 + rng() % 200)}}); break;
            case 7:  // the client gives up while the service is still working
                spoil({{"mode", "delay"}, {"ms", 400}});
                slow = true;
                break;
            case 8: spoil({{"mode", "status"}, {"status", 503}, {"count", int(1 + rng() % 3)}}); break;
        }
    }

    int applied = 0;
    std::int64_t expected = 30;  // the service's first grant
    bool slow = false;
    rt::Lifetime lifetime;
    std::vector<std::unique_ptr<PointObj>> wallets;
};

TEST_F(PointSoakTest, DeviceAndServiceAgreeAfterHoursOfFaults) {
    GameStorage::instance().setUid("soak-player");
    std::mt19937 rng(20240611);
    load();
    ASSERT_TRUE(settle());
    ASSERT_EQ(PointObj::getPoint(), 30);

    bool networkUp = true;
    int attempts = 0;
    const double hours = 5;
    while (rt::Loop::instance().now() < hours * 3600 * 1000) {
        if (rng() % 12 == 0) setFault(int(rng() % 9), rng);
        if (rng() % 25 == 0) {
            networkUp = !networkUp;
            networkUp ? online() : offline();
        }
        if (rng() % 60 == 0) load();

        const unsigned pick = rng() % 10;
        if (pick < 6) {
            PointObj::changePoint("get_star" + std::to_string(1 + rng() % 3));
            ++attempts;
        } else if (pick < 8 && PointObj::getPoint() >= 30) {
            PointObj::changePoint("use_hint");
            ++attempts;
        }
        // At every moment the balance is the grant plus every change applied: the
        // service's answers never take back or repeat a change.
        ASSERT_EQ(PointObj::getPoint(), expected) << "at " << rt::Loop::instance().now() << " ms";

        const double step = 5000 + double(rng() % 85000);
        if (slow) {
            // Past the client's idle time-out in one go: requests started now fail on the
            // device while the service goes on with them.
            rt::Loop::instance().advance(step + 31000);
            ASSERT_TRUE(settle());
        } else {
            run(step, 5000);
        }
    }

    setFault(0, rng);
    online();
    run(5 * 60 * 1000);

    Value ledger = service_.ledger("soak-player");
    SCOPED_TRACE("attempts " + std::to_string(attempts) + ", applied " + std::to_string(applied));
    EXPECT_GT(applied, 200);
    EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), 0u);
    EXPECT_EQ(ledger["count"].asInt(), applied) << "every change counted exactly once";
    EXPECT_EQ(ledger["point"].asInt(), expected);
    EXPECT_EQ(PointObj::getPoint(), expected);
    EXPECT_EQ(PointObj::pointUtil->pointVersion(), ledger["pointVersion"].asInt());
}

}  // namespace
