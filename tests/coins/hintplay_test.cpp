// The hint bought in the game scene, end to end against the maker-services program: coins
// earned by clearing puzzles pay for a hint, the guide's arrows lead to the clear, and the
// wallet's log shows the charge, the upload and the service's balance. With one coin too
// few the shortage dialog closes back to the board without a guide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coins/Hint.h"
#include "coins/PointObj.h"
#include "coins/Warning.h"
#include "core/Guide.h"
#include "shell/Answer.h"
#include "tests/coins/PointService.h"
#include "tests/shell/GamePlay.h"

using coins_test::run;
using coins_test::ServiceProcess;
using coins_test::settle;
using rt::Value;

namespace {

// Plays the game scene with a wallet whose starting grant is set per test. options() must be built
// before the game: it patches the service's content first, and its before hook then empties the
// wallet state, redirects the network and loads the wallet. The tests act by taps and drags and
// check the outcome from PointObj's balance, the service's ledger and the game's coin records.
class HintPlayTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The wallet and the connect redirects are static state, so they would carry over into the
        // next test.
        PointObj::reset();
        rt::net::clearConnectTo();
    }

    // The service grants `grant` coins to a new player; the game starts with the wallet
    // loaded for that player.
    gameplay::Options options(int grant) {
        // The whole menu list is read, changed in one entry and sent back, so the hint keeps its
        // price and the stars their amounts.
        Value menus = service_.get("/_admin/content")["response"]["point"]["menus"];
        for (Value& m : menus.array())
            if (m["menu_id"].asText() == "initial") m["add_point"] = grant;
        service_.patchContent(Value(rt::Record{{"point", Value(rt::Record{{"menus", menus}})}}));

        gameplay::Options o;
        o.tutorialDone = true;
        o.before = [this] {
            PointObj::reset();
            rt::net::addConnectTo("*.maker.test", service_.address());
            Static::accountingXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-accounting-en.xml"));
            GameStorage::instance().setUid("hint-player");
            PointObj wallet;
            wallet.load();
            // Waits for the reply while the local wallet still exists; the balance stays readable
            // afterwards through PointObj's static methods.
            settle();
        };
        return o;
    }

    static void tapCentre(gameplay::GamePlay& g, const rt::DisplayObject* o) {
        ASSERT_NE(o, nullptr);
        rt::Rect r = o->getBounds(nullptr);
        g.h.tap(r.x + r.width / 2, r.y + r.height / 2);
        g.h.frames(2);
    }

    std::vector<Value> coinRecords(const gameplay::GamePlay& g, const std::string& op) const {
        std::vector<Value> out;
        for (const Value& r : g.records("coins"))
            if (r["op"].asText() == op) out.push_back(r);
        return out;
    }

    ServiceProcess service_;
};

