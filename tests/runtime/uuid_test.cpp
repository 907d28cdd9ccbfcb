#include "runtime/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

TEST(Uuid, IsLowerCaseVersion4) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = rt::newUuid();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, SeedGivesRepeatableSequence) {
    rt::setUuidSeed(42);
    std::string a1 = rt::newUuid(), a2 = rt::newUuid();
    rt::setUuidSeed(42);
    EXPECT_EQ(rt::newUuid(), a1);
    EXPECT_EQ(rt::newUuid(), a2);
    EXPECT_NE(a1, a2);
    rt::setUuidSeed(43);
    EXPECT_NE(rt::newUuid(), a1);
    rt::clearUuidSeed();
}
