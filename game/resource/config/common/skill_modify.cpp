#include "common/skill_modify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/modify_support.h"
#include "common/rune_modify.h"
#include "host/constants.h"

namespace rules {

namespace {

using namespace modify;

using host::ConfigError;

struct Pass {
  const host::BattleServices& s;
  const SkillModifyTwin& twin;
  Member* a;  // attacker
  Member* t;  // target
  const Value& skill_info;
  const Value& hit;  // skill_hit_effect, read in place
  double d;
  double x;
};

host::ClassService& monsters() {
  return host::ctx().need(&host::Context::MONSTER_D, "MONSTER_D");
}

// Alternative forms of one option record: the first form whose keys are all set is the only
// one tried, even when its condition then fails.
struct Form {
  std::vector<Key> keys;
  bool SkillModifyTwin::*kept;  // null: every twin has the form
  void (*apply)(Pass&, const Value& opt);
};

// The forms of one option record, tried by bits. A record has a few fields and a list has up to a dozen
// forms of two or three keys each, most of them absent: one walk over the record marks which of the
// forms' keys are set, and each form is then a mask test rather than a lookup per key.
class FormList {
 public:
  FormList(std::initializer_list<Form> forms) : forms_(forms) {
    for (const Form& f : forms_) {
      std::uint32_t mask = 0;
      for (Key k : f.keys) mask |= bit(k);
      masks_.push_back(mask);
    }
  }

  void first(Pass& p, const Value& opt) const {
    host::Table* t = opt.table_ptr();
    if (!t) return;  // has() of anything but a record is false: no form is complete
    std::uint32_t set = 0;
    t->each_field([&](Key k, const Value& v) {
      if (v.truthy()) set |= bit_of(k);
    });
    for (std::size_t i = 0; i < forms_.size(); ++i) {
      const Form& f = forms_[i];
      if (f.kept && !(p.twin.*f.kept)) continue;
      if ((masks_[i] & set) == masks_[i]) {
        f.apply(p, opt);
        return;
      }
    }
  }

 private:
  // Keys by address in a small open-addressed table; a key of no form has no bit.
  static constexpr std::size_t kSlots = 64;
  static std::size_t slot_of(Key k) { return (reinterpret_cast<std::uintptr_t>(k.ptr()) >> 4) & (kSlots - 1); }
  std::uint32_t bit_of(Key k) const {
    for (std::size_t i = slot_of(k);; i = (i + 1) & (kSlots - 1)) {
      if (!slots_[i].key) return 0;
      if (slots_[i].key == k) return slots_[i].bit;
    }
  }
  std::uint32_t bit(Key k) {
    if (std::uint32_t b = bit_of(k)) return b;
    if (used_ == 32) throw std::logic_error("a form list has more than 32 keys");
    std::size_t i = slot_of(k);
    while (slots_[i].key) i = (i + 1) & (kSlots - 1);
    slots_[i] = {k, std::uint32_t(1) << used_++};
    return slots_[i].bit;
  }

