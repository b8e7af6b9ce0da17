// Small reads and updates that the damage modifier passes share.
#pragma once

#include <optional>

#include "common/combat_values.h"

// Kept in their own namespace: other shared rule bodies have helpers of the same names.
namespace rules::modify {

using host::int64;
using host::Key;
using host::Member;
using host::Value;

// A field of a record read in place, without copying it: nil when absent. Valid until the record changes.
inline const Value& at(const Value& rec, Key k) noexcept { return peek(rec, k); }
// A number of an option record; nullopt when absent or not a number.
inline std::optional<double> num_of(const Value& rec, Key k) {
  const Value& v = at(rec, k);
  if (!v.is_number()) return std::nullopt;
  return v.num_or(0);
}
// An option is set when it is present and not false.
inline bool has(const Value& rec, Key k) { return at(rec, k).truthy(); }

// d raised by p percent, unrounded.
inline void raise_by(double& d, double p) { d *= 1 + p / 100; }

// The rune flag the host reads after the hit.
inline void flag_rune(Member* m) { m->set_temp("rune_take_effect"_k, Value(true)); }

// A key for an attribute named in configuration; empty when the name is not a text.
inline Key key_of(const Value& name) {
  if (const host::Str* s = name.str_ptr()) return Key::of(*s);
  return Key();
}
// The member's attribute named by the option; nullopt when missing or not a number.
inline std::optional<double> attrib_of(Member* m, const Value& name) {
  Key k = key_of(name);
  if (!k) return std::nullopt;
  Value hold;
  const Value& v = m->attrib_ref(k, hold);
  if (!v.is_number()) return std::nullopt;
  return v.num_or(0);
}

// Stacks of a held instance; a missing n counts as 1.
inline double stacks_of(const Value& instance) { return instance.get("n"_k).num_or(1); }

// Stored hp; the passes check it is a number before they start.
inline double hp_of(Member* m) { return m->query("hp"_k).num_or(0); }

}  // namespace rules::modify
