// Hit resolution of soldier battles: where it differs from the ordinary hit, through the soldier
// service set.
#include "support/scripted_draws.h"

using namespace host;
using host::reference::RefMember;
using test_support::J;

namespace {

void merge(const TableRef& into, const char* json) {
  J(json).table().each([&](const Value& k, const Value& v) { into->set(k, v); });
}

// A (attack 1000) against T (defense 1000): a physical hit of power 100 has base damage
// 1000 x 1000 / 2000 = 500.
class SoldierChain : public test_support::DrawTest {
 protected:
  RefMember& a = host.add_member("A");
  RefMember& t = host.add_member("T");
  SoldierChain() {
    merge(a.stored, R"({"hp": 1000, "max_hp": 1000, "name": "A", "rid": 1})");
    merge(a.attrib, R"({"attack": 1000, "magic_attack": 800, "critical": 0})");
    merge(t.stored, R"({"hp": 1000, "max_hp": 1000, "name": "T", "rid": 2})");
    merge(t.attrib, R"({"defense": 1000, "magic_defense": 800})");
    a.temp->set("skill_passive_info"_k, J("{}"));
    t.temp->set("skill_passive_info"_k, J("{}"));
    a.level_modify = 1;
    t.level_modify = 1;
  }
  static Value skill(int64 type, const char* hit_effect = "{}") {
    Value s = J(R"({"attack_type": 1, "power_list": [100], "skill_use_effect": {}})");
    s.table().set("skill_type"_k, type);
    s.table().set("skill_hit_effect"_k, J(hit_effect));
    return s;
  }
  Value hit(const Value& skill_info, const char* data = "{}") {
    return call("SOLDIER_CALC_DAMAGE", {&a, &t, skill_info, J(data), int64(1)});
  }
  // A plain non-critical hit: the roll fails (p 0) and the random factor is 1.
  void plain_draws() { draws({{1, 100, 100}, {90, 110, 100}}); }
  static Value info(double damage, int64 type = DAMAGE_TYPE_NORMAL) {
    Value v = J(R"({"extra_damage": 0})");
    v.table().set("damage"_k, number_value(damage));
    v.table().set("damage_type"_k, type);
    return v;
  }
  void skill_modify(const Value& skill_info, const Value& di) {
    call("SOLDIER_CALC_DAMAGE_SKILL_MODIFY", {&a, &t, skill_info, J("{}"), int64(1), di});
  }
  void modify(const Value& di, int64 skill_type = SKILL_TYPE_SKILL) {
    call("SOLDIER_CALC_DAMAGE_MODIFY", {&a, &t, di, ATTACK_TYPE_PHYSICAL, skill(skill_type)});
  }
};

// The damage-up and damage-down terms come from improvement; the attributes of the same names are
// not read.
TEST_F(SoldierChain, TermsFromImprovement) {
  merge(a.attrib, R"({"damage_up": 50, "sp_damage_up": 50, "wj_damage_up": 50})");
  merge(t.attrib, R"({"recv_damage_down": 50})");
  struct Case {
    int64 type;
    const char* a_imp;
    const char* t_imp;
    const char* data;
    int64 damage;
  } cases[] = {
      // up 20 + 10 = 30, down 10 - 5 = 5: floor(500 x 1.3 x 0.95) = floor(617.5)
      {SKILL_TYPE_SKILL, R"({"damage_up": 20, "sp_damage_up": 10, "wj_damage_up": 40})",
       R"({"recv_damage_down": 10, "recv_sp_up": 5, "recv_wj_up": 40})", "{}", 617},
      // up 20 + 40 = 60, down 10 - 40 = -30: 500 x 1.6 x 1.3 = 1040
      {SKILL_TYPE_NORMAL, R"({"damage_up": 20, "sp_damage_up": 10, "wj_damage_up": 40})",
       R"({"recv_damage_down": 10, "recv_sp_up": 5, "recv_wj_up": 40})", "{}", 1040},
      // counter: up 0 + 25 from the target: 500 x 1.25 = 625
      {SKILL_TYPE_SKILL, "{}", R"({"recv_fj_damage_up": 25})", R"({"is_counter_skill": true})", 625},
      // no improvement on either member: no terms
      {SKILL_TYPE_SKILL, nullptr, nullptr, "{}", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    if (c.a_imp)
      a.temp->set("improvement"_k, J(c.a_imp));
    else
      a.temp->remove("improvement"_k);
    if (c.t_imp)
      t.temp->set("improvement"_k, J(c.t_imp));
    else
      t.temp->remove("improvement"_k);
    plain_draws();
    EXPECT_VALUE(hit(skill(c.type), c.data),
                 (R"({"damage": )" + std::to_string(c.damage) + R"(, "damage_type": 1, "extra_damage": 0})").c_str());
  }
}

// Normal attacks have no immunity step: the normal-attack immunity record is not read.
TEST_F(SoldierChain, NoNormalAttackImmunity) {
  t.temp->set("buff_immune_wj_all_damage"_k, J(R"({"aggro": 5, "rebend_damage_per": 50})"));
  plain_draws();
  EXPECT_VALUE(hit(skill(SKILL_TYPE_NORMAL)), R"({"damage": 500, "damage_type": 1, "extra_damage": 0})");
  EXPECT_TRUE(ops("add_aggro").empty());
  EXPECT_VALUE(t.temp->get("buff_immune_wj_all_damage"_k), R"({"aggro": 5, "rebend_damage_per": 50})");
}

// The special-skill immunity works through the soldier status service: the stack is spent there.
TEST_F(SoldierChain, SpecialImmunityThroughSoldierServices) {
  hold(t, 141, 2);
  t.temp->set("buff_immune_sp_damage"_k, J(R"({"statu_id": 141, "rebend_damage_per": 30})"));
  plain_draws();
  // O = 500, reflected floor(30 x 500 / 100) = 150
  EXPECT_VALUE(hit(skill(SKILL_TYPE_SKILL)), R"({"damage": 0, "damage_type": 1, "extra_damage": 0, "rebend_hp": 150})");
  ASSERT_EQ(ops("cost_stacks").size(), 1u);
  EXPECT_EQ(stacks(t, 141), 1);
}

// The critical roll and the ignored defense are the shared ones, asked through the soldier services.
TEST_F(SoldierChain, CriticalAndIgnoredDefenseThroughSoldierServices) {
  hold(t, 9);
  Value s = skill(SKILL_TYPE_SKILL);
  s.table().set("skill_use_effect"_k, J(R"({"must_critical": {"cond_statu": 9}})"));
  EXPECT_TRUE(call("SOLDIER_IS_DAMAGE_CRITICAL", {&a, &t, s, J("{}"), int64(1)}).truthy());
  a.temp->set("improvement"_k, J(R"({"ignore_defense_per": 30})"));
  // 20 + 30 + 60 = 110, returned as 99
  EXPECT_EQ(call("SOLDIER_GET_IGNORE_DEFENSE_PER",
                 {&a, J(R"({"ignore_defense_per": 20})"), &t, J(R"({"ignore_defense_per": 60})"), int64(1)})
                .num(),
            99);
  // 20 + 30 - 60 = -10: a negative total is kept
  EXPECT_EQ(call("SOLDIER_GET_IGNORE_DEFENSE_PER",
                 {&a, J(R"({"ignore_defense_per": 20})"), &t, J(R"({"ignore_defense_per": -60})"), int64(1)})
                .num(),
            -10);
}

// A critical hit: the chance from improvement on a normal attack, the damage by the ordinary critical rule.
TEST_F(SoldierChain, CriticalHit) {
  a.temp->set("improvement"_k, J(R"({"wj_critical": 100})"));
  a.attrib->set("critical_extra_damage"_k, 30);
  a.temp->set("buff_critical_extra_damage"_k, 20);
  // p = 100; 500 x 150 x 100 / 10000 = 750; extra 30 + 20
  draws({{1, 100, 100}, {90, 110, 100}});
  EXPECT_VALUE(hit(skill(SKILL_TYPE_NORMAL)),
               R"({"damage": 750, "damage_type": 2, "is_critical": 1, "extra_damage": 50})");
  // on a special skill wj_critical does not count: p = 0
  plain_draws();
  EXPECT_VALUE(hit(skill(SKILL_TYPE_SKILL)), R"({"damage": 500, "damage_type": 1, "extra_damage": 0})");
}

// The status chance-to-block: each entry draws and blocks on its own; blocks multiply.
TEST_F(SoldierChain, StatusChanceBlock) {
  struct Case {
    std::vector<int64> rolls;
    double damage;
    bool flag;
    const char* second_after;  // the second entry after the hit
  } cases[] = {
      {{30, 20}, 560, true, R"({"percent": 20, "del_per": 20, "must_hit_count": 3})"},  // 1000 x 0.7 x 0.8
      {{31, 20}, 800, true, R"({"percent": 20, "del_per": 20, "must_hit_count": 3})"},
      {{30, 21}, 700, true, R"({"percent": 20, "del_per": 20, "must_hit_count": 3, "count": 1})"},
      {{31, 21}, 1000, false, R"({"percent": 20, "del_per": 20, "must_hit_count": 3, "count": 1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    t.temp->set("buff_probability_del_damage"_k, J(R"({"501": {"percent": 30, "del_per": 30},
                      "502": {"percent": 20, "del_per": 20, "must_hit_count": 3}})"));
    t.temp->remove("rune_take_effect"_k);
    draws({{1, 100, c.rolls[0]}, {1, 100, c.rolls[1]}});
    Value di = info(1000);
    skill_modify(skill(SKILL_TYPE_SKILL), di);
    EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), c.damage);
    EXPECT_EQ(t.temp->get("rune_take_effect"_k).truthy(), c.flag);
    Value map = t.temp->get("buff_probability_del_damage"_k);
    EXPECT_VALUE(map.get(int64(501)).is_nil() ? map.get(Value("501")) : map.get(int64(501)),
                 R"({"percent": 30, "del_per": 30})");
    EXPECT_VALUE(map.get(int64(502)).is_nil() ? map.get(Value("502")) : map.get(int64(502)), c.second_after);
  }
}

// A pity count that has reached its threshold blocks whatever the draw, which is still made, and goes.
TEST_F(SoldierChain, StatusBlockPity) {
  t.temp->set("buff_probability_del_damage"_k,
              J(R"({"502": {"percent": 20, "del_per": 50, "must_hit_count": 3, "count": 3}})"));
  draws({{1, 100, 100}});
  Value di = info(1000);
  skill_modify(skill(SKILL_TYPE_SKILL), di);
  EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), 500);
  Value map = t.temp->get("buff_probability_del_damage"_k);
  Value e = map.get(int64(502)).is_nil() ? map.get(Value("502")) : map.get(int64(502));
  EXPECT_VALUE(e, R"({"percent": 20, "del_per": 50, "must_hit_count": 3})");
}

