// Damage received, aggro and death hooks of ordinary battles.
#include "common/death_hooks.h"

#include "formula/formula.h"

namespace formula {

// The battle services are fetched from the context at each call and handed down, so the shared
// rule acts within the ordinary battle.
void WHEN_RECEIVE_DAMAGE(Member* rec_ob, const Value& damage_info, Member* source_ob) {
  rules::when_receive_damage(ctx().ordinary(), rec_ob, damage_info, source_ob);
}
// Gets no battle services, unlike WHEN_ADD_AGGRO, so the shared rule has only the member and the
// cost to work from.
void WHEN_COST_AGGRO(Member* combat_member, const Value& cost_value) {
  rules::when_cost_aggro(combat_member, cost_value);
}
void WHEN_ADD_AGGRO(Member* combat_member, const Value& aggro, const Value& new_aggro) {
  rules::when_add_aggro(ctx().ordinary(), combat_member, aggro, new_aggro);
}
// Battle and source may both be nil, so a death without either can be reported. The spelling
// MENBER is also the name used for registration.
Value WHEN_COMBAT_MENBER_DEAD(Member* combat_member, OrNil<Battle> cob, OrNil<Member> source_ob) {
  return rules::when_member_dead(ctx().ordinary(), combat_member, cob, source_ob);
}
void CALC_BE_HIT_CURE_REBEND(Member* target_ob, const Value& be_hit_cure_rebend, const Value& damage_info,
                             const Value& be_hit_cure_list) {
  rules::be_hit_cure_rebend(ctx().ordinary(), target_ob, be_hit_cure_rebend, damage_info, be_hit_cure_list);
}
// Takes a plain Battle pointer, where the death hook above accepts nil.
void CALC_LAST_DEAD_MEMBER_EFFECT(Member* combat_member, Battle* cob, const Value& last_dead_member_effect_config) {
  rules::last_dead_member_effect(combat_member, cob, last_dead_member_effect_config);
}

static void register_death_hooks(Registrar& r) {
  REGISTER_RULE(r, WHEN_RECEIVE_DAMAGE);
  REGISTER_RULE(r, WHEN_COST_AGGRO);
  REGISTER_RULE(r, WHEN_ADD_AGGRO);
  REGISTER_RULE(r, WHEN_COMBAT_MENBER_DEAD);
  REGISTER_RULE(r, CALC_BE_HIT_CURE_REBEND);
  REGISTER_RULE(r, CALC_LAST_DEAD_MEMBER_EFFECT);
}
static FORMULA_FAMILY(register_death_hooks);

}  // namespace formula
