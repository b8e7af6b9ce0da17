/*
 * Keeps the one installed host context and gives the rules their helpers for tables, random draws,
 * log text and 32-bit flag words. install() has to run before anything that goes through ctx(),
 * such as random() and with it array_random(); trace() instead does nothing when no context or log
 * is there. Input the helpers refuse ends in a ConfigError, which names the running rule where one
 * is known. dup, deep_dup and array_random build new tables, while clean_array changes the table
 * it is given.
 */
#include "host/helpers.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/registry.h"

namespace host {

namespace {
// One pointer for the whole process, not one per thread. It is not owned: install() neither copies
// nor frees a context, so the installer keeps it alive while rules run.
Context* g_ctx = nullptr;
}

Context& ctx() {
  if (!g_ctx) throw ConfigError("no host context is installed");
  return *g_ctx;
}
void install(Context* c) { g_ctx = c; }

// Does not return; checked() relies on that, as it goes on to hand out the services.
void missing_service(const char* name) {
  const char* rule = current_rule();
  throw ConfigError(std::string(rule ? rule : "a rule") + ": the host has no " + name);
}

BattleServices Context::checked(BattleServices s, const char* status, const char* skill) {
  if (!s.status) missing_service(status);
  if (!s.skill) missing_service(skill);
  return s;
}
Context* installed() { return g_ctx; }

bool is_numeric_attribute(Key name) {
  // A set: the rules ask for unset ones on every hit.
  static const TableRef keys = [] {
    TableRef t = Table::make();
    for (Key x : {"attack"_k, "magic_attack"_k, "defense"_k, "magic_defense"_k, "dodge"_k, "damage_up"_k,
                  "recv_damage_down"_k, "wj_damage_up"_k, "sp_damage_up"_k, "recv_wj_up"_k, "recv_sp_up"_k,
                  "recv_fj_damage_up"_k, "effect"_k, "resist"_k})
      t->set(x, true);
    return t;
  }();
  return keys->has(name);
}

// Text counts its size in bytes; a number or nil gives 0.
std::size_t sizeof_(const Value& v) {
  if (Table* t = v.table_ptr()) return t->size();
  if (v.is_text()) return v.text().size();
  return 0;
}

// Copies the top level only; nested tables are not duplicated as in deep_dup. A value that is no
// table gives an empty table, not a null reference.
TableRef dup(const Value& v) {
  auto out = Table::make();
  if (Table* t = v.table_ptr()) t->each([&](const Value& k, const Value& e) { out->set(k, e); });
  return out;
}

static Value deep_dup_at(const Value& v, int depth) {
  Table* t = v.table_ptr();
  if (!t) return v;
  // The outermost table is depth 0, so 201 nested tables pass and the next one throws. This also
  // ends the recursion for a table that contains itself.
  if (depth > 200) throw ConfigError("deep_dup: record nested too deep");
  auto out = Table::make();
  t->each([&](const Value& k, const Value& e) { out->set(k, deep_dup_at(e, depth + 1)); });
  return Value(out);
}

Value deep_dup(const Value& v) { return deep_dup_at(v, 0); }

bool is_object(const Value& v) { return v.is_object(); }

// Answers the 1-based position of the first match, so 0 can mean absent: 7 in [5, 7, 7] gives 2.
int64 is_in_array(const Value& value, const Value& list) {
  Table* t = list.table_ptr();
  if (!t) return 0;
  const auto& a = t->array();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] == value) return int64(i + 1);
  return 0;
}

void clean_array(const TableRef& list) {
  if (!list) return;
  // Gather the integer-keyed entries in key order, then lay them out from 1.
  std::vector<std::pair<int64, Value>> items;
  list->each([&](const Value& k, const Value& v) {
    // Entries under other keys are left where they are.
    if (k.is_int() && k.raw_int() >= 1) items.emplace_back(k.raw_int(), v);
  });
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Clear before writing: {2: a, 5: b} becomes {1: a, 2: b}, and clearing afterwards would wipe
  // the b just stored at 2.
  for (const auto& [k, v] : items) list->set(k, Value());
  int64 n = 0;
  for (auto& [k, v] : items) list->set(++n, std::move(v));
}

TableRef array_random(const Value& list) {
  auto out = Table::make();
  Table* t = list.table_ptr();
  if (!t) return out;
  // Shuffles a copy, so the caller's list keeps its order.
  std::vector<Value> a = t->array();
  // Fisher-Yates through the host's draw.
  for (std::size_t i = a.size(); i > 1; --i) {
    // The draw is 1-based, the vector 0-based. Three items cost two draws, (1, 3) then (1, 2);
    // fewer than two items cost none.
    std::size_t j = std::size_t(random(1, int64(i))) - 1;
    std::swap(a[i - 1], a[j]);
  }
  for (auto& v : a) out->push(std::move(v));
  return out;
}

