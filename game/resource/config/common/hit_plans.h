// The option records of one landed hit, as plans: the fields each rule of the chain reads.
#pragma once

#include "common/plans.h"

namespace rules {

// clang-format off
#define RULES_SKILL_LIST(X) \
  X(skill_type) X(attack_type) X(damage_types) X(power_list) X(skill_hit_effect) X(skill_use_effect) X(skill_id)
RULES_FIELDS(Skill, RULES_SKILL_LIST)

#define RULES_USE_LIST(X)                                                                             \
  X(must_critical) X(critical) X(critical_list) X(calc_critical) X(critical_value) X(critical_value_list) \
  X(calc_critical_value) X(hit_value) X(hit_value_list) X(is_must_hit)
RULES_FIELDS(Use, RULES_USE_LIST)

#define RULES_HIT_LIST(X)                                                                                   \
  X(random_pow_up) X(ignore_defense_per) X(ignore_defense_by_debuff) X(all_no_miss) X(calc_physical_by_field) \
  X(calc_magic_by_field) X(use_count_damage_up) X(use_count_damage_up_max) X(when_damage) X(damage_up_by_fields) \
  X(speed_damage_up) X(damage_up_by_len) X(calc_extra_damage) X(extra_damage) X(percent) X(min_damage)
RULES_FIELDS(HitEffect, RULES_HIT_LIST)

#define RULES_PASSIVE_LIST(X) \
  X(rounds_critical) X(rounds_attack) X(rounds_damage_up) X(rounds_dodge) X(when_hit) X(when_attack) X(when_recv_damage)
RULES_FIELDS(Passive, RULES_PASSIVE_LIST)

// Improvement terms share the attributes' names where a soldier battle reads them from improvement.
#define RULES_IMPROVEMENT_LIST(X)                                                                     \
  X(wj_critical) X(ignore_defense_per) X(damage_up) X(recv_damage_down) X(wj_damage_up) X(recv_wj_up) \
  X(sp_damage_up) X(recv_sp_up) X(recv_fj_damage_up) X(extra_damage) X(speed) X(wj_hit_value)
RULES_FIELDS(Improvement, RULES_IMPROVEMENT_LIST)

#define RULES_DATA_LIST(X) X(critical) X(ignore_defense_per) X(list2) X(is_counter_skill) X(skill_damage_up) X(attrib)
// clang-format on
RULES_FIELDS(Data, RULES_DATA_LIST)

}  // namespace rules
