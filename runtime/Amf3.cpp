/*
 * Converts between rt::Value trees and AMF3 bytes with two single-use classes, Decoder and
 * Encoder, created by the functions at the end. Decoding recurses from root() through value(),
 * which counts depth and charges memory, to a reader chosen by the marker; malformed input
 * surfaces as Amf3Error. Strings, objects and traits are numbered in the order they appear in the
 * bytes, so reads and table insertions must keep exactly that order. Encoder numbers strings and
 * traits only, and writes arrays, records and byte arrays inline each time.
 */
#include "runtime/Amf3.h"

#include <cstring>
#include <unordered_map>
#include <utility>

namespace rt {

Amf3Error::Amf3Error(const std::string& what, std::size_t offset)
    : std::runtime_error("AMF3: " + what + " at byte " + std::to_string(offset)), offset_(offset) {}

namespace amf3 {
namespace {

enum Marker : std::uint8_t {
    kUndefined = 0x00,
    kNull = 0x01,
    kFalse = 0x02,
    kTrue = 0x03,
    kInteger = 0x04,
    kDouble = 0x05,
    kString = 0x06,
    kXmlDoc = 0x07,
    kDate = 0x08,
    kArray = 0x09,
    kObject = 0x0A,
    kXml = 0x0B,
    kByteArray = 0x0C,
    kVectorInt = 0x0D,
    kVectorUint = 0x0E,
    kVectorDouble = 0x0F,
    kVectorObject = 0x10,
    kDictionary = 0x11,
};

// A U29 holds 7 + 7 + 7 + 8 bits in at most four bytes. Encoder also uses this as the mask that
// cuts a negative integer to 29-bit two's complement.
constexpr std::uint32_t kU29Max = (1u << 29) - 1;
// Lengths and counts travel shifted left by one bit inside a U29.
constexpr std::size_t kMaxLength = (std::size_t{1} << 28) - 1;
// Rough memory cost of one decoded node, used for the decode budget.
constexpr std::size_t kNodeCost = 48;
constexpr std::size_t kMinBudget = std::size_t{64} << 20;
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// Reads one value from a buffer it does not own; the buffer must outlive it, because string spans
// and replayed objects go back to those bytes. A throw leaves depth_ and replay_ raised, so a
// Decoder that failed cannot be used again.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {
        // Above 2 MiB of input the budget is 32 times the size, so 3 MiB may cost 96 MiB; smaller
        // inputs get the 64 MiB floor.
        budget_ = size > kMinBudget / 32 ? size * 32 : kMinBudget;
    }

    Value root() {
        if (n_ == 0) fail("no value", 0);
        return value();
    }
    // While the root is an object, the members it has read in full are kept here when the
    // decoding fails further on.
    void keepRootMembers(Record* kept) { kept_ = kept; }
    std::size_t pos() const { return pos_; }

private:
    struct Traits {
        std::string className;
        bool externalizable = false;
        bool dynamic = false;
        std::vector<std::string> sealed;
    };
    // An entry of the object reference table: where its value starts. A reference decodes that
    // value again in replay mode, which adds nothing to the tables; the tables hold everything
    // the first pass added, so references inside the replayed bytes resolve as they did then.
    // A reference to an unfinished entry is a cycle.
    struct Entry {
        std::size_t marker = 0;
        bool done = false;
    };
    // An entry of the string table: where its bytes lie in the input.
    struct TextSpan {
        std::size_t start;
        std::size_t size;
    };

    [[noreturn]] void fail(const std::string& what, std::size_t at) const { throw Amf3Error(what, at); }

    std::size_t left() const { return n_ - pos_; }

    // Compares with left() instead of adding to pos_, so a huge count cannot wrap around. pos_
    // never passes n_, which keeps left() from underflowing.
    void need(std::size_t count, const char* what) const {
        if (count > left()) fail(std::string("truncated ") + what, pos_);
    }

