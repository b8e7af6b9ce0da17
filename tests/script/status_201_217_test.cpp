// Status scripts 201-217, run through the status service as in a battle.
#include <string>
#include <vector>

#include "support/status_scripts.h"

namespace {

using host::Key;
using test_support::J;

using host::Value;
using host::reference::RefMember;

using Status201Test = test_support::StatusScriptTest;

// Each row has a label, the apply script, its options, the whole temp table expected after the
// apply and what the cancel leaves. A clear_debuff_num of 0 counts as set, while recv_damage_up
// false does not. Script 207 keeps the configured statu_id 77 and adds its own id as
// cost_statu_id, whereas 215 overwrites statu_id 66 with 2001. The rows with inherit_buff leave an
// empty buff_inherit_list behind, because that cancel removes the entry but not the key.
const test_support::PairCase kRows[] = {
    {"damage_up_by_field", 201, R"({"damage_up_by_field": {"field": "atk", "value": 2, "base": 100}})",
     R"({"buff_damage_up_by_field": {"2001": {"field": "atk", "value": 2, "base": 100}}})", "{}"},
    {"damage_up_by_field missing", 201, R"({"other": 1})", "{}", "{}"},
    {"clear_debuff_num and inherit_buff", 205, R"({"clear_debuff_num": 2, "inherit_buff": {"id": 9, "round": 2}})",
     R"({"buff_when_action_end_clear_debuff": 2, "buff_inherit_list": {"2001": {"id": 9, "round": 2}}})",
     R"({"buff_inherit_list": {}})"},
    {"clear_debuff_num 0 counts as set", 205, R"({"clear_debuff_num": 0})",
     R"({"buff_when_action_end_clear_debuff": 0})", "{}"},
    {"reduce_damage_add_buff", 207, R"({"reduce_damage_add_buff": {"reduce_value": 20, "statu_id": 77}})",
     R"({"buff_reduce_damage_add_buff": {"reduce_value": 20, "statu_id": 77, "cost_statu_id": 2001}})", "{}"},
    {"reduce_damage_add_debuff", 207, R"({"reduce_damage_add_debuff": {"reduce_value": 10, "percent": 50}})",
     R"({"buff_reduce_damage_add_debuff": {"reduce_value": 10, "percent": 50, "cost_statu_id": 2001}})", "{}"},
    {"both damage cut records: only the buff", 207,
     R"({"reduce_damage_add_buff": {"reduce_value": 20}, "reduce_damage_add_debuff": {"reduce_value": 10}})",
     R"({"buff_reduce_damage_add_buff": {"reduce_value": 20, "cost_statu_id": 2001}})", "{}"},
    {"when_be_hit and counter_percent", 209,
     R"({"when_be_hit": {"skill_type": 1, "status": [{"id": 5}]}, "counter_percent": 30, "miss_event": 4})",
     R"({"buff_when_be_hit_add_debuff": {"2001": {"skill_type": 1, "status": [{"id": 5}]}},
         "buff_counter_attack": {"counter_percent": 30, "miss_event": 4}})",
     "{}"},
    {"counter_percent without miss_event", 209, R"({"counter_percent": 30})",
     R"({"buff_counter_attack": {"counter_percent": 30}})", "{}"},
    {"calc_counter_percent lacking b", 209, R"({"calc_counter_percent": {"field": "luck", "a": 10}})",
     R"({"buff_counter_attack": {}})", "{}"},
    {"immune and lost hp", 211, R"({"immune_clear_buff": true, "lost_hp_clear_debuff": {"hp_per": 10, "num": 1}})",
     R"({"buff_immune_clear_buff": {"2001": 1}, "buff_lost_hp_clear_debuff": {"hp_per": 10, "num": 1}})", "{}"},
    {"recv_damage_up", 213, R"({"recv_damage_up": {"up_by_lost_hp": {"lost_hp_per": 10, "value": 5}}})",
     R"({"buff_recv_damage_up": {"2001": {"up_by_lost_hp": {"lost_hp_per": 10, "value": 5}}}})", "{}"},
    {"recv_damage_up false", 213, R"({"recv_damage_up": false})", "{}", "{}"},
    {"reflecting armour and inherit", 215, R"({"reduce_damage_per": 5, "statu_id": 66, "inherit_buff": {"id": 9}})",
     R"({"buff_reduce_damage_ex": {"reduce_damage_per": 5, "statu_id": 2001, "inherit_buff": {"id": 9}},
         "buff_inherit_list": {"2001": {"id": 9}}})",
     R"({"buff_inherit_list": {}})"},
    {"armour without reduce_damage_per", 215, R"({"effect_skill_type": 1})", "{}", "{}"},
};

