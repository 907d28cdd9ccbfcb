// Device keys: a player's coins, profile and push registration answer only the device that
// holds the uid's key; a lost first reply locks nobody out; keys are kept hashed and never logged.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

using namespace server_test;

namespace {

// Runs a server for each test and back end and lets several devices claim one uid, told apart only
// by the key they send. Player requests go through send, which puts the key into the Authorization
// header, and issued takes a newly handed out key from a reply. Requests without a key are given
// new ones until one of those keys is first used; from then on that key alone is accepted and the
// rest get 401. A test therefore has to use a key before it can expect a refusal. The two logs
// earn 3 and spend 30, which takes a new user from 30 to 33 and then to 3.
const Json kStar = Json::array({Json{{"date", 1000}, {"menu_id", "get_star3"}, {"resource_id", nullptr}}});
const Json kHint = Json::array({Json{{"date", 2000}, {"menu_id", "use_hint"}, {"resource_id", nullptr}}});

class DeviceKeys : public ::testing::TestWithParam<Backend> {
protected:
    // A skip in SetUp keeps the test body from running, so the null server_ and http_ it leaves
    // behind are not used.
    void SetUp() override {
        if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
        server_ = std::make_unique<ServerProcess>(withDatabase(db_));
        http_ = server_->client();
    }

    // A request as a device holding `key` ("" for none) makes it.
    httplib::Result send(const std::string& key, const std::string& method, const std::string& path,
                         const Json& body = Json()) {
        httplib::Headers headers;
        if (!key.empty()) headers.emplace("Authorization", "Device " + key);
        // Only GET is told apart; any other method goes out as a POST, and a body left at its
        // default is sent as the JSON text null.
        if (method == "GET") return http_->Get(path.c_str(), headers);
        return http_->Post(path.c_str(), headers, body.dump(), "application/json");
    }
    httplib::Result upload(const std::string& key, const std::string& uid, const Json& logs) {
        return send(key, "POST", "/point/addConsumeLog", Json{{"uid", uid}, {"logs", logs}});
    }
    // The key a reply hands out, "" when none.
    static std::string issued(const httplib::Result& r) {
        Json b = bodyJson(r);
        // The top level is searched first, then "response" if it is an object. b is not const, so
        // b["response"] on an object without that member adds a null instead of failing, and the
        // result is then "".
        Json k = b.contains("deviceKey")     ? b["deviceKey"]
                 : b["response"].is_object() ? b["response"].value("deviceKey", Json())
                                             : Json();
        return k.is_string() ? k.get<std::string>() : "";
    }
    // http_ carries the admin token, so the ledger can be read whichever key the uid is bound to.
    Json ledger(const std::string& uid) {
        return bodyJson(http_->Get(("/_admin/ledger?uid=" + uid).c_str()))["response"];
    }

    // Members are destroyed in reverse order: client, server, then database. The server has to go
    // before db_, whose destructor drops the PostgreSQL database.
    TestDatabase db_{GetParam()};
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_P(DeviceKeys, ASecondDeviceThatKnowsTheUidCanNeitherReadNorSpend) {
    auto first = upload("", "player", kStar);
    ASSERT_TRUE(first && first->status == 200);
    const std::string key = issued(first);
    ASSERT_EQ(key.size(), 64u) << first->body;
    // The device's next request with its key: accepted, and no further key is handed out.
    auto menu = send(key, "GET", "/point/getConsumeMenus?uid=player&lang=en");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->status, 200);
    EXPECT_EQ(issued(menu), "");
    const Json before = ledger("player");

    // It has the length of a real key, so its value is what gets it refused; "garbage" covers a
    // wrong shape and the empty string a missing header.
    const std::string otherKey(64, 'a');
    struct Case {
        const char* what;
        std::string method, path;
        Json body;
    } cases[] = {
        {"read the balance", "GET", "/point/getConsumeMenus?uid=player&lang=en", Json()},
        {"spend", "POST", "/point/addConsumeLog", Json{{"uid", "player"}, {"logs", kHint}}},
        {"create the profile", "POST", "/user/create/player", Json{{"mediator_token", "their-token"}}},
        {"register for push", "POST", "/register.php",
         Json{{"package_id", "p"}, {"gcm_token", "g"}, {"uid", "player"}}},
    };
    for (const Case& c : cases)
        for (const std::string& k : {std::string(), otherKey, std::string("garbage")}) {
            auto r = send(k, c.method, c.path, c.body);
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->status, 401) << c.what << " with key '" << k << "'";
            EXPECT_EQ(bodyJson(r)["meta"]["status"], 401) << c.what;
            // A key in a refusal would open the uid to the caller's next request.
            EXPECT_EQ(issued(r), "") << c.what;
        }
    // The whole reply is compared, so a hint that was refused for its key but still left a trace
    // in the ledger would show even with the balance unchanged.
    EXPECT_EQ(ledger("player"), before);
    EXPECT_TRUE(bodyJson(http_->Get("/_admin/records"))["response"]["profiles"].empty());

