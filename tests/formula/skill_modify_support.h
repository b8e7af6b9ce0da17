// Builds one landed hit from a JSON case and runs the skill-effect pass on it.
//
// A case: "hit" (skill_hit_effect), "special" (a special skill), "data", "damage" (100 when
// absent), "extra", "critical", "a" and "t" (attacker and target: "stored", "attrib", "temp",
// "buffs" {id: stacks, true for an instance without n}, "len", "skill_use_list"), "base_len" (the host's own when
// absent), "no_battle", "classes", "draws" [[lo, hi, value]].
#pragma once

#include <cmath>
#include <string>

#include "formula/damage.h"
#include "support/fixture.h"

namespace skill_modify_test {

using host::Table;
using host::TableRef;
using host::Value;
using host::reference::ReferenceHost;
using host::reference::RefMember;

// Statuses: 101, 102 debuffs; 201-205 buffs; 103, 104, 106 neither.
inline void configure_statuses(ReferenceHost& h) {
  for (host::int64 id : {101, 102}) h.set_status_info(id, test_support::J(R"({"effect_type": 2})"));
  for (host::int64 id : {201, 202, 203, 204, 205}) h.set_status_info(id, test_support::J(R"({"effect_type": 1})"));
  for (host::int64 id : {103, 104, 106}) h.set_status_info(id, test_support::J("{}"));
}

inline void copy_into(const TableRef& to, const Value& from) {
  if (Table* t = from.table_ptr()) t->each([&](const Value& k, const Value& v) { to->set(k, v); });
}

inline void load_member(RefMember& m, const Value& j) {
  m.stored->set("hp"_k, 1000);
  m.stored->set("max_hp"_k, 1000);
  copy_into(m.stored, j.get("stored"_k));
  copy_into(m.attrib, j.get("attrib"_k));
  copy_into(m.temp, j.get("temp"_k));
  if (Table* b = j.get("buffs"_k).table_ptr())
    b->each([&](const Value& id, const Value& n) {
      TableRef inst = Table::record({{"id"_k, id}});
      if (n.is_number()) inst->set("n"_k, n);
      m.buffs->set(id, inst);
    });
  if (!j.get("len"_k).is_nil()) m.len = j.get("len"_k);
  m.skill_use_list = j.get("skill_use_list"_k).is_nil() ? Value(Table::make()) : j.get("skill_use_list"_k);
}

// One hit on a fresh host: the members and the record after the pass.
struct Hit {
  ReferenceHost h;
  RefMember* a = nullptr;
  RefMember* t = nullptr;
  Value info;
  Value skill;

  explicit Hit(const Value& c) {
    test_support::install_modules();
    configure_statuses(h);
    a = &h.add_member("a");
    t = &h.add_member("t");
    if (!c.get("base_len"_k).is_nil()) h.battle().base_len = c.get("base_len"_k);
    if (!c.get("no_battle"_k).truthy()) h.face(*a, *t);
    if (Table* cl = c.get("classes"_k).table_ptr())
      cl->each([&](const Value& k, const Value& v) { h.set_class(k, v); });
    load_member(*a, c.get("a"_k));
    load_member(*t, c.get("t"_k));
    if (Table* d = c.get("draws"_k).table_ptr()) {
      std::vector<host::reference::RefRandom::Draw> draws;
      for (host::int64 i = 1; i <= d->len(); ++i) {
        Value e = d->get(i);
        draws.push_back({e.get(1).int_or(0), e.get(2).int_or(0), e.get(3).int_or(0)});
      }
      h.random().script(draws);
    } else {
      h.random().script({});
    }
    skill =
        Table::record({{"skill_id"_k, 7},
                       {"skill_type"_k, c.get("special"_k).truthy() ? host::SKILL_TYPE_SKILL : host::SKILL_TYPE_NORMAL},
                       {"skill_hit_effect"_k, c.get("hit"_k).is_nil() ? Value(Table::make()) : c.get("hit"_k)}});
    info = Table::record(
        {{"damage"_k, c.get("damage"_k).is_nil() ? Value(100) : c.get("damage"_k)},
         {"damage_type"_k, c.get("critical"_k).truthy() ? host::DAMAGE_TYPE_CRITICAL : host::DAMAGE_TYPE_NORMAL},
         {"is_critical"_k, c.get("critical"_k).truthy() ? Value(1) : Value()},
         {"extra_damage"_k, c.get("extra"_k).is_nil() ? Value(0) : c.get("extra"_k)}});
  }

  void run(const Value& data) {
    formula::CALC_DAMAGE_SKILL_MODIFY(a, t, skill, data.is_nil() ? Value(Table::make()) : data, Value(1), info);
  }
  double damage() const { return info.get("damage"_k).num_or(-1); }
  double extra() const { return info.get("extra_damage"_k).num_or(-1); }
  static bool flagged(RefMember* m) { return m->temp->get("rune_take_effect"_k).truthy(); }
  // Ids of the recorded calls of one op on one member, in order.
  std::string calls(const char* op) const {
    std::string out;
    for (const Value& c : h.host_calls)
      if (c.get("op"_k).is_text() && c.get("op"_k).text() == op) out += host::to_json(c) + ";";
    return out;
  }
};

inline void expect_near(double want, double got, const char* what) {
  EXPECT_NEAR(want, got, 1e-9 * std::fmax(1.0, std::fabs(want))) << what;
}

// Runs every case of a JSON table: "want_damage", "want_extra" (0 when absent), "want_a_flag",
// "want_t_flag" (false when absent), "want_a_hp", "want_clears" (status ids cleared, in order).
inline void run_table(const char* json) {
  Value cases = test_support::J(json);
  for (host::int64 i = 1; i <= cases.table().len(); ++i) {
    Value c = cases.get(i);
    SCOPED_TRACE(c.get("name"_k).is_text() ? c.get("name"_k).text() : std::to_string(i));
    Hit hit(c);
    hit.run(c.get("data"_k));
    expect_near(c.get("want_damage"_k).num_or(100), hit.damage(), "damage");
    expect_near(c.get("want_extra"_k).num_or(0), hit.extra(), "extra_damage");
    EXPECT_EQ(c.get("want_a_flag"_k).truthy(), Hit::flagged(hit.a)) << "attacker rune flag";
    EXPECT_EQ(c.get("want_t_flag"_k).truthy(), Hit::flagged(hit.t)) << "target rune flag";
    if (!c.get("want_a_hp"_k).is_nil())
      expect_near(c.get("want_a_hp"_k).num_or(0), hit.a->stored->get("hp"_k).num_or(0), "hp");
    std::string cleared;
    for (const Value& call : hit.h.host_calls)
      if (call.get("op"_k) == Value("clear_status")) cleared += std::to_string(call.get("status"_k).int_or(0)) + " ";
    std::string want;
    if (Table* w = c.get("want_clears"_k).table_ptr())
      for (host::int64 k = 1; k <= w->len(); ++k) want += std::to_string(w->get(k).int_or(0)) + " ";
    EXPECT_EQ(want, cleared) << "statuses cleared";
    EXPECT_EQ("", hit.h.random().problem());
    EXPECT_EQ(0u, hit.h.random().remaining()) << "draws left";
  }
}

}  // namespace skill_modify_test
