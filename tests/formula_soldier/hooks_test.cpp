// The soldier battle's status, be-hit and transform hooks: where they part from the ordinary hooks,
// and each of them working with the soldier battle's services alone.
#include "host/constants.h"
#include "support/scripted_draws.h"

using namespace host;
using test_support::J;

namespace {

constexpr int64 N = DAMAGE_TYPE_NORMAL, D = DAMAGE_TYPE_DODGE, C = DAMAGE_TYPE_CRITICAL;

Value types(std::initializer_list<int64> l) {
  auto t = Table::make();
  for (auto x : l) t->push(Value(x));
  return Value(t);
}

class SoldierHooks : public test_support::DrawTest {
 protected:
  SoldierHooks() : a(host.add_member("A")), t(host.add_member("T")) {
    for (auto* m : {&a, &t}) {
      m->stored->set("hp"_k, Value(1000));
      m->stored->set("max_hp"_k, Value(1000));
    }
    host.face(a, t);
    soldier_services_only();
  }

  // The recorded host calls, one word each: "apply:T:31<A:2/-" (round/stacks, - when absent),
  // "clear:T:31", "cost:T:31:2", "aggro+:A:3", "aggro-:T:3", "clear_buff:T:1", "take:T:31>A".
  std::string calls() {
    std::string out;
    auto show = [](const Value& v) { return v.is_nil() ? std::string("-") : v.is_text() ? v.text() : to_json(v); };
    for (const auto& c : host.host_calls) {
      std::string op = c.get("op"_k).text(), who = c.get("member"_k).is_text() ? c.get("member"_k).text() : "?";
      std::string w;
      if (op == "apply_status")
        w = "apply:" + who + ":" + show(c.get("status"_k)) + "<" + show(c.get("source"_k)) + ":" +
            show(c.get("round"_k)) + "/" + show(c.get("stacks"_k));
      else if (op == "clear_status")
        w = "clear:" + who + ":" + show(c.get("status"_k));
      else if (op == "cost_stacks")
        w = "cost:" + who + ":" + show(c.get("status"_k)) + ":" + show(c.get("n"_k));
      else if (op == "add_aggro" || op == "cost_aggro")
        w = std::string(op == "add_aggro" ? "aggro+:" : "aggro-:") + who + ":" + show(c.get("n"_k));
      else if (op == "clear_buff" || op == "clear_debuff")
        w = op + ":" + who + ":" + show(c.get("n"_k));
      else if (op == "clear_target_status")
        w = "take:" + who + ":" + show(c.get("status"_k)) + ">" + show(c.get("taker"_k));
      else
        w = to_json(c);
      out += (out.empty() ? "" : " ") + w;
    }
    return out;
  }
  void type(int64 id, int64 effect_type) {
    host.set_status_info(id, Value(Table::record({{"effect_type"_k, Value(effect_type)}})));
  }

