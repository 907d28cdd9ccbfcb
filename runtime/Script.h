// Scripts of a headless run: one command a line, in design units and milliseconds.
//   wait MS | frames N | tap X Y | tap @NAME | drag X1 Y1 X2 Y2 MS | key back|menu
//   app deactivate|activate | net off|on | shot NAME | dump | quit
// Blank lines and lines starting with '#' are skipped. The whole script is checked before
// anything runs.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rt {

class Harness;

class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct ScriptCommand {
    int line;
    std::string verb;
    std::vector<std::string> args;
};

// A command added by a layer above the runtime (a simulated service's switches): check throws
// ScriptError for bad arguments; run gives "" or the failure message.
struct ScriptVerb {
    std::function<void(const ScriptCommand&)> check;
    std::function<std::string(Harness&, const ScriptCommand&)> run;
};

class Script {
public:
    // Makes `verb` known to every later parse; the built-in verbs cannot be replaced.
    static void addCommand(const std::string& verb, ScriptVerb command);

    // Throws ScriptError naming the line of an unknown command or a bad argument.
    static Script parse(const std::string& text);
    // Reads a script file; a file that cannot be read is a ScriptError of line 0.
    static Script load(const std::string& path);

    struct RunOptions {
        std::string name = "script";  // for messages: "<name>:<line>: ..."
        std::string screenshotDir = ".";
        std::ostream* out = nullptr;  // dump output
        std::ostream* err = nullptr;  // messages
    };
    // The exit status: 0 when the script ran to its end, hit quit or the app quit; 2 when a
    // command could not be carried out (message on err with the line number).
    int run(Harness& h, const RunOptions& options) const;

    const std::vector<ScriptCommand>& commands() const { return commands_; }

    // A screenshot name: letters, digits, '_', '-' and '.', not starting with '.'.
    static bool validShotName(const std::string& name);

private:
    std::vector<ScriptCommand> commands_;
};

}  // namespace rt
