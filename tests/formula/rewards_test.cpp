// Reward conversion and the summon simulator on the reference reward services, every draw scripted.
// The reference summon service draws r from 1 to the sum of the weights (a record's `percent`) and
// takes the first position whose running sum reaches r.
#include <string>
#include <vector>

#include "host/reference/reward_reference.h"
#include "support/scripted_draws.h"

namespace {

using host::int64;
using host::Value;
using test_support::J;
using test_support::same_value;

class RewardTest : public test_support::DrawTest {
 protected:
  RewardTest() : reward(host) {
    reward.install(host.context());
    reward.runes =
        J(R"({"5": {"1": [501, 502, 503], "2": [520, 521]}, "4": {"2": [401]}, "3": {"3": []}})").table_ref();
  }
  // The ConfigError text of a call, or "" when it did not fail.
  std::string error_of(const char* fn, const host::Values& args) {
    try {
      call(fn, args);
    } catch (const host::ConfigError& e) {
      return e.what();
    }
    return "";
  }
  std::vector<Value> rune_asks() {
    std::vector<Value> out;
    for (const Value& c : ops("get_apo_star_suit_runes"))
      out.push_back(Value(host::Table::list({c.get("star"_k), c.get("suit"_k)})));
    return out;
  }

  host::reference::RefReward reward;
};

// ---- CALC_BONUS_ARG ----

// Weights: counts 2 (30) and 0 (70); entries star 5 suit 1 (10) and star 4 suit 2 (30).
constexpr const char* kBonus = R"({"gold": 100, "rune_sort_list": [9],
    "num_per_list": [{"n": 2, "p": 30}, {"n": 0, "p": 70}],
    "rune_per_list": [{"star": 5, "suit": 1, "p": 10}, {"star": 4, "suit": 2, "p": 30}],
    "eds_tic_per": 40, "eds_tic": {"num": 3}})";

TEST_F(RewardTest, FirstConverterDrawsTheCountThenEachRuneAndTheTicket) {
  Value arg = J(kBonus);
  const std::string before = host::to_json(arg);
  // Count: 25 <= 30, the first entry, 2 runes. Rune 1: 11 > 10, 11 - 10 = 1 <= 30, star 4 suit 2, the
  // only rune 401. Rune 2: 10 <= 10, star 5 suit 1, the third of three, 503. Ticket: 40 <= 40, kept.
  draws({{1, 100, 25}, {1, 40, 11}, {1, 1, 1}, {1, 40, 10}, {1, 3, 3}, {1, 100, 40}});
  Value got = call("CALC_BONUS_ARG", {arg});
  EXPECT_VALUE(got, R"({"gold": 100, "rune_sort_list": [401, 503], "eds_tic": {"num": 3}})");
  EXPECT_VALUE(Value(host::Table::list({rune_asks()[0], rune_asks()[1]})), "[[4, 2], [5, 1]]");
  EXPECT_EQ(host::to_json(arg), before);
  // The ticket is a copy: changing it leaves the configuration alone.
  got.get("eds_tic"_k).table().set("num"_k, Value(99));
  EXPECT_EQ(host::to_json(arg), before);
}

TEST_F(RewardTest, FirstConverterRefusesACountThatIsNotAbove0) {
  struct Case {
    const char* num_per_list;
    std::vector<Draw> draws;
  };
  const Case cases[] = {
      {R"([{"n": 2, "p": 30}, {"n": 0, "p": 70}])", {{1, 100, 31}}},  // the count 0 is drawn
      {R"([{"p": 5}])", {{1, 5, 5}}},                                 // the drawn entry has no count
      {R"([{"n": -1, "p": 5}])", {{1, 5, 1}}},
      {R"([{"n": 3, "p": 0}])", {}},  // nothing can be drawn
  };
  for (const Case& c : cases) {
    Value arg = J(kBonus);
    arg.table().set("num_per_list"_k, J(c.num_per_list));
    const std::string before = host::to_json(arg);
    draws(c.draws);
    EXPECT_EQ(error_of("CALC_BONUS_ARG", {arg}), "配置有误1") << c.num_per_list;
    EXPECT_EQ(host::to_json(arg), before);
  }
}

