/*
 * Runs tweens against a small in-memory target while stepping the shared Loop by hand, so frame
 * counts and values can be checked exactly. A test starts tweens with Tween::to, moves time with
 * advance (milliseconds) or advanceFrames (frames), then compares the target's values and its
 * completion counters. The Loop and the list of running tweens are shared by the whole process, so
 * the fixture resets them around each test.
 */
#include "runtime/Singletons.h"
#include "runtime/Tween.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "runtime/Loop.h"

using rt::Loop;
using rt::Tween;
using rt::TweenProp;

namespace {

struct Box : rt::Tweenable {
    std::map<TweenProp, double> values{
        {TweenProp::X, 0}, {TweenProp::Y, 0}, {TweenProp::ScaleX, 1}, {TweenProp::ScaleY, 1}, {TweenProp::Alpha, 1}};
    std::vector<double> xs;  // every X written
    // Holds no data; only its lifetime counts. It ends with the Box, which makes the weak pointer
    // from tweenLifetime() expire and tells a tween that its target is gone.
    std::shared_ptr<char> alive = std::make_shared<char>(0);

    double tweenValue(TweenProp p) const override { return values.at(p); }
    void setTweenValue(TweenProp p, double v) override {
        // at() throws for a property missing from the map, so a write to an unlisted one cannot
        // quietly add it.
        values.at(p) = v;
        if (p == TweenProp::X) xs.push_back(v);
    }
    std::weak_ptr<const void> tweenLifetime() const override { return alive; }
};

class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        // Set after the reset, so that the rate applies to the loop the test will use.
        Loop::instance().setFrameRate(12);
    }
    void TearDown() override {
        // The test body has ended by now, and completion calls hold references to its locals.
        // Tweens left over are killed before the loop takes another frame.
        Tween::killAll();
        Loop::instance().advanceFrames(1);
        rt::Singletons::resetAll();
    }
};

TEST_F(TweenTest, ConstantSpeedLandingExactlyOnTheTargetWithOneCompletion) {
    struct Case {
        double from, to, ms;
        // Writes expected: ms divided by 83.33, rounded up. 300 / 83.33 = 3.6 gives 4.
        std::size_t frames;
    };
    // 12 fps: a frame every 83.33 ms; 250 ms is exactly 3 frames, 300 ms ends on the 4th.
    for (Case c : {Case{0, 150, 250, 3}, Case{10, 110.3, 300, 4}, Case{50, -50, 1000, 12}}) {
        SCOPED_TRACE(c.to);
        Box box;
        box.values[TweenProp::X] = c.from;
        int completions = 0;
        auto tw = Tween::to(box, c.ms, {{TweenProp::X, c.to}, {TweenProp::ScaleY, 2}}, [&] {
            // The value check after this shows that the target is already written when completion
            // runs.
            ++completions;
            EXPECT_EQ(box.values[TweenProp::X], c.to);
        });
        // 24 frames, twice the longest case, so a write after the end or a second completion would
        // show up in the counts.
        Loop::instance().advance(2000);
        // ASSERT, because back() and the indexing below need this many entries.
        ASSERT_EQ(box.xs.size(), c.frames);
        EXPECT_EQ(box.xs.back(), c.to);
        EXPECT_EQ(box.values[TweenProp::ScaleY], 2);
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(tw->completed());
        EXPECT_FALSE(Tween::isTweening(box));
        // Change per frame. For 0 to 150 in 250 ms it is 150 / 250 * 83.33 = 50, so X goes 50,
        // 100, 150. The loop leaves out the last write, which was compared exactly above.
        double speed = (c.to - c.from) / c.ms * (1000.0 / 12);
        for (std::size_t i = 0; i + 1 < c.frames; ++i) EXPECT_NEAR(box.xs[i], c.from + speed * double(i + 1), 1e-9);
    }
}

