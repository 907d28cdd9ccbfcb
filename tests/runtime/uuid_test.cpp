/*
 * Checks the layout of generated UUIDs, that 200 in a row differ, and that a seed makes the
 * sequence repeatable.
 */
#include "runtime/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx, lower-case hex, y one of 8 9 a b.
bool isV4(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = id[i];
        // Fails both for a missing dash and for one in the wrong place.
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // Index 14 opens the third group and 19 the fourth; the length check above makes both safe to
    // read.
    return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

}  // namespace

TEST(Uuid, IsLowerCaseVersion4) {
    // Tries the checker itself first: upper case must fail, or the loop below would prove little.
    EXPECT_FALSE(isV4("6F9619FF-8B86-4011-B42D-00C04FC964FF"));
    EXPECT_TRUE(isV4("6f9619ff-8b86-4011-b42d-00c04fc964ff"));
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = rt::newUuid();
        EXPECT_TRUE(isV4(id)) << id;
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
    // The seed outlives the test, so it is cleared for those that run after it.
    rt::clearUuidSeed();
}
