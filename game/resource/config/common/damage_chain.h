// The steps of one landed hit that the ordinary and the soldier battles share.
#pragma once

#include "common/combat_values.h"
#include "common/plans.h"

namespace rules {

// The two passes as the chain runs them, on the members it already reads.
using SkillModifyPass = void (*)(const BattleServices&, const MemberView& attacker, const MemberView& target,
                                 const Value& skill_info, const Value& data, const Value& damage_info);
using ModifyPass = void (*)(const BattleServices&, const MemberView& attacker, const MemberView& target,
                            const Value& damage_info, const Value& attack_type, const Value& skill_info);

// What one battle kind's hit does its own way.
struct HitRules {
  bool terms_from_improvement;  // damage-up and damage-down terms from improvement, not attributes
  bool normal_attack_immunity;  // buff_immune_wj_all_damage counts
  SkillModifyPass skill_modify;
  ModifyPass modify;
  // The critical damage as the battle asks for it; null: the shared step itself.
  int64 (*critical_damage)(Member*, Member*, const Value& skill_info, double hp, int64 cnt) = nullptr;
};

// A record option of the skill; absent or not a record is a ConfigError.
const Value& need_record(const Value& v, const char* what);
// skill_passive_info, which the host places on every member; borrowed, as every read of a member view.
const Value& passive_ref(const MemberView& m);

double random_modify_value();  // draws 90..110, answers draw / 100
// Critical test: true, false when a rune of the target forbids it, else nil.
Value is_damage_critical(const BattleServices& sv, Member* a, Member* t, const Value& skill_info, const Value& data,
                         int64 cnt);
int64 damage_critical(Member* a, Member* t, const Value& skill_info, double hp, int64 cnt);
double ignore_defense_per(const BattleServices& sv, Member* a, const Value& skill_hit_effect, Member* t,
                          const Value& data, int64 cnt);
TableRef calc_damage(const BattleServices& sv, const HitRules& hr, Member* a, Member* t, const Value& skill_info,
                     const Value& data, int64 cnt);

}  // namespace rules
