/*
 * Checks weighted picks, distinct-number draws, shuffles and rank windows against scripted random
 * numbers, so the expected lists can be worked out by hand. A test queues its script with draws,
 * as low bound, high bound and the value handed back, then calls the function by name; the script
 * comes first and follows the order of the draws. The bounds matter as much as the values, since
 * they show how the remaining sum or positions shrink between rounds. Tables are shared with the
 * called function, which is why many tests look at the caller's list again afterwards.
 */
#include <string>
#include <vector>

#include "support/scripted_draws.h"

namespace {

using host::int64;
using host::Value;
using test_support::DrawTest;
using test_support::J;

// One weighted pick. With weights [3, 0, 2] the sum is 5 and the running sums are 3, 3, 5, so a
// draw of 4 passes the first two and gives position 3.
struct SingleCase {
  const char* fn;
  const char* list;
  int64 sum;   // the range of the one draw, 0 for no draw
  int64 r;     // the value drawn
  Value want;  // the position, or nil
};

// DrawTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SingleDraw : public DrawTest, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleDraw, TakesTheFirstPositionWhoseRunningSumReachesTheDraw) {
  const SingleCase& c = GetParam();
  // A case whose sum is 0 queues nothing, and its r is unused.
  if (c.sum > 0) draws({{1, c.sum, c.r}});
  Value list = J(c.list);
  // Kept as text because the list shares its table with the function: a second Value of the same
  // table would change along with it.
  std::string before = host::to_json(list);
  Value got = call(c.fn, {list});
  EXPECT_TRUE(test_support::same_value(got, c.want)) << host::to_json(got);
  EXPECT_EQ(host::to_json(list), before);
}

// The sums also tell which field is weighed: POS_EX adds p, so 1 and 2 give 3 and the percent of
// 50 is ignored, while POS and POS_EX_A add percent. In the first list 400 still belongs to
// position 1 and 401 is the first draw for position 2.
INSTANTIATE_TEST_SUITE_P(
    Edges, SingleDraw,
    ::testing::Values(
        // [400, 200, 200, 100]: the running sums are 400, 600, 800, 900.
        SingleCase{"RANDOM_ARRAY_SELECT", "[400, 200, 200, 100]", 900, 1, 1},
        SingleCase{"RANDOM_ARRAY_SELECT", "[400, 200, 200, 100]", 900, 400, 1},
        SingleCase{"RANDOM_ARRAY_SELECT", "[400, 200, 200, 100]", 900, 401, 2},
        SingleCase{"RANDOM_ARRAY_SELECT", "[400, 200, 200, 100]", 900, 600, 2},
        SingleCase{"RANDOM_ARRAY_SELECT", "[400, 200, 200, 100]", 900, 601, 3},
        SingleCase{"RANDOM_ARRAY_SELECT", "[400, 200, 200, 100]", 900, 801, 4},
        SingleCase{"RANDOM_ARRAY_SELECT", "[400, 200, 200, 100]", 900, 900, 4},
        // A weight of 0 is never drawn.
        SingleCase{"RANDOM_ARRAY_SELECT", "[0, 0, 5]", 5, 1, 3},
        SingleCase{"RANDOM_ARRAY_SELECT", "[0, 0, 5]", 5, 5, 3},
        SingleCase{"RANDOM_ARRAY_SELECT", "[3, 0, 2]", 5, 4, 3},
        // Sums below 1 give no position and draw nothing.
        SingleCase{"RANDOM_ARRAY_SELECT", "[]", 0, 0, Value()},
        SingleCase{"RANDOM_ARRAY_SELECT", "[0, 0]", 0, 0, Value()},
        SingleCase{"RANDOM_ARRAY_SELECT", "null", 0, 0, Value()},
        // Weights are read up to the first missing position.
        SingleCase{"RANDOM_ARRAY_SELECT", R"({"1": 2, "3": 9})", 2, 2, 1},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS", R"([{"percent": 10}, {"percent": 30}])", 40, 11, 2},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS", R"([{"percent": 10}, {"percent": 30}])", 40, 10, 1},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS", R"([{"percent": 0}, {"percent": 0}])", 0, 0, Value()},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS", "[]", 0, 0, Value()},
        // A record without its weight weighs 0 but keeps its place.
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS", R"([{"id": 1}, {"percent": 4}])", 4, 4, 2},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS_EX", R"([{"p": 1}, {"percent": 50, "p": 2}])", 3, 2, 2},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS_EX", R"([{"percent": 50}])", 0, 0, Value()},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS_EX_A", R"([{"percent": 0}, {"id": 5}, {"percent": 7}])", 7, 1, 3},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS_EX_A", R"([{"percent": 0}, {"id": 5}, {"percent": 7}])", 7, 7, 3},
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS_EX_A", R"([{"id": 5}, {"id": 6}])", 0, 0, Value()},
        // A weight of false is no weight.
        SingleCase{"RANDOM_MAP_ARRAY_SELECT_POS_EX_A", R"([{"percent": false}, {"percent": 2}])", 2, 1, 2}));

