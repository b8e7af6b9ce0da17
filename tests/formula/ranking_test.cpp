/*
 * Checks the ranking comparators and the functions that move one entry up or down a sorted board.
 * Comparators are run twice: through a sort, which shows the order of their keys, and on single
 * pairs, which show what they answer for ties and missing keys. The board tests build a Board,
 * pass its three tables to SORT_RANK_LIST_FORWARD or SORT_RANK_LIST_BACKWARD, which change them in
 * place, and then read them back. After a move the order, the owners' positions and the marks have
 * to agree, so the tests look at all three.
 */
#include <string>
#include <vector>

#include "host/sort.h"
#include "support/scripted_draws.h"

namespace {

using host::int64;
using host::Value;
using test_support::DrawTest;
using test_support::J;

using RankingTest = DrawTest;

// The ids of the entries in list order.
std::string ids(const Value& list) {
  std::string out;
  for (const Value& e : list.table_ptr()->array()) {
    // The separator goes in front of all but the first id, so an empty list gives an empty string
    // and no blank trails.
    if (!out.empty()) out += ' ';
    out += host::to_json(e.get("id"_k));
  }
  return out;
}

// A list to be sorted by the comparator of the given name; entries is a JSON array.
struct OrderCase {
  const char* comparator;
  const char* entries;
  const char* order;  // ids after sorting
};

class ComparatorOrder : public RankingTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ComparatorOrder, SortsByItsKeys) {
  const OrderCase& c = GetParam();
  Value list = J(c.entries);
  // The comparator is passed by name and the list is sorted in place, so ids reads the same table
  // afterwards.
  host::sort_list_by_rule(list.table_ref(), c.comparator);
  EXPECT_EQ(ids(list), c.order);
}

// The first two rows use the same entries: CALC_SORT_RANKING puts the high score first, the EX
// form the low one, and both settle the tie at 10 by the earlier time. FYZLDFM goes by low score,
// more heros, then earlier time; JJJJZM by high score, more wins, fewer failures, then earlier
// time. FATE_DOOR prefers the higher score, then the higher icon, then the earlier time.
INSTANTIATE_TEST_SUITE_P(
    TieOrders, ComparatorOrder,
    ::testing::Values(
        OrderCase{"CALC_SORT_RANKING",
                  R"([{"id": 1, "score": 10, "time": 5}, {"id": 2, "score": 12, "time": 9},
                      {"id": 3, "score": 10, "time": 3}])",
                  "2 3 1"},
        OrderCase{"CALC_SORT_RANKING_EX",
                  R"([{"id": 1, "score": 10, "time": 5}, {"id": 2, "score": 12, "time": 9},
                      {"id": 3, "score": 10, "time": 3}])",
                  "3 1 2"},
        // Scores as integers and reals compare by value.
        OrderCase{"CALC_SORT_RANKING", R"([{"id": 1, "score": 7.5}, {"id": 2, "score": 8}, {"id": 3, "score": 7}])",
                  "2 1 3"},
        OrderCase{"CALC_SORT_RANKING_STAR_WAR",
                  R"([{"id": 1, "score": 5}, {"id": 2, "score": 3}, {"id": 3, "score": 9}])", "2 1 3"},
        OrderCase{"CALC_SORT_RANKING_FYZLDFM",
                  R"([{"id": 1, "score": 5, "heros": 3, "time": 9}, {"id": 2, "score": 5, "heros": 4, "time": 10},
                      {"id": 3, "score": 4, "heros": 1, "time": 1}])",
                  "3 2 1"},
        OrderCase{"CALC_SORT_RANKING_FYZLDFM",
                  R"([{"id": 1, "score": 5, "heros": 4, "time": 9}, {"id": 2, "score": 5, "heros": 4, "time": 2}])",
                  "2 1"},
        OrderCase{
            "CALC_SORT_RANKING_JJJJZM",
            R"([{"id": 1, "score": 6, "win_cnt": 3, "fail_cnt": 1}, {"id": 2, "score": 6, "win_cnt": 3, "fail_cnt": 0},
                      {"id": 3, "score": 6, "win_cnt": 4, "fail_cnt": 2}])",
            "3 2 1"},
        OrderCase{"CALC_SORT_RANKING_JJJJZM",
                  R"([{"id": 1, "score": 6, "win_cnt": 3, "fail_cnt": 1, "time": 8}, {"id": 2, "score": 7},
                      {"id": 3, "score": 6, "win_cnt": 3, "fail_cnt": 1, "time": 4}])",
                  "2 3 1"},
        OrderCase{"CALC_SORT_RANKING_EDS_RANK",
                  R"([{"id": 1, "score": 5, "time": 1}, {"id": 2, "score": 3, "time": 9}, {"id": 3, "score": 4}])",
                  "2 3 1"},
        OrderCase{"CALC_SORT_RANKING_EDS_RANK_EX",
                  R"([{"id": 1, "rank": 3, "score": 1}, {"id": 2, "rank": 1, "score": 2}, {"id": 3, "rank": 2}])",
                  "2 3 1"},
        OrderCase{"CALC_SORT_RANKING_LEAGUE_BOSS",
                  R"([{"id": 1, "score": 50}, {"id": 2, "score": 20}, {"id": 3, "score": 30}])", "2 3 1"},
        OrderCase{"CALC_SORT_RANKING_FATE_DOOR",
                  R"([{"id": 1, "score": 5, "icon": 1, "time": 1}, {"id": 2, "score": 5, "icon": 2, "time": 9},
                      {"id": 3, "score": 5, "icon": 2, "time": 3}, {"id": 4, "score": 6}])",
                  "4 3 2 1"}));

