/*
 * Tests the loop that runs timers, frame hooks, frame events and pollers, on a clock moved by
 * hand. advance() moves it by milliseconds, advanceFrames() by frames, and tick() follows readings
 * of an outside clock. The loop is one shared instance, and reset() clears timers, time and frame
 * rate but leaves hooks in place. Tests therefore keep hook ids in the fixture's list, from which
 * TearDown removes them.
 */
#include "runtime/Loop.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using rt::Loop;

namespace {

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override { loop().reset(); }
    void TearDown() override {
        // Hooks survive reset() and refer to objects of the finished test, so one left behind
        // would be called with dangling references.
        for (auto id : hooks) loop().removeHook(id);
        loop().removeEventListeners(rt::ev::ENTER_FRAME);
        loop().removeEventListeners(rt::ev::EXIT_FRAME);
        loop().reset();
    }
    static Loop& loop() { return Loop::instance(); }
    // Records the clock at every display frame.
    std::vector<double>& recordFrames() {
        // Calling this again while the earlier hook is still attached would record each frame
        // twice.
        hooks.push_back(loop().addFrameHook([this] { frames.push_back(loop().now()); }));
        return frames;
    }
    std::vector<rt::HookId> hooks;
    std::vector<double> frames;
};

TEST_F(LoopTest, TimersRunInTimeOrderThenInTheOrderSet) {
    std::vector<std::string> log;
    rt::setTimeout([&] { log.push_back("b50"); }, 50);
    rt::setTimeout([&] { log.push_back("a10"); }, 10);
    rt::setTimeout([&] { log.push_back("c50"); }, 50);
    // Due one millisecond after the first advance ends, so it stays pending at 100 and runs when
    // the clock reaches 101.
    rt::setTimeout([&] { log.push_back("late"); }, 101);
    rt::setTimeout([&] { log.push_back("d50"); }, 50);
    loop().advance(100);
    EXPECT_EQ(log, (std::vector<std::string>{"a10", "b50", "c50", "d50"}));
    EXPECT_DOUBLE_EQ(loop().now(), 100);
    loop().advance(1);
    EXPECT_EQ(log.back(), "late");
}

TEST_F(LoopTest, ZeroTimeoutSetInACallbackRunsAfterItInTheSameAdvance) {
    std::vector<std::string> log;
    rt::setTimeout(
        [&] {
            log.push_back("first");
            // Due at 20, the same moment as "second" but set later, so it runs after that one. The
            // advance does not end while work due by its end time remains.
            rt::setTimeout([&] { log.push_back("nested at " + std::to_string(int(loop().now()))); }, 0);
            log.push_back("first done");
        },
        20);
    rt::setTimeout([&] { log.push_back("second"); }, 20);
    loop().advance(20);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first done", "second", "nested at 20"}));
}

TEST_F(LoopTest, ClearTimeoutFromAnotherCallbackPreventsIt) {
    int ran = 0;
    rt::TimerId victim = 0;
    // Both timers are due at 10 and this one was set first, so it runs first. The lambda holds
    // victim by reference and sees the id assigned on the next line.
    rt::setTimeout([&] { rt::clearTimeout(victim); }, 10);
    victim = rt::setTimeout([&] { ++ran; }, 10);
    auto kept = rt::setTimeout([&] { ++ran; }, 30);
    EXPECT_TRUE(loop().timeoutPending(kept));
    loop().advance(50);
    // The single run comes from the timer at 30.
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(loop().timeoutPending(kept));
    rt::clearTimeout(kept);  // already run: harmless
}

TEST_F(LoopTest, FramesAtExactSpacingWithoutDrift) {
    struct Case {
        double fps;
        int framesPerSecond;
    };
    for (Case c : {Case{12, 12}, Case{24, 24}, Case{30, 30}}) {
        SCOPED_TRACE(c.fps);
        loop().reset();
        frames.clear();
        loop().setFrameRate(c.fps);
        recordFrames();
        loop().advance(1000);
        ASSERT_EQ(frames.size(), std::size_t(c.framesPerSecond));
        // Frame k+1 belongs at (k+1) * 1000 / fps, so at 24 frames a second the third is at 125
        // ms. Adding up a rounded interval would drift away from this.
        for (std::size_t k = 0; k < frames.size(); ++k) EXPECT_DOUBLE_EQ(frames[k], double(k + 1) * 1000.0 / c.fps);
        EXPECT_EQ(frames.back(), 1000.0);
        // An hour of small steps that do not divide the interval still lands on the grid.
        for (int i = 0; i < 3600 * 7; ++i) loop().advance(1000.0 / 7);
        // The 25200 steps of a seventh of a second make 3600 seconds, and the first advance adds
        // one more: 24 frames a second gives 24 * 3601 = 86424 frames.
        EXPECT_EQ(loop().frameCount(), std::uint64_t(c.framesPerSecond) * 3601);
        EXPECT_DOUBLE_EQ(frames.back(), 3601000.0);
        // The next round adds a new recording hook and reset() would not remove this one, so frame
        // times would be stored twice.
        for (auto id : hooks) loop().removeHook(id);
        hooks.clear();
    }
}

