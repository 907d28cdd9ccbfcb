// The tools' command lines: CLI11's parse with the help on --help (exit 0) and one line naming
// the fault otherwise (exit 2).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>

namespace tools {

// The exit status when the program should stop here; nothing when it goes on.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, const char* program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, e.what());
        return 2;
    }
    return std::nullopt;
}

}  // namespace tools
