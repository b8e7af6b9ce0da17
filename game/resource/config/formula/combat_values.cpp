// Combat values the combat rules share, the settlement of damage over time, and healing.
#include "formula/combat_values.h"

#include <algorithm>
#include <cmath>

#include "common/hooks.h"

namespace formula {

using rules::need;
using rules::opt;
using rules::stacks_of;
using rules::stored_num;

// Supplies combat percentages and speeds, settles damage over time and works out heals. Most
// member readings wrap a helper from rules and return it as a Value. The damage-over-time variants
// choose which statuses qualify, then all go through ACCOUNTS_DOT_BUFF for the settlement itself.
// Healing either computes a fresh amount from hp or adjusts an existing heal record in place, and
// an adjusted record can pass its new total on to the list of shares behind it.
static StatusService& status_d() { return host::service(ctx().STATUS_D, "STATUS_D"); }

Value CALC_HP_PER(Member* combat_member) { return number_value(rules::hp_per(combat_member)); }
Value CALC_LOST_HP_PER(Member* combat_member) { return Value(rules::lost_hp_per(combat_member)); }
Value CALC_COMBAT_MEMBER_EFFECT(Member* combat_member) { return number_value(rules::member_effect(combat_member)); }
Value CALC_COMBAT_MEMBER_RESIST(Member* combat_member) { return number_value(rules::member_resist(combat_member)); }
Value CALC_COMBAT_SPEED(Member* combat_member) { return number_value(rules::combat_speed(combat_member)); }

// Exponential in the speed gap: equal speeds give 1, a lead of 100 gives 1.85 and a lead of 200
// about 3.42. The cap of 99 takes hold at a lead of roughly 747.
double CALC_BASE_SPEED(double speed, double base_speed) {
  return std::min(std::pow(1.85, (speed - base_speed) / 100), 99.0);
}

// Linear counterpart of CALC_BASE_SPEED: a lead of 100 gives 2, and the cap of 20 is reached at a
// lead of 1900. Only the top is limited, so a deficit of 100 gives 0.
double CALC_BASE_SPEED_EX(double speed, double base_speed) { return std::min(1 + (speed - base_speed) / 100, 20.0); }

double GET_COMBAT_MEMBER_SPEED(Member* combat_member, double base_speed) {
  return CALC_BASE_SPEED(rules::combat_speed(combat_member), base_speed);
}

// A failed match comes back as nil, not as false.
Value IS_COND_LABELS(const Value& pet, const Value& cond_labels) {
  return rules::is_cond_labels(pet, cond_labels) ? Value(true) : Value();
}

// One shared label is enough for true; no match gives nil. A number is used directly as the
// monster class, anything else is resolved through class_of. A nil or empty list returns before
// any lookup.
Value CHECK_IS_APO_LABELS(const Value& id_or_ob, const Value& label_list) {
  if (label_list.is_nil()) return Value();
  Table* wanted = label_list.table_ptr();
  if (!wanted) throw ConfigError("label_list must be a list");
  if (wanted->empty()) return Value();
  Value cls = id_or_ob.is_number() ? id_or_ob : rules::class_of(id_or_ob);
  ClassService& md = host::service(ctx().MONSTER_D, "MONSTER_D");
  Table* labels = md.get_monster_info(cls).get("labels"_k).table_ptr();
  if (!labels) return Value();
  for (const Value& label : labels->array())
    if (is_in_array(label, label_list)) return Value(true);
  return Value();
}

// True only for a one-entry table holding 0 at index 1; an empty table or a value that is no table
// gives false.
bool CHEKC_IS_EMPTY_SP_LIST(const Value& sp) {
  Table* t = sp.table_ptr();
  return t && t->size() == 1 && t->get(int64(1)) == Value(0);
}

// ---- Damage over time -------------------------------------------------------------------------

int64 ACCOUNTS_DOT_BUFF(Member* target_ob, int64 id, bool keep_dot, bool need_modify) {
  return rules::accounts_dot_buff({&status_d(), ctx().SKILL_D, ctx().COMBAT_D}, target_ob, id, keep_dot, need_modify);
}

Value ACCOUNTS_DOT_BUFF_EX(Member* combat_member, Member* target_ob, const Value& effect_info) {
  need(target_ob, "target_ob");
  int64 id = effect_info.get("id"_k).integer("effect_info id");
  double value = opt(effect_info, "value"_k, 1);
  Value inst = target_ob->get_buff(id);
  if (inst.is_nil()) return Value();
  // The stacks are read before settling because the keep flag must go into that call: 10 or more
  // stacks ask for the status to be kept, 9 do not.
  bool keep = stacks_of(inst) >= 10;
  return Value(floor_int(ACCOUNTS_DOT_BUFF(target_ob, id, keep, false) * value));
}

// The sum over the listed statuses that pass `take`, scaled by value only when above 0.
template <class F>
static int64 settle_list(Member* target_ob, const Value& effect_info, F&& take) {
  need(target_ob, "target_ob");
  double value = opt(effect_info, "value"_k, 1);
  Table* list = effect_info.get("buff_list"_k).table_ptr();
  if (!list) return 0;
  // Read every entry before settling any, so a bad one abandons the call with nothing cleared.
  std::vector<std::pair<int64, double>> entries;
  for (const Value& e : list->array()) entries.push_back(take(e));
  double sum = 0;
  for (auto [id, need_stacks] : entries) {
    // Looked up at its own turn, so an id listed twice sees whatever the first settlement left
    // behind.
    Value inst = target_ob->get_buff(id);
    if (inst.is_nil() || double(stacks_of(inst)) < need_stacks) continue;
    sum += double(ACCOUNTS_DOT_BUFF(target_ob, id, false, false));
  }
  // Rounding happens once, on the sum: two settlements of 15 at value 0.5 give 15, while rounding
  // each would give 14.
  return sum > 0 ? floor_int(sum * value) : floor_int(sum);
}

// Entries are bare ids; the required stack count of 0 lets through a status at any stack count.
int64 ACCOUNTS_DOT_BUFF_LIST(Member* combat_member, Member* target_ob, const Value& effect_info) {
  return settle_list(target_ob, effect_info,
                     [](const Value& e) { return std::pair<int64, double>(e.integer("buff_list entry"), 0); });
}

// Entries are records with id and stacks, and a status below its stacks is skipped without being
// settled.
int64 ACCOUNTS_DOT_BUFF_STACKS(Member* combat_member, Member* target_ob, const Value& effect_info) {
  return settle_list(target_ob, effect_info, [](const Value& e) {
    return std::pair<int64, double>(e.get("id"_k).integer("buff_list id"), e.get("stacks"_k).num("buff_list stacks"));
  });
}

void CALC_MODIFY_DOT_DAMAGE(Member* combat_member, const Value& data) {
  need(combat_member, "combat_member");
  Table* rec = data.table_ptr();
  if (!rec) throw ConfigError("data must be a damage record");
  double damage = rec->get("damage"_k).num("damage");
  int64 v = floor_int(damage * (100 + rules::recv_extra_up(combat_member)) / 100);
  // The floor of 1 applies to zero damage too. Otherwise 205 damage with 10 percent extra becomes
  // 225, and both fields of the record must carry that same number.
  if (v <= 0) v = 1;
  rec->set("damage"_k, v);
  rec->set("value"_k, v);
}

// ---- Healing ----------------------------------------------------------------------------------

// The heal percent: improvement's plus the rune bonus stored at the battle's start.
static double cure_percent(Member* m) {
  // The two percentages add up before use: 10 and 5 give 15 percent, not 15.5.
  return opt(m->query_temp("improvement"_k), "cure_hp_per"_k) + opt(m->query("rune_info"_k), "cure_hp_per"_k);
}

// Gives the heal as a factor without touching a heal record. The rune multiplies on top of the
// percent: 20 percent and a rune value of 50 give 1.2 * 1.5 = 1.8. Asking for the factor also sets
// rune_take_effect when a rune is present.
double CALC_CURE_MODIFY_VALUE(Member* combat_member) {
  need(combat_member, "combat_member");
  double f = 1;
  double p = cure_percent(combat_member);
  if (p != 0) f *= 1 + p / 100;
  if (Value rune = combat_member->query_temp("rune_mofify_cure"_k)) {
    f *= 1 + opt(rune, "value"_k) / 100;
    combat_member->set_temp("rune_take_effect"_k, true);
  }
  return f;
}

// Checks every array entry before returning the table, so callers can change it knowing that no
// entry will fail halfway.
static Table* number_list(const Value& list, const char* what) {
  Table* t = list.table_ptr();
  if (!t) throw ConfigError(std::string(what) + " must be a list");
  for (const Value& e : t->array()) e.num(what);
  return t;
}

Value CALC_CURE_MODIFY(Member* combat_member, const Value& cure_info) {
  need(combat_member, "combat_member");
  Table* rec = cure_info.table_ptr();
  if (!rec) throw ConfigError("cure_info must be a heal record");
  Value cure = rec->get("cure"_k);
  // A record with modify equal to 1 keeps its cure as it is, and neither the record nor the rune
  // flag is written.
  if (rec->get("modify"_k) == Value(1)) return cure;
  double old = cure.num("cure");
  Value suck = rec->get("suck_list"_k);
  // Checked ahead of the rune step, so a malformed list fails before rune_take_effect is set.
  if (!suck.is_nil()) number_list(suck, "suck_list");
  double c = std::max(old, 1.0);
  bool modified = false;
  double p = cure_percent(combat_member);
  if (p != 0) {
    c = c * (100 + p) / 100;
    modified = true;
  }
  if (Value rune = combat_member->query_temp("rune_mofify_cure"_k)) {
    c = c * (100 + opt(rune, "value"_k)) / 100;
    combat_member->set_temp("rune_take_effect"_k, true);
    modified = true;
  }
  // A negative percent can push the heal under 1 again: 1 at minus 50 percent is 0.5, which
  // returns to 1.
  if (c < 1) c = 1;
  Value out = number_value(c);
  if (modified) {
    out = Value(floor_int(c));
    // The shares are scaled against the cure as it stood before being raised to 1, since they were
    // built from that amount.
    if (!suck.is_nil()) MODIFY_HP_LIST_BY_TOTAL(out.num(), old, suck);
  }
  rec->set("cure"_k, out);
  rec->set("value"_k, out);
  return out;
}

void MODIFY_HP_LIST_BY_TOTAL(double total, double old_total, const Value& list) {
  Table* t = number_list(list, "list");
  auto& a = t->array_mut();
  // With no entries there is no first one to take the remainder.
  if (a.empty()) return;
  double sum = 0;
  for (Value& e : a) {
    // An old total of 0 has no shares to scale: the whole new total goes to entry 1 below.
    int64 v = old_total == 0 ? 0 : floor_int(e.num() * total / old_total);
    e = Value(v);
    sum += double(v);
  }
  // Rounding down loses points, and entry 1 receives them. Shares 33, 33, 34 scaled from 100 to
  // 150 become 49, 49, 51, which is 149, so the first rises to 50.
  if (sum < total) a[0] = number_value(a[0].num() + (total - sum));
}

int64 CALC_CURE_BY_SELF_HP(Member* combat_member, OrNil<Member> target_ob, const Value& skill_effect_info,
                           const Value& skill_info) {
  need(combat_member, "combat_member");
  double h = opt(skill_effect_info, "hp_per"_k);
  Value step = skill_effect_info.get("lost_hp_per"_k), up = skill_effect_info.get("up_per"_k);
  if (step && up) {
    double s = step.num("lost_hp_per");
    // Written as a negated comparison so that NaN is refused along with zero and negatives before
    // the division.
    if (!(s > 0)) throw ConfigError("lost_hp_per must be above 0");
    // Each full step of lost hp adds up_per percent: hp_per 5, step 10, up_per 2 and 30 percent
    // lost give 5 + 3 * 2 = 11, or 220 hp out of a maximum of 2000.
    h += rdown(double(rules::lost_hp_per(combat_member)) / s) * up.num("up_per");
  }
  if (!(h > 0)) return 0;
  return floor_int(h * rules::max_hp_of(combat_member) / 100);
}

// by_self_lost_hp is a plain factor, not a percent: 400 lost hp at 0.25 heals 100.
int64 CALC_HIT_EFFECT_CURE(Member* combat_member, Member* target_ob, const Value& calc_cure) {
  need(combat_member, "combat_member");
  Value f = calc_cure.get("by_self_lost_hp"_k);
  if (!f) return 0;
  double lost = stored_num(combat_member, "max_hp"_k) - stored_num(combat_member, "hp"_k);
  return floor_int(lost * f.num("by_self_lost_hp"));
}

// The condition is tested on the target, but the heal is a percent of combat_member's own max_hp:
// 15 of 1200 gives 180. Without tar_buffs the result is 0 before target_ob is even required.
int64 CALC_CURE_HP_PER_COND(Member* combat_member, Member* target_ob, const Value& effect_info) {
  need(combat_member, "combat_member");
  Value cond = effect_info.get("tar_buffs"_k);
  if (!cond) return 0;
  if (!status_d().check_cond_status(need(target_ob, "target_ob"), cond)) return 0;
  Value per = effect_info.get("max_hp_per"_k);
  if (!per) return 0;
  return floor_int(stored_num(combat_member, "max_hp"_k) * per.num("max_hp_per") / 100);
}

// Rules are registered under their function names, so renaming a function also changes its
// registration.
static void register_combat_values(Registrar& r) {
  REGISTER_RULE(r, CALC_HP_PER);
  REGISTER_RULE(r, CALC_LOST_HP_PER);
  REGISTER_RULE(r, CALC_COMBAT_MEMBER_EFFECT);
  REGISTER_RULE(r, CALC_COMBAT_MEMBER_RESIST);
  REGISTER_RULE(r, CALC_COMBAT_SPEED);
  REGISTER_RULE(r, CALC_BASE_SPEED);
  REGISTER_RULE(r, CALC_BASE_SPEED_EX);
  REGISTER_RULE(r, GET_COMBAT_MEMBER_SPEED);
  REGISTER_RULE(r, IS_COND_LABELS);
  REGISTER_RULE(r, CHECK_IS_APO_LABELS);
  REGISTER_RULE(r, CHEKC_IS_EMPTY_SP_LIST);
  REGISTER_RULE(r, ACCOUNTS_DOT_BUFF);
  REGISTER_RULE(r, ACCOUNTS_DOT_BUFF_EX);
  REGISTER_RULE(r, ACCOUNTS_DOT_BUFF_LIST);
  REGISTER_RULE(r, ACCOUNTS_DOT_BUFF_STACKS);
  REGISTER_RULE(r, CALC_MODIFY_DOT_DAMAGE);
  REGISTER_RULE(r, CALC_CURE_MODIFY_VALUE);
  REGISTER_RULE(r, CALC_CURE_MODIFY);
  REGISTER_RULE(r, MODIFY_HP_LIST_BY_TOTAL);
  REGISTER_RULE(r, CALC_CURE_BY_SELF_HP);
  REGISTER_RULE(r, CALC_HIT_EFFECT_CURE);
  REGISTER_RULE(r, CALC_CURE_HP_PER_COND);
}
static FORMULA_FAMILY(register_combat_values);

}  // namespace formula
