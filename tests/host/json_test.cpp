/*
 * Checks the JSON reader and printer against each other: text becomes a Value through from_json,
 * is inspected by key and type, and is printed again. Much of it concerns what a table cannot
 * remember, such as whether it was written as a list or a map, and which text keys turn into
 * integers. The failure cases go through error_of, which turns the raised error into text so that
 * message and position are compared together.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/value.h"

using host::ConfigError;
using host::from_json;
using host::int64;
using host::Key;
using host::to_json;
using host::Value;

namespace {

TEST(Json, RoundTripKeepsOrderTypesAndText) {
  const char* text = R"({"name":"火焰","hp":120,"rate":1.5,"whole":3.0,"on":true,"off":false,)"
                     R"("list":[1,2,3],"nested":{"2001":{"round":2},"b":[]},"-3":"neg"})";
  Value v = from_json(text);
  // An empty list prints as an empty map: both are an empty table.
  std::string back = to_json(v);
  EXPECT_EQ(back, R"({"name":"火焰","hp":120,"rate":1.5,"whole":3.0,"on":true,"off":false,)"
                  R"("list":[1,2,3],"nested":{"2001":{"round":2},"b":{}},"-3":"neg"})");
  // From the second trip on the text no longer changes, even though the first one rewrote the
  // empty list.
  EXPECT_EQ(to_json(from_json(back)), back);
  EXPECT_TRUE(v.get("hp"_k).is_int());
  // A whole number written with a decimal point stays a real and prints as 3.0, not 3.
  EXPECT_TRUE(v.get("whole"_k).is_real());
  EXPECT_EQ(v.get("name"_k), Value("火焰"));
  EXPECT_EQ(v.get(int64(-3)), Value("neg"));
}

TEST(Json, DecimalIntegerKeysReadAsIntegers) {
  // Only the plain spelling of an integer becomes an integer key. "02" and "-0" stay text,
  // otherwise they would collide with 2 and "0" and could not be printed back as written.
  Value v = from_json(R"({"2001":1,"02":2,"2.0":3,"0":4,"-0":5,"1e3":6," 7":7})");
  EXPECT_EQ(v.get(int64(2001)), Value(1));
  EXPECT_TRUE(v.get(int64(2)).is_nil());
  EXPECT_EQ(v.get(Key("02")), Value(2));
  EXPECT_EQ(v.get(Key("2.0")), Value(3));
  EXPECT_EQ(v.get(int64(0)), Value(4));
  EXPECT_EQ(v.get(Key("-0")), Value(5));
  EXPECT_EQ(v.get(Key("1e3")), Value(6));
  EXPECT_EQ(v.get(Key(" 7")), Value(7));
  EXPECT_EQ(to_json(v), R"({"2001":1,"02":2,"2.0":3,"0":4,"-0":5,"1e3":6," 7":7})");
}

TEST(Json, ObjectWithKeysFromOneIsAList) {
  Value v = from_json(R"({"1":"a","2":"b"})");
  // Keys running from 1 without a gap fill the list part, so the brackets of the source do not
  // matter and it prints as a list.
  EXPECT_EQ(v.table().len(), 2);
  EXPECT_EQ(to_json(v), R"(["a","b"])");
}

TEST(Json, NullInAListLeavesAGap) {
  Value v = from_json("[1,null,3]");
  // The length stops before the gap, yet 3 keeps its position. Printing it as a list would lose
  // that, so it comes out as a map.
  EXPECT_EQ(v.table().len(), 1);
  EXPECT_EQ(v.get(int64(3)), Value(3));
  EXPECT_EQ(to_json(v), R"({"1":1,"3":3})");
}

TEST(Json, Numbers) {
  EXPECT_TRUE(from_json("-12").is_int());
  EXPECT_EQ(from_json("-12"), Value(-12));
  // An exponent makes the number real even when its value is whole.
  EXPECT_TRUE(from_json("1e2").is_real());
  EXPECT_EQ(from_json("2.5e-1"), Value(0.25));
  EXPECT_TRUE(from_json("99999999999999999999").is_real());  // beyond 64 bits
  EXPECT_EQ(to_json(Value(0.1)), "0.1");
  EXPECT_EQ(to_json(Value(1e300)), "1e+300");
  // Whole reals are written in full, not with an exponent.
  EXPECT_EQ(to_json(Value(50.0)), "50.0");
  EXPECT_EQ(to_json(Value(100.0)), "100.0");
  EXPECT_EQ(to_json(Value(-12300000.0)), "-12300000.0");
  EXPECT_EQ(to_json(Value(1e20)), "1e+20");
}

TEST(Json, Escapes) {
  EXPECT_EQ(from_json(R"("a\"b\\c\n\u4e2d")"), Value("a\"b\\c\n中"));
  // The two halves of a surrogate pair join into one character, U+1F600, which takes four bytes in
  // UTF-8.
  EXPECT_EQ(from_json(R"("\ud83d\ude00")"), Value("\xF0\x9F\x98\x80"));
  // An unpaired high half keeps the escape after it.
  EXPECT_EQ(from_json(R"("\ud83d\u0041")").text().substr(3), "A");
  EXPECT_EQ(to_json(Value("tab\there\x01")), R"("tab\there\u0001")");
}

// Accepted input gives "no error", which matches none of the expected messages, so a reader that
// became too lenient fails the comparison.
std::string error_of(const std::string& text) {
  try {
    from_json(text);
  } catch (const ConfigError& e) {
    return e.what();
  }
  return "no error";
}

TEST(Json, MalformedInputIsAConfigErrorWithThePosition) {
  // Lines and columns count from 1 and a newline restarts the column: two spaces, three characters
  // of key, a colon and a space put the question mark at column 8.
  EXPECT_EQ(error_of("{\n  \"a\": ?\n}"), "malformed JSON at line 2, column 8: unexpected character");
  EXPECT_EQ(error_of("[1,,2]"), "malformed JSON at line 1, column 4: unexpected character");
  EXPECT_EQ(error_of("{\"a\" 1}"), "malformed JSON at line 1, column 6: expected ':'");
  // Input that ends too soon is reported one past its last character, here column 7 after six
  // characters.
  EXPECT_EQ(error_of("{\"a\":1"), "malformed JSON at line 1, column 7: expected '}'");
  EXPECT_EQ(error_of("\"abc"), "malformed JSON at line 1, column 5: unterminated string");
  EXPECT_EQ(error_of("1 2"), "malformed JSON at line 1, column 3: unexpected text after the document");
  EXPECT_EQ(error_of(""), "malformed JSON at line 1, column 1: unexpected end of input");
  EXPECT_EQ(error_of("{1:2}"), "malformed JSON at line 1, column 2: expected a key");
  // The whole run of five characters is taken as one number before it is rejected, so the position
  // is after it. A bad word such as "tru" is reported at its start instead.
  EXPECT_EQ(error_of("1.2.3"), "malformed JSON at line 1, column 6: bad number");
  EXPECT_EQ(error_of("tru"), "malformed JSON at line 1, column 1: unexpected character");
  EXPECT_EQ(error_of("\"\\x\""), "malformed JSON at line 1, column 4: bad escape");
  EXPECT_EQ(error_of("\"\\u12\""), "malformed JSON at line 1, column 4: bad \\u escape");
}

TEST(Json, DeepNestingIsRefusedNotACrash) {
  // The brackets are never closed, so the depth limit has to act before the reader reaches the end
  // and raises a different error.
  std::string deep(5000, '[');
  EXPECT_NE(error_of(deep).find("nesting too deep"), std::string::npos);
}

TEST(Json, PrintingACycleStops) {
  auto t = host::Table::make();
  // The table now holds a handle to itself. Printing has to cut the repetition with a "..." marker
  // rather than recurse until the stack runs out.
  t->set("self"_k, Value(t));
  std::string s = host::print_value(Value(t));
  EXPECT_NE(s.find("\"...\""), std::string::npos);
  t->remove("self"_k);  // break the cycle so the table is freed
}

}  // namespace
