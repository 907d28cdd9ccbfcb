/*
 * Checks JSON reading and writing with tables of texts and values, and then joins the two by
 * reading back what was written. Parsing either yields a value of the expected type or throws
 * JsonError, and it accepts no partial result. Writing has to find a form for values that JSON
 * itself lacks, such as NaN, raw bytes and broken UTF-8.
 */
#include "runtime/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using rt::Array;
using rt::Bytes;
using rt::JsonError;
using rt::Record;
using rt::Value;
namespace json = rt::json;

// An integer above the signed 64-bit range becomes a floating-point number, an escaped surrogate
// pair becomes one four-byte UTF-8 character, and of two members with the same key the last one
// wins.
TEST(Json, ParsesEveryKind) {
    struct Case {
        std::string text;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"null", Value::null()},
        {" true ", true},
        {"42", 42},
        {"-7", -7},
        {"9223372036854775807", Value(9223372036854775807LL)},
        {"18446744073709551615", 18446744073709551615.0},
        {"1.0", 1.0},
        {"2e3", 2000.0},
        {"\"a\\\"b\\n\\u00e9\\ud834\\udd1e\"", "a\"b\né\xF0\x9D\x84\x9E"},
        {"\"日本\"", "日本"},
        {"[]", Value::newArray()},
        {"{}", Value::newRecord()},
        {R"({"meta":{"status":200,"msg":""},"point":15,"menus":[{"menu_id":"use_hint","add_point":-30}]})",
         Record{{"meta", Record{{"status", 200}, {"msg", ""}}},
                {"point", 15},
                {"menus", Array{Record{{"menu_id", "use_hint"}, {"add_point", -30}}}}}},
        {R"({"a":1,"a":2})", Record{{"a", 2}}},
    };
    for (const Case& c : cases) {
        Value v = json::parse(c.text);
        EXPECT_EQ(v, c.expected) << c.text;
        // The type is compared as well, so that a number of the right size but the wrong kind does
        // not pass.
        EXPECT_EQ(v.type(), c.expected.type()) << c.text;
    }
}

TEST(Json, KeepsMemberOrder) {
    Value v = json::parse(R"({"zeta":1,"alpha":2,"mid":3})");
    std::vector<std::string> keys;
    for (const auto& e : v.record()) keys.push_back(e.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(json::stringify(v), R"({"zeta":1,"alpha":2,"mid":3})");
}

// The last text is well formed but nests 2000 arrays, so it is the depth that gets it refused.
TEST(Json, RejectsBadText) {
    const std::vector<std::string> cases = {
        "",
        "   ",
        "{",
        "[1,]",
        "{\"a\" 1}",
        "nul",
        "\"unterminated",
        "[1] 2",
        "\"\\x\"",
        "{'a':1}",
        std::string(2000, '[') + std::string(2000, ']'),
    };
    for (const std::string& text : cases) {
        try {
            Value v = json::parse(text);
            ADD_FAILURE() << text.substr(0, 40) << " parsed as " << v.describe();
        } catch (const JsonError& e) {
            // rfind() with position 0 only matches at the start, so this requires the message to
            // begin with "JSON: ".
            EXPECT_EQ(std::string(e.what()).rfind("JSON: ", 0), 0u) << e.what();
        }
    }
}

// A default-constructed value is written as null inside an array, where leaving it out would shift
// the others, but its member is left out of a record. NaN and infinity become null, 3.0 keeps its
// decimal point so that it reads back as a floating-point number, bytes become base64, and an
// invalid UTF-8 byte becomes the replacement character.
TEST(Json, WritesValues) {
    struct Case {
        Value v;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Value(), "null"},
        {Array{Value(), 1, "x"}, R"([null,1,"x"])"},
        {Record{{"skip", Value()}, {"keep", Value::null()}}, R"({"keep":null})"},
        {Array{std::nan(""), INFINITY, 0.5, 3.0}, "[null,null,0.5,3.0]"},
        {Value(Bytes{'M', 'a', 'n', 'M', 'a'}), R"("TWFuTWE=")"},
        {Value(Bytes{0xFF}), R"("/w==")"},
        {"quote\" back\\ tab\t ctl\x01", R"("quote\" back\\ tab\t ctl\u0001")"},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"日本", "\"日本\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json::stringify(c.v), c.expected) << c.v.describe();
}

TEST(Json, PrettyTextParsesBackEqual) {
    Value v = Record{{"n", 1.5}, {"i", -3}, {"list", Array{true, false, "ü"}}, {"empty", Value::newRecord()}};
    std::string pretty = json::stringify(v, true);
    // Pretty text puts each member on its own line, indented by two spaces, with a space after the
    // colon.
    EXPECT_NE(pretty.find("\n  \"i\": -3"), std::string::npos) << pretty;
    EXPECT_EQ(json::parse(pretty), v);
    EXPECT_EQ(json::parse(json::stringify(v)), v);
}
