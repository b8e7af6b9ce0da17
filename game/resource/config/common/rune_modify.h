// The rune-set rules that change a hit's damage, run inside the skill-effect pass.
#pragma once

#include "common/plans.h"
#include "host/services.h"

namespace rules {

// The eleven rune-set rules in their fixed order, on the running damage d and extra damage x.
void rune_damage_modify(const host::BattleServices& s, const MemberView& attacker, const MemberView& target,
                        const host::Value& skill_info, const host::Value& damage_info, double& d, double& x);

// A chance to cut d by del_per with a pity count kept in the stored record itself; true when it
// cut. The draw is always made; an incomplete record (no percent or del_per) does nothing.
bool chance_block(const host::Value& rec, double& d);

}  // namespace rules
