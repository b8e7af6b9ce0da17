// The counter-attack rule of soldier battles, through the soldier service set.
#include "support/scripted_draws.h"

using namespace host;
using host::reference::RefMember;
using test_support::J;

namespace {

class SoldierCounter : public test_support::DrawTest {
 protected:
  RefMember& a = host.add_member("A");
  RefMember& t = host.add_member("T");
  SoldierCounter() {
    host.face(a, t);
    t.normal_attack_skill = Value(1001);
  }
  std::string counter(RefMember& source) {
    Values v = host::Registry::global().call("SOLDIER_IS_CAN_COUNTER", {Value(&source), Value(&t)});
    auto one = [](const Value& x) { return x.is_nil() ? std::string("nothing") : to_json(x); };
    return one(v.at(0)) + "," + one(v.at(1));
  }
};

// The soldier rule reads no conditional counter: it neither grants nor replaces a result.
TEST_F(SoldierCounter, ConditionalCounterIsNotRead) {
  t.temp->set("buff_cond_counter"_k, J(R"({"7": {}})"));
  EXPECT_EQ(counter(a), "nothing,nothing");
  t.temp->set("buff_counter_attack"_k, J(R"({"counter_percent": 40})"));
  draws({{1, 100, 41}});
  EXPECT_EQ(counter(a), "nothing,false");
  draws({{1, 100, 40}});
  EXPECT_EQ(counter(a), "nothing,true");
}

TEST_F(SoldierCounter, RuneAndStatusCounters) {
  EXPECT_EQ(counter(a), "nothing,nothing");
  // pity counters though the normal attack is refused, and nothing is drawn
  t.stored->set("banned_skills"_k, J("[1001]"));
  t.temp->set("rune_counter_attack"_k, J(R"({"percent": 30, "must_hit_count": 5, "count": 5})"));
  EXPECT_EQ(counter(a), "true,nothing");
  // hitting itself: no rune counter, but buff_counter_damage still counters
  t.temp->set("buff_counter_damage"_k, J(R"({"x": 1})"));
  EXPECT_EQ(counter(t), "false,true");
  // a failed chance replaced by buff_counter_damage
  t.stored->remove("banned_skills"_k);
  t.temp->set("rune_counter_attack"_k, J(R"({"percent": 30})"));
  t.temp->set("buff_counter_attack"_k, J(R"({"counter_percent": 20})"));
  draws({{1, 100, 30}, {1, 100, 21}});
  EXPECT_EQ(counter(a), "true,true");
  // an immune attacker: the rune chance is drawn and then barred; the status chance is not drawn
  a.temp->set("buff_immune_counter"_k, J(R"({"5": 1})"));
  draws({{1, 100, 1}});
  EXPECT_EQ(counter(a), "false,false");
}

TEST_F(SoldierCounter, RunsOnTheSoldierServicesAlone) {
  soldier_services_only();
  t.temp->set("buff_counter_attack"_k, J(R"({"counter_percent": 100})"));
  draws({{1, 100, 100}});
  EXPECT_EQ(counter(a), "nothing,true");
  EXPECT_TRUE(host.host_calls.empty());
}

}  // namespace
