// Ledger batches that arrive together share one SQLite commit: a batch that fails there fails
// alone, and the others of its commit stand, each with its own answer.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/ServerProcess.h"

using namespace server_test;

namespace {

// Every ledger row of a uid starting with "bad-" fails to insert, as a full disk or a damaged
// page would fail one transaction's statement.
void failLedgerRowsOfBadUids(const std::string& dataDir) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir + "/services.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* msg = nullptr;
    int rc = sqlite3_exec(db,
                          "CREATE TRIGGER fail_bad BEFORE INSERT ON ledger WHEN NEW.uid LIKE 'bad-%' "
                          "BEGIN SELECT RAISE(ABORT, 'injected failure'); END",
                          nullptr, nullptr, &msg);
    std::string text = msg ? msg : "";
    sqlite3_free(msg);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

TEST(ServerBatches, AFailingBatchFailsAloneAndTheOthersOfItsCommitStand) {
    ServerProcess server;
    failLedgerRowsOfBadUids(server.dataDir());
    const int kDevices = 16, kBatches = 30;
    auto uidOf = [](int d) { return std::string(d % 4 == 3 ? "bad-" : "good-") + std::to_string(d); };

    std::atomic<int> wrongAnswers{0};
    std::vector<std::string> faults(kDevices);
    std::vector<std::thread> devices;
    for (int d = 0; d < kDevices; ++d) {
        devices.emplace_back([&, d] {
            auto http = server.client(false);
            http->set_keep_alive(true);
            const std::string uid = uidOf(d);
            const bool bad = uid.rfind("bad-", 0) == 0;
            for (int i = 0; i < kBatches; ++i) {
                Json logs = Json::array({Json{
                    {"date", 1700000000000.0 + i * 60000.0}, {"menu_id", "get_star1"}, {"resource_id", nullptr}}});
                Json reply = bodyJson(postJson(*http, "/point/addConsumeLog", Json{{"uid", uid}, {"logs", logs}}));
                const Json expected =
                    bad ? Json{{"status", 500}} : Json{{"status", 200}, {"point", 31 + i}, {"pointVersion", 2 + i}};
                Json got = {{"status", reply["meta"]["status"]}};
                if (!bad) {
                    got["point"] = reply["response"]["point"];
                    got["pointVersion"] = reply["response"]["pointVersion"];
                }
                if (got != expected && wrongAnswers++ == 0)
                    faults[d] = uid + " batch " + std::to_string(i) + ": " + got.dump() + ", want " + expected.dump();
            }
        });
    }
    for (auto& t : devices) t.join();
    EXPECT_EQ(wrongAnswers, 0) << [&] {
        std::string all;
        for (const auto& f : faults) all += f.empty() ? "" : f + "\n";
        return all;
    }();

    auto admin = server.client();
    for (int d = 0; d < kDevices; ++d) {
        auto r = admin->Get(("/_admin/ledger?uid=" + uidOf(d)).c_str());
        ASSERT_TRUE(r);
        if (uidOf(d).rfind("bad-", 0) == 0) {
            // Its savepoint took the new user with it.
            EXPECT_EQ(r->status, 404) << uidOf(d);
        } else {
            Json l = bodyJson(r)["response"];
            EXPECT_EQ(l["count"], kBatches) << uidOf(d);
            EXPECT_EQ(l["point"], 30 + kBatches) << uidOf(d);
        }
    }
}

}  // namespace
