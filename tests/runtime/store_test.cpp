/*
 * Checks that a store's map survives on disk, and what becomes of it when a name, a file, a value
 * or the folder is bad. Each test works in a fresh temporary folder, changes a store in memory,
 * flushes it and reads the result back through a new opening, the folder listing or the captured
 * log. Open stores are kept by name and handed out again, so a test must call closeAll() before an
 * opening reads the file. The root folder, the handlers and the log capture are shared by the
 * process and have to be put back.
 */
#include "runtime/Store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/Amf3.h"
#include "runtime/Json.h"
#include "runtime/Log.h"

using rt::Array;
using rt::Record;
using rt::Store;
using rt::Value;

namespace {

// Gives each test a root folder of its own and helpers that look at it from outside the store: its
// files and its log records.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "store_test_XXXXXX";
        // mkdtemp fills in the X's in place, so tmpl holds the real path afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl + "/stores";
        // Also creates the folder, which does not exist yet; writeFile() depends on that when it
        // runs before any flush.
        Store::setRoot(dir_);
        rt::log::clearCapture();
        rt::log::captureToMemory(true);
    }
    void TearDown() override {
        Store::closeAll();
        rt::log::captureToMemory(false);
        rt::log::clearCapture();
        // rmdir removes empty folders only, so the files go first. The 7 characters cut off below
        // are "/stores", which leaves the parent folder.
        for (const std::string& f : files()) ::unlink((dir_ + "/" + f).c_str());
        ::rmdir(dir_.c_str());
        ::rmdir(dir_.substr(0, dir_.size() - 7).c_str());
    }
    // Names starting with a dot are skipped, and a missing folder gives an empty list. The order
    // is that of readdir, which is unspecified, so a comparison with several names would need
    // sorting.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') out.push_back(e->d_name);
            ::closedir(d);
        }
        return out;
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a store opens it.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    std::vector<Value> logRecords(const std::string& kind) const {
        std::vector<Value> out;
        for (const std::string& line : rt::log::lines()) {
            // Each captured line is parsed, not just those of the wanted kind, so the whole log
            // has to be valid JSON.
            Value v = rt::json::parse(line);
            if (v["kind"].asText() == kind) out.push_back(v);
        }
        return out;
    }
    std::string dir_;
};

}  // namespace

TEST_F(StoreTest, FlushedMapSurvivesReopenWithTypes) {
    Store& s = Store::open("game_storage_v3");
    // A second opening returns the same object, not another copy of the map.
    EXPECT_EQ(&Store::open("game_storage_v3"), &s);
    EXPECT_TRUE(s.get("uid").isUndefined());
    const Record expected{
        {"uid", "0f8c"},
        {"useHint", true},
        {"moveScoreArray", Array{9999, 12, 0}},
        {"blockInfoX", Array{Value(Array{10.0, 60.5})}},
        {"blockInfo", Value::null()},
        {"nested", Record{{"", 1}, {"k", Array{}}}},
    };
    for (const auto& e : expected) s.set(e.first, e.second);
    // A key set and removed before the flush must leave no trace in the file.
    s.set("gone", 1);
    s.remove("gone");
    ASSERT_TRUE(s.flush());
    Store::closeAll();

    Store& again = Store::open("game_storage_v3");
    EXPECT_EQ(again.data(), expected);
    EXPECT_TRUE(again.get("moveScoreArray")[1].isInt());
    EXPECT_TRUE(again.get("blockInfoX").array().at(0).array().at(0).isNumber());
    // A stored null is a present key, unlike one that was never set.
    EXPECT_TRUE(again.has("blockInfo"));
    EXPECT_FALSE(again.has("gone"));
    EXPECT_EQ(files(), std::vector<std::string>{"game_storage_v3.sol"});
}

TEST_F(StoreTest, UnflushedChangesAreNotStored) {
    Store& s = Store::open("level_manager_v3");
    s.set("levelMode", "r");
    ASSERT_TRUE(s.flush());
    s.set("levelMode", "c");
    s.clear();
    // Closing does not flush: the change to "c" and the clear() are both lost, and "r" from the
    // last flush comes back.
    Store::closeAll();
    EXPECT_EQ(Store::open("level_manager_v3").get("levelMode"), Value("r"));
}

