// What every status script shares: the counter chance worked out from an attribute, and a held
// value that is not a map under a key the scripts keep as a status-keyed map.
#include <string>
#include <vector>

#include "support/status_scripts.h"

namespace {

using host::Value;
using test_support::J;

using StatusRowsTest = test_support::StatusScriptTest;

// The three scripts that work a counter chance out give the same record for the same formula.
TEST_F(StatusRowsTest, CounterChanceIsTheSameInEveryScript) {
  struct Script {
    host::int64 apply;
    const char* key;
  };
  const Script scripts[] = {{129, "buff_counter_attack"}, {139, "buff_counter_damage"}, {209, "buff_counter_attack"}};
  struct Case {
    const char* calc;
    const char* stored;
    const char* line;  // nullptr: no log line
  };
  const Case cases[] = {
      // 10 + floor(7 x 1.5) = 10 + 10
      {R"({"field": "luck", "a": 10, "b": 1.5})", R"({"counter_percent": 20})", "buff：2001的反击概率为20"},
      // no such attribute on the holder: 10 + floor(0 x 2)
      {R"({"field": "nosuch", "a": 10, "b": 2})", R"({"counter_percent": 10})", "buff：2001的反击概率为10"},
      // a false field is no field
      {R"({"field": "luck", "a": false, "b": 2})", "{}", nullptr},
      {R"({"field": "luck", "a": 10})", "{}", nullptr},
  };
  a.attrib->set("luck"_k, Value(7));
  for (const Script& sc : scripts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(sc.apply) + " " + c.calc);
      a.temp = host::Table::make();
      host.traces.clear();
      Value calc = J(c.calc);
      Value arg = J("{}");
      arg.table().set("calc_counter_percent"_k, calc);
      status(2001, sc.apply, host::to_json(arg).c_str());
      run(sc.apply, a, 2001);
      EXPECT_EQ(js(temp(a, sc.key)), js(J(c.stored)));
      ASSERT_EQ(host.traces.size(), c.line ? 1u : 0u);
      if (c.line) {
        EXPECT_EQ(host.traces[0], c.line);
      }
    }
  }
}

// An attribute that is there but not a number is a configuration error in every script, and nothing is stored.
TEST_F(StatusRowsTest, CounterOnATextAttributeIsAConfigError) {
  a.attrib->set("luck"_k, Value("high"));
  for (host::int64 apply : {129, 139, 209}) {
    SCOPED_TRACE(apply);
    status(2001, apply,
           R"({"calc_counter_percent": {"field": "luck", "a": 10, "b": 2}, "when_be_hit": {"status": []}})");
    EXPECT_THROW(run(apply, a, 2001), host::ConfigError);
    EXPECT_EQ(left(a), "{}");
  }
}

// Storing over a held value that is not a map would lose what its writer keeps there: every row
// that keeps a status-keyed map refuses it, before the script stores anything.
TEST_F(StatusRowsTest, HeldValueThatIsNotAMapIsRefused) {
  struct Case {
    host::int64 apply;
    const char* script_arg;
    const char* key;  // the map key that holds a number
  };
  const Case cases[] = {
      {110, R"({"statu_id": 77})", "buff_fire_up"},
      {131, R"({"id": 9})", "buff_inherit_list"},
      {161, R"({"reduce_per": 10, "inherit_buff": {"id": 9}})", "buff_inherit_list"},
      {163, R"({"clear_status_aggro_more": 50})", "buff_clear_status_aggro_more"},
      {172, R"({"x": 1})", "be_hit_clear_buff"},
      {183, R"({"skill_list": [1], "value": 5, "allow_sp_skill_list": [2], "inherit_buff": {"id": 9}})",
       "buff_inherit_list"},
      {205, R"({"clear_debuff_num": 1, "inherit_buff": {"id": 9}})", "buff_inherit_list"},
      {209, R"({"when_be_hit": {"status": []}, "counter_percent": 30})", "buff_when_be_hit_add_debuff"},
      {217, R"({"sp_skill_ban_cond": {}, "target_new_member": {}})", "buff_target_new_member"},
      {235, R"({"when_target_dead": {}, "when_self_dead": {}})", "buff_when_self_dead"},
      {241, R"({"aggro_add_per": 5, "damage_up_cnt": {"cnt": 1}})", "buff_damage_up_cnt"},
      {246, R"({"x": 1})", "be_hit_clear_buff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apply);
    a.temp = host::Table::make();
    a.temp->set(host::Key(c.key), Value(5));
    status(2001, c.apply, c.script_arg);
    EXPECT_THROW(run(c.apply, a, 2001), host::ConfigError);
    std::string held = std::string(R"({")") + c.key + R"(": 5})";
    EXPECT_EQ(left(a), js(J(held.c_str())));
  }
}

// A cancel over such a value leaves it alone, as it leaves an absent key alone.
TEST_F(StatusRowsTest, CancelLeavesAHeldValueThatIsNotAMapAlone) {
  for (host::int64 cancel : {111, 242}) {
    SCOPED_TRACE(cancel);
    a.temp = host::Table::make();
    a.temp->set("buff_fire_up"_k, Value(5));
    a.temp->set("buff_damage_up_cnt"_k, Value(5));
    status(2001, cancel - 1, R"({"damage_up_cnt": {"cnt": 1}})");
    run(cancel, a, 2001);
    EXPECT_EQ(left(a), js(J(R"({"buff_fire_up": 5, "buff_damage_up_cnt": 5})")));
  }
}

}  // namespace
