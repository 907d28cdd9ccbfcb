/*
 * Checks the device profiles, the current profile, the app descriptor read from the app folder,
 * and the UTC offset taken from the host. Profiles are asked for by name and compared with the
 * marks that tell platforms apart. The current profile, the app folder and the TZ variable are
 * shared by the whole process, so the tests that change them put them back at the end, and later
 * tests rely on that.
 */
#include "runtime/Device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "runtime/AppDescriptor.h"
#include "runtime/Files.h"

using rt::DeviceProfile;
namespace device = rt::device;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The game tells platforms apart by "Linux" in the system description, "ipad" in it, an
// "iPhone" prefix, and the first three letters of the runtime version.
TEST(Device, ProfilesCarryThePlatformMarks) {
    struct Case {
        const char* name;
        bool onLinux;
        bool ipad;
        bool iphonePrefix;
        const char* platform;
    };
    // The iPad row carries both the "ipad" mark and the "iPhone" prefix, so the prefix alone does
    // not tell the two devices apart.
    const Case cases[] = {
        {"android", true, false, false, "and"},
        {"ios", false, false, true, "ios"},
        {"ipad", false, true, true, "ios"},
        {"desktop", true, false, false, "lnx"},
        {"windows", false, false, false, "win"},
        {"web", true, false, false, "and"},  // a browser plays by Android's rules
    };
    for (const Case& c : cases) {
        DeviceProfile p = device::profileFor(c.name);
        EXPECT_EQ(p.os.find("Linux") != std::string::npos, c.onLinux) << c.name;
        EXPECT_EQ(lower(p.os).find("ipad") != std::string::npos, c.ipad) << c.name;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(p.os.rfind("iPhone", 0) == 0, c.iphonePrefix) << c.name;
        EXPECT_EQ(lower(p.runtimeVersion.substr(0, 3)), c.platform) << c.name;
        // A space right after the three letters shows that the comparison above took the whole
        // platform word and not the start of a longer one.
        EXPECT_EQ(p.runtimeVersion[3], ' ') << c.name;
        EXPECT_GT(p.dpi, 0) << c.name;
        EXPECT_FALSE(p.preferredLanguages.empty()) << c.name;
    }
    EXPECT_EQ(device::profileFor("ios").manufacturer.rfind("Apple", 0), 0u);
    EXPECT_EQ(device::profileFor("android").screenW, 1080);
    EXPECT_THROW(device::profileFor("toaster"), std::invalid_argument);
}

TEST(Device, SetProfileReplacesTheCurrentOne) {
    // Holds only while desktop is the current profile, which is why this test sets desktop again
    // at its end.
    EXPECT_EQ(device::profile().os, device::profileFor("desktop").os);
    DeviceProfile p = device::profileFor("ios");
    p.language = "zh-CN";
    device::setProfile(p);
    EXPECT_EQ(device::profile().language, "zh-CN");
    EXPECT_EQ(device::profile().os, p.os);
    device::setProfile(device::profileFor("desktop"));
}

TEST(AppDescriptor, ReadsShippedFileAndReportsBadOnes) {
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    EXPECT_EQ(rt::app::descriptor().id, "jp.maker.slideout");
    EXPECT_EQ(rt::app::descriptor().version, "1.0.0");
    EXPECT_EQ(rt::app::descriptor().name, "Slide Out");

    // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable string;
    // afterwards it holds the folder's real name.
    std::string tmpl = ::testing::TempDir() + "appdesc_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string file = tmpl + "/application.xml";
    rt::files::setAppDir(tmpl);
    // The new folder has no descriptor yet. The one read before must not be served again after the
    // app folder changes.
    EXPECT_THROW(rt::app::descriptor(), rt::FileError);
    // Three ways to be unusable: markup that is cut off, a missing id, and a root element of the
    // wrong name.
    for (const char* text : {"<application><id>x", "<application><versionNumber>1</versionNumber></application>",
                             "<other><id>a</id><versionNumber>1</versionNumber></other>"}) {
        std::ofstream(file) << text;
        EXPECT_THROW(rt::app::descriptor(), rt::FileError) << text;
    }
    // The spaces around the id are trimmed, and a missing name is not an error. The app folder was
    // not set again since the failures, so a failed read must not be remembered.
    std::ofstream(file) << "<application><id> a.b </id><versionNumber>2.1</versionNumber></application>";
    EXPECT_EQ(rt::app::descriptor().id, "a.b");
    EXPECT_EQ(rt::app::descriptor().version, "2.1");
    ::unlink(file.c_str());
    ::rmdir(tmpl.c_str());
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    EXPECT_EQ(rt::app::descriptor().id, "jp.maker.slideout");
}

namespace {

// The UTC offset of every profile is the host's, from its time zone.
TEST(Device, UtcOffsetComesFromTheHostsTimeZone) {
    const char* saved = std::getenv("TZ");
    // Keeps a copy, because the setenv calls below may invalidate the pointer from getenv.
    std::string keep = saved ? saved : "";
    // In POSIX TZ strings the sign counts hours west of UTC, the reverse of the offset expected
    // here. JST-9 is therefore +32400 seconds, and NPT-5:45 is 5 * 3600 + 45 * 60 = 20700.
    const std::pair<const char*, int> zones[] = {
        {"UTC0", 0}, {"JST-9", 9 * 3600}, {"EST5", -5 * 3600}, {"IST-5:30", 5 * 3600 + 1800}, {"NPT-5:45", 20700},
    };
    for (auto [zone, offset] : zones) {
        ::setenv("TZ", zone, 1);
        // The test does not call tzset inside the loop, so the function has to notice a changed TZ
        // by itself.
        EXPECT_EQ(rt::device::hostUtcOffsetSeconds(), offset) << zone;
        for (const std::string& name : rt::device::profileNames())
            EXPECT_EQ(rt::device::profileFor(name).utcOffsetSeconds, offset) << zone << " " << name;
    }
    // An unset variable is unset again rather than set to empty text, because the C library does
    // not treat the two alike.
    if (saved) ::setenv("TZ", keep.c_str(), 1);
    else ::unsetenv("TZ");
    // Makes the C library read the restored zone, so later tests do not run in the last one of the
    // table.
    tzset();
}

}  // namespace