  reference::RefMember& a;
  reference::RefMember& t;
};

// ---------------------------------------------------------------- where the twins differ

TEST_F(SoldierHooks, CriticalEffectGivesTheAttackerNoStatus) {
  // self_status is not read at all: an entry the ordinary hook would refuse passes here.
  Value map = J(R"({"20": {"status": [{"id": 41}], "self_status": [{"id": 42}], "add_aggro": 1.5, "is_multi": 1}})");
  Value add_status(Table::make());
  call("SOLDIER_CALC_BUFF_WHEN_CRITICAL_EFFECT",
       {Value(&a), Value(&t), map, Value(0), Value(0), Value(Table::make()), add_status, types({C, N, C})});
  // two critical hits: two list rolls (no percent, no draw) and floor(1.5 x 2) aggro
  EXPECT_FALSE(add_status.get(41).is_nil());
  EXPECT_EQ(calls(), "aggro+:A:3");
  EXPECT_TRUE(a.buffs->get(42).is_nil());

  host.host_calls.clear();
  call("SOLDIER_CALC_BUFF_WHEN_CRITICAL_EFFECT",
       {Value(&a), Value(&t), J(R"({"20": {"self_status": [{"id": "x"}], "add_aggro": 2}})"), Value(0), Value(0),
        Value(Table::make()), Value(Table::make()), types({N, C})});
  EXPECT_EQ(calls(), "aggro+:A:2");

  // the ordinary hook, on the same entry, gives the attacker its status once per critical hit
  ordinary_services_back();
  host.host_calls.clear();
  call("CALC_BUFF_WHEN_CRITICAL_EFFECT",
       {Value(&a), Value(&t), map, Value(0), Value(0), Value(Table::make()), Value(Table::make()), types({C, N, C})});
  EXPECT_EQ(calls(), "apply:A:42<A:-/- apply:A:42<A:-/- aggro+:A:3");
}

TEST_F(SoldierHooks, CriticalEffectWithoutCriticalHitDoesNothing) {
  call("SOLDIER_CALC_BUFF_WHEN_CRITICAL_EFFECT", {Value(&a), Value(&t), J(R"({"20": {"add_aggro": 5}})"), Value(0),
                                                  Value(0), Value(Table::make()), Value(Table::make()), types({N, D})});
  EXPECT_EQ(calls(), "");
}

TEST_F(SoldierHooks, BeHitSelfCountsTheLandedHitsOfList2) {
  struct Case {
    Value list2;
    Value round;  // before; nil = no end
    Value expected;
  } cases[] = {
      {types({N, D, C}), Value(1), Value(5)},  // 2 x 2 landed hits
      {types({D, D}), Value(1), Value(1)},     // nothing landed: 0 added
      {types({N, D, C}), Value(), Value(4)},   // no end: exactly the added rounds
      {Value(), Value(2), Value(2)},           // no hit list: no hits
  };
  for (const auto& c : cases) {
    host.host_calls.clear();
    hold(t, 41, 1, c.round);
    t.temp->set("buff_when_be_hit_self"_k, J(R"({"10": {"add_buff_round": {"id": 41, "round": 2, "is_multi": 1}}})"));
    call("SOLDIER_BUFF_WHEN_BE_HIT_SELF_EFFECT",
         {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), c.list2, J(R"({"skill_type": 1})")});
    EXPECT_EQ(t.buffs->get(41).get("round"_k), c.expected) << to_json(c.list2);
    EXPECT_EQ(calls(), "");
  }
}

TEST_F(SoldierHooks, BeHitSelfGivesOneRandomStatusAndKnowsNoOtherForm) {
  // entry-level is_multi and cond_status with multi_value would give more runs in the ordinary hook
  hold(t, 90);
  t.temp->set("buff_when_be_hit_self"_k, J(R"({
    "10": {"is_multi": 1, "cond_status": [90], "multi_value": 2,
           "random_status": {"id_list": [51, 52, 53], "round": 2, "stacks": 1}},
    "11": {"self_status": [{"id": 54}]},
    "12": {"un_repeat_buff1": [55]}})"));
  draws({{1, 3, 2}});
  call("SOLDIER_BUFF_WHEN_BE_HIT_SELF_EFFECT",
       {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), types({N, N, N}), Value(Table::make())});
  EXPECT_EQ(calls(), "apply:T:52<T:2/1");
}

TEST_F(SoldierHooks, SelfClearKnowsOnlyClearTargetAndSelfStatus) {
  // self_buff alone: nothing, whatever the collected moves
  a.temp->set("buff_collect_tar_move"_k, J(R"({"7": {"cnt": 3}})"));
  call("SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION",
       {Value(&a), J(R"({"self_buff": {"id": 61, "calc_stacks": "tar_move"}})"), Value(7), Value()});
  EXPECT_EQ(calls(), "");
  // the ordinary hook gives it
  ordinary_services_back();
  call("WHEN_BUFF_SELF_CLEAR_ACTION",
       {Value(&a), J(R"({"self_buff": {"id": 61, "calc_stacks": "tar_move"}})"), Value(7), Value()});
  EXPECT_EQ(calls(), "apply:A:61<A:-/3");
}

