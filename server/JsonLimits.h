// A cheap scan of a JSON text before it is parsed or walked: nesting depth and string lengths.
// Parsing and walking a value are recursive in places, so a value nested deeper than the
// limit is refused before either.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxJsonDepth = 64;
constexpr std::size_t kMaxJsonString = 8192;

// Empty when the text stays within the limits, else the reason. Malformed text is left to
// the parser.
inline std::string jsonLimitFault(const std::string& text, std::size_t maxDepth = kMaxJsonDepth,
                                  std::size_t maxString = kMaxJsonString) {
    std::size_t depth = 0, stringBytes = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                continue;
            }
            if (++stringBytes > maxString) return "JSON string longer than " + std::to_string(maxString) + " bytes";
            continue;
        }
        if (c == '"') {
            inString = true;
            stringBytes = 0;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return "JSON nested deeper than " + std::to_string(maxDepth) + " levels";
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}
