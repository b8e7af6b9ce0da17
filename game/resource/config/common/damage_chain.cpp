#include "common/damage_chain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/hit_plans.h"
#include "host/constants.h"

namespace rules {

const Value& need_record(const Value& v, const char* what) {
  if (!v.is_table()) throw ConfigError(std::string(what) + " must be a record");
  return v;
}

const Value& passive_ref(const MemberView& m) {
  const Value& p = m.temp(Temp::skill_passive_info);
  if (!p.is_table()) throw ConfigError("skill_passive_info must be a record");
  return p;
}

// The entry of a per-round passive list at the member's round index; 0 when missing.
static double round_entry(const Value& list, const MemberView& m) { return entry_num(list, round_index(m->round)); }

// A step that divides by an option the configuration keeps above 0.
static double positive(const Value& v, const char* what) {
  double d = v.num(what);
  if (!(d > 0)) throw ConfigError(std::string(what) + " must be above 0");
  return d;
}

// An option number, else the entry cnt of its per-hit list (0 when missing), else nothing.
static double by_hit(const Value& one, const Value& list, int64 cnt) {
  if (one) return one.num_or(0);
  if (list) return entry_num(list, cnt);
  return 0;
}

double random_modify_value() { return double(random(90, 110)) / 100; }

// The skill and the attacker's records one hit reads, looked up once.
struct HitReads {
  const Fields<Skill>& skill;
  const Fields<Use>& use;
  const Fields<Passive>& passive;
  const Fields<Improvement>& improvement;
  const Fields<Data>& data;
  bool normal, special;
  HitReads(const MemberView& a, const Value& skill_info, const Value& data_rec)
      : skill(fields<Skill>(skill_info)),
        use(fields<Use>(need_record(skill[Skill::skill_use_effect], "skill_use_effect"))),
        passive(fields<Passive>(passive_ref(a))),
        improvement(fields<Improvement>(a.temp(Temp::improvement))),
        data(fields<Data>(data_rec)),
        normal(is_const(skill[Skill::skill_type], SKILL_TYPE_NORMAL)),
        special(is_const(skill[Skill::skill_type], SKILL_TYPE_SKILL)) {}
};

// The critical test: true, false when a rune of the target forbids it, else nil.
static Value critical_test(const BattleServices& sv, const MemberView& a, const MemberView& t, int64 cnt,
                           const HitReads& r) {
  const Fields<Use>& use = r.use;
  // The target's rune vetoes before anything else, a forced critical included.
  // The rune records are borrowed: each is last read before its flag is set.
  if (const Value& rune = t.temp(Temp::rune_hp_exceed_no_critical)) {
    if (t.hp_per() > opt(rune, "exceed_per"_k)) {
      t->set_temp("rune_take_effect"_k, true);
      return Value(false);
    }
  }
  if (const Value& st = peek(use[Use::must_critical], "cond_statu"_k))
    if (sv.status->check_status(t.get(), st.integer("must_critical cond_statu"))) return Value(true);
  double c = a.attr_num(Attrib::critical);
  c += round_entry(r.passive[Passive::rounds_critical], a);
  if (r.normal) c += r.improvement[Improvement::wj_critical].num_or(0);
  c += by_hit(use[Use::critical], use[Use::critical_list], cnt);
  c += r.data[Data::critical].num_or(0);
  if (const Value& cc = use[Use::calc_critical]) {
    const Value &step = peek(cc, "tar_lost_hp_per"_k), &add = peek(cc, "add"_k);
    if (step && add) {
      double bonus = rdown(double(t.lost_hp_per()) / positive(step, "calc_critical tar_lost_hp_per")) * add.num_or(0);
      if (bonus > 0) c += bonus;
    } else if (const Value& cond = peek(cc, "cond_status"_k); cond && add) {
      if (sv.status->check_cond_status(a.get(), cond)) c += add.num_or(0);
    }
  }
  if (const Value& rune = a.temp(Temp::rune_sp_round_add_critical)) {
    double k = opt(rune, "round"_k);
    if (k > 0 && r.special) {
      c += k * opt(rune, "add_per"_k);
      a->set_temp("rune_take_effect"_k, true);
    }
  }
  double p = std::max(0.0, c - t.attr_or(Attrib::un_critical, 0));
  if (double(random(1, 100)) <= p) return Value(true);
  return Value();
}

static int64 critical_damage(const MemberView& a, const MemberView& t, const Fields<Use>& use, double hp, int64 cnt) {
  double m = a.attr_or(Attrib::critical_value, 150);
  m += by_hit(use[Use::critical_value], use[Use::critical_value_list], cnt);
  if (const Value& cv = use[Use::calc_critical_value]) {
    const Value &step = peek(cv, "tar_lost_hp_per"_k), &value = peek(cv, "value"_k);
    if (step && value)
      m += rdown(double(t.lost_hp_per()) / positive(step, "calc_critical_value tar_lost_hp_per")) * value.num_or(0);
  }
  m -= t.attr_or(Attrib::ductility, 0);
  if (m < 1) m = 1;
  // hp x m / 100 x draw / 100, multiplied out before the one division.
  double draw = double(random(90, 110));
  return floor_int(hp * m * draw / 10000);
}

int64 damage_critical(Member* a, Member* t, const Value& skill_info, double hp, int64 cnt) {
  const Fields<Use>& use = fields<Use>(need_record(peek(skill_info, "skill_use_effect"_k), "skill_use_effect"));
  return critical_damage(MemberView(a), MemberView(t), use, hp, cnt);
}

Value is_damage_critical(const BattleServices& sv, Member* a, Member* t, const Value& skill_info, const Value& data,
                         int64 cnt) {
  MemberView av(a), tv(t);
  return critical_test(sv, av, tv, cnt, HitReads(av, skill_info, data));
}

static double ignore_defense_sum(const BattleServices& sv, const MemberView& a, const Fields<HitEffect>& he,
                                 const MemberView& t, const Fields<Data>& data, int64 cnt,
                                 const Fields<Passive>& passive, const Fields<Improvement>& improvement) {
  double sum = he[HitEffect::ignore_defense_per].num_or(0);
  sum += opt(passive[Passive::when_hit], "ignore_defense_per"_k);
  if (const Value& by = he[HitEffect::ignore_defense_by_debuff]) {
    if (const Value& num = peek(by, "debuff_num"_k)) {
      if (double(sv.status->get_debuff_num(t.get())) >= num.num_or(0)) sum += opt(by, "value"_k);
    } else if (const Value& apo = peek(by, "apo_status"_k)) {
      if (sv.status->check_cond_status(t.get(), apo)) sum += opt(by, "value"_k);
    }
  }
  sum += opt(a.temp(Temp::last_dead_member_effect), "ignore_defense"_k);
  if (const Value& anm = he[HitEffect::all_no_miss]) {
    const Value& per = peek(anm, "ignore_defense_per"_k);
    if (per && peek(anm, "apo_hit"_k) == Value(cnt)) {
      const Value dodge(DAMAGE_TYPE_DODGE);
      bool missed = false;
      if (Table* l2 = data[Data::list2].table_ptr())
        for (const Value& e : l2->array())
          if (e == dodge) missed = true;
      if (!missed) sum += per.num_or(0);
    }
  }
  sum += improvement[Improvement::ignore_defense_per].num_or(0);
  sum += data[Data::ignore_defense_per].num_or(0);
  return sum >= 100 ? 99 : sum;
}

double ignore_defense_per(const BattleServices& sv, Member* a, const Value& he, Member* t, const Value& data,
                          int64 cnt) {
  MemberView av(a), tv(t);
  return ignore_defense_sum(sv, av, fields<HitEffect>(he), tv, fields<Data>(data), cnt,
                            fields<Passive>(passive_ref(av)), fields<Improvement>(av.temp(Temp::improvement)));
}

// The damage-up and damage-down terms: attributes in ordinary battles, improvement in soldier ones.
struct Terms {
  bool from_improvement;
  const MemberView& m;
  const Fields<Improvement>& imp;
  double get(Attrib attr, Improvement in_imp) const {
    return from_improvement ? imp[in_imp].num_or(0) : m.attr_num(attr);
  }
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

// The target's immunities by the skill's type, from the damage after absorption; answers the damage left.
static double immunities(const BattleServices& sv, const HitRules& hr, const MemberView& t, const HitReads& r,
                         Table& hit, double damage) {
  if (r.special) {
    walk_snapshot(Value(t.temp(Temp::buff_when_recv_sp_damage)), [&](const Value& key, const Value& entry) {
      if (!entry.get("cost_stacks"_k)) return;
      Value id = entry.get("id"_k);
      sv.status->cost_stacks(t.get(), (id.is_nil() ? key : id).integer("buff_when_recv_sp_damage id"), 1);
    });
    if (Value imm = t.temp(Temp::buff_immune_sp_damage)) {
      double old = damage;
      damage = 0;
      if (Value aggro = imm.get("aggro"_k)) t->add_aggro(floor_int(aggro.num_or(0)));
      reflect(hit, imm, old);
      if (Value st = imm.get("statu_id"_k)) sv.status->cost_stacks(t.get(), st.integer("statu_id"), 1);
    } else if (Value all = t.temp(Temp::buff_immune_sp_all_damage)) {
      double old = damage;
      damage = 0;
      aggro_once(t.get(), all.table("buff_immune_sp_all_damage"), false);
      reflect(hit, all, old);
    }
  } else if (hr.normal_attack_immunity && r.normal) {
    if (Value all = t.temp(Temp::buff_immune_wj_all_damage)) {
      double old = damage;
      damage = 0;
      aggro_once(t.get(), all.table("buff_immune_wj_all_damage"), true);
      reflect(hit, all, old);
    }
  }
  return damage;
}

// The hit's result record, from a pool of this thread: a record the host has let go of is taken again,
// so a hit allocates nothing once the pool holds one.
static TableRef result_record() {
  constexpr std::size_t kPool = 8;
  thread_local std::vector<TableRef> pool;
  for (TableRef& r : pool)
    if (r->use_count() == 1) return r;
  TableRef r = Table::make();
  if (pool.size() < kPool) pool.push_back(r);
  return r;
}

TableRef calc_damage(const BattleServices& sv, const HitRules& hr, Member* atk, Member* tar, const Value& skill_info,
                     const Value& data, int64 cnt) {
  need(atk, "combat_member");
  need(tar, "target_ob");
  need_record(data, "data");
  MemberView a(atk), t(tar);
  // Read in place: the host's skill row is not changed by the chain.
  const Fields<Skill>& skill = fields<Skill>(skill_info);
  const Fields<HitEffect>& he = fields<HitEffect>(need_record(skill[Skill::skill_hit_effect], "skill_hit_effect"));
  HitReads r(a, skill_info, data);

  // The hit's own type; anything but physical is magic.
  Value type = skill[Skill::attack_type];
  if (is_const(type, ATTACK_TYPE_MIX)) type = skill[Skill::damage_types].get(cnt);
  bool physical = is_const(type, ATTACK_TYPE_PHYSICAL);

  // Power: the entry of this hit, else the first; a random rise on top.
  const Value& powers = skill[Skill::power_list];
  double power = entry_num(powers, cnt, NAN);
  if (std::isnan(power)) {
    Value pw = powers.get(cnt);
    if (pw.is_nil()) pw = powers.get(int64(1));
    power = pw.num("power_list entry");
  }
  if (const Value& up = he[HitEffect::random_pow_up]) {
    Value lo = up.get(int64(1)), hi = up.get(int64(2));
    if (!lo.is_int() || !hi.is_int() || lo.raw_int() > hi.raw_int())
      throw ConfigError("random_pow_up must be two whole numbers, low then high");
    power += double(random(lo.raw_int(), hi.raw_int()));
  }

  // Ignored defense; damage-up and damage-down.
  double ignore = ignore_defense_sum(sv, a, he, t, r.data, cnt, r.passive, r.improvement);
  const Fields<Improvement>& timp =
      hr.terms_from_improvement ? fields<Improvement>(t.temp(Temp::improvement)) : no_fields<Improvement>();
  Terms at{hr.terms_from_improvement, a, r.improvement};
  Terms tt{hr.terms_from_improvement, t, timp};
  double up = at.get(Attrib::damage_up, Improvement::damage_up);
  double down = tt.get(Attrib::recv_damage_down, Improvement::recv_damage_down);

  // Round passives: a present rounds_attack shuts out rounds_damage_up.
  double bonus = 0;
  if (const Value& ra = r.passive[Passive::rounds_attack])
    bonus = round_entry(ra, a);
  else if (const Value& rd = r.passive[Passive::rounds_damage_up])
    up += round_entry(rd, a);

  // Base damage a x a / (a + d), with a = X x P / 100 and d = def x (100 - I) / 100 multiplied out:
  //    (X P)^2 / (100 (X P + def (100 - I))).
  double x = a.attr_num(physical ? Attrib::attack : Attrib::magic_attack) + bonus;
  if (const Value& f =
          peek(he[physical ? HitEffect::calc_physical_by_field : HitEffect::calc_magic_by_field], "field"_k)) {
    Key name = f.is_text() ? Key::of(*f.str_ptr()) : Key();
    if (name) {
      Value hold;
      double v = a.attrib(name, hold).num_or(0);
      if (v > 0) x = v;
    }
  }
  double def = std::max(t.attr_num(physical ? Attrib::defense : Attrib::magic_defense), 1.0);
  double xp = x * power;
  double den = 100 * (xp + def * (100 - ignore));
  double base = den == 0 ? 0 : rdown(xp * xp / den);

  // Skill-type terms.
  if (r.normal) {
    up += at.get(Attrib::wj_damage_up, Improvement::wj_damage_up);
    down -= tt.get(Attrib::recv_wj_up, Improvement::recv_wj_up);
  } else if (r.special) {
    up += at.get(Attrib::sp_damage_up, Improvement::sp_damage_up);
    down -= tt.get(Attrib::recv_sp_up, Improvement::recv_sp_up);
  }
  if (r.data[Data::is_counter_skill]) up += tt.get(Attrib::recv_fj_damage_up, Improvement::recv_fj_damage_up);

  // Clamps, then the hit's damage before its random factor.
  up = std::max(up, -99.9999);
  down = std::min(down, 99.9999);
  double level = atk->level_modify.num("level_modify");
  double h = rdown(base * (100 + up) * (100 - down) * level / 10000);

  // Critical or the plain random factor.
  Value crit = critical_test(sv, a, t, cnt, r);
  TableRef hit = result_record();  // damage, damage_type, is_critical, extra_damage, in this order
  if (crit.boolean()) {
    int64 damage =
        hr.critical_damage ? hr.critical_damage(atk, tar, skill_info, h, cnt) : critical_damage(a, t, r.use, h, cnt);
    double extra = a.attr_or(Attrib::critical_extra_damage, 0) + a.temp(Temp::buff_critical_extra_damage).num_or(0);
    hit->refill({{"damage"_k, damage},
                 {"damage_type"_k, DAMAGE_TYPE_CRITICAL},
                 {"is_critical"_k, 1},
                 {"extra_damage"_k, number_value(extra)}});
  } else {
    int64 damage = floor_int(h * double(random(90, 110)) / 100);
    // A test that answered nil leaves is_critical unset.
    hit->refill(
        {{"damage"_k, damage}, {"damage_type"_k, DAMAGE_TYPE_NORMAL}, {"is_critical"_k, crit}, {"extra_damage"_k, 0}});
  }

  // The two modifier passes.
  Value hv(hit);
  hr.skill_modify(sv, a, t, skill_info, data, hv);
  hr.modify(sv, a, t, hv, type, skill_info);

  // Final rounding.
  double damage = rdown(peek(hv, "damage"_k).num("damage"));
  if (damage <= 0) damage = 1;
  const Value& extra = peek(hv, "extra_damage"_k);
  if (!extra.is_int()) hit->set("extra_damage"_k, number_value(rdown(extra.num("extra_damage"))));

  // Absorption. Borrowed: only the record's own field changes.
  if (const Value& save = t.temp(Temp::buff_save_attack_damage)) {
    Table& s = save.table("buff_save_attack_damage");
    double total = s.get("damage"_k).num_or(0) + damage;
    s.set("damage"_k, number_value(total));
    if (ctx().LAB_TEST)
      trace("%o 吸收单次伤害%o，目前总的吸收%o", {tar->query("name"_k), number_value(damage), number_value(total)});
    damage = 1;
  }

  damage = immunities(sv, hr, t, r, *hit, damage);
  const Value& out = peek(hv, "damage"_k);
  if (!(out.is_int() && double(out.raw_int()) == damage)) hit->set("damage"_k, number_value(damage));
  return hit;
}

}  // namespace rules
