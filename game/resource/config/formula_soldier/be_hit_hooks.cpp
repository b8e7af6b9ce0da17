// Be-hit and status-change hooks of soldier battles: the ordinary bodies, through the soldier battle's
// services, with the soldier battle's narrower forms.
#include "common/be_hit_hooks.h"

#include "common/field_hooks.h"
#include "common/generic_fields.h"
#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

// Binds the be-hit, miss, hit-collect, HP-threshold and self-clear hooks to the soldier battle.
// Each hook passes the services from battle() to a shared body in rules, along with just the
// arguments that body takes. The services are fetched anew on each call, so a hook works on the
// battle that is current when it runs. The registration function at the end makes the hooks known
// to the module.
static BattleServices battle() { return ctx().soldier(); }

// Counts the landed hits itself and knows only add_buff_round and random_status: one random status
// per entry and call.
void SOLDIER_BUFF_WHEN_BE_HIT_SELF_EFFECT(Member* combat_member, Member* target_ob, const Value& effect,
                                          const Value& resist, const Value& resist_list, const Value& list2,
                                          const Value& skill_info) {
  // The body gets a hit count worked out from list2 and not the list itself. The attacker and the
  // effect and resist lists are not used here.
  rules::be_hit_self_effect(battle(), target_ob, skill_info, rules::landed_hits(list2),
                            rules::SelfForms::round_and_random);
}
void SOLDIER_BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT(Member* combat_member, Member* target_ob, const Value& effect,
                                                const Value& resist, const Value& resist_list, const Value& list2,
                                                const Value& skill_info) {
  rules::be_hit_add_debuff_effect(battle(), combat_member, target_ob, skill_info);
}
void SOLDIER_BUFF_WHEN_BE_HIT_MISS_EFFECT(Member* combat_member, Member* target_ob, const Value& effect,
                                          const Value& resist, const Value& resist_list, const Value& list2,
                                          const Value& dodge_count) {
  // The last argument is the dodge count, where the two hooks above take skill_info.
  rules::be_hit_miss_effect(battle(), combat_member, target_ob, dodge_count);
}
void SOLDIER_HIT_AND_BIE_HIT_EFFECT(Member* combat_member, Member* target_ob, const Value& skill_info,
                                    const Value& damage_info, const Value& effect, const Value& resist,
                                    const Value& resist_list, const Value& add_status) {
  // Only the two members reach the shared body; the other six parameters have no effect in a
  // soldier battle.
  rules::hit_and_be_hit_effect(battle(), combat_member, target_ob);
}
void SOLDIER_CALC_NORMAL_SKILL_HIT_COLLECT(Member* combat_member, Member* target_ob,
                                           const Value& buff_normal_skill_hit_collect, const Value& hit_count) {
  rules::normal_skill_hit_collect(battle(), combat_member, buff_normal_skill_hit_collect, hit_count);
}
void SOLDIER_CALC_BUFF_CHANGE_STATUS_BY_HP_PER(Member* combat_member, const Value& buff_change_status_by_hp_per) {
  rules::change_status_by_hp_per(battle(), combat_member, buff_change_status_by_hp_per);
}
// Knows only clear_target_status and self_status: an action with nothing else set does nothing.
void SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION(Member* combat_member, const Value& when_self_clear_action,
                                         const Value& statu_id, const Value& script_arg) {
  // The holder is checked before the action is parsed, so a missing holder is an error even when
  // the action would do nothing.
  if (!combat_member) throw ConfigError("SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION: no holder");
  rules::SelfClearAction f = rules::self_clear_action(when_self_clear_action, "SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION");
  if (f.form == rules::SelfClearAction::none) return;
  rules::run_self_clear_action(battle(), combat_member, f);
}

static void register_soldier_be_hit_hooks(Registrar& r) {
  REGISTER_RULE(r, SOLDIER_BUFF_WHEN_BE_HIT_SELF_EFFECT);
  REGISTER_RULE(r, SOLDIER_BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT);
  REGISTER_RULE(r, SOLDIER_BUFF_WHEN_BE_HIT_MISS_EFFECT);
  REGISTER_RULE(r, SOLDIER_HIT_AND_BIE_HIT_EFFECT);
  REGISTER_RULE(r, SOLDIER_CALC_NORMAL_SKILL_HIT_COLLECT);
  REGISTER_RULE(r, SOLDIER_CALC_BUFF_CHANGE_STATUS_BY_HP_PER);
  REGISTER_RULE(r, SOLDIER_WHEN_BUFF_SELF_CLEAR_ACTION);
}
// Defines a static object that is constructed with the function above. Without this line nothing
// refers to that function and its rules are not registered.
static FORMULA_SOLDIER_FAMILY(register_soldier_be_hit_hooks);

}  // namespace formula_soldier
