// The game program run headless with a script, as a player's phone runs it: a fresh storage
// of its own, the maker's hosts either refusing at once or mapped to a local maker-services
// server, and the log and the dumps read back.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Json.h"
#include "tests/server/ServerProcess.h"

namespace gameprocess {

// A fresh install: the splash (however long the start-up takes offline), then the how-to
// screen's play button, which builds the first home screen at once.
inline constexpr const char* kToFirstHome = "wait 12000\ntap @playBtn\n";

struct GameRun {
    int code = -1;
    std::string out;             // stdout: the dumps
    std::vector<rt::Value> log;  // the --log records, oldest first

    std::vector<rt::Value> records(const std::string& kind) const {
        std::vector<rt::Value> r;
        for (const auto& v : log)
            if (v["kind"].asText() == kind) r.push_back(v);
        return r;
    }
    // The first record matching, from index `from` on; -1 when none.
    int find(const std::function<bool(const rt::Value&)>& match, int from = 0) const {
        for (std::size_t i = std::size_t(std::max(from, 0)); i < log.size(); ++i)
            if (match(log[i])) return int(i);
        return -1;
    }
    int findText(const std::string& text, int from = 0) const {
        return find([&](const rt::Value& v) { return rt::json::stringify(v).find(text) != std::string::npos; }, from);
    }
    bool quit() const { return findText("\"kind\":\"app\",\"event\":\"quit\"") >= 0; }
    // The screen state last set.
    std::string screen() const {
        std::string st;
        for (const auto& v : records("state"))
            if (v["field"].asText() == "screenSt") st = v["value"].asText();
        return st;
    }
    // The output of each dump line of the script, in order.
    std::vector<std::string> dumps() const {
        std::vector<std::string> all;
        std::istringstream in(out);
        std::string current;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("stage ", 0) == 0 && !current.empty()) all.push_back(current), current.clear();
            current += line + "\n";
        }
        if (!current.empty()) all.push_back(current);
        return all;
    }
};

class Game {
public:
    // serverPort 0: the maker's hosts refuse at once (an offline phone with a working radio).
    explicit Game(int serverPort = 0) : port_(serverPort) {}

    GameRun run(const std::string& profile, const std::string& script, const std::vector<std::string>& extra = {}) {
        std::string dir = tmp_.path();
        std::string n = std::to_string(++runs_);
        std::string scriptPath = dir + "/run" + n + ".script", logPath = dir + "/log" + n + ".jsonl",
                    outPath = dir + "/out" + n + ".txt";
        std::ofstream(scriptPath) << script;
        std::string target = port_ ? "127.0.0.1:" + std::to_string(port_) : std::string("127.0.0.1:9");
        std::vector<std::string> args = {std::string(SLIDEOUT_BIN_DIR) + "/slideout", "--headless", "--profile",
                                         profile, "--appdir", SLIDEOUT_APPDIR, "--storage", dir + "/storage",
                                         "--script", scriptPath, "--log", logPath, "--screenshots", dir, "--connect-to",
                                         "*.maker.test=" + target,
                                         // the push API's default host, from the application id
                                         "--connect-to", "maker.jp=" + target};
        for (const auto& a : extra) args.push_back(a);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (!std::freopen(outPath.c_str(), "w", stdout)) ::_exit(126);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        GameRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream out(outPath);
        r.out.assign(std::istreambuf_iterator<char>(out), {});
        std::ifstream log(logPath);
        for (std::string line; std::getline(log, line);)
            if (!line.empty()) r.log.push_back(rt::json::parse(line));
        return r;
    }

private:
    int port_;
    server_test::TempDir tmp_;
    int runs_ = 0;
};

}  // namespace gameprocess
