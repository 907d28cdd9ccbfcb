// Dynamic value shared by the data files, the stores, JSON and deep copies.
// A Value owns its contents: copying one copies the whole tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace rt {

class Value;
using Array = std::vector<Value>;
using Bytes = std::vector<std::uint8_t>;

class Record;

class Value {
public:
    enum class Type { Undefined, Null, Bool, Int, Number, Text, Array, Record, Bytes };

    Value() = default;
    Value(std::nullptr_t) : v_(NullTag{}) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(unsigned i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(rt::Array a);
    Value(rt::Record r);
    Value(rt::Bytes b);

    Value(const Value& o);
    Value(Value&&) noexcept;
    Value& operator=(const Value& o);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value null() { return Value(nullptr); }
    static Value newArray();
    static Value newRecord();

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isUndefined() const { return type() == Type::Undefined; }
    bool isNull() const { return type() == Type::Null; }
    // Undefined or null: "none".
    bool isNone() const { return isUndefined() || isNull(); }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isNumber() const { return type() == Type::Number; }
    bool isNumeric() const { return isInt() || isNumber(); }
    bool isText() const { return type() == Type::Text; }
    bool isArray() const { return type() == Type::Array; }
    bool isRecord() const { return type() == Type::Record; }
    bool isBytes() const { return type() == Type::Bytes; }

    // Lenient readers: a value of another type gives the fallback.
    bool asBool(bool fallback = false) const;
    std::int64_t asInt(std::int64_t fallback = 0) const;  // numbers are truncated
    double asNumber(double fallback = 0) const;           // ints widen
    const std::string& asText() const;                    // empty unless text
    std::string asText(const std::string& fallback) const;

    // Strict accessors: throw std::logic_error on another type.
    rt::Array& array();
    const rt::Array& array() const;
    rt::Record& record();
    const rt::Record& record() const;
    rt::Bytes& bytes();
    const rt::Bytes& bytes() const;

    // Element and member access. Const forms give a shared undefined value when absent.
    const Value& operator[](std::size_t i) const;
    const Value& operator[](const std::string& key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string(key)]; }
    // Non-const member access turns an undefined value into a record first.
    Value& operator[](const std::string& key);
    Value& operator[](const char* key) { return (*this)[std::string(key)]; }
    Value& at(std::size_t i);  // throws std::out_of_range
    // Integer indexes: exact overloads so that v[0] never reads as a null key.
    const Value& operator[](int i) const { return (*this)[index(i)]; }
    Value& operator[](std::size_t i) { return at(i); }
    Value& operator[](int i) { return at(index(i)); }

    bool has(const std::string& key) const;
    std::size_t size() const;  // elements, members or bytes; 0 for scalars
    void push(Value v);        // turns an undefined value into an array first

    // Short human-readable form, for logs and error messages.
    std::string describe() const;

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

    static const Value& undefined();

private:
    static std::size_t index(int i) { return i < 0 ? SIZE_MAX : static_cast<std::size_t>(i); }
    struct NullTag {
        bool operator==(const NullTag&) const { return true; }
    };
    std::variant<std::monostate, NullTag, bool, std::int64_t, double, std::string, std::unique_ptr<rt::Array>,
                 std::unique_ptr<rt::Record>, std::unique_ptr<rt::Bytes>>
        v_;
};

// Keys in insertion order, so encoders write records back as they were read.
class Record {
public:
    using Entry = std::pair<std::string, Value>;

    Record() = default;
    Record(std::initializer_list<Entry> entries);

    bool has(const std::string& key) const;
    const Value* find(const std::string& key) const;
    Value* find(const std::string& key);
    // Returns the value of the key, creating an undefined one at the end when absent.
    Value& operator[](const std::string& key);
    void set(const std::string& key, Value v);
    bool erase(const std::string& key);
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const Record& o) const;

private:
    std::vector<Entry> entries_;
};

const char* typeName(Value::Type t);

}  // namespace rt
