// A locked challenge puzzle opened with coins from the puzzle list: the offer's texts, OK
// with enough coins charging once and drawing the entry open for good, too few coins
// showing the shortage dialog, and cancel or the back key changing nothing.
#include <gtest/gtest.h>

#include <string>

#include "coins/PointObj.h"
#include "coins/PopCoinWindow.h"
#include "coins/ReleaseStage.h"
#include "coins/Warning.h"
#include "core/GameStorage.h"
#include "core/LevelManager.h"
#include "runtime/HttpFake.h"
#include "runtime/Json.h"
#include "runtime/Store.h"
#include "shell/base/BulkLoad.h"
#include "shell/MainController.h"
#include "tests/shell/ScreenRun.h"

namespace {

using screentest::ScreenRun;

// Takes null as well: dynamic_cast of a null pointer gives null, so a missing field shows up as
// the marker text in a failed comparison instead of a crash.
std::string text(const rt::DisplayObject* o) {
    auto* t = dynamic_cast<const rt::TextField*>(o);
    return t ? t->text() : "<no text field>";
}

class UnlockTest : public ::testing::Test {
protected:
    // The readers, the transport and the point state are static and outlive a test. They are
    // cleared while r_ and fake_ still exist, since members are destroyed only after TearDown().
    void TearDown() override {
        PointObj::reset();
        GameStorage::pointReader = nullptr;
        GameStorage::pointPoster = nullptr;
        rt::http::setTransport(nullptr);
    }

    // The puzzle list of challenge level 1, group 0, with a wallet holding `point` coins.
    void open(int point) {
        // The routes must be in place before wallet.load(), because the balance comes from the
        // faked reply; the wait gives that reply time to arrive.
        fake_ = rt::FakeHttpTransport::install();
        fake_->route("http://api.maker.test/point/getConsumeMenus", 200,
                     R"({"meta":{"status":200,"msg":""},"response":{"menus":)" +
                         rt::json::stringify(PointObj::defaultMenu()) + R"(,"point":)" + std::to_string(point) +
                         R"(,"pointVersion":1}})");
        // The charge log is answered with 503, so a charge stays in pendingLogs(), where the tests
        // can count it.
        fake_->route("http://api.maker.test/point/addConsumeLog", 503, "");
        PointObj::reset();
        // The second test calls open() once per case, so stored point data is cleared here as well
        // and one case's log cannot be counted in the next.
        rt::Store::open(PointUtil::SO_NAME).clear();
        GameStorage::instance().setUid("unlock-player");
        PointObj wallet;
        wallet.load();
        r_.h().wait(50);
        // A failed ASSERT returns from open() only, not from the test that called it.
        ASSERT_EQ(PointObj::getPoint(), point);
        r_.toPuzzleList("challengeButton", 1, 0);
        ASSERT_EQ(r_.selection()->entryLabels()[kEntry], "Puzzle9");
        // The same number indexes isUnlockArray() and is what selectedLevel holds once the puzzle
        // has started.
        id_ = LevelManager::instance().get_id("c", 1, 0, kEntry);
    }

    // Draws kEntry first and reads the lock from selectLevel() right after, so the answer reflects
    // the present state of that entry. The selection scene must exist, as it is dereferenced.
    bool locked() {
        SelectionScene& s = *r_.selection();
        s.drawPuzzleEntry(kEntry);
        return s.selectLevel()->getChildByName("lockMc")->visible();
    }
    // Taps the middle of the object's bounds, so the tap goes through the screen and not straight
    // to a handler: bounds at 100, 40 of 60 x 20 are tapped at 130, 50. The frame after it lets
    // the result take effect.
    void tap(const rt::DisplayObject* o) {
        ASSERT_NE(o, nullptr);
        rt::Rect b = o->getBounds(nullptr);
        r_.h().tap(b.x + b.width / 2, b.y + b.height / 2);
        r_.h().frames(1);
    }
    std::size_t pendingLogs() const { return PointObj::pointUtil->pendingLogs().size(); }