    // Charges the memory of the result and of the tables against the budget.
    void charge(std::size_t c) {
        // Replayed references are charged again each time, so a short input whose references
        // multiply its output still runs into the limit.
        total_ += c;
        if (total_ > budget_) fail("decoded value too large", pos_);
    }

    std::uint8_t byte() {
        need(1, "value");
        return p_[pos_++];
    }

    // Big-endian groups of 7 bits, the high bit meaning that another byte follows. 0x82 0x2C gives
    // 2, then 2 * 128 + 44 = 300.
    std::uint32_t u29() {
        std::uint32_t r = 0;
        for (int i = 0; i < 3; ++i) {
            std::uint8_t b = byte();
            r = (r << 7) | (b & 0x7F);
            if (!(b & 0x80)) return r;
        }
        // The fourth byte has no continuation flag and gives all 8 of its bits.
        return (r << 8) | byte();
    }

    double dbl() {
        need(8, "double");
        // Assembled by value from big-endian bytes, so the result does not depend on the host's
        // byte order.
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | p_[pos_++];
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    std::uint32_t u32() {
        need(4, "vector element");
        std::uint32_t r = 0;
        for (int i = 0; i < 4; ++i) r = (r << 8) | p_[pos_++];
        return r;
    }

    std::string rawText(std::size_t len) {
        need(len, "text");
        charge(len);
        std::string s(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += len;
        return s;
    }

    std::string str() {
        std::size_t at = pos_;
        std::uint32_t u = u29();
        // The low bit tells inline text (1, length above it) from a table reference (0, index
        // above it). 0x07 is three bytes of text, 0x02 is table entry 1.
        if (!(u & 1)) {
            std::uint32_t idx = u >> 1;
            if (idx >= strings_.size()) fail("string reference " + std::to_string(idx) + " out of range", at);
            const TextSpan& t = strings_[idx];
            charge(t.size);
            return std::string(reinterpret_cast<const char*>(p_ + t.start), t.size);
        }
        const std::size_t start = pos_;
        std::string s = rawText(u >> 1);
        // The format never numbers the empty string, and a replay meets strings that are already
        // numbered. Adding either would shift the index of every later string.
        if (!s.empty() && !replay_) {
            charge(s.size());
            strings_.push_back(TextSpan{start, s.size()});
        }
        return s;
    }

    // Reads the U29 header of a table-held type: either a resolved reference (true) or the
    // inline value's header bits with its table slot reserved (false; kNoSlot in replay).
    bool refOrInline(std::size_t marker, std::uint32_t& bits, Value& out, std::size_t& slot) {
        std::size_t at = pos_;
        std::uint32_t u = u29();
        if (!(u & 1)) {
            std::uint32_t idx = u >> 1;
            if (idx >= objects_.size()) fail("object reference " + std::to_string(idx) + " out of range", at);
            // The slot is reserved before the contents are read, so an object that refers to
            // itself or to an enclosing one finds its entry not done. Replaying it would recurse
            // without end.
            if (!objects_[idx].done) fail("cyclic object reference " + std::to_string(idx), at);
            std::size_t resume = pos_;
            // Jumps back to the referenced value's marker and decodes it from there, then returns
            // to the byte after the reference.
            pos_ = objects_[idx].marker;
            ++replay_;
            --depth_;  // the replayed value takes this value's place
            out = value();
            ++depth_;
            --replay_;
            pos_ = resume;
            return true;
        }
        bits = u >> 1;
        slot = kNoSlot;
        if (!replay_) {
            // Numbered before its contents, so a container comes ahead of the objects inside it:
            // an array holding one object is entry 0 and the object entry 1.
            slot = objects_.size();
            charge(sizeof(Entry));
            objects_.push_back(Entry{marker, false});
        }
        return false;
    }

    Value value() {
        std::size_t at = pos_;
        // Limits recursion, and with it the stack a nested input can use. The root counts as depth
        // 1.
        if (++depth_ > kMaxDepth) fail("nesting deeper than " + std::to_string(kMaxDepth), at);
        std::uint8_t marker = byte();
        charge(kNodeCost);
        Value v = markedValue(marker, at);
        --depth_;
        return v;
    }

    Value markedValue(std::uint8_t marker, std::size_t at) {
        switch (marker) {
            case kUndefined: return Value();
            case kNull: return Value::null();
            case kFalse: return Value(false);
            case kTrue: return Value(true);
            case kInteger: {
                std::int64_t i = u29();
                // Bit 28 is the sign of the 29-bit integer: 0x1FFFFFFF minus 0x20000000 is -1,
                // while 0x0FFFFFFF stays positive.
                if (i & 0x10000000) i -= 0x20000000;
                return Value(i);
            }
            case kDouble: return Value(dbl());
            case kString: return Value(str());
            case kXml:
            case kXmlDoc:
            case kDate:
            case kByteArray:
            case kArray:
            case kObject:
            case kVectorInt:
            case kVectorUint:
            case kVectorDouble:
            // These types share the object table, so even dates and byte arrays must pass through
            // refOrInline to take their number.
            case kVectorObject: return tableValue(marker, at);
            case kDictionary: fail("dictionary values are not supported", at);
            default: fail("unknown marker " + std::to_string(marker), at);
        }
    }

    Value tableValue(std::uint8_t marker, std::size_t markerPos) {
        std::uint32_t bits = 0;
        std::size_t slot = 0;
        Value ref;
        if (refOrInline(markerPos, bits, ref, slot)) return ref;
        Value v = inlineTableValue(marker, bits);
        // Goes through the index, since decoding the contents may have grown objects_ and moved
        // its entries.
        if (slot != kNoSlot) objects_[slot].done = true;
        return v;
    }

    Value inlineTableValue(std::uint8_t marker, std::uint32_t bits) {
        switch (marker) {
            case kXml:
            // XML text is numbered as an object and not as a string, so it is read with rawText;
            // str() would add it to the string table.
            case kXmlDoc: return Value(rawText(bits));
            // An inline date has no use for the header bits; the eight bytes of the time follow
            // directly.
            case kDate: return Value(dbl());
            case kByteArray: {
                // Both checks come before the copy, so a false length fails without allocating.
                need(bits, "bytearray");
                charge(bits);
                Bytes b(p_ + pos_, p_ + pos_ + bits);
                pos_ += bits;
                return Value(std::move(b));
            }
            case kArray: return array(bits);
            case kObject: return object(bits);
            default: return vector(marker, bits);
        }
    }

    // The named members come first in the bytes and end at an empty key, even when there are none;
    // the dense elements follow. Any named member turns the result into a Record.
    Value array(std::uint32_t dense) {
        Record named;
        for (;;) {
            std::string key = str();
            if (key.empty()) break;
            charge(kNodeCost + key.size());
            Value member = value();
            named.set(key, std::move(member));
        }
        // Every element takes at least one byte, so the count is checked before reserving.
        if (dense > left()) fail("array count " + std::to_string(dense) + " exceeds input", pos_);
        charge(std::size_t{dense} * kNodeCost);
        if (named.empty()) {
            Array a;
            a.reserve(dense);
            for (std::uint32_t i = 0; i < dense; ++i) a.push_back(value());
            return Value(std::move(a));
        }
        Record r;
        // In a mixed array the dense elements get their positions as keys, "0", "1" and so on.
        for (std::uint32_t i = 0; i < dense; ++i) r.set(std::to_string(i), value());
        for (auto& e : named) r.set(e.first, std::move(e.second));
        return Value(std::move(r));
    }

    // The low bit of bits chooses between a traits reference and inline traits. Inline, bit 1
    // means externalizable, bit 2 dynamic, and the sealed count starts at bit 3. A header of 0x0B
    // arrives here as 5: inline traits, dynamic, no sealed members.
    Value object(std::uint32_t bits) {
        std::size_t at = pos_;
        Traits local;
        const Traits* t = nullptr;
        if (!(bits & 1)) {
            std::uint32_t idx = bits >> 1;
            if (idx >= traits_.size()) fail("traits reference " + std::to_string(idx) + " out of range", at);
            t = &traits_[idx];
        } else {
            local.externalizable = bits & 2;
            local.dynamic = bits & 4;
            std::uint32_t count = bits >> 3;
            local.className = str();
            // Each sealed name takes at least one byte, so a count beyond the remaining input is
            // false and must fail before the reserve.
            if (count > left()) fail("sealed member count " + std::to_string(count) + " exceeds input", pos_);
            charge(std::size_t{count} * kNodeCost);
            local.sealed.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) local.sealed.push_back(str());
            // Added before any member is decoded, because a nested object may already refer to
            // these traits. A replay uses its local copy and leaves the numbering alone.
            if (!replay_) traits_.push_back(local);
            t = &local;
        }
        if (t->externalizable) {
            // The flex collection wrappers serialise their payload as one plain value.
            if (t->className == "flex.messaging.io.ArrayCollection" || t->className == "flex.messaging.io.ObjectProxy")
                return value();
            // The payload layout is known only to the class itself, so there is no way to skip it
            // and go on.
            fail("externalizable class \"" + t->className + "\" is not supported", at);
        }
        Record r;
        bool dynamic = t->dynamic;
        // Copied: decoding the members may grow the traits table.
        std::vector<std::string> sealed = t->sealed;
        // Depth 1 outside a replay is the outermost value. A nested object that fails must not
        // overwrite the kept members with its own.
        const bool root = depth_ == 1 && !replay_;
        try {
            // Sealed values come without names, in the order of the traits; dynamic members follow
            // as key and value pairs until an empty key.
            for (const std::string& name : sealed) {
                charge(kNodeCost + name.size());
                Value member = value();
                r.set(name, std::move(member));
            }
            if (dynamic) {
                for (;;) {
                    std::string key = str();
                    if (key.empty()) break;
                    charge(kNodeCost + key.size());
                    Value member = value();
                    r.set(key, std::move(member));
                }
            }
        } catch (const Amf3Error&) {
            // r holds complete members only, since set() runs after a member's value has been
            // decoded. The error still goes on to the caller.
            if (kept_ && root) *kept_ = std::move(r);
            throw;
        }
        return Value(std::move(r));
    }

    Value vector(std::uint8_t marker, std::uint32_t count) {
        byte();  // fixed-length flag
        // The fewest bytes one element can take; an object element may be a lone marker. Dividing
        // left() by it avoids overflow: with 100 bytes left, at most 12 doubles pass.
        std::size_t elemSize = marker == kVectorDouble ? 8 : marker == kVectorObject ? 1 : 4;
        // The name is dropped but has to be read through str(), because it may take a number in
        // the string table.
        if (marker == kVectorObject) str();  // element type name
        if (count > left() / elemSize) fail("vector count " + std::to_string(count) + " exceeds input", pos_);
        charge(std::size_t{count} * kNodeCost);
        Array a;
        a.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            switch (marker) {
                // The same four bytes 0xFFFFFFFF are -1 in an int vector and 4294967295 in a uint
                // vector.
                case kVectorInt: a.push_back(Value(std::int64_t{static_cast<std::int32_t>(u32())})); break;
                case kVectorUint: a.push_back(Value(std::int64_t{u32()})); break;
                case kVectorDouble: a.push_back(dbl()); break;
                default: a.push_back(value()); break;
            }
        }
        return Value(std::move(a));
    }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    // A counter and not a flag, because a replayed value may itself contain references.
    int replay_ = 0;
    std::size_t total_ = 0;
    std::size_t budget_ = 0;
    std::vector<TextSpan> strings_;
    std::vector<Entry> objects_;
    std::vector<Traits> traits_;
    // Belongs to the caller and must outlive the decoding; null when nothing is to be kept.
    Record* kept_ = nullptr;
};

// Appends one value tree to out_. The string and traits numbers it hands out have to match those a
// decoder assigns while reading the same bytes.
class Encoder {
public:
    Bytes take() { return std::move(out_); }

