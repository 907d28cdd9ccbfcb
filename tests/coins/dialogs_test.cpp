// The coin dialogs on a headless stage: the base's rules, the hint dialog's texts and its
// endings by balance, one tap only, the shortage dialog and the coin explanation popup.
// The wallet answers from the scripted transport with the balance each case needs.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "coins/Hint.h"
#include "coins/PointObj.h"
#include "coins/PopCoinWindow.h"
#include "coins/PopWindow.h"
#include "coins/Warning.h"
#include "core/GameStorage.h"
#include "runtime/Device.h"
#include "runtime/Files.h"
#include "runtime/Harness.h"
#include "runtime/HttpFake.h"
#include "runtime/Json.h"
#include "runtime/sim/SimServices.h"
#include "runtime/Xml.h"
#include "shell/base/BulkLoad.h"
#include "shell/base/Static.h"
#include "tests/coins/PointService.h"

using rt::Value;

namespace {

// The cast gives null for a missing object as well as for one of another type, so a failed lookup
// shows up as a text mismatch and not as a crash.
std::string text(const rt::DisplayObject* o) {
    auto* t = dynamic_cast<const rt::TextField*>(o);
    return t ? t->text() : "<no text field>";
}

// A dialog of the base alone, recording which button it heard.
class Recorder : public PopWindow {
public:
    Recorder() : PopWindow("Recorder") {}
    void btnClick(const std::string& id) override { heard.push_back(id); }
    // Overridden with nothing because the base's own setText throws.
    void setText() override {}
    std::vector<std::string> heard;
};

// Overrides nothing.
class Bare : public PopWindow {
public:
    Bare() : PopWindow("Bare") {}
};

// Joins a headless stage to a wallet fed by the fake transport. A test calls wallet() first and
// openHint() second, because the dialog shows the balance; it then taps, and reads the outcome
// from endings_, the harness log and the static PointObj state.
class CoinDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLanguage("en");
        rt::sim::installServiceSims();
        fake_ = rt::FakeHttpTransport::install();
        fake_->route("http://api.maker.test/point/addConsumeLog", 200,
                     R"({"meta":{"status":200,"msg":""},"response":{"point":0,"pointVersion":1}})");
        Static::accountingXml = rt::XmlDoc::parse(rt::files::readAppText("xml/and-accounting-en.xml"));
        BulkLoad::instance().initBulkLoad();
        h_.wait(200);
        // PointObj keeps its wallet in static state, so an earlier one is dropped before this
        // test's user id is set.
        PointObj::reset();
        GameStorage::instance().setUid("dialog-user");
        GameStorage::instance().setUseHint(false);
    }
    void TearDown() override {
        // Wallet, transport and device profile are global and would otherwise carry over into the
        // next test.
        PointObj::reset();
        rt::http::setTransport(nullptr);
        setLanguage("en");
    }

    static void setLanguage(const std::string& code) {
        // Starts from a fresh android profile each time, so nothing but the language differs
        // between calls.
        rt::DeviceProfile p = rt::device::profileFor("android");
        p.language = code;
        rt::device::setProfile(p);
    }

    // A loaded wallet holding `point` coins.
    void wallet(int point) {
        // A later call routes the same address to a new reply, which is how one test can go
        // through several balances.
        fake_->route("http://api.maker.test/point/getConsumeMenus", 200,
                     R"({"meta":{"status":200,"msg":""},"response":{"menus":)" +
                         rt::json::stringify(PointObj::defaultMenu()) + R"(,"point":)" + std::to_string(point) +
                         R"(,"pointVersion":1}})");
        // The local object only starts the load. The balance stays readable through PointObj's
        // static functions after it is destroyed.
        PointObj w;
        w.load();
        h_.wait(50);
        // A fatal assertion in a helper leaves only the helper; the calling test goes on.
        ASSERT_EQ(PointObj::getPoint(), point);
    }

    // The dialog on the stage, with its endings counted.
    std::shared_ptr<Hint> openHint() {
        auto hint = std::make_shared<Hint>();
        hint->addEventListener(rt::ev::COMPLETE, [this](rt::Event&) { endings_.push_back("complete"); });
        hint->addEventListener(rt::ev::CLOSE, [this](rt::Event&) { endings_.push_back("close"); });
        h_.stage().addChild(hint);
        h_.frames(1);
        return hint;
    }

    // Taps the screen position and not the object: the centre of its bounds, so x 100 and width 40
    // give 120. Whatever lies on top there receives the tap, which the tests with covered buttons
    // rely on.
    void tap(const rt::DisplayObject* o) {
        ASSERT_NE(o, nullptr);
        rt::Rect r = o->getBounds(nullptr);
        h_.tap(r.x + r.width / 2, r.y + r.height / 2);
        h_.frames(1);
    }

    // The log spans the whole test, so the result is cumulative; a test that repeats an action has
    // to compare with the count taken before it.
    std::vector<Value> usageEvents(const std::string& event) const {
        std::vector<Value> out;
        for (const auto& line : h_.logLines()) {
            Value v = rt::json::parse(line);
            if (v["kind"].asText() == "analytics.usage" && v["event"].asText() == event) out.push_back(v);
        }
        return out;
    }

    // A running total of sound records whose name contains "click", to be read before and after a
    // tap.
    int clicks() const {
        int n = 0;
        for (const auto& line : h_.logLines()) {
            Value v = rt::json::parse(line);
            if (v["kind"].asText() == "sound" && v["name"].asText().find("click") != std::string::npos) ++n;
        }
        return n;
    }

    static rt::HarnessOptions options() {
        rt::HarnessOptions o;
        o.appDir = SLIDEOUT_APPDIR;
        return o;
    }

    // Built before SetUp runs, since SetUp already reads app files and waits on the harness.
    rt::Harness h_{options()};
    std::shared_ptr<rt::FakeHttpTransport> fake_;
    // Endings in the order they were heard; comparing the whole list also catches a second,
    // unwanted one.
    std::vector<std::string> endings_;
};

