#include "common/damage_chain.h"

#include <algorithm>
#include <cmath>

#include "host/constants.h"

namespace rules {

const Value& need_record(const Value& v, const char* what) {
  if (!v.is_table()) throw ConfigError(std::string(what) + " must be a record");
  return v;
}

Value passive_of(Member* m) {
  Value hold;
  return passive_ref(m, hold);
}

const Value& passive_ref(Member* m, Value& hold) {
  const Value& p = m->temp_ref("skill_passive_info"_k, hold);
  if (!p.is_table()) throw ConfigError("skill_passive_info must be a record");
  return p;
}

double round_entry(const Value& passive, Key list, Member* m) {
  return entry_num(peek(passive, list), round_index(m->round));
}

static bool is_skill_type(const Value& skill_info, int64 type) {
  return is_const(peek(skill_info, "skill_type"_k), type);
}

// A step that divides by an option the configuration keeps above 0.
static double positive(const Value& v, const char* what) {
  double d = v.num(what);
  if (!(d > 0)) throw ConfigError(std::string(what) + " must be above 0");
  return d;
}

// An option number, else the entry cnt of its per-hit list (0 when missing), else nothing.
static double by_hit(const Value& rec, Key one, Key list, int64 cnt) {
  if (const Value& v = peek(rec, one)) return v.num_or(0);
  if (const Value& l = peek(rec, list)) return entry_num(l, cnt);
  return 0;
}

double random_modify_value() { return double(random(90, 110)) / 100; }

// The attacker's passive and improvement records, read once per hit by the chain's steps.
struct AttackerTemps {
  Value passive, improvement;
  explicit AttackerTemps(Member* a) : passive(passive_of(a)), improvement(a->query_temp("improvement"_k)) {}
};

static Value critical_test(const BattleServices& sv, Member* a, Member* t, const Value& skill_info, const Value& data,
                           int64 cnt, const AttackerTemps& at) {
  const Value& use = need_record(peek(skill_info, "skill_use_effect"_k), "skill_use_effect");
  // The target's rune vetoes before anything else, a forced critical included.
  // The rune records are borrowed: each is last read before its flag is set.
  Value hold;
  if (const Value& rune = t->temp_ref("rune_hp_exceed_no_critical"_k, hold)) {
    if (hp_per(t) > opt(rune, "exceed_per"_k)) {
      t->set_temp("rune_take_effect"_k, true);
      return Value(false);
    }
  }
  if (const Value& st = peek(peek(use, "must_critical"_k), "cond_statu"_k))
    if (sv.status->check_status(t, st.integer("must_critical cond_statu"))) return Value(true);
  double c = attr_num(a, "critical"_k);
  c += round_entry(at.passive, "rounds_critical"_k, a);
  if (is_skill_type(skill_info, SKILL_TYPE_NORMAL)) c += opt(at.improvement, "wj_critical"_k);
  c += by_hit(use, "critical"_k, "critical_list"_k, cnt);
  c += opt(data, "critical"_k);
  if (const Value& cc = peek(use, "calc_critical"_k)) {
    const Value &step = peek(cc, "tar_lost_hp_per"_k), &add = peek(cc, "add"_k);
    if (step && add) {
      double bonus = rdown(double(lost_hp_per(t)) / positive(step, "calc_critical tar_lost_hp_per")) * add.num_or(0);
      if (bonus > 0) c += bonus;
    } else if (const Value& cond = peek(cc, "cond_status"_k); cond && add) {
      if (sv.status->check_cond_status(a, cond)) c += add.num_or(0);
    }
  }
  if (const Value& rune = a->temp_ref("rune_sp_round_add_critical"_k, hold)) {
    double k = opt(rune, "round"_k);
    if (k > 0 && is_skill_type(skill_info, SKILL_TYPE_SKILL)) {
      c += k * opt(rune, "add_per"_k);
      a->set_temp("rune_take_effect"_k, true);
    }
  }
  double p = std::max(0.0, c - attr_or(t, "un_critical"_k, 0));
  if (double(random(1, 100)) <= p) return Value(true);
  return Value();
}

int64 damage_critical(Member* a, Member* t, const Value& skill_info, double hp, int64 cnt) {
  const Value& use = need_record(peek(skill_info, "skill_use_effect"_k), "skill_use_effect");
  double m = attr_or(a, "critical_value"_k, 150);
  m += by_hit(use, "critical_value"_k, "critical_value_list"_k, cnt);
  if (const Value& cv = peek(use, "calc_critical_value"_k)) {
    const Value &step = peek(cv, "tar_lost_hp_per"_k), &value = peek(cv, "value"_k);
    if (step && value)
      m += rdown(double(lost_hp_per(t)) / positive(step, "calc_critical_value tar_lost_hp_per")) * value.num_or(0);
  }
  m -= attr_or(t, "ductility"_k, 0);
  if (m < 1) m = 1;
  // hp x m / 100 x draw / 100, multiplied out before the one division.
  double draw = double(random(90, 110));
  return floor_int(hp * m * draw / 10000);
}

Value is_damage_critical(const BattleServices& sv, Member* a, Member* t, const Value& skill_info, const Value& data,
                         int64 cnt) {
  return critical_test(sv, a, t, skill_info, data, cnt, AttackerTemps(a));
}

static double ignore_defense_sum(const BattleServices& sv, Member* a, const Value& he, Member* t, const Value& data,
                                 int64 cnt, const AttackerTemps& at) {
  double sum = opt(he, "ignore_defense_per"_k);
  sum += opt(peek(at.passive, "when_hit"_k), "ignore_defense_per"_k);
  if (const Value& by = peek(he, "ignore_defense_by_debuff"_k)) {
    if (const Value& num = peek(by, "debuff_num"_k)) {
      if (double(sv.status->get_debuff_num(t)) >= num.num_or(0)) sum += opt(by, "value"_k);
    } else if (const Value& apo = peek(by, "apo_status"_k)) {
      if (sv.status->check_cond_status(t, apo)) sum += opt(by, "value"_k);
    }
  }
  Value hold;
  sum += opt(a->temp_ref("last_dead_member_effect"_k, hold), "ignore_defense"_k);
  if (const Value& anm = peek(he, "all_no_miss"_k)) {
    const Value& per = peek(anm, "ignore_defense_per"_k);
    if (per && peek(anm, "apo_hit"_k) == Value(cnt)) {
      const Value dodge(DAMAGE_TYPE_DODGE);
      bool missed = false;
      if (Table* l2 = peek(data, "list2"_k).table_ptr())
        for (const Value& e : l2->array())
          if (e == dodge) missed = true;
      if (!missed) sum += per.num_or(0);
    }
  }
  sum += opt(at.improvement, "ignore_defense_per"_k);
  sum += opt(data, "ignore_defense_per"_k);
  return sum >= 100 ? 99 : sum;
}

double ignore_defense_per(const BattleServices& sv, Member* a, const Value& he, Member* t, const Value& data,
                          int64 cnt) {
  return ignore_defense_sum(sv, a, he, t, data, cnt, AttackerTemps(a));
}

// The damage-up and damage-down terms: attributes in ordinary battles, improvement in soldier ones.
struct Terms {
  bool from_improvement;
  Member* m;
  Value imp;
  double get(Key k) const { return from_improvement ? opt(imp, k) : attr_num(m, k); }
};

// Reflection of an immunity: rebend_damage_per of the damage it removed.
static void reflect(Table& hit, const Value& immune, double old) {
  Value per = immune.get("rebend_damage_per"_k);
  if (!per) return;
  // A reflection that rounds down to 0 leaves rebend_hp as it was: unset when nothing is reflected.
  double gain = rdown(per.num_or(0) * old / 100);
  if (gain != 0) hit.set("rebend_hp"_k, number_value(hit.get("rebend_hp"_k).num_or(0) + gain));
}

// An immunity that gives its aggro once per record, marking it with is_add.
static void aggro_once(Member* t, Table& immune, bool only_above_zero) {
  Value aggro = immune.get("aggro"_k);
  if (!aggro || immune.get("is_add"_k)) return;
  if (only_above_zero && !(aggro.num_or(0) > 0)) return;
  t->add_aggro(floor_int(aggro.num_or(0)));
  immune.set("is_add"_k, 1);
}

TableRef calc_damage(const BattleServices& sv, const HitRules& hr, Member* a, Member* t, const Value& skill_info,
                     const Value& data, int64 cnt) {
  need(a, "combat_member");
  need(t, "target_ob");
  need_record(data, "data");
  // Read in place: the host's skill row is not changed by the chain.
  const Value& he = need_record(peek(skill_info, "skill_hit_effect"_k), "skill_hit_effect");
  need_record(peek(skill_info, "skill_use_effect"_k), "skill_use_effect");

  // The skill's type, read once: the skill row does not change during the hit.
  const Value& skill_type = peek(skill_info, "skill_type"_k);
  const bool normal = is_const(skill_type, SKILL_TYPE_NORMAL), special = is_const(skill_type, SKILL_TYPE_SKILL);

  // 1. The hit's own type; anything but physical is magic.
  Value type = peek(skill_info, "attack_type"_k);
  if (is_const(type, ATTACK_TYPE_MIX)) type = peek(skill_info, "damage_types"_k).get(cnt);
  bool physical = is_const(type, ATTACK_TYPE_PHYSICAL);

  // 2. Power.
  const Value& powers = peek(skill_info, "power_list"_k);
  double power = entry_num(powers, cnt, NAN);
  if (std::isnan(power)) {
    Value pw = powers.get(cnt);
    if (pw.is_nil()) pw = powers.get(int64(1));
    power = pw.num("power_list entry");
  }
  if (const Value& up = peek(he, "random_pow_up"_k)) {
    Value lo = up.get(int64(1)), hi = up.get(int64(2));
    if (!lo.is_int() || !hi.is_int() || lo.raw_int() > hi.raw_int())
      throw ConfigError("random_pow_up must be two whole numbers, low then high");
    power += double(random(lo.raw_int(), hi.raw_int()));
  }

  // 3, 4. Ignored defense; damage-up and damage-down.
  AttackerTemps temps(a);
  double ignore = ignore_defense_sum(sv, a, he, t, data, cnt, temps);
  Terms at{hr.terms_from_improvement, a, hr.terms_from_improvement ? temps.improvement : Value()};
  Terms tt{hr.terms_from_improvement, t, hr.terms_from_improvement ? t->query_temp("improvement"_k) : Value()};
  double up = at.get("damage_up"_k);
  double down = tt.get("recv_damage_down"_k);

  // 5. Round passives: a present rounds_attack shuts out rounds_damage_up.
  const Value& passive = temps.passive;
  double bonus = 0;
  if (peek(passive, "rounds_attack"_k))
    bonus = round_entry(passive, "rounds_attack"_k, a);
  else if (peek(passive, "rounds_damage_up"_k))
    up += round_entry(passive, "rounds_damage_up"_k, a);

  // 6. Base damage a x a / (a + d), with a = X x P / 100 and d = def x (100 - I) / 100 multiplied out:
  //    (X P)^2 / (100 (X P + def (100 - I))).
  double x = attr_num(a, physical ? "attack"_k : "magic_attack"_k) + bonus;
  if (const Value& f = peek(peek(he, physical ? "calc_physical_by_field"_k : "calc_magic_by_field"_k), "field"_k)) {
    Key name = f.is_text() ? Key::of(*f.str_ptr()) : Key();
    if (name) {
      double v = a->query_attrib(name).num_or(0);
      if (v > 0) x = v;
    }
  }
  double def = std::max(attr_num(t, physical ? "defense"_k : "magic_defense"_k), 1.0);
  double xp = x * power;
  double den = 100 * (xp + def * (100 - ignore));
  double base = den == 0 ? 0 : rdown(xp * xp / den);

  // 7. Skill-type terms.
  if (normal) {
    up += at.get("wj_damage_up"_k);
    down -= tt.get("recv_wj_up"_k);
  } else if (special) {
    up += at.get("sp_damage_up"_k);
    down -= tt.get("recv_sp_up"_k);
  }
  if (peek(data, "is_counter_skill"_k)) up += tt.get("recv_fj_damage_up"_k);

  // 8, 9. Clamps, then H.
  up = std::max(up, -99.9999);
  down = std::min(down, 99.9999);
  double level = a->level_modify.num("level_modify");
  double h = rdown(base * (100 + up) * (100 - down) * level / 10000);

  // 10, 11. Critical or the plain random factor.
  Value crit = critical_test(sv, a, t, skill_info, data, cnt, temps);
  TableRef hit;  // laid out in one go: damage, damage_type, is_critical, extra_damage
  if (crit.boolean()) {
    int64 damage = hr.critical_damage ? hr.critical_damage(a, t, skill_info, h, cnt)
                                      : damage_critical(a, t, skill_info, h, cnt);
    Value hold;
    double extra =
        attr_or(a, "critical_extra_damage"_k, 0) + a->temp_ref("buff_critical_extra_damage"_k, hold).num_or(0);
    hit = Table::record({{"damage"_k, damage},
                         {"damage_type"_k, DAMAGE_TYPE_CRITICAL},
                         {"is_critical"_k, 1},
                         {"extra_damage"_k, number_value(extra)}});
  } else {
    int64 damage = floor_int(h * double(random(90, 110)) / 100);
    // A test that answered nil leaves is_critical unset.
    hit = Table::record({{"damage"_k, damage},
                         {"damage_type"_k, DAMAGE_TYPE_NORMAL},
                         {"is_critical"_k, crit},
                         {"extra_damage"_k, 0}});
  }

  // 12, 13. The two modifier passes.
  Value hv(hit);
  hr.skill_modify(a, t, skill_info, data, Value(cnt), hv);
  hr.modify(a, t, hv, type, skill_info);

  // 14. Final rounding.
  double damage = rdown(peek(hv, "damage"_k).num("damage"));
  if (damage <= 0) damage = 1;
  const Value& extra = peek(hv, "extra_damage"_k);
  if (!extra.is_int()) hit->set("extra_damage"_k, number_value(rdown(extra.num("extra_damage"))));

  // 15. Absorption.
  // Borrowed: only the record's own field changes.
  Value save_hold;
  if (const Value& save = t->temp_ref("buff_save_attack_damage"_k, save_hold)) {
    Table& s = save.table("buff_save_attack_damage");
    double total = s.get("damage"_k).num_or(0) + damage;
    s.set("damage"_k, number_value(total));
    if (ctx().LAB_TEST)
      trace("%o 吸收单次伤害%o，目前总的吸收%o", {t->query("name"_k), number_value(damage), number_value(total)});
    damage = 1;
  }

  // 16. Immunities, by the skill's type, from the damage after absorption.
  if (special) {
    walk_snapshot(t->query_temp("buff_when_recv_sp_damage"_k), [&](const Value& key, const Value& entry) {
      if (!entry.get("cost_stacks"_k)) return;
      Value id = entry.get("id"_k);
      sv.status->cost_stacks(t, (id.is_nil() ? key : id).integer("buff_when_recv_sp_damage id"), 1);
    });
    if (Value imm = t->query_temp("buff_immune_sp_damage"_k)) {
      double old = damage;
      damage = 0;
      if (Value aggro = imm.get("aggro"_k)) t->add_aggro(floor_int(aggro.num_or(0)));
      reflect(*hit, imm, old);
      if (Value st = imm.get("statu_id"_k)) sv.status->cost_stacks(t, st.integer("statu_id"), 1);
    } else if (Value all = t->query_temp("buff_immune_sp_all_damage"_k)) {
      double old = damage;
      damage = 0;
      aggro_once(t, all.table("buff_immune_sp_all_damage"), false);
      reflect(*hit, all, old);
    }
  } else if (hr.normal_attack_immunity && normal) {
    if (Value all = t->query_temp("buff_immune_wj_all_damage"_k)) {
      double old = damage;
      damage = 0;
      aggro_once(t, all.table("buff_immune_wj_all_damage"), true);
      reflect(*hit, all, old);
    }
  }
  const Value& out = peek(hv, "damage"_k);
  if (!(out.is_int() && double(out.raw_int()) == damage)) hit->set("damage"_k, number_value(damage));
  return hit;
}

}  // namespace rules