TEST_F(StoreTest, RefusesNamesOutsideTheFolder) {
    // The last name is built with its length, since a plain literal would end at the zero byte and
    // give the valid name "a". A single dot inside a name passes, as "point.v2" shows, but two in
    // a row do not.
    for (const std::string& name : std::vector<std::string>{"", "a/b", "..", "../x", ".hidden", "a\\b", "x y", "a..b",
                                                            std::string(101, 'n'), std::string("a\0b", 3)})
        EXPECT_THROW(Store::open(name), std::invalid_argument) << name;
    for (const std::string name : {"seq", "game_storage_v3", "point.v2", "a-b"}) EXPECT_TRUE(Store::validName(name));
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndStoreStartsEmpty) {
    // With number 1 taken, the three damaged files must become bad-2, bad-3 and bad-4, and the
    // older one must not be overwritten.
    writeFile("bad.sol.bad-1", "older");
    const std::vector<std::string> damaged = {
        "garbage", "", std::string("\x0A\x0B\x01\x03k\x04", 6),  // truncated record
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        writeFile("bad.sol", damaged[i]);
        rt::log::clearCapture();
        Store& s = Store::open("bad");
        EXPECT_TRUE(s.data().empty());
        std::string aside = "bad.sol.bad-" + std::to_string(i + 2);
        std::ifstream in(dir_ + "/" + aside, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), damaged[i]);
        auto warns = logRecords("warn");
        ASSERT_EQ(warns.size(), 1u);
        EXPECT_NE(warns[0]["text"].asText().find(aside), std::string::npos);
        // Without this the next pass would get the open store back and never read the new file.
        Store::closeAll();
    }
    // Well-formed AMF3 is not enough: a top value that is an array instead of a record is moved
    // aside as well. Numbering is per store, so this one starts at 1.
    rt::Bytes array = rt::amf3::encode(Value(Array{1, 2}));
    writeFile("list.sol", std::string(array.begin(), array.end()));
    EXPECT_TRUE(Store::open("list").data().empty());
    struct stat st;
    EXPECT_EQ(::stat((dir_ + "/list.sol.bad-1").c_str(), &st), 0);
}

TEST_F(StoreTest, DamagedFileKeepsEveryKeyReadBeforeTheDamage) {
    Store& first = Store::open("game");
    first.set("uid", "player-1");
    first.set("moves", Array{3, 4, 5});
    first.set("last", 41);
    ASSERT_TRUE(first.flush());
    Store::closeAll();
    std::ifstream in(dir_ + "/game.sol", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The key order is taken from the encoded file, because it need not be the order of the set()
    // calls.
    const Record full = rt::amf3::decode(rt::Bytes(whole.begin(), whole.end())).record();
    std::vector<std::string> order;
    for (const auto& e : full) order.push_back(e.first);
    ASSERT_EQ(order.size(), 3u);

    struct Case {
        const char* name;
        std::string bytes;
        std::size_t keys;  // how many of the keys, in file order, survive
    };
    // One byte off the end costs only the record's end mark, so all 3 keys survive; two bytes
    // reach into the last value and leave 2.
    const Case cases[] = {
        {"cut inside the last value", whole.substr(0, whole.size() - 2), 2},
        {"cut after the last value", whole.substr(0, whole.size() - 1), 3},
        {"junk after the record", whole + "xyz", 3},
        {"cut inside the first value", whole.substr(0, 6), 0},
    };
    // Grows by one per case. The flush and reopening at the end of a pass must not move a file
    // aside, or the next number would be wrong.
    int aside = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("game.sol", c.bytes);
        rt::log::clearCapture();
        Store& s = Store::open("game");
        EXPECT_EQ(s.data().size(), c.keys);
        for (std::size_t k = 0; k < c.keys && k < order.size(); ++k) EXPECT_EQ(s.get(order[k]), *full.find(order[k]));
        struct stat st;
        EXPECT_EQ(::stat((dir_ + "/game.sol.bad-" + std::to_string(++aside)).c_str(), &st), 0) << "kept aside";
        ASSERT_EQ(logRecords("warn").size(), 1u);
        // What was kept is what the next flush writes.
        s.set("extra", true);
        ASSERT_TRUE(s.flush());
        Store::closeAll();
        EXPECT_EQ(Store::open("game").data().size(), c.keys + 1);
        Store::closeAll();
    }
}

