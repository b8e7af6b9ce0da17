/*
 * Derives combat numbers from a member's stored fields, its improvement record and its temporary
 * rune records, and matches members against class labels. It also settles a damage-over-time
 * status as one lump sum. That path reads the held instance and the status configuration, picks
 * one damage form, applies the caps, then the target's damage modifier, and finally may remove the
 * status. The sum is returned, not taken from the target's HP here.
 */
#include "common/combat_values.h"

#include <algorithm>

namespace rules {

double max_hp_of(Member* m) {
  double mh = stored_num(m, "max_hp"_k);
  // Both HP percentages divide by this value, so zero must throw; the negated test also catches
  // NaN.
  if (!(mh > 0)) throw ConfigError("max_hp must be above 0");
  return mh;
}

double hp_per(Member* m) {
  need(m, "combat_member");
  double mh = max_hp_of(m);
  return stored_num(m, "hp"_k) * 100 / mh;
}

int64 lost_hp_per(Member* m) {
  need(m, "combat_member");
  double mh = max_hp_of(m);
  // Rounded down, unlike hp_per: 199 of 300 HP is 33.67 percent lost and gives 33.
  return floor_int((mh - stored_num(m, "hp"_k)) * 100 / mh);
}

// The attribute plus the rune's add per counted round; holding the record marks the rune as fired.
static double with_round_rune(Member* m, Key attrib, Key rune) {
  need(m, "combat_member");
  double v = attr_num(m, attrib);
  Value rec = m->query_temp(rune);
  if (rec) {
    v += opt(rec, "add"_k) * opt(rec, "round"_k);
    // Reading the attribute therefore changes the member, even when add or round makes the bonus
    // zero.
    m->set_temp("rune_take_effect"_k, true);
  }
  return v;
}

double member_effect(Member* m) { return with_round_rune(m, "effect"_k, "rune_round_add_effect"_k); }
double member_resist(Member* m) { return with_round_rune(m, "resist"_k, "rune_round_add_resist"_k); }

double combat_speed(Member* m) {
  need(m, "combat_member");
  double s = stored_num(m, "speed"_k) + opt(m->query_temp("improvement"_k), "speed"_k);
  // Keeps speed positive: a penalty that brings it to 0 or below yields 1, while 0.5 stays 0.5.
  return s <= 0 ? 1 : s;
}

Value class_of(const Value& ob) {
  Value id;
  if (Member* m = ob.as<Member>()) {
    id = m->query("class_id"_k);
    if (id.is_nil()) id = m->query("id"_k);
  } else if (Hero* h = ob.as<Hero>()) {
    id = h->query("class_id"_k);
    if (id.is_nil()) id = h->query("id"_k);
  } else if (Pet* p = ob.as<Pet>()) {
    id = p->query("class_id"_k);
    if (id.is_nil()) id = p->query("id"_k);
  } else {
    throw ConfigError(std::string("a combat member or hero is needed, got ") + ob.type_name());
  }
  return id;
}

static ClassService& monsters() { return host::service(ctx().MONSTER_D, "MONSTER_D"); }

bool is_cond_labels(const Value& ob, const Value& cond_labels) {
  // Resolved before the nil check, so an ob of the wrong type throws even when there are no labels
  // to match.
  Value cls = class_of(ob);
  if (cond_labels.is_nil()) return false;
  Table* labels = cond_labels.table_ptr();
  if (!labels) throw ConfigError("cond_labels must be a list");
  ClassService& md = monsters();
  for (const Value& label : labels->array())
    if (md.check_is_apo_label(cls, label)) return true;
  return false;
}

// ---- Damage over time -------------------------------------------------------------------------

// Damage of all remaining rounds (r) and stacks (n) by the first present form of the dot record.
static double dot_amount(Member* t, const Value& inst, const Value& dot, double n, double r) {
  if (Value f = dot.get("hp_per"_k)) {
    double mh = stored_num(t, "max_hp"_k);
    // The first stack counts at hp_per and each further one at stacks_per: max HP 1000, rates 2
    // and 1, 3 stacks and 2 rounds give 2 * (2000 + 2000) / 100 = 80.
    return rdown(r * (mh * f.num_or(0) + mh * (n - 1) * opt(dot, "stacks_per"_k)) / 100);
  }
  if (Value f = dot.get("hp"_k)) return rdown(r * (f.num_or(0) + (n - 1) * opt(dot, "stacks"_k)));
  if (Value f = dot.get("calc_dot"_k)) {
    double a = f.get("a"_k).num("calc_dot a");
    double b = f.get("b"_k).num("calc_dot b");
    double v = inst.get(f.get("field"_k)).num_or(0);
    // With a 10, b 50 and a stored field of 200, one stack deals 10 + 100 = 110 a round, so 2
    // stacks over 3 rounds give 660.
    return (a + rdown(v * b / 100)) * n * r;
  }
  if (Value f = dot.get("round_stacks_fields"_k)) {
    // One settlement of the stacks' share, not multiplied by rounds or stacks.
    Value args = f.get("stacks_arg"_k);
    Value s = args.get(Value(n));
    // A stack count without its own entry uses the last one in the list; an empty list gives 0.
    if (s.is_nil()) {
      Table* list = args.table_ptr();
      s = list && list->len() > 0 ? list->get(list->len()) : Value(0);
    }
    double v = inst.get(f.get("field"_k)).num_or(0);
    double amount = rdown(v * s.num_or(0) * opt(f, "per_value"_k) / 100);
    return amount > 0 ? amount : 0;
  }
  return 0;
}

// recv_extra_up of the member's improvement, never below -100.
double recv_extra_up(Member* m) { return std::max(opt(m->query_temp("improvement"_k), "recv_extra_up"_k), -100.0); }

int64 accounts_dot_buff(const BattleServices& s, Member* target_ob, int64 id, bool keep_dot, bool need_modify) {
  need(target_ob, "target_ob");
  host::service(s.status, "status service");
  Value inst = target_ob->get_buff(id);
  if (inst.is_nil()) return 0;
  double r = opt(inst, "round"_k, 1);
  double n = opt(inst, "n"_k, 1);
  StatusService& sd = *s.status;
  Value rsa = sd.get_status_info(id).get("round_script_arg"_k);
  // A missing record is a configuration error, but a record without dot just returns 0 and leaves
  // the status held, whatever keep_dot says.
  if (!rsa.is_table()) throw ConfigError("status " + std::to_string(id) + " has no round_script_arg record");
  Value dot = rsa.get("dot"_k);
  if (!dot) return 0;
  double amount = dot_amount(target_ob, inst, dot, n, r);
  // The cap is per stack and round: max 50 with 2 stacks and 3 rounds limits the sum to 300. The
  // max_field cap below can lower it further, but a field value of 0 or less sets no limit.
  if (Value mx = dot.get("max"_k)) amount = std::min(n * r * mx.num("dot max"), amount);
  Value max_field = dot.get("max_field"_k), coef = dot.get("max_coef"_k);
  if (max_field && coef) {
    double v = inst.get(max_field).num_or(0);
    if (v > 0) amount = std::min(n * r * rdown(v * coef.num("dot max_coef")), amount);
  }
  // The modifier comes after the caps, so a positive one can exceed them: 300 at +20 becomes 360.
  // At the -100 floor the result is 0, never negative for a positive amount.
  int64 result = need_modify ? floor_int(amount * (100 + recv_extra_up(target_ob)) / 100) : floor_int(amount);
  if (!keep_dot) sd.clear_status(target_ob, id);
  return result;
}

}  // namespace rules
