// Hooks that give the generic status options registered on a holder their effect, written once for
// both battle kinds: each takes the battle service set it works through.
#pragma once

#include "common/hooks.h"

namespace rules {

void normal_skill_hit_collect(const BattleServices& s, Member* m, const Value& record, const Value& hit_count);
void change_status_by_hp_per(const BattleServices& s, Member* m, const Value& map);
void when_skill_hit_effect(const BattleServices& s, Member* a, Member* t, const Value& skill_info, const Value& effect,
                           const Value& resist, const Value& resist_list, const Value& add_status,
                           const Value& hit_count);
void hit_and_be_hit_effect(const BattleServices& s, Member* a, Member* t);

// The holder's status-keyed map under key as a value: nil when absent; a ConfigError when it is not a map.
Value field_map(Member* holder, Key key, const char* fn);

}  // namespace rules
