/*
 * Follows a notice dialog from its request through the checks on the reply to the player's answer.
 * load() puts a dialog on the stage and lets it fetch from the fake transport; the tests then read
 * its fail reason, its events, the request sent and the store. The store carries the last answered
 * sequence number and the check box from one dialog to the next, also across restart(). Profile,
 * routes and stored values must be in place before load(), since the dialog uses them while
 * loading.
 */
#include <gtest/gtest.h>

#include "ads/LocalNotifDialog.h"
#include "ads/LocalNotifSprite.h"
#include "runtime/DisplayText.h"
#include "runtime/TapGuard.h"
#include "tests/ads/HouseFixture.h"

namespace {

// Routes are set on this address alone and also answer the longer request addresses that begin
// with it.
const std::string kNotice = "http://notice.maker.test/notification/";

// Adds the braces. The fields are kept without them so that a test can change one before building
// the notice.
std::string notice(const std::string& fields) { return "{" + fields + "}"; }
const std::string kAndroid =
    R"("sequence":2,"platform":"android","package":"jp.maker.slideout","uri":"http://notice.maker.test/page/news/1","message":"Fifty new puzzles","okButton":"Take a look")";

// Fixture whose load() returns a dialog that has finished loading. The events string gathers every
// dialog's events, so a test clears it before loading another.
class NoticeTest : public HouseTest {
protected:
    // A dialog on the stage, loading; its events are counted.
    std::shared_ptr<LocalNotifDialog> load() {
        auto dialog = std::make_shared<LocalNotifDialog>(320, 480);
        // Listeners go on before the load starts, because some refusals come without a request and
        // could be reported straight away. Names are joined by commas, so a notice shown and then
        // answered reads "complete,close".
        for (const char* type : {rt::ev::COMPLETE, rt::ev::CANCEL, rt::ev::CLOSE})
            dialog->addEventListener(
                type, [this, type](rt::Event&) { events += std::string(events.empty() ? "" : ",") + type; });
        harness->stage().addChild(dialog);
        dialog->startLoadDialog();
        wait(20);
        // Past the quiet time of a notice that came up: it takes taps.
        wait(rt::TapGuard::kQuietMs);
        return dialog;
    }
    void useProfile(const std::string& name) {
        rt::DeviceProfile p = rt::device::profileFor(name);
        // Fixes the language, so the labels come from the English table whatever the profile.
        p.language = "en";
        rt::device::setProfile(p);
    }
    rt::TextField* text(const std::string& name) { return dynamic_cast<rt::TextField*>(harness->find(name)); }
    // Opens the store on each call, so a check sees what has been written up to that moment.
    const rt::Value& stored(const char* key) { return rt::Store::open(LocalNotifDialog::STORE).get(key); }

