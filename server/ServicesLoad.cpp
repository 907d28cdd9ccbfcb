// services-load: simulated devices against one or several maker-services processes on
// loopback, bounded in requests and time. Prints throughput, latency and errors, then checks
// every device's ledger through the admin route: the sum of the applied logs is the balance,
// no log is there twice, and every log the device knows to be accepted is there.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    std::vector<int> ports;
    std::string adminToken;
    int devices = 32;
    long requests = 20000;
    double seconds = 30;
    int killPid = 0;
    int killAfterMs = 0;
    unsigned seed = 1;
};

// The index picked in step() maps straight onto this array: 0 to 2 are the star menus and 3 is the
// hint, so a reordering changes the mix of logs that gets sent.
const char* const kMenus[] = {"get_star1", "get_star2", "get_star3", "use_hint"};

// Identifies a log for the ledger check. The resource id is left out because every log made here
// sends it as null. The ordering by date, then menu, is what std::set needs to spot a second copy.
struct LogKey {
    double date;
    std::string menu;
    bool operator<(const LogKey& o) const { return std::tie(date, menu) < std::tie(o.date, o.menu); }
};

// A batch keeps its JSON for sending it again unchanged and its keys for the ledger check.
// `acknowledged` goes from false to true on the first 200 answer and is never set back.
struct Batch {
    Json logs;
    std::vector<LogKey> keys;
    bool acknowledged = false;
};

// Each device fills its own Totals from whichever thread is driving it, so counting takes no lock;
// main adds them up after the device threads are joined. `errors` includes the transport errors.
struct Totals {
    std::vector<double> latenciesMs;
    long requests = 0, errors = 0, transportErrors = 0;
    std::map<std::string, long> byKind;
};

// One simulated player with its own connection, random generator and record of sent batches. The
// devices share only the request budget and the read-only settings. The order of calls matters:
// run() on the device's thread, then settle() and hangUp() after that thread is joined, and only
// then the ledger check, which reads batches().
class Device {
public:
    // Devices are spread over the ports in turn: with three ports, device 4 starts at index 1. The
    // seed is offset by the device index, so seed 1 gives device 0 the value 7919 and device 1 the
    // value 7920, and each draws its own repeatable sequence. The settings and the budget are held
    // by reference and must outlive the device.
    Device(const Settings& s, int index, const std::string& runId, std::atomic<long>& budget, Clock::time_point end)
        : s_(s),
          uid_(runId + "-" + std::to_string(index)),
          rng_(s.seed * 7919u + static_cast<unsigned>(index)),
          budget_(budget),
          end_(end),
          portIndex_(static_cast<std::size_t>(index) % s.ports.size()) {}

    // The time is tested first, so a device that stops on the clock takes nothing from the budget.
    // fetch_sub returns the value before the subtraction: with 1 left, exactly one device gets 1
    // and makes the last request, while the others see 0 or less and stop.
    void run() {
        while (Clock::now() < end_ && budget_.fetch_sub(1) > 0) step();
    }

    // Re-sends every batch not known to be accepted, so that the ledger can be checked exactly.
    void settle() {
        // Sending again relies on the server skipping logs it has already answered. A try without
        // an answer moves the device to the next port, so the 20 tries also get past a dead
        // server. These requests are bounded by the tries, not by the budget or the end time.
        for (Batch& b : batches_)
            for (int attempt = 0; attempt < 20 && !b.acknowledged; ++attempt) send(b, "settle");
    }

    // Closes the device's connection: the check that follows is one more client of the same address.
    void hangUp() { client_.reset(); }

