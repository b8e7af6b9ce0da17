// Aggro costs of special skills, and the hooks that move aggro between the two members of a use.
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// Runs four aggro rules by name through call(): the price of a skill, the steal, the extra at low
// aggro and the cost at a multiple. Each test lays out statuses, temp entries and stored aggro on
// two facing members, calls a rule, then checks the returned value, the stored aggro or the host
// calls recorded. The record in host.host_calls grows through a whole test, so tests that compare
// it after several calls clear it between them. Bad configuration must surface as ConfigError
// before any host call is made.
class AggroHooks : public test_support::RulesTest {
 protected:
  // The names given here are the ones the expected call texts show as "member". Members initialise
  // in the order they are declared below, so A joins the host before T, and face() runs once both
  // exist.
  AggroHooks() : a(host.add_member("A")), t(host.add_member("T")) { host.face(a, t); }
  // Writes the stored record directly, so the set-up leaves no entry among the host calls. A nil
  // value unsets the field, which the "unset aggro" row relies on.
  void aggro(reference::RefMember& m, Value v) { m.stored->set("aggro"_k, v); }
  Value aggro_of(reference::RefMember& m) { return m.stored->get("aggro"_k); }
  // With is_use left out, the rule receives an explicit nil as its third argument, which asks for
  // the price without consuming anything.
  Value cost(Value turn_sp_skill, Value is_use = Value()) {
    return call("CALC_SKILL_COST_AGGRO", {Value(&a), turn_sp_skill, is_use})[0];
  }
  // Puts the recorded calls, in order, into one JSON text, so a comparison covers the operations,
  // their amounts and their sequence at once. An empty Table has nothing to tell a list from a
  // record, so the empty case is spelled out.
  std::string calls() {
    auto list = Table::make();
    for (const auto& c : host.host_calls) list->push(c);
    return list->len() == 0 ? "[]" : to_json(Value(list));
  }
  // References to members the host holds; a Value built from &a or &t only borrows the object and
  // counts nothing.
  reference::RefMember& a;
  reference::RefMember& t;
};

// ---- real aggro cost ----

TEST_F(AggroHooks, SavingLowersTheCostAndOnlyAUseConsumesTheStatus) {
  // The JSON key "301" reads as the integer 301, the id of the status that pays for the saving.
  // The value is per stack held.
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"301": {"skill_list": [7001, 7002], "value": 15}})"));
  hold(a, 301, 2);
  auto skill = J(R"({"skill_id": 7002, "cost_sp": 100})");
  // 100 - 15 x 2
  EXPECT_EQ(cost(skill), Value(70));
  // An explicit false behaves as the nil above: both only ask for the price.
  EXPECT_EQ(cost(skill, Value(false)), Value(70));
  // Checked before the real use, so the clearing seen further down can only come from the call
  // with true.
  EXPECT_EQ(stacks(a, 301), 2);
  EXPECT_TRUE(host.host_calls.empty());
  // The consuming call still returns the lowered price: the two stacks count towards it although
  // the same call clears them.
  EXPECT_EQ(cost(skill, Value(true)), Value(70));
  EXPECT_EQ(calls(), R"([{"op":"clear_status","member":"A","status":301}])");
  // One clear takes both stacks, not one stack per use.
  EXPECT_EQ(stacks(a, 301), 0);
}

// The flag follows Value::truthy, where only nil and false are false, so a configured 0 keeps the
// status just as true does.
TEST_F(AggroHooks, NoClearKeepsTheStatusEvenWhenZero) {
  // Spliced into the JSON without quotes, so the rule sees a boolean and two integers rather than
  // texts.
  for (const char* no_clear : {"true", "0", "1"}) {
    host.host_calls.clear();
    a.temp->set(
        "buff_save_cost_aggro"_k,
        J((std::string(R"({"301": {"skill_list": [7001], "value": 15, "no_clear": )") + no_clear + "}}").c_str()));
    // The status outlives each pass, so the count of 1 expected below needs hold() to set the
    // stacks, not add to them.
    hold(a, 301, 1);
    EXPECT_EQ(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), Value(85)) << no_clear;
    EXPECT_TRUE(ops("clear_status").empty()) << no_clear;
    EXPECT_EQ(stacks(a, 301), 1) << no_clear;
  }
  // no_clear false is not set: the use consumes the status
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"301": {"skill_list": [7001], "value": 15, "no_clear": false}})"));
  EXPECT_EQ(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), Value(85));
  // Contrast with the loop above: the price is the same 85, and only the fate of the status
  // differs.
  EXPECT_EQ(stacks(a, 301), 0);
}

