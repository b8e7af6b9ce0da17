/*
 * Checks the helpers for rounding, copying, searching, shuffling, formatting and walking tables.
 * Most cases build a value from JSON, pass it to one helper and compare the result as printed
 * JSON, which covers order and nesting in one step. Tests on the Helpers fixture run with a host
 * context whose draws are scripted and whose log lines are captured; the fixture also fails a test
 * that leaves draws unused. The others need no context, and one removes it on purpose.
 */
#include "host/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_fixture.h"

using host::ConfigError;
using host::int64;
using host::Table;
using host::Value;

namespace {

class Helpers : public core_test::HostTest {};

Value J(const char* json) { return host::from_json(json); }

TEST(Rounding, ForgivingFloorAndCeil) {
  // In doubles 100 * 0.29 is 28.999999999999996, which a plain floor would turn into 28.
  EXPECT_EQ(host::floor_int(100 * 0.29), 29);
  EXPECT_EQ(host::floor_int(710.0 * 100 / 1000 - 42), 29);
  EXPECT_EQ(host::floor_int(-0.5), -1);
  EXPECT_EQ(host::floor_int(7.99), 7);
  // Only representation error is forgiven, not a real fraction of a large amount.
  EXPECT_EQ(host::floor_int(1000000.9995), 1000000);
  // 1727999999 / 86400 is about 19999.99999: very near 20000 but truly below it, so the tolerance
  // must be smaller than this gap.
  EXPECT_EQ(host::floor_int((20000.0 * 86400 - 1) / 86400), 19999);
  // 0.1 + 0.2 is slightly more than 0.3, so the quotient lands just above 3 and a plain ceil would
  // give 4.
  EXPECT_EQ(host::ceil_int(3 * (0.1 + 0.2) / 0.3 * 1.0), 3);
  EXPECT_EQ(host::ceil_int(2.1), 3);
  EXPECT_EQ(host::ceil_int(-2.5), -2);
  // NaN has no integer value and 1e300 does not fit in 64 bits; converting either in C++ is
  // undefined, so both must raise first.
  EXPECT_THROW(host::floor_int(std::nan("")), ConfigError);
  EXPECT_THROW(host::ceil_int(1e300), ConfigError);
  EXPECT_THROW(host::ceil_int(std::nan("")), ConfigError);
  EXPECT_TRUE(host::number_value(2.0).is_int());
  EXPECT_TRUE(host::number_value(2.5).is_real());
}

TEST(HelpersPlain, SizeofCountsEveryKey) {
  // All four keys count, though only 1 and 2 form the list part. Text gives its length, and
  // numbers and nil give 0.
  EXPECT_EQ(host::sizeof_(J(R"({"1":"a","2":"b","x":3,"9":4})")), 4u);
  EXPECT_EQ(host::sizeof_(Value("abc")), 3u);
  EXPECT_EQ(host::sizeof_(Value(12)), 0u);
  EXPECT_EQ(host::sizeof_(Value()), 0u);
}

TEST(HelpersPlain, DupIsOneLevel) {
  Value src = J(R"({"a":1,"inner":{"b":2},"list":[1,2]})");
  auto copy = host::dup(src);
  EXPECT_NE(copy.get(), src.table_ptr());
  EXPECT_EQ(host::to_json(Value(copy)), host::to_json(src));
  copy->set("a"_k, 5);
  EXPECT_EQ(src.get("a"_k), Value(1));
  EXPECT_EQ(copy->get("inner"_k).table_ptr(), src.get("inner"_k).table_ptr());  // shared below the top
  // A value that is not a table still yields a usable empty table, never a null handle.
  EXPECT_TRUE(host::dup(Value()).get()->empty());
  EXPECT_TRUE(host::dup(Value(3))->empty());
}

TEST(HelpersPlain, DeepDupCopiesEveryLevel) {
  Value src = J(R"({"a":1,"inner":{"b":{"c":[1,2,{"d":3}]}},"2001":"x"})");
  Value copy = host::deep_dup(src);
  EXPECT_EQ(host::to_json(copy), host::to_json(src));
  EXPECT_NE(copy.get("inner"_k).table_ptr(), src.get("inner"_k).table_ptr());
  // Changes an element three tables down in the copy; the source keeps its 1 only if every level
  // on the way was copied.
  copy.get("inner"_k).get("b"_k).get("c"_k).table().set(int64(1), 100);
  EXPECT_EQ(src.get("inner"_k).get("b"_k).get("c"_k).get(int64(1)), Value(1));
  EXPECT_EQ(host::deep_dup(Value(7)), Value(7));
}

TEST(HelpersPlain, IsInArrayGivesThePositionOrFalse) {
  Value list = J(R"([10,"x",20,20])");
  // 20 stands at positions 3 and 4 and the first wins. Positions count from 1, which leaves 0 free
  // to mean not found, also when the second argument is no table.
  EXPECT_EQ(host::is_in_array(Value(20), list), 3);
  EXPECT_EQ(host::is_in_array(Value("x"), list), 2);
  EXPECT_EQ(host::is_in_array(Value(30), list), 0);
  EXPECT_EQ(host::is_in_array(Value(20), Value()), 0);
  EXPECT_EQ(host::is_in_array(Value(20), Value("20")), 0);
}

TEST(HelpersPlain, CleanArrayClosesTheGapsInOrder) {
  auto t = Table::list({"a", "b", "c", "d", "e"});
  t->set("name"_k, "kept");
  // Removing 2 and 4 leaves a, c and e at 1, 3 and 5; closing the gaps moves them to 1, 2 and 3
  // and leaves the named field alone.
  t->remove(int64(2));
  t->remove(int64(4));
  auto before = t;
  host::clean_array(t);
  EXPECT_EQ(t.get(), before.get());  // in place
  EXPECT_EQ(t->len(), 3);
  EXPECT_EQ(host::to_json(Value(t)), R"({"1":"a","2":"c","3":"e","name":"kept"})");
  host::clean_array(host::TableRef());  // nothing to do
}

TEST_F(Helpers, ArrayRandomShufflesThroughTheHostDraw) {
  // Each entry is low, high and the value to return. The shuffle walks from the last position down
  // to 2 and draws from 1 to that position, so three elements take two draws.
  draws.script({{1, 3, 1}, {1, 2, 2}});
  Value src = J(R"(["a","b","c"])");
  auto out = host::array_random(src);
  // i=3 draws 1: swap 3 and 1 -> c b a; i=2 draws 2: stays.
  EXPECT_EQ(host::to_json(Value(out)), R"(["c","b","a"])");
  EXPECT_EQ(host::to_json(src), R"(["a","b","c"])");  // a new list

  draws.script({{1, 4, 2}, {1, 3, 3}, {1, 2, 1}});
  // 1 2 3 4 -> swap 4,2: 1 4 3 2 -> swap 3,3 -> swap 2,1: 4 1 3 2
  EXPECT_EQ(host::to_json(Value(host::array_random(J("[1,2,3,4]")))), "[4,1,3,2]");

  // One element or none draws nothing.
  EXPECT_EQ(host::to_json(Value(host::array_random(J("[9]")))), "[9]");
  EXPECT_TRUE(host::array_random(Value())->empty());
}

TEST_F(Helpers, ADrawOutsideTheRangeIsRefused) {
  // The scripted source returns 0 without checking it, so the refusal must come from the code
  // under test, before 0 is used as a position.
  draws.script({{1, 3, 0}});
  EXPECT_THROW(host::array_random(J("[1,2,3]")), ConfigError);
}

TEST(HelpersNoHost, DrawWithoutAContextIsAConfigError) {
  // Cleared explicitly, so the result does not depend on which test ran before.
  host::install(nullptr);
  EXPECT_THROW(host::random(1, 2), ConfigError);
  host::trace("no log installed: nothing happens");
}

TEST(HelpersPlain, IsEmptyTable) {
  EXPECT_TRUE(host::is_empty_table(Value(Table::make())));
  EXPECT_FALSE(host::is_empty_table(J("[1]")));
  // Nil is not an empty table, so a caller must test for it separately.
  EXPECT_FALSE(host::is_empty_table(Value()));
  EXPECT_FALSE(host::is_object(J("{}")));
}

TEST(HelpersPlain, FormatPlaceholders) {
  EXPECT_EQ(host::format("%s hit %d for %o", {"abc", 12.7, J(R"({"a":1,"2001":[1]})")}),
            R"(abc hit 12 for {"a":1,"2001":[1]})");
  // %d rounds down with the same forgiveness as floor_int, hence 29 and not 28.
  EXPECT_EQ(host::format("%d", {100 * 0.29}), "29");
  EXPECT_EQ(host::format("%d%%", {50}), "50%");
  EXPECT_EQ(host::format("%o %o", {"t", Value()}), R"("t" null)");
  EXPECT_EQ(host::format("%s", {7}), "7");
  // An unknown placeholder takes no argument: "a" is still there for the %s after it.
  EXPECT_EQ(host::format("%x %s", {"a"}), "%x a");  // unknown placeholders stay as written
  EXPECT_EQ(host::format("end %", {}), "end %");
}

TEST_F(Helpers, TraceWritesOneLine) {
  host::trace("status %d on %s", {101, "hero"});
  // An ASSERT, because the next line reads the first element.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "status 101 on hero");
}

TEST(HelpersPlain, WalkSnapshotSkipsRemovedAndIgnoresAdded) {
  Value map = J(R"({"10":"A","20":"B","30":"C"})");
  std::vector<int64> seen;
  // The keys are fixed when the walk starts, but each is looked up again when its turn comes. At
  // 10 the callback removes 20 and adds 40, so only 10 and 30 are visited.
  host::walk_snapshot(map, [&](const Value& k, const Value&) {
    seen.push_back(k.raw_int());
    if (k.raw_int() == 10) {
      map.table().remove(int64(20));
      map.table().set(int64(40), "D");
    }
  });
  EXPECT_EQ(seen, (std::vector<int64>{10, 30}));
  seen.clear();
  // A callback may return nothing, as above, or a bool, where true ends the walk.
  host::walk_snapshot(map, [&](const Value& k, const Value&) {
    seen.push_back(k.raw_int());
    return true;  // stop at the first
  });
  EXPECT_EQ(seen, (std::vector<int64>{10}));
}

TEST(HelpersPlain, RoundIndexReadsZeroOrUnsetAsOne) {
  // Unset and 0 both become 1, so the result can index a list that starts at 1.
  EXPECT_EQ(host::round_index(Value()), 1);
  EXPECT_EQ(host::round_index(Value(0)), 1);
  EXPECT_EQ(host::round_index(Value(3)), 3);
}

}  // namespace