    // The owner still spends.
    auto spent = upload(key, "player", kHint);
    ASSERT_TRUE(spent);
    EXPECT_EQ(bodyJson(spent)["response"]["point"], 3);
}

TEST_P(DeviceKeys, ALostFirstReplyLocksNobodyOut) {
    // The first reply (with its key) never reaches the device, which sends the batch again.
    auto lost = upload("", "player", kStar);
    ASSERT_TRUE(lost && lost->status == 200);
    const std::string lostKey = issued(lost);
    auto again = upload("", "player", kStar);
    ASSERT_TRUE(again && again->status == 200);
    EXPECT_EQ(bodyJson(again)["response"]["point"], 33) << "the re-sent log is not applied twice";
    const std::string key = issued(again);
    ASSERT_EQ(key.size(), 64u);
    EXPECT_NE(key, lostKey);
    // Two requests in flight at the first contact: the device keeps whichever key came first.
    auto parallel = upload("", "player", Json::array());
    ASSERT_TRUE(parallel && !issued(parallel).empty());

    // Using a key makes it the uid's key: the others, and requests without one, are refused.
    auto used = upload(key, "player", kHint);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->status, 200);
    EXPECT_EQ(bodyJson(used)["response"]["point"], 3);
    for (const std::string& k : {lostKey, issued(parallel), std::string()}) {
        auto r = upload(k, "player", Json::array());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << "key '" << k << "'";
    }
    // Asked last to show that the refused attempts did not unseat the bound key.
    EXPECT_EQ(upload(key, "player", Json::array())->status, 200);
}

TEST_P(DeviceKeys, TheProfileKeyBelongsToTheUidThatAsked) {
    auto created = send("", "POST", "/user/create/local-uid", Json{{"mediator_token", "mine-token"}});
    ASSERT_TRUE(created && created->status == 200);
    const std::string key = issued(created);
    ASSERT_FALSE(key.empty());
    // The first use of the key, which binds it; the create without a key that follows would
    // otherwise succeed and replace the token.
    EXPECT_EQ(send(key, "POST", "/user/create/local-uid", Json{{"mediator_token", "mine-token"}})->status, 200);
    auto overwrite = send("", "POST", "/user/create/local-uid", Json{{"mediator_token", "their-token"}});
    ASSERT_TRUE(overwrite);
    EXPECT_EQ(overwrite->status, 401);
    Json profiles = bodyJson(http_->Get("/_admin/records"))["response"]["profiles"];
    ASSERT_EQ(profiles.size(), 1u);
    // The mask keeps four characters and the length. An overwrite by "their-token" would show as
    // "thei" with 11.
    EXPECT_EQ(profiles[0]["mediator_token"], "mine\u2026(10)");  // masked
    // The same key opens the uid's wallet.
    auto menu = send(key, "GET", "/point/getConsumeMenus?uid=local-uid&lang=en");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->status, 200);
    EXPECT_EQ(send("", "GET", "/point/getConsumeMenus?uid=local-uid&lang=en")->status, 401);
}

TEST_P(DeviceKeys, KeysAreStoredHashedAndNeverLogged) {
    auto first = upload("", "player", kStar);
    const std::string key = issued(first);
    ASSERT_FALSE(key.empty());
    // The key is sent once in a header before the logs are read, so that a request log that kept
    // headers would be caught too.
    ASSERT_EQ(upload(key, "player", kHint)->status, 200);
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string logs = readAll(server_->dataDir() + "/requests.jsonl") + http_->Get("/_admin/requests")->body +
                       http_->Get("/_admin/records")->body + http_->Get("/_admin/ledger?uid=player")->body;
    EXPECT_EQ(logs.find(key), std::string::npos);
    if (GetParam() == Backend::Sqlite) {
        // Recent commits may still be in the write-ahead log and not in the main file, so both are
        // searched. readAll gives "" for a file it cannot open, which is why the uid has to be
        // found as well: the search for the key would pass on empty text.
        std::string db =
            readAll(server_->dataDir() + "/services.db") + readAll(server_->dataDir() + "/services.db-wal");
        EXPECT_EQ(db.find(key), std::string::npos) << "the key is stored in clear";
        EXPECT_NE(db.find("player"), std::string::npos) << "the database was read";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceKeys, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
