// The point service for wallet tests: the maker-services program on a free port with a data
// folder of its own, the maker's hosts mapped to it, its admin interface, and helpers that
// run the loop on the virtual clock while real replies arrive.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "coins/PointObj.h"
#include "coins/PointUtil.h"
#include "runtime/Device.h"
#include "runtime/Http.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Net.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Singletons.h"
#include "runtime/Store.h"
#include "tests/server/ServerProcess.h"

namespace coins_test {

using server_test::TempDir;

// The point service's address as the wallet uses it: https when the tests run over HTTPS.
inline std::string apiUrl() {
    return server_test::httpsRequested() ? "https://api.maker.test" : "http://api.maker.test";
}

// A loopback port with nothing listening on it: connections are refused.
inline int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The service process itself comes from the server tests' runner; this adds the admin calls.
class ServiceProcess {
public:
    int port() const { return server_.port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    void kill() { server_.kill(); }

    // Admin and plain requests; the decoded body, or undefined when it is not JSON.
    rt::Value get(const std::string& path) const { return decode(server_.client()->Get(path.c_str())); }
    rt::Value post(const std::string& path, const rt::Value& body) const {
        return decode(server_.client()->Post(path.c_str(), rt::json::stringify(body), "application/json"));
    }

    // {"path", "mode", "status", "ms", "count", "process"}
    void fault(rt::Record how) const { check(post("/_admin/fault", rt::Value(std::move(how))), "fault"); }
    void clearFaults() const { check(post("/_admin/clear", rt::Value::newRecord()), "clear"); }
    // {uid, point, pointVersion, count, entries}
    rt::Value ledger(const std::string& uid) const {
        rt::Value v = get("/_admin/ledger?uid=" + uid);
        check(v, "ledger");
        return v["response"];
    }
    // Accepted client logs of the uid; 0 for a uid the service has stored nothing for.
    int logCount(const std::string& uid) const {
        rt::Value v = get("/_admin/ledger?uid=" + uid);
        if (v["meta"]["status"].asInt() == 404) return 0;
        check(v, "ledger");
        return static_cast<int>(v["response"]["count"].asInt());
    }
    rt::Value requests(const std::string& pathPrefix) const {
        rt::Value v = get("/_admin/requests?path=" + pathPrefix);
        check(v, "requests");
        return v["response"]["requests"];
    }
    void patchContent(const rt::Value& patch) const { check(post("/_admin/content", patch), "content"); }

private:
    static rt::Value decode(const httplib::Result& r) {
        if (!r) return rt::Value();
        try {
            return rt::json::parse(r->body);
        } catch (const std::exception&) {
            return rt::Value();
        }
    }
    static void check(const rt::Value& v, const char* what) {
        if (v["meta"]["status"].asInt() != 200)
            throw std::runtime_error(std::string("admin ") + what + " failed: " + v.describe());
    }

    server_test::ServerProcess server_;
};

// Lets real replies arrive without moving the virtual clock, until no request is in
// flight (false after a few seconds of real time).
inline bool settle(double budgetMs = 15000) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    for (;;) {
        rt::http::pump();
        rt::Loop::instance().runDue();
        if (rt::http::activeCount() == 0) return true;
        if (std::chrono::duration<double, std::milli>(Clock::now() - start).count() > budgetMs) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// Moves the virtual clock by ms in steps, letting replies arrive after each step.
inline void run(double ms, double step = 1000) {
    while (ms > 0) {
        double d = ms < step ? ms : step;
        rt::Loop::instance().advance(d);
        settle();
        ms -= d;
    }
}

// Wallet tests: a fresh store, loop, log capture and scripted network for every test, and
// the maker's hosts mapped to the service.
class PointServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::Store::closeAll();
        rt::Store::setRoot(storeDir_.path());
        rt::net::clearConnectTo();
        rt::http::setTransport(nullptr);
        rt::NetworkInfo::instance().setScripted(true);
        rt::device::setProfile(rt::device::profileFor("android"));
        rt::log::clearCapture();
        rt::log::captureToMemory(true);
        PointUtil::setDateClock([] { return 1.7e12 + rt::Loop::instance().now(); });
        PointObj::reset();
        // Over HTTPS the runtime verifies the service against the test authority only.
        if (server_test::httpsRequested()) rt::http::setCaBundle(server_test::TestCertificates::instance().caFile());
        online();
    }
    void TearDown() override {
        PointObj::reset();
        rt::Singletons::resetAll();
        rt::net::clearConnectTo();
        PointUtil::setDateClock(nullptr);
        rt::http::setCaBundle("");
        rt::log::captureToMemory(false);
        rt::Store::closeAll();
    }

    // The network going away and coming back: requests are refused while it is off.
    void offline() {
        rt::net::addConnectTo("*.maker.test", "127.0.0.1:" + std::to_string(closedPort()));
        rt::NetworkInfo::instance().setOnline(false);
    }
    void online() {
        rt::net::addConnectTo("*.maker.test", service_.address());
        rt::NetworkInfo::instance().setOnline(true);
    }

    // A client as the wallet makes it.
    std::unique_ptr<PointUtil> client(const std::string& uid, bool offlineMode = true) {
        auto c = std::make_unique<PointUtil>();
        c->uid = uid;
        c->apiUrl = apiUrl();
        c->offlineMode = offlineMode;
        return c;
    }

    // The "coins" log records with that op.
    static std::vector<rt::Value> coinRecords(const std::string& op) {
        std::vector<rt::Value> out;
        for (const auto& line : rt::log::lines()) {
            rt::Value v = rt::json::parse(line);
            if (v["kind"].asText() == "coins" && v["op"].asText() == op) out.push_back(v);
        }
        return out;
    }

    TempDir storeDir_;
    ServiceProcess service_;
};

}  // namespace coins_test
