// Per-round status scripts 103, 169, 180 and 185, run by the reference host before the holder's action.
#include <string>
#include <vector>

#include "host/constants.h"
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// Checks per-round status scripts by their results and by the host calls they make. A test gives
// status 500 a script number and options, places an instance on member A, runs A's scripts once
// and compares the returned table field by field. Applied statuses are read back from the recorded
// host calls, and random picks come from scripted draws. HP amounts and limits are table rows;
// list, counting and refusal rules have their own tests. Since run() puts a fresh instance on A, a
// test that follows a counter across rounds configures once and then calls run_again().
constexpr int64 kStatus = 500;  // the status whose per-round script runs
// 601 and 602 get an effect_type in the fixture; 603 gets no status info at all, so it counts as
// neither a debuff nor a buff.
constexpr int64 kDebuff = 601, kBuff = 602, kNoConfig = 603;

// Both members start with 10000 of 10000 hp, so one percent is 100 and amounts can be read off the
// options: hp_per 5 gives 500.
class RoundScripts : public test_support::RulesTest {
 protected:
  RoundScripts() : a(host.add_member("A")), t(host.add_member("T")) {
    for (auto* m : {&a, &t}) {
      m->stored->set("hp"_k, Value(10000));
      m->stored->set("max_hp"_k, Value(10000));
    }
    host.face(a, t);
    host.set_status_info(kDebuff, J(R"({"effect_type": 2})"));
    host.set_status_info(kBuff, J(R"({"effect_type": 1})"));
  }

  // Gives status kStatus the per-round script and options, places the instance on A and runs
  // A's per-round scripts once: the result of that one status.
  Value run(int64 script, const char* options, const char* instance = R"({"id": 500})") {
    configure(script, options);
    a.buffs->set(kStatus, J(instance));
    return run_again();
  }
  // The info built here has no effect_type, which keeps status 500 itself out of both the buff and
  // the debuff count.
  void configure(int64 script, const char* options) {
    TableRef cfg = Table::make();
    cfg->set("round_script"_k, Value(script));
    cfg->set("round_script_arg"_k, J(options));
    host.set_status_info(kStatus, Value(cfg));
  }
  // Held statuses without a round_script add nothing to the list, so one result is expected even
  // while A holds 601, 602 or 603 too.
  Value run_again() {
    std::vector<Value> out = host.run_round_scripts(a);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Value() : out[0];
  }

  // The result holds exactly the fields of `expected`.
  void expect_result(const Value& got, const char* expected) {
    Value want = J(expected);
    ASSERT_TRUE(got.is_table()) << to_json(got);
    // Comparing the sizes catches extra fields, since the loop below visits only the wanted ones.
    // An expected {} therefore demands an empty table, and nil does not pass for it.
    EXPECT_EQ(sizeof_(got), sizeof_(want)) << to_json(got);
    want.table().each([&](const Value& k, const Value& v) { EXPECT_EQ(got.get(k), v) << to_json(got); });
  }

  // "member status source" of every apply_status the scripts asked for, in order.
  std::vector<std::string> applied() {
    std::vector<std::string> out;
    for (const Value& c : ops("apply_status")) {
      Value src = c.get("source"_k);
      out.push_back(c.get("member"_k).text() + " " + std::to_string(c.get("status"_k).raw_int()) + " " +
                    (src.is_text() ? src.text() : std::string("-")));
    }
    return out;
  }
  using S = std::vector<std::string>;

  reference::RefMember& a;
  reference::RefMember& t;
};

// ---- script 103: HP kinds -------------------------------------------------------------------

struct Case {
  const char* name;
  int64 hp;  // the holder's hp (max_hp 10000)
  const char* options;
  const char* instance;
  const char* result;
};

