// Hit resolution of a soldier battle: the shared hit and its two modifier passes, through the
// soldier service set.
#include "common/damage_chain.h"

#include "common/damage_modify.h"
#include "common/rune_modify.h"
#include "common/skill_modify.h"
#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

using rules::need;

// Resolves a soldier hit by handing the shared damage rules a table of soldier choices,
// kSoldierHit. calc_damage gets from it the skill pass, the modifier pass and the critical damage
// function as pointers. Both passes can also be called as rules of their own, and each pair of
// entries ends in the same settings, so a direct call and a full hit follow the same rules. The
// modifier pass checks its configuration first and then runs a fixed list of steps on one shared
// hit record. The two passes are declared ahead because kSoldierHit needs their addresses before
// their bodies appear.
static void skill_modify_pass(const BattleServices& s, const rules::MemberView& attacker,
                              const rules::MemberView& target, const Value& skill_info, const Value& data,
                              const Value& damage_info);
static void modify_pass(const BattleServices& s, const rules::MemberView& attacker, const rules::MemberView& target,
                        const Value& damage_info, const Value& attack_type, const Value& skill_info);

// The critical damage is the ordinary formulas' own rule, asked by name.
static int64 critical_by_name(Member* a, Member* t, const Value& skill_info, double hp, int64 cnt) {
  // The rule is looked up by its name at run time, so renaming it elsewhere would not show up when
  // this file is compiled. Its result is read as an integer.
  return call1("CALC_DAMAGE_CRITICAL", {a, t, skill_info, number_value(hp), cnt}).integer("CALC_DAMAGE_CRITICAL");
}

// Terms from improvement, no normal-attack immunity, the soldier passes.
static const rules::HitRules kSoldierHit{.terms_from_improvement = true,
                                         .normal_attack_immunity = false,
                                         .skill_modify = &skill_modify_pass,
                                         .modify = &modify_pass,
                                         .critical_damage = &critical_by_name};

Value SOLDIER_CALC_DAMAGE(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                          int64 cnt) {
  return Value(rules::calc_damage(ctx().soldier(), kSoldierHit, combat_member, target_ob, skill_info, data, cnt));
}

Value SOLDIER_IS_DAMAGE_CRITICAL(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                                 int64 cnt) {
  // Both members are checked here so that the error names the argument that is missing.
  need(combat_member, "combat_member");
  need(target_ob, "target_ob");
  return rules::is_damage_critical(ctx().soldier(), combat_member, target_ob, skill_info, data, cnt);
}

double SOLDIER_GET_IGNORE_DEFENSE_PER(Member* combat_member, const Value& skill_hit_effect, Member* target_ob,
                                      const Value& data, int64 cnt) {
  need(combat_member, "combat_member");
  need(target_ob, "target_ob");
  return rules::ignore_defense_per(ctx().soldier(), combat_member, skill_hit_effect, target_ob, data, cnt);
}

// Each status entry blocks on its own draw and its own pity count; blocks multiply.
static void status_chance_block(const BattleServices&, Member*, Member* target, double& d) {
  // The entries work on the same d in turn: if two of them each halve a damage of 100, it goes to
  // 50 and then to 25. One successful block is enough to set rune_take_effect on the target, and
  // entries that are not tables are passed over.
  walk_snapshot(target->query_temp("buff_probability_del_damage"_k), [&](const Value&, const Value& entry) {
    if (entry.table_ptr() && rules::chance_block(entry, d)) target->set_temp("rune_take_effect"_k, true);
  });
}

// Neither the self-stacks when_damage form nor the status-list extra damage form.
static const rules::SkillModifyTwin kSoldierPass{
    .self_statu_stacks_form = false, .statu_list_form = false, .after_runes = &status_chance_block};

void SOLDIER_CALC_DAMAGE_SKILL_MODIFY(Member* combat_member, Member* target_ob, const Value& skill_info,
                                      const Value& data, const Value&, const Value& damage_info) {
  // Uses the same kSoldierPass as skill_modify_pass below. A change to the soldier forms belongs
  // in that table, so that both ways in stay alike.
  rules::skill_modify(ctx().soldier(), kSoldierPass, combat_member, target_ob, skill_info, data, damage_info);
}

