/*
 * Checks which string-table file a loader asks for under a given device language, and what it
 * announces when that file is present, missing or malformed. Each test sets the profile language
 * before it constructs a loader, then reads url() or passes the loader to load(), which starts it,
 * advances the loop and hands back the parsed document. An EventLog records complete, close and
 * ioError on the way. The failure tests point the app folder at a scratch directory, and the
 * fixture points it back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "runtime/Files.h"
#include "runtime/Loop.h"
#include "runtime/Singletons.h"
#include "shell/AccountingXml.h"
#include "shell/AppXml.h"
#include "shell/SlidingXml.h"
#include "shell/base/StringXml.h"
#include "tests/shell/TestSupport.h"

namespace {

using shelltest::EventLog;
using shelltest::ProfileGuard;
using shelltest::ScratchDir;

class StringTables : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        rt::files::setAppDir(SLIDEOUT_APPDIR);
    }
    // Runs even when an ASSERT ended the test early, so a scratch folder set by one test does not
    // stay in force for the next.
    void TearDown() override { rt::files::setAppDir(SLIDEOUT_APPDIR); }

    // Loads to the end and gives the parsed document (empty when it did not complete).
    static rt::XmlDoc load(GetXml& loader, EventLog* log = nullptr) {
        EventLog local;
        EventLog& l = log ? *log : local;
        // The listeners go on before startLoadXml(), so an event sent during the start itself
        // would be recorded too.
        l.listen(loader, {rt::ev::COMPLETE, rt::ev::CLOSE, rt::ev::IO_ERROR});
        loader.startLoadXml();
        // There is no wait for an event: a loader without a document after these four steps counts
        // as not completed.
        for (int i = 0; i < 4; ++i) rt::Loop::instance().advance(1);
        return loader.getXmlData() ? *loader.getXmlData() : rt::XmlDoc();
    }

    // The tests use only the class's static functions; as a member it is constructed before
    // SetUp() and destroyed after TearDown().
    ProfileGuard profile_;
};

TEST_F(StringTables, LanguageRulesPerTable) {
    struct Case {
        const char* device;
        const char* table;   // app, selection and coin tables
        const char* notice;  // notice-dialog file
        const char* local;   // its locale code
    };
    // The tables know two languages and the notice file more: "ko" gives and-app-en.xml but
    // strings-ko.xml. "JA" still counts as Japanese, while "zh_CN" with an underscore is not taken
    // for "zh-CN" and gets English.
    const Case cases[] = {
        {"ja", "ja", "xml//and-strings-ja.xml", "ja"}, {"JA", "ja", "xml//and-strings-ja.xml", "ja"},
        {"en", "en", "xml//strings-en.xml", "en"},     {"fr", "en", "xml//strings-en.xml", "en"},
        {"es", "en", "xml//strings-es.xml", "es"},     {"ES", "en", "xml//strings-en.xml", "en"},  // the check is exact
        {"ko", "en", "xml//strings-ko.xml", "ko"},     {"zh-CN", "en", "xml//strings-zh-CN.xml", "zh_CN"},
        {"zh-TW", "en", "xml//strings-en.xml", "en"},  {"zh_CN", "en", "xml//strings-en.xml", "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ProfileGuard::language(c.device);
        std::string lang = c.table;
        EXPECT_EQ(AppXml::AppXmlUrl(), "xml//and-app-" + lang + ".xml");
        EXPECT_EQ(AppXml().url(), "xml//and-app-" + lang + ".xml");
        EXPECT_EQ(SlidingXml().url(), "xml//and-sliding-" + lang + ".xml");
        EXPECT_EQ(AccountingXml().url(), "xml//and-accounting-" + lang + ".xml");
        StringXml notice;
        EXPECT_EQ(notice.url(), c.notice);
        // Reading the locale code out of the loaded file shows that the name leads to a shipped
        // file in the expected language.
        EXPECT_EQ(load(notice).text("local"), c.local);
    }
}

TEST_F(StringTables, ShippedTablesLoadInEnglishAndJapanese) {
    // "fr" has no table of its own, so it stands for the fall to English.
    const std::pair<const char*, const char*> titles[] = {{"fr", "Communication error"}, {"ja", "通信エラー"}};
    for (auto [code, title] : titles) {
        ProfileGuard::language(code);
        AppXml app;
        EXPECT_EQ(load(app).text("network_reminder/title"), title) << code;
        SlidingXml sliding;
        EXPECT_NE(load(sliding).text("select_stage/range"), "") << code;
        AccountingXml coins;
        EXPECT_NE(load(coins).text("hint/title"), "") << code;
    }
    ProfileGuard::language("en");
    SlidingXml sliding;
    rt::XmlDoc doc = load(sliding);
    // The label is put together from table pieces: "Puzzle", "1", "--" and "50".
    EXPECT_EQ(doc.text("select_stage/stage") + "1" + doc.text("select_stage/range") + "50", "Puzzle1--50");
}

TEST_F(StringTables, IosRequestsTheSameFiles) {
    ProfileGuard::use("ios", "en");
    EXPECT_EQ(AppXml().url(), "xml//and-app-en.xml");
    EXPECT_EQ(StringXml().url(), "xml//strings-en.xml");
}

TEST_F(StringTables, MissingStartupTableIsReportedByNameAndNeverAnnounced) {
    ScratchDir app("tables");
    rt::files::setAppDir(app.str());
    app.write("xml/demo.xml", "<string/>");  // must not be taken as a fallback
    ProfileGuard::language("en");
    std::vector<std::unique_ptr<GetXml>> loaders;
    loaders.push_back(std::make_unique<AppXml>());
    loaders.push_back(std::make_unique<SlidingXml>());
    loaders.push_back(std::make_unique<AccountingXml>());
    for (auto& loader : loaders) {
        SCOPED_TRACE(loader->url());
        EventLog log;
        load(*loader, &log);
        // The whole log is compared, so a complete or close after the error would fail here.
        EXPECT_EQ(log.joined(), "ioError");
        EXPECT_NE(log.lastErrorText.find(loader->url()), std::string::npos) << log.lastErrorText;
        EXPECT_FALSE(loader->fallbackTried());
        EXPECT_EQ(loader->getXmlData(), nullptr);
    }
}

TEST_F(StringTables, BrokenStartupTableIsReportedWithItsLine) {
    ScratchDir app("tables");
    rt::files::setAppDir(app.str());
    app.write("xml/and-app-en.xml", "<string>\n<title>x</titel>\n</string>");
    ProfileGuard::language("en");
    AppXml loader;
    EventLog log;
    load(loader, &log);
    EXPECT_EQ(log.joined(), "ioError");
    EXPECT_NE(log.lastErrorText.find("xml//and-app-en.xml line 2"), std::string::npos) << log.lastErrorText;
}

TEST_F(StringTables, MissingNoticeTableFallsBackToDemoThenCloses) {
    ScratchDir app("tables");
    rt::files::setAppDir(app.str());
    ProfileGuard::language("ko");
    StringXml loader;
    EventLog log;
    // The scratch folder is empty, so strings-ko.xml and then demo.xml are both missing; the
    // second failure ends in close, not ioError.
    load(loader, &log);
    EXPECT_EQ(log.joined(), "close");
    EXPECT_TRUE(loader.fallbackTried());
    EXPECT_EQ(loader.url(), "xml//demo.xml");
}

}  // namespace