    void value(const Value& v) {
        // The same limit as in Decoder, so nesting that is written here can be read back.
        if (++depth_ > kMaxDepth) throw Amf3Error("nesting deeper than " + std::to_string(kMaxDepth), out_.size());
        switch (v.type()) {
            case Value::Type::Undefined: out_.push_back(kUndefined); break;
            case Value::Type::Null: out_.push_back(kNull); break;
            case Value::Type::Bool: out_.push_back(v.asBool() ? kTrue : kFalse); break;
            case Value::Type::Int: {
                std::int64_t i = v.asInt();
                if (i >= kIntMin && i <= kIntMax) {
                    out_.push_back(kInteger);
                    // Masking keeps the low 29 bits: -1 becomes 0x1FFFFFFF, which the decoder's
                    // sign step turns back into -1.
                    u29(static_cast<std::uint32_t>(i) & kU29Max);
                } else {
                    out_.push_back(kDouble);
                    dbl(static_cast<double>(i));
                }
                break;
            }
            case Value::Type::Number:
                out_.push_back(kDouble);
                dbl(v.asNumber());
                break;
            case Value::Type::Text:
                out_.push_back(kString);
                str(v.asText());
                break;
            case Value::Type::Array: {
                const Array& a = v.array();
                out_.push_back(kArray);
                u29(length(a.size()) << 1 | 1);
                out_.push_back(0x01);  // no named members
                for (const Value& e : a) value(e);
                break;
            }
            case Value::Type::Record: record(v.record()); break;
            case Value::Type::Bytes: {
                const Bytes& b = v.bytes();
                out_.push_back(kByteArray);
                u29(length(b.size()) << 1 | 1);
                out_.insert(out_.end(), b.begin(), b.end());
                break;
            }
        }
        --depth_;
    }

private:
    // Guards the shift by one that follows at each call: the largest length accepted gives exactly
    // kU29Max.
    std::uint32_t length(std::size_t n) const {
        if (n > kMaxLength) throw Amf3Error("length " + std::to_string(n) + " too large", out_.size());
        return static_cast<std::uint32_t>(n);
    }

