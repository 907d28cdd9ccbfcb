/*
 * Tests the application's life cycle events: the back key, activation, keeping the screen awake,
 * invocation arguments and exit requests. AppLife is a single shared object, so the fixture resets
 * it around each test and captures the log in memory. The tests add listeners, call AppLife and
 * then compare what was dispatched, what was returned and what was logged.
 */
#include "runtime/AppLife.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"

using rt::AppLife;

namespace {

class AppLifeTest : public ::testing::Test {
protected:
    // The capture is emptied last, so logged() does not find lines from before the test.
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::log::captureToMemory(true);
        rt::log::clearCapture();
    }
    // The listeners and the handler refer to local variables of a test body that has already
    // ended. They are removed before reset(), so neither it nor a later test can call them.
    void TearDown() override {
        for (const char* t : {rt::ev::ACTIVATE, rt::ev::DEACTIVATE, rt::ev::KEY_DOWN, rt::ev::INVOKE, rt::ev::EXITING})
            life().removeEventListeners(t);
        life().setKeepAwakeHandler(nullptr);
        life().reset();
        rt::log::captureToMemory(false);
        rt::log::clearCapture();
    }
    static AppLife& life() { return AppLife::instance(); }
    // Looks for plain text within a line, so the order of the fields in a searched piece matters.
    bool logged(const std::string& part) {
        for (auto& l : rt::log::lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(AppLifeTest, BackKeyQuitsUnlessAListenerPreventsIt) {
    std::vector<int> codes;
    auto id = life().addEventListener(rt::ev::KEY_DOWN, [&](rt::Event& e) {
        codes.push_back(e.as<rt::KeyboardEvent>()->keyCode);
        e.preventDefault();
    });
    // pressBack() returns whether the quit went through, so it is false once a listener has
    // prevented the default.
    EXPECT_FALSE(life().pressBack());
    EXPECT_FALSE(life().quitRequested());
    EXPECT_FALSE(life().pressKey(AppLife::KEY_MENU));  // no default action
    EXPECT_EQ(codes, (std::vector<int>{AppLife::KEY_BACK, AppLife::KEY_MENU}));
    EXPECT_TRUE(logged(R"("event":"back","prevented":true)"));

    life().removeEventListener(id);
    EXPECT_FALSE(life().pressKey(AppLife::KEY_MENU));
    EXPECT_FALSE(life().quitRequested());
    EXPECT_TRUE(life().pressBack());
    EXPECT_TRUE(life().quitRequested());
    EXPECT_TRUE(logged(R"("event":"quit")"));
}

TEST_F(AppLifeTest, ActivationChangesAreDispatchedOnce) {
    std::vector<std::string> seen;
    // The sign records active() during the dispatch: "deactivate-" shows that the state has
    // changed before the listeners run.
    for (const char* t : {rt::ev::ACTIVATE, rt::ev::DEACTIVATE})
        life().addEventListener(t, [&](rt::Event& e) { seen.push_back(e.type() + (life().active() ? "+" : "-")); });
    EXPECT_TRUE(life().active());
    life().activate();  // already in front
    life().deactivate();
    life().deactivate();
    life().activate();
    EXPECT_EQ(seen, (std::vector<std::string>{"deactivate-", "activate+"}));
    EXPECT_TRUE(logged(R"("kind":"app","event":"deactivate")"));
}

TEST_F(AppLifeTest, KeepAwakeReachesTheBackendAndTheLog) {
    std::vector<bool> calls;
    life().setKeepAwakeHandler([&](bool on) { calls.push_back(on); });
    life().setKeepAwake(true);
    life().setKeepAwake(true);
    life().setKeepAwake(false);
    // The first false comes from setting the handler, which is told the current state at once. The
    // repeated true is not passed on, so three calls add only two entries.
    EXPECT_EQ(calls, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(life().keepAwake());
    EXPECT_TRUE(logged(R"("event":"keepAwake","on":true)"));
}

TEST_F(AppLifeTest, InvocationWaitsForItsFirstListener) {
    life().setInvocationArgs({"common.push://invoke", "x"});
    EXPECT_EQ(life().invocationArgs().size(), 2u);
    std::vector<std::string> got;
    auto listen = [&] {
        life().addEventListener(rt::ev::INVOKE, [&](rt::Event& e) {
            auto* inv = e.as<rt::InvokeEvent>();
            got.push_back(inv->arguments.at(0).asText() + " " + inv->reason);
        });
    };
    rt::Loop::instance().advance(100);
    EXPECT_TRUE(got.empty());
    // The listener arrives 50 ms into the next advance, and the invocation kept until then is
    // delivered within the same 100 ms.
    rt::setTimeout(listen, 50);
    rt::Loop::instance().advance(100);
    EXPECT_EQ(got, (std::vector<std::string>{"common.push://invoke standard"}));
    rt::Loop::instance().advance(100);  // delivered once
    EXPECT_EQ(got.size(), 1u);

    // With a listener present, delivery is immediate; a record may be an argument.
    rt::Array args{rt::Value(rt::Record{{"aps", "hi"}})};
    life().setInvocation(args, "notification");
    // The first argument is a record here, which has no text of its own, so only the space and the
    // reason remain.
    EXPECT_EQ(got.back(), " notification");
    EXPECT_EQ(life().invocationArgs().at(0)["aps"].asText(), "hi");
}

TEST_F(AppLifeTest, ExitRequestCanBeRefused) {
    bool refuse = true;
    life().addEventListener(rt::ev::EXITING, [&](rt::Event& e) {
        if (refuse) e.preventDefault();
    });
    EXPECT_FALSE(life().requestExit());
    EXPECT_FALSE(life().quitRequested());
    // A refusal is not remembered: the next request asks the listeners again.
    refuse = false;
    EXPECT_TRUE(life().requestExit());
    EXPECT_TRUE(life().quitRequested());
}

}  // namespace
