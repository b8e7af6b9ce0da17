// Generic status options on the holder: apply and cancel through the status service, which runs
// the two test scripts below re-entrantly, and direct calls for the row table.
#include "formula/generic_fields.h"

#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using host::Key;
using host::Member;
using host::Table;
using host::Value;
using host::reference::RefMember;
using test_support::J;

constexpr host::int64 kApplyScript = 7241;
constexpr host::int64 kCancelScript = 7242;

// The status apply and cancel scripts as the real ones work: only for fighters, the id and the
// options taken from buff_script_arg.
void apply_script(Member* holder, const Value& buff_script_arg) {
  if (!holder->is_fighter) return;
  host::call("BUFF_PUBLIC_USE_EFFECT",
             {Value(holder), buff_script_arg.get("id"_k), buff_script_arg.get("script_arg"_k), buff_script_arg});
}
void cancel_script(Member* holder, const Value& buff_script_arg) {
  if (!holder->is_fighter) return;
  host::call("BUFF_PUBLIC_EFFECT_CANCEL",
             {Value(holder), buff_script_arg.get("id"_k), buff_script_arg.get("script_arg"_k), buff_script_arg});
}

std::string js(const Value& v) { return host::to_json(v); }

class GenericFieldsTest : public test_support::RulesTest {
 protected:
  GenericFieldsTest() : a(host.add_member("a")), b(host.add_member("b")) {
    host::Registrar r;
    r.script<&apply_script>(kApplyScript);
    r.script<&cancel_script>(kCancelScript);
    host::Registry::global().publish("test_generic_field_scripts", r);
    host.face(a, b);
    host.battle().round = 5;
  }

  // A status whose apply and cancel scripts register its generic options.
  void status(host::int64 id, const char* script_arg) {
    Value cfg = J(R"({"effect_type": 1, "apply_script": 7241, "cancel_script": 7242})");
    cfg.table().set("script_arg"_k, J(script_arg));
    host.set_status_info(id, cfg);
  }
  Value config_arg(host::int64 id) { return host.status().get_status_info(id).get("script_arg"_k); }
  void apply(RefMember& m, host::int64 id) { host.status().apply_status(&m, id, J(R"({"round": 3})"), nullptr); }
  void clear(RefMember& m, host::int64 id) { host.status().clear_status(&m, id); }
  Value temp(RefMember& m, const char* key) { return m.temp->get(Key(key)); }
  // The holder's temporary values but the one the host always places.
  std::string left(RefMember& m) {
    auto t = host::dup(Value(m.temp));
    t->remove("skill_passive_info"_k);
    return js(Value(t));
  }
  std::vector<std::string> calls_of(const char* op) {
    std::vector<std::string> out;
    for (const Value& c : host.host_calls)
      if (c.get("op"_k) == Value(op)) out.push_back(js(c));
    return out;
  }

  RefMember& a;
  RefMember& b;
};

