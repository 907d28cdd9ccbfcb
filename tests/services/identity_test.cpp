/*
 * Runs the start-up sequence that gives an installation its identity. Constructing the sequence
 * makes and stores a local uid; loading it registers for push, then sends the returned token to
 * the profile service, and ends in COMPLETE or CLOSE. The uid, the profileCreated flag and the
 * push tokens outlive restart(), so a later start skips finished steps. Tests that need a step to
 * run again clear the flag or change the device token.
 */
#include <gtest/gtest.h>

#include "core/GameStorage.h"
#include "services/ProfileUtil.h"
#include "services/UidObj.h"
#include "shell/base/Env.h"
#include "shell/base/StateMgr.h"
#include "tests/services/ServicesFixture.h"

namespace {

// The token in this reply is the one that must turn up as mediator_token in the create request.
constexpr const char* kRegisterOk = R"({"meta":{"status":200,"msg":""},"token":"api-token-7"})";

class IdentityTest : public ServicesFixture {
protected:
    // The pointer is static and would otherwise still refer to the push object an earlier test
    // released. Just the registration gets a default route; tests that reach the profile service
    // add their own.
    void SetUp() override {
        ServicesFixture::SetUp();
        StateMgr::pushExtension = nullptr;
        http_->route("http://push.maker.test/register.php", 200, kRegisterOk);
    }
    // One start of the sequence; true when it completed. closes_ counts its failures.
    bool run() {
        bool complete = false;
        closes_ = 0;
        // The sequence lives on this stack frame, and a destroyed sequence hears no more answers,
        // so the loop has to be run before returning. The local name also hides the uid() helper
        // in this method.
        UidObj uid;
        uid.addEventListener(rt::ev::COMPLETE, [&](rt::Event&) { complete = true; });
        uid.addEventListener(rt::ev::CLOSE, [&](rt::Event&) { ++closes_; });
        uid.load();
        settle(10);
        return complete;
    }
    // The pointers lead into the transport's own list of requests, so use them before restart()
    // clears it or a further request is sent.
    std::vector<const rt::HttpExchange*> creates() const {
        std::vector<const rt::HttpExchange*> out;
        for (const auto& x : http_->sent())
            if (x.url.find("/user/create/") != std::string::npos) out.push_back(&x);
        return out;
    }
    // Asks the storage anew on each call, so after the stores are closed it shows what was really
    // written out.
    static std::string uid() { return GameStorage::instance().uid(); }
    int closes_ = 0;
};

TEST_F(IdentityTest, FirstStartStoresTheUidThenCreatesTheProfileOnce) {
    http_->route("http://api.maker.test/user/create/", 200, R"({"meta":{"status":200,"msg":""},"response":{}})");
    // Construction alone makes the id; load() is not called on this object, which is why no
    // request is expected yet.
    UidObj sequence;
    // The id exists, and is written out, before anything is sent.
    std::string id = uid();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(http_->sent().empty());
    rt::Store::closeAll();
    EXPECT_EQ(uid(), id);
    EXPECT_EQ(sequence.params()["senderId"].asText(), Env::GCM_SENDER_ID);
    EXPECT_EQ(sequence.params()["appCode"].asText(), Env::APP_CODE);
    EXPECT_EQ(sequence.params()["sudidDomain"].asText(), Env::app_pkg_id_var());

    EXPECT_TRUE(run());
    auto c = creates();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->url, "http://api.maker.test/user/create/" + id);
    EXPECT_EQ(c[0]->contentType, "application/json");
    EXPECT_EQ(rt::json::parse(c[0]->body), rt::json::parse(R"({"mediator_token":"api-token-7"})"));
    EXPECT_EQ(uid(), id);  // no uid in the reply: the local one stays
    EXPECT_TRUE(UidObj::profileCreated());
    EXPECT_EQ(StateMgr::pushExtension, &PushExtension::getInstance());
    EXPECT_TRUE(rt::Store::open("jp.maker.slideoutpushExtension").get("profileCreated").asBool());

    restart();
    // Cleared so that the last check proves the second run sets it again, even though that run
    // sends no request.
    StateMgr::pushExtension = nullptr;
    EXPECT_TRUE(run());
    EXPECT_TRUE(creates().empty());
    EXPECT_TRUE(http_->sent().empty());  // the registration is answered from the stored tokens
    EXPECT_NE(StateMgr::pushExtension, nullptr);
}

