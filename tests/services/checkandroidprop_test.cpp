/*
 * Writes small property files, redirects the system path to them and checks what the parser makes
 * of the text. The parser reads its file while it is being constructed, so the redirection has to
 * be in place first; afterwards the values are read from the object. Line splitting is a static
 * function and is tested without a file.
 */
#include "services/CheckAndroidProp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/Files.h"

namespace {

class CheckAndroidPropTest : public ::testing::Test {
protected:
    // This class does not use the common services fixture, so it undoes its own redirection.
    // Removing a path that was not written is not an error, which matters for the sample file
    // case.
    void TearDown() override {
        rt::files::clearSystemRemaps();
        std::filesystem::remove(path_);
    }
    // The properties file holds exactly `text`.
    CheckAndroidProp read(const std::string& text) {
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the parser opens it. Opening truncates, so a second read in one test
        // replaces the first text; binary mode leaves the line ends as given.
        std::ofstream(path_, std::ios::binary) << text;
        rt::files::remapSystemPath(CheckAndroidProp::PROP_FILE, path_);
        return CheckAndroidProp();
    }
    // One file per test process: CTest runs the cases of this file side by side.
    std::string path_ = ::testing::TempDir() + "checkandroidprop_test-" + std::to_string(::getpid()) + ".prop";
};

TEST(CheckAndroidPropSplit, AllThreeLineEnds) {
    using Lines = std::vector<std::string>;
    // A trailing line end gives a final empty line, and empty text gives one empty line, not an
    // empty list. In the fourth text \r ends "a=1", \r\n ends an empty line, \n ends "b=2" and \r
    // ends another empty line, leaving "c".
    struct Case {
        const char* text;
        Lines lines;
    } cases[] = {
        {"a=1\nb=2", {"a=1", "b=2"}},
        {"a=1\r\nb=2\r\n", {"a=1", "b=2", ""}},
        {"a=1\rb=2", {"a=1", "b=2"}},
        {"a=1\r\r\nb=2\n\rc", {"a=1", "", "b=2", "", "c"}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckAndroidProp::convertStringToArray(c.text), c.lines) << c.text;
}

TEST_F(CheckAndroidPropTest, LineEndsOfEveryKindReadTheSame) {
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        std::string e = eol;
        CheckAndroidProp p = read("ro.product.model=Pixel" + e + "ro.product.manufacturer=Maker" + e);
        EXPECT_TRUE(p.isSuccess());
        EXPECT_EQ(p.product_model(), "Pixel");
        EXPECT_EQ(p.product_manufacturer(), "Maker");
    }
}

TEST_F(CheckAndroidPropTest, ValuesAndPrefixRules) {
    // Order matters here: the longer keys ending in .utc and abi2 follow their shorter ones, so a
    // bare prefix match would overwrite the date and the first abi.
    CheckAndroidProp p = read(
        "# ro.product.model=Commented\n"
        "ro.build.date=Mon Jan 1\n"
        "ro.build.date.utc=1700000000\n"
        "ro.product.cpu.abi=arm64-v8a\n"
        "ro.product.cpu.abi2=armeabi\n"
        "ro.product.model=Left=Right\n"
        "ro.build.version.release=12\n"
        "ro.build.version.release_or_codename=13\n"
        "ro.product.brand\n"
        "ro.build.id=FIRST\n"
        "ro.build.id=SECOND\n"
        "ro.unknown.key=whatever\n");
    ASSERT_TRUE(p.isSuccess());
    EXPECT_EQ(p.build_date(), "Mon Jan 1");
    EXPECT_EQ(p.build_date_utc(), "1700000000");
    EXPECT_EQ(p.product_cpu_abi(), "arm64-v8a");
    EXPECT_EQ(p.product_cpu_abi2(), "armeabi");
    EXPECT_EQ(p.product_model(), "Left");        // cut at the value's own "="
    EXPECT_EQ(p.build_version_release(), "13");  // a longer key with the same prefix counts
    EXPECT_EQ(p.product_brand(), "");            // matched without "="
    EXPECT_EQ(p.build_id(), "SECOND");           // the last line wins
    EXPECT_EQ(p.build_display_id(), "");
}

TEST_F(CheckAndroidPropTest, NoFileOrEmptyFileIsNoSuccess) {
    CheckAndroidProp empty = read("");
    EXPECT_FALSE(empty.isSuccess());
    // An absent file must behave like an empty one: construction succeeds, isSuccess is false and
    // the values read as empty strings.
    rt::files::remapSystemPath(CheckAndroidProp::PROP_FILE, path_ + ".missing");
    CheckAndroidProp missing;
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.product_manufacturer(), "");
    EXPECT_EQ(missing.product_model(), "");
}

TEST_F(CheckAndroidPropTest, SampleFileOfTheAndroidProfile) {
    rt::files::remapSystemPath(CheckAndroidProp::PROP_FILE,
                               std::string(SLIDEOUT_TEST_DATA) + "/../../scripts/android-build.prop");
    CheckAndroidProp p;
    ASSERT_TRUE(p.isSuccess());
    EXPECT_EQ(p.product_manufacturer(), "Harbor Devices");
    EXPECT_EQ(p.product_model(), "Harbor 7");
    EXPECT_EQ(p.build_version_release(), "13");
    EXPECT_EQ(p.product_cpu_abi(), "arm64-v8a");
}

}  // namespace
