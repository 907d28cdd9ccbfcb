#include "runtime/Browser.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/Http.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"

#ifdef __EMSCRIPTEN__
// The page's JavaScript, as it stands (the formatter knows only C++).
// clang-format off
// In the page an address opens in a new tab, cut off from the game's window.
EM_JS(int, slideout_open_tab, (const char* url), {
    var tab = window.open(UTF8ToString(url), "_blank");
    if (!tab) return 0;
    tab.opener = null;
    return 1;
});
// clang-format on
#else
extern char** environ;
#endif

namespace rt {
namespace {

struct State {
    browser::Mode mode = browser::Mode::RecordOnly;
    std::vector<std::string> opened;
    std::vector<pid_t> children;  // started browsers not yet reaped
    bool reaperAdded = false;
};

State& state() {
    static State s;
    return s;
}

#ifndef __EMSCRIPTEN__
// Reaps finished launcher processes without waiting for the others.
void reapChildren() {
    auto& kids = state().children;
    kids.erase(std::remove_if(kids.begin(), kids.end(),
                              [](pid_t pid) {
                                  int status = 0;
                                  pid_t r = ::waitpid(pid, &status, WNOHANG);
                                  return r == pid || r < 0;
                              }),
               kids.end());
}
#endif

bool acceptable(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    bool printable = std::all_of(url.begin(), url.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7f;
    });
    return printable && http::parseUrl(url).has_value();
}

#ifdef __EMSCRIPTEN__
bool launch(const std::string& url) { return slideout_open_tab(url.c_str()) != 0; }
#else
bool launch(const std::string& url) {
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        log::warn(std::string("could not start the browser: ") + std::strerror(rc));
        return false;
    }
    State& s = state();
    s.children.push_back(pid);
    if (!s.reaperAdded) {
        s.reaperAdded = true;
        // Reaping can wait for the next step: it never keeps the loop awake.
        Loop::instance().addPoller(
            [] {
                if (!state().children.empty()) reapChildren();
            },
            [] { return false; });
    }
    return true;
}
#endif

}  // namespace

bool openInBrowser(const std::string& url) {
    if (!acceptable(url)) {
        log::record("browser", Record{{"url", url}, {"refused", true}});
        return false;
    }
    State& s = state();
    s.opened.push_back(url);
    log::record("browser", Record{{"url", url}});
    if (s.mode == browser::Mode::RecordOnly) return true;
    return launch(url);
}

namespace browser {

void setMode(Mode m) { state().mode = m; }
Mode mode() { return state().mode; }
const std::vector<std::string>& opened() { return state().opened; }
void clearOpened() { state().opened.clear(); }

}  // namespace browser
}  // namespace rt
