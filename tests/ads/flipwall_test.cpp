/*
 * Checks the flip walls, the overlays that fetch a list of campaigns, pick one, load its picture
 * and show it over a dark layer with a close button. A wall is put on a stage with its events
 * collected in order, a fake transport answers the list and then the picture, and the test
 * compares the events, the layout and the opened links. A display ends as a shown picture or as a
 * cancel or unavailable event. Taps and the back key count only once the wall is up, so tests that
 * tap it first wait out its quiet time.
 */
#include <gtest/gtest.h>

#include <map>

#include "ads/Backflip.h"
#include "ads/Middleflip.h"
#include "runtime/AppLife.h"
#include "runtime/Browser.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/TapGuard.h"
#include "tests/ads/HouseFixture.h"

namespace {

const std::string kList = "http://flip.maker.test/bfad/v1/get?pkgid=p";
// The fake transport matches a route by the beginning of the address, so one route for this folder
// serves whichever picture a list names in it.
const std::string kImg = "http://flip.maker.test/img/";

class FlipWallTest : public HouseTest {
protected:
    // A back wall on the stage, asked to display, with its events counted.
    std::shared_ptr<Backflip> open(const std::string& url = kList) {
        auto wall = std::make_shared<Backflip>(url);
        // Listeners go on before the wall joins the stage, so an early event is not lost. The
        // names are joined in order of arrival, which lets one string check both what came and in
        // which order.
        for (const char* type :
             {rt::ev::CLOSE, rt::ev::CANCEL, FlipWall::UNAVAILABLE, FlipWall::OFF_WEB_VIEW, FlipWall::LOADED})
            wall->addEventListener(
                type, [this, type](rt::Event&) { events += std::string(events.empty() ? "" : ",") + type; });
        harness->stage().addChild(wall);
        // Being on the stage is not enough for a back wall; this is what makes it fetch its list.
        wall->control("display");
        return wall;
    }
    std::string events;
};

TEST(FlipWallRules, CampaignIndexIsUniformOverTheList) {
    // The index is the draw times the list length, cut down to a whole number: 0.2499 of 4 gives
    // 0.9996 and so 0, while 0.25 gives exactly 1. As a draw stays below 1, the index stays below
    // the length.
    const std::tuple<double, std::size_t, int> cases[] = {{0.0, 1, 0},    {0.999, 1, 0}, {0.0, 4, 0},
                                                          {0.2499, 4, 0}, {0.25, 4, 1},  {0.5, 4, 2},
                                                          {0.7499, 4, 2}, {0.75, 4, 3},  {0.9999, 4, 3}};
    for (auto [r, n, index] : cases) EXPECT_EQ(FlipWall::campaignIndex(r, n), index) << r << " of " << n;
    std::map<int, int> hits;
    // Evenly spaced draws must fall 100 to each of three campaigns; a formula that favoured an end
    // of the list would shift the counts.
    for (int i = 0; i < 300; ++i) ++hits[FlipWall::campaignIndex(i / 300.0, 3)];
    EXPECT_EQ(hits, (std::map<int, int>{{0, 100}, {1, 100}, {2, 100}}));
}

TEST(FlipWallRules, YenSignsAreRemovedAndNothingElse) {
    // The sign takes two bytes in UTF-8 and both must go together, since half of it left behind
    // would make the address invalid. It is removed at the start, doubled, in the middle and at
    // the end.
    const std::pair<const char*, const char*> cases[] = {
        {"http://a.test/x\xC2\xA5y", "http://a.test/xy"},
        {"\xC2\xA5\xC2\xA5http://a.test/\xC2\xA5", "http://a.test/"},
        {"http://a.test/\xE5\x86\x86", "http://a.test/\xE5\x86\x86"},  // another yen-like character stays
        {"plain", "plain"}};
    for (auto [in, out] : cases) EXPECT_EQ(FlipWall::removeYen(in), out) << in;
}

TEST_F(FlipWallTest, EveryFailureEndsWithItsEvent) {
    struct Case {
        const char* name;
        rt::FakeHttpTransport::Reply list;
        rt::FakeHttpTransport::Reply picture;
        const char* events;
    };
    const std::string png = pngBytes(20, 10);
    const std::string one = R"([{"link":"http://x.test/","img":")" + kImg + R"(a.png"}])";
    // No usable list (no answer, no JSON, empty or null) ends in cancel, while JSON that holds no
    // proper campaign ends in unavailable. "loaded" marks the accepted list and comes before the
    // picture, so a bad picture still gives "loaded,cancel".
    const Case cases[] = {
        {"network error", rt::FakeHttpTransport::Reply::failure("refused"), {}, "cancel"},
        {"server error", {503, "[]", ""}, {}, "cancel"},
        {"not JSON", {200, "<html>", ""}, {}, "cancel"},
        {"empty list", {200, "[]", ""}, {}, "cancel"},
        {"null", {200, "null", ""}, {}, "cancel"},
        {"object", {200, R"({"link":"http://x.test/","img":"http://x.test/a.png"})", ""}, {}, "unavailable"},
        {"no img", {200, R"([{"link":"http://x.test/"}])", ""}, {}, "unavailable"},
        {"not an object", {200, "[1]", ""}, {}, "unavailable"},
        {"picture missing", {200, one, ""}, {404, "no", ""}, "loaded,cancel"},
        {"picture broken", {200, one, ""}, {200, "not a picture", ""}, "loaded,cancel"},
        {"picture", {200, one, ""}, {200, png, ""}, "loaded,offWebView"},
    };
    for (const Case& c : cases) {
        http->clearRoutes();
        http->route(kList, c.list);
        http->route(kImg, c.picture);
        events.clear();
        // The flag is static and survives the wall, so it is lowered by hand before each case;
        // only a picture that is really shown raises it.
        Backflip::bBackFlipDone = false;
        auto wall = open();
        wait(100);
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(Backflip::bBackFlipDone, std::string(c.events).find("offWebView") != std::string::npos) << c.name;
        harness->stage().removeChild(wall.get());
    }
}

TEST_F(FlipWallTest, PictureIsFittedIntoNineTenthsAndCentredWithTheCloseButtonOnItsCorner) {
    struct Case {
        int w, h;
        double x, y, width, height;
    };
    // The stage is 320 by 480, which leaves a box of 288 by 432. A 600 by 100 picture is scaled by
    // 0.48 to 288 by 48 and starts at x (320 - 288) / 2 = 16 and y (480 - 48) / 2 = 216.
    const Case cases[] = {
        {600, 100, 16, 216, 288, 48},  // wide: 0.9 of the width, centred vertically
        {100, 600, 124, 24, 72, 432},  // tall: 0.9 of the height, centred horizontally
        {320, 480, 16, 24, 288, 432},  // the screen's own proportion
    };
    for (const Case& c : cases) {
        http->clearRoutes();
        http->route(kList, 200, R"([{"link":"http://x.test/","img":")" + kImg + R"(p.png"}])");
        http->route(kImg, 200, pngBytes(c.w, c.h));
        auto wall = open();
        wait(100);
        rt::Loader* picture = wall->picture();
        ASSERT_TRUE(picture && picture->content()) << c.w << "x" << c.h;
        EXPECT_NEAR(picture->x(), c.x, 1e-9);
        EXPECT_NEAR(picture->y(), c.y, 1e-9);
        EXPECT_NEAR(picture->width(), c.width, 1e-9);
        EXPECT_NEAR(picture->height(), c.height, 1e-9);
        CloseButton* close = wall->closeButton();
        EXPECT_EQ(close->width(), 40);
        // The button's right edge sits on the picture's right edge: for the wide picture that is
        // 16 + 288 - 40 = 264. It follows the picture, not the screen.
        EXPECT_NEAR(close->x(), c.x + c.width - 40, 1e-9);
        EXPECT_NEAR(close->y(), c.y, 1e-9);
        harness->stage().removeChild(wall.get());
    }
}

TEST_F(FlipWallTest, NothingShowsNorTakesTapsUntilThePictureIsReadyThenTheDarkLayerGoesUpWithIt) {
    // What lies beneath: a screen-wide button counting its taps.
    auto beneath = std::make_shared<rt::Sprite>();
    beneath->graphics().beginFill(0xFFFFFF);
    beneath->graphics().drawRect(0, 0, 320, 480);
    beneath->graphics().endFill();
    int taps = 0;
    beneath->addEventListener(rt::ev::CLICK, [&](rt::Event&) { ++taps; });
    harness->stage().addChild(beneath);

    auto wall = open();  // the list request stays open
    wait(1000);
    EXPECT_EQ(wall->numChildren(), 0);
    harness->tap(160, 240);
    const std::string one = R"([{"link":"http://x.test/","img":")" + kImg + R"(p.png"}])";
    // Requests are numbered in the order they were sent: 0 is the list and 1, answered further
    // down, is the picture.
    ASSERT_TRUE(http->answer(0, 200, one));
    wait(100);
    EXPECT_EQ(events, "loaded");
    EXPECT_EQ(wall->numChildren(), 0);
    harness->tap(160, 240);
    // Both taps reached the button beneath, one while the list was awaited and one while the
    // picture was. A wall with no children has nothing that could catch them.
    EXPECT_EQ(taps, 2);

    ASSERT_TRUE(http->answer(1, 200, pngBytes(100, 100)));
    wait(100);
    EXPECT_EQ(events, "loaded,offWebView");
    EXPECT_TRUE(wall->shown());
    // The dark layer must be the first child, since later children are drawn over it: the picture
    // and the close button have to lie on top.
    auto* layer = dynamic_cast<rt::Shape*>(wall->getChildAt(0));
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->graphics().items().size(), 1u);
    const rt::Graphics::Item& fill = layer->graphics().items()[0];
    EXPECT_EQ(fill.fillColor, 0x000000u);
    EXPECT_DOUBLE_EQ(fill.fillAlpha, 0.7);
    EXPECT_EQ(fill.r.width, 320);
    EXPECT_EQ(fill.r.height, 480);
    EXPECT_EQ(wall->picture()->parent(), wall.get());
    EXPECT_EQ(wall->closeButton()->parent(), wall.get());
    EXPECT_GT(wall->closeButton()->width(), 0);
    // From now on the wall is on top: taps no longer reach what lies beneath.
    harness->tap(10, 10);
    EXPECT_EQ(taps, 2);
}

TEST_F(FlipWallTest, ListOrPictureLaterThanFiveSecondsDropsTheWall) {
    const std::string one = R"([{"link":"http://x.test/","img":")" + kImg + R"(p.png"}])";
    // One time limit covers both fetches. When the list arrives early and the picture does not,
    // the wall still gives up five seconds after the display call: the list's arrival does not
    // restart the clock.
    for (bool listArrives : {false, true}) {
        http->clearRoutes();
        // Empties the record so that the numbers start again and 1 means this round's picture.
        http->clearSent();
        if (listArrives) http->route(kList, 200, one);  // the picture never comes
        events.clear();
        auto wall = open();
        wait(FlipWall::SHOW_WITHIN_MS - 50);
        EXPECT_EQ(events, listArrives ? "loaded" : "") << listArrives;
        wait(100);
        EXPECT_EQ(events, listArrives ? "loaded,cancel" : "cancel") << listArrives;
        // Giving up also closes the pending request, so nothing is left waiting on the network.
        EXPECT_EQ(http->openCount(), 0u) << listArrives;
        EXPECT_FALSE(wall->shown());
        // A late picture shows nothing.
        if (listArrives) http->answer(1, 200, pngBytes(10, 10));
        wait(100);
        EXPECT_EQ(wall->numChildren(), 0) << listArrives;
        harness->stage().removeChild(wall.get());
    }
}

TEST_F(FlipWallTest, TapsInTheFirstHalfSecondAndPressesBeganBeforeItCameUpAreRefused) {
    const std::string one = R"([{"link":"http://x.test/","img":")" + kImg + R"(p.png"}])";
    http->route(kList, 200, one);
    http->route(kImg, 200, pngBytes(100, 100));
    // The two times test separate rules. At 100 ms the release falls in the quiet time; at 700 ms
    // that is over, and the tap is refused only because the press began before the wall was there.
    for (double heldFor : {100.0, 700.0}) {
        events.clear();
        rt::browser::clearOpened();
        // A finger goes down on the game, the wall comes up under it, the finger lifts.
        harness->press(160, 240);
        auto wall = open();
        wait(heldFor);
        ASSERT_TRUE(wall->shown());
        harness->release(160, 240);
        EXPECT_EQ(events, "loaded,offWebView") << heldFor;
        if (heldFor < rt::TapGuard::kQuietMs) {
            harness->tap(160, 240);  // a whole tap, but too soon
            EXPECT_EQ(events, "loaded,offWebView");
            // A full quiet time from here is more than is left of it, so the tap below is judged
            // as an ordinary one.
            wait(rt::TapGuard::kQuietMs);
        }
        harness->tap(160, 240);
        EXPECT_EQ(events, "loaded,offWebView,close") << heldFor;
        EXPECT_EQ(rt::browser::opened().size(), 1u) << heldFor;
        harness->stage().removeChild(wall.get());
    }
}

TEST_F(FlipWallTest, TappingThePictureOpensTheLinkWithoutYenSignsTheCloseButtonOnlyCloses) {
    // In the raw string the yen signs are JSON escapes, which become real characters only when the
    // list is parsed; cleaning the raw text would not find them.
    const std::string list = R"([{"link":"http://x.test/\u00a5camp\u00a5aign","img":")" + kImg + R"(p\u00a5.png"}])";
    for (bool onPicture : {true, false}) {
        http->clearRoutes();
        http->route(kList, 200, list);
        // The route names the cleaned address, so a picture request that still carried the sign
        // would find no reply.
        http->route(kImg + "p.png", 200, pngBytes(200, 100));
        rt::browser::clearOpened();
        events.clear();
        auto wall = open();
        wait(100);
        ASSERT_EQ(events, "loaded,offWebView");
        EXPECT_EQ(http->lastSent(kImg)->url, kImg + "p.png");
        EXPECT_EQ(wall->link(), "http://x.test/campaign");
        wait(rt::TapGuard::kQuietMs);  // an overlay takes no tap in its first half second
        if (onPicture) harness->tap(160, 240);
        else harness->tap(wall->closeButton()->x() + 20, wall->closeButton()->y() + 20);
        harness->tap(160, 240);  // a second tap on the hidden wall does nothing
        EXPECT_EQ(events, "loaded,offWebView,close");
        EXPECT_FALSE(wall->visible());
        EXPECT_EQ(rt::browser::opened(),
                  onPicture ? std::vector<std::string>{"http://x.test/campaign"} : std::vector<std::string>{});
        harness->stage().removeChild(wall.get());
    }
}

// The back key on a wall that is up closes it and does nothing else with that press; once the
// wall is hidden, the key goes on to the screen again.
TEST_F(FlipWallTest, TheBackKeyClosesAWallThatIsUpAndOnlyThat) {
    http->route(kList, 200, R"([{"link":"http://x.test/c","img":")" + kImg + R"(p.png"}])");
    http->route(kImg + "p.png", 200, pngBytes(200, 100));
    int reachedScreen = 0;
    // Plays the part of a screen. It is registered before the wall exists, so the wall has to get
    // hold of the key ahead of an older listener.
    rt::AppLife::instance().addEventListener(rt::ev::KEY_DOWN, [&](rt::Event& e) {
        if (e.as<rt::KeyboardEvent>()->keyCode == rt::AppLife::KEY_BACK) ++reachedScreen;
    });
    auto wall = open();
    rt::AppLife::instance().pressBack();  // not up yet: the key is the screen's
    EXPECT_EQ(reachedScreen, 1);
    wait(100);
    ASSERT_TRUE(wall->shown());
    rt::AppLife::instance().pressBack();
    EXPECT_EQ(events, "loaded,offWebView,close");
    EXPECT_FALSE(wall->visible());
    EXPECT_EQ(reachedScreen, 1);
    rt::AppLife::instance().pressBack();  // the hidden wall, still on the tree, lets it through
    EXPECT_EQ(events, "loaded,offWebView,close");
    EXPECT_EQ(reachedScreen, 2);
    EXPECT_TRUE(rt::browser::opened().empty());
    harness->stage().removeChild(wall.get());
}

TEST_F(FlipWallTest, RecentPictureOfTheTestStoreIsShownWithoutFetching) {
    const std::string list = R"([{"link":"http://x.test/","img":")" + kImg + R"(p.png"}])";
    http->route(kList, 200, list);
    http->route(kImg, 200, pngBytes(10, 10));
    // The stored picture is 30 wide and the one on the network 10, so the width alone tells which
    // of them was shown.
    std::string stored = pngBytes(30, 60);
    double now = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // A picture stored a minute ago is used as it is, while one stored 3601 seconds ago, just over
    // an hour, is fetched again.
    for (auto [age, fetched] : {std::pair{60.0e3, false}, std::pair{3601.0e3, true}}) {
        rt::Store& test = rt::Store::open("test");
        // The stamp is in milliseconds since the epoch, taken from the system clock.
        test.set("date", now - age);
        test.set("content", rt::Bytes(stored.begin(), stored.end()));
        http->clearSent();
        auto wall = open();
        wait(100);
        EXPECT_EQ(sent(kImg), fetched ? 1 : 0) << age;
        ASSERT_TRUE(wall->picture()->content());
        EXPECT_EQ(wall->picture()->contentWidth(), fetched ? 10 : 30);
        harness->stage().removeChild(wall.get());
    }
}

TEST_F(FlipWallTest, WallTakenOffBeforeThePictureArrivesShowsNothingAndSaysNothing) {
    http->route(kList, 200, R"([{"link":"http://x.test/","img":")" + kImg + R"(p.png"}])");
    auto wall = open();
    // The wall leaves while its list request is still open, yet the test keeps it alive, so late
    // answers can still reach it.
    harness->stage().removeChild(wall.get());
    http->route(kImg, 200, pngBytes(10, 10));
    wait(100);
    // The list's answer is still reported off the stage, but what follows brings neither a cancel
    // nor the call to take the web view away.
    EXPECT_EQ(events, "loaded");
    EXPECT_FALSE(Backflip::bBackFlipDone);
}

TEST_F(FlipWallTest, MiddleWallAsksOnceOnTheTreeAndActsOnOneAnswerBackWallWaitsForDisplay) {
    http->route("http://flip.maker.test/", 200, "[]");
    auto back = std::make_shared<Backflip>(kList);
    harness->stage().addChild(back);
    wait(100);
    // The back wall has been on the stage for 100 ms without asking; the middle wall below sends
    // its request as soon as it is added.
    EXPECT_EQ(http->sent().size(), 0u);

    int cancels = 0;
    auto middle = std::make_shared<Middleflip>("http://flip.maker.test/mfad/v1/get?pkgid=p");
    middle->addEventListener(rt::ev::CANCEL, [&](rt::Event&) { ++cancels; });
    harness->stage().addChild(middle);
    EXPECT_EQ(http->sent().size(), 1u);
    // This comes while the first request is still unanswered, so two answers may be on their way;
    // the wall must act on one of them and cancel once.
    middle->control("display");
    wait(100);
    EXPECT_EQ(cancels, 1);
    middle->control("display");  // after the answer: nothing more is asked
    wait(100);
    EXPECT_EQ(cancels, 1);
    // Only the upper bound is fixed: a display before the answer may ask a second time, but a
    // display after it may not.
    EXPECT_LE(http->sent().size(), 2u);
}

TEST_F(FlipWallTest, WithoutTheClosePictureTheButtonIsEmptyAndThePictureStillCloses) {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("flipwall-noclose-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    // The close button's picture is read from the app folder; in this empty one it cannot be
    // found, which leaves a button of width 0.
    rt::files::setAppDir(dir);
    http->route(kList, 200, R"([{"link":"http://x.test/","img":")" + kImg + R"(p.png"}])");
    http->route(kImg, 200, pngBytes(100, 100));
    auto wall = open();
    wait(100);
    EXPECT_EQ(wall->closeButton()->width(), 0);
    wait(rt::TapGuard::kQuietMs);  // an overlay takes no tap in its first half second
    harness->tap(160, 240);
    EXPECT_EQ(events, "loaded,offWebView,close");
    // The app folder is a global setting, so it is put back before the temporary one is deleted;
    // later tests would otherwise look for their files in a folder that is gone.
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    std::filesystem::remove_all(dir);
}

}  // namespace