// Two entries as JSON and the comparator's answer to whether a goes before b.
struct PairCase {
  const char* comparator;
  const char* a;
  const char* b;
  bool before;
};

class ComparatorPair : public RankingTest, public ::testing::WithParamInterface<PairCase> {};

// Calls the comparator directly, because a sorted list does not tell a tie from a wrong answer
// that happened to leave the order as it was.
TEST_P(ComparatorPair, AnswersBefore) {
  const PairCase& c = GetParam();
  EXPECT_EQ(call(c.comparator, {J(c.a), J(c.b)}), Value(c.before)) << c.a << " vs " << c.b;
}

// Equal entries must answer false, as a sort needs a strict order; two entries each placed before
// the other would contradict it. For JJJJZM the wins count only when fail_cnt is there too: 9 wins
// without it do not go before 1 win with it, and the reverse pair answers true. STAR_WAR does not
// look at time at all.
INSTANTIATE_TEST_SUITE_P(
    MissingTieKeys, ComparatorPair,
    ::testing::Values(
        PairCase{"CALC_SORT_RANKING", R"({"score": 10, "time": 3})", R"({"score": 10, "time": 3})", false},
        // An entry without the tie key is never placed before another by it; one with it goes
        // before one without.
        PairCase{"CALC_SORT_RANKING", R"({"score": 10})", R"({"score": 10, "time": 3})", false},
        PairCase{"CALC_SORT_RANKING", R"({"score": 10, "time": 3})", R"({"score": 10})", true},
        PairCase{"CALC_SORT_RANKING", R"({"score": 10})", R"({"score": 10})", false},
        PairCase{"CALC_SORT_RANKING_EX", R"({"score": 1, "time": 3})", R"({"score": 1})", true},
        PairCase{"CALC_SORT_RANKING_EX", R"({"score": 1})", R"({"score": 1, "time": 3})", false},
        PairCase{"CALC_SORT_RANKING_STAR_WAR", R"({"score": 1, "time": 1})", R"({"score": 1, "time": 2})", false},
        PairCase{"CALC_SORT_RANKING_FYZLDFM", R"({"score": 1, "time": 1})", R"({"score": 1, "heros": 2})", false},
        PairCase{"CALC_SORT_RANKING_FYZLDFM", R"({"score": 1, "heros": 2})", R"({"score": 1})", true},
        PairCase{"CALC_SORT_RANKING_FYZLDFM", R"({"score": 1, "heros": 2})", R"({"score": 1, "heros": 2})", false},
        PairCase{"CALC_SORT_RANKING_FYZLDFM", R"({"score": 1, "heros": 2, "time": 1})", R"({"score": 1, "heros": 2})",
                 true},
        PairCase{"CALC_SORT_RANKING_JJJJZM", R"({"score": 1, "win_cnt": 9})",
                 R"({"score": 1, "win_cnt": 1, "fail_cnt": 0})", false},
        PairCase{"CALC_SORT_RANKING_JJJJZM", R"({"score": 1, "win_cnt": 1, "fail_cnt": 5})",
                 R"({"score": 1, "win_cnt": 9})", true},
        PairCase{"CALC_SORT_RANKING_JJJJZM", R"({"score": 1, "win_cnt": 2, "fail_cnt": 1})",
                 R"({"score": 1, "win_cnt": 2, "fail_cnt": 1})", false},
        // FATE_DOOR needs the key on both entries: neither goes before the other.
        PairCase{"CALC_SORT_RANKING_FATE_DOOR", R"({"score": 5, "icon": 2})", R"({"score": 5})", false},
        PairCase{"CALC_SORT_RANKING_FATE_DOOR", R"({"score": 5})", R"({"score": 5, "icon": 2})", false},
        PairCase{"CALC_SORT_RANKING_FATE_DOOR", R"({"score": 5, "icon": 2, "time": 1})", R"({"score": 5, "icon": 2})",
                 false},
        PairCase{"CALC_SORT_RANKING_FATE_DOOR", R"({"score": 5, "icon": 2, "time": 1})",
                 R"({"score": 5, "icon": 2, "time": 2})", true},
        PairCase{"CALC_SORT_RANKING_EDS_RANK_EX", R"({"rank": 1, "score": 1})", R"({"rank": 2, "score": 9})", true}));

