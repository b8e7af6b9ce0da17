// Status hooks on hit, aggro costs and steals, and the extra-damage, steal and clear hooks of soldier
// battles: the ordinary bodies, through the soldier battle's services.
#include "common/status_hooks.h"

#include "common/aggro_hooks.h"
#include "common/be_hit_hooks.h"
#include "common/extra_once_hooks.h"
#include "common/field_hooks.h"
#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

// Connects the status, aggro, extra-damage, steal and clear hooks of a soldier battle to shared
// bodies in rules. Each hook is a single call that adds the services from battle() and forwards
// its arguments, so changes to what a hook does belong in the shared body, while what differs for
// soldiers is decided here. The services are fetched on each call and not kept, so they belong to
// the battle that is current at that moment. Several hooks accept arguments that their body does
// not take. The registration at the end has to list a hook before it can be found by name.
static BattleServices battle() { return ctx().soldier(); }

// ---------------------------------------------------------------- status hooks on hit

void SOLDIER_BUFF_WHEN_SKILL_HIT_EFFECT(Member* combat_member, Member* target_ob, const Value& skill_info,
                                        const Value& effect, const Value& resist, const Value& resist_list,
                                        const Value& add_status, const Value& hit_count) {
  // All eight arguments go on in the order they arrive. Nearly all of them are plain Values, so
  // the compiler would not notice two that were swapped.
  rules::when_skill_hit_effect(battle(), combat_member, target_ob, skill_info, effect, resist, resist_list, add_status,
                               hit_count);
}
// The soldier battle gives the attacker no status of its own on a critical hit.
void SOLDIER_CALC_BUFF_WHEN_CRITICAL_EFFECT(Member* combat_member, Member* target_ob,
                                            const Value& buff_when_critical_effect, const Value& effect,
                                            const Value& resist, const Value& resist_list, const Value& add_status,
                                            const Value& list2) {
  // The closing false is what withholds the attacker's own status; the arguments before it are
  // forwarded unchanged.
  rules::when_critical_effect(battle(), combat_member, target_ob, buff_when_critical_effect, effect, resist,
                              resist_list, add_status, list2, false);
}
void SOLDIER_CALC_BUFF_ACCUMULATE_HIT_EFFECT(Member* combat_member, Member* target_ob,
                                             const Value& buff_accumulate_hit_effect, const Value& effect,
                                             const Value& resist, const Value& resist_list, const Value& add_status) {
  // Takes add_status last, after the effect and resist lists. Some hooks further down put it
  // before them.
  rules::accumulate_hit_effect(battle(), combat_member, target_ob, buff_accumulate_hit_effect, effect, resist,
                               resist_list, add_status);
}
void SOLDIER_CALC_HIT_RANDOM_STATUS(const Value& random_status, const Value& effect, const Value& resist,
                                    const Value& resist_list, const Value& add_status) {
  // No member is passed in, so the shared body has only the services, the option and the four
  // lists to work with.
  rules::hit_random_status(battle(), random_status, effect, resist, resist_list, add_status);
}
void SOLDIER_RUNE_HIT_EFFECT(Member* combat_member, Member* target_ob, const Value& list2, const Value& clear_b) {
  // Works with clear_b, as the steal hook below does, whereas the clear hook works with clear_a.
  // The two are separate arguments and cannot stand in for each other.
  rules::rune_hit_effect(battle(), combat_member, target_ob, list2, clear_b);
}
void SOLDIER_CALC_ACCOMPANIED_BUFFS(Member* target_ob, const Value& status_id, const Value& data,
                                    OrNil<Member> source_ob) {
  // source_ob may be nil and is not forwarded, so who caused the status makes no difference here.
  rules::accompanied_buffs(battle(), target_ob, status_id, data);
}
void SOLDIER_ADD_STATUS_OR_TRANSFORM(Member* combat_member, Member* target_ob, const Value& add_status_or_transform,
                                     const Value& effect, const Value& resist, const Value& resist_list) {
  rules::add_status_or_transform(battle(), combat_member, target_ob, add_status_or_transform, effect, resist,
                                 resist_list);
}
void SOLDIER_ADD_STATUS_OR_TRANSFORM_EX(Member* combat_member, Member* target_ob, const Value& add_status_or_transform,
                                        const Value& effect, const Value& resist, const Value& resist_list) {
  // Takes the same arguments as the hook above and differs only in the body it calls, so the two
  // are easily confused when one is edited.
  rules::add_status_or_transform_ex(battle(), combat_member, target_ob, add_status_or_transform, effect, resist,
                                    resist_list);
}
Value SOLDIER_CALC_SKILL_COST_AGGRO(Member* combat_member, const Value& turn_sp_skill, const Value& is_use) {
  // The only hook here that returns something: the caller gets the shared body's result as it is.
  // is_use goes through untouched, so its meaning is settled in that body.
  return rules::skill_cost_aggro(battle(), combat_member, turn_sp_skill, is_use);
}
void SOLDIER_STEAL_AGGRO_COND_EFFECT(Member* combat_member, Member* target_ob, const Value& steal_aggro_cond,
                                     const Value& hit_count) {
  // hit_count is handed over as the caller gives it and is not worked out from a hit list here.
  rules::steal_aggro_cond_effect(battle(), combat_member, target_ob, steal_aggro_cond, hit_count);
}

