// The back key and leaving the app, as a player meets them: the game program run headless
// with a script, its log read back.
#include <gtest/gtest.h>

#include "tests/ads/GameProcess.h"

namespace {

using gameprocess::Game;
using gameprocess::GameRun;
using gameprocess::kToFirstHome;

bool isBack(const rt::Value& v) { return v["kind"].asText() == "app" && v["event"].asText() == "back"; }

TEST(LeavingTest, BackKeyOnTheHomeScreenQuitsAtOnceWhenNoExitAdCanShow) {
    struct Case {
        const char* name;
        const char* profile;
        const char* before;  // script lines before the start
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"Bead has no ad", "android", "", {"--ad-sim", "mopub.fail=1,bead.fail=1"}},
        {"offline", "android", "net off\n", {}},
        {"boot flag off", "ios", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        GameRun run =
            game.run(c.profile, std::string(c.before) + kToFirstHome + "wait 2000\nkey back\nwait 2000\n", c.options);
        ASSERT_EQ(run.code, 0) << run.out;
        int back = run.find(isBack);
        int quit = run.findText("\"kind\":\"app\",\"event\":\"quit\"");
        ASSERT_GE(back, 0);
        ASSERT_GE(quit, 0) << "the back key did not quit";
        EXPECT_EQ(run.log[std::size_t(quit)]["t"].asNumber(), run.log[std::size_t(back)]["t"].asNumber());
        EXPECT_LT(run.findText("\"instance\":\"exit\",\"shown\":true"), 0);
    }
}

TEST(LeavingTest, AfterTheStayAnswerToTheExitDialogNothingQuitsTheApp) {
    // The first home's full-screen ad is closed, the back key brings Bead's exit dialog, the
    // player stays (a tap, not a key).
    const std::string stayed = std::string(kToFirstHome) +
                               "wait 1500\nad close interstitial\nwait 500\n"
                               "key back\nwait 1000\ntap @beadExitStay\nwait 500\n";
    struct Case {
        const char* name;
        const char* then;
    };
    const Case cases[] = {
        {"leaving the app and coming back", "app deactivate\nwait 3000\napp activate\nwait 1000\n"},
        // Home again from the level list: the next full-screen ad comes, and is tapped through.
        {"the next full-screen ad, tapped",
         "tap @challengeButton\nwait 2000\nkey back\nwait 3000\n"
         "ad tap interstitial\nwait 3000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        GameRun run = game.run("android", stayed + c.then);
        ASSERT_EQ(run.code, 0) << run.out;
        int stay = run.findText("\"button\":\"stay\"");
        ASSERT_GE(stay, 0) << "no exit dialog answered";
        EXPECT_GE(run.findText("\"event\":\"exitClosed\"", stay), 0);
        EXPECT_FALSE(run.quit());
        EXPECT_EQ(run.screen(), "home");
    }
    Game game;
    GameRun tapped = game.run("android", stayed + cases[1].then);
    EXPECT_GE(tapped.findText("\"event\":\"mopubClicked\"", tapped.findText("\"button\":\"stay\"")), 0)
        << "the second ad was not tapped";
}

TEST(LeavingTest, BackKeyBetweenAModeTapAndItsListIsNotTheHomeScreens) {
    // iOS with the boot flag off: the home screen's back key would quit the app.
    for (const char* mode : {"@relaxButton", "@challengeButton"}) {
        SCOPED_TRACE(mode);
        Game game;
        GameRun run =
            game.run("ios", std::string(kToFirstHome) + "wait 1000\ntap " + mode + "\nwait 100\nkey back\nwait 3000\n");
        ASSERT_EQ(run.code, 0) << run.out;
        ASSERT_GE(run.find(isBack), 0);
        EXPECT_FALSE(run.quit());
        // The key stepped back from the level list that was coming up.
        EXPECT_EQ(run.screen(), "home");
    }
}

TEST(LeavingTest, BackKeyClosesTheDialogOnTopAndDoesNothingElse) {
    server_test::ServerProcess server;
    std::unique_ptr<httplib::Client> http = server.client();
    auto content = [&](const char* json) {
        auto r = server_test::postJson(*http, "/_admin/content", server_test::Json::parse(json));
        ASSERT_TRUE(r && r->status == 200);
    };
    // The relax tutorial's first puzzle cleared: the result screen asks for the notice or the
    // rating reminder a second later.
    const std::string toResult = std::string(kToFirstHome) +
                                 "wait 1000\ntap @relaxButton\nwait 1500\ntap 160 89\nwait 1500\n"
                                 "tap 160 86\nwait 1500\ntap 160 100\nwait 3500\n"
                                 "drag 110 250 270 250 700\nwait 3000\n";
    const std::string backKey = "dump\nkey back\nwait 1500\ndump\n";
    const std::vector<std::string> quietNetworks = {"--ad-sim", "mopub.fail=1,bead.fail=1", "--ad-seed"};
    auto seeded = [&](const char* seed) {
        std::vector<std::string> o = quietNetworks;
        o.push_back(seed);
        return o;
    };
    struct Case {
        const char* name;
        bool newerVersion;
        std::string script;
        std::vector<std::string> options;
        const char* dialog;  // its name in the dump
        const char* screen;  // where the player still is
    };
    const Case cases[] = {
        {"version-up dialog",
         true,
         std::string(kToFirstHome) + "wait 1000\n" + backKey,
         {},
         "\"updateDialog\"",
         "home"},
        {"notice dialog", false, toResult + backKey, seeded("1"), "\"localNotifSprite\"", "result"},
        {"rating reminder", false, toResult + backKey, seeded("2"), "\"reminder\"", "result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        content(c.newerVersion ? R"({"version":{"versionCode":110,"versionName":"1.1.0"}})"
                               : R"({"version":{"versionCode":100,"versionName":"1.0.0"}})");
        Game game(server.port());
        GameRun run = game.run("android", c.script, c.options);
        ASSERT_EQ(run.code, 0) << run.out;
        std::vector<std::string> dumps = run.dumps();
        ASSERT_EQ(dumps.size(), 2u) << run.out;
        EXPECT_NE(dumps[0].find(c.dialog), std::string::npos) << "the dialog was not up";
        EXPECT_EQ(dumps[1].find(c.dialog), std::string::npos) << "the back key left it up";
        int back = run.find(isBack);
        ASSERT_GE(back, 0);
        // The same press brought no exit ad, no step back and no other ad.
        EXPECT_LT(run.findText("\"call\":\"ShowAd\"", back), 0);
        EXPECT_LT(run.findText("\"event\":\"request\",\"adtype\":\"EXIT\"", back), 0);
        EXPECT_LT(run.findText("\"page\":\"/HOME\"", back), 0);
        EXPECT_FALSE(run.quit());
        EXPECT_EQ(run.screen(), c.screen);
    }
}

}  // namespace
