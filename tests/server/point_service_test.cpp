// The point service: menu and balance, consume-log uploads, idempotent re-sends, refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

using namespace server_test;

namespace {

// Runs a server process on a test database and talks to it over HTTP as a device would, then reads
// the stored state back through the admin endpoints. The free helpers build consume logs; the
// fixture's helpers post them and strip the reply's envelope, so a test can set balance, version
// and refusals against the ledger. A user starts with 30 points at version 1, and the expected
// numbers are worked out from there. Two tests start a second server with other settings on the
// same database.
Json log(double date, const std::string& menuId, Json resourceId = nullptr) {
    return Json{{"date", date}, {"menu_id", menuId}, {"resource_id", resourceId}};
}

// Milliseconds since the Unix epoch, the unit of a log's `date`. Such values lie far below 2^53,
// so a double holds them exactly and whole offsets such as 3600e3 add without rounding.
double nowMs() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// `count` logs of one item, `gapMs` apart, the first at `first`.
Json series(int count, const std::string& menuId, double first, double gapMs) {
    // With count 3, first 1000 and gapMs 10 the dates are 1000, 1010 and 1020. Keep the gap above
    // 0: logs alike in date, item and resource id are one log to the service, so repeats would not
    // count.
    Json logs = Json::array();
    for (int i = 0; i < count; ++i) logs.push_back(log(first + i * gapMs, menuId));
    return logs;
}

// Each test and backend gets its own fixture object, and with it its own `db_`. The tests rely on
// finding no users there: several use the uid u1 and expect the untouched initial grant.
class PointService : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the null
        // `server_` and `http_` are not used when the backend is missing.
        if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
        server_ = std::make_unique<ServerProcess>(withDatabase(db_));
        http_ = server_->client();
    }

    // Puts `uid` into the URL as given, so a caller encodes special characters itself (a%20b).
    // Returns the whole envelope, unlike uploaded(), because callers check `meta` as well. With no
    // reply the test fails and a null Json comes back.
    Json menus(const std::string& uid, const std::string& lang, int expectStatus = 200) {
        auto r = http_->Get(("/point/getConsumeMenus?uid=" + uid + "&lang=" + lang).c_str());
        EXPECT_TRUE(r);
        if (!r) return Json();
        EXPECT_EQ(r->status, expectStatus) << r->body;
        return bodyJson(r);
    }
    httplib::Result upload(const std::string& uid, const Json& logs) {
        return postJson(*http_, "/point/addConsumeLog", Json{{"uid", uid}, {"logs", logs}});
    }
    // The `refused` in the result counts logs refused for the first time by this upload; the
    // ledger's `refused` is the running total.
    Json uploaded(const std::string& uid, const Json& logs) {
        auto r = upload(uid, logs);
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
        return bodyJson(r)["response"];
    }
    // `count` covers applied logs only, without the initial grant. A uid the service does not know
    // answers 404, so tests of absence ask the endpoint directly and look at the status.
    Json ledger(const std::string& uid) {
        return bodyJson(http_->Get(("/_admin/ledger?uid=" + uid).c_str()))["response"];
    }

    // Patches the content in force (admin interface).
    void patchContent(const Json& patch) {
        // ASSERT_TRUE leaves only this helper: the calling test runs on with the failure recorded.
        auto r = postJson(*http_, "/_admin/content", patch);
        ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
    }

    // Members are destroyed in reverse order, so the client goes first, then the server, and the
    // database last. Keep `db_` on top, or it would go while a server still uses it.
    TestDatabase db_{GetParam()};
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_P(PointService, NewUserGetsTheMenuInItsLanguageAndTheInitialGrant) {
    // "fr" stands for a language without texts of its own, which gets the English names.
    struct Case {
        std::string lang, hintName;
    } cases[] = {{"ja", "ヒント機能使用"}, {"en", "Use a hint"}, {"fr", "Use a hint"}};
    for (const Case& c : cases) {
        Json reply = menus("user-" + c.lang, c.lang);
        EXPECT_EQ(reply["meta"]["status"], 200);
        const Json& r = reply["response"];
        // Must be an ASSERT: `menus[4]` is read below and needs the list to be that long.
        ASSERT_EQ(r["menus"].size(), 6u) << c.lang;
        std::vector<std::pair<std::string, int>> items;
        for (const Json& m : r["menus"]) items.emplace_back(m["menu_id"], m["add_point"]);
        // Comparing vectors pins the order of the menu too, which makes index 4 below the use_hint
        // item.
        EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"get_star1", 1},
                                                                   {"get_star2", 2},
                                                                   {"get_star3", 3},
                                                                   {"unlock_stage", -50},
                                                                   {"use_hint", -30},
                                                                   {"initial", 30}}));
        EXPECT_EQ(r["menus"][4]["name"], c.hintName);
        EXPECT_EQ(r["point"], 30);
        EXPECT_EQ(r["pointVersion"], 1);
    }
    // Asking again neither grants again nor moves the version.
    EXPECT_EQ(menus("user-ja", "ja")["response"]["point"], 30);
    EXPECT_EQ(menus("user-ja", "ja")["response"]["pointVersion"], 1);
}