TEST_F(IdentityTest, TheProfileServiceMayIssueTheUid) {
    http_->route("http://api.maker.test/user/create/", 200,
                 R"({"meta":{"status":200,"msg":""},"response":{"uid":"0f7e3c1a-issued"}})");
    EXPECT_TRUE(run());
    EXPECT_EQ(uid(), "0f7e3c1a-issued");
    restart();
    // The first check sees the issued uid replace the local one; this one, after a restart, shows
    // that it was also saved.
    EXPECT_EQ(uid(), "0f7e3c1a-issued");
}

TEST_F(IdentityTest, FailuresEndWithoutCompleteAndTheNextStartTriesAgain) {
    http_->route("http://api.maker.test/user/create/", 500, R"({"meta":{"status":500,"msg":"x"},"response":null})");
    EXPECT_FALSE(run());
    std::string id = uid();
    // One request, so a refusal is not repeated within the same run; the next start does that.
    EXPECT_EQ(creates().size(), 1u);
    EXPECT_FALSE(UidObj::profileCreated());
    EXPECT_EQ(uid(), id);

    restart();
    // This drops the failing route but also the registration route from SetUp, which therefore has
    // to be added again.
    http_->clearRoutes();
    http_->route("http://push.maker.test/register.php", 200, kRegisterOk);
    http_->route("http://api.maker.test/user/create/", 200, R"({"meta":{"status":200},"response":{}})");
    EXPECT_TRUE(run());
    ASSERT_EQ(creates().size(), 1u);
    // The retry must use the id from the failed run, or the service would see a second user.
    EXPECT_EQ(creates()[0]->url, "http://api.maker.test/user/create/" + id);

    // A failed push registration sends no create request.
    restart();
    // With the flag still set, the missing create request would prove nothing. The changed token
    // below is needed too, since a known one is answered from storage without reaching the failing
    // route.
    UidObj::setProfileCreated(false);
    rt::sim::SimPush::instance().token = "changed";
    http_->clearRoutes();
    http_->route("http://push.maker.test/register.php", 500, R"({"meta":{"status":500}})");
    EXPECT_FALSE(run());
    EXPECT_TRUE(creates().empty());
}

// A failed sequence says so once, so that the start-up need not wait for it.
TEST_F(IdentityTest, EveryFailureEndsInOneClose) {
    // The first two cases leave the profile reply at its default because the sequence stops at
    // registration and does not ask for it.
    struct Case {
        const char* name;
        rt::FakeHttpTransport::Reply registration;
        rt::FakeHttpTransport::Reply profile;
    } cases[] = {
        {"registration refused", {500, R"({"meta":{"status":500}})", ""}, {}},
        {"push API unreachable", rt::FakeHttpTransport::Reply::failure("host not found"), {}},
        {"profile refused", {200, kRegisterOk, ""}, {500, R"({"meta":{"status":500}})", ""}},
        {"profile unreachable", {200, kRegisterOk, ""}, rt::FakeHttpTransport::Reply::failure("host not found")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        rt::sim::SimPush::instance().token = std::string("token-") + c.name;  // a new token: registration is sent
        http_->clearRoutes();
        http_->route("http://push.maker.test/register.php", c.registration);
        http_->route("http://api.maker.test/user/create/", c.profile);
        // No failure sets the profile flag, so a create request is still due in the later cases
        // and in the successful run after the loop.
        EXPECT_FALSE(run());
        EXPECT_EQ(closes_, 1);
    }
    restart();
    http_->clearRoutes();
    http_->route("http://push.maker.test/register.php", 200, kRegisterOk);
    http_->route("http://api.maker.test/user/create/", 200, R"({"meta":{"status":200},"response":{}})");
    EXPECT_TRUE(run());
    // A successful run must not report CLOSE in addition to COMPLETE.
    EXPECT_EQ(closes_, 0);
}

TEST_F(IdentityTest, ASequenceDroppedMidwayHearsNothing) {
    {
        UidObj sequence;
        sequence.addEventListener(rt::ev::COMPLETE, [](rt::Event&) { ADD_FAILURE() << "dropped sequence completed"; });
        // The object is destroyed at the end of this block, before the loop runs. The registration
        // route would answer successfully, so the steps below would expose a listener that is
        // still attached or a create request that follows.
        sequence.load();
    }
    settle(10);
    EXPECT_TRUE(creates().empty());
}

TEST_F(IdentityTest, ProfileErrorCodes) {
    // The reply decides the code in stages: no answer is a transport error, text that is not JSON
    // is a parse error, and JSON that is refused or has the wrong shape is an API error. A 500
    // with a JSON body therefore counts as an API error, not as transport.
    struct Case {
        rt::FakeHttpTransport::Reply reply;
        int code;
        const char* text;  // empty: any
    } cases[] = {
        {rt::FakeHttpTransport::Reply::failure("connection refused"), ProfileUtil::ERROR_TRANSPORT, ""},
        {{200, "<html>", ""}, ProfileUtil::ERROR_PARSE, ""},
        {{500, R"({"meta":{"status":500,"msg":"x"}})", ""}, ProfileUtil::ERROR_API, "API Error"},
        {{200, R"({"response":{"uid":"u"}})", ""}, ProfileUtil::ERROR_API, "API Error"},
        {{200, R"({"meta":"busy"})", ""}, ProfileUtil::ERROR_API, "API Error"},
        {{200, R"({"meta":{"status":200},"response":22})", ""}, ProfileUtil::ERROR_API, "API Error"},
    };
    for (const auto& c : cases) {
        http_->clearRoutes();
        http_->route("http://api.maker.test/user/create/", c.reply);
        // The space and the slash test the escaping: the id must end up as a%20b%2Fc, since a bare
        // slash would split it into two path segments.
        ProfileUtil util("a b/c");
        util.apiUrlPrefix = Env::ProfileApiUrl;
        int code = 0;
        // Remains empty if no error event arrives, and the check on it below then fails.
        std::string text;
        rt::Value response;
        bool completed = false;
        util.addEventListener(ProfileUtil::CREATE_MY_PROFILE_ERROR, [&](rt::Event& e) {
            auto* err = e.as<ProfileErrorEvent>();
            code = err->code, text = err->text, response = err->response;
        });
        util.addEventListener(ProfileUtil::CREATE_MY_PROFILE_COMPLETE, [&](rt::Event&) { completed = true; });
        util.createMyProfile(rt::Value(rt::Record{{"mediator_token", "t"}}));
        settle();
        EXPECT_FALSE(completed);
        EXPECT_EQ(code, c.code) << c.reply.body;
        EXPECT_FALSE(text.empty());
        if (*c.text) {
            EXPECT_EQ(text, c.text);
        }
        if (code == ProfileUtil::ERROR_API) {
            // Holds even where the reply had no response or had 22 in its place, so a listener may
            // look up fields without checking the type first.
            EXPECT_TRUE(response.isRecord());
        }
        EXPECT_EQ(http_->sent().back().url, "http://api.maker.test/user/create/a%20b%2Fc");
    }
}

}  // namespace

