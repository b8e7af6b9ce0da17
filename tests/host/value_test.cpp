/*
 * Exercises the host's dynamic values, interned keys, tables and value lists through their public
 * calls, with no fixture, so each test builds the data it uses. A table keeps the run 1..n in an
 * array part and other keys in an insertion-ordered hash part. Entries pass between the two as
 * gaps open and close, and the table tests watch len(), size() and key order to see it.
 * key_texts() turns that order into strings that can be compared in one step.
 */
#include "host/value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host::ConfigError;
using host::int64;
using host::Key;
using host::Table;
using host::TableRef;
using host::Value;

namespace {

// Integer keys become decimal text, so a mixed key list fits one vector of strings; the integer 1
// and the text "1" look alike here.
std::vector<std::string> key_texts(const Table& t) {
  std::vector<std::string> out;
  for (const Value& k : t.keys()) out.push_back(k.is_int() ? std::to_string(k.raw_int()) : k.text());
  return out;
}

TEST(Value, OnlyNilAndFalseAreFalse) {
  EXPECT_FALSE(Value().truthy());
  EXPECT_FALSE(Value(false).truthy());
  EXPECT_TRUE(Value(true).truthy());
  EXPECT_TRUE(Value(0).truthy());
  EXPECT_TRUE(Value(0.0).truthy());
  EXPECT_TRUE(Value("").truthy());
  EXPECT_TRUE(Value(Table::make()).truthy());
  EXPECT_FALSE(bool(Value()));
  EXPECT_TRUE(bool(Value(0)));
}

TEST(Value, IntegerAndRealAreDistinctTypesButEqualNumbers) {
  EXPECT_TRUE(Value(3).is_int());
  EXPECT_TRUE(Value(3.0).is_real());
  EXPECT_EQ(Value(3), Value(3.0));
  // same() also compares the type, where == compares only the numeric value.
  EXPECT_FALSE(Value(3).same(Value(3.0)));
  EXPECT_NE(Value("3"), Value(3));  // a game id as text differs from the number
  EXPECT_EQ(Value("ab"), Value(std::string("ab")));
  EXPECT_EQ(Value("ab"), Value("ab"_k));
}

TEST(Value, WholeNumberReadsForgiveDecimalInputs) {
  // A value a hair below a whole number reads as that number; other fractions round down, so -0.5
  // gives -1 and 2.9 gives 2.
  EXPECT_EQ(Value(100 * 0.29).integer(), 29);  // 28.999999999999996 as a double
  EXPECT_EQ(Value(-0.5).integer(), -1);
  EXPECT_EQ(Value(2.9).int_or(0), 2);
  EXPECT_EQ(Value("x").int_or(7), 7);
  // 1e30 lies outside the 64-bit range, so it raises an error instead of wrapping.
  EXPECT_THROW(Value(1e30).integer(), ConfigError);
  EXPECT_THROW(Value("5").integer(), ConfigError);
}

TEST(Value, TypedReadNamesWhatWasWrong) {
  try {
    // The argument names the value in the error text; FAIL() catches the case where nothing is
    // thrown.
    Value(5).table("skill_info");
    FAIL();
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(), "skill_info must be a table, got integer");
  }
  EXPECT_THROW(Value().num(), ConfigError);
  EXPECT_THROW(Value(1).text(), ConfigError);
}

TEST(Value, TablesAreSharedByReference) {
  Value a(Table::make());
  Value b = a;
  // Copying a Value copies the reference, so a write through b shows in a. Equality of tables is
  // identity, which is why two empty tables differ below.
  b.table().set("hp"_k, 10);
  EXPECT_EQ(a.get("hp"_k), Value(10));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(Value(Table::make()) == Value(Table::make()));
}

TEST(Key, InternsOnce) {
  Key a("some_option");
  Key b(std::string("some_") + "option");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.ptr(), b.ptr());
  EXPECT_EQ("some_option"_k, a);
  EXPECT_EQ(a.str(), "some_option");
  EXPECT_FALSE(Key("other_option") == a);
  // find() only looks up: text that was not interned gives an empty key.
  EXPECT_FALSE(Key::find("never_interned_anywhere_9f1"));
  EXPECT_EQ(Key::find("some_option"), a);
}

