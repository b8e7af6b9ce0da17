// The hooks that run on a member that was attacked, two status top-up skill effects and the
// counter-attack rule, written once for both battle kinds: each takes the battle service set it
// works through, and the soldier battle's narrower forms are parameters.
#pragma once

#include "common/hooks.h"

namespace rules {

// hit_count: landed hits of the use. all_forms false keeps to add_buff_round and random_status,
// reads no is_multi or cond_status of the entry, and so gives one random status per entry.
void be_hit_self_effect(const BattleServices& s, Member* hit, const Value& skill_info, int64 hit_count,
                        bool all_forms);
void be_hit_add_debuff_effect(const BattleServices& s, Member* attacker, Member* hit, const Value& skill_info);
void be_hit_miss_effect(const BattleServices& s, Member* attacker, Member* hit, const Value& dodge_count);
void keep_full_status(const BattleServices& s, Member* a, Member* t, const Value& opt);
void add_status_when_have_buffs(const BattleServices& s, Member* a, const Value& opt);
// cond_counter: whether buff_cond_counter grants a counter-attack.
Values is_can_counter(const BattleServices& s, Member* source, Member* target, bool cond_counter);

}  // namespace rules