    // Zero-based, so this is the fourth entry of the list, the one labelled Puzzle9.
    static constexpr int kEntry = 3;
    ScreenRun r_;
    std::shared_ptr<rt::FakeHttpTransport> fake_;
    // Stays -1 until open() has reached the list; it must not be used as an index before that.
    int id_ = -1;
};

TEST_F(UnlockTest, TheOfferShowsItsTextsAndOkChargesOnceAndOpensThePuzzle) {
    open(60);
    ASSERT_TRUE(locked());
    const int clicks = r_.clicks();
    ASSERT_TRUE(r_.tapEntry(kEntry));
    ReleaseStage* offer = r_.selection()->releaseStage();
    ASSERT_NE(offer, nullptr) << "a locked tap offers the unlock";
    EXPECT_EQ(r_.clicks(), clicks + 1);
    EXPECT_EQ(r_.screenSt(), "selectQ");
    EXPECT_EQ(offer->WASTE_COIN, 50);
    EXPECT_EQ(text(offer->title()), "Puzzle select");
    EXPECT_EQ(text(offer->coinState()), "My Coins:60");
    EXPECT_EQ(text(PopWindow::caption(offer->okBtn())), "Release in 50Coins");
    EXPECT_NE(r_.h().find("okBtn"), nullptr) << "on screen";

    // What coins buy, from the offer's coin button; its close leaves the offer as it was.
    BulkLoad::instance().initBulkLoad();
    r_.h().wait(200);
    EXPECT_EQ(text(PopWindow::caption(offer->coinBtn())), "What is a Coin?");
    tap(offer->coinBtn());
    // The shared pointer keeps the popup alive after its close, so its parent can still be looked
    // at below.
    std::shared_ptr<PopCoinWindow> popup = offer->popCoinWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(text(popup->findByName("des1_message2")), "Play a puzzle not yet reached\n50 coins");
    tap(popup->findByName("cancelBtn"));
    EXPECT_EQ(popup->parent(), nullptr);
    // Compares the pointer itself: it must be the same offer, not a new one in its place.
    ASSERT_EQ(r_.selection()->releaseStage(), offer);

    // A double tap on OK.
    rt::Rect ok = offer->okBtn()->getBounds(nullptr);
    // Both taps use bounds read beforehand, because the first may already take the offer down. The
    // fixture's tap() is not used, as it would add a frame between the two.
    r_.h().tap(ok.x + ok.width / 2, ok.y + ok.height / 2);
    r_.h().tap(ok.x + ok.width / 2, ok.y + ok.height / 2);
    r_.h().wait(100);
    EXPECT_EQ(r_.selection()->releaseStage(), nullptr);
    // 60 less the price of 50 leaves 10, and the single pending log shows that the second tap
    // added no charge.
    EXPECT_EQ(PointObj::getPoint(), 10);
    EXPECT_EQ(pendingLogs(), 1u) << "charged once";
    EXPECT_EQ(PointObj::pointUtil->pendingLogs()[0]["menu_id"].asText(), "unlock_stage");
    EXPECT_FALSE(locked());
    EXPECT_TRUE(GameStorage::instance().isUnlockArray()[std::size_t(id_)]) << "stored";

    // The list shows the entry open, and a tap on it, once the double tap has passed, starts the puzzle.
    r_.h().wait(400);
    ASSERT_TRUE(r_.tapEntry(kEntry));
    EXPECT_EQ(r_.run.main->sceneId(), SceneId::Game);
    EXPECT_EQ(r_.run.main->selectedLevel, id_);
}

TEST_F(UnlockTest, TooFewCoinsShowTheShortageAndCancelOrBackChangeNothing) {
    struct Case {
        const char* name;
        int balance;
        const char* end;  // "ok", "cancel" or "back"
        bool shortage;
    };
    // 49 is the largest balance that cannot pay 50. 80 could pay, so there an unchanged balance is
    // due to the cancel or the back key alone.
    const Case cases[] = {
        {"one coin short", 49, "ok", true},
        {"cancel", 80, "cancel", false},
        {"back key", 80, "back", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, the selection scene of the case before is still up; the run
        // goes back to the top so that open() can walk to the list again.
        if (r_.run.main->selectionScene()) {
            r_.h().tapNamed("stageGoTopBtn");
            r_.h().wait(300);
        }
        open(c.balance);
        ASSERT_TRUE(r_.tapEntry(kEntry));
        ReleaseStage* offer = r_.selection()->releaseStage();
        ASSERT_NE(offer, nullptr);
        if (std::string(c.end) == "back") {
            // The back key has no object on the screen to tap, so its event is sent from the key
            // source.
            r_.run.main->services().keyBackSource().dispatchEvent("keyBack");
            r_.h().frames(1);
            EXPECT_EQ(r_.screenSt(), "selectQ") << "the back key only closes the offer";
            EXPECT_NE(r_.selection()->scrollPanLevelId(), nullptr);
        } else {
            tap(std::string(c.end) == "ok" ? offer->okBtn() : offer->cancelBtn());
        }
        if (c.shortage) {
            // The shortage dialog belongs to the offer, which stays up behind it until the dialog
            // is closed.
            ASSERT_NE(offer->warning, nullptr);
            Warning& w = *offer->warning;
            EXPECT_EQ(text(w.title()), "Coins shortage");
            EXPECT_EQ(text(w.coinState()), "My coins:" + std::to_string(c.balance));
            EXPECT_FALSE(w.okBtn()->visible());
            EXPECT_NE(r_.selection()->releaseStage(), nullptr) << "waits for the shortage dialog";
            // Closing the dialog ends the offer too, so neither w nor offer is used after this
            // tap.
            tap(w.cancelBtn());
        }
        r_.h().wait(400);
        EXPECT_EQ(r_.selection()->releaseStage(), nullptr);
        EXPECT_EQ(PointObj::getPoint(), c.balance);
        EXPECT_EQ(pendingLogs(), 0u);
        EXPECT_TRUE(locked());
        EXPECT_FALSE(GameStorage::instance().isUnlockArray()[std::size_t(id_)]);
        // A new offer proves by behaviour that the entry is still locked. The back key then closes
        // it, so the next case does not start with an offer open.
        ASSERT_TRUE(r_.tapEntry(kEntry));
        EXPECT_NE(r_.selection()->releaseStage(), nullptr) << "offered again";
        r_.run.main->services().keyBackSource().dispatchEvent("keyBack");
        r_.h().frames(1);
    }
}

}  // namespace
