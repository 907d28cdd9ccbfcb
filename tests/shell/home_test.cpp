// The home screen: its texts, Continue only once a puzzle has been chosen, the three play
// events (each once), the page buttons with their addresses and the banner around a page,
// the icon strip and the exclusive-display notices, and the holder with its scroller.
#include <gtest/gtest.h>

#include "core/GameStorage.h"
#include "runtime/DisplayText.h"
#include "runtime/Harness.h"
#include "runtime/Sound.h"
#include "shell/HomeWithAdmob.h"
#include "shell/ScreenHome.h"
#include "shell/ScrollPanMc.h"
#include "tests/shell/ScreenFixture.h"
#include "tests/shell/TestSupport.h"

namespace {

using screentest::TracedScreens;

// The harness gets the real app directory, since the tests compare the texts shipped there.
rt::HarnessOptions withAppDir() {
    rt::HarnessOptions o;
    o.appDir = SLIDEOUT_APPDIR;
    return o;
}

// Builds a home inside its holder on a harness stage. The tables are loaded and the level id is
// stored before the home is made, because the home decides from them what to show. The stage owns
// the holder, so the raw pointer is good as long as h lives; h is declared first and so is
// destroyed last.
struct HomeFixture {
    explicit HomeFixture(bool chosePuzzle = false) {
        screentest::loadTables("en");
        GameStorage::instance().openLevelSO();
        if (chosePuzzle) GameStorage::instance().setLevelId(7);
        holder = h.stage().addChild(std::make_shared<ScreenHome>());
        home = std::make_shared<HomeWithAdmob>();
        holder->setHome(home);
        for (const char* e : {"Start", "challenge", "relax"})
            home->addEventListener(e, [this](rt::Event& ev) { events += ev.type() + " "; });
    }
    // A button is a container whose label field carries the same name, so the field inside it is
    // preferred over whatever the first search found. "?" marks a missing field, which an empty
    // string could not be told from.
    std::string text(const std::string& name) const {
        auto* t = dynamic_cast<rt::TextField*>(home->findByName(name));
        if (auto* c = dynamic_cast<rt::DisplayObjectContainer*>(home->getChildByName(name)))
            t = c->childAs<rt::TextField>(name);
        return t ? t->text() : "?";
    }
    int clicks() const {
        int n = 0;
        for (const auto& p : rt::SoundMixer::played())
            if (p.name.find("click") != std::string::npos) ++n;
        return n;
    }