    const std::string& uid() const { return uid_; }
    const std::vector<Batch>& batches() const { return batches_; }
    Totals totals;

private:
    // Built on first use and again after failover() or hangUp() dropped the old client. The
    // default headers die with the old client, so a key learned earlier has to be set again here,
    // or the device would go on without it at the next port.
    httplib::Client& client() {
        if (!client_) {
            client_ = std::make_unique<httplib::Client>("127.0.0.1", s_.ports[portIndex_]);
            client_->set_keep_alive(true);
            client_->set_tcp_nodelay(true);  // as curl does: a POST goes out as headers, then body
            client_->set_connection_timeout(2);
            client_->set_read_timeout(5);
            if (!deviceKey_.empty()) client_->set_default_headers({{"Authorization", "Device " + deviceKey_}});
        }
        return *client_;
    }
    // As the game does: the key of the first reply that carries one goes with every later request.
    void keepDeviceKey(const httplib::Response& r) {
        // The plain text search spares most replies a full JSON parse. Once a key is held, later
        // ones are ignored.
        if (!deviceKey_.empty() || r.body.find("\"deviceKey\"") == std::string::npos) return;
        // Parsing without exceptions yields a discarded value for malformed text, which fails the
        // is_object() tests below and leaves the device without a key.
        Json body = Json::parse(r.body, nullptr, false);
        const Json* key = nullptr;
        // The key may sit at the top level or inside "response". The pointer refers into `body`,
        // so the text is copied out before the function returns.
        if (body.is_object() && body.contains("deviceKey")) key = &body["deviceKey"];
        else if (body.is_object() && body["response"].is_object() && body["response"].contains("deviceKey"))
            key = &body["response"]["deviceKey"];
        if (!key || !key->is_string()) return;
        deviceKey_ = key->get<std::string>();
        // The current client was built before the key was known, so its headers are updated in
        // place instead of opening a new connection.
        if (client_) client_->set_default_headers({{"Authorization", "Device " + deviceKey_}});
    }
    // Dropping the client makes the next client() call connect to the new port. With a single port
    // the index stays 0 and the device simply reconnects to the same server.
    void failover() {
        client_.reset();
        portIndex_ = (portIndex_ + 1) % s_.ports.size();
    }

    // One request; its latency and outcome are counted under `kind`.
    httplib::Result timed(const char* kind, const std::function<httplib::Result(httplib::Client&)>& call) {
        // The clock spans the whole call, including any connection set-up, and failed calls are
        // recorded too, so a read that times out after 5 seconds shows up in the high percentiles.
        auto start = Clock::now();
        httplib::Result r = call(client());
        totals.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++totals.requests;
        ++totals.byKind[kind];
        // An empty result means that no HTTP reply arrived, and only this case changes the port. A
        // reply with another status is an error too, but the server is alive and the device stays
        // with it.
        if (!r) {
            ++totals.errors;
            ++totals.transportErrors;
            failover();
        } else if (r->status != 200) {
            ++totals.errors;
        } else {
            keepDeviceKey(*r);
        }
        return r;
    }

    // Shared by first sends, replays and settling, which differ only in the `kind` they are
    // counted under. The batch is passed by reference so that the flag lands on the stored one.
    void send(Batch& b, const char* kind) {
        Json body = {{"uid", uid_}, {"logs", b.logs}};
        auto r = timed(
            kind, [&](httplib::Client& c) { return c.Post("/point/addConsumeLog", body.dump(), "application/json"); });
        if (r && r->status == 200) b.acknowledged = true;
    }

    void step() {
        // One draw from 0 to 99 sets the mix: 30% menus, 25% batches or replays, 5% profile, 5%
        // push, 15% version, 10% boot and 10% notice. The branches test rising upper bounds, so
        // they must stay in this order.
        int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
        if (pick < 30) {
            timed("menus", [&](httplib::Client& c) {
                return c.Get(("/point/getConsumeMenus?uid=" + uid_ + "&lang=en").c_str());
            });
        } else if (pick < 55) {
            // A replay: the same batch again, as a device does when it did not see the answer.
            if (!batches_.empty() && pick < 35) return send(batches_[rng_() % batches_.size()], "replay");
            Batch b;
            b.logs = Json::array();
            // One to three logs per batch. About one log in ten is a hint; the rest are spread
            // over the three star menus.
            int n = 1 + static_cast<int>(rng_() % 3);
            for (int i = 0; i < n; ++i) {
                int m = static_cast<int>(rng_() % 10 == 0 ? 3 : rng_() % 3);
                // The counter rises before each use, so every log of a device has its own date,
                // one second after the previous one: the first is 1.7e12 + 1000. Only a batch sent
                // again can therefore repeat a key.
                double date = 1.7e12 + static_cast<double>(++clock_) * 1000;
                b.logs.push_back({{"date", date}, {"menu_id", kMenus[m]}, {"resource_id", nullptr}});
                b.keys.push_back({date, kMenus[m]});
            }
            // Stored before it is sent, so that a batch whose answer is lost is still there for
            // settle() to send again.
            batches_.push_back(std::move(b));
            send(batches_.back(), "batch");
        } else if (pick < 60) {
            timed("profile", [&](httplib::Client& c) {
                return c.Post(("/user/create/" + uid_).c_str(), Json{{"mediator_token", "mt-" + uid_}}.dump(),
                              "application/json");
            });
        } else if (pick < 65) {
            timed("push", [&](httplib::Client& c) {
                return c.Post("/register.php",
                              Json{{"package_id", "jp.maker.slideout"}, {"gcm_token", "gcm-" + uid_}}.dump(),
                              "application/json");
            });
        } else if (pick < 80) {
            timed("version", [&](httplib::Client& c) { return c.Get("/version/android/jp.maker.slideout/spec.json"); });
        } else if (pick < 90) {
            timed("boot", [&](httplib::Client& c) { return c.Get("/boot?bundleId=jp.maker.slideout&version=1.0.0"); });
        } else {
            timed("notice", [&](httplib::Client& c) {
                return c.Get("/notification/android/jp.maker.slideout/spec.json?sequence=0&locale=en");
            });
        }
    }