TEST_F(RewardTest, RuneEntriesWithoutSuitsOrRunesGiveNothingAndAnEmptyResultFails) {
  // Two repetitions: an entry without a suit, then star 3 suit 3, for which there are no runes.
  Value arg = J(R"({"num_per_list": [{"n": 2, "p": 1}],
      "rune_per_list": [{"star": 5, "p": 1}, {"star": 3, "suit": 3, "p": 1}]})");
  draws({{1, 1, 1}, {1, 2, 1}, {1, 2, 2}});
  EXPECT_EQ(error_of("CALC_BONUS_ARG", {arg}), "配置有误2");
  EXPECT_VALUE(Value(host::Table::list({rune_asks()[0]})), "[[3, 3]]");
}

TEST_F(RewardTest, WithoutBothRandomPartsTheRewardIsAFullCopy) {
  const char* configs[] = {
      R"({"num_per_list": [{"n": 1, "p": 1}], "items": [{"id": 1, "n": [2, 3]}]})",
      R"({"rune_per_list": [{"star": 5, "suit": 1, "p": 1}], "items": [{"id": 1, "n": [2, 3]}]})",
      R"({"eds_tic": {"num": 1}, "items": [{"id": 1, "n": [2, 3]}]})",
  };
  for (const char* fn : {"CALC_BONUS_ARG", "CALC_BONUS_ARG_EX", "CALC_BONUS_ARG_EX2"}) {
    for (const char* cfg : configs) {
      Value arg = J(cfg);
      Value got = call(fn, {arg});
      EXPECT_VALUE(got, cfg);
      EXPECT_FALSE(got.same(arg));
      got.get("items"_k).get(1).get("n"_k).table().set(1, Value(7));
      EXPECT_VALUE(arg, cfg);
    }
  }
  EXPECT_TRUE(ops("get_apo_star_suit_runes").empty());
}

TEST_F(RewardTest, TheTicketIsKeptWhenTheDrawIsAtMostItsChance) {
  struct Case {
    const char* fn;
    int64 per;
    int64 draw;
    bool kept;
  };
  const Case cases[] = {
      {"CALC_BONUS_ARG", 100, 100, true},    {"CALC_BONUS_ARG", 0, 1, false},    {"CALC_BONUS_ARG", 30, 31, false},
      {"CALC_BONUS_ARG_EX", 100, 100, true}, {"CALC_BONUS_ARG_EX", 0, 1, false}, {"CALC_BONUS_ARG_EX", 30, 30, true},
  };
  for (const Case& c : cases) {
    Value arg = J(R"({"gold": 1, "eds_tic": {"num": 2}})");
    arg.table().set("eds_tic_per"_k, Value(c.per));
    draws({{1, 100, c.draw}});
    Value got = call(c.fn, {arg});
    EXPECT_VALUE(got, c.kept ? R"({"gold": 1, "eds_tic": {"num": 2}})" : R"({"gold": 1})") << c.fn << " " << c.per;
  }
  // The third converter leaves the ticket part alone and draws nothing for it.
  Value got = call("CALC_BONUS_ARG_EX2", {J(R"({"eds_tic_per": 0, "eds_tic": {"num": 2}})")});
  EXPECT_VALUE(got, R"({"eds_tic_per": 0, "eds_tic": {"num": 2}})");
}

// ---- CALC_BONUS_ARG_EX ----

// Group 1: chances 1000 and 5000 for counts 3 and 1; group 2: one chance of 6000 for 2 runes.
constexpr const char* kGroups = R"({
    "num_per_list": [{"p_list": [1000, 5000], "n_list": [3, 1]}, {"p_list": [6000], "n_list": [2]}],
    "rune_per_list": [[{"star": 5, "suit": 1, "p": 1}],
                      [{"star": 4, "suit": 2, "p": 1}, {"star": 3, "suit": 3, "p": 1}]]})";

