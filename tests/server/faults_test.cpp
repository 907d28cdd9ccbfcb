// Faults on demand, the admin interface, the request log and the server's answers to bad requests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/server/ServerProcess.h"

using namespace server_test;

namespace {

// Drives a running server through its fault rules, admin routes, request log and refusals. A test
// typically posts a rule to /_admin/fault, sends the request that the rule spoils, and then reads
// /_admin/ledger to learn whether the work was done behind the spoiled answer. Rules live in the
// server until their count is used up or /_admin/clear removes them, so the order of requests
// matters within a test, while the fixture gives each test a server of its own. The ServerStart
// tests do without the fixture, as they choose the start arguments themselves.
const Json kLogs = Json::array({Json{{"date", 1000}, {"menu_id", "get_star3"}, {"resource_id", nullptr}}});

class Faults : public ::testing::Test {
protected:
    // The arguments are a parameter so that a derived fixture can start the server with options of
    // its own.
    explicit Faults(std::vector<std::string> args = {}) : server_(std::move(args)), http_(server_.client()) {}

    httplib::Result setFault(const Json& fault) { return postJson(*http_, "/_admin/fault", fault); }
    // The log is the same at each call, date included, so a second call for a uid is a re-send
    // that the ledger recognises and not another 3 coins.
    httplib::Result uploadAs(const std::string& uid) {
        return postJson(*http_, "/point/addConsumeLog", Json{{"uid", uid}, {"logs", kLogs}});
    }
    int ledgerCount(const std::string& uid) {
        Json l = bodyJson(http_->Get(("/_admin/ledger?uid=" + uid).c_str()));
        // A uid the service stored nothing for has no logs.
        return l["response"].is_null() ? 0 : l["response"]["count"].get<int>();
    }
    std::string readLog() {
        std::ifstream in(server_.dataDir() + "/requests.jsonl");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Declared before http_, which is made from it in the constructor and has to be destroyed
    // first.
    ServerProcess server_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_F(Faults, EachModeSpoilsOneAnswerAndProcessesOnlyWhenTheReplyIsLostAfterwards) {
    // What the client sees: an error status repeated in the JSON envelope, a 200 whose body does
    // not parse, no usable response at all, or the ordinary answer.
    enum class Seen { EnvelopeError, NotJson, NoReply, Normal };
    // Whether the work is done depends on the mode: a status fault skips it unless "process" is
    // true, while garbled, truncated and drop do it first, and drop skips it when "process" is
    // false.
    struct Case {
        const char* name;
        Json fault;
        Seen seen;
        bool processed;
    } cases[] = {
        {"status", {{"status", 503}}, Seen::EnvelopeError, false},
        {"status after processing", {{"status", 500}, {"process", true}}, Seen::EnvelopeError, true},
        {"garbled", {{"mode", "garbled"}}, Seen::NotJson, true},
        {"truncated", {{"mode", "truncated"}}, Seen::NoReply, true},
        {"drop", {{"mode", "drop"}}, Seen::NoReply, true},
        {"drop before processing", {{"mode", "drop"}, {"process", false}}, Seen::NoReply, false},
        {"delay", {{"mode", "delay"}, {"ms", 30}}, Seen::Normal, true},
    };
    for (const Case& c : cases) {
        // c refers into the array, so the subtraction gives the case's index: the third case is
        // u-2. With a uid for each case, a ledger count of 0 or 1 speaks of that case alone.
        std::string uid = std::string("u-") + std::to_string(&c - cases);
        // Fixes the balance at 30 before the fault is set, so that 33 later on means exactly one
        // get_star3.
        ASSERT_EQ(bodyJson(http_->Get(("/point/getConsumeMenus?uid=" + uid).c_str()))["response"]["point"], 30);
        // A copy, since the case is const and the rule still needs its path and count. A count of
        // 1 is used up by the upload below, which leaves the re-send unspoiled.
        Json fault = c.fault;
        fault["path"] = "/point/addConsumeLog";
        fault["count"] = 1;
        ASSERT_EQ(setFault(fault)->status, 200) << c.name;

        auto r = uploadAs(uid);
        switch (c.seen) {
            case Seen::EnvelopeError:
                ASSERT_TRUE(r) << c.name;
                EXPECT_EQ(r->status, fault["status"]) << c.name;
                EXPECT_EQ(bodyJson(r)["meta"]["status"], fault["status"]) << c.name;
                break;
            case Seen::NotJson:
                ASSERT_TRUE(r) << c.name;
                EXPECT_EQ(r->status, 200) << c.name;
                // With exceptions turned off, parse returns a discarded value for bad JSON, which
                // can be tested like any other result.
                EXPECT_TRUE(Json::parse(r->body, nullptr, false).is_discarded()) << c.name << ": " << r->body;
                break;
            // The client's result is false when no complete response arrived, which covers a
            // closed connection as well as a body cut short.
            case Seen::NoReply: EXPECT_FALSE(r) << c.name; break;
            case Seen::Normal:
                ASSERT_TRUE(r) << c.name;
                EXPECT_EQ(bodyJson(r)["response"]["point"], 33) << c.name;
                break;
        }
        // The client cannot tell from a lost reply whether its log was taken; the ledger, which
        // the rule does not touch, can.
        EXPECT_EQ(ledgerCount(uid), c.processed ? 1 : 0) << c.name;
        // The fault was for one answer only; the re-send is answered normally and not applied twice.
        auto again = uploadAs(uid);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->status, 200) << c.name;
        EXPECT_EQ(bodyJson(again)["response"]["point"], 33) << c.name;
        EXPECT_EQ(ledgerCount(uid), 1) << c.name;
    }
}

TEST_F(Faults, CountsPrefixesAndClearing) {
    // The trailing * matches by prefix. Both notices, for different platforms and packages, draw
    // on the same count of 2, so the third request is answered normally.
    ASSERT_EQ(setFault({{"path", "/notification/*"}, {"status", 502}, {"count", 2}})->status, 200);
    const char* notice = "/notification/ios/p/spec.json?sequence=0&locale=en";
    EXPECT_EQ(http_->Get(notice)->status, 502);
    EXPECT_EQ(http_->Get("/notification/android/q/spec.json")->status, 502);
    EXPECT_EQ(http_->Get(notice)->status, 200);

    ASSERT_EQ(setFault({{"path", "/boot"}, {"status", 500}})->status, 200);  // until cleared
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http_->Get("/boot?bundleId=a&version=1")->status, 500);
    EXPECT_EQ(bodyJson(http_->Get("/_admin/faults"))["response"]["faults"].size(), 1u);
    ASSERT_EQ(http_->Post("/_admin/clear", "", "application/json")->status, 200);
    EXPECT_EQ(http_->Get("/boot?bundleId=a&version=1")->status, 200);

