/*
 * Checks when timers tick, complete and stop. Timers run on the shared loop's clock, which moves
 * only when a test advances it, so times are exact and nothing waits. Most checks compare a log of
 * events stamped with that clock. The singletons are reset before and after each test, so the
 * clock starts at 0.
 */
#include "runtime/Singletons.h"
#include "runtime/Timer.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using rt::Loop;
using rt::Timer;

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { rt::Singletons::resetAll(); }
    void TearDown() override { rt::Singletons::resetAll(); }

    // Records "tick N@T" and "complete@T".
    void record(Timer& t) {
        // Listeners run in the order they were added, so a test that adds its own after record()
        // sees the tick logged before it acts.
        t.addEventListener(rt::ev::TIMER, [this, &t](rt::Event&) {
            log.push_back("tick" + std::to_string(t.currentCount()) + "@" + now());
        });
        t.addEventListener(rt::ev::TIMER_COMPLETE, [this, &t](rt::Event&) {
            log.push_back(std::string("complete@") + now() + (t.running() ? " running" : ""));
        });
    }
    static std::string now() { return std::to_string(int(Loop::instance().now())); }
    std::vector<std::string> log;
};

TEST_F(TimerTest, RepeatCountTicksThenCompletesOnce) {
    Timer t(100, 3);
    record(t);
    t.start();
    EXPECT_TRUE(t.running());
    Loop::instance().advance(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"tick1@100", "tick2@200", "tick3@300", "complete@300"}));
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.currentCount(), 3);
    // Started again after completing, it goes on counting and completes at once.
    log.clear();
    // Starting does not reset the count: it goes from 3 to 4, which is already past the limit, so
    // one tick completes it.
    t.start();
    Loop::instance().advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"tick4@1100", "complete@1100"}));
}

TEST_F(TimerTest, ForeverTimerStaysOnItsGrid) {
    Timer t(1000.0 / 3);
    t.start();
    Loop::instance().advance(20);
    // The steps do not match the delay of 333.33, so ticks must be planned from their due times,
    // or delays would add up. The 20 ahead leave room for rounding at the 3000th tick, due at
    // 1000000.
    for (int i = 0; i < 7000; ++i) Loop::instance().advance(1000.0 / 7);  // 1000 s
    EXPECT_EQ(t.currentCount(), 3000);
    EXPECT_TRUE(t.running());
}

TEST_F(TimerTest, ZeroDelayRepeatingTimerCannotStallTheLoop) {
    Timer t(0);
    t.start();
    Loop::instance().advance(10);
    // A delay of 0 acts as 1: ten ticks in 10 ms instead of endless ones at the same time.
    EXPECT_EQ(t.currentCount(), 10);
}

TEST_F(TimerTest, HandlersMayStopResetOrRestart) {
    struct Case {
        const char* name;
        std::function<void(Timer&)> atTick2;
        std::vector<std::string> expected;
        int countAfter;
    };
    std::vector<Case> cases = {
        {"stop", [](Timer& t) { t.stop(); }, {"tick1@50", "tick2@100"}, 2},
        {"reset", [](Timer& t) { t.reset(); }, {"tick1@50", "tick2@100"}, 0},
        {"stop and start",
         [](Timer& t) {
             t.stop();
             t.start();
         },
         {"tick1@50", "tick2@100", "tick3@150", "complete@150"},
         3},
        {"reset and start",
         [](Timer& t) {
             t.reset();
             t.start();
         },
         {"tick1@50", "tick2@100", "tick1@150", "tick2@200", "tick1@250", "tick2@300"},
         0},
        {"longer delay", [](Timer& t) { t.setDelay(120); }, {"tick1@50", "tick2@100", "tick3@220", "complete@220"}, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the clock back to 0, so the expected times hold for each case.
        Loop::instance().reset();
        log.clear();
        Timer t(50, 3);
        record(t);
        bool acted = false;
        t.addEventListener(rt::ev::TIMER, [&](rt::Event&) {
            // The handler acts once, except for "reset and start", where the count reaches 2 again
            // at 200 and 300. The last reset, at 300, leaves the count at 0.
            if (t.currentCount() == 2 && (!acted || std::string(c.name) == "reset and start")) {
                acted = true;
                c.atTick2(t);
            }
        });
        t.start();
        Loop::instance().advance(300);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(t.currentCount(), c.countAfter);
        t.stop();
    }
}

TEST_F(TimerTest, DestroyingARunningTimerIsSafe) {
    auto t = std::make_unique<Timer>(10);
    int ticks = 0;
    t->addEventListener(rt::ev::TIMER, [&](rt::Event&) { ++ticks; });
    t->start();
    // Ticks fall at 10 and 20; the one due at 30 must not come once the timer is gone.
    Loop::instance().advance(25);
    t.reset();
    Loop::instance().advance(100);
    EXPECT_EQ(ticks, 2);

    // Destroyed by its own tick handler, with another listener still to come.
    auto self = std::make_unique<Timer>(10, 1);
    // Stays 0 only if the dispatch notices that its timer is gone and skips the remaining
    // listeners.
    int later = 0;
    self->addEventListener(rt::ev::TIMER, [&](rt::Event&) { self.reset(); });
    self->addEventListener(rt::ev::TIMER, [&](rt::Event&) { ++later; });
    self->start();
    Loop::instance().advance(100);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(later, 0);
}

TEST_F(TimerTest, BadDelaysAreRefused) {
    for (double d : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(Timer{d}, std::invalid_argument);
        // Starts from a valid delay, so the throw can come only from the setter.
        Timer t(1);
        EXPECT_THROW(t.setDelay(d), std::invalid_argument);
    }
}

}  // namespace
