// The database on the command line: --db sqlite:DIR (the folder of --data as before) or
// --db postgresql://..., and clear failures for a bad or unreachable one.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "tests/server/ServerProcess.h"

using namespace server_test;

namespace {

// Starts the server with different database arguments and data folders and checks either how it
// exits or what it then serves. Failing command lines go through runToExit, which yields the exit
// code and the output; the other tests keep a ServerProcess running and ask it over HTTP. State
// passes between the steps through files: a test writes content.json or services.db before the
// start, or lets one server fill a folder that a second one opens. In the failing cases, code 2
// goes with arguments refused as such and 1 with a database or content file that fails on use.
TEST(DatabaseOption, BadOrUnreachableDatabasesFailClearly) {
    TempDir data, badLimits;
    std::ofstream(badLimits.path() + "/content.json") << R"({"point":{"limits":{"burst":"lots"}}})";
    // The PostgreSQL case names a socket folder that nothing creates inside the temporary
    // directory, so connecting fails whatever cluster the machine runs. The limits file is valid
    // JSON with a string for burst, so the message has to name the field by its path.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"--data", data.path(), "--db", "mysql://localhost/x"}, 2, "bad database"},
        {{"--db", "sqlite:"}, 2, "sqlite: needs a folder"},
        {{"--data", data.path(), "--db", "postgresql:///none?host=" + data.path() + "/no-socket-here"},
         1,
         "cannot connect to PostgreSQL"},
        {{"--data", data.path(), "--max-new-users", "-1"}, 2, "--max-new-users: Value -1 not in range"},
        {{"--data", badLimits.path()}, 1, "point.limits.burst"},
    };
    for (const Case& c : cases) {
        ExitResult r = runToExit(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(DatabaseOption, SqliteFolderGivenEitherWayIsTheSameDatabase) {
    TempDir data;
    const std::string folder = data.path() + "/db";
    const Json logs = Json::array({Json{{"date", 1000}, {"menu_id", "get_star2"}, {"resource_id", nullptr}}});
    {
        // The scope destroys this server before the next one opens the folder. Its data folder is
        // the "unused" one, so finding services.db under db shows that --db decides where the
        // database goes.
        ServerProcess server({"--db", "sqlite:" + folder}, data.path() + "/unused");
        auto http = server.client();
        ASSERT_EQ(postJson(*http, "/point/addConsumeLog", Json{{"uid", "u1"}, {"logs", logs}})->status, 200);
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/services.db"));
    ServerProcess again({}, folder);
    Json l = bodyJson(again.client()->Get("/_admin/ledger?uid=u1"))["response"];
    // 30 coins a new user starts with plus 2 for get_star2; the second server can only know of the
    // 2 from the first one's file.
    EXPECT_EQ(l["point"], 32);
}

// A data folder of an earlier version: users and registrations without the columns of the
// earning limits and of push owners.
TEST(DatabaseOption, AnEarlierSqliteDatabaseIsTakenOverWithWhatItsUsersEarned) {
    TempDir data;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data.path() + "/services.db").c_str(), &db), SQLITE_OK);
    const char* old = R"sql(
    CREATE TABLE users(uid TEXT PRIMARY KEY, point INTEGER NOT NULL, version INTEGER NOT NULL,
                       created_ms INTEGER NOT NULL);
    CREATE TABLE ledger(id INTEGER PRIMARY KEY, uid TEXT NOT NULL REFERENCES users(uid), date REAL NOT NULL,
                        menu_id TEXT NOT NULL, resource_id TEXT, resource_key TEXT NOT NULL,
                        add_point INTEGER NOT NULL, origin TEXT NOT NULL, accepted_ms INTEGER NOT NULL,
                        UNIQUE(uid, date, menu_id, resource_key));
    CREATE TABLE push_registrations(token TEXT PRIMARY KEY, package_id TEXT NOT NULL, service TEXT NOT NULL,
                        service_token TEXT NOT NULL, idfa TEXT NOT NULL, locale TEXT NOT NULL, tz TEXT NOT NULL,
                        tz_offset INTEGER NOT NULL, referrer TEXT NOT NULL, updated_ms INTEGER NOT NULL);
    INSERT INTO users VALUES('veteran', 25, 4, 1);
    INSERT INTO ledger(uid, date, menu_id, resource_key, add_point, origin, accepted_ms) VALUES
      ('veteran', 1, 'initial', 'grant', 30, 'grant', 1), ('veteran', 2, 'get_star3', 'null', 3, 'log', 2),
      ('veteran', 3, 'get_star2', 'null', 2, 'log', 3), ('veteran', 4, 'use_hint', 'null', -30, 'log', 4);
    INSERT INTO push_registrations VALUES('t1', 'p', 'gcm', 'g1', '', 'ja', '', 0, '', 1);
  )sql";
    ASSERT_EQ(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the server starts, so that no connection of the test is left on the file.
    sqlite3_close(db);
    std::ofstream(data.path() + "/content.json") << R"({"point":{"limits":{"maxEarned":6}}})";

    ServerProcess server({}, data.path());
    auto http = server.client();
    Json l = bodyJson(http->Get("/_admin/ledger?uid=veteran"))["response"];
    EXPECT_EQ(l["point"], 25);
    // The grant row is not counted, only the three rows of origin "log".
    EXPECT_EQ(l["count"], 3);
    // Five coins earned before: of two more, one fits the limit of six.
    Json more = Json::array({Json{{"date", 10}, {"menu_id", "get_star1"}, {"resource_id", nullptr}},
                             Json{{"date", 11}, {"menu_id", "get_star1"}, {"resource_id", nullptr}}});
    // Earned means the positive log rows, 3 + 2 = 5; neither the grant of 30 nor the hint of -30
    // enters. The first star brings it to 6, the second would make 7 and is refused, so the
    // balance goes from 25 to 26.
    Json r = bodyJson(postJson(*http, "/point/addConsumeLog", Json{{"uid", "veteran"}, {"logs", more}}))["response"];
    EXPECT_EQ(r["point"], 26);
    EXPECT_EQ(r["refused"], 1);
    // The stored version 4 rises by one, although the batch held two logs.
    EXPECT_EQ(r["pointVersion"], 5);
    Json regs = bodyJson(http->Get("/_admin/records"))["response"]["registrations"];
    ASSERT_EQ(regs.size(), 1u);
    // The old table has no owner column, so its row comes through with an empty uid.
    EXPECT_EQ(regs[0]["uid"], "");
    // The anonymous device registering again keeps its token.
    EXPECT_EQ(bodyJson(postJson(*http, "/register.php", Json{{"package_id", "p"}, {"gcm_token", "g1"}}))["token"],
              "t1");
}

}  // namespace
