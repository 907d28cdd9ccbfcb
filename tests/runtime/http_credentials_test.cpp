// Credentials never cross the network in the clear: an Authorization header goes out over
// https, or over plain http to this machine only (the local demo's mapped hosts included).
#include <gtest/gtest.h>

#include "runtime/Http.h"
#include "runtime/HttpFake.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Net.h"
#include "runtime/Singletons.h"

namespace {

TEST(HttpCredentials, AuthorizationIsDroppedOnPlainHttpOffThisMachine) {
    rt::Singletons::resetAll();
    rt::net::clearConnectTo();
    rt::net::addConnectTo("*.maker.test", "127.0.0.1:8080");
    rt::net::addConnectTo("*.elsewhere.test", "203.0.113.5:80");
    auto fake = rt::FakeHttpTransport::install();
    // Routes match by prefix, so this one answers both http and https addresses.
    fake->route("http", 200, "{}");
    rt::log::clearCapture();
    rt::log::captureToMemory(true);
    struct Case {
        std::string url;
        bool sent;
    } cases[] = {
        {"https://api.example.com/point", true},    {"http://api.example.com/point", false},
        {"http://127.0.0.1:8080/point", true},      {"http://localhost/point", true},
        {"http://api.maker.test/point", true},      {"http://api.elsewhere.test/point", false},
        {"https://api.elsewhere.test/point", true},
    };
    for (const Case& c : cases) {
        rt::HttpRequest request(c.url);
        // The second header is the control: it must arrive in each case, which shows that only the
        // credential is removed and the request still goes out.
        request.headers = {{"authorization", "Device abc"}, {"X-Other", "kept"}};
        // Both records are emptied for each case, so that sent()[0] and a found warning belong to
        // this address and not to the one before.
        fake->clearSent();
        rt::log::clearCapture();
        request.load();
        rt::Loop::instance().advance(10);
        ASSERT_EQ(fake->sent().size(), 1u) << c.url;
        const rt::HttpHeaders& sent = fake->sent()[0].headers;
        bool hasAuthorization = false, hasOther = false;
        for (const auto& h : sent) {
            hasAuthorization = hasAuthorization || h.first == "authorization";
            hasOther = hasOther || h.first == "X-Other";
        }
        EXPECT_EQ(hasAuthorization, c.sent) << c.url;
        EXPECT_TRUE(hasOther) << c.url;
        bool warned = false;
        for (const auto& line : rt::log::lines())
            warned = warned || line.find("Authorization header dropped") != std::string::npos;
        // Dropping must leave a trace in the log, and a header that was sent must not cause a
        // warning.
        EXPECT_EQ(warned, !c.sent) << c.url;
    }
    rt::log::captureToMemory(false);
    rt::net::clearConnectTo();
    rt::http::setTransport(nullptr);
}

}  // namespace