TEST_F(RewardTest, SecondConverterDrawsACountPerGroup) {
  struct Case {
    std::vector<Draw> draws;
    const char* want;  // the rune list, or null for the error
  };
  const Case cases[] = {
      // 6000 reaches 1000 + 5000: one rune of group 1 (502); 6001 is past group 2's 6000: none.
      {{{1, 10000, 6000}, {1, 1, 1}, {1, 3, 2}, {1, 10000, 6001}}, "[502]"},
      // 1000: three runes of group 1; 6000 reaches group 2's 6000: star 3 suit 3 (no runes), then 401.
      {{{1, 10000, 1000},
        {1, 1, 1},
        {1, 3, 1},
        {1, 1, 1},
        {1, 3, 1},
        {1, 1, 1},
        {1, 3, 3},
        {1, 10000, 6000},
        {1, 2, 2},
        {1, 2, 1},
        {1, 1, 1}},
       "[501, 501, 503, 401]"},
      // Both groups past their chances.
      {{{1, 10000, 6001}, {1, 10000, 10000}}, nullptr},
  };
  for (const Case& c : cases) {
    Value arg = J(kGroups);
    const std::string before = host::to_json(arg);
    draws(c.draws);
    if (c.want) {
      Value got = call("CALC_BONUS_ARG_EX", {arg});
      EXPECT_VALUE(got.get("rune_sort_list"_k), c.want);
      EXPECT_EQ(got.table().size(), 1u) << host::to_json(got);
    } else {
      EXPECT_EQ(error_of("CALC_BONUS_ARG_EX", {arg}), "配置有误2");
    }
    EXPECT_EQ(host::to_json(arg), before);
  }
}

TEST_F(RewardTest, AGroupWithoutACountOrRuneListAtItsPositionGivesNoRunes) {
  // Group 1 draws position 2, which has no count; group 2 draws 1 rune but has no rune list; group 3
  // gives the one rune.
  Value arg = J(R"({
      "num_per_list": [{"p_list": [10, 10], "n_list": [1]}, {"p_list": [10000], "n_list": [1]},
                       {"p_list": [10000], "n_list": [1]}],
      "rune_per_list": {"1": [{"star": 4, "suit": 2, "p": 1}], "3": [{"star": 4, "suit": 2, "p": 1}]}})");
  draws({{1, 10000, 20}, {1, 10000, 1}, {1, 10000, 1}, {1, 1, 1}, {1, 1, 1}});
  EXPECT_VALUE(call("CALC_BONUS_ARG_EX", {arg}), R"({"rune_sort_list": [401]})");
}

// ---- CALC_BONUS_ARG_EX2 ----

TEST_F(RewardTest, ThirdConverterDrawsSuitsByWeightAndDropsItems) {
  Value arg = J(R"({"num_per_list": [{"p_list": [10000], "n_list": [2]}],
      "rune_per_list": [{"star": 5, "p_list": [1, 3], "suit_list": [1, 2]}],
      "item_list": [{"id": 1, "n": 1}],
      "item_drop_list": [{"id": 7001, "p": 2500, "n": 3}, {"id": 7002, "p": 10000}, {"id": 7003, "p": 0}],
      "eds_tic_per": 50, "eds_tic": {"num": 1}})");
  const std::string before = host::to_json(arg);
  // Count 2. Rune 1: 2 > 1, 2 - 1 = 1 <= 3, suit 2, the second of two, 521. Rune 2: suit 1, 501.
  // Drops: 2501 > 2500 no; 10000 <= 10000 yes, amount 1; 1 > 0 no.
  draws({{1, 10000, 10000},
         {1, 4, 2},
         {1, 2, 2},
         {1, 4, 1},
         {1, 3, 1},
         {1, 10000, 2501},
         {1, 10000, 10000},
         {1, 10000, 1}});
  EXPECT_VALUE(call("CALC_BONUS_ARG_EX2", {arg}), R"({"rune_sort_list": [521, 501],
      "item_list": [{"id": 7002, "n": 1}], "eds_tic_per": 50, "eds_tic": {"num": 1}})");
  EXPECT_VALUE(Value(host::Table::list({rune_asks()[0], rune_asks()[1]})), "[[5, 2], [5, 1]]");
  EXPECT_EQ(host::to_json(arg), before);
}

