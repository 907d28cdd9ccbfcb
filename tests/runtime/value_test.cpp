/*
 * Checks how Value copies, converts, indexes and keeps record order. Failed conversions give a
 * fallback, while asking for the wrong container throws.
 */
#include "runtime/Value.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

using rt::Value;

TEST(Value, CopiesAreDeep) {
    Value a = Value::newRecord();
    // The key does not exist yet; pushing to it creates the array.
    a["list"].push(1);
    a["list"].push(Value::newRecord());
    Value b = a;
    b["list"].at(1)["k"] = "changed";
    EXPECT_FALSE(a["list"][1].has("k"));
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
}

TEST(Value, LenientAndStrictReaders) {
    EXPECT_EQ(Value(3.9).asInt(), 3);
    EXPECT_EQ(Value(7).asNumber(), 7.0);
    EXPECT_EQ(Value("x").asInt(-1), -1);
    EXPECT_EQ(Value(1).asText(), "");
    EXPECT_THROW(Value(1).array(), std::logic_error);
    EXPECT_TRUE(Value()["missing"].isUndefined());
}

TEST(Value, RecordKeepsInsertionOrder) {
    rt::Record r{{"b", 1}, {"a", 2}};
    r["c"] = 3;
    // Setting an existing key changes its value in place, so b stays first.
    r.set("b", 4);
    std::string keys;
    for (auto& [k, v] : r) keys += k;
    EXPECT_EQ(keys, "bac");
    EXPECT_TRUE(r.erase("a"));
    EXPECT_EQ(r.size(), 2u);
}

TEST(Value, IntegerIndexOnMutableValue) {
    Value v = Value::newArray();
    v.push(1);
    v.push("two");
    v[0] = 5;
    EXPECT_EQ(v[0].asInt(), 5);
    EXPECT_EQ(std::as_const(v)[1].asText(), "two");
    // Indexing a mutable array past its end throws and does not grow it; the const form below
    // gives undefined instead.
    EXPECT_THROW(v[2], std::out_of_range);
    EXPECT_TRUE(std::as_const(v)[-1].isUndefined());
}