  std::vector<Form> forms_;
  std::vector<std::uint32_t> masks_;  // of forms_[i]
  struct Slot {
    Key key;
    std::uint32_t bit = 0;
  };
  Slot slots_[kSlots] = {};
  std::size_t used_ = 0;
};

// Status ids of a configured list; every id is tested until one is held.
bool holds_any(Pass& p, Member* m, const Value& list) {
  host::Table* l = list.table_ptr();
  if (!l) return false;
  for (int64 i = 1, n = l->len(); i <= n; ++i) {
    Value id = l->get(i);
    if (id.is_number() && p.s.status->check_status(m, id.int_or(0))) return true;
  }
  return false;
}

Value held(Member* m, const Value& id) { return id.is_number() ? m->get_buff(id.int_or(0)) : Value(); }

// Damage-up by the stacks of one status, capped by max_damage_up.
void stacks_up(Pass& p, Member* holder, const Value& opt, Key id_key) {
  auto per = num_of(opt, "damage_up_stacks"_k);
  Value inst = held(holder, at(opt, id_key));
  if (!per || inst.is_nil()) return;
  double up = stacks_of(inst) * *per;
  if (auto cap = num_of(opt, "max_damage_up"_k); cap && *cap < up) up = *cap;
  raise_by(p.d, up);
}

void up_when(Pass& p, const Value& opt, bool cond) {
  if (auto up = num_of(opt, "damage_up"_k); up && cond) raise_by(p.d, *up);
}

// Extra damage e, when above 0, capped by max and by max_tar_hp_per of the target's max_hp.
void add_capped(Pass& p, double e, const Value& opt) {
  if (!(e > 0)) return;
  if (auto cap = num_of(opt, "max"_k); cap && *cap < e) e = *cap;
  if (auto per = num_of(opt, "max_tar_hp_per"_k)) e = std::min(e, host::rdown(max_hp_of(p.t) * *per / 100));
  p.x += e;
}

// a + floor(attribute x b / 100) of the member's attribute named by name_key; nullopt when
// the attribute or b is missing.
std::optional<double> field_amount(Member* m, const Value& opt, Key name_key, double a) {
  auto v = attrib_of(m, at(opt, name_key));
  auto b = num_of(opt, "b"_k);
  if (!v || !b) return std::nullopt;
  return a + host::rdown(*v * *b / 100);
}

void add_by_value(Pass& p, const Value& opt, double amount) {
  if (auto v = num_of(opt, "value"_k)) p.x += amount * *v;
}

// Step 4: the when_damage chain.
const FormList& when_damage_forms() {
  static const FormList forms = {
      {{"cond_status"_k, "damage_up"_k}, nullptr,
       [](Pass& p, const Value& o) { up_when(p, o, holds_any(p, p.t, at(o, "cond_status"_k))); }},
      {{"cond_statu_id"_k, "damage_up_stacks"_k}, nullptr,
       [](Pass& p, const Value& o) { stacks_up(p, p.t, o, "cond_statu_id"_k); }},
      {{"cond_self_statu_id"_k, "damage_up_stacks"_k}, &SkillModifyTwin::self_statu_stacks_form,
       [](Pass& p, const Value& o) { stacks_up(p, p.a, o, "cond_self_statu_id"_k); }},
      {{"cond_self_status"_k, "damage_up"_k}, nullptr,
       [](Pass& p, const Value& o) { up_when(p, o, holds_any(p, p.a, at(o, "cond_self_status"_k))); }},
      {{"cond_max_hp_per"_k, "damage_up_cnt"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto step = num_of(o, "cond_max_hp_per"_k), cnt = num_of(o, "damage_up_cnt"_k);
         if (!step || !cnt || *step <= 0) return;
         double k = host::rdown(hp_of(p.t) * 100 / (max_hp_of(p.t) * *step));
         if (k > 0) raise_by(p.d, k * *cnt);
       }},
      {{"lost_hp_per"_k, "damage_up_cnt"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto step = num_of(o, "lost_hp_per"_k), cnt = num_of(o, "damage_up_cnt"_k);
         if (!step || !cnt || *step <= 0) return;
         double lost = double(lost_hp_per(p.a));
         if (lost > 0) raise_by(p.d, lost / *step * *cnt);
       }},
      {{"good_evil_type"_k, "damage_up"_k}, nullptr,
       [](Pass& p, const Value& o) {
         Value info = monsters().get_monster_info(p.t->query("class_id"_k));
         if (!info.is_table()) throw ConfigError("no class record for the target's class_id");
         up_when(p, o, at(info, "good_evil_type"_k) == at(o, "good_evil_type"_k));
       }},
  };
  return forms;
}

// Step 11: the calc_extra_damage chain.
const FormList& extra_damage_forms() {
  static const FormList forms = {
      {{"cond_statu"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         Value id = o.get("cond_statu"_k), inst = held(p.a, id);
         if (inst.is_nil() || !num_of(o, "value"_k)) return;
         double n = stacks_of(inst);
         p.s.status->clear_status(p.a, id.int_or(0));
         add_by_value(p, o, n);
       }},
      {{"cond_statu_list"_k, "value"_k}, &SkillModifyTwin::statu_list_form,
       [](Pass& p, const Value& o) {
         host::Table* l = at(o, "cond_statu_list"_k).table_ptr();
         if (!l || !num_of(o, "value"_k)) return;
         const bool cost = !has(o, "no_cost"_k);
         double total = 0;
         for (int64 i = 1, n = l->len(); i <= n; ++i) {
           Value id = l->get(i), inst = held(p.a, id);
           if (inst.is_nil()) continue;
           total += stacks_of(inst);
           if (cost) p.s.status->clear_status(p.a, id.int_or(0));
         }
         if (total > 0) add_by_value(p, o, total);
       }},
      {{"cond_statu_ex"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         Value inst = held(p.a, at(o, "cond_statu_ex"_k));
         if (!inst.is_nil()) add_by_value(p, o, stacks_of(inst));
       }},
      {{"cost_self_now_hp_per"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto per = num_of(o, "cost_self_now_hp_per"_k);
         if (!per || !num_of(o, "value"_k)) return;
         double h = hp_of(p.a);
         double c = host::rdown(h * *per / 100);
         if (c >= h) c = host::rdown(h - 1);  // the cost never kills
         if (!(c > 0)) return;
         auto rec = host::Table::record({{"damage"_k, host::number_value(c)}, {"stype"_k, Value(host::RECEIVE_SELF_DAMAGE)}});
         p.a->receive_damage(rec, p.a);
         add_by_value(p, o, c);
       }},
      {{"cost_now_hp_per"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto per = num_of(o, "cost_now_hp_per"_k);
         if (!per) return;
         double c = host::rdown(hp_of(p.t) * *per / 100);
         if (!(c > 0)) return;
         if (auto cap = num_of(o, "max"_k); cap && *cap < c) c = *cap;
         p.x += c;
       }},
      {{"field"_k, "a"_k, "b"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto a = num_of(o, "a"_k);
         if (auto e = a ? field_amount(p.a, o, "field"_k, *a) : std::nullopt) add_capped(p, *e, o);
       }},
      {{"tar_field"_k, "a"_k, "b"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto a = num_of(o, "a"_k);
         if (auto e = a ? field_amount(p.t, o, "tar_field"_k, *a) : std::nullopt) add_capped(p, *e, o);
       }},
      {{"apo_status"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto v = num_of(o, "value"_k);
         if (v && p.s.status->check_cond_status(p.t, at(o, "apo_status"_k))) p.x += *v;
       }},
      {{"tar_hp_per"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         if (auto v = num_of(o, "value"_k)) p.x += std::max(0.0, host::rdown(hp_per(p.t) * *v));
       }},
      {{"tar_lost_hp_per"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         if (auto v = num_of(o, "value"_k)) p.x += std::max(0.0, host::rdown(double(lost_hp_per(p.t)) * *v));
       }},
      {{"self_lost_hp_per"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         if (auto v = num_of(o, "value"_k)) p.x += std::max(0.0, host::rdown(double(lost_hp_per(p.a)) * *v));
       }},
      {{"tar_debuff_count"_k, "value"_k}, nullptr,
       [](Pass& p, const Value& o) {
         auto v = num_of(o, "value"_k);
         double n = double(p.s.status->get_debuff_num(p.t));
         if (v && n > 0) p.x += n * *v;
       }},
  };
  return forms;
}

// Steps 1 to 9: the damage-ups.

void use_count_damage_up(Pass& p) {
  auto per = num_of(p.hit, "use_count_damage_up"_k);
  if (!per) return;
  Value entry = p.a->skill_use_list.get(p.skill_info.get("skill_id"_k));
  if (!entry.truthy()) return;
  double up = entry.get("count"_k).num_or(0) * *per;
  if (auto cap = num_of(p.hit, "use_count_damage_up_max"_k); cap && up > *cap) up = *cap;
  raise_by(p.d, up);
}

// Steps 3 to 6: one when_damage record serves four steps, each tested on its own.
void when_damage(Pass& p) {
  const Value& wd = at(p.hit, "when_damage"_k);
  if (!wd.truthy()) return;

  if (host::Table* labels = at(wd, "cond_labels"_k).table_ptr(); labels && num_of(wd, "damage_up"_k)) {
    Value cls = p.t->query("class_id"_k);
    bool match = false;
    for (int64 i = 1, n = labels->len(); i <= n && !match; ++i) match = monsters().check_is_apo_label(cls, labels->get(i));
    up_when(p, wd, match);
  }

  when_damage_forms().first(p, wd);

  if (auto cnt = num_of(wd, "damage_up_cnt"_k)) {
    if (has(wd, "self_debuff_count"_k)) {
      double n = double(p.s.status->get_debuff_num(p.a));
      if (n > 0) raise_by(p.d, *cnt * n);
    }
    if (auto step = num_of(wd, "tar_lost_hp_per"_k); step && *step > 0) {
      double lost = double(lost_hp_per(p.t));
      if (lost > 0) raise_by(p.d, lost / *step * *cnt);
    }
  }
}

void damage_up_by_fields(Pass& p) {
  const Value& opt = at(p.hit, "damage_up_by_fields"_k);
  if (!opt.truthy()) return;
  const Value& field = at(opt, "field"_k);
  std::optional<double> v;
  if (field.is_text() && field.text() == "resist")
    v = member_resist(p.a);
  else if (field.is_text() && field.text() == "effect")
    v = member_effect(p.a);
  else
    v = attrib_of(p.a, field);
  auto per = num_of(opt, "value"_k), up = num_of(opt, "up_value"_k);
  if (!v || !(*v > 0) || !per || !up || *per <= 0) return;
  double pc = host::rdown(*v * *up / *per);
  if (auto cap = num_of(opt, "max"_k); cap && pc > *cap) pc = *cap;
  raise_by(p.d, pc);
}

void speed_damage_up(Pass& p) {
  const Value& opt = at(p.hit, "speed_damage_up"_k);
  if (!opt.truthy() || !has(opt, "up_per"_k)) return;
  auto per = num_of(opt, "up_per"_k);
  double up;
  if (has(opt, "speed"_k)) {
    auto speed = num_of(opt, "speed"_k);
    if (!speed || !per) return;
    up = std::max(0.0, (*speed - combat_speed(p.t)) * *per);
  } else if (has(opt, "abs_speed"_k)) {
    if (!per) return;
    up = std::fabs(combat_speed(p.a) - combat_speed(p.t)) * *per;
  } else {
    return;
  }
  if (auto cap = num_of(opt, "up_max"_k); cap && *cap < up) up = *cap;
  raise_by(p.d, up);
}

void damage_up_by_len(Pass& p) {
  const Value& opt = at(p.hit, "damage_up_by_len"_k);
  if (!opt.truthy()) return;
  double lap = p.a->get_combat_ob()->base_len.num_or(0);  // checked above 0 before the pass
  double step = num_of(opt, "len_per"_k).value_or(100), per = num_of(opt, "value"_k).value_or(0);
  if (step <= 0) return;
  double mine = p.a->len.num_or(0), theirs = p.t->len.num_or(0);
  if (mine < lap) mine += lap;
  if (!(mine > theirs)) return;
  double up = (mine - theirs) * 100 * per / (lap * step);
  if (up > 0) raise_by(p.d, up);
}

// Steps 10 to 16: the extra damage. The member records these steps read are borrowed (Member::temp_ref):
// each read ends before any call that could change the member.

void last_wj_extra_damage(Pass& p) {
  Value hold;
  const Value& rec = p.a->temp_ref("last_wj_cond_effect_success"_k, hold);
  const Value& opt = at(rec, "calc_extra_damage"_k);
  if (!has(opt, "field"_k) || !has(opt, "b"_k)) return;
  if (auto e = field_amount(p.a, opt, "field"_k, num_of(opt, "a"_k).value_or(0))) add_capped(p, *e, opt);
}

void chance_extra_damage(Pass& p) {
  auto extra = num_of(p.hit, "extra_damage"_k), chance = num_of(p.hit, "percent"_k);
  if (extra && chance && double(host::random(1, 100)) <= *chance) p.x += *extra;
}

void be_hit_extra_damage(Pass& p) {
  Value hold;
  const Value& rec = p.t->temp_ref("buff_be_hit_extra_damage"_k, hold);
  if (has(rec, "extra_damage"_k)) {
    if (auto e = num_of(rec, "extra_damage"_k)) p.x += *e;
    return;
  }
  auto per = num_of(rec, "extra_damage_per"_k);
  if (!per) return;
  double v = host::rdown(max_hp_of(p.t) * *per / 100);
  if (auto cap_per = num_of(rec, "max_hp_per"_k)) {
    double cap = host::rdown(max_hp_of(p.a) * *cap_per / 100);
    if (cap > 0 && v > cap) v = cap;
  }
  p.x += v;
}

void buff_calc_extra_damage(Pass& p) {
  Value hold;
  const Value& rec = p.a->temp_ref("buff_calc_extra_damage"_k, hold);
  auto a = num_of(rec, "a"_k);
  if (!a) return;
  if (auto e = field_amount(p.a, rec, "field"_k, *a); e && *e > 0) p.x += *e;
}

// Steps 18 and 19: damage-ups that statuses of the attacker registered (borrowed: the tests only read).
void status_damage_ups(Pass& p) {
  Value hold;
  const Value& cond = p.a->temp_ref("buff_cond_status"_k, hold);
  if (has(cond, "cond_status"_k) && num_of(cond, "damage_up"_k))
    up_when(p, cond, p.s.status->check_cond_status(p.t, at(cond, "cond_status"_k)));

  Value hold2;
  const Value& type = p.a->temp_ref("buff_effect_type"_k, hold2);
  if (auto et = num_of(type, "effect_type"_k); et && num_of(type, "damage_up"_k))
    up_when(p, type, p.s.status->check_effect_type(p.t, at(type, "effect_type"_k).int_or(0)));
}

// What the configuration must keep sound, checked before anything changes.
void check_limits(Member* a, Member* t, const Value& hit, const Value& damage_info) {
  if (!a || !t) throw ConfigError("skill-effect pass: attacker and target are required");
  if (!damage_info.is_table() || !at(damage_info, "damage"_k).is_number())
    throw ConfigError("skill-effect pass: damage_info needs a numeric damage");
  const Value& x = at(damage_info, "extra_damage"_k);
  if (!x.is_nil() && !x.is_number()) throw ConfigError("skill-effect pass: extra_damage is not a number");
  for (Member* m : {a, t}) {
    if (!m->query("hp"_k).is_number()) throw ConfigError("skill-effect pass: hp is not a number");
    if (!(m->query("max_hp"_k).num_or(0) > 0)) throw ConfigError("skill-effect pass: max_hp must be above 0");
  }
  if (has(hit, "damage_up_by_len"_k)) {
    host::Battle* b = a->get_combat_ob();
    if (!b || !(b->base_len.num_or(0) > 0)) throw ConfigError("skill-effect pass: base_len must be above 0");
    if (!a->len.is_number() || !t->len.is_number()) throw ConfigError("skill-effect pass: len is not a number");
  }
  if (const Value& speed = at(hit, "speed_damage_up"_k); has(speed, "up_per"_k)) {
    const bool one = has(speed, "speed"_k), two = !one && has(speed, "abs_speed"_k);
    if (((one || two) && !t->query("speed"_k).is_number()) || (two && !a->query("speed"_k).is_number()))
      throw ConfigError("skill-effect pass: speed is not a number");
  }
}

}  // namespace

void skill_modify(const host::BattleServices& s, const SkillModifyTwin& twin, Member* attacker, Member* target,
                  const Value& skill_info, const Value& data, const Value& damage_info) {
  const Value& hit = at(skill_info, "skill_hit_effect"_k);
  check_limits(attacker, target, hit, damage_info);
  Pass p{s, twin, attacker, target, skill_info, hit, at(damage_info, "damage"_k).num_or(0),
         at(damage_info, "extra_damage"_k).num_or(0)};

  if (auto up = num_of(data, "skill_damage_up"_k)) raise_by(p.d, *up);
  use_count_damage_up(p);
  when_damage(p);
  damage_up_by_fields(p);
  speed_damage_up(p);
  damage_up_by_len(p);

  last_wj_extra_damage(p);
  extra_damage_forms().first(p, at(hit, "calc_extra_damage"_k));
  Value hold;
  if (auto e = num_of(attacker->temp_ref("last_dead_member_effect"_k, hold), "extra_damage"_k)) p.x += *e;
  chance_extra_damage(p);
  if (auto e = num_of(attacker->temp_ref("improvement"_k, hold), "extra_damage"_k)) p.x += *e;
  be_hit_extra_damage(p);
  buff_calc_extra_damage(p);

  rune_damage_modify(s, attacker, target, skill_info, damage_info, p.d, p.x);
  if (twin.after_runes) twin.after_runes(s, attacker, target, p.d);

  status_damage_ups(p);
  if (auto least = num_of(hit, "min_damage"_k); least && p.d < *least) p.d = *least;

  host::Table& out = damage_info.table();
  out.set("damage"_k, host::number_value(p.d));
  out.set("extra_damage"_k, host::number_value(p.x));
}

}  // namespace rules