TEST_F(RewardTest, NoDropKeepsTheItemListAndDropsKeepListOrder) {
  Value arg = J(R"({"item_list": [{"id": 1, "n": 1}],
      "item_drop_list": [{"id": 7001, "p": 2500, "n": 3}, {"id": 7002, "p": 100}]})");
  draws({{1, 10000, 2501}, {1, 10000, 101}});
  EXPECT_VALUE(call("CALC_BONUS_ARG_EX2", {arg}), R"({"item_list": [{"id": 1, "n": 1}]})");
  draws({{1, 10000, 2500}, {1, 10000, 100}});
  EXPECT_VALUE(call("CALC_BONUS_ARG_EX2", {arg}), R"({"item_list": [{"id": 7001, "n": 3}, {"id": 7002, "n": 1}]})");
}

TEST_F(RewardTest, ThirdConverterFailsWithItsOwnTextWhenNoRuneCame) {
  // A suit drawn with no star in the group, then a group whose count is past its chances.
  Value arg = J(R"({"num_per_list": [{"p_list": [10000], "n_list": [1]}, {"p_list": [1], "n_list": [1]}],
      "rune_per_list": [{"p_list": [1], "suit_list": [1]}, {"star": 5, "p_list": [1], "suit_list": [1]}],
      "item_drop_list": [{"id": 1, "p": 10000}]})");
  draws({{1, 10000, 1}, {1, 1, 1}, {1, 10000, 2}});
  EXPECT_EQ(error_of("CALC_BONUS_ARG_EX2", {arg}), "配置有误3");
}

TEST_F(RewardTest, HeroChipsByStar) {
  const std::pair<Value, int64> cases[] = {{Value(0), 12},   {Value(1), 12},  {Value(2), 20}, {Value(3), 30},
                                           {Value(4), 30},   {Value(5), 30},  {Value(6), 12}, {Value(), 12},
                                           {Value(2.0), 20}, {Value("2"), 12}};
  for (const auto& [star, chips] : cases)
    EXPECT_EQ(call("GET_HERO_TO_CHIP_AMOUNT", {star}), Value(chips)) << host::to_json(star);
}

TEST_F(RewardTest, ConvertersRefuseARewardThatIsNotARecord) {
  for (const char* fn : {"CALC_BONUS_ARG", "CALC_BONUS_ARG_EX", "CALC_BONUS_ARG_EX2"}) {
    EXPECT_NE(error_of(fn, {Value()}), "");
    EXPECT_NE(error_of(fn, {Value(3)}), "");
  }
  // A group that is not a record is refused, not read as empty.
  EXPECT_NE(error_of("CALC_BONUS_ARG_EX", {J(R"({"num_per_list": [5], "rune_per_list": [[]]})")}), "");
}

// ---- The summon simulator ----

// Qualities ITEM, SR, SSR, SSSR with weights 10, 20, 30, 40 (running sums 10, 30, 60, 100); one
// item; pools of one or two heroes, whole-hero chances 5000, 2000 and 1000, one star each, 10 chips.
constexpr const char* kCall = R"({
    "quality_percent": [10, 20, 30, 40], "quality_field": ["ITEM", "SR", "SSR", "SSSR"],
    "bz_pos_percent": [], "bz_quality": [],
    "item_bonus_percent": [{"item_id": 5001, "amount": 2, "percent": 1}],
    "hero_bonus_percent": {"SR": [{"hero_id": 12004, "percent": 1}],
                           "SSR": [{"hero_id": 13001, "percent": 1}, {"hero_id": 13005, "percent": 1}],
                           "SSSR": [{"hero_id": 14002, "percent": 1}]},
    "hero_percent": {"SR": 5000, "SSR": 2000, "SSSR": 1000},
    "hero_star_percent": {"SR": [{"star": 2, "percent": 1}], "SSR": [{"star": 4, "percent": 1}],
                          "SSSR": [{"star": 5, "percent": 1}]},
    "hero_chip_percent": {"SR": [{"amount": 10, "percent": 1}], "SSR": [{"amount": 10, "percent": 1}],
                          "SSSR": [{"amount": 10, "percent": 1}]}})";