// Stacks count beyond the first: hp 100 with stacks 50 and n 4 gives 100 + 3 x 50 = 250. A max is
// per stack, 100 x 2 = 200, and when present it decides alone, although max_field would give 5 x
// 10 = 50. calc_by_hp_per takes the first threshold the hp percent reaches: 50 misses 70 but
// reaches 40 and costs 10 percent; with none reached, or its percent missing, the loss is 5
// percent. A dot of 0 has no stype, while hot_and_dot of 0 still has dot_value 1.
const Case kHpCases[] = {
    {"dot hp_per, no n", 10000, R"({"dot": {"hp_per": 5}})", R"({"id": 500})", R"({"value": 500, "stype": 11})"},
    // 500 + floor(10000 x 2 x 2 / 100)
    {"dot stacks_per", 10000, R"({"dot": {"hp_per": 5, "stacks_per": 2}})", R"({"id": 500, "n": 3})",
     R"({"value": 900, "stype": 11})"},
    {"dot stacks without n", 10000, R"({"dot": {"hp": 100, "stacks": 50}})", R"({"id": 500})",
     R"({"value": 100, "stype": 11})"},
    {"dot stacks n 4", 10000, R"({"dot": {"hp": 100, "stacks": 50}})", R"({"id": 500, "n": 4})",
     R"({"value": 250, "stype": 11})"},
    {"dot max per stack", 10000, R"({"dot": {"hp": 400, "max": 100}})", R"({"id": 500, "n": 2})",
     R"({"value": 200, "stype": 11})"},
    {"dot max_field rounded up", 10000, R"({"dot": {"hp": 400, "max_field": "cap", "max_coef": 1}})",
     R"({"id": 500, "cap": 123.4})", R"({"value": 124, "stype": 11})"},
    {"dot only max caps", 10000, R"({"dot": {"hp": 400, "max": 100, "max_field": "cap", "max_coef": 10}})",
     R"({"id": 500, "cap": 5})", R"({"value": 100, "stype": 11})"},
    {"dot max_field absent on instance", 10000, R"({"dot": {"hp": 400, "max_field": "cap", "max_coef": 1}})",
     R"({"id": 500})", R"({"value": 400, "stype": 11})"},
    // (10 + floor(205 x 50 / 100)) x 3
    {"dot calc_dot", 10000, R"({"dot": {"hp": 9999, "calc_dot": {"a": 10, "b": 50, "field": "atk"}}})",
     R"({"id": 500, "n": 3, "atk": 205})", R"({"value": 336, "stype": 11})"},
    {"hp per 80: first threshold", 8000, R"({"dot": {"calc_by_hp_per": [70, 40], "dot_cost_per": [5, 10]}})",
     R"({"id": 500, "n": 3})", R"({"value": 500, "stype": 11})"},
    {"hp per 50: second threshold", 5000, R"({"dot": {"calc_by_hp_per": [70, 40], "dot_cost_per": [5, 10]}})",
     R"({"id": 500})", R"({"value": 1000, "stype": 11})"},
    {"hp per 30: none reached", 3000, R"({"dot": {"calc_by_hp_per": [70, 40], "dot_cost_per": [5, 10]}})",
     R"({"id": 500})", R"({"value": 500, "stype": 11})"},
    {"hp per reached, percent missing", 5000, R"({"dot": {"calc_by_hp_per": [70, 40], "dot_cost_per": [5]}})",
     R"({"id": 500})", R"({"value": 500, "stype": 11})"},
    // two held statuses (this one and 602): floor((10000 x 2 / 100 x 2 + 5) x 2)
    {"dot all_buff_num", 10000, R"({"dot": {"calc_dot_by_buff": {"all_buff_num": 1, "a": 2, "b": 5}}})",
     R"({"id": 500, "n": 2})", R"({"value": 810, "stype": 11})"},
    {"round_dot_cost match", 10000,
     R"({"dot": {"hp": 50, "round_dot_cost": [{"round": 3, "value": 100}, {"round": 1, "value": 500}]}})",
     R"({"id": 500, "round": 1})", R"({"value": 500, "stype": 11})"},
    {"round_dot_cost no match keeps base", 10000,
     R"({"dot": {"hp": 50, "round_dot_cost": [{"round": 3, "value": 100}, {"round": 1, "value": 500}]}})",
     R"({"id": 500, "round": 2})", R"({"value": 50, "stype": 11})"},
    {"round_dot_cost no match, no base", 10000,
     R"({"dot": {"round_dot_cost": [{"round": 3, "value": 100}, {"round": 1, "value": 500}]}})",
     R"({"id": 500, "round": 2})", R"({})"},
    // s = 200 (last entry), floor(300 x 200 x 10 / 100)
    {"round_stacks_fields last entry", 10000,
     R"({"dot": {"round_stacks_fields": {"round": 2, "per_value": 10, "stacks_arg": [100, 150, 200], "field": "dmg"}}})",
     R"({"id": 500, "round": 2, "n": 5, "dmg": 300})", R"({"value": 6000, "stype": 11})"},
    {"round_stacks_fields entry n", 10000,
     R"({"dot": {"round_stacks_fields": {"round": 2, "per_value": 10, "stacks_arg": [100, 150, 200], "field": "dmg"}}})",
     R"({"id": 500, "round": 2, "n": 2, "dmg": 300})", R"({"value": 4500, "stype": 11})"},
    {"round_stacks_fields other round", 10000,
     R"({"dot": {"hp": 7, "round_stacks_fields": {"round": 2, "per_value": 10, "stacks_arg": [100], "field": "dmg"}}})",
     R"({"id": 500, "round": 3, "dmg": 300})", R"({"value": 7, "stype": 11})"},
    {"dot of 0", 10000, R"({"dot": {"hp_per": 0}})", R"({"id": 500})", R"({"value": 0})"},
    {"dot and hot: dot only", 10000, R"({"dot": {"hp": 30}, "hot": {"hp": 40}})", R"({"id": 500})",
     R"({"value": 30, "stype": 11})"},
    {"hot hp_per", 10000, R"({"hot": {"hp_per": 3}})", R"({"id": 500, "n": 4})", R"({"value": 300, "stype": 12})"},
    {"hot without amount", 10000, R"({"hot": {}})", R"({"id": 500})", R"({"stype": 12})"},
    {"hot calc_hot from instance", 10000, R"({"hot": {"calc_hot": {"a": 10, "b": 50, "field": "int"}}})",
     R"({"id": 500, "int": 101})", R"({"value": 60, "stype": 12})"},
    // L = 1000: floor(1000 x 10 / 100 + 5) = 105, capped
    {"hot calc_by_lost_hp capped", 9000, R"({"hot": {"calc_by_lost_hp": {"a": 10, "b": 5, "max": 100}}})",
     R"({"id": 500})", R"({"value": 100, "stype": 12})"},
    {"hot calc_by_lost_hp", 9000, R"({"hot": {"calc_by_lost_hp": {"a": 10, "b": 5}}})", R"({"id": 500})",
     R"({"value": 105, "stype": 12})"},
    {"suck now_hp_per at 0 hp", 0, R"({"suck_hp": {"now_hp_per": 10}})", R"({"id": 500})", R"({"stype": 13})"},
    {"suck now_hp_per", 5555, R"({"suck_hp": {"now_hp_per": 10}})", R"({"id": 500, "n": 3})",
     R"({"value": 555, "stype": 13})"},
    {"suck hp_per max", 10000, R"({"suck_hp": {"hp_per": 10, "max": 300}})", R"({"id": 500})",
     R"({"value": 300, "stype": 13})"},
    // ceil(1001 x 0.5) = 501, one stack whatever n
    {"suck max_field", 10000, R"({"suck_hp": {"hp_per": 10, "max_field": "f", "max_coef": 0.5}})",
     R"({"id": 500, "n": 3, "f": 1001})", R"({"value": 501, "stype": 13})"},
    {"hot_and_dot of 0", 10000, R"({"hot_and_dot": {"max_hp_per": 0}})", R"({"id": 500})",
     R"({"value": 0, "stype": 14, "hot_value": 0, "dot_value": 1})"},
    {"hot_and_dot", 10000, R"({"hot_and_dot": {"max_hp_per": 5}})", R"({"id": 500})",
     R"({"value": 0, "stype": 14, "hot_value": 500, "dot_value": 500})"},
    {"add_aggro alone", 10000, R"({"add_aggro": 7})", R"({"id": 500})", R"({"aggro": 7})"},
    {"aggro beside a dot", 10000, R"({"dot": {"hp": 30}, "add_aggro": 2, "cost_aggro": 3})", R"({"id": 500})",
     R"({"value": 30, "stype": 11, "aggro": 2, "cost_aggro": 3})"},
};

