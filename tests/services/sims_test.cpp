#include <gtest/gtest.h>

#include "runtime/Harness.h"
#include "runtime/Script.h"
#include "runtime/Singletons.h"
#include "runtime/sim/SimAnalytics.h"
#include "runtime/sim/SimGames.h"
#include "runtime/sim/SimOptions.h"
#include "runtime/sim/SimServices.h"
#include "services/CheckAndroidProp.h"
#include "tests/services/ServicesFixture.h"

namespace {

class SimsTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        rt::sim::registerOptions();  // the "service" verb
    }
    void TearDown() override {
        rt::files::clearSystemRemaps();
        rt::Singletons::resetAll();
        ServicesFixture::TearDown();
    }
    static std::vector<std::string> words(const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string x; in >> x;) w.push_back(x);
        return w;
    }
};

TEST_F(SimsTest, SwitchesApplyAndBadOnesAreNamed) {
    struct Case {
        const char* line;
        std::function<bool()> applied;
    } cases[] = {
        {"games signed-out", [] { return !rt::sim::SimGames::instance().signedIn; }},
        {"games unsupported", [] { return !rt::sim::SimGames::instance().supported; }},
        {"games failing", [] { return !rt::sim::SimGames::instance().succeed; }},
        {"pageviews unsupported", [] { return !rt::sim::SimAnalytics::instance().pageViewsSupported; }},
        {"usage unsupported", [] { return !rt::sim::SimAnalytics::instance().usageSupported; }},
        {"push referrer utm_source=x y", [] { return rt::sim::SimPush::instance().referrer == "utm_source=x y"; }},
        {"push register-error SERVICE_NOT_AVAILABLE",
         [] { return rt::sim::SimPush::instance().registerError == "SERVICE_NOT_AVAILABLE"; }},
        {"push silent", [] { return !rt::sim::SimPush::instance().answerRegister; }},
        {"apns fail no entitlement", [] { return rt::SimRemoteNotifier::instance().failure == "no entitlement"; }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::sim::checkServiceSwitch(words(c.line)), "") << c.line;
        EXPECT_EQ(rt::sim::applyServiceSwitch(words(c.line)), "") << c.line;
        EXPECT_TRUE(c.applied()) << c.line;
    }
    for (const char* bad : {"games", "games sleepy", "push referrer", "apns notify {broken", "radio on"})
        EXPECT_NE(rt::sim::checkServiceSwitch(words(bad)), "") << bad;

    // The script verb: checked at parse time, applied when run.
    EXPECT_THROW(rt::Script::parse("frames 1\nservice games sleepy\n"), rt::ScriptError);
    rt::Script s = rt::Script::parse("service games signed-in\nservice push notify {\"message\": \"hi there\"}\n");
    rt::sim::SimGames::instance().signedIn = false;
    rt::Harness h;
    std::ostringstream err;
    rt::Script::RunOptions ro;
    ro.err = &err;
    EXPECT_EQ(s.run(h, ro), 0) << err.str();
    EXPECT_TRUE(rt::sim::SimGames::instance().signedIn);
}

TEST_F(SimsTest, ProfileDefaults) {
    useProfile("android");
    rt::sim::installServiceSims();
    EXPECT_TRUE(rt::sim::SimGames::instance().supported);
    EXPECT_FALSE(rt::sim::SimPush::instance().referrer.empty());
    CheckAndroidProp android;
    EXPECT_TRUE(android.isSuccess());
    EXPECT_EQ(android.product_model(), "Harbor 7");

    rt::files::clearSystemRemaps();
    rt::sim::SimPush::instance().reset();
    useProfile("ios");
    rt::sim::installServiceSims();
    EXPECT_FALSE(rt::sim::SimGames::instance().supported);
    EXPECT_TRUE(rt::sim::SimPush::instance().referrer.empty());
    EXPECT_FALSE(CheckAndroidProp().isSuccess());
}

TEST_F(SimsTest, SystemAlertIsDrawnAndAnsweredByATap) {
    rt::Harness h;
    std::vector<int> closed;
    PushExtension::getInstance().showDialog("Sale", "Half price today", "OK", "Cancel",
                                            [&](int b) { closed.push_back(b); });
    h.frames(2);
    ASSERT_NE(h.find("nativeDialog"), nullptr);
    ASSERT_TRUE(h.tap("@nativeDialogOk"));
    h.frames(2);
    EXPECT_EQ(closed, std::vector<int>{rt::sim::kDialogOk});
    EXPECT_EQ(h.find("nativeDialog"), nullptr);
    EXPECT_TRUE(rt::sim::openNativeDialogs().empty());
}

}  // namespace
