/*
 * Exercises the page-view and usage trackers against a simulated analytics service and judges them
 * by the log records they leave. The fixture captures the log in memory, the helpers pick out the
 * records of one call, and the cases compare their order and content. Both trackers keep static
 * state, so it is reset before and after each case. A tracker is tied to the platform it was asked
 * for, which is why a case resets, sets the profile and calls get_instance in that order before
 * posting.
 */
#include <gtest/gtest.h>

#include "runtime/Singletons.h"
#include "runtime/sim/SimAnalytics.h"
#include "services/CheckAndroidProp.h"
#include "services/AnalyticsShell.h"
#include "services/UsageAnalytics.h"
#include "shell/base/Env.h"
#include "tests/services/ServicesFixture.h"

namespace {

// The trackers' ids as code running before main sees them (a global of another file, built
// in whatever order the link gives): they must already be there.
struct IdsBeforeMain {
    // These are copies, not references: they freeze what the ids held when this object was built.
    // Reading the constants again inside a test would say nothing about start-up order.
    std::string pageViewsAndroid = AnalyticsShell::AND_ID;
    std::string pageViewsIos = AnalyticsShell::IOS_ID;
    std::string usageAndroid = Env::flurry_id_and;
    std::string usageIos = Env::flurry_id_ios;
};
const IdsBeforeMain idsBeforeMain;

class AnalyticsTest : public ServicesFixture {
protected:
    // The base runs first because it turns on log capture and selects the Android profile; the
    // resets then drop whatever tracker or session an earlier case left.
    void SetUp() override {
        ServicesFixture::SetUp();
        rt::sim::SimAnalytics::instance().install();
        AnalyticsShell::reset();
        UsageAnalytics::reset();
    }
    // Undone in reverse order, with the trackers dropped while the simulated service is still
    // installed. Clearing the remaps keeps the property file chosen in the device event case from
    // reaching later tests.
    void TearDown() override {
        AnalyticsShell::reset();
        UsageAnalytics::reset();
        rt::sim::SimAnalytics::instance().uninstall();
        rt::files::clearSystemRemaps();
        ServicesFixture::TearDown();
    }
    // Flattens each page view to "tracker page", for example an id followed by /HOME, in log
    // order. Records of other calls, such as getTracker and setDebug, are left out so that tests
    // can compare the whole list.
    std::vector<std::string> pagesSent() {
        std::vector<std::string> out;
        for (const auto& r : logged("analytics.pageview"))
            if (r["call"].asText() == "trackPageView") out.push_back(r["tracker"].asText() + " " + r["page"].asText());
        return out;
    }
    // Returns whole records in log order, so index 0 is the first such call since the capture was
    // last cleared.
    std::vector<rt::Value> usage(const std::string& call) {
        std::vector<rt::Value> out;
        for (const auto& r : logged("analytics.usage"))
            if (r["call"].asText() == call) out.push_back(r);
        return out;
    }
};

TEST_F(AnalyticsTest, PageViewsWithThePlatformsTracker) {
    AnalyticsShell::post(AnalyticsShell::BOOT_APP);  // no tracker yet
    EXPECT_TRUE(pagesSent().empty());

    struct Case {
        const char* profile;
        std::string id;
    } cases[] = {{"android", Env::TRACK_AND_ID}, {"ios", Env::TRACK_IOS_ID}};
    for (const auto& c : cases) {
        // Without the reset, the second round could go on with the Android tracker. Clearing the
        // log keeps the first round's two pages out of the second comparison.
        AnalyticsShell::reset();
        rt::log::clearCapture();
        useProfile(c.profile);
        AnalyticsShell::get_instance(nullptr);
        AnalyticsShell::post(AnalyticsShell::BOOT_APP);
        AnalyticsShell::post(AnalyticsShell::HOME);
        EXPECT_EQ(pagesSent(), (std::vector<std::string>{c.id + " /BOOT_APP", c.id + " /HOME"})) << c.profile;
        // Starts false, so a missing setDebug record fails the check just as debug left on does;
        // with several records the last one decides.
        bool debugOff = false;
        for (const auto& r : logged("analytics.pageview"))
            if (r["call"].asText() == "setDebug") debugOff = !r["on"].asBool();
        EXPECT_TRUE(debugOff);
    }
}

TEST_F(AnalyticsTest, TrackersCarryTheirIdsWhateverTheOrderOfStartUp) {
    // Compared with literals, since comparing an id with its own constant would also pass if both
    // were empty.
    EXPECT_EQ(idsBeforeMain.pageViewsAndroid, "UA-48213907-1");
    EXPECT_EQ(idsBeforeMain.pageViewsIos, "UA-48213907-2");
    EXPECT_EQ(idsBeforeMain.usageAndroid, Env::flurry_Id_var());
    // The lengths rule out two empty strings comparing equal in the line above, and the inequality
    // below catches one platform's key being used for both.
    EXPECT_EQ(idsBeforeMain.usageAndroid.size(), 20u);
    EXPECT_EQ(idsBeforeMain.usageIos.size(), 20u);
    EXPECT_NE(idsBeforeMain.usageIos, idsBeforeMain.usageAndroid);

    // The page-view tracker is asked for with the platform's id, and the pages carry it.
    for (auto [profile, id] :
         {std::pair{"android", idsBeforeMain.pageViewsAndroid}, std::pair{"ios", idsBeforeMain.pageViewsIos}}) {
        AnalyticsShell::reset();
        rt::log::clearCapture();
        useProfile(profile);
        AnalyticsShell::get_instance(nullptr);
        AnalyticsShell::post(AnalyticsShell::HOME);
        // Stays empty if no tracker is asked for, and then differs from the expected id.
        std::string asked;
        for (const auto& r : logged("analytics.pageview"))
            if (r["call"].asText() == "getTracker") asked = r["id"].asText();
        EXPECT_EQ(asked, id) << profile;
        EXPECT_EQ(pagesSent(), std::vector<std::string>{id + " /HOME"}) << profile;
    }
}

TEST_F(AnalyticsTest, UnsupportedServicesAreSilentNoOps) {
    rt::sim::SimAnalytics::instance().pageViewsSupported = false;
    rt::sim::SimAnalytics::instance().usageSupported = false;
    AnalyticsShell::get_instance(nullptr);
    EXPECT_FALSE(AnalyticsShell::hasTracker());
    AnalyticsShell::post(AnalyticsShell::HOME);
    UsageAnalytics::startSession("KEY");
    UsageAnalytics::uiOp("button", "Start");
    EXPECT_TRUE(pagesSent().empty());
    EXPECT_TRUE(logged("analytics.usage").empty());

    // A service that disappears under a tracker: posts are dropped, nothing is thrown.
    rt::sim::SimAnalytics::instance().pageViewsSupported = true;
    // There is no reset in between: a refused attempt must not stop a later one from getting a
    // tracker once the service is back.
    AnalyticsShell::get_instance(nullptr);
    ASSERT_TRUE(AnalyticsShell::hasTracker());
    rt::sim::SimAnalytics::instance().pageViewsSupported = false;
    // The tracker was obtained while the service was supported, so having one is not enough to let
    // this post through.
    EXPECT_NO_THROW(AnalyticsShell::post(AnalyticsShell::RESULT));
}

TEST_F(AnalyticsTest, UsageSessionAndEventsWithTheirParameters) {
    UsageAnalytics::setAppVersion("1.0.0");
    UsageAnalytics::startSession(Env::flurry_Id_var());
    // The extra record is merged with the two arguments: "game" and "Begin" become type and op,
    // and id 17 stands beside them in the same flat record.
    UsageAnalytics::uiOp("game", "Begin", rt::Record{{"id", 17}});
    UsageAnalytics::logEvent(
        UsageAnalytics::LEVEL_CLEAR,
        rt::Record{{"level", 17}, {"score", 900}, {"total_score", 5400}, {"get_coin", 2}, {"total_coin", 32}});
    UsageAnalytics::endSession();
    ASSERT_EQ(usage("setAppVersion").size(), 1u);
    EXPECT_EQ(usage("setAppVersion")[0]["version"].asText(), "1.0.0");
    EXPECT_EQ(usage("startSession")[0]["key"].asText(), Env::flurry_Id_var());
    auto events = usage("logEvent");
    // An assertion, because the lines below index both events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"].asText(), "UiOp");
    EXPECT_EQ(events[0]["params"], rt::json::parse(R"({"type":"game","op":"Begin","id":17})"));
    EXPECT_TRUE(events[0]["inSession"].asBool());
    EXPECT_EQ(events[1]["event"].asText(), "LevelClear");
    EXPECT_EQ(events[1]["params"]["total_coin"].asInt(), 32);
    EXPECT_EQ(usage("endSession").size(), 1u);
}

TEST_F(AnalyticsTest, DeviceEventInBothForms) {
    // The manufacturer and model expected for Android come from this sample file, while the os
    // text is not taken from it by this test's setup.
    rt::files::remapSystemPath(CheckAndroidProp::PROP_FILE,
                               std::string(SLIDEOUT_TEST_DATA) + "/../../scripts/android-build.prop");
    UsageAnalytics::sendEnvEvent();
    // Pointing at a file that does not exist shows that the iOS form does not depend on the
    // Android properties.
    rt::files::remapSystemPath(CheckAndroidProp::PROP_FILE, dir_ + "/no-such-file");
    useProfile("ios");
    UsageAnalytics::sendEnvEvent();
    auto events = usage("logEvent");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["params"], rt::json::parse(R"({"type":"Android","os":"Linux 4.19.113-perf",
        "manufacturer":"Harbor Devices","model":"Harbor 7"})"));
    EXPECT_EQ(events[1]["params"], rt::json::parse(R"({"type":"IOS","Ver":"iPhone OS 15.7 iPhone10,1",
        "manufacturer":"Apple iOS","cpu":"ARM"})"));
}

}  // namespace