TEST_F(AggroHooks, AnEntryWhoseStatusIsNotHeldIsPassedOver) {
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"301": {"skill_list": [7001], "value": 50},
                                              "302": {"skill_list": [7002], "value": 30},
                                              "303": {"skill_list": [7001], "value": 15}})"));
  // Written straight into the buffs without a stack count, unlike hold(), to cover a status record
  // that carries only its id.
  a.buffs->set(302, J(R"({"id": 302})"));
  a.buffs->set(303, J(R"({"id": 303})"));  // no n: one stack
  // 301 is not held, 302 saves for another skill: only 303 applies
  EXPECT_EQ(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), Value(85));
  // Only the entry that gave the saving pays for it; 302 is held too but stays, as its list names
  // another skill.
  EXPECT_EQ(calls(), R"([{"op":"clear_status","member":"A","status":303}])");
  EXPECT_EQ(stacks(a, 302), 1);
}

// Either entry may come first in the walk. The test therefore reads which status was cleared and
// expects the matching price: 90 for 301, 80 for 302. Applying both would give 70 and two clears.
TEST_F(AggroHooks, OnlyTheFirstHeldMatchApplies) {
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"301": {"skill_list": [7001], "value": 10},
                                              "302": {"skill_list": [7001], "value": 20}})"));
  hold(a, 301, 1);
  hold(a, 302, 1);
  Value c = cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true));
  // An ASSERT rather than an EXPECT, since the next line reads element 0 and must not run on an
  // empty list.
  ASSERT_EQ(ops("clear_status").size(), 1u);
  int64 cleared = ops("clear_status")[0].get("status"_k).int_or(0);
  EXPECT_EQ(c, Value(cleared == 301 ? 90 : 80));
  // The entry that lost out keeps its stack.
  EXPECT_EQ(stacks(a, cleared == 301 ? 302 : 301), 1);
}

// The rule returns the plain difference: savings larger than the cost give a negative price, and
// fractions survive.
TEST_F(AggroHooks, CostIsNeitherRoundedNorFloored) {
  struct Case {
    const char* skill;
    const char* entry;
    int64 n;
    double expected;
  } cases[] = {
      {R"({"skill_id": 7001, "cost_sp": 20})", R"({"skill_list": [7001], "value": 15})", 2, -10},     // 20 - 30
      {R"({"skill_id": 7001, "cost_sp": 30})", R"({"skill_list": [7001], "value": 15})", 2, 0},       // 30 - 30
      {R"({"skill_id": 7001, "cost_sp": 100})", R"({"skill_list": [7001], "value": 2.5})", 3, 92.5},  // 100 - 7.5
      {R"({"skill_id": 7001, "cost_sp": 99.5})", R"({"skill_list": [7009], "value": 15})", 2, 99.5},  // other skill
  };
  for (const auto& c : cases) {
    auto map = Table::make();
    // The integer key is the same one that "301" in a JSON map reads as.
    map->set(301, J(c.entry));
    a.temp->set("buff_save_cost_aggro"_k, Value(map));
    hold(a, 301, c.n);
    // num() reads integer and real results alike, so one comparison serves rows such as -10 and
    // 92.5. No use is flagged, so nothing is consumed between rows.
    EXPECT_DOUBLE_EQ(cost(J(c.skill)).num(), c.expected) << c.skill << " " << c.entry;
  }
}

TEST_F(AggroHooks, WithoutSavingsTheConfiguredCostStands) {
  EXPECT_EQ(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), Value(100));
  // A missing skill_list matches no skill rather than every skill, so the held status neither
  // lowers the price nor is consumed.
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"301": {"value": 15}})"));  // lists no skill
  hold(a, 301, 1);
  EXPECT_EQ(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), Value(100));
  EXPECT_TRUE(host.host_calls.empty());
}

