// Combat values that the ordinary and the soldier battles share, and the small reads they are made of.
#pragma once

#include "common/support.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"

namespace rules {
using namespace host;

// An attribute the host always answers as a number.
inline double attr_num(Member* m, Key k) { return m->query_attrib(k).num(k.str().c_str()); }
// An attribute that may answer nothing.
inline double attr_or(Member* m, Key k, double d) { return m->query_attrib(k).num_or(d); }
// A whole-number field equal to c (skill types, attack types, damage types).
inline bool is_const(const Value& v, int64 c) noexcept { return v.is_int() ? v.raw_int() == c : v == Value(c); }
// Entry i of a list as a number, d when missing or not a number.
inline double entry_num(const Value& list, int64 i, double d = 0) noexcept {
  Table* t = list.table_ptr();
  if (!t) return d;
  if (i >= 1 && i <= t->len()) return t->array()[std::size_t(i - 1)].num_or(d);
  return t->get(i).num_or(d);
}
// A stored number of the member.
inline double stored_num(Member* m, Key k) { return m->query(k).num(k.str().c_str()); }
// max_hp, which every divisor of the HP percents relies on being above 0.
double max_hp_of(Member* m);

double hp_per(Member* m);      // HP percent, unrounded
int64 lost_hp_per(Member* m);  // lost-HP percent, rounded down
double member_effect(Member* m);
double member_resist(Member* m);
double combat_speed(Member* m);
// The object's class: stored class_id, else stored id. Members, heroes and companion pets.
Value class_of(const Value& ob);
bool is_cond_labels(const Value& ob, const Value& cond_labels);

// recv_extra_up of the member's improvement, never below -100.
double recv_extra_up(Member* m);
// All remaining rounds of a damage-over-time status at once, by the dot record of its round options;
// the status is cleared afterwards unless keep_dot.
int64 accounts_dot_buff(const BattleServices& s, Member* target_ob, int64 id, bool keep_dot, bool need_modify);

}  // namespace rules
