// Status hooks on hit and the attack, critical, aggro and status-round hooks, written once for both
// battle kinds: each takes the battle service set it works through.
#pragma once

#include "common/hooks.h"

namespace rules {

// Declares the hooks as free functions that work on what they are handed: mostly a battle service
// set, one or two members, and configuration records. Apart from self_status_by_skill and
// add_aggro_by_speed they return nothing, so a caller sees their outcome only in what they change.
// The records all share the type Value, so the compiler cannot tell effect from resist or list2
// from clear_b, and each call has to keep the declared order by hand.
void rune_hit_effect(const BattleServices& s, Member* a, Member* t, const Value& list2, const Value& clear_b);
void add_status_or_transform(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& effect,
                             const Value& resist, const Value& resist_list);
// Takes exactly the parameters of add_status_or_transform, so calling one in place of the other
// still compiles.
void add_status_or_transform_ex(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& effect,
                                const Value& resist, const Value& resist_list);
// No Member is passed: whatever members it acts on must be reached through the records or the
// service set.
void hit_random_status(const BattleServices& s, const Value& opt, const Value& effect, const Value& resist,
                       const Value& resist_list, const Value& add_status);
void accompanied_buffs(const BattleServices& s, Member* t, const Value& status_id, const Value& data);
Value self_status_by_skill(Member* m, const Value& opt);
void keep_status_by_hp_per(const BattleServices& s, Member* m, const Value& opt);
// Works without a battle service set, as does set_buff_round; the two have the same signature and
// are easily swapped by mistake.
void add_buff_round(Member* m, const Value& add_arg);
void set_buff_round(Member* m, const Value& add_arg);

void when_attack_buff_effect(const BattleServices& s, Member* a, Member* t, const Value& effect, const Value& resist,
                             const Value& resist_list, const Value& list2);
void accumulate_hit_effect(const BattleServices& s, Member* a, Member* t, const Value& map, const Value& effect,
                           const Value& resist, const Value& resist_list, const Value& add_status);
// self_status false: an entry's self_status is neither read nor applied to the attacker.
void when_critical_effect(const BattleServices& s, Member* a, Member* t, const Value& map, const Value& effect,
                          const Value& resist, const Value& resist_list, const Value& add_status, const Value& list2,
                          bool self_status = true);
// add_status comes before effect here and in debuff_num_add_buffs, but last in
// accumulate_hit_effect and after resist_list in when_critical_effect.
void hit_no_miss_add_buff(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& damage_info,
                          const Value& add_status, const Value& effect, const Value& resist, const Value& resist_list);
void debuff_num_add_buffs(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& add_status,
                          const Value& effect, const Value& resist, const Value& resist_list);
void clear_debuff_or_extra_damage_up(const BattleServices& s, Member* a, const Value& opt, const Value& damage_info,
                                     const Value& list3, const Value& clear_a);
void activate_apo_statu_debuff(const BattleServices& s, Member* a, Member* t, const Value& opt,
                               const Value& damage_info, const Value& list3);
void cost_buff_add_debuff(const BattleServices& s, Member* a, Member* t, const Value& opt);
void status_transform_self(const BattleServices& s, Member* a, const Value& opt);
void modify_buff_and_debuff_round(const BattleServices& s, Member* a, Member* t, const Value& opt);
void add_aggro_when_tar_buff(const BattleServices& s, Member* a, Member* t, const Value& opt);
void add_aggro_when_speed_diff(Member* a, Member* t, const Value& opt);
// Hands back a number, where add_aggro_when_speed_diff takes the same arguments and returns
// nothing.
int64 add_aggro_by_speed(Member* a, Member* t, const Value& opt);

}  // namespace rules
