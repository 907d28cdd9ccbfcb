/*
 * Checks percent-encoding, decoding, query building and address parsing, mostly through tables of
 * cases. Each row of the encoding table goes through both encoders, and the output of the stricter
 * one goes back through the decoder to give the input again. The parsing table compares the parts
 * of an address only for rows that should succeed. The loops add the input to the failure message,
 * so the row at fault can be found.
 */
#include "runtime/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace url = rt::url;

TEST(Url, EncodesBytesOutsideTheUnreservedSet) {
    struct Case {
        // encoded is what encode gives and component what encodeURIComponent gives. They differ
        // only in the row with !'()*, which the second leaves as they are.
        std::string in, encoded, component;
    };
    // Text outside ASCII is escaped byte by byte in UTF-8, so é becomes two escapes. The last row
    // gives its length because a plain literal would end at the zero byte.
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
        // Whether + is read as a space. Only a literal + is affected: "a+b%2B" gives "a b+", the
        // escaped one staying a plus.
        bool plus;
    };
    // A % without two hex digits after it stays as text and decoding goes on behind it, so
    // "%zz%41" becomes "%zzA".
    const std::vector<Case> cases = {
        {"100%", "100%", false},    {"%4", "%4", false},   {"%zz%41", "%zzA", false},
        {"%e3%82%b9", "ス", false}, {"a+b", "a+b", false}, {"a+b%2B", "a b+", true},
    };
    for (const Case& c : cases) EXPECT_EQ(url::decode(c.in, c.plus), c.out) << c.in;
}

TEST(Url, QueryJoinsEncodedPairs) {
    // Pairs keep the order given, and a space becomes %20, not +.
    EXPECT_EQ(url::query({{"uid", "1f0e-aa"}, {"lang", "zh-CN"}, {"text", "x y&z"}}),
              "uid=1f0e-aa&lang=zh-CN&text=x%20y%26z");
    EXPECT_EQ(url::query({}), "");
    // An empty value still keeps its equals sign.
    EXPECT_EQ(url::query({{"k", ""}}), "k=");
}

TEST(Url, ParsesOnlyAbsoluteWebAddresses) {
    struct Case {
        std::string in;
        bool ok;
        std::string scheme, host;
        int port;
        // False when the port came from the scheme (80 or 443), also when a colon is followed by
        // no digits.
        bool explicitPort;
        std::string path, query;
    };
    // Scheme and host come back in lower case, while the path keeps its escapes. Dot segments are
    // resolved without climbing above the root: /a/./b/../c/ gives /a/c/. User info ends at the
    // last @, so a password may contain one, and the fragment is dropped.
    const std::vector<Case> cases = {
        {"http://Example.COM/a/b?q=1#f", true, "http", "example.com", 80, false, "/a/b", "q=1"},
        {"HTTPS://api.maker.test", true, "https", "api.maker.test", 443, false, "/", ""},
        {"https://user:p@ss@api.maker.test:8443/x?secret=1", true, "https", "api.maker.test", 8443, true, "/x",
         "secret=1"},
        {"http://h/a/./b/../c/", true, "http", "h", 80, false, "/a/c/", ""},
        {"http://h/..", true, "http", "h", 80, false, "/", ""},
        {"http://h?x=/y", true, "http", "h", 80, false, "/", "x=/y"},
        {"http://h#/frag?no", true, "http", "h", 80, false, "/", ""},
        {"http://h/%7Euser", true, "http", "h", 80, false, "/%7Euser", ""},
        {"http://[::1]:9000/p", true, "http", "[::1]", 9000, true, "/p", ""},
        {"http://127.0.0.1:/p", true, "http", "127.0.0.1", 80, false, "/p", ""},
        {"ftp://example.com/", false, "", "", 0, false, "", ""},
        {"javascript:alert(1)", false, "", "", 0, false, "", ""},
        {"//example.com/", false, "", "", 0, false, "", ""},
        {"/relative/path", false, "", "", 0, false, "", ""},
        {"http:///nohost", false, "", "", 0, false, "", ""},
        {"http://h:99999/", false, "", "", 0, false, "", ""},
        {"http://h:0/", false, "", "", 0, false, "", ""},
        {"http://h:8a/", false, "", "", 0, false, "", ""},
        {"http://a b/", false, "", "", 0, false, "", ""},
        {"http://h/a b", false, "", "", 0, false, "", ""},
        {"http://h/\n", false, "", "", 0, false, "", ""},
        {"http://h\\evil/", false, "", "", 0, false, "", ""},
        {"http://[::1/", false, "", "", 0, false, "", ""},
        {"http://[zz]/", false, "", "", 0, false, "", ""},
        {"http://h%2e/", false, "", "", 0, false, "", ""},
    };
    for (const auto& c : cases) {
        auto p = url::parse(c.in);
        ASSERT_EQ(p.has_value(), c.ok) << c.in;
        // The remaining columns of a rejected row are fillers and are not compared.
        if (!p) continue;
        EXPECT_EQ(p->scheme, c.scheme) << c.in;
        EXPECT_EQ(p->host, c.host) << c.in;
        EXPECT_EQ(p->port, c.port) << c.in;
        EXPECT_EQ(p->explicitPort, c.explicitPort) << c.in;
        EXPECT_EQ(p->path, c.path) << c.in;
        EXPECT_EQ(p->query, c.query) << c.in;
    }
}
