// Percent-encoding of UTF-8 text for addresses and query strings.
#pragma once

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

}  // namespace rt::url