TEST(Key, TextValuesFindInternedFields) {
  auto t = Table::record({{"max_hp"_k, 500}});
  EXPECT_EQ(t->get(Value(std::string("max_") + "hp")), Value(500));  // a text built at run time
  EXPECT_TRUE(t->get(Value("never_interned_anywhere_4c2")).is_nil());
  // Unlike a lookup, a write with new text interns it, so Key("fresh_field") then reaches the same
  // entry.
  t->set(Value(std::string("fresh_") + "field"), 1);
  EXPECT_EQ(t->get(Key("fresh_field")), Value(1));
}

TEST(Table, ArrayPartCountsFromOne) {
  auto t = Table::list({"a", "b", "c"});
  EXPECT_EQ(t->len(), 3);
  EXPECT_EQ(t->get(int64(1)), Value("a"));
  EXPECT_EQ(t->get(int64(3)), Value("c"));
  EXPECT_TRUE(t->get(int64(0)).is_nil());
  EXPECT_TRUE(t->get(int64(4)).is_nil());
  t->push("d");
  EXPECT_EQ(t->len(), 4);
  EXPECT_EQ(t->size(), 4u);
}

TEST(Table, KeysAheadOfTheListJoinItWhenTheGapCloses) {
  auto t = Table::make();
  t->set(int64(3), "c");
  t->set(int64(2), "b");
  EXPECT_EQ(t->len(), 0);  // element 1 is missing
  EXPECT_EQ(t->size(), 2u);
  t->set(int64(1), "a");
  EXPECT_EQ(t->len(), 3);
  // The array part holds 3 entries, so 2 and 3 moved over from the hash part once 1 arrived.
  EXPECT_EQ(t->array().size(), 3u);
  EXPECT_EQ(t->get(int64(3)), Value("c"));
}

