/*
 * Exercises push registration and notifications in one process, with a simulated device bridge and
 * a fake HTTP transport in place of the real services. A registration asks the simulated service
 * for a token, posts it to register.php and ends in a complete or error event; notifications come
 * in from the bridge, the notifier or the app's invocation. The fixture's listeners collect these
 * events in heard_, which the tests compare with the requests sent and the records logged. The
 * order matters: listeners are attached by push(), so it must run before an event is due, and
 * results are read after settle().
 */
#include <gtest/gtest.h>

#include "core/Singleton.h"
#include "services/APNSPushExtension.h"
#include "services/GCMPushExtension.h"
#include "tests/services/ServicesFixture.h"

namespace {

// A reply that counts as success: the status inside meta is the number 200 and the token is a
// string. The failure table further down shows that "200" as text or a numeric token is refused.
constexpr const char* kRegisterOk = R"({"meta":{"status":200,"msg":""},"token":"api-token-1"})";

// Everything the listeners heard since the last reset. types grows with every event, the other
// lists only with events of the fitting class, so an index in data matches the same index in types
// only while each event heard was a PushEvent.
struct Heard {
    std::vector<std::string> types;
    std::vector<int> serviceTypes;
    std::vector<std::string> errors;
    std::vector<rt::Value> data;
    std::vector<bool> invoked;
};

class PushTest : public ServicesFixture {
protected:
    // Returns the current facade and attaches the listeners the first time it sees that instance.
    // Comparing the pointer keeps a second call from adding them again, which would record each
    // event twice.
    PushExtension& push() {
        PushExtension& p = PushExtension::getInstance();
        if (listening_ != &p) {
            listening_ = &p;
            for (const char* type :
                 {PushExtension::REGISTER_COMPLETE, PushExtension::REGISTER_ERROR, PushExtension::NOTIFICATION}) {
                p.addEventListener(type, [this](rt::Event& e) {
                    heard_.types.push_back(e.type());
                    // The cast yields null for another class of event, so each event fills only
                    // the lists it has values for.
                    if (auto* pe = e.as<PushEvent>()) {
                        heard_.serviceTypes.push_back(pe->pushServiceType);
                        heard_.data.push_back(pe->data);
                        heard_.invoked.push_back(pe->invoked);
                    }
                    if (auto* err = e.as<PushErrorEvent>()) {
                        heard_.serviceTypes.push_back(err->pushServiceType);
                        heard_.errors.push_back(err->text);
                    }
                });
            }
        }
        return p;
    }
    // Goes through push() so that the listeners are in place before the outcome is reported, then
    // lets the pending work finish.
    void registerNow() {
        push().register_(rt::Value(rt::Record{{"senderId", "123456789012"}, {"appCode", "tvro_and"}}));
        settle();
    }
    // Plays a new start of the app on the same stored data. listening_ has to be reset because a
    // new facade may be built at the old one's address, and push() would then take it for known
    // and attach no listeners.
    void restartApp() {
        restart();
        listening_ = nullptr;
        heard_ = Heard{};
    }