TEST_F(StoreTest, FlushLogsTheKeysWritten) {
    Store& s = Store::open("point");
    s.set("point", 10);
    s.set("log", Array{});
    s.set("point", 11);
    // Keys come out sorted and once each, although "point" was set first and then again.
    EXPECT_EQ(s.dirtyKeys(), (std::vector<std::string>{"log", "point"}));
    ASSERT_TRUE(s.flush());
    EXPECT_TRUE(s.dirtyKeys().empty());
    // A flush with nothing changed still succeeds and logs a record, but one without a key.
    ASSERT_TRUE(s.flush());
    auto flushes = logRecords("flush");
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[0]["store"], Value("point"));
    EXPECT_EQ(flushes[0]["key"], Value("point"));
    EXPECT_EQ(flushes[0]["keys"], Value(Array{"log", "point"}));
    EXPECT_EQ(flushes[0]["ok"], Value(true));
    EXPECT_FALSE(flushes[1].has("key"));
}

TEST_F(StoreTest, FailedFlushReturnsFalseAndKeepsData) {
    Store& s = Store::open("seq");
    s.set("seq", 1);
    ASSERT_TRUE(s.flush());
    ::unlink((dir_ + "/seq.sol").c_str());
    // With the folder gone there is nowhere to write, so the next flush has to fail.
    ASSERT_EQ(::rmdir(dir_.c_str()), 0);
    rt::log::clearCapture();
    s.set("seq", 2);
    EXPECT_FALSE(s.flush());
    EXPECT_EQ(s.get("seq"), Value(2));
    // The key stays dirty after the failure, so a later flush can try again.
    EXPECT_EQ(s.dirtyKeys(), std::vector<std::string>{"seq"});
    auto flushes = logRecords("flush");
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0]["ok"], Value(false));
    EXPECT_EQ(logRecords("warn").size(), 1u);

    // Creates the folder again; the store opened earlier then flushes without being set anew.
    Store::setRoot(dir_);
    EXPECT_TRUE(s.flush());
    Store::closeAll();
    EXPECT_EQ(Store::open("seq").get("seq"), Value(2));
}

TEST_F(StoreTest, UnencodableValueFailsFlushWithoutThrowing) {
    Value deep = Value::newArray();
    // Each turn wraps the value in one more array, which takes the nesting past the encoder's
    // limit.
    for (int i = 0; i < rt::amf3::kMaxDepth + 10; ++i) deep = Value(Array{deep});
    Store& s = Store::open("deep");
    s.set("ok", 1);
    ASSERT_TRUE(s.flush());
    s.set("deep", deep);
    EXPECT_FALSE(s.flush());
    Store::closeAll();
    // The failed flush must leave the earlier file as it was, holding only "ok".
    EXPECT_EQ(Store::open("deep").data(), (Record{{"ok", 1}}));
    EXPECT_EQ(files(), std::vector<std::string>{"deep.sol"});
}

// The host that keeps a lasting copy of the folder (the browser's IndexedDB) hears of every
// flush that succeeded, and a copy that failed reaches the app as that store's failed flush.
TEST_F(StoreTest, FlushedHandlerHearsSuccessesAndLateFailuresReachTheFailureHandler) {
    std::vector<std::string> flushed, failed;
    Store::setFlushedHandler([&](const std::string& name) { flushed.push_back(name); });
    Store::setFlushFailureHandler([&](const std::string& name) { failed.push_back(name); });
    Store& a = Store::open("a");
    a.set("k", 1);
    ASSERT_TRUE(a.flush());
    EXPECT_EQ(flushed, std::vector<std::string>{"a"});
    ASSERT_EQ(::unlink((dir_ + "/a.sol").c_str()), 0);
    ASSERT_EQ(::rmdir(dir_.c_str()), 0);
    a.set("k", 2);
    EXPECT_FALSE(a.flush());
    EXPECT_EQ(flushed, std::vector<std::string>{"a"});  // a failure is not a success
    EXPECT_EQ(failed, std::vector<std::string>{"a"});

    rt::log::clearCapture();
    // Stands for a failure that arrives after flush() has returned. It takes the same path as a
    // direct one: the handler runs and a flush record with ok false is logged.
    Store::reportFlushFailure("a", "the lasting copy refused the write");
    EXPECT_EQ(failed, (std::vector<std::string>{"a", "a"}));
    auto flushes = logRecords("flush");
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_EQ(flushes[0]["ok"], Value(false));
    EXPECT_EQ(flushes[0]["error"], Value("the lasting copy refused the write"));
    // The handlers hold references to this test's local vectors, so they must be cleared before
    // those go out of scope.
    Store::setFlushedHandler({});
    Store::setFlushFailureHandler({});
    Store::setRoot(dir_);
}
