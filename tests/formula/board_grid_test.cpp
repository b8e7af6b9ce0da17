// The six-sided board, flag words and lists, list filling, item lists and the bag type.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/growth_services.h"
#include "host/reference/growth_reference.h"
#include "support/fixture.h"

namespace {

using host::ConfigError;
using host::int64;
using host::Table;
using host::TableRef;
using host::Value;
using test_support::J;

using Cell = std::pair<int64, int64>;  // (column, row)

// The packed form of a cell, as the board functions take and return it. The item tests reuse it
// with an item's index in the column's place and its value in the row's.
Value pos(int64 c, int64 r) { return Value(host::MAKE_POS(c, r)); }

// Keeps the list's order, so comparing the result with a vector checks the order as well as the
// contents.
std::vector<Cell> cells(const Value& list) {
  std::vector<Cell> out;
  for (const Value& v : list.table().array()) out.push_back(host::READ_POS(v.integer()));
  return out;
}

// Calls the board functions with sizes 7 and 5 unless a test says otherwise. The distance function
// is given only the second size, so it has no width to check a column against.
class Board : public test_support::RulesTest {
 protected:
  std::vector<Cell> neigh(Cell c, int64 x = 7, int64 y = 5) {
    return cells(call("GET_SIX_POS_NEIGH", {pos(c.first, c.second), x, y}).at(0));
  }
  int64 len(Cell a, Cell b, int64 y = 5) {
    return call("CALC_SIX_POS_LEN", {pos(a.first, a.second), pos(b.first, b.second), y}).at(0).integer();
  }
  // Every cell of the board of sizes 7 and 5, read from the board list itself.
  std::vector<Cell> all_cells() {
    std::vector<Cell> out;
    const Value rows = call("CREATE_SIX_POS_LIST", {7, 5}).at(0);
    for (const Value& row : rows.table().array())
      for (Cell c : cells(row)) out.push_back(c);
    return out;
  }
};

TEST_F(Board, RowsOfTheBoard) {
  Value rows = call("CREATE_SIX_POS_LIST", {7, 5}).at(0);
  // Row r has 7 + min(r, 10 - r) - 1 cells: row 5 has 7 + 5 - 1 = 11, row 6 has 7 + 4 - 1 = 10.
  // The second size gives 2 x 5 - 1 = 9 rows.
  const int64 lengths[] = {7, 8, 9, 10, 11, 10, 9, 8, 7};
  ASSERT_EQ(rows.table().len(), 9);
  int64 total = 0;
  for (int64 r = 1; r <= 9; ++r) {
    std::vector<Cell> row = cells(rows.get(r));
    ASSERT_EQ(int64(row.size()), lengths[r - 1]) << "row " << r;
    // Columns count from 1 in every row, also below the middle, so the same column number in two
    // rows does not by itself mean a straight line.
    for (int64 c = 1; c <= int64(row.size()); ++c) EXPECT_EQ(row[c - 1], Cell(c, r));
    total += int64(row.size());
  }
  EXPECT_EQ(total, 79);

  // The smallest board is one row of one cell. Its only cell has no neighbours, which gives an
  // empty list and not an error.
  Value one = call("CREATE_SIX_POS_LIST", {1, 1}).at(0);
  ASSERT_EQ(one.table().len(), 1);
  EXPECT_EQ(cells(one.get(1)), std::vector<Cell>{Cell(1, 1)});
  EXPECT_TRUE(neigh({1, 1}, 1, 1).empty());

  // x = 1, y = 3: rows of 1, 2, 3, 2, 1.
  Value small = call("CREATE_SIX_POS_LIST", {1, 3}).at(0);
  ASSERT_EQ(small.table().len(), 5);
  EXPECT_EQ(cells(small.get(3)), (std::vector<Cell>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(cells(small.get(5)), std::vector<Cell>{Cell(1, 5)});
}

TEST_F(Board, NeighboursInResultOrder) {
  struct Case {
    Cell at;
    std::vector<Cell> want;
  };
  // The order is right, left, then the same column one row down and one row up, then the two
  // remaining diagonals; cells off the board are left out. The diagonals depend on the half: (c+1,
  // r+1) and (c-1, r-1) above the middle row, (c-1, r+1) and (c+1, r-1) below it, and (c-1, r+1)
  // and (c-1, r-1) on it. So (8, 2) gives (9, 3) and (7, 1), while (4, 7) gives (3, 8) and (5, 6).
  const Case cases[] = {
      {{7, 1}, {{6, 1}, {7, 2}, {8, 2}}},
      {{8, 2}, {{7, 2}, {8, 3}, {9, 3}, {7, 1}}},
      {{11, 5}, {{10, 5}, {10, 6}, {10, 4}}},
      {{10, 6}, {{9, 6}, {10, 5}, {9, 7}, {11, 5}}},
      {{6, 5}, {{7, 5}, {5, 5}, {6, 6}, {6, 4}, {5, 6}, {5, 4}}},
      {{1, 1}, {{2, 1}, {1, 2}, {2, 2}}},
      {{1, 9}, {{2, 9}, {1, 8}, {2, 8}}},
      {{7, 9}, {{6, 9}, {7, 8}, {8, 8}}},
      {{1, 5}, {{2, 5}, {1, 6}, {1, 4}}},
      {{4, 7}, {{5, 7}, {3, 7}, {4, 8}, {4, 6}, {3, 8}, {5, 6}}},
  };
  for (const Case& c : cases) EXPECT_EQ(neigh(c.at), c.want) << c.at.first << "," << c.at.second;
}

TEST_F(Board, NeighboursStayOnTheBoardAndTouchBack) {
  std::vector<Cell> board = all_cells();
  auto on = [&](Cell c) {
    for (Cell b : board)
      if (b == c) return true;
    return false;
  };
  int64 inner = 0;
  for (Cell c : board) {
    std::vector<Cell> n = neigh(c);
    // A cell with all six neighbours is off the border, so this count must equal the whole board
    // less its border cells.
    if (n.size() == 6) ++inner;
    for (Cell d : n) {
      EXPECT_TRUE(on(d));
      // Neighbourhood must hold both ways. The diagonal rule changes at the middle row, so pairs
      // that cross it are where the two directions could disagree.
      std::vector<Cell> back = neigh(d);
      EXPECT_NE(std::find(back.begin(), back.end(), c), back.end()) << c.first << "," << c.second;
    }
  }
  // The border of a hexagon with sides 7, 5, 5, 7, 5, 5: 2 * (7 + 5 + 5) - 6 = 28 cells.
  EXPECT_EQ(inner, 79 - 28);
}

TEST_F(Board, Distances) {
  EXPECT_EQ(len({1, 1}, {7, 9}), 10);
  EXPECT_EQ(len({7, 9}, {1, 1}), 10);
  EXPECT_EQ(len({1, 5}, {11, 5}), 10);
  EXPECT_EQ(len({1, 1}, {1, 9}), 8);
  // Four rows apart, and one step a row is enough: (4, 6), (4, 5), (3, 4), (2, 3). The next line
  // walks the same pair the other way.
  EXPECT_EQ(len({4, 7}, {2, 3}), 4);
  EXPECT_EQ(len({2, 3}, {4, 7}), 4);
  EXPECT_EQ(len({6, 5}, {6, 5}), 0);
  // A = (1, 9) lies left of B = (7, 1): right a column a step above the middle row, (2, 8) to
  // (5, 5), then straight up to (5, 1): 8 steps, then 7 - 5 = 2 along B's row.
  EXPECT_EQ(len({7, 1}, {1, 9}), 10);
  // The walk meets B's column first: (5, 4) to (4, 3), (3, 2), then 2 - 1 rows: 3.
  EXPECT_EQ(len({5, 4}, {3, 1}), 3);
  // From (1, 9) right to (2, 8), (3, 7), then 7 - 5 rows to (3, 5): 4.
  EXPECT_EQ(len({1, 9}, {3, 5}), 4);
  // Straight up-left from the middle row's end: (10, 4), (9, 3), (8, 2), (7, 1).
  EXPECT_EQ(len({11, 5}, {7, 1}), 4);
}

// The distance of every pair equals the hexagonal distance of the cells' axial coordinates, is
// symmetric, and is 1 exactly for neighbours.
TEST_F(Board, DistanceOfEveryPair) {
  std::vector<Cell> board = all_cells();
  // Takes out the shift of the rows above the middle, where a straight line down gains a column a
  // row: (8, 2) and (9, 3) both give 6. From row 5 on the shift stays at 5.
  auto q = [](Cell c) { return c.first - std::min<int64>(c.second, 5); };
  for (Cell a : board) {
    std::vector<Cell> n = neigh(a);
    for (Cell b : board) {
      const int64 dq = q(a) - q(b), dr = a.second - b.second;
      // The three terms always add up to an even number, so the halving is exact. For (1, 1) and
      // (7, 9), dq = -2 and dr = -8, giving (2 + 8 + 10) / 2 = 10.
      const int64 want = (std::llabs(dq) + std::llabs(dr) + std::llabs(dq + dr)) / 2;
      const int64 got = len(a, b);
      // Both orders of each pair are visited and the wanted value is the same for both, which is
      // what proves the symmetry. The assertion ends the test at the first wrong pair instead of
      // reporting up to 79 x 79 of them.
      ASSERT_EQ(got, want) << a.first << "," << a.second << " to " << b.first << "," << b.second;
      EXPECT_EQ(got == 1, std::find(n.begin(), n.end(), b) != n.end());
    }
  }
}

TEST_F(Board, BadSizesAndCellsAreRefused) {
  // Cell serves here as a plain pair of sizes. Zero, negative sizes and 1025 are refused, and one
  // bad size is enough even when the other is valid.
  for (auto [x, y] : {Cell{0, 5}, Cell{7, 0}, Cell{-1, -1}, Cell{1025, 1}, Cell{1, 1025}}) {
    EXPECT_THROW(call("CREATE_SIX_POS_LIST", {x, y}), ConfigError) << x << "," << y;
    EXPECT_THROW(call("GET_SIX_POS_NEIGH", {pos(1, 1), x, y}), ConfigError) << x << "," << y;
  }
  EXPECT_THROW(call("CALC_SIX_POS_LEN", {pos(1, 1), pos(1, 1), 0}), ConfigError);
  // Off the board of sizes 7 and 5.
  for (Cell c : {Cell{8, 1}, Cell{0, 3}, Cell{1, 0}, Cell{1, 10}, Cell{12, 5}, Cell{-5, -5}})
    EXPECT_THROW(neigh(c), ConfigError) << c.first << "," << c.second;
  // These have a row outside 1 to 9 or a column below 1. A column past the right end, such as (8,
  // 1), is tested only for the neighbours, as the distance call does not know the width.
  for (Cell c : {Cell{1, 0}, Cell{1, 10}, Cell{0, 3}, Cell{3, -2}}) {
    EXPECT_THROW(len(c, {1, 1}), ConfigError);
    EXPECT_THROW(len({1, 1}, c), ConfigError);
  }
  EXPECT_THROW(call("GET_SIX_POS_NEIGH", {Value("1,1"), 7, 5}), ConfigError);
  EXPECT_THROW(call("CALC_SIX_POS_LEN", {Value(), pos(1, 1), 5}), ConfigError);
}

// Bit positions count from 1, so position p stands for 2^(p-1) in a word. The numbered flags build
// on this by spreading flag numbers over a list of words, 30 flags to each.
class Flags : public test_support::RulesTest {
 protected:
  int64 num(const char* fn, const host::Values& args) { return call(fn, args).at(0).integer(); }
  bool check(const Value& word, int64 p) { return call("BIT_CHECK", {word, p}).at(0).boolean(); }
  int64 get(const Value& list, const Value& k) { return num("GET_INDEX_STATU", {list, k}); }
};

TEST_F(Flags, SingleBits) {
  EXPECT_EQ(num("BIT_SET", {0, 1}), 1);
  EXPECT_EQ(num("BIT_SET", {5, 2}), 7);
  EXPECT_EQ(num("BIT_SET", {5, 3}), 5);
  // A missing word counts as 0, so position 3 alone gives 4.
  EXPECT_EQ(num("BIT_SET", {Value(), 3}), 4);
  EXPECT_EQ(num("BIT_SET", {0, 30}), 536870912);
  // The result is a signed 32-bit number: position 32 is the sign bit. By the same rule -1 has all
  // 32 bits set, and clearing position 32 of it leaves 2^31 - 1.
  EXPECT_EQ(num("BIT_SET", {0, 32}), -2147483648);
  EXPECT_EQ(num("BIT_SET", {-1, 5}), -1);
  EXPECT_EQ(num("BIT_SET", {int64(1) << 40, 1}), 1);  // bits above 32 are not part of the word
  EXPECT_EQ(num("BIT_RESET", {7, 2}), 5);
  EXPECT_EQ(num("BIT_RESET", {5, 2}), 5);
  EXPECT_EQ(num("BIT_RESET", {-1, 32}), 2147483647);
  EXPECT_EQ(num("BIT_RESET", {-1, 1}), -2);
  EXPECT_EQ(num("BIT_RESET", {6.0, 2}), 4);
  EXPECT_TRUE(check(5, 1));
  EXPECT_FALSE(check(5, 2));
  EXPECT_TRUE(check(5, 3));
  EXPECT_TRUE(check(-2147483648, 32));
  // Only the low 32 bits are looked at, so 2^32 + 1 reads like 1.
  EXPECT_TRUE(check((int64(1) << 32) + 1, 1));
  EXPECT_FALSE(check(Value(), 1));
}

// Positions run from 1 to 32, and a word given as text is refused, not converted, even when it
// looks like a number.
TEST_F(Flags, BadBitsAndWordsAreRefused) {
  for (const char* fn : {"BIT_SET", "BIT_RESET", "BIT_CHECK"}) {
    EXPECT_THROW(call(fn, {1, 0}), ConfigError) << fn;
    EXPECT_THROW(call(fn, {1, 33}), ConfigError) << fn;
    EXPECT_THROW(call(fn, {Value("7"), 1}), ConfigError) << fn;
    EXPECT_THROW(call(fn, {J("[1]"), 1}), ConfigError) << fn;
  }
}

TEST_F(Flags, NumberedFlagsAcrossWords) {
  TableRef list = Table::make();
  // Flag n lies in word (n - 1) / 30 + 1 at position (n - 1) % 30 + 1. Flag 31 is therefore word
  // 2, position 1, and the missing word 1 is filled with 0 first.
  EXPECT_TRUE(call("SET_INDEX_STATU", {list, 31, 1}).at(0).boolean());
  EXPECT_EQ(host::to_json(Value(list)), "[0,1]");
  EXPECT_EQ(get(list, 31), 1);
  EXPECT_EQ(get(list, 1), 0);
  EXPECT_EQ(get(list, 32), 0);
  call("SET_INDEX_STATU", {list, 31, 2});
  EXPECT_EQ(host::to_json(Value(list)), "[0,0]");
  EXPECT_EQ(get(list, 31), 0);

  // Flag 30 is the last of word 1 (position 30), flag 60 the last of word 2.
  call("SET_INDEX_STATU", {list, 30, 1});
  call("SET_INDEX_STATU", {list, 60, 1});
  EXPECT_EQ(host::to_json(Value(list)), "[536870912,536870912]");
  EXPECT_EQ(get(list, 30), 1);
  EXPECT_EQ(get(list, 60), 1);
  EXPECT_EQ(get(list, 29), 0);
  EXPECT_EQ(get(list, 61), 0);
  // A floating-point 1.0 counts as 1 and sets the flag, whereas the boolean below does not and
  // clears it.
  call("SET_INDEX_STATU", {list, 1, 1.0});
  EXPECT_EQ(get(list, 1), 1);
  call("SET_INDEX_STATU", {list, 1, true});  // only 1 sets
  EXPECT_EQ(get(list, 1), 0);
  EXPECT_EQ(host::to_json(Value(list)), "[536870912,536870912]");
}

// Reading is lenient about a missing list, word or flag number, but a list or word of the wrong
// type still throws.
TEST_F(Flags, ReadingAnswersZeroToWhatHoldsNoFlag) {
  Value list = J("[1, 0, -1]");
  EXPECT_EQ(get(list, 1), 1);
  EXPECT_EQ(get(list, 0), 0);
  EXPECT_EQ(get(list, -30), 0);
  EXPECT_EQ(get(list, Value()), 0);
  EXPECT_EQ(get(Value(), 1), 0);
  EXPECT_EQ(get(list, 31), 0);  // word 2 is 0
  EXPECT_EQ(get(list, 61), 0);  // word 3 is not above 0, though its bit is set
  EXPECT_EQ(get(list, 91), 0);  // word 4 is missing
  EXPECT_EQ(get(J("[]"), 1), 0);
  EXPECT_THROW(get(Value(5), 1), ConfigError);
  EXPECT_THROW(get(J(R"(["x"])"), 1), ConfigError);
}

TEST_F(Flags, SettingFillsTheMissingWordsBeforeIt) {
  Value list = J(R"({"3": 4})");
  // Only words before the target are filled. Word 1 has none, so the gap at word 2 stays until
  // flag 61 writes to word 3.
  call("SET_INDEX_STATU", {list, 1, 1});
  EXPECT_EQ(host::to_json(list), host::to_json(J(R"({"1": 1, "3": 4})")));
  call("SET_INDEX_STATU", {list, 61, 1});  // word 3, position 1: 4 | 1
  EXPECT_EQ(host::to_json(list), "[1,0,5]");
  call("SET_INDEX_STATU", {list, 63, 2});  // word 3, position 3: 5 & ~4
  EXPECT_EQ(host::to_json(list), "[1,0,1]");
}

TEST_F(Flags, BadFlagNumbersChangeNothing) {
  // Word 1 is missing and word 2 is text. Flag 31 would need word 1 filled, so an unchanged list
  // shows that word 2 is checked before any filling.
  Value list = J(R"({"2": "x"})");
  const std::string before = host::to_json(list);
  EXPECT_THROW(call("SET_INDEX_STATU", {list, 31, 1}), ConfigError);  // word 2 is not a number
  EXPECT_THROW(call("SET_INDEX_STATU", {list, 0, 1}), ConfigError);
  EXPECT_THROW(call("SET_INDEX_STATU", {list, -3, 1}), ConfigError);
  EXPECT_THROW(call("SET_INDEX_STATU", {list, Value("5"), 1}), ConfigError);
  EXPECT_THROW(call("SET_INDEX_STATU", {list, Value(), 1}), ConfigError);
  // This flag would be the first in word 2^20 + 1, which is past the longest list allowed.
  EXPECT_THROW(call("SET_INDEX_STATU", {list, 30 * (int64(1) << 20) + 1, 1}), ConfigError);
  EXPECT_EQ(host::to_json(list), before);
  // Unlike reading, setting needs a list to change, so a missing one is an error.
  EXPECT_THROW(call("SET_INDEX_STATU", {Value(), 1, 1}), ConfigError);
}

// Counts the one bits of a positive number. Zero, a missing word and a negative number all give 0,
// so -5 is not counted by its two's complement bits.
TEST_F(Flags, SetBitCount) {
  struct Case {
    Value word;
    int64 want;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {7, 3},
      {(int64(1) << 30) - 1, 30},
      {(int64(1) << 31) - 1, 31},
      {1 << 30, 1},
      {0x55555555, 16},
      {-5, 0},
      {Value(), 0},
      {12.0, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(num("GET_NUM_1_CNT", {c.word}), c.want) << host::to_json(c.word);
  EXPECT_THROW(call("GET_NUM_1_CNT", {Value("7")}), ConfigError);
}

class Lists : public test_support::RulesTest {
 protected:
  Value fill(const Value& list, int64 index, const Value& def) {
    // Expectations that end the test cannot be used in a function that returns a value, so a
    // mismatch is recorded and the filling test goes on.
    Value got = call("FILL_LIST", {list, index, def}).at(0);
    EXPECT_TRUE(got.same(list));  // the same list, changed in place
    return got;
  }
};

TEST_F(Lists, FillUpToAPosition) {
  // A missing default fills with 0.
  EXPECT_EQ(host::to_json(fill(J("[]"), 3, Value())), "[0,0,0]");
  EXPECT_EQ(host::to_json(fill(J("[5]"), 3, 9)), "[5,9,9]");
  // An empty target position makes every gap up to it be filled, also the one before the held 8.
  EXPECT_EQ(host::to_json(fill(J(R"({"2": 8})"), 4, 1)), "[1,8,1,1]");
  // The target position is already held, so nothing is added, and a longer list is not cut down to
  // it.
  EXPECT_EQ(host::to_json(fill(J("[5, 6, 7]"), 2, 1)), "[5,6,7]");
  EXPECT_EQ(host::to_json(fill(J("[5]"), 0, 1)), "[5]");
  // Position 3 holds a value: the gaps before it stay.
  Value gaps = J(R"({"3": 7})");
  fill(gaps, 3, 1);
  EXPECT_EQ(host::to_json(gaps), host::to_json(J(R"({"3": 7})")));
  // A default that is a record is placed as it is.
  Value recs = fill(J("[]"), 2, J(R"({"a": 1})"));
  // Both positions hold the very same record, not copies, so a change made through one shows at
  // the other.
  EXPECT_TRUE(recs.get(1).same(recs.get(2)));
}

TEST_F(Lists, FillRefusesWhatItCannot) {
  EXPECT_THROW(call("FILL_LIST", {Value(), 3, 0}), ConfigError);
  EXPECT_THROW(call("FILL_LIST", {Value(3), 3, 0}), ConfigError);
  Value list = J("[1]");
  // One position past the limit of 2^20 is refused before anything is appended, as the unchanged
  // list shows.
  EXPECT_THROW(call("FILL_LIST", {list, (int64(1) << 20) + 1, 0}), ConfigError);
  EXPECT_EQ(host::to_json(list), "[1]");
}

// A named field of a record holds a list of packed pairs, index first and value second. Writing
// replaces the value of an index or adds a new pair; reading looks the index up and answers 0 when
// it is not found.
class Items : public test_support::RulesTest {
 protected:
  int64 read(const Value& data, const Value& index, const Value& field = Value("limit")) {
    return call("GET_STRING_KEY_VALUE_DATA", {data, index, field}).at(0).integer();
  }
  void write(const Value& data, const Value& index, const Value& value, const Value& field = Value("limit")) {
    EXPECT_TRUE(call("SET_STRING_KEY_VALUE_DATA", {data, index, value, field}).empty());
  }
  std::vector<Cell> items(const Value& data) { return cells(data.get("limit"_k)); }
};

TEST_F(Items, WriteThenRead) {
  Value data = J(R"({"other": 1})");
  // The record has no such field yet, so the first write creates the list.
  write(data, 101, 3);
  EXPECT_EQ(items(data), std::vector<Cell>{Cell(101, 3)});
  // The index is in the high 32 bits and the value in the low ones.
  EXPECT_EQ(data.get("limit"_k).get(1).integer(), 101 * 4294967296 + 3);
  write(data, 205, 1);
  write(data, 101, 7);  // replaced where it stands
  EXPECT_EQ(items(data), (std::vector<Cell>{{101, 7}, {205, 1}}));
  EXPECT_EQ(read(data, 101), 7);
  EXPECT_EQ(read(data, 205), 1);
  // An index that is absent reads as 0, which a caller cannot tell from a stored 0.
  EXPECT_EQ(read(data, 999), 0);
  EXPECT_EQ(read(data, 101.0), 7);
  write(data, 300, -2);
  EXPECT_EQ(read(data, 300), -2);
  EXPECT_EQ(data.get("other"_k).integer(), 1);
}

TEST_F(Items, TheFirstItemOfAnIndexAndTheWalkStopsAtAGap) {
  // Index 5 twice, then a gap before an item of index 7.
  Value data = Table::record({{"limit"_k, Table::list({pos(5, 1), pos(5, 2), pos(6, 4)})}});
  // Position 4 stays empty, so the item of index 7 at position 5 is out of the walk's reach and
  // reads as 0.
  data.get("limit"_k).table().set(5, pos(7, 9));
  EXPECT_EQ(read(data, 5), 1);
  EXPECT_EQ(read(data, 7), 0);
  write(data, 5, 3);
  // The walk ends at the gap without finding index 7, so the new pair goes into position 4. The
  // old pair behind it stays, and the list now has two items of index 7.
  write(data, 7, 2);
  Value list = data.get("limit"_k);
  EXPECT_EQ(cells(list), (std::vector<Cell>{{5, 3}, {5, 2}, {6, 4}, {7, 2}, {7, 9}}));
}

TEST_F(Items, MissingPartsReadAsZero) {
  Value data = J(R"({"limit": []})");
  EXPECT_EQ(read(data, 1), 0);
  EXPECT_EQ(read(J("{}"), 1), 0);
  EXPECT_EQ(read(Value(), 1), 0);
  EXPECT_EQ(read(data, Value()), 0);
  // A missing field name reads as 0, while the write tests below expect an error for it.
  EXPECT_EQ(read(data, 1, Value()), 0);
  EXPECT_THROW(read(J(R"({"limit": 5})"), 1), ConfigError);
  EXPECT_THROW(read(J(R"({"limit": ["x"]})"), 1), ConfigError);
}

TEST_F(Items, BadWritesChangeNothing) {
  Value data = J(R"({"limit": [], "n": 4})");
  const std::string before = host::to_json(data);
  EXPECT_THROW(write(data, 1, 2, Value()), ConfigError);
  EXPECT_THROW(write(data, 1, 2, Value(3)), ConfigError);
  EXPECT_THROW(write(data, Value("1"), 2), ConfigError);
  EXPECT_THROW(write(data, 1, Value()), ConfigError);
  // Index and value must each fit a signed 32-bit half: 2^31 is one too high, and -2^31 - 1 on the
  // next line one too low.
  EXPECT_THROW(write(data, int64(1) << 31, 2), ConfigError);
  EXPECT_THROW(write(data, 1, -(int64(1) << 31) - 1), ConfigError);
  EXPECT_THROW(write(data, 1, 2, Value("n")), ConfigError);  // the field holds no list
  EXPECT_EQ(host::to_json(data), before);
  EXPECT_THROW(write(Value(), 1, 2), ConfigError);
}

class CarryType : public test_support::RulesTest {
 protected:
  CarryType() {
    growth.install(host.context());
    growth.artifact_classes->set(5001, true);
    // Stored as false, unlike class 5002, which is not stored at all. Both must end in the item
    // bag, so being listed is not enough.
    growth.artifact_classes->set(5003, false);
  }
  host::reference::RefGrowth growth;
};

TEST_F(CarryType, ArtifactClassesGoToTheArtifactBag) {
  EXPECT_EQ(call("GET_CARRY_TYPE_BY_CLASS_ID", {5001}).at(0).integer(), host::CARRY_TYPE_ARTIFACT);
  EXPECT_EQ(call("GET_CARRY_TYPE_BY_CLASS_ID", {5002}).at(0).integer(), host::CARRY_TYPE_ITEM);
  EXPECT_EQ(call("GET_CARRY_TYPE_BY_CLASS_ID", {5003}).at(0).integer(), host::CARRY_TYPE_ITEM);
  // The service is asked exactly once for each lookup, also for classes that turn out not to be
  // artifacts.
  EXPECT_EQ(growth.calls, (std::vector<std::string>{"is_artifact", "is_artifact", "is_artifact"}));
}

using NoArtifactService = test_support::RulesTest;

// Without the service installed the lookup fails instead of falling back to the item bag.
TEST_F(NoArtifactService, CarryTypeIsRefused) { EXPECT_THROW(call("GET_CARRY_TYPE_BY_CLASS_ID", {5001}), ConfigError); }

}  // namespace
