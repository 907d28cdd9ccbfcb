// The start-up of the home scene: boot step, start gate, the spaced start-up steps, the
// splash gate, the first screen by run, the first-run network monitor, the bounded wait of
// the identity chain and the stop on a damaged installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/Amf3.h"
#include "runtime/DisplayText.h"
#include "runtime/Files.h"
#include "shell/HomeScene.h"
#include "tests/shell/GameRun.h"
#include "tests/shell/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using gamerun::GameRun;

// The 1000.0 keeps the division in floating point; a rounded frame length would shift the 30-frame
// limit that is computed from it.
constexpr double kFrameMs = 1000.0 / MainController::FRAME_RATE;

// When each hook was first called, and how often.
struct Calls {
    // Loop time in milliseconds of the first call only; later calls leave it alone and just raise
    // the count. Reading a name that was never called yields 0, which the checks for "not called"
    // rely on.
    std::map<std::string, double> first;
    std::map<std::string, int> count;
    void operator()(const std::string& name) {
        if (!first.count(name)) first[name] = rt::Loop::instance().now();
        ++count[name];
    }
};

// An update check that is done when the test says so. It has no dialog, so the finished flag alone
// decides whether it holds the splash.
class HeldCheck : public UpdateCheckHandle {
public:
    bool finished = false;
    bool isFinish() const override { return finished; }
    bool hasDialog() const override { return false; }
    void setHasDialog(bool) override {}
    std::shared_ptr<rt::DisplayObject> dialog() override { return nullptr; }
};

// The returned hooks keep a reference to calls, so the Calls object must outlive the GameRun that
// uses them; declare it first.
StartupServices recorded(Calls& calls) {
    StartupServices s = StartupServices::standIns();
    // Generic because the hooks differ in parameters and result. The call is noted before the
    // wrapped hook runs, so a hook that completes at once is still listed ahead of what it
    // triggers, and the result is passed through unchanged.
    auto wrap = [&calls](const char* name, auto fn) {
        return [&calls, name, fn](auto&&... args) {
            calls(name);
            return fn(std::forward<decltype(args)>(args)...);
        };
    };
    s.loadUid = wrap("loadUid", s.loadUid);
    s.loadPoint = wrap("loadPoint", s.loadPoint);
    s.createCheckVersion = wrap("createCheckVersion", s.createCheckVersion);
    s.loadLevelData = wrap("loadLevelData", s.loadLevelData);
    s.createNetworkMonitor = wrap("createNetworkMonitor", s.createNetworkMonitor);
    s.initAdmanager = wrap("initAdmanager", s.initAdmanager);
    s.initAppMonitor = wrap("initAppMonitor", s.initAppMonitor);
    s.createReferrer = wrap("createReferrer", s.createReferrer);
    return s;
}

// Stand-ins, but the level data read from the install folder as the app reads it.
StartupServices withLevelData() {
    StartupServices s = StartupServices::standIns();
    s.loadLevelData = [](StartupServices::Done loaded) {
        LevelManager& levels = LevelManager::instance();
        std::string error;
        // Both listeners must be in place before loadFile, and they are removed right after it, so
        // the outcome has to be reported during that call. The error listener also writes to a
        // local variable, which would be gone later.
        rt::ListenerId ok =
            levels.addEventListener(LevelManager::LEVEL_XML_LOAD_COMPLETE, [loaded](rt::Event&) { loaded(); });
        rt::ListenerId bad = levels.addEventListener(LevelManager::LEVEL_XML_LOAD_ERROR,
                                                     [&error](rt::Event& e) { error = e.as<rt::ErrorEvent>()->text; });
        levels.loadFile();
        levels.removeEventListener(ok);
        levels.removeEventListener(bad);
        // Thrown only after the listeners are removed, so a failed load leaves none behind in the
        // shared LevelManager. On this path loaded is not called.
        if (!error.empty()) throw std::runtime_error(error);
    };
    return s;
}

// Gives an empty text when the message field is absent, so a search for a file name in it fails as
// an ordinary expectation instead of crashing on a null pointer.
std::string faultText(GameRun& run) {
    auto* message = dynamic_cast<rt::TextField*>(run.h.findAny("faultMessage"));
    return message ? message->text() : "";
}

