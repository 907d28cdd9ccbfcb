// Percent-encoding of UTF-8 text for addresses and query strings, and the parts of a web address.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rt::url {

// Every byte outside A-Z a-z 0-9 - _ . ~ becomes %XX (upper-case hex).
std::string encode(const std::string& utf8);

// JavaScript's encodeURIComponent: as encode, but also keeps ! ' ( ) *.
std::string encodeURIComponent(const std::string& utf8);

// Turns %XX into its byte; a '%' not followed by two hex digits stays as it is.
// With plusIsSpace, '+' reads as a space (form encoding).
std::string decode(const std::string& text, bool plusIsSpace = false);

// "k1=v1&k2=v2" with keys and values encoded by encode().
std::string query(const std::vector<std::pair<std::string, std::string>>& pairs);

// The parts of an absolute http or https address.
struct Parts {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower-case; an IPv6 address keeps its brackets
    int port = 0;        // the explicit port, else the scheme's
    std::string path;    // "/..." without query or fragment, dot segments resolved
    std::string query;   // after '?', without it
    bool explicitPort = false;
};
// Only absolute http and https addresses with a host; spaces, control characters, a bad port
// or a malformed host give nullopt.
std::optional<Parts> parse(const std::string& address);

}  // namespace rt::url