// min_damage is the last rule of the pass, after the blocks.
TEST_F(SoldierChain, MinDamageAfterBlock) {
  t.temp->set("buff_probability_del_damage"_k, J(R"({"7": {"percent": 100, "del_per": 90}})"));
  draws({{1, 100, 1}});
  Value di = info(1000);
  skill_modify(skill(SKILL_TYPE_SKILL, R"({"min_damage": 300})"), di);
  EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), 300);  // 1000 x 0.1 = 100, raised to 300
}

// The two forms the soldier pass lacks change nothing.
TEST_F(SoldierChain, MissingSkillModifyForms) {
  hold(a, 601, 2);
  Value di = info(1000);
  skill_modify(skill(SKILL_TYPE_SKILL, R"({"when_damage": {"cond_self_statu_id": 601, "damage_up_stacks": 10},
                                          "calc_extra_damage": {"cond_statu_list": [601], "value": 7}})"),
               di);
  EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), 1000);
  EXPECT_DOUBLE_EQ(di.get("extra_damage"_k).num(), 0);
  EXPECT_EQ(stacks(a, 601), 2);
  EXPECT_TRUE(ops("clear_status").empty());
}

// The label damage-up and the add-buff reduction of the ordinary pass are not read.
TEST_F(SoldierChain, ModifyReadsNeitherLabelUpNorAddBuff) {
  t.temp->set("buff_recv_damage_up_cond"_k, J(R"({"3": {"cond_labels": [1], "value": 50}})"));
  t.temp->set("buff_reduce_damage_add_buff"_k, J(R"({"reduce_value": 50, "statu_id": 77})"));
  Value di = info(1000);
  modify(di);
  EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), 1000);
  EXPECT_TRUE(ops("apply_status").empty());
}

