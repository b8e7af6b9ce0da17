// Ranking comparators and the in-place moves of a rank list.
#include "formula/ranking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ranking_entry.h"

namespace formula {

namespace {

using rules::ranking::compare;
using rules::ranking::entry_of;
using rules::ranking::first_has;
using rules::ranking::goes_first;
using rules::ranking::main_key;
using rules::ranking::Tie;
using rules::ranking::tie_key;

// A tie key compared only when both entries have it.
Tie both_have(const Value& a, const Value& b, Key k, bool higher_first) {
  const Value *x = tie_key(a, k), *y = tie_key(b, k);
  if (!x || !y) return Tie::not_before;
  int c = compare(*x, *y);
  return c == 0 ? Tie::equal : goes_first(c, higher_first) ? Tie::before : Tie::not_before;
}

bool decided(Tie t) { return t == Tie::before; }

// The main key decides unless equal; then `tie` does.
template <class F>
bool by_main_key(const Value& a, const Value& b, Key k, bool higher_first, F&& tie) {
  int c = compare(main_key(a, k), main_key(b, k));
  if (c != 0) return goes_first(c, higher_first);
  return tie();
}

bool earlier_time(const Value& a, const Value& b) { return decided(first_has(a, b, "time"_k, false)); }

}  // namespace

bool CALC_SORT_RANKING(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, true, [&] { return earlier_time(elem1, elem2); });
}

bool CALC_SORT_RANKING_EX(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, false, [&] { return earlier_time(elem1, elem2); });
}

bool CALC_SORT_RANKING_STAR_WAR(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, false, [] { return false; });
}

bool CALC_SORT_RANKING_FYZLDFM(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, false, [&] {
    Tie heros = first_has(elem1, elem2, "heros"_k, true);
    return heros == Tie::equal ? earlier_time(elem1, elem2) : decided(heros);
  });
}

bool CALC_SORT_RANKING_JJJJZM(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, true, [&] {
    const Value *aw = tie_key(elem1, "win_cnt"_k), *af = tie_key(elem1, "fail_cnt"_k);
    if (!aw || !af) return false;
    const Value *bw = tie_key(elem2, "win_cnt"_k), *bf = tie_key(elem2, "fail_cnt"_k);
    if (!bw || !bf) return true;
    int wins = compare(*aw, *bw);
    if (wins != 0) return wins > 0;
    int losses = compare(*af, *bf);
    if (losses != 0) return losses < 0;
    return earlier_time(elem1, elem2);
  });
}

bool CALC_SORT_RANKING_EDS_RANK(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, false, [] { return false; });
}

bool CALC_SORT_RANKING_EDS_RANK_EX(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "rank"_k, false, [] { return false; });
}

bool CALC_SORT_RANKING_LEAGUE_BOSS(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, false, [] { return false; });
}

bool CALC_SORT_RANKING_FATE_DOOR(const Value& elem1, const Value& elem2) {
  return by_main_key(elem1, elem2, "score"_k, true, [&] {
    Tie icon = both_have(elem1, elem2, "icon"_k, true);
    if (icon != Tie::equal) return decided(icon);
    return decided(both_have(elem1, elem2, "time"_k, false));
  });
}

// ---- key forms: each comparator's order as a tuple of words (see Registrar::key_form) ----

