// Hit, critical and damage chain of one skill use in an ordinary battle.
#pragma once

#include "formula/formula.h"

namespace formula {

int64 CALC_HIT_AMOUNT(int64 hit_amount, const Value& hit_amount_percent, Member* combat_member);
bool IS_SKILL_HIT(Member* source_ob, Member* target_ob, const Value& skill_info, const Value& data, int64 cnt);
double GET_SKILL_PASSIVE_DODGE(Member* target_ob);
// The hit result: damage, damage_type, is_critical, extra_damage and, when reflected, rebend_hp.
Value CALC_DAMAGE(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data, int64 cnt);
// True, false when a rune of the target forbids the critical, otherwise nothing.
Value IS_DAMAGE_CRITICAL(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                         int64 cnt);
int64 CALC_DAMAGE_CRITICAL(Member* combat_member, Member* target_ob, const Value& skill_info, double hp, int64 cnt);
double GET_RANDOM_MODIFY_VALUE();
double GET_IGNORE_DEFENSE_PER(Member* combat_member, const Value& skill_hit_effect, Member* target_ob,
                              const Value& data, int64 cnt);
Value GET_SKILL_INDEX(const Value& select_list);
void MODIFY_HP_LIST_BY_TOTAL_EX(double total, const Value& damage_info);

}  // namespace formula
