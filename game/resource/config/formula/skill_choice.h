// Which skill a member uses next, the skill-combo hooks, and a hero's entry order.
#pragma once

#include "formula/formula.h"

namespace formula {

// The next special skill of the automatic rotation, or nothing.
Value GET_MEMBER_AUTO_SKILL_ID(Member* combat_member, OrNil<Battle> cob);
// n weighted picks of normal skills (n defaults to 1), ids in draw order.
TableRef GET_COMBAT_MEMBER_NORMAL_SKILL(Member* combat_member, const Value& n);
// 1 + the dead members of the member's side.
int64 GET_COMBAT_MEMBER_POS(Member* combat_member, OrNil<Battle> cob);

void CALC_LAST_WJ_COND_EFFECT(Member* combat_member, Member* target_ob, const Value& last_wj_cond_effect,
                              const Value& effect, const Value& resist, const Value& resist_list,
                              const Value& add_status, const Value& data);
void CALC_ELEMENT_FUSION_SKILL(Member* combat_member, Member* target_ob, const Value& element_fusion_skill,
                               const Value& data);

}  // namespace formula
