#include <gtest/gtest.h>

#include "ads/AdShell.h"
#include "core/Singleton.h"
#include "services/Referrer2.h"
#include "shell/base/Env.h"
#include "shell/base/StateMgr.h"
#include "tests/services/ServicesFixture.h"

namespace {

const std::string kRecv = "http://ad.maker.test/delivery/recv.php?ref=";

class ReferrerTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        StateMgr::pushExtension = nullptr;
        AdShell::instance().startEnv.bFirstStart = true;
        http_->route(kRecv, 200, R"({"meta":{"status":200,"msg":""}})");
    }
    void TearDown() override {
        StateMgr::pushExtension = nullptr;
        ServicesFixture::TearDown();
    }
    void nextStart() {
        Referrer2::releaseForTest();
        restart();
        StateMgr::pushExtension = nullptr;
    }
    std::vector<std::string> posts() const {
        std::vector<std::string> out;
        for (const auto& x : http_->sent())
            if (x.url.rfind(kRecv, 0) == 0) out.push_back(x.url.substr(kRecv.size()));
        return out;
    }
};

TEST_F(ReferrerTest, CreationReleasesTheStartGateAndOnlyInstanceMakesOne) {
    Referrer2::instance();
    EXPECT_FALSE(AdShell::instance().startEnv.bFirstStart);
    EXPECT_EQ(&Referrer2::instance(), Referrer2::shared().get());
    try {
        Referrer2 other;
        FAIL();
    } catch (const SingletonError& e) {
        EXPECT_STREQ(e.what(), "!!!! ERROR: class Referrer2 can not be instanced !!!!");
        EXPECT_EQ(e.code(), 1024);
    }
}

TEST_F(ReferrerTest, WaitsForThePushFacadeThenPostsOnceEncoded) {
    EXPECT_EQ(Env::REFERRER2_URL, kRecv);
    rt::sim::SimPush::instance().referrer = "utm_source=gp&utm_term=ü €/x";
    Referrer2::instance();
    rt::Loop::instance().advance(3 * Referrer2::TIMER_DELAY);
    EXPECT_TRUE(posts().empty());  // no push facade yet
    EXPECT_TRUE(Referrer2::instance().waiting());

    StateMgr::pushExtension = &PushExtension::getInstance();
    rt::Loop::instance().advance(Referrer2::TIMER_DELAY);
    settle();
    EXPECT_EQ(posts(), std::vector<std::string>{"utm_source%3Dgp%26utm_term%3D%C3%BC%20%E2%82%AC%2Fx"});
    EXPECT_FALSE(Referrer2::instance().waiting());
    EXPECT_EQ(Referrer2::ref(), "utm_source=gp&utm_term=ü €/x");
    EXPECT_TRUE(Referrer2::posted());
    EXPECT_EQ(Referrer2::postCnt(), 1);
    rt::Loop::instance().advance(5 * Referrer2::TIMER_DELAY);
    EXPECT_EQ(posts().size(), 1u);

    // Posted: nothing in any later run.
    nextStart();
    Referrer2::instance();
    StateMgr::pushExtension = &PushExtension::getInstance();
    rt::Loop::instance().advance(3 * Referrer2::TIMER_DELAY);
    EXPECT_TRUE(posts().empty());
    EXPECT_FALSE(Referrer2::instance().waiting());
}

TEST_F(ReferrerTest, AFailedPostIsCountedAndMadeAtOnceAtTheNextStart) {
    http_->clearRoutes();
    http_->route(kRecv, 500, "down");
    rt::sim::SimPush::instance().referrer = "abc";
    StateMgr::pushExtension = &PushExtension::getInstance();
    Referrer2::instance();
    rt::Loop::instance().advance(Referrer2::TIMER_DELAY);
    settle();
    EXPECT_EQ(posts(), std::vector<std::string>{"abc"});
    EXPECT_FALSE(Referrer2::posted());
    EXPECT_EQ(Referrer2::postCnt(), 1);
    rt::Loop::instance().advance(3 * Referrer2::TIMER_DELAY);
    EXPECT_EQ(posts().size(), 1u);  // no retry in the same run

    nextStart();
    http_->clearRoutes();
    http_->route(kRecv, 200, "{}");
    Referrer2::instance();  // no push facade: the stored referrer goes at once
    settle();
    EXPECT_EQ(posts(), std::vector<std::string>{"abc"});
    EXPECT_TRUE(Referrer2::posted());
    EXPECT_EQ(Referrer2::postCnt(), 2);
}

TEST_F(ReferrerTest, OnIosTheReferrerNeverArrives) {
    useProfile("ios");
    StateMgr::pushExtension = &PushExtension::getInstance();
    Referrer2::instance();
    rt::Loop::instance().advance(20 * Referrer2::TIMER_DELAY);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(Referrer2::instance().waiting());
    EXPECT_EQ(Referrer2::postCnt(), 0);
}

TEST_F(ReferrerTest, ADamagedPostCountReadsAsNone) {
    for (double stored : {-3.0, 2147483647.0, 9e18}) {
        rt::Store::open(Referrer2::SO_NAME).set("postCnt", stored);
        EXPECT_EQ(Referrer2::postCnt(), 0) << stored;
    }
    rt::Store::open(Referrer2::SO_NAME).set("postCnt", 4);
    EXPECT_EQ(Referrer2::postCnt(), 4);
}

}  // namespace
