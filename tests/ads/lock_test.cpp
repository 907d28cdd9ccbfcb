/*
 * Checks the boot flag, which is on for Android whatever is stored, and off on iOS until a true
 * answer is in. On iOS initLock() reads the stored record first: a true there sets the flag at
 * once, anything else sends a request that ends with an answer or after 5 s. The outcome is
 * stored, so restart() followed by initLock() plays the next start of the app. Routes must be set
 * before initLock(), as a request without one stays open until the test answers it.
 */
#include <gtest/gtest.h>

#include "tests/ads/HouseFixture.h"

namespace {

const std::string kBoot = "http://boot.maker.test/boot";

class LockTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        shell().lockFlag = nullptr;  // the real boot flag
        useProfile("ios");
    }
    void useProfile(const std::string& name) { rt::device::setProfile(rt::device::profileFor(name)); }
    LockApi& api() { return LockApi::instance(); }
    // Reads the store directly, because what is stored for the next start can differ from the
    // running flag.
    rt::Value record() { return rt::Store::open(Lock::STORE).get(Lock::RECORD); }
    // A fresh install: no stored answer, nothing running.
    void wipe() {
        rt::Store& store = rt::Store::open(Lock::STORE);
        store.clear();
        // Written out before the restart, so the new start finds the store empty.
        store.flush();
        restart();
    }
};

TEST_F(LockTest, AndroidIsAlwaysOnWhateverTheStoreSays) {
    useProfile("android");
    EXPECT_TRUE(api().lock_flag());
    EXPECT_TRUE(api().isNormal());
    // The store and the server both say off here, so the flag can stay on only if neither counts
    // on Android.
    rt::Store::open(Lock::STORE).set(Lock::RECORD, rt::Value(rt::Record{{"isLoading", false}, {"ver", false}}));
    http->route(kBoot, 200, R"({"data1":false})");
    api().initLock();
    wait(10);
    EXPECT_TRUE(api().lock_flag());
    EXPECT_TRUE(shell().lockOn());
}

TEST_F(LockTest, IosIsOffUntilTheBootAnswerAndThenFromTheStoreWithoutAsking) {
    EXPECT_FALSE(api().lock_flag());
    EXPECT_FALSE(shell().lockOn());
    http->route(kBoot, 200, R"({"data1":true})");
    // True means a request was sent; false, as after the restart below, means the store settled
    // it.
    EXPECT_TRUE(api().initLock());
    EXPECT_FALSE(api().lock_flag());  // nothing waits for the answer
    ASSERT_EQ(http->sent().size(), 1u);
    EXPECT_EQ(http->sent()[0].url, kBoot + "?bundleId=air.jp.maker.slideout&version=1.0.0");
    wait(10);
    EXPECT_TRUE(api().lock_flag());
    EXPECT_TRUE(shell().lockOn());
    EXPECT_FALSE(shell().startEnv.bLockAnswer);

    restart();
    http->clearSent();
    // The stored answer has no effect until initLock() reads it.
    EXPECT_FALSE(api().lock_flag());
    EXPECT_FALSE(api().initLock());
    EXPECT_TRUE(api().lock_flag());
    EXPECT_TRUE(shell().startEnv.bLockAnswer);
    EXPECT_EQ(http->sent().size(), 0u);
}

TEST_F(LockTest, AnswerIsComparedLooselyAndAnythingButTrueIsAskedAgain) {
    // The value must equal 1 as a number: true, 1.0 and "1" do, while 2 and "true" do not, though
    // neither is empty or zero.
    const std::pair<const char*, bool> cases[] = {
        {R"({"data1":true})", true},    {R"({"data1":1})", true},      {R"({"data1":"1"})", true},
        {R"({"data1":1.0})", true},     {R"({"data1":false})", false}, {R"({"data1":0})", false},
        {R"({"data1":"true"})", false}, {R"({"data1":2})", false},     {R"({"data1":null})", false},
        {R"({"other":true})", false},   {R"([true])", false},
    };
    for (auto [body, on] : cases) {
        // Without this, a true stored by the case before would keep the next body from being asked
        // for.
        wipe();
        http->clearRoutes();
        http->route(kBoot, 200, body);
        api().initLock();
        wait(10);
        EXPECT_EQ(api().lock_flag(), on) << body;
        restart();
        http->clearSent();
        api().initLock();
        // The second start shows what was stored: true needs no request, any other answer costs
        // one more.
        EXPECT_EQ(http->sent().size(), on ? 0u : 1u) << body;
        EXPECT_EQ(api().lock_flag(), on) << body;
        wait(10);
    }
}

