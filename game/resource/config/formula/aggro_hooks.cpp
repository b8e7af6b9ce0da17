// Aggro costs and steals of ordinary battles.
#include "common/aggro_hooks.h"

#include <cmath>

#include "formula/formula.h"

namespace formula {

// Binds four aggro rules to ordinary battles. CALC_SKILL_COST_AGGRO and STEAL_AGGRO_COND_EFFECT
// only forward to the shared bodies, adding the service set that battle() takes from the current
// context on each call. The other two act on the member directly and need no service set: they
// leave quietly when a needed option is unset, and only afterwards insist on having a member.
static BattleServices battle() { return ctx().ordinary(); }

Value CALC_SKILL_COST_AGGRO(Member* combat_member, const Value& turn_sp_skill, const Value& is_use) {
  return rules::skill_cost_aggro(battle(), combat_member, turn_sp_skill, is_use);
}

void STEAL_AGGRO_COND_EFFECT(Member* combat_member, Member* target_ob, const Value& steal_aggro_cond,
                             const Value& hit_count) {
  rules::steal_aggro_cond_effect(battle(), combat_member, target_ob, steal_aggro_cond, hit_count);
}

void WHEN_SELF_AGGRO_LESS_THAN(Member* combat_member, OrNil<Member>, const Value& self_aggro_less_than,
                               const Value& skill_info) {
  Value level = self_aggro_less_than.get("value"_k);
  Value per = self_aggro_less_than.get("extra_aggro_per"_k);
  if (!rules::is_set(self_aggro_less_than, "value"_k) || !rules::is_set(self_aggro_less_than, "extra_aggro_per"_k))
    return;
  Member& m = *rules::need(combat_member, "combat_member");
  // Aggro equal to the configured value still qualifies; only a higher one stops the rule.
  if (rules::aggro_of(m) > level.num("value")) return;
  // The extra is a percentage of the skill's add_sp, rounded down: add_sp 25 at 30 percent is 7.5
  // and gives 7. A missing add_sp counts as 0 and adds nothing.
  int64 extra = floor_int(skill_info.get("add_sp"_k).num_or(0) * per.num("extra_aggro_per") / 100);
  if (extra > 0) m.add_aggro(extra);
}

void COST_AGGRO_COND_EFFECT(OrNil<Member>, Member* target_ob, const Value& cost_aggro_cond) {
  Value multi = cost_aggro_cond.get("aggro_multi_value"_k);
  Value cost = cost_aggro_cond.get("cost"_k);
  if (!rules::is_set(cost_aggro_cond, "aggro_multi_value"_k) || !rules::is_set(cost_aggro_cond, "cost"_k)) return;
  double step = multi.num("aggro_multi_value");
  if (step < 0) throw ConfigError("cost_aggro_cond: aggro_multi_value must be above 0");
  int64 points = cost.integer("cost");
  if (step == 0) return;  // no aggro is a multiple of 0
  Member& t = *rules::need(target_ob, "target_ob");
  // With a step of 3, aggro 6 pays and 7 does not; aggro 0 also counts as a multiple.
  if (std::fmod(rules::aggro_of(t), step) == 0) t.cost_aggro(points);
}

static void register_aggro_hooks(Registrar& r) {
  REGISTER_RULE(r, CALC_SKILL_COST_AGGRO);
  REGISTER_RULE(r, STEAL_AGGRO_COND_EFFECT);
  REGISTER_RULE(r, WHEN_SELF_AGGRO_LESS_THAN);
  REGISTER_RULE(r, COST_AGGRO_COND_EFFECT);
}
static FORMULA_FAMILY(register_aggro_hooks);

}  // namespace formula
