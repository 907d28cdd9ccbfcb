/*
 * Implements a tagged value whose arrays, records and byte blocks live behind owning pointers, and
 * the ordered record that holds such values. The tag is the variant's index, so the Type
 * enumerators and the variant's alternatives must stay in the same order. Reading through the
 * as...() methods and const indexing falls back quietly, while array(), record() and bytes() throw
 * on a wrong type; the mutating calls are built on those three. Copying and comparing recurse
 * through the whole tree.
 */
#include "runtime/Value.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace rt {

Record::Record(std::initializer_list<Entry> entries) {
    // Going through set() makes a repeated key overwrite the earlier one in its place: a=1, b=2,
    // a=3 ends as a=3, b=2.
    for (const auto& e : entries) set(e.first, e.second);
}

bool Record::has(const std::string& key) const { return find(key) != nullptr; }

// Searches from the front, so the cost of a lookup grows with the number of members.
const Value* Record::find(const std::string& key) const {
    for (const auto& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

Value* Record::find(const std::string& key) {
    for (auto& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

// The reference points into a vector: adding or erasing a member may move the entries, so do not
// hold it across such a call.
Value& Record::operator[](const std::string& key) {
    if (Value* v = find(key)) return *v;
    entries_.emplace_back(key, Value());
    return entries_.back().second;
}

void Record::set(const std::string& key, Value v) {
    if (Value* e = find(key)) *e = std::move(v);
    else entries_.emplace_back(key, std::move(v));
}

bool Record::erase(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    return false;
}

// Equal members, in any order.
bool Record::operator==(const Record& o) const {
    // Keys are unique because set() and operator[] look before they add. With equal sizes, finding
    // each member in the other record is therefore enough. Code that changes keys through begin()
    // would break this.
    if (size() != o.size()) return false;
    for (const auto& e : entries_) {
        const Value* other = o.find(e.first);
        if (!other || !(*other == e.second)) return false;
    }
    return true;
}

Value::Value(rt::Array a) : v_(std::make_unique<rt::Array>(std::move(a))) {}
Value::Value(rt::Record r) : v_(std::make_unique<rt::Record>(std::move(r))) {}
Value::Value(rt::Bytes b) : v_(std::make_unique<rt::Bytes>(std::move(b))) {}
// Defined here, where Record is complete, as the owning pointers need that to destroy it. Moving
// from a container leaves the source with its type but an empty pointer, so assign it a new value
// before reading it again.
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value Value::newArray() { return Value(rt::Array{}); }
Value Value::newRecord() { return Value(rt::Record{}); }

// Containers are cloned through their own copy constructors, which come back here for each
// element. An undefined source needs no work, since v_ starts out undefined.
Value::Value(const Value& o) {
    switch (o.type()) {
        case Type::Array: v_ = std::make_unique<rt::Array>(*std::get<std::unique_ptr<rt::Array>>(o.v_)); break;
        case Type::Record: v_ = std::make_unique<rt::Record>(*std::get<std::unique_ptr<rt::Record>>(o.v_)); break;
        case Type::Bytes: v_ = std::make_unique<rt::Bytes>(*std::get<std::unique_ptr<rt::Bytes>>(o.v_)); break;
        case Type::Undefined: break;
        case Type::Null: v_ = NullTag{}; break;
        case Type::Bool: v_ = std::get<bool>(o.v_); break;
        case Type::Int: v_ = std::get<std::int64_t>(o.v_); break;
        case Type::Number: v_ = std::get<double>(o.v_); break;
        case Type::Text: v_ = std::get<std::string>(o.v_); break;
    }
}

Value& Value::operator=(const Value& o) {
    if (this != &o) {
        // The copy is finished before the old contents go, so assigning a value from inside this
        // same tree works, and a copy that throws leaves this value unchanged.
        Value copy(o);
        *this = std::move(copy);
    }
    return *this;
}

const Value& Value::undefined() {
    static const Value none;
    return none;
}

// Text, null and containers give the fallback; they are not judged by their content. NaN counts as
// false.
bool Value::asBool(bool fallback) const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(v_);
        case Type::Int: return std::get<std::int64_t>(v_) != 0;
        case Type::Number: {
            double d = std::get<double>(v_);
            return d != 0 && !std::isnan(d);
        }
        default: return fallback;
    }
}

std::int64_t Value::asInt(std::int64_t fallback) const {
    if (isInt()) return std::get<std::int64_t>(v_);
    if (isNumber()) {
        double d = std::get<double>(v_);
        // The limits lie just inside the 64-bit range of about 9.22e18, beyond which the cast is
        // undefined. Infinities take the fallback too; 3.9 gives 3 and -3.9 gives -3.
        if (std::isnan(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
        return static_cast<std::int64_t>(d);
    }
    return fallback;
}

double Value::asNumber(double fallback) const {
    if (isNumber()) return std::get<double>(v_);
    if (isInt()) return static_cast<double>(std::get<std::int64_t>(v_));
    return fallback;
}

// For other types the reference is to a shared empty string; for text it lasts only as long as
// this value keeps its content.
const std::string& Value::asText() const {
    static const std::string empty;
    return isText() ? std::get<std::string>(v_) : empty;
}

std::string Value::asText(const std::string& fallback) const { return isText() ? std::get<std::string>(v_) : fallback; }

namespace {
[[noreturn]] void wrongType(const char* wanted, Value::Type got) {
    throw std::logic_error(std::string("value is ") + typeName(got) + ", not " + wanted);
}
}  // namespace

rt::Array& Value::array() {
    if (!isArray()) wrongType("array", type());
    return *std::get<std::unique_ptr<rt::Array>>(v_);
}
const rt::Array& Value::array() const {
    if (!isArray()) wrongType("array", type());
    return *std::get<std::unique_ptr<rt::Array>>(v_);
}
rt::Record& Value::record() {
    if (!isRecord()) wrongType("record", type());
    return *std::get<std::unique_ptr<rt::Record>>(v_);
}
const rt::Record& Value::record() const {
    if (!isRecord()) wrongType("record", type());
    return *std::get<std::unique_ptr<rt::Record>>(v_);
}
rt::Bytes& Value::bytes() {
    if (!isBytes()) wrongType("bytes", type());
    return *std::get<std::unique_ptr<rt::Bytes>>(v_);
}
const rt::Bytes& Value::bytes() const {
    if (!isBytes()) wrongType("bytes", type());
    return *std::get<std::unique_ptr<rt::Bytes>>(v_);
}

// A negative int index arrives as SIZE_MAX and so ends in undefined like any index past the end.
const Value& Value::operator[](std::size_t i) const {
    if (isArray()) {
        const auto& a = array();
        if (i < a.size()) return a[i];
    }
    return undefined();
}

// Since a missing member reads as undefined, const lookups can be chained: v["a"]["b"] gives
// undefined when "a" is absent.
const Value& Value::operator[](const std::string& key) const {
    if (isRecord())
        if (const Value* v = record().find(key)) return *v;
    return undefined();
}

Value& Value::operator[](const std::string& key) {
    // Only undefined is converted; null and other types throw in record(). Merely reading an
    // absent key through this form adds it as an undefined member.
    if (isUndefined()) *this = newRecord();
    return record()[key];
}

// Unlike member access, this neither converts an undefined value nor grows the array.
Value& Value::at(std::size_t i) { return array().at(i); }

bool Value::has(const std::string& key) const { return isRecord() && record().has(key); }

std::size_t Value::size() const {
    switch (type()) {
        case Type::Array: return array().size();
        case Type::Record: return record().size();
        case Type::Bytes: return bytes().size();
        default: return 0;
    }
}

// v is taken by value, so pushing a copy of one of the array's own elements still works when the
// array reallocates.
void Value::push(Value v) {
    if (isUndefined()) *this = newArray();
    array().push_back(std::move(v));
}

std::string Value::describe() const {
    std::ostringstream out;
    switch (type()) {
        case Type::Undefined: return "undefined";
        case Type::Null: return "null";
        case Type::Bool: return asBool() ? "true" : "false";
        case Type::Int: out << asInt(); break;
        // Uses the stream's default six significant digits, so 1234567.0 prints as 1.23457e+06;
        // the result is not meant to be read back.
        case Type::Number: out << asNumber(); break;
        case Type::Text: out << '"' << asText() << '"'; break;
        case Type::Array: out << "array[" << size() << "]"; break;
        case Type::Record: out << "record{" << size() << "}"; break;
        case Type::Bytes: out << "bytes[" << size() << "]"; break;
    }
    return out.str();
}

bool Value::operator==(const Value& o) const {
    // Types must match exactly: the integer 1 and the number 1.0 are not equal.
    if (type() != o.type()) return false;
    switch (type()) {
        // Containers are compared by content, because comparing the variants would compare the
        // pointers and make equal copies differ.
        case Type::Array: return array() == o.array();
        case Type::Record: return record() == o.record();
        case Type::Bytes: return bytes() == o.bytes();
        default: return v_ == o.v_;
    }
}

const char* typeName(Value::Type t) {
    switch (t) {
        case Value::Type::Undefined: return "undefined";
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return "boolean";
        case Value::Type::Int: return "integer";
        case Value::Type::Number: return "number";
        case Value::Type::Text: return "text";
        case Value::Type::Array: return "array";
        case Value::Type::Record: return "record";
        case Value::Type::Bytes: return "bytes";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

}  // namespace rt
