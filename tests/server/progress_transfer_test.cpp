// Progress transfer: a backup made with the device key of its uid answers a one-use code; the
// restore on another device answers the snapshot once and moves (never copies) the coins.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

using namespace server_test;

namespace {

// Plays several devices against one server and follows a player's coins from one uid to another. A
// device first uploads a log to earn coins and get its key, presents that key once to confirm it,
// makes a backup to obtain a code, and a restore under another uid then spends that code.
// Afterwards the ledgers of both uids are read through the admin endpoint to see that coins moved
// exactly once, or not at all when the request was refused. The numbers start from 30 granted + 3
// earned = 33.
const Json kStar = Json::array({Json{{"date", 1000}, {"menu_id", "get_star3"}, {"resource_id", nullptr}}});
// Sample snapshot; the restore has to give it back equal in content.
const Json kProgress =
    Json{{"records", Json{{"0", Json{{"best", 12}, {"stars", 3}}}}}, {"furthest", Json{{"normal", 4}}}};
// The characters a code may hold: capitals and digits without I, L, O, 0 and 1, which are easily
// mistaken for one another.
const char kAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

class ProgressTransfer : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
        // Limits low enough for a test to reach, yet high enough for the others: a new test that
        // makes over 6 backups or 12 restores in a minute would meet 429.
        server_ = std::make_unique<ServerProcess>(withDatabase(db_, {"--max-restores", "12", "--max-backups", "6"}));
        http_ = server_->client();
    }

    // An empty key means no Authorization header at all, as from a device that has not been given
    // one.
    httplib::Result post(const std::string& key, const std::string& path, const Json& body) {
        httplib::Headers headers;
        if (!key.empty()) headers.emplace("Authorization", "Device " + key);
        return http_->Post(path.c_str(), headers, body.dump(), "application/json");
    }
    // A device that earned a star's coins and holds its uid's confirmed key.
    std::string device(const std::string& uid) {
        auto first = post("", "/point/addConsumeLog", Json{{"uid", uid}, {"logs", kStar}});
        EXPECT_TRUE(first && first->status == 200);
        // If the reply lacks the key this yields an empty string, and the next request then goes
        // out without a header.
        std::string key = bodyJson(first)["response"].value("deviceKey", std::string());
        // The batch is empty because its purpose is to present the key, which confirms it for the
        // uid; backups are refused with 401 until then. The balance stays at 33.
        EXPECT_EQ(post(key, "/point/addConsumeLog", Json{{"uid", uid}, {"logs", Json::array()}})->status, 200);
        return key;
    }
    std::string backup(const std::string& key, const std::string& uid) {
        auto r = post(key, "/progress/backup", Json{{"uid", uid}, {"progress", kProgress}});
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
        return bodyJson(r)["response"].value("code", std::string());
    }
    // Gives null for a uid the service has not stored, which the tests use to show that a refused
    // restore creates no user.
    Json ledger(const std::string& uid) {
        return bodyJson(http_->Get(("/_admin/ledger?uid=" + uid).c_str()))["response"];
    }
    // Adds up all entries, the initial grant and transfers included, so the result should equal
    // the ledger's `point`.
    static std::int64_t sum(const Json& ledger) {
        std::int64_t total = 0;
        for (const Json& e : ledger["entries"]) total += e["add_point"].get<std::int64_t>();
        return total;
    }

    TestDatabase db_{GetParam()};
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_P(ProgressTransfer, RestoreAnswersTheSnapshotOnceAndMovesTheCoins) {
    const std::string key = device("old-phone");
    const std::string code = backup(key, "old-phone");
    ASSERT_EQ(code.size(), 12u);
    for (char c : code) EXPECT_NE(std::strchr(kAlphabet, c), nullptr) << code;
    EXPECT_NE(backup(key, "old-phone"), code) << "every backup has a code of its own";
    const std::string latest = backup(key, "old-phone");

    // The earlier, unspent codes of the uid give way to the newest.
    auto stale = post("", "/progress/restore", Json{{"uid", "new-phone"}, {"code", code}});
    // The answer is 404, as for a code that never existed, not the 410 of a spent one.
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 404);

    // Typed as a player would: lower case, in groups.
    std::string typed;
    for (std::size_t i = 0; i < latest.size(); ++i) {
        // A dash goes in before the 5th and the 9th character, giving the form abcd-efgh-jkmn. The
        // service has to undo both the dashes and the lower case.
        if (i > 0 && i % 4 == 0) typed += '-';
        // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        typed += static_cast<char>(std::tolower(static_cast<unsigned char>(latest[i])));
    }
    auto restored = post("", "/progress/restore", Json{{"uid", "new-phone"}, {"code", typed}});
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->status, 200) << restored->body;
    Json r = bodyJson(restored)["response"];
    EXPECT_EQ(r["progress"], kProgress);
    // The old uid's whole balance moves, its initial grant included: 30 + 3.
    EXPECT_EQ(r["moved"], 33);
    EXPECT_EQ(r["point"], 30 + 33) << "the new uid's own grant and the moved coins";
    const std::string newKey = r.value("deviceKey", std::string());
    EXPECT_EQ(newKey.size(), 64u) << "a new device gets its key as on any first contact";

    // Moved, not copied: the old uid holds nothing, and every ledger adds up to its balance.
    Json oldLedger = ledger("old-phone"), newLedger = ledger("new-phone");
    EXPECT_EQ(oldLedger["point"], 0);
    // 30 + 3 - 33 = 0: the move is an entry of its own and the earlier entries remain.
    EXPECT_EQ(sum(oldLedger), 0);
    EXPECT_EQ(sum(newLedger), 63);
    EXPECT_EQ(oldLedger["entries"].back()["menu_id"], "transfer_out");
    EXPECT_EQ(newLedger["entries"].back()["menu_id"], "transfer_in");

    // Spent: refused to anyone, the restoring device included, and nothing moves again.
    for (const auto& [uid, k] : {std::pair<std::string, std::string>{"new-phone", newKey}, {"third-phone", ""}}) {
        auto again = post(k, "/progress/restore", Json{{"uid", uid}, {"code", latest}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 410) << uid;
        EXPECT_EQ(bodyJson(again)["meta"]["msg"], "this transfer code has been used");
        EXPECT_TRUE(bodyJson(again)["response"].is_null());
    }
    EXPECT_EQ(ledger("new-phone")["point"], 63);
    EXPECT_EQ(ledger("old-phone")["point"], 0);

    // The restore request's code is a secret of the request log too.
    Json logged = bodyJson(http_->Get("/_admin/requests?path=/progress/restore"))["response"]["requests"];
    // An empty list would pass the search below without proving anything.
    ASSERT_FALSE(logged.empty());
    // The two repeats above sent the code exactly in this form, so a request body logged as
    // received would be found here.
    EXPECT_EQ(logged.dump().find(latest), std::string::npos);
}