TEST_F(DrawTest, BadWeightsAreConfigurationErrors) {
  EXPECT_THROW(call("RANDOM_ARRAY_SELECT", {J("[3, -1, 2]")}), host::ConfigError);
  EXPECT_THROW(call("RANDOM_ARRAY_SELECT", {J(R"([3, "x"])")}), host::ConfigError);
  // A number in place of the list is an error, whereas null above simply gives no position.
  EXPECT_THROW(call("RANDOM_ARRAY_SELECT", {Value(5)}), host::ConfigError);
  EXPECT_THROW(call("RANDOM_MAP_ARRAY_SELECT_POS", {J("[5]")}), host::ConfigError);
  // The weights are valid one by one, but their sum is one more than an int64 holds, so it is
  // refused and not wrapped round.
  EXPECT_THROW(call("RANDOM_ARRAY_SELECT", {J("[9223372036854775807, 1]")}), host::ConfigError);
}

TEST_F(DrawTest, SeveralDrawsZeroWhatTheyDrewAndStopWhenNothingIsLeft) {
  // [5, 0, 3]: r = 6 passes 5 and the 0 and lands on 3; then [5, 0, 0] sums to 5; then nothing.
  Value list = J("[5, 0, 3]");
  // The second range is 5 because the 3 taken first no longer counts: 8 - 3 = 5.
  draws({{1, 8, 6}, {1, 5, 2}});
  // Three are asked for and the list has three positions, but the one of weight 0 cannot be
  // reached, so two come back.
  EXPECT_VALUE(call("RANDOM_ARRAY_SELECT_MORE", {list, 3}), "[3, 1]");
  EXPECT_VALUE(list, "[5, 0, 3]");
  // The other order: 1 first, then [0, 0, 3].
  draws({{1, 8, 5}, {1, 3, 1}});
  EXPECT_VALUE(call("RANDOM_ARRAY_SELECT_MORE", {list, 3}), "[1, 3]");
  // The count is lowered to the length; 0 and below give an empty list without a draw.
  draws({{1, 8, 8}});
  EXPECT_VALUE(call("RANDOM_ARRAY_SELECT_MORE", {list, 1}), "[3]");
  EXPECT_VALUE(call("RANDOM_ARRAY_SELECT_MORE", {list, 0}), "{}");
  EXPECT_VALUE(call("RANDOM_ARRAY_SELECT_MORE", {list, -2}), "{}");
  // The length allows two, yet the weights sum to 0, so the first round already ends the call.
  EXPECT_VALUE(call("RANDOM_ARRAY_SELECT_MORE", {J("[0, 0]"), 2}), "{}");
  EXPECT_VALUE(call("RANDOM_ARRAY_SELECT_MORE", {J("[]"), 2}), "{}");
}

// The count of 5 is lowered to the three records. The ids here equal the positions; the second
// list has no ids and shows that positions are what comes back.
TEST_F(DrawTest, RandomInMapLeavesTheCallersRecordsAlone) {
  Value recs = J(R"([{"id": 1, "percent": 2}, {"id": 2, "percent": 3}, {"id": 3, "percent": 5}])");
  std::string before = host::to_json(recs);
  // r = 3 of 10 lands on 2; then weights 2, 0, 5: r = 7 lands on 3; then 2, 0, 0: r = 1 on 1.
  draws({{1, 10, 3}, {1, 7, 7}, {1, 2, 1}});
  EXPECT_VALUE(call("RANDOM_IN_MAP", {recs, 5}), "[2, 3, 1]");
  EXPECT_EQ(host::to_json(recs), before);
  // Over p; a record without p is never drawn.
  Value ex = J(R"([{"p": 4}, {"percent": 9}, {"p": 1}])");
  // The p weights are 4, 0, 1. A draw of 5 lands on position 3, then 4 of the remaining 4 lands on
  // position 1, and a third round has no weight left.
  draws({{1, 5, 5}, {1, 4, 4}});
  EXPECT_VALUE(call("RANDOM_IN_MAP_EX", {ex, 3}), "[3, 1]");
  EXPECT_VALUE(ex, R"([{"p": 4}, {"percent": 9}, {"p": 1}])");
}