TEST_P(PointService, UploadAppliesTheLogsAndRaisesTheVersion) {
    Json r = uploaded("u1", Json::array({log(1000, "get_star3"), log(2000, "use_hint")}));
    // 30 granted + 3 earned - 30 spent = 3.
    EXPECT_EQ(r["point"], 3);
    // The version rises by one for the batch, not for each log: two logs take it from 1 to 2.
    EXPECT_EQ(r["pointVersion"], 2);
    Json menu = menus("u1", "en")["response"];
    EXPECT_EQ(menu["point"], 3);
    EXPECT_EQ(menu["pointVersion"], 2);
    Json l = ledger("u1");
    EXPECT_EQ(l["count"], 2);
    EXPECT_EQ(l["point"], 3);
}

TEST_P(PointService, AResentLogIsNotAppliedTwice) {
    Json first = uploaded("u1", Json::array({log(1000, "get_star2"), log(2000, "get_star1")}));
    ASSERT_EQ(first["point"], 33);
    // The same batch again, as after a lost reply: no change at all.
    Json again = uploaded("u1", Json::array({log(1000, "get_star2"), log(2000, "get_star1")}));
    // The balance comes back as if the upload had been new, so a device that lost the first reply
    // catches up from the second.
    EXPECT_EQ(again["point"], 33);
    EXPECT_EQ(again["pointVersion"], first["pointVersion"]);
    // Overlapping batch with repeats inside it: only the new logs count. A log differing
    // only in its resource id is a different log.
    Json more = uploaded("u1", Json::array({log(2000, "get_star1"), log(3000, "get_star3"), log(3000, "get_star3"),
                                            log(2000, "get_star1", "r1"), log(2000, "get_star1", "")}));
    // Of the five logs sent, the plain one dated 2000 is known already and the second one dated
    // 3000 repeats its neighbour. That leaves 3 for the star3 and 1 each for resource ids "r1" and
    // "", which differ from each other and from null: 33 + 5 = 38.
    EXPECT_EQ(more["point"], 33 + 3 + 1 + 1);
    EXPECT_GT(more["pointVersion"].get<int>(), first["pointVersion"].get<int>());
    EXPECT_EQ(ledger("u1")["count"], 5);
}

TEST_P(PointService, ALogGoingBelowZeroIsKeptAsRefusedAndTheRestOfItsBatchApplies) {
    // In order the second hint goes below 0, although the batch as a whole would not.
    Json logs = Json::array({log(1, "use_hint"), log(2, "use_hint")});
    // The batch nets to zero overall, 30 - 60 + 30 = 0, so only a check after each log in turn can
    // refuse the second hint. The first one takes the balance to exactly 0, which is allowed.
    for (int i = 0; i < 10; ++i) logs.push_back(log(10 + i, "get_star3"));
    Json r = uploaded("u1", logs);
    EXPECT_EQ(r["point"], 30 - 30 + 10 * 3);
    EXPECT_EQ(r["refused"], 1);
    EXPECT_EQ(r["pointVersion"], 2);
    Json l = ledger("u1");
    EXPECT_EQ(l["count"], 11);
    EXPECT_EQ(l["refused"], 1);
    // Re-sent after a lost reply, the refused log stays refused and nothing changes.
    Json again = uploaded("u1", logs);
    EXPECT_EQ(again["point"], 30);
    // Zero, because the refusal was already recorded and this upload adds none.
    EXPECT_EQ(again["refused"], 0);
    EXPECT_EQ(again["pointVersion"], 2);
    // A batch holding nothing but a refusal still raises the version, so the device takes
    // the service's balance over its own, which had the charge applied.
    Json lone = uploaded("u1", Json::array({log(30, "unlock_stage")}));
    // unlock_stage costs 50 and the balance is 30.
    EXPECT_EQ(lone["point"], 30);
    EXPECT_EQ(lone["refused"], 1);
    EXPECT_EQ(lone["pointVersion"], 3);
}