// A missing cost, a cost that is text and a nil member are each refused with ConfigError instead
// of being read as 0.
TEST_F(AggroHooks, CostConfigurationFaultsChangeNothing) {
  EXPECT_THROW(cost(J(R"({"skill_id": 7001})")), ConfigError);
  EXPECT_THROW(cost(J(R"({"skill_id": 7001, "cost_sp": "many"})")), ConfigError);
  EXPECT_THROW(call("CALC_SKILL_COST_AGGRO", {Value(), J(R"({"skill_id": 7001, "cost_sp": 100})")}), ConfigError);
  // a held entry without its saving is refused before the status is consumed
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"301": {"skill_list": [7001]}})"));
  hold(a, 301, 1);
  EXPECT_THROW(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), ConfigError);
  // Had the rule cleared the status before reading the saving, the failed call would have cost the
  // member a stack for nothing.
  EXPECT_EQ(stacks(a, 301), 1);
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(AggroHooks, TheCancelScriptRemovingTheEntryEndsTheWalkCleanly) {
  // Clearing status 301 runs this script, which removes the very map the rule is walking. The
  // price must still come out as 100 - 15 x 2, and the walk must not go on into the removed table.
  host.set_status_info(301, J(R"({"on_cancel": [{"remove_temp_entry": "buff_save_cost_aggro"}]})"));
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"301": {"skill_list": [7001], "value": 15}})"));
  hold(a, 301, 2);
  EXPECT_EQ(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), Value(70));
  // Proves that the script ran during the call, so the case was really exercised.
  EXPECT_TRUE(a.temp->get("buff_save_cost_aggro"_k).is_nil());
  // the next use pays in full
  EXPECT_EQ(cost(J(R"({"skill_id": 7001, "cost_sp": 100})"), Value(true)), Value(100));
}

// ---- steal ----

struct Steal {
  const char* name;
  const char* opt;
  // A Value rather than an integer, so that a row can leave the count nil as well as give 0 or a
  // negative number.
  Value hit_count;
  int64 target_aggro;
  // Compared as exact text, so the order of the two calls and of the keys within each matters.
  const char* expected_calls;
};

TEST_F(AggroHooks, StealTable) {
  Steal cases[] = {
      // 10 x 3 = 30, capped by the target's 25
      {"per hit", R"({"steal_aggro": 10, "cond_status": [401]})", Value(3), 25,
       R"([{"op":"cost_aggro","member":"T","n":25},{"op":"add_aggro","member":"A","n":25}])"},
      {"once", R"({"steal_aggro": 10, "cond_status": [401], "once": true})", Value(3), 25,
       R"([{"op":"cost_aggro","member":"T","n":10},{"op":"add_aggro","member":"A","n":10}])"},
      {"once set as 0", R"({"steal_aggro": 10, "cond_status": [401], "once": 0})", Value(3), 25,
       R"([{"op":"cost_aggro","member":"T","n":10},{"op":"add_aggro","member":"A","n":10}])"},
      {"any listed status", R"({"steal_aggro": 4, "cond_status": [499, 401]})", Value(2), 25,
       R"([{"op":"cost_aggro","member":"T","n":8},{"op":"add_aggro","member":"A","n":8}])"},
      // cond_status decides alone: the attacker's met condition is not consulted
      {"cond not held", R"({"steal_aggro": 10, "cond_status": [499], "self_status": [501]})", Value(3), 25, "[]"},
      {"empty cond", R"({"steal_aggro": 10, "cond_status": [], "self_status": [501]})", Value(3), 25, "[]"},
      {"self met", R"({"steal_aggro": 10, "self_status": [501]})", Value(1), 25,
       R"([{"op":"cost_aggro","member":"T","n":10},{"op":"add_aggro","member":"A","n":10}])"},
      {"self not met", R"({"steal_aggro": 10, "self_status": [599]})", Value(1), 25, "[]"},
      {"no condition", R"({"steal_aggro": 10})", Value(1), 25, "[]"},
      // the same amount leaves and arrives, also when the target has none
      {"target empty", R"({"steal_aggro": 10, "cond_status": [401]})", Value(3), 0,
       R"([{"op":"cost_aggro","member":"T","n":0},{"op":"add_aggro","member":"A","n":0}])"},
      {"no hit", R"({"steal_aggro": 10, "cond_status": [401]})", Value(0), 25, "[]"},
      {"negative hits", R"({"steal_aggro": 10, "cond_status": [401]})", Value(-2), 25, "[]"},
      {"no hit count", R"({"steal_aggro": 10, "cond_status": [401]})", Value(), 25, "[]"},
      {"nothing to steal", R"({"cond_status": [401]})", Value(3), 25, "[]"},
      {"steal 0", R"({"steal_aggro": 0, "cond_status": [401]})", Value(3), 25, "[]"},
      {"negative steal", R"({"steal_aggro": -5, "cond_status": [401]})", Value(3), 25, "[]"},
      // 2.5 x 3 = 7.5: whole points move
      {"fraction", R"({"steal_aggro": 2.5, "cond_status": [401]})", Value(3), 25,
       R"([{"op":"cost_aggro","member":"T","n":7},{"op":"add_aggro","member":"A","n":7}])"},
  };
  for (const auto& c : cases) {
    // Both members serve all rows, so the recorded calls and both aggro amounts are set afresh
    // before each one.
    host.host_calls.clear();
    aggro(a, Value(5));
    aggro(t, Value(c.target_aggro));
    // T holds 401 and A holds 501 in every row. Statuses 499 and 599 are held by neither, which is
    // how rows express an unmet condition.
    hold(t, 401);
    hold(a, 501);
    call("STEAL_AGGRO_COND_EFFECT", {Value(&a), Value(&t), J(c.opt), c.hit_count});
    EXPECT_EQ(calls(), c.expected_calls) << c.name;
  }
}