TEST_F(Status201Test, RowsStoreAndRemove) { stores_and_removes(kRows); }

// Both stored records are changed in place after the apply. If either were the configured table
// itself, cost_v or round would show up in the configuration and in every later apply.
TEST_F(Status201Test, EntriesAreCopiesNotTheConfiguration) {
  status(2001, 215, R"({"reduce_damage_per": 5, "inherit_buff": {"id": 9}})");
  apply(a, 2001);
  temp(a, "buff_reduce_damage_ex").table().set("cost_v"_k, Value(3));
  temp(a, "buff_inherit_list").get(int64_t(2001)).table().set("round"_k, Value(4));
  EXPECT_EQ(js(config_arg(2001)), js(J(R"({"reduce_damage_per": 5, "inherit_buff": {"id": 9}})")));
}

// The whole temp table is compared, so an option that is not configured must not create its key,
// not even with an empty map. The 0 means that the status has no cancel script.
TEST_F(Status201Test, LinkedStatusOnlyWhenSelfClear) {
  status(2101, 217, R"({"when_self_clear": {"clear_target_status": [2102]}})", 0);
  EXPECT_EQ(run(217, a, 2101), Value(true));
  EXPECT_EQ(left(a), js(J(R"({"buff_when_self_clear": {"2101": {"clear_target_status": [2102]}}})")));
}

// Each of the four options lands under its own key, filed by status id. The list in
// when_dead_clear_buff is stored as given, even though it names the status itself.
TEST_F(Status201Test, LinkedStatusAllFourKeys) {
  status(
      2101, 217,
      R"({"sp_skill_ban_cond": {"stacks": 2}, "when_dead_clear_buff": [2101, 7], "when_self_clear": {"self_buff": {"id": 3}},
             "target_new_member": 1})");
  EXPECT_EQ(run(217, a, 2101), Value(true));
  EXPECT_EQ(left(a), js(J(R"({"buff_sp_skill_ban_cond": {"2101": {"stacks": 2}},
                             "buff_when_dead_clear_buff": {"2101": [2101, 7]},
                             "buff_when_self_clear": {"2101": {"self_buff": {"id": 3}}},
                             "buff_target_new_member": {"2101": 1}})")));
}

TEST_F(Status201Test, NonFighterChangesNothingAndGivesTrue) {
  a.is_fighter = false;
  // The speeds differ so that a copy made by 203 despite the fighter check would show as 150.
  a.stored->set("speed"_k, Value(120));
  b.stored->set("speed"_k, Value(150));
  const std::vector<std::pair<host::int64, const char*>> cases = {
      {201, R"({"damage_up_by_field": {"field": "atk"}})"},
      {203, R"({})"},
      {205, R"({"clear_debuff_num": 1})"},
      {207, R"({})"},  // no configuration check either
      {209, R"({"calc_counter_percent": {"field": "luck", "a": 1, "b": 1}})"},
      {211, R"({"immune_clear_buff": 1})"},
      {213, R"({"recv_damage_up": {}})"},
      {215, R"({"reduce_damage_per": 1})"},
      {217, R"({"when_self_clear": {}})"},
  };
  for (auto [n, arg] : cases) {
    SCOPED_TRACE(n);
    status(2001, n, arg, n == 217 ? 0 : n + 1);
    EXPECT_EQ(run(n, a, 2001), Value(true));
    // Script 217 has no cancel partner, so there is no n + 1 to run for it.
    if (n != 217) {
      EXPECT_EQ(run(n + 1, a, 2001), Value(true));
    }
    EXPECT_EQ(left(a), "{}");
  }
  EXPECT_EQ(a.stored->get("speed"_k), Value(120));
  EXPECT_TRUE(host.traces.empty());
}

