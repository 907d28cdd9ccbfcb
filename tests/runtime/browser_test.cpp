/*
 * Checks that opening an address accepts plain http and https ones, that each attempt leaves a log
 * line, and that a launch passes the address on as one argument. The fixture keeps the opener in
 * its record-only mode with log lines held in memory, so the first test can compare what was
 * recorded and what was logged against one table. The second test switches to launch mode, puts a
 * script of its own first on PATH and reads back the arguments that script received.
 */
#include "runtime/Browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "runtime/Json.h"
#include "runtime/Log.h"

namespace {

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode, the list of opened addresses and the log capture outlive a single test, so
        // each test starts by setting them anew.
        rt::browser::setMode(rt::browser::Mode::RecordOnly);
        rt::browser::clearOpened();
        rt::log::clearCapture();
        rt::log::captureToMemory(true);
    }
    void TearDown() override {
        // Runs even when an ASSERT leaves a test early, so launch mode does not leak into the next
        // one.
        rt::browser::setMode(rt::browser::Mode::RecordOnly);
        rt::log::captureToMemory(false);
        rt::log::clearCapture();
    }
};

}  // namespace

TEST_F(BrowserTest, OnlyWebAddressesAreOpenedAndEveryAttemptIsLogged) {
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://twitter.com/intent/tweet?text=Slide%20Out&url=https%3A%2F%2Fexample.com", true},
        {"http://example.com/", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"-http://example.com/", false},
        {" http://example.com/", false},
        {"http://example.com/a b", false},
        {"http://example.com/\n--help", false},
        {"", false},
    };
    // Built in table order, so the recorded list must keep the order of the calls and leave
    // refused addresses out.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(rt::openInBrowser(c.url), c.opened) << c.url;
        if (c.opened) expected.push_back(c.url);
    }
    EXPECT_EQ(rt::browser::opened(), expected);

    auto lines = rt::log::lines();
    // Fatal on purpose: the loop uses the line number as an index into the table, and extra lines
    // would read past its end.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rt::Value v = rt::json::parse(lines[i]);
        EXPECT_EQ(v["kind"].asText(), "browser");
        EXPECT_EQ(v["url"].asText(), cases[i].url);
        EXPECT_EQ(v["refused"].asBool(), !cases[i].opened);
    }
}

TEST_F(BrowserTest, LaunchPassesTheAddressAsOneArgumentWithoutAShell) {
    // A stand-in xdg-open first on PATH that writes down its arguments.
    std::string dir = ::testing::TempDir() + "browser_test_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    std::string out = dir + "/args";
    std::string marker = dir + "/injected";
    {
        std::ofstream script(dir + "/xdg-open");
        // The shell's printf reuses its format for each argument, giving the count and then the
        // arguments, each followed by a bar. The text goes to a .tmp file that is then renamed, so
        // the polling below cannot see half of it.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << out << ".tmp\"\nmv \"" << out << ".tmp\" \"" << out
               << "\"\n";
    }
    ::chmod((dir + "/xdg-open").c_str(), 0700);
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

    // An unquoted $( ), & or ; would be acted on by a shell, so an exact match of the argument
    // shows that none handled it.
    std::string url = "https://example.com/?q=$(touch%20" + marker + ")&x=1;touch%20" + marker;
    rt::browser::setMode(rt::browser::Mode::Launch);
    bool started = rt::openInBrowser(url);
    ::setenv("PATH", oldPath.c_str(), 1);
    // Comes after PATH is put back, since a failed ASSERT_TRUE returns from the test at once.
    ASSERT_TRUE(started);

    std::string args;
    // The script runs in its own process, so its file may appear later. A missing file reads as
    // empty text, and the loop tries up to 5000 times with a millisecond's sleep between.
    for (int i = 0; i < 5000 && args.empty(); ++i) {
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        args = ss.str();
        if (args.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(args, "1|" + url + "|");
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "nothing in the address was run";
    std::remove(out.c_str());
    std::remove((dir + "/xdg-open").c_str());
    ::rmdir(dir.c_str());
}