// Nil and other values that are no table answer false.
bool is_empty_table(const Value& v) {
  Table* t = v.table_ptr();
  return t && t->empty();
}

// Only the upper limit is checked; kMaxCount itself and negative numbers pass through.
int64 bounded_count(int64 n, const char* what) {
  if (n <= kMaxCount) return n;
  const char* rule = current_rule();
  throw ConfigError(std::string(rule ? rule : "a rule") + ": " + what + " " + std::to_string(n) + " is above " +
                    std::to_string(kMaxCount));
}

int64 random(int64 lo, int64 hi) {
  int64 v = ctx().need(&Context::random, "random source").random(lo, hi);
  // A draw outside the range would index past a list; refuse it instead.
  if (lo <= hi && (v < lo || v > hi))
    throw ConfigError("the host random source answered " + std::to_string(v) + " for [" + std::to_string(lo) + ", " +
                      std::to_string(hi) + "]");
  return v;
}

static std::string plain(const Value& v) {
  switch (v.type()) {
    case Type::Text:
      return v.text();
    case Type::Nil:
      return "0";
    default:
      return print_value(v);
  }
}

static std::string as_number(const Value& v) {
  if (v.is_int()) return std::to_string(v.raw_int());
  if (v.is_real()) {
    double d = v.raw_real();
    // The limit lies below the int64 maximum, so the cast is defined; NaN, infinity and larger
    // reals print as 0.
    if (std::isfinite(d) && std::fabs(d) < 9.0e18) return std::to_string(int64(rdown(d)));
  }
  if (v.is_text()) return v.text();
  return "0";
}

std::string format(std::string_view fmt, const Values& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    // A lone % at the very end is copied as it is.
    if (c != '%' || i + 1 >= fmt.size()) {
      out += c;
      continue;
    }
    char f = fmt[++i];
    if (f == '%') {
      out += '%';
      continue;
    }
    Value v = args.at(next++);
    switch (f) {
      case 'o':
        out += print_value(v);
        break;
      case 's':
        out += plain(v);
        break;
      case 'd':
        out += as_number(v);
        break;
      default:
        out += '%';
        out += f;
        // An unknown letter is printed unchanged and gives its argument back: "%x %d" with 7
        // yields "%x 7".
        --next;
    }
  }
  return out;
}

void trace(std::string_view fmt, const Values& args) {
  Context* c = installed();
  // Tested before format(), so a host without a log pays nothing for building the text.
  if (!c || !c->log) return;
  c->log->trace(format(fmt, args));
}

// Conversions between signed and unsigned widths are modular and >> of a negative number is
// arithmetic since C++20, so none of these can overflow or meet undefined behaviour.
static std::int32_t low32(int64 v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

static bool fits32(int64 v) { return v >= INT32_MIN && v <= INT32_MAX; }

int64 MAKE_POS(int64 x, int64 y) {
  if (!fits32(x) || !fits32(y))
    throw ConfigError("MAKE_POS: " + std::to_string(x) + ", " + std::to_string(y) + " out of range");
  // y goes through an unsigned 32-bit cast, or a negative y would overwrite x with its sign bits.
  // MAKE_POS(1, -1) is 8589934591, which READ_POS splits into 1 and -1 again.
  return int64((std::uint64_t(x) << 32) | std::uint32_t(y));
}

std::pair<int64, int64> READ_POS(int64 pos) { return {pos >> 32, low32(pos)}; }

// Bits above the low 32 are dropped and the result is signed: with bit 32 set it is negative.
int64 bit_and(int64 a, int64 b) { return low32(int64(std::uint32_t(low32(a)) & std::uint32_t(low32(b)))); }
int64 bit_or(int64 a, int64 b) { return low32(int64(std::uint32_t(low32(a)) | std::uint32_t(low32(b)))); }

int64 BIT_1(int64 p) {
  // Position 1 is the lowest bit, so BIT_1(3) is 4; position 0 would shift by a negative count.
  if (p < 1 || p > kBitPositions)
    throw ConfigError("bit position " + std::to_string(p) + " is not in 1.." + std::to_string(kBitPositions));
  return low32(int64(std::uint32_t(1) << (p - 1)));
}
// The mask that clears one position: BIT_0(3) is -5, and bit_and(7, -5) leaves 3.
int64 BIT_0(int64 p) { return low32(int64(~std::uint32_t(std::uint64_t(BIT_1(p))))); }

}  // namespace host
