/*
 * Turns script text into a list of checked commands and plays that list on a Harness. parse()
 * splits each line into a verb and its words and passes them to check(), so a bad line throws
 * before the caller has a Script to run. run() relies on that and converts the same words again
 * without reporting bad ones. Verbs added through addCommand() sit in one process-wide map, which
 * both stages consult after the built-in names. A new built-in verb therefore needs a branch in
 * check() and another in run().
 */
#include "runtime/Script.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>

#include "runtime/Files.h"
#include "runtime/Harness.h"

namespace rt {

namespace {

// Built on first use, so a command can be added even while other static objects are still being
// constructed.
std::map<std::string, ScriptVerb>& addedVerbs() {
    static std::map<std::string, ScriptVerb> m;
    return m;
}

// The whole word must be used up: "12px" stops strtod at 'p' and is refused. Words such as "inf"
// and "nan", which strtod accepts, fail the finite test, as does an overflow like "1e999". On
// failure out keeps its old value.
bool parseNumber(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// For arguments check() has already passed: i must exist, and a word that is no number would
// silently count as 0.
double number(const ScriptCommand& c, std::size_t i) {
    double v = 0;
    parseNumber(c.args[i], v);
    return v;
}

void expectArgs(const ScriptCommand& c, std::size_t n) {
    if (c.args.size() != n)
        throw ScriptError(c.line, c.verb + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") +
                                      ", not " + std::to_string(c.args.size()));
}

// The longest a script may let pass in one command: an hour of virtual time, in ms and in
// frames of the game's 12 frames a second. Anything longer is a typo, not a test.
constexpr double kMaxSpanMs = 3600.0 * 1000;
constexpr double kMaxFrames = 3600.0 * 12;

// Reads args[i] directly, so expectArgs() has to come first. A most of 0 means no upper limit,
// which is how tap and drag coordinates go unbounded.
void expectNumber(const ScriptCommand& c, std::size_t i, bool nonNegative = false, bool integer = false,
                  double most = 0) {
    double v = 0;
    if (!parseNumber(c.args[i], v)) throw ScriptError(c.line, "not a number: \"" + c.args[i] + "\"");
    if (nonNegative && v < 0) throw ScriptError(c.line, "must not be negative: " + c.args[i]);
    if (integer && v != std::floor(v)) throw ScriptError(c.line, "not a whole number: " + c.args[i]);
    if (most > 0 && v > most)
        throw ScriptError(
            c.line, "longer than an hour (at most " + std::to_string(static_cast<long long>(most)) + "): " + c.args[i]);
}

// The list is complete only when no word matched, and then serves the message, as in "off or on".
void expectWord(const ScriptCommand& c, std::initializer_list<const char*> words) {
    expectArgs(c, 1);
    std::string list;
    for (const char* w : words) {
        if (c.args[0] == w) return;
        list += (list.empty() ? "" : " or ") + std::string(w);
    }
    throw ScriptError(c.line, c.verb + " takes " + list + ", not \"" + c.args[0] + "\"");
}

void check(const ScriptCommand& c) {
    const std::string& v = c.verb;
    if (v == "wait") {
        expectArgs(c, 1);
        expectNumber(c, 0, true, false, kMaxSpanMs);
    } else if (v == "frames") {
        expectArgs(c, 1);
        expectNumber(c, 0, true, true, kMaxFrames);
    } else if (v == "tap") {
        // A lone "@" names nothing, so it falls through to the message below.
        if (c.args.size() == 1 && c.args[0].size() > 1 && c.args[0][0] == '@') return;
        if (c.args.size() == 1) throw ScriptError(c.line, "tap takes X Y or @NAME, not \"" + c.args[0] + "\"");
        expectArgs(c, 2);
        expectNumber(c, 0);
        expectNumber(c, 1);
    } else if (v == "drag") {
        expectArgs(c, 5);
        for (std::size_t i = 0; i < 4; ++i) expectNumber(c, i);
        expectNumber(c, 4, true, false, kMaxSpanMs);
    } else if (v == "key") {
        expectWord(c, {"back", "menu", "escape", "tab", "enter", "backspace", "left", "right", "up", "down", "ctrl+z"});
    } else if (v == "app") {
        expectWord(c, {"deactivate", "activate"});
    } else if (v == "net") {
        expectWord(c, {"off", "on"});
    } else if (v == "shot") {
        expectArgs(c, 1);
        if (!Script::validShotName(c.args[0])) throw ScriptError(c.line, "bad screenshot name \"" + c.args[0] + "\"");
    } else if (v == "dump" || v == "quit") {
        expectArgs(c, 0);
    } else if (auto it = addedVerbs().find(v); it != addedVerbs().end()) {
        // Reached only for names no built-in branch took. An added verb without a check function
        // accepts any arguments.
        if (it->second.check) it->second.check(c);
    } else {
        throw ScriptError(c.line, "unknown command \"" + v + "\"");
    }
}

}  // namespace

// Adding a verb a second time replaces the earlier one, also for scripts already parsed, since
// run() looks it up again.
void Script::addCommand(const std::string& verb, ScriptVerb command) { addedVerbs()[verb] = std::move(command); }

// With no slash allowed and no leading dot, the name cannot lead out of the screenshot directory.
bool Script::validShotName(const std::string& n) {
    if (n.empty() || n[0] == '.' || n.size() > 200) return false;
    for (char ch : n) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                  ch == '-' || ch == '.';
        if (!ok) return false;
    }
    return true;
}

Script Script::parse(const std::string& text) {
    Script s;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines count too, so messages give the line as an editor shows it.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        ScriptCommand c{number, {}, {}};
        // Only a '#' that begins the first word makes a comment: "wait 5 # x" has three arguments
        // and is refused.
        if (!(words >> c.verb) || c.verb[0] == '#') continue;
        std::string w;
        while (words >> w) c.args.push_back(w);
        check(c);
        s.commands_.push_back(std::move(c));
    }
    return s;
}

