// Ads never cover a control or take a tap meant for the game, as a player meets them: the
// game program run headless with a script, its dumps and its log read back.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "tests/ads/GameProcess.h"

namespace {

using gameprocess::Game;
using gameprocess::GameRun;
using gameprocess::kToFirstHome;

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    bool overlaps(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x << ", " << b.y << " " << b.w << " x " << b.h << ")";
}

// The stage rectangle of the first shown object of that name inside an object named `within`,
// read from a dump (two spaces of indent a level, positions relative to the parent).
std::optional<Box> findIn(const std::string& dump, const std::string& within, const std::string& name) {
    static const std::regex line(R"re(^( *)\S+ "([^"]*)" x=(\S+) y=(\S+) w=(\S+) h=(\S+) visible=(\w+))re");
    struct Level {
        std::string name;
        double x, y;
        bool shown;
    };
    std::vector<Level> chain;
    std::istringstream in(dump);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        std::size_t depth = m[1].length() / 2;
        chain.resize(std::min(chain.size(), depth));
        double px = chain.empty() ? 0 : chain.back().x, py = chain.empty() ? 0 : chain.back().y;
        bool parentShown = chain.empty() || chain.back().shown;
        Level level{m[2], px + std::stod(m[3]), py + std::stod(m[4]), parentShown && m[7] == "true"};
        chain.push_back(level);
        bool inside = std::any_of(chain.begin(), chain.end() - 1, [&](const Level& l) { return l.name == within; });
        if (level.name == name && level.shown && (within.empty() || inside))
            return Box{level.x, level.y, std::stod(m[5]), std::stod(m[6])};
    }
    return std::nullopt;
}

class OverControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No version-up dialog: the first home asks for its ads at once.
        auto r =
            server_test::postJson(*http_, "/_admin/content",
                                  server_test::Json::parse(R"({"version":{"versionCode":100,"versionName":"1.0.0"}})"));
        ASSERT_TRUE(r && r->status == 200);
    }
    server_test::ServerProcess server_;
    std::unique_ptr<httplib::Client> http_ = server_.client();
};

TEST_F(OverControlsTest, BannerCoversNoButtonAndNoTitle) {
    // The first home's full-screen ad is closed; then the relax tutorial's first puzzle.
    const std::string script = std::string(kToFirstHome) +
                               "wait 1500\nad close interstitial\nwait 500\ndump\n"
                               "tap @relaxButton\nwait 1500\ndump\ntap 160 89\nwait 1500\ntap 160 86\nwait 1500\n"
                               "tap 160 100\nwait 3000\ndump\n"
                               "tap @backtoLevelsBtn\nwait 1500\n"
                               // Back in the puzzle list: the puzzle again, cleared this time.
                               "tap 160 100\nwait 3500\ndrag 110 250 270 250 700\nwait 900\ndump\n";
    for (const char* profile : {"android", "ios", "ipad"}) {
        SCOPED_TRACE(profile);
        Game game(server_.port());
        GameRun run = game.run(profile, script);
        ASSERT_EQ(run.code, 0) << run.out;
        std::vector<std::string> dumps = run.dumps();
        ASSERT_EQ(dumps.size(), 4u) << run.out;
        const struct {
            const std::string& dump;
            const char* screen;
            std::vector<const char*> names;
        } screens[] = {{dumps[0], "home", {"logo", "gameTitle"}},
                       {dumps[1], "selectionScene", {"stageSelect"}},
                       {dumps[2], "gameScene", {"backtoLevelsBtn", "mute_mc", "levelNumTxt"}},
                       {dumps[3], "resultScreen", {"clearTxt", "levelTxt"}}};
        for (const auto& s : screens) {
            std::optional<Box> banner = findIn(s.dump, "", "mopubBanner");
            ASSERT_TRUE(banner) << s.screen << ": no banner\n" << s.dump;
            for (const char* name : s.names) {
                std::optional<Box> control = findIn(s.dump, s.screen, name);
                ASSERT_TRUE(control) << s.screen << ": no " << name;
                EXPECT_FALSE(control->overlaps(*banner))
                    << s.screen << ": " << name << " " << *control << " under the banner " << *banner;
            }
        }
        // The back button's tap was the game's, not a banner click.
        EXPECT_LT(run.findText("\"event\":\"mopubClicked\""), 0);
        EXPECT_GE(run.findText("\"value\":\"selectQ\",\"from\":\"game\""), 0);
        EXPECT_EQ(run.screen(), "result");
    }
}