// ---------------------------------------------------------------- extra damage, steal and clear

void SOLDIER_CALC_EXTRA_DAMAGE_ONCE_EFFECT(Member* combat_member, Member* target_ob,
                                           const Value& calc_extra_damage_once, const Value& skill_info,
                                           const Value& damage_info, const Value& extra_list) {
  // skill_info stops here. The shared body sees the option, the damage record and the extra list,
  // so a rule that depends on the skill would need a change to its signature.
  rules::extra_damage_once_effect(battle(), combat_member, target_ob, calc_extra_damage_once, damage_info, extra_list);
}
void SOLDIER_STEAL_BUFF_OR_SUCK_HP_EFFECT(Member* combat_member, Member* target_ob, const Value& steal_buff_or_suck_hp,
                                          const Value& skill_info, const Value& damage_info, const Value& list3,
                                          const Value& clear_b) {
  // Here too skill_info is dropped, while the damage record, list3 and clear_b are all passed on.
  rules::steal_buff_or_suck_hp(battle(), combat_member, target_ob, steal_buff_or_suck_hp, damage_info, list3, clear_b);
}
void SOLDIER_BUFF_WHEN_ATTACK_BUFF_EFFECT(Member* combat_member, Member* target_ob, const Value& effect,
                                          const Value& resist, const Value& resist_list, const Value& list2) {
  // There is no option argument as in the hooks around it; the body gets the two members and the
  // four lists.
  rules::when_attack_buff_effect(battle(), combat_member, target_ob, effect, resist, resist_list, list2);
}
void SOLDIER_CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP(Member* combat_member, Member* target_ob, const Value& clear_data,
                                             const Value& skill_info, const Value& damage_info, const Value& list3,
                                             const Value& clear_a) {
  // Neither target_ob nor skill_info is forwarded. The shared body knows the attacker, the clear
  // option, the damage record and the two lists.
  rules::clear_debuff_or_extra_damage_up(battle(), combat_member, clear_data, damage_info, list3, clear_a);
}
void SOLDIER_HIT_NO_MISS_ADD_BUFF(Member* combat_member, Member* target_ob, const Value& no_miss_add_buff,
                                  const Value& damage_info, const Value& add_status, const Value& effect,
                                  const Value& resist, const Value& resist_list) {
  // add_status comes before effect, resist and resist_list here, the reverse of the on-hit hooks
  // above. All four have the same type, so a call copied from there would compile and mix up the
  // lists.
  rules::hit_no_miss_add_buff(battle(), combat_member, target_ob, no_miss_add_buff, damage_info, add_status, effect,
                              resist, resist_list);
}
void SOLDIER_CALC_DEBUFF_NUM_ADD_BUFFS(Member* combat_member, Member* target_ob, const Value& skill_effect_info,
                                       const Value& damage_info, const Value& add_status, const Value& effect,
                                       const Value& resist, const Value& resist_list) {
  // Keeps the same order, with add_status first, but leaves out damage_info, so the statuses given
  // cannot depend on the damage dealt.
  rules::debuff_num_add_buffs(battle(), combat_member, target_ob, skill_effect_info, add_status, effect, resist,
                              resist_list);
}
void SOLDIER_ACTIVATE_APO_STATU_DEBUFF(Member* combat_member, Member* target_ob, const Value& skill_effect_info,
                                       const Value& skill_info, const Value& damage_info, const Value& list3,
                                       const Value& clear_a) {
  // skill_info and clear_a are accepted but not used, unlike in the clear hook above, which does
  // forward clear_a.
  rules::activate_apo_statu_debuff(battle(), combat_member, target_ob, skill_effect_info, damage_info, list3);
}
void SOLDIER_ADD_AGGRO_WHEN_TAR_BUFF(Member* combat_member, Member* target_ob, const Value& skill_effect_info,
                                     const Value& skill_info) {
  // Only the effect option and the two members are passed on; skill_info has no influence.
  rules::add_aggro_when_tar_buff(battle(), combat_member, target_ob, skill_effect_info);
}
void SOLDIER_KEEP_FULL_STATUS(Member* combat_member, Member* target_ob, const Value& skill_effect_info,
                              const Value& skill_info) {
  // The same narrowing as in the aggro hook above: skill_info is taken and not used.
  rules::keep_full_status(battle(), combat_member, target_ob, skill_effect_info);
}

