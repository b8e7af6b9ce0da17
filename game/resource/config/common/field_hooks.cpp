#include "common/field_hooks.h"

#include <algorithm>
#include <vector>

#include "common/generic_fields.h"

namespace rules {

Value field_map(Member* holder, Key key, const char* fn) {
  Table* t = holder_map(holder, key, fn);
  return t ? Value(t) : Value();
}

namespace {

// A record handed in by the host: absent or false means none; anything else must be a record.
Table* given_record(const Value& v, const char* what) { return v ? &v.table(what) : nullptr; }

// The band lists of a change-by-HP entry: limits are numbers and every band entry carries a whole
// status id, so a bad entry stops the call before any status moves.
void check_bands(const Value& entry) {
  Value limits = entry.get("hp_per_list"_k);
  if (!limits) return;
  for (const auto& l : limits.table("hp_per_list").array()) l.num("hp_per_list");
  Value bands = entry.get("status"_k);
  if (!bands) return;
  for (const auto& band : bands.table("status").array())
    for (const auto& e : band.table("status band").array()) e.get("id"_k).integer("status band id");
}

bool leads(const Value& band, const Value& statu_id) {
  const auto& entries = band.table("status band").array();
  return !entries.empty() && entries.front().get("id"_k) == statu_id;
}

// One entry of buff_hit_and_be_hit_cost_stacks, read whole before it acts.
struct CostEntry {
  int64 id = 0;
  double cost = 1;
  Value buff;  // stacks_buff, the apply record of the status it gives
  double value = 0;
  Value buff_id;
};

CostEntry cost_entry(const Value& statu_id, const Value& e) {
  CostEntry c;
  c.id = (is_set(e, "cost_id"_k) ? e.get("cost_id"_k) : statu_id).integer("cost_id");
  if (is_set(e, "cost"_k)) c.cost = e.get("cost"_k).num("cost");
  c.buff = e.get("stacks_buff"_k);
  if (!c.buff) return c;
  c.value = need_field(c.buff, "value"_k, "stacks_buff").num("value");
  c.buff_id = c.buff.get("buff_id"_k);
  if (c.buff_id) c.buff_id = Value(c.buff_id.integer("buff_id"));
  return c;
}

}  // namespace

void normal_skill_hit_collect(const BattleServices& s, Member* m, const Value& record, const Value& hit_count) {
  Table* r = given_record(record, "buff_normal_skill_hit_collect");
  if (!r) return;
  double cnt = need_field(record, "cnt"_k, "buff_normal_skill_hit_collect").num("cnt");
  double c = is_set(record, "c_cnt"_k) ? r->get("c_cnt"_k).num("c_cnt") : 0;
  c += hit_count.num("hit_count");
  Value id = r->get("self_statu_id"_k);
  int64 sid = id ? id.integer("self_statu_id") : 0;
  need(m, "combat_member");
  if (c < cnt) {
    r->set("c_cnt"_k, number_value(c));
    return;
  }
  // once per call: a surplus that still reaches cnt waits for the next call
  r->set("c_cnt"_k, number_value(c - cnt));
  if (id) s.status->apply_status(m, sid, Value(apply_record(r->get("round"_k), r->get("stacks"_k))), m);
}

void change_status_by_hp_per(const BattleServices& s, Member* m, const Value& map) {
  Table* t = given_record(map, "buff_change_status_by_hp_per");
  if (!t) return;
  need(m, "combat_member");
  t->each([](const Value&, const Value& entry) { check_bands(entry); });
  walk_snapshot(map, [&](const Value& statu_id, const Value& entry) {
    Value limits = entry.get("hp_per_list"_k);
    if (!limits) return;
    double p = formula_number("CALC_HP_PER", m);
    const auto& l = limits.table("hp_per_list").array();
    auto at = std::find_if(l.begin(), l.end(), [&](const Value& limit) { return limit.num("hp_per_list") >= p; });
    if (at == l.end()) return;
    Value bands = entry.get("status"_k);
    Value band = bands.get(int64(at - l.begin()) + 1);
    if (!band || band.table("status band").array().empty() || leads(band, statu_id)) return;
    // the old band goes first (the watcher with it), then the new band comes in whole
    std::vector<Value> all(bands.table("status").array());
    for (const auto& old : all) {
      if (!leads(old, statu_id)) continue;
      std::vector<Value> entries(old.table("status band").array());
      for (const auto& e : entries) s.status->clear_status(m, e.get("id"_k).integer("status band id"));
    }
    std::vector<Value> fresh(band.table("status band").array());
    for (const auto& e : fresh) s.status->apply_status(m, e.get("id"_k).integer("status band id"), e, m);
  });
}

void when_skill_hit_effect(const BattleServices& s, Member* a, Member* t, const Value& skill_info, const Value& effect,
                           const Value& resist, const Value& resist_list, const Value& add_status,
                           const Value& hit_count) {
  Value map = field_map(need(a, "combat_member"), "buff_when_skill_hit"_k, "BUFF_WHEN_SKILL_HIT_EFFECT");
  if (map.is_nil()) return;
  Value type = skill_info.get("skill_type"_k);
  auto fires = [&](const Value& e) { return !is_set(e, "skill_type"_k) || e.get("skill_type"_k) == type; };
  auto rolls = [&](const Value& e) { return e.get("is_multi"_k) == Value(1) ? hit_count.integer("hit_count") : 1; };
  map.table().each([&](const Value&, const Value& e) {
    if (!fires(e)) return;
    if (is_set(e, "cost_aggro"_k)) {
      need(t, "target_ob");
      e.get("cost_aggro"_k).integer("cost_aggro");
    }
    if (is_set(e, "status"_k)) {
      e.get("status"_k).table("status");
      add_status.table("add_status");
      rolls(e);
    }
  });
  walk_snapshot(map, [&](const Value&, const Value& e) {
    if (!fires(e)) return;
    if (is_set(e, "cost_aggro"_k)) t->cost_aggro(e.get("cost_aggro"_k).integer("cost_aggro"));
    if (!is_set(e, "status"_k)) return;
    for (int64 i = 0, n = rolls(e); i < n; ++i)
      if (roll_list(s, e.get("status"_k), add_status, effect, resist) > 0) add_resist(resist_list, 1);
  });
}

void hit_and_be_hit_effect(const BattleServices& s, Member* a, Member* t) {
  static const Key key = "buff_hit_and_be_hit_cost_stacks"_k;
  Member* sides[] = {need(a, "combat_member"), need(t, "target_ob")};
  for (Member* m : sides)
    if (Table* map = field_map(m, key, "HIT_AND_BIE_HIT_EFFECT").table_ptr())
      map->each([](const Value& id, const Value& e) { cost_entry(id, e); });
  // the member hit's map is read at its turn: the attacker's changes may have reached it
  for (Member* m : sides) {
    walk_snapshot(field_map(m, key, "HIT_AND_BIE_HIT_EFFECT"), [&](const Value& statu_id, const Value& e) {
      CostEntry c = cost_entry(statu_id, e);
      Value inst = m->get_buff(c.id);
      if (inst.is_nil()) return;
      // one stack is spent whatever cost says; cost only moves the count compared
      double left = std::max(0.0, double(stacks_of(inst)) - c.cost);
      s.status->cost_stacks(m, c.id, 1);
      if (c.buff && c.buff_id && left == c.value) s.status->apply_status(m, c.buff_id.raw_int(), c.buff, m);
    });
  }
}

}  // namespace rules
