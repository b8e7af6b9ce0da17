/*
 * Works out what a special skill costs in aggro and moves aggro from a target to its attacker. A
 * held status can lower the cost, and a real use may clear that status while a plain query leaves
 * it in place. The steal settles its condition first, then the amount, and both members get the
 * same number, so no aggro is created or lost between the two calls.
 */
#include "common/aggro_hooks.h"

#include <algorithm>

namespace rules {

Value skill_cost_aggro(const BattleServices& s, Member* m, const Value& turn_sp_skill, const Value& is_use) {
  Member& member = *need(m, "combat_member");
  double cost = need_field(turn_sp_skill, "cost_sp"_k, "turn_sp_skill").num("cost_sp");
  Value skill_id = turn_sp_skill.get("skill_id"_k);
  walk_snapshot(member.query_temp("buff_save_cost_aggro"_k), [&](const Value& key, const Value& entry) {
    if (!is_in_array(skill_id, entry.get("skill_list"_k))) return false;
    int64 id = key.integer("status id");
    Value inst = member.get_buff(id);
    if (inst.is_nil()) return false;  // not held: another entry may still apply
    // The saving scales with stacks: cost 50, value 5 and 3 stacks give 50 - 15 = 35.
    cost -= need_field(entry, "value"_k, "buff_save_cost_aggro").num("value") * double(stacks_of(inst));
    if (is_use.truthy() && !is_set(entry, "no_clear"_k)) s.status->clear_status(&member, id);
    return true;
  });
  return number_value(cost);
}

void steal_aggro_cond_effect(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& hit_count) {
  if (!is_set(opt, "steal_aggro"_k) || hit_count.is_nil()) return;
  double hits = hit_count.num("hit_count");
  if (hits <= 0) return;
  double steal = opt.get("steal_aggro"_k).num("steal_aggro");
  Member& attacker = *need(a, "combat_member");
  Member& target = *need(t, "target_ob");
  bool holds = false;
  if (is_set(opt, "cond_status"_k)) {
    for (const auto& id : opt.get("cond_status"_k).table("cond_status").array())
      if ((holds = s.status->check_status(&target, id.integer("status id")))) break;
  } else if (is_set(opt, "self_status"_k)) {
    holds = s.status->check_cond_status(&attacker, opt.get("self_status"_k));
  }
  // An opt with neither cond_status nor self_status stops here too.
  if (!holds) return;
  // Steal 10 over 3 hits asks for 30, or 10 under once; a target holding 12.7 gives up 12 of the
  // 30.
  double amount = is_set(opt, "once"_k) ? steal : steal * hits;
  if (amount <= 0) return;
  // The host moves whole points; a fraction of a point does not move, nor does a target below 0
  // lend the attacker a debt.
  int64 moved = floor_int(std::max(0.0, std::min(amount, aggro_of(target))));
  target.cost_aggro(moved);
  attacker.add_aggro(moved);
}

}  // namespace rules