// Lists all 19 hooks of the file. battle() is a local helper and stays out.
static void register_soldier_status_hooks(Registrar& r) {
  REGISTER_RULE(r, SOLDIER_BUFF_WHEN_SKILL_HIT_EFFECT);
  REGISTER_RULE(r, SOLDIER_CALC_BUFF_WHEN_CRITICAL_EFFECT);
  REGISTER_RULE(r, SOLDIER_CALC_BUFF_ACCUMULATE_HIT_EFFECT);
  REGISTER_RULE(r, SOLDIER_CALC_HIT_RANDOM_STATUS);
  REGISTER_RULE(r, SOLDIER_RUNE_HIT_EFFECT);
  REGISTER_RULE(r, SOLDIER_CALC_ACCOMPANIED_BUFFS);
  REGISTER_RULE(r, SOLDIER_ADD_STATUS_OR_TRANSFORM);
  REGISTER_RULE(r, SOLDIER_ADD_STATUS_OR_TRANSFORM_EX);
  REGISTER_RULE(r, SOLDIER_CALC_SKILL_COST_AGGRO);
  REGISTER_RULE(r, SOLDIER_STEAL_AGGRO_COND_EFFECT);
  REGISTER_RULE(r, SOLDIER_CALC_EXTRA_DAMAGE_ONCE_EFFECT);
  REGISTER_RULE(r, SOLDIER_STEAL_BUFF_OR_SUCK_HP_EFFECT);
  REGISTER_RULE(r, SOLDIER_BUFF_WHEN_ATTACK_BUFF_EFFECT);
  REGISTER_RULE(r, SOLDIER_CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP);
  REGISTER_RULE(r, SOLDIER_HIT_NO_MISS_ADD_BUFF);
  REGISTER_RULE(r, SOLDIER_CALC_DEBUFF_NUM_ADD_BUFFS);
  REGISTER_RULE(r, SOLDIER_ACTIVATE_APO_STATU_DEBUFF);
  REGISTER_RULE(r, SOLDIER_ADD_AGGRO_WHEN_TAR_BUFF);
  REGISTER_RULE(r, SOLDIER_KEEP_FULL_STATUS);
}
// The macro names its static object after the function, here register_soldier_status_hooks_family,
// so a second use with the same function in this file would not compile.
static FORMULA_SOLDIER_FAMILY(register_soldier_status_hooks);

}  // namespace formula_soldier
