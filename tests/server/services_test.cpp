// The profile service, push API, boot endpoint, notice and version specs, flip wall feeds,
// icon pages, referrer receiver, rate link and pages.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/ServerProcess.h"
#include "tests/server/TestDatabase.h"

using namespace server_test;

namespace {

// Each test runs once per backend listed at the end of the file. SetUp starts a server process on
// the test's database, the helpers talk to it over HTTP, and what was stored is read back through
// the admin endpoints rather than from the database, so the checks do not depend on the backend's
// schema.
class Services : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so server_ and http_ stay null; gtest then leaves out the
        // test body, which would dereference them.
        if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
        server_ = std::make_unique<ServerProcess>(withDatabase(db_));
        http_ = server_->client();
    }

    // Checks the HTTP status without ending the test, so the caller still gets the body of an
    // unexpected answer. A test of a refusal passes the code it expects, and the body comes back
    // either way.
    Json get(const std::string& path, int expectStatus = 200) {
        auto r = http_->Get(path.c_str());
        EXPECT_TRUE(r) << path;
        // Without a reply there is nothing to dereference; the failure is already recorded, and
        // the caller gets a null value.
        if (!r) return Json();
        EXPECT_EQ(r->status, expectStatus) << path << ": " << r->body;
        return bodyJson(r);
    }
    // The counterpart of get() for JSON bodies. It sends no extra headers and cannot send
    // malformed JSON, so tests that need either call http_->Post themselves.
    Json post(const std::string& path, const Json& body, int expectStatus = 200) {
        auto r = postJson(*http_, path, body);
        EXPECT_TRUE(r) << path;
        if (!r) return Json();
        EXPECT_EQ(r->status, expectStatus) << path << ": " << r->body;
        return bodyJson(r);
    }
    // Asks the server afresh on each call, so a test can compare the records before and after a
    // step.
    Json records() { return get("/_admin/records")["response"]; }
    std::string base() const { return server_->base(); }

    // Members are destroyed in reverse order: the client first, then the server, then the
    // database. Declaring the database after the server would take it away while the server object
    // still exists.
    TestDatabase db_{GetParam()};
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_P(Services, ProfileCreationAnswersTheSameUidAndStoresTheToken) {
    Json r = post("/user/create/3f1c-user", Json{{"mediator_token", "push-token-123456"}});
    EXPECT_EQ(r["meta"]["status"], 200);
    EXPECT_EQ(r["response"]["uid"], "3f1c-user");
    Json profiles = records()["profiles"];
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["uid"], "3f1c-user");
    // The admin view shows the first four characters, an ellipsis and the length:
    // "push-token-123456" has 17 characters, which gives "push…(17)".
    EXPECT_EQ(profiles[0]["mediator_token"], "push\u2026(17)");  // masked in the admin view

    // In order: no token, a token that is not a string, a body that does not parse, a uid with an
    // encoded space, and no uid at all. The last is 404 and not 400, as the path lacks its final
    // part.
    struct Case {
        std::string path, body;
        int status;
    } bad[] = {{"/user/create/u1", "{}", 400},
               {"/user/create/u1", R"({"mediator_token":5})", 400},
               {"/user/create/u1", "not json", 400},
               {"/user/create/bad%20uid", R"({"mediator_token":"t"})", 400},
               {"/user/create/", R"({"mediator_token":"t"})", 404}};
    for (const Case& c : bad) {
        // Posted directly and not through post(), because "not json" has to reach the server as it
        // stands.
        auto res = http_->Post(c.path.c_str(), c.body, "application/json");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
        // The envelope repeats the HTTP status in meta.status, and the two must agree for refusals
        // too.
        EXPECT_EQ(bodyJson(res)["meta"]["status"], c.status) << c.path << " " << c.body;
    }
    // Still the one profile from the start of the test: none of the refused requests stored
    // anything.
    EXPECT_EQ(records()["profiles"].size(), 1u);
}