// Map entries of two statuses stay apart; single values belong to the last apply and go with the
// first cancel of either status.
TEST_F(GenericFieldsTest, TwoStatusesSharingKeys) {
  status(2001, R"({"damage_up_cnt": {"cnt": 3, "value": 10},
                   "recv_damage_shield": {"recv_per": 50, "recv_max": 100},
                   "aggro_add_per": 0, "miss_counter_skill": 0})");
  status(2002, R"({"damage_up_cnt": {"cnt": 5, "value": 20},
                   "recv_damage_shield": {"recv_per": 30, "recv_max": 200}, "aggro_add_per": 15})");

  apply(a, 2001);
  EXPECT_EQ(js(temp(a, "buff_damage_up_cnt")), js(J(R"({"2001": {"cnt": 3, "value": 10}})")));
  EXPECT_EQ(js(temp(a, "buff_recv_damage_shield")), js(J(R"({"recv_per": 50, "recv_max": 100, "statu_id": 2001})")));
  EXPECT_EQ(js(temp(a, "buff_aggro_add_per")), "0");
  EXPECT_EQ(js(temp(a, "buff_miss_counter_skill")), "1");

  apply(a, 2002);
  EXPECT_EQ(js(temp(a, "buff_damage_up_cnt")),
            js(J(R"({"2001": {"cnt": 3, "value": 10}, "2002": {"cnt": 5, "value": 20}})")));
  EXPECT_EQ(js(temp(a, "buff_recv_damage_shield")), js(J(R"({"recv_per": 30, "recv_max": 200, "statu_id": 2002})")));
  EXPECT_EQ(js(temp(a, "buff_aggro_add_per")), "15");
  EXPECT_EQ(js(temp(a, "buff_miss_counter_skill")), "1");

  clear(a, 2001);
  EXPECT_EQ(js(temp(a, "buff_damage_up_cnt")), js(J(R"({"2002": {"cnt": 5, "value": 20}})")));
  EXPECT_TRUE(temp(a, "buff_recv_damage_shield").is_nil());  // 2002 still holds, the shield is gone
  EXPECT_TRUE(temp(a, "buff_aggro_add_per").is_nil());
  EXPECT_TRUE(temp(a, "buff_miss_counter_skill").is_nil());

  clear(a, 2002);
  EXPECT_EQ(left(a), "{}");
}

// Every row: its key, its shape and what it stores; the cancel leaves no key behind.
TEST_F(GenericFieldsTest, EveryOptionRegisteredAndRemoved) {
  enum Stored { copy, option, one, copy_id };
  struct Row {
    const char* option;
    const char* key;
    bool map;
    Stored stored;
  };
  const Row rows[] = {
      {"when_recv_sp_damage", "buff_when_recv_sp_damage", true, copy},
      {"when_self_clear", "buff_when_self_clear", true, copy},
      {"atk_matk_mf_recv_damage", "atk_matk_mf_recv_damage", false, copy},
      {"recv_damage_shield", "buff_recv_damage_shield", false, copy_id},
      {"miss_counter_skill", "buff_miss_counter_skill", false, one},
      {"once_damage_spill_cure", "buff_once_damage_spill_cure", false, copy},
      {"normal_skill_hit_collect", "buff_normal_skill_hit_collect", false, copy},
      {"calc_extra_damage_once", "buff_calc_extra_damage_once", false, option},
      {"clear_buff_cond", "buff_clear_buff_cond", false, option},
      {"sp_skill_ban", "buff_sp_skill_ban", true, option},
      {"sp_skill_ban_cond", "buff_sp_skill_ban_cond", true, copy},
      {"reduce_damage_by_aggro", "buff_reduce_damage_by_aggro", false, option},
      {"aggro_add_per", "buff_aggro_add_per", false, option},
      {"change_status_by_hp_per", "buff_change_status_by_hp_per", true, copy},
      {"when_be_hit_self", "buff_when_be_hit_self", true, copy},
      {"when_be_hit_miss", "buff_when_be_hit_miss", true, option},
      {"inherit_buff", "buff_inherit_list", true, copy},
      {"when_use_sp", "buff_when_use_sp", true, copy},
      {"when_skill_hit", "buff_when_skill_hit", true, option},
      {"hit_and_be_hit_cost_stacks", "buff_hit_and_be_hit_cost_stacks", true, option},
      {"immune_debuff", "buff_immune_debuff", true, copy},
      {"immune_buff_type", "buff_immune_buff_type", true, copy},
      {"cond_attribs", "buff_cond_attribs", true, copy},
      {"damage_up_cnt", "buff_damage_up_cnt", true, copy},
      {"recv_damage_up_cnt", "buff_recv_damage_up_cnt", true, copy},
      {"when_tar_use_sp", "buff_when_tar_use_sp", true, copy},
      {"when_cost_aggro", "buff_when_cost_aggro", true, copy},
      {"resist_debuff", "buff_resist_debuff", true, copy},
      {"resist_buff", "buff_resist_buff", true, copy},
      {"tar_dead_not_clear_len", "buff_tar_dead_not_clear_len", true, option},
      {"cond_counter", "buff_cond_counter", true, option},
      {"recv_damage_up_cond", "buff_recv_damage_up_cond", true, option},
      {"tar_action_cond", "buff_tar_action_cond", true, option},
      {"collect_tar_move", "buff_collect_tar_move", true, copy},
  };
  ASSERT_EQ(std::size(rows), 34u);
  auto arg = Table::make();
  for (std::size_t i = 0; i < std::size(rows); ++i)
    arg->set(Key(rows[i].option), Value(Table::record({{"no"_k, Value(int64_t(i + 1))}})));
  const std::string before = js(Value(arg));

  formula::BUFF_PUBLIC_USE_EFFECT(&a, 3001, Value(arg), Value());
  EXPECT_EQ(a.temp->size(), 35u);  // with skill_passive_info
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.option);
    Value configured = arg->get(Key(row.option));
    Value held = temp(a, row.key);
    Value stored = row.map ? held.get(int64_t(3001)) : held;
    if (row.map) {
      EXPECT_EQ(held.table().size(), 1u);
    }
    switch (row.stored) {
      case copy:
        EXPECT_FALSE(stored.same(configured));
        EXPECT_EQ(js(stored), js(configured));
        break;
      case option:
        EXPECT_TRUE(stored.same(configured));
        break;
      case one:
        EXPECT_EQ(js(stored), "1");
        break;
      case copy_id:
        EXPECT_FALSE(stored.same(configured));
        EXPECT_EQ(js(stored), js(J((R"({"no": )" + std::to_string(i + 1) + R"(, "statu_id": 3001})").c_str())));
        break;
    }
  }

  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 3001, Value(arg), Value());
  EXPECT_EQ(left(a), "{}");
  EXPECT_EQ(js(Value(arg)), before);
  EXPECT_TRUE(host.host_calls.empty());
}

