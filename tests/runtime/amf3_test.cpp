/*
 * Tests the AMF3 encoder and decoder from both sides. Values of many kinds go through encode and
 * decode and must come back equal, while hand-written bytes check the decoder without relying on
 * the encoder. Damaged input must end in an Amf3Error that tells the byte position, and so must
 * values or input nested too deep. A last test edits valid encodings at random, with a fixed seed,
 * to show that decoding either succeeds or throws that one error type.
 */
#include "runtime/Amf3.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using rt::Amf3Error;
using rt::Array;
using rt::Bytes;
using rt::Record;
using rt::Value;
namespace amf3 = rt::amf3;

namespace {

// The innermost array is empty and each pass wraps it once more, so nested(d) holds d + 1 arrays
// inside each other.
Value nested(int depth) {
    Value v = Value::newArray();
    for (int i = 0; i < depth; ++i) v = Value(Array{v});
    return v;
}

// All the records share the same three keys, which lets the size test see whether keys are written
// again for each record.
Value levelMapLike(int n) {
    Array a;
    for (int i = 0; i < n; ++i)
        a.push_back(Record{{"spec_id", i / 500}, {"level_id", i * 7 % n}, {"mode_level_id", i + 1}});
    return Value(std::move(a));
}

// Each entry has six rows but only three different texts, since r % 3 gives 40, 41 and 42. All
// entries repeat the same three.
Value paternLike(int n) {
    Array a;
    for (int i = 0; i < n; ++i) {
        Array rows;
        for (int r = 0; r < 6; ++r) rows.push_back("0,11,11,0," + std::to_string(40 + r % 3) + ",0");
        a.push_back(Value(std::move(rows)));
    }
    return Value(std::move(a));
}

}  // namespace

TEST(Amf3, RoundTripsEveryKind) {
    const std::vector<Value> cases = {
        Value(),
        Value::null(),
        true,
        false,
        0,
        -1,
        127,
        128,
        16383,
        16384,
        amf3::kIntMax,
        amf3::kIntMin,
        3.5,
        -0.25,
        1e300,
        "",
        "plain",
        "日本語のテキスト ✓ 𝄞",
        std::string(70000, 'x'),
        Value::newArray(),
        Value::newRecord(),
        Array{1, "a", Array{2.5, Value::null()}, Record{{"k", "v"}}},
        Record{{"b", 1}, {"a", Array{"x", "x", "x"}}, {"nested", Record{{"deep", Record{{"x", true}}}}}},
        Record{{"", 1}, {"other", "two"}},
        Bytes{0, 1, 2, 255},
        Bytes{},
        levelMapLike(300),
        paternLike(50),
        nested(amf3::kMaxDepth - 1),
    };
    for (const Value& v : cases) {
        Value back = amf3::decode(amf3::encode(v));
        EXPECT_EQ(back, v) << v.describe();
        // The type is checked apart from equality, so the test does not depend on how == treats an
        // integer and a number of the same value.
        EXPECT_EQ(back.type(), v.type()) << v.describe();
    }
}

