// Opening an address in the system browser. Every opening is logged as
// {"kind":"browser","url":...}; the browser itself is started only when the host asks for
// it (a window run), as "xdg-open URL" from an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace rt {

// Only absolute http and https addresses are opened; false when refused or not started.
bool openInBrowser(const std::string& url);

namespace browser {

enum class Mode {
    RecordOnly,  // headless runs and tests (the default)
    Launch,      // start the system browser
};
void setMode(Mode mode);
Mode mode();

// The addresses opened so far, oldest first.
const std::vector<std::string>& opened();
void clearOpened();

}  // namespace browser
}  // namespace rt