TEST_F(TweenTest, KillStopsWhereItStandsWithoutCompletion) {
    Box a, b;
    int completions = 0;
    auto ta = Tween::to(a, 1000, {{TweenProp::X, 120}}, [&] { ++completions; });
    Tween::to(a, 1000, {{TweenProp::Alpha, 0}}, [&] { ++completions; });
    Tween::to(b, 1000, {{TweenProp::X, 120}}, [&] { ++completions; });
    Loop::instance().advanceFrames(3);
    // Three of twelve frames: a quarter of 120.
    EXPECT_DOUBLE_EQ(a.values[TweenProp::X], 30);
    ta->kill();
    Loop::instance().advanceFrames(3);
    EXPECT_DOUBLE_EQ(a.values[TweenProp::X], 30);
    // Alpha went from 1 to 0.5 in six frames: killing ta left the other tween of the same box
    // running.
    EXPECT_DOUBLE_EQ(a.values[TweenProp::Alpha], 0.5);
    Tween::killTweensOf(a);
    Loop::instance().advance(2000);
    EXPECT_DOUBLE_EQ(a.values[TweenProp::Alpha], 0.5);
    EXPECT_EQ(b.values[TweenProp::X], 120);
    // Only the tween on b reaches its end; the two on a were killed.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(ta->completed());
    EXPECT_EQ(Tween::activeCount(), 0u);
}

TEST_F(TweenTest, ObjectDestroyedMidTweenStopsItSilently) {
    auto box = std::make_unique<Box>();
    bool completed = false;
    auto tw = Tween::to(*box, 500, {{TweenProp::Y, 100}}, [&] { completed = true; });
    Loop::instance().advanceFrames(2);
    box.reset();  // any later write would be a use after free
    Loop::instance().advance(1000);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(tw->active());

    // Destroyed by a completion call while another of its tweens is still to step.
    auto owner = std::make_unique<Box>();
    Box other;
    // 100 ms is longer than one frame, so both tweens are due on the second frame and the owner
    // goes away in the middle of that step.
    Tween::to(other, 100, {{TweenProp::X, 5}}, [&] { owner.reset(); });
    Tween::to(*owner, 100, {{TweenProp::Y, 5}});
    Loop::instance().advance(1000);
    EXPECT_EQ(owner, nullptr);
}

TEST_F(TweenTest, NewTweenTakesOverOnlyTheOverlappingProperties) {
    Box box;
    int firstDone = 0, secondDone = 0, thirdDone = 0;
    Tween::to(box, 1000, {{TweenProp::X, 120}, {TweenProp::Y, 120}}, [&] { ++firstDone; });
    Loop::instance().advanceFrames(6);  // halfway: 60, 60
    // Takes X over from 60, while the first tween keeps Y and so still counts as completed when Y
    // arrives.
    Tween::to(box, 500, {{TweenProp::X, 0}}, [&] { ++secondDone; });
    Loop::instance().advance(2000);
    EXPECT_EQ(box.values[TweenProp::X], 0);
    EXPECT_EQ(box.values[TweenProp::Y], 120);
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 1);

    // A tween with nothing left to drive ends without its completion call.
    Tween::to(box, 1000, {{TweenProp::X, 50}}, [&] { ++thirdDone; });
    // X was the only property of the tween before it, which is now left with none.
    Tween::to(box, 100, {{TweenProp::X, 20}});
    Loop::instance().advance(2000);
    EXPECT_EQ(box.values[TweenProp::X], 20);
    EXPECT_EQ(thirdDone, 0);
}

TEST_F(TweenTest, CompletionMayChainAnotherTween) {
    Box box;
    bool second = false;
    Tween::to(box, 250, {{TweenProp::X, 100}}, [&] {
        Tween::to(box, 250, {{TweenProp::X, 0}}, [&] { second = true; });
    });
    Loop::instance().advanceFrames(3);
    EXPECT_EQ(box.values[TweenProp::X], 100);
    Loop::instance().advanceFrames(1);
    // The chained tween starts on frame 3 but takes its first step on frame 4, one third of the
    // way from 100 to 0.
    EXPECT_NEAR(box.values[TweenProp::X], 100.0 * 2 / 3, 1e-9);
    Loop::instance().advanceFrames(2);
    EXPECT_EQ(box.values[TweenProp::X], 0);
    EXPECT_TRUE(second);
}

}  // namespace