TEST_F(RankingTest, AMissingMainKeyIsAConfigurationError) {
  EXPECT_THROW(call("CALC_SORT_RANKING", {J(R"({"time": 1})"), J(R"({"score": 1})")}), host::ConfigError);
  // The main key of this comparator is rank, so having a score does not help.
  EXPECT_THROW(call("CALC_SORT_RANKING_EDS_RANK_EX", {J(R"({"score": 1})"), J(R"({"rank": 1})")}), host::ConfigError);
  // A score written as a string is not converted to a number.
  EXPECT_THROW(call("CALC_SORT_RANKING", {J(R"({"score": "1"})"), J(R"({"score": 1})")}), host::ConfigError);
  EXPECT_THROW(call("CALC_SORT_RANKING", {Value(3), J(R"({"score": 1})")}), host::ConfigError);
}

// A board of entries {rid, v} with values in list order; rids 101, 102, ...
struct Board {
  // The entries, best first.
  Value order = J("[]");
  // Maps an owner's rid to its position in order, counted from 1.
  Value rids = J("{}");
  // Collects the positions a call touched, each marked "update" or "insert".
  Value marks = J("{}");
  // The values are taken in the order given and not sorted, so a test has to pass them from high
  // to low. Board({90, 80}) gives rid 101 position 1 and rid 102 position 2.
  explicit Board(std::vector<int64> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto e = host::Table::record({{"rid"_k, Value(int64(101 + i))}, {"v"_k, Value(values[i])}});
      order.table_ptr()->push(Value(e));
      rids.table_ptr()->set(int64(101 + i), Value(int64(i + 1)));
    }
  }
  // "rid:v rid:v ..."
  std::string show() const {
    // An entry without the field shows as null, as in "102:null", so a damaged board can be
    // compared as well.
    std::string out;
    for (const Value& e : order.table_ptr()->array()) {
      if (!out.empty()) out += ' ';
      out += host::to_json(e.get("rid"_k));
      out += ':';
      out += host::to_json(e.get("v"_k));
    }
    return out;
  }
  // Every entry's owner points at its position, and nothing else is listed.
  void expect_in_step() const {
    const auto& a = order.table_ptr()->array();
    // The loop below looks up the listed entries only; the size is what catches an owner who left
    // the board but is still in rids.
    EXPECT_EQ(rids.table_ptr()->size(), a.size()) << host::to_json(rids);
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(rids.get(a[i].get("rid"_k)), Value(int64(i + 1))) << host::to_json(rids);
  }
};