// Empty records count as configured: 207 with an empty reduce_damage_add_debuff passes its
// configuration check, and 213 accepts an empty recv_damage_up. Script 203 is not listed because
// its result depends on the opponent's speed.
TEST_F(Status201Test, RowResultsAreTrue) {
  const std::vector<std::pair<host::int64, const char*>> cases = {
      {201, R"({"damage_up_by_field": {"field": "atk"}})"},
      {205, R"({"clear_debuff_num": 1})"},
      {207, R"({"reduce_damage_add_debuff": {}})"},
      {209, R"({"counter_percent": 3})"},
      {211, R"({"immune_clear_buff": 1})"},
      {213, R"({"recv_damage_up": {}})"},
      {215, R"({"reduce_damage_per": 1})"},
  };
  for (auto [n, arg] : cases) {
    SCOPED_TRACE(n);
    status(2001, n, arg);
    EXPECT_EQ(run(n, a, 2001), Value(true));
    EXPECT_EQ(run(n + 1, a, 2001), Value(true));
  }
}

// ---- speed copy ----

TEST_F(Status201Test, SpeedCopiedAndPutBack) {
  // Script 203 saves the member's own 120 in buff_copy_speed_temp and then takes over the 150 of
  // its opponent b. Script 204 writes the saved value back and removes the record.
  a.stored->set("speed"_k, Value(120));
  b.stored->set("speed"_k, Value(150));
  status(2001, 203, R"({})");
  EXPECT_EQ(run(203, a, 2001), Value(true));
  EXPECT_EQ(a.stored->get("speed"_k), Value(150));
  EXPECT_EQ(js(temp(a, "buff_copy_speed_temp")), js(J(R"({"old_speed": 120})")));
  b.stored->set("speed"_k, Value(200));  // later changes of the opponent do not follow
  EXPECT_EQ(a.stored->get("speed"_k), Value(150));
  EXPECT_EQ(run(204, a, 2001), Value(true));
  EXPECT_EQ(a.stored->get("speed"_k), Value(120));
  EXPECT_EQ(left(a), "{}");
}

// The record is written before the speeds are compared. So even a refused copy, which gives nil
// and logs, leaves old_speed behind, and the cancel restores 120 although nothing was copied.
TEST_F(Status201Test, OnlyUpAgainstSlowerOpponent) {
  a.stored->set("speed"_k, Value(120));
  b.stored->set("speed"_k, Value(90));
  status(2001, 203, R"({"is_only_up": 1})");
  EXPECT_TRUE(run(203, a, 2001).is_nil());
  EXPECT_EQ(a.stored->get("speed"_k), Value(120));
  EXPECT_EQ(js(temp(a, "buff_copy_speed_temp")), js(J(R"({"old_speed": 120, "is_only_up": 1})")));
  EXPECT_EQ(host.traces, std::vector<std::string>{"对方速度比自己低，不处理"});
  a.stored->set("speed"_k, Value(130));  // changed in between: the cancel undoes it
  EXPECT_EQ(run(204, a, 2001), Value(true));
  EXPECT_EQ(a.stored->get("speed"_k), Value(120));
}

// Only a strictly slower opponent is refused. For the equal pair 120 and 120 the speed cannot show
// this, so the true result and the empty log are what prove that the copy went through.
TEST_F(Status201Test, OnlyUpAgainstFasterOrEqualOpponentCopies) {
  const std::vector<std::pair<int, int>> cases = {{150, 150}, {120, 120}};  // opponent speed, expected
  for (auto [theirs, expected] : cases) {
    // The speed is set back on each pass, since the first case leaves the member at 150.
    a.stored->set("speed"_k, Value(120));
    b.stored->set("speed"_k, Value(theirs));
    status(2001, 203, R"({"is_only_up": 1})");
    EXPECT_EQ(run(203, a, 2001), Value(true));
    EXPECT_EQ(a.stored->get("speed"_k), Value(expected));
    EXPECT_EQ(js(temp(a, "buff_copy_speed_temp")), js(J(R"({"old_speed": 120, "is_only_up": 1})")));
  }
  EXPECT_TRUE(host.traces.empty());
}

