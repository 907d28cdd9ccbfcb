// The database on the command line: --db sqlite:DIR (the folder of --data as before) or
// --db postgresql://..., and clear failures for a bad or unreachable one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/server/ServerProcess.h"

using namespace server_test;

namespace {

TEST(DatabaseOption, BadOrUnreachableDatabasesFailClearly) {
  TempDir data, badLimits;
  std::ofstream(badLimits.path() + "/content.json") << R"({"point":{"limits":{"burst":"lots"}}})";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"--data", data.path(), "--db", "mysql://localhost/x"}, 2, "bad database"},
      {{"--db", "sqlite:"}, 2, "sqlite: needs a folder"},
      {{"--data", data.path(), "--db", "postgresql:///none?host=" + data.path() + "/no-socket-here"}, 1,
       "cannot connect to PostgreSQL"},
      {{"--data", data.path(), "--max-new-users", "-1"}, 2, "bad quota"},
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
    ServerProcess server({"--db", "sqlite:" + folder}, data.path() + "/unused");
    auto http = server.client();
    ASSERT_EQ(postJson(*http, "/point/addConsumeLog", Json{{"uid", "u1"}, {"logs", logs}})->status, 200);
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/services.db"));
  ServerProcess again({}, folder);
  Json l = bodyJson(again.client()->Get("/_admin/ledger?uid=u1"))["response"];
  EXPECT_EQ(l["point"], 32);
}

}  // namespace
