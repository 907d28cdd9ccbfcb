// The result screen: its own texts, home and the hardware back as one path, next with its
// advertisement, each acting once and leaving the screen inert, next dimmed on the last
// puzzle, the score window, the share pages with the banner around them, GameFeat and the
// notice advertisement.
#include <gtest/gtest.h>

#include "runtime/DisplayText.h"
#include "runtime/Harness.h"
#include "runtime/Sound.h"
#include "shell/ResultWithAdmob.h"
#include "shell/ScoreWindow.h"
#include "tests/shell/ScreenFixture.h"

namespace {

using screentest::TracedScreens;

// Puts a result screen on a parent sprite, as a scene would hold it, and gathers what leaves it:
// CANCEL and CHANGE in events, service requests in screens.trace.
struct ResultFixture {
    ResultFixture() {
        screentest::loadTables("en");
        scene = h.stage().addChild(std::make_shared<rt::Sprite>());
        result = scene->addChild(std::make_shared<ResultWithAdmob>());
        for (const char* e : {rt::ev::CANCEL, rt::ev::CHANGE})
            result->addEventListener(e, [this](rt::Event& ev) { events += ev.type() + " "; });
        // Discards the requests made while the screen was being built, so the tests start from an
        // empty trace.
        screens.trace.take();
    }
    static rt::HarnessOptions opts() {
        rt::HarnessOptions o;
        o.appDir = SLIDEOUT_APPDIR;
        return o;
    }
    // A missing field gives "?", which fails the comparison instead of crashing the test.
    std::string text(const char* name) const {
        auto* t = result->findAs<rt::TextField>(name);
        return t ? t->text() : "?";
    }
    int clicks() const {
        int n = 0;
        for (const auto& p : rt::SoundMixer::played())
            if (p.name.find("click") != std::string::npos) ++n;
        return n;
    }
    // The event is sent to the parent and not to the result, because that is where the result
    // screen listens for the back key.
    void hardBack() { scene->dispatchEvent(BaseResult::HARDBACK); }

