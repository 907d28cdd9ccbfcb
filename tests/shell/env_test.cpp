/*
 * Checks the settings and web addresses chosen for the device in use, and the counter that goes
 * into the notice address. A test first sets a device profile, since the platform is worked out
 * from its system description, and then compares what Env returns. The notice counter is kept in a
 * store on disk, so the fixture gives each test an empty store folder and afterwards puts the
 * profile back.
 */
#include "shell/base/Env.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/Device.h"
#include "runtime/Store.h"

namespace {

namespace fs = std::filesystem;

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = rt::device::profile();
        // The process id keeps test processes running at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("slideout-env-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        // Stores still open from earlier work are closed first, so that later opens go to the new
        // root.
        rt::Store::closeAll();
        rt::Store::setRoot(dir_.string());
    }
    void TearDown() override {
        // Closed before the folder is deleted, so no open store is left behind with its files
        // gone.
        rt::Store::closeAll();
        fs::remove_all(dir_);
        rt::device::setProfile(saved_);
    }
    static void useProfile(const std::string& name, const std::string& language = "en") {
        rt::DeviceProfile p = rt::device::profileFor(name);
        p.language = language;
        rt::device::setProfile(p);
    }
    // Takes the desktop profile and replaces only the system description, so differences between
    // cases come from that text alone.
    static void useOs(const std::string& os) {
        rt::DeviceProfile p = rt::device::profileFor("desktop");
        p.os = os;
        rt::device::setProfile(p);
    }

    rt::DeviceProfile saved_;
    fs::path dir_;
};

// Asking for the address also advances the counter, so each call matters: the first two give 0,
// then it grows by one. Evaluating the call an extra time would shift every later expectation.
TEST_F(EnvTest, NoticeSequenceCountsZeroZeroOneAcrossRestarts) {
    useProfile("android", "ja");
    std::string base = "http://notice.maker.test/notification/android/jp.maker.slideout/spec.json?sequence=";
    EXPECT_EQ(Env::localnotif_addr_var(), base + "0&locale=ja");
    EXPECT_EQ(Env::localnotif_addr_var(), base + "0&locale=ja");
    EXPECT_EQ(Env::localnotif_addr_var(), base + "1&locale=ja");
    // The counter lives in its store, not in memory.
    rt::Store::closeAll();
    EXPECT_EQ(Env::localnotif_addr_var(), base + "2&locale=ja");
}

TEST_F(EnvTest, ADamagedNoticeSequenceStartsAgainAtZero) {
    useProfile("android", "en");
    const std::string base = "http://notice.maker.test/notification/android/jp.maker.slideout/spec.json?sequence=";
    // Values that can't serve as a counter: the largest 64-bit integer, which has no successor, a
    // negative, a number far beyond the integer range, a fraction, and text even though it reads
    // as a digit.
    for (rt::Value damaged : {rt::Value(std::int64_t{9223372036854775807}), rt::Value(-4), rt::Value(1e300),
                              rt::Value(2.5), rt::Value("7")}) {
        SCOPED_TRACE(damaged.describe());
        // Writes over the entry that the previous round left, in the same store and key the
        // address is built from.
        rt::Store::open("seq").set("seq", damaged);
        EXPECT_EQ(Env::localnotif_addr_var(), base + "0&locale=en");
        EXPECT_EQ(Env::localnotif_addr_var(), base + "0&locale=en");
        EXPECT_EQ(Env::localnotif_addr_var(), base + "1&locale=en");
    }
}

// The locale is passed on whole, region included, and not cut to its language part.
TEST_F(EnvTest, NoticeAddressUsesTheIosFolderAndPackage) {
    useProfile("ios", "zh-CN");
    EXPECT_EQ(Env::localnotif_addr_var(),
              "http://notice.maker.test/notification/ios/jp.maker.slideout.ios/spec.json?sequence=0&locale=zh-CN");
}

// Android needs "Linux" in exactly that case, and in these cases whatever isn't Android counts as
// iOS, desktops included. The iPad check ignores case and comes on top of the iOS one, so an iPad
// is both.
TEST_F(EnvTest, PlatformTestsOnTheSystemDescription) {
    struct Case {
        const char* os;
        bool android, ios, ipad;
    };
    const Case cases[] = {
        {"Linux 4.19.113-perf", true, false, false},
        {"iPhone OS 15.7 iPhone10,1", false, true, false},
        {"iPhone OS 15.7 iPad7,5", false, true, true},
        {"Windows 10", false, true, false},  // a desktop counts as iOS
        {"Mac OS 10.15.7", false, true, false},
        {"linux 6.1", false, true, false},  // the check is case-sensitive
        {"iPhone OS 15.7 IPAD7,5", false, true, true},
    };
    for (const Case& c : cases) {
        useOs(c.os);
        EXPECT_EQ(Env::is_and(), c.android) << c.os;
        EXPECT_EQ(Env::is_ios(), c.ios) << c.os;
        EXPECT_EQ(Env::is_ipad(), c.ipad) << c.os;
    }
}