TEST_F(SoldierHooks, SelfClearTargetRemovesTheOpponentsActionsFirst) {
  // 62 not held: its clear action goes all the same; 63 held: action removed, then the status
  hold(t, 63);
  t.temp->set("buff_when_self_clear"_k, J(R"({"62": {"self_status": [{"id": 1}]}, "63": {"self_status": [{"id": 2}]},
                                            "64": {"self_status": [{"id": 3}]}})"));
  call("SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION",
       {Value(&a), J(R"({"clear_target_status": [62, 63]})"), Value(7), Value()});
  EXPECT_EQ(calls(), "clear:T:63");
  EXPECT_EQ(to_json(t.temp->get("buff_when_self_clear"_k)), R"({"64":{"self_status":[{"id":3}]}})");
  // against a dead opponent: nothing
  host.host_calls.clear();
  hold(t, 64);
  t.is_dead = true;
  call("SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION", {Value(&a), J(R"({"clear_target_status": [64]})"), Value(7), Value()});
  EXPECT_EQ(calls(), "");
  EXPECT_FALSE(t.temp->get("buff_when_self_clear"_k).get(64).is_nil());
}

TEST_F(SoldierHooks, SelfClearSelfStatusRollsOnlyEntriesWithPercent) {
  draws({{1, 100, 41}});
  call("SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION",
       {Value(&a), J(R"({"self_status": [{"id": 65, "round": 2}, {"id": 66, "percent": 40}]})"), Value(7), Value()});
  EXPECT_EQ(calls(), "apply:A:65<A:2/-");
  EXPECT_THROW(call("SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION",
                    {Value(&a), J(R"({"clear_target_status": [1, "x"]})"), Value(7), Value()}),
               ConfigError);
}

// ---------------------------------------------------------------- status hooks on hit, through the soldier set

TEST_F(SoldierHooks, SkillHitRollsPerHitAndCountsResistsByOne) {
  t.stored->set("aggro"_k, Value(20));
  a.temp->set("buff_when_skill_hit"_k, J(R"({"10": {"skill_type": 2, "cost_aggro": 5, "is_multi": 1,
    "status": [{"id": 31, "percent": 50}, {"id": 32, "percent": 50}]}})"));
  // effect 0 against resist 20: a draw up to 30 lands, 31 to 50 is resisted
  draws({{1, 100, 40}, {1, 100, 45}, {1, 100, 10}, {1, 100, 90}});
  Value resist_list(Table::make()), add_status(Table::make());
  call("SOLDIER_BUFF_WHEN_SKILL_HIT_EFFECT",
       {Value(&a), Value(&t), J(R"({"skill_type": 2})"), Value(0), Value(20), resist_list, add_status, Value(2)});
  EXPECT_EQ(resist_list.get(1), Value(1));  // the first roll resisted two entries: one resist
  EXPECT_FALSE(add_status.get(31).is_nil());
  EXPECT_TRUE(add_status.get(32).is_nil());
  EXPECT_EQ(calls(), "aggro-:T:5");
}

TEST_F(SoldierHooks, AccumulateFiresOnTheCallAfterTheCount) {
  Value map = J(R"({"30": {"need_count": 1, "status": [{"id": 51}]}})");
  Value add_status(Table::make());
  auto once = [&] {
    call("SOLDIER_CALC_BUFF_ACCUMULATE_HIT_EFFECT",
         {Value(&a), Value(&t), map, Value(0), Value(0), Value(Table::make()), add_status});
  };
  once();
  EXPECT_EQ(map.get(30).get("count"_k), Value(1));
  EXPECT_TRUE(add_status.get(51).is_nil());
  once();
  EXPECT_TRUE(map.get(30).get("count"_k).is_nil());
  EXPECT_FALSE(add_status.get(51).is_nil());
  // need_count 3: fires on the 4th and the 8th call
  map = J(R"({"30": {"need_count": 3, "status": [{"id": 52}]}})");
  std::string fired;
  for (int i = 1; i <= 8; ++i) {
    add_status = Value(Table::make());
    once();
    if (!add_status.get(52).is_nil()) fired += std::to_string(i) + " ";
  }
  EXPECT_EQ(fired, "4 8 ");
}