// Builds a fresh record with the new value. Its rid decides what the call does: one already in
// rids moves that owner, an unknown one is a newcomer.
Value entry(int64 rid, int64 v) { return Value(host::Table::record({{"rid"_k, Value(rid)}, {"v"_k, Value(v)}})); }

TEST_F(RankingTest, ForwardNewEntryPushesTheLastOffAFullBoard) {
  Board b({90, 80, 70, 60});
  // The arguments are the order, the owners' positions, the field to rank by, the entry, the marks
  // and the capacity. The answer is true when the entry changed places with others, false when it
  // was placed without passing anyone, and nil when nothing was done.
  Value got = call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(200, 75), b.marks, 4});
  EXPECT_EQ(got, Value(true));
  EXPECT_EQ(b.show(), "101:90 102:80 200:75 103:70");
  // The owner pushed off must leave rids too, or a later call would take 104 for someone still on
  // the board.
  EXPECT_TRUE(b.rids.get(int64(104)).is_nil());
  b.expect_in_step();
  // The board keeps its length, so both positions are overwritten and neither is an insert.
  // Positions 1 and 2 did not change and carry no mark.
  EXPECT_VALUE(b.marks, R"({"3": "update", "4": "update"})");
}

TEST_F(RankingTest, ForwardNewEntryNotAboveTheLastOfAFullBoardChangesNothing) {
  Board b({90, 80, 70, 60});
  // A value of 60 equals the last one, and a newcomer has to be strictly above it to get onto a
  // full board.
  Value got = call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(200, 60), b.marks, 4});
  EXPECT_TRUE(got.is_nil());
  EXPECT_EQ(b.show(), "101:90 102:80 103:70 104:60");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, "{}");
}

TEST_F(RankingTest, ForwardNewTopEntry) {
  Board b({90, 80, 70, 60});
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(200, 95), b.marks, 4}), Value(true));
  EXPECT_EQ(b.show(), "200:95 101:90 102:80 103:70");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"1": "update", "2": "update", "3": "update", "4": "update"})");
}

TEST_F(RankingTest, ForwardRise) {
  Board b({90, 80, 70, 60});
  // Owner 104 is already listed, so nobody is pushed off although the board is at its capacity of
  // 4. The new record replaces the old one, climbs past 70 and 80 and stops behind 90.
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(104, 85), b.marks, 4}), Value(true));
  EXPECT_EQ(b.show(), "101:90 104:85 102:80 103:70");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"2": "update", "3": "update", "4": "update"})");
}

TEST_F(RankingTest, ForwardRiseToAnEqualValueStaysBehindIt) {
  Board b({90, 80, 70, 60});
  // Passing needs a strictly higher value, so the entry keeps position 4 and the answer is false.
  // Its record still changed from 60 to 70, hence the mark.
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(104, 70), b.marks}), Value(false));
  EXPECT_EQ(b.show(), "101:90 102:80 103:70 104:70");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"4": "update"})");
}