TEST_F(CoinDialogTest, BaseRefusesToBeMadeAsItselfAndDemandsItsOperations) {
    // The constructor without a name throws. FAIL() returns from the test and throws nothing, so
    // the catch cannot swallow it. The messages are compared letter by letter and must change
    // together with PopWindow.
    try {
        PopWindow p;
        FAIL() << "made";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "this class is abstract class");
    }
    // Given a name, the base can be constructed; its two operations throw only when called.
    Bare bare;
    try {
        bare.btnClick(PopWindow::OK_ID);
        FAIL() << "btnClick";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "shold override btnClick method");
    }
    try {
        bare.setText();
        FAIL() << "setText";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "shold override setText method");
    }
}

TEST_F(CoinDialogTest, BaseArmsOkAndCancelWithTheirIdsUntilRemoveButton) {
    auto d = std::make_shared<Recorder>();
    h_.stage().addChild(d);
    EXPECT_FALSE(d->coinBtn()->visible());
    tap(d->okBtn());
    tap(d->cancelBtn());
    EXPECT_EQ(d->heard, (std::vector<std::string>{"ok", "cancel"}));
    // Disarms both buttons but leaves them in place: the taps still find them, and the count stays
    // at 2.
    d->removeButton();
    tap(d->okBtn());
    tap(d->cancelBtn());
    EXPECT_EQ(d->heard.size(), 2u);
    d->hideOkBtn();
    EXPECT_FALSE(d->okBtn()->visible());
}

TEST_F(CoinDialogTest, HintShowsItsTextsAndTheBalance) {
    wallet(30);
    auto hint = openHint();
    // Two different values are 30 here: the cost, shown on the OK button, and the balance, shown
    // in the coin line.
    EXPECT_EQ(hint->WASTE_COIN, 30);
    EXPECT_EQ(text(hint->title()), "Hint");
    EXPECT_EQ(text(hint->message()), Static::accountingXml.text("hint/message"));
    EXPECT_EQ(text(hint->coinState()), "My coins:30");
    EXPECT_EQ(text(PopWindow::caption(hint->okBtn())), "Release at 30 coins");
    EXPECT_TRUE(hint->coinBtn()->visible());
    EXPECT_EQ(text(PopWindow::caption(hint->coinBtn())), "What is a Coin?");
    EXPECT_FALSE(hint->coinState()->selectable());
}