    std::string events;
};

TEST_F(NoticeTest, EveryReasonInItsOrder) {
    struct Case {
        const char* profile;
        rt::FakeHttpTransport::Reply reply;
        const char* reason;  // empty: shown
    };
    // Several replies break more than one rule, and the reason shows which check comes first.
    // Nothing is stored, so sequence 0 is not newer and fails ahead of its wrong platform and
    // package; with 1 the platform is reported, and once that fits, the package. The iOS notice
    // has no okButton and is still shown, while on Android the same gap makes it invalid.
    const Case cases[] = {
        {"android", rt::FakeHttpTransport::Reply::failure("refused"), LocalNotifDialog::JSON_ERROR},
        {"android", {503, notice(kAndroid), ""}, LocalNotifDialog::JSON_ERROR},  // a valid notice, bad status
        {"android", {200, "<html>", ""}, LocalNotifDialog::CANT_GET_JSON_OBJECT},
        // Valid JSON of the wrong shape.
        {"android", {200, "null", ""}, LocalNotifDialog::JSON_DATA_NULL},
        {"android", {200, "[]", ""}, LocalNotifDialog::JSON_DATA_NULL},
        {"android", {200, "22", ""}, LocalNotifDialog::JSON_DATA_NULL},
        {"android", {200, R"({"meta":"busy"})", ""}, LocalNotifDialog::JSON_DATA_NULL},
        {"android",
         {200, R"({"sequence":2,"platform":"android","package":"jp.maker.slideout","uri":"u","okButton":"x"})", ""},
         LocalNotifDialog::JSON_DATA_NULL},
        {"android",
         {200, R"({"sequence":2,"platform":"android","package":"jp.maker.slideout","uri":"u","message":"m"})", ""},
         LocalNotifDialog::JSON_DATA_NULL},
        {"android",
         {200, R"({"platform":"android","package":"jp.maker.slideout","uri":"u","message":"m","okButton":"x"})", ""},
         LocalNotifDialog::JSON_DATA_NULL},
        {"android",
         {200, R"({"sequence":0,"platform":"ios","package":"other","uri":"u","message":"m","okButton":"x"})", ""},
         LocalNotifDialog::SEQUENCE_ERROR},
        {"android",
         {200, R"({"sequence":1,"platform":"ios","package":"other","uri":"u","message":"m","okButton":"x"})", ""},
         LocalNotifDialog::PLATFORM_ERROR},
        {"android",
         {200, R"({"sequence":1,"platform":"android","package":"other","uri":"u","message":"m","okButton":"x"})", ""},
         LocalNotifDialog::PACKAGE_ERROR},
        {"ios",
         {200, R"({"sequence":1,"platform":"ios","package":"jp.maker.slideout.ios","uri":"u","message":"m"})", ""},
         ""},
        {"android", {200, notice(kAndroid), ""}, ""},
        {"desktop", {200, notice(kAndroid), ""}, LocalNotifDialog::NOT_AND_IOS},
    };
    for (const Case& c : cases) {
        useProfile(c.profile);
        http->clearRoutes();
        http->route(kNotice, c.reply);
        events.clear();
        auto dialog = load();
        std::string why = std::string(c.profile) + " " + c.reply.body;
        EXPECT_EQ(dialog->failReason(), c.reason) << why;
        // Loaded means the load is over, not that it went well: it is true for refused notices
        // too.
        EXPECT_TRUE(dialog->isLoaded()) << why;
        // A reason that starts with the terminating zero is empty, and that marks the cases where
        // the notice is shown.
        EXPECT_EQ(dialog->isDialog(), *c.reason == 0) << why;
        EXPECT_EQ(events, *c.reason ? "cancel" : "complete") << why;
        if (*c.reason) {
            EXPECT_EQ(logged("notice", "reason", c.reason), 1) << why;
        }
        // Several cases share a reason, so the log is emptied to keep the count of one valid for
        // the next.
        rt::log::clearCapture();
        harness->stage().removeChild(dialog.get());
    }
}

TEST_F(NoticeTest, RequestCarriesTheStoredSequenceAndTheTableLocale) {
    // A language is turned into the name of its strings table: zh-CN becomes zh_CN, and fr, which
    // has no table, falls back to en.
    const std::pair<const char*, const char*> cases[] = {{"en", "en"}, {"ja", "ja"}, {"zh-CN", "zh_CN"}, {"fr", "en"}};
    // The request is recorded before the reply fails, and a failed load stores no sequence, so
    // each round sends 0.
    http->route(kNotice, 404, "");
    for (auto [language, locale] : cases) {
        rt::DeviceProfile p = rt::device::profileFor("android");
        // Set by hand because useProfile() would put the language back to en.
        p.language = language;
        rt::device::setProfile(p);
        http->clearSent();
        load();
        ASSERT_EQ(http->sent().size(), 1u) << language;
        EXPECT_EQ(http->sent()[0].url, kNotice + "android/jp.maker.slideout/spec.json?sequence=0&locale=" + locale);
    }
    rt::Store& store = rt::Store::open(LocalNotifDialog::STORE);
    store.set("sequence", 7);
    useProfile("ios");
    http->clearSent();
    load();
    EXPECT_EQ(http->sent()[0].url, kNotice + "ios/jp.maker.slideout.ios/spec.json?sequence=7&locale=en");
}

TEST_F(NoticeTest, ViewIsScaledFromItsDrawingWithThePlatformsLabels) {
    struct Case {
        const char* profile;
        std::string body;
        const char* ok;
        const char* cancel;
    };
    // Both notices bring "Take a look" as the button's text. Android shows it, while iOS keeps its
    // own OK.
    const Case cases[] = {
        {"android", notice(kAndroid), "Take a look", "cancel"},
        {"ios",
         R"({"sequence":2,"platform":"ios","package":"jp.maker.slideout.ios","uri":"u","message":"Fifty new puzzles","okButton":"Take a look"})",
         "OK", "CANCEL"},
    };
    for (const Case& c : cases) {
        useProfile(c.profile);
        http->clearRoutes();
        http->route(kNotice, 200, c.body);
        auto dialog = load();
        ASSERT_TRUE(dialog->view()) << c.profile;
        // The view is drawn at 600 by 900 and the dialog is 320 by 480, so both scales come to
        // about 0.533.
        EXPECT_DOUBLE_EQ(dialog->view()->scaleX(), 320.0 / 600);
        EXPECT_DOUBLE_EQ(dialog->view()->scaleY(), 480.0 / 900);
        EXPECT_EQ(text("okText")->text(), c.ok);
        EXPECT_EQ(text("cancelText")->text(), c.cancel);
        EXPECT_EQ(text("checkText")->text(), "do not show form next");
        EXPECT_EQ(text("mainText")->text(), "Fifty new puzzles\nplease try it\xEF\xBC\x81");
        // Taken off the stage so that the next lookup by name finds the new dialog's texts.
        harness->stage().removeChild(dialog.get());
    }
}

TEST_F(NoticeTest, AnsweredNoticeIsStoredAndNotShownAgainANewerOneIs) {
    http->route(kNotice, 200, notice(kAndroid));
    auto dialog = load();
    ASSERT_TRUE(dialog->isDialog());
    ASSERT_TRUE(harness->tapNamed("okButton"));
    EXPECT_EQ(events, "complete,close");
    EXPECT_FALSE(dialog->isDialog());
    EXPECT_EQ(dialog->view(), nullptr);
    EXPECT_EQ(rt::browser::opened(), std::vector<std::string>{"http://notice.maker.test/page/news/1"});
    EXPECT_EQ(stored("sequence").asInt(), 2);
    // The box was not touched, so nothing is written for it: the value stays undefined rather than
    // 0.
    EXPECT_TRUE(stored("isCheck").isUndefined());

    restart();
    events.clear();
    dialog = load();
    // The notice has sequence 2 and so has the store. Only a higher number counts as new.
    EXPECT_EQ(dialog->failReason(), LocalNotifDialog::SEQUENCE_ERROR);
    EXPECT_NE(http->lastSent(kNotice)->url.find("sequence=2&"), std::string::npos);

    std::string newer = kAndroid;
    // The 12 replaced characters are the key with its quotes, the colon and the digit.
    newer.replace(newer.find("\"sequence\":2"), 12, "\"sequence\":3");
    http->route(kNotice, 200, notice(newer));
    events.clear();
    dialog = load();
    EXPECT_TRUE(dialog->isDialog());
}

TEST_F(NoticeTest, CheckBoxSwitchesNoticesOffUntilItIsClearedAgain) {
    http->route(kNotice, 200, notice(kAndroid));
    auto dialog = load();
    ASSERT_TRUE(harness->tapNamed("check"));
    // The tick is stored on the tap itself, before the dialog is closed.
    EXPECT_EQ(stored("isCheck").asInt(), 1);
    EXPECT_EQ(dynamic_cast<rt::Clip*>(harness->find("check"))->currentFrame(), 2);
    ASSERT_TRUE(harness->tapNamed("cancelButton"));
    EXPECT_EQ(events, "complete,close");
    // Cancelling counts as an answer too: the sequence is stored, but no page is opened.
    EXPECT_EQ(stored("sequence").asInt(), 2);
    EXPECT_TRUE(rt::browser::opened().empty());

    restart();
    http->clearSent();
    // A newer notice is served, so the sequence cannot be what keeps it away; the box must be.
    std::string newer = kAndroid;
    newer.replace(newer.find("\"sequence\":2"), 12, "\"sequence\":3");
    http->route(kNotice, 200, notice(newer));
    events.clear();
    dialog = load();
    EXPECT_EQ(dialog->failReason(), LocalNotifDialog::PUSHED_CHECKBOX);
    // The box is looked at before the request goes out, so a switched-off player causes no
    // traffic.
    EXPECT_EQ(http->sent().size(), 0u);

    // Ticked and cleared again on one notice: 0 is stored and notices come again.
    rt::Store::open(LocalNotifDialog::STORE).set("isCheck", 0);
    events.clear();
    dialog = load();
    ASSERT_TRUE(dialog->isDialog());
    ASSERT_TRUE(harness->tapNamed("check"));
    ASSERT_TRUE(harness->tapNamed("check"));
    EXPECT_EQ(stored("isCheck").asInt(), 0);
    ASSERT_TRUE(harness->tapNamed("cancelButton"));
    restart();
    // Cancelling has just stored 3, so the next notice needs 4 to be shown.
    newer.replace(newer.find("\"sequence\":3"), 12, "\"sequence\":4");
    http->route(kNotice, 200, notice(newer));
    events.clear();
    EXPECT_TRUE(load()->isDialog());
}

TEST_F(NoticeTest, StringsTableThatCannotBeReadGivesNothing) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    std::string dir =
        (std::filesystem::temp_directory_path() / ("notice-no-tables-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    rt::files::setAppDir(dir);
    http->route(kNotice, 200, notice(kAndroid));
    auto dialog = load();
    EXPECT_EQ(dialog->failReason(), LocalNotifDialog::XML_ERROR);
    // The table is read before the request is made, so without it nothing is sent.
    EXPECT_EQ(http->sent().size(), 0u);
    // The application directory is shared by the whole process and has to be put back for later
    // tests. The checks above are EXPECTs, so a failing one does not skip this.
    rt::files::setAppDir(SLIDEOUT_APPDIR);
    std::filesystem::remove_all(dir);
}

}  // namespace
