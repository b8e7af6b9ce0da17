/*
 * Reads loosely typed values out of activity records and events, refuses bad ones with a
 * ConfigError, and changes counters and logs on top of those checks. The small checkers feed the
 * arithmetic, while list_of and number_at turn absent fields into empty lists and zeros. The two
 * functions that change a whole record, rolling_log and count, keep a fixed order: fetch and
 * check, then change the lists, then store them back under their keys. total_after only computes
 * and leaves the store to its caller.
 */
#include "script/activity_engines.h"

#include <cmath>
#include <map>

namespace SCRIPT::activity {

host::ActivityHost& host_functions() {
  return host::ctx().need(&host::Context::activity,
                          "activity host functions (init_len_list, BIT_1, STANDALONE, SERVER_TYPE)");
}

namespace {

std::string shown(const Value& v) { return host::print_value(v); }

// Accepts a real without a fraction: 3.0 gives 3, while 2.5 gives false and leaves out untouched.
// The 9.0e18 limit stays below 2^63, about 9.22e18, so the cast to int64 cannot overflow.
bool whole(const Value& v, int64& out) {
  if (v.is_int()) {
    out = v.raw_int();
    return true;
  }
  if (v.is_real() && std::isfinite(v.raw_real()) && std::fabs(v.raw_real()) < 9.0e18 &&
      std::floor(v.raw_real()) == v.raw_real()) {
    out = int64(v.raw_real());
    return true;
  }
  return false;
}

}  // namespace

int64 position(const Value& v, const char* what, int64 bound) {
  int64 p = 0;
  if (!whole(v, p) || p < 1 || p > bound)
    throw ConfigError(std::string(what) + " must be a whole number from 1 to " + std::to_string(bound) + ", got " +
                      shown(v));
  return p;
}

// A real 3.0 comes back as the integer 3, so both forms name the same entry.
Value record_key(const Value& v, const char* what) {
  int64 i = 0;
  if (v.is_text()) return v;
  if (whole(v, i)) return Value(i);
  throw ConfigError(std::string(what) + " must be a whole number or a text, got " + shown(v));
}

const Value& number(const Value& v, const char* what) {
  if (!v.is_number()) throw ConfigError(std::string(what) + " must be a number, got " + shown(v));
  return v;
}

// One real operand is enough to send the sum through num_or, where the 64-bit overflow check no
// longer applies.
Value plus(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) {
    int64 r = 0;
    if (__builtin_add_overflow(a.raw_int(), b.raw_int(), &r)) throw ConfigError("activity count out of range");
    return Value(r);
  }
  return Value(number(a, "count").num_or(0) + number(b, "amount").num_or(0));
}

Value minus(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) {
    int64 r = 0;
    if (__builtin_sub_overflow(a.raw_int(), b.raw_int(), &r)) throw ConfigError("activity count out of range");
    return Value(r);
  }
  return Value(number(a, "count").num_or(0) - number(b, "amount").num_or(0));
}

bool less(const Value& a, const Value& b) {
  if (a.is_int() && b.is_int()) return a.raw_int() < b.raw_int();
  return number(a, "number").num_or(0) < number(b, "number").num_or(0);
}

TableRef list_of(const Table& record, const Value& key) {
  Value v = record.get(key);
  if (v.is_nil()) return Table::make();
  if (!v.is_table()) throw ConfigError("activity record field " + shown(key) + " must be a list, got " + shown(v));
  return v.table_ref();
}

Value number_at(const Table& list, int64 p, const char* what) {
  Value v = list.get(p);
  if (v.is_nil()) return Value(0);
  return number(v, what);
}

// n is clamped to the range 0 to size, so a negative n removes nothing and 9 on a list of 4
// removes 4.
void drop_front(Table& list, int64 n) {
  std::vector<Value>& a = list.array_mut();
  std::size_t k = std::size_t(std::min<int64>(std::max<int64>(n, 0), int64(a.size())));
  a.erase(a.begin(), a.begin() + std::ptrdiff_t(k));
}

int64 save_amount(const Table& handle_arg, int64 fallback) {
  Value v = handle_arg.get("save_amount"_k);
  if (v.is_nil()) return fallback;
  int64 n = 0;
  if (!whole(v, n) || n < 0) throw ConfigError("save_amount must be a whole number of 0 or more, got " + shown(v));
  return n;
}

void rolling_log(Table& record, const std::vector<LogEntry>& entries, int64 cap) {
  std::vector<TableRef> lists;
  for (const LogEntry& e : entries) lists.push_back(list_of(record, e.list));
  for (std::size_t i = 0; i < entries.size(); ++i) lists[i]->push(entries[i].value);
  // Only one entry goes per call: with cap 20, 21 entries become 20, but a log already at 25 grows
  // to 26 and returns to 25.
  if (!lists.empty() && lists[0]->len() > cap)
    for (const TableRef& l : lists) drop_front(*l);
  for (std::size_t i = 0; i < entries.size(); ++i) record.set(entries[i].list, Value(lists[i]));
}

void count(Table& record, const Value& key, const std::vector<Count>& counts, Growth growth) {
  TableRef list = list_of(record, key);
  // Every sum first: a position listed twice counts twice, and nothing is written if one fails.
  std::map<int64, Value> after;
  // A stored 5 with amounts 1 and 3 for the same position gives 6, then 9.
  for (const Count& c : counts) {
    auto it = after.find(c.position);
    Value now = it != after.end() ? it->second : number_at(*list, c.position, "activity count");
    after[c.position] = plus(now, number(c.amount, "amount"));
  }
  for (const Count& c : counts) {
    if (!list->get(c.position).is_number()) {
      if (growth == Growth::host)
        host_functions().init_len_list(list, c.position);
      else
        for (int64 i = 1; i <= c.position; ++i)
          if (list->get(i).is_nil()) list->set(i, Value(0));
    }
    // Writes the final sum, so a repeated position just stores the same 9 again.
    list->set(c.position, after[c.position]);
  }
  record.set(key, Value(list));
}

Value total_after(const Table& record, Key key, const Value& amount) {
  Value now = record.get(key);
  return plus(now.is_nil() ? Value(0) : number(now, "total"), number(amount, "amount"));
}

}  // namespace SCRIPT::activity