    // Takes the shortest form; v must not exceed kU29Max. 300 is written as 0x82 0x2C. In the
    // four-byte form the last byte carries 8 bits, so the shifts are 22, 15 and 8 instead of
    // multiples of 7.
    void u29(std::uint32_t v) {
        if (v < 0x80) {
            out_.push_back(static_cast<std::uint8_t>(v));
        } else if (v < 0x4000) {
            out_.push_back(static_cast<std::uint8_t>(v >> 7 | 0x80));
            out_.push_back(static_cast<std::uint8_t>(v & 0x7F));
        } else if (v < 0x200000) {
            out_.push_back(static_cast<std::uint8_t>(v >> 14 | 0x80));
            out_.push_back(static_cast<std::uint8_t>((v >> 7 & 0x7F) | 0x80));
            out_.push_back(static_cast<std::uint8_t>(v & 0x7F));
        } else {
            out_.push_back(static_cast<std::uint8_t>(v >> 22 | 0x80));
            out_.push_back(static_cast<std::uint8_t>((v >> 15 & 0x7F) | 0x80));
            out_.push_back(static_cast<std::uint8_t>((v >> 8 & 0x7F) | 0x80));
            out_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
    }

    void dbl(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(bits >> shift));
    }

    void str(const std::string& s) {
        // Written as inline text of length 0 and left out of the table, as the decoder does not
        // number it either.
        if (s.empty()) {
            out_.push_back(0x01);
            return;
        }
        auto it = strings_.find(s);
        if (it != strings_.end()) {
            // A repeated string costs only its index: after "a" and "b", another "a" is 0x00 and
            // another "b" is 0x02.
            u29(it->second << 1);
            return;
        }
        u29(length(s.size()) << 1 | 1);
        out_.insert(out_.end(), s.begin(), s.end());
        // The index must still fit a U29 after its shift; strings past that point are simply
        // written in full.
        if (strings_.size() < kMaxLength) strings_.emplace(s, static_cast<std::uint32_t>(strings_.size()));
    }