// The modify pass spends through the soldier status service.
TEST_F(SoldierChain, ModifyThroughSoldierServices) {
  hold(a, 11, 2);
  a.temp->set("buff_when_critical_cost"_k, J(R"({"11": true})"));
  hold(t, 12, 3);
  // 1000 x 20 x 3 / 100 = 600 blocked and reflected, one stack of 12 spent
  t.temp->set("buff_reduce_damage_ex"_k, J(R"({"statu_id": 12, "reduce_damage_per": 20})"));
  Value di = info(1000, DAMAGE_TYPE_CRITICAL);
  modify(di);
  EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), 400);
  EXPECT_DOUBLE_EQ(di.get("rebend_hp"_k).num(), 600);
  EXPECT_EQ(stacks(a, 11), 1);
  EXPECT_EQ(stacks(t, 12), 2);
  EXPECT_EQ(ops("cost_stacks").size(), 2u);
}

// Lost-HP steps are divisors: a step not above 0 is a configuration error, before anything is spent.
TEST_F(SoldierChain, LostHpStepsAreLimits) {
  hold(a, 11, 2);
  a.temp->set("buff_when_critical_cost"_k, J(R"({"11": true})"));
  struct Case {
    const char* passive;
    const char* pet;
    const char* recv_up;
  } cases[] = {
      {R"({"when_attack": {"lost_hp_per": 0, "damage_up_cnt": 5}})", nullptr, nullptr},
      {"{}", R"({"when_attack": {"lost_hp_per": -1, "damage_up_cnt": 5}})", nullptr},
      {"{}", nullptr, R"({"4": {"up_by_lost_hp": {"lost_hp_per": 0, "value": 5}}})"},
  };
  for (const Case& c : cases) {
    a.temp->set("skill_passive_info"_k, J(c.passive));
    if (c.pet)
      a.temp->set("pokemon_passive_effect"_k, J(c.pet));
    else
      a.temp->remove("pokemon_passive_effect"_k);
    if (c.recv_up)
      t.temp->set("buff_recv_damage_up"_k, J(c.recv_up));
    else
      t.temp->remove("buff_recv_damage_up"_k);
    Value di = info(1000, DAMAGE_TYPE_CRITICAL);
    EXPECT_THROW(modify(di), ConfigError);
    EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), 1000);
    EXPECT_EQ(stacks(a, 11), 2);
  }
  // the default step of 10 holds: 0 lost HP, nothing raised
  a.temp->set("skill_passive_info"_k, J("{}"));
  a.temp->remove("pokemon_passive_effect"_k);
  t.temp->set("buff_recv_damage_up"_k, J(R"({"4": {"up_by_lost_hp": {"value": 5}}})"));
  Value di = info(1000);
  modify(di);
  EXPECT_DOUBLE_EQ(di.get("damage"_k).num(), 1000);
}

}  // namespace