TEST_F(EnvTest, DesktopUsesTheIosSettings) {
    useOs("Windows 10");
    EXPECT_EQ(Env::app_pkg_id_var(), Env::app_pkg_id_ios);
    EXPECT_EQ(Env::flurry_Id_var(), Env::flurry_id_ios);
    EXPECT_EQ(Env::appEvaluateUrl(), Env::EVALUATE_IOS_URL);
    EXPECT_EQ(Env::backflip_addr_var(), "http://flip.maker.test/bfad/v1/get?pkgid=jp.maker.slideout.ios");
    // Only the length is checked, which is enough to tell a filled-in id from the empty one an
    // iPad gets.
    EXPECT_EQ(Env::mopub_id_banner()["banner"].asText().size(), 32u);
}

TEST_F(EnvTest, AndroidAddresses) {
    useProfile("android");
    EXPECT_EQ(Env::backflip_addr_var(), "http://flip.maker.test/bfad/v1/get?pkgid=jp.maker.slideout");
    EXPECT_EQ(Env::middleflip_addr_var(), "http://flip.maker.test/mfad/v1/get?pkgid=jp.maker.slideout");
    EXPECT_EQ(Env::homeweb_addr_var(), "http://icon.maker.test/ad/?id=jp.maker.slideout");
    // The men address differs from the home one only by the suffix on the package name.
    EXPECT_EQ(Env::menweb_addr_var(), "http://icon.maker.test/ad/?id=jp.maker.slideout.men");
    EXPECT_EQ(Env::appEvaluateUrl(), Env::EVALUATE_AND_URL);
    EXPECT_EQ(Env::flurry_Id_var(), Env::flurry_id_and);
}

// On an iPad the key is still there with an empty text, so has() alone doesn't tell whether there
// is a banner id. Other iOS devices get the basic record unchanged.
TEST_F(EnvTest, IpadBannerRecordIsEmpty) {
    useProfile("ipad");
    rt::Value banner = Env::mopub_id_banner();
    ASSERT_TRUE(banner.has("banner"));
    EXPECT_EQ(banner["banner"].asText(), "");
    useProfile("ios");
    EXPECT_EQ(Env::mopub_id_banner(), Env::mopub_id_banner_bacic());
}

// Checks the shape of the settings, meaning length and character set, so a cut or mistyped value
// shows up without repeating most of them here.
TEST_F(EnvTest, SettingsHaveTheirForms) {
    auto allOf = [](const std::string& s, auto pred) {
        for (char c : s)
            if (!pred(static_cast<unsigned char>(c))) return false;
        // True for an empty string as well, which is why the calls below go with a size check.
        return true;
    };
    // Lower-case digits only; an id with A to F in capitals fails.
    auto hex = [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); };
    auto upperOrDigit = [](unsigned char c) { return std::isdigit(c) || std::isupper(c); };
    for (const std::string id : {Env::flurry_id_and, Env::flurry_id_ios}) {
        EXPECT_EQ(id.size(), 20u);
        EXPECT_TRUE(allOf(id, upperOrDigit)) << id;
    }
    for (const std::string& sid : {Env::bead_exit_sid_var, Env::bead_action_sid_var, Env::bead_splash_sid_var}) {
        EXPECT_EQ(sid.size(), 48u);
        EXPECT_TRUE(allOf(sid, hex)) << sid;
    }
    rt::Value inter = Env::mopub_id_inter();
    for (const char* key : {"back", "middle", "middle2", "exit"}) {
        EXPECT_EQ(inter[key].asText().size(), 32u) << key;
        EXPECT_TRUE(allOf(inter[key].asText(), hex)) << key;
    }
    EXPECT_EQ(Env::SUDID_PASSWORD.size(), 8u);
    EXPECT_EQ(Env::GCM_SENDER_ID.size(), 12u);
    EXPECT_TRUE(allOf(Env::GCM_SENDER_ID, [](unsigned char c) { return std::isdigit(c) != 0; }));
    EXPECT_EQ(Env::APP_CODE, "tvro_and");
    // These pairs must stay equal: changing one setting without its partner fails here.
    EXPECT_EQ(Env::COMPANY_VERSION_LOADER, Env::DOMAIN_ID);
    EXPECT_EQ(Env::PointApiUrl, Env::ProfileApiUrl);
    const std::string refPath = "/delivery/recv.php?ref=";
    // Compares only the end of the address, so the host may change while the path and the open ref
    // parameter must stay last.
    EXPECT_EQ(Env::REFERRER2_URL.substr(Env::REFERRER2_URL.size() - refPath.size()), refPath);
}

}  // namespace
