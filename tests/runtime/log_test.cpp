/*
 * Tests a log that writes records as JSON lines to memory, to a file, or to both, and hands them
 * to an observer. The fixture supplies a clock the test can set and switches memory capture on;
 * tests then write records and read them back through lines() or from the file. Log state is
 * shared by the whole process, so whatever a test switches on has to be switched off again.
 */
#include "runtime/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/Json.h"

using rt::Array;
using rt::Record;
using rt::Value;
namespace rlog = rt::log;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log reads clock_ through this lambda, so assigning clock_ changes the time of later
        // records. It points into the fixture, which is why TearDown takes it out.
        rlog::setClock([this] { return clock_; });
        rlog::clearCapture();
        rlog::captureToMemory(true);
        // The process id keeps parallel runs apart. A leftover file must go, because openFile()
        // appends to what is there.
        path_ = ::testing::TempDir() + "log_test_" + std::to_string(::getpid()) + ".jsonl";
        std::remove(path_.c_str());
    }
    void TearDown() override {
        rlog::close();
        rlog::captureToMemory(false);
        rlog::clearCapture();
        rlog::setClock(nullptr);
        std::remove(path_.c_str());
    }
    std::string fileText() const {
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    double clock_ = 1500;
    std::string path_;
};

}  // namespace

TEST_F(LogTest, RecordIsOneJsonLineWithTimeAndKindFirst) {
    // The fields "kind" and "t" given here lose to the log's own values and do not appear a second
    // time.
    rlog::record("flush", Record{{"store", "game_storage_v3"}, {"keys", Array{"uid"}}, {"kind", "ignored"}, {"t", 0}});
    clock_ = 1500.25;
    rlog::warn("disk full");
    auto lines = rlog::lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], R"({"t":1500,"kind":"flush","store":"game_storage_v3","keys":["uid"]})");
    // Comparing parsed values keeps the check independent of how the fraction is written out.
    EXPECT_EQ(rt::json::parse(lines[1]), Value(Record{{"t", 1500.25}, {"kind", "warn"}, {"text", "disk full"}}));
}

TEST_F(LogTest, FileGetsEveryLineAtOnce) {
    ASSERT_TRUE(rlog::openFile(path_));
    rlog::record("a");
    // Readable before close: a killed process keeps its log.
    EXPECT_EQ(fileText(), "{\"t\":1500,\"kind\":\"a\"}\n");
    // The line break in the value is escaped, so a record still takes exactly one line of the
    // file.
    rlog::record("b", Record{{"text", "line\nbreak"}});
    rlog::close();
    EXPECT_EQ(fileText(), "{\"t\":1500,\"kind\":\"a\"}\n{\"t\":1500,\"kind\":\"b\",\"text\":\"line\\nbreak\"}\n");
    // Closing ends the file output alone; capture still takes this third record.
    rlog::record("after close");
    EXPECT_EQ(rlog::lines().size(), 3u);
    EXPECT_EQ(fileText().find("after close"), std::string::npos);
}

TEST_F(LogTest, OpenAppendsAndReportsFailure) {
    ASSERT_TRUE(rlog::openFile(path_));
    rlog::record("first");
    // Opening the same path again, without closing first, must not cut off what was written
    // before.
    ASSERT_TRUE(rlog::openFile(path_));
    rlog::record("second");
    rlog::close();
    std::string text = fileText();
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
    EXPECT_FALSE(rlog::openFile("/nonexistent-dir/x/log.jsonl"));
    EXPECT_FALSE(rlog::isOpen());
}

TEST_F(LogTest, DropsRecordsWithoutFileOrCapture) {
    rlog::captureToMemory(false);
    rlog::record("dropped");
    rlog::captureToMemory(true);
    EXPECT_TRUE(rlog::lines().empty());
}

TEST_F(LogTest, IgnoringErrorsTurnsAThrowIntoOneWarningAndGoesOn) {
    int ran = 0;
    rlog::ignoringErrors("quiet step", [&] { ++ran; });
    EXPECT_TRUE(rlog::lines().empty());
    rlog::ignoringErrors("icon strip", [&] {
        ++ran;
        throw std::runtime_error("no stage");
    });
    // A count of 2 shows that the second step ran up to its throw and that the exception did not
    // leave ignoringErrors().
    EXPECT_EQ(ran, 2);
    ASSERT_EQ(rlog::lines().size(), 1u);
    EXPECT_EQ(rlog::lines()[0], "{\"t\":1500,\"kind\":\"warn\",\"text\":\"icon strip: no stage\"}");
}

// A host watches the app's records (the page reads the screen state from them) with or without
// a log file; the observer sees the fields as given.
TEST(Log, ObserverSeesEveryRecordWithoutAFile) {
    ASSERT_FALSE(rt::log::isOpen());
    std::vector<std::pair<std::string, std::string>> seen;
    rt::log::setObserver([&](const std::string& kind, const Record& fields) {
        // find() gives null when a field is absent, as with the warning, whose message is under
        // "text"; it is noted as an empty string.
        const Value* v = fields.find("value");
        seen.emplace_back(kind, v ? v->asText() : "");
    });
    rt::log::record("state", Record{{"field", "screenSt"}, {"value", "home"}});
    rt::log::warn("w");
    // An empty function removes the observer, which refers to the local vector; the "game" record
    // after it must go unseen.
    rt::log::setObserver({});
    rt::log::record("state", Record{{"value", "game"}});
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"state", "home"}, {"warn", ""}}));
}