TEST_P(Services, ProfileServiceIssuesItsOwnUidOnceWhenAskedTo) {
    TempDir data;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server below is started on that folder.
    std::ofstream(data.path() + "/content.json") << R"({"profile":{"issueUid":true}})";
    // A second server beside the fixture's, on the same database but with its own data folder, so
    // issueUid applies to this one only.
    ServerProcess server(withDatabase(db_), data.path());
    auto http = server.client();
    Json first = bodyJson(postJson(*http, "/user/create/local-1", Json{{"mediator_token", "t"}}));
    std::string issued = first["response"]["uid"];
    EXPECT_NE(issued, "local-1");
    EXPECT_EQ(issued.size(), 36u);
    // Asking again for the same device gives the same id, not a second one.
    Json again = bodyJson(postJson(*http, "/user/create/local-1", Json{{"mediator_token", "t"}}));
    EXPECT_EQ(again["response"]["uid"], issued);
}

TEST_P(Services, PushRegistrationIssuesATokenKeptForTheSameDevice) {
    // The body names no uid. That matters for the repeat below, which succeeds without an
    // Authorization header; a registration with a uid needs its device key, as the test about
    // another player's record shows.
    Json body = {{"package_id", "air.test.maker.slideout"},
                 {"gcm_token", "gcm-abcdef"},
                 {"locale", "ja_JP"},
                 {"tz_offset", 32400},
                 {"referrer", "utm_source=demo"}};
    Json first = post("/register.php", body);
    EXPECT_EQ(first["meta"]["status"], 200);
    std::string token = first["token"];
    EXPECT_EQ(token.size(), 32u);
    // The same package and service token find the existing registration, so the token is handed
    // out again and no second record appears.
    EXPECT_EQ(post("/register.php", body)["token"], token);
    Json other = post("/register.php", Json{{"package_id", "air.test.maker.slideout"}, {"apns_token", "apns-1"}});
    EXPECT_NE(other["token"], token);
    // A device without a push service token registers with only its package id.
    EXPECT_EQ(post("/register.php", Json{{"package_id", "p"}})["meta"]["status"], 200);

    Json regs = records()["registrations"];
    // Four accepted posts but three records: the repeated one reused the first. The records come
    // in the order of registration, which the indexes below rely on.
    ASSERT_EQ(regs.size(), 3u);
    // The service is not sent by the client; it follows from which field carried the token,
    // gcm_token or apns_token.
    EXPECT_EQ(regs[0]["service"], "gcm");
    EXPECT_EQ(regs[0]["locale"], "ja_JP");
    EXPECT_EQ(regs[0]["tz_offset"], 32400);
    EXPECT_EQ(regs[0]["referrer"], "utm_source=demo");
    EXPECT_EQ(regs[1]["service"], "apns");

    // In order: no package, a package that is not a string, tokens of two services at once, an
    // offset sent as text, and an offset out of range.
    Json bad[] = {Json::object(), Json{{"package_id", 3}},
                  Json{{"package_id", "p"}, {"gcm_token", "a"}, {"apns_token", "b"}},
                  Json{{"package_id", "p"}, {"tz_offset", "9"}}, Json{{"package_id", "p"}, {"tz_offset", 999999}}};
    for (const Json& b : bad) EXPECT_EQ(post("/register.php", b, 400)["meta"]["status"], 400) << b;
}

TEST_P(Services, PushAcknowledgementsAreRecorded) {
    EXPECT_EQ(post("/receive.php", Json{{"messageId", "m-42"}})["meta"]["status"], 200);
    // A numeric messageId is accepted as well and stored as text, so 43 is read back as "43"
    // below.
    EXPECT_EQ(post("/receive.php", Json{{"messageId", 43}, {"mediatorToken", "mediator-xyz"}})["meta"]["status"], 200);
    // An acknowledgement without a messageId is refused and not stored, which is why only two are
    // counted next.
    post("/receive.php", Json{{"mediatorToken", "x"}}, 400);
    Json acks = records()["acks"];
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0]["messageId"], "m-42");
    // The optional field is still present in the record, as null, when the client left it out.
    EXPECT_TRUE(acks[0]["mediatorToken"].is_null());
    EXPECT_EQ(acks[1]["messageId"], "43");
}

