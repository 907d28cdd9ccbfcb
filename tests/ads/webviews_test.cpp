/*
 * Exercises two panes built on the runtime's web views: the icon strip, which makes its view on
 * construction, and the page viewer, which makes one on loadWeb. Each test drives its pane through
 * taps, navigation or a page failure, then compares it with the runtime's list of live views,
 * opened browser addresses and played sounds. Those records outlive the panes, so they show
 * whether a view is really gone.
 */
#include <gtest/gtest.h>

#include "ads/IconWebView.h"
#include "ads/OpenWebView.h"
#include "runtime/Sound.h"
#include "tests/ads/HouseFixture.h"

namespace {

class WebViewsTest : public HouseTest {
protected:
    static int liveViews() { return int(rt::WebView::live().size()); }
};

TEST_F(WebViewsTest, IconStripShowsEvenWithTheBootFlagOff) {
    rt::device::setProfile(rt::device::profileFor("ios"));
    shell().lockFlag = nullptr;
    ASSERT_FALSE(LockApi::instance().lock_flag());
    // An unknown type such as "other" has an empty address: the strip still shows and owns a view,
    // but loads nothing.
    const std::pair<const char*, std::string> cases[] = {
        {"home", Env::homeweb_addr_var()}, {"men", Env::menweb_addr_var()}, {"other", ""}};
    for (auto& [type, address] : cases) {
        IconWebView strip(&harness->stage(), "ios", type, 75, 0, 645);
        EXPECT_TRUE(strip.shown()) << type;
        ASSERT_TRUE(strip.webView()) << type;
        // From the arguments 75, 0, 645 come height 75, x 0 and y 645; the width of 640 is not
        // passed in.
        EXPECT_EQ(strip.webView()->viewport(), (rt::Viewport{0, 645, 640, 75})) << type;
        EXPECT_EQ(strip.webView()->requestedLocation(), address) << type;
        EXPECT_EQ(strip.webView()->loadCount(), address.empty() ? 0 : 1) << type;
    }
    EXPECT_EQ(Env::menweb_addr_var(), Env::homeweb_addr_var() + ".men");
}

TEST_F(WebViewsTest, IconStripHidesWithoutReloadingOpensTapsInTheBrowserAndGoesOnError) {
    IconWebView strip(&harness->stage(), "and", "men", 75, 0, 645);
    rt::WebView* view = strip.webView();
    wait(10);
    strip.webHide();
    EXPECT_FALSE(view->onScreen());
    strip.webUnhide();
    EXPECT_EQ(view->viewport(), (rt::Viewport{0, 645, 640, 75}));
    EXPECT_EQ(view->loadCount(), 1);

    view->navigate("http://icon.maker.test/page/campaign/a");
    EXPECT_EQ(rt::browser::opened(), std::vector<std::string>{"http://icon.maker.test/page/campaign/a"});
    EXPECT_EQ(view->location(), "http://icon.maker.test/page/campaign/a");  // the pane follows too

    view->fail("page failed");
    EXPECT_FALSE(strip.shown());
    EXPECT_EQ(strip.webView(), nullptr);
    wait(10);
    EXPECT_EQ(liveViews(), 0);
    // With the view gone, hiding, unhiding and removing must neither fail nor bring a view back.
    strip.webHide();
    strip.webUnhide();
    strip.remove();
    EXPECT_EQ(liveViews(), 0);
}

TEST_F(WebViewsTest, PageViewerOpensOnePageUnderItsBandAndCloses) {
    auto viewer = std::make_shared<OpenWebView>();
    harness->stage().addChild(viewer);
    EXPECT_DOUBLE_EQ(viewer->scaleX(), 320.0 / 600);
    EXPECT_DOUBLE_EQ(viewer->scaleY(), 480.0 / 900);
    int closes = 0;
    viewer->addEventListener(rt::ev::CLOSE, [&](rt::Event&) { ++closes; });

    viewer->loadWeb("http://ad.maker.test/page/about/tvro");
    // While a page is open a second loadWeb is ignored: one view, still on the first address.
    viewer->loadWeb("http://ad.maker.test/page/help/tvro");
    EXPECT_TRUE(viewer->isWebView());
    ASSERT_EQ(liveViews(), 1);
    EXPECT_EQ(viewer->webView()->viewport(), (rt::Viewport{0, 96, 640, 864}));  // a display 960 pixels high
    EXPECT_EQ(viewer->webView()->requestedLocation(), "http://ad.maker.test/page/about/tvro");

    rt::SoundMixer::clearPlayed();
    ASSERT_TRUE(harness->tapNamed("backButton"));
    // The second tap must add neither a CLOSE event nor a sound.
    harness->tapNamed("backButton");
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(viewer->isWebView());
    EXPECT_EQ(liveViews(), 0);
    EXPECT_EQ(rt::SoundMixer::played().size(), 1u);

    // Closing leaves the viewer reusable, so the address ignored earlier now loads.
    viewer->loadWeb("http://ad.maker.test/page/help/tvro");
    EXPECT_TRUE(viewer->isWebView());
    EXPECT_EQ(viewer->webView()->requestedLocation(), "http://ad.maker.test/page/help/tvro");
}

}  // namespace