TEST_F(RoundScripts, Script103HpKinds) {
  for (const Case& c : kHpCases) {
    SCOPED_TRACE(c.name);
    a.stored->set("hp"_k, Value(c.hp));
    // A new table for each row leaves exactly two held statuses when the script runs, 602 from
    // here and 500 from run(); the all_buff_num row relies on that count.
    a.buffs = Table::make();
    hold(a, kBuff);  // a buff without a per-round script, counted by all_buff_num
    // Shows that the instance's own field wins in the calc_hot row: 10 + floor(101 x 50 / 100) =
    // 60, where this attribute would give 509.
    a.attrib->set("int"_k, Value(999));
    expect_result(run(103, c.options, c.instance), c.result);
  }
}

// The default instance has no int field, so the lookup goes on to A's attribute of that name.
TEST_F(RoundScripts, Script103CalcHotFallsBackToTheAttribute) {
  a.attrib->set("int"_k, Value(300));
  // 10 + floor(300 x 50 / 100)
  expect_result(run(103, R"({"hot": {"calc_hot": {"a": 10, "b": 50, "field": "int"}}})"),
                R"({"value": 160, "stype": 12})");
}

TEST_F(RoundScripts, Script103BuffAndDebuffCounts) {
  hold(a, kBuff);
  hold(a, kDebuff);
  // Neither count may include 603 or status 500 itself; each status counted by mistake would add
  // another 100 to the amounts below.
  hold(a, kNoConfig);
  // one debuff (601): floor(10000 x 1 / 100 x 1 + 0); one buff (602): the same plus 3
  expect_result(run(103, R"({"dot": {"calc_dot_by_buff": {"debuff_num": 1, "a": 1, "b": 0}}})"),
                R"({"value": 100, "stype": 11})");
  expect_result(run(103, R"({"dot": {"calc_dot_by_buff": {"buff_num": 1, "a": 1, "b": 3}}})"),
                R"({"value": 103, "stype": 11})");
}

