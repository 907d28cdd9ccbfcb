#include "runtime/Http.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime/HttpFake.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Net.h"
#include "runtime/Singletons.h"

using rt::HttpRequest;
using rt::Loop;

namespace {

// Records the events a request delivers, as "httpStatus:200", "complete", "ioError".
struct Recorder {
    std::vector<std::string> events;
    std::string errorText;
    // The handlers keep a pointer to this recorder, so it must neither move nor go away while the
    // loop can still deliver events to the request.
    void attach(HttpRequest& r) {
        r.addEventListener(rt::ev::HTTP_STATUS, [this](rt::Event& e) {
            events.push_back("httpStatus:" + std::to_string(e.as<rt::HttpStatusEvent>()->status));
        });
        r.addEventListener(rt::ev::COMPLETE, [this](rt::Event&) { events.push_back("complete"); });
        r.addEventListener(rt::ev::IO_ERROR, [this](rt::Event& e) {
            events.push_back("ioError");
            errorText = e.as<rt::ErrorEvent>()->text;
        });
    }
    // A status event alone is not an end, because "complete" or "ioError" still has to follow it.
    // Waiting loops therefore look at the last event.
    bool finished() const { return !events.empty() && (events.back() == "complete" || events.back() == "ioError"); }
};

// Parses each captured log line as JSON and keeps those of kind "http". A line that is not valid
// JSON makes parse() throw, which fails the calling test.
std::vector<rt::Value> httpLogRecords() {
    std::vector<rt::Value> out;
    for (const auto& line : rt::log::lines()) {
        rt::Value v = rt::json::parse(line);
        if (v["kind"].asText() == "http") out.push_back(v);
    }
    return out;
}

// Gives each test fresh singletons, no host mappings and an empty log capture, and clears the same
// global state afterwards so that nothing reaches the next test.
class HttpEnv : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::net::clearConnectTo();
        // Without a set transport, requests use the real network client, which the server tests
        // depend on. Tests that want the fake install it themselves after this.
        rt::http::setTransport(nullptr);
        rt::log::clearCapture();
        rt::log::captureToMemory(true);
    }
    void TearDown() override {
        rt::http::setTransport(nullptr);
        rt::net::clearConnectTo();
        rt::log::captureToMemory(false);
        rt::log::clearCapture();
    }
};

// A local server on a free port of 127.0.0.1, in its own thread.
class HttpServerTest : public HttpEnv {
protected:
    // The base set-up runs first because it resets the singletons. Routes are registered before
    // the server thread starts, so no request can meet a half-filled table.
    void SetUp() override {
        HttpEnv::SetUp();
        server_.Get("/text",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        server_.Get("/host", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Host"), "text/plain");
        });
        // The number in the path becomes the reply's status, so /status/404 answers 404 with a
        // body.
        server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status body", "text/plain");
        });
        server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads while the test reads these fields on its own,
            // hence the lock on both sides.
            std::lock_guard<std::mutex> lock(mutex_);
            seenBody_ = req.body;
            seenType_ = req.get_header_value("Content-Type");
            res.set_content(R"({"meta":{"status":200}})", "application/json");
        });
        server_.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            // The pause must stay well above the idle timeout of 250 ms that the stall test sets,
            // or the reply would arrive in time.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            res.set_content("late", "text/plain");
        });
        server_.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            // Not a compressible type, so the server sends each byte as it comes.
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // The offset counts the bytes sent so far. Four bytes with 120 ms before each take
                // about 480 ms in total, longer than the 300 ms idle limit of the trickle test,
                // while each single gap stays below it.
                if (offset >= 4) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
                sink.write("x", 1);
                return true;
            });
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'x'), "text/plain");
        });
        // Binding happens here and listening in the thread, so the port is known before a test
        // builds its first address. The wait for is_running() below keeps requests from starting
        // before the server does.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        rt::http::setTransport(nullptr);  // drops the client's kept-alive connections
        // listen_after_bind() blocks until stop() is called, so join() would hang if it came
        // first. The thread must have ended before the mutex and the strings that its handlers use
        // are destroyed.
        server_.stop();
        thread_.join();
        HttpEnv::TearDown();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Drives the loop on real time until done() or a few seconds have passed.
    static bool pumpUntil(const std::function<bool()>& done) {
        using Clock = std::chrono::steady_clock;
        auto start = Clock::now();
        auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
        // The condition is checked before the first tick, so one that already holds returns at
        // once without moving the loop. After 5000 ms the result is false, which turns a request
        // that never ends into a failed assertion instead of a hanging run.
        while (!done()) {
            if (ms() > 5000) return false;
            Loop::instance().tick(ms());
            // Gives the processor away between ticks, so that waiting for the server does not
            // become a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::string seenBody_, seenType_;
};

// Finds a port that refuses connections: binding to port 0, the value left by the empty
// initialiser, lets the system choose a free one, and getsockname() reads which it was. Closing
// the socket frees it again, so another process could in principle take it before it is used.
int unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);  // nothing listens there now
    // The address holds the port in network byte order, so it is converted before it goes into a
    // URL.
    return ntohs(a.sin_port);
}

}  // namespace

