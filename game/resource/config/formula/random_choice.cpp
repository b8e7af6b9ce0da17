// Weighted and distinct random choices. Every draw goes through host::random, in the order below.
#include "formula/random_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace formula {

namespace {

// The list part of a list argument; nothing reads as the empty list.
const std::vector<Value>& items_of(const Value& list, const char* what) {
  static const std::vector<Value> none;
  if (list.is_nil()) return none;
  return list.table(what).array();
}

// A whole-number weight (a real is rounded down); a negative weight is bad configuration.
int64 weight_of(const Value& w) {
  int64 n = w.is_real() ? floor_int(w.raw_real()) : w.integer("weight");
  if (n < 0) throw ConfigError("negative weight " + print_value(w));
  return n;
}

std::vector<int64> plain_weights(const Value& array) {
  std::vector<int64> w;
  for (const Value& x : items_of(array, "weight list")) w.push_back(weight_of(x));
  return w;
}

// Records that lack the weight field keep their place and weigh 0, so they are never drawn.
std::vector<int64> field_weights(const Value& array, Key field) {
  std::vector<int64> w;
  for (const Value& rec : items_of(array, "record list")) {
    Value x = rec.table("weighted record").get(field);
    w.push_back(!x ? 0 : weight_of(x));
  }
  return w;
}

// r from 1 to the sum; the first position whose running sum reaches r. 0 when the sum is below 1.
int64 draw_one(const std::vector<int64>& w) {
  int64 sum = 0;
  for (int64 x : w)
    if (__builtin_add_overflow(sum, x, &sum)) throw ConfigError("weights sum out of range");
  if (sum < 1) return 0;
  int64 r = random(1, sum);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (r <= w[i]) return int64(i + 1);
    r -= w[i];
  }
  return 0;
}

Value position(int64 p) { return p ? Value(p) : Value(); }

// Draws k distinct positions; a drawn weight is set to 0 so it cannot come again.
TableRef draw_several(std::vector<int64> w, int64 count) {
  auto out = Table::make();
  const int64 k = std::min(count, int64(w.size()));
  for (int64 i = 0; i < k; ++i) {
    int64 p = draw_one(w);
    if (!p) break;
    out->push(Value(p));
    w[p - 1] = 0;
  }
  return out;
}

// n times: a uniform position of what is left, taken out with the gap closed.
TableRef take_positions(std::vector<Value> rest, int64 n) {
  auto out = Table::make();
  for (int64 i = 0; i < n && !rest.empty(); ++i) {
    int64 p = random(1, int64(rest.size()));
    out->push(rest[p - 1]);
    rest.erase(rest.begin() + (p - 1));
  }
  return out;
}

// Draws from [lo, hi] until n distinct values are collected, in draw order.
TableRef collect_distinct(int64 lo, int64 hi, int64 n) {
  bounded_count(n, "count");
  // Redrawing repeats costs about R (H(R) - H(R - n)) draws over a range of R numbers: past the bound
  // that is more time than a call may take.
  if (n > 0) {
    auto harmonic = [](double m) { return m < 1 ? 0.0 : std::log(m) + 0.5772156649 + 1 / (2 * m); };
    double range = double(hi) - double(lo) + 1;
    double draws = range * (harmonic(range) - harmonic(range - double(n)));
    if (draws > double(kMaxCount))
      throw ConfigError(std::to_string(n) + " distinct numbers of " + std::to_string(lo) + ".." + std::to_string(hi) +
                        " take more than " + std::to_string(kMaxCount) + " draws");
  }
  auto out = Table::make();
  std::unordered_set<int64> seen;
  while (int64(seen.size()) < n) {
    int64 x = random(lo, hi);
    if (seen.insert(x).second) out->push(Value(x));
  }
  return out;
}

}  // namespace

Value RANDOM_ARRAY_SELECT(const Value& array) { return position(draw_one(plain_weights(array))); }

Value RANDOM_MAP_ARRAY_SELECT_POS(const Value& array) { return position(draw_one(field_weights(array, "percent"_k))); }

Value RANDOM_MAP_ARRAY_SELECT_POS_EX(const Value& array) { return position(draw_one(field_weights(array, "p"_k))); }

Value RANDOM_MAP_ARRAY_SELECT_POS_EX_A(const Value& array) {
  return position(draw_one(field_weights(array, "percent"_k)));
}

TableRef RANDOM_ARRAY_SELECT_MORE(const Value& array, int64 amount) {
  return draw_several(plain_weights(array), amount);
}

TableRef RANDOM_IN_MAP(const Value& arg, int64 random_num) {
  return draw_several(field_weights(arg, "percent"_k), random_num);
}

TableRef RANDOM_IN_MAP_EX(const Value& arg, int64 random_num) {
  return draw_several(field_weights(arg, "p"_k), random_num);
}

Value GET_N_RANDOM(int64 maxnum, int64 n) {
  if (n > maxnum) return Value();
  return Value(collect_distinct(1, maxnum, n));
}