// The range stays 1 to 5 throughout, so a repeated number costs another draw: the second 3 and the
// second 1 are thrown away, and five numbers take seven draws.
TEST_F(DrawTest, GetNRandomRedrawsRepeats) {
  draws({{1, 5, 3}, {1, 5, 3}, {1, 5, 1}, {1, 5, 5}, {1, 5, 1}, {1, 5, 2}, {1, 5, 4}});
  EXPECT_VALUE(call("GET_N_RANDOM", {5, 5}), "[3, 1, 5, 2, 4]");
  // Four distinct numbers cannot come from 1 to 3; nil is returned up front, where redrawing would
  // go on without end.
  EXPECT_TRUE(call("GET_N_RANDOM", {3, 4}).is_nil());
  EXPECT_VALUE(call("GET_N_RANDOM", {3, 0}), "{}");
  EXPECT_VALUE(call("GET_N_RANDOM", {0, 0}), "{}");
}

TEST_F(DrawTest, GetMNRandomNeedsOneMoreNumberThanAsked) {
  // The range 1 to 3 holds exactly three numbers, and asking for all three already gives nil;
  // below, 1 to 4 is enough for three.
  EXPECT_TRUE(call("GET_M_N_RANDOM", {1, 3, 3}).is_nil());
  EXPECT_TRUE(call("GET_M_N_RANDOM", {5, 4, 0}).is_nil());
  draws({{1, 4, 4}, {1, 4, 4}, {1, 4, 2}, {1, 4, 1}});
  EXPECT_VALUE(call("GET_M_N_RANDOM", {1, 4, 3}), "[4, 2, 1]");
  draws({{-3, 2, -3}});
  EXPECT_VALUE(call("GET_M_N_RANDOM", {-3, 2, 1}), "[-3]");
  EXPECT_VALUE(call("GET_M_N_RANDOM", {7, 7, 0}), "{}");
  // The widest range does not overflow.
  EXPECT_TRUE(call("GET_M_N_RANDOM", {INT64_MIN, INT64_MAX, 0}).is_table());
}

TEST_F(DrawTest, RandomNRedoTakesDistinctPositions) {
  Value list = J(R"(["a", "b", "c"])");
  // The range shrinks by one per draw because r counts among the elements still left: after b
  // goes, 2 of [a, c] is c.
  draws({{1, 3, 2}, {1, 2, 2}, {1, 1, 1}});
  EXPECT_VALUE(call("RANDOM_N_REDO", {list, 3}), R"(["b", "c", "a"])");
  EXPECT_VALUE(list, R"(["a", "b", "c"])");
  // Equal elements at distinct positions are both taken.
  draws({{1, 2, 1}, {1, 1, 1}});
  EXPECT_VALUE(call("RANDOM_N_REDO", {J(R"(["x", "x"])"), 2}), R"(["x", "x"])");
  EXPECT_TRUE(call("RANDOM_N_REDO", {list, 4}).is_nil());
  EXPECT_TRUE(call("RANDOM_N_REDO", {list, Value()}).is_nil());
  EXPECT_TRUE(call("RANDOM_N_REDO", {Value(), 1}).is_nil());
  // A count or a list of false is treated like a missing one, while the counts 0 and -1 below give
  // an empty list.
  EXPECT_TRUE(call("RANDOM_N_REDO", {list, false}).is_nil());
  EXPECT_TRUE(call("RANDOM_N_REDO", {false, 1}).is_nil());
  EXPECT_VALUE(call("RANDOM_N_REDO", {list, 0}), "{}");
  EXPECT_VALUE(call("RANDOM_N_REDO", {list, -1}), "{}");
  // Map entries count in sizeof but are not list positions: nothing rather than a draw from 1 to 0.
  EXPECT_TRUE(call("RANDOM_N_REDO", {J(R"({"x": 1, "y": 2})"), 1}).is_nil());
  // The size is 2 but position 2 is missing, so two list positions cannot be taken.
  EXPECT_TRUE(call("RANDOM_N_REDO", {J(R"({"1": "a", "5": "e"})"), 2}).is_nil());
  EXPECT_TRUE(call("RANDOM_N_REDO", {Value("abc"), 2}).is_nil());
}