namespace {

// Doubles hold every whole number up to 2^53 exactly: below that, numbers compare as their doubles do.
constexpr double kExact = 9007199254740992.0;

// A number's word: ordered as compare() orders numbers. False for what the comparator could order
// otherwise (NaN, which compares equal to everything; whole numbers beyond 2^53).
bool number_word(const Value& v, bool higher_first, int64& out) {
  double d = v.num_or(0);
  if (std::isnan(d) || (v.is_int() && std::fabs(d) > kExact)) return false;
  if (d == 0) d = 0;  // -0 equals 0
  int64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  if (bits < 0) bits ^= INT64_MAX;  // negative doubles: larger magnitude, smaller word
  out = higher_first ? ~bits : bits;
  return true;
}

// The key being written, one word after another.
struct Words {
  int64* w;
  const Table* e;
  bool ok = true;
  // The main key: the comparator refuses an entry without it (the fallback raises its error).
  void main(Key k, bool higher_first) {
    const Value* v = e->find(k);
    if (!v || !v->is_number() || !number_word(*v, higher_first, *w++)) ok = false;
  }
  // A tie key: a flag word (0 present, 1 absent: entries that have it go first) and its number.
  bool tie(Key k, bool higher_first) {
    const Value* v = e->find(k);
    if (v && !v->is_number()) ok = false;
    *w++ = v ? 0 : 1;
    int64 x = 0;
    if (v && !number_word(*v, higher_first, x)) ok = false;
    *w++ = x;
    return v != nullptr;
  }
  void pad(int n) {
    while (n-- > 0) *w++ = 0;
  }
  // A tie key with the time under it: an entry without the key never has its time read, so such
  // entries tie with each other.
  void tie_then_time(Key k, bool higher_first) {
    if (tie(k, higher_first))
      tie("time"_k, false);
    else
      pad(2);
  }
};

template <class F>
bool keyed(const Value& entry, int64* w, F&& fill) {
  const Table* e = entry.table_ptr();
  if (!e) return false;
  Words k{w, e};
  fill(k);
  return k.ok;
}

bool key_score_time(const Value& e, int64* w, bool higher_first) {
  return keyed(e, w, [&](Words& k) {
    k.main("score"_k, higher_first);
    k.tie("time"_k, false);
  });
}
bool KEY_RANKING(const Value& e, int64* w) { return key_score_time(e, w, true); }
bool KEY_RANKING_EX(const Value& e, int64* w) { return key_score_time(e, w, false); }
bool KEY_SCORE(const Value& e, int64* w) {
  return keyed(e, w, [](Words& k) { k.main("score"_k, false); });
}
bool KEY_RANK(const Value& e, int64* w) {
  return keyed(e, w, [](Words& k) { k.main("rank"_k, false); });
}
bool KEY_FYZLDFM(const Value& e, int64* w) {
  return keyed(e, w, [](Words& k) {
    k.main("score"_k, false);
    k.tie_then_time("heros"_k, true);
  });
}
// Entries with both counts go first; among them more wins, then fewer losses, then the earlier time.
bool KEY_JJJJZM(const Value& e, int64* w) {
  return keyed(e, w, [&](Words& k) {
    k.main("score"_k, true);
    const Table& t = *k.e;
    const Value *win = t.find("win_cnt"_k), *fail = t.find("fail_cnt"_k);
    if ((win && !win->is_number()) || (fail && !fail->is_number())) k.ok = false;
    if (!win || !fail || !k.ok) {
      *k.w++ = 1;
      k.pad(4);
      return;
    }
    *k.w++ = 0;
    k.ok = number_word(*win, true, *k.w++) && number_word(*fail, false, *k.w++);
    k.tie("time"_k, false);
  });
}
// CALC_SORT_RANKING_FATE_DOOR has no key form: it compares icon, and then time, only when both
// entries have them, so where some entries of a score lack icon it is no strict weak order and no
// tuple gives its order. A sort by it calls it.

}  // namespace

namespace {

// Every entry of a rank list carries rid and the sorted field; the moves check what they read
// before they change anything, so a bad list abandons the move untouched.
Value rid_of(const Value& entry) {
  const Value* rid = entry.is_table() ? entry.table_ptr()->find("rid"_k) : nullptr;
  if (!rid || (!rid->is_int() && !rid->is_text())) throw ConfigError("rank list entry without rid");
  return *rid;
}

const Value& value_of(const Value& entry, Key field) {
  const Value* v = entry.is_table() ? entry.table_ptr()->find(field) : nullptr;
  if (!v || !v->is_number()) throw ConfigError("rank list entry without a number " + field.str());
  return *v;
}

// The field as an interned key, so the walk hashes no text per entry.
Key field_key(const Value& field) { return Key(field.text("field")); }

// The position rid_list holds for the owner, or 0; a position that does not point at the owner's
// entry means the two lists are out of step.
int64 position_of(const Table& order, const Table& rids, const Value& rid) {
  Value p = rids.get(rid);
  if (p.is_nil()) return 0;
  int64 s = p.integer("rid_list position");
  if (s < 1 || s > order.len() || !(rid_of(order.get(s)) == rid))
    throw ConfigError("rid_list out of step with order_list at rid " + print_value(rid));
  return s;
}

Table* marks_of(const Value& update_list) {
  if (!update_list) return nullptr;
  return &update_list.table("update_list");
}

void mark(Table* marks, int64 from, int64 to, const char* text) {
  if (!marks) return;
  for (int64 p = from; p <= to; ++p)
    if (!marks->has(p)) marks->set(p, Value(text));
}

}  // namespace