TEST_F(HttpServerTest, GetDeliversStatusThenBodyAndIsLoggedWithoutQuery) {
    HttpRequest req(url("/text?token=secret"));
    Recorder rec;
    rec.attach(req);
    req.load();
    // Delivery waits for the loop, so a caller may still add listeners after load() returns.
    EXPECT_TRUE(rec.events.empty()) << "nothing is delivered from inside load()";
    EXPECT_TRUE(req.loading());
    ASSERT_TRUE(pumpUntil([&] { return rec.finished(); }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"httpStatus:200", "complete"}));
    EXPECT_EQ(req.response(), "hello");
    EXPECT_EQ(req.status(), 200);
    EXPECT_FALSE(req.loading());

    auto logged = httpLogRecords();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["method"].asText(), "GET");
    // The query string may carry tokens, so the logged address ends at the path.
    EXPECT_EQ(logged[0]["url"].asText(), url("/text"));
    EXPECT_EQ(logged[0]["status"].asInt(), 200);
}

TEST_F(HttpServerTest, PostSendsBodyWithItsContentType) {
    HttpRequest req(url("/echo"));
    req.method = "POST";
    req.contentType = "application/json";
    req.body = R"({"package_id":"com.example.game","tz_offset":32400})";
    Recorder rec;
    rec.attach(req);
    req.load();
    ASSERT_TRUE(pumpUntil([&] { return rec.finished(); }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"httpStatus:200", "complete"}));
    EXPECT_EQ(req.response(), R"({"meta":{"status":200}})");
    // The server thread wrote these fields, so they are read under the same lock.
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(seenBody_, req.body);
    EXPECT_EQ(seenType_, "application/json");
}

// An HTTP error status is an answer and not a failed transfer: 404 and 500 end in "complete", and
// the caller must look at the status itself.
TEST_F(HttpServerTest, StatusOtherThan200StillCompletesWithItsBody) {
    for (int status : {404, 500, 204}) {
        HttpRequest req(url("/status/" + std::to_string(status)));
        Recorder rec;
        rec.attach(req);
        req.load();
        ASSERT_TRUE(pumpUntil([&] { return rec.finished(); })) << status;
        EXPECT_EQ(rec.events, (std::vector<std::string>{"httpStatus:" + std::to_string(status), "complete"}));
        EXPECT_EQ(req.status(), status);
        // A 204 reply has no body by definition, so the response is empty although the handler
        // sets some text.
        EXPECT_EQ(req.response(), status == 204 ? "" : "status body");
    }
}

TEST_F(HttpServerTest, SilentServerTimesOutAfterIdleTime) {
    HttpRequest req(url("/stall"));
    req.idleTimeoutMs = 250;
    Recorder rec;
    rec.attach(req);
    req.load();
    ASSERT_TRUE(pumpUntil([&] { return rec.finished(); }));
    // The server sends nothing before the 250 ms are over, so no status event comes before the
    // error.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"ioError"}));
    EXPECT_NE(rec.errorText.find("timed out"), std::string::npos) << rec.errorText;
    EXPECT_EQ(req.response(), "");
}

// The idle limit counts from the last received data and not from the start, otherwise this
// transfer of about 480 ms would fail at 300 ms.
TEST_F(HttpServerTest, SteadyTrickleLongerThanIdleTimeDoesNotTimeOut) {
    HttpRequest req(url("/trickle"));
    req.idleTimeoutMs = 300;
    Recorder rec;
    rec.attach(req);
    req.load();
    ASSERT_TRUE(pumpUntil([&] { return rec.finished(); }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"httpStatus:200", "complete"})) << rec.errorText;
    EXPECT_EQ(req.response(), "xxxx") << rec.errorText;
}

