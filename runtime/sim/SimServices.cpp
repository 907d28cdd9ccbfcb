/*
 * Turns the words of a service switch into an action on one of the simulated services.
 * parseSwitch() holds the whole grammar: checking a switch builds its action and throws it away,
 * applying it builds the action and runs it. Switches from the command line are checked and stored
 * while the options are read, and run at the end of installServiceSims(), after the defaults of
 * the device profile. Those from a script go through the same two functions.
 */
#include "runtime/sim/SimServices.h"

#include <filesystem>
#include <functional>
#include <sstream>

#include "runtime/Device.h"
#include "runtime/Files.h"
#include "runtime/Host.h"
#include "runtime/Json.h"
#include "runtime/Script.h"
#include "runtime/sim/SimOptions.h"
#include "runtime/sim/RemoteNotifier.h"
#include "runtime/sim/SimAnalytics.h"
#include "runtime/sim/SimDialog.h"
#include "runtime/sim/SimGames.h"
#include "runtime/sim/SimPush.h"

namespace rt::sim {
namespace {

constexpr const char* kBuildProp = "/system/build.prop";

struct Settings {
    // Already checked and split into words; a repeated --services adds to the list.
    std::vector<std::vector<std::string>> switches;  // from --services
    bool buildPropGiven = false;
};

Settings& settings() {
    static Settings s;
    return s;
}

// Joins the words from an index on with single spaces, so a run of spaces in the original text
// becomes one. An index past the end gives empty text.
std::string rest(const std::vector<std::string>& w, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < w.size(); ++i) out += (i > from ? " " : "") + w[i];
    return out;
}

// The action a switch stands for; throws std::invalid_argument naming what is wrong.
std::function<void()> parseSwitch(const std::vector<std::string>& w) {
    // Parsing changes no setting of a service; that is left to the returned function, which is why
    // a check can call this too.
    auto need = [&](std::size_t n) {
        if (w.size() < n) throw std::invalid_argument("service " + rest(w, 0) + ": missing argument");
    };
    // Must come before w[0] and w[1] are read.
    need(2);
    const std::string& what = w[0];
    const std::string& how = w[1];
    if (what == "games") {
        SimGames& g = SimGames::instance();
        if (how == "supported") return [&g] { g.supported = true; };
        if (how == "unsupported") return [&g] { g.supported = false; };
        if (how == "signed-in") return [&g] { g.signedIn = true; };
        if (how == "signed-out") return [&g] { g.signedIn = false; };
        if (how == "failing") return [&g] { g.succeed = false; };
    } else if (what == "pageviews" || what == "usage") {
        // Points into the one SimAnalytics object, so the action can still use it after this
        // function returns.
        bool* flag = what == "pageviews" ? &SimAnalytics::instance().pageViewsSupported
                                         : &SimAnalytics::instance().usageSupported;
        if (how == "supported") return [flag] { *flag = true; };
        if (how == "unsupported") return [flag] { *flag = false; };
    } else if (what == "push") {
        SimPush& p = SimPush::instance();
        std::string text = rest(w, 2);
        if (how == "silent") return [&p] { p.answerRegister = false; };
        // Asked only for the known words that take a text: "push token" is reported as a missing
        // argument, "push foo" as an unknown switch.
        if (how == "referrer" || how == "token" || how == "register-error" || how == "notify") need(3);
        if (how == "referrer") return [&p, text] { p.referrer = text; };
        if (how == "token") return [&p, text] { p.token = text; };
        if (how == "register-error") return [&p, text] { p.registerError = text; };
        if (how == "notify") return [&p, text] { p.notify(text); };
    } else if (what == "apns") {
        need(3);
        std::string text = rest(w, 2);
        if (how == "fail") return [text] { SimRemoteNotifier::instance().failure = text; };
        if (how == "notify") {
            // Parsed here and not inside the action, so malformed JSON already fails the check.
            // The text of "push notify" is passed on unparsed.
            Value data = json::parse(text);  // throws JsonError, an invalid_argument-like failure
            return [data] { SimRemoteNotifier::instance().deliver(data); };
        }
    } else if (what == "dialog") {
        if (how == "ok") return [] { answerNativeDialog(kDialogOk); };
        if (how == "cancel") return [] { answerNativeDialog(kDialogCancel); };
    }
    // Also reached when the service is known but the second word is not.
    throw std::invalid_argument("unknown service switch \"" + rest(w, 0) + "\"");
}

// "games signed-out; push referrer X" gives two lists, of two and three words. Blank items are
// skipped, so a trailing semicolon does no harm. A semicolon ends a switch even inside a text or
// JSON.
std::vector<std::vector<std::string>> splitSwitches(const std::string& spec) {
    std::vector<std::vector<std::string>> out;
    std::stringstream items(spec);
    std::string item;
    while (std::getline(items, item, ';')) {
        std::istringstream words(item);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

}  // namespace

void registerServiceOptions() {
    host::addOption("--services", "switches of the simulated services, \"games signed-out; push referrer X\"", true,
                    [](const std::string& v) {
                        for (auto& w : splitSwitches(v)) {
                            std::string err = checkServiceSwitch(w);
                            // Stops at the first bad switch; the ones before it in the same option
                            // are already stored.
                            if (!err.empty()) throw std::invalid_argument(err);
                            settings().switches.push_back(w);
                        }
                        return true;
                    });
    host::addOption("--system-file", "a system file read from a file of ours, SYSPATH=FILE", true,
                    [](const std::string& v) {
                        std::size_t eq = v.find('=');
                        // Both sides must be non-empty. The split is at the first "=", so the
                        // file's name may contain another but the system path may not.
                        if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
                            throw std::invalid_argument("--system-file takes SYSPATH=FILE");
                        files::remapSystemPath(v.substr(0, eq), v.substr(eq + 1));
                        if (v.substr(0, eq) == kBuildProp) settings().buildPropGiven = true;
                        return true;
                    });
    // The first function only checks, and throws with the script's line; the second applies the
    // switch and returns the error text.
    Script::addCommand("service",
                       ScriptVerb{[](const ScriptCommand& c) {
                                      std::string err = checkServiceSwitch(c.args);
                                      if (!err.empty()) throw ScriptError(c.line, err);
                                  },
                                  [](Harness&, const ScriptCommand& c) { return applyServiceSwitch(c.args); }});
}

std::string checkServiceSwitch(const std::vector<std::string>& words) {
    try {
        parseSwitch(words);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string applyServiceSwitch(const std::vector<std::string>& words) {
    try {
        // The action runs inside the try as well, so what it throws also comes back as text.
        parseSwitch(words)();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

void installServiceSims() {
    registerServiceOptions();
    SimPush::instance().install();
    SimGames::instance().install();
    SimAnalytics::instance().install();
    const DeviceProfile& p = device::profile();
    // True when the version starts with "AND": "AND 1" matches, "IOS 1" does not.
    bool android = p.runtimeVersion.rfind("AND", 0) == 0;
    SimGames::instance().supported = android;
    // An install from the store comes with its referrer.
    if (android && SimPush::instance().referrer.empty())
        SimPush::instance().referrer = "utm_source=google-play&utm_medium=organic&utm_campaign=slide out";
    if (android && !settings().buildPropGiven) {
        // With the application in /opt/app this becomes /opt/scripts/android-build.prop once
        // normalised.
        std::filesystem::path sample = std::filesystem::path(files::appDir()) / ".." / "scripts" / "android-build.prop";
        std::error_code ec;
        // The error code keeps exists() from throwing; a sample that cannot be looked up counts as
        // absent, and no mapping is made.
        if (std::filesystem::exists(sample, ec)) files::remapSystemPath(kBuildProp, sample.lexically_normal().string());
    }
    // Has to come last: "games unsupported" on Android would otherwise be undone by the default
    // set above.
    for (const auto& w : settings().switches) applyServiceSwitch(w);
}

}  // namespace rt::sim
