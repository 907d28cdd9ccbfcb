// Requests made while a script has switched every network interface off fail at once, as
// on a device without a network, and go out again once an interface is back.
#include <gtest/gtest.h>

#include "runtime/Http.h"
#include "runtime/HttpFake.h"
#include "runtime/Loop.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Singletons.h"

namespace {

TEST(HttpOffline, ScriptedNetworkOffFailsRequestsWithoutSendingThem) {
    rt::Singletons::resetAll();
    auto fake = rt::FakeHttpTransport::install();
    fake->route("http://api.maker.test/", 200, "{}");
    rt::NetworkInfo& net = rt::NetworkInfo::instance();
    net.setScripted(true);

    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        net.setOnline(online);
        rt::HttpRequest request("http://api.maker.test/point/getConsumeMenus");
        std::string outcome, error;
        request.addEventListener(rt::ev::COMPLETE, [&](rt::Event&) { outcome = "complete"; });
        request.addEventListener(rt::ev::IO_ERROR, [&](rt::Event& e) {
            outcome = "ioError";
            error = e.as<rt::ErrorEvent>()->text;
        });
        fake->clearSent();
        request.load();
        rt::Loop::instance().advance(10);
        EXPECT_EQ(outcome, online ? "complete" : "ioError");
        EXPECT_EQ(fake->sent().size(), online ? 1u : 0u);
        if (!online) {
            EXPECT_NE(error.find("network is unreachable"), std::string::npos) << error;
        }
    }
    net.reset();
    rt::http::setTransport(nullptr);
}

}  // namespace
