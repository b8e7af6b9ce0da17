// Combat values the combat rules share, damage over time and healing.
#pragma once

#include "common/combat_values.h"
#include "formula/formula.h"

namespace formula {

// Results typed Value can carry nil, while the double and int64 ones are plain numbers, so a
// caller has to allow for nil only with the former.
Value CALC_HP_PER(Member* combat_member);
Value CALC_LOST_HP_PER(Member* combat_member);
Value CALC_COMBAT_MEMBER_EFFECT(Member* combat_member);
Value CALC_COMBAT_MEMBER_RESIST(Member* combat_member);
Value CALC_COMBAT_SPEED(Member* combat_member);
double CALC_BASE_SPEED(double speed, double base_speed);
double CALC_BASE_SPEED_EX(double speed, double base_speed);
double GET_COMBAT_MEMBER_SPEED(Member* combat_member, double base_speed);
Value IS_COND_LABELS(const Value& pet, const Value& cond_labels);
Value CHECK_IS_APO_LABELS(const Value& id_or_ob, const Value& label_list);
// The spelling CHEKC is part of the name that callers use, so changing it here breaks them.
bool CHEKC_IS_EMPTY_SP_LIST(const Value& sp);
int64 ACCOUNTS_DOT_BUFF(Member* target_ob, int64 id, bool keep_dot, bool need_modify);
Value ACCOUNTS_DOT_BUFF_EX(Member* combat_member, Member* target_ob, const Value& effect_info);
int64 ACCOUNTS_DOT_BUFF_LIST(Member* combat_member, Member* target_ob, const Value& effect_info);
int64 ACCOUNTS_DOT_BUFF_STACKS(Member* combat_member, Member* target_ob, const Value& effect_info);
void CALC_MODIFY_DOT_DAMAGE(Member* combat_member, const Value& data);
double CALC_CURE_MODIFY_VALUE(Member* combat_member);
Value CALC_CURE_MODIFY(Member* combat_member, const Value& cure_info);
// Returns nothing, so a result can reach the caller only through list: a const Value still gives
// write access to the table behind it, as MODIFY_HP_LIST_BY_TOTAL_EX shows with damage_info.
void MODIFY_HP_LIST_BY_TOTAL(double total, double old_total, const Value& list);
// target_ob may be nil here, which its type spells out; the two cure functions below take a plain
// Member pointer.
int64 CALC_CURE_BY_SELF_HP(Member* combat_member, OrNil<Member> target_ob, const Value& skill_effect_info,
                           const Value& skill_info);
int64 CALC_HIT_EFFECT_CURE(Member* combat_member, Member* target_ob, const Value& calc_cure);
int64 CALC_CURE_HP_PER_COND(Member* combat_member, Member* target_ob, const Value& effect_info);

}  // namespace formula