// Collected damage replaces the base hp only when the instance's round equals the option's round.
// At 50 percent, 1001 gives floor(500.5) = 500; in round 2 the base 7 stays.
TEST_F(RoundScripts, Script103RoundEffect) {
  const char* opt =
      R"({"dot": {"hp": 7, "round_effect": {"round": 1, "temp_field": "buff_save_attack_damage", "per_value": 50}}})";
  expect_result(run(103, opt, R"({"id": 500, "round": 1})"), R"({"value": 7, "stype": 11})");  // nothing collected
  a.temp->set("buff_save_attack_damage"_k, J(R"({"damage": 1001})"));
  expect_result(run(103, opt, R"({"id": 500, "round": 1})"), R"({"value": 500, "stype": 11})");
  expect_result(run(103, opt, R"({"id": 500, "round": 2})"), R"({"value": 7, "stype": 11})");
  expect_result(run(103, R"({"dot": {"round_effect": {"temp_field": "buff_save_attack_damage"}}})"),
                R"({"value": 1001, "stype": 11})");  // both rounds absent, per_value 100
}

TEST_F(RoundScripts, Script103CalcByCostAggro) {
  const char* opt = R"({"dot": {"hp": 70, "calc_by_cost_aggro": {"damage_v": 2}}})";
  expect_result(run(103, opt), R"({"value": 70, "stype": 11})");
  a.temp->set("buff_when_cost_aggro"_k, J(R"({"600": {"value": 300}})"));
  expect_result(run(103, opt), R"({"value": 70, "stype": 11})");  // no entry for this status
  TableRef m = Table::make();
  m->set(kStatus, J(R"({"value": 300})"));
  a.temp->set("buff_when_cost_aggro"_k, Value(m));
  // floor(300 / 100 x 2 x 10000 / 100)
  expect_result(run(103, opt), R"({"value": 600, "stype": 11})");
}