TEST_F(SoldierHooks, RandomStatusStopsWhenThePoolIsEmpty) {
  Value add_status(Table::make());
  draws({{1, 2, 2}, {1, 1, 1}});
  call("SOLDIER_CALC_HIT_RANDOM_STATUS",
       {J(R"({"statu_list": [61, 62], "num": 3, "round": 2})"), Value(0), Value(0), Value(Table::make()), add_status});
  EXPECT_EQ(to_json(add_status), R"({"62":{"round":2},"61":{"round":2}})");
}

TEST_F(SoldierHooks, RuneHitFiresBothRunes) {
  type(72, 1);
  type(73, 1);
  hold(t, 72);
  hold(t, 73);
  a.temp->set("rune_contin_hit_add_status"_k,
              J(R"({"cnt": 3, "continuity_hit": 2, "status": [{"id": 71, "round": 2}]})"));
  a.temp->set("rune_hit_clear_debuff"_k, J(R"({"cnt": 2, "clear_num": 1, "total_hit": 1})"));
  Value clear_b(Table::make());
  call("SOLDIER_RUNE_HIT_EFFECT", {Value(&a), Value(&t), types({D, N, N, N}), clear_b});
  // continuous: 3 at the first landed hit, then 4, 5; clear: 2 (fires), 1, 2 (fires)
  EXPECT_EQ(calls(), "apply:T:71<A:2/- clear_buff:T:1 clear_buff:T:1");
  EXPECT_EQ(to_json(clear_b), "[72,73]");
  EXPECT_EQ(a.temp->get("rune_contin_hit_add_status"_k).get("continuity_hit"_k), Value(5));
  EXPECT_EQ(a.temp->get("rune_hit_clear_debuff"_k).get("total_hit"_k), Value(0));
}

TEST_F(SoldierHooks, AccompaniedBuffFollowsItsBaseStatus) {
  t.temp->set("skill_passive_info"_k, J(R"({"accompanied_buffs": {"base_buffs": [81], "acc_buff": 82}})"));
  call("SOLDIER_CALC_ACCOMPANIED_BUFFS", {Value(&t), Value(81), J(R"({"round": 3})"), Value(&a)});
  EXPECT_EQ(calls(), "apply:T:82<T:3/-");
  host.host_calls.clear();
  call("SOLDIER_CALC_ACCOMPANIED_BUFFS", {Value(&t), Value(83), J(R"({"round": 3})"), Value()});
  EXPECT_EQ(calls(), "");
}

TEST_F(SoldierHooks, AddOrTransformTransformsAHeldStatusWithoutARoll) {
  hold(t, 91, 2, Value(3));
  call("SOLDIER_ADD_STATUS_OR_TRANSFORM",
       {Value(&a), Value(&t), J(R"({"add_statu": 91, "transform_statu": 92, "percent": 50})"), Value(0), Value(0),
        Value(Table::make())});
  EXPECT_EQ(calls(), "clear:T:91 apply:T:92<A:3/2");
}

TEST_F(SoldierHooks, AddOrTransformExConvertsWholeMultiples) {
  Value opt = J(R"({"add_statu": 93, "transform_statu": 94, "trans_stacks": 2, "percent": 50, "round": 1})");
  hold(t, 93, 5, Value(4));
  call("SOLDIER_ADD_STATUS_OR_TRANSFORM_EX", {Value(&a), Value(&t), opt, Value(0), Value(0), Value(Table::make())});
  EXPECT_EQ(calls(), "cost:T:93:5 apply:T:94<A:4/2");
  // one stack is not enough: a roll to add instead
  host.host_calls.clear();
  t.buffs = Table::make();
  hold(t, 93, 1, Value(4));
  draws({{1, 100, 30}});
  call("SOLDIER_ADD_STATUS_OR_TRANSFORM_EX", {Value(&a), Value(&t), opt, Value(0), Value(0), Value(Table::make())});
  EXPECT_EQ(calls(), "apply:T:93<A:1/-");
}

