// JSON text to and from rt::Value.
//
// Parsing: integers -> Int (beyond int64 -> Number), fractions and exponents -> Number, objects ->
// Record with the members in text order (a repeated name keeps its last value).
// Writing: Undefined members of a record are left out and Undefined elements written as null, as
// JavaScript does; NaN and infinities are written as null; Bytes are written as base64 text;
// text that is not valid UTF-8 has the bad bytes replaced by U+FFFD.
#pragma once

#include <stdexcept>
#include <string>

#include "runtime/Value.h"

namespace rt {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

constexpr int kMaxDepth = 512;

Value parse(const std::string& text);
std::string stringify(const Value& v, bool pretty = false);

std::string base64(const Bytes& b);

}  // namespace json
}  // namespace rt