TEST(Startup, FirstRunShowsTheSplashForThirtyFramesThenTheHowToScreenThenHome) {
    Calls calls;
    GameRun run(recorded(calls));
    run.h.frames(1);
    EXPECT_EQ(run.screenSt(), "splash");
    ASSERT_NE(run.h.find("splash"), nullptr);
    // 2000 ms is still short of 30 frames, while the 1500 ms that follow take the run past them.
    // Other tests wait 3500 ms in one go for the same reason.
    run.h.wait(2000);
    EXPECT_EQ(run.screenSt(), "splash") << "the tables and data are in, but 30 frames have not passed";
    run.h.wait(1500);
    ASSERT_EQ(run.screenSt(), "how_to");
    EXPECT_EQ(run.h.findAny("splash"), nullptr);

    EXPECT_EQ(run.states("screenSt"), (std::vector<std::string>{"booting", "splash", "closeingsplash", "how_to"}));
    EXPECT_EQ(run.states("appSt"), (std::vector<std::string>{"referrer", "wait-start", "starting"}));
    // The small tolerance absorbs rounding, since the state times and the product of 30 frame
    // lengths are computed in different ways.
    EXPECT_GE(run.timeOf("screenSt", "how_to") - run.timeOf("screenSt", "splash"), 30 * kFrameMs - 1e-6);
    EXPECT_TRUE(GameStorage::instance().is2ndRunAfterInstall());
    EXPECT_EQ(run.main->networkWindow, nullptr) << "the monitor goes when the how-to screen comes";
    EXPECT_EQ(calls.count["initAdmanager"], 1);
    EXPECT_EQ(calls.count["initAppMonitor"], 1);
    auto* title = run.main->homeScene()->howToTitle();
    EXPECT_EQ(title->text(), "How To Play");
    EXPECT_TRUE(run.h.find("howToPlay"));

    // The tap is what leads from the how-to screen to home, and it leaves exactly one usage
    // record. The page list shows that the how-to screen is not counted as a page of its own.
    ASSERT_TRUE(run.h.tap("@playBtn"));
    EXPECT_EQ(run.screenSt(), "home");
    EXPECT_EQ(run.pages(), (std::vector<std::string>{"/BOOT_APP", "/HOME"}));
    auto usage = run.records("usage");
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0]["event"].asText(), "UiOp");
    EXPECT_EQ(usage[0]["params"]["op"].asText(), "Start");
    EXPECT_EQ(run.h.find("howToPlay"), nullptr);
    EXPECT_EQ(run.h.find("startButton"), nullptr) << "no puzzle chosen yet: no Continue";
}

TEST(Startup, StepsFollowTheStartGateAtQuarterSecondIntervals) {
    Calls calls;
    GameRun run(recorded(calls));
    run.h.wait(1000);
    double starting = run.timeOf("appSt", "starting");
    ASSERT_GT(starting, 0);
    // The referrer is created as the splash appears, before the start gate opens. The other steps
    // are timed from the gate: the update check at 0, the identity at one STEP_MS and the level
    // data at two.
    EXPECT_DOUBLE_EQ(calls.first["createReferrer"], run.timeOf("screenSt", "splash"));
    EXPECT_DOUBLE_EQ(calls.first["createCheckVersion"], starting);
    EXPECT_DOUBLE_EQ(calls.first["loadUid"], starting + MainController::STEP_MS);
    EXPECT_DOUBLE_EQ(calls.first["loadLevelData"], starting + 2 * MainController::STEP_MS);
    // The wallet follows the identity sequence at once.
    EXPECT_DOUBLE_EQ(calls.first["loadPoint"], calls.first["loadUid"]);
    EXPECT_TRUE(run.main->isXmlLoaded);
    EXPECT_EQ(run.main->dropShadow.distance, 1);
    EXPECT_EQ(run.main->dropShadow.angle, 90);
    EXPECT_EQ(run.main->dropShadow.blurX, 5);
    EXPECT_EQ(run.main->dropShadow.strength, 0.5);
}

TEST(Startup, SecondRunGoesFromTheSplashStraightToHome) {
    // Both runs share this storage folder. The inner block ends the first run before the second
    // one opens the same store, where it finds the mark that makes it a second run.
    shelltest::ScratchDir storage("startup-second");
    {
        GameRun first(StartupServices::standIns(), storage.str());
        first.h.wait(3500);
        ASSERT_EQ(first.screenSt(), "how_to");
    }
    Calls calls;
    GameRun second(recorded(calls), storage.str());
    second.h.wait(3500);
    EXPECT_EQ(second.states("screenSt"), (std::vector<std::string>{"booting", "splash", "closeingsplash", "home"}));
    EXPECT_EQ(calls.count["createNetworkMonitor"], 0);
    EXPECT_NE(second.h.find("challengeButton"), nullptr);
}

