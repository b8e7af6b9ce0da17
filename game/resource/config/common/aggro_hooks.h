// Aggro costs and steals that both battle kinds share; each takes the battle service set it works
// through.
#pragma once

#include "common/hooks.h"

namespace rules {

// A member's stored aggro, missing read as 0.
inline double aggro_of(Member& m) { return m.query("aggro"_k).num_or(0); }

// The real aggro cost of a special skill after a held cost-saving status; a use consumes that status
// unless its entry says no_clear.
Value skill_cost_aggro(const BattleServices& s, Member* m, const Value& turn_sp_skill, const Value& is_use);
// On a landed use, aggro moves from the target to the attacker when the status condition holds.
void steal_aggro_cond_effect(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& hit_count);

}  // namespace rules
