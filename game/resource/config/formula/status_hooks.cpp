// Status hooks on hit and the attack, critical, aggro and status-round hooks of ordinary battles.
#include "common/status_hooks.h"

#include "formula/formula.h"

namespace formula {

// Fetched per call, not stored, so each hook acts on the battle of the current context. The hooks
// that don't call it work from the members and options alone.
static BattleServices battle() { return ctx().ordinary(); }

// Both list2 and clear_b go straight through, so what they may hold is decided by the shared rule,
// not here.
void RUNE_HIT_EFFECT(Member* combat_member, Member* target_ob, const Value& list2, const Value& clear_b) {
  rules::rune_hit_effect(battle(), combat_member, target_ob, list2, clear_b);
}
// Takes the same arguments in the same order as ADD_STATUS_OR_TRANSFORM_EX; the two differ just in
// the shared rule they call, so mixing them up would still compile.
void ADD_STATUS_OR_TRANSFORM(Member* combat_member, Member* target_ob, const Value& opt, const Value& effect,
                             const Value& resist, const Value& resist_list) {
  rules::add_status_or_transform(battle(), combat_member, target_ob, opt, effect, resist, resist_list);
}
void ADD_STATUS_OR_TRANSFORM_EX(Member* combat_member, Member* target_ob, const Value& opt, const Value& effect,
                                const Value& resist, const Value& resist_list) {
  rules::add_status_or_transform_ex(battle(), combat_member, target_ob, opt, effect, resist, resist_list);
}
// No member is passed: the rule has only the battle services and these five values to work with.
// add_status comes last here, unlike in HIT_NO_MISS_ADD_BUFF.
void CALC_HIT_RANDOM_STATUS(const Value& random_status, const Value& effect, const Value& resist,
                            const Value& resist_list, const Value& add_status) {
  rules::hit_random_status(battle(), random_status, effect, resist, resist_list, add_status);
}
// source_ob is taken but not handed on, so passing one or leaving it nil makes no difference to
// the result.
void CALC_ACCOMPANIED_BUFFS(Member* target_ob, const Value& status_id, const Value& data, OrNil<Member> source_ob) {
  rules::accompanied_buffs(battle(), target_ob, status_id, data);
}
// Needs no battle services; the rule's answer is returned unchanged.
Value GET_SELF_STATUS_BY_SKILL(Member* combat_member, const Value& opt) {
  return rules::self_status_by_skill(combat_member, opt);
}
// Unlike the two round hooks below, this one hands over the battle services, so it depends on the
// current context.
void KEEP_STATUS_BY_HP_PER(Member* combat_member, const Value& opt) {
  rules::keep_status_by_hp_per(battle(), combat_member, opt);
}
// Adding and setting rounds share one signature and both call their option add_arg, so the
// function name alone tells which is meant.
void ADD_COMBAT_MEMBER_BUFF_ROUND(Member* combat_member, const Value& add_arg) {
  rules::add_buff_round(combat_member, add_arg);
}
void SET_COMBAT_MEMBER_BUFF_ROUND(Member* combat_member, const Value& add_arg) {
  rules::set_buff_round(combat_member, add_arg);
}

// The rule receives the arguments in the order declared here, with list2 at the end.
void BUFF_WHEN_ATTACK_BUFF_EFFECT(Member* combat_member, Member* target_ob, const Value& effect, const Value& resist,
                                  const Value& resist_list, const Value& list2) {
  rules::when_attack_buff_effect(battle(), combat_member, target_ob, effect, resist, resist_list, list2);
}
// The values from map on all have the same type, so the compiler can't notice two of them swapped;
// keep this order in step with the shared rule.
void CALC_BUFF_ACCUMULATE_HIT_EFFECT(Member* combat_member, Member* target_ob, const Value& map, const Value& effect,
                                     const Value& resist, const Value& resist_list, const Value& add_status) {
  rules::accumulate_hit_effect(battle(), combat_member, target_ob, map, effect, resist, resist_list, add_status);
}
// Takes what CALC_BUFF_ACCUMULATE_HIT_EFFECT takes plus a closing list2.
void CALC_BUFF_WHEN_CRITICAL_EFFECT(Member* combat_member, Member* target_ob, const Value& map, const Value& effect,
                                    const Value& resist, const Value& resist_list, const Value& add_status,
                                    const Value& list2) {
  rules::when_critical_effect(battle(), combat_member, target_ob, map, effect, resist, resist_list, add_status, list2);
}
// opt, damage_info and add_status come before the effect and resist values here. Copying the
// argument order of CALC_BUFF_WHEN_CRITICAL_EFFECT would compile and pass the wrong values.
void HIT_NO_MISS_ADD_BUFF(Member* combat_member, Member* target_ob, const Value& opt, const Value& damage_info,
                          const Value& add_status, const Value& effect, const Value& resist, const Value& resist_list) {
  rules::hit_no_miss_add_buff(battle(), combat_member, target_ob, opt, damage_info, add_status, effect, resist,
                              resist_list);
}
// damage_info stops here, so the outcome can't depend on the damage dealt through that argument.
// The signature otherwise matches HIT_NO_MISS_ADD_BUFF.
void CALC_DEBUFF_NUM_ADD_BUFFS(Member* combat_member, Member* target_ob, const Value& opt, const Value& damage_info,
                               const Value& add_status, const Value& effect, const Value& resist,
                               const Value& resist_list) {
  rules::debuff_num_add_buffs(battle(), combat_member, target_ob, opt, add_status, effect, resist, resist_list);
}
// target_ob and skill_info are not forwarded: the rule is given the acting member, the damage
// record and the two lists.
void CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP(Member* combat_member, Member* target_ob, const Value& clear_data,
                                     const Value& skill_info, const Value& damage_info, const Value& list3,
                                     const Value& clear_a) {
  rules::clear_debuff_or_extra_damage_up(battle(), combat_member, clear_data, damage_info, list3, clear_a);
}
// Here the target is forwarded, but skill_info and clear_a are not, so the rule gets list3 as its
// one list argument. That sets it apart from CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP, whose parameters
// look the same.
void ACTIVATE_APO_STATU_DEBUFF(Member* combat_member, Member* target_ob, const Value& opt, const Value& skill_info,
                               const Value& damage_info, const Value& list3, const Value& clear_a) {
  rules::activate_apo_statu_debuff(battle(), combat_member, target_ob, opt, damage_info, list3);
}
// damage_info is accepted and dropped; the rule decides from both members and effect_info.
void COST_BUFF_ADD_DEBUFF(Member* combat_member, Member* target_ob, const Value& effect_info,
                          const Value& damage_info) {
  rules::cost_buff_add_debuff(battle(), combat_member, target_ob, effect_info);
}
// The rule sees the acting member alone; target_ob is unused.
void STATUS_TRANSFORM_SELF(Member* combat_member, Member* target_ob, const Value& opt) {
  rules::status_transform_self(battle(), combat_member, opt);
}
// Both members are forwarded, so one opt can describe changes for either of them.
void MODIFY_BUFF_AND_DEBUFF_ROUND(Member* combat_member, Member* target_ob, const Value& opt) {
  rules::modify_buff_and_debuff_round(battle(), combat_member, target_ob, opt);
}
// skill_info is unused in this and the next two aggro hooks, so a change to the skill record can't
// alter their result through it.
void ADD_AGGRO_WHEN_TAR_BUFF(Member* combat_member, Member* target_ob, const Value& opt, const Value& skill_info) {
  rules::add_aggro_when_tar_buff(battle(), combat_member, target_ob, opt);
}
// Compares the two members without battle services, unlike ADD_AGGRO_WHEN_TAR_BUFF.
void ADD_AGGRO_WHEN_SPEED_DIFF(Member* combat_member, Member* target_ob, const Value& opt, const Value& skill_info) {
  rules::add_aggro_when_speed_diff(combat_member, target_ob, opt);
}
// Returns the number to the caller, where the two hooks above return nothing.
int64 CALC_ADD_AGGRO_BY_SPEED(Member* combat_member, Member* target_ob, const Value& opt, const Value& skill_info) {
  return rules::add_aggro_by_speed(combat_member, target_ob, opt);
}

// Rules are registered one by one, so a hook added above also needs its line here.
static void register_status_hooks(Registrar& r) {
  REGISTER_RULE(r, RUNE_HIT_EFFECT);
  REGISTER_RULE(r, ADD_STATUS_OR_TRANSFORM);
  REGISTER_RULE(r, ADD_STATUS_OR_TRANSFORM_EX);
  REGISTER_RULE(r, CALC_HIT_RANDOM_STATUS);
  REGISTER_RULE(r, CALC_ACCOMPANIED_BUFFS);
  REGISTER_RULE(r, GET_SELF_STATUS_BY_SKILL);
  REGISTER_RULE(r, KEEP_STATUS_BY_HP_PER);
  REGISTER_RULE(r, ADD_COMBAT_MEMBER_BUFF_ROUND);
  REGISTER_RULE(r, SET_COMBAT_MEMBER_BUFF_ROUND);
  REGISTER_RULE(r, BUFF_WHEN_ATTACK_BUFF_EFFECT);
  REGISTER_RULE(r, CALC_BUFF_ACCUMULATE_HIT_EFFECT);
  REGISTER_RULE(r, CALC_BUFF_WHEN_CRITICAL_EFFECT);
  REGISTER_RULE(r, HIT_NO_MISS_ADD_BUFF);
  REGISTER_RULE(r, CALC_DEBUFF_NUM_ADD_BUFFS);
  REGISTER_RULE(r, CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP);
  REGISTER_RULE(r, ACTIVATE_APO_STATU_DEBUFF);
  REGISTER_RULE(r, COST_BUFF_ADD_DEBUFF);
  REGISTER_RULE(r, STATUS_TRANSFORM_SELF);
  REGISTER_RULE(r, MODIFY_BUFF_AND_DEBUFF_ROUND);
  REGISTER_RULE(r, ADD_AGGRO_WHEN_TAR_BUFF);
  REGISTER_RULE(r, ADD_AGGRO_WHEN_SPEED_DIFF);
  REGISTER_RULE(r, CALC_ADD_AGGRO_BY_SPEED);
}
static FORMULA_FAMILY(register_status_hooks);

}  // namespace formula
