/*
 * Drives a WebView without a real page and checks the events it sends, its location and its
 * viewport. A Recorder attached to the view turns events into strings, so that a whole sequence
 * can be compared at once. loadURL takes effect at the next step of the shared Loop, while
 * navigate and fail send their events within the call. The fixture resets the singletons and
 * captures the log in memory, which the dispose test reads back.
 */
#include "runtime/Singletons.h"
#include "runtime/WebView.h"

#include <gtest/gtest.h>

#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"

using rt::WebView;

namespace {

// Records "locationChanging:URL", "locationChange:URL", "complete", "error".
struct Recorder {
    std::vector<std::string> events;
    bool preventChanging = false;
    void attach(WebView& v) {
        // The handlers keep this, so the Recorder must stay in place for as long as the view can
        // send events.
        v.addEventListener(rt::ev::LOCATION_CHANGING, [this](rt::Event& e) {
            events.push_back("locationChanging:" + e.as<rt::LocationChangeEvent>()->location);
            // Runs after the push, so a cancelled change is recorded too.
            if (preventChanging) e.preventDefault();
        });
        v.addEventListener(rt::ev::LOCATION_CHANGE, [this](rt::Event& e) {
            events.push_back("locationChange:" + e.as<rt::LocationChangeEvent>()->location);
        });
        v.addEventListener(rt::ev::COMPLETE, [this](rt::Event&) { events.push_back("complete"); });
        v.addEventListener(rt::ev::ERROR, [this](rt::Event&) { events.push_back("error"); });
    }
};

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        // Captured lines are shared by the process; leftovers would mix with those a test reads.
        rt::log::clearCapture();
        rt::log::captureToMemory(true);
    }
    void TearDown() override {
        rt::log::captureToMemory(false);
        rt::log::clearCapture();
    }
    // Advancing by 0 ms is enough to deliver a waiting load.
    static void step() { rt::Loop::instance().advance(0); }
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(WebViewTest, LoadArrivesOnTheNextStepAndTheLatestAddressWins) {
    WebView view;
    Recorder rec;
    rec.attach(view);
    view.loadURL("https://ads.maker.test/icons/first");
    view.loadURL("https://ads.maker.test/icons/home");
    EXPECT_TRUE(rec.events.empty());
    step();
    // The first address sends nothing, though loadCount below counts both calls. A load from code
    // sends no locationChanging, unlike navigate.
    EXPECT_EQ(rec.events, (Events{"locationChange:https://ads.maker.test/icons/home", "complete"}));
    EXPECT_EQ(view.location(), "https://ads.maker.test/icons/home");
    EXPECT_EQ(view.loadCount(), 2);

    rec.events.clear();
    // Refused at the next step with an error alone; the view stays at its last address.
    view.loadURL("javascript:alert(1)");
    step();
    EXPECT_EQ(rec.events, (Events{"error"}));
    EXPECT_EQ(view.location(), "https://ads.maker.test/icons/home");
}

TEST_F(WebViewTest, LinkInsidePageCanBeCancelled) {
    struct Case {
        bool prevent;
        Events events;
        const char* location;
    } cases[] = {
        {false,
         {"locationChanging:https://store.test/app", "locationChange:https://store.test/app", "complete"},
         "https://store.test/app"},
        {true, {"locationChanging:https://store.test/app"}, "https://ads.maker.test/icons/home"},
    };
    for (const auto& c : cases) {
        WebView view;
        view.loadURL("https://ads.maker.test/icons/home");
        step();
        Recorder rec;
        rec.preventChanging = c.prevent;
        // Attached after the first load has arrived, so only the link's events are recorded.
        rec.attach(view);
        view.navigate("https://store.test/app");
        // No step in between: navigate has sent everything by the time it returns.
        EXPECT_EQ(rec.events, c.events) << c.prevent;
        EXPECT_EQ(view.location(), c.location);
    }
}

TEST_F(WebViewTest, ViewportComesAndGoesWithoutReloading) {
    WebView view;
    view.setViewport(0, 96, 640, 864);
    view.loadURL("https://example.com/share");
    step();
    view.clearViewport();
    EXPECT_FALSE(view.onScreen());
    EXPECT_EQ(view.location(), "https://example.com/share");
    view.setViewport(0, 96, 640, 864);
    ASSERT_TRUE(view.onScreen());
    EXPECT_EQ(*view.viewport(), (rt::Viewport{0, 96, 640, 864}));
    // Still 1: hiding the view and showing it again did not load the page a second time.
    EXPECT_EQ(view.loadCount(), 1);
}

TEST_F(WebViewTest, DisposedViewIsGoneAndSilent) {
    // Compared with the count at the start, so views alive elsewhere do not matter.
    auto before = WebView::live().size();
    WebView view;
    Recorder rec;
    rec.attach(view);
    EXPECT_EQ(WebView::live().size(), before + 1);
    view.setViewport(0, 0, 10, 10);
    view.loadURL("https://example.com/");
    // Comes before the step, so the waiting load must not arrive.
    view.dispose();
    step();
    // Calls on a disposed view do nothing: no event here, and no line in the log checked below.
    view.navigate("https://example.com/next");
    view.fail("boom");
    view.loadURL("https://example.com/again");
    step();
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(view.onScreen());
    EXPECT_EQ(WebView::live().size(), before);

    std::vector<std::string> actions;
    for (const auto& line : rt::log::lines()) {
        rt::Value v = rt::json::parse(line);
        if (v["kind"].asText() == "webview") actions.push_back(v["action"].asText() + " " + v["url"].asText());
    }
    // The load is logged when it is asked for, since no step ran before dispose. The space after
    // "dispose" is the separator before an empty url text.
    EXPECT_EQ(actions, (Events{"load https://example.com/", "dispose "}));
}

TEST_F(WebViewTest, HandlersMayDisposeOrDestroyTheView) {
    // Disposed while its location changes: no completion follows.
    WebView view;
    Recorder rec;
    rec.attach(view);
    // Added after the recorder's own handler, so the change is recorded first and only "complete"
    // is held back.
    view.addEventListener(rt::ev::LOCATION_CHANGE, [&](rt::Event&) { view.dispose(); });
    view.loadURL("https://example.com/");
    step();
    EXPECT_EQ(rec.events, (Events{"locationChange:https://example.com/"}));

    // Destroyed by its error handler, and by its own link handler.
    auto owned = std::make_unique<WebView>();
    // Deletes the view, and this handler with it, while fail is still running. After sending the
    // event, fail must not touch the view's members; the same holds for navigate below.
    owned->addEventListener(rt::ev::ERROR, [&](rt::Event&) { owned.reset(); });
    owned->fail("page failed");
    EXPECT_EQ(owned, nullptr);
    owned = std::make_unique<WebView>();
    owned->addEventListener(rt::ev::LOCATION_CHANGING, [&](rt::Event&) { owned.reset(); });
    owned->navigate("https://example.com/x");
    EXPECT_EQ(owned, nullptr);
}