TEST_P(Services, BootAnswersData1ByBundleAndVersion) {
    // Compares the whole object: a successful boot answer holds data1 alone, without the meta
    // envelope that its refusals carry.
    EXPECT_EQ(get("/boot?bundleId=air.test.maker.slideout&version=1.0.0"), Json({{"data1", true}}));
    // Publishing content changes the running server, with no restart between this post and the
    // requests after it.
    post("/_admin/content",
         Json{{"boot",
               {{"overrides", Json::array({Json{{"bundleId", "air.a"}, {"version", "2.0"}, {"data1", false}}})}}}});
    // An override needs both the bundle and the version to match: air.a at 2.0 gets false, while
    // air.a at 1.0 keeps the default true.
    EXPECT_EQ(get("/boot?bundleId=air.a&version=2.0")["data1"], false);
    EXPECT_EQ(get("/boot?bundleId=air.a&version=1.0")["data1"], true);
    EXPECT_EQ(get("/boot?version=1.0", 400)["meta"]["status"], 400);
    EXPECT_EQ(get("/boot?bundleId=air.a", 400)["meta"]["status"], 400);
}

TEST_P(Services, NoticeSpecForPlatformPackageAndLocale) {
    // The last row is the fallback: there is no German text, so "de" gets the English message and
    // button.
    struct Case {
        std::string platform, locale, message, ok;
    } cases[] = {{"android", "ja", "チャレンジモードに新しいパズルが50問追加されました！", "見てみる"},
                 {"ios", "en", "Fifty new challenge puzzles are waiting for you!", "Take a look"},
                 {"android", "zh_CN", "挑战模式新增了50道谜题！", "查看"},
                 {"android", "de", "Fifty new challenge puzzles are waiting for you!", "Take a look"}};
    for (const Case& c : cases) {
        Json spec =
            get("/notification/" + c.platform + "/air.test.maker.slideout/spec.json?sequence=0&locale=" + c.locale);
        EXPECT_EQ(spec["platform"], c.platform);
        EXPECT_EQ(spec["package"], "air.test.maker.slideout");
        // The client says it has seen sequence 0 and is offered notice 1, whose number also ends
        // the uri checked below.
        EXPECT_EQ(spec["sequence"], 1);
        EXPECT_EQ(spec["message"], c.message) << c.locale;
        EXPECT_EQ(spec["okButton"], c.ok) << c.locale;
        EXPECT_EQ(spec["uri"], base() + "/page/news/1");
    }
    get("/notification/windows/p/spec.json?sequence=0&locale=en", 404);
    get("/notification/android/p/spec.json?sequence=x&locale=en", 400);
    // A null notice withdraws it, so a well-formed request now finds nothing. This has to stay
    // last, since the checks above need the notice.
    post("/_admin/content", Json{{"notice", nullptr}});
    get("/notification/android/p/spec.json?sequence=0&locale=en", 404);
}

TEST_P(Services, VersionSpecEchoesPlatformAndPackage) {
    Json spec = get("/version/ios/com.example.slideout/spec.json");
    EXPECT_EQ(spec["platform"], "ios");
    EXPECT_EQ(spec["package"], "com.example.slideout");
    EXPECT_EQ(spec["versionName"], "1.1.0");
    // Only the type is checked, so the published number can change without touching this test.
    EXPECT_TRUE(spec["versionCode"].is_number_integer());
    EXPECT_EQ(spec["detailUri"], base() + "/page/update");
    EXPECT_TRUE(spec["message"]["en"].is_string());
    EXPECT_TRUE(spec["message"]["ja"].is_string());
    get("/version/symbian/p/spec.json", 404);
    // Content may publish a spec for another package, to test the client's check.
    post("/_admin/content", Json{{"version", {{"package", "other.app"}}}});
    // The package in the content wins over the one in the path; without such content the path's
    // own is echoed, as at the start of the test.
    EXPECT_EQ(get("/version/android/com.example.slideout/spec.json")["package"], "other.app");
}