// Each piece of start-up work holds the splash until it is done.
TEST(Startup, SplashWaitsForEveryPieceOfWork) {
    // Each pass leaves one piece of work unfinished and lets the others go on, so a splash that
    // stays up can only be waiting for that piece.
    for (std::string held : {"identity", "wallet", "level data", "update check"}) {
        SCOPED_TRACE(held);
        StartupServices s = StartupServices::standIns();
        // Filled with the completion callback when the held hook is called. It stays empty in the
        // update check pass, where nothing is called back.
        StartupServices::Done release;
        auto check = std::make_shared<HeldCheck>();
        check->finished = held != "update check";
        auto hold = [&release](StartupServices::Done done) -> StartupServices::Job {
            release = done;
            return nullptr;
        };
        if (held == "identity")
            s.loadUid = [hold](StartupServices::Done done, StartupServices::Done) { return hold(done); };
        if (held == "wallet") s.loadPoint = hold;
        if (held == "level data") s.loadLevelData = [&release](StartupServices::Done done) { release = done; };
        s.createCheckVersion = [check] { return check; };

        GameRun run(s);
        // Long enough for the 30 frames to be over, yet it must end before the bounded identity
        // wait does, or the identity pass would leave the splash without being released.
        run.h.wait(6000);
        EXPECT_EQ(run.screenSt(), "splash");
        // The update check is asked through isFinish, so setting its flag is enough; the other
        // pieces report through the stored callback. The test for an empty callback turns a hook
        // that was never called into a failed expectation on the screen below.
        if (held == "update check") check->finished = true;
        else if (release) release();
        run.h.frames(2);
        EXPECT_EQ(run.screenSt(), "closeingsplash") << "the splash has counted its frames long ago";
        run.h.frames(1);
        EXPECT_EQ(run.screenSt(), "how_to");
    }
}

TEST(Startup, IdentityThatNeverCompletesStopsHoldingTheSplashAfterTheBoundedWait) {
    Calls calls;
    StartupServices s = recorded(calls);
    // Collects the completion callback of each attempt without calling it, so the test can
    // complete a chosen attempt later.
    std::vector<StartupServices::Done> identity;
    s.loadUid = [&](StartupServices::Done done, StartupServices::Done) -> StartupServices::Job {
        calls("loadUid");
        identity.push_back(done);
        return nullptr;
    };
    GameRun run(s);
    run.h.wait(5000);
    double asked = calls.first["loadUid"];
    // Stops 1 ms before the limit, which counts from the first loadUid call and not from the
    // start. If that call came at 1000 and the clock stands at 5000, this waits IDENTITY_WAIT_MS -
    // 4001 and ends at 999 + IDENTITY_WAIT_MS. The single millisecond waited next then crosses the
    // limit.
    run.h.wait(asked + MainController::IDENTITY_WAIT_MS - rt::Loop::instance().now() - 1);
    EXPECT_EQ(run.screenSt(), "splash");
    EXPECT_EQ(calls.count["loadPoint"], 0);
    run.h.wait(1);
    EXPECT_EQ(calls.count["loadPoint"], 1) << "the wallet is loaded with the local user id";
    run.h.frames(3);
    EXPECT_EQ(run.screenSt(), "how_to");
    auto steps = run.records("startup");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0]["step"].asText(), "identity");
    EXPECT_EQ(steps[1]["step"].asText(), "identity-wait-over");

    // In the background the chain is tried again whenever the network comes back.
    run.h.net(false);
    EXPECT_EQ(calls.count["loadUid"], 1);
    run.h.net(true);
    EXPECT_EQ(calls.count["loadUid"], 2);
    // The last callback belongs to the retry. Completing it loads the wallet a second time,
    // because the first load used the local user id.
    identity.back()();
    EXPECT_EQ(calls.count["loadPoint"], 2) << "the wallet takes the settled user id";
    run.h.net(true);
    EXPECT_EQ(calls.count["loadUid"], 2) << "a completed chain is not tried again";
}