// Counters kept in the holder's copy never reach the configuration; the next apply starts afresh.
TEST_F(GenericFieldsTest, CountersStayInTheStoredCopy) {
  status(2101, R"({"damage_up_cnt": {"cnt": 3, "value": 10, "skill_type": [1, 2]},
                   "recv_damage_shield": {"recv_per": 50, "recv_max": 100}})");
  const std::string configured = js(config_arg(2101));
  apply(a, 2101);
  temp(a, "buff_damage_up_cnt").get(int64_t(2101)).table().set("cnt"_k, 1);
  temp(a, "buff_recv_damage_shield").table().set("recv_max"_k, 40);
  EXPECT_EQ(js(config_arg(2101)), configured);

  clear(a, 2101);
  apply(a, 2101);
  EXPECT_EQ(js(temp(a, "buff_damage_up_cnt")), js(J(R"({"2101": {"cnt": 3, "value": 10, "skill_type": [1, 2]}})")));
  EXPECT_EQ(js(temp(a, "buff_recv_damage_shield")), js(J(R"({"recv_per": 50, "recv_max": 100, "statu_id": 2101})")));
  EXPECT_EQ(js(config_arg(2101)), configured);
}

// when_cost_aggro with is_inherit: 40 collected, cancelled in round 5, applied again.
TEST_F(GenericFieldsTest, CostAggroCarriedOnlyWithinTheRound) {
  struct Case {
    const char* name;
    int reapply_round;
    const char* entry;  // the new entry after the re-apply
    const char* saved;  // what its own cancel saves
  };
  const Case cases[] = {
      {"same round", 5, R"({"collect": 1, "is_inherit": 1, "value": 40})", R"({"2201": {"value": 40, "round": 5}})"},
      {"later round", 6, R"({"collect": 1, "is_inherit": 1})", "null"},
  };
  status(2201, R"({"when_cost_aggro": {"collect": 1, "is_inherit": 1}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.battle().round = 5;
    apply(a, 2201);
    temp(a, "buff_when_cost_aggro").get(int64_t(2201)).table().set("value"_k, 40);
    clear(a, 2201);
    EXPECT_TRUE(temp(a, "buff_when_cost_aggro").is_nil());
    EXPECT_EQ(js(temp(a, "buff_when_cost_aggro_internal")), js(J(R"({"2201": {"value": 40, "round": 5}})")));

    host.battle().round = c.reapply_round;
    apply(a, 2201);
    EXPECT_EQ(js(temp(a, "buff_when_cost_aggro")), js(J((std::string(R"({"2201": )") + c.entry + "}").c_str())));
    EXPECT_TRUE(temp(a, "buff_when_cost_aggro_internal").is_nil());
    EXPECT_EQ(js(config_arg(2201)), js(J(R"({"when_cost_aggro": {"collect": 1, "is_inherit": 1}})")));
    clear(a, 2201);
    EXPECT_EQ(js(temp(a, "buff_when_cost_aggro_internal")), js(J(c.saved)));
    a.temp->remove("buff_when_cost_aggro_internal"_k);
    EXPECT_EQ(left(a), "{}");
  }
}

