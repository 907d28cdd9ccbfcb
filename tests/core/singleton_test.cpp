// The one-object base and the registry that takes every made singleton back in one call.
#include "core/Singleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "services/PushExtension.h"
#include "shell/base/StateMgr.h"

namespace {

std::vector<std::string>& resets() {
    static std::vector<std::string> order;
    return order;
}

class Counter : public Singleton<Counter> {
public:
    Counter() : Singleton("Counter") {}
    int count = 0;
    void resetForTest() {
        resets().push_back("Counter");
        count = 0;
    }
};

// Made second, and it uses the counter while it resets.
class Tally : public Singleton<Tally> {
public:
    Tally() : Singleton("Tally") { Counter::instance(); }
    std::vector<int> seen;
    void resetForTest() {
        resets().push_back("Tally");
        seen.push_back(Counter::instance().count);
    }
};

// Without resetForTest: nothing to register, kept as it is.
class Plain : public Singleton<Plain> {
public:
    Plain() : Singleton("Plain") {}
    int count = 0;
};

TEST(Singletons, ResetAllTakesEveryMadeObjectBackLastMadeFirstAndTwiceIsHarmless) {
    Tally::instance();  // makes the counter inside its constructor, so the counter is made first
    Counter::instance().count = 7;
    Plain::instance().count = 3;
    resets().clear();

    rt::Singletons::resetAll();
    EXPECT_EQ(resets(), (std::vector<std::string>{"Tally", "Counter"}));
    EXPECT_EQ(Tally::instance().seen, std::vector<int>{7});  // the counter was still as it was
    EXPECT_EQ(Counter::instance().count, 0);
    EXPECT_EQ(Plain::instance().count, 3);

    rt::Singletons::resetAll();
    EXPECT_EQ(Counter::instance().count, 0);
    EXPECT_EQ(Tally::instance().seen, (std::vector<int>{7, 0}));
    EXPECT_THROW(Counter(), SingletonError);
}

TEST(Singletons, TheRuntimeLoopIsFreshAfterAReset) {
    rt::Loop& loop = rt::Loop::instance();
    bool fired = false;
    loop.setTimeout([&] { fired = true; }, 500);
    loop.advance(100);
    rt::Singletons::resetAll();
    EXPECT_EQ(loop.now(), 0);
    loop.advance(1000);
    EXPECT_FALSE(fired);
}

TEST(Singletons, AReleasedSingletonIsMadeAnewAfterTheResetAndResetsTwiceWithoutHarm) {
    StateMgr::pushExtension = &PushExtension::getInstance();
    rt::Singletons::resetAll();
    EXPECT_EQ(StateMgr::pushExtension, nullptr);  // released: the next getInstance() builds anew
    rt::Singletons::resetAll();                   // nothing made since: nothing to release
    StateMgr::pushExtension = &PushExtension::getInstance();
    EXPECT_EQ(StateMgr::pushExtension, &PushExtension::getInstance());
    rt::Singletons::resetAll();
    EXPECT_EQ(StateMgr::pushExtension, nullptr);
}

}  // namespace
