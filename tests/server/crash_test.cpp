// A crash in the middle of a stream of uploads loses no accepted log and applies none twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

using namespace server_test;

namespace {

const char* const kMenus[] = {"get_star1", "get_star2", "get_star3"};

// Batch i holds 1 to 3 logs with dates of its own, a minute of play apart; log j of it earns
// j + 1 points.
Json batch(int i) {
    Json logs = Json::array();
    for (int j = 0; j <= i % 3; ++j)
        logs.push_back(
            Json{{"date", 1700000000000.0 + i * 60000.0 + j * 1000}, {"menu_id", kMenus[j]}, {"resource_id", nullptr}});
    return logs;
}

int batchPoints(int i) {
    int n = i % 3 + 1;
    return n * (n + 1) / 2;
}

class Crash : public ::testing::TestWithParam<Backend> {};

TEST_P(Crash, KilledMidStreamKeepsEveryAcceptedLogAndNoneTwice) {
    TestDatabase db(GetParam());
    if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
    TempDir data;
    auto server = std::make_unique<ServerProcess>(withDatabase(db), data.path());
    const std::string uid = "crash-user";
    const int kBatches = 100000;  // more than can be sent before the kill

    std::atomic<int> acknowledged{0};  // batches 0 .. acknowledged-1 were answered 200
    std::atomic<bool> failed{false};
    std::thread uploader([&, port = server->port()] {
        httplib::Client http("127.0.0.1", port);
        http.set_keep_alive(true);
        for (int i = 0; i < kBatches; ++i) {
            auto r = postJson(http, "/point/addConsumeLog", Json{{"uid", uid}, {"logs", batch(i)}});
            if (!r) return;  // the server is dead, as intended
            if (r->status != 200) {
                failed = true;
                return;
            }
            acknowledged = i + 1;
        }
    });
    while (acknowledged < 50 && !failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->kill();
    uploader.join();
    ASSERT_FALSE(failed);

    const int acked = acknowledged;
    int ackedLogs = 0, ackedPoints = 0;
    for (int i = 0; i < acked; ++i) {
        ackedLogs += static_cast<int>(batch(i).size());
        ackedPoints += batchPoints(i);
    }
    const int inFlightLogs = static_cast<int>(batch(acked).size());

    server = std::make_unique<ServerProcess>(withDatabase(db), data.path());
    auto http = server->client();
    auto ledger = [&] { return bodyJson(http->Get(("/_admin/ledger?uid=" + uid).c_str()))["response"]; };
    Json after = ledger();
    const int count = after["count"];
    // The batch in flight at the kill is either wholly applied or not at all.
    if (count == ackedLogs) {
        EXPECT_EQ(after["point"], 30 + ackedPoints);
    } else {
        EXPECT_EQ(count, ackedLogs + inFlightLogs);
        EXPECT_EQ(after["point"], 30 + ackedPoints + batchPoints(acked));
    }

    // The device re-sends what it does not know to be accepted, and for good measure all the rest.
    for (int i = 0; i <= acked; ++i) {
        auto r = postJson(*http, "/point/addConsumeLog", Json{{"uid", uid}, {"logs", batch(i)}});
        ASSERT_TRUE(r && r->status == 200);
    }
    Json final = ledger();
    EXPECT_EQ(final["count"], ackedLogs + inFlightLogs);
    EXPECT_EQ(final["point"], 30 + ackedPoints + batchPoints(acked));
}

INSTANTIATE_TEST_SUITE_P(Backends, Crash, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
