// Plans of the hit chain: every host write invalidates exactly the plans built from what it wrote, and
// hits on cached plans agree with hits on plans built afresh, before and after a configuration change.
#include "common/hit_plans.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/hit_scene.h"
#include "formula/damage_chain.h"
#include "host/plan.h"
#include "support/fixture.h"

namespace {

using host::Table;
using host::Value;
using host::reference::RefMember;
using test_support::J;

// A plan on any table: what the test watches where the rules build none (held status instances).
RULES_FIELDS(AnyField, RULES_STORED_LIST)

class HitPlans : public test_support::RulesTest {
 public:
  host::StatusService& statuses() { return host.status(); }
  RefMember& a = host.add_member("a");
  RefMember& t = host.add_member("t");
  HitPlans() {
    for (RefMember* m : {&a, &t}) {
      m->stored->set("hp"_k, 800);
      m->stored->set("max_hp"_k, 1000);
      m->stored->set("aggro"_k, 5);
      m->attrib->set("attack"_k, 100);
      m->temp->set("improvement"_k, J(R"({"extra_damage": 3})"));
    }
    host.face(a, t);
    host.set_status_info(900, J("{}"));
    host.set_status_info(901, J(R"({"stacks": 9})"));
    host.set_status_info(902, J(R"({"on_cancel": [{"remove_temp": "improvement"}]})"));
    hold(t, 901, 3);
    hold(t, 902, 1);
  }

  struct Watched {
    std::string name;
    host::TableRef table;  // held: an op may drop the record from its member
    bool member_table;     // one of the tables a member lends, planned by the member views
  };
  // The tables whose plans the test watches, by name.
  std::vector<Watched> watched() {
    std::vector<Watched> out;
    for (RefMember* m : {&a, &t}) {
      std::string n = m->name;
      out.push_back({n + ".temp", m->temp, true});
      out.push_back({n + ".attrib", m->attrib, true});
      out.push_back({n + ".stored", m->stored, true});
      out.push_back({n + ".buffs", m->buffs, false});
      out.push_back({n + ".improvement", m->temp->get("improvement"_k).table_ref(), false});
    }
    out.push_back({"t.901", t.buffs->get(int64_t(901)).table_ref(), false});
    return out;
  }