TEST_F(DrawTest, GetNRandomInMapGivesTheListItselfWhenAskedForTooMany) {
  Value list = J(R"(["a", "b", "c"])");
  Value same = call("GET_N_RANDOM_IN_MAP", {list, 5});
  // The same table comes back, not a copy, so writing to the result would also change the caller's
  // list.
  EXPECT_EQ(same.table_ptr(), list.table_ptr());
  EXPECT_VALUE(call("GET_N_RANDOM_IN_MAP", {list, 0}), "{}");
  draws({{1, 3, 3}, {1, 2, 1}});
  EXPECT_VALUE(call("GET_N_RANDOM_IN_MAP", {list, 2}), R"(["c", "a"])");
  EXPECT_VALUE(list, R"(["a", "b", "c"])");
  // Asking for exactly the length still draws; the list itself is handed back for a count above
  // it.
  draws({{1, 3, 2}, {1, 2, 2}, {1, 1, 1}});
  EXPECT_VALUE(call("GET_N_RANDOM_IN_MAP", {list, 3}), R"(["b", "c", "a"])");
  EXPECT_TRUE(call("GET_N_RANDOM_IN_MAP", {Value(), 1}).is_nil());
}

// The count of 10001 is below the length of 10002, so the shortcut for too many does not apply and
// the limit on draws is what ends the call.
TEST_F(DrawTest, GetNRandomInMapStopsAtTenThousandDraws) {
  auto list = host::Table::make();
  for (int64 i = 1; i <= 10002; ++i) list->push(Value(i));
  std::vector<Draw> d;
  // Taking the first remaining element each time gives 1, 2, 3 and so on, with the range going
  // from 10002 down to 3.
  for (int64 k = 0; k < 10000; ++k) d.push_back({1, 10002 - k, 1});
  draws(d);
  Value got = call("GET_N_RANDOM_IN_MAP", {Value(list), 10001});
  // An assertion that stops the test, since the next lines go through the table pointer.
  ASSERT_TRUE(got.is_table());
  EXPECT_EQ(got.table_ptr()->len(), 10000);
  EXPECT_EQ(got.get(int64(10000)), Value(10000));
}

TEST_F(DrawTest, GetNBigRandomAllNumbersInOnePass) {
  // Start at 4; every draw is at most need, so 4..10 then 1..3 are chosen and the pass ends.
  std::vector<Draw> d = {{1, 10, 4}};
  // Ten draws of 10 are all accepted, so the limit stays at the full need and is not lowered as
  // numbers are chosen.
  for (int k = 0; k < 10; ++k) d.push_back({1, 10, 10});
  // Shuffle: j swaps with position 1 each time, which rotates [4..10, 1..3] to [3, 4..10, 1, 2].
  for (int k = 0; k < 10; ++k) d.push_back({1, 10, 1});
  draws(d);
  EXPECT_VALUE(call("GET_N_BIG_RANDOM", {10, 10}), "[3, 4, 5, 6, 7, 8, 9, 10, 1, 2]");
}

// The 3 drawn for number 5 is accepted although one number is already chosen: the limit is still
// 3. The second pass takes 4 without a draw of its own, only its start being drawn.
TEST_F(DrawTest, GetNBigRandomFillsFromASecondStart) {
  // First pass from 2: 2 (5 > 3), 3 (1: chosen), 4 (4 > 3), 5 (3: chosen), 1 (5 > 3). Second pass
  // from 4 takes 4. Shuffle of [3, 5, 4]: j=1 with 3 -> [4, 5, 3]; j=2 with 2; j=3 with 1 -> [3, 5, 4].
  draws({{1, 5, 2}, {1, 5, 5}, {1, 5, 1}, {1, 5, 4}, {1, 5, 3}, {1, 5, 5}, {1, 5, 4}, {1, 3, 3}, {1, 3, 2}, {1, 3, 1}});
  EXPECT_VALUE(call("GET_N_BIG_RANDOM", {5, 3}), "[3, 5, 4]");
}

TEST_F(DrawTest, GetNBigRandomEdges) {
  EXPECT_VALUE(call("GET_N_BIG_RANDOM", {10, 0}), "{}");
  EXPECT_VALUE(call("GET_N_BIG_RANDOM", {10, -3}), "{}");
  EXPECT_VALUE(call("GET_N_BIG_RANDOM", {0, 3}), "{}");
  EXPECT_VALUE(call("GET_N_BIG_RANDOM", {-5, 3}), "{}");
  // need above all_num: the first pass takes all three, the second pass starts and finds none left.
  draws({{1, 3, 1}, {1, 3, 3}, {1, 3, 3}, {1, 3, 3}, {1, 3, 2}, {1, 3, 1}, {1, 3, 1}, {1, 3, 1}});
  // Five are asked for, but the result stops at the three numbers that exist. Swapping [1, 2, 3]
  // with position 1 in turn gives [3, 1, 2].
  EXPECT_VALUE(call("GET_N_BIG_RANDOM", {3, 5}), "[3, 1, 2]");
}

