// The host's helper functions as the rules use them, and the small numeric helpers every rule shares.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/services.h"
#include "host/value.h"

namespace host {

// rdown (the forgiving floor) lives in value.h: whole-number reads of values use it too.
[[gnu::always_inline]] inline int64 floor_int(double x) {
  double r = rdown(x);
  if (!std::isfinite(r) || std::fabs(r) >= 9.0e18) throw ConfigError("number out of range");
  return int64(r);
}
// Rounding up with the same forgiveness.
inline int64 ceil_int(double x) {
  double r = std::round(x);
  if (!(std::fabs(x - r) <= kWholeSlack * std::fmax(1.0, std::fabs(x)))) r = std::ceil(x);
  if (!std::isfinite(r) || std::fabs(r) >= 9.0e18) throw ConfigError("number out of range");
  return int64(r);
}

// Sums and differences of numbers the host hands over, held at the ends of the range instead of
// overflowing.
inline int64 sat_add(int64 a, int64 b) {
  int64 r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
inline int64 sat_sub(int64 a, int64 b) {
  int64 r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

// A whole number when it is one, else the real: keeps results integer-typed where they are whole.
inline Value number_value(double x) {
  if (std::fabs(x) < 9.0e18 && double(int64(x)) == x) return Value(int64(x));
  return Value(x);
}

std::size_t sizeof_(const Value& v);  // entries of a map (every key counted), length of a text
TableRef dup(const Value& v);         // one level; nil or a non-table gives an empty table
Value deep_dup(const Value& v);
bool is_object(const Value& v);
// The position of the value's first occurrence in the list, or 0 (false) when absent.
int64 is_in_array(const Value& value, const Value& list);
void clean_array(const TableRef& list);  // closes the gaps in place, keeping the order
TableRef array_random(const Value& list);
bool is_empty_table(const Value& v);

// The most numbers one call draws, lists or walks: a count or a range past it is bad configuration,
// refused before anything is allocated.
inline constexpr int64 kMaxCount = 10'000'000;
// n itself when it is at most kMaxCount, else a ConfigError naming the rule and what n counts.
int64 bounded_count(int64 n, const char* what);

// The host's uniform draw of a whole number in [lo, hi].
int64 random(int64 lo, int64 hi);

// trace formatting: %o any value, %s a text, %d a number, %% a percent sign.
std::string format(std::string_view fmt, const Values& args);
void trace(std::string_view fmt, const Values& args = {});
inline const std::string R = "\x1b[31m";
inline const std::string G = "\x1b[32m";
inline const std::string W = "\x1b[0m";

// A walk over a map that status calls may change: each entry present when the walk starts is
// handed over at most once, an entry removed before its turn is skipped, and an entry added during
// the walk is not visited. f(key, entry) returns true to stop the walk.
template <class F>
void walk_snapshot(const Value& map, F&& f) {
  Table* t = map.table_ptr();
  if (!t) return;
  TableRef keep(t);
  std::vector<Value> keys = t->keys();
  for (const Value& k : keys) {
    Value entry = t->get(k);
    if (entry.is_nil()) continue;
    if constexpr (std::is_same_v<decltype(f(k, entry)), bool>) {
      if (f(k, entry)) return;
    } else {
      f(k, entry);
    }
  }
}

// Per-round option lists are indexed by the member's round, 0 or unset read as 1.
inline int64 round_index(const Value& round) {
  int64 r = round.int_or(1);
  return r <= 0 ? 1 : r;
}

// A pair of whole numbers packed into one: x in the high 32 bits, y in the low 32 bits (both signed,
// each from -2^31 to 2^31 - 1; outside that a ConfigError). For y of at least 0 that is
// x * 2^32 + y. READ_POS unpacks any 64-bit number into such a pair.
int64 MAKE_POS(int64 x, int64 y);
std::pair<int64, int64> READ_POS(int64 pos);

// And and or on 32-bit whole numbers: each operand is taken as its low 32 bits (two's complement),
// the result is the signed 32-bit word. Defined for every 64-bit input.
int64 bit_and(int64 a, int64 b);
int64 bit_or(int64 a, int64 b);
// The host's mask tables: BIT_1(p) is the word with only bit p set (p from 1, the lowest bit, to
// 32, the sign bit); BIT_0(p) is its complement. A position outside 1..32 is a ConfigError.
inline constexpr int64 kBitPositions = 32;
int64 BIT_1(int64 p);
int64 BIT_0(int64 p);

}  // namespace host
