/*
 * Checks the shared state object: that only one can exist, its first values, how it remembers the
 * previous screen and which changes it logs, and then the short platform code taken from the
 * device profile. The fixture drops the singletons before each test, so states begin at "null",
 * and captures the log in memory, where the tests read changes back as JSON records.
 */
#include "shell/base/StateMgr.h"

#include <gtest/gtest.h>

#include "runtime/Device.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Singletons.h"
#include "shell/base/Static.h"

namespace {

class StateMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::log::captureToMemory(true);
        rt::log::clearCapture();
    }
    void TearDown() override { rt::log::captureToMemory(false); }

    // Returns the state records in the order they were logged. Every captured line is parsed
    // before the kind is looked at, so other records are skipped but must be JSON too.
    static std::vector<rt::Value> stateRecords() {
        std::vector<rt::Value> out;
        for (const std::string& line : rt::log::lines()) {
            rt::Value v = rt::json::parse(line);
            if (v["kind"].asText() == "state") out.push_back(v);
        }
        return out;
    }
};

TEST_F(StateMgrTest, ConstructingOutsideInstanceIsRefused) {
    try {
        StateMgr other;
        FAIL() << "constructed a second StateMgr";
    } catch (const SingletonError& e) {
        EXPECT_EQ(e.code(), 1024);
        EXPECT_STREQ(e.what(), "!!!! ERROR: class StateMgr can not be instanced !!!!");
    }
    // The refused construction does not open the door for the next one.
    EXPECT_THROW(StateMgr(), SingletonError);
    // After two refusals the regular way in still works and gives the same object both times.
    EXPECT_EQ(&StateMgr::instance(), &StateMgr::instance());
}

TEST_F(StateMgrTest, InitialValues) {
    StateMgr& s = StateMgr::instance();
    EXPECT_EQ(s.appSt(), "null");
    EXPECT_EQ(s.appSs(), "null");
    EXPECT_EQ(s.screenSt(), "null");
    EXPECT_EQ(s.screenStPre(), "null");
    EXPECT_EQ(s.screenCmd(), "null");
    EXPECT_TRUE(s.isActive());
    EXPECT_TRUE(s.isOnline());
    EXPECT_TRUE(StateMgr::isBooting);
    EXPECT_EQ(StateMgr::pushExtension, nullptr);
}

// The previous screen moves only on a real change. Setting selectEasy twice keeps "home"; if the
// repeat counted, the previous screen would become selectEasy and the way back would be lost.
TEST_F(StateMgrTest, ScreenStPreKeepsTheLastDifferentScreen) {
    StateMgr& s = StateMgr::instance();
    s.setScreenSt(StateMgr::SCRN_ST_HOME);
    EXPECT_EQ(s.screenStPre(), "null");
    s.setScreenSt(StateMgr::SCRN_ST_SEL_EASY);
    EXPECT_EQ(s.screenStPre(), "home");
    s.setScreenSt(StateMgr::SCRN_ST_SEL_EASY);  // same value: the previous one stays
    EXPECT_EQ(s.screenSt(), "selectEasy");
    EXPECT_EQ(s.screenStPre(), "home");
    s.setScreenSt(StateMgr::SCRN_ST_SEL_Q);
    EXPECT_EQ(s.screenStPre(), "selectEasy");
}

TEST_F(StateMgrTest, ReferrerSetsAppStOnlyWhenGiven) {
    StateMgr& s = StateMgr::instance();
    StateMgr::setReferrer(nullptr);
    EXPECT_EQ(s.appSt(), "null");
    // The object is not a Referrer2, so this works only as long as setReferrer does not look
    // inside it.
    StateMgr::setReferrer(reinterpret_cast<Referrer2*>(&s));  // any non-null object
    EXPECT_EQ(s.appSt(), "referrer");
}

TEST_F(StateMgrTest, ChangesOfTheThreeStatesAreLoggedOnce) {
    StateMgr& s = StateMgr::instance();
    s.setAppSt(StateMgr::APP_ST_WAIT_START);
    s.setAppSs(StateMgr::APP_SS_WAIT);  // not one of the logged states
    s.setScreenSt(StateMgr::SCRN_ST_BOOTING);
    s.setScreenSt(StateMgr::SCRN_ST_BOOTING);
    s.setScreenCmd(StateMgr::SCRN_CMD_WAIT);
    s.setScreenCmd(StateMgr::SCRN_CMD_NULL);
    std::vector<rt::Value> recs = stateRecords();
    // Six calls give four records: the appSs change is not logged and the repeated booting changes
    // nothing. This has to be an ASSERT, because the loop below uses the record count to index the
    // expected list.
    ASSERT_EQ(recs.size(), 4u);
    struct Expect {
        const char* field;
        const char* value;
        const char* from;
    };
    const Expect want[] = {{"appSt", "wait-start", "null"},
                           {"screenSt", "booting", "null"},
                           {"screenCmd", "wait", "null"},
                           {"screenCmd", "null", "wait"}};
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i]["field"].asText(), want[i].field) << i;
        EXPECT_EQ(recs[i]["value"].asText(), want[i].value) << i;
        EXPECT_EQ(recs[i]["from"].asText(), want[i].from) << i;
    }
}

TEST(StaticTest, OsIsTheLowerCasedPlatformLetters) {
    // The profile is shared by the whole process, so a copy is kept and put back after the loop
    // for the tests that follow.
    rt::DeviceProfile saved = rt::device::profile();
    const std::pair<const char*, const char*> cases[] = {{"android", "and"}, {"ios", "ios"}, {"ipad", "ios"}};
    for (auto [profile, code] : cases) {
        rt::device::setProfile(rt::device::profileFor(profile));
        EXPECT_EQ(Static::OS(), code) << profile;
    }
    rt::device::setProfile(saved);
}

}  // namespace
