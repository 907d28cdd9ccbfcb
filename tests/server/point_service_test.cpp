// The point service: menu and balance, consume-log uploads, idempotent re-sends, refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/ServerProcess.h"

using namespace server_test;

namespace {

Json log(double date, const std::string& menuId, Json resourceId = nullptr) {
  return Json{{"date", date}, {"menu_id", menuId}, {"resource_id", resourceId}};
}

class PointService : public ::testing::Test {
 protected:
  explicit PointService(std::vector<std::string> args = {}, std::string dataDir = "")
      : server_(std::move(args), std::move(dataDir)), http_(server_.client()) {}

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
  Json uploaded(const std::string& uid, const Json& logs) {
    auto r = upload(uid, logs);
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
    return bodyJson(r)["response"];
  }
  Json ledger(const std::string& uid) {
    return bodyJson(http_->Get(("/_admin/ledger?uid=" + uid).c_str()))["response"];
  }

  ServerProcess server_;
  std::unique_ptr<httplib::Client> http_;
};

TEST_F(PointService, NewUserGetsTheMenuInItsLanguageAndTheInitialGrant) {
  struct Case {
    std::string lang, hintName;
  } cases[] = {{"ja", "ヒント機能使用"}, {"en", "Use a hint"}, {"fr", "Use a hint"}};
  for (const Case& c : cases) {
    Json reply = menus("user-" + c.lang, c.lang);
    EXPECT_EQ(reply["meta"]["status"], 200);
    const Json& r = reply["response"];
    ASSERT_EQ(r["menus"].size(), 6u) << c.lang;
    std::vector<std::pair<std::string, int>> items;
    for (const Json& m : r["menus"]) items.emplace_back(m["menu_id"], m["add_point"]);
    EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"get_star1", 1}, {"get_star2", 2}, {"get_star3", 3},
                                                             {"unlock_stage", -50}, {"use_hint", -30},
                                                             {"initial", 30}}));
    EXPECT_EQ(r["menus"][4]["name"], c.hintName);
    EXPECT_EQ(r["point"], 30);
    EXPECT_EQ(r["pointVersion"], 1);
  }
  // Asking again neither grants again nor moves the version.
  EXPECT_EQ(menus("user-ja", "ja")["response"]["point"], 30);
  EXPECT_EQ(menus("user-ja", "ja")["response"]["pointVersion"], 1);
}

TEST_F(PointService, UploadAppliesTheLogsAndRaisesTheVersion) {
  Json r = uploaded("u1", Json::array({log(1000, "get_star3"), log(2000, "use_hint")}));
  EXPECT_EQ(r["point"], 3);
  EXPECT_EQ(r["pointVersion"], 2);
  Json menu = menus("u1", "en")["response"];
  EXPECT_EQ(menu["point"], 3);
  EXPECT_EQ(menu["pointVersion"], 2);
  Json l = ledger("u1");
  EXPECT_EQ(l["count"], 2);
  EXPECT_EQ(l["point"], 3);
}

TEST_F(PointService, AResentLogIsNotAppliedTwice) {
  Json first = uploaded("u1", Json::array({log(1000, "get_star2"), log(2000, "get_star1")}));
  ASSERT_EQ(first["point"], 33);
  // The same batch again, as after a lost reply: no change at all.
  Json again = uploaded("u1", Json::array({log(1000, "get_star2"), log(2000, "get_star1")}));
  EXPECT_EQ(again["point"], 33);
  EXPECT_EQ(again["pointVersion"], first["pointVersion"]);
  // Overlapping batch with repeats inside it: only the new logs count. A log differing
  // only in its resource id is a different log.
  Json more = uploaded("u1", Json::array({log(2000, "get_star1"), log(3000, "get_star3"), log(3000, "get_star3"),
                                          log(2000, "get_star1", "r1"), log(2000, "get_star1", "")}));
  EXPECT_EQ(more["point"], 33 + 3 + 1 + 1);
  EXPECT_GT(more["pointVersion"].get<int>(), first["pointVersion"].get<int>());
  EXPECT_EQ(ledger("u1")["count"], 5);
}

TEST_F(PointService, ALogGoingBelowZeroIsKeptAsRefusedAndTheRestOfItsBatchApplies) {
  // In order the second hint goes below 0, although the batch as a whole would not.
  Json logs = Json::array({log(1, "use_hint"), log(2, "use_hint")});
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
  EXPECT_EQ(again["refused"], 0);
  EXPECT_EQ(again["pointVersion"], 2);
  // A batch holding nothing but a refusal still raises the version, so the device takes
  // the service's balance over its own, which had the charge applied.
  Json lone = uploaded("u1", Json::array({log(30, "unlock_stage")}));
  EXPECT_EQ(lone["point"], 30);
  EXPECT_EQ(lone["refused"], 1);
  EXPECT_EQ(lone["pointVersion"], 3);
}

TEST_F(PointService, BadRequestsGetAnErrorEnvelopeAndChangeNothing) {
  ASSERT_EQ(menus("u1", "en")["response"]["point"], 30);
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
      {"unknown menu", R"({"uid":"u1","logs":[{"date":5,"menu_id":"gold"}]})", "menuId(gold) was not found."},
      {"numeric resource", R"({"uid":"u1","logs":[{"date":5,"menu_id":"get_star1","resource_id":7}]})", "resource_id"},
      {"good log then bad one", R"({"uid":"u1","logs":[{"date":5,"menu_id":"get_star1"},{"date":6}]})", "logs[1]"},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(l["count"], 0);
  EXPECT_EQ(l["point"], 30);
  EXPECT_EQ(l["pointVersion"], 1);
}

TEST(PointServiceContent, UnknownUsersAreRefusedWhenUsersAreNotCreatedOnSight) {
  TempDir data;
  std::ofstream(data.path() + "/content.json") << R"({"point":{"autoCreateUsers":false}})";
  ServerProcess server({}, data.path());
  auto http = server.client();
  auto menu = http->Get("/point/getConsumeMenus?uid=stranger&lang=en");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->status, 404);
  EXPECT_EQ(bodyJson(menu)["meta"]["msg"], "unknown user");
  auto up = postJson(*http, "/point/addConsumeLog", Json{{"uid", "stranger"}, {"logs", Json::array({log(1, "get_star1")})}});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 404);
  EXPECT_EQ(http->Get("/_admin/ledger?uid=stranger")->status, 404);
}

}  // namespace