TEST_F(OverControlsTest, BackFlipWallNeverComesOverTheListThePlayerWentOnTo) {
    // Closing the version-up dialog asks for the back flip wall; its first list request is
    // dropped, and the player goes on to the level list before the next wall is due.
    auto r =
        server_test::postJson(*http_, "/_admin/content",
                              server_test::Json::parse(R"({"version":{"versionCode":110,"versionName":"1.1.0"}})"));
    ASSERT_TRUE(r && r->status == 200);
    r = server_test::postJson(*http_, "/_admin/fault",
                              server_test::Json::parse(R"({"path":"/bfad/v1/get","mode":"drop","count":1})"));
    ASSERT_TRUE(r && r->status == 200);
    Game game(server_.port());
    GameRun run = game.run("android",
                           std::string(kToFirstHome) +
                               "wait 1000\ntap @cancelBtn\nwait 1800\ntap @challengeButton\n"
                               "wait 30000\ndump\n",
                           {"--ad-sim", "mopub.fail=1,bead.fail=1"});
    ASSERT_EQ(run.code, 0) << run.out;
    ASSERT_GE(run.findText("\"wall\":\"backflip\""), 0) << "no back flip wall was tried";
    EXPECT_LT(run.findText("\"event\":\"offWebView\""), 0);
    EXPECT_EQ(run.out.find("\"backflip\""), std::string::npos);
    EXPECT_EQ(run.screen(), "selectEasy");
    auto asked =
        server_test::bodyJson(http_->Get("/_admin/requests?limit=100&path=/bfad/v1/get"))["response"]["requests"];
    EXPECT_EQ(asked.size(), 1u);
}

TEST(AdArrivalTest, HomeScreensAdDoesNotFollowThePlayerOntoTheList) {
    // The player taps Challenge before the first home's back ad is due.
    Game game;
    GameRun run = game.run("android", std::string(kToFirstHome) + "wait 300\ntap @challengeButton\nwait 3000\n");
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_GE(run.findText("\"event\":\"request\",\"adtype\":\"BACK\""), 0);
    EXPECT_LT(run.findText("\"object\":\"interstitial\",\"call\":\"show\""), 0);
    EXPECT_EQ(run.screen(), "selectEasy");
}

TEST(AdArrivalTest, FullScreenAdTakesNoTapInItsFirstHalfSecondNorOneBegunBeforeIt) {
    // The first home asks for its back ad at once; it is up 600 ms later, over the Relax button.
    struct Case {
        const char* name;
        const char* finger;  // from the moment the home screen is built
        bool adClicked;
    };
    const Case cases[] = {
        {"a tap 100 ms after the ad came up", "wait 700\ntap @relaxButton\n", false},
        {"a press begun before the ad came up", "wait 500\ndrag 160 288 161 288 200\n", false},
        {"a press begun before, held long", "wait 500\ndrag 160 288 161 288 900\n", false},
        {"a tap once the ad has been up half a second", "wait 1150\ntap @relaxButton\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        GameRun run = game.run("android", std::string(kToFirstHome) + c.finger + "wait 3000\n");
        ASSERT_EQ(run.code, 0) << run.out;
        int shown = run.findText("\"object\":\"interstitial\",\"call\":\"show\"");
        ASSERT_GE(shown, 0) << "no full-screen ad came up";
        EXPECT_EQ(run.findText("\"event\":\"mopubClicked\"") >= 0, c.adClicked);
        // The refused tap did not reach the Relax button underneath either.
        EXPECT_EQ(run.screen(), "home");
    }
}

}  // namespace