TEST_P(Services, FlipWallFeedsListCampaignsWhosePicturesAreServed) {
    const std::string query = "?pkgid=air.test.maker.slideout&clientid=ABCDE_FGH&platform=android&locale=ja";
    Json back = get("/bfad/v1/get" + query);
    Json middle = get("/mfad/v1/get" + query);
    ASSERT_TRUE(back.is_array());
    ASSERT_FALSE(back.empty());
    // Comparing sizes is enough here; the loop then walks the longer list.
    EXPECT_GT(middle.size(), back.size());  // one campaign runs on the middle wall only
    for (const Json& c : middle) {
        std::string img = c["img"], link = c["link"];
        // Finding the prefix at position 0 means "starts with". It is an ASSERT because the next
        // line cuts base() off the front to get a path for the client, which makes sense only if
        // the prefix is there.
        ASSERT_EQ(img.rfind(base() + "/", 0), 0u) << img;
        auto picture = http_->Get(img.substr(base().size()).c_str());
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->status, 200) << img;
        EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
        // A PNG file begins with the byte 0x89 followed by the letters PNG, so the letters are at
        // offsets 1 to 3.
        EXPECT_EQ(picture->body.substr(1, 3), "PNG");
        auto page = http_->Get(link.substr(base().size()).c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << link;
    }
    get("/bfad/v1/get?clientid=x", 400);
    get("/img/nothing.png", 404);
    // %2F is an encoded slash, so the name asks for a file one folder above the pictures; it is
    // answered like a picture that does not exist.
    EXPECT_EQ(http_->Get("/img/..%2Fdefault.json")->status, 404);
    post("/_admin/content", Json{{"campaigns", Json::array()}});
    // With no campaigns the feed is an empty array and still a 200, not an error.
    EXPECT_EQ(get("/bfad/v1/get" + query), Json::array());
}

TEST_P(Services, IconPagesReferrerRateLinkAndPages) {
    auto home = http_->Get("/ad/?id=air.test.maker.slideout");
    auto men = http_->Get("/ad/?id=air.test.maker.slideout.men");
    ASSERT_TRUE(home && men);
    EXPECT_EQ(home->status, 200);
    EXPECT_NE(home->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(home->body.find("/img/campaign-challenge.png"), std::string::npos);
    // The id selects the icons: the first page shows the challenge campaign, the ".men" page
    // leaves it out and shows another.
    EXPECT_EQ(men->body.find("/img/campaign-challenge.png"), std::string::npos);
    EXPECT_NE(men->body.find("/img/campaign-pipe-garden.png"), std::string::npos);
    get("/ad/", 400);

    // The value is percent-encoded as a whole: %3D is "=", %26 is "&" and %E3%81%82 is one UTF-8
    // character. The encoded "&" must stay part of ref and not start a new parameter.
    EXPECT_EQ(get("/delivery/recv.php?ref=utm_source%3Dplay%26x%3D%E3%81%82")["meta"]["status"], 200);
    get("/delivery/recv.php?ref=", 400);
    Json refs = records()["referrers"];
    // The empty ref was refused above and left no record.
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0]["ref"], "utm_source=play&x=\u3042");

    // The rate link goes where the content says, whatever Host the request names.
    for (const char* host : {"127.0.0.1", "evil.example"}) {
        auto rate = http_->Get("/delivery/ck.php?oaparams=2__bannerid=1__zoneid=2", {{"Host", host}});
        ASSERT_TRUE(rate);
        EXPECT_EQ(rate->status, 302);
        // The location is a bare path, so nothing of the request's Host can appear in it.
        EXPECT_EQ(rate->get_header_value("Location"), "/page/rate") << host;
    }
    post("/_admin/content", Json{{"rateLink", "https://store.example/app/slideout"}});
    EXPECT_EQ(http_->Get("/delivery/ck.php?oaparams=x")->get_header_value("Location"),
              "https://store.example/app/slideout");
    // An address that begins with two slashes keeps the scheme but names another host. It would
    // pass for a local path if only the first slash were looked at, so it is refused when
    // published, not when followed.
    post("/_admin/content", Json{{"rateLink", "//evil.example/"}}, 400);

    struct Case {
        std::string path, title;
        int status;
    } pages[] = {{"/page/top/morelink", "More apps", 200},     {"/page/makerco/morelink", "More apps", 200},
                 {"/page/about/tvro", "About Slide Out", 200}, {"/page/help/tvro", "How to play", 200},
                 {"/page/rate", "Rate Slide Out", 200},        {"/page/nowhere", "Page not found", 404}};
    for (const Case& c : pages) {
        auto r = http_->Get(c.path.c_str());
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        // The title is checked for the missing page as well: under /page/ a 404 is an HTML page,
        // not the JSON envelope.
        EXPECT_NE(r->body.find("<title>" + c.title + "</title>"), std::string::npos) << c.path;
    }
}

