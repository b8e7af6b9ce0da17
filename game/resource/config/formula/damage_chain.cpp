// Hit, critical and damage chain of one skill use in an ordinary battle.
#include "formula/damage_chain.h"

#include "common/damage_chain.h"
#include "common/hit_plans.h"
#include "formula/combat_values.h"
#include "formula/damage.h"

namespace formula {

using rules::need;
using rules::opt;
using rules::peek;

// The two passes travel as function pointers, so the shared rules::calc_damage can call the
// versions of this folder without knowing them.
static const rules::HitRules kOrdinaryHit{.terms_from_improvement = false,
                                          .normal_attack_immunity = true,
                                          .skill_modify = &skill_modify_pass,
                                          .modify = &modify_pass};

// Picks the number of hits by a weighted roll: entry i is the percent chance of i hits. With
// hit_amount 3 and the list 50, 30, 20, a roll of 60 passes 50, is reached at 80 and gives 2 hits.
// When the percents add up to less than the roll, the full hit_amount stays.
int64 CALC_HIT_AMOUNT(int64 hit_amount, const Value& hit_amount_percent, Member* combat_member) {
  if (hit_amount_percent.is_nil()) return hit_amount;
  Table* list = hit_amount_percent.table_ptr();
  if (!list) throw ConfigError("hit_amount_percent must be a list");
  // A list with fewer entries than hit_amount is ignored as a whole, and no random number is
  // drawn.
  if (list->len() < hit_amount) return hit_amount;
  int64 roll = random(1, 100);
  double sum = 0;
  int64 m = hit_amount;
  for (int64 i = 1; i <= list->len(); ++i) {
    sum += list->get(i).num_or(0);
    if (sum >= double(roll)) {
      m = i;
      break;
    }
  }
  // A longer list can stop at an index above hit_amount: entry 5 with hit_amount 3 still gives 3.
  return std::min(m, hit_amount);
}

// Returns the i of the first entry whose running sum of p reaches the roll. With p 30 for i 4 and
// p 50 for i 7, rolls 31 to 80 give 7. Rolls above 80 fall through to 1, as does a nil or empty
// list.
Value GET_SKILL_INDEX(const Value& select_list) {
  Table* list = select_list.table_ptr();
  if (!list && !select_list.is_nil()) throw ConfigError("select_list must be a list");
  int64 roll = random(1, 100);
  double sum = 0;
  if (list)
    for (const Value& e : list->array()) {
      sum += opt(e, "p"_k);
      if (sum >= double(roll)) return e.get("i"_k);
    }
  return Value(1);
}

// The passive dodge and the two dodge runes of the target.
static double passive_dodge(const rules::MemberView& t) {
  const Value& passive = rules::passive_ref(t);
  double d =
      rules::entry_num(rules::fields<rules::Passive>(passive)[rules::Passive::rounds_dodge], round_index(t->round));
  // The rune records are borrowed: each is last read before its flag is set.
  if (const Value& rune = t.temp(rules::Temp::rune_loss_hp_add_dodge)) {
    double step = rune.get("loss_hp_per"_k).num("rune_loss_hp_add_dodge loss_hp_per");
    // step is a divisor below; the negated comparison also rejects NaN.
    if (!(step > 0)) throw ConfigError("rune_loss_hp_add_dodge loss_hp_per must be above 0");
    double mh = t.max_hp();
    // lost percent / step, multiplied out: (max_hp - hp) x 100 / (max_hp x step)
    double n = rdown((mh - t.stored_num(rules::Stored::hp)) * 100 / (mh * step));
    // With max_hp 1000, hp 700 and step 10, n is 30000 / 10000 = 3, so an add_per of 2 gives 6
    // points of dodge.
    double bonus = opt(rune, "add_per"_k) * n;
    // The flag marks a rune that really added something; at full health n is 0 and it stays
    // untouched.
    if (bonus > 0) {
      d += bonus;
      t->set_temp("rune_take_effect"_k, true);
    }
  }
  if (const Value& rune = t.temp(rules::Temp::rune_full_hp_add_dodge)) {
    if (t.stored_num(rules::Stored::hp) >= t.max_hp()) {
      d += opt(rune, "add_per"_k);
      // Here the flag depends on the health condition alone, whatever add_per holds.
      t->set_temp("rune_take_effect"_k, true);
    }
  }
  return d;
}

// Not a pure query: reading the dodge can set rune_take_effect on the target, just as the hit test
// does.
double GET_SKILL_PASSIVE_DODGE(Member* target_ob) {
  need(target_ob, "target_ob");
  return passive_dodge(rules::MemberView(target_ob));
}

// Rolls against attacker hit value plus skill hit value minus dodge. An attribute of 90, a skill
// value of 10 and a dodge of 25 give 75, so rolls 1 to 75 hit.
bool IS_SKILL_HIT(Member* source_ob, Member* target_ob, const Value& skill_info, const Value& data, int64 cnt) {
  using rules::Use;
  need(source_ob, "source_ob");
  need(target_ob, "target_ob");
  const auto& skill = rules::fields<rules::Skill>(skill_info);
  const auto& use = rules::fields<Use>(rules::need_record(skill[rules::Skill::skill_use_effect], "skill_use_effect"));
  rules::need_record(data, "data");
  const auto& d_rec = rules::fields<rules::Data>(data);
  double h = 0;
  // The order is a priority: hit_value, then the entry of hit_value_list for hit cnt, then
  // is_must_hit. A must-hit skill returns at once, before dodge, the counter check and the roll.
  if (const Value& v = use[Use::hit_value])
    h = v.num_or(0);
  else if (const Value& l = use[Use::hit_value_list])
    h = rules::entry_num(l, cnt);
  else if (use[Use::is_must_hit])
    return true;
  if (const Value& attrib = d_rec[rules::Data::attrib]) h += opt(attrib, "hit_value"_k);
  rules::MemberView s(source_ob), t(target_ob);  // the member records below are borrowed: only read
  // Leaves before passive_dodge runs, so this miss sets no rune flag and draws no roll.
  if (d_rec[rules::Data::is_counter_skill] && t.temp(rules::Temp::buff_miss_counter_skill)) return false;
  double d = t.attr_num(rules::Attrib::dodge) + passive_dodge(t);
  double v = s.attr_or(rules::Attrib::hit_value, 0);
  if (rules::is_const(skill[rules::Skill::skill_type], SKILL_TYPE_NORMAL))
    v +=
        rules::fields<rules::Improvement>(s.temp(rules::Temp::improvement))[rules::Improvement::wj_hit_value].num_or(0);
  double p = v + h - d;
  // The buff only ever raises p. A value that is not a number falls back to p itself and changes
  // nothing.
  if (const Value& floor = s.temp(rules::Temp::buff_min_hit_value))
    if (p < floor.num_or(p)) p = floor.num_or(p);
  // A p of 100 or more hits on every roll, one below 1 on none.
  return double(random(1, 100)) <= p;
}

Value IS_DAMAGE_CRITICAL(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                         int64 cnt) {
  need(combat_member, "combat_member");
  need(target_ob, "target_ob");
  return rules::is_damage_critical(ctx().ordinary(), combat_member, target_ob, skill_info, data, cnt);
}

int64 CALC_DAMAGE_CRITICAL(Member* combat_member, Member* target_ob, const Value& skill_info, double hp, int64 cnt) {
  need(combat_member, "combat_member");
  need(target_ob, "target_ob");
  return rules::damage_critical(combat_member, target_ob, skill_info, hp, cnt);
}

double GET_RANDOM_MODIFY_VALUE() { return rules::random_modify_value(); }

double GET_IGNORE_DEFENSE_PER(Member* combat_member, const Value& skill_hit_effect, Member* target_ob,
                              const Value& data, int64 cnt) {
  need(combat_member, "combat_member");
  need(target_ob, "target_ob");
  return rules::ignore_defense_per(ctx().ordinary(), combat_member, skill_hit_effect, target_ob, data, cnt);
}

Value CALC_DAMAGE(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data, int64 cnt) {
  return Value(rules::calc_damage(ctx().ordinary(), kOrdinaryHit, combat_member, target_ob, skill_info, data, cnt));
}

// Spends total over the hits in order, cutting entries once it runs out. With total 100, list 60,
// 50 and list3 10, 20, the cuts leave 60, 30 and 10, 0, so damage becomes 90 and extra_damage 10.
void MODIFY_HP_LIST_BY_TOTAL_EX(double total, const Value& damage_info) {
  Table& rec = damage_info.table("damage_info");
  Table* list = rec.get("list"_k).table_ptr();
  Table* list3 = rec.get("list3"_k).table_ptr();
  int64 n = list ? list->len() : 0;
  // Check every entry before cutting any.
  for (int64 i = 1; i <= n; ++i) {
    list->get(i).num("list entry");
    // list3 may have gaps, which are passed over. Its entries past the length of list are neither
    // cut nor counted.
    if (list3 && list3->has(i)) list3->get(i).num("list3 entry");
  }
  double rest = total, sum = 0, extra = 0;
  // Each hit's damage, then its extra damage, takes from what is left.
  auto take = [&](Table& l, int64 i, double& acc) {
    Value e = l.get(i);
    double v = e.num();
    // An entry equal to the rest stays as it is; after it the rest is 0 and later positive entries
    // are set to 0.
    if (rest < v) {
      v = rest;
      l.set(i, number_value(v));
    }
    rest -= v;
    acc += v;
  };
  for (int64 i = 1; i <= n; ++i) {
    take(*list, i, sum);
    if (list3 && list3->has(i)) take(*list3, i, extra);
  }
  rec.set("damage"_k, number_value(sum));
  // Both totals are overwritten even when a list is absent, so no earlier sum survives beside the
  // cut lists.
  rec.set("extra_damage"_k, list3 ? number_value(extra) : Value(0));
}

static void register_damage_chain(Registrar& r) {
  REGISTER_RULE(r, CALC_HIT_AMOUNT);
  REGISTER_RULE(r, IS_SKILL_HIT);
  REGISTER_RULE(r, GET_SKILL_PASSIVE_DODGE);
  REGISTER_RULE(r, CALC_DAMAGE);
  REGISTER_RULE(r, IS_DAMAGE_CRITICAL);
  REGISTER_RULE(r, CALC_DAMAGE_CRITICAL);
  REGISTER_RULE(r, GET_RANDOM_MODIFY_VALUE);
  REGISTER_RULE(r, GET_IGNORE_DEFENSE_PER);
  REGISTER_RULE(r, GET_SKILL_INDEX);
  REGISTER_RULE(r, MODIFY_HP_LIST_BY_TOTAL_EX);
}
static FORMULA_FAMILY(register_damage_chain);

}  // namespace formula