    // Each rule breaks one condition: no path, neither status nor mode, an unknown mode, a status
    // below the valid range, a count of 0, and an admin path, which would let a fault cut off the
    // routes that manage faults.
    Json bad[] = {Json{{"status", 500}},
                  Json{{"path", "/boot"}},
                  Json{{"path", "/boot"}, {"mode", "explode"}},
                  Json{{"path", "/boot"}, {"status", 99}},
                  Json{{"path", "/boot"}, {"status", 500}, {"count", 0}},
                  Json{{"path", "/_admin/ledger"}, {"status", 500}}};
    for (const Json& b : bad) {
        auto r = setFault(b);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << b;
    }
    // The earlier rules were used up or cleared, so anything listed here would be a rule that was
    // answered with 400 and kept all the same.
    EXPECT_TRUE(bodyJson(http_->Get("/_admin/faults"))["response"]["faults"].empty());
}

class CommandLineFaults : public Faults {
protected:
    // The two rules show both spellings the option takes: a bare status with comma-separated
    // items, and a JSON object. Only the first has a count, so /boot recovers after one answer.
    CommandLineFaults()
        : Faults(
              {"--fault", "/boot=503,count=1", "--fault", R"(/version/*={"mode":"garbled"})", "--max-body", "1000"}) {}
};

TEST_F(CommandLineFaults, FaultsAndBodyLimitFromTheCommandLine) {
    EXPECT_EQ(http_->Get("/boot?bundleId=a&version=1")->status, 503);
    EXPECT_EQ(http_->Get("/boot?bundleId=a&version=1")->status, 200);
    auto v = http_->Get("/version/ios/p/spec.json");
    ASSERT_TRUE(v);
    EXPECT_TRUE(Json::parse(v->body, nullptr, false).is_discarded());

    // 2000 characters and their JSON wrapping exceed the --max-body of 1000. The refusal has to
    // arrive as a readable 413 envelope and not as a broken connection.
    std::string big = R"({"package_id":")" + std::string(2000, 'x') + "\"}";
    auto r = http_->Post("/register.php", big, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(bodyJson(r)["meta"]["status"], 413);
    EXPECT_EQ(http_->Get("/boot?bundleId=a&version=1")->status, 200);  // still serving
}

TEST_F(Faults, UnknownPathsAndMethodsGetTheEnvelope) {
    // A path the server does not know gives 404; a known path asked with the wrong method gives
    // 405.
    struct Case {
        std::string method, path;
        int status;
    } cases[] = {{"GET", "/no/such/service", 404},
                 {"GET", "/point/addConsumeLog", 405},
                 {"POST", "/boot", 405},
                 {"DELETE", "/point/getConsumeMenus", 405}};
    for (const Case& c : cases) {
        // A request built by hand lets the table choose any method, DELETE included.
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        auto r = http_->send(req);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(bodyJson(r)["meta"]["status"], c.status) << c.method << " " << c.path;
    }
}

TEST_F(Faults, RequestsAreLoggedWithSecretsMasked) {
    const std::string secret = "gcm-0123456789-SECRET";
    postJson(*http_, "/register.php", Json{{"package_id", "p"}, {"gcm_token", secret}});
    http_->Get("/bfad/v1/get?pkgid=p&clientid=ABCDE_FGH&platform=ios&locale=en");
    // The drop makes the last request one that gets no answer, to see how the log records it.
    ASSERT_EQ(setFault({{"path", "/boot"}, {"mode", "drop"}, {"count", 1}})->status, 200);
    http_->Get("/boot?bundleId=a&version=1");

    Json recent = bodyJson(http_->Get("/_admin/requests?path=/"))["response"]["requests"];
    std::vector<std::string> paths;
    for (const Json& r : recent) paths.push_back(r["path"]);
    // The fault request is listed like the others, but the query that fetches the list is not in
    // its own answer; it appears in the file read below.
    EXPECT_EQ(paths, (std::vector<std::string>{"/register.php", "/bfad/v1/get", "/_admin/fault", "/boot"}));
    EXPECT_EQ(recent[0]["method"], "POST");
    EXPECT_EQ(recent[0]["status"], 200);
    EXPECT_EQ(recent[0]["body"]["package_id"], "p");
    // Four characters and the full length remain: the token has 21 characters, and the client id
    // below has 9.
    EXPECT_EQ(recent[0]["body"]["gcm_token"], "gcm-\u2026(21)");
    EXPECT_EQ(recent[1]["query"]["clientid"], "ABCD\u2026(9)");
    EXPECT_EQ(recent[1]["query"]["locale"], "en");
    EXPECT_EQ(recent[3]["fault"], "drop");
    // No status was sent for the dropped request, so 0 is logged and "fault" gives the reason.
    EXPECT_EQ(recent[3]["status"], 0);

    std::string file = readLog();
    // The whole file is searched, so a secret in a field not checked above would be found too.
    EXPECT_EQ(file.find(secret), std::string::npos);
    EXPECT_EQ(file.find("ABCDE_FGH"), std::string::npos);
    std::istringstream lines(file);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Each line has to parse by itself, as the file holds one JSON object per line.
        Json entry = Json::parse(line, nullptr, false);
        ASSERT_FALSE(entry.is_discarded()) << line;
        for (const char* key : {"time", "method", "path", "query", "status"}) EXPECT_TRUE(entry.contains(key)) << line;
    }
    EXPECT_GE(count, 5);  // the four requests above and the admin query
}

