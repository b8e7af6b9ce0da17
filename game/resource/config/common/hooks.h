// The hook calling convention: the caller-owned out-accumulators of one skill use and the rolls
// every hit, skill-effect and be-hit hook makes. Shared by the ordinary and the soldier battles.
#pragma once

#include "common/support.h"
#include "host/constants.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/registry.h"
#include "host/services.h"

namespace rules {

using namespace host;

// resist_list: only element 1 is used, missing counting as 0.
inline void add_resist(const Value& resist_list, int64 n) {
  if (Table* t = resist_list.table_ptr(); t && n != 0) t->set(1, Value(t->get(1).int_or(0) + n));
}

// add_status: an id not yet there enters as {round}; an id already there gains one stack.
inline void add_status_entry(const Value& add_status, const Value& id, const Value& round) {
  Table* t = add_status.table_ptr();
  if (!t) return;
  Value entry = t->get(id);
  if (Table* e = entry.table_ptr()) {
    e->set("stacks"_k, Value(e->get("stacks"_k).int_or(1) + 1));
    return;
  }
  auto fresh = Table::make();
  fresh->set("round"_k, round);
  t->set(id, Value(fresh));
}

// An apply record of rounds and stacks (either unset when nil).
inline TableRef apply_record(const Value& round, const Value& stacks) {
  auto r = Table::make();
  r->set("round"_k, round);
  r->set("stacks"_k, stacks);
  return r;
}

// clear_a / clear_b: ids appended in the order removed.
inline void append_ids(const Value& list, const Value& ids) {
  Table* out = list.table_ptr();
  Table* in = ids.table_ptr();
  if (!out || !in) return;
  for (const auto& id : in->array()) out->push(id);
}
inline void append_id(const Value& list, const Value& id) {
  if (Table* out = list.table_ptr()) out->push(id);
}

// A per-hit list of a record (suck_list, rebend_list, be_hit_cure_list, list3): created and stored
// into the record when missing.
inline TableRef record_list(const Value& record, Key key) {
  Table& r = record.table("damage_info");
  Value v = r.get(key);
  if (Table* t = v.table_ptr()) return TableRef(t);
  auto t = Table::make();
  r.set(key, Value(t));
  return t;
}

// Adds an amount at a hit position of a per-hit list (missing positions count as 0). Positions
// before it that are missing become 0 so the list stays a list.
inline void add_at(const TableRef& list, int64 pos, double amount) {
  for (int64 i = list->len() + 1; i < pos; ++i) list->set(i, Value(0));
  list->set(pos, number_value(list->get(pos).num_or(0) + amount));
}

// Extra damage of the use: added at its position of list3 (or extra_list) and to extra_damage.
inline void add_extra_damage(const Value& list3, const Value& damage_info, int64 pos, double amount) {
  if (Table* l = list3.table_ptr()) add_at(TableRef(l), pos, amount);
  if (Table* d = damage_info.table_ptr())
    d->set("extra_damage"_k, number_value(d->get("extra_damage"_k).num_or(0) + amount));
}

// Walks a use's damage types from position 1 to the first missing one.
template <class F>
void each_hit(const Value& list2, F&& f) {
  Table* t = list2.table_ptr();
  if (!t) return;
  for (const auto& type : t->array()) f(type);
}
inline bool is_landed(const Value& type) { return !(type.is_number() && type.num_or(0) == double(DAMAGE_TYPE_DODGE)); }
inline bool is_critical(const Value& type) {
  return type.is_number() && type.num_or(0) == double(DAMAGE_TYPE_CRITICAL);
}
inline int64 landed_hits(const Value& list2) {
  int64 n = 0;
  each_hit(list2, [&](const Value& t) { n += is_landed(t); });
  return n;
}
inline int64 critical_hits(const Value& list2) {
  int64 n = 0;
  each_hit(list2, [&](const Value& t) { n += is_critical(t); });
  return n;
}

// A single chance roll: a resisted answer counts in resist_list; answers whether it landed.
inline bool roll_single(const BattleServices& s, const Value& chance, const Value& effect, const Value& resist,
                        const Value& resist_list) {
  HitRoll r = s.skill->get_hit_single_statu(chance.num("percent"), effect.num_or(0), resist.num_or(0));
  if (r.resisted) add_resist(resist_list, 1);
  return r.hit;
}

// A status-list roll into add_status; answers the number resisted.
inline int64 roll_list(const BattleServices& s, const Value& list, const Value& add_status, const Value& effect,
                       const Value& resist) {
  return s.skill->get_hit_status(list, add_status.table_ref("add_status"), effect.num_or(0), resist.num_or(0));
}

}  // namespace rules

namespace rules {

// Numbers of the formula module, reached by name so that both battle kinds share one definition.
inline double formula_number(const char* rule, Member* m) { return call1(rule, {Value(m)}).num(rule); }

}  // namespace rules