    // Used only for comparison and never owned; it may point to a facade that is already gone.
    PushExtension* listening_ = nullptr;
    Heard heard_;
};

TEST_F(PushTest, VariantByRuntimeVersion) {
    // The variant depends on the profile and on the bridge together: without the bridge even
    // Android and iOS fall back to the plain service, and the desktop uses that one in any case.
    struct Case {
        const char* profile;
        bool bridge;
        int serviceType;
    } cases[] = {
        {"android", true, PushExtension::PUSH_SERVICE_GCM},
        {"ios", true, PushExtension::PUSH_SERVICE_APNS},
        {"desktop", true, PushExtension::PUSH_SERVICE_SUPERPUSH},
        {"android", false, PushExtension::PUSH_SERVICE_SUPERPUSH},  // no bridge: plain
        {"ios", false, PushExtension::PUSH_SERVICE_SUPERPUSH},
    };
    for (const auto& c : cases) {
        // Profile and bridge must be set before getInstance(), which picks the variant when it
        // builds the instance.
        useProfile(c.profile);
        if (c.bridge) rt::sim::SimPush::instance().install();
        else rt::sim::SimPush::instance().uninstall();
        EXPECT_EQ(PushExtension::getInstance().pushServiceType(), c.serviceType) << c.profile << " " << c.bridge;
        // Two calls must give the same object.
        EXPECT_EQ(&PushExtension::getInstance(), &PushExtension::getInstance());
        // Without this, the next row would be handed the instance built for this one.
        PushExtension::releaseInstance();
    }
}

TEST_F(PushTest, OnlyGetInstanceBuildsAFacade) {
    try {
        GCMPushExtension direct;
        // Reached only if the constructor did not throw; FAIL() then ends the test.
        FAIL() << "constructed outside getInstance";
    } catch (const SingletonError& e) {
        EXPECT_EQ(e.code(), 1024);
        EXPECT_STREQ(e.what(), "!!!! ERROR: class GCMPushExtension can not be instanced !!!!");
    }
    // The refused construction must not disturb the regular way: getInstance() still builds the
    // Android variant.
    EXPECT_EQ(PushExtension::getInstance().pushServiceType(), PushExtension::PUSH_SERVICE_GCM);
}

TEST_F(PushTest, AndroidFirstStartRegistersThenSecondStartDoesNot) {
    // Token and referrer are read during registration, so they are set before it.
    rt::sim::SimPush::instance().token = "gcm-token-A";
    rt::sim::SimPush::instance().referrer = "utm_source=shop&utm_medium=banner";
    http_->route("http://push.maker.test/register.php", 200, kRegisterOk);
    registerNow();

    auto bodies = bodiesTo("/register.php");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(http_->sent()[0].contentType, "application/json");
    EXPECT_EQ(http_->sent()[0].idleTimeoutMs, PushExtension::requestTimeout);
    // Both sides are compared as parsed JSON, so the line break in the expected text doesn't
    // matter. The offset 32400 is nine hours in seconds.
    EXPECT_EQ(bodies[0], rt::json::parse(R"({"package_id":"air.jp.maker.slideout","gcm_token":"gcm-token-A",
        "locale":"en_US","tz_offset":32400,"referrer":"utm_source=shop&utm_medium=banner"})"));
    EXPECT_EQ(heard_.types, std::vector<std::string>{PushExtension::REGISTER_COMPLETE});
    EXPECT_EQ(heard_.serviceTypes, std::vector<int>{PushExtension::PUSH_SERVICE_GCM});
    EXPECT_EQ(push().pushApiToken(), "api-token-1");
    // The token cache is keyed by the push service type written as text; "2" is the Android
    // service here.
    EXPECT_EQ(push().pushServiceTokenCache()["2"].asText(), "gcm-token-A");

    // With the token unchanged, a new start sends no request, yet still reports REGISTER_COMPLETE,
    // so code waiting for that event goes on as usual.
    restartApp();
    registerNow();
    EXPECT_TRUE(bodiesTo("/register.php").empty());
    EXPECT_EQ(heard_.types, std::vector<std::string>{PushExtension::REGISTER_COMPLETE});

    // A token that differs from the cached one makes the app register again, and the cache then
    // holds the new one.
    restartApp();
    rt::sim::SimPush::instance().token = "gcm-token-B";  // the service gave a new token
    registerNow();
    ASSERT_EQ(bodiesTo("/register.php").size(), 1u);
    EXPECT_EQ(bodiesTo("/register.php")[0]["gcm_token"].asText(), "gcm-token-B");
    EXPECT_EQ(push().pushServiceTokenCache()["2"].asText(), "gcm-token-B");
}

TEST_F(PushTest, RegistrationFailuresNameTheirStepAndCacheNothing) {
    // The rows fail at different points: the HTTP status, the status in meta, the shape of the
    // reply, the type of the token, broken JSON and no connection. Only text that can't be parsed
    // gives the parse error; valid JSON of a wrong shape is an API error.
    struct Case {
        rt::FakeHttpTransport::Reply reply;
        std::string error;  // a prefix of the error text
    } cases[] = {
        {{500, R"({"meta":{"status":500,"msg":"down"},"response":null})", ""}, "registerPushToken:API Error"},
        {{200, R"({"meta":{"status":403}})", ""}, "registerPushToken:API Error"},
        {{200, R"({"token":"x"})", ""}, "registerPushToken:API Error"},
        {{200, R"([1,2])", ""}, "registerPushToken:API Error"},
        // Valid JSON of the wrong shape.
        {{200, "null", ""}, "registerPushToken:API Error"},
        {{200, "22", ""}, "registerPushToken:API Error"},
        {{200, R"({"meta":"busy"})", ""}, "registerPushToken:API Error"},
        {{200, R"({"meta":{"status":"200"}})", ""}, "registerPushToken:API Error"},
        {{200, R"({"meta":{"status":200},"token":22})", ""}, "registerPushToken:API Error"},
        {{200, R"({"meta":{"sta)", ""}, "registerPushToken:Response Parse Error"},
        {rt::FakeHttpTransport::Reply::failure("connection refused"), "registerPushToken:IOError:connection refused"},
    };
    // Every row is a new start on the same storage. Had an earlier failure cached its token, this
    // start would send no request and the expected error would not come.
    for (const auto& c : cases) {
        restartApp();
        http_->clearRoutes();
        http_->route("http://push.maker.test/register.php", c.reply);
        registerNow();
        // An ASSERT, because errors[0] is read right after it.
        ASSERT_EQ(heard_.types, std::vector<std::string>{PushExtension::REGISTER_ERROR}) << c.error;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(heard_.errors[0].rfind(c.error, 0), 0u) << heard_.errors[0];
        // For the connection failure only the beginning is fixed; the other texts must match in
        // full.
        if (c.error != "registerPushToken:IOError:connection refused") {
            EXPECT_EQ(heard_.errors[0], c.error);
        }
        EXPECT_EQ(push().pushApiToken(), "");
        EXPECT_TRUE(push().pushServiceTokenCache().empty());
        // The error also has to reach the log with the very text the event carried.
        bool inLog = false;
        for (const auto& r : logged("push"))
            if (r["event"].asText() == "REGISTER_ERROR" && r["text"].asText() == heard_.errors[0]) inLog = true;
        EXPECT_TRUE(inLog);
    }
    // The next start tries again and succeeds.
    restartApp();
    http_->clearRoutes();
    http_->route("http://push.maker.test/register.php", 200, kRegisterOk);
    registerNow();
    EXPECT_EQ(bodiesTo("/register.php").size(), 1u);
    EXPECT_EQ(heard_.types, std::vector<std::string>{PushExtension::REGISTER_COMPLETE});
}

TEST_F(PushTest, ServiceFailureEndsInOneErrorWithoutARequest) {
    // The failure comes from the push service itself, before there is a token to send. Its text is
    // therefore passed on without the "registerPushToken:" prefix, and no request goes out.
    rt::sim::SimPush::instance().registerError = "SERVICE_NOT_AVAILABLE";
    registerNow();
    EXPECT_EQ(heard_.types, std::vector<std::string>{PushExtension::REGISTER_ERROR});
    EXPECT_EQ(heard_.errors, std::vector<std::string>{"SERVICE_NOT_AVAILABLE"});
    EXPECT_TRUE(http_->sent().empty());
}

TEST_F(PushTest, RequestBodyFields) {
    // The service type picks the token's field: 2 gives gcm_token, 3 gives apns_token, and 1 none,
    // so its "dummy" is never sent. Empty strings and a zero offset are left out like missing
    // values, while -18000, five hours west, is kept.
    struct Case {
        const char* params;
        const char* body;
    } cases[] = {
        {R"({"packageId":"p","pushServiceType":2,"pushServiceToken":"t","locale":"ja_JP","tz":"","tzOffset":0,"referrer":""})",
         R"({"package_id":"p","gcm_token":"t","locale":"ja_JP"})"},
        {R"({"packageId":"p","pushServiceType":3,"pushServiceToken":"t","locale":"","tzOffset":-18000})",
         R"({"package_id":"p","apns_token":"t","tz_offset":-18000})"},
        {R"({"packageId":"p","pushServiceType":1,"pushServiceToken":"dummy","advertisingId":"ad","tz":"Asia/Tokyo"})",
         R"({"package_id":"p","idfa":"ad","tz":"Asia/Tokyo"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::json::parse(PushExtension::registerBody(rt::json::parse(c.params))), rt::json::parse(c.body))
            << c.params;
}

TEST_F(PushTest, LocaleAndOffsetFromTheDevice) {
    // Only the first hyphen becomes an underscore, so "zh-Hant-TW" turns into "zh_Hant-TW" and a
    // bare "ja" stays as it is.
    struct Case {
        const char* language;
        const char* locale;
    } cases[] = {{"en-US", "en_US"}, {"zh-Hant-TW", "zh_Hant-TW"}, {"ja", "ja"}};
    for (const auto& c : cases) {
        useProfile("android", c.language, 0);
        EXPECT_EQ(push().locale(), c.locale);
        EXPECT_EQ(push().tzOffset(), 0);
    }
    // Universal time: no tz_offset in the request.
    http_->route("http://push.maker.test/register.php", 200, kRegisterOk);
    // The profile of the last row is still in force, which is why the request carries the locale
    // "ja".
    registerNow();
    ASSERT_EQ(bodiesTo("/register.php").size(), 1u);
    EXPECT_FALSE(bodiesTo("/register.php")[0].has("tz_offset"));
    EXPECT_EQ(bodiesTo("/register.php")[0]["locale"].asText(), "ja");
}

TEST_F(PushTest, IosRegistersTheApnsTokenAtTheDefaultAddress) {
    // On iOS the token comes from the system's remote notifier, not from the simulated bridge, so
    // it is set there.
    useProfile("ios");
    rt::SimRemoteNotifier::instance().token = "apns-token-1";
    EXPECT_EQ(PushExtension::defaultPushApiUrl(), "http://maker.jp");
    http_->route("http://maker.jp/register.php", 200, kRegisterOk);
    registerNow();
    auto bodies = bodiesTo("/register.php");
    ASSERT_EQ(bodies.size(), 1u);
    // Unlike the Android request, this one has no referrer.
    EXPECT_EQ(bodies[0], rt::json::parse(R"({"package_id":"jp.maker.slideout","apns_token":"apns-token-1",
        "locale":"en_US","tz_offset":32400})"));
    EXPECT_EQ(heard_.types, std::vector<std::string>{PushExtension::REGISTER_COMPLETE});

    // A stored address wins over the default; a failed subscription is a REGISTER_ERROR.
    restartApp();
    // Set on the new facade before registering. The subscription then fails, so no request to this
    // address is needed; the getter at the end shows which address is in force.
    push().setPushApiUrl("http://push.maker.test");
    rt::SimRemoteNotifier::instance().failure = "no valid aps-environment";
    registerNow();
    EXPECT_EQ(heard_.errors, std::vector<std::string>{"no valid aps-environment"});
    EXPECT_EQ(push().pushApiUrl(), "http://push.maker.test");
}

TEST_F(PushTest, PlainVariantRegistersWithoutATokenField) {
    useProfile("desktop");
    // This variant has no real token: "dummy" stands in the cache under type "1", and the request
    // is sent without a token field.
    http_->route("http://maker.jp/register.php", 200, kRegisterOk);
    registerNow();
    auto bodies = bodiesTo("/register.php");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_FALSE(bodies[0].has("gcm_token"));
    EXPECT_FALSE(bodies[0].has("apns_token"));
    EXPECT_EQ(push().pushServiceTokenCache()["1"].asText(), "dummy");
    // Starts as "unset" so that a callback that never ran can't pass. There is no settle() here:
    // the plain variant must answer before getSUDID returns.
    std::string id = "unset";
    push().getSUDID("d", "p", [&](const std::string& i, const std::string&) { id = i; });
    EXPECT_EQ(id, "dummy");
}

TEST_F(PushTest, AndroidNotificationsAndInvocation) {
    // Called for its effect alone: it builds the facade and attaches the listeners before the
    // first message arrives.
    push();
    rt::sim::SimPush::instance().notify(R"({"message":"hello"})");
    // A message that isn't valid JSON is dropped without an event, so two messages give one
    // notification.
    rt::sim::SimPush::instance().notify("{broken");
    settle();
    ASSERT_EQ(heard_.types, std::vector<std::string>{PushExtension::NOTIFICATION});
    EXPECT_EQ(heard_.data[0]["message"].asText(), "hello");
    // False because the message came in while the app was running, not by opening it.
    EXPECT_FALSE(heard_.invoked[0]);

    // An invocation with some other argument must not be taken for a notification.
    rt::AppLife::instance().setInvocationArgs({"something://else"});
    settle();
    EXPECT_EQ(heard_.types.size(), 1u);
    // The invocation argument is only a signal; the message itself is fetched from the bridge, so
    // it has to be there first.
    rt::sim::SimPush::instance().pushMessage = R"({"message":"opened"})";
    rt::AppLife::instance().setInvocationArgs({GCMPushExtension::INVOKE_ARGUMENT});
    settle();
    ASSERT_EQ(heard_.types.size(), 2u);
    EXPECT_TRUE(heard_.invoked[1]);
    EXPECT_EQ(heard_.data[1]["message"].asText(), "opened");
}

TEST_F(PushTest, AndroidTellsTheBridgeWhenActive) {
    // Building the facade already reports the app as active. The later changes are checked without
    // settle(), so they must reach the bridge directly.
    push();
    EXPECT_TRUE(rt::sim::SimPush::instance().active);
    rt::AppLife::instance().deactivate();
    EXPECT_FALSE(rt::sim::SimPush::instance().active);
    rt::AppLife::instance().activate();
    EXPECT_TRUE(rt::sim::SimPush::instance().active);
}

TEST_F(PushTest, AndroidDialogsAnswerTheirOwnCloser) {
    // Pairs of dialog and button. Both dialogs are open at once, so an answer sent to the wrong
    // closer would show up here.
    std::vector<std::pair<int, int>> closed;
    push().showDialog("T1", "M1", "OK", "Cancel", [&](int b) { closed.push_back({1, b}); });
    push().showDialog("T2", "M2", "OK", "Cancel", [&](int b) { closed.push_back({2, b}); });
    auto open = rt::sim::openNativeDialogs();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].title, "T2");
    // Answers go to the dialog opened first: Cancel reaches dialog 1 as button 2, then OK reaches
    // dialog 2 as button 1.
    rt::sim::answerNativeDialog(rt::sim::kDialogCancel);
    rt::sim::answerNativeDialog(rt::sim::kDialogOk);
    settle();
    EXPECT_EQ(closed, (std::vector<std::pair<int, int>>{{1, 2}, {2, 1}}));
    // The native call carries the id by which an answer finds its closer; the first dialog gets 1.
    bool firstId = false;
    for (const auto& r : logged("push.native"))
        if (r["call"].asText() == "ShowDialog" && r["id"].asText() == "1") firstId = true;
    EXPECT_TRUE(firstId);
}

// Adds the iOS profile and a working acknowledgement address to the push tests, for notifications
// whose "s" field holds a message id and a link.
class IosAdNotificationTest : public PushTest {
protected:
    void SetUp() override {
        PushTest::SetUp();
        // Follows the base set-up and comes before any push(), so that the facade is built as the
        // iOS variant.
        useProfile("ios");
        http_->route("http://maker.jp/receive.php", 200, R"({"meta":{"status":200,"msg":""}})");
    }
    void notify(const rt::Value& data) {
        // A cast to a reference throws when the facade is another variant, so the test fails here
        // instead of going on with the wrong one.
        auto& apns = dynamic_cast<APNSPushExtension&>(push());
        apns.handleNotification(data);
        settle();
    }
};

TEST_F(IosAdNotificationTest, AdFieldsInBothForms) {
    struct Case {
        const char* s;  // JSON of the field
        rt::Value id;
        rt::Value link;
    } cases[] = {
        {R"([12, "www.maker.test/news"])", 12, "www.maker.test/news"},
        {R"J("(12, \"www.maker.test/news\")")J", 12, "www.maker.test/news"},
        {R"J("(\"m-7\",\"https://maker.test/x\")")J", "m-7", "https://maker.test/x"},
        {R"J("12, www.maker.test")J", rt::Value(), rt::Value()},    // no parentheses
        {R"J("(12, www.maker.test)")J", rt::Value(), rt::Value()},  // does not parse
        {R"([5])", 5, rt::Value()},
        {R"(7)", rt::Value(), rt::Value()},
    };
    for (const auto& c : cases) {
        auto [id, link] = APNSPushExtension::adFields(rt::json::parse(c.s));
        EXPECT_EQ(id, c.id) << c.s;
        EXPECT_EQ(link, c.link) << c.s;
    }
    struct Scheme {
        const char* link;
        const char* opened;
    } schemes[] = {{"www.maker.test/a", "http://www.maker.test/a"},
                   {"http://maker.test/a", "http://maker.test/a"},
                   {"https://maker.test/a", "https://maker.test/a"},
                   {"go.test/?to=https://x", "go.test/?to=https://x"}};
    for (const auto& s : schemes) EXPECT_EQ(APNSPushExtension::withScheme(s.link), s.opened);
}

TEST_F(IosAdNotificationTest, DialogOpensTheLinkAndTheReceiptIsAcknowledgedAtOnce) {
    notify(rt::json::parse(R"J({"s":"(31, \"www.maker.test/campaign/1\")","aps":{"alert":"x"}})J"));
    auto acks = bodiesTo("/receive.php");
    ASSERT_EQ(acks.size(), 1u);  // before the player answers
    // The id keeps its type on the way: the number 31 from the string is sent as a number, not as
    // text.
    EXPECT_EQ(acks[0], rt::json::parse(R"({"messageId":31})"));
    auto open = rt::sim::openNativeDialogs();
    ASSERT_EQ(open.size(), 1u);
    // The notification brings no title or text of its own, so the default ones are shown.
    EXPECT_EQ(open[0].title, "メッセージ受信");
    EXPECT_EQ(open[0].message, "新しいメッセージを受信しました");
    EXPECT_EQ(open[0].okLabel, "OK");
    EXPECT_EQ(open[0].cancelLabel, "Cancel");
    rt::sim::answerNativeDialog(rt::sim::kDialogOk);
    settle();
    // Opened only after OK, with the scheme added to the www address.
    EXPECT_EQ(rt::browser::opened(), std::vector<std::string>{"http://www.maker.test/campaign/1"});
    EXPECT_TRUE(heard_.types.empty());  // an ad notification is no app notification
}

TEST_F(IosAdNotificationTest, CancelOpensNothingAndAFailedAckChangesNothing) {
    // Replaces the working address from SetUp. The reply "oops" is not JSON, so the
    // acknowledgement ends in a parse error.
    http_->clearRoutes();
    http_->route("http://maker.jp/receive.php", 500, "oops");
    notify(rt::json::parse(R"({"s":[4,"maker.test/p"],"title":"Sale"})"));
    // The dialog appears all the same, with the title from the notification in place of the
    // default.
    ASSERT_EQ(rt::sim::openNativeDialogs().size(), 1u);
    EXPECT_EQ(rt::sim::openNativeDialogs()[0].title, "Sale");
    rt::sim::answerNativeDialog(rt::sim::kDialogCancel);
    settle();
    EXPECT_TRUE(rt::browser::opened().empty());
    // The failure is visible only in the log. What follows the last colon is not fixed, so only
    // the beginning is compared.
    bool failed = false;
    for (const auto& r : logged("push"))
        if (r["event"].asText() == "sendAck" && r["text"].asText().rfind("sendAck:Response Parse Error:", 0) == 0)
            failed = true;
    EXPECT_TRUE(failed);
}

TEST_F(IosAdNotificationTest, AppNotificationsFromServiceAndInvocation) {
    push();
    // The token must be there before registerNow(), which subscribes to the notifier; only then
    // can deliver() reach the app.
    rt::SimRemoteNotifier::instance().token = "t";
    registerNow();  // subscribed
    // Drops whatever the registration reported, so that only notifications are counted below.
    heard_ = Heard{};
    // Without an "s" field the notification belongs to the app and is passed on as an event, not
    // shown as a dialog.
    rt::SimRemoteNotifier::instance().deliver(rt::json::parse(R"({"aps":{"alert":"new puzzles"}})"));
    settle();
    // The same kind of data, this time as the reason the app was opened, must lead to the same
    // event.
    rt::AppLife::instance().setInvocation({rt::json::parse(R"({"aps":{"alert":"opened"}})")}, "notification");
    settle();
    ASSERT_EQ(heard_.types, (std::vector<std::string>{PushExtension::NOTIFICATION, PushExtension::NOTIFICATION}));
    EXPECT_EQ(heard_.serviceTypes[0], PushExtension::PUSH_SERVICE_APNS);
    EXPECT_EQ(heard_.data[0]["aps"]["alert"].asText(), "new puzzles");
    EXPECT_EQ(heard_.data[1]["aps"]["alert"].asText(), "opened");
}

TEST_F(IosAdNotificationTest, AlertsAndDeviceIds) {
    std::vector<int> closed;
    push().showDialog("A", "B", "OK", "Cancel", [&](int b) { closed.push_back(b); });
    rt::sim::answerNativeDialog(rt::sim::kDialogOk);
    settle();
    // The closer adds 10 to tell the two dialogs apart: OK on the first gives 1, Cancel on the
    // second gives 10 + 2 = 12.
    push().showDialog("A", "B", "OK", "Cancel", [&](int b) { closed.push_back(10 + b); });
    rt::sim::answerNativeDialog(rt::sim::kDialogCancel);
    settle();
    EXPECT_EQ(closed, (std::vector<int>{1, 12}));

    std::string id, error;
    push().getSUDID(
        "jp.maker.slideout.ios", "secret", [&](const std::string& i, const std::string& e) { id = i, error = e; },
        true);
    // Unlike the plain variant, this one needs settle() before the id is read.
    settle();
    EXPECT_EQ(id, "5A0C1E2B3D4F4A6B8C9D0E1F2A3B4C5D");
    rt::sim::SimPush::instance().sudidError = "SUDID unavailable";
    push().getSUDID("d", "p", [&](const std::string& i, const std::string& e) { id = i, error = e; });
    settle();
    EXPECT_EQ(error, "SUDID unavailable");
    EXPECT_EQ(push().getIdenitifierForVendor(), rt::sim::SimPush::instance().identifierForVendor);
    // The second argument of the first getSUDID call was "secret"; it must not appear in any log
    // line.
    for (const auto& line : rt::log::lines()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

}  // namespace
