#include "services/VersionInfo.h"

#include <gtest/gtest.h>

#include "runtime/Device.h"
#include "runtime/Json.h"

namespace {

VersionInfo published(const std::string& name) {
    VersionInfo v;
    v.versionName = name;
    return v;
}

TEST(VersionInfoCompare, ThreeNumericComponents) {
    struct Case {
        const char* published;
        const char* running;
        int expected;
    } cases[] = {
        {"1.2", "1.2.0", 0},     {"1.2.0", "1.2", 0},    {"1.10.0", "1.9.9", 1},
        {"1.9.9", "1.10.0", -1}, {"1.9.9", "2.0.0", -1}, {"1.2.3.9", "1.2.3.1", 0},  // a fourth component is ignored
        {"1.2.x", "1.2.0", 0},                                                       // not a number: 0
        {"1..3", "1.0.3", 0},                                                        // empty: 0
        {"", "0.0.0", 0},        {"1.2.1", "1.2", 1},    {"10", "9.99.99", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(published(c.published).comapreToVersion(c.running), c.expected)
            << c.published << " against " << c.running;
        EXPECT_EQ(published(c.published).isNewerThan(c.running), c.expected > 0);
    }
}

TEST(VersionInfoMessage, LocaleFallbackChain) {
    VersionInfo v = VersionInfo::fromSpec(rt::json::parse(R"({
        "versionName": "1.4.0", "versionCode": 14, "detailUri": "http://x.test/d",
        "message": {"en": "EN", "ja": "JA", "ja_JP": "", "zh_TW": "TW", "zh_Hant_TW": "HANT", "pt_BR_": "BR_"}
    })"));
    EXPECT_EQ(v.versionCode, 14);
    EXPECT_EQ(v.detailUri, "http://x.test/d");
    struct Case {
        const char* locale;
        const char* message;
    } cases[] = {
        {"ja-JP", "JA"},                         // empty ja_JP falls through to ja
        {"fr-FR", "EN"},      {"zh-tw", "TW"},   // the country is upper-cased
        {"zh-Hant-TW", "EN"},                    // only the first hyphen changes: zh_Hant-TW has country HANT-TW
        {"zh_Hant_TW", "EN"},                    // country HANT does not match Hant
        {"zh_TW_Hant", "TW"}, {"pt-BR", "BR_"},  // no variant: tried first as pt_BR_
        {"ja", "JA"},         {"", "EN"},
    };
    for (const auto& c : cases) EXPECT_EQ(v.messageForLocale(c.locale), c.message) << c.locale;

    v.messageMap.erase("en");
    EXPECT_EQ(v.messageForLocale("fr-FR"), "");
}

TEST(VersionInfoMessage, DeviceFirstPreferredLanguage) {
    rt::DeviceProfile saved = rt::device::profile();
    rt::DeviceProfile p = saved;
    p.preferredLanguages = {"ja-JP", "en-US"};
    rt::device::setProfile(p);
    VersionInfo v;
    v.messageMap = rt::Record{{"en", "EN"}, {"ja", "JA"}};
    EXPECT_EQ(v.message(), "JA");
    rt::device::setProfile(saved);
}

}  // namespace