    rt::Harness h{withAppDir()};
    TracedScreens screens;
    ScreenHome* holder = nullptr;
    std::shared_ptr<HomeWithAdmob> home;
    std::string events;
};

// With no level id stored, Continue is hidden, yet its label is still filled in.
TEST(Home, TextsAndNoContinueBeforeAPuzzleHasBeenChosen) {
    HomeFixture f;
    EXPECT_EQ(f.text("relaxButton"), "Relax Mode");
    EXPECT_EQ(f.text("challengeButton"), "Challenge Mode");
    EXPECT_EQ(f.text("startButton"), "Continue");
    EXPECT_EQ(f.text("description"), "Slide Out: the sliding block escape puzzle");
    EXPECT_NE(f.text("relaxDesc").find("casual mode"), std::string::npos);
    EXPECT_FALSE(f.home->getChildByName("startButton")->visible());
    EXPECT_EQ(f.home->getChildByName("playButton")->alpha(), 0);
    EXPECT_TRUE(f.home->isExist());

    f.home->setHomeBtn();  // a second arming (after the version dialog) still offers nothing
    EXPECT_FALSE(f.h.tapNamed("startButton"));
    EXPECT_EQ(f.events, "");
}

TEST(Home, EachPlayButtonAnnouncesItsEventOnceWithTheClick) {
    struct Case {
        const char* button;
        const char* event;
    };
    // Each expected event ends in a space because the fixture's listener adds one; a second event
    // would make the string longer.
    for (const Case c :
         {Case{"startButton", "Start "}, Case{"challengeButton", "challenge "}, Case{"relaxButton", "relax "}}) {
        SCOPED_TRACE(c.button);
        HomeFixture f(true);
        EXPECT_TRUE(f.home->getChildByName("startButton")->visible());
        EXPECT_EQ(f.home->getChildByName("playButton")->alpha(), 1);
        f.home->init();
        // Drops what init() recorded, so the later check sees only what leaving the home does.
        f.screens.trace.take();
        ASSERT_TRUE(f.h.tapNamed(c.button));
        // The second tap and the one on moreButton still hit their buttons, but must cause no
        // event, click or page.
        ASSERT_TRUE(f.h.tapNamed(c.button));
        EXPECT_TRUE(f.h.tapNamed("moreButton"));
        EXPECT_EQ(f.events, c.event);
        EXPECT_EQ(f.clicks(), 1);
        EXPECT_FALSE(f.home->isExist());
        EXPECT_FALSE(f.home->isWebIcon());
        EXPECT_EQ(f.screens.trace.take(), "remove(men)") << "no page opens once the home is left";
    }
}

// Only "ios" goes to the ipage host; "win" shares the other host with "and". An id without a page
// gives an empty address.
TEST(Home, PageAddressesByPlatform) {
    struct Case {
        const char* id;
        const char* os;
        const char* address;
    };
    const Case cases[] = {
        {"moreBtn", "ios", "http://ipage.maker.test/page/top/morelink"},
        {"moreBtn", "and", "http://page.maker.test/page/maker/morelink"},
        {"aboutBtn", "ios", "http://ipage.maker.test/page/about/tvro"},
        {"aboutBtn", "and", "http://page.maker.test/page/about/tvro"},
        {"helpBtn", "ios", "http://ipage.maker.test/page/help/tvro"},
        {"helpBtn", "win", "http://page.maker.test/page/help/tvro"},
        {"shopBtn", "and", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(BaseHome::pageAddress(c.id, c.os), c.address) << c.id << " " << c.os;
}

TEST(Home, APageHidesTheBannerAndTheStripAndItsCloseBringsThemBack) {
    shelltest::ProfileGuard guard;
    // The platform is set before the home is built, so both the strip and the page addresses come
    // out as ios. The guard puts the profile back at the end.
    shelltest::ProfileGuard::use("ios", "en");
    HomeFixture f;
    f.home->init();
    EXPECT_EQ(f.screens.trace.take(), "strip(ios,men,100,0,860)");
    EXPECT_EQ(f.holder->dammyMen()->alpha(), 0.2);
    EXPECT_TRUE(f.home->isWebIcon());

    ASSERT_TRUE(f.h.tapNamed("aboutButton"));
    EXPECT_EQ(f.screens.trace.take(), "hideBanner hide(men) page(http://ipage.maker.test/page/about/tvro)");
    EXPECT_FALSE(f.home->isWebIcon());
    EXPECT_EQ(f.screens.viewer->view()->stage(), &f.h.stage());

    // The result of this tap is not asserted, as the open page is meant to catch it.
    f.h.tapNamed("helpButton");  // under the open page: its pane takes the tap
    EXPECT_EQ(f.screens.trace.take(), "") << "a second page does not open while one is open";

    f.screens.viewer->back();
    // Closing undoes both steps of the opening: the banner returns, then the strip is shown again
    // and not created anew.
    EXPECT_EQ(f.screens.trace.take(), "banner(0,2) unhide(men)");
    EXPECT_TRUE(f.home->isWebIcon());
    EXPECT_EQ(f.screens.viewer->view()->parent(), nullptr);

    ASSERT_TRUE(f.h.tapNamed("helpButton"));
    EXPECT_EQ(f.screens.trace.take(), "hideBanner hide(men) page(http://ipage.maker.test/page/help/tvro)");
    // One click each for the two pages that opened; the tap caught by the page made no sound.
    EXPECT_EQ(f.clicks(), 2);
}

TEST(Home, ExclusiveAdNoticesHideAndShowTheStripWhileTheHomeExists) {
    HomeFixture f(true);
    f.home->init();
    f.screens.trace.take();
    f.screens.notices.dispatchEvent("HideWebView");
    // A repeated notice must change nothing: two hides and one show leave a single hide and a
    // single unhide in the trace.
    f.screens.notices.dispatchEvent("HideWebView");
    EXPECT_FALSE(f.home->isWebIcon());
    f.screens.notices.dispatchEvent("ShowWebView");
    EXPECT_TRUE(f.home->isWebIcon());
    EXPECT_EQ(f.screens.trace.take(), "hide(men) unhide(men)");

    ASSERT_TRUE(f.h.tapNamed("challengeButton"));
    f.screens.trace.take();
    // The show notice goes first because the strip is already off here, so a home that still
    // listened would bring it back.
    f.screens.notices.dispatchEvent("ShowWebView");
    f.screens.notices.dispatchEvent("HideWebView");
    EXPECT_EQ(f.screens.trace.take(), "");
    EXPECT_FALSE(f.home->isWebIcon());
}

TEST(Home, HolderHidesItsPlaceholderAndCanBePushedUpTwentyFiveUnits) {
    HomeFixture f;
    ScrollPanMc* pan = f.holder->scrollPan();
    EXPECT_FALSE(pan->bg0()->visible());
    EXPECT_EQ(pan->mc(), f.home.get());
    EXPECT_EQ(pan->window()->height, 430);
    // The finger travels 320 units up, but the window stops at 25, the end of its range. The drag
    // must not count as a tap on a button either, so no event follows.
    f.h.drag(160, 420, 160, 100, 400);
    EXPECT_EQ(pan->window()->y, 25);
    EXPECT_EQ(f.events, "");
}

}  // namespace