TEST_F(LoopTest, FrameRunsEnterFrameThenHooksByOrderThenExitFrame) {
    std::vector<std::string> log;
    loop().addEventListener(rt::ev::ENTER_FRAME, [&](rt::Event&) { log.push_back("enter"); });
    loop().addEventListener(rt::ev::EXIT_FRAME, [&](rt::Event&) { log.push_back("exit"); });
    hooks.push_back(loop().addFrameHook([&] { log.push_back("render"); }));
    // The lower order value puts this hook ahead of those with the default order, which run in the
    // order they were added.
    hooks.push_back(loop().addFrameHook([&] { log.push_back("tweens"); }, -10));
    hooks.push_back(loop().addFrameHook([&] { log.push_back("render2"); }));
    // Due at exactly the time of the first frame: timers of that moment run before the frame does.
    rt::setTimeout([&] { log.push_back("timer"); }, 1000.0 / 24);
    loop().advanceFrames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "enter", "tweens", "render", "render2", "exit"}));
    EXPECT_EQ(loop().frameCount(), 1u);
}

TEST_F(LoopTest, HookRemovedDuringAFrameIsNotCalledAgain) {
    int a = 0, b = 0;
    rt::HookId second = 0;
    hooks.push_back(loop().addFrameHook([&] {
        ++a;
        // Removal happens within the first frame, before the second hook has had its turn, so that
        // hook is not called even once.
        loop().removeHook(second);
    }));
    second = loop().addFrameHook([&] { ++b; });
    loop().advanceFrames(3);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 0);
}

TEST_F(LoopTest, PollersRunAtEveryStep) {
    int polls = 0;
    hooks.push_back(loop().addPoller([&] { ++polls; }));
    // Runs what is due now without moving the clock, which already counts as one step for the
    // poller.
    loop().runDue();
    EXPECT_EQ(polls, 1);
    rt::setTimeout([] {}, 10);
    loop().advance(20);  // start, after the timer
    EXPECT_EQ(polls, 3);
}

TEST_F(LoopTest, FrameRateChangeTakesEffectFromTheNextFrame) {
    loop().setFrameRate(12);
    recordFrames();
    loop().advanceFrames(2);  // 83.33, 166.67
    loop().setFrameRate(24);
    loop().advanceFrames(2);
    ASSERT_EQ(frames.size(), 4u);
    // One new interval after the second frame: 166.67 + 41.67 = 208.33 ms.
    EXPECT_DOUBLE_EQ(frames[2], 2000.0 / 12 + 1000.0 / 24);
    EXPECT_DOUBLE_EQ(frames[3], 2000.0 / 12 + 2000.0 / 24);

    // Changed from a timer between frames: the next frame keeps the new interval from the
    // last frame; when that moment has passed it comes at once.
    double last = frames.back();
    // The new interval of 100 ms counts from the last frame, not from this change 10 ms later, so
    // the frame comes at last + 100 and not at last + 110.
    rt::setTimeout([&] { loop().setFrameRate(10); }, 10);
    loop().advanceFrames(1);
    EXPECT_DOUBLE_EQ(frames.back(), last + 100);
    last = frames.back();
    // At 100 frames a second the next frame would have been due at last + 10, already past. It
    // runs at last + 50, and the one after counts from there.
    rt::setTimeout([&] { loop().setFrameRate(100); }, 50);
    loop().advanceFrames(2);
    EXPECT_DOUBLE_EQ(frames[frames.size() - 2], last + 50);
    EXPECT_DOUBLE_EQ(frames.back(), last + 60);
}

