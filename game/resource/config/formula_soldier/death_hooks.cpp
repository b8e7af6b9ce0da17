// Damage received, soldier withdraw and death hooks of soldier battles.
#include "common/death_hooks.h"

#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

// Squads are lost as the member's HP percent falls below their thresholds, each once. Only a new
// whole-percent low counts, so healing never brings a squad back.
void SOLDIER_ENTER_BATTLEFIELD_CHECK_PASSIVE_INFO(Member* rec_ob) {
  rules::need(rec_ob, "rec_ob");
  Value info = rec_ob->query("soldier_with_draw_info"_k);
  Table* w = info.table_ptr();
  if (!w) return;
  double p = rules::formula_number("CALC_HP_PER", rec_ob);
  double last = w->get("last_hp_per"_k).num_or(100);
  if (!(last > p)) return;

  // Everything read and checked first, so that a bad record changes nothing.
  std::vector<Table*> lost;
  std::vector<int64> clear;
  if (Table* squads = w->get("soldier_with_draw_clear_buff"_k).table_ptr()) {
    Value by_soldier = w->get("soldier_clear_buff"_k);
    for (const auto& squad : squads->array()) {
      Table& e = squad.table("soldier_with_draw_clear_buff");
      if (rules::is_set(squad, "f"_k) ||
          !(rules::need_field(squad, "hp"_k, "soldier_with_draw_clear_buff").num("hp") > p))
        continue;
      lost.push_back(&e);
      if (Table* l = by_soldier.get(e.get("soldier_id"_k)).table_ptr())
        for (const auto& r : l->array())
          clear.push_back(rules::need_field(r, "id"_k, "soldier_clear_buff").integer("id"));
    }
  }
  rec_ob->set("min_hp_per"_k, Value(floor_int(p * 100)));
  w->set("last_hp_per"_k, Value(floor_int(p)));
  for (Table* e : lost) e->set("f"_k, Value(1));
  StatusService* status = ctx().soldier().status;
  for (int64 id : clear) status->clear_status(rec_ob, id);
}

void SOLDIER_WHEN_RECEIVE_DAMAGE(Member* rec_ob, const Value& damage_info, Member* source_ob) {
  rules::when_receive_damage(ctx().soldier(), rec_ob, damage_info, source_ob,
                             &SOLDIER_ENTER_BATTLEFIELD_CHECK_PASSIVE_INFO);
}

Value SOLDIER_WHEN_COMBAT_MENBER_DEAD(Member* combat_member, OrNil<Battle> cob, OrNil<Member> source_ob) {
  return rules::when_member_dead(ctx().soldier(), combat_member, cob, source_ob, {.broadcast_every_revival = true});
}

static void register_death_hooks(Registrar& r) {
  REGISTER_RULE(r, SOLDIER_WHEN_RECEIVE_DAMAGE);
  REGISTER_RULE(r, SOLDIER_ENTER_BATTLEFIELD_CHECK_PASSIVE_INFO);
  REGISTER_RULE(r, SOLDIER_WHEN_COMBAT_MENBER_DEAD);
}
static FORMULA_SOLDIER_FAMILY(register_death_hooks);

}  // namespace formula_soldier
