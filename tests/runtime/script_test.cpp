// Scripts: every command checked before the run, errors with line numbers, and the verbs
// driving the app.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "runtime/AppLife.h"
#include "runtime/Harness.h"
#include "runtime/NetworkInfo.h"
#include "runtime/Script.h"

using namespace rt;
namespace fs = std::filesystem;

TEST(ScriptParse, BadLinesAreNamedByNumber) {
    struct Case {
        const char* text;
        int line;
        // A part of the message, not the whole, so its wording can change around the part that
        // matters.
        const char* mentions;
    };
    for (Case c : {Case{"wait", 1, "takes 1 argument"},
                   Case{"# a comment\n\nwait 10\nfly 3", 4, "unknown command \"fly\""},
                   Case{"frames 2.5", 1, "whole number"},
                   Case{"wait -5", 1, "negative"},
                   Case{"wait soon", 1, "not a number"},
                   Case{"wait inf", 1, "not a number"},
                   Case{"tap 10", 1, "X Y or @NAME"},
                   Case{"tap @", 1, "X Y or @NAME"},
                   Case{"tap 1 2 3", 1, "takes 2 arguments"},
                   Case{"drag 1 2 3 4", 1, "takes 5 arguments"},
                   Case{"drag 1 2 3 4 x", 1, "not a number"},
                   Case{"key home", 1, "back or menu"},
                   Case{"app pause", 1, "deactivate or activate"},
                   Case{"net up", 1, "off or on"},
                   Case{"shot ../escape", 1, "bad screenshot name"},
                   Case{"shot a/b", 1, "bad screenshot name"},
                   Case{"shot .hidden", 1, "bad screenshot name"},
                   Case{"dump now", 1, "takes 0 arguments"},
                   Case{"wait 1\r\nquit 1\r\n", 2, "takes 0 arguments"},
                   Case{"wait 3600001", 1, "longer than an hour"},
                   Case{"wait 1e300", 1, "longer than an hour"},
                   Case{"frames 43201", 1, "longer than an hour"},
                   Case{"frames 1e18", 1, "longer than an hour"},
                   Case{"drag 0 0 10 10 3600001", 1, "longer than an hour"}}) {
        try {
            Script::parse(c.text);
            // Reached only if parse accepted the line. The failure is recorded without throwing,
            // so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line(), c.line) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << c.text << " -> " << e.what();
        }
    }
    // The largest permitted values, a negative coordinate and a drag of no duration must all pass.
    auto ok = Script::parse(
        "wait 3600000\nframes 43200\ntap 1.5 -2\ntap @playBtn\ndrag 0 0 10 10 0\nkey back\n"
        "app deactivate\napp activate\nnet off\nnet on\nshot home-1\ndump\nquit\n");
    EXPECT_EQ(ok.commands().size(), 13u);
    // The @ stays in the argument; the name is looked up when the command runs, not while parsing.
    EXPECT_EQ(ok.commands()[3].args, (std::vector<std::string>{"@playBtn"}));
}

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_shared<Sprite>();
        b->setName("block");
        b->graphics().beginFill(0xE4572E);
        b->graphics().drawRect(0, 0, 100, 50);
        b->setPosition(10, 125);
        block = h.stage().addChild(b);
        // The bounds have no height, so the block slides along y = 125 with x between 10 and 210.
        block->addEventListener(ev::MOUSE_DOWN, [this](Event&) { block->startDrag(false, Rect{10, 125, 200, 0}); });
        // Listens on the stage, so the drag ends even when the button is released away from the
        // block.
        h.stage().addEventListener(ev::MOUSE_UP, [this](Event&) { block->stopDrag(); });
        dir = h.storageDir() + "/shots";
    }
    // Options are built on each call, so a test can change dir beforehand. Both streams go to
    // strings for checking.
    int run(const std::string& text) {
        Script::RunOptions o;
        o.name = "t.script";
        o.screenshotDir = dir;
        o.out = &out;
        o.err = &err;
        return Script::parse(text).run(h, o);
    }
    Harness h;
    // Owned by the stage, so it is valid as long as the harness keeps the block there.
    Sprite* block = nullptr;
    std::string dir;
    std::ostringstream out, err;
};

TEST_F(ScriptRun, VerbsDriveTheAppAndShotsAndDumpsAreWritten) {
    // The pointer moves 100 to the right, taking the block from 10 to 110, within its bounds.
    EXPECT_EQ(run("drag 60 150 160 150 400\nshot moved\ndump\nnet off\napp deactivate\nquit\nshot never\n"), 0);
    EXPECT_EQ(block->x(), 110);
    EXPECT_TRUE(fs::exists(dir + "/moved.png"));
    EXPECT_FALSE(fs::exists(dir + "/never.png")) << "nothing runs after quit";
    EXPECT_NE(out.str().find("sprite \"block\" x=110 y=125 w=100 h=50 visible=true alpha=1"), std::string::npos)
        << out.str();
    EXPECT_FALSE(NetworkInfo::instance().anyActive());
    EXPECT_FALSE(AppLife::instance().active());
    EXPECT_EQ(err.str(), "");
}

TEST_F(ScriptRun, MissingObjectStopsWithTheLineNumber) {
    EXPECT_EQ(run("wait 10\n\ntap @ghost\nshot after\n"), 2);
    EXPECT_EQ(err.str(), "t.script:3: no visible object named \"ghost\"\n");
    EXPECT_FALSE(fs::exists(dir + "/after.png"));
}

TEST_F(ScriptRun, BackKeyThatQuitsEndsTheRun) {
    // The app quitting by itself counts as a normal end, status 0, and the commands left over are
    // skipped.
    EXPECT_EQ(run("key back\nshot after\n"), 0);
    EXPECT_TRUE(h.quitRequested());
    EXPECT_FALSE(fs::exists(dir + "/after.png"));
}

TEST_F(ScriptRun, UnwritableShotFails) {
    // On Linux no folder can be created under /proc, not even by root, so the write fails whoever
    // runs the test.
    dir = "/proc/no-such-place";
    EXPECT_EQ(run("shot x\n"), 2);
    EXPECT_NE(err.str().find("t.script:1: cannot write"), std::string::npos) << err.str();
}
