// The game as a player's phone runs it, headless against the local maker services: push
// registration, identity, referrer, analytics, device properties and the update dialog.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "runtime/Json.h"
#include "runtime/Store.h"
#include "tests/server/ServerProcess.h"

namespace {

using server_test::Json;

// What one finished run of the program leaves behind. start() fills it after the child process has
// ended, so the tests judge a run by its log and output and never watch it live.
struct GameRun {
    int code = -1;
    std::string out;             // stdout (dumps)
    std::vector<rt::Value> log;  // the --log records
};

// Each test gets its own server and its own directory, since gtest builds a new fixture per test.
// Within one test the storage and the server's request log outlive a start(), which is how a
// second start on the same device is played.
class OnlineTest : public ::testing::Test {
protected:
    // One start of the app on `storage` with a script; the maker hosts point at the server.
    GameRun start(const std::string& profile, const std::string& script, std::vector<std::string> extra = {}) {
        std::string port = std::to_string(server_.port());
        std::string dir = tmp_.path();
        // The log name carries the run's number, so a run never reads records of the one before:
        // the first run writes log1.jsonl, the second log2.jsonl. Script and output are
        // overwritten each time.
        std::string scriptPath = dir + "/run.script", logPath = dir + "/log" + std::to_string(++runs_) + ".jsonl",
                    outPath = dir + "/out.txt";
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before the child starts.
        std::ofstream(scriptPath) << script;
        std::vector<std::string> args = {std::string(SLIDEOUT_BIN_DIR) + "/slideout", "--headless", "--profile",
                                         profile, "--appdir", SLIDEOUT_APPDIR, "--storage", dir + "/storage",
                                         "--script", scriptPath, "--log", logPath, "--screenshots", dir, "--connect-to",
                                         "*.maker.test=127.0.0.1:" + port,
                                         // the push API's default host, from the application id
                                         "--connect-to", "maker.jp=127.0.0.1:" + port};
        // Extra options go last because some tests repeat --storage or --connect-to, counting on
        // the later option to win over the one above.
        for (auto& a : extra) args.push_back(a);
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child's own failures get exit codes of their own: 126 when stdout can't be
            // redirected, 127 when the program can't be executed. _exit ends the child without
            // running the exit handlers or flushing the buffers it shares by copy with the test
            // process.
            if (!std::freopen(outPath.c_str(), "w", stdout)) ::_exit(126);
            // execv wants a null-terminated array of mutable pointers. They point into the strings
            // of args, so args must not change from here on.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            // The host's time zone: universal time unless a test asks for another.
            ::setenv("TZ", tz_.c_str(), 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // waitpid blocks until the child is gone, so the output and log files are final when they
        // are read below.
        int status = 0;
        ::waitpid(pid, &status, 0);
        GameRun r;
        // WEXITSTATUS means something only after a normal exit. A child killed by a signal gives
        // -1, so the tests' check for code 0 catches a crash too.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream out(outPath);
        r.out.assign(std::istreambuf_iterator<char>(out), {});
        std::ifstream log(logPath);
        // The log holds one JSON record per line, kept in the order written; indexOf() and the
        // tests on event order depend on that.
        for (std::string line; std::getline(log, line);)
            if (!line.empty()) r.log.push_back(rt::json::parse(line));
        return r;
    }
    // Asks the server what it has received since its start or the last clear, over all runs of the
    // test. The path need not be the full one: "/user/create/" also finds "/user/create/" followed
    // by a uid.
    Json requests(const std::string& path) {
        auto r = http_->Get(("/_admin/requests?limit=1000&path=" + path).c_str());
        return server_test::bodyJson(r)["response"]["requests"];
    }
    // ASSERT_TRUE can only stand in a void function, and its failure leaves this helper, not the
    // calling test.
    void admin(const std::string& path, const Json& body) {
        auto r = server_test::postJson(*http_, path, body);
        ASSERT_TRUE(r && r->status == 200) << path;
    }
    static std::vector<rt::Value> kind(const GameRun& r, const std::string& k) {
        std::vector<rt::Value> out;
        for (const auto& v : r.log)
            if (v["kind"].asText() == k) out.push_back(v);
        return out;
    }
    // Gives the position of the first match, or -1. Positions of two events can be compared to
    // tell which was logged first.
    static int indexOf(const GameRun& r, const std::function<bool(const rt::Value&)>& match) {
        for (std::size_t i = 0; i < r.log.size(); ++i)
            if (match(r.log[i])) return int(i);
        return -1;
    }
    static bool reached(const GameRun& r, const std::string& screen) { return timeReached(r, screen) >= 0; }
    // The virtual time at which a screen state was first reached; -1 when it never was.
    static double timeReached(const GameRun& r, const std::string& screen) {
        // Screen changes are logged as "state" records of the field screenSt. The first match
        // counts, so a later return to the same screen doesn't alter the time.
        int i = indexOf(r, [&](const rt::Value& v) {
            return v["kind"].asText() == "state" && v["field"].asText() == "screenSt" && v["value"].asText() == screen;
        });
        return i < 0 ? -1 : r.log[std::size_t(i)]["t"].asNumber();
    }
    // Options that leave no maker host resolvable (".invalid" never resolves).
    static std::vector<std::string> noServiceNames() {
        // Repeats the two host patterns that start() passes, so that both are redirected away from
        // the local server.
        return {"--connect-to", "*.maker.test=service.invalid:80", "--connect-to", "maker.jp=service.invalid:80"};
    }
    std::string storedUid() {
        // The test process reads the store that the child wrote. Closing before and after keeps no
        // store open here while the next run writes to the same directory.
        rt::Store::closeAll();
        rt::Store::setRoot(tmp_.path() + "/storage");
        std::string uid = rt::Store::open("game_storage_v3").get("uid").asText();
        rt::Store::closeAll();
        return uid;
    }

    // Boot, the first-run how-to screen, its play button, the home screen.
    static constexpr const char* kFirstRun =
        "frames 6\nwait 6000\n"
        "tap @playBtn\nframes 6\n";
    // A later start: the splash, then the home screen.
    static constexpr const char* kLaterRun = "frames 6\nwait 6000\n";

    // The order of these members matters: http_ is initialised from server_, so the server must be
    // declared first, and it is destroyed after the client.
    server_test::ServerProcess server_;
    std::unique_ptr<httplib::Client> http_ = server_.client();
    server_test::TempDir tmp_;
    int runs_ = 0;
    std::string tz_ = "UTC0";
};

TEST_F(OnlineTest, AndroidFreshInstallThenASecondStart) {
    GameRun first = start("android", std::string(kFirstRun) + "wait 3000\n");
    ASSERT_EQ(first.code, 0) << first.out;

    // One registration for the whole first start. The ASSERT guards the access to reg[0] below.
    Json reg = requests("/register.php");
    ASSERT_EQ(reg.size(), 1u);
    const Json& body = reg[0]["body"];
    EXPECT_EQ(body["package_id"], "air.jp.maker.slideout");
    EXPECT_TRUE(body.contains("gcm_token"));
    EXPECT_FALSE(body.contains("apns_token"));
    EXPECT_EQ(body["locale"], "en_US");
    EXPECT_FALSE(body.contains("tz_offset"));  // the host keeps universal time
    EXPECT_EQ(body["referrer"], "utm_source=google-play&utm_medium=organic&utm_campaign=slide out");

    // The uid is read from storage and then looked for in the request path, which ties the
    // identity on the device to the one sent. 36 characters is the length of a UUID written with
    // hyphens.
    std::string uid = storedUid();
    ASSERT_EQ(uid.size(), 36u);
    Json creates = requests("/user/create/");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["path"], "/user/create/" + uid);
    // The new identity must be logged before the request that announces it. In the other order, a
    // run cut short in between could leave a player on the service whose uid the device doesn't
    // know.
    int stored =
        indexOf(first, [](const rt::Value& v) { return v["kind"].asText() == "identity" && v["created"].asBool(); });
    int sent = indexOf(first, [](const rt::Value& v) {
        return v["kind"].asText() == "http" && v["url"].asText().find("/user/create/") != std::string::npos;
    });
    // Only stored needs its own check for -1. If the request were missing, sent would be -1 and
    // the comparison would fail by itself, as in 5 < -1.
    ASSERT_GE(stored, 0);
    EXPECT_LT(stored, sent);

