// The host program: its options, and headless runs of the built program with scripts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "runtime/DisplayBitmap.h"
#include "runtime/Files.h"
#include "runtime/Host.h"
#include "runtime/sim/SimAds.h"
#include "runtime/sim/SimOptions.h"

using namespace rt;
namespace fs = std::filesystem;

TEST(HostOptions, ParsesEveryBuiltInOption) {
    host::Options o;
    std::string error;
    // Values may follow as the next argument or after an equals sign, a repeated --connect-to adds
    // to the list, and a word that belongs to no option ends up in the arguments.
    ASSERT_TRUE(host::parse({"--headless",
                             "--appdir",
                             "/a",
                             "--storage=/s",
                             "--script",
                             "x.script",
                             "--screenshots",
                             "out",
                             "--log",
                             "l.jsonl",
                             "--profile",
                             "ios",
                             "--lang",
                             "ja",
                             "--dpi",
                             "326",
                             "--screen",
                             "640x1136",
                             "--size",
                             "320x480",
                             "--connect-to",
                             "*.maker.test=127.0.0.1:9",
                             "--connect-to",
                             "a.test=127.0.0.1:8",
                             "--ca-file",
                             "/dev/null",
                             "extra"},
                            o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.appDir, "/a");
    EXPECT_EQ(o.storageDir, "/s");
    EXPECT_EQ(o.script, "x.script");
    EXPECT_EQ(o.profile, "ios");
    EXPECT_EQ(o.lang, "ja");
    EXPECT_EQ(o.dpi, 326);
    EXPECT_EQ(o.screenW, 640);
    EXPECT_EQ(o.screenH, 1136);
    EXPECT_EQ(o.windowW, 320);
    EXPECT_EQ(o.connectTo.size(), 2u);
    // The file has to exist for the option to be accepted; the next test gives a missing one and
    // is refused.
    EXPECT_EQ(o.caFile, "/dev/null");
    EXPECT_EQ(o.arguments, (std::vector<std::string>{"extra"}));
}

TEST(HostOptions, RejectsBadOptionsWithAReason) {
    struct Case {
        std::vector<std::string> args;
        // A part of the message is enough, so the wording around it may change without breaking
        // the test.
        const char* mentions;
    };
    // Covers unknown names, missing values, malformed ones and a value given to a plain flag. In
    // --size, 0x20 means a width of zero and not a hexadecimal number.
    for (const Case& c : {Case{{"--fly"}, "not expected: --fly"}, Case{{"--size"}, "--size: 1 required WxH missing"},
                          Case{{"--size", "10by20"}, "--size: bad value \"10by20\""},
                          Case{{"--size", "0x20"}, "--size: bad value"}, Case{{"--dpi", "-3"}, "--dpi: bad value"},
                          Case{{"--headless=yes"}, "headless was given a disallowed flag override"},
                          Case{{"--profile", "nokia"}, "--profile: unknown device profile \"nokia\""},
                          Case{{"--backend=tv"}, "--backend: no back end \"tv\" (window, headless)"},
                          Case{{"--connect-to", "127.0.0.1:9"}, "--connect-to: bad value"},
                          Case{{"--ca-file", "/no/such/ca.pem"}, "--ca-file: bad value"}}) {
        host::Options o;
        std::string error;
        EXPECT_FALSE(host::parse(c.args, o, error)) << c.args[0];
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(HostOptions, BackEndsAreRowsChosenByName) {
    struct Case {
        std::vector<std::string> args;
        std::string backend;
        bool headless;
    };
    // With no option the name stays empty, which leaves the choice to the run itself. In the last
    // row --backend, given after --headless, decides and also clears the headless flag.
    for (const Case& c :
         {Case{{}, "", false}, Case{{"--headless"}, "headless", true},
          Case{{"--backend", "headless"}, "headless", true}, Case{{"--backend=window"}, "window", false},
          Case{{"--headless", "--backend=window"}, "window", false}}) {
        host::Options o;
        std::string error;
        ASSERT_TRUE(host::parse(c.args, o, error)) << error;
        EXPECT_EQ(o.backend, c.backend);
        EXPECT_EQ(o.headless, c.headless);
    }
    const std::string help = host::usage();
    for (const host::Backend& b : host::backends()) {
        // The line break, two spaces and trailing space tie the match to the start of a row in the
        // help, so the name appearing in other text does not count.
        EXPECT_NE(help.find("\n  " + std::string(b.name) + " "), std::string::npos) << b.name << " in\n" << help;
        EXPECT_TRUE(b.available && b.run && b.frame) << b.name;
    }
    // The last row is the fallback when no other back end can be used, so it must be available on
    // the machine that runs this test.
    EXPECT_TRUE(host::backends().back().available()) << "the last row runs anywhere";
}

// The simulated halves' options exist once the host has registered them, whichever of their
// files this program happens to link.
TEST(HostOptions, SimulatedHalvesRegisterTheirOptionsWhenAsked) {
    // Has to come before parse, which would otherwise refuse these options as unknown.
    rt::sim::registerOptions();
    host::Options o;
    std::string error;
    EXPECT_TRUE(host::parse({"--services", "games signed-out", "--ad-sim=mopub.fail=1"}, o, error)) << error;
    // The option is known but its value is refused. The error must begin with the option's name so
    // that the user can tell which value was wrong.
    EXPECT_FALSE(host::parse({"--ad-sim", "nobody.fail=1"}, o, error));
    EXPECT_NE(error.find("--ad-sim: "), std::string::npos) << error;
    EXPECT_FALSE(host::parse({"--system-file", "/proc/x"}, o, error));
    EXPECT_NE(error.find("SYSPATH=FILE"), std::string::npos) << error;
    rt::sim::registerOptions();
    // The first and the last occurrence are at the same place, so the option is listed once even
    // after a second registration.
    EXPECT_EQ(host::usage().find("--ad-sim"), host::usage().rfind("--ad-sim")) << "registering again replaces";
    // Parsing already applied the failure setting to the shared simulator, so it is cleared for
    // later tests.
    rt::sim::SimAds::instance().reset();
}

TEST(HostOptions, AppCanAddItsOwnOptions) {
    std::string seen;
    // The handler runs during parse, gets the value as text and returns false to refuse it, which
    // makes parse fail too. The true before it says that the option takes a value, hence the VALUE
    // shown in the usage.
    host::addOption("--replay-all", "replay every stored solution", true, [&](const std::string& v) {
        seen = v;
        return v != "bad";
    });
    host::Options o;
    std::string error;
    EXPECT_TRUE(host::parse({"--replay-all", "10"}, o, error));
    EXPECT_EQ(seen, "10");
    EXPECT_FALSE(host::parse({"--replay-all=bad"}, o, error));
    EXPECT_NE(host::usage().find("--replay-all VALUE"), std::string::npos);
}

namespace {

// The exit status, or -1 if the command could not be started or did not end by a normal exit, with
// everything it printed.
struct RunResult {
    int status;
    std::string output;
};

// `env`: variables set or unset for the run, as env(1) takes them.
RunResult runHost(const std::string& args, const std::string& env = "") {
    // The time limit ends a run that hangs, which then shows as a nonzero status. Error output is
    // merged into the normal output so tests can look for messages. The line goes through a shell,
    // so callers must quote patterns such as *.maker.test.
    std::string cmd = "env " + env + " timeout 120 " + std::string(SLIDEOUT_BIN_DIR) + "/slideout " + args + " 2>&1";
    RunResult r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    int st = pclose(p);
    // pclose gives a wait status that must be unpacked; the raw number is not the exit code.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Gives each run a folder of its own for scripts, storage and screenshots, and deletes it
// afterwards. The process id in its name keeps parallel test programs apart.
class HostRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("slideout-host-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // A fatal failure in SetUp skips the test body, so a missing program is reported once here
        // and not as a string of odd exit codes.
        ASSERT_TRUE(fs::exists(std::string(SLIDEOUT_BIN_DIR) + "/slideout")) << "the host program is not built";
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns the full path, since the host is started from whatever folder the tests run in.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
    // Keeps the stores and pictures inside the test folder, so a run neither reads nor changes the
    // user's own data.
    std::string common() const {
        return "--headless --storage " + (dir / "storage").string() + " --screenshots " + (dir / "shots").string();
    }
    fs::path dir;
};

}  // namespace

TEST_F(HostRun, BadScriptExitsWithStatusTwoAndTheLine) {
    // The first line is valid, so the reported number has to be that of the failing line and not
    // simply the first.
    std::string s = write("bad.script", "wait 100\njump 3\n");
    RunResult r = runHost(common() + " --script " + s);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(s + ":2: unknown command \"jump\""), std::string::npos) << r.output;
    EXPECT_EQ(runHost("--bogus").status, 2);
}

TEST_F(HostRun, BadCommandLinesExitWithStatusTwoAndOneLine) {
    // The last entry pairs two options that are each known: a script together with the window back
    // end is refused.
    for (const char* args : {"--bogus", "--size 0x20", "--backend=tv", "--script x.script --backend=window"}) {
        RunResult r = runHost(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.output.rfind("slideout: ", 0), 0u) << r.output;
        // The first line break is also the last character, so the message is exactly one line with
        // nothing after it.
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
    }
}

// With no display to open the host runs headless by itself; without --storage the stores go
// to the platform's folder for the app (under XDG_DATA_HOME here).
TEST_F(HostRun, DefaultsToHeadlessWithoutADisplayAndStoresInThePlatformsFolder) {
    // The options from common() are left out on purpose, as they would force headless mode and
    // name a storage folder. The display variables are unset so that the outcome is the same on a
    // desktop machine.
    const fs::path data = dir / "data";
    // Every service refuses at once (nothing listens on port 9 of loopback).
    RunResult r = runHost("--connect-to '*.maker.test=127.0.0.1:9' --connect-to 'maker.jp=127.0.0.1:9' --screenshots " +
                              (dir / "shots").string(),
                          "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME=" + data.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "shots" / "headless.png")) << r.output;
    bool stored = false;
    // One .sol file is enough; the test does not depend on the stores' names or number.
    for (const auto& e : fs::directory_iterator(data / "maker" / "slideout"))
        stored = stored || e.path().extension() == ".sol";
    EXPECT_TRUE(stored) << "no store in " << (data / "maker" / "slideout");
}

// Neither a folder given as the script nor a wait past any sane length gets to run.
TEST_F(HostRun, UnusableScriptsExitWithStatusTwo) {
    // A folder can be opened like a file on some systems and fails only when read, so it is tried
    // as a script too.
    fs::create_directories(dir / "folder.script");
    const struct {
        std::string script;
        const char* says;
    } cases[] = {{(dir / "folder.script").string(), "Is a directory"},
                 {write("long.script", "wait 100\nwait 86400000\n"), ":2: longer than an hour"},
                 {write("frames.script", "frames 99999999999\n"), ":1: longer than an hour"}};
    for (const auto& c : cases) {
        RunResult r = runHost(common() + " --script " + c.script);
        EXPECT_EQ(r.status, 2) << c.script << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(HostRun, DemoScreenshotShowsTheFourScripts) {
    // The wait gives the demo time to draw, shot saves demo.png in the screenshots folder, and
    // dump prints the display tree, where the text object's name is looked for.
    std::string s = write("demo.script", "wait 1500\nshot demo\ndump\n");
    RunResult r = runHost(common() + " --demo --script " + s);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("text \"textKo\""), std::string::npos) << r.output;
    ASSERT_TRUE(fs::exists(dir / "shots" / "demo.png"));

    // Pictures are loaded by name from the app folder, so it is pointed at the screenshots before
    // the file is opened.
    files::setAppDir((dir / "shots").string());
    auto shot = BitmapData::fromImage("demo.png", 640, 960, 1);
    ASSERT_TRUE(shot);
    // Dark ink in each text line's band (design y of the four texts: 62, 86, 110, 134).
    for (int y : {62, 86, 110, 134}) {
        // A pixel counts as ink when its lowest byte, the blue channel, is under 0x80.
        int ink = 0;
        // The shot has two pixels to a design unit. For y = 62 the band covers rows 128 to 167,
        // and the next begins at 176, so ink of one line is not counted for another.
        for (int py = y * 2 + 4; py < y * 2 + 44; ++py)
            for (int px = 0; px < 640; ++px)
                if ((shot->getPixel32(px, py) & 0xFF) < 0x80) ++ink;
        // A band holds 640 * 40 = 25600 pixels, so about three in a hundred must be dark. A text
        // that was left out, or drawn too faint, falls short.
        EXPECT_GT(ink, 800) << "text at y " << y;
    }
}

TEST_F(HostRun, WithoutAScriptRunsAShortDemoAndExits) {
    // With no script to end the run, the host has to stop by itself and save a picture under its
    // default name; if it ran on, the time limit would make the status nonzero.
    RunResult r = runHost(common() + " --demo");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "shots" / "headless.png"));
}