TEST_F(SoldierHooks, SkillCostAggroSavesByHeldStacks) {
  hold(a, 101, 3);
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"101": {"skill_list": [7], "value": 10, "no_clear": 0}})"));
  Value skill = J(R"({"skill_id": 7, "cost_sp": 50})");
  EXPECT_EQ(call("SOLDIER_CALC_SKILL_COST_AGGRO", {Value(&a), skill, Value(true)}), Value(20));
  EXPECT_EQ(calls(), "");  // no_clear 0 is set
  a.temp->set("buff_save_cost_aggro"_k, J(R"({"101": {"skill_list": [7], "value": 10}})"));
  EXPECT_EQ(call("SOLDIER_CALC_SKILL_COST_AGGRO", {Value(&a), skill, Value(true)}), Value(20));
  EXPECT_EQ(calls(), "clear:A:101");
}

TEST_F(SoldierHooks, StealAggroMovesNoMoreThanTheTargetHas) {
  t.stored->set("aggro"_k, Value(10));
  hold(t, 111);
  call("SOLDIER_STEAL_AGGRO_COND_EFFECT",
       {Value(&a), Value(&t), J(R"({"steal_aggro": 15, "cond_status": [111]})"), Value(2)});
  EXPECT_EQ(calls(), "aggro-:T:10 aggro+:A:10");
}

// ---------------------------------------------------------------- extra damage, steal and clear, through the soldier
// set

TEST_F(SoldierHooks, ExtraDamageOnceFromLostHpWithLifeSteal) {
  t.stored->set("hp"_k, Value(600));
  Value damage_info = J(R"({"extra_damage": 5, "list2": []})"), extra_list = J("[3]");
  call("SOLDIER_CALC_EXTRA_DAMAGE_ONCE_EFFECT",
       {Value(&a), Value(&t), J(R"({"tar_lost_hp_per": 10, "suck_hp_per": 50})"), Value(), damage_info, extra_list});
  // floor(400 x 10 / 100) = 40, of which half is stolen
  EXPECT_EQ(damage_info.get("extra_damage"_k), Value(45));
  EXPECT_EQ(to_json(extra_list), "[43]");
  EXPECT_EQ(to_json(damage_info.get("suck_list"_k)), "[20]");
}

TEST_F(SoldierHooks, StealBuffOrSuckHp) {
  Value opt = J(R"({"steal_buff_num": 2, "suck_hp_per": 10, "suck_max": 50})");
  Value damage_info = J(R"({"extra_damage": 0})"), list3 = J("[0]"), clear_b(Table::make());
  call("SOLDIER_STEAL_BUFF_OR_SUCK_HP_EFFECT", {Value(&a), Value(&t), opt, Value(), damage_info, list3, clear_b});
  EXPECT_EQ(to_json(list3), "[50]");  // floor(1000 x 10 / 100) = 100, cut to 50
  EXPECT_EQ(damage_info.get("extra_damage"_k), Value(50));
  EXPECT_EQ(to_json(damage_info.get("suck_list"_k)), "[50]");
  // with a buff to steal: taken, given to the attacker, listed; no damage
  type(121, 1);
  hold(t, 121);
  damage_info = J(R"({"extra_damage": 0})");
  call("SOLDIER_STEAL_BUFF_OR_SUCK_HP_EFFECT", {Value(&a), Value(&t), opt, Value(), damage_info, list3, clear_b});
  EXPECT_EQ(calls(), "take:T:121>A apply:A:121<A:-/1");
  EXPECT_EQ(to_json(clear_b), "[121]");
  EXPECT_EQ(damage_info.get("extra_damage"_k), Value(0));
}

TEST_F(SoldierHooks, AttackBuffAppliesOncePerLandedHit) {
  a.temp->set("buff_when_attack_apply_buff"_k, J(R"({"130": {"id": 131, "buff_multi_hit": 1, "round": 1}})"));
  call("SOLDIER_BUFF_WHEN_ATTACK_BUFF_EFFECT",
       {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), types({N, D, C})});
  EXPECT_EQ(calls(), "apply:T:131<A:1/- apply:T:131<A:1/-");
}