TEST_F(GenericFieldsTest, CostAggroSavesNothingWithoutValueOrInherit) {
  struct Case {
    const char* option;
    Value value;  // written into the entry before the cancel; nil: none
  };
  const Case cases[] = {
      {R"({"when_cost_aggro": {"collect": 1, "is_inherit": 1}})", Value()},
      {R"({"when_cost_aggro": {"collect": 1, "is_inherit": 1}})", Value(0)},
      {R"({"when_cost_aggro": {"collect": 1}})", Value(40)},
      {R"({"when_cost_aggro": {"collect": 1, "is_inherit": false}})", Value(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Value arg = J(c.option);
    formula::BUFF_PUBLIC_USE_EFFECT(&a, 2202, arg, Value());
    if (!c.value.is_nil()) temp(a, "buff_when_cost_aggro").get(int64_t(2202)).table().set("value"_k, c.value);
    formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 2202, arg, Value());
    EXPECT_EQ(left(a), "{}");
  }
}

// A saved record of another status id is left for that status.
TEST_F(GenericFieldsTest, CostAggroSavedRecordBelongsToItsStatus) {
  a.temp->set("buff_when_cost_aggro_internal"_k, J(R"({"2204": {"value": 7, "round": 5}})"));
  formula::BUFF_PUBLIC_USE_EFFECT(&a, 2203, J(R"({"when_cost_aggro": {"is_inherit": 1}})"), Value());
  EXPECT_EQ(js(temp(a, "buff_when_cost_aggro")), js(J(R"({"2203": {"is_inherit": 1}})")));
  EXPECT_EQ(js(temp(a, "buff_when_cost_aggro_internal")), js(J(R"({"2204": {"value": 7, "round": 5}})")));

  // Its own status applied without is_inherit leaves it too, for a later apply that inherits.
  formula::BUFF_PUBLIC_USE_EFFECT(&a, 2204, J(R"({"when_cost_aggro": {"collect": 1}})"), Value());
  EXPECT_EQ(js(temp(a, "buff_when_cost_aggro")), js(J(R"({"2203": {"is_inherit": 1}, "2204": {"collect": 1}})")));
  EXPECT_EQ(js(temp(a, "buff_when_cost_aggro_internal")), js(J(R"({"2204": {"value": 7, "round": 5}})")));
}

// Two statuses on opposite members that clear each other when they end: one action between them.
TEST_F(GenericFieldsTest, LinkedClearRunsOneAction) {
  status(2301, R"({"when_self_clear": {"clear_target_status": [2302]}, "damage_up_cnt": {"cnt": 1}})");
  // Were 2302's action to run, it would also take 2303 from a.
  status(2302, R"({"when_self_clear": {"clear_target_status": [2301, 2303]}, "damage_up_cnt": {"cnt": 2}})");
  status(2303, R"({})");
  apply(a, 2301);
  apply(a, 2303);
  apply(b, 2302);
  host.host_calls.clear();

  clear(a, 2301);
  EXPECT_EQ(calls_of("clear_status"),
            (std::vector<std::string>{js(J(R"({"op": "clear_status", "member": "a", "status": 2301})")),
                                      js(J(R"({"op": "clear_status", "member": "b", "status": 2302})"))}));
  EXPECT_FALSE(host.status().check_status(&a, 2301));
  EXPECT_FALSE(host.status().check_status(&b, 2302));
  EXPECT_TRUE(host.status().check_status(&a, 2303));
  EXPECT_EQ(left(a), "{}");
  EXPECT_EQ(left(b), "{}");
}

// The opponent's on-clear entry is taken even when it does not hold the status; its map stays.
TEST_F(GenericFieldsTest, ClearTargetTakesTheOpponentsEntry) {
  b.temp->set("buff_when_self_clear"_k, J(R"({"2402": {"self_status": [{"id": 9}]}})"));
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(R"({"clear_target_status": [2402, 2403]})"), 2401, Value());
  EXPECT_EQ(js(temp(b, "buff_when_self_clear")), "{}");
  EXPECT_TRUE(calls_of("clear_status").empty());

  // Acts for a dead holder; not on a dead opponent.
  a.is_dead = true;
  b.temp->set("buff_when_self_clear"_k, J(R"({"2402": {}})"));
  b.is_dead = true;
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(R"({"clear_target_status": [2402]})"), 2401, Value());
  EXPECT_EQ(js(temp(b, "buff_when_self_clear")), js(J(R"({"2402": {}})")));
  b.is_dead = false;
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(R"({"clear_target_status": [2402]})"), 2401, Value());
  EXPECT_EQ(js(temp(b, "buff_when_self_clear")), "{}");
}

