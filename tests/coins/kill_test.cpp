// A playing process killed at random moments, round after round, against the maker-services
// program with faults switched on: after every kill the point store is readable and whole,
// and once a last healthy run has uploaded everything, the service holds every change the
// device made exactly once and agrees with the device's balance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "coins/PointEvent.h"
#include "coins/PointObj.h"
#include "core/GameStorage.h"
#include "runtime/Amf3.h"
#include "runtime/Files.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "tests/coins/PointService.h"

using coins_test::PointServiceTest;
using coins_test::run;
using coins_test::settle;
using rt::Value;

namespace {

const char* const kUid = "killed-player";

// One process of play: charges and timers on the virtual clock until it is killed. Every
// applied change is noted in `doneFile` ("date menu_id") right after the wallet stored it.
[[noreturn]] void playUntilKilled(const std::string& storeDir, double dateBase, const std::string& doneFile,
                                  unsigned seed) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(60);
    rt::Singletons::resetAll();
    rt::Store::closeAll();
    rt::Store::setRoot(storeDir);
    PointUtil::setDateClock([dateBase] { return dateBase + rt::Loop::instance().now(); });
    GameStorage::instance().setUid(kUid);
    int done = ::open(doneFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    rt::Lifetime lifetime;
    PointObj wallet;
    wallet.load();
    PointObj::pointUtil->addEventListener(
        PointEvent::CHARGE_POINT_COMPLETE,
        [&](rt::Event&) {
            const Value logs = PointObj::pointUtil->pendingLogs();
            const Value& log = logs.array().back();
            std::string line = std::to_string(log["date"].asInt()) + " " + log["menu_id"].asText() + "\n";
            (void)!::write(done, line.data(), line.size());
        },
        lifetime);
    std::mt19937 rng(seed);
    for (;;) {
        if (rng() % 3 != 0) PointObj::changePoint("get_star" + std::to_string(1 + rng() % 3));
        else if (PointObj::getPoint() >= 30) PointObj::changePoint("use_hint");
        run(2000 + double(rng() % 40000), 5000);
    }
}

// The parts of the store file every kill must leave whole.
void checkStoreFile(const std::string& file, int round) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return;  // killed before the first write
    Value v;
    try {
        v = rt::amf3::decode(rt::files::readFile(file));
    } catch (const std::exception& e) {
        FAIL() << "round " << round << ": " << e.what();
    }
    ASSERT_TRUE(v.isRecord()) << "round " << round;
    const Value& logs = v["pendingLogs"];
    if (logs.isUndefined()) return;
    ASSERT_TRUE(logs.isArray()) << "round " << round;
    double last = 0;
    for (const Value& log : logs.array()) {
        ASSERT_TRUE(log["date"].isNumeric() && log["menu_id"].isText()) << "round " << round << ": " << log.describe();
        EXPECT_GT(log["date"].asNumber(), last) << "round " << round;
        last = log["date"].asNumber();
    }
    EXPECT_TRUE(v["serverPoint"].isUndefined() || v["serverPoint"].asInt() >= 0) << "round " << round;
}

using LogKey = std::pair<std::int64_t, std::string>;

std::set<LogKey> doneLogs(const std::string& file) {
    std::set<LogKey> out;
    std::ifstream in(file);
    std::int64_t date;
    std::string id;
    while (in >> date >> id) out.insert({date, id});
    return out;
}

class PointKillTest : public PointServiceTest {};

TEST_F(PointKillTest, StoreSurvivesKillsAndEveryChangeReachesTheServiceOnce) {
    const std::string doneFile = storeDir_.path() + "/done.txt";
    const std::string storeFile = storeDir_.path() + "/PointUtil.sol";
    std::mt19937 rng(77);
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        service_.clearFaults();
        switch (rng() % 5) {
            case 0: break;
            case 1: service_.fault({{"path", "/point/*"}, {"mode", "drop"}, {"process", true}}); break;
            case 2: service_.fault({{"path", "/point/*"}, {"mode", "delay"}, {"ms", int(20 + rng() % 150)}}); break;
            case 3: service_.fault({{"path", "/point/*"}, {"mode", "status"}, {"status", 500}}); break;
            case 4: service_.fault({{"path", "/point/addConsumeLog"}, {"mode", "garbled"}}); break;
        }
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) playUntilKilled(storeDir_.path(), 1.7e12 + round * 1e9, doneFile, 1000 + unsigned(round));
        ::usleep(30000 + rng() % 400000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the player ended by itself, status " << status;
        checkStoreFile(storeFile, round);
        if (HasFatalFailure()) return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(storeDir_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();

    // A last healthy run in this process.
    service_.clearFaults();
    rt::Store::closeAll();
    PointUtil::setDateClock([base = 1.7e12 + rounds * 1e9] { return base + rt::Loop::instance().now(); });
    GameStorage::instance().setUid(kUid);
    PointObj wallet;
    wallet.load();
    ASSERT_TRUE(settle());
    run(2 * 60 * 1000);

    Value ledger = service_.ledger(kUid);
    std::map<LogKey, int> accepted;
    for (const Value& e : ledger["entries"].array())
        if (e["origin"].asText() == "log") ++accepted[{e["date"].asInt(), e["menu_id"].asText()}];
    const std::set<LogKey> done = doneLogs(doneFile);
    ASSERT_GT(done.size(), 20u);
    for (const LogKey& k : done) EXPECT_EQ(accepted.count(k), 1u) << "lost: " << k.first << " " << k.second;
    for (const auto& [k, n] : accepted) EXPECT_EQ(n, 1) << "twice: " << k.first << " " << k.second;
    // A kill between the store's write and the note loses the note, not the change.
    EXPECT_LE(accepted.size(), done.size() + rounds);
    EXPECT_EQ(std::int64_t(accepted.size()), ledger["count"].asInt());

    EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), 0u);
    EXPECT_EQ(PointObj::getPoint(), ledger["point"].asInt());
    EXPECT_EQ(PointObj::pointUtil->pointVersion(), ledger["pointVersion"].asInt());
}

}  // namespace
