// Hit, critical and damage chain of one skill use in an ordinary battle.
#include "formula/damage_chain.h"

#include "common/damage_chain.h"
#include "formula/combat_values.h"
#include "formula/damage.h"

namespace formula {

using rules::peek;
using rules::need;
using rules::opt;

static const rules::HitRules kOrdinaryHit{false, true, &CALC_DAMAGE_SKILL_MODIFY, &CALC_DAMAGE_MODIFY};

int64 CALC_HIT_AMOUNT(int64 hit_amount, const Value& hit_amount_percent, Member* combat_member) {
  if (hit_amount_percent.is_nil()) return hit_amount;
  Table* list = hit_amount_percent.table_ptr();
  if (!list) throw ConfigError("hit_amount_percent must be a list");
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
  return std::min(m, hit_amount);
}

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

double GET_SKILL_PASSIVE_DODGE(Member* target_ob) {
  need(target_ob, "target_ob");
  Value hold;
  double d = rules::round_entry(rules::passive_ref(target_ob, hold), "rounds_dodge"_k, target_ob);
  // The rune records are borrowed: each is last read before its flag is set.
  if (const Value& rune = target_ob->temp_ref("rune_loss_hp_add_dodge"_k, hold)) {
    double step = rune.get("loss_hp_per"_k).num("rune_loss_hp_add_dodge loss_hp_per");
    if (!(step > 0)) throw ConfigError("rune_loss_hp_add_dodge loss_hp_per must be above 0");
    double mh = rules::max_hp_of(target_ob);
    // lost percent / step, multiplied out: (max_hp - hp) x 100 / (max_hp x step)
    double n = rdown((mh - rules::stored_num(target_ob, "hp"_k)) * 100 / (mh * step));
    double bonus = opt(rune, "add_per"_k) * n;
    if (bonus > 0) {
      d += bonus;
      target_ob->set_temp("rune_take_effect"_k, true);
    }
  }
  if (const Value& rune = target_ob->temp_ref("rune_full_hp_add_dodge"_k, hold)) {
    if (rules::stored_num(target_ob, "hp"_k) >= rules::max_hp_of(target_ob)) {
      d += opt(rune, "add_per"_k);
      target_ob->set_temp("rune_take_effect"_k, true);
    }
  }
  return d;
}

bool IS_SKILL_HIT(Member* source_ob, Member* target_ob, const Value& skill_info, const Value& data, int64 cnt) {
  need(source_ob, "source_ob");
  need(target_ob, "target_ob");
  const Value& use = rules::need_record(peek(skill_info, "skill_use_effect"_k), "skill_use_effect");
  rules::need_record(data, "data");
  double h = 0;
  if (const Value& v = peek(use, "hit_value"_k))
    h = v.num_or(0);
  else if (const Value& l = peek(use, "hit_value_list"_k))
    h = rules::entry_num(l, cnt);
  else if (peek(use, "is_must_hit"_k))
    return true;
  if (const Value& attrib = peek(data, "attrib"_k)) h += opt(attrib, "hit_value"_k);
  Value hold;  // the member records below are borrowed: only read
  if (peek(data, "is_counter_skill"_k) && target_ob->temp_ref("buff_miss_counter_skill"_k, hold)) return false;
  double d = rules::attr_num(target_ob, "dodge"_k) + GET_SKILL_PASSIVE_DODGE(target_ob);
  double v = rules::attr_or(source_ob, "hit_value"_k, 0);
  if (rules::is_const(peek(skill_info, "skill_type"_k), SKILL_TYPE_NORMAL))
    v += opt(source_ob->temp_ref("improvement"_k, hold), "wj_hit_value"_k);
  double p = v + h - d;
  if (const Value& floor = source_ob->temp_ref("buff_min_hit_value"_k, hold))
    if (p < floor.num_or(p)) p = floor.num_or(p);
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

void MODIFY_HP_LIST_BY_TOTAL_EX(double total, const Value& damage_info) {
  Table& rec = damage_info.table("damage_info");
  Table* list = rec.get("list"_k).table_ptr();
  Table* list3 = rec.get("list3"_k).table_ptr();
  int64 n = list ? list->len() : 0;
  // Check every entry before cutting any.
  for (int64 i = 1; i <= n; ++i) {
    list->get(i).num("list entry");
    if (list3 && list3->has(i)) list3->get(i).num("list3 entry");
  }
  double rest = total, sum = 0, extra = 0;
  // Each hit's damage, then its extra damage, takes from what is left.
  auto take = [&](Table& l, int64 i, double& acc) {
    Value e = l.get(i);
    double v = e.num();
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