// Each row lacks something its formula needs: hp_per beside stacks_per, b and field in calc_dot, a
// in calc_by_lost_hp, the named field on the instance, and an id in the second list entry.
TEST_F(RoundScripts, Script103InvalidConfigurationsAreRefused) {
  for (const char* opt : {R"({"dot": {"stacks_per": 2}})", R"({"dot": {"calc_dot": {"a": 1}}})",
                          R"({"hot": {"calc_by_lost_hp": {"b": 1}}})",
                          R"({"dot": {"round_stacks_fields": {"stacks_arg": [1], "field": "nothing"}}})",
                          R"({"target_status": [{"id": 602}, {"round": 1}]})"}) {
    SCOPED_TRACE(opt);
    EXPECT_THROW(run(103, opt), ConfigError);
  }
  // The last row begins with a valid entry for 602. That it was not applied either shows that the
  // whole list is checked before the first status is applied.
  EXPECT_TRUE(ops("apply_status").empty());
}

// ---- script 103 and 169: statuses -----------------------------------------------------------

TEST_F(RoundScripts, StatusListsFirstPresentOnly) {
  // Both scripts must treat the lists alike. The presence of target_status decides, not its
  // success: with T dead nothing is applied, although A could still take 603. The calls are
  // cleared before each part because applied() reads all that were recorded.
  for (int64 script : {103, 169}) {
    SCOPED_TRACE(script);
    host.host_calls.clear();
    run(script, R"({"self_status": [{"id": 601, "round": 2}, {"id": 602}, {"id": 603}]})");
    EXPECT_EQ(applied(), (S{"A 601 T", "A 602 A", "A 603 A"}));  // a debuff credited to the opponent

    host.host_calls.clear();
    run(script, R"({"target_status": [{"id": 601}, {"id": 602}], "self_status": [{"id": 603}]})");
    EXPECT_EQ(applied(), (S{"T 601 A", "T 602 A"}));

    host.host_calls.clear();
    t.is_dead = true;  // no fall back to self_status
    run(script, R"({"target_status": [{"id": 601}], "self_status": [{"id": 603}]})");
    EXPECT_TRUE(applied().empty());
    t.is_dead = false;

    host.host_calls.clear();
    a.is_dead = true;
    run(script, R"({"self_status": [{"id": 603}], "self_random_status": [{"id": 602}]})");
    EXPECT_TRUE(applied().empty());
    a.is_dead = false;

    host.host_calls.clear();
    // A draw is given as low end, high end and result. Here 1 to 3 spans the three entries and 2
    // picks the second, 601.
    draws({{1, 3, 2}});
    run(script, R"({"self_random_status": [{"id": 603}, {"id": 601}, {"id": 602}]})");
    all_draws_taken();
    EXPECT_EQ(applied(), (S{"A 601 T"}));

    host.host_calls.clear();
    run(script, R"({"self_random_status": []})");
    EXPECT_TRUE(applied().empty());
  }
}

TEST_F(RoundScripts, Script103EntryIsTheApplyRecord) {
  Value r = run(103, R"({"dot": {"hp": 10}, "target_status": [{"id": 602, "round": 3, "stacks": 2}]})");
  expect_result(r, R"({"value": 10, "stype": 11})");
  ASSERT_EQ(ops("apply_status").size(), 1u);
  EXPECT_EQ(ops("apply_status")[0].get("round"_k), Value(3));
  EXPECT_EQ(stacks(t, kBuff), 2);
}