    Json posts = requests("/delivery/recv.php");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["query"]["ref"], "utm_source=google-play&utm_medium=organic&utm_campaign=slide out");

    // The checks inside the loop pass when there are no records at all, so these flags prove that
    // both calls were really made.
    bool session = false, env = false;
    for (const auto& u : kind(first, "analytics.usage")) {
        if (u["call"].asText() == "startSession") {
            session = true;
            EXPECT_EQ(u["key"].asText().size(), 20u) << "the usage service's key";
        }
        if (u["event"].asText() == "Env") {
            env = true;
            EXPECT_EQ(u["params"]["type"].asText(), "Android");
            EXPECT_EQ(u["params"]["manufacturer"].asText(), "Harbor Devices");
            EXPECT_EQ(u["params"]["model"].asText(), "Harbor 7");
        }
    }
    EXPECT_TRUE(session);
    EXPECT_TRUE(env);
    std::vector<std::string> pages;
    for (const auto& p : kind(first, "analytics.pageview")) {
        if (p["call"].asText() == "trackPageView") pages.push_back(p["page"].asText());
        // Every page view call except setDebug must name the tracker: getTracker carries it as
        // "id", the others as "tracker".
        if (p["call"].asText() != "setDebug") {
            EXPECT_EQ(p[p["call"].asText() == "getTracker" ? "id" : "tracker"].asText(), "UA-48213907-1");
        }
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"/BOOT_APP", "/HOME"}));

    // The second start uses the same storage. The request log was not cleared, so the counts of 1
    // below mean that this start added no registration, no create and no referrer post.
    GameRun second = start("android", std::string(kLaterRun) + "wait 6000\n");
    ASSERT_EQ(second.code, 0) << second.out;
    EXPECT_TRUE(reached(second, "home"));
    EXPECT_EQ(requests("/register.php").size(), 1u);
    EXPECT_EQ(requests("/user/create/").size(), 1u);
    EXPECT_EQ(requests("/delivery/recv.php").size(), 1u);
    EXPECT_EQ(storedUid(), uid);
}

