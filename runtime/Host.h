// The host program: reads the command line, sets up files, stores, the log, the device
// profile, network mappings and sound, starts the app on a stage and runs it on one of its
// back ends: in a window (SDL) or headless on the virtual clock (with a script, or a short demo).
//
// Options: --backend NAME (--headless for --backend=headless), --appdir DIR, --storage DIR,
// --script FILE, --screenshots DIR, --log FILE, --profile android|ios|..., --lang CODE, --dpi N,
// --screen WxH, --size WxH (window size; headless screenshots are taken at this size too,
// 640x960 by default), --connect-to HOST=ADDR:PORT (repeatable), --frame-stats FILE, --help, and
// whatever the app adds with addOption(). Other arguments are the app's invocation arguments.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rt {

class Stage;

namespace host {

struct Options {
    std::string backend;    // a row of backends(); empty: the first one available
    bool headless = false;  // the headless back end runs (set by run(), and by --headless)
    std::string appDir;
    std::string storageDir;
    std::string script;
    std::string screenshots;
    std::string logFile;
    std::string profile;
    std::string lang;
    double dpi = 0;  // 0: the profile's
    int screenW = 0, screenH = 0;
    int windowW = 640, windowH = 960;
    std::vector<std::string> connectTo;
    std::string caFile;  // certificates to verify HTTPS peers against instead of the system's
    std::vector<std::string> arguments;
    // The window keeps the frames it ran and drew in this file (one JSON line, each second).
    std::string frameStatsFile;
};

// One way of running the app. A new platform is one folder of runtime/ and one row of backends().
struct Backend {
    const char* name;
    const char* help;
    bool (*available)();  // whether it can run here (a display to open, ...)
    int (*run)(const Options&, const std::function<void(Stage&)>& startApp);
    bool (*frame)();  // one step, as frame() below
};

// Every back end built in, the default first.
const std::vector<Backend>& backends();

// Handles an option's value (empty for a flag); false or a thrown exception rejects it with
// the exception's text.
using OptionHandler = std::function<bool(const std::string& value)>;

// An extra option for the app (before run()). takesValue: "--name VALUE" or "--name=VALUE".
void addOption(const std::string& name, const std::string& help, bool takesValue, OptionHandler handler);

// The install folder used when --appdir is not given.
void setDefaultAppDir(const std::string& dir);

// Parses the options (built-in and added) into out; false with a message on error.
bool parse(const std::vector<std::string>& args, Options& out, std::string& error);
std::string usage();

// Runs the app; returns the process exit status (2 for bad options or a failing script).
int run(int argc, char** argv, std::function<void(Stage&)> startApp);

// The options of the run under way.
const Options& options();
// The stage of the run under way, or null.
Stage* stage();

// One step of the running backend: input, due timers and frames, drawing. Never blocks.
// False once the app has quit.
bool frame();

namespace detail {
bool windowAvailable();
int runWindow(const Options& o, const std::function<void(Stage&)>& startApp);
bool windowFrame();
bool headlessAvailable();
int runHeadless(const Options& o, const std::function<void(Stage&)>& startApp);
bool headlessFrame();
// The page back end (runtime/web/, built only for the browser).
bool webAvailable();
int runWeb(const Options& o, const std::function<void(Stage&)>& startApp);
bool webFrame();
void setStage(Stage* s);
}  // namespace detail

}  // namespace host
}  // namespace rt