// The table above compares the recorded calls; this checks the stored result. The 30 wanted is
// capped at T's 25, so T ends at 0 and A at 5 + 25.
TEST_F(AggroHooks, StealMovesTheAggro) {
  aggro(a, Value(5));
  aggro(t, Value(25));
  hold(t, 401);
  call("STEAL_AGGRO_COND_EFFECT", {Value(&a), Value(&t), J(R"({"steal_aggro": 10, "cond_status": [401]})"), Value(3)});
  EXPECT_EQ(aggro_of(t), Value(0));
  EXPECT_EQ(aggro_of(a), Value(30));
}

TEST_F(AggroHooks, StealFromATargetWithoutAggroOrBelowZeroMovesNothing) {
  hold(t, 401);
  auto opt = J(R"({"steal_aggro": 10, "cond_status": [401]})");
  call("STEAL_AGGRO_COND_EFFECT", {Value(&a), Value(&t), opt, Value(1)});  // aggro unset: 0
  // The cap by the target's aggro stops at 0. An amount of -7 would turn the steal round and hand
  // aggro to T.
  aggro(t, Value(-7));
  call("STEAL_AGGRO_COND_EFFECT", {Value(&a), Value(&t), opt, Value(1)});
  for (const auto& c : host.host_calls) EXPECT_EQ(c.get("n"_k), Value(0)) << to_json(c);
  // The loop above would pass on an empty list, so the count makes sure both steals reported their
  // cost and their gain.
  EXPECT_EQ(host.host_calls.size(), 4u);
}

