// The hooks that run on a member that was attacked, two status top-up skill effects and the
// counter-attack rule, written once for both battle kinds: each takes the battle service set it
// works through, and the soldier battle's narrower forms are parameters.
#pragma once

#include <cstdint>

#include "common/hooks.h"

namespace rules {

// Which forms of a buff_when_be_hit_self entry a battle kind reads. round_and_random keeps to
// add_buff_round and random_status, reads no is_multi or cond_status of the entry, and so gives one
// random status per entry.
enum class SelfForms : std::uint8_t { all, round_and_random };
// hit_count: landed hits of the use.
void be_hit_self_effect(const BattleServices& s, Member* hit, const Value& skill_info, int64 hit_count,
                        SelfForms forms);
void be_hit_add_debuff_effect(const BattleServices& s, Member* attacker, Member* hit, const Value& skill_info);
void be_hit_miss_effect(const BattleServices& s, Member* attacker, Member* hit, const Value& dodge_count);
void keep_full_status(const BattleServices& s, Member* a, Member* t, const Value& opt);
void add_status_when_have_buffs(const BattleServices& s, Member* a, const Value& opt);
// How a battle kind's counter rule differs.
struct CounterRule {
  bool cond_counter_grants = false;  // whether buff_cond_counter grants a counter-attack
};
Values is_can_counter(const BattleServices& s, Member* source, Member* target, CounterRule rule);

}  // namespace rules
