/*
 * Takes scores, solved counts and achievements through the states of a simulated games service:
 * signed out, signed in, failing, unsupported, and finally iOS. The two objects under test are
 * made once per process, so the states follow one another in a single test, each changing a switch
 * and clearing the log before checking which native calls were made.
 */
#include <gtest/gtest.h>

#include "runtime/sim/SimGames.h"
#include "services/Achievement.h"
#include "services/Ranking.h"
#include "tests/services/ServicesFixture.h"

namespace {

// Ranking and Achievement live for the whole process: they are made once, on Android.
class GamesTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        rt::sim::SimGames::instance().install();
    }
    void TearDown() override {
        rt::sim::SimGames::instance().uninstall();
        ServicesFixture::TearDown();
    }
    // Gives one string per native call: submitScore carries board and score, unlockAchievement its
    // id, and others such as createConnection just the name.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& r : logged("games.native")) {
            std::string c = r["call"].asText();
            if (c == "submitScore") c += " " + r["board"].asText() + " " + std::to_string(r["score"].asInt());
            if (c == "unlockAchievement") c += " " + r["id"].asText();
            out.push_back(c);
        }
        return out;
    }
    // Posts both totals and one badge, then runs the loop so that delayed answers are in the log
    // before the caller looks.
    void clearTotals(long long score, long long solved) {
        Ranking::instance().postScore(score);
        Ranking::instance().postSolved(solved);
        Achievement::instance().hasBadge(Achievement::REGISTERED_RANKING);
        settle();
    }
};

TEST_F(GamesTest, PostsOnlyWhileSignedInOnAndroidThenNeverOnIos) {
    rt::sim::SimGames::instance().signedIn = false;
    Achievement::hello();
    Ranking::instance();
    ASSERT_EQ(Ranking::instance().SCORE_BOARD.size(), 18u);
    ASSERT_EQ(Achievement::USE_HINT.size(), 18u);
    ASSERT_EQ(Achievement::levelMaps.size(), 10u);
    // This is a lookup by key: with ten entries, a position of 10 would be out of range.
    EXPECT_EQ(Achievement::levelMaps.at(10).size(), 18u);
    EXPECT_EQ(calls(), std::vector<std::string>{"createConnection"});  // the second one exists already

    // Signed out: dropped, nothing queued.
    rt::log::clearCapture();
    EXPECT_FALSE(Ranking::checkSignedIn());
    clearTotals(100, 1);
    EXPECT_TRUE(calls().empty());

    // Signed in: the then current totals and the achievements reached.
    rt::sim::SimGames::instance().signedIn = true;
    EXPECT_TRUE(Ranking::checkSignedIn());
    clearTotals(250, 2);
    Achievement::instance().hasBadge(Achievement::USE_HINT);
    // The totals 100 and 1 posted while signed out are absent. The last unlock is expected
    // although no loop step follows it, so it has to reach the service at once.
    EXPECT_EQ(calls(), (std::vector<std::string>{"submitScore " + Ranking::instance().SCORE_BOARD + " 250",
                                                 "submitScore " + Ranking::instance().SOLVED_BOARD + " 2",
                                                 "unlockAchievement " + Achievement::REGISTERED_RANKING,
                                                 "unlockAchievement " + Achievement::USE_HINT}));

    // A failing service is only logged.
    rt::sim::SimGames::instance().succeed = false;
    rt::log::clearCapture();
    clearTotals(300, 3);
    bool noticed = false;
    // Failures are logged under the kind "games", apart from the native calls that calls()
    // collects.
    for (const auto& r : logged("games"))
        if (r["level"].asText() == "SUBMIT_SCORE_ERROR") noticed = true;
    EXPECT_TRUE(noticed);

    // Unsupported device: nothing reaches the service.
    rt::sim::SimGames::instance().succeed = true;
    // The service is still signed in and succeeding again, so support is the one thing that can
    // stop these posts.
    rt::sim::SimGames::instance().supported = false;
    rt::log::clearCapture();
    clearTotals(400, 4);
    EXPECT_TRUE(calls().empty());

    // iOS: no call reaches a games service at all.
    rt::sim::SimGames::instance().supported = true;
    // Support is restored and the sign-in still holds, so the platform alone must stop the calls.
    // The objects were made on Android, which means the platform has to be checked per call and
    // not just at creation.
    useProfile("ios");
    rt::log::clearCapture();
    EXPECT_FALSE(Ranking::checkSignedIn());
    clearTotals(500, 5);
    Achievement::instance().hasBadge(Achievement::USE_HINT);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
