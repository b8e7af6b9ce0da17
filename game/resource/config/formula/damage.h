// The damage chain of one landed hit and its two modifier passes.
#pragma once

#include "formula/formula.h"

namespace formula {

// Skill-effect pass: changes damage and extra_damage of damage_info in place.
void CALC_DAMAGE_SKILL_MODIFY(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                              const Value& cnt, const Value& damage_info);
// Special-effect pass: changes damage, extra_damage and rebend_hp of damage_info in place.
void CALC_DAMAGE_MODIFY(Member* combat_member, Member* target_ob, const Value& damage_info, const Value& attack_type,
                        const Value& skill_info);

}  // namespace formula