namespace {

// Valid JSON of the wrong shape is the service's error (code 3): the sequence ends quietly,
// the local id and the unset profile flag stay, and the next start asks again.
TEST_F(IdentityTest, ProfileRepliesOfTheWrongShapeAreApiErrors) {
    // The shapes go wrong step by step: the whole reply, then meta, then status, then response,
    // then uid. The status "200" as text does not count as the number 200, and a numeric uid of 22
    // must not be stored as "22".
    const char* shapes[] = {
        "null",
        "[]",
        "22",
        R"("busy")",
        R"({"meta":"busy"})",
        R"({"meta":[200]})",
        R"({"meta":{"status":"200"}})",
        R"({"meta":{"status":200},"response":[]})",
        R"({"meta":{"status":200},"response":"u"})",
        R"({"meta":{"status":200},"response":{"uid":22}})",
        R"({"meta":{"status":200},"response":{"uid":{}}})",
    };
    { UidObj makesTheLocalId; }
    for (const char* body : shapes) {
        SCOPED_TRACE(body);
        restart();
        // Needed so that each round sends a create request even if an earlier one had wrongly set
        // the flag.
        UidObj::setProfileCreated(false);
        http_->clearRoutes();
        http_->route("http://push.maker.test/register.php", 200, kRegisterOk);
        http_->route("http://api.maker.test/user/create/", 200, body);
        // Read after the restart, so the comparison below is against the stored id.
        std::string before = uid();
        // Starts true so that an exception in run(), which would leave it unassigned, also fails
        // the check after it.
        bool complete = true;
        EXPECT_NO_THROW(complete = run());
        EXPECT_FALSE(complete);
        EXPECT_FALSE(UidObj::profileCreated());
        EXPECT_EQ(uid(), before);
        // The restart cleared the log, so an error found here belongs to this shape and not to an
        // earlier one.
        auto errors = logged("identity");
        bool code3 = false;
        for (const auto& r : errors)
            if (r["event"].asText() == "profileError") code3 = r["code"].asInt() == ProfileUtil::ERROR_API;
        EXPECT_TRUE(code3);
    }
}

}  // namespace
