// Two server processes over one database (PostgreSQL, or one SQLite file) take the same
// batches at the same time, one of them killed mid-run: no log is applied twice and no
// balance goes below zero.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

using namespace server_test;

namespace {

constexpr int kUsers = 3;
constexpr int kBatches = 60;

std::string uidOf(int user) { return "cluster-" + std::to_string(user); }

// Batch i earns one to three coins, a minute of play after the one before; every fourth
// also buys a hint, which the balance cannot always cover.
Json batch(int i) {
    const double date = 1700000000000.0 + i * 60000.0;
    static const char* const stars[] = {"get_star1", "get_star2", "get_star3"};
    Json logs = Json::array({Json{{"date", date}, {"menu_id", stars[i % 3]}, {"resource_id", nullptr}}});
    if (i % 4 == 3) logs.push_back(Json{{"date", date + 1}, {"menu_id", "use_hint"}, {"resource_id", nullptr}});
    return logs;
}

class Cluster : public ::testing::TestWithParam<Backend> {};

TEST_P(Cluster, TwoProcessesOverOneDatabaseKeepTheLedgerExactThroughAKill) {
    TestDatabase db(GetParam());
    if (!db.unavailable().empty()) GTEST_SKIP() << db.unavailable();
    TempDir shared;
    std::vector<std::string> args =
        GetParam() == Backend::Sqlite ? std::vector<std::string>{"--db", "sqlite:" + shared.path()} : db.args();
    ServerProcess a(args), b(args);
    const int ports[] = {a.port(), b.port()};

    // Four senders, two to each process, each sending every batch of every user: one of each
    // pair from the first batch on, the other from the last back, so that different batches of
    // one user meet in the two processes.
    std::atomic<int> answered{0};
    std::atomic<bool> unexpected{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, port = ports[t % 2], backwards = t >= 2] {
            httplib::Client http("127.0.0.1", port);
            http.set_connection_timeout(5);
            http.set_read_timeout(20);
            for (int n = 0; n < kBatches; ++n)
                for (int u = 0; u < kUsers; ++u) {
                    int i = backwards ? kBatches - 1 - n : n;
                    auto r = postJson(http, "/point/addConsumeLog", Json{{"uid", uidOf(u)}, {"logs", batch(i)}});
                    if (!r) return;  // its process was killed
                    if (r->status != 200) unexpected = true;
                    ++answered;
                }
        });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered < kBatches * kUsers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    a.kill();
    for (auto& s : senders) s.join();
    EXPECT_FALSE(unexpected);

    // The survivor has everything after every device sends its batches once more.
    auto http = b.client();
    for (int u = 0; u < kUsers; ++u)
        for (int i = 0; i < kBatches; ++i)
            ASSERT_EQ(postJson(*http, "/point/addConsumeLog", Json{{"uid", uidOf(u)}, {"logs", batch(i)}})->status,
                      200);

    int logsSent = 0;
    for (int i = 0; i < kBatches; ++i) logsSent += static_cast<int>(batch(i).size());
    for (int u = 0; u < kUsers; ++u) {
        Json l = bodyJson(http->Get(("/_admin/ledger?uid=" + uidOf(u)).c_str()))["response"];
        ASSERT_TRUE(l.is_object()) << uidOf(u);
        EXPECT_EQ(l["count"].get<int>() + l["refused"].get<int>(), logsSent) << uidOf(u);
        // In the order applied, the balance never went below zero and ends where its entries sum.
        std::int64_t sum = 0;
        std::set<std::pair<double, std::string>> seen;
        for (const Json& e : l["entries"]) {
            sum += e["add_point"].get<std::int64_t>();
            EXPECT_GE(sum, 0) << e;
            if (e["origin"] == "grant") continue;
            EXPECT_TRUE(seen.emplace(e["date"].get<double>(), e["menu_id"].get<std::string>()).second) << e;
        }
        EXPECT_EQ(l["point"], sum) << uidOf(u);
        EXPECT_GT(l["refused"].get<int>(), 0) << "the hints outran the balance, as meant";
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Cluster, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
