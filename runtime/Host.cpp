#include "runtime/Host.h"

#include <cstdlib>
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

namespace rt::host {

namespace {

struct OptionDef {
    std::string name;  // without the leading "--"
    std::string help;
    bool takesValue;
    std::function<bool(const std::string&, Options&)> apply;
};

struct State {
    std::vector<OptionDef> table;
    std::string defaultAppDir = "appdir";
    Options options;
    Stage* stage = nullptr;
    bool headlessRun = false;
};

State& state() {
    static State s;
    return s;
}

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

std::string defaultStorage() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/slideout";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/slideout";
    return ".slideout";
}

void builtIns(std::vector<OptionDef>& t) {
    auto text = [](std::string Options::*field) {
        return [field](const std::string& v, Options& o) {
            if (v.empty()) return false;
            o.*field = v;
            return true;
        };
    };
    t.push_back({"headless", "run on the virtual clock without a window", false,
                 [](const std::string&, Options& o) { return o.headless = true; }});
    t.push_back({"appdir", "the install folder (rdata/, xml/, assets/)", true, text(&Options::appDir)});
    t.push_back({"storage", "where the stores live", true, text(&Options::storageDir)});
    t.push_back({"script", "run the script FILE headless", true, text(&Options::script)});
    t.push_back({"screenshots", "folder of the script's screenshots", true, text(&Options::screenshots)});
    t.push_back({"log", "JSON-lines log FILE", true, text(&Options::logFile)});
    t.push_back({"profile", "device profile (android, ios, ...)", true, [](const std::string& v, Options& o) {
                     device::profileFor(v);  // throws for an unknown name
                     o.profile = v;
                     return true;
                 }});
    t.push_back({"lang", "language code (en, ja, ko, zh-CN, ...)", true, text(&Options::lang)});
    t.push_back({"dpi", "screen density", true, [](const std::string& v, Options& o) {
                     char* end = nullptr;
                     double d = std::strtod(v.c_str(), &end);
                     if (v.empty() || *end != '\0' || !(d > 0 && d < 10000)) return false;
                     o.dpi = d;
                     return true;
                 }});
    t.push_back({"screen", "screen resolution WxH reported to the app", true,
                 [](const std::string& v, Options& o) { return parseSize(v, o.screenW, o.screenH); }});
    t.push_back({"size", "window size WxH (and headless screenshot size)", true,
                 [](const std::string& v, Options& o) { return parseSize(v, o.windowW, o.windowH); }});
    t.push_back({"ca-file", "PEM FILE of certificates to verify HTTPS servers against (default: the system's)", true,
                 [](const std::string& v, Options& o) {
                     if (v.empty() || !std::ifstream(v)) return false;
                     o.caFile = v;
                     return true;
                 }});
    t.push_back({"frame-stats", "the window writes frames ticked and drawn to FILE each second", true,
                 text(&Options::frameStatsFile)});
    t.push_back({"connect-to", "HOST=ADDR:PORT: send that host's requests there (repeatable)", true,
                 [](const std::string& v, Options& o) {
                     if (v.find('=') == std::string::npos) return false;
                     o.connectTo.push_back(v);
                     return true;
                 }});
}

std::vector<OptionDef>& table() {
    auto& t = state().table;
    if (t.empty()) builtIns(t);
    return t;
}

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

void addOption(const std::string& name, const std::string& help, bool takesValue, OptionHandler handler) {
    std::string n = name.rfind("--", 0) == 0 ? name.substr(2) : name;
    table().push_back({n, help, takesValue, [handler](const std::string& v, Options&) { return handler(v); }});
}

void setDefaultAppDir(const std::string& dir) { state().defaultAppDir = dir; }

std::string usage() {
    std::ostringstream u;
    u << "usage: slideout [options] [arguments]\n";
    for (auto& d : table()) {
        std::string left = "--" + d.name + (d.takesValue ? " VALUE" : "");
        u << "  " << left << std::string(left.size() < 24 ? 24 - left.size() : 1, ' ') << d.help << "\n";
    }
    u << "  --help                  this text\n";
    return u.str();
}

bool parse(const std::vector<std::string>& args, Options& out, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "--") {
            out.arguments.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        bool inlineValue = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        OptionDef* def = nullptr;
        for (auto& d : table())
            if (d.name == name) def = &d;
        if (!def) {
            error = "unknown option --" + name;
            return false;
        }
        if (def->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = "--" + name + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (!def->takesValue && inlineValue) {
            error = "--" + name + " takes no value";
            return false;
        }
        bool ok = false;
        try {
            ok = def->apply(value, out);
        } catch (const std::exception& e) {
            error = "--" + name + " " + value + ": " + e.what();
            return false;
        }
        if (!ok) {
            error = "bad value for --" + name + ": \"" + value + "\"";
            return false;
        }
    }
    return true;
}

const Options& options() { return state().options; }
Stage* stage() { return state().stage; }
void detail::setStage(Stage* s) { state().stage = s; }

bool frame() {
    if (state().headlessRun) {
        Loop::instance().advanceFrames(1);
        return !AppLife::instance().quitRequested();
    }
#ifdef __EMSCRIPTEN__
    return detail::webFrame();
#else
    return detail::windowFrame();
#endif
}

int run(int argc, char** argv, std::function<void(Stage&)> startApp) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << usage();
            return 0;
        }
    Options o;
    std::string error;
    if (!parse(args, o, error)) {
        std::cerr << "slideout: " << error << "\n" << usage();
        return 2;
    }
    if (o.appDir.empty()) o.appDir = state().defaultAppDir;
    if (o.storageDir.empty()) o.storageDir = defaultStorage();
    if (!o.script.empty()) o.headless = true;  // a script always runs on the virtual clock
    state().options = o;
    state().headlessRun = o.headless;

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

#ifdef __EMSCRIPTEN__
    int code = o.headless ? detail::runHeadless(o, startApp) : detail::runWeb(o, startApp);
#else
    int code = o.headless ? detail::runHeadless(o, startApp) : detail::runWindow(o, startApp);
#endif
    log::close();
    state().stage = nullptr;
    return code;
}

}  // namespace rt::host