TEST_P(PointService, BadRequestsGetAnErrorEnvelopeAndChangeNothing) {
    // An empty batch is valid and creates the user, which gives the checks at the end a stored
    // balance and version to compare with.
    ASSERT_EQ(uploaded("u1", Json::array())["point"], 30);
    struct Case {
        const char* what;
        std::string body;
        std::string msgPart;
    } cases[] = {
        {"not JSON", "{\"uid\":", "malformed JSON"},
        {"not an object", "[1,2]", "JSON object"},
        {"no uid", R"({"logs":[]})", "uid"},
        {"empty uid", R"({"uid":"","logs":[]})", "uid"},
        {"uid with a space", R"({"uid":"u 1","logs":[]})", "uid"},
        {"no logs", R"({"uid":"u1"})", "logs"},
        {"logs not a list", R"({"uid":"u1","logs":{}})", "logs"},
        {"log not an object", R"({"uid":"u1","logs":[3]})", "logs[0]"},
        {"no date", R"({"uid":"u1","logs":[{"menu_id":"get_star1"}]})", "date"},
        {"date as text", R"({"uid":"u1","logs":[{"date":"5","menu_id":"get_star1"}]})", "date"},
        {"numeric resource", R"({"uid":"u1","logs":[{"date":5,"menu_id":"get_star1","resource_id":7}]})",
         "resource_id"},
        {"good log then bad one", R"({"uid":"u1","logs":[{"date":5,"menu_id":"get_star1"},{"date":6}]})", "logs[1]"},
    };
    for (const Case& c : cases) {
        // Sent as raw text, since some of the bodies are not JSON at all and could not pass
        // through postJson().
        auto r = http_->Post("/point/addConsumeLog", c.body, "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 400) << c.what;
        Json b = bodyJson(r);
        EXPECT_EQ(b["meta"]["status"], 400) << c.what;
        EXPECT_NE(b["meta"]["msg"].get<std::string>().find(c.msgPart), std::string::npos) << c.what << ": " << b;
    }
    EXPECT_EQ(menus("", "en", 400)["meta"]["status"], 400);
    EXPECT_EQ(menus("a%20b", "en", 400)["meta"]["status"], 400);
    Json l = ledger("u1");
    // The last case had a valid first log, so a count of 0 shows that a batch is checked as a
    // whole before any of it is applied.
    EXPECT_EQ(l["count"], 0);
    EXPECT_EQ(l["point"], 30);
    EXPECT_EQ(l["pointVersion"], 1);
}

TEST_P(PointService, UnknownUsersAreRefusedWhenUsersAreNotCreatedOnSight) {
    TempDir data;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server below starts on that directory.
    std::ofstream(data.path() + "/content.json") << R"({"point":{"autoCreateUsers":false}})";
    ServerProcess server(withDatabase(db_), data.path());
    auto http = server.client();
    auto menu = http->Get("/point/getConsumeMenus?uid=stranger&lang=en");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->status, 404);
    EXPECT_EQ(bodyJson(menu)["meta"]["msg"], "unknown user");
    auto up = postJson(*http, "/point/addConsumeLog",
                       Json{{"uid", "stranger"}, {"logs", Json::array({log(1, "get_star1")})}});
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 404);
    // The refused upload left no user behind either.
    EXPECT_EQ(http->Get("/_admin/ledger?uid=stranger")->status, 404);
}

TEST_P(PointService, ALogOfAnItemTheMenuDoesNotHaveIsRefusedAndTheRestOfItsBatchApplies) {
    Json first = Json::array({log(1000, "gold"), log(2000, "get_star2")});
    Json r = uploaded("u1", first);
    EXPECT_EQ(r["point"], 32);
    EXPECT_EQ(r["refused"], 1);
    EXPECT_EQ(r["pointVersion"], 2);

    // An item taken off the menu after the device had queued a log of it.
    Json content = bodyJson(http_->Get("/_admin/content"))["response"];
    // The patch carries the full list without use_hint. This local `menus` hides the fixture's
    // method of the same name for the rest of the test.
    Json menus = Json::array();
    for (const Json& m : content["point"]["menus"])
        if (m["menu_id"] != "use_hint") menus.push_back(m);
    patchContent(Json{{"point", {{"menus", menus}}}});
    Json second = Json::array({log(3000, "use_hint"), log(4000, "get_star1")});
    Json later = uploaded("u1", second);
    // The hint is refused for being off the menu, not for its price: the balance of 32 would have
    // covered 30. Only the star counts, 32 + 1 = 33.
    EXPECT_EQ(later["point"], 33);
    EXPECT_EQ(later["refused"], 1);

    // Answered once, the refused logs are skipped like any other on a re-send.
    Json all = first;
    for (const Json& l : second) all.push_back(l);
    Json again = uploaded("u1", all);
    EXPECT_EQ(again["point"], 33);
    EXPECT_EQ(again["refused"], 0);
    EXPECT_EQ(again["pointVersion"], later["pointVersion"]);
    Json l = ledger("u1");
    // Two logs applied, get_star2 and get_star1; two refused, gold and use_hint.
    EXPECT_EQ(l["count"], 2);
    EXPECT_EQ(l["refused"], 2);
}