// The option is compared with the number 1. The boolean true is not equal to it, so the copy is
// made downwards as if the option were not set.
TEST_F(Status201Test, IsOnlyUpOtherThanOneCopiesDown) {
  a.stored->set("speed"_k, Value(120));
  b.stored->set("speed"_k, Value(90));
  status(2001, 203, R"({"is_only_up": true})");
  EXPECT_EQ(run(203, a, 2001), Value(true));
  EXPECT_EQ(a.stored->get("speed"_k), Value(90));
}

// A member added on its own has no opponent. The script gives up before it saves the old speed,
// unlike the refused copy above, so there is nothing for the cancel to restore.
TEST_F(Status201Test, NoOpponent) {
  RefMember& c = host.add_member("c");
  c.stored->set("speed"_k, Value(120));
  status(2001, 203, R"({})");
  EXPECT_TRUE(run(203, c, 2001).is_nil());
  EXPECT_EQ(c.stored->get("speed"_k), Value(120));
  EXPECT_EQ(left(c), "{}");
  EXPECT_EQ(host.traces, std::vector<std::string>{"复制速度，找不到对方"});
  // The cancel finds no record and leaves the speed alone.
  EXPECT_EQ(run(204, c, 2001), Value(true));
  EXPECT_EQ(c.stored->get("speed"_k), Value(120));
}

// There is one record for all copies. The first apply saves 120 and sets 150; the second saves 150
// over it and sets 170. Whichever cancel comes first restores 150 and removes the record, and the
// other then finds nothing, so the member ends at 150 and not at 120.
TEST_F(Status201Test, TwoSpeedCopies) {
  a.stored->set("speed"_k, Value(120));
  b.stored->set("speed"_k, Value(150));
  status(2001, 203, R"({})");
  status(2002, 203, R"({})");
  apply(a, 2001);
  b.stored->set("speed"_k, Value(170));
  apply(a, 2002);
  EXPECT_EQ(a.stored->get("speed"_k), Value(170));
  EXPECT_EQ(js(temp(a, "buff_copy_speed_temp")), js(J(R"({"old_speed": 150})")));
  clear(a, 2001);
  EXPECT_EQ(a.stored->get("speed"_k), Value(150));
  EXPECT_EQ(left(a), "{}");
  clear(a, 2002);
  EXPECT_EQ(a.stored->get("speed"_k), Value(150));
}

// Only b is given a speed here, so it is the member's own value that fails. The check comes before
// the record is stored, which leaves the temp table empty.
TEST_F(Status201Test, SpeedNotANumberIsAConfigError) {
  b.stored->set("speed"_k, Value(150));
  status(2001, 203, R"({})");
  EXPECT_THROW(run(203, a, 2001), host::ConfigError);
  EXPECT_EQ(left(a), "{}");
}

// ---- inherited statuses ----

TEST_F(Status201Test, InheritListStaysWithOtherEntryAndEmptyAfterLast) {
  // Scripts 205 and 215 share buff_inherit_list and must treat it alike. Without
  // reduce_damage_per, 215 writes nothing else, so the whole temp table can be compared for both.
  for (host::int64 n : {205, 215}) {
    SCOPED_TRACE(n);
    // The first pass leaves an empty buff_inherit_list behind, so the second needs a new table to
    // start from the same state.
    a.temp = host::Table::make();
    status(2001, n, R"({"inherit_buff": {"id": 9}})");
    status(2002, n, R"({"inherit_buff": {"id": 8}})");
    apply(a, 2001);
    apply(a, 2002);
    clear(a, 2001);
    EXPECT_EQ(left(a), js(J(R"({"buff_inherit_list": {"2002": {"id": 8}}})")));
    clear(a, 2002);
    EXPECT_EQ(left(a), js(J(R"({"buff_inherit_list": {}})")));
  }
}