// The first present form is the only one tried, even when it then does nothing.
TEST_F(GenericFieldsTest, FirstPresentFormOnly) {
  host.battle().opponents.clear();
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(R"({"clear_target_status": [2501], "self_status": [{"id": 2502}]})"), 2500,
                                       Value());
  EXPECT_TRUE(host.host_calls.empty());
}

// self_status: records with percent apply when the draw is at most percent; a dead holder gets none.
TEST_F(GenericFieldsTest, SelfStatusRollsEachRecordWithPercent) {
  const Value action = J(R"({"self_status": [{"id": 2602, "round": 2, "percent": 30},
                                             {"id": 2603, "round": 1},
                                             {"id": 2604, "stacks": 2, "percent": 50}]})");
  host.random().script({{1, 100, 31}, {1, 100, 50}});
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, action, 2601, Value());
  EXPECT_EQ(host.random().problem(), "");
  EXPECT_EQ(
      calls_of("apply_status"),
      (std::vector<std::string>{
          js(J(R"({"op": "apply_status", "member": "a", "status": 2603, "source": "a", "round": 1, "stacks": null})")),
          js(J(
              R"({"op": "apply_status", "member": "a", "status": 2604, "source": "a", "round": null, "stacks": 2})"))}));

  host.host_calls.clear();
  a.is_dead = true;
  host.random().script({});
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, action, 2601, Value());
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_EQ(host.random().problem(), "");
}

// self_buff "tar_move" counts the opponent's moves in the ending status's own collect entry, which
// the cancel removes only after the action; the status it gives runs its own apply script inside.
TEST_F(GenericFieldsTest, SelfBuffCountsTheOpponentsMoves) {
  status(2701, R"({"when_self_clear": {"self_buff": {"id": 2702, "round": 2, "calc_stacks": "tar_move"}},
                   "collect_tar_move": {"cnt": 0}})");
  status(2702, R"({"aggro_add_per": 7})");
  for (int moves : {3, 0}) {
    SCOPED_TRACE(moves);
    host.host_calls.clear();
    apply(a, 2701);
    temp(a, "buff_collect_tar_move").get(int64_t(2701)).table().set("cnt"_k, moves);
    clear(a, 2701);
    EXPECT_TRUE(temp(a, "buff_collect_tar_move").is_nil());
    EXPECT_TRUE(temp(a, "buff_when_self_clear").is_nil());
    if (moves) {
      EXPECT_EQ(
          calls_of("apply_status").back(),
          js(J(R"({"op": "apply_status", "member": "a", "status": 2702, "source": "a", "round": 2, "stacks": 3})")));
      EXPECT_EQ(js(a.get_buff(2702).get("n"_k)), "3");
      EXPECT_EQ(js(a.get_buff(2702).get("round"_k)), "2");
      EXPECT_EQ(js(temp(a, "buff_aggro_add_per")), "7");
      clear(a, 2702);
    } else {
      EXPECT_EQ(calls_of("apply_status").size(), 1u);  // the test's own apply of 2701
      EXPECT_TRUE(a.get_buff(2702).is_nil());
    }
    EXPECT_EQ(left(a), "{}");
  }
}