static void skill_modify_pass(const BattleServices& s, const rules::MemberView& attacker,
                              const rules::MemberView& target, const Value& skill_info, const Value& data,
                              const Value& damage_info) {
  rules::skill_modify(s, kSoldierPass, attacker, target, skill_info, data, damage_info);
}

// Without the two label and add-buff steps of the ordinary pass.
static constexpr rules::ModifyStep kSteps[] = {
    rules::critical_cost,        rules::attacker_passive,       rules::super_extra_damage,
    rules::pet_passive,          rules::damage_up_by_cond,      rules::damage_up_by_field,
    rules::attack_gap,           rules::recv_damage_up,         rules::reduce_damage_add_debuff,
    rules::reduce_damage_armour, rules::reduce_damage_by_aggro, rules::recv_damage_shield,
    rules::target_passive,
};

// A lost-HP step is a divisor: a step that is not above 0 is a configuration error here.
static void need_step(const Value& rec, double fallback, const char* what) {
  // The fallback decides what a missing step means: with 0 it fails the check below, with 10 it
  // passes.
  const Value& v = rules::peek(rec, "lost_hp_per"_k);
  double step = v.is_nil() ? fallback : v.num(what);
  // Written as a negation so that NaN is refused as well, since every comparison with NaN is
  // false.
  if (!(step > 0)) throw ConfigError(std::string(what) + " must be above 0");
}

static void check_lost_hp_steps(const rules::ModifyHit& h) {
  // when_attack counts only in its lost_hp form, and there a missing step is an error because the
  // fallback is 0.
  if (h.attack_form == rules::AttackForm::lost_hp) need_step(h.when_attack, 0, "when_attack.lost_hp_per");
  const Value& pet = h.pet_when_attack;
  // The pet's step matters only together with damage_up_cnt. It is known to be set at this point,
  // so the check is there for values below 0.
  if (rules::peek(pet, "lost_hp_per"_k).truthy() && rules::peek(pet, "damage_up_cnt"_k).truthy())
    need_step(pet, 0, "pokemon_passive_effect when_attack.lost_hp_per");
  Value hold;
  if (Table* t = h.tar->temp_ref("buff_recv_damage_up"_k, hold).table_ptr())
    t->each([&](const Value&, const Value& e) {
      const Value& up = rules::peek(e, "up_by_lost_hp"_k);
      // Here a missing step counts as 10, so only one that is given and not above 0 is refused.
      if (up.truthy()) need_step(up, 10, "up_by_lost_hp.lost_hp_per");
    });
}

void SOLDIER_CALC_DAMAGE_MODIFY(Member* combat_member, Member* target_ob, const Value& damage_info,
                                const Value& attack_type, const Value& skill_info) {
  BattleServices s = ctx().soldier();
  need(combat_member, "combat_member");
  need(target_ob, "target_ob");
  // The views are built from the raw pointers only after both have been checked.
  modify_pass(s, rules::MemberView(combat_member), rules::MemberView(target_ob), damage_info, attack_type, skill_info);
}

static void modify_pass(const BattleServices& s, const rules::MemberView& attacker, const rules::MemberView& target,
                        const Value& damage_info, const Value& attack_type, const Value& skill_info) {
  rules::ModifyHit h = rules::begin_modify(s, attacker, target, damage_info, attack_type, skill_info);
  // Both checks come before the first step, so a bad divisor or limit throws before any step has
  // run. The steps then share h, in the order of kSteps, and end_modify closes the hit after the
  // last one.
  check_lost_hp_steps(h);
  rules::check_modify_limits(h);
  for (rules::ModifyStep step : kSteps) step(h);
  rules::end_modify(h);
}

// Only the five public rules are listed. The static passes are reached through kSoldierHit and
// need no name in the registry.
static void register_damage_chain(Registrar& r) {
  REGISTER_RULE(r, SOLDIER_CALC_DAMAGE);
  REGISTER_RULE(r, SOLDIER_CALC_DAMAGE_SKILL_MODIFY);
  REGISTER_RULE(r, SOLDIER_CALC_DAMAGE_MODIFY);
  REGISTER_RULE(r, SOLDIER_IS_DAMAGE_CRITICAL);
  REGISTER_RULE(r, SOLDIER_GET_IGNORE_DEFENSE_PER);
}
static FORMULA_SOLDIER_FAMILY(register_damage_chain);

}  // namespace formula_soldier