TEST(Amf3, KeepsRecordOrder) {
    // The keys are deliberately not in alphabetical order: a record that sorted them would come
    // back as alpha, mid, zeta.
    Record r{{"zeta", 1}, {"alpha", 2}, {"mid", 3}};
    Value back = amf3::decode(amf3::encode(Value(r)));
    std::vector<std::string> keys;
    for (const auto& e : back.record()) keys.push_back(e.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(Amf3, IntsOutside29BitsBecomeNumbers) {
    // The first two lie just outside the 29-bit signed range, which ends at 268435455 and
    // -268435456. A double holds all four exactly, so asInt() can give back the same integer.
    const std::vector<std::int64_t> cases = {amf3::kIntMax + 1, amf3::kIntMin - 1, 1700000000000LL, -(1LL << 40)};
    for (std::int64_t i : cases) {
        Value back = amf3::decode(amf3::encode(Value(i)));
        ASSERT_TRUE(back.isNumber()) << i;
        EXPECT_EQ(back.asNumber(), static_cast<double>(i));
        EXPECT_EQ(back.asInt(), i);
    }
}

TEST(Amf3, RepeatedKeysAndTextsAreWrittenByReference) {
    const int n = 10000;
    Bytes map = amf3::encode(levelMapLike(n));
    // Inline keys and traits would take well over 30 bytes a record.
    EXPECT_LT(map.size(), static_cast<std::size_t>(n) * 16);
    Bytes rows = amf3::encode(paternLike(n));
    // A row has 14 characters, so written out each time it would break the limit of three bytes a
    // row. A repeated text takes two bytes, marker and reference, which makes 12 for six rows and
    // leaves room for the array's own header.
    EXPECT_LT(rows.size(), static_cast<std::size_t>(n) * 6 * 3);
    EXPECT_EQ(amf3::decode(map), levelMapLike(n));
}

TEST(Amf3, DecodesHandWrittenEncodings) {
    struct Case {
        const char* name;
        Bytes bytes;
        Value expected;
    };
    // Integers carry seven bits a byte while the top bit is set, so 0x81 0x00 is 1 * 128 + 0 =
    // 128. In a string header the lowest bit tells text from reference: 0x05 is two characters
    // that follow, 0x00 is entry 0 of the table. The empty string takes no entry, which is why
    // 0x00 means "x" in the case after an empty one.
    const std::vector<Case> cases = {
        {"u29 one byte", {0x04, 0x7F}, 127},
        {"u29 two bytes", {0x04, 0x81, 0x00}, 128},
        {"u29 four bytes, sign extended", {0x04, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"largest integer", {0x04, 0xBF, 0xFF, 0xFF, 0xFF}, amf3::kIntMax},
        {"smallest integer", {0x04, 0xC0, 0x80, 0x80, 0x00}, amf3::kIntMin},
        {"double", {0x05, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, 3.141592653589793},
        {"string reference", {0x09, 0x07, 0x01, 0x06, 0x05, 'a', 'b', 0x06, 0x00, 0x06, 0x01}, Array{"ab", "ab", ""}},
        {"empty string is never referenced",
         {0x09, 0x07, 0x01, 0x06, 0x01, 0x06, 0x03, 'x', 0x06, 0x00},
         Array{"", "x", "x"}},
        {"sealed traits by reference",
         {0x09, 0x05, 0x01, 0x0A, 0x23, 0x01, 0x03, 'a',  0x03, 'b',
          0x04, 0x01, 0x04, 0x02, 0x0A, 0x01, 0x04, 0x03, 0x04, 0x04},
         Array{Record{{"a", 1}, {"b", 2}}, Record{{"a", 3}, {"b", 4}}}},
        {"sealed and dynamic members",
         {0x0A, 0x1B, 0x07, 'F', 'o', 'o', 0x03, 'a', 0x04, 0x01, 0x03, 'z', 0x06, 0x03, 'q', 0x01},
         Record{{"a", 1}, {"z", "q"}}},
        {"object reference",
         {0x09, 0x05, 0x01, 0x0A, 0x0B, 0x01, 0x03, 'x', 0x04, 0x01, 0x01, 0x0A, 0x02},
         Array{Record{{"x", 1}}, Record{{"x", 1}}}},
        {"key names share the string table",
         {0x09, 0x05, 0x01, 0x06, 0x03, 'x', 0x0A, 0x0B, 0x01, 0x00, 0x06, 0x00, 0x01},
         Array{"x", Record{{"x", "x"}}}},
        {"array with named members",
         {0x09, 0x03, 0x03, 'k', 0x06, 0x03, 'v', 0x01, 0x04, 0x05},
         Record{{"0", 5}, {"k", "v"}}},
        {"bytearray", {0x0C, 0x07, 0x01, 0x02, 0x03}, Bytes{1, 2, 3}},
        {"date as milliseconds", {0x08, 0x01, 0x40, 0x8F, 0x40, 0, 0, 0, 0, 0}, 1000.0},
        {"xml as text", {0x0B, 0x09, '<', 'a', '/', '>'}, "<a/>"},
        {"int vector", {0x0D, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02}, Array{-1, 2}},
        {"array collection",
         [] {
             // The class name's length is part of the header: 0x43 is 33 * 2 + 1 for its 33
             // characters, so the two must change together. The array that follows is the
             // collection's content, and the decoder returns it without the wrapper.
             Bytes b{0x0A, 0x07, 0x43};
             std::string name = "flex.messaging.io.ArrayCollection";
             b.insert(b.end(), name.begin(), name.end());
             b.insert(b.end(), {0x09, 0x03, 0x01, 0x04, 0x01});
             return b;
         }(),
         Array{1}},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(amf3::decode(c.bytes), c.expected) << c.name;
        } catch (const Amf3Error& e) {
            // Caught here so that one case that throws is reported by name and the rest still run.
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

TEST(Amf3, RejectsDamagedInput) {
    struct Case {
        const char* name;
        Bytes bytes;
        // Where the error must be reported. 0 means the position is not checked, as the test on
        // c.offset below skips it.
        std::size_t offset;
    };
    Bytes deep;
    // Every level takes three bytes, so the first array beyond the limit starts at 3 * kMaxDepth,
    // which is the offset expected below.
    for (int i = 0; i < 300; ++i) deep.insert(deep.end(), {0x09, 0x03, 0x01});
    // Each array holds the previous one twice by reference: 2^40 nodes from 200 bytes.
    Bytes doubling{0x09, 0x53, 0x01, 0x09, 0x01, 0x01};
    // Entry 0 of the reference table is the outer array and entry 1 the empty one, so array k
    // becomes entry k + 1 and refers twice to entry k, the one before it. k << 1 is that
    // reference, at most 80, and fits one byte. 0x53 announces 41 elements: the empty array and
    // these 40.
    for (int k = 1; k <= 40; ++k)
        doubling.insert(doubling.end(), {0x09, 0x05, 0x01, 0x09, static_cast<std::uint8_t>(k << 1), 0x09,
                                         static_cast<std::uint8_t>(k << 1)});
    // A position is where reading could not go on: {0x04, 0x80} lacks a byte at 2. The oversized
    // counts are reported at 6, after the marker, four count bytes and one more, when no input is
    // left. In the self-reference case entry 0 is the outer array, which is still being read.
    const std::vector<Case> cases = {
        {"empty input", {}, 0},
        {"trailing bytes", {0x04, 0x01, 0x00}, 2},
        {"truncated u29", {0x04, 0x80}, 2},
        {"truncated double", {0x05, 0x40, 0x09}, 1},
        {"truncated string", {0x06, 0x07, 'a'}, 2},
        {"string length beyond input", {0x06, 0xFF, 0xFF, 0xFF, 0xFF}, 5},
        {"string reference out of range", {0x06, 0x02}, 1},
        {"object reference out of range", {0x09, 0x02}, 1},
        {"array referring to itself", {0x09, 0x03, 0x01, 0x09, 0x00}, 4},
        {"traits reference out of range", {0x0A, 0x05}, 2},
        {"array count beyond input", {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 6},
        {"sealed count beyond input", {0x0A, 0xFF, 0xFF, 0xFF, 0xF3, 0x01}, 6},
        {"vector count beyond input", {0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 6},
        {"unknown marker", {0x12}, 0},
        {"dictionary", {0x11, 0x01, 0x00}, 0},
        {"unknown externalizable class", {0x0A, 0x07, 0x03, 'X'}, 2},
        {"unterminated dynamic object", {0x0A, 0x0B, 0x01, 0x03, 'a', 0x04, 0x01}, 7},
        {"nesting too deep", deep, 3 * amf3::kMaxDepth},
        {"references multiplying the value", doubling, 0},
    };
    for (const Case& c : cases) {
        try {
            Value v = amf3::decode(c.bytes);
            ADD_FAILURE() << c.name << ": decoded as " << v.describe();
        } catch (const Amf3Error& e) {
            // The position must be in the message too, also for the cases whose offset is not
            // compared.
            EXPECT_NE(std::string(e.what()).find("at byte"), std::string::npos) << c.name;
            if (c.offset) {
                EXPECT_EQ(e.offset(), c.offset) << c.name << ": " << e.what();
            }
        }
    }
}

TEST(Amf3, DecodePrefixReportsBytesUsed) {
    Bytes b = amf3::encode(Value(Array{"a", 2}));
    std::size_t one = b.size();
    // A second value, the integer 5, is put right behind the first; decodePrefix has to stop
    // before it instead of rejecting it as trailing bytes.
    b.insert(b.end(), {0x04, 0x05});
    std::size_t used = 0;
    EXPECT_EQ(amf3::decodePrefix(b.data(), b.size(), &used), Value(Array{"a", 2}));
    EXPECT_EQ(used, one);
    // The count starts at the pointer passed in, so it is 2 for this value and not the sum of
    // both. Reading on in a buffer means adding it to the old position.
    EXPECT_EQ(amf3::decodePrefix(b.data() + used, b.size() - used, &used), Value(5));
    EXPECT_EQ(used, 2u);
}

// The encoder has its own depth check, so it does not write what the decoder would refuse.
// nested(kMaxDepth - 1) still makes the round trip above.
TEST(Amf3, RefusesToEncodeTooDeepValues) { EXPECT_THROW(amf3::encode(nested(amf3::kMaxDepth + 5)), Amf3Error); }

// Damaged copies of valid encodings must decode or fail with Amf3Error, never anything else.
TEST(Amf3, MutatedInputsDecodeOrThrow) {
    // The two hand-written seeds bring in sealed traits, object references and an integer vector,
    // whose counts and references the edits can break.
    std::vector<Bytes> seeds = {
        amf3::encode(levelMapLike(20)),
        amf3::encode(paternLike(5)),
        amf3::encode(Value(Record{{"uid", "1f0e"},
                                  {"moves", Array{9999, 12, -3}},
                                  {"b", Bytes{1, 2}},
                                  {"x", Array{1.5, Value::null(), true, Record{{"", 0}}}}})),
        {0x09, 0x05, 0x01, 0x0A, 0x23, 0x01, 0x03, 'a',  0x03, 'b',
         0x04, 0x01, 0x04, 0x02, 0x0A, 0x01, 0x04, 0x03, 0x04, 0x04},
        {0x09, 0x07, 0x01, 0x0A, 0x0B, 0x01, 0x03, 'x',  0x0C, 0x05, 0x01,
         0x02, 0x01, 0x0A, 0x02, 0x0D, 0x03, 0x00, 0x00, 0x00, 0x00, 0x07},
    };
    // mt19937 yields the same sequence for a seed on every platform, so a failing round can be
    // repeated.
    std::mt19937 rng(20240611);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes b = seeds[round % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        // An erase or a cut at 0 can empty the buffer, and rng() % b.size() would then divide by
        // zero.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            std::size_t at = rng() % b.size();
            switch (rng() % 5) {
                case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 2: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
                case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
                case 4: b.resize(at); break;
            }
        }
        try {
            Value v = amf3::decode(b);
            // Whatever was decoded must also go through the encoder. An Amf3Error from either call
            // is accepted; any other exception leaves the loop and fails the test.
            amf3::encode(v);
            ++decoded;
        } catch (const Amf3Error&) {}
    }
    // If every edited input were refused, the encoder would never be reached and the test would
    // show little.
    EXPECT_GT(decoded, 0);
}