    void record(const Record& r) {
        out_.push_back(kObject);
        bool emptyKey = r.find("") != nullptr;
        if (emptyKey) {
            // An empty name would end the dynamic member list, so such a record lists its
            // members as sealed ones of its own traits.
            if (r.size() >= (std::size_t{1} << 25)) throw Amf3Error("record too large", out_.size());
            // The low four bits say inline object, inline traits, not externalizable, not dynamic;
            // the count sits above them, so two members give 0x23. The size check keeps the
            // shifted count within 29 bits.
            u29(static_cast<std::uint32_t>(r.size()) << 4 | 0x03);
            out_.push_back(0x01);  // anonymous class
            for (const auto& e : r) str(e.first);
            // The decoder numbers these traits too. Without this step a later dynamicTraits_ would
            // point at the wrong entry.
            ++traitCount_;
            for (const auto& e : r) value(e.second);
            return;
        }
        if (dynamicTraits_ >= 0) {
            // Reuses the one dynamic, anonymous traits entry. Its index starts at bit 2: entry 0
            // gives 0x01, entry 1 gives 0x05.
            u29(static_cast<std::uint32_t>(dynamicTraits_) << 2 | 0x01);
        } else {
            u29(0x0B);             // inline object, inline traits, dynamic, no sealed members
            out_.push_back(0x01);  // anonymous class
            // Set before the members are written, so a record nested in this one already refers to
            // it.
            dynamicTraits_ = traitCount_++;
        }
        for (const auto& e : r) {
            str(e.first);
            value(e.second);
        }
        // The empty name ends the dynamic members.
        out_.push_back(0x01);
    }