// For script 103 is_fighter gates damage, aggro and statuses together, and the result is an empty
// table rather than nil.
TEST_F(RoundScripts, Script103NotAFighter) {
  a.is_fighter = false;
  expect_result(run(103, R"({"dot": {"hp": 10}, "add_aggro": 3, "self_status": [{"id": 602}]})"), R"({})");
  EXPECT_TRUE(ops("apply_status").empty());
}

// ---- script 169 -------------------------------------------------------------------------------

TEST_F(RoundScripts, Script169CountedActions) {
  configure(169, R"({"calc_effect_round": {"base": 2, "circle": 3}, "target_status": [{"id": 602}]})");
  // The instance is placed once, because the counter n1 lives on it and run() would start it
  // again.
  a.buffs->set(kStatus, J(R"({"id": 500})"));
  std::vector<size_t> after;
  for (int i = 0; i < 8; ++i) {
    expect_result(run_again(), R"({})");
    after.push_back(ops("apply_status").size());
  }
  // A call acts when n1 is past base by one or more whole circles: 2 + 3 = 5 and 2 + 6 = 8. Call
  // 2, where the distance is 0, does not act. The vector holds running totals, so each step up
  // marks an acting call.
  EXPECT_EQ(after, (std::vector<size_t>{0, 0, 0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(a.buffs->get(kStatus).get("n1"_k), Value(8));
}

// The count goes from 4 to 5 with no list to apply, and to 6 while A is dead, so neither holds the
// rhythm back.
TEST_F(RoundScripts, Script169CountAdvancesWithNothingToAdd) {
  expect_result(run(169, R"({"calc_effect_round": {}})", R"({"id": 500, "n1": 4})"), R"({})");
  EXPECT_EQ(a.buffs->get(kStatus).get("n1"_k), Value(5));
  a.is_dead = true;
  run_again();
  EXPECT_EQ(a.buffs->get(kStatus).get("n1"_k), Value(6));
  EXPECT_TRUE(ops("apply_status").empty());
}

// With circle 0 no call is ever due, yet four calls still leave n1 at 4.
TEST_F(RoundScripts, Script169CircleZeroNeverActs) {
  configure(169, R"({"calc_effect_round": {"circle": 0}, "self_status": [{"id": 602}]})");
  a.buffs->set(kStatus, J(R"({"id": 500})"));
  for (int i = 0; i < 4; ++i) run_again();
  EXPECT_TRUE(ops("apply_status").empty());
  EXPECT_EQ(a.buffs->get(kStatus).get("n1"_k), Value(4));
}

// Without calc_effect_round there is no counter: n1 stays nil and each call applies the list.
// Unlike script 103, this one also serves a member that is not a fighter.
TEST_F(RoundScripts, Script169WithoutCountActsEveryCallAndIgnoresIsFighter) {
  a.is_fighter = false;
  configure(169, R"({"self_status": [{"id": 602}]})");
  a.buffs->set(kStatus, J(R"({"id": 500})"));
  run_again();
  run_again();
  EXPECT_EQ(applied(), (S{"A 602 A", "A 602 A"}));
  EXPECT_TRUE(a.buffs->get(kStatus).get("n1"_k).is_nil());
}

// The member's rarity comes from the class set for its class_id, and only entries of that rarity
// are used. Class 77 has rare 3, so the entry for rare 4 is skipped; the last entry matches, but
// its empty list causes no draw.
TEST_F(RoundScripts, Script169RareStatuses) {
  a.stored->set("class_id"_k, Value(77));
  host.set_class(Value(77), J(R"({"rare": 3})"));
  const char* opt = R"({"self_rare_status": [
      {"rare": 3, "statu_list": [602, 603], "round": 2, "stacks": 1},
      {"rare": 3, "every_round": 2, "statu_list": [601], "round": 1, "stacks": 2},
      {"rare": 4, "statu_list": [602], "round": 1},
      {"rare": 3, "statu_list": []}]})";
  a.round = Value(2);  // even: both entries of rarity 3 fire
  // Each firing entry draws once over its own statu_list: 2 of 2 picks 603, and a list with a
  // single status still takes a draw, 1 to 1.
  draws({{1, 2, 2}, {1, 1, 1}});
  run(169, opt);
  all_draws_taken();
  EXPECT_EQ(applied(), (S{"A 603 A", "A 601 T"}));
  auto calls = ops("apply_status");
  EXPECT_EQ(calls[0].get("round"_k), Value(2));
  EXPECT_EQ(calls[0].get("stacks"_k), Value(1));
  EXPECT_EQ(calls[1].get("round"_k), Value(1));
  EXPECT_EQ(calls[1].get("stacks"_k), Value(2));

  host.host_calls.clear();
  a.round = Value(3);  // odd: only the first
  draws({{1, 2, 1}});
  run_again();
  all_draws_taken();
  EXPECT_EQ(applied(), (S{"A 602 A"}));

  host.host_calls.clear();
  a.round = Value();  // counts as 1
  draws({{1, 2, 1}});
  run_again();
  all_draws_taken();
  EXPECT_EQ(applied(), (S{"A 602 A"}));
}