// The empty map that stays after a cancel comes only from removing an entry of an existing map;
// with no key present, 206 must not create one.
TEST_F(Status201Test, InheritCancelOnAbsentKeyCreatesNothing) {
  status(2001, 205, R"({"inherit_buff": {"id": 9}})");
  EXPECT_EQ(run(206, a, 2001), Value(true));
  EXPECT_EQ(left(a), "{}");
}

// ---- damage cut with a status ----

TEST_F(Status201Test, DamageCutNeedsOneOfTheRecords) {
  // A reduce_value at the top level does not count; it has to sit inside one of the two records.
  status(2001, 207, R"({"reduce_value": 20})");
  EXPECT_THROW(run(207, a, 2001), host::ConfigError);
  EXPECT_EQ(left(a), "{}");
}

// With both records configured the cancel makes the same choice as the apply, the buff first. The
// debuff record planted here therefore survives, although the options of 2001 name that kind too.
TEST_F(Status201Test, DamageCutCancelRemovesOnlyItsKey) {
  a.temp->set("buff_reduce_damage_add_debuff"_k, J(R"({"reduce_value": 1})"));
  status(2001, 207,
         R"({"reduce_damage_add_buff": {"reduce_value": 20}, "reduce_damage_add_debuff": {"reduce_value": 10}})");
  apply(a, 2001);
  clear(a, 2001);
  EXPECT_EQ(left(a), js(J(R"({"buff_reduce_damage_add_debuff": {"reduce_value": 1}})")));
}

// ---- counter chance ----

TEST_F(Status201Test, ComputedCounterPercent) {
  // The chance is a + luck * b = 10 + 37 * 0.5 = 28.5, stored and logged as 28. Here b multiplies
  // directly, whereas the b of script 176 is a percentage and its result keeps the fraction.
  a.attrib->set("luck"_k, Value(37));
  status(2001, 209, R"({"calc_counter_percent": {"field": "luck", "a": 10, "b": 0.5}})");
  EXPECT_EQ(run(209, a, 2001), Value(true));
  EXPECT_EQ(js(temp(a, "buff_counter_attack")), js(J(R"({"counter_percent": 28})")));
  EXPECT_EQ(host.traces, std::vector<std::string>{"buff：2001的反击概率为28"});
}

// When the computed form is present, the fixed options are ignored altogether: neither the 30 nor
// miss_event reaches the record.
TEST_F(Status201Test, ComputedCounterPercentWinsOverFixed) {
  a.attrib->set("luck"_k, Value(37));
  status(2001, 209,
         R"({"calc_counter_percent": {"field": "luck", "a": 10, "b": 0.5}, "counter_percent": 30, "miss_event": 1})");
  apply(a, 2001);
  EXPECT_EQ(js(temp(a, "buff_counter_attack")), js(J(R"({"counter_percent": 28})")));
}

// A computed form without its field still stores a record, but an empty one, and the log line is
// written only when a chance was worked out.
TEST_F(Status201Test, ComputedCounterPercentLackingAFieldLogsNothing) {
  status(2001, 209, R"({"calc_counter_percent": {"a": 10, "b": 0.5}})");
  apply(a, 2001);
  EXPECT_EQ(js(temp(a, "buff_counter_attack")), "{}");
  EXPECT_TRUE(host.traces.empty());
}

// The when_be_hit option is valid by itself, yet it is not stored either. The chance must
// therefore be computed before the first write, or a failed apply would leave half of its entries
// behind.
TEST_F(Status201Test, BadComputedCounterPercentStoresNothing) {
  status(2001, 209, R"({"when_be_hit": {"status": []}, "calc_counter_percent": {"field": "luck", "a": "x", "b": 1}})");
  EXPECT_THROW(run(209, a, 2001), host::ConfigError);
  EXPECT_EQ(left(a), "{}");
}