TEST_F(SoldierHooks, ClearDebuffOrRaiseExtraDamage) {
  Value damage_info = J(R"({"extra_damage": 15})"), list3 = J("[10, 5]"), clear_a(Table::make());
  Value opt = J(R"({"clear_num": 1, "value": 200})");
  call("SOLDIER_CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP", {Value(&a), Value(&t), opt, Value(), damage_info, list3, clear_a});
  EXPECT_EQ(to_json(list3), "[20,10]");
  EXPECT_EQ(damage_info.get("extra_damage"_k), Value(30));
  EXPECT_EQ(calls(), "clear_debuff:A:1");
  // a debuff cleared: listed, no damage changed
  type(141, 2);
  hold(a, 141);
  host.host_calls.clear();
  call("SOLDIER_CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP", {Value(&a), Value(&t), opt, Value(), damage_info, list3, clear_a});
  EXPECT_EQ(to_json(clear_a), "[141]");
  EXPECT_EQ(to_json(list3), "[20,10]");
}

TEST_F(SoldierHooks, NoMissBuffWithAnEmptyHitList) {
  call("SOLDIER_HIT_NO_MISS_ADD_BUFF",
       {Value(&a), Value(&t), J(R"({"self_status": [{"id": 142, "round": 1}]})"), J(R"({"list2": []})"),
        Value(Table::make()), Value(0), Value(0), Value(Table::make())});
  EXPECT_EQ(calls(), "apply:A:142<A:1/-");
  host.host_calls.clear();
  call("SOLDIER_HIT_NO_MISS_ADD_BUFF", {Value(&a), Value(&t), J(R"({"self_status": [{"id": 142}]})"),
                                        Value(Table::record({{"list2"_k, types({N, D})}})), Value(Table::make()),
                                        Value(0), Value(0), Value(Table::make())});
  EXPECT_EQ(calls(), "");
}

TEST_F(SoldierHooks, DebuffNumAddsBuffsFromEnoughDebuffs) {
  type(151, 2);
  type(152, 2);
  hold(t, 151);
  Value add_status(Table::make());
  Value opt = J(R"({"num": 2, "status": [{"id": 153}]})");
  auto once = [&] {
    call("SOLDIER_CALC_DEBUFF_NUM_ADD_BUFFS",
         {Value(&a), Value(&t), opt, Value(), add_status, Value(0), Value(0), Value(Table::make())});
  };
  once();
  EXPECT_TRUE(add_status.get(153).is_nil());
  hold(t, 152);
  once();
  EXPECT_FALSE(add_status.get(153).is_nil());
}

TEST_F(SoldierHooks, ActivateApoStatusesOfOneType) {
  host.set_status_info(161,
                       J(R"({"effect_type": 2, "type": 9, "script_arg": {"activate_attribs": {"max_hp_per": 5}}})"));
  host.set_status_info(162, J(R"({"effect_type": 2, "type": 9})"));
  hold(t, 161, 2);
  hold(t, 162);
  Value damage_info = J(R"({"extra_damage": 1})"), list3 = J("[1]");
  call("SOLDIER_ACTIVATE_APO_STATU_DEBUFF", {Value(&a), Value(&t), J(R"({"buff_type": 9, "max_hp_per": 8})"), Value(),
                                             damage_info, list3, Value(Table::make())});
  // 5 x 2 stacks = 10 percent of 1000 = 100, cut to 8 percent of own 1000 = 80; 162 is left alone
  EXPECT_EQ(calls(), "clear:T:161");
  EXPECT_EQ(to_json(list3), "[81]");
  EXPECT_EQ(damage_info.get("extra_damage"_k), Value(81));
}

TEST_F(SoldierHooks, AggroWhenTheTargetHoldsAStatus) {
  hold(t, 171);
  call("SOLDIER_ADD_AGGRO_WHEN_TAR_BUFF", {Value(&a), Value(&t), J(R"({"buffs": [171], "add_value": 7})"), Value()});
  EXPECT_EQ(calls(), "aggro+:A:7");
}

TEST_F(SoldierHooks, KeepFullCountsOnTheAttackerAndGivesToTheTarget) {
  hold(a, 172, 3);
  call("SOLDIER_KEEP_FULL_STATUS", {Value(&a), Value(&t), J(R"({"statu_id": 172, "stacks": 5, "round": 2})"), Value()});
  EXPECT_EQ(calls(), "apply:T:172<A:2/2");
}