Value SORT_RANK_LIST_FORWARD(const TableRef& order_list, const TableRef& rid_list, const Value& field_name,
                             const TableRef& new_info, const Value& update_list, const Value& max_num) {
  Table& order = *order_list;
  const Key field = field_key(field_name);
  Table* marks = marks_of(update_list);
  const int64 len = order.len();
  // A list already longer than its capacity keeps its length instead of losing entries it holds.
  const int64 cap = std::max(!max_num ? int64(9999999) : max_num.integer("max_num"), len);
  const Value rid = rid_of(Value(new_info));
  const Value v = value_of(Value(new_info), field);

  int64 s = position_of(order, *rid_list, rid);
  bool append = false;
  if (s == 0) {
    if (len < cap) {
      append = true;
      s = len + 1;
    } else if (len == 0 || compare(v, value_of(order.get(len), field)) <= 0) {
      return Value();
    } else {
      s = cap + 1;
    }
  }
  // Find the new place first: entries with a value of at least v stay in front. The owners of the
  // entries passed are gathered on the way, so the shift reads no entry again.
  const std::vector<Value>& arr = order.array();
  std::vector<Value> passed;
  int64 pos = 1;
  for (int64 j = s - 1; j >= 1; --j) {
    const Value& e = arr[std::size_t(j - 1)];
    if (compare(value_of(e, field), v) >= 0) {
      pos = j + 1;
      break;
    }
    passed.push_back(rid_of(e));
  }

  if (append) {
    order.push(Value(new_info));
    mark(marks, s, s, "insert");
    rid_list->set(rid, Value(s));
  }
  // Entries move down one place each by swaps, which carry the entry leaving (the owner's old entry,
  // or the one pushed off the end) up to the new place, where new_info replaces it.
  std::vector<Value>& a = order.array_mut();
  for (int64 j = s - 1, k = 0; j >= pos; --j, ++k) {
    if (j < cap) {
      a[std::size_t(j)].swap(a[std::size_t(j - 1)]);
      rid_list->set(passed[std::size_t(k)], Value(j + 1));
    } else {
      rid_list->set(passed[std::size_t(k)], Value());  // pushed off the end of a full list
    }
  }
  a[std::size_t(pos - 1)] = Value(new_info);
  rid_list->set(rid, Value(pos));
  mark(marks, pos, std::min(s, cap), "update");
  return Value(pos != s);
}

Value SORT_RANK_LIST_BACKWARD(const TableRef& order_list, const TableRef& rid_list, const Value& field_name,
                              const TableRef& new_info, const Value& update_list) {
  Table& order = *order_list;
  const Key field = field_key(field_name);
  Table* marks = marks_of(update_list);
  const Value rid = rid_of(Value(new_info));
  const int64 s = position_of(order, *rid_list, rid);
  if (s == 0) return Value();
  const int64 len = order.len();
  const Value v = value_of(Value(new_info), field);
  // Find the new place first: entries with a value above v move up past it.
  const std::vector<Value>& arr = order.array();
  std::vector<Value> passed;
  int64 pos = len;
  for (int64 j = s + 1; j <= len; ++j) {
    const Value& e = arr[std::size_t(j - 1)];
    if (compare(v, value_of(e, field)) >= 0) {
      pos = j - 1;
      break;
    }
    passed.push_back(rid_of(e));
  }

  std::vector<Value>& a = order.array_mut();
  for (int64 j = s + 1, k = 0; j <= pos; ++j, ++k) {
    a[std::size_t(j - 2)].swap(a[std::size_t(j - 1)]);
    rid_list->set(passed[std::size_t(k)], Value(j - 1));
  }
  a[std::size_t(pos - 1)] = Value(new_info);
  rid_list->set(rid, Value(pos));
  mark(marks, s, pos, "update");
  return Value(pos != s);
}

static void register_ranking(Registrar& r) {
  REGISTER_RULE(r, CALC_SORT_RANKING);
  REGISTER_RULE(r, CALC_SORT_RANKING_EX);
  REGISTER_RULE(r, CALC_SORT_RANKING_STAR_WAR);
  REGISTER_RULE(r, CALC_SORT_RANKING_FYZLDFM);
  REGISTER_RULE(r, CALC_SORT_RANKING_JJJJZM);
  REGISTER_RULE(r, CALC_SORT_RANKING_EDS_RANK);
  REGISTER_RULE(r, CALC_SORT_RANKING_EDS_RANK_EX);
  REGISTER_RULE(r, CALC_SORT_RANKING_LEAGUE_BOSS);
  REGISTER_RULE(r, CALC_SORT_RANKING_FATE_DOOR);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING, KEY_RANKING, 3);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING_EX, KEY_RANKING_EX, 3);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING_STAR_WAR, KEY_SCORE, 1);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING_FYZLDFM, KEY_FYZLDFM, 5);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING_JJJJZM, KEY_JJJJZM, 6);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING_EDS_RANK, KEY_SCORE, 1);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING_EDS_RANK_EX, KEY_RANK, 1);
  REGISTER_KEY_FORM(r, CALC_SORT_RANKING_LEAGUE_BOSS, KEY_SCORE, 1);
  REGISTER_RULE(r, SORT_RANK_LIST_FORWARD);
  REGISTER_RULE(r, SORT_RANK_LIST_BACKWARD);
}
static FORMULA_FAMILY(register_ranking);

}  // namespace formula