TEST_F(LoopTest, RealTimeTicksDropMissedFramesButKeepTheGrid) {
    loop().setFrameRate(12);
    recordFrames();
    int timers = 0;
    for (int i = 1; i <= 5; ++i) rt::setTimeout([&] { ++timers; }, i * 100);
    loop().tick(50000);         // sets the origin
    // Loop time jumps from 0 to 1000, where twelve frames have fallen due; one runs, at the time
    // of the latest.
    loop().tick(50000 + 1000);  // a second late: one frame, on the grid
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0], 1000);
    EXPECT_EQ(timers, 5);  // every one-shot timer still runs once
    loop().tick(50000 + 1050);
    EXPECT_EQ(frames.size(), 1u);
    // The next grid time is 1083.33 and the clock stands at 1050, which leaves 33.33 ms.
    EXPECT_DOUBLE_EQ(loop().msUntilNextDue(), 1000 + 1000.0 / 12 - 1050);
    loop().tick(50000 + 1090);
    ASSERT_EQ(frames.size(), 2u);
    // The tick comes at 1090, but during the frame now() gives the grid time 1083.33, so lateness
    // does not build up.
    EXPECT_DOUBLE_EQ(frames[1], 1000 + 1000.0 / 12);
    loop().tick(40000);  // a clock stepping back changes nothing
    EXPECT_DOUBLE_EQ(loop().now(), 1090);
}

TEST_F(LoopTest, DrivingTheLoopFromItsOwnCallbackIsRefused) {
    bool refused = false;
    rt::setTimeout(
        [&] {
            // Caught inside the callback, so that the outer advance() can finish normally.
            try {
                loop().advance(10);
            } catch (const std::logic_error&) {
                refused = true;
            }
        },
        5);
    loop().advance(10);
    EXPECT_TRUE(refused);
    rt::setTimeout([] { throw std::runtime_error("boom"); }, 5);
    int after = 0;
    // Due one millisecond after the throwing timer. The exception cuts the first advance() short
    // and leaves this timer pending for the second.
    rt::setTimeout([&] { ++after; }, 6);
    EXPECT_THROW(loop().advance(10), std::runtime_error);
    loop().advance(10);  // the loop is still usable and the rest still runs
    EXPECT_EQ(after, 1);
}

TEST_F(LoopTest, ResetKeepsHooksButDropsTimers) {
    int frameHookCalls = 0, timerCalls = 0;
    hooks.push_back(loop().addFrameHook([&] { ++frameHookCalls; }));
    rt::setTimeout([&] { ++timerCalls; }, 10);
    // Set to something other than the default, to show that reset() restores the rate.
    loop().setFrameRate(60);
    loop().reset();
    EXPECT_EQ(loop().now(), 0);
    EXPECT_EQ(loop().frameRate(), Loop::kDefaultFrameRate);
    loop().advance(1000);
    EXPECT_EQ(timerCalls, 0);
    EXPECT_EQ(frameHookCalls, int(Loop::kDefaultFrameRate));
}

}  // namespace

// How long a window may sleep: until the next timer, the next frame only while a frame does
// work, a poll interval while a poller is busy, and for good when nothing is pending.
TEST_F(LoopTest, WaitLastsUntilTheNextWorkAndForeverWithoutAny) {
    loop().setFrameRate(10);
    EXPECT_FALSE(loop().frameWorkPending());
    EXPECT_EQ(loop().msUntilNextWork(), std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(loop().msUntilNextDue(), 100) << "frames still run on the grid when driven";

    rt::TimerId t = rt::setTimeout([] {}, 250);
    // The frame at 100 comes sooner, but it has no work to do, so the wait runs on to the timer.
    EXPECT_DOUBLE_EQ(loop().msUntilNextWork(), 250);

    bool hookBusy = false;
    // The third argument is the hook's busy test. It is asked again at each query, so changing
    // hookBusy changes the next answer.
    hooks.push_back(loop().addFrameHook([] {}, 0, [&] { return hookBusy; }));
    EXPECT_DOUBLE_EQ(loop().msUntilNextWork(), 250) << "an idle frame hook is no work";
    hookBusy = true;
    EXPECT_DOUBLE_EQ(loop().msUntilNextWork(), 100);
    hookBusy = false;

    // A frame listener has no busy test, so its mere presence makes the next frame count as work.
    rt::ListenerId l = loop().addEventListener(rt::ev::EXIT_FRAME, [](rt::Event&) {});
    EXPECT_DOUBLE_EQ(loop().msUntilNextWork(), 100);
    loop().removeEventListener(l);

    bool transferring = true;
    hooks.push_back(loop().addPoller([] {}, [&] { return transferring; }));
    EXPECT_DOUBLE_EQ(loop().msUntilNextWork(), Loop::kBusyPollMs);
    transferring = false;
    rt::clearTimeout(t);
    // The hook and the poller are still attached; since both report idle and the timer is cleared,
    // nothing limits the wait.
    EXPECT_EQ(loop().msUntilNextWork(), std::numeric_limits<double>::infinity());

    hooks.push_back(loop().addFrameHook([] {}));
    EXPECT_DOUBLE_EQ(loop().msUntilNextWork(), 100) << "a hook without a test is always busy";
}
