#include <gtest/gtest.h>

#include "runtime/DisplayText.h"
#include "runtime/Harness.h"
#include "services/CheckVersion.h"
#include "services/UpdateDialog.h"
#include "services/VersionInfoLoader.h"
#include "tests/services/ServicesFixture.h"

namespace {

const std::string kSpecUrl = "http://version.maker.test/version/android/jp.maker.slideout/spec.json";

std::string spec(const std::string& versionName, const std::string& messages = R"({"en":"EN","ja":"JA"})",
                 const std::string& platform = "android", const std::string& package = "jp.maker.slideout") {
    return R"({"platform":")" + platform + R"(","package":")" + package + R"(","versionCode":7,"versionName":")" +
           versionName +
           R"(","detailUri":"http://www.maker.test/page/update","downloadUri":"http://d.test/x","message":)" +
           messages + "}";
}

class UpdateTest : public ServicesFixture {
protected:
    // One loader run; the event it ended with.
    std::unique_ptr<VersionInfoLoaderEvent> loadWith(VersionInfoLoader& loader) {
        std::unique_ptr<VersionInfoLoaderEvent> got;
        for (const char* type : {VersionInfoLoaderEvent::COMPLETE, VersionInfoLoaderEvent::FAILURE})
            loader.addEventListener(type, [&](rt::Event& e) {
                got = std::make_unique<VersionInfoLoaderEvent>(*e.as<VersionInfoLoaderEvent>());
            });
        loader.load();
        settle();
        return got;
    }
    static void forAndroid(VersionInfoLoader& l) {
        l.company = "maker.test";
        l.platform = "android";
        l.packageId = "jp.maker.slideout";
    }
};

TEST_F(UpdateTest, LoaderAddressAndSettings) {
    VersionInfoLoader l;
    l.company = "maker.test";
    l.packageId = "jp.maker.slideout";
    EXPECT_EQ(l.effectivePlatform(), "android");
    useProfile("ios");
    EXPECT_EQ(l.effectivePlatform(), "ios");
    l.platform = "and roid";
    l.packageId = "a/b";
    EXPECT_EQ(l.defaultUrl(), "http://version.maker.test/version/and%20roid/a%2Fb/spec.json");

    VersionInfoLoader none;
    none.packageId = "p";
    try {
        none.load();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "company must be set");
    }
    none.company = "maker.test";
    none.packageId.clear();
    try {
        none.load();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "packageId must be given explicitly");
    }
}

TEST_F(UpdateTest, LoaderOutcomes) {
    struct Case {
        rt::FakeHttpTransport::Reply reply;
        const char* type;
        const char* reason;
    } cases[] = {
        {{200, spec("1.4.0"), ""}, VersionInfoLoaderEvent::COMPLETE, ""},
        {rt::FakeHttpTransport::Reply::failure("name not found"), VersionInfoLoaderEvent::FAILURE, "error event"},
        {{500, spec("1.4.0"), ""}, VersionInfoLoaderEvent::FAILURE, "error event"},
        {{200, "<html>busy</html>", ""}, VersionInfoLoaderEvent::FAILURE, "error"},
        {{200, "{}", ""}, VersionInfoLoaderEvent::FAILURE, "bad response"},
        {{200, "[1]", ""}, VersionInfoLoaderEvent::FAILURE, "bad response"},
        {{200, "null", ""}, VersionInfoLoaderEvent::FAILURE, "bad response"},
        {{200, "22", ""}, VersionInfoLoaderEvent::FAILURE, "bad response"},
        {{200, R"({"meta":"busy"})", ""}, VersionInfoLoaderEvent::FAILURE, "bad response"},
        {{200, R"({"platform":"android","package":"jp.maker.slideout","versionName":140})", ""},
         VersionInfoLoaderEvent::FAILURE,
         "bad response"},
        {{200, spec("1.4.0", "{}", "ios"), ""}, VersionInfoLoaderEvent::FAILURE, "bad response"},
        {{200, spec("1.4.0", "{}", "android", "jp.other.app"), ""}, VersionInfoLoaderEvent::FAILURE, "bad response"},
    };
    for (const auto& c : cases) {
        http_->clearRoutes();
        http_->clearSent();
        http_->route(kSpecUrl, c.reply);
        VersionInfoLoader l;
        forAndroid(l);
        auto got = loadWith(l);
        ASSERT_TRUE(got) << c.reply.body;
        EXPECT_EQ(got->type(), c.type) << c.reply.body;
        EXPECT_EQ(got->info.reason, c.reason) << c.reply.body;
        ASSERT_EQ(http_->sent().size(), 1u);
        EXPECT_EQ(http_->sent()[0].url, kSpecUrl);
    }
    http_->clearRoutes();
    http_->route(kSpecUrl, 200, spec("1.4.0"));
    VersionInfoLoader l;
    forAndroid(l);
    auto got = loadWith(l);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->info.versionInfo.versionName, "1.4.0");
    EXPECT_EQ(got->info.versionInfo.versionCode, 7);
    EXPECT_EQ(got->info.versionInfo.detailUri, "http://www.maker.test/page/update");
    EXPECT_EQ(got->info.versionInfo.downloadUri, "http://d.test/x");
}