class SimulatorTest : public RewardTest {
 protected:
  SimulatorTest() {
    host.context().LAB_TEST = true;
    reward.configs->set(1, J(kCall));
    host.set_class(12004, J(R"({"quality": 2, "hero_item_id": 22004})"));
    host.set_class(13001, J(R"({"quality": 3, "hero_item_id": 23001})"));
    host.set_class(13005, J(R"({"quality": 3, "hero_item_id": 23005})"));
    host.set_class(14002, J(R"({"quality": 4, "hero_item_id": 24002})"));
  }
  // user_amount, run_number, run_number_ex, call_amount, call_id, all_res, timer, is_load_call
  void simulate(Value users, Value runs, Value runs_ex, Value amount, Value id, Value all_res, Value timer = Value(),
                Value load = Value()) {
    call("SPACETIME_CALL_SIMULATOR", {users, runs, runs_ex, amount, id, all_res, timer, load});
  }
  static std::vector<std::string> report(int64 total, int64 sr, const char* sr_rate, int64 ssr, const char* ssr_rate,
                                         int64 sr_all, const char* sr_all_rate, int64 ssr_all,
                                         const char* ssr_all_rate) {
    auto n = [](int64 x) { return std::to_string(x); };
    return {"模拟召唤结束\n",
            "本次运行抽奖次数总和: " + n(total) + "\n",
            "本次运行中'SR英雄'次数总和: " + n(sr) + "\n",
            "本次运行中'SR英雄'概率: " + std::string(sr_rate) + "%\n",
            "本次运行中'SSR英雄'次数总和: " + n(ssr) + "\n",
            "本次运行中'SSR英雄'概率: " + std::string(ssr_rate) + "%\n",
            "本次运行中'SR英雄+碎片'次数总和: " + n(sr_all) + "\n",
            "本次运行中'SR英雄+碎片'概率: " + std::string(sr_all_rate) + "%\n",
            "本次运行中'SSR英雄+碎片'次数总和: " + n(ssr_all) + "\n",
            "本次运行中'SSR英雄+碎片'概率: " + std::string(ssr_all_rate) + "%\n"};
  }
  // Ten pulls drawn as items: the quality draw (1..10 is position 1) and the item record.
  static void items(std::vector<Draw>& d, int n) {
    for (int i = 0; i < n; ++i) {
      d.push_back({1, 100, 1 + i});
      d.push_back({1, 1, 1});
    }
  }
};

TEST_F(SimulatorTest, RefusalsTraceTheirLineAndDoNothingElse) {
  struct Case {
    bool lab;
    Value runs, amount, id;
    const char* line;
  };
  const Case cases[] = {
      {false, 1, 1, 1, "当前不是测试环境不能使用\n"},    {true, 0, 1, 1, "没有运行次数不执行\n"},
      {true, -2, 10, 1, "没有运行次数不执行\n"},         {true, Value(), 10, 1, "没有运行次数不执行\n"},
      {true, 1, 5, 1, "call_amount:5 不符合召唤规则\n"}, {true, 1, Value(), 1, "call_amount:null 不符合召唤规则\n"},
  };
  for (const Case& c : cases) {
    host.host_calls.clear();
    host.traces.clear();
    host.context().LAB_TEST = c.lab;
    Value state = J("{}");
    simulate(2, c.runs, 1, c.amount, c.id, state, Value(), true);
    EXPECT_EQ(host.traces, std::vector<std::string>{c.line});
    EXPECT_EQ(host.host_calls.size(), 1u);  // the trace alone: no reload, no timer
    EXPECT_VALUE(state, "{}");
  }
  // No call record: the reload asked for still comes first.
  host.host_calls.clear();
  host.traces.clear();
  host.context().LAB_TEST = true;
  Value state = J("{}");
  simulate(2, 3, 3, 10, 9, state, Value(), true);
  EXPECT_EQ(host.traces, std::vector<std::string>{"call_id=9  获取不到配置\n"});
  EXPECT_EQ(ops("load_call").size(), 1u);
  EXPECT_TRUE(ops("set_timer").empty());
  EXPECT_VALUE(state, "{}");
}