TEST_F(LockTest, FailuresAndTimeOutLeaveItOffAndStoreFalse) {
    struct Case {
        const char* name;
        rt::FakeHttpTransport::Reply reply;
        bool answered;  // false: left open
        const char* event;
    };
    // The 503 carries a true body to show that the status outweighs it. A body that is not JSON
    // does not end the loading, so that case runs into the time limit like the open request.
    const Case cases[] = {
        {"network error", rt::FakeHttpTransport::Reply::failure("refused"), true, "fail"},
        {"server error", {503, R"({"data1":true})", ""}, true, "fail"},
        {"not JSON", {200, "<html>", ""}, true, "timeout"},
        {"null", {200, "null", ""}, true, "fail"},
        {"a list", {200, "[true]", ""}, true, "fail"},
        {"a number", {200, "22", ""}, true, "fail"},
        {"no data1", {200, R"({"meta":"busy"})", ""}, true, "fail"},
        {"no answer", {}, false, "timeout"},
    };
    for (const Case& c : cases) {
        wipe();
        http->clearRoutes();
        if (c.answered) http->route(kBoot, c.reply);
        rt::log::clearCapture();
        api().initLock();
        // 4990 ms and then 20 ms put the checks on either side of the 5000 ms limit.
        wait(4990);
        EXPECT_FALSE(api().lock_flag()) << c.name;
        wait(20);
        EXPECT_FALSE(api().lock_flag()) << c.name;
        EXPECT_FALSE(api().isLoading()) << c.name;
        EXPECT_EQ(record()["ver"], rt::Value(false)) << c.name;
        EXPECT_EQ(logged("boot", "event", c.event), 1) << c.name;
        // The timer must be stopped on every way out, also when a failure came long before the
        // limit.
        EXPECT_FALSE(Lock::instance().timerRunning()) << c.name;
    }
}

TEST_F(LockTest, LateAnswerCountsFromTheNextStart) {
    api().initLock();
    wait(5000);
    EXPECT_FALSE(api().lock_flag());
    EXPECT_FALSE(api().isLoading());
    // Index 0 is the request left open by initLock() above. Its answer reaches the store but not
    // the flag, which keeps its value for the rest of this run.
    ASSERT_TRUE(http->answer(0, 200, R"({"data1":true})"));
    wait(10);
    EXPECT_FALSE(api().lock_flag());
    EXPECT_EQ(record()["ver"], rt::Value(true));

    restart();
    http->clearSent();
    api().initLock();
    EXPECT_TRUE(api().lock_flag());
    EXPECT_EQ(http->sent().size(), 0u);
}

TEST_F(LockTest, CheckBeforeAnyLoadAndOtherConstructionsFail) {
    rt::Store::open(Lock::STORE).clear();
    try {
        Lock::instance().check();
        // Reached only if nothing was thrown; without it the test would pass in that case.
        ADD_FAILURE() << "check() without a record";
    } catch (const LockCheckError& e) {
        EXPECT_STREQ(e.what(), "異常なLock.check呼出し、要loadを先に呼び出す");
        EXPECT_EQ(e.code(), 1024);
    }
    try {
        LockApi other;
        ADD_FAILURE() << "a second LockApi";
    } catch (const SingletonError& e) {
        EXPECT_STREQ(e.what(), "!!!! ERROR: class LockApi can not be instanced !!!!");
        EXPECT_EQ(e.code(), 1024);
    }
    EXPECT_THROW(Lock{}, SingletonError);
}

}  // namespace
