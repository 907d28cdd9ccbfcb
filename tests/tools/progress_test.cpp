// The progress line of the long-running tools: shown on a terminal, never with --quiet or
// when standard error is a pipe or a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/LevelCatalogue.h"
#include "core/PuzzleData.h"
#include "runtime/Amf3.h"

namespace {

namespace fs = std::filesystem;

class ToolProgress : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs at the same time apart; the removal clears what an
        // earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("progress_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // One puzzle of one move in a section of its own.
        PuzzleData d;
        d.dataArray = {{"0,0,0,0,0,0", "0,0,0,0,0,0", "70,70,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0", "0,0,0,0,0,0"}};
        d.movesArray = {1};
        d.starInfoArray = {"1_3_6"};
        // Empty because the stored answer leaves out the last move, and this puzzle has just one.
        d.answerDataArray = {""};
        LevelCatalogue cat = makeLevelSpec({{0, "r", 1, 1, 1, 0, -1, -1}}, d.movesArray);
        d.levelSpec = cat.spec;
        d.levelMap = cat.map;
        // Writes one AMF3 file per named value, the same form in which the generator writes a set.
        for (const auto& [name, value] : d.toValues()) {
            const rt::Bytes bytes = rt::amf3::encode(value);
            std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string tool() const { return std::string(SLIDEOUT_BIN_DIR) + "/puzzlecheck"; }

    // Runs puzzlecheck with its output on a pseudo-terminal; what the terminal got.
    std::string onTerminal(bool quiet) {
        // forkpty() gives the child the pseudo-terminal as its standard input, output and error,
        // so isatty(2) holds in the tool; the parent reads the other end through master.
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            const std::string t = tool(), d = dir_.string();
            // execl() returns only when it fails; _exit() then ends the child without running the
            // exit handlers copied from the test process.
            if (quiet) ::execl(t.c_str(), t.c_str(), d.c_str(), "--own-table", "--quiet", static_cast<char*>(nullptr));
            else ::execl(t.c_str(), t.c_str(), d.c_str(), "--own-table", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::string out;
        if (pid < 0) return out;
        char buffer[512];
        for (;;) {
            // The output is read to its end before waitpid(), since a tool blocked on a full
            // terminal buffer would never finish.
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;  // EIO once the tool has ended
        }
        // The wait only reaps the child: its status is not passed on, and the tests judge by the
        // text.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        return out;
    }

    fs::path dir_;
};

TEST_F(ToolProgress, ShownOnATerminalOnly) {
    // The line is redrawn in place with control codes between the texts, so fragments are looked
    // for instead of one whole string.
    const std::string shown = onTerminal(false);
    EXPECT_NE(shown.find("puzzles solved 1/1, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("positions searched, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s so far"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1 puzzles, 1 in the catalogue"), std::string::npos) << shown;

    // Still on a terminal, so the missing progress line is due to --quiet alone.
    const std::string quiet = onTerminal(true);
    EXPECT_NE(quiet.find("1 puzzles, 1 in the catalogue"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("so far"), std::string::npos) << quiet;

    // Both streams go into a pipe here, so a progress line on standard error would land in piped.
    const std::string command = tool() + " " + dir_.string() + " --own-table 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string piped;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) piped += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << piped;
    // The exact comparison proves that the summary is the only output, with no control codes
    // around it.
    EXPECT_EQ(piped,
              "1 puzzles, 1 in the catalogue, most moves 1, 0 puzzles of 37 moves or more, 1 positions searched\n");
}

}  // namespace