TEST_F(OnlineTest, IosHasNoGamesServiceAndNoReferrer) {
    GameRun run = start("ios", std::string(kFirstRun) + "wait 12000\n");
    ASSERT_EQ(run.code, 0) << run.out;
    // Seeing the Env event shows that analytics ran, so the empty lists below are not just the
    // result of a start-up that stopped early.
    bool env = false;
    for (const auto& u : kind(run, "analytics.usage"))
        if (u["event"].asText() == "Env") {
            env = true;
            EXPECT_EQ(u["params"]["type"].asText(), "IOS");
        }
    EXPECT_TRUE(env);
    EXPECT_TRUE(kind(run, "games.native").empty());
    EXPECT_TRUE(requests("/delivery/recv.php").empty());
    Json reg = requests("/register.php");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_TRUE(reg[0]["body"].contains("apns_token"));
    EXPECT_EQ(reg[0]["body"]["package_id"], "jp.maker.slideout");
    EXPECT_TRUE(reached(run, "home"));
}

TEST_F(OnlineTest, UpdateDialogBeforeHomeOnceInTheRun) {
    // The announced version has to be in place before the first start, since both runs are meant
    // to meet the dialog.
    admin("/_admin/content", Json::parse(R"({"version":{"versionCode":140,"versionName":"1.4.0",
        "detailUri":"/page/update","message":{"en":"Version 1.4 is here.","ja":"バージョン1.4が出ました。"}}})"));
    // The first run ends on the home screen (with the dialog; closed unanswered).
    GameRun install = start("android", std::string(kFirstRun) + "tap @cancelBtn\nframes 4\n");
    ASSERT_EQ(install.code, 0) << install.out;

    // Three dumps are taken: with the dialog open, after OK, and after a trip to the challenge
    // screen and back. The last one shows that returning home doesn't bring the dialog up again.
    GameRun run = start("android",
                        std::string(kLaterRun) +
                            "dump\ntap @okBtn\nframes 4\ndump\n"
                            "tap @challengeButton\nframes 12\nkey back\nframes 12\ndump\n",
                        {"--lang", "ja"});
    ASSERT_EQ(run.code, 0) << run.out;
    std::vector<std::string> dumps;
    std::istringstream out(run.out);
    // Cuts the output into dumps. Each begins with a "stage " line, so meeting one closes the dump
    // before it; the last has no successor and is closed when peek() finds the end of the output.
    for (std::string line, current; std::getline(out, line);) {
        if (line.rfind("stage ", 0) == 0 && !current.empty()) dumps.push_back(current), current.clear();
        current += line + "\n";
        if (out.peek() == EOF) dumps.push_back(current);
    }
    ASSERT_EQ(dumps.size(), 3u) << run.out;
    EXPECT_NE(dumps[0].find("updateDialog"), std::string::npos);
    EXPECT_NE(dumps[0].find("バージョン1.4が出ました。"), std::string::npos);
    EXPECT_EQ(dumps[1].find("updateDialog"), std::string::npos);
    EXPECT_EQ(dumps[2].find("updateDialog"), std::string::npos);

    // Exactly one page was opened, by the OK tap. The detailUri "/page/update" was given without a
    // host and is opened on the version host.
    auto opened = kind(run, "browser");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["url"].asText(), "http://version.maker.test/page/update");
}

