/*
 * Works out the final damage and extra damage of one landed hit from the skill's hit effects, the
 * temporary records on both members, and the runes. The limits are checked first, then a Pass
 * carries the two running numbers through the damage-ups, the extra-damage steps, the rune step,
 * the twin's own step and the status damage-ups. The result is written to damage_info once, at the
 * end. Most steps only read, but some extra-damage forms clear the attacker's statuses or cost it
 * HP, so the order of the steps matters.
 */
#include "common/skill_modify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/hit_plans.h"
#include "common/modify_support.h"
#include "common/rune_modify.h"
#include "host/constants.h"

namespace rules {

namespace {

using namespace modify;

using host::ConfigError;

// clang-format off
#define RULES_WHEN_DAMAGE_LIST(X)                                                                          \
  X(cond_labels) X(damage_up) X(damage_up_cnt) X(self_debuff_count) X(tar_lost_hp_per) X(cond_status)     \
  X(cond_statu_id) X(damage_up_stacks) X(cond_self_statu_id) X(cond_self_status) X(cond_max_hp_per)       \
  X(lost_hp_per) X(good_evil_type) X(max_damage_up)
RULES_FIELDS(WhenDamage, RULES_WHEN_DAMAGE_LIST)

#define RULES_EXTRA_LIST(X)                                                                              \
  X(cond_statu) X(value) X(cond_statu_list) X(no_cost) X(cond_statu_ex) X(cost_self_now_hp_per)         \
  X(cost_now_hp_per) X(max) X(field) X(a) X(b) X(tar_field) X(max_tar_hp_per) X(apo_status) X(tar_hp_per) \
  X(tar_lost_hp_per) X(self_lost_hp_per) X(tar_debuff_count)
// clang-format on
RULES_FIELDS(Extra, RULES_EXTRA_LIST)

using WD = WhenDamage;
using EX = Extra;

// A number of an option record; nullopt when absent or not a number.
std::optional<double> num(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.num_or(0);
}

// Running state of one pass: d is the damage that the ups raise, x the extra damage that the later
// steps add to. The rest is held by reference, so a Pass must not outlive the skill_modify call
// that builds it.
struct Pass {
  const host::BattleServices& s;
  const SkillModifyTwin& twin;
  const MemberView& a;  // attacker
  const MemberView& t;  // target
  const Value& skill_info;
  const Fields<HitEffect>& hit;  // skill_hit_effect, read in place
  double d;
  double x;
};

host::ClassService& monsters() { return host::ctx().need(&host::Context::MONSTER_D, "MONSTER_D"); }

// Status ids of a configured list; every id is tested until one is held.
bool holds_any(Pass& p, Member* m, const Value& list) {
  host::Table* l = list.table_ptr();
  if (!l) return false;
  for (int64 i = 1, n = l->len(); i <= n; ++i) {
    Value id = l->get(i);
    // An entry that is not a number is passed over, not refused.
    if (id.is_number() && p.s.status->check_status(m, id.int_or(0))) return true;
  }
  return false;
}

// An id that is not a number counts as not held, so callers need only the nil test.
Value held(Member* m, const Value& id) { return id.is_number() ? m->get_buff(id.int_or(0)) : Value(); }

// Damage-up by the stacks of one status, capped by max_damage_up.
void stacks_up(Pass& p, Member* holder, const FormFields<WD>& o, const Value& id) {
  auto per = num(o[WD::damage_up_stacks]);
  Value inst = held(holder, id);
  if (!per || inst.is_nil()) return;
  // Four stacks at 5 each give 20, and a max_damage_up of 15 brings that down to 15.
  double up = stacks_of(inst) * *per;
  if (auto cap = num(o[WD::max_damage_up]); cap && *cap < up) up = *cap;
  raise_by(p.d, up);
}

// The caller works out cond before the call, so any service query behind it runs even when
// damage_up turns out not to be a number.
void up_when(Pass& p, const Value& damage_up, bool cond) {
  if (auto up = num(damage_up); up && cond) raise_by(p.d, *up);
}

// Extra damage e, when above 0, capped by max and by max_tar_hp_per of the target's max_hp.
void add_capped(Pass& p, double e, const Value& max, const Value& max_tar_hp_per) {
  // Written as a negated test so that a NaN is turned away along with zero and negative amounts.
  if (!(e > 0)) return;
  if (auto cap = num(max); cap && *cap < e) e = *cap;
  // Both caps hold together: 350 cut to 300 by max is cut again to 200 when max_tar_hp_per is 20
  // and the target's max_hp is 1000.
  if (auto per = num(max_tar_hp_per)) e = std::min(e, host::rdown(p.t.max_hp() * *per / 100));
  p.x += e;
}

// a + floor(attribute x b / 100) of the member's attribute named by name; nullopt when the attribute
// or b is missing.
std::optional<double> field_amount(const MemberView& m, const Value& name, const Value& b, double a) {
  Key k = key_of(name);
  if (!k) return std::nullopt;
  Value hold;
  auto v = num(m.attrib(k, hold));
  auto bv = num(b);
  if (!v || !bv) return std::nullopt;
  // Only the attribute's share is rounded down, not a: with a = 10, an attribute of 250 and b = 30
  // the result is 10 + 75 = 85.
  return a + host::rdown(*v * *bv / 100);
}

void add_by_value(Pass& p, const Value& value, double amount) {
  if (auto v = num(value)) p.x += amount * *v;
}

// The when_damage forms, first complete form wins.
enum class DamageForm { target_status, target_stacks, self_stacks, self_status, target_hp_steps, lost_hp, good_evil };
// The rows must stand in the order of DamageForm, because the position of the winning row is cast
// to that enum. Moving or inserting a row without the same change in the enum runs the wrong case.
const FormSet& when_damage_forms() {
  static const FormSet forms = {
      {"cond_status"_k, "damage_up"_k},
      {"cond_statu_id"_k, "damage_up_stacks"_k},
      {"cond_self_statu_id"_k, "damage_up_stacks"_k},
      {"cond_self_status"_k, "damage_up"_k},
      {"cond_max_hp_per"_k, "damage_up_cnt"_k},
      {"lost_hp_per"_k, "damage_up_cnt"_k},
      {"good_evil_type"_k, "damage_up"_k},
  };
  return forms;
}

void when_damage_form(Pass& p, const FormFields<WD>& o) {
  // Bit n stands for row n. Switching off self_stacks clears bit 2, so a record that completes
  // that row can still be taken by a later complete one.
  std::uint32_t allowed = ~std::uint32_t(0);
  if (!p.twin.self_statu_stacks_form) allowed &= ~(std::uint32_t(1) << int(DamageForm::self_stacks));
  int form = FormSet::first(o.complete, allowed);
  if (form < 0) return;
  switch (DamageForm(form)) {
    case DamageForm::target_status:
      up_when(p, o[WD::damage_up], holds_any(p, p.t.get(), o[WD::cond_status]));
      break;
    case DamageForm::target_stacks:
      stacks_up(p, p.t.get(), o, o[WD::cond_statu_id]);
      break;
    case DamageForm::self_stacks:
      stacks_up(p, p.a.get(), o, o[WD::cond_self_statu_id]);
      break;
    case DamageForm::self_status:
      up_when(p, o[WD::damage_up], holds_any(p, p.a.get(), o[WD::cond_self_status]));
      break;
    case DamageForm::target_hp_steps: {
      auto step = num(o[WD::cond_max_hp_per]), cnt = num(o[WD::damage_up_cnt]);
      if (!step || !cnt || *step <= 0) return;
      // Counts whole steps of the HP the target still has: 600 of 1000 HP with a step of 20 gives
      // 3, and a damage_up_cnt of 5 makes the up 15.
      double k = host::rdown(p.t.stored_num(Stored::hp) * 100 / (p.t.max_hp() * *step));
      if (k > 0) raise_by(p.d, k * *cnt);
      break;
    }
    case DamageForm::lost_hp: {
      auto step = num(o[WD::lost_hp_per]), cnt = num(o[WD::damage_up_cnt]);
      if (!step || !cnt || *step <= 0) return;
      double lost = double(p.a.lost_hp_per());
      // Part steps count here, unlike in target_hp_steps: 25 lost with a step of 10 and a count of
      // 4 gives 2.5 * 4 = 10.
      if (lost > 0) raise_by(p.d, lost / *step * *cnt);
      break;
    }
    case DamageForm::good_evil: {
      // A target without a class record stops the pass with an error. That happens among the
      // damage-ups, before the extra-damage forms spend any status or HP.
      Value info = monsters().get_monster_info(p.t.stored(Stored::class_id));
      if (!info.is_table()) throw ConfigError("no class record for the target's class_id");
      up_when(p, o[WD::damage_up], peek(info, "good_evil_type"_k) == o[WD::good_evil_type]);
      break;
    }
  }
}

// The calc_extra_damage forms, first complete form wins.
enum class ExtraForm {
  spend_status,
  spend_status_list,
  status_stacks,
  self_hp_cost,
  target_hp_share,
  own_field,
  target_field,
  target_status,
  target_hp,
  target_lost_hp,
  self_lost_hp,
  target_debuffs
};
// The same rule as for when_damage_forms: row positions are cast to ExtraForm, so both lists
// change together. Where a record completes several rows, the earlier one wins and the others do
// nothing.
const FormSet& extra_damage_forms() {
  static const FormSet forms = {
      {"cond_statu"_k, "value"_k},
      {"cond_statu_list"_k, "value"_k},
      {"cond_statu_ex"_k, "value"_k},
      {"cost_self_now_hp_per"_k, "value"_k},
      {"cost_now_hp_per"_k},
      {"field"_k, "a"_k, "b"_k},
      {"tar_field"_k, "a"_k, "b"_k},
      {"apo_status"_k, "value"_k},
      {"tar_hp_per"_k, "value"_k},
      {"tar_lost_hp_per"_k, "value"_k},
      {"self_lost_hp_per"_k, "value"_k},
      {"tar_debuff_count"_k, "value"_k},
  };
  return forms;
}

void extra_damage_form(Pass& p, const FormFields<EX>& o) {
  std::uint32_t allowed = ~std::uint32_t(0);
  if (!p.twin.statu_list_form) allowed &= ~(std::uint32_t(1) << int(ExtraForm::spend_status_list));
  int form = FormSet::first(o.complete, allowed);
  if (form < 0) return;
  Member* a = p.a.get();
  switch (ExtraForm(form)) {
    case ExtraForm::spend_status: {
      Value id = o[EX::cond_statu], inst = held(a, id);
      // The value is tested before the status is cleared, so a record without a usable number
      // spends nothing.
      if (inst.is_nil() || !num(o[EX::value])) return;
      // Stacks are counted while the status is still held, since the next call takes it away.
      double n = stacks_of(inst);
      p.s.status->clear_status(a, id.int_or(0));
      add_by_value(p, o[EX::value], n);
      break;
    }
    case ExtraForm::spend_status_list: {
      host::Table* l = o[EX::cond_statu_list].table_ptr();
      if (!l || !num(o[EX::value])) return;
      const bool cost = !o[EX::no_cost].truthy();
      // Stacks of all held ids are summed before value is applied: 3 and 2 stacks at value 40 add
      // 200. With no_cost set the statuses stay, and an id listed twice is then counted twice.
      double total = 0;
      for (int64 i = 1, n = l->len(); i <= n; ++i) {
        Value id = l->get(i), inst = held(a, id);
        if (inst.is_nil()) continue;
        total += stacks_of(inst);
        if (cost) p.s.status->clear_status(a, id.int_or(0));
      }
      if (total > 0) add_by_value(p, o[EX::value], total);
      break;
    }
    case ExtraForm::status_stacks: {
      Value inst = held(a, o[EX::cond_statu_ex]);
      if (!inst.is_nil()) add_by_value(p, o[EX::value], stacks_of(inst));
      break;
    }
    case ExtraForm::self_hp_cost: {
      auto per = num(o[EX::cost_self_now_hp_per]);
      if (!per || !num(o[EX::value])) return;
      double h = p.a.stored(Stored::hp).num_or(0);
      // With 500 HP and a share of 10 the cost is 50. A share of 100 would take all 500, so it
      // drops to 499. At 1 HP nothing can be paid, and the form ends without damage or gain.
      double c = host::rdown(h * *per / 100);
      if (c >= h) c = host::rdown(h - 1);  // the cost never kills
      if (!(c > 0)) return;
      auto rec =
          host::Table::record({{"damage"_k, host::number_value(c)}, {"stype"_k, Value(host::RECEIVE_SELF_DAMAGE)}});
      // The extra damage is worked out from c, fixed before this call, so it does not depend on
      // how the member handles the damage.
      a->receive_damage(rec, a);
      add_by_value(p, o[EX::value], c);
      break;
    }
    case ExtraForm::target_hp_share: {
      auto per = num(o[EX::cost_now_hp_per]);
      if (!per) return;
      double c = host::rdown(p.t.stored(Stored::hp).num_or(0) * *per / 100);
      if (!(c > 0)) return;
      // Only max limits this form: 5 percent of 800 HP gives 40, and a max of 30 makes it 30.
      if (auto cap = num(o[EX::max]); cap && *cap < c) c = *cap;
      p.x += c;
      break;
    }
    case ExtraForm::own_field:
    case ExtraForm::target_field: {
      // Both field forms share this path: own only picks whose attribute is read and which key
      // names it. The limits are the same for both, and a missing a gives no extra damage.
      const bool own = ExtraForm(form) == ExtraForm::own_field;
      auto av = num(o[EX::a]);
      if (auto e = av ? field_amount(own ? p.a : p.t, o[own ? EX::field : EX::tar_field], o[EX::b], *av) : std::nullopt)
        add_capped(p, *e, o[EX::max], o[EX::max_tar_hp_per]);
      break;
    }
    case ExtraForm::target_status: {
      auto v = num(o[EX::value]);
      if (v && p.s.status->check_cond_status(p.t.get(), o[EX::apo_status])) p.x += *v;
      break;
    }
    case ExtraForm::target_hp:
      // The product is rounded down and kept at 0 or above, so a negative value cannot lower the
      // extra damage: an hp_per of 60 at value 1.5 adds 90, at value -1 nothing.
      if (auto v = num(o[EX::value])) p.x += std::max(0.0, host::rdown(p.t.hp_per() * *v));
      break;
    case ExtraForm::target_lost_hp:
      if (auto v = num(o[EX::value])) p.x += std::max(0.0, host::rdown(double(p.t.lost_hp_per()) * *v));
      break;
    case ExtraForm::self_lost_hp:
      if (auto v = num(o[EX::value])) p.x += std::max(0.0, host::rdown(double(p.a.lost_hp_per()) * *v));
      break;
    case ExtraForm::target_debuffs: {
      auto v = num(o[EX::value]);
      double n = double(p.s.status->get_debuff_num(p.t.get()));
      if (v && n > 0) p.x += n * *v;
      break;
    }
  }
}

// The damage-ups.

void use_count_damage_up(Pass& p) {
  auto per = num(p.hit[HitEffect::use_count_damage_up]);
  if (!per) return;
  // Uses are looked up by skill_id on the attacker. A skill without an entry there gets no up.
  Value entry = p.a->skill_use_list.get(p.skill_info.get("skill_id"_k));
  if (!entry.truthy()) return;
  // Three uses at 8 each give 24, before the cap.
  double up = entry.get("count"_k).num_or(0) * *per;
  if (auto cap = num(p.hit[HitEffect::use_count_damage_up_max]); cap && up > *cap) up = *cap;
  raise_by(p.d, up);
}

// One when_damage record serves four steps, each tested on its own: the labels, the first complete
// form, the attacker's debuff count and the target's lost HP.
void when_damage(Pass& p) {
  const Value& rec = p.hit[HitEffect::when_damage];
  if (!rec.truthy()) return;
  const FormFields<WD>& wd = form_fields<WD>(rec, when_damage_forms());

  // The label step and some of the forms read the same damage_up, so a record that satisfies both
  // raises the damage twice.
  if (host::Table* labels = wd[WD::cond_labels].table_ptr(); labels && num(wd[WD::damage_up])) {
    Value cls = p.t.stored(Stored::class_id);
    bool match = false;
    // The walk stops at the first matching label, so a target with several of them still gets a
    // single raise.
    for (int64 i = 1, n = labels->len(); i <= n && !match; ++i)
      match = monsters().check_is_apo_label(cls, labels->get(i));
    up_when(p, wd[WD::damage_up], match);
  }

  when_damage_form(p, wd);

  // Both steps below use this count, and so do two of the forms. With a count of 3, four debuffs
  // on the attacker give 12, and a target that lost 50 with a step of 20 gives 7.5.
  if (auto cnt = num(wd[WD::damage_up_cnt])) {
    if (wd[WD::self_debuff_count].truthy()) {
      double n = double(p.s.status->get_debuff_num(p.a.get()));
      if (n > 0) raise_by(p.d, *cnt * n);
    }
    if (auto step = num(wd[WD::tar_lost_hp_per]); step && *step > 0) {
      double lost = double(p.t.lost_hp_per());
      if (lost > 0) raise_by(p.d, lost / *step * *cnt);
    }
  }
}

void damage_up_by_fields(Pass& p) {
  const Value& opt = p.hit[HitEffect::damage_up_by_fields];
  if (!opt.truthy()) return;
  // The texts resist and effect stand for values computed from the member; any other name is read
  // as an attribute.
  const Value& field = at(opt, "field"_k);
  std::optional<double> v;
  if (field.is_text() && field.text() == "resist")
    v = member_resist(p.a.get());
  else if (field.is_text() && field.text() == "effect")
    v = member_effect(p.a.get());
  else
    v = attrib_of(p.a.get(), field);
  auto per = num_of(opt, "value"_k), up = num_of(opt, "up_value"_k);
  if (!v || !(*v > 0) || !per || !up || *per <= 0) return;
  // Rounded down before the cap: 470 with up_value 2 per 100 gives 9.4, so 9.
  double pc = host::rdown(*v * *up / *per);
  if (auto cap = num_of(opt, "max"_k); cap && pc > *cap) pc = *cap;
  raise_by(p.d, pc);
}

void speed_damage_up(Pass& p) {
  const Value& opt = p.hit[HitEffect::speed_damage_up];
  if (!opt.truthy() || !has(opt, "up_per"_k)) return;
  auto per = num_of(opt, "up_per"_k);
  double up;
  if (has(opt, "speed"_k)) {
    auto speed = num_of(opt, "speed"_k);
    if (!speed || !per) return;
    // Rewards a target slower than the configured speed: 100 against 70 at up_per 0.5 gives 15. A
    // faster target gives 0, not a penalty. This branch wins when abs_speed is set as well.
    up = std::max(0.0, (*speed - combat_speed(p.t.get())) * *per);
  } else if (has(opt, "abs_speed"_k)) {
    if (!per) return;
    // The gap counts in either direction, so a slower attacker gains as much as a faster one.
    up = std::fabs(combat_speed(p.a.get()) - combat_speed(p.t.get())) * *per;
  } else {
    return;
  }
  if (auto cap = num_of(opt, "up_max"_k); cap && *cap < up) up = *cap;
  raise_by(p.d, up);
}

void damage_up_by_len(Pass& p) {
  const Value& opt = p.hit[HitEffect::damage_up_by_len];
  if (!opt.truthy()) return;
  double lap = p.a->get_combat_ob()->base_len.num_or(0);  // checked above 0 before the pass
  // len_per is a share of one lap in percent, and value is the up for each such share.
  double step = num_of(opt, "len_per"_k).value_or(100), per = num_of(opt, "value"_k).value_or(0);
  if (step <= 0) return;
  double mine = p.a->len.num_or(0), theirs = p.t->len.num_or(0);
  // An attacker still short of one lap is moved one lap on before the comparison. With base_len
  // 1000, 200 becomes 1200 and leads 900 by 300, which at len_per 10 and value 5 gives an up of
  // 15.
  if (mine < lap) mine += lap;
  if (!(mine > theirs)) return;
  double up = (mine - theirs) * 100 * per / (lap * step);
  if (up > 0) raise_by(p.d, up);
}

// The extra damage. The member records these steps read are borrowed: each read ends before any call
// that could change the member.

void last_wj_extra_damage(Pass& p) {
  const Value& opt = at(p.a.temp(Temp::last_wj_cond_effect_success), "calc_extra_damage"_k);
  if (!has(opt, "field"_k) || !has(opt, "b"_k)) return;
  // A missing a counts as 0 here, while buff_calc_extra_damage gives up without it.
  if (auto e = field_amount(p.a, at(opt, "field"_k), at(opt, "b"_k), num_of(opt, "a"_k).value_or(0)))
    add_capped(p, *e, at(opt, "max"_k), at(opt, "max_tar_hp_per"_k));
}

void chance_extra_damage(Pass& p) {
  auto extra = num(p.hit[HitEffect::extra_damage]), chance = num(p.hit[HitEffect::percent]);
  // The random number is drawn only when both settings are numbers. A chance of 30 succeeds on 30
  // of the 100 values, 0 never and 100 always.
  if (extra && chance && double(host::random(1, 100)) <= *chance) p.x += *extra;
}

void be_hit_extra_damage(Pass& p) {
  const Value& rec = p.t.temp(Temp::buff_be_hit_extra_damage);
  if (!rec) return;
  // The presence of a flat extra_damage decides the branch: the share of max_hp below is then
  // ignored, even if the flat entry is not a number.
  if (has(rec, "extra_damage"_k)) {
    if (auto e = num_of(rec, "extra_damage"_k)) p.x += *e;
    return;
  }
  auto per = num_of(rec, "extra_damage_per"_k);
  if (!per) return;
  double v = host::rdown(p.t.max_hp() * *per / 100);
  // The share is of the target's max_hp but the cap of the attacker's: 10 percent of 5000 is 500,
  // cut to 300 by 10 percent of 3000. A cap that comes to 0 or less is not applied.
  if (auto cap_per = num_of(rec, "max_hp_per"_k)) {
    double cap = host::rdown(p.a.max_hp() * *cap_per / 100);
    if (cap > 0 && v > cap) v = cap;
  }
  p.x += v;
}

void buff_calc_extra_damage(Pass& p) {
  const Value& rec = p.a.temp(Temp::buff_calc_extra_damage);
  if (!rec) return;
  auto a = num_of(rec, "a"_k);
  if (!a) return;
  // Added without the max limits that the other field amounts pass through; only results above 0
  // count.
  if (auto e = field_amount(p.a, at(rec, "field"_k), at(rec, "b"_k), *a); e && *e > 0) p.x += *e;
}

// Damage-ups that statuses of the attacker registered (borrowed: the tests only read).
void status_damage_ups(Pass& p) {
  if (const Value& cond = p.a.temp(Temp::buff_cond_status))
    if (has(cond, "cond_status"_k) && num_of(cond, "damage_up"_k))
      up_when(p, at(cond, "damage_up"_k), p.s.status->check_cond_status(p.t.get(), at(cond, "cond_status"_k)));

  if (const Value& type = p.a.temp(Temp::buff_effect_type))
    if (auto et = num_of(type, "effect_type"_k); et && num_of(type, "damage_up"_k))
      up_when(p, at(type, "damage_up"_k),
              p.s.status->check_effect_type(p.t.get(), at(type, "effect_type"_k).int_or(0)));
}

// What the configuration must keep sound, checked before anything changes.
void check_limits(const MemberView& a, const MemberView& t, const Fields<HitEffect>& hit, const Value& damage_info) {
  if (!damage_info.is_table() || !at(damage_info, "damage"_k).is_number())
    throw ConfigError("skill-effect pass: damage_info needs a numeric damage");
  const Value& x = at(damage_info, "extra_damage"_k);
  if (!x.is_nil() && !x.is_number()) throw ConfigError("skill-effect pass: extra_damage is not a number");
  for (const MemberView* m : {&a, &t}) {
    if (!m->stored(Stored::hp).is_number()) throw ConfigError("skill-effect pass: hp is not a number");
    // The target's max_hp is a divisor in the target_hp_steps form.
    if (!(m->stored(Stored::max_hp).num_or(0) > 0)) throw ConfigError("skill-effect pass: max_hp must be above 0");
  }
  if (hit[HitEffect::damage_up_by_len].truthy()) {
    host::Battle* b = a->get_combat_ob();
    // base_len is the lap that damage_up_by_len divides by, and that step relies on this check for
    // a usable battle object too.
    if (!b || !(b->base_len.num_or(0) > 0)) throw ConfigError("skill-effect pass: base_len must be above 0");
    if (!a->len.is_number() || !t->len.is_number()) throw ConfigError("skill-effect pass: len is not a number");
  }
  if (const Value& speed = hit[HitEffect::speed_damage_up]; has(speed, "up_per"_k)) {
    // Only the speeds that speed_damage_up will read are required: the target's for the speed
    // form, both for abs_speed. The order of preference here must match the one there.
    const bool one = has(speed, "speed"_k), two = !one && has(speed, "abs_speed"_k);
    if (((one || two) && !t.stored(Stored::speed).is_number()) || (two && !a.stored(Stored::speed).is_number()))
      throw ConfigError("skill-effect pass: speed is not a number");
  }
}

}  // namespace

void skill_modify(const host::BattleServices& s, const SkillModifyTwin& twin, Member* attacker, Member* target,
                  const Value& skill_info, const Value& data, const Value& damage_info) {
  // The members are tested before the views are built. The overload below makes no such test, so
  // its callers must bring views of real members.
  if (!attacker || !target) throw ConfigError("skill-effect pass: attacker and target are required");
  skill_modify(s, twin, MemberView(attacker), MemberView(target), skill_info, data, damage_info);
}

void skill_modify(const host::BattleServices& s, const SkillModifyTwin& twin, const MemberView& a, const MemberView& t,
                  const Value& skill_info, const Value& data, const Value& damage_info) {
  Member *attacker = a.get(), *target = t.get();
  const Fields<HitEffect>& hit = fields<HitEffect>(at(skill_info, "skill_hit_effect"_k));
  check_limits(a, t, hit, damage_info);
  Pass p{s,
         twin,
         a,
         t,
         skill_info,
         hit,
         at(damage_info, "damage"_k).num_or(0),
         at(damage_info, "extra_damage"_k).num_or(0)};

  // From here to damage_up_by_len the steps change d only, and from last_wj_extra_damage to
  // buff_calc_extra_damage x only.
  if (auto up = num_of(data, "skill_damage_up"_k)) raise_by(p.d, *up);
  use_count_damage_up(p);
  when_damage(p);
  damage_up_by_fields(p);
  speed_damage_up(p);
  damage_up_by_len(p);

  last_wj_extra_damage(p);
  // The step that can clear the attacker's statuses or cost it HP. Steps placed after it see the
  // member as it is then, so moving one across this line can change its result.
  extra_damage_form(p, form_fields<EX>(hit[HitEffect::calc_extra_damage], extra_damage_forms()));
  if (auto e = num_of(a.temp(Temp::last_dead_member_effect), "extra_damage"_k)) p.x += *e;
  chance_extra_damage(p);
  if (auto e = num(fields<Improvement>(a.temp(Temp::improvement))[Improvement::extra_damage])) p.x += *e;
  be_hit_extra_damage(p);
  buff_calc_extra_damage(p);

  rune_damage_modify(s, a, t, skill_info, damage_info, p.d, p.x);
  // The twin may change d but is not given x. Its change comes before the status damage-ups, so
  // those work on the result.
  if (twin.after_runes) twin.after_runes(s, attacker, target, p.d);

  status_damage_ups(p);
  // The floor comes after every raise, so it holds for the final damage: 80 with min_damage 100
  // becomes 100. Extra damage does not count towards it.
  if (auto least = num(hit[HitEffect::min_damage]); least && p.d < *least) p.d = *least;

  host::Table& out = damage_info.table();
  out.set("damage"_k, host::number_value(p.d));
  out.set("extra_damage"_k, host::number_value(p.x));
}

}  // namespace rules
