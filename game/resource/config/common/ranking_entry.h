// Reads of a ranking entry that the comparators and the ranking boards share.
#pragma once

#include <string>

#include "host/value.h"

namespace rules::ranking {

using host::ConfigError;
using host::Key;
using host::Table;
using host::Value;

// Numbers compare by value across integer and real.
inline int compare(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.raw_int() < b.raw_int() ? -1 : a.raw_int() > b.raw_int() ? 1 : 0;
  double x = a.num_or(0), y = b.num_or(0);
  return x < y ? -1 : x > y ? 1 : 0;
}

inline const Table& entry_of(const Value& e) {
  const Table* t = e.table_ptr();
  if (!t) throw ConfigError(std::string("ranking entry is not a record: ") + e.type_name());
  return *t;
}

// A field every entry must carry as a number.
inline const Value& main_key(const Value& e, Key k) {
  const Value* v = entry_of(e).find(k);
  if (!v || !v->is_number()) throw ConfigError("ranking entry without a number " + k.str());
  return *v;
}

// A tie field: nullptr when absent; when present it is a number.
inline const Value* tie_key(const Value& e, Key k) {
  const Value* v = entry_of(e).find(k);
  if (v && !v->is_number()) throw ConfigError("ranking entry with a " + k.str() + " that is not a number");
  return v;
}

enum class Tie { before, not_before, equal };

// Whether a comparison `c` of the first entry with the second puts the first ahead.
inline bool goes_first(int c, bool higher_first) { return higher_first ? c > 0 : c < 0; }

// A tie field tested on the first entry: one that lacks it is never placed before another, and one
// that has it goes before one that lacks it, so a mixed list still sorts by a strict weak order.
inline Tie first_has(const Value& a, const Value& b, Key k, bool higher_first) {
  const Value* x = tie_key(a, k);
  if (!x) return Tie::not_before;
  const Value* y = tie_key(b, k);
  if (!y) return Tie::before;
  int c = compare(*x, *y);
  if (c == 0) return Tie::equal;
  return goes_first(c, higher_first) ? Tie::before : Tie::not_before;
}

}  // namespace rules::ranking
