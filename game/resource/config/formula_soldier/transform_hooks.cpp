// Status transform and exchange hooks of soldier battles: the ordinary bodies, through the soldier
// battle's services.
#include "common/be_hit_hooks.h"
#include "common/skill_effect_hooks.h"
#include "common/status_hooks.h"
#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

// Asks ctx() anew at each hook call and keeps nothing in between, so a hook works with the
// services of the context current when it runs, not of one captured at registration.
static BattleServices battle() { return ctx().soldier(); }

// Only combat_member and effect_info go on to the shared rule; the target, the resist values and
// add_status stop here, so a rule that comes to need them needs this call changed too.
void SOLDIER_ADD_STATUS_WHEN_HAVE_BUFFS_EFFECT(Member* combat_member, Member* target_ob, const Value& effect_info,
                                               const Value& effect, const Value& resist, const Value& resist_list,
                                               const Value& add_status) {
  rules::add_status_when_have_buffs(battle(), combat_member, effect_info);
}
void SOLDIER_STATUS_TRANSFORM_SELF(Member* combat_member, Member* target_ob, const Value& status_transform_self) {
  rules::status_transform_self(battle(), combat_member, status_transform_self);
}
void SOLDIER_MODIFY_BUFF_AND_DEBUFF_ROUND(Member* combat_member, Member* target_ob,
                                          const Value& modify_buff_and_debuff_round) {
  rules::modify_buff_and_debuff_round(battle(), combat_member, target_ob, modify_buff_and_debuff_round);
}
// damage_info is not passed on, so the rule is handed no damage figure;
// SOLDIER_ADD_SELF_DOT_BY_DAMAGE, with the same parameters, does pass it.
void SOLDIER_COST_BUFF_ADD_DEBUFF(Member* combat_member, Member* target_ob, const Value& effect_info,
                                  const Value& damage_info) {
  rules::cost_buff_add_debuff(battle(), combat_member, target_ob, effect_info);
}
void SOLDIER_EXCHANGE_ALL_STATUS(Member* combat_member, Member* target_ob, const Value& effect_info) {
  rules::exchange_all_status(battle(), combat_member, target_ob, effect_info);
}
// Unlike the have-buffs hook, this one hands over the target, effect and both resist arguments;
// add_status alone stays behind.
void SOLDIER_CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF(Member* combat_member, Member* target_ob, const Value& attrib_dif_info,
                                               const Value& effect, const Value& resist, const Value& resist_list,
                                               const Value& add_status) {
  rules::add_status_by_tar_attrib_dif(battle(), combat_member, target_ob, attrib_dif_info, effect, resist, resist_list);
}
void SOLDIER_CALC_COST_ALL_AGGRO_ADD_DOT(Member* combat_member, Member* target_ob, const Value& e_info,
                                         const Value& skill_info) {
  rules::cost_all_aggro_add_dot(battle(), combat_member, target_ob, e_info, skill_info);
}
// Passes the damage but not the target: the rule gets combat_member as its only member.
void SOLDIER_ADD_SELF_DOT_BY_DAMAGE(Member* combat_member, Member* target_ob, const Value& effect_info,
                                    const Value& damage_info) {
  rules::add_self_dot_by_damage(battle(), combat_member, effect_info, damage_info);
}

// Names the hooks to the registrar; a hook added above also needs its line here, since nothing
// else in this file registers it.
static void register_soldier_transform_hooks(Registrar& r) {
  REGISTER_RULE(r, SOLDIER_ADD_STATUS_WHEN_HAVE_BUFFS_EFFECT);
  REGISTER_RULE(r, SOLDIER_STATUS_TRANSFORM_SELF);
  REGISTER_RULE(r, SOLDIER_MODIFY_BUFF_AND_DEBUFF_ROUND);
  REGISTER_RULE(r, SOLDIER_COST_BUFF_ADD_DEBUFF);
  REGISTER_RULE(r, SOLDIER_EXCHANGE_ALL_STATUS);
  REGISTER_RULE(r, SOLDIER_CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF);
  REGISTER_RULE(r, SOLDIER_CALC_COST_ALL_AGGRO_ADD_DOT);
  REGISTER_RULE(r, SOLDIER_ADD_SELF_DOT_BY_DAMAGE);
}
static FORMULA_SOLDIER_FAMILY(register_soldier_transform_hooks);

}  // namespace formula_soldier