    Bytes out_;
    int depth_ = 0;
    std::unordered_map<std::string, std::uint32_t> strings_;
    int traitCount_ = 0;
    // Index of the shared dynamic traits, -1 until the first record that needs them.
    int dynamicTraits_ = -1;
};

}  // namespace

Bytes encode(const Value& v) {
    Encoder e;
    e.value(v);
    return e.take();
}

// used may be null, and is written only when decoding succeeds.
Value decodePrefix(const std::uint8_t* data, std::size_t size, std::size_t* used) {
    Decoder d(data, size);
    Value v = d.root();
    if (used) *used = d.pos();
    return v;
}

Value decode(const std::uint8_t* data, std::size_t size) {
    Decoder d(data, size);
    Value v = d.root();
    if (d.pos() != size) throw Amf3Error(std::to_string(size - d.pos()) + " trailing bytes", d.pos());
    return v;
}

Value decode(const Bytes& data) { return decode(data.data(), data.size()); }

Record decodeRecordMembers(const Bytes& data, bool* whole) {
    Record kept;
    // Set first, so that it stays false on each path that fails or finds no record.
    if (whole) *whole = false;
    try {
        Decoder d(data.data(), data.size());
        // kept is declared outside the try block, so it outlives the decoder and still holds the
        // rescued members after a throw.
        d.keepRootMembers(&kept);
        Value v = d.root();
        if (!v.isRecord()) return Record{};
        if (whole) *whole = d.pos() == data.size();
        return std::move(v.record());
    } catch (const std::exception&) {}
    // Reached only after an exception: kept has the members read before the damage, or is empty if
    // the root was no object.
    return kept;
}

}  // namespace amf3
}  // namespace rt