  // Builds every watched plan the way a hit does: the members' values through views, records by fields.
  void build_plans(const std::vector<Watched>& tables) {
    for (RefMember* m : {&a, &t}) {
      rules::MemberView v(m);
      v.temp(rules::Temp::improvement);
      v.attrib(rules::Attrib::attack);
      v.stored(rules::Stored::hp);
    }
    for (const Watched& w : tables) {
      if (!w.member_table) rules::fields<AnyField>(Value(w.table));
      ASSERT_TRUE(host::PlanSlot::fresh(*w.table)) << w.name;
    }
  }
};

struct WriteOp {
  const char* what;
  std::function<void(HitPlans&)> op;
  std::vector<std::string> stale;  // the plans the op must invalidate; every other one stays
};

TEST_F(HitPlans, EveryHostWriteInvalidatesExactlyThePlansOfWhatItWrote) {
  const std::vector<WriteOp> ops = {
      {"set_temp of a new key", [](HitPlans& f) { f.t.set_temp("buff_min_hit_value"_k, 10); }, {"t.temp"}},
      {"set_temp of the value held",
       [](HitPlans& f) { f.t.set_temp("improvement"_k, f.t.query_temp("improvement"_k)); },
       {}},
      {"a write inside a temporary record",
       [](HitPlans& f) { f.t.query_temp("improvement"_k).table().set("speed"_k, 1); },
       {"t.improvement"}},
      {"damage",
       [](HitPlans& f) {
         f.t.receive_damage(Table::record({{"damage"_k, 50}}), &f.a);
       },
       {"t.stored"}},
      {"cure",
       [](HitPlans& f) {
         f.a.receive_cure(Table::record({{"cure"_k, 50}}));
       },
       {"a.stored"}},
      {"aggro added", [](HitPlans& f) { f.t.add_aggro(3); }, {"t.stored"}},
      {"aggro spent", [](HitPlans& f) { f.a.cost_aggro(2); }, {"a.stored"}},
      {"status applied", [](HitPlans& f) { f.statuses().apply_status(&f.t, 900, J("{}"), &f.a); }, {"t.buffs"}},
      {"stacks added to a held status",
       [](HitPlans& f) { f.statuses().apply_status(&f.t, 901, J("{}"), &f.a); },
       {"t.901"}},
      {"stacks spent", [](HitPlans& f) { f.statuses().cost_stacks(&f.t, 901, 1); }, {"t.901"}},
      {"the last stacks spent", [](HitPlans& f) { f.statuses().cost_stacks(&f.t, 901, 3); }, {"t.buffs"}},
      {"status cleared", [](HitPlans& f) { f.statuses().clear_status(&f.t, 901); }, {"t.buffs"}},
      {"status cleared, its cancel clearing a temporary value",
       [](HitPlans& f) { f.statuses().clear_status(&f.t, 902); },
       {"t.buffs", "t.temp"}},
      {"a status not held cleared", [](HitPlans& f) { f.statuses().clear_status(&f.t, 900); }, {}},
      {"attribute set by the host", [](HitPlans& f) { f.a.attrib->set("attack"_k, 120); }, {"a.attrib"}},
  };
  for (const WriteOp& w : ops) {
    HitPlans& f = *this;
    // Each op on a fresh set-up of the same shape.
    f.t.buffs->clear();
    hold(f.t, 901, 3);
    hold(f.t, 902, 1);
    for (RefMember* m : {&f.a, &f.t}) m->temp->set("improvement"_k, J(R"({"extra_damage": 3})"));
    auto tables = watched();
    build_plans(tables);
    w.op(f);
    for (const Watched& x : tables) {
      bool expect_stale = std::find(w.stale.begin(), w.stale.end(), x.name) != w.stale.end();
      EXPECT_EQ(!host::PlanSlot::fresh(*x.table), expect_stale) << w.what << ": " << x.name;
    }
  }
}

TEST_F(HitPlans, AReadAfterAWriteSeesTheNewValue) {
  rules::MemberView v(&t);
  EXPECT_EQ(v.stored_num(rules::Stored::hp), 800);
  EXPECT_TRUE(v.temp(rules::Temp::buff_min_hit_value).is_nil());
  t.receive_damage(Table::record({{"damage"_k, 50}}), &a);
  t.set_temp("buff_min_hit_value"_k, 10);
  EXPECT_EQ(v.stored_num(rules::Stored::hp), 750);
  EXPECT_EQ(v.temp(rules::Temp::buff_min_hit_value), Value(10));
  // A member that lends no table is asked value by value, with the same answers.
  t.lend = false;
  rules::MemberView asked(&t);
  EXPECT_EQ(asked.stored_num(rules::Stored::hp), 750);
  EXPECT_EQ(asked.attrib(rules::Attrib::defense), Value(0)) << "an always-numeric attribute answers 0";
  EXPECT_TRUE(asked.attrib(rules::Attrib::critical_value).is_nil());
}

// ---- the benchmark's mix, many seeded hits ----

// The configuration change of the differential run, written in place into the live records.
void change_configuration(hit_scene::Scene& sc) {
  Value he = sc.skill.get("skill_hit_effect"_k);
  he.get("when_damage"_k).table().set("damage_up"_k, 25);
  he.get("calc_extra_damage"_k).table().set("b"_k, 40);
  sc.skill.get("skill_use_effect"_k).table().set("critical"_k, 60);
  sc.a->query_temp("skill_passive_info"_k).get("when_attack"_k).table().set("damage_up"_k, 12);
  sc.a->query_temp("improvement"_k).table().set("extra_damage"_k, 70);
  sc.a->attrib->set("attack"_k, 3500);
  sc.t->query_temp("buff_reduce_damage"_k).table().set("reduce_damage_per"_k, 20);
  sc.t->query_temp("skill_passive_info"_k).get("when_recv_damage"_k).table().set("percent"_k, 80);
}

// Each hit's outcome and result, then the members' records at the end. Cold: every record a plan is
// built from is a fresh copy before each hit and the members lend no table, so nothing cached is reused.
std::vector<std::string> run_mix(bool cold, int hits) {
  hit_scene::Scene sc;
  sc.host.context().random = &sc.host.random();
  sc.a->lend = sc.t->lend = !cold;
  std::vector<std::string> out;
  for (int phase = 0; phase < 2; ++phase) {
    if (phase == 1) change_configuration(sc);
    for (int i = 0; i < hits; ++i) {
      if (cold) {
        sc.skill = host::deep_dup(sc.skill);
        for (RefMember* m : {sc.a, sc.t})
          for (host::Key k : {"skill_passive_info"_k, "improvement"_k})
            if (Value v = m->query_temp(k)) m->set_temp(k, host::deep_dup(v));
      }
      sc.host.random().seed(90000 + i);
      bool hit = formula::IS_SKILL_HIT(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
      Value r = formula::CALC_DAMAGE(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
      out.push_back(std::to_string(phase) + (hit ? " hit " : " miss ") + host::to_json(r));
    }
  }
  for (RefMember* m : {sc.a, sc.t})
    out.push_back(host::to_json(Value(m->temp)) + host::to_json(Value(m->buffs)) + host::to_json(Value(m->stored)));
  return out;
}

TEST_F(HitPlans, CachedPlansAgreeWithFreshOnesOverManySeededHits) {
  const int hits = 5000;
  std::vector<std::string> warm = run_mix(false, hits), cold = run_mix(true, hits);
  ASSERT_EQ(warm.size(), cold.size());
  int differ = 0;
  for (std::size_t i = 0; i < warm.size(); ++i)
    if (warm[i] != cold[i] && differ++ < 5) ADD_FAILURE() << "entry " << i << ": " << warm[i] << " vs " << cold[i];
  EXPECT_EQ(differ, 0);
  // The change matters: the same seed gives another result after it.
  int changed = 0;
  for (int i = 0; i < hits; ++i) changed += warm[std::size_t(i)].substr(1) != warm[std::size_t(hits + i)].substr(1);
  EXPECT_GT(changed, hits / 2);
}

}  // namespace
