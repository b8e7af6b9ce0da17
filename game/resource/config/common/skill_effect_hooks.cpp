/*
 * Skill effects that swap statuses between two members, pick a status from attribute gains, or
 * turn aggro and damage into a status record. Each hook returns quietly when its configuration
 * record is not usable, checks its required members and ids, works out the numbers, and changes
 * members only at the end. The hooks choose ids, records and amounts, while the status service
 * passed in does the clearing and applying.
 */
#include "common/skill_effect_hooks.h"

#include <algorithm>

#include "common/combat_values.h"

namespace rules {

std::vector<std::pair<int64, Value>> status_entries(const TableRef& map) {
  std::vector<std::pair<int64, Value>> out;
  if (!map) return out;
  map->each([&](const Value& id, const Value& rec) { out.emplace_back(id.integer("status id"), rec); });
  return out;
}

void exchange_all_status(const BattleServices& s, Member* a, Member* t, const Value& effect_info) {
  if (!effect_info.is_table()) return;
  need(a, "combat_member");
  need(t, "target_ob");
  if (a == t) return;
  int64 cnt = need_field(effect_info, "cnt"_k, "effect_info").integer("cnt");
  // Both sides are taken before anything moves: a cancel script may take more from the other side,
  // and what moves is still what was taken here.
  auto from_a = status_entries(s.status->get_can_clear_status(a, cnt));
  auto from_t = status_entries(s.status->get_can_clear_status(t, cnt));
  for (const auto& [id, rec] : from_a) s.status->clear_status(a, id);
  for (const auto& [id, rec] : from_t) s.status->clear_status(t, id);
  // Both clears are finished before either side receives anything, so a status id that both held
  // is not wiped just after it arrives. The source is a in both directions.
  for (const auto& [id, rec] : from_t) s.status->apply_status(a, id, rec, a);
  for (const auto& [id, rec] : from_a) s.status->apply_status(t, id, rec, a);
}

void add_status_by_tar_attrib_dif(const BattleServices& s, Member* a, Member* t, const Value& attrib_dif_info,
                                  const Value& effect, const Value& resist, const Value& resist_list) {
  Table* list = attrib_dif_info.table_ptr();
  if (!list || list->len() == 0) return;
  need(a, "combat_member");
  need(t, "target_ob");
  Value tmpl = ctx().need(&Context::MONSTER_D, "MONSTER_D").get_monster_info(t->query("class_id"_k));
  if (!tmpl.is_table()) throw ConfigError("attrib_dif_info: no class template for the target's class_id");
  // Equal rises keep the first entry in list order.
  const Value* chosen = nullptr;
  double best = 0;
  for (const auto& entry : list->array()) {
    Key field(need_field(entry, "field"_k, "attrib_dif_info").text("field"));
    need_field(entry, "id"_k, "attrib_dif_info").integer("id");
    // The rise is the target's attribute minus its class template's value, with a missing number
    // counted as 0. Rises of 120 - 100 = 20 and 90 - 60 = 30 choose the second entry. The first
    // entry is taken even with a negative rise, so chosen is never null after the loop.
    double d = t->query_attrib(field).num_or(0) - tmpl.get(field).num_or(0);
    if (!chosen || d > best) chosen = &entry, best = d;
  }
  const Value& entry = *chosen;
  if (is_set(entry, "percent"_k) && !roll_single(s, entry.get("percent"_k), effect, resist, resist_list)) return;
  s.status->apply_status(t, entry.get("id"_k).integer("id"), entry, a);
}

void cost_all_aggro_add_dot(const BattleServices& s, Member* a, Member* t, const Value& e_info,
                            const Value& skill_info) {
  if (!e_info.is_table()) return;
  need(a, "combat_member");
  need(t, "target_ob");
  double cost = num_field(skill_info, "cost_sp"_k, 0);
  Value stored = a->query("aggro"_k);
  double held = stored.is_nil() ? 0 : stored.num("aggro");
  double total = cost + held;
  Value rounds;
  if (is_set(e_info, "calc_round"_k)) {
    const Value calc = e_info.get("calc_round"_k);
    double per = num_field(calc, "aggro"_k, 50), round = num_field(calc, "round"_k, 1);
    if (per <= 0) throw ConfigError("e_info: calc_round aggro must be above 0");
    // At least one round: a total of 120 with round 2 and aggro 50 gives 4.8, floored to 4.
    rounds = Value(std::max<int64>(1, floor_int(total * round / per)));
  }
  double value = num_field(e_info, "value"_k, 1);
  // Each point of total is worth value percent of the target's max_hp: 30 points at value 1
  // against 2000 give 600. The caps follow, and the last one uses the attacker's max_hp, so
  // max_hp_per 10 of 5000 lowers it to 500.
  double v = double(floor_int(total * value * t->query("max_hp"_k).num("max_hp") / 100));
  if (is_set(e_info, "max"_k)) v = std::min(e_info.get("max"_k).num("max"), v);
  if (is_set(e_info, "max_hp_per"_k)) {
    double per = e_info.get("max_hp_per"_k).num("max_hp_per");
    v = std::min(double(floor_int(per * a->query("max_hp"_k).num("max_hp") / 100)), v);
  }
  bool applies = is_set(e_info, "statu_id"_k);
  int64 id = applies ? e_info.get("statu_id"_k).integer("statu_id") : 0;
  // The skill's cost and all the aggro still held go into the status; the aggro goes either way.
  if (held > 0) a->cost_aggro(ceil_int(held));
  if (!applies) return;
  TableRef rec = apply_record(rounds, e_info.get("stacks"_k));
  rec->set("value"_k, number_value(v));
  s.status->apply_status(t, id, Value(rec), a);
}

void add_self_dot_by_damage(const BattleServices& s, Member* a, const Value& effect_info, const Value& damage_info) {
  if (!effect_info.is_table()) return;
  double per = need_field(effect_info, "damage_per"_k, "effect_info").num("damage_per");
  int64 id = need_field(effect_info, "id"_k, "effect_info").integer("id");
  need(a, "combat_member");
  // Damage 250 at damage_per 30 gives 75. A result that floors to 0 applies no status.
  int64 v = floor_int(num_field(damage_info, "damage"_k, 0) * per / 100);
  if (v <= 0) return;
  TableRef rec = Table::record({{"round"_k, effect_info.get("round"_k)}, {"value"_k, Value(v)}});
  s.status->apply_status(a, id, Value(rec), a);
}

}  // namespace rules