TEST_F(CoinDialogTest, HintEndsByBalanceAndButton) {
    struct Case {
        const char* name;
        int balance;
        bool ok;  // OK, else cancel
        std::string ending;
        int balanceAfter;
        bool shortage;
    };
    // With a cost of 30, a balance of 30 leaves 0 and 45 leaves 15, while 29 opens the shortage
    // dialog and spends nothing. Cancel keeps all 45.
    std::vector<Case> cases = {
        {"exactly the cost", 30, true, "complete", 0, false},
        {"more than the cost", 45, true, "complete", 15, false},
        {"one coin short", 29, true, "close", 29, true},
        {"cancel", 45, false, "close", 45, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the stored wallet, so a log left pending by the previous case cannot disturb the
        // exact count of pending logs below.
        rt::Store::open(PointUtil::SO_NAME).clear();
        GameStorage::instance().setUseHint(false);
        endings_.clear();
        h_.stage().removeChildren();
        // Earlier cases have already logged UseHint events, so only the growth from here counts.
        const std::size_t hintEvents = usageEvents("UseHint").size();
        wallet(c.balance);
        auto hint = openHint();
        const int clicksBefore = clicks();
        tap(c.ok ? hint->okBtn() : hint->cancelBtn());
        EXPECT_EQ(clicks(), clicksBefore + 1) << "a click sound";

        if (c.shortage) {
            ASSERT_NE(hint->warning, nullptr);
            Warning& w = *hint->warning;
            EXPECT_TRUE(hint->contains(&w)) << "on top of the hint dialog";
            EXPECT_EQ(text(w.title()), "Coins shortage");
            EXPECT_EQ(text(w.coinState()), "My coins:" + std::to_string(c.balance));
            EXPECT_FALSE(w.okBtn()->visible());
            EXPECT_FALSE(w.coinBtn()->visible());
            EXPECT_TRUE(endings_.empty()) << "waits for the shortage dialog";
            // An absolute count works here because a single case in the table reaches the shortage
            // dialog.
            ASSERT_EQ(usageEvents("UiOp").size(), 1u);
            EXPECT_EQ(usageEvents("UiOp")[0]["params"], Value(rt::Record{{"type", "game"}, {"op", "HintNotEnouth"}}));
            // Cancelling makes the hint dialog drop its warning, so the reference w must not be
            // used after this tap.
            tap(w.cancelBtn());
            EXPECT_EQ(hint->warning, nullptr);
            EXPECT_EQ(hint->numChildren(), 2) << "the shortage dialog is gone";
        }
        EXPECT_EQ(endings_, std::vector<std::string>{c.ending});
        h_.wait(100);
        EXPECT_EQ(PointObj::getPoint(), c.balanceAfter);
        // A purchase shows in four places that must agree: the reduced balance, the hint flag, one
        // pending log and one usage event. Without a purchase none of them changes.
        const bool bought = c.ending == "complete";
        EXPECT_EQ(GameStorage::instance().useHint(), bought);
        EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), bought ? 1u : 0u);
        auto events = usageEvents("UseHint");
        ASSERT_EQ(events.size(), hintEvents + (bought ? 1 : 0));
        if (bought) {
            EXPECT_EQ(events.back()["params"]["waste_coin"].asInt(), 30);
        }
    }
}

TEST_F(CoinDialogTest, DoubleTapOnOkSpendsOnce) {
    // 60 coins would pay for two hints, so a balance of 30 proves that the second tap was refused
    // and not merely unaffordable.
    wallet(60);
    auto hint = openHint();
    tap(hint->okBtn());
    tap(hint->okBtn());
    tap(hint->cancelBtn());
    h_.wait(100);
    EXPECT_EQ(endings_, std::vector<std::string>{"complete"});
    EXPECT_EQ(PointObj::getPoint(), 30);
    EXPECT_EQ(PointObj::pointUtil->pendingLogs().size(), 1u);
}