TEST_F(RoundScripts, Script169RarityByStoredIdAndOtherListsFirst) {
  // With no class_id stored, the member's id is the key to its class.
  a.stored->set("id"_k, Value(88));
  host.set_class(Value(88), J(R"({"rare": 5})"));
  draws({{1, 1, 1}});
  run(169, R"({"self_rare_status": [{"rare": 5, "statu_list": [602]}]})");
  all_draws_taken();
  EXPECT_EQ(applied(), (S{"A 602 A"}));

  host.host_calls.clear();
  // No draw is scripted here: with self_status present, the rare list is not used.
  run(169, R"({"self_status": [{"id": 603}], "self_rare_status": [{"rare": 5, "statu_list": [602]}]})");
  EXPECT_EQ(applied(), (S{"A 603 A"}));
}

// ---- script 180 -------------------------------------------------------------------------------

struct CostCase {
  const char* name;
  int64 aggro, max_hp;
  const char* options;
  const char* instance;
  const char* result;
};

const CostCase kCostCases[] = {
    {"aggro equals stacks", 3, 10000, R"({"cost_max_hp_per": 5})", R"({"id": 500, "n": 3})", R"({})"},
    {"aggro below stacks", 2, 10000, R"({"cost_max_hp_per": 5})", R"({"id": 500, "n": 3})",
     R"({"value": 500, "stype": 11})"},
    {"cut to 10000", 0, 1000000, R"({"cost_max_hp_per": 5})", R"({"id": 500, "n": 1})",
     R"({"value": 10000, "stype": 11})"},
    {"cut to max", 0, 1000000, R"({"cost_max_hp_per": 5, "max": 500})", R"({"id": 500, "n": 1})",
     R"({"value": 500, "stype": 11})"},
    {"10000 under a larger max", 0, 1000000, R"({"cost_max_hp_per": 5, "max": 20000})", R"({"id": 500, "n": 1})",
     R"({"value": 10000, "stype": 11})"},
    {"a loss of 0", 0, 10, R"({"cost_max_hp_per": 5})", R"({"id": 500, "n": 1})", R"({"value": 0, "stype": 11})"},
    {"no n", 0, 10000, R"({"cost_max_hp_per": 5})", R"({"id": 500})", R"({})"},
};

TEST_F(RoundScripts, Script180) {
  for (const CostCase& c : kCostCases) {
    SCOPED_TRACE(c.name);
    a.stored->set("aggro"_k, Value(c.aggro));
    a.stored->set("max_hp"_k, Value(c.max_hp));
    expect_result(run(180, c.options, c.instance), c.result);
  }
  EXPECT_TRUE(host.traces.empty());
}

