/*
 * Converts between JSON text and Value trees with nlohmann's ordered_json. Reading is event
 * driven: a handler keeps a stack of open containers and hands a finished value to the container
 * below it, so the library builds no tree of its own. Writing goes the other way, copying the
 * Value recursively into an ordered_json that is then dumped. A failed parse leaves a message in
 * the handler, which parse() turns into a JsonError.
 */
#include "runtime/Json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace rt::json {
namespace {

using Ordered = nlohmann::ordered_json;

// Builds Values straight from the parser's events, so nesting is bounded before any tree exists.
class Builder : public nlohmann::json_sax<Ordered> {
public:
    bool null() override { return put(Value::null()); }
    bool boolean(bool b) override { return put(b); }
    bool number_integer(number_integer_t i) override { return put(Value(static_cast<std::int64_t>(i))); }
    // The library reports non-negative integers here and negative ones above. 9223372036854775807
    // stays an Int; 9223372036854775808 becomes a double and may lose low digits.
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return put(Value(static_cast<std::int64_t>(u)));
        return put(static_cast<double>(u));
    }
    bool number_float(number_float_t d, const string_t&) override { return put(static_cast<double>(d)); }
    bool string(string_t& s) override { return put(std::move(s)); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Value::newRecord()); }
    // The name waits in the slot of the open object until its value is complete, even when that
    // value is itself a container.
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::newArray()); }
    bool end_array() override { return close(); }
    // Library messages start with a bracketed id such as "[json.exception.parse_error.101] ",
    // which is cut off here.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string msg = ex.what();
        std::size_t bracket = msg.find("] ");
        return fail(msg[0] == '[' && bracket != std::string::npos ? msg.substr(bracket + 2) : msg);
    }

    Value take() { return std::move(result_); }
    const std::string& error() const { return error_; }

private:
    // The false result makes sax_parse stop, so handlers can return fail(...) directly.
    bool fail(std::string msg) {
        error_ = std::move(msg);
        return false;
    }
    // With no container open, the value is the root of the document.
    bool put(Value v) {
        if (stack_.empty()) {
            result_ = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.isArray()) top.array().push_back(std::move(v));
        else top.record().set(keys_.back(), std::move(v));
        return true;
    }
    // 512 nested containers are accepted and the 513th is refused. Arrays push an unused key too,
    // so that both stacks keep the same height.
    bool open(Value v) {
        if (static_cast<int>(stack_.size()) >= kMaxDepth)
            return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        stack_.push_back(std::move(v));
        keys_.emplace_back();
        return true;
    }
    // The inner key slot must go before put(), which reads keys_.back() as the parent's pending
    // name.
    bool close() {
        Value done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(done));
    }

    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    Value result_;
    std::string error_;
};

Ordered toJson(const Value& v) {
    switch (v.type()) {
        case Value::Type::Undefined:
        case Value::Type::Null: return nullptr;
        case Value::Type::Bool: return v.asBool();
        case Value::Type::Int: return v.asInt();
        case Value::Type::Number: {
            double d = v.asNumber();
            if (!std::isfinite(d)) return nullptr;
            return d;
        }
        case Value::Type::Text: return v.asText();
        case Value::Type::Bytes: return base64(v.bytes());
        case Value::Type::Array: {
            Ordered a = Ordered::array();
            for (const Value& e : v.array()) a.push_back(toJson(e));
            return a;
        }
        case Value::Type::Record: {
            Ordered o = Ordered::object();
            for (const auto& e : v.record())
                if (!e.second.isUndefined()) o[e.first] = toJson(e.second);
            return o;
        }
    }
    return nullptr;
}

}  // namespace

// Empty text and anything but whitespace after the first value count as errors too.
Value parse(const std::string& text) {
    Builder b;
    bool ok = Ordered::sax_parse(text, &b);
    if (!ok) throw JsonError("JSON: " + (b.error().empty() ? std::string("invalid text") : b.error()));
    return b.take();
}

// An indent of -1 puts everything on one line, which the JSON-lines log depends on.
std::string stringify(const Value& v, bool pretty) {
    return toJson(v).dump(pretty ? 2 : -1, ' ', false, Ordered::error_handler_t::replace);
}

// Three bytes become four digits, with = filling a short last group. The single byte 0x4D gives n
// = 0x4D0000, digits 19 and 16, hence "TQ==".
std::string base64(const Bytes& b) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < b.size(); i += 3) {
        std::uint32_t n = std::uint32_t{b[i]} << 16;
        if (i + 1 < b.size()) n |= std::uint32_t{b[i + 1]} << 8;
        if (i + 2 < b.size()) n |= b[i + 2];
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < b.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < b.size() ? digits[n & 63] : '=';
    }
    return out;
}

}  // namespace rt::json