TEST_F(RankingTest, ForwardNewEntryWithRoomLandsBehindAnEqualValue) {
  Board b({90, 80, 70});
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(200, 80), b.marks}), Value(true));
  EXPECT_EQ(b.show(), "101:90 102:80 200:80 103:70");
  b.expect_in_step();
  // The insert mark goes to the position that did not exist before, not to the new entry: position
  // 4 now holds 103, while position 3 was there already and is an update.
  EXPECT_VALUE(b.marks, R"({"3": "update", "4": "insert"})");
}

TEST_F(RankingTest, ForwardNewEntryBelowTheLastIsAppended) {
  Board b({90, 80, 70});
  // Nobody is passed, so the answer is false even though the board grew; the insert mark is what
  // tells this from an entry that stayed.
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(200, 50), b.marks, 10}), Value(false));
  EXPECT_EQ(b.show(), "101:90 102:80 103:70 200:50");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"4": "insert"})");
  // A max_num of false is no max_num.
  Board f({90, 80, 70, 60});
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {f.order, f.rids, "v", entry(200, 50), f.marks, false}), Value(false));
  EXPECT_EQ(f.show(), "101:90 102:80 103:70 104:60 200:50");
  f.expect_in_step();
  EXPECT_VALUE(f.marks, R"({"5": "insert"})");
  // On an empty board too, and without update_list.
  Board e({});
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {e.order, e.rids, "v", entry(7, 1)}), Value(false));
  EXPECT_EQ(e.show(), "7:1");
  e.expect_in_step();
}

TEST_F(RankingTest, ForwardKeepsMarksAlreadyThere) {
  Board b({90, 80, 70, 60});
  // Position 3 is marked as an insert by an earlier move. The rise also touches it, and turning
  // the mark into an update would lose the fact that the position was new.
  b.marks = J(R"({"3": "insert"})");
  call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(104, 85), b.marks, 4});
  EXPECT_VALUE(b.marks, R"({"2": "update", "3": "insert", "4": "update"})");
}

TEST_F(RankingTest, ForwardOnAnOverfullOrZeroCapacityBoard) {
  // A board longer than max_num keeps its length: the last entry leaves, nothing past it is lost.
  Board b({90, 80, 70});
  // Capacity 2 with three entries: 85 takes position 2, 102 moves to 3 and 103 leaves, so the
  // length stays 3 and is not cut to 2.
  EXPECT_EQ(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(200, 85), b.marks, 2}), Value(true));
  EXPECT_EQ(b.show(), "101:90 200:85 102:80");
  b.expect_in_step();
  EXPECT_TRUE(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(201, 10), b.marks, 2}).is_nil());
  Board z({});
  // With a capacity of 0 there is no last entry to compare with, and the newcomer is still turned
  // away.
  EXPECT_TRUE(call("SORT_RANK_LIST_FORWARD", {z.order, z.rids, "v", entry(200, 5), z.marks, 0}).is_nil());
  EXPECT_EQ(z.show(), "");
}

TEST_F(RankingTest, BackwardFall) {
  Board b({90, 80, 70, 60});
  // The new value 65 lets 80 and 70 move up and stops in front of 60. Position 4 is not reached
  // and gets no mark.
  EXPECT_EQ(call("SORT_RANK_LIST_BACKWARD", {b.order, b.rids, "v", entry(101, 65), b.marks}), Value(true));
  EXPECT_EQ(b.show(), "102:80 103:70 101:65 104:60");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"1": "update", "2": "update", "3": "update"})");
}

TEST_F(RankingTest, BackwardFallToAnEqualValueStaysInFrontOfIt) {
  Board b({90, 80, 70, 60});
  // A falling entry stops in front of an equal value, just as a rising one stops behind it: equal
  // values do not swap places.
  EXPECT_EQ(call("SORT_RANK_LIST_BACKWARD", {b.order, b.rids, "v", entry(101, 70), b.marks}), Value(true));
  EXPECT_EQ(b.show(), "102:80 101:70 103:70 104:60");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"1": "update", "2": "update"})");
}

