// Generic status options of soldier battles: the pity-counted damage cut and the action-bar value.
#include "support/scripted_draws.h"

using namespace host;
using host::reference::RefMember;
using test_support::J;

namespace {

class SoldierGenericFields : public test_support::RulesTest {
 protected:
  RefMember& m = host.add_member("M");
  void use(int64 id, const Value& script_arg) {
    call("SOLDIER_BUFF_PUBLIC_USE_EFFECT", {&m, id, script_arg, J(R"({"id": 1})")});
  }
  void cancel(int64 id, const Value& script_arg) {
    call("SOLDIER_BUFF_PUBLIC_EFFECT_CANCEL", {&m, id, script_arg, J(R"({"id": 1})")});
  }
  Value temp(const char* key) { return m.temp->get(Key(key)); }
};

const char* kCut = R"({"probability_del_damage": {"percent": 30, "del_per": 50, "must_hit_count": 3}})";

TEST_F(SoldierGenericFields, EachStatusKeepsItsOwnCopy) {
  Value one = J(kCut), two = J(R"({"probability_del_damage": {"percent": 10, "del_per": 20}})");
  use(7, one);
  use(8, two);
  EXPECT_VALUE(temp("buff_probability_del_damage"),
               R"({"7": {"percent": 30, "del_per": 50, "must_hit_count": 3}, "8": {"percent": 10, "del_per": 20}})");
  // the reader's count lives in the copy, never in the configuration
  temp("buff_probability_del_damage").get(int64(7)).table().set("count"_k, Value(2));
  EXPECT_TRUE(one.get("probability_del_damage"_k).get("count"_k).is_nil());
  cancel(8, two);
  EXPECT_VALUE(temp("buff_probability_del_damage"),
               R"({"7": {"percent": 30, "del_per": 50, "must_hit_count": 3, "count": 2}})");
  // applied again: a fresh copy, the pity count starts over
  use(7, one);
  EXPECT_VALUE(temp("buff_probability_del_damage"), R"({"7": {"percent": 30, "del_per": 50, "must_hit_count": 3}})");
  // the last entry goes with its key
  cancel(7, one);
  EXPECT_FALSE(m.temp->has("buff_probability_del_damage"_k));
  cancel(7, one);
  EXPECT_FALSE(m.temp->has("buff_probability_del_damage"_k));
}

TEST_F(SoldierGenericFields, ActionBarValueIsTheConfiguredValueItself) {
  Value arg = J(R"({"cost_len_per": {"per": 20}, "probability_del_damage": {"percent": 0, "del_per": 10}})");
  use(9, arg);
  EXPECT_TRUE(temp("buff_cost_len_per").get(int64(9)).same(arg.get("cost_len_per"_k)));
  EXPECT_VALUE(temp("buff_probability_del_damage"), R"({"9": {"percent": 0, "del_per": 10}})");
  // 0 counts as set
  use(10, J(R"({"cost_len_per": 0})"));
  EXPECT_VALUE(temp("buff_cost_len_per"), R"({"9": {"per": 20}, "10": 0})");
  cancel(9, arg);
  EXPECT_VALUE(temp("buff_cost_len_per"), R"({"10": 0})");
  EXPECT_FALSE(m.temp->has("buff_probability_del_damage"_k));
  cancel(10, J(R"({"cost_len_per": 0})"));
  EXPECT_FALSE(m.temp->has("buff_cost_len_per"_k));
}

// The ordinary battle's options mean nothing here, and the cancel runs no clear action.
TEST_F(SoldierGenericFields, OnlyItsTwoOptions) {
  RefMember& o = host.add_member("O");
  host.face(m, o);
  host.set_status_info(31, J("{}"));
  o.buffs->set(31, J(R"({"id": 31})"));
  Value arg = J(R"({"inherit_buff": {"id": 5}, "when_self_clear": {"clear_target_status": [31]},
                    "aggro_add_per": 10, "sp_skill_ban": 1})");
  use(11, arg);
  for (const char* key : {"buff_inherit_list", "buff_when_self_clear", "buff_aggro_add_per", "buff_sp_skill_ban",
                          "buff_probability_del_damage", "buff_cost_len_per"})
    EXPECT_FALSE(m.temp->has(Key(key))) << key;
  m.temp->set("buff_when_self_clear"_k, J(R"({"11": {"clear_target_status": [31]}})"));
  cancel(11, arg);
  EXPECT_VALUE(temp("buff_when_self_clear"), R"({"11": {"clear_target_status": [31]}})");
  EXPECT_TRUE(host.host_calls.empty());
}

// The cancel goes by what the ending status names, not by what is stored.
TEST_F(SoldierGenericFields, CancelGoesByTheConfiguration) {
  use(12, J(kCut));
  cancel(12, J(R"({"cost_len_per": 5})"));
  EXPECT_TRUE(temp("buff_probability_del_damage").get(int64(12)));
  EXPECT_FALSE(m.temp->has("buff_cost_len_per"_k));
}

TEST_F(SoldierGenericFields, RunsOnTheSoldierServicesAlone) {
  soldier_services_only();
  use(13, J(kCut));
  EXPECT_VALUE(temp("buff_probability_del_damage"), R"({"13": {"percent": 30, "del_per": 50, "must_hit_count": 3}})");
  cancel(13, J(kCut));
  EXPECT_FALSE(m.temp->has("buff_probability_del_damage"_k));
}

}  // namespace