// A web page open in a local browser can send simple requests (text/plain, with its Origin)
// to loopback, or reach it through a rebound name: none of that may touch the admin routes.
TEST_F(Faults, AdminRoutesTakeOnlyTokenedJsonAddressedToLoopback) {
    const std::string token = server_.adminToken();
    ASSERT_EQ(token.size(), 32u);
    const std::string fault = R"({"path":"/boot","status":503})";
    // Each case but the last breaks one condition: the token gives 401, the content type 415, a
    // foreign Origin or Host 403. The last adds a charset, so the content type has to be accepted
    // with parameters after it.
    struct Case {
        const char* name;
        httplib::Headers headers;
        std::string contentType;
        int status;
    } cases[] = {
        {"no token", {}, "application/json", 401},
        {"wrong token", {{"X-Admin-Token", std::string(32, '0')}}, "application/json", 401},
        {"text body", {{"X-Admin-Token", token}}, "text/plain", 415},
        {"form body", {{"X-Admin-Token", token}}, "application/x-www-form-urlencoded", 415},
        {"from a page", {{"X-Admin-Token", token}, {"Origin", "http://evil.example"}}, "application/json", 403},
        {"rebound name", {{"X-Admin-Token", token}, {"Host", "evil.example:80"}}, "application/json", 403},
        {"as it should be", {{"X-Admin-Token", token}}, "application/json; charset=utf-8", 200},
    };
    for (const Case& c : cases) {
        // client(false) adds no admin token of its own, so the case's headers alone decide.
        auto r = server_.client(false)->Post("/_admin/fault", c.headers, fault, c.contentType.c_str());
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        EXPECT_EQ(bodyJson(r)["meta"]["status"], c.status) << c.name;
        // Read after each case, so that a request refused with the right status but carried out
        // anyway would show. The accepted case has to stay last: its rule has no count and
        // remains, and a refused case after it would find 1 where it expects 0.
        int faults = static_cast<int>(bodyJson(http_->Get("/_admin/faults"))["response"]["faults"].size());
        EXPECT_EQ(faults, c.status == 200 ? 1 : 0) << c.name;
    }
    // Reading admin views needs the token too.
    auto bare = server_.client(false);
    EXPECT_EQ(bare->Get("/_admin/requests")->status, 401);
    EXPECT_EQ(bare->Get("/_admin/ledger?uid=u")->status, 401);
}