TEST(Startup, IdentityThatFailsLetsTheSplashCloseWithoutTheBoundedWait) {
    Calls calls;
    StartupServices s = recorded(calls);
    std::vector<StartupServices::Done> completes;
    s.loadUid = [&](StartupServices::Done done, StartupServices::Done failed) -> StartupServices::Job {
        calls("loadUid");
        completes.push_back(done);
        // The failure arrives through a timer, after loadUid has returned.
        rt::setTimeout(failed, 300);  // the registration is refused
        return nullptr;
    };
    GameRun run(s);
    run.h.wait(3500);
    EXPECT_EQ(run.screenSt(), "how_to");
    EXPECT_EQ(calls.count["loadPoint"], 1) << "the wallet is loaded with the local user id";
    auto steps = run.records("startup");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1]["step"].asText(), "identity-failed");
    // Waits a full bound more, so a limit timer still running from the first attempt would have
    // fired by now and loaded the wallet twice.
    run.h.wait(MainController::IDENTITY_WAIT_MS);
    EXPECT_EQ(calls.count["loadPoint"], 1) << "the bounded wait does not load it again";

    // A sequence dropped for a newer one is not heard.
    run.h.net(true);
    ASSERT_EQ(calls.count["loadUid"], 2);
    // The front callback is from the attempt that failed, the back one from the retry. Only the
    // retry may load the wallet, so the count stays at 1 and then becomes 2.
    completes.front()();
    EXPECT_EQ(calls.count["loadPoint"], 1);
    completes.back()();
    EXPECT_EQ(calls.count["loadPoint"], 2);
}

TEST(Startup, FirstRunNetworkMonitorRestartsTheChainOnEveryConnect) {
    Calls calls;
    GameRun run(recorded(calls));
    // Short enough that the splash is still up, because the monitor is removed once the how-to
    // screen comes.
    run.h.wait(1200);
    ASSERT_EQ(calls.count["createNetworkMonitor"], 1);
    ASSERT_NE(run.main->networkWindow, nullptr);
    EXPECT_EQ(run.main->networkWindow->parent(), run.main);
    run.h.net(false);
    EXPECT_EQ(calls.count["loadUid"], 1);
    run.h.net(true);
    EXPECT_EQ(calls.count["loadUid"], 2);
    // A second connect with no disconnect between them restarts the chain as well, so the count
    // goes from 2 to 3.
    run.h.net(true);
    EXPECT_EQ(calls.count["loadUid"], 3);
    EXPECT_TRUE(StateMgr::instance().isOnline());
}

TEST(Startup, TablesFollowTheDeviceLanguage) {
    // French expects the English title: a language without tables of its own falls back to
    // English.
    const std::pair<const char*, const char*> cases[] = {
        {"ja", "遊び方"}, {"fr", "How To Play"}, {"en", "How To Play"}};
    for (auto [language, title] : cases) {
        SCOPED_TRACE(language);
        shelltest::ProfileGuard guard;
        // The language has to be set before GameRun is built, so that the start-up already sees
        // it.
        shelltest::ProfileGuard::language(language);
        GameRun run(StartupServices::standIns());
        run.h.wait(3500);
        ASSERT_EQ(run.screenSt(), "how_to");
        EXPECT_EQ(run.main->homeScene()->howToTitle()->text(), title);
    }
}

// A shipped file that cannot be used stops the start-up with a message naming it.
TEST(Startup, DamagedInstallationShowsTheFileAndKeepsRunning) {
    struct Case {
        const char* file;
        bool garble;  // damaged instead of missing
    };
    const Case cases[] = {{"xml/and-app-en.xml", false},        {"xml/and-sliding-en.xml", false},
                          {"xml/and-accounting-en.xml", false}, {"xml/and-app-en.xml", true},
                          {"assets/ui/splash.xml", false},      {"assets/ui/howto.xml", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.garble ? " damaged" : " missing"));
        // Each case damages its own full copy of the installation, so the cases cannot affect each
        // other or the real folder.
        shelltest::ScratchDir app("startup-app");
        fs::copy(SLIDEOUT_APPDIR, app.str(), fs::copy_options::recursive);
        // The tags are never closed, so the file is there and readable but fails as XML.
        if (c.garble) app.write(c.file, "<string><frame1>");
        else fs::remove(fs::path(app.str()) / c.file);

        GameRun run(StartupServices::standIns(), "", app.str());
        run.h.wait(5000);
        ASSERT_TRUE(run.main->hasInstallFault());
        EXPECT_NE(faultText(run).find(fs::path(c.file).filename().string()), std::string::npos) << faultText(run);
        EXPECT_NE(run.h.find("installFault"), nullptr);
        EXPECT_NE(run.screenSt(), "how_to");
        ASSERT_EQ(run.records("fault").size(), 1u);
        // More frames show that the loop goes on after the fault and that the fault is not
        // recorded again on each frame.
        run.h.frames(24);
        EXPECT_FALSE(run.h.quitRequested());
        EXPECT_EQ(run.records("fault").size(), 1u);
    }
    rt::files::setAppDir(SLIDEOUT_APPDIR);
}

