// Be-hit hooks, the status top-up skill effects and the counter-attack rule of ordinary battles.
#include "common/be_hit_hooks.h"

#include "formula/formula.h"

namespace formula {

// Connects the be-hit hooks of ordinary battles to the shared code in rules. Each hook gets its
// services from battle(), which asks ctx() anew on every call, then forwards the arguments that
// its rule needs. The hooks keep no state of their own and become available by name through the
// registration at the end.
static BattleServices battle() { return ctx().ordinary(); }

// A nil hit_count becomes 0 hits before the call; any other value is read as an integer.
// SelfForms::all selects the forms the shared rule handles.
void BUFF_WHEN_BE_HIT_SELF_EFFECT(Member* combat_member, Member* target_ob, const Value& effect, const Value& resist,
                                  const Value& resist_list, const Value& list2, const Value& skill_info,
                                  const Value& hit_count) {
  int64 hits = hit_count.is_nil() ? 0 : hit_count.integer("hit_count");
  rules::be_hit_self_effect(battle(), target_ob, skill_info, hits, rules::SelfForms::all);
}
void BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT(Member* combat_member, Member* target_ob, const Value& effect,
                                        const Value& resist, const Value& resist_list, const Value& list2,
                                        const Value& skill_info) {
  rules::be_hit_add_debuff_effect(battle(), combat_member, target_ob, skill_info);
}
// dodge_count goes on as a raw Value, nil included, unlike hit_count above.
void BUFF_WHEN_BE_HIT_MISS_EFFECT(Member* combat_member, Member* target_ob, const Value& effect, const Value& resist,
                                  const Value& resist_list, const Value& list2, const Value& dodge_count) {
  rules::be_hit_miss_effect(battle(), combat_member, target_ob, dodge_count);
}
void KEEP_FULL_STATUS(Member* combat_member, Member* target_ob, const Value& skill_effect_info,
                      const Value& skill_info) {
  rules::keep_full_status(battle(), combat_member, target_ob, skill_effect_info);
}
// Only combat_member and effect_info reach the shared rule, so the other arguments cannot change
// the result.
void ADD_STATUS_WHEN_HAVE_BUFFS_EFFECT(Member* combat_member, Member* target_ob, const Value& effect_info,
                                       const Value& effect, const Value& resist, const Value& resist_list,
                                       const Value& add_status) {
  rules::add_status_when_have_buffs(battle(), combat_member, effect_info);
}
Values IS_CAN_COUNTER(Member* source_ob, Member* target_ob) {
  return rules::is_can_counter(battle(), source_ob, target_ob, {.cond_counter_grants = true});
}

// A new hook needs its own line here to be registered with the family.
static void register_be_hit_hooks(Registrar& r) {
  REGISTER_RULE(r, BUFF_WHEN_BE_HIT_SELF_EFFECT);
  REGISTER_RULE(r, BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT);
  REGISTER_RULE(r, BUFF_WHEN_BE_HIT_MISS_EFFECT);
  REGISTER_RULE(r, KEEP_FULL_STATUS);
  REGISTER_RULE(r, ADD_STATUS_WHEN_HAVE_BUFFS_EFFECT);
  REGISTER_RULE(r, IS_CAN_COUNTER);
}
static FORMULA_FAMILY(register_be_hit_hooks);

}  // namespace formula
