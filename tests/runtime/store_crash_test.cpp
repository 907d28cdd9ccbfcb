// Kills a process in the middle of flushing a store, over and over: the file must always hold
// exactly one complete map that the process wrote, never a mix or a torn file.
#include "runtime/Store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/Amf3.h"
#include "runtime/Files.h"

using rt::Array;
using rt::Record;
using rt::Store;
using rt::Value;

namespace {

// The map written for counter k; its size grows and shrinks with k.
Record mapFor(std::int64_t k) {
    Array items;
    for (std::int64_t i = 0; i < k % 400; ++i)
        items.push_back(Record{{"i", i}, {"s", "item-" + std::to_string(k * i)}});
    return Record{{"counter", k}, {"items", Value(std::move(items))}, {"tail", std::string(k % 97, 'x')}};
}

[[noreturn]] void flushForever(const std::string& dir) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(30);
    Store::setRoot(dir);
    Store& s = Store::open("crash");
    std::int64_t k = s.get("counter").asInt(0);
    for (;;) {
        ++k;
        s.clear();
        for (const auto& e : mapFor(k)) s.set(e.first, e.second);
        s.flush();
    }
}

}  // namespace

TEST(StoreCrash, KilledFlushLeavesOldOrNewMap) {
    std::string tmpl = ::testing::TempDir() + "store_crash_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    const std::string file = dir + "/crash.sol";
    std::mt19937 rng(7);
    std::int64_t last = 0;
    for (int round = 0; round < 200; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) flushForever(dir);
        ::usleep(200 + rng() % 12000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself, status " << status;

        struct stat st;
        if (::stat(file.c_str(), &st) != 0) continue;  // killed before the first flush
        Value v;
        try {
            v = rt::amf3::decode(rt::files::readFile(file));
        } catch (const std::exception& e) {
            FAIL() << "round " << round << ": " << e.what();
        }
        ASSERT_TRUE(v.isRecord()) << "round " << round;
        std::int64_t k = v["counter"].asInt(-1);
        ASSERT_GE(k, last) << "round " << round << ": store went back";
        ASSERT_EQ(v.record(), mapFor(k)) << "round " << round;
        last = k;
    }
    EXPECT_GT(last, 0);

    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            EXPECT_EQ(name.find(".bad-"), std::string::npos) << name;
            if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}
