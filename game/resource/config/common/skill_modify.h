// The skill-effect damage pass of one landed hit, shared by ordinary and soldier battles.
#pragma once

#include "common/plans.h"
#include "host/services.h"

namespace rules {

// What the ordinary and the soldier pass do differently.
struct SkillModifyTwin {
  // when_damage form keyed by cond_self_statu_id, calc_extra_damage form keyed by cond_statu_list.
  bool self_statu_stacks_form = true;
  bool statu_list_form = true;
  // A step of the twin's own, between the rune step and the status damage-ups; may be null.
  void (*after_runes)(const host::BattleServices&, host::Member* attacker, host::Member* target, double& d) = nullptr;
};

// Changes damage and extra_damage of damage_info in place, both left unrounded.
void skill_modify(const host::BattleServices& s, const SkillModifyTwin& twin, host::Member* attacker,
                  host::Member* target, const host::Value& skill_info, const host::Value& data,
                  const host::Value& damage_info);
void skill_modify(const host::BattleServices& s, const SkillModifyTwin& twin, const MemberView& attacker,
                  const MemberView& target, const host::Value& skill_info, const host::Value& data,
                  const host::Value& damage_info);

}  // namespace rules