// A missing cost_max_hp_per is reported, not thrown: one trace line and a nil result, which
// differs from the empty table that means there was nothing to do.
TEST_F(RoundScripts, Script180WithoutPercent) {
  EXPECT_TRUE(run(180, R"({"max": 5})", R"({"id": 500, "n": 3})").is_nil());
  ASSERT_EQ(host.traces.size(), 1u);
  EXPECT_NE(host.traces[0].find("buff脚本180的参数错误"), std::string::npos);

  a.is_fighter = false;  // the gate comes first: no check, no line
  expect_result(run(180, R"({"max": 5})", R"({"id": 500, "n": 3})"), R"({})");
  EXPECT_EQ(host.traces.size(), 1u);
}

// ---- script 185 -------------------------------------------------------------------------------

TEST_F(RoundScripts, Script185) {
  // 905 makes the rounding visible. 3 percent is 27.15, a cure of 27; minus 3 percent is -27.15,
  // rounded down to -28 and reported as a loss of 28. final_aggro is given only while the
  // instance's round is 1, not in round 2 or without a round.
  a.stored->set("max_hp"_k, Value(905));
  expect_result(run(185, R"({"cure_hp_per": 3})"), R"({"value": 27, "stype": 12})");
  expect_result(run(185, R"({"cure_hp_per": -3})"), R"({"value": 28, "stype": 11})");
  expect_result(run(185, R"({"cure_hp_per": 0})"), R"({})");
  expect_result(run(185, R"({"final_aggro": 30})", R"({"id": 500, "round": 1})"), R"({"aggro": 30})");
  expect_result(run(185, R"({"final_aggro": 30})", R"({"id": 500, "round": 2})"), R"({})");
  expect_result(run(185, R"({"final_aggro": 30})", R"({"id": 500})"), R"({})");
  a.is_fighter = false;  // no gate
  expect_result(run(185, R"({"cure_hp_per": 3, "final_aggro": 30})", R"({"id": 500, "round": 1})"),
                R"({"value": 27, "stype": 12, "aggro": 30})");
}

}  // namespace

namespace {

TEST_F(RoundScripts, WithoutOptions) {
  for (int64 script : {103, 169, 185}) {
    SCOPED_TRACE(script);
    // Unlike configure(), this info has no round_script_arg at all. These three scripts take that
    // as nothing to do, even with n and round on the instance.
    host.set_status_info(kStatus, J(("{\"round_script\": " + std::to_string(script) + "}").c_str()));
    a.buffs->set(kStatus, J(R"({"id": 500, "n": 2, "round": 1})"));
    expect_result(run_again(), R"({})");
  }
  // For script 180 missing options end like a missing percent. The single trace also shows that
  // the three scripts before it logged nothing.
  host.set_status_info(kStatus, J(R"({"round_script": 180})"));
  EXPECT_TRUE(run_again().is_nil());
  EXPECT_EQ(host.traces.size(), 1u);
  EXPECT_TRUE(host.host_calls.size() == 1u);  // the trace line alone
}

}  // namespace

namespace {

TEST_F(RoundScripts, Script169RefusesABadListBeforeCounting) {
  for (const char* opt : {R"({"calc_effect_round": {}, "self_status": [{"id": 602}, {"round": 1}]})",
                          R"({"calc_effect_round": {}, "self_rare_status": [{"rare": 1, "statu_list": [602, "x"]}]})",
                          R"({"calc_effect_round": {}, "self_rare_status": 5})"}) {
    SCOPED_TRACE(opt);
    EXPECT_THROW(run(169, opt, R"({"id": 500, "n1": 2})"), ConfigError);
    // The count stays at the 2 the instance came with. If the lists were checked after counting, a
    // refused call would leave 3 here and shift the rhythm.
    EXPECT_EQ(a.buffs->get(kStatus).get("n1"_k), Value(2));
  }
  EXPECT_TRUE(ops("apply_status").empty());
}

}  // namespace