TEST_F(SimulatorTest, ASingleRunReportsAfterItsBatchAndSetsNoTimer) {
  Value state = J("{}");
  // 70 is past 60: SSSR, hero 14002 (quality 4); 1000 <= 1000: whole, star 5, not held.
  draws({{1, 100, 70}, {1, 1, 1}, {1, 10000, 1000}, {1, 1, 1}});
  simulate(1, 1, 1, 1, 1, state);
  EXPECT_VALUE(state, R"([{"hero_amount": [[11010], [12011, 12004], [13001], [14002]],
      "all_call": [{"quality": "SSSR", "hero_id": 14002, "star": 5}]}])");
  EXPECT_EQ(host.traces, report(1, 0, "0.0", 1, "100.0", 0, "0.0", 1, "100.0"));
  EXPECT_TRUE(ops("set_timer").empty());
  EXPECT_TRUE(reward.timers.empty());
}

TEST_F(SimulatorTest, TenPullsWithAGuaranteeOverTwoBatchesOnTheTimer) {
  Value cfg = reward.configs->get(1);
  cfg.table().set("bz_pos_percent"_k, J("[0, 0, 1, 0, 0, 0, 0, 0, 0, 0]"));
  cfg.table().set("bz_quality"_k, J(R"(["SR", "SR", "SSR", "SR", "SR", "SR", "SR", "SR", "SR", "SR"])"));
  Value state = J("{}");
  std::vector<Draw> d = {{1, 1, 1}};  // the guaranteed position: 3, quality SSR
  items(d, 1);                        // 1: an item
  // 2: 11 is SR, hero 12004, held from the start; 5001 > 5000: chips of 22004.
  d.insert(d.end(), {{1, 100, 11}, {1, 1, 1}, {1, 10000, 5001}, {1, 1, 1}});
  // 3 (guaranteed): 99 would be SSSR; SSR instead, hero 13001 (held), no chance drawn, whole: chips by
  // star 4.
  d.insert(d.end(), {{1, 100, 99}, {1, 2, 1}, {1, 1, 1}});
  // 4: 31 is SSR, hero 13005; 2000 <= 2000: whole, star 4, new.
  d.insert(d.end(), {{1, 100, 31}, {1, 2, 2}, {1, 10000, 2000}, {1, 1, 1}});
  // 5: 60 is SSR, 13005 again, now held: its chips.
  d.insert(d.end(), {{1, 100, 60}, {1, 2, 2}, {1, 10000, 1}, {1, 1, 1}});
  // 6: 61 is SSSR, hero 14002; 1001 > 1000: chips of 24002.
  d.insert(d.end(), {{1, 100, 61}, {1, 1, 1}, {1, 10000, 1001}, {1, 1, 1}});
  items(d, 4);  // 7 to 10
  draws(d);
  simulate(1, 2, 2, 10, 1, state, Value(), true);

  const char* first = R"([{"quality": "ITEM", "item_id": 5001, "amount": 2},
      {"quality": "SR", "item_id": 22004, "amount": 10},
      {"quality": "SSR", "hero_id": 13001, "star": 4, "amount": 30},
      {"quality": "SSR", "hero_id": 13005, "star": 4},
      {"quality": "SSR", "hero_id": 13005, "star": 4, "amount": 30},
      {"quality": "SSSR", "item_id": 24002, "amount": 10},
      {"quality": "ITEM", "item_id": 5001, "amount": 2}, {"quality": "ITEM", "item_id": 5001, "amount": 2},
      {"quality": "ITEM", "item_id": 5001, "amount": 2}, {"quality": "ITEM", "item_id": 5001, "amount": 2}])";
  EXPECT_VALUE(state.get(1).get("all_call"_k), first);
  EXPECT_VALUE(state.get(1).get("hero_amount"_k), "[[11010], [12011, 12004], [13001, 13005], []]");
  EXPECT_TRUE(host.traces.empty());
  ASSERT_EQ(reward.timers.size(), 1u);
  EXPECT_EQ(reward.timers[0].delay_ms, 5000);
  EXPECT_EQ(reward.timers[0].rule, "SPACETIME_CALL_SIMULATOR_TIMER_CALLBACK");
  Value next = reward.timers[0].arg;
  EXPECT_TRUE(next.get("all_res"_k).same(state));
  next.table().remove("all_res"_k);
  EXPECT_VALUE(next, R"({"user_amount": 1, "run_number": 1, "run_number_ex": 2, "call_amount": 10, "call_id": 1})");
  next.table().set("all_res"_k, state);

  // Batch 2, from the timer: the same guaranteed position, 13005 now held there.
  d = {{1, 1, 1}};
  items(d, 2);
  d.insert(d.end(), {{1, 100, 1}, {1, 2, 2}, {1, 1, 1}});
  items(d, 7);
  draws(d);
  EXPECT_TRUE(reward.fire_next());
  EXPECT_EQ(state.get(1).get("all_call"_k).table().len(), 20);
  EXPECT_VALUE(state.get(1).get("all_call"_k).get(13),
               R"({"quality": "SSR", "hero_id": 13005, "star": 4, "amount": 30})");
  EXPECT_EQ(ops("load_call").size(), 1u);  // the reload is not carried on
  EXPECT_TRUE(reward.timers.empty());
  // 20 draws: SR heroes (quality SSR with a hero) 3 + 1 = 4, 20%; SSR: chips only, 1 of 20, 5%.
  EXPECT_EQ(host.traces, report(20, 4, "20.0", 0, "0.0", 4, "20.0", 1, "5.0"));
}