TEST_F(UpdateTest, CheckMakesTheDialogOnlyForANewerVersion) {
    // The running version is the descriptor's 1.0.0.
    struct Case {
        std::string body;
        const char* language;
        bool dialog;
        const char* message;
    } cases[] = {
        {spec("1.0"), "en-US", false, ""},
        {spec("0.9.9"), "en-US", false, ""},
        {spec("1.0.1"), "ja-JP", true, "JA"},
        {spec("1.10.0"), "fr-FR", true, "EN"},
        {spec("2.0", R"({"ja":"JA"})"), "fr-FR", true, CheckVersion::NEUTRAL_MESSAGE},
        {spec("2.0", "{}", "android", "jp.other.app"), "en-US", false, ""},
        {"garbage", "en-US", false, ""},
    };
    for (const auto& c : cases) {
        http_->clearRoutes();
        http_->route(kSpecUrl, 200, c.body);
        useProfile("android", c.language);
        CheckVersion check;
        EXPECT_FALSE(check.isFinish);
        settle();
        EXPECT_TRUE(check.isFinish) << c.body;
        EXPECT_EQ(check.hasDialog, c.dialog) << c.body;
        EXPECT_EQ(check.dialog != nullptr, c.dialog);
        if (check.dialog) {
            EXPECT_EQ(check.dialog->message(), c.message);
            EXPECT_EQ(check.dialog->detailUri(), "http://www.maker.test/page/update");
        }
    }
    // No answer at all: the check still ends, at the idle time-out.
    http_->clearRoutes();
    CheckVersion silent;
    rt::Loop::instance().advance(6000);
    EXPECT_TRUE(silent.isFinish);
    EXPECT_FALSE(silent.hasDialog);
}

TEST_F(UpdateTest, IosChecksTheIosSpec) {
    useProfile("ios");
    http_->route("http://version.maker.test/version/ios/jp.maker.slideout/spec.json", 200,
                 spec("3.0", R"({"en":"EN"})", "ios"));
    CheckVersion check;
    settle();
    EXPECT_EQ(check.platform(), "ios");
    EXPECT_TRUE(check.hasDialog);
}

class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override { rt::files::setAppDir(SLIDEOUT_APPDIR); }
    rt::Harness h_;
};

TEST_F(UpdateDialogTest, OkOpensTheDetailPageOnceAndCloses) {
    auto dialog = std::make_shared<UpdateDialog>("Version 1.4 adds 200 puzzles.", "http://www.maker.test/page/update");
    int closes = 0;
    dialog->addEventListener(rt::ev::CLOSE, [&](rt::Event&) { ++closes; });
    h_.stage().addChild(dialog);
    h_.frames(1);
    auto* message = dynamic_cast<rt::TextField*>(h_.find("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Version 1.4 adds 200 puzzles.");
    EXPECT_EQ(message->align(), rt::TextField::Align::Center);
    EXPECT_EQ(h_.find("title"), nullptr);
    EXPECT_EQ(h_.find("coinBtn"), nullptr);
    auto* label =
        dynamic_cast<rt::TextField*>(dynamic_cast<rt::DisplayObjectContainer*>(h_.find("okBtn"))->findByName("btnTxt"));
    EXPECT_EQ(label->text(), "OK");

    ASSERT_TRUE(h_.tap("@okBtn"));
    h_.tap("@okBtn");
    h_.tap("@cancelBtn");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(rt::browser::opened(), std::vector<std::string>{"http://www.maker.test/page/update"});
    bool clicked = false;
    for (const auto& line : h_.logLines())
        if (line.find("\"kind\":\"sound\"") != std::string::npos && line.find("click") != std::string::npos)
            clicked = true;
    EXPECT_TRUE(clicked);
}

TEST_F(UpdateDialogTest, CloseButtonOpensNothing) {
    auto dialog = std::make_shared<UpdateDialog>("New", "http://www.maker.test/page/update");
    int closes = 0;
    dialog->addEventListener(rt::ev::CLOSE, [&](rt::Event&) { ++closes; });
    h_.stage().addChild(dialog);
    ASSERT_TRUE(h_.tap("@cancelBtn"));
    h_.tap("@okBtn");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(rt::browser::opened().empty());
}

}  // namespace