// Two failures at different stages: the first never gets a connection, the second connects but
// answers 5000 bytes where 1000 are allowed.
TEST_F(HttpServerTest, RefusedConnectionAndOversizedAnswerFail) {
    struct Case {
        std::string url;
        std::size_t maxBytes;
        const char* errorPart;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/text", HttpRequest::kDefaultMaxResponseBytes,
         "refused"},
        {url("/big"), 1000, "larger than 1000 bytes"},
    };
    for (const auto& c : cases) {
        HttpRequest req(c.url);
        req.maxResponseBytes = c.maxBytes;
        Recorder rec;
        rec.attach(req);
        req.load();
        ASSERT_TRUE(pumpUntil([&] { return rec.finished(); })) << c.url;
        // Only the last event is compared, so a status event before the failure is accepted.
        ASSERT_EQ(rec.events.back(), "ioError") << c.url;
        EXPECT_NE(rec.errorText.find(c.errorPart), std::string::npos) << rec.errorText;
        // Part of an oversized body may have arrived by then, but it must not show up as the
        // response.
        EXPECT_EQ(req.response(), "");
    }
}

TEST_F(HttpServerTest, MappedHostsConnectToLocalServerKeepingTheirName) {
    rt::net::addConnectTo("api.maker.test", "127.0.0.1:" + std::to_string(port_));
    // The first host matches both the exact entry and the wildcard, the second only the wildcard.
    rt::net::addConnectTo("*.maker.test", "127.0.0.1:" + std::to_string(port_));
    for (std::string host : {"api.maker.test", "point.maker.test"}) {
        for (std::string port : {"", ":8443"}) {
            HttpRequest req("http://" + host + port + "/host");
            Recorder rec;
            rec.attach(req);
            req.load();
            ASSERT_TRUE(pumpUntil([&] { return rec.finished(); })) << host << port;
            EXPECT_EQ(rec.events, (std::vector<std::string>{"httpStatus:200", "complete"})) << rec.errorText;
            EXPECT_EQ(req.response(), host + port);
        }
    }
}

TEST_F(HttpServerTest, CloseOrDestroyFromInsideHandlerStopsDelivery) {
    // close() in the status handler: no completion follows.
    HttpRequest closed(url("/text"));
    Recorder rec;
    rec.attach(closed);
    // Added after the recorder's own listener, so the status is recorded before close() ends the
    // request.
    closed.addEventListener(rt::ev::HTTP_STATUS, [&](rt::Event&) { closed.close(); });
    closed.load();
    // Destroyed by its own status handler.
    auto owned = std::make_unique<HttpRequest>(url("/text"));
    bool destroyed = false;
    owned->addEventListener(rt::ev::HTTP_STATUS, [&](rt::Event&) {
        // The request goes away while it is still delivering its status event, so delivery must
        // not touch it after the handlers return.
        owned.reset();
        destroyed = true;
    });
    owned->addEventListener(rt::ev::COMPLETE, [](rt::Event&) { ADD_FAILURE() << "completed after destruction"; });
    owned->load();
    // Closed before any reply, and reloaded from its completion handler.
    HttpRequest early(url("/text"));
    Recorder earlyRec;
    earlyRec.attach(early);
    early.load();
    early.close();
    HttpRequest again(url("/text"));
    int completions = 0;
    again.addEventListener(rt::ev::COMPLETE, [&](rt::Event&) {
        // Only the first completion loads again, so the same object must deliver exactly two
        // completions, the second from a load started inside its own handler.
        if (++completions == 1) again.load();
    });
    again.load();

    ASSERT_TRUE(pumpUntil([&] { return !rec.events.empty() && destroyed && completions == 2; }));
    // Gives wrongly queued late events a chance to arrive before the lists are checked.
    Loop::instance().advance(50);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"httpStatus:200"}));
    EXPECT_TRUE(earlyRec.events.empty());
    EXPECT_FALSE(closed.loading());
    // Closed, destroyed and completed requests must all have left the active list, although some
    // of the objects still exist.
    EXPECT_EQ(rt::http::activeCount(), 0u);
}

// The first five cases fail by their address and the last by its method, since PUT is refused even
// for a well-formed URL. The error still comes through the loop and not from load(), so callers
// handle it like other failures.
TEST_F(HttpEnv, UnsupportedAddressesAndMethodsFailOnTheNextStep) {
    struct Case {
        const char* url;
        const char* method;
    } cases[] = {
        {"ftp://example.com/file", "GET"},
        {"file:///etc/passwd", "GET"},
        {"example.com/path", "GET"},
        {"http://exa mple.com/", "GET"},
        {"", "GET"},
        {"http://127.0.0.1:1/", "PUT"},
    };
    auto fake = rt::FakeHttpTransport::install();
    for (const auto& c : cases) {
        HttpRequest req(c.url);
        req.method = c.method;
        Recorder rec;
        rec.attach(req);
        req.load();
        EXPECT_TRUE(rec.events.empty());
        // A step of zero milliseconds is enough, because the failure is queued for the next step
        // and needs no time to pass.
        Loop::instance().advance(0);
        EXPECT_EQ(rec.events, (std::vector<std::string>{"ioError"})) << c.url;
        EXPECT_NE(rec.errorText.find("unsupported"), std::string::npos) << rec.errorText;
    }
    EXPECT_TRUE(fake->sent().empty()) << "nothing was sent";
}

