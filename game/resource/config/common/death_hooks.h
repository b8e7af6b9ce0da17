// Damage received, aggro and death hooks, written once for both battle kinds.
#pragma once

#include "common/hooks.h"

namespace rules {

// A check a battle kind runs on the member hit between the debuff clearing and the HP thresholds.
using DamageCheck = void (*)(Member* rec);
void when_receive_damage(const BattleServices& s, Member* rec, const Value& damage_info, Member* source,
                         DamageCheck after_clearing = nullptr);
void when_cost_aggro(Member* m, const Value& cost_value);
void when_add_aggro(const BattleServices& s, Member* m, const Value& aggro, const Value& new_aggro);
// How a death call runs: nested for the opponent withdrawn in single combat; the soldier battle
// broadcasts every un-dead revival, the ordinary one only a revival that changed statuses.
struct DeathCall {
  bool nested = false;
  bool broadcast_every_revival = false;
};
// nil when the death was prevented, true otherwise.
Value when_member_dead(const BattleServices& s, Member* m, Battle* cob, Member* source, DeathCall how = {});
void be_hit_cure_rebend(const BattleServices& s, Member* t, const Value& opt, const Value& damage_info,
                        const Value& be_hit_cure_list);
void last_dead_member_effect(Member* m, Battle* cob, const Value& config);

// A chance p: a draw from 1 to 100 at most p.
inline bool chance(const Value& p) { return double(random(1, 100)) <= p.num("percent"); }

// The member now facing m, or null.
inline Member* opponent_of(Member* m, Battle* cob = nullptr) {
  if (!cob) cob = m->get_combat_ob();
  return cob ? cob->get_opponent(m) : nullptr;
}

}  // namespace rules