TEST_F(SimulatorTest, TheGuaranteeIsSRWithoutItsQualityAndAlwaysGivesAWholeHero) {
  Value cfg = reward.configs->get(1);
  cfg.table().set("bz_pos_percent"_k, J("[1]"));
  cfg.table().remove("bz_quality"_k);
  cfg.get("hero_percent"_k).table().remove("SR"_k);
  Value state = J("{}");
  // Position 1 is guaranteed SR: hero 12004, held from the start, comes whole (no chance drawn, 0 is
  // at most the missing chance read as 0) as chips by its star 2.
  std::vector<Draw> d = {{1, 1, 1}, {1, 100, 100}, {1, 1, 1}, {1, 1, 1}};
  items(d, 9);
  draws(d);
  simulate(1, 1, 1, 10, 1, state);
  EXPECT_VALUE(state.get(1).get("all_call"_k).get(1),
               R"({"quality": "SR", "hero_id": 12004, "star": 2, "amount": 20})");
  EXPECT_VALUE(state.get(1).get("hero_amount"_k), "[[11010], [12011, 12004], [13001], []]");
  EXPECT_EQ(host.traces, report(10, 0, "0.0", 0, "0.0", 0, "0.0", 0, "0.0"));
}

TEST_F(SimulatorTest, TheTimerWaitsItsSecondsAndTheCallbackRefusesWithoutTheTestFlag) {
  Value state = J("{}");
  draws({{1, 100, 1}, {1, 1, 1}});
  simulate(1, 3, 3, 1, 1, state, 0.5);
  ASSERT_EQ(reward.timers.size(), 1u);
  EXPECT_EQ(reward.timers[0].delay_ms, 500);
  EXPECT_EQ(reward.timers[0].arg.get("run_number"_k), Value(2));
  EXPECT_EQ(reward.timers[0].arg.get("timer"_k), Value(0.5));
  host.context().LAB_TEST = false;
  host.traces.clear();
  EXPECT_TRUE(reward.fire_next());
  EXPECT_EQ(host.traces, std::vector<std::string>{"当前不是测试环境不能使用\n"});
  EXPECT_TRUE(reward.timers.empty());
  EXPECT_EQ(state.get(1).get("all_call"_k).table().len(), 1);
}