TEST_F(OnlineTest, RegistrationAnswered500StillStartsAndTriesAgainNextTime) {
    admin("/_admin/fault", Json{{"path", "/register.php"}, {"mode", "status"}, {"status", 500}});
    GameRun run = start("android", "frames 6\nwait 1000\nwait 12000\nwait 2000\n");
    ASSERT_EQ(run.code, 0) << run.out;
    bool apiError = false;
    for (const auto& p : kind(run, "push"))
        if (p["event"].asText() == "REGISTER_ERROR" && p["text"].asText() == "registerPushToken:API Error")
            apiError = true;
    EXPECT_TRUE(apiError);
    // The identity is created only after a successful registration, so a refused one must leave no
    // create request.
    EXPECT_TRUE(requests("/user/create/").empty());
    EXPECT_TRUE(reached(run, "how_to"));  // the start-up went on after its wait
    EXPECT_EQ(requests("/register.php").size(), 1u);

    // Clears the fault along with the request log, so the next start meets a working service and
    // the counts begin again at zero.
    admin("/_admin/clear", Json::object());
    GameRun next = start("android", std::string(kLaterRun));
    ASSERT_EQ(next.code, 0) << next.out;
    EXPECT_EQ(requests("/register.php").size(), 1u);  // the log was cleared: this is the new one
    EXPECT_EQ(requests("/user/create/").size(), 1u);
}

TEST_F(OnlineTest, TheDeviceKeyGuardsThePlayerFromItsFirstUseAfterALostFirstReply) {
    // The first registration is stored by the service, its reply (with the key) lost.
    admin("/_admin/fault", Json{{"path", "/register.php"}, {"mode", "drop"}, {"count", 2}});
    GameRun first = start("android", "frames 6\nwait 1000\nwait 12000\nwait 2000\n");
    ASSERT_EQ(first.code, 0) << first.out;
    // The uid was stored although no reply came, and the later starts must go on using it.
    const std::string uid = storedUid();
    ASSERT_FALSE(uid.empty());
    admin("/_admin/clear", Json::object());

    GameRun second = start("android", std::string(kLaterRun) + "wait 6000\n");
    ASSERT_EQ(second.code, 0) << second.out;
    EXPECT_TRUE(reached(second, "home"));
    rt::Store::closeAll();
    rt::Store::setRoot(tmp_.path() + "/storage");
    // Device keys are kept per uid in a store of their own, apart from the one that holds the uid.
    const std::string key = rt::Store::open("PointUtil").get("deviceKeys")[uid].asText();
    rt::Store::closeAll();
    // This must be an ASSERT: with an empty key, find() would return 0 for every record and the
    // log check at the end would fail for the wrong reason.
    ASSERT_EQ(key.size(), 64u) << "the key of a later reply is kept";
    EXPECT_EQ(requests("/user/create/").size(), 1u);

    GameRun third = start("android", std::string(kLaterRun) + "wait 6000\n");
    ASSERT_EQ(third.code, 0) << third.out;
    EXPECT_TRUE(reached(third, "home"));
    // Holds the menu requests of the second and third start together. The list must not be empty,
    // or the loop over it would prove nothing.
    Json menus = requests("/point/getConsumeMenus");
    ASSERT_FALSE(menus.empty());
    for (const Json& m : menus) EXPECT_EQ(m["status"], 200) << m;

    // Anyone else who knows the uid is refused.
    auto stranger = server_test::postJson(*http_, "/user/create/" + uid, Json{{"mediator_token", "another-token"}});
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 401);
    EXPECT_EQ(http_->Get(("/point/getConsumeMenus?uid=" + uid + "&lang=en").c_str())->status, 401);
    // The game's logs show the key masked only.
    for (const GameRun* run : {&first, &second, &third})
        for (const rt::Value& v : run->log) EXPECT_EQ(rt::json::stringify(v).find(key), std::string::npos);
}

