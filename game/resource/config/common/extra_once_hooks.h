// Once-per-use extra damage with life steal, and the buff steal that drains life when there is
// nothing to steal, written once for both battle kinds.
#pragma once

#include "common/hooks.h"

namespace rules {

void extra_damage_once_effect(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& damage_info,
                              const Value& extra_list);
void steal_buff_or_suck_hp(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& damage_info,
                           const Value& list3, const Value& clear_b);

// The use's damage record and an extra-damage accumulator, checked before a hook changes anything.
void need_extra_damage_record(const Value& damage_info, const Value& list, const char* list_name);
// The common ending: life steal into element 1 of suck_list, extra damage into element 1 of the
// accumulator and extra_damage; sums not above 0 add nothing.
void add_once(const Value& damage_info, const Value& list, double extra, double suck);

// An attribute of a member, missing read as 0.
double attrib_or_0(Member& m, Key key);

}  // namespace rules
