// The damage chain of one landed hit and its two modifier passes.
#pragma once

#include "common/plans.h"
#include "formula/formula.h"

namespace formula {

// Skill-effect pass: changes damage and extra_damage of damage_info in place.
void CALC_DAMAGE_SKILL_MODIFY(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                              const Value& cnt, const Value& damage_info);
// Special-effect pass: changes damage, extra_damage and rebend_hp of damage_info in place.
void CALC_DAMAGE_MODIFY(Member* combat_member, Member* target_ob, const Value& damage_info, const Value& attack_type,
                        const Value& skill_info);
// The two passes as the damage chain runs them.
void skill_modify_pass(const BattleServices& s, const rules::MemberView& attacker, const rules::MemberView& target,
                       const Value& skill_info, const Value& data, const Value& damage_info);
void modify_pass(const BattleServices& s, const rules::MemberView& attacker, const rules::MemberView& target,
                 const Value& damage_info, const Value& attack_type, const Value& skill_info);

}  // namespace formula