TEST_F(HttpEnv, IdleTimeoutRunsOnTheLoopClock) {
    auto fake = rt::FakeHttpTransport::install();
    // No route is set for this address, so the fake leaves the request open until it times out or
    // is answered by hand.
    HttpRequest req("https://api.maker.test/wait");
    req.idleTimeoutMs = 5000;
    Recorder rec;
    rec.attach(req);
    req.load();
    // Pins the limit exactly: at 4999 ms nothing has happened, and one more millisecond reaches
    // 5000 and fails the request.
    Loop::instance().advance(4999);
    EXPECT_TRUE(rec.events.empty());
    Loop::instance().advance(1);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"ioError"}));
    EXPECT_NE(rec.errorText.find("timed out"), std::string::npos);
    EXPECT_EQ(fake->openCount(), 0u) << "the transfer was cancelled";
    // An answer to a cancelled transfer is refused, so it cannot reach the request after its
    // error.
    EXPECT_FALSE(fake->answer(0, 200, "too late"));
}

TEST_F(HttpEnv, FakeTransportSeesMappingAndAnswersOnNextStep) {
    auto fake = rt::FakeHttpTransport::install();
    fake->route("https://api.maker.test/", 200, "generic");
    // "/menu.php" begins with this route and with the general one above, and must get the 503 from
    // here.
    fake->route("https://api.maker.test/menu", 503, "busy");
    fake->route("https://api.maker.test/down", rt::FakeHttpTransport::Reply::failure("connection refused"));
    rt::net::addConnectTo("*.maker.test", "127.0.0.1:9000");

    struct Case {
        std::string path;
        std::vector<std::string> events;
        std::string response;
    } cases[] = {
        {"/other", {"httpStatus:200", "complete"}, "generic"},
        {"/menu.php", {"httpStatus:503", "complete"}, "busy"},
        {"/down", {"ioError"}, ""},
    };
    for (const auto& c : cases) {
        HttpRequest req("https://api.maker.test" + c.path);
        req.method = "POST";
        req.contentType = "application/json";
        req.body = "{}";
        req.headers = {{"X-Test", "1"}};
        Recorder rec;
        rec.attach(req);
        req.load();
        EXPECT_TRUE(rec.events.empty());
        Loop::instance().advance(0);
        EXPECT_EQ(rec.events, c.events) << c.path;
        EXPECT_EQ(req.response(), c.response);
    }
    // This was the last address requested, and a request that ends in a failure is still recorded
    // as sent.
    const rt::HttpExchange* sent = fake->lastSent("https://api.maker.test/down");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->body, "{}");
    EXPECT_EQ(sent->contentType, "application/json");
    EXPECT_EQ(sent->headers, (rt::HttpHeaders{{"X-Test", "1"}}));
    // The wildcard has become the real host name, with one "host:port:target" entry for each of
    // the default ports 443 and 80, although this URL only uses 443.
    EXPECT_EQ(sent->connectTo,
              (std::vector<std::string>{"api.maker.test:443:127.0.0.1:9000", "api.maker.test:80:127.0.0.1:9000"}));
}

// The loggable form has a lower-case host and no user name, password, query or fragment. An empty
// path becomes "/". The port comes from the scheme when the URL names none (80 or 443), and it
// appears in the logged text only in the case that gives 8443.
TEST(HttpUrl, ParseKeepsOnlyWebAddresses) {
    struct Case {
        const char* url;
        bool ok;
        const char* logged;
        int port;
    } cases[] = {
        {"http://Example.COM/a/b?q=1#f", true, "http://example.com/a/b", 80},
        {"https://user:pw@api.maker.test:8443/x?secret=1", true, "https://api.maker.test:8443/x", 8443},
        {"https://api.maker.test", true, "https://api.maker.test/", 443},
        {"ftp://example.com/", false, "", 0},
        {"javascript:alert(1)", false, "", 0},
        {"//example.com/", false, "", 0},
    };
    for (const auto& c : cases) {
        auto parts = rt::http::parseUrl(c.url);
        ASSERT_EQ(parts.has_value(), c.ok) << c.url;
        // A rejected address has no parts to look at, so the remaining checks apply to accepted
        // ones only.
        if (!parts) continue;
        EXPECT_EQ(rt::http::loggableUrl(*parts), c.logged);
        EXPECT_EQ(parts->port, c.port);
    }
}