// The counter record is single, so the 40 of 2002 replaces the 30, and the cancel of 2001 then
// removes it while 2002 is still on the member.
TEST_F(Status201Test, CounterCancelRemovesWhicheverStatusStoredIt) {
  status(2001, 209, R"({"counter_percent": 30})");
  status(2002, 209, R"({"counter_percent": 40})");
  apply(a, 2001);
  apply(a, 2002);
  EXPECT_EQ(js(temp(a, "buff_counter_attack")), js(J(R"({"counter_percent": 40})")));
  clear(a, 2001);
  EXPECT_EQ(left(a), "{}");
}

// In contrast to the counter record written by the same script, these entries are kept per status,
// and the key goes with the last one.
TEST_F(Status201Test, WhenBeHitEntriesPerStatus) {
  status(2001, 209, R"({"when_be_hit": {"status": [{"id": 5}]}})");
  status(2002, 209, R"({"when_be_hit": {"status": [{"id": 6}]}})");
  apply(a, 2001);
  apply(a, 2002);
  clear(a, 2001);
  EXPECT_EQ(left(a), js(J(R"({"buff_when_be_hit_add_debuff": {"2002": {"status": [{"id": 6}]}}})")));
  clear(a, 2002);
  EXPECT_EQ(left(a), "{}");
}

// ---- clear immunity ----

TEST_F(Status201Test, ImmunityGoneEndsTheCancelEarly) {
  // Script 212 looks at the immunity map first and returns true at once when it is absent. It
  // never gets to the lost HP record, which stays.
  status(2001, 211, R"({"immune_clear_buff": 1, "lost_hp_clear_debuff": {"hp_per": 10, "num": 1}})");
  apply(a, 2001);
  a.temp->remove("buff_immune_clear_buff"_k);
  EXPECT_EQ(run(212, a, 2001), Value(true));
  EXPECT_EQ(left(a), js(J(R"({"buff_lost_hp_clear_debuff": {"hp_per": 10, "num": 1}})")));
}

// The status applied last is cleared first here, so the entry that remains is the older one.
TEST_F(Status201Test, ImmunityOfTwoStatuses) {
  status(2001, 211, R"({"immune_clear_buff": 1})");
  status(2002, 211, R"({"immune_clear_buff": 1})");
  apply(a, 2001);
  apply(a, 2002);
  clear(a, 2002);
  EXPECT_EQ(left(a), js(J(R"({"buff_immune_clear_buff": {"2001": 1}})")));
}

// ---- damage by HP lost ----

TEST_F(Status201Test, RecvDamageUpTwoStatuses) {
  // The two entries stand side by side and are not added up, and the negative value is stored as
  // it is. Each cancel takes out only its own entry.
  status(2001, 213, R"({"recv_damage_up": {"up_by_lost_hp": {"value": 5}}})");
  status(2002, 213, R"({"recv_damage_up": {"up_by_lost_hp": {"value": -3}}})");
  apply(a, 2001);
  apply(a, 2002);
  EXPECT_EQ(host::sizeof_(temp(a, "buff_recv_damage_up")), 2u);
  clear(a, 2001);
  EXPECT_EQ(left(a), js(J(R"({"buff_recv_damage_up": {"2002": {"up_by_lost_hp": {"value": -3}}}})")));
}

// ---- reflecting armour ----

TEST_F(Status201Test, ArmourWithoutOptionLeavesAnotherStatusRecord) {
  // The single armour record belongs to 2001. Status 2002 has no reduce_damage_per, so neither its
  // apply nor its cancel touches the record, even though the two share the key. Only that key is
  // compared, because the inherit list stays behind as an empty map.
  status(2001, 215, R"({"reduce_damage_per": 5})");
  status(2002, 215, R"({"inherit_buff": {"id": 1}})");
  apply(a, 2001);
  apply(a, 2002);
  clear(a, 2002);
  EXPECT_EQ(js(temp(a, "buff_reduce_damage_ex")), js(J(R"({"reduce_damage_per": 5, "statu_id": 2001})")));
}

}  // namespace
