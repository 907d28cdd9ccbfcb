/*
 * Tests the table that redirects chosen hosts to other addresses. Entries come in as a pattern and
 * an address, or as one text joined by "="; resolveConnectTo() looks up a single host, and
 * pageAddress() uses the same table to rewrite a whole URL. The table is shared by the process, so
 * the fixture empties it before and after each test.
 */
#include "runtime/Net.h"

#include <gtest/gtest.h>

namespace net = rt::net;

namespace {

class ConnectToTest : public ::testing::Test {
protected:
    void SetUp() override { net::clearConnectTo(); }
    void TearDown() override { net::clearConnectTo(); }
};

}  // namespace

TEST_F(ConnectToTest, ExactBeatsWildcardAndDeepestWildcardWins) {
    net::addConnectTo("*.maker.test", "127.0.0.1:9000");
    // feed.ads.maker.test fits this wildcard and the one above; the longer one wins and gives port
    // 9001.
    net::addConnectTo("*.ads.maker.test", "127.0.0.1:9001");
    net::addConnectTo("api.maker.test", "127.0.0.1:9002");
    net::addConnectToOption("Other.Example=localhost:81");

    struct Case {
        const char* host;
        std::optional<std::string> address;
    } cases[] = {
        {"api.maker.test", "127.0.0.1:9002"},      {"API.Maker.Test", "127.0.0.1:9002"},
        {"point.maker.test", "127.0.0.1:9000"},    {"a.b.maker.test", "127.0.0.1:9000"},
        {"feed.ads.maker.test", "127.0.0.1:9001"}, {"maker.test", std::nullopt},  // a wildcard covers subdomains only
        {"evilmaker.test", std::nullopt},          {"maker.test.evil", std::nullopt},
        {"other.example", "localhost:81"},         {"", std::nullopt},
    };
    // Case does not matter, in patterns or in lookups. A wildcard needs a dot before its domain:
    // point.maker.test fits, evilmaker.test does not, though both end in the same letters.
    for (const auto& c : cases) EXPECT_EQ(net::resolveConnectTo(c.host), c.address) << c.host;
}

TEST_F(ConnectToTest, LaterMappingReplacesEarlierAndClearForgetsAll) {
    net::addConnectTo("api.maker.test", "127.0.0.1:1");
    // Differs from the first entry in case alone, so it replaces that entry. The brackets keep the
    // colons of an IPv6 address apart from the one before the port.
    net::addConnectTo("API.maker.test", "[::1]:2");
    EXPECT_EQ(net::resolveConnectTo("api.maker.test"), "[::1]:2");
    net::clearConnectTo();
    EXPECT_EQ(net::resolveConnectTo("api.maker.test"), std::nullopt);
}

TEST_F(ConnectToTest, MalformedEntriesAreRefusedAndLeaveTableUnchanged) {
    // Ports run from 1 to 65535, so 0 and 65536 fall just outside. The host side must be a plain
    // name with no space and no port of its own.
    const char* bad[] = {
        "api.maker.test",              // no '='
        "api.maker.test=127.0.0.1",    // no port
        "api.maker.test=127.0.0.1:0",  // port out of range
        "api.maker.test=127.0.0.1:65536",
        "api.maker.test=127.0.0.1:80x",
        "api.maker.test=:80",
        "api.maker.test=[zz]:80",
        "=127.0.0.1:80",
        "*.=127.0.0.1:80",
        "a b=127.0.0.1:80",
        "api.maker.test:443=127.0.0.1:80",
        "api.maker.test=127.0.0.1:80:90",
    };
    for (const char* option : bad) {
        EXPECT_THROW(net::addConnectToOption(option), net::ConnectToError) << option;
    }
    // Several refused entries had a valid host part; none of them left a mapping behind.
    EXPECT_EQ(net::resolveConnectTo("api.maker.test"), std::nullopt);
}

TEST_F(ConnectToTest, SplitAddress) {
    auto a = net::splitAddress("[::1]:8443");
    // The brackets stay part of the host.
    EXPECT_EQ(a.host, "[::1]");
    EXPECT_EQ(a.port, 8443);
    auto b = net::splitAddress("127.0.0.1:80");
    EXPECT_EQ(b.host, "127.0.0.1");
    EXPECT_EQ(b.port, 80);
}

// In the browser, a mapped host is reached through the page's own server under /svc/HOST/, so
// that no request is cross-origin; other addresses go out unchanged.
TEST_F(ConnectToTest, PageAddressSendsMappedHostsThroughThePagesOrigin) {
    // This target equals the page's own address passed below, so its hosts get a path relative to
    // the page. The next target is a different server, so its URL names that server in full.
    net::addConnectTo("*.maker.test", "127.0.0.1:8080");
    net::addConnectTo("maker.jp", "Other.Example:9000");
    struct Case {
        const char* url;
        const char* sent;
    } cases[] = {
        {"http://api.maker.test/point/get?uid=1&x=%20#frag", "/svc/api.maker.test/point/get?uid=1&x=%20"},
        {"https://API.Maker.Test:8443/a/../b", "/svc/api.maker.test/b"},
        {"http://flip.maker.test", "/svc/flip.maker.test/"},
        {"http://maker.jp/register.php", "http://Other.Example:9000/svc/maker.jp/register.php"},
        {"http://maker.test/x", "http://maker.test/x"},  // the domain itself is not under "*."
        {"https://example.com/page", "https://example.com/page"},
        {"not an address", "not an address"},
    };
    // For mapped hosts the fragment, the original port and ".." steps disappear, so /a/../b
    // becomes /b, while the query keeps its %20. An empty path becomes "/".
    for (const auto& c : cases) EXPECT_EQ(net::pageAddress(c.url, "127.0.0.1:8080"), c.sent) << c.url;
}
