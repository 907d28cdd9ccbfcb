// The command lines of the five programs (game, services, load, generator, checker): --help of one
// form, and a bad command line refused with status 2 and one line naming the fault.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Exit {
    // Stays -1 when the command could not be started or did not exit normally, so it never equals
    // an expected status.
    int status = -1;
    std::string out;  // standard output and error
};

Exit run(const std::string& program, const std::string& args) {
    // Without the display variables no window can open, and timeout ends a hanging program after
    // 60 seconds with status 124. The shell splits args at spaces, so one string can carry several
    // arguments.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 " + std::string(SLIDEOUT_BIN_DIR) + "/" +
                            program + " " + args + " 2>&1";
    Exit r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    // Reads to the end before pclose(): a program blocked on a full pipe would never exit.
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Each name is both the file under SLIDEOUT_BIN_DIR and the name the program gives itself in its
// output.
const char* const kPrograms[] = {"slideout", "maker-services", "services-load", "puzzlegen", "puzzlecheck"};

TEST(CommandLine, HelpOfEveryProgramHasOneForm) {
    for (const std::string program : kPrograms) {
        for (const char* flag : {"--help", "-h"}) {
            const Exit r = run(program, flag);
            EXPECT_EQ(r.status, 0) << program << " " << flag << "\n" << r.out;
            // The leading line break asks for the usage at the start of a line, after some other
            // text.
            EXPECT_NE(r.out.find("\nUsage: " + program + " [OPTIONS]"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\nOptions:\n  -h,--help "), std::string::npos) << r.out;
        }
    }
}

TEST(CommandLine, BadCommandLinesExitWithTwoAndOneLine) {
    struct Case {
        const char* program;
        const char* args;
        const char* says;
    };
    // Numbers sit just outside a range where that matters: 65536 is one past the last port. Port 0
    // is within the range of maker-services but refused by services-load. /nonexistent shows that
    // the option fault is reported ahead of the missing folder.
    const Case cases[] = {
        {"slideout", "--size=0x20", "--size: bad value \"0x20\""},
        {"slideout", "--dpi", "--dpi: 1 required N missing"},
        {"slideout", "--headless --fly", "The following argument was not expected: --fly"},
        {"maker-services", "--data /nonexistent --port=65536", "--port: Value 65536 not in range 0 to 65535"},
        {"maker-services", "--data /nonexistent --threads 0", "--threads: Value 0 not in range 1 to 256"},
        {"maker-services", "--data /nonexistent --request-timeout", "--request-timeout: 1 required MS missing"},
        {"services-load", "--ports 8080,0 --admin-token t", "--ports: Value 0 not in range 1 to 65535"},
        {"services-load", "--ports 8080", "--admin-token is required"},
        {"puzzlegen", "/tmp --threads=x", "--threads: Value x not in range 1 to 1024"},
        {"puzzlegen", "--seed 3", "OUT_DIR is required"},
        {"puzzlecheck", "/tmp --threads 2000", "--threads: Value 2000 not in range 1 to 1024"},
        {"puzzlecheck", "/tmp /tmp", "The following argument was not expected: /tmp"},
    };
    for (const Case& c : cases) {
        const Exit r = run(c.program, c.args);
        EXPECT_EQ(r.status, 2) << c.program << " " << c.args << "\n" << r.out;
        // Compares the whole output, so an added usage text or a second line would fail.
        EXPECT_EQ(r.out, std::string(c.program) + ": " + c.says + " (see --help)\n");
    }
}

}  // namespace
