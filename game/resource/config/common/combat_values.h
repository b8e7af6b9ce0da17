// Combat values that the ordinary and the soldier battles share, and the small reads they are made of.
#pragma once

#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"

namespace rules {
using namespace host;

// A member the rule cannot do without.
inline Member* need(Member* m, const char* what) {
  if (!m) throw ConfigError(std::string(what) + " is not a combat member");
  return m;
}
// An attribute the host always answers as a number.
inline double attr_num(Member* m, Key k) { return m->query_attrib(k).num(k.str().c_str()); }
// An attribute that may answer nothing.
inline double attr_or(Member* m, Key k, double d) { return m->query_attrib(k).num_or(d); }
// An option field read with its default; absent or not a number reads as the default.
inline double opt(const Value& rec, Key k, double d = 0) { return rec.get(k).num_or(d); }
// A stored number of the member.
inline double stored_num(Member* m, Key k) { return m->query(k).num(k.str().c_str()); }
// max_hp, which every divisor of the HP percents relies on being above 0.
double max_hp_of(Member* m);

double hp_per(Member* m);       // HP percent, unrounded
int64 lost_hp_per(Member* m);   // lost-HP percent, rounded down
double member_effect(Member* m);
double member_resist(Member* m);
double combat_speed(Member* m);
// The object's class: stored class_id, else stored id. Members, heroes and companion pets.
Value class_of(const Value& ob);
bool is_cond_labels(const Value& ob, const Value& cond_labels);

}  // namespace rules