    // Members are built in this order and destroyed in reverse, so the harness with its stage is
    // there before the screens and the constructor body use it, and goes last.
    rt::Harness h{opts()};
    TracedScreens screens;
    // Both pointers only observe; the display tree under the harness's stage keeps the objects
    // alive.
    rt::Sprite* scene = nullptr;
    ResultWithAdmob* result = nullptr;
    std::string events;
};

TEST(Result, OwnTextsAndShareAddresses) {
    ResultFixture f;
    EXPECT_EQ(f.text("mcs"), "Method of calculating the Score");
    EXPECT_EQ(f.text("score_share"), "Let's share the Score!");
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(f.result->VIRAL_TWITTER().rfind("https://twitter.com/intent/tweet?text=", 0), 0u);
    EXPECT_NE(f.result->VIRAL_TWITTER().find("&hashtags="), std::string::npos);
    EXPECT_EQ(f.result->VIRAL_FACE().rfind("https://www.facebook.com/sharer/sharer.php?u=", 0), 0u);
    EXPECT_TRUE(f.result->bNextBtn_Enable());
}

// Each way is a pair of actions, of which only the first may count. With BackThenNext, for
// example, events stays "cancel " and no "change " follows.
TEST(Result, HomeAndHardwareBackAreOnePathAndActOnce) {
    enum Way { HomeTwice, BackTwice, HomeThenBack, BackThenNext };
    for (Way way : {HomeTwice, BackTwice, HomeThenBack, BackThenNext}) {
        SCOPED_TRACE(way);
        ResultFixture f;
        if (way == HomeTwice || way == HomeThenBack) ASSERT_TRUE(f.h.tapNamed("homeButton"));
        else f.hardBack();
        // The second action is not asserted by itself; the event, trace and click checks below
        // show whether it had an effect.
        if (way == HomeTwice) f.h.tapNamed("homeButton");
        else if (way == BackThenNext) f.h.tapNamed("nextButton");
        else f.hardBack();
        f.h.tapNamed("twitterButton");
        f.h.tapNamed("gameFeatBtn");
        EXPECT_EQ(f.events, "cancel ");
        EXPECT_EQ(f.screens.trace.take(), "homeAdName(Result.Home.Button)");
        // The click belongs to the button: one for a way that starts with a tap, none when the
        // hardware back came first, and none for the taps on the inert screen.
        EXPECT_EQ(f.clicks(), way == HomeTwice || way == HomeThenBack ? 1 : 0);
    }
}

TEST(Result, NextAsksForTheMiddleAdThenAnnouncesChangeOnce) {
    ResultFixture f;
    ASSERT_TRUE(f.h.tapNamed("nextButton"));
    f.h.tapNamed("nextButton");
    f.h.tapNamed("homeButton");
    f.hardBack();
    EXPECT_EQ(f.events, "change ");
    // The ad is requested once, with its options and preference set before it is shown.
    EXPECT_EQ(f.screens.trace.take(), "useOpts(true) prefer(beadopt/interstitial) showMiddle");
    EXPECT_FALSE(f.result->bNextBtn_Enable());
}

TEST(Result, NextOnTheLastPuzzleIsDimmedAndInertWhileHomeWorks) {
    ResultFixture f;
    f.result->invalidNextButton();
    EXPECT_EQ(f.result->findByName("nextButton")->alpha(), 0.3);
    f.h.tapNamed("nextButton");
    EXPECT_EQ(f.events, "");
    EXPECT_EQ(f.screens.trace.take(), "");
    f.hardBack();
    EXPECT_EQ(f.events, "cancel ");
}

TEST(Result, ScoreWindowOpensOnTopAndItsCancelClosesIt) {
    ResultFixture f;
    ASSERT_TRUE(f.h.tapNamed("mcs"));
    ScoreWindow* w = f.result->scoreWindow();
    ASSERT_NE(w, nullptr);
    // The last child index is drawn on top, so the window covers the buttons of the result screen.
    EXPECT_EQ(f.result->getChildIndex(w), f.result->numChildren() - 1);
    EXPECT_EQ(w->childAs<rt::TextField>("title")->text(), "Method of calculating the Score");
    EXPECT_NE(w->childAs<rt::TextField>("des2")->text().find("Level10 2.0"), std::string::npos);
    f.h.tapNamed("homeButton");  // under the window's dimmed layer
    EXPECT_EQ(f.events, "");
    ASSERT_TRUE(f.h.tapNamed("cancelBtn"));
    // The window is expected to be gone only after a moment has passed, not within the tap itself.
    f.h.wait(1);
    EXPECT_EQ(f.result->scoreWindow(), nullptr);
    EXPECT_EQ(f.result->findByName("scoreWindow"), nullptr);
    // One click for opening and one for cancel; the covered home button made no sound.
    EXPECT_EQ(f.clicks(), 2);

    ASSERT_TRUE(f.h.tapNamed("mcs"));
    f.hardBack();  // the window has no other way out; the back key goes home
    EXPECT_EQ(f.events, "cancel ");
}

TEST(Result, ASharePageHidesTheBannerAndOnlyOneOpens) {
    ResultFixture f;
    ASSERT_TRUE(f.h.tapNamed("twitterButton"));
    EXPECT_EQ(f.screens.trace.take(), "usage(ShareTwitter) hideBanner page(" + f.result->VIRAL_TWITTER() + ")");
    f.h.tapNamed("faceButton");
    EXPECT_EQ(f.screens.trace.take(), "") << "the open page takes the tap";
    // A second address is refused while a page is open, even when asked for directly and not
    // through a button.
    f.result->webView()->loadWeb("http://other.test/");
    EXPECT_EQ(f.screens.trace.take(), "");

    // Closing the page brings the banner back and takes the view off the screen, after which the
    // other share button works again.
    f.screens.viewer->back();
    EXPECT_EQ(f.screens.trace.take(), "banner(0,2)");
    EXPECT_EQ(f.screens.viewer->view()->parent(), nullptr);
    ASSERT_TRUE(f.h.tapNamed("faceButton"));
    EXPECT_EQ(f.screens.trace.take(), "usage(ShareFacebook) hideBanner page(" + f.result->VIRAL_FACE() + ")");
    EXPECT_EQ(f.events, "");
    f.hardBack();
    EXPECT_EQ(f.events, "cancel ") << "back goes home at once, page and all";
}

TEST(Result, GameFeatAndTheNoticeAd) {
    ResultFixture f;
    ASSERT_TRUE(f.h.tapNamed("gameFeatBtn"));
    EXPECT_EQ(f.screens.trace.take(), "gameFeat");
    EXPECT_EQ(f.clicks(), 1);
    f.result->showLocalnotif();
    EXPECT_EQ(f.screens.trace.take(), "useOpts(true) prefer(localnotif/interstitial) showMiddle");
    // The notice ad only makes requests; it does not leave the screen as next does.
    EXPECT_EQ(f.events, "");
}

}  // namespace