TEST(ServerStart, AdminTokenFromAFileStaysOffTheFirstLine) {
    TempDir secrets;
    const std::string token = "file-token-0123456789abcdef";
    // The file ends in a newline, yet the token is accepted below without one, so the line end is
    // not part of it.
    std::ofstream(secrets.path() + "/token") << token << "\n";
    ServerProcess server({"--admin-token-file", secrets.path() + "/token"});
    // With the token in a file the process object learns none, so client() has no valid one to
    // send and the plain request gets 401 until the header is given by hand.
    EXPECT_EQ(server.adminToken(), "");
    auto http = server.client();
    EXPECT_EQ(http->Get("/_admin/faults")->status, 401);
    EXPECT_EQ(http->Get("/_admin/faults", {{"X-Admin-Token", token}})->status, 200);

    // Three characters, below the minimum of 16 that the message has to state.
    std::ofstream(secrets.path() + "/short") << "abc";
    TempDir data;
    ExitResult r = runToExit({"--data", data.path(), "--admin-token-file", secrets.path() + "/short"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("at least 16"), std::string::npos) << r.output;
}

TEST(ServerStart, BadCommandLinesAndDamagedContentFailClearly) {
    TempDir data, damaged;
    // The text ends inside an open array, so parsing fails; the message has to name the file along
    // with the parser's error.
    std::ofstream(damaged.path() + "/content.json") << "{\"point\": [";
    // Code 2 goes with options that are missing, unknown or out of range, 1 with a fault rule or
    // content file whose text cannot be read. Port 0 lets the system pick a free port, so no case
    // fails merely because a port is taken.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"--port", "0"}, 2, "--data DIR is required"},
        {{"--data", data.path(), "--port", "70000"}, 2, "--port: Value 70000 not in range 0 to 65535"},
        {{"--data", data.path(), "--bogus", "1"}, 2, "were not expected: 1 --bogus"},
        {{"--data", data.path(), "--port", "0", "--fault", "/boot=explode"}, 1, "unknown item explode"},
        {{"--data", damaged.path(), "--port", "0"}, 1, "content.json: [json.exception.parse_error"},
    };
    for (const Case& c : cases) {
        ExitResult r = runToExit(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

}  // namespace