// ---------------------------------------------------------------- be-hit and status change, through the soldier set

TEST_F(SoldierHooks, BeHitAddDebuffGoesToTheAttacker) {
  t.temp->set("buff_when_be_hit_add_debuff"_k, J(R"({"180": {"skill_type": 2, "status": [{"id": 181, "round": 1}]}})"));
  call("SOLDIER_BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT",
       {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), types({N}), J(R"({"skill_type": 2})")});
  EXPECT_EQ(calls(), "apply:A:181<T:1/-");
}

TEST_F(SoldierHooks, BeHitMissSpendsUpToTheDodges) {
  hold(t, 190, 2);
  t.temp->set("buff_when_be_hit_miss"_k,
              J(R"({"190": {"cost_self": 1, "is_multi": 1, "tar_status": {"id": 191, "round": 1, "stacks": 2}}})"));
  call("SOLDIER_BUFF_WHEN_BE_HIT_MISS_EFFECT",
       {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), types({D, D, D}), Value(3)});
  EXPECT_EQ(calls(), "cost:T:190:2 apply:A:191<T:1/4");
}

TEST_F(SoldierHooks, HitAndBeHitSpendsOneStack) {
  hold(t, 200, 5);
  t.temp->set("buff_hit_and_be_hit_cost_stacks"_k,
              J(R"({"200": {"cost": 2, "stacks_buff": {"value": 3, "buff_id": 201, "round": 1}}})"));
  call("SOLDIER_HIT_AND_BIE_HIT_EFFECT",
       {Value(&a), Value(&t), Value(), Value(), Value(0), Value(0), Value(Table::make()), Value(Table::make())});
  // 5 - 2 = 3 matches value 3
  EXPECT_EQ(calls(), "cost:T:200:1 apply:T:201<T:1/-");
}

TEST_F(SoldierHooks, NormalSkillHitCollectFiresOncePerCall) {
  Value record = J(R"({"cnt": 3, "c_cnt": 2, "self_statu_id": 211, "round": 2})");
  call("SOLDIER_CALC_NORMAL_SKILL_HIT_COLLECT", {Value(&a), Value(&t), record, Value(5)});
  EXPECT_EQ(calls(), "apply:A:211<A:2/-");
  EXPECT_EQ(record.get("c_cnt"_k), Value(4));
}

TEST_F(SoldierHooks, ChangeStatusByHpPerMovesToTheNewBand) {
  a.stored->set("hp"_k, Value(450));
  hold(a, 220);
  Value map = J(R"({"220": {"hp_per_list": [30, 60, 100],
                            "status": [[{"id": 220}], [{"id": 221}, {"id": 222}], [{"id": 223}]]}})");
  call("SOLDIER_CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), map});
  EXPECT_EQ(calls(), "clear:A:220 apply:A:221<A:-/- apply:A:222<A:-/-");
}

// ---------------------------------------------------------------- transform and exchange, through the soldier set

TEST_F(SoldierHooks, StatusWhenHavingBuffs) {
  hold(a, 231);
  draws({{1, 100, 41}});
  call("SOLDIER_ADD_STATUS_WHEN_HAVE_BUFFS_EFFECT",
       {Value(&a), Value(&t), J(R"({"buff_list": [230, 231], "status": [{"id": 232}, {"id": 233, "percent": 40}]})"),
        Value(0), Value(0), Value(Table::make()), Value(Table::make())});
  EXPECT_EQ(calls(), "apply:A:232<A:-/-");
}

TEST_F(SoldierHooks, TransformSelfSpendsWholeRates) {
  hold(a, 240, 7, Value(3));
  call("SOLDIER_STATUS_TRANSFORM_SELF",
       {Value(&a), Value(&t), J(R"({"src_status": [240], "tar_status": [241], "tf_values": [3]})")});
  EXPECT_EQ(calls(), "cost:A:240:6 apply:A:241<A:3/2");
}

