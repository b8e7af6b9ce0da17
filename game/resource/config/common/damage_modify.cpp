#include "common/damage_modify.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/hit_plans.h"
#include "common/modify_support.h"
#include "host/constants.h"

namespace rules {

// Field reads in place: the pass reads many option fields per hit, so no copies. The member records
// a step only reads are borrowed too (through the member views), each read ending before a call that
// may write.
static const Value* field(const Value& rec, Key k) {
  Table* t = rec.table_ptr();
  return t ? t->find(k) : nullptr;
}
// An option counts as present unless it is nothing or false.
static bool has(const Value& rec, Key k) {
  const Value* p = field(rec, k);
  return p && p->truthy();
}
// A number with its default; absent or not a number reads as the default.
static double num_of(const Value& rec, Key k, double d = 0) {
  const Value* p = field(rec, k);
  return p ? p->num_or(d) : d;
}
// A number the rule cannot do without; its message says whether it is missing or not a number.
static double required_num(const Value& v, const char* what) {
  if (v.is_nil()) throw ConfigError(std::string(what) + " is missing");
  return v.num(what);
}
static double required_num(const Value& rec, Key k, const char* what) {
  const Value* p = field(rec, k);
  return required_num(p ? *p : kNil, what);
}
static int64 status_id(const Value& rec, Key k) { return field(rec, k)->integer(k.str().c_str()); }

static void add_to(Table& info, Key k, double amount) { info.set(k, number_value(info.get(k).num_or(0) + amount)); }

// The attribute an option names; 0 when the member has none (or the option names none).
static double named_attr(Member* m, const Value* name) {
  return name && name->is_text() ? m->query_attrib(Key::of(*name->str_ptr())).num_or(0) : 0;
}

bool roll_against(double chance) { return double(random(1, 100)) <= chance; }

// The forms of when_attack in AttackForm's order.
static const modify::FormSet& attack_forms() {
  static const modify::FormSet forms = {
      {"cond_status"_k, "damage_up"_k}, {"cond_label"_k, "damage_up"_k}, {"lost_hp_per"_k, "damage_up_cnt"_k},
      {"extra_damage"_k, "percent"_k},  {"calc_extra_damage"_k},
  };
  return forms;
}

// clang-format off
#define RULES_WHEN_ATTACK_LIST(X) \
  X(cond_status) X(damage_up) X(cond_label) X(lost_hp_per) X(damage_up_cnt) X(extra_damage) X(percent) \
  X(calc_extra_damage) X(super_extra_damage)
RULES_FIELDS(WhenAttack, RULES_WHEN_ATTACK_LIST)
using WA = WhenAttack;

#define RULES_ARMOUR_LIST(X) X(effect_skill_type) X(statu_id) X(reduce_damage_per) X(reduce_damage)
RULES_FIELDS(Armour, RULES_ARMOUR_LIST)

#define RULES_WHEN_RECV_LIST(X) X(reduce_damage) X(percent) X(attack_type)
// clang-format on
RULES_FIELDS(WhenRecv, RULES_WHEN_RECV_LIST)

static const modify::FormFields<WA>& attack_of(const ModifyHit& h) {
  return *static_cast<const modify::FormFields<WA>*>(h.attack_plan);
}

ModifyHit begin_modify(const BattleServices& s, const MemberView& av, const MemberView& tv, const Value& damage_info,
                       const Value& attack_type, const Value& skill_info) {
  Table& info = damage_info.table("damage_info");
  const Value* dmg = info.find("damage"_k);
  double d = !dmg || dmg->is_nil() ? 0 : dmg->num("damage");
  const Value& passive = av.temp(Temp::skill_passive_info);
  // The two passives are borrowed only to copy their when_attack out.
  Value when_attack = passive.table_ptr() ? fields<Passive>(passive)[Passive::when_attack] : Value();
  Value pet_when_attack = peek(av.temp(Temp::pokemon_passive_effect), "when_attack"_k);
  ModifyHit h{s,
              av,
              tv,
              info,
              attack_type,
              peek(skill_info, "skill_type"_k),
              d,
              std::move(when_attack),
              std::move(pet_when_attack)};
  // Kept alive by h.when_attack, which nothing writes during the pass.
  const auto& plan = modify::form_fields<WA>(h.when_attack, attack_forms());
  h.attack_plan = &plan;
  h.attack_form = AttackForm(modify::FormSet::first(plan.complete));
  return h;
}

void end_modify(ModifyHit& h) { h.info.set("damage"_k, number_value(h.d)); }

void check_modify_limits(const ModifyHit& h) {
  h.atk.max_hp();
  h.tar.max_hp();
  const auto& wa = attack_of(h);
  if (h.attack_form == AttackForm::calc_extra && wa[WA::percent].truthy()) {
    const Value* ce = &wa[WA::calc_extra_damage];
    required_num(*ce, "a"_k, "calc_extra_damage.a");
    required_num(*ce, "b"_k, "calc_extra_damage.b");
  }
  if (const Value* sup = &wa[WA::super_extra_damage]; has(*sup, "resist_value"_k)) {
    const Value& rid = h.tar.stored(Stored::rid);
    if (!rid.is_int() && !rid.is_text()) throw ConfigError("target_ob has no rid");
  }
  if (const Value& gap = h.tar.temp(Temp::atk_matk_mf_recv_damage)) {
    required_num(gap, "m"_k, "atk_matk_mf_recv_damage.m");
    if (required_num(gap, "a"_k, "atk_matk_mf_recv_damage.a") == 0)
      throw ConfigError("atk_matk_mf_recv_damage.a must not be 0");
  }
}

void critical_cost(ModifyHit& h) {
  const Value* type = h.info.find("damage_type"_k);
  if (!type || *type != Value(DAMAGE_TYPE_CRITICAL)) return;
  Table* t = h.atk.temp(Temp::buff_when_critical_cost).table_ptr();
  if (!t) return;
  // Every id registered when the step starts pays, also after a cancel has dropped its entry.
  std::vector<int64> ids;
  for (const Value& k : t->keys()) ids.push_back(k.integer("status id"));
  for (int64 id : ids) h.s.status->cost_stacks(h.atk.get(), id, 1);
}

// p = lost HP percent / step x per step; a step of 0 or below turns the form off.
static void lost_hp_damage_up(ModifyHit& h, const Value& lost_hp_per, const Value& damage_up_cnt) {
  double step = required_num(lost_hp_per, "lost_hp_per");
  double per = required_num(damage_up_cnt, "damage_up_cnt");
  if (step <= 0) return;
  double p = double(h.atk.lost_hp_per()) * per / step;
  if (p > 0) modify::raise_by(h.d, p);
}

void attacker_passive(ModifyHit& h) {
  if (!h.when_attack.table_ptr()) return;
  const auto& wa = attack_of(h);
  switch (h.attack_form) {
    case AttackForm::target_status: {
      Value first = wa[WA::cond_status].get(int64(1));
      if (first && h.s.status->check_status(h.tar.get(), first.integer("cond_status")))
        h.d = rdown(h.d * (100 + required_num(wa[WA::damage_up], "damage_up")) / 100);
      break;
    }
    case AttackForm::target_label: {
      if (ctx()
              .need(&Context::MONSTER_D, "MONSTER_D")
              .check_is_apo_label(h.tar.stored(Stored::class_id), wa[WA::cond_label]))
        h.d = rdown(h.d * (100 + required_num(wa[WA::damage_up], "damage_up")) / 100);
      break;
    }
    case AttackForm::lost_hp:
      lost_hp_damage_up(h, wa[WA::lost_hp_per], wa[WA::damage_up_cnt]);
      break;
    case AttackForm::chance_extra:
      if (roll_against(required_num(wa[WA::percent], "percent")))
        add_to(h.info, "extra_damage"_k, required_num(wa[WA::extra_damage], "extra_damage"));
      break;
    case AttackForm::calc_extra: {
      if (!wa[WA::percent].truthy()) break;  // a configuration fault the pass survives
      if (!roll_against(required_num(wa[WA::percent], "percent"))) break;
      const Value& ce = wa[WA::calc_extra_damage];
      double v = named_attr(h.atk.get(), field(ce, "field"_k));
      add_to(h.info, "extra_damage"_k, rdown(required_num(ce, "a"_k, "a") + v * required_num(ce, "b"_k, "b") / 100));
      break;
    }
    case AttackForm::none:
      break;
  }
}

void super_extra_damage(ModifyHit& h) {
  const Value* sup = &attack_of(h)[WA::super_extra_damage];
  if (!has(*sup, "resist_value"_k)) return;
  double r = member_resist(h.atk.get());
  Value counts = h.atk->query_temp("super_extra_damage_temp"_k);
  if (!counts.table_ptr()) counts = Value(Table::make());
  Value rid = h.tar.stored(Stored::rid);
  double n = counts.get(rid).num_or(0) + 1;
  counts.table().set(rid, number_value(n));
  h.atk->set_temp("super_extra_damage_temp"_k, counts);
  if (has(*sup, "max_cnt"_k)) n = std::min(n, required_num(*sup, "max_cnt"_k, "max_cnt"));
  double per_hit = r * required_num(*sup, "resist_value"_k, "resist_value") + num_of(*sup, "base"_k);
  add_to(h.info, "extra_damage"_k, rdown(n * per_hit));
}

void pet_passive(ModifyHit& h) {
  const Value& wa = h.pet_when_attack;
  if (has(wa, "lost_hp_per"_k) && has(wa, "damage_up_cnt"_k))
    lost_hp_damage_up(h, *field(wa, "lost_hp_per"_k), *field(wa, "damage_up_cnt"_k));
}

void damage_up_by_cond(ModifyHit& h) {
  Table* t = h.atk.temp(Temp::buff_damage_up_by_cond).table_ptr();
  if (!t) return;
  Value target(h.tar.get());
  double p = 0;
  t->each([&](const Value&, const Value& e) {
    if (has(e, "cond_labels"_k) && is_cond_labels(target, *field(e, "cond_labels"_k))) p += num_of(e, "damage_up"_k);
  });
  if (p > 0) modify::raise_by(h.d, p);
}

// Share of a tiered entry: the attribute cut along v_list, each tier times its m_list factor.
static double tiered_share(double v, const Value& e) {
  const Value& cuts = *field(e, "v_list"_k);
  const Value& factors = *field(e, "m_list"_k);
  int64 n = cuts.table_ptr() ? cuts.table_ptr()->len() : 0;
  double add = 0;
  int64 i = 1;
  for (; i <= n && v > 0; ++i) {
    double cut = cuts.get(i).num_or(0);
    double tier = v > cut ? cut : v;
    v = v > cut ? v - cut : 0;
    add += tier * factors.get(i).num_or(0);
  }
  if (v > 0) add += v * factors.get(i).num_or(0);
  if (has(e, "max"_k)) add = std::min(add, required_num(e, "max"_k, "max"));
  return add;
}

void damage_up_by_field(ModifyHit& h) {
  Table* t = h.atk.temp(Temp::buff_damage_up_by_field).table_ptr();
  if (!t) return;
  double u = 0;
  t->each([&](const Value&, const Value& e) {
    if (has(e, "field"_k) && has(e, "v_list"_k) && has(e, "m_list"_k)) {
      double v = named_attr(h.atk.get(), field(e, "field"_k));
      if (v > 0) u += tiered_share(v, e);
    } else if (has(e, "field"_k) && has(e, "value"_k)) {
      double w = named_attr(h.atk.get(), field(e, "field"_k)) - num_of(e, "base"_k);
      if (w > 0) u += w * required_num(e, "value"_k, "value");
    }
  });
  if (u > 0) modify::raise_by(h.d, u);
}

void attack_gap(ModifyHit& h) {
  const Value& rec = h.tar.temp(Temp::atk_matk_mf_recv_damage);
  if (!rec) return;
  double g = std::fabs(h.tar.attr_num(Attrib::attack) - h.tar.attr_num(Attrib::magic_attack));
  double a = required_num(rec, "a"_k, "atk_matk_mf_recv_damage.a");
  if (a == 0) throw ConfigError("atk_matk_mf_recv_damage.a must not be 0");
  double p = (g - required_num(rec, "m"_k, "atk_matk_mf_recv_damage.m")) / a;
  if (has(rec, "max_up"_k)) p = std::min(p, required_num(rec, "max_up"_k, "max_up"));
  modify::raise_by(h.d, p);
}

void recv_damage_up(ModifyHit& h) {
  Table* t = h.tar.temp(Temp::buff_recv_damage_up).table_ptr();
  if (!t) return;
  t->each([&](const Value&, const Value& e) {
    const Value* up = field(e, "up_by_lost_hp"_k);
    if (!up || !up->truthy()) return;
    double step = num_of(*up, "lost_hp_per"_k, 10);
    if (step <= 0) return;  // a step of 0 or below turns the entry off
    double p = rdown(double(h.tar.lost_hp_per()) / step) * num_of(*up, "value"_k);
    if (p != 0) modify::raise_by(h.d, p);
  });
}

Value reduce_and_cost(ModifyHit& h, Temp key) {
  const Value& held = h.tar.temp(key);
  if (!held.table_ptr()) return Value();
  Value rec = held;  // kept: the stack spent below may end the status that registered it
  h.d = rdown(h.d * (100 - num_of(rec, "reduce_value"_k)) / 100);
  if (h.d <= 0) h.d = 1;
  if (has(rec, "cost_statu_id"_k)) h.s.status->cost_stacks(h.tar.get(), status_id(rec, "cost_statu_id"_k), 1);
  return rec;
}

void reduce_damage_add_debuff(ModifyHit& h) {
  Value rec = reduce_and_cost(h, Temp::buff_reduce_damage_add_debuff);
  if (!has(rec, "statu_id"_k)) return;
  double effect = member_effect(h.tar.get());
  double resist = member_resist(h.atk.get());
  if (!has(rec, "percent"_k)) return;
  if (h.s.skill->get_hit_single_statu(required_num(rec, "percent"_k, "percent"), effect, resist).hit)
    h.s.status->apply_status(h.atk.get(), status_id(rec, "statu_id"_k), rec, h.tar.get());
}

// The armour applies unless it is kept to another skill type.
static bool armour_applies(const ModifyHit& h, const Fields<Armour>& rec) {
  const Value& kept = rec[Armour::effect_skill_type];
  return !kept.truthy() || kept == h.skill_type;
}

void reduce_damage_armour(ModifyHit& h) {
  // Both records are borrowed: each is last read in the arguments of the one status call it makes.
  const Value& ex_rec = h.tar.temp(Temp::buff_reduce_damage_ex);
  if (ex_rec.table_ptr()) {
    const Fields<Armour>& ex = fields<Armour>(ex_rec);
    if (!armour_applies(h, ex)) return;
    const Value& id = ex[Armour::statu_id];
    bool held = id.truthy();
    double stacks = held ? h.tar->get_buff(id.integer("statu_id")).get("n"_k).num_or(1) : 1;
    const Value& per = ex[Armour::reduce_damage_per];
    double r = per.truthy() ? rdown(stacks * h.d * required_num(per, "reduce_damage_per") / 100) : 0;
    double before = h.d;
    h.d = std::max(h.d - r, 1.0);
    if (held) h.s.status->cost_stacks(h.tar.get(), id.integer("statu_id"), 1);
    // What the armour actually blocked comes back, never more: d stops at 1.
    double blocked = std::min(r, rdown(before - 1));
    if (blocked > 0) add_to(h.info, "rebend_hp"_k, blocked);
    return;
  }
  const Value& rec_v = h.tar.temp(Temp::buff_reduce_damage);
  if (!rec_v.table_ptr()) return;
  const Fields<Armour>& rec = fields<Armour>(rec_v);
  if (!armour_applies(h, rec)) return;
  double r = 0;
  if (const Value& flat = rec[Armour::reduce_damage]; flat.truthy())
    r = required_num(flat, "reduce_damage");
  else if (const Value& per = rec[Armour::reduce_damage_per]; per.truthy())
    r = rdown(h.d * required_num(per, "reduce_damage_per") / 100);
  h.d = std::max(h.d - r, 1.0);
  if (const Value& id = rec[Armour::statu_id]; id.truthy())
    h.s.status->cost_stacks(h.tar.get(), id.integer("statu_id"), 1);
}

void reduce_damage_by_aggro(ModifyHit& h) {
  const Value& rec = h.tar.temp(Temp::buff_reduce_damage_by_aggro);  // last read before cost_aggro
  if (!rec.table_ptr()) return;
  double aggro = h.tar.stored(Stored::aggro).num_or(0);
  if (aggro <= 0) return;
  double max_hp = h.tar.max_hp();
  double value = num_of(rec, "value"_k), reduce = num_of(rec, "reduce"_k);
  double r = std::min(rdown(aggro * max_hp * value / 100), rdown(h.d * reduce / 100));
  if (r <= 0) return;
  // r > 0 means aggro x max_hp x value > 0, so the divisor is not 0.
  int64 cost = ceil_int(r * 100 / (max_hp * value));
  h.d = std::max(h.d - r, 1.0);
  h.tar->cost_aggro(cost);
}

void recv_damage_shield(ModifyHit& h) {
  // Borrowed: the shield's own fields change, and the record is last read in clear_status's arguments.
  const Value& rec = h.tar.temp(Temp::buff_recv_damage_shield);
  if (!rec.table_ptr()) return;
  double r = rdown(h.d * num_of(rec, "recv_per"_k) / 100);
  if (r <= 0) return;
  double left = num_of(rec, "recv_max"_k);
  r = std::min(r, std::max(left, 0.0));  // a used-up shield absorbs nothing, never adds
  left -= r;
  rec.table().set("recv_max"_k, number_value(left));
  h.d = std::max(h.d - r, 1.0);
  if (left <= 0 && has(rec, "statu_id"_k)) h.s.status->clear_status(h.tar.get(), status_id(rec, "statu_id"_k));
}

void target_passive(ModifyHit& h) {
  const Value& passive = h.tar.temp(Temp::skill_passive_info);
  if (!passive.table_ptr()) return;
  const Fields<WhenRecv>& wr = fields<WhenRecv>(fields<Passive>(passive)[Passive::when_recv_damage]);
  if (!wr[WhenRecv::reduce_damage].truthy()) return;
  bool reduce;
  if (const Value& percent = wr[WhenRecv::percent]; percent.truthy())
    reduce = roll_against(required_num(percent, "percent"));
  else if (const Value& type = wr[WhenRecv::attack_type]; type.truthy())
    reduce = h.attack_type == type;
  else
    return;
  if (reduce) h.d = rdown(h.d * (100 - required_num(wr[WhenRecv::reduce_damage], "reduce_damage")) / 100);
}

}  // namespace rules
