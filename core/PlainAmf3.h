// The plain AMF3 forms of the level data files, read straight from their bytes without building
// values: the fast path of both level data readers (core/PuzzleData.cpp, core/PuzzleSet.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Value.h"

namespace plainamf3 {

// A dense array without named members of integers, of texts, of dense arrays of texts, or of
// anonymous dynamic objects with integer members (or null). It gives up (false) on anything
// else, which the full decoder then reads or names the fault of. Text references index the
// non-empty inline texts in order, as in the full decoder; no object reference is accepted.
// Every value is charged at least what the full decoder charges against its output limit, and
// no more than its smallest limit is allowed, so that whatever is read here the full decoder
// reads too.
class PlainReader {
public:
    explicit PlainReader(const rt::Bytes& bytes) : p_(bytes.data()), n_(bytes.size()) {}

    template <class Each>
    bool ints(Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::int64_t v = 0;
            if (!integer(v) || !each(v)) return false;
        }
        return finished();
    }

    // each(text) for every text of the array.
    template <class Each>
    bool texts(Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string_view t;
            if (!text(t) || !each(t)) return false;
        }
        return finished();
    }

    // each(texts, ids, n) for every inner array of n texts (n of at most kInner); ids[k] is
    // the text's place in the text table (the same for every repeat of it), kNoId for "".
    static constexpr std::uint32_t kInner = 8;
    static constexpr std::size_t kNoId = ~std::size_t{0};
    template <class Each>
    bool textArrays(Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        std::string_view inner[kInner];
        std::size_t ids[kInner];
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t n = 0;
            if (!arrayHeader(n) || n > kInner) return false;
            for (std::uint32_t k = 0; k < n; ++k)
                if (!marker(kString) || !rawText(inner[k], &ids[k])) return false;
            if (!each(inner, ids, n)) return false;
        }
        return finished();
    }
    std::size_t textCount() const { return strings_.size(); }

    // each(values, present) for every object, each(nullptr, 0) for every null; the members
    // named in `names` (each at most once, no others) go to values[i], present has bit i set.
    template <class Each>
    bool records(const std::string_view* names, int nameCount, Each&& each) {
        std::uint32_t count = 0;
        if (!arrayHeader(count)) return false;
        std::int64_t values[8];
        for (std::uint32_t i = 0; i < count; ++i) {
            if (pos_ < n_ && p_[pos_] == kNull) {
                ++pos_;
                if (!charge(kValueCost) || !each(nullptr, 0u)) return false;
                continue;
            }
            unsigned present = 0;
            if (!objectHeader()) return false;
            for (;;) {
                std::string_view name;
                if (!rawText(name)) return false;
                if (name.empty()) break;
                int which = 0;
                while (which < nameCount && names[which] != name) ++which;
                if (which == nameCount || present >> which & 1 || !charge(2 * kValueCost + 3 * name.size()))
                    return false;
                if (!integer(values[which])) return false;
                present |= 1u << which;
            }
            if (!each(values, present)) return false;
        }
        return finished();
    }

private:
    static constexpr std::uint8_t kNull = 0x01, kInteger = 0x04, kString = 0x06, kArray = 0x09, kObject = 0x0A;
    static constexpr std::size_t kValueCost = 64;
    static constexpr std::size_t kBudget = std::size_t{64} << 20;

    bool charge(std::size_t c) {
        total_ += c;
        return total_ <= kBudget;
    }

    bool marker(std::uint8_t m) {
        if (pos_ >= n_ || p_[pos_] != m) return false;
        ++pos_;
        return charge(kValueCost);
    }

    bool u29(std::uint32_t& r) {
        r = 0;
        for (int i = 0; i < 3; ++i) {
            if (pos_ >= n_) return false;
            const std::uint8_t b = p_[pos_++];
            r = (r << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        if (pos_ >= n_) return false;
        r = (r << 8) | p_[pos_++];
        return true;
    }

    bool integer(std::int64_t& v) {
        std::uint32_t u = 0;
        if (!marker(kInteger) || !u29(u)) return false;
        v = u & 0x10000000 ? std::int64_t{u} - 0x20000000 : std::int64_t{u};
        return true;
    }

    // An inline dense array without named members.
    bool arrayHeader(std::uint32_t& count) {
        std::uint32_t u = 0;
        if (!marker(kArray) || !u29(u) || !(u & 1) || pos_ >= n_ || p_[pos_] != 0x01) return false;
        ++pos_;
        count = u >> 1;
        return count <= n_ - pos_ && charge(kValueCost * (std::size_t{count} + 1));
    }

    // An inline object of anonymous dynamic traits without sealed members, inline or by
    // reference to such traits read before.
    bool objectHeader() {
        std::uint32_t u = 0;
        if (!marker(kObject) || !u29(u) || !(u & 1)) return false;
        const std::uint32_t bits = u >> 1;
        if (!(bits & 1)) return (bits >> 1) < traits_;
        if (bits != 0x05) return false;  // inline traits: dynamic, not externalizable, no sealed members
        std::string_view className;
        if (!rawText(className) || !className.empty()) return false;
        ++traits_;
        return true;
    }

    bool text(std::string_view& out) { return marker(kString) && rawText(out); }

    // A text without its marker, as class and member names are written.
    bool rawText(std::string_view& out, std::size_t* id = nullptr) {
        std::uint32_t u = 0;
        if (!u29(u)) return false;
        const std::size_t idx = u >> 1;
        std::size_t start = pos_, size = idx;
        if (!(u & 1)) {
            if (idx >= strings_.size()) return false;
            start = strings_[idx].first;
            size = strings_[idx].second;
            if (id) *id = idx;
        } else {
            if (size > n_ - pos_) return false;
            pos_ += size;
            if (id) *id = size ? strings_.size() : kNoId;
            if (size) strings_.emplace_back(start, size);
        }
        out = std::string_view(reinterpret_cast<const char*>(p_ + start), size);
        return charge(2 * size);
    }

    bool finished() const { return pos_ == n_; }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::size_t total_ = 0;
    std::uint32_t traits_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> strings_;
};

}  // namespace plainamf3