TEST_F(HintPlayTest, CoinsFromClearsBuyAHintWhoseArrowsLeadToTheClear) {
    // 24 coins and two clears with three stars each make 24 + 3 + 3 = 30, exactly the hint's
    // price.
    gameplay::GamePlay g(options(24));
    ASSERT_EQ(PointObj::getPoint(), 24);
    ScriptedPlay play(*g.main, g.h.stage());
    for (int level : {4, 5}) {
        ScriptedPlay::Result r = play.play(level);
        ASSERT_TRUE(r.ok()) << "level " << level << ": " << r.error;
    }
    ASSERT_EQ(PointObj::getPoint(), 30) << "three stars twice";

    const int level = 6;
    GameScene* game = g.enter(level);
    ASSERT_NE(game, nullptr);
    g.ready();
    tapCentre(g, g.control("autoBtn"));
    Hint* hint = game->hint();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(PopWindow::caption(hint->okBtn())->text(), "Release at 30 coins");
    EXPECT_EQ(hint->coinState()->text(), "My coins:30");
    tapCentre(g, hint->okBtn());
    EXPECT_EQ(game->hint(), nullptr);
    EXPECT_EQ(PointObj::getPoint(), 0);
    EXPECT_TRUE(g.main->isAutoMode);

    // Follow the arrows: each step moves the block that carries the arrow its way.
    Answer* answer = game->answer();
    ASSERT_NE(answer, nullptr);
    const std::vector<AnsPair> steps = createAnsPair(g.lm().answerOf(level), g.lm().minMovesOf(level));
    // The bound is <= because the listed steps may be followed by one more pass, the Final phase
    // that takes the block out.
    for (int step = 0; !game->cleared() && step <= int(steps.size()); ++step) {
        ASSERT_TRUE(play.waitUntil([&] { return answer->arrowBlock() && game->acceptsPress(); }, 5000))
            << "no arrow at step " << step;
        Block* block = answer->arrowBlock();
        const Guide::DemoObj& shown = answer->demoObj();
        int dc = 0, dr = 0;
        if (answer->guide().phase() == Guide::Phase::Final) {
            // The final drag is worked out from the block's present column c as EXIT_COLUMN - 1 -
            // c, not from the shown distance.
            dc = EXIT_COLUMN - 1 - columnAt(block->x());
        } else {
            ASSERT_LT(step, int(steps.size()));
            EXPECT_EQ(shown.block_id, steps[step].blockId) << "step " << step;
            const int d = shown.distance;
            // Turns the direction letter into signed cells: l with distance 2 gives dc = -2 and dr
            // = 0, d with distance 1 gives dc = 0 and dr = 1.
            dc = shown.direction == "l" ? -d : shown.direction == "r" ? d : 0;
            dr = shown.direction == "u" ? -d : shown.direction == "d" ? d : 0;
        }
        ASSERT_EQ(answer->arrowDirection(), shown.direction);
        ASSERT_TRUE(play.dragBy(*game, *block, dc, dr)) << "step " << step;
    }
    ASSERT_TRUE(game->cleared());
    EXPECT_EQ(game->movementNum, g.lm().minMovesOf(level));
    // The hint left 0 coins, and a clear in the minimum number of moves adds 3.
    EXPECT_EQ(PointObj::getPoint(), 3);

    // One second past the client's 60-second upload timer.
    run(61000);
    Value ledger = service_.ledger("hint-player");
    EXPECT_EQ(ledger["point"].asInt(), 3);
    // Four logs: the stars of levels 4, 5 and 6, and the hint bought before the last of them.
    EXPECT_EQ(ledger["count"].asInt(), 4);
    EXPECT_EQ(PointObj::getPoint(), 3);

    std::vector<Value> charges = coinRecords(g, "charge");
    ASSERT_EQ(charges.size(), 4u);
    // Index 2 is the hint, after two star charges; its record holds the balance left, 30 - 30 = 0.
    EXPECT_EQ(charges[2]["menu_id"].asText(), "use_hint");
    EXPECT_EQ(charges[2]["point"].asInt(), 0);
    EXPECT_FALSE(coinRecords(g, "upload").empty());
    std::vector<Value> uploaded = coinRecords(g, "uploaded");
    ASSERT_FALSE(uploaded.empty());
    EXPECT_EQ(uploaded.back()["servicePoint"].asInt(), 3);
    EXPECT_TRUE(uploaded.back()["applied"].asBool());
}

TEST_F(HintPlayTest, OneCoinShortClosesBackToTheBoardWithoutAGuide) {
    // One coin below the hint's price of 30.
    gameplay::GamePlay g(options(29));
    GameScene* game = g.enter(4);
    ASSERT_NE(game, nullptr);
    g.ready();
    tapCentre(g, g.control("autoBtn"));
    Hint* hint = game->hint();
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(game->blockContainer()->visibleOnStage()) << "the board is off while the dialog is up";
    tapCentre(g, hint->okBtn());

    ASSERT_NE(hint->warning, nullptr);
    EXPECT_EQ(hint->warning->title()->text(), "Coins shortage");
    EXPECT_EQ(hint->warning->coinState()->text(), "My coins:29");
    // Cancel closes the warning and the hint together, so the hint pointer is not used past this
    // tap.
    tapCentre(g, hint->warning->cancelBtn());

    EXPECT_EQ(game->hint(), nullptr);
    EXPECT_TRUE(game->blockContainer()->visibleOnStage());
    // Leaves time for a guide that would start late to show itself.
    g.h.wait(3000);
    EXPECT_FALSE(game->answer()->isOn());
    EXPECT_EQ(game->answer()->arrowBlock(), nullptr);
    EXPECT_FALSE(g.main->isAutoMode);
    EXPECT_EQ(PointObj::getPoint(), 29);
    EXPECT_TRUE(coinRecords(g, "charge").empty());
    EXPECT_FALSE(GameStorage::instance().useHint());
}

}  // namespace