// Offline, a failed identity sequence lets the start-up go on at once: no wait on a bare
// splash for a service that has already refused.
TEST_F(OnlineTest, WithNoServiceNameResolvableTheSplashClosesWithinFourSecondsOnEveryStart) {
    // Runs 0 to 2 are Android and 3 to 5 iOS; n % 3 == 0 marks the first start of each.
    for (int n = 0; n < 6; ++n) {
        const std::string profile = n < 3 ? "android" : "ios";
        SCOPED_TRACE(profile + (n % 3 == 0 ? " first start" : " later start"));
        std::vector<std::string> args = noServiceNames();
        // Each profile has a storage of its own. With a shared one, the first iOS start would find
        // the Android data and count as a later start.
        args.insert(args.end(), {"--storage", tmp_.path() + "/" + profile});
        GameRun run = start(profile, "frames 6\nwait 4000\n", args);
        ASSERT_EQ(run.code, 0) << run.out;
        double shown = timeReached(run, n % 3 == 0 ? "how_to" : "home");
        // The lower bound is needed because a screen never reached gives -1, which would pass the
        // upper bound.
        EXPECT_GE(shown, 0);
        EXPECT_LE(shown, 4000);
        bool failed = false;
        for (const auto& s : kind(run, "startup")) failed = failed || s["step"].asText() == "identity-failed";
        EXPECT_TRUE(failed);
    }
    // The local server was running all the time, so an empty list shows that the redirected names
    // really kept the program away from it.
    EXPECT_TRUE(requests("/register.php").empty());
}

// On iOS the first run's monitor does not follow the network; the start-up itself tries the
// identity sequence again when the network comes back.
TEST_F(OnlineTest, IosFirstRunRetriesTheIdentityWhenTheNetworkComesBack) {
    // The network is off before the first frame, so the first attempt has to fail; it returns
    // after 1500 of the wait, with 3000 left for the retry.
    GameRun run = start("ios", "net off\nframes 6\nwait 1500\nnet on\nwait 3000\n");
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(requests("/register.php").size(), 1u);
    EXPECT_EQ(requests("/user/create/").size(), 1u);
    // Counts instead of setting a flag, because a retry that completed the identity twice would be
    // wrong as well.
    int completes = 0;
    for (const auto& v : kind(run, "identity")) completes += v["event"].asText() == "complete";
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(reached(run, "how_to"));
}

// The device's UTC offset is the host's: nine hours east of Greenwich is sent as 32400.
TEST_F(OnlineTest, PushRegistrationSendsTheHostsUtcOffset) {
    // In a POSIX TZ string the sign counts hours west of Greenwich, so "JST-9" lies nine hours
    // east: 9 * 3600 = 32400. It must be set before start(), which hands it to the child.
    tz_ = "JST-9";
    GameRun run = start("android", "frames 6\nwait 3000\n");
    ASSERT_EQ(run.code, 0) << run.out;
    Json reg = requests("/register.php");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0]["body"]["tz_offset"], 9 * 3600);
}

}  // namespace