TEST_P(PointService, CoinsAreEarnedOnlyAsTheGameEarnsThem) {
    // Read once, so that every date in the table and below is an offset from the same moment.
    const double now = nowMs();
    struct Case {
        const char* what;
        Json logs;
        int point, refused;
    } cases[] = {
        {"the service's own grant, sent by a client", Json::array({log(now - 1000, "initial")}), 30, 1},
        {"a date an hour ahead", Json::array({log(now + 3600e3, "get_star3")}), 30, 1},
        {"a date a minute ahead (clock skew)", Json::array({log(now + 60e3, "get_star3")}), 33, 0},
        // Fifty puzzles' worth at once passes; a hundred clears a millisecond apart do not.
        {"faster than anyone plays", series(100, "get_star3", now - 1e6, 1), 30 + 150, 50},
        {"a day saved up offline", series(200, "get_star3", now - 2e7 - 200 * 120e3, 120e3), 30 + 600, 0},
    };
    for (const Case& c : cases) {
        // The uid ends in the case's index, so each case has a user with no earnings yet.
        // "earner-3" below is the burst case: keep its place in the table.
        std::string uid = "earner-" + std::to_string(&c - cases);
        Json r = uploaded(uid, c.logs);
        // In the burst case 50 of 100 clears pay 3 each, 30 + 150 = 180. In the offline case all
        // 200 pay, 30 + 600 = 630, although they arrive together: the pace is judged by the logs'
        // dates, two minutes apart.
        EXPECT_EQ(r["point"], c.point) << c.what;
        EXPECT_EQ(r["refused"], c.refused) << c.what;
        EXPECT_EQ(ledger(uid)["point"], c.point) << c.what;
    }
    // Spending is not earning: a hint still goes through after a refused burst.
    EXPECT_EQ(uploaded("earner-3", Json::array({log(now - 500, "use_hint")}))["point"], 150);

    // No user earns more than the catalogue pays (here ten puzzles of three coins).
    patchContent(Json{{"point", {{"limits", {{"maxEarned", 30}}}}}});
    // Ten minutes between clears keeps the pace limit out of play, so the refusals come from the
    // cap. Ten clears reach 30 earned; the initial grant does not count towards it, so the balance
    // stops at 60.
    Json capped = uploaded("collector", series(20, "get_star3", now - 1e8, 600e3));
    EXPECT_EQ(capped["point"], 60);
    EXPECT_EQ(capped["refused"], 10);
}

TEST_P(PointService, AMenuQueryOfAnUnknownUidStoresNothing) {
    Json r = menus("never-seen", "en")["response"];
    EXPECT_EQ(r["point"], 30);
    EXPECT_EQ(r["pointVersion"], 1);
    EXPECT_FALSE(r.contains("deviceKey"));
    EXPECT_EQ(http_->Get("/_admin/ledger?uid=never-seen")->status, 404);
    // The first upload creates the user as the menu described it.
    Json up = uploaded("never-seen", Json::array({log(1000, "get_star1")}));
    // 30 + 1, at version 2: the count goes on from the version 1 that the menu query had reported.
    EXPECT_EQ(up["point"], 31);
    EXPECT_EQ(up["pointVersion"], 2);
}

TEST_P(PointService, NewUsersPerAddressAndMinuteAreBounded) {
    ServerProcess server(withDatabase(db_, {"--max-new-users", "3"}));
    auto http = server.client();
    // Hides the fixture's upload() and posts to this test's own server, since the fixture's was
    // started without the limit.
    auto upload = [&](const std::string& uid) {
        return postJson(*http, "/point/addConsumeLog",
                        Json{{"uid", uid}, {"logs", Json::array({log(1000, "get_star1")})}});
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(upload("new-" + std::to_string(i))->status, 200) << i;
    // Reads of unknown uids store nothing and count nothing.
    EXPECT_EQ(http->Get("/point/getConsumeMenus?uid=reader&lang=en")->status, 200);
    auto refused = upload("new-3");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_EQ(bodyJson(refused)["meta"]["status"], 429);
    EXPECT_EQ(http->Get("/_admin/ledger?uid=new-3")->status, 404);
    // Creating a user through this endpoint draws on the same allowance as a first upload.
    EXPECT_EQ(postJson(*http, "/user/create/new-4", Json{{"mediator_token", "t"}})->status, 429);
    // Users already known carry on.
    auto known = postJson(*http, "/point/addConsumeLog",
                          Json{{"uid", "new-0"}, {"logs", Json::array({log(2000, "get_star1")})}});
    ASSERT_TRUE(known);
    EXPECT_EQ(known->status, 200) << known->body;
}

// Runs every PointService test once per backend; one that is unavailable shows up as skipped.
INSTANTIATE_TEST_SUITE_P(Backends, PointService, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