TEST_F(SoldierHooks, ModifyRoundsOnBothSides) {
  type(250, 1);
  type(251, 1);
  type(252, 1);
  type(253, 1);
  hold(a, 250, 1, Value(1));
  hold(a, 251, 1, Value(5));
  hold(t, 252, 1, Value(4));
  hold(t, 253, 1);  // no end: untouched
  call("SOLDIER_MODIFY_BUFF_AND_DEBUFF_ROUND",
       {Value(&a), Value(&t), J(R"({"self": {"buff_round": 3}, "target": {"buff_round": 1}})")});
  EXPECT_EQ(a.buffs->get(250).get("round"_k), Value(3));
  EXPECT_EQ(a.buffs->get(251).get("round"_k), Value(5));
  EXPECT_EQ(t.buffs->get(252).get("round"_k), Value(1));
  EXPECT_TRUE(t.buffs->get(253).get("round"_k).is_nil());
}

TEST_F(SoldierHooks, CostBuffsForEveryDebuff) {
  hold(a, 260, 7);
  call("SOLDIER_COST_BUFF_ADD_DEBUFF",
       {Value(&a), Value(&t), J(R"({"buffs": [260], "debuffs": [261, 262, 263], "round": 2})"), Value()});
  EXPECT_EQ(calls(), "clear:A:260 apply:T:261<A:2/- apply:T:262<A:2/- apply:T:263<A:2/-");
}

TEST_F(SoldierHooks, ExchangeSwapsRemovableStatuses) {
  type(270, 1);
  type(271, 2);
  hold(a, 270);
  hold(t, 271);
  call("SOLDIER_EXCHANGE_ALL_STATUS", {Value(&a), Value(&t), J(R"({"cnt": 1})")});
  EXPECT_EQ(calls(), "clear:A:270 clear:T:271 apply:A:271<A:-/1 apply:T:270<A:-/1");
  host.host_calls.clear();
  call("SOLDIER_EXCHANGE_ALL_STATUS", {Value(&a), Value(&a), J(R"({"cnt": 1})")});
  EXPECT_EQ(calls(), "");
}

TEST_F(SoldierHooks, AttribDifPicksTheGreatestRise) {
  host.set_class(Value(5), J(R"({"atk": 100, "def": 50})"));
  t.stored->set("class_id"_k, Value(5));
  t.attrib->set("atk"_k, Value(130));
  t.attrib->set("def"_k, Value(90));
  call("SOLDIER_CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF",
       {Value(&a), Value(&t), J(R"([{"field": "atk", "id": 281}, {"field": "def", "id": 282, "round": 2}])"), Value(0),
        Value(0), Value(Table::make()), Value()});
  EXPECT_EQ(calls(), "apply:T:282<A:2/-");
}

TEST_F(SoldierHooks, CostAllAggroForADot) {
  a.stored->set("aggro"_k, Value(20));
  call("SOLDIER_CALC_COST_ALL_AGGRO_ADD_DOT",
       {Value(&a), Value(&t), J(R"({"calc_round": {"aggro": 50}, "max": 500, "stacks": 1, "statu_id": 291})"),
        J(R"({"cost_sp": 100})")});
  // 120 aggro: floor(120 / 50) = 2 rounds; floor(120 x 1 x 1000 / 100) = 1200, cut to 500
  EXPECT_EQ(calls(), "aggro-:A:20 apply:T:291<A:2/1");
  EXPECT_EQ(t.buffs->get(291).get("value"_k), Value(500));
}

TEST_F(SoldierHooks, SelfDotWorthAShareOfTheDamage) {
  Value opt = J(R"({"damage_per": 20, "id": 292, "round": 2})");
  call("SOLDIER_ADD_SELF_DOT_BY_DAMAGE", {Value(&a), Value(&t), opt, J(R"({"damage": 0})")});
  EXPECT_EQ(calls(), "");
  call("SOLDIER_ADD_SELF_DOT_BY_DAMAGE", {Value(&a), Value(&t), opt, J(R"({"damage": 254})")});
  EXPECT_EQ(calls(), "apply:A:292<A:2/-");
  EXPECT_EQ(a.buffs->get(292).get("value"_k), Value(50));  // floor(254 x 20 / 100)
}

}  // namespace