TEST_P(ProgressTransfer, RefusedRequestsChangeNothing) {
    // Confirmed key and 33 coins: the uid the cases below try to get at.
    const std::string key = device("owner");
    // A uid whose device has a key it has not used yet: knowing the uid is not enough.
    auto fresh = post("", "/point/addConsumeLog", Json{{"uid", "unconfirmed"}, {"logs", kStar}});
    ASSERT_TRUE(fresh && fresh->status == 200);
    // The code with look-alikes has the full 12 characters, so its 0 and O alone make it malformed
    // (400), while ABCDEFGHJKMN is well formed and merely unknown (404). The last case sends that
    // same unknown code for a uid with a confirmed key and gets 401, so the key is checked before
    // the code is looked up.
    struct Case {
        const char* what;
        std::string key, path;
        Json body;
        int status;
    } cases[] = {
        {"backup without a key", "", "/progress/backup", Json{{"uid", "owner"}, {"progress", kProgress}}, 401},
        {"backup with another key", std::string(64, 'a'), "/progress/backup",
         Json{{"uid", "owner"}, {"progress", kProgress}}, 401},
        {"backup of a uid without a confirmed key", std::string(64, 'b'), "/progress/backup",
         Json{{"uid", "unconfirmed"}, {"progress", kProgress}}, 401},
        {"backup of a uid never seen", std::string(64, 'c'), "/progress/backup",
         Json{{"uid", "nobody"}, {"progress", kProgress}}, 401},
        {"backup without progress", key, "/progress/backup", Json{{"uid", "owner"}}, 400},
        {"backup of a list", key, "/progress/backup", Json{{"uid", "owner"}, {"progress", Json::array()}}, 400},
        {"restore without a code", "", "/progress/restore", Json{{"uid", "n1"}}, 400},
        {"restore of a code with look-alikes", "", "/progress/restore", Json{{"uid", "n1"}, {"code", "ABCDEFGHJK0O"}},
         400},
        {"restore of a short code", "", "/progress/restore", Json{{"uid", "n1"}, {"code", "ABCDEFGHJK"}}, 400},
        {"restore of an unknown code", "", "/progress/restore", Json{{"uid", "n1"}, {"code", "ABCDEFGHJKMN"}}, 404},
        {"restore for a uid of another device", "", "/progress/restore",
         Json{{"uid", "owner"}, {"code", "ABCDEFGHJKMN"}}, 401},
    };
    // The table holds six backups and five restores, which stays within the fixture's limits of 6
    // and 12 even if refused requests count. Adding another backup case may need a higher limit.
    for (const Case& c : cases) {
        auto r = post(c.key, c.path, c.body);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
        EXPECT_EQ(bodyJson(r)["meta"]["status"], c.status) << c.what;
    }
    EXPECT_EQ(ledger("owner")["point"], 33);
    // Uploading without a key still earned this uid its 33 coins; only the backup was refused.
    EXPECT_EQ(ledger("unconfirmed")["point"], 33);
    EXPECT_TRUE(ledger("n1").is_null()) << "a refused restore stores no user";
}