TEST_F(GenericFieldsTest, SelfBuffOtherKindsGiveNothing) {
  a.temp->set("buff_collect_tar_move"_k, J(R"({"2801": {"cnt": 3}})"));
  for (const char* action : {R"({"self_buff": {"id": 2802, "round": 2}})",
                             R"({"self_buff": {"id": 2802, "round": 2, "calc_stacks": "other"}})"}) {
    formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(action), 2801, Value());
  }
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(R"({"self_buff": {"id": 2802, "calc_stacks": "tar_move"}})"), 2809,
                                       Value());  // no entry for this status
  a.is_dead = true;
  formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(R"({"self_buff": {"id": 2802, "calc_stacks": "tar_move"}})"), 2801,
                                       Value());
  EXPECT_TRUE(host.host_calls.empty());
}

// The on-clear action runs before the other rows: a status it gives keeps its map entry, while the
// ending status's cancel still takes the single value that the new status stored.
TEST_F(GenericFieldsTest, OnClearActionRunsBeforeTheOtherRows) {
  status(2751, R"({"when_self_clear": {"self_status": [{"id": 2752, "round": 2}]},
                   "aggro_add_per": 4, "damage_up_cnt": {"cnt": 1}})");
  status(2752, R"({"aggro_add_per": 9, "damage_up_cnt": {"cnt": 6}})");
  apply(a, 2751);
  clear(a, 2751);
  EXPECT_TRUE(host.status().check_status(&a, 2752));
  EXPECT_TRUE(temp(a, "buff_aggro_add_per").is_nil());
  EXPECT_EQ(left(a), js(J(R"({"buff_damage_up_cnt": {"2752": {"cnt": 6}}})")));
}

// A copy of an option that is not a record is the value itself.
TEST_F(GenericFieldsTest, PlainOptionsCopiedAsTheyAre) {
  const Value arg = J(R"({"once_damage_spill_cure": 0, "resist_debuff": 1, "immune_buff_type": "x",
                          "when_cost_aggro": 1})");
  formula::BUFF_PUBLIC_USE_EFFECT(&a, 2761, arg, Value());
  EXPECT_EQ(js(temp(a, "buff_once_damage_spill_cure")), "0");
  EXPECT_EQ(js(temp(a, "buff_resist_debuff")), js(J(R"({"2761": 1})")));
  EXPECT_EQ(js(temp(a, "buff_immune_buff_type")), js(J(R"({"2761": "x"})")));
  EXPECT_EQ(js(temp(a, "buff_when_cost_aggro")), js(J(R"({"2761": 1})")));
  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 2761, arg, Value());
  EXPECT_EQ(left(a), "{}");
}

// A cancel whose on-clear entry is gone runs no action and still removes the status's other keys.
TEST_F(GenericFieldsTest, CancelWithoutOnClearEntry) {
  const Value arg = J(R"({"when_self_clear": {"self_status": [{"id": 2902}]}, "aggro_add_per": 3,
                          "damage_up_cnt": {"cnt": 1}})");
  formula::BUFF_PUBLIC_USE_EFFECT(&a, 2901, arg, Value());
  a.temp->set("buff_when_self_clear"_k, Value());
  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 2901, arg, Value());
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_EQ(left(a), "{}");
}

