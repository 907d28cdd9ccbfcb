/*
 * Checks a one-shot loader that reads an XML file picked by name and device language, falls back
 * to a plain file name when the first is missing, and reports COMPLETE or CLOSE. The fixture
 * points the app directory at a scratch folder, so a test decides which files exist by writing
 * them before the start. Reads happen on loop steps and not inside startLoadXml, so each attempt
 * needs a step before its result can be checked.
 */
#include "shell/base/GetXml.h"

#include <gtest/gtest.h>

#include "runtime/Files.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "tests/shell/TestSupport.h"

namespace {

using shelltest::EventLog;
using shelltest::ProfileGuard;
using shelltest::ScratchDir;

class GetXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        ProfileGuard::language("en");
        rt::files::setAppDir(app_.str());
    }
    // The app directory is a global setting; later tests need the real one back.
    void TearDown() override { rt::files::setAppDir(SLIDEOUT_APPDIR); }
    static void step() { rt::Loop::instance().advance(1); }

    ProfileGuard profile_;
    ScratchDir app_{"getxml"};
};

// Text comes back trimmed, so " Get " reads as "Get", and the comment between the elements is
// skipped. The carriage return is written as a character reference because XML turns a raw one
// into a line feed.
TEST_F(GetXmlTest, ReadsTheNamedFileOnTheNextStep) {
    app_.write("xml/and-foo-en.xml", "<string><a> Get </a><!-- note --><b>x&#xD;y</b></string>");
    GetXml loader("foo");
    EXPECT_EQ(loader.url(), "xml//and-foo-en.xml");
    EventLog log;
    log.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE});
    loader.startLoadXml();
    EXPECT_EQ(loader.getXmlData(), nullptr);  // nothing is delivered from inside the call
    EXPECT_TRUE(log.events.empty());
    step();
    EXPECT_EQ(log.joined(), "complete");
    ASSERT_NE(loader.getXmlData(), nullptr);
    EXPECT_EQ(loader.getXmlData()->text("a"), "Get");
    EXPECT_EQ(loader.getXmlData()->text("b"), "x\ry");
    EXPECT_EQ(loader.getXmlData()->text("missing/path"), "");
}

TEST_F(GetXmlTest, JapaneseWhenTheDeviceSaysSoInAnyCase) {
    // Only the bare two-letter code counts, in any case: "ja-JP" and an empty code both give
    // English.
    const std::pair<const char*, const char*> cases[] = {{"ja", "ja"}, {"JA", "ja"},    {"Ja", "ja"}, {"en", "en"},
                                                         {"fr", "en"}, {"ja-JP", "en"}, {"", "en"}};
    for (auto [code, want] : cases) {
        ProfileGuard::language(code);
        GetXml loader("app");
        EXPECT_EQ(loader.lang(), want) << code;
        EXPECT_EQ(loader.url(), std::string("xml//and-app-") + want + ".xml") << code;
    }
}

// The first step finds no language file and the second reads xml/foo.xml. The failed first attempt
// must not show up as an event.
TEST_F(GetXmlTest, MissingFileFallsBackOnceToTheName) {
    app_.write("xml/foo.xml", "<string><a>fallback</a></string>");
    GetXml loader("foo");
    EventLog log;
    log.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE});
    loader.startLoadXml();
    step();
    step();
    EXPECT_EQ(log.joined(), "complete");
    EXPECT_TRUE(loader.fallbackTried());
    EXPECT_EQ(loader.url(), "xml//foo.xml");
    EXPECT_EQ(loader.getXmlData()->text("a"), "fallback");
}

TEST_F(GetXmlTest, MissingFileAndFallbackCloseOnce) {
    GetXml loader;  // the default name falls back to "demo.xml"
    EventLog log;
    log.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE});
    loader.startLoadXml();
    // More steps than the two attempts need, so a repeated close or a third try would show in the
    // log.
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(log.joined(), "close");
    EXPECT_EQ(loader.url(), "xml//demo.xml");
    EXPECT_EQ(loader.getXmlData(), nullptr);
    EXPECT_NE(loader.errorText().find("xml//demo.xml"), std::string::npos) << loader.errorText();
    // A spent loader listens to nothing more.
    app_.write("xml/demo.xml", "<string/>");
    loader.startLoadXml();
    step();
    EXPECT_EQ(log.joined(), "close");
}

TEST_F(GetXmlTest, TextThatIsNotXmlClosesWithoutFallback) {
    app_.write("xml/and-foo-en.xml", "<string><a>open");
    // A good fallback file is present on purpose: had the loader tried it, the result would be
    // "complete". Only a missing file leads to the fallback, not a broken one.
    app_.write("xml/foo.xml", "<string/>");
    GetXml loader("foo");
    EventLog log;
    log.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE});
    loader.startLoadXml();
    step();
    step();
    EXPECT_EQ(log.joined(), "close");
    EXPECT_FALSE(loader.fallbackTried());
    EXPECT_NE(loader.errorText().find("xml//and-foo-en.xml"), std::string::npos) << loader.errorText();
}

TEST_F(GetXmlTest, DestroyedBeforeTheReadDeliversNothing) {
    app_.write("xml/and-foo-en.xml", "<string/>");
    EventLog log;
    {
        // The inner scope ends the loader's life while its read is still pending; the step after
        // it must not reach the dead object. The log is declared outside so that it outlives the
        // loader.
        GetXml loader("foo");
        log.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE});
        loader.startLoadXml();
    }
    step();
    EXPECT_TRUE(log.events.empty());
}

}  // namespace