// A folder where a shipped file belongs is the same install fault as a missing file.
TEST(Startup, FolderInPlaceOfAShippedFileShowsTheFile) {
    for (const char* file : {"xml/and-sliding-en.xml", "assets/ui/splash.xml", "rdata/dat/answer.dat"}) {
        SCOPED_TRACE(file);
        shelltest::ScratchDir app("startup-app");
        fs::copy(SLIDEOUT_APPDIR, app.str(), fs::copy_options::recursive);
        // The file must go first, as create_directories fails where a regular file has the same
        // name.
        fs::remove(fs::path(app.str()) / file);
        fs::create_directories(fs::path(app.str()) / file);

        // The real level data hook is used here so that answer.dat is actually read.
        GameRun run(withLevelData(), "", app.str());
        run.h.wait(5000);
        EXPECT_NE(faultText(run).find(fs::path(file).filename().string()), std::string::npos) << faultText(run);
        EXPECT_NE(faultText(run).find("Is a directory"), std::string::npos) << faultText(run);
        EXPECT_NE(run.screenSt(), "how_to");
        run.h.frames(24);
        EXPECT_FALSE(run.h.quitRequested());
    }
    rt::files::setAppDir(SLIDEOUT_APPDIR);
}

// One garbled move in the shipped solutions is a damaged installation, not a guide that
// leads nowhere.
TEST(Startup, GarbledStoredSolutionShowsTheFile) {
    shelltest::ScratchDir app("startup-app");
    fs::copy(SLIDEOUT_APPDIR, app.str(), fs::copy_options::recursive);
    const fs::path answers = fs::path(app.str()) / "rdata/dat/answer.dat";
    // Must precede the read below, which would otherwise take the file from the app folder set
    // before and not from the copy.
    rt::files::setAppDir(app.str());
    rt::Value all = rt::amf3::decode(rt::files::readApp("rdata/dat/answer.dat"));
    std::string garbled = all[4321].asText();
    // Records are four characters long, so record 5 starts at 20 and its third character is at 22.
    // An l or r becomes u and anything else becomes l, so the character always changes.
    garbled[4 * 5 + 2] = garbled[4 * 5 + 2] == 'l' || garbled[4 * 5 + 2] == 'r' ? 'u' : 'l';
    all[4321] = garbled;
    const rt::Bytes bytes = rt::amf3::encode(all);
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the run starts. It is still well-formed AMF3, which means only a check of the moves
    // themselves can find the damage.
    std::ofstream(answers, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    GameRun run(withLevelData(), "", app.str());
    run.h.wait(5000);
    EXPECT_TRUE(run.main->hasInstallFault());
    EXPECT_NE(faultText(run).find("answer.dat"), std::string::npos) << faultText(run);
    EXPECT_NE(faultText(run).find("puzzle 4321 record 5"), std::string::npos) << faultText(run);
    EXPECT_NE(run.screenSt(), "how_to");
    ASSERT_EQ(run.records("fault").size(), 1u);
    rt::files::setAppDir(SLIDEOUT_APPDIR);
}

TEST(Startup, UnreadableLevelDataShowsTheFile) {
    StartupServices s = StartupServices::standIns();
    // The hook throws straight into the start-up step that calls it. The expected result is a
    // message with the path and a splash that stays, not an exception leaving the loop.
    s.loadLevelData = [](StartupServices::Done) { throw rt::FileError("rdata/dat/moves.dat", "no such file"); };
    GameRun run(s);
    run.h.wait(5000);
    EXPECT_EQ(run.screenSt(), "splash");
    EXPECT_NE(faultText(run).find("rdata/dat/moves.dat"), std::string::npos) << faultText(run);
}

}  // namespace