TEST(Table, AHoleMovesTheTailToTheHashPart) {
  auto t = Table::list({1, 2, 3, 4, 5});
  t->remove(int64(3));
  EXPECT_EQ(t->len(), 2);  // the list ends at the first missing element
  EXPECT_EQ(t->size(), 4u);
  EXPECT_EQ(t->get(int64(4)), Value(4));
  EXPECT_EQ(t->get(int64(5)), Value(5));
  EXPECT_EQ(key_texts(*t), (std::vector<std::string>{"1", "2", "4", "5"}));
  // Filling the hole pulls 4 and 5 back in, so the length jumps from 2 to 5.
  t->set(int64(3), 30);
  EXPECT_EQ(t->len(), 5);
  EXPECT_EQ(t->size(), 5u);
  EXPECT_EQ(t->get(int64(3)), Value(30));
  EXPECT_EQ(key_texts(*t), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(Table, SettingNilRemoves) {
  auto t = Table::record({{"a"_k, 1}, {"b"_k, 2}});
  t->set("a"_k, Value());
  EXPECT_FALSE(t->has("a"_k));
  EXPECT_EQ(t->size(), 1u);
  t->remove("missing"_k);
  EXPECT_EQ(t->size(), 1u);
}

TEST(Table, HashPartKeepsInsertionOrder) {
  auto t = Table::make();
  t->set("zeta"_k, 1);
  t->set(int64(-4), 2);
  t->set("alpha"_k, 3);
  t->set(int64(1), 4);  // the array part comes first
  t->set(int64(100), 5);
  t->set("zeta"_k, 6);  // an update keeps its place
  // The key 1 was set fourth but leads because it sits in the array part; the rest follow in order
  // of first insertion.
  EXPECT_EQ(key_texts(*t), (std::vector<std::string>{"1", "zeta", "-4", "alpha", "100"}));
  std::vector<Value> vals;
  t->each([&](const Value&, const Value& v) { vals.push_back(v); });
  EXPECT_EQ(vals, (std::vector<Value>{4, 6, 2, 3, 5}));
}

TEST(Table, RemovedKeySetAgainGoesToTheEnd) {
  auto t = Table::record({{"a"_k, 1}, {"b"_k, 2}, {"c"_k, 3}});
  t->remove("a"_k);
  t->set("a"_k, 10);
  EXPECT_EQ(key_texts(*t), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(t->get("a"_k), Value(10));
  EXPECT_EQ(t->size(), 3u);
}

TEST(Table, IndexedHashPartAboveEightEntries) {
  auto t = Table::make();
  std::vector<Key> keys;
  for (int i = 0; i < 40; ++i) keys.emplace_back("field_" + std::to_string(i));
  for (int i = 0; i < 40; ++i) t->set(keys[i], i);
  for (int i = 0; i < 40; ++i) t->set(int64(1000 + i), -i);
  EXPECT_EQ(t->size(), 80u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(t->get(keys[i]), Value(i));
    EXPECT_EQ(t->get(int64(1000 + i)), Value(-i));
  }
  // Remove every even field (enough to compact), then put a few back.
  for (int i = 0; i < 40; i += 2) t->remove(keys[i]);
  // Of 80 entries, 20 even fields and 40 integer keys go, which leaves the 20 odd fields.
  for (int i = 0; i < 40; ++i) t->remove(int64(1000 + i));
  EXPECT_EQ(t->size(), 20u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(t->has(keys[i]), i % 2 == 1) << i;
  t->set(keys[4], 44);
  t->set(keys[0], 0);
  std::vector<std::string> expect;
  for (int i = 1; i < 40; i += 2) expect.push_back("field_" + std::to_string(i));
  // Fields 4 and 0 were put back in that order, so they follow the survivors in that order.
  expect.push_back("field_4");
  expect.push_back("field_0");
  EXPECT_EQ(key_texts(*t), expect);
  EXPECT_EQ(t->get(keys[4]), Value(44));
  EXPECT_TRUE(t->get(int64(1005)).is_nil());
}

TEST(Table, RealKeysThatAreWholeNumbersAreIntegerKeys) {
  auto t = Table::make();
  t->set(Value(2.0), "two");
  t->set(Value(1.0), "one");
  // The 2 waits until 1 arrives; a length of 2 shows that both real keys became integers and
  // joined the list.
  EXPECT_EQ(t->len(), 2);
  EXPECT_EQ(t->get(int64(2)), Value("two"));
  EXPECT_EQ(t->get(Value(2.0)), Value("two"));
  EXPECT_TRUE(t->get(Value(1.5)).is_nil());
  // Reading with a key that cannot exist gives nil, but writing with one raises an error.
  EXPECT_THROW(t->set(Value(1.5), 1), ConfigError);
  EXPECT_THROW(t->set(Value(), 1), ConfigError);
  EXPECT_THROW(t->set(Value(Table::make()), 1), ConfigError);
  // 1e300 is a whole number but does not fit a 64-bit integer key.
  EXPECT_THROW(t->set(Value(1e300), 1), ConfigError);
}

TEST(Table, KeysSnapshotSurvivesChanges) {
  auto t = Table::record({{"a"_k, 1}, {"b"_k, 2}});
  // keys() returns its own vector, so clearing the table leaves the snapshot's two keys in place.
  auto ks = t->keys();
  t->clear();
  EXPECT_EQ(ks.size(), 2u);
  EXPECT_TRUE(t->empty());
}

TEST(Values, HoldMoreThanTheInlineCount) {
  host::Values v;
  for (int i = 1; i <= 9; ++i) v.push_back(i);
  EXPECT_EQ(v.size(), 9u);
  EXPECT_EQ(v[0], Value(1));
  EXPECT_EQ(v[8], Value(9));
  EXPECT_TRUE(v.at(9).is_nil());
  // Nine entries must survive both a copy and a move.
  host::Values w = v;
  host::Values m = std::move(w);
  EXPECT_EQ(m.size(), 9u);
  EXPECT_EQ(m[5], Value(6));
}

}  // namespace