TEST_P(Services, APushRegistrationNeverTakesOverAnotherPlayersRecord) {
    Json mine = {{"package_id", "air.test.maker.slideout"},
                 {"gcm_token", "gcm-shared"},
                 {"locale", "ja_JP"},
                 {"uid", "owner-1"}};
    Json first = post("/register.php", mine);
    std::string token = first["token"];
    // A registration that names a uid is answered with a device key, the proof asked for when the
    // same uid registers again.
    ASSERT_TRUE(first["deviceKey"].is_string()) << first;
    httplib::Headers key = {{"Authorization", "Device " + first["deviceKey"].get<std::string>()}};
    // Sent directly because post() takes no headers. The body is the same as before, and the key
    // makes it a renewal that keeps the token.
    auto renewed = http_->Post("/register.php", key, mine.dump(), "application/json");
    ASSERT_TRUE(renewed);
    EXPECT_EQ(bodyJson(renewed)["token"], token);

    // Another player sending the same service token gets a registration of its own.
    Json other = post("/register.php", Json{{"package_id", "air.test.maker.slideout"},
                                            {"gcm_token", "gcm-shared"},
                                            {"locale", "en_US"},
                                            {"uid", "intruder"}});
    EXPECT_NE(other["token"], token);
    // Nor can it register as the first player without that player's device key.
    Json forged = mine;
    // The changed locale would show up in the owner's record if the refused request had written
    // anything.
    forged["locale"] = "fr_FR";
    EXPECT_EQ(post("/register.php", forged, 401)["meta"]["status"], 401);
    Json regs = records()["registrations"];
    // The owner's record and the other player's; the renewal and the refused request added none.
    ASSERT_EQ(regs.size(), 2u) << regs;
    for (const Json& r : regs)
        if (r["token"] == token) {
            EXPECT_EQ(r["uid"], "owner-1");
            EXPECT_EQ(r["locale"], "ja_JP") << "the owner's record kept its fields";
        }
}

TEST_P(Services, NewRegistrationsPerAddressAndMinuteAreBounded) {
    // A server of its own, so the low limit does not touch the fixture's. Both of the first two
    // registrations count, with a service token or without, and the third is over the limit.
    ServerProcess server(withDatabase(db_, {"--max-registrations", "2"}));
    auto http = server.client();
    auto reg = [&](const Json& body) { return postJson(*http, "/register.php", body); };
    Json device = {{"package_id", "p"}, {"gcm_token", "gcm-1"}};
    EXPECT_EQ(reg(device)->status, 200);
    EXPECT_EQ(reg(Json{{"package_id", "p"}})->status, 200);
    auto third = reg(Json{{"package_id", "p"}});
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 429);
    EXPECT_EQ(bodyJson(third)["meta"]["status"], 429);
    // A device already registered renews its registration.
    EXPECT_EQ(reg(device)->status, 200);
    EXPECT_EQ(bodyJson(http->Get("/_admin/records"))["response"]["registrations"].size(), 2u);
}

// A value added here runs every test of the suite on that backend too; backendName supplies the
// suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Backends, Services, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
