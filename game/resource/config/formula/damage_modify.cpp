// Special-effect damage modifiers of one landed hit.
#include "common/damage_modify.h"

#include "formula/damage.h"

namespace formula {

// The attacker's labels raise or lower the damage the target takes; never to 0.
static void recv_damage_up_cond(rules::ModifyHit& h) {
  Table* t = h.tar.temp(rules::Temp::buff_recv_damage_up_cond).table_ptr();  // borrowed: only read
  if (!t) return;
  Value attacker(h.atk.get());
  double p = 0;
  t->each([&](const Value&, const Value& e) {
    // An entry counts only if it names labels and the attacker matches them; the values of all
    // matching entries add up before they are applied once.
    if (e.get("cond_labels"_k).truthy() && rules::is_cond_labels(attacker, e.get("cond_labels"_k)))
      p += rules::opt(e, "value"_k);
  });
  // Leaving here keeps the damage unrounded and spares a damage of 0 from being raised to 1 below.
  if (p == 0) return;
  // Holds the factor above 0. A p of -150 becomes -99.9, so 500 damage shrinks to about 0.5 and
  // ends as 1.
  if (p <= -100) p = -99.9;
  h.d = rdown(h.d * (100 + p) / 100);
  if (h.d <= 0) h.d = 1;
}

static void reduce_damage_add_buff(rules::ModifyHit& h) {
  // The reduction itself happens in the shared step; the record it hands back says which status to
  // add. The target is both receiver and source of that status.
  Value rec = rules::reduce_and_cost(h, rules::Temp::buff_reduce_damage_add_buff);
  if (rec.get("statu_id"_k).truthy())
    h.s.status->apply_status(h.tar.get(), rec.get("statu_id"_k).integer("statu_id"), rec, h.tar.get());
}

// The steps run in this order on one shared ModifyHit, so moving a step changes the damage that
// later steps start from.
static constexpr rules::ModifyStep kSteps[] = {
    rules::critical_cost,
    rules::attacker_passive,
    rules::super_extra_damage,
    rules::pet_passive,
    rules::damage_up_by_cond,
    rules::damage_up_by_field,
    rules::attack_gap,
    rules::recv_damage_up,
    recv_damage_up_cond,
    rules::reduce_damage_add_debuff,
    reduce_damage_add_buff,
    rules::reduce_damage_armour,
    rules::reduce_damage_by_aggro,
    rules::recv_damage_shield,
    rules::target_passive,
};

// Entry for callers that hold plain members: it checks them and wraps them in views. The damage
// chain calls modify_pass directly with the views and services it already has.
void CALC_DAMAGE_MODIFY(Member* combat_member, Member* target_ob, const Value& damage_info, const Value& attack_type,
                        const Value& skill_info) {
  BattleServices s = ctx().ordinary();
  rules::need(combat_member, "combat_member");
  rules::need(target_ob, "target_ob");
  modify_pass(s, rules::MemberView(combat_member), rules::MemberView(target_ob), damage_info, attack_type, skill_info);
}

void modify_pass(const BattleServices& s, const rules::MemberView& attacker, const rules::MemberView& target,
                 const Value& damage_info, const Value& attack_type, const Value& skill_info) {
  rules::ModifyHit h = rules::begin_modify(s, attacker, target, damage_info, attack_type, skill_info);
  // The limits are checked once, after the hit is set up and before the first step can change it.
  rules::check_modify_limits(h);
  for (rules::ModifyStep step : kSteps) step(h);
  rules::end_modify(h);
}

static void register_damage_modify(Registrar& r) { REGISTER_RULE(r, CALC_DAMAGE_MODIFY); }
static FORMULA_FAMILY(register_damage_modify);

}  // namespace formula