TEST_F(AggroHooks, StealWithoutOptionDoesNothing) {
  aggro(t, Value(25));
  call("STEAL_AGGRO_COND_EFFECT", {Value(&a), Value(&t), Value(), Value(3)});
  call("STEAL_AGGRO_COND_EFFECT",
       {Value(&a), Value(&t), J(R"({"steal_aggro": false, "cond_status": [401]})"), Value(3)});
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(AggroHooks, StealBadInputIsRefusedBeforeAnythingMoves) {
  aggro(t, Value(25));
  hold(t, 401);
  EXPECT_THROW(call("STEAL_AGGRO_COND_EFFECT",
                    {Value(&a), Value(&t), J(R"({"steal_aggro": "x", "cond_status": [401]})"), Value(3)}),
               ConfigError);
  // cond_status must be a list: a bare 401 is refused, not taken as a list of one.
  EXPECT_THROW(call("STEAL_AGGRO_COND_EFFECT",
                    {Value(&a), Value(&t), J(R"({"steal_aggro": 10, "cond_status": 401})"), Value(3)}),
               ConfigError);
  EXPECT_THROW(call("STEAL_AGGRO_COND_EFFECT",
                    {Value(&a), Value(), J(R"({"steal_aggro": 10, "cond_status": [401]})"), Value(3)}),
               ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
  // Together with the empty call list, this shows that no refused steal took aggro from T before
  // failing.
  EXPECT_EQ(aggro_of(t), Value(25));
}

// ---- extra aggro at low aggro ----

TEST_F(AggroHooks, LowAggroTable) {
  struct Case {
    const char* name;
    Value aggro;
    const char* opt;
    const char* skill_info;
    const char* expected_calls;
  } cases[] = {
      // at the level, not strictly below: 25 x 30 / 100 = 7.5 -> 7
      {"at level", Value(50), R"({"value": 50, "extra_aggro_per": 30})", R"({"add_sp": 25})",
       R"([{"op":"add_aggro","member":"A","n":7}])"},
      {"below", Value(10), R"({"value": 50, "extra_aggro_per": 30})", R"({"add_sp": 25})",
       R"([{"op":"add_aggro","member":"A","n":7}])"},
      {"above", Value(51), R"({"value": 50, "extra_aggro_per": 30})", R"({"add_sp": 25})", "[]"},
      // 10 x 29 / 100 = 2.9 -> 2; unset aggro reads as 0
      {"unset aggro", Value(), R"({"value": 0, "extra_aggro_per": 29})", R"({"add_sp": 10})",
       R"([{"op":"add_aggro","member":"A","n":2}])"},
      // 3 x 30 / 100 = 0.9 -> 0: nothing given
      {"under a point", Value(0), R"({"value": 50, "extra_aggro_per": 30})", R"({"add_sp": 3})", "[]"},
      {"no add_sp", Value(0), R"({"value": 50, "extra_aggro_per": 30})", R"({})", "[]"},
      {"no value", Value(0), R"({"extra_aggro_per": 30})", R"({"add_sp": 25})", "[]"},
      {"no percent", Value(0), R"({"value": 50})", R"({"add_sp": 25})", "[]"},
      {"negative percent", Value(0), R"({"value": 50, "extra_aggro_per": -30})", R"({"add_sp": 25})", "[]"},
  };
  for (const auto& c : cases) {
    host.host_calls.clear();
    aggro(a, c.aggro);
    call("WHEN_SELF_AGGRO_LESS_THAN", {Value(&a), Value(&t), J(c.opt), J(c.skill_info)});
    EXPECT_EQ(calls(), c.expected_calls) << c.name;
  }
}

// The target is nil here, so the call succeeds only if the rule never needs it.
TEST_F(AggroHooks, LowAggroGivesTheExtraAndReadsNoTarget) {
  aggro(a, Value(40));
  call("WHEN_SELF_AGGRO_LESS_THAN",
       {Value(&a), Value(), J(R"({"value": 50, "extra_aggro_per": 50})"), J(R"({"add_sp": 30})")});
  EXPECT_EQ(aggro_of(a), Value(55));  // 40 + 30 x 50 / 100
  call("WHEN_SELF_AGGRO_LESS_THAN", {Value(&a), Value(), J(R"({"value": 50, "extra_aggro_per": 50})"), Value()});
  EXPECT_EQ(aggro_of(a), Value(55));
}

// ---- cost at a multiple ----

TEST_F(AggroHooks, CostAtAMultiple) {
  // 0, 3 and 6 are multiples of 3 and 4 is not. At 3 the call still asks for the full 5. The check
  // after the loop depends on 6 being the last level.
  for (int64 level : {0, 3, 4, 6}) {
    host.host_calls.clear();
    aggro(t, Value(level));
    // The first argument is nil: only the member whose aggro is tested has to be given.
    call("COST_AGGRO_COND_EFFECT", {Value(), Value(&t), J(R"({"aggro_multi_value": 3, "cost": 5})")});
    // not capped by the rule: the host's cost_aggro takes what it can
    EXPECT_EQ(calls(), level == 4 ? "[]" : R"([{"op":"cost_aggro","member":"T","n":5}])") << level;
  }
  EXPECT_EQ(aggro_of(t), Value(1));  // the host stopped 6 - 5 at 1
  host.host_calls.clear();
  t.stored->remove("aggro"_k);  // unset counts as 0, a multiple
  call("COST_AGGRO_COND_EFFECT", {Value(), Value(&t), J(R"({"aggro_multi_value": 3, "cost": 5})")});
  EXPECT_EQ(ops("cost_aggro").size(), 1u);
}

TEST_F(AggroHooks, CostAtAMultipleSwitchesAndLimits) {
  // 6 is a multiple of 3, so where nothing happens below, the option is the reason and not the
  // level.
  aggro(t, Value(6));
  // A multiple of 0 counts as switched off, so it is never used as a divisor, and a cost of false
  // reads as no cost.
  for (const char* opt : {R"({"aggro_multi_value": 0, "cost": 5})", R"({"cost": 5})", R"({"aggro_multi_value": 3})",
                          R"({"aggro_multi_value": 3, "cost": false})"})
    call("COST_AGGRO_COND_EFFECT", {Value(), Value(&t), J(opt)});
  call("COST_AGGRO_COND_EFFECT", {Value(), Value(&t), Value()});
  EXPECT_TRUE(host.host_calls.empty());
  // Unlike 0, a negative multiple is a configuration fault, although 6 divides evenly by -3.
  EXPECT_THROW(call("COST_AGGRO_COND_EFFECT", {Value(), Value(&t), J(R"({"aggro_multi_value": -3, "cost": 5})")}),
               ConfigError);
  EXPECT_THROW(call("COST_AGGRO_COND_EFFECT", {Value(), Value(&t), J(R"({"aggro_multi_value": 3, "cost": "all"})")}),
               ConfigError);
  // Checked again after the throws: a refused option must not have reached the host's cost_aggro.
  EXPECT_TRUE(host.host_calls.empty());
}

}  // namespace