Value GET_M_N_RANDOM(int64 a, int64 b, int64 n) {
  // The range must hold at least n + 1 numbers; the difference is taken unsigned so it cannot overflow.
  if (a > b || (n > 0 && std::uint64_t(b) - std::uint64_t(a) < std::uint64_t(n))) return Value();
  return Value(collect_distinct(a, b, n));
}

TableRef GET_N_BIG_RANDOM(int64 all_num, int64 need) {
  auto out = Table::make();
  if (need <= 0 || all_num < 1) return out;
  bounded_count(all_num, "range");
  std::vector<char> chosen(std::size_t(all_num), 0);
  std::vector<int64> picked;
  auto walk = [&](auto&& choose) {
    const int64 s = random(1, all_num);
    for (int64 step = 0; step < all_num && int64(picked.size()) < need; ++step) {
      int64 p = (s - 1 + step) % all_num + 1;
      if (choose(p)) {
        chosen[p - 1] = 1;
        picked.push_back(p);
      }
    }
  };
  // Each position is chosen with chance need / all_num; what is still missing is then taken in
  // circular order from a second random start.
  walk([&](int64) { return random(1, all_num) <= need; });
  if (int64(picked.size()) < need) walk([&](int64 p) { return !chosen[p - 1]; });
  const int64 len = int64(picked.size());
  for (int64 j = 1; j <= len; ++j) std::swap(picked[j - 1], picked[random(1, len) - 1]);
  for (int64 p : picked) out->push(Value(p));
  return out;
}

Value RANDOM_N_REDO(const Value& list, const Value& n) {
  if (!list || !n) return Value();
  const int64 k = n.is_real() ? floor_int(n.raw_real()) : n.integer("n");
  if (k > int64(sizeof_(list))) return Value();
  if (k <= 0) return Value(Table::make());
  Table* t = list.table_ptr();
  // Entries outside the list part count in sizeof but cannot be drawn: too few to draw from.
  if (!t || k > t->len()) return Value();
  return Value(take_positions(t->array(), k));
}

Value GET_N_RANDOM_IN_MAP(const Value& list, int64 n) {
  Table* t = list.table_ptr();
  if (n > (t ? t->len() : 0)) return list;
  if (n <= 0) return Value(Table::make());
  return Value(take_positions(t->array(), std::min<int64>(n, 10000)));
}

Values SELECT_NUM_MAX(const TableRef& a, int64 i, const Value& info, int64 n) {
  if (a->len() < n) {
    a->push(info);
    return {Value(true), Value(a)};
  }
  if (i < 1) throw ConfigError("SELECT_NUM_MAX: candidate number " + std::to_string(i) + " is below 1");
  if (random(1, i) <= n) {
    a->set(random(1, n), info);
    return {Value(true), Value(a)};
  }
  return {Value(false), Value(a)};
}

TableRef EDS_RANK_GET_DEFENSE_RANK(int64 rank) {
  const int64 R = rank <= 0 ? 10001 : rank;
  if (R <= 3) return Table::list({1, 2, 3});
  if (R <= 8) return Table::list({R - 3, R - 2, R - 1});
  if (R <= 30) return GET_M_N_RANDOM(std::max<int64>(R - 5, 1), R - 1, 3).table_ref();
  struct Window {
    int64 upto, far, near;
  };
  static const Window windows[] = {{200, 16, 8},     {500, 100, 40},    {1000, 240, 80},
                                   {2000, 550, 150}, {5000, 1000, 200}, {std::numeric_limits<int64>::max(), 1200, 300}};
  const Window& w = *std::find_if(std::begin(windows), std::end(windows), [&](const Window& x) { return R <= x.upto; });
  return GET_M_N_RANDOM(R - w.far, R - w.near, 3).table_ref();
}

static void register_random_choice(Registrar& r) {
  REGISTER_RULE(r, RANDOM_ARRAY_SELECT);
  REGISTER_RULE(r, RANDOM_MAP_ARRAY_SELECT_POS);
  REGISTER_RULE(r, RANDOM_MAP_ARRAY_SELECT_POS_EX);
  REGISTER_RULE(r, RANDOM_MAP_ARRAY_SELECT_POS_EX_A);
  REGISTER_RULE(r, RANDOM_ARRAY_SELECT_MORE);
  REGISTER_RULE(r, RANDOM_IN_MAP);
  REGISTER_RULE(r, RANDOM_IN_MAP_EX);
  REGISTER_RULE(r, GET_N_RANDOM);
  REGISTER_RULE(r, GET_M_N_RANDOM);
  REGISTER_RULE(r, GET_N_BIG_RANDOM);
  REGISTER_RULE(r, RANDOM_N_REDO);
  REGISTER_RULE(r, GET_N_RANDOM_IN_MAP);
  REGISTER_RULE(r, SELECT_NUM_MAX);
  REGISTER_RULE(r, EDS_RANK_GET_DEFENSE_RANK);
}
static FORMULA_FAMILY(register_random_choice);

}  // namespace formula
