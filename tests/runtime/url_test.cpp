#include "runtime/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace url = rt::url;

TEST(Url, EncodesBytesOutsideTheUnreservedSet) {
    struct Case {
        std::string in, encoded, component;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
        {"x y", "x%20y", "x%20y"},
        {"a+b=c&d/e?f#g", "a%2Bb%3Dc%26d%2Fe%3Ff%23g", "a%2Bb%3Dc%26d%2Fe%3Ff%23g"},
        {"!'()*", "%21%27%28%29%2A", "!'()*"},
        {"%", "%25", "%25"},
        {"é", "%C3%A9", "%C3%A9"},
        {"[スライド]", "%5B%E3%82%B9%E3%83%A9%E3%82%A4%E3%83%89%5D", "%5B%E3%82%B9%E3%83%A9%E3%82%A4%E3%83%89%5D"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF", "%00%7F%FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url::encode(c.in), c.encoded) << c.in;
        EXPECT_EQ(url::encodeURIComponent(c.in), c.component) << c.in;
        EXPECT_EQ(url::decode(c.encoded), c.in) << c.encoded;
    }
}

TEST(Url, DecodeLeavesBrokenEscapes) {
    struct Case {
        std::string in, out;
        bool plus;
    };
    const std::vector<Case> cases = {
        {"100%", "100%", false},
        {"%4", "%4", false},
        {"%zz%41", "%zzA", false},
        {"%e3%82%b9", "ス", false},
        {"a+b", "a+b", false},
        {"a+b%2B", "a b+", true},
    };
    for (const Case& c : cases) EXPECT_EQ(url::decode(c.in, c.plus), c.out) << c.in;
}

TEST(Url, QueryJoinsEncodedPairs) {
    EXPECT_EQ(url::query({{"uid", "1f0e-aa"}, {"lang", "zh-CN"}, {"text", "x y&z"}}), "uid=1f0e-aa&lang=zh-CN&text=x%20y%26z");
    EXPECT_EQ(url::query({}), "");
    EXPECT_EQ(url::query({{"k", ""}}), "k=");
}
