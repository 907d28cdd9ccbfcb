/*
 * Checks that a one-shot HTTP text loader ends with a single event: COMPLETE for a full reply with
 * status 200, CLOSE for other replies, failures and silence. The fixture puts a fake transport in
 * place of the network, and a test routes a reply to the address before starting the loader.
 * Events arrive as the loop is advanced, so tests step it before reading the event log. An address
 * without a route stays open, which lets a test play out the time-out.
 */
#include "shell/base/GetJsonString.h"

#include <gtest/gtest.h>

#include "runtime/HttpFake.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "tests/shell/TestSupport.h"

namespace {

using shelltest::EventLog;

const char* const kUrl = "http://notice.maker.test/notification/android/p/spec.json?sequence=0&locale=en";

class GetJsonStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        fake_ = rt::FakeHttpTransport::install();
    }
    // The transport is shared by the whole process, so the fake is taken out again after each
    // test.
    void TearDown() override { rt::http::setTransport(nullptr); }
    static void steps(int n = 3) {
        for (int i = 0; i < n; ++i) rt::Loop::instance().advance(1);
    }

    std::shared_ptr<rt::FakeHttpTransport> fake_;
};

TEST_F(GetJsonStringTest, OnlyStatus200Completes) {
    struct Case {
        rt::FakeHttpTransport::Reply reply;
        const char* events;
        int status;
    };
    // The status alone does not decide: a connection that breaks after reporting 200 still closes,
    // though status() keeps the 200. 999 stands in where no status came, and is also the value
    // before the start.
    const Case cases[] = {
        {{200, "{\"a\":1}", ""}, "complete", 200},
        {{404, "{\"a\":1}", ""}, "close", 404},  // a whole body is not enough
        {{500, "", ""}, "close", 500},
        {{0, "{\"a\":1}", ""}, "close", 999},  // no status reported
        {rt::FakeHttpTransport::Reply::failure("connection refused"), "close", 999},
        {rt::FakeHttpTransport::Reply::failure("reset", 200), "close", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events + std::string(" ") + std::to_string(c.status));
        fake_->clearRoutes();
        fake_->route(kUrl, c.reply);
        GetJsonString loader(kUrl);
        EventLog log;
        log.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE});
        loader.startLoadJson();
        steps();
        EXPECT_EQ(log.joined(), c.events);
        EXPECT_EQ(loader.status(), c.status);
        if (std::string(c.events) == "complete") {
            EXPECT_EQ(loader.getJsonString(), "{\"a\":1}");
        }
    }
}

TEST_F(GetJsonStringTest, SendsOneGetWithTheIdleTimeOut) {
    fake_->route(kUrl, 200, "x");
    GetJsonString loader(kUrl);
    EXPECT_EQ(loader.status(), 999);
    EXPECT_TRUE(fake_->sent().empty());  // creation sends nothing
    loader.startLoadJson();
    ASSERT_EQ(fake_->sent().size(), 1u);
    EXPECT_EQ(fake_->sent()[0].method, "GET");
    EXPECT_EQ(fake_->sent()[0].url, kUrl);
    EXPECT_EQ(fake_->sent()[0].idleTimeoutMs, 5000);
    steps();
    loader.startLoadJson();  // a spent loader sends nothing more
    EXPECT_EQ(fake_->sent().size(), 1u);
}

// The clock goes to 4990 ms, just short of the 5000 ms limit, then to 5010 ms, so the close is
// pinned between the two.
TEST_F(GetJsonStringTest, SilentServerClosesAfterFiveIdleSeconds) {
    GetJsonString loader(kUrl);  // no route: the request stays open
    EventLog log;
    log.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE});
    loader.startLoadJson();
    rt::Loop::instance().advance(4990);
    EXPECT_TRUE(log.events.empty());
    rt::Loop::instance().advance(20);
    EXPECT_EQ(log.joined(), "close");
    // A late answer changes nothing.
    fake_->answer(0, 200, "late");
    steps();
    EXPECT_EQ(log.joined(), "close");
}

// The listener destroys the loader in the middle of its own dispatch, so the loader must not touch
// its members once the event has been sent.
TEST_F(GetJsonStringTest, ListenerMayDropTheLoader) {
    fake_->route(kUrl, 200, "x");
    auto loader = std::make_unique<GetJsonString>(kUrl);
    int calls = 0;
    loader->addEventListener(rt::ev::COMPLETE, [&](rt::Event&) {
        ++calls;
        loader.reset();
    });
    loader->startLoadJson();
    steps();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loader, nullptr);
}

}  // namespace
