/*
 * Turns the command line into Options and hands control to one back end. A single table of option
 * rows feeds both the parser and the help text; it fills with the built-in options on first use,
 * and addOption() must change it before run() parses. After parsing, run() chooses the back end,
 * fills in defaults, sets up files, stores, log, device and network, and returns the back end's
 * exit status. options(), stage() and frame() read the one State that run() maintains for the
 * process.
 */
#include "runtime/Host.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "runtime/AppLife.h"
#include "runtime/Browser.h"
#include "runtime/Device.h"
#include "runtime/DisplayBitmap.h"
#include "runtime/Files.h"
#include "runtime/Font.h"
#include "runtime/Http.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Net.h"
#include "runtime/Sound.h"
#include "runtime/Stage.h"
#include "runtime/Store.h"
#include "runtime/sim/SimOptions.h"

namespace rt::host {

namespace {

// apply gets the option's text, or an empty string for a flag. It rejects a value by returning
// false or by throwing, and describe() turns both into the same kind of parse error.
struct OptionDef {
    std::string name;  // without the leading "--"
    std::string help;
    std::string valueName;  // empty: a flag
    std::function<bool(const std::string&, Options&)> apply;
};

// stage and backend are borrowed pointers, and run() sets both back to null at its end. backend
// points into the static list of backends(), so it stays valid for the whole run.
struct State {
    std::vector<OptionDef> table;
    std::string defaultAppDir = "appdir";
    Options options;
    Stage* stage = nullptr;
    const Backend* backend = nullptr;
};

// Created on first use, so addOption() and setDefaultAppDir() may be called even while other
// statics are being initialised.
State& state() {
    static State s;
    return s;
}

// Writes w and h only once the whole text has passed, so a rejected value leaves them alone. The
// first number must end exactly at the 'x' and the second at the end of the text: "640x960"
// passes, while "640 x960", "640x" and "640x960x2" fail. Numbers too large for a long come back as
// its limit and fail the range check.
bool parseSize(const std::string& v, int& w, int& h) {
    auto x = v.find('x');
    if (x == std::string::npos) return false;
    char* end = nullptr;
    long a = std::strtol(v.c_str(), &end, 10);
    if (end != v.c_str() + x) return false;
    long b = std::strtol(v.c_str() + x + 1, &end, 10);
    if (*end != '\0' || a < 1 || b < 1 || a > 16384 || b > 16384) return false;
    w = int(a);
    h = int(b);
    return true;
}

const Backend* findBackend(const std::string& name) {
    for (const Backend& b : backends())
        if (name == b.name) return &b;
    return nullptr;
}

std::string backendNames() {
    std::string names;
    for (const Backend& b : backends()) names += std::string(names.empty() ? "" : ", ") + b.name;
    return names;
}

void builtIns(std::vector<OptionDef>& t) {
    // Makes a setter for one string field of Options. An empty value is refused, since empty means
    // "not given" to run().
    auto text = [](std::string Options::*field) {
        return [field](const std::string& v, Options& o) {
            if (v.empty()) return false;
            o.*field = v;
            return true;
        };
    };
    t.push_back({"backend", "how the app runs: " + backendNames() + " (default: the first that can run here)", "NAME",
                 [](const std::string& v, Options& o) {
                     // Throws instead of returning false, so that the message can list the names
                     // that would work.
                     if (!findBackend(v))
                         throw std::invalid_argument("no back end \"" + v + "\" (" + backendNames() + ")");
                     o.backend = v;
                     // Sets headless both ways, so a later --backend with another name undoes an
                     // earlier --headless.
                     o.headless = v == "headless";
                     return true;
                 }});
    t.push_back({"headless", "--backend=headless: on the virtual clock without a window", "",
                 [](const std::string&, Options& o) {
                     o.backend = "headless";
                     return o.headless = true;
                 }});
    t.push_back({"appdir", "the install folder (rdata/, xml/, assets/, fonts/)", "DIR", text(&Options::appDir)});
    t.push_back({"storage", "where the stores live (default: the platform's folder for this app)", "DIR",
                 text(&Options::storageDir)});
    t.push_back({"script", "run the script FILE headless", "FILE", text(&Options::script)});
    t.push_back({"screenshots", "folder of the script's screenshots", "DIR", text(&Options::screenshots)});
    t.push_back({"log", "JSON-lines log FILE", "FILE", text(&Options::logFile)});
    t.push_back({"profile", "device profile (android, ios, ...)", "NAME", [](const std::string& v, Options& o) {
                     device::profileFor(v);  // throws for an unknown name
                     o.profile = v;
                     return true;
                 }});
    t.push_back({"lang", "language code (en, ja, ko, zh-CN, ...)", "CODE", text(&Options::lang)});
    t.push_back({"dpi", "screen density, above 0 and below 10000", "N", [](const std::string& v, Options& o) {
                     char* end = nullptr;
                     double d = std::strtod(v.c_str(), &end);
                     // Written as a negated range so that "nan", which strtod() accepts, is
                     // refused as well; "inf" fails the upper limit.
                     if (v.empty() || *end != '\0' || !(d > 0 && d < 10000)) return false;
                     o.dpi = d;
                     return true;
                 }});
    t.push_back({"screen", "screen resolution reported to the app (sides 1 to 16384)", "WxH",
                 [](const std::string& v, Options& o) { return parseSize(v, o.screenW, o.screenH); }});
    t.push_back({"size", "window size (and headless screenshot size; sides 1 to 16384)", "WxH",
                 [](const std::string& v, Options& o) { return parseSize(v, o.windowW, o.windowH); }});
    t.push_back({"ca-file", "PEM certificates to verify HTTPS servers against (default: the system's)", "FILE",
                 [](const std::string& v, Options& o) {
                     // Opens the file now, so that a wrong path is reported as a bad option
                     // instead of surfacing at the first HTTPS request.
                     if (v.empty() || !std::ifstream(v)) return false;
                     o.caFile = v;
                     return true;
                 }});
    t.push_back({"frame-stats", "the window writes frames ticked and drawn to FILE each second", "FILE",
                 text(&Options::frameStatsFile)});
    t.push_back({"connect-to", "send that host's requests there (repeatable)", "HOST=ADDR:PORT",
                 [](const std::string& v, Options& o) {
                     // Checks just for the '='. The rest is left to net::addConnectToOption() in
                     // run(), where an exception ends the program with status 2.
                     if (v.find('=') == std::string::npos) return false;
                     o.connectTo.push_back(v);
                     return true;
                 }});
}

// The built-in rows go in before anything else, because addOption() also comes through here. An
// app option can therefore replace a built-in one of the same name.
std::vector<OptionDef>& table() {
    auto& t = state().table;
    if (t.empty()) builtIns(t);
    return t;
}

// The command line as CLI11 reads it, each option applied to `out` as it is met (so that a
// repeated one counts each time and the last value holds).
void describe(CLI::App& app, Options& out) {
    app.description("Slide Out: the game on this computer.");
    app.get_formatter()->column_width(36);
    // Indent 2 plus name and padding of 34 make 36, the column width set above, so these rows line
    // up with the options. A back end's name must not exceed 34 characters, as the padding is an
    // unsigned difference.
    std::string rows = "Back ends (--backend):\n";
    for (const Backend& b : backends())
        rows += "  " + std::string(b.name) + std::string(34 - std::strlen(b.name), ' ') + b.help + "\n";
    app.footer(rows);
    for (const OptionDef& d : table()) {
        std::string flag = "--" + d.name;
        // Holds references to out and to the table's row, so out must live, and the table must
        // stay unchanged, until parsing is over.
        auto apply = [&out, &d, flag](const std::string& v) {
            bool ok = false;
            try {
                ok = d.apply(v, out);
            } catch (const std::exception& e) {
                throw CLI::ValidationError(flag, e.what());
            }
            if (!ok) throw CLI::ValidationError(flag, "bad value \"" + v + "\"");
        };
        if (d.valueName.empty()) {
            // Without the flag override, "--headless=false" cannot turn a flag off.
            app.add_flag_callback(
                   flag, [apply] { apply(""); }, d.help)
                ->disable_flag_override()
                ->trigger_on_parse();
        } else {
            // The callback runs at each occurrence: two --connect-to options both end up in the
            // list, while a second --lang overwrites the first.
            app.add_option_function<std::string>(flag, apply, d.help)
                ->type_name(d.valueName)
                ->trigger_on_parse()
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }
    app.add_option("arguments", out.arguments, "the app's invocation arguments");
}

// Starts from the named profile, or "desktop", and lays the given options over it. A language also
// goes to the front of the preferred ones: ko over [en] gives [ko, en]. Zero means not given for
// dpi and screenW; testing the width is enough because parseSize() sets both sides together.
void applyDevice(const Options& o) {
    DeviceProfile p = device::profileFor(o.profile.empty() ? "desktop" : o.profile);
    if (!o.lang.empty()) {
        p.language = o.lang;
        p.preferredLanguages.insert(p.preferredLanguages.begin(), o.lang);
    }
    if (o.dpi > 0) p.dpi = o.dpi;
    if (o.screenW > 0) {
        p.screenW = o.screenW;
        p.screenH = o.screenH;
    }
    device::setProfile(p);
    font::setLanguage(p.language);
}

}  // namespace

// The order matters: without --backend, run() takes the first row that is available and falls back
// to the last one, so headless must stay at the end.
const std::vector<Backend>& backends() {
    static const std::vector<Backend> rows{
#ifdef __EMSCRIPTEN__
        {"web", "the page's canvas, in a browser", detail::webAvailable, detail::runWeb, detail::webFrame},
#else
        {"window", "an SDL window, when a display can be opened", detail::windowAvailable, detail::runWindow,
         detail::windowFrame},
#endif
        {"headless", "on the virtual clock without a window (a script, or a short demo)", detail::headlessAvailable,
         detail::runHeadless, detail::headlessFrame},
    };
    return rows;
}

// Accepts the name with or without its leading dashes. An earlier row of that name is removed
// first, because CLI11 throws when one option is added twice.
void addOption(const std::string& name, const std::string& help, bool takesValue, OptionHandler handler) {
    std::string n = name.rfind("--", 0) == 0 ? name.substr(2) : name;
    auto& t = table();
    t.erase(std::remove_if(t.begin(), t.end(), [&n](const OptionDef& d) { return d.name == n; }), t.end());
    t.push_back({n, help, takesValue ? "VALUE" : "", [handler](const std::string& v, Options&) { return handler(v); }});
}

void setDefaultAppDir(const std::string& dir) { state().defaultAppDir = dir; }

std::string usage() {
    Options ignored;
    CLI::App app{"", "slideout"};
    describe(app, ignored);
    return app.help();
}

// Options are applied as they are met, so after a failure out may be partly filled and app
// handlers may already have run.
bool parse(const std::vector<std::string>& args, Options& out, std::string& error) {
    CLI::App app{"", "slideout"};
    describe(app, out);
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    return true;
}

const Options& options() { return state().options; }
Stage* stage() { return state().stage; }
void detail::setStage(Stage* s) { state().stage = s; }

bool frame() { return state().backend && state().backend->frame(); }

int run(int argc, char** argv, std::function<void(Stage&)> startApp) {
    sim::registerOptions();
    std::vector<std::string> args(argv + 1, argv + argc);
    for (auto& a : args) {
        if (a == "--") break;
        // Answered before parse(), since CLI11 signals its own help by a ParseError, which parse()
        // would return as a failure. Words after "--" are the app's and are not looked at.
        if (a == "--help" || a == "-h") {
            std::cout << usage();
            return 0;
        }
    }
    Options o;
    std::string error;
    if (!parse(args, o, error)) {
        std::cerr << "slideout: " << error << " (see --help)\n";
        return 2;
    }
    if (!o.script.empty()) {  // a script always runs on the virtual clock
        if (!o.backend.empty() && o.backend != "headless") {
            std::cerr << "slideout: --script runs headless only, not with --backend=" << o.backend << " (see --help)\n";
            return 2;
        }
        o.backend = "headless";
    }
    const Backend* backend = o.backend.empty() ? nullptr : findBackend(o.backend);
    // A back end named on the command line is taken without asking available(), and once one is
    // found the later rows are not asked either.
    for (const Backend& b : backends())
        if (!backend && b.available()) backend = &b;
    if (!backend) backend = &backends().back();
    o.backend = backend->name;
    o.headless = o.backend == "headless";
    if (o.appDir.empty()) o.appDir = state().defaultAppDir;
    if (o.storageDir.empty()) o.storageDir = Store::defaultRoot();
    // Stored after the defaults are filled in, so options() shows the back end and folders really
    // used.
    state().options = o;
    state().backend = backend;

    try {
        files::setAppDir(o.appDir);
        Store::setRoot(o.storageDir);
        if (!o.logFile.empty() && !log::openFile(o.logFile)) {
            std::cerr << "slideout: cannot open the log " << o.logFile << "\n";
            return 2;
        }
        log::setClock([] { return Loop::instance().now(); });
        applyDevice(o);
        for (auto& c : o.connectTo) net::addConnectToOption(c);
        if (!o.caFile.empty()) http::setCaBundle(o.caFile);
    } catch (const std::exception& e) {
        std::cerr << "slideout: " << e.what() << "\n";
        return 2;
    }
    AppLife::instance().setInvocationArgs(o.arguments);

    // The back end's result becomes the exit status. Afterwards stage() returns null and frame()
    // returns false.
    int code = backend->run(o, startApp);
    log::close();
    state().stage = nullptr;
    state().backend = nullptr;
    return code;
}

}  // namespace rt::host