    const Settings& s_;
    std::string uid_;
    std::mt19937 rng_;
    std::atomic<long>& budget_;
    Clock::time_point end_;
    std::size_t portIndex_;
    std::unique_ptr<httplib::Client> client_;
    std::string deviceKey_;
    std::vector<Batch> batches_;
    long clock_ = 0;
};

// Reads the command line into s; false with CLI11's message (empty for --help, with the help in
// helpText).
bool parse(int argc, char** argv, Settings& s, std::string& error, std::string& helpText) {
    // The lambda-free setup below only declares options; nothing is written to `s` until
    // app.parse() runs, so options not given keep the defaults of Settings.
    CLI::App app{
        "Simulated devices against maker-services processes on loopback: coin logs in batches, then\n"
        "every device's ledger checked through the admin route.",
        "services-load"};
    app.get_formatter()->column_width(36);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // a repeated option: the last holds
    // Repeated uses add up here, unlike the other options: --ports 8001 --ports 8002 gives both
    // ports. At least one port is required, which the modulo in Device depends on.
    app.add_option("--ports", s.ports, "the servers' ports on 127.0.0.1, comma-separated, 1 to 65535")
        ->type_name("P[,P...]")
        ->delimiter(',')
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Range(1, 65535).description(""))
        ->required();
    app.add_option("--admin-token", s.adminToken, "the servers' admin token (the ledgers are checked through it)")
        ->type_name("T")
        ->required();
    app.add_option("--devices", s.devices, "simulated devices, 1 to 1024")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    app.add_option("--requests", s.requests, "bound on all requests, 1 to 10000000 (default 20000)")
        ->type_name("N")
        ->check(CLI::Range(1L, 10000000L).description(""));
    app.add_option("--seconds", s.seconds, "bound on the run's time, 0.1 to 600 (default 30)")
        ->type_name("S")
        ->check(CLI::Range(0.1, 600.0).description(""));
    app.add_option("--kill-pid", s.killPid,
                   "a server process to kill (SIGKILL) mid-run; its devices go on to the next port")
        ->type_name("PID")
        ->check(CLI::PositiveNumber.description(""));
    app.add_option("--kill-after", s.killAfterMs, "when to kill it, in ms from the start")
        ->type_name("MS")
        ->check(CLI::NonNegativeNumber.description(""));
    app.add_option("--seed", s.seed, "of the devices' random choices")->type_name("N");
    try {
        // CallForHelp derives from ParseError, so it has to be caught first; otherwise --help
        // would be reported as an error. main tells the two apart by whether `error` is empty.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        error.clear();
        helpText = app.help();
        return false;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    return true;
}

// Checks one device's ledger; empty when it holds exactly, else what is wrong.
std::string checkLedger(httplib::Client& admin, const Device& d) {
    auto r = admin.Get(("/_admin/ledger?uid=" + d.uid()).c_str());
    if (!r) return "no answer";
    Json l = Json::parse(r->body, nullptr, false);
    // An unknown user is correct for a device none of whose batches was accepted, for instance one
    // that never drew a batch.
    if (r->status == 404) {
        bool anyAcked =
            std::any_of(d.batches().begin(), d.batches().end(), [](const Batch& b) { return b.acknowledged; });
        return anyAcked ? "unknown user with accepted logs" : "";
    }
    // Text that is not JSON was parsed to a discarded value, so it ends here along with unexpected
    // statuses.
    if (r->status != 200 || !l.is_object()) return "status " + std::to_string(r->status);
    const Json& resp = l["response"];
    long long sum = 0;
    std::set<LogKey> seen;
    for (const Json& e : resp["entries"]) {
        sum += e["add_point"].get<long long>();
        // The grant counts towards the sum but not as a log, since no device sent it.
        if (e["origin"] == "grant") continue;
        LogKey k{e["date"].get<double>(), e["menu_id"].get<std::string>()};
        if (!seen.insert(k).second) return "log applied twice";
    }
    if (sum != resp["point"].get<long long>())
        return "entries sum to " + std::to_string(sum) + ", balance " + std::to_string(resp["point"].get<long long>());
    for (const Batch& b : d.batches()) {
        // A batch without a 200 answer may or may not have reached the ledger, so its logs are
        // neither demanded nor reported.
        if (!b.acknowledged) continue;
        for (const LogKey& k : b.keys)
            if (!seen.count(k)) return "an accepted log is missing";
    }
    return "";
}

