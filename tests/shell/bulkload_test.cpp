/*
 * Exercises the single object that loads four arrow pictures and two text tables while the loop
 * runs. The tests start it with initBulkLoad(), turn the loop a few times, and then look at the
 * pictures, the texts and the COMPLETE event. The app folder and language have to be in place
 * before the start, because they decide what is read. Two tests swap in a scratch app folder to
 * control which blocks or pictures exist.
 */
#include "shell/base/BulkLoad.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/DisplayBitmap.h"
#include "runtime/Files.h"
#include "runtime/Image.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "tests/shell/TestSupport.h"

namespace {

using shelltest::EventLog;
using shelltest::ProfileGuard;
using shelltest::ScratchDir;

class BulkLoadTest : public ::testing::Test {
protected:
    // Resetting the singletons gives the test a BulkLoad that has loaded nothing. English is fixed
    // because the tests compare English texts, and one of them supplies only the English generic
    // table.
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::files::setAppDir(SLIDEOUT_APPDIR);
        rt::image::clearCache();  // pictures are cached by their path in the app folder
        ProfileGuard::language("en");
    }
    // A scratch folder is gone by now, as it is local to the test body, so the app folder must
    // point back at the shipped one.
    void TearDown() override { rt::files::setAppDir(SLIDEOUT_APPDIR); }
    // Loading moves only when the loop does; without these turns the results would stay empty.
    static void run() {
        for (int i = 0; i < 3; ++i) rt::Loop::instance().advance(1);
    }
    // Saves the profile on construction, before SetUp changes the language, and restores it after
    // TearDown.
    ProfileGuard profile_;
};

TEST_F(BulkLoadTest, ConstructingOutsideInstanceIsRefused) {
    try {
        BulkLoad other;
        // Reached only if the constructor returned instead of throwing.
        FAIL();
    } catch (const SingletonError& e) {
        EXPECT_EQ(e.code(), 1024);
        EXPECT_STREQ(e.what(), "!!!! ERROR: class BulkLoad can not be instanced !!!!");
    }
}

TEST_F(BulkLoadTest, LoadsArrowsAndTablesInTheBackground) {
    BulkLoad& b = BulkLoad::instance();
    EventLog log;
    log.listen(b, {rt::ev::COMPLETE});
    b.initBulkLoad();
    // Nothing has turned the loop yet, so starting the load must not have filled anything in.
    EXPECT_EQ(b.bitmap_up, nullptr);
    EXPECT_FALSE(b.getPopCoinStr("en", "message"));
    run();
    EXPECT_EQ(log.joined(), "complete");
    // Pointers to the members let one loop check all four, and a failure stops before a null
    // holder is used.
    for (auto* holder : {&b.bitmap_up, &b.bitmap_left, &b.bitmap_right, &b.bitmap_down}) {
        ASSERT_NE(*holder, nullptr);
        ASSERT_EQ((*holder)->numChildren(), 1);
        auto* bitmap = dynamic_cast<rt::Bitmap*>((*holder)->getChildAt(0));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_GT(bitmap->bitmapData()->width(), 0);
    }
    EXPECT_EQ(b.genericxml.text("clearwindow/score_share"), "Let's share the Score!");
}

// The optional separates two answers: an element without text gives an empty string, while an
// unknown element or language gives no value.
TEST_F(BulkLoadTest, CoinExplanationLookups) {
    BulkLoad& b = BulkLoad::instance();
    b.initBulkLoad();
    run();
    struct Case {
        const char* lang;
        const char* node;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"en", "message", "Enjoy the game with a coin!"},
        {"ja", "message", "コインを使ってゲームを楽しもう！"},
        {"en", "des2_message2", ""},  // present, no text
        {"en", "no_such_element", std::nullopt},
        {"fr", "message", std::nullopt},  // no block for the language
        {"EN", "message", std::nullopt},  // block names match exactly
    };
    for (const Case& c : cases) EXPECT_EQ(b.getPopCoinStr(c.lang, c.node), c.want) << c.lang << " " << c.node;
}

// The language blocks are searched by name among the first two only. Here en is found in second
// place, while fr is present as the third and still gives no value.
TEST_F(BulkLoadTest, OnlyTheFirstTwoBlocksCount) {
    ScratchDir app("bulk");
    namespace fs = std::filesystem;
    fs::copy(std::string(SLIDEOUT_APPDIR) + "/rdata", app.str() + "/rdata", fs::copy_options::recursive);
    app.write("xml/and-popcoin.xml",
              "<string><ja><message>j</message></ja><en><message>e</message></en>"
              "<fr><message>f</message></fr></string>");
    // An empty but valid table, so the other item of the load has a file to read.
    app.write("xml/and-generic-en.xml", "<string/>");
    rt::files::setAppDir(app.str());
    BulkLoad& b = BulkLoad::instance();
    b.initBulkLoad();
    run();
    EXPECT_EQ(b.getPopCoinStr("en", "message"), "e");
    EXPECT_EQ(b.getPopCoinStr("fr", "message"), std::nullopt);
}

// With left.png gone the load never counts as complete: no event is sent and loaded() stays false.
// The other pictures and both tables must still arrive, so callers can't take a missing COMPLETE
// to mean that nothing was loaded.
TEST_F(BulkLoadTest, AMissingItemLeavesOnlyItselfEmpty) {
    ScratchDir app("bulk");
    namespace fs = std::filesystem;
    fs::copy(std::string(SLIDEOUT_APPDIR) + "/rdata", app.str() + "/rdata", fs::copy_options::recursive);
    fs::remove(app.str() + "/rdata/img/left.png");
    fs::copy(std::string(SLIDEOUT_APPDIR) + "/xml", app.str() + "/xml");
    rt::files::setAppDir(app.str());
    BulkLoad& b = BulkLoad::instance();
    EventLog log;
    log.listen(b, {rt::ev::COMPLETE});
    b.initBulkLoad();
    run();
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(b.bitmap_left, nullptr);
    EXPECT_NE(b.bitmap_up, nullptr);
    EXPECT_NE(b.bitmap_down, nullptr);
    EXPECT_EQ(b.getPopCoinStr("en", "des2_title"), "Get the coins");
    EXPECT_NE(b.genericxml.text("Scorewindow/title"), "");
}

}  // namespace