TEST_P(ProgressTransfer, RestoreAttemptsAndBackupsPerAddressAreBounded) {
    const std::string key = device("owner");
    // Guesses spend the address's attempts; then even the right code waits for the next minute.
    const std::string code = backup(key, "owner");
    int guesses = 0;
    // 40 is just an upper bound that ends the loop if no limit applies. The 13th attempt is
    // expected to answer 429 and leave `guesses` at 12.
    for (int i = 0; i < 40; ++i) {
        auto r = post("", "/progress/restore", Json{{"uid", "guesser"}, {"code", "ABCDEFGHJKMN"}});
        ASSERT_TRUE(r);
        if (r->status == 429) break;
        EXPECT_EQ(r->status, 404);
        ++guesses;
    }
    EXPECT_EQ(guesses, 12);
    auto right = post("", "/progress/restore", Json{{"uid", "guesser"}, {"code", code}});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 429);
    EXPECT_EQ(bodyJson(right)["meta"]["msg"], "too many restore attempts from this address");
    // The valid code was turned away before it could be spent, so the coins are still with their
    // owner.
    EXPECT_EQ(ledger("owner")["point"], 33);

    // Starts at 1 for the backup made above, which counts towards the limit: five more succeed and
    // the next gets 429. Backups are counted apart from restores, whose allowance is already used
    // up here.
    int backups = 1;
    for (int i = 0; i < 20; ++i) {
        auto r = post(key, "/progress/backup", Json{{"uid", "owner"}, {"progress", kProgress}});
        ASSERT_TRUE(r);
        if (r->status == 429) break;
        ++backups;
    }
    EXPECT_EQ(backups, 6);
}

TEST_P(ProgressTransfer, RestoresOfOneCodeInParallelPayOnce) {
    const std::string key = device("old-phone");
    const std::string code = backup(key, "old-phone");
    // Must stay below the restore limit of 12, or some devices would get 429 instead of the 410
    // expected below.
    constexpr int kDevices = 8;
    // Sized before the threads start, so each writes an element of its own and no lock is needed.
    // The values are read only after the joins.
    std::vector<int> status(kDevices, 0);
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop changes it while threads run. Each thread also
    // opens its own client, so that the requests can overlap at the server.
    for (int i = 0; i < kDevices; ++i)
        threads.emplace_back([&, i] {
            auto c = server_->client();
            auto r = c->Post("/progress/restore", Json{{"uid", "phone" + std::to_string(i)}, {"code", code}}.dump(),
                             "application/json");
            // -1 stands for no reply; it matches neither 200 nor 410 and so fails the check below.
            status[i] = r ? r->status : -1;
        });
    for (auto& t : threads) t.join();
    int restored = 0;
    std::int64_t total = 0;
    for (int i = 0; i < kDevices; ++i) {
        Json l = ledger("phone" + std::to_string(i));
        if (status[i] == 200) {
            ++restored;
            // Takes off the new uid's own grant, leaving the coins that were moved: 63 - 30 = 33.
            total += l["point"].get<std::int64_t>() - 30;
        } else {
            EXPECT_EQ(status[i], 410) << "phone" << i;
            EXPECT_TRUE(l.is_null()) << "a refused restore stores no user";
        }
    }
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(total, 33) << "the coins arrive once";
    EXPECT_EQ(ledger("old-phone")["point"], 0);
}

TEST_P(ProgressTransfer, AnExpiredCodeIsRefusedAndMovesNothing) {
    // The new server starts on the same database before the assignment ends the old one. `http_`
    // must be replaced as well, since it still points to the old server.
    server_ = std::make_unique<ServerProcess>(withDatabase(db_, {"--transfer-lifetime", "200"}));
    http_ = server_->client();
    const std::string key = device("old-phone");
    auto made = post(key, "/progress/backup", Json{{"uid", "old-phone"}, {"progress", kProgress}});
    ASSERT_TRUE(made && made->status == 200);
    EXPECT_EQ(bodyJson(made)["response"]["expiresInMs"], 200);
    const std::string code = bodyJson(made)["response"].value("code", std::string());
    // Twice the lifetime, so the code has expired even if the timing is a little off.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto late = post("", "/progress/restore", Json{{"uid", "new-phone"}, {"code", code}});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 410);
    // A spent code answers 410 too; the message is what tells the two apart.
    EXPECT_EQ(bodyJson(late)["meta"]["msg"], "this transfer code has expired");
    // An expired code leaves the coins where they were, so the old device loses nothing by a
    // backup that was not used.
    EXPECT_EQ(ledger("old-phone")["point"], 33);
    EXPECT_TRUE(ledger("new-phone").is_null());
}

INSTANTIATE_TEST_SUITE_P(Backends, ProgressTransfer, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

}  // namespace