TEST_F(SimulatorTest, SummonTwoFollowsEachPlayersHoldings) {
  Value cfg = J(kCall);
  cfg.table().set("quality_percent"_k, J("[1000, 200, 30, 4]"));
  reward.configs->set(2, cfg);
  reward.extra_config->set("spacetime_call"_k, J(R"({"del_bai_1": 100, "add_jin_1": 10, "del_bai_2": 50,
      "add_jin_2": 5, "del_bai": 7, "add_shanjin": 3})"));
  // Player 1 holds one hero of each of qualities 1, 2 and 3; player 2 is new (1, 2 and 1 of them);
  // player 3 holds quality 3 only.
  Value state = J(R"([{"hero_amount": [[11010], [12004], [13001], []]}, null,
      {"hero_amount": [[], [], [13001], []]}])");
  state.table().set(2, Value());
  state.table().set(3, J(R"({"hero_amount": [[], [], [13001], []]})"));
  // 1: 1000 - 100 - 50 - 7 = 843, 30 + 10 + 5 = 45, 4 + 3 = 7; sum 1095.
  // 2: 1000 - 100 - 2 x 50 - 7 = 793, 30 + 10 + 2 x 5 = 50, 7; sum 1050.
  // 3: 1000 - 7 = 993, 30, 7; sum 1230. Each draws an item.
  draws({{1, 1095, 1}, {1, 1, 1}, {1, 1050, 793}, {1, 1, 1}, {1, 1230, 993}, {1, 1, 1}});
  simulate(3, 1, 1, 1, 2, state);
  std::vector<std::string> odds;
  for (const Value& c : ops("list_random_pos")) odds.push_back(host::to_json(c.get("list"_k)));
  EXPECT_EQ(odds, (std::vector<std::string>{"[843,200,45,7]", "[793,200,50,7]", "[993,200,30,7]"}));
  std::vector<std::string> reads;
  for (const Value& c : ops("get_config_by_field")) {
    EXPECT_EQ(c.get("name"_k), Value("spacetime_call"));
    reads.push_back(c.get("field"_k).text());
  }
  const std::vector<std::string> all = {"del_bai_1", "add_jin_1", "del_bai_2", "add_jin_2", "del_bai", "add_shanjin"};
  std::vector<std::string> want = all;
  want.insert(want.end(), all.begin(), all.end());
  want.insert(want.end(), {"del_bai", "add_shanjin"});
  EXPECT_EQ(reads, want);
  EXPECT_VALUE(cfg.get("quality_percent"_k), "[1000, 200, 30, 4]");
  EXPECT_EQ(host.traces[1], "本次运行抽奖次数总和: 3\n");
}

TEST_F(SimulatorTest, AnyOtherSummonDrawsWithItsConfiguredOdds) {
  Value state = J("{}");
  draws({{1, 100, 10}, {1, 1, 1}});
  simulate(1, 1, 1, 1, 1, state);
  EXPECT_EQ(host::to_json(ops("list_random_pos")[0].get("list"_k)), "[10,20,30,40]");
  EXPECT_TRUE(ops("get_config_by_field").empty());
}

TEST_F(SimulatorTest, ABatchAbandonedOnBadConfigurationLeavesTheStateAsItWas) {
  reward.configs->get(1).get("hero_bonus_percent"_k).table().set("SR"_k, J(R"([{"hero_id": 99, "percent": 1}])"));
  Value state = J(R"([{"hero_amount": [[11010], [12004], [13001], []], "all_call": []}])");
  const std::string before = host::to_json(state);
  // Player 1 draws an item; player 2 draws hero 99, which has no class record.
  draws({{1, 100, 1}, {1, 1, 1}, {1, 100, 11}, {1, 1, 1}});
  EXPECT_NE(error_of("SPACETIME_CALL_SIMULATOR", {2, 2, 2, 1, 1, state}), "");
  EXPECT_EQ(host::to_json(state), before);
  EXPECT_TRUE(reward.timers.empty());
}

TEST_F(SimulatorTest, NoDrawsReportRatesOf0) {
  Value state = J("{}");
  simulate(0, 1, 1, 10, 1, state);
  EXPECT_EQ(host.traces, report(0, 0, "0.0", 0, "0.0", 0, "0.0", 0, "0.0"));
}

TEST_F(SimulatorTest, TheReportCountsEveryPlayersDrawsOverAllRuns) {
  // Two players, one run each of a single pull: an SSR hero and SSSR chips.
  Value state = J("{}");
  draws({{1, 100, 31},
         {1, 2, 1},
         {1, 10000, 1},
         {1, 1, 1},  // 13001 whole, held: chips by star
         {1, 100, 100},
         {1, 1, 1},
         {1, 10000, 10000},
         {1, 1, 1}});  // 14002 as chips
  simulate(2, 1, 1, 1, 1, state);
  EXPECT_VALUE(state.get(2).get("all_call"_k), R"([{"quality": "SSSR", "item_id": 24002, "amount": 10}])");
  // 1 of 2: 50%.
  EXPECT_EQ(host.traces, report(2, 1, "50.0", 0, "0.0", 1, "50.0", 1, "50.0"));
}

}  // namespace