Script Script::load(const std::string& path) {
    Bytes b;
    try {
        b = files::readFile(path);
    } catch (const FileError& e) {
        throw ScriptError(0, e.what());
    }
    return parse(std::string(b.begin(), b.end()));
}

int Script::run(Harness& h, const RunOptions& o) const {
    std::ostream& out = o.out ? *o.out : std::cout;
    std::ostream& err = o.err ? *o.err : std::cerr;
    auto fail = [&](const ScriptCommand& c, const std::string& msg) {
        err << o.name << ":" << c.line << ": " << msg << "\n";
        return 2;
    };
    for (const ScriptCommand& c : commands_) {
        // Asked before each command, so a quit caused by one command drops the rest and still
        // counts as success.
        if (h.quitRequested()) return 0;
        const std::string& v = c.verb;
        if (v == "wait") {
            h.wait(number(c, 0));
        } else if (v == "frames") {
            // check() allowed only whole numbers from 0 to 43200, so the cast loses nothing.
            h.frames(int(number(c, 0)));
        } else if (v == "tap") {
            if (c.args.size() == 1) {
                if (!h.tap(c.args[0])) return fail(c, "no visible object named \"" + c.args[0].substr(1) + "\"");
            } else {
                h.tap(number(c, 0), number(c, 1));
            }
        } else if (v == "drag") {
            h.drag(number(c, 0), number(c, 1), number(c, 2), number(c, 3), number(c, 4));
        } else if (v == "key") {
            h.key(c.args[0]);
        } else if (v == "app") {
            if (c.args[0] == "deactivate") h.deactivate();
            else h.activate();
        } else if (v == "net") {
            h.net(c.args[0] == "on");
        } else if (v == "shot") {
            std::string file = c.args[0];
            // The size test comes first because size() - 4 would wrap on a shorter name. "menu"
            // becomes "menu.png", "menu.png" stays, and "a.PNG" becomes "a.PNG.png" as case
            // matters.
            if (file.size() < 4 || file.compare(file.size() - 4, 4, ".png") != 0) file += ".png";
            std::string path = (o.screenshotDir.empty() ? std::string(".") : o.screenshotDir) + "/" + file;
            if (!h.shot(path)) return fail(c, "cannot write " + path);
        } else if (v == "dump") {
            out << h.dump() << std::flush;
        } else if (v == "quit") {
            // An added verb without a run function is passed over as done.
            return 0;
        } else if (auto it = addedVerbs().find(v); it != addedVerbs().end() && it->second.run) {
            std::string failure = it->second.run(h, c);
            if (!failure.empty()) return fail(c, failure);
        }
    }
    return 0;
}

}  // namespace rt