TEST_F(DrawTest, SelectNumMaxKeepsAPoolOfN) {
  Value pool = J("[]");
  // Goes through host::call to see both results, the flag and the pool. The arguments are the
  // pool, the candidate's number counted from 1, the candidate and the pool size of 2.
  auto step = [&](int64 i, const char* info) { return host::call("SELECT_NUM_MAX", {pool, i, info, 2}); };
  host::Values r = step(1, "x");
  EXPECT_EQ(r[0], Value(true));
  EXPECT_EQ(r[1].table_ptr(), pool.table_ptr());
  step(2, "y");
  EXPECT_VALUE(pool, R"(["x", "y"])");
  // Candidate 3 draws from 1 to 3 and gets in on a draw of at most 2, a chance of 2 in 3; a 3
  // turns it away.
  draws({{1, 3, 3}});
  r = step(3, "z");
  EXPECT_EQ(r[0], Value(false));
  EXPECT_VALUE(pool, R"(["x", "y"])");
  // The first draw lets the candidate in, the second picks the place it overwrites: position 1, so
  // x gives way to z.
  draws({{1, 3, 2}, {1, 2, 1}});
  r = step(3, "z");
  EXPECT_EQ(r[0], Value(true));
  EXPECT_VALUE(pool, R"(["z", "y"])");
  EXPECT_THROW(step(0, "w"), host::ConfigError);
  EXPECT_VALUE(pool, R"(["z", "y"])");
}

// A rank and the inclusive window lo to hi its opponents are drawn from.
struct RankCase {
  int64 rank, lo, hi;
};

class DefenseRank : public DrawTest, public ::testing::WithParamInterface<RankCase> {};

TEST_P(DefenseRank, ThreeDistinctRanksFromTheWindow) {
  const RankCase& c = GetParam();
  // The third draw repeats the first and must be thrown away. For rank 9 the draws 8, 4, 8, 5 give
  // [8, 4, 5].
  draws({{c.lo, c.hi, c.hi}, {c.lo, c.hi, c.lo}, {c.lo, c.hi, c.hi}, {c.lo, c.hi, c.lo + 1}});
  Value got = call("EDS_RANK_GET_DEFENSE_RANK", {c.rank});
  EXPECT_VALUE(
      got, ("[" + std::to_string(c.hi) + ", " + std::to_string(c.lo) + ", " + std::to_string(c.lo + 1) + "]").c_str());
}

// The ranks sit on both sides of each change of window: 30 reaches back 5 to 1 places, 31 already
// 16 to 8. Rank 0 and below get 8801 to 9701, which is 10001 less 1200 and less 300, the same
// distances as for 5001.
INSTANTIATE_TEST_SUITE_P(Windows, DefenseRank,
                         ::testing::Values(RankCase{9, 4, 8}, RankCase{30, 25, 29}, RankCase{31, 15, 23},
                                           RankCase{200, 184, 192}, RankCase{201, 101, 161}, RankCase{500, 400, 460},
                                           RankCase{501, 261, 421}, RankCase{1000, 760, 920}, RankCase{1001, 451, 851},
                                           RankCase{2000, 1450, 1850}, RankCase{2001, 1001, 1801},
                                           RankCase{5000, 4000, 4800}, RankCase{5001, 3801, 4701},
                                           RankCase{0, 8801, 9701}, RankCase{-7, 8801, 9701}));

// No draws are queued here. From rank 4 the answer is the three ranks directly in front, as 6
// gives 3, 4, 5; ranks 1 to 3 have too few in front and get the first three, their own included.
TEST_F(DrawTest, DefenseRankFixedForTheTopEight) {
  EXPECT_VALUE(call("EDS_RANK_GET_DEFENSE_RANK", {1}), "[1, 2, 3]");
  EXPECT_VALUE(call("EDS_RANK_GET_DEFENSE_RANK", {2}), "[1, 2, 3]");
  EXPECT_VALUE(call("EDS_RANK_GET_DEFENSE_RANK", {3}), "[1, 2, 3]");
  EXPECT_VALUE(call("EDS_RANK_GET_DEFENSE_RANK", {4}), "[1, 2, 3]");
  EXPECT_VALUE(call("EDS_RANK_GET_DEFENSE_RANK", {6}), "[3, 4, 5]");
  EXPECT_VALUE(call("EDS_RANK_GET_DEFENSE_RANK", {8}), "[5, 6, 7]");
}

}  // namespace