TEST_F(CoinDialogTest, ExplanationPopupStaysOnTopUntilItsCancel) {
    wallet(12);
    auto hint = openHint();
    // The coin button and the coin line both open the popup. The second round also shows that it
    // can be opened again after being closed.
    for (const rt::DisplayObject* opener :
         {static_cast<rt::DisplayObject*>(hint->coinBtn()), static_cast<rt::DisplayObject*>(hint->coinState())}) {
        tap(opener);
        auto popup = hint->popCoinWindow();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(h_.stage().getChildIndex(popup.get()), h_.stage().numChildren() - 1) << "top of the stage";
        EXPECT_EQ(text(popup->findByName("message")), "Enjoy the game with a coin!");
        EXPECT_EQ(text(popup->findByName("des2_title")), "Get the coins");
        tap(opener);  // covered by the popup: nothing happens to the dialog
        EXPECT_TRUE(endings_.empty());
        tap(popup->findByName("cancelBtn"));
        // The local pointer keeps the popup alive after it leaves the stage, so its parent can
        // still be checked.
        EXPECT_EQ(popup->parent(), nullptr);
        EXPECT_TRUE(hint->armed());
        EXPECT_EQ(text(hint->coinState()), "My coins:12");
    }
    // The dialog under the popup still works and ends exactly once.
    tap(hint->cancelBtn());
    EXPECT_EQ(endings_, std::vector<std::string>{"close"});
}

TEST_F(CoinDialogTest, ExplanationPopupLanguage) {
    struct Case {
        const char* lang;
        std::string block;
        std::string message;
    };
    // The language code must match exactly, including case: "JA" gets the English block just as
    // the unsupported "fr" does.
    for (const Case& c :
         {Case{"en", "en", "Enjoy the game with a coin!"}, Case{"ja", "ja", "コインを使ってゲームを楽しもう！"},
          Case{"fr", "en", "Enjoy the game with a coin!"}, Case{"JA", "en", "Enjoy the game with a coin!"}}) {
        SCOPED_TRACE(c.lang);
        PopCoinWindow popup(c.lang);
        EXPECT_EQ(popup.language(), c.block);
        EXPECT_EQ(text(popup.findByName("message")), c.message);
        // Every key must show its text from the chosen block; a key with no entry there is
        // compared with "?".
        for (const char* key : PopCoinWindow::KEYS)
            EXPECT_EQ(text(popup.findByName(key)), BulkLoad::instance().getPopCoinStr(c.block, key).value_or("?"))
                << key;
    }
}

TEST_F(CoinDialogTest, HintWorksWithoutItsLayoutFile) {
    wallet(30);
    coins_test::TempDir empty;
    // The app folder is empty only while the dialog is built. The wallet and the accounting texts
    // are loaded by then, so it is the layout that is missing.
    rt::files::setAppDir(empty.path());
    auto hint = openHint();
    // Put back before the first assertion, because a fatal one would return with the empty folder
    // still set.
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    ASSERT_NE(hint->window(), nullptr);
    EXPECT_EQ(text(hint->coinState()), "My coins:30");
    tap(hint->okBtn());
    EXPECT_EQ(endings_, std::vector<std::string>{"complete"});
    // The missing layout must also be reported: one log line has to hold both the warn level and
    // the file name.
    bool warned = false;
    for (const auto& line : h_.logLines())
        if (line.find("\"warn\"") != std::string::npos && line.find("dialog.xml") != std::string::npos) warned = true;
    EXPECT_TRUE(warned);
}

}  // namespace

TEST_F(CoinDialogTest, ClickOnSomethingLaidOverAPictureButtonIsNotItsClick) {
    auto d = std::make_shared<Recorder>();
    h_.stage().addChild(d);
    rt::DisplayObject* cancel = d->cancelBtn();
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(cancel->parent(), nullptr);
    // Bounds are taken in the parent's coordinates because the cover is drawn at those numbers and
    // added to that same parent.
    rt::Rect r = cancel->getBounds(cancel->parent());
    auto cover = std::make_shared<rt::Sprite>();
    cover->graphics().beginFill(0xFFFFFF, 1);
    cover->graphics().drawRect(r.x, r.y, r.width, r.height);
    // Added last, the cover lies above the button as its sibling, not its child. The tap at the
    // button's centre therefore hits the cover, and the dialog must not take it for a cancel.
    cancel->parent()->addChild(cover);
    tap(cancel);
    EXPECT_TRUE(d->heard.empty());
}