// Takes the element at the rounded-down position p * (n - 1): for 200 values, p = 0.99 gives
// 197.01 and so index 197, and p = 1 gives the last. nth_element only reorders `v`, so later calls
// on the same vector still work. The empty case returns first because size() - 1 would wrap
// around.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::size_t at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(at), v.end());
    return v[at];
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    std::string error, helpText;
    if (!parse(argc, argv, s, error, helpText)) {
        if (error.empty()) {
            std::fputs(helpText.c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "services-load: %s (see --help)\n", error.c_str());
        return 2;
    }
    // Taken from the clock so that the uids are unlikely to meet ledgers left by an earlier run.
    std::string runId =
        "load" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000);
    std::atomic<long> budget{s.requests};
    auto start = Clock::now();
    auto end = start + std::chrono::milliseconds(static_cast<long>(s.seconds * 1000));
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < s.devices; ++i) devices.push_back(std::make_unique<Device>(s, i, runId, budget, end));

    std::vector<std::thread> threads;
    // Each thread refers to its element of `devices`, so the vector must not change until all of
    // them are joined.
    for (auto& d : devices) threads.emplace_back([&d] { d->run(); });
    std::thread killer;
    // The default 0 means no kill. The test matters, because kill() with pid 0 would signal this
    // tool's own process group.
    if (s.killPid > 0) {
        killer = std::thread([&s, start] {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(s.killAfterMs));
            ::kill(s.killPid, SIGKILL);
            std::printf("killed server process %d after %d ms\n", s.killPid, s.killAfterMs);
        });
    }
    for (auto& t : threads) t.join();
    // Measured before the killer is joined, so that a kill set for after the devices finish does
    // not lengthen the time behind the requests/s figure.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (killer.joinable()) killer.join();

    Totals all;
    for (auto& d : devices) {
        all.requests += d->totals.requests;
        all.errors += d->totals.errors;
        all.transportErrors += d->totals.transportErrors;
        all.latenciesMs.insert(all.latenciesMs.end(), d->totals.latenciesMs.begin(), d->totals.latenciesMs.end());
        for (auto& [k, n] : d->totals.byKind) all.byKind[k] += n;
    }
    std::printf("devices %d, ports %zu, requests %ld in %.2f s: %.0f requests/s\n", s.devices, s.ports.size(),
                all.requests, elapsed, static_cast<double>(all.requests) / elapsed);
    std::printf("latency ms: p50 %.2f, p99 %.2f, max %.2f\n", percentile(all.latenciesMs, 0.5),
                percentile(all.latenciesMs, 0.99), percentile(all.latenciesMs, 1.0));
    std::printf("errors %ld (no answer %ld); mix:", all.errors, all.transportErrors);
    for (auto& [k, n] : all.byKind) std::printf(" %s %ld", k.c_str(), n);
    std::printf("\n");

    // Settle and check through the first port that still answers.
    for (auto& d : devices) d->settle();
    for (auto& d : devices) d->hangUp();
    int failures = 0;
    for (int port : s.ports) {
        httplib::Client admin("127.0.0.1", port);
        admin.set_connection_timeout(2);
        admin.set_default_headers({{"X-Admin-Token", s.adminToken}});
        // Any reply, whatever its status, marks the port as alive. That one server then checks all
        // devices and the function returns, so the servers must share one database for the result
        // to hold.
        if (!admin.Get("/_admin/faults")) continue;
        for (auto& d : devices) {
            std::string fault = checkLedger(admin, *d);
            if (!fault.empty()) {
                ++failures;
                // At most ten faults are printed, while the count goes on for the summary and the
                // exit code.
                if (failures <= 10) std::printf("ledger of %s: %s\n", d->uid().c_str(), fault.c_str());
            }
        }
        std::printf("ledger %s: %d of %d devices exact\n", failures == 0 ? "exact" : "WRONG", s.devices - failures,
                    s.devices);
        return failures == 0 ? 0 : 1;
    }
    std::printf("ledger not checked: no server answers\n");
    return 1;
}