TEST_F(RankingTest, BackwardFallToTheEnd) {
  Board b({90, 80, 70, 60});
  EXPECT_EQ(call("SORT_RANK_LIST_BACKWARD", {b.order, b.rids, "v", entry(102, 10), b.marks}), Value(true));
  EXPECT_EQ(b.show(), "101:90 103:70 104:60 102:10");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"2": "update", "3": "update", "4": "update"})");
}

TEST_F(RankingTest, BackwardLastEntryStays) {
  Board b({90, 80, 70, 60});
  // There is nobody behind the last entry, so the answer is false, but the new value is stored and
  // its position marked.
  EXPECT_EQ(call("SORT_RANK_LIST_BACKWARD", {b.order, b.rids, "v", entry(104, 5), b.marks}), Value(false));
  EXPECT_EQ(b.show(), "101:90 102:80 103:70 104:5");
  b.expect_in_step();
  EXPECT_VALUE(b.marks, R"({"4": "update"})");
}

TEST_F(RankingTest, BackwardOwnerNotOnTheBoard) {
  Board b({90, 80});
  // Falling applies to owners already listed; an unknown one is not added, unlike in the forward
  // direction.
  EXPECT_TRUE(call("SORT_RANK_LIST_BACKWARD", {b.order, b.rids, "v", entry(300, 5), b.marks}).is_nil());
  EXPECT_EQ(b.show(), "101:90 102:80");
  EXPECT_VALUE(b.marks, "{}");
}

TEST_F(RankingTest, BadBoardsAbandonTheMoveUntouched) {
  // rid_list pointing at another owner's entry.
  Board b({90, 80, 70});
  // Owner 103 now points at position 1, which holds 101's entry. Moving from there would overwrite
  // the wrong record, so both directions have to refuse.
  b.rids.table_ptr()->set(int64(103), Value(1));
  EXPECT_THROW(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(103, 95), b.marks}), host::ConfigError);
  EXPECT_THROW(call("SORT_RANK_LIST_BACKWARD", {b.order, b.rids, "v", entry(103, 5), b.marks}), host::ConfigError);
  // Position 9 lies past the end of a board of three.
  b.rids.table_ptr()->set(int64(103), Value(9));
  EXPECT_THROW(call("SORT_RANK_LIST_FORWARD", {b.order, b.rids, "v", entry(103, 95), b.marks}), host::ConfigError);
  EXPECT_EQ(b.show(), "101:90 102:80 103:70");
  // An entry on the way without the field: found before anything moves.
  Board c({90, 80, 70});
  c.order.get(int64(2)).table_ptr()->remove("v"_k);
  // The newcomer's 95 passes 70 first and then meets the entry without a value. Shifting while
  // comparing would have moved 103 by then.
  EXPECT_THROW(call("SORT_RANK_LIST_FORWARD", {c.order, c.rids, "v", entry(200, 95), c.marks}), host::ConfigError);
  EXPECT_THROW(call("SORT_RANK_LIST_BACKWARD", {c.order, c.rids, "v", entry(101, 5), c.marks}), host::ConfigError);
  EXPECT_EQ(c.show(), "101:90 102:null 103:70");
  // Both failed calls must leave the owners' positions as they were, not just the order.
  c.expect_in_step();
  EXPECT_VALUE(c.marks, "{}");
  // The moved entry itself without rid or the field.
  EXPECT_THROW(call("SORT_RANK_LIST_FORWARD", {c.order, c.rids, "v", J(R"({"v": 1})"), c.marks}), host::ConfigError);
  // An entry with an owner but no value to rank by is refused as well.
  EXPECT_THROW(call("SORT_RANK_LIST_FORWARD", {c.order, c.rids, "v", J(R"({"rid": 5})"), c.marks}), host::ConfigError);
  EXPECT_EQ(c.show(), "101:90 102:null 103:70");
}

}  // namespace