TEST_F(GenericFieldsTest, NothingToRegisterOrRemove) {
  formula::BUFF_PUBLIC_USE_EFFECT(&a, 3101, Value(), Value());
  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 3101, Value(), Value());
  formula::BUFF_PUBLIC_USE_EFFECT(&a, 3101, J(R"({"damage_up_cnt": false, "unknown": 1})"), Value());
  EXPECT_EQ(left(a), "{}");
  // Keys the host already dropped are not created again.
  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 3101, J(R"({"damage_up_cnt": {}, "recv_damage_shield": {}})"), Value());
  EXPECT_EQ(left(a), "{}");
  // A map left empty goes with the cancel, even without an entry of this status.
  a.temp->set("buff_cond_counter"_k, Value(Table::make()));
  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 3101, J(R"({"cond_counter": 1})"), Value());
  EXPECT_EQ(left(a), "{}");
  // Another status's entry stays with its key.
  a.temp->set("buff_tar_dead_not_clear_len"_k, J(R"({"3102": 1})"));
  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 3101, J(R"({"tar_dead_not_clear_len": 1})"), Value());
  EXPECT_EQ(js(temp(a, "buff_tar_dead_not_clear_len")), js(J(R"({"3102": 1})")));
  formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 3102, J(R"({"tar_dead_not_clear_len": 1})"), Value());
  EXPECT_EQ(left(a), "{}");
}

// Bad configuration or a bad value under a map key abandons the call before anything is stored.
TEST_F(GenericFieldsTest, BadInputChangesNothing) {
  a.temp->set("buff_collect_tar_move"_k, 5);
  EXPECT_THROW(
      formula::BUFF_PUBLIC_USE_EFFECT(&a, 3201, J(R"({"damage_up_cnt": {}, "collect_tar_move": {}})"), Value()),
      host::ConfigError);
  EXPECT_EQ(left(a), js(J(R"({"buff_collect_tar_move": 5})")));
  a.temp->remove("buff_collect_tar_move"_k);

  EXPECT_THROW(
      formula::BUFF_PUBLIC_USE_EFFECT(&a, 3201, J(R"({"damage_up_cnt": {}, "recv_damage_shield": 1})"), Value()),
      host::ConfigError);
  EXPECT_THROW(formula::BUFF_PUBLIC_USE_EFFECT(&a, 3201, Value(3), Value()), host::ConfigError);
  EXPECT_THROW(formula::BUFF_PUBLIC_USE_EFFECT(nullptr, 3201, J(R"({"aggro_add_per": 1})"), Value()),
               host::ConfigError);
  EXPECT_EQ(left(a), "{}");

  // A malformed on-clear action abandons the cancel before any key is taken off.
  const Value arg = J(R"({"when_self_clear": {"self_status": [{"round": 1}]}, "aggro_add_per": 3})");
  formula::BUFF_PUBLIC_USE_EFFECT(&a, 3202, arg, Value());
  const std::string held = left(a);
  EXPECT_THROW(formula::BUFF_PUBLIC_EFFECT_CANCEL(&a, 3202, arg, Value()), host::ConfigError);
  EXPECT_EQ(left(a), held);
  EXPECT_THROW(formula::WHEN_BUFF_SELF_CLEAR_ACTION(&a, J(R"({"clear_target_status": [1, "x"]})"), 1, Value()),
               host::ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

// The registered names take the arguments as the scripts pass them.
TEST_F(GenericFieldsTest, ReachableByName) {
  host::call("BUFF_PUBLIC_USE_EFFECT", {Value(&a), 3301, J(R"({"sp_skill_ban": 1})"), J(R"({"id": 3301})")});
  EXPECT_EQ(js(temp(a, "buff_sp_skill_ban")), js(J(R"({"3301": 1})")));
  host::call("BUFF_PUBLIC_EFFECT_CANCEL", {Value(&a), 3301, J(R"({"sp_skill_ban": 1})"), J(R"({"id": 3301})")});
  EXPECT_EQ(left(a), "{}");
}

}  // namespace
