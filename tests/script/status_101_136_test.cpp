// Status scripts 101-136, run through the status service as in a battle.
#include <string>

#include "support/status_scripts.h"

namespace {

using host::Key;
using host::Value;
using host::reference::RefMember;
using test_support::J;

using Status101Test = test_support::StatusScriptTest;

// The third column is the configuration, the fourth the holder's state after the apply script and
// the last its state after the cancel. A missing option falls back to a default, while a given 0
// is kept: script 104 stores percent 100 without the option and 0 when it says 0. In the same way
// 110 uses round 1 and 120 uses hit_cnt 4. A last column with an empty map means that the cancel
// takes out its own entry but leaves the map behind.
const test_support::PairCase kRows[] = {
    {"slow", 104, R"({"percent": 30, "other": 1})", R"({"slow_and_fetter": {"id": 2001, "percent": 30}})", "{}"},
    {"slow without percent", 104, "{}", R"({"slow_and_fetter": {"id": 2001, "percent": 100}})", "{}"},
    {"slow with percent 0", 104, R"({"percent": 0})", R"({"slow_and_fetter": {"id": 2001, "percent": 0}})", "{}"},
    {"net trap", 106, R"({"percent": 40})", R"({"nets_above_and_snares_below": {"id": 2001, "percent": 40}})", "{}"},
    {"net trap without percent", 106, "{}", R"({"nets_above_and_snares_below": {"id": 2001, "percent": 100}})", "{}"},
    {"hundred-eyed lord", 108, R"({"a": 1, "b": [2]})", R"({"buff_bai_yan_mo_jun": {"a": 1, "b": [2]}})", "{}"},
    {"ignite", 110, R"({"statu_id": 77, "round": 3, "percent": 20})",
     R"({"buff_fire_up": {"2001": {"id": 2001, "statu_id": 77, "round": 3, "percent": 20}}})", "{}"},
    {"ignite without round", 110, R"({"statu_id": 77, "percent": 20})",
     R"({"buff_fire_up": {"2001": {"id": 2001, "statu_id": 77, "round": 1, "percent": 20}}})", "{}"},
    {"stone power", 112, R"({"x": 5})", R"({"buff_stone_power": {"x": 5}})", "{}"},
    {"dragon form", 114, "{}", R"({"shapeshift_flag": 1})", "{}"},
    {"light of hope", 116, R"({"aggro_add_per": 25, "x": 1})", R"({"buff_aggro_add_per": 25})", "{}"},
    {"light of hope without the option", 116, R"({"x": 1})", "{}", "{}"},
    {"shield of wisdom", 118, R"({"aggro": 3})", R"({"buff_be_hit_add_aggro": {"aggro": 3}})", "{}"},
    {"sleep", 120, R"({"hit_cnt": 2})", R"({"be_hit_clear_buff": {"2001": {"hit_cnt": 2, "id": 2001}}})",
     R"({"be_hit_clear_buff": {}})"},
    {"sleep without hit_cnt", 120, "{}", R"({"be_hit_clear_buff": {"2001": {"hit_cnt": 4, "id": 2001}}})",
     R"({"be_hit_clear_buff": {}})"},
    {"talisman", 122, R"({"dead_status": [{"id": 9}], "live_damage_hp_per": 10, "max": 50, "x": 1})",
     R"({"buff_dead_or_live": {"dead_status": [{"id": 9}], "live_damage_hp_per": 10, "max": 50}})", "{}"},
    {"talisman without max", 122, R"({"dead_status": [{"id": 9}], "live_damage_hp_per": 10})",
     R"({"buff_dead_or_live": {"dead_status": [{"id": 9}], "live_damage_hp_per": 10}})", "{}"},
    {"hundred birds and phoenix", 127, R"({"y": 2})", R"({"buff_bainiaochaofeng": {"y": 2}})", "{}"},
    {"counter copied", 129, R"({"counter_percent": 30, "z": 1})",
     R"({"buff_counter_attack": {"counter_percent": 30, "z": 1}})", "{}"},
    {"counter with neither option", 129, R"({"z": 1})", "{}", "{}"},
    {"counter computed without b", 129, R"({"calc_counter_percent": {"field": "critical", "a": 10}})",
     R"({"buff_counter_attack": {}})", "{}"},
    {"inheritance", 131, R"({"id": 9, "round": 2})", R"({"buff_inherit_list": {"2001": {"id": 9, "round": 2}}})",
     R"({"buff_inherit_list": {}})"},
    {"charge", 133, "{}", R"({"buff_when_critical_cost": {"2001": 1}})", "{}"},
    {"chaos", 135, R"({"percent": 15, "x": 1})", R"({"buff_chaos": {"percent": 15}})", "{}"},
    {"chaos without percent", 135, "{}", R"({"buff_chaos": {}})", "{}"},
};

TEST_F(Status101Test, RowsStoreAndRemove) { stores_and_removes(kRows); }

// The scripts are run by number, so the one configured status serves them all whatever its own
// apply script is. Its option set therefore has to satisfy every number in the list at once.
TEST_F(Status101Test, EveryScriptGivesTrue) {
  const host::int64 applies[] = {101, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 125, 127, 129, 131, 133, 135};
  status(2001, 101, R"({"percent": 1, "counter_percent": 5, "dead_status": [], "live_damage_hp_per": 1})");
  for (host::int64 n : applies) {
    SCOPED_TRACE(n);
    EXPECT_EQ(run(n, a, 2001), Value(true));
    // The cancel has the number after its apply. Running it straight away also clears what the
    // apply stored before the next number is tried.
    EXPECT_EQ(run(n + 1, a, 2001), Value(true));
  }
}

// For a holder that is not a fighter both scripts still return true but must have no effect. The
// rows are reused here for their configuration; their expected columns do not apply.
TEST_F(Status101Test, NonFighterChangesNothing) {
  a.is_fighter = false;
  for (const test_support::PairCase& c : kRows) {
    SCOPED_TRACE(c.name);
    status(2001, c.apply, c.script_arg);
    EXPECT_EQ(run(c.apply, a, 2001), Value(true));
    // Looked at between the two runs, because a value that the apply stored wrongly could be
    // removed again by the cancel and go unnoticed.
    EXPECT_EQ(left(a), "{}");
    EXPECT_EQ(run(c.apply + 1, a, 2001), Value(true));
  }
  // Scripts 101 and 129 with a full formula have no row in kRows: the first shows in can_act and
  // the second also writes a log line, so both are tried separately.
  status(2002, 101, "{}");
  run(101, a, 2002);
  EXPECT_TRUE(a.can_act());
  status(2003, 129, R"({"calc_counter_percent": {"field": "critical", "a": 10, "b": 2}})");
  run(129, a, 2003);
  EXPECT_EQ(left(a), "{}");
  // These two checks cover every run above, including the cancel of 114, which for a fighter calls
  // shapeshift_skill_cancel.
  EXPECT_TRUE(host.traces.empty());
  EXPECT_TRUE(ops("shapeshift_skill_cancel").empty());
}

// Both statuses keep the holder from acting. Ending one must not release the other, so a single
// flag that either cancel resets would fail here.
TEST_F(Status101Test, StunAndTransformHeldTogether) {
  status(2001, 101, "{}");
  status(2002, 125, "{}");
  apply(a, 2001);
  apply(a, 2002);
  EXPECT_FALSE(a.can_act());
  clear(a, 2001);
  EXPECT_FALSE(a.can_act());
  clear(a, 2002);
  EXPECT_TRUE(a.can_act());
  EXPECT_EQ(left(a), "{}");
}

// The host call belongs to the cancel: none may be recorded after the apply and exactly one after
// the clear, naming the holder. The flag must be gone as well.
TEST_F(Status101Test, DragonFormCancelEndsTheTransformation) {
  status(2001, 114, "{}");
  apply(a, 2001);
  EXPECT_TRUE(ops("shapeshift_skill_cancel").empty());
  clear(a, 2001);
  auto calls = ops("shapeshift_skill_cancel");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].get("member"_k), Value("a"));
  EXPECT_TRUE(temp(a, "shapeshift_flag").is_nil());
}

// Both statuses write the same key, and an apply without aggro_add_per writes nil there. The 25 of
// status 2001 is lost although that status is still held. Script 129 behaves differently when its
// options are missing: it leaves the earlier value in place.
TEST_F(Status101Test, LightOfHopeWithoutOptionRemovesAnEarlierValue) {
  status(2001, 116, R"({"aggro_add_per": 25})");
  status(2002, 116, "{}");
  apply(a, 2001);
  apply(a, 2002);
  EXPECT_TRUE(temp(a, "buff_aggro_add_per").is_nil());
}

// Entries are keyed by status id, so two statuses with the same script do not overwrite each other
// and a cancel removes its own entry alone.
TEST_F(Status101Test, MapsHoldOneEntryPerStatus) {
  status(2001, 133, "{}");
  status(2002, 133, "{}");
  apply(a, 2001);
  apply(a, 2002);
  EXPECT_EQ(left(a), js(J(R"({"buff_when_critical_cost": {"2001": 1, "2002": 1}})")));
  clear(a, 2001);
  EXPECT_EQ(left(a), js(J(R"({"buff_when_critical_cost": {"2002": 1}})")));
  clear(a, 2002);
  // With its last entry gone, script 133's map is removed too. Script 120 keeps its empty map, as
  // the sleep rows of kRows show.
  EXPECT_EQ(left(a), "{}");

  status(2003, 120, R"({"hit_cnt": 2})");
  status(2004, 120, "{}");
  apply(a, 2003);
  apply(a, 2004);
  // The expected text goes through J and js so that its spacing and line break do not matter in
  // the comparison.
  EXPECT_EQ(left(a), js(J(R"({"be_hit_clear_buff": {"2003": {"hit_cnt": 2, "id": 2003},
                                                     "2004": {"hit_cnt": 4, "id": 2004}}})")));
  clear(a, 2004);
  EXPECT_EQ(left(a), js(J(R"({"be_hit_clear_buff": {"2003": {"hit_cnt": 2, "id": 2003}}})")));
}

// Writing into the stored tables shows whether they are copies: the configuration must still read
// a = 1 and round = 2 afterwards.
TEST_F(Status101Test, CopiesAreCopiesAndTheDeadListIsTheConfiguredOne) {
  status(2001, 108, R"({"a": 1})");
  apply(a, 2001);
  temp(a, "buff_bai_yan_mo_jun").table().set("a"_k, Value(2));
  EXPECT_EQ(js(config_arg(2001)), js(J(R"({"a": 1})")));

  status(2002, 131, R"({"id": 9, "round": 2})");
  apply(a, 2002);
  temp(a, "buff_inherit_list").get(host::int64(2002)).table().set("round"_k, Value(4));
  EXPECT_EQ(js(config_arg(2002)), js(J(R"({"id": 9, "round": 2})")));

  status(2003, 122, R"({"dead_status": [{"id": 9}], "live_damage_hp_per": 10})");
  apply(a, 2003);
  // Here the same table is expected, not an equal one. Anything that writes to the stored
  // dead_status would therefore change the configuration of the status.
  EXPECT_EQ(temp(a, "buff_dead_or_live").get("dead_status"_k).table_ptr(),
            config_arg(2003).get("dead_status"_k).table_ptr());
}

// When calc_counter_percent is present it decides alone. Only b is multiplied by the attribute and
// only that product is floored before a is added.
TEST_F(Status101Test, CounterComputedFromAnAttribute) {
  a.attrib->set("critical"_k, Value(12.5));
  status(2001, 129, R"({"calc_counter_percent": {"field": "critical", "a": 10, "b": 2}, "counter_percent": 80})");
  apply(a, 2001);
  // 10 + floor(12.5 x 2) = 35; the copied counter_percent is not used.
  EXPECT_EQ(left(a), js(J(R"({"buff_counter_attack": {"counter_percent": 35}})")));
  // The computed percentage is logged once, so the count is taken before the second status is
  // applied.
  ASSERT_EQ(host.traces.size(), 1u);
  EXPECT_EQ(host.traces[0], "buff：2001的反击概率为35");

  // 3 + floor(12.5 x 0.3) = 3 + floor(3.75) = 6.
  status(2002, 129, R"({"calc_counter_percent": {"field": "critical", "a": 3, "b": 0.3}})");
  // Both statuses share one key, so the 6 replaces the 35 and is not added to it.
  apply(a, 2002);
  EXPECT_EQ(left(a), js(J(R"({"buff_counter_attack": {"counter_percent": 6}})")));
}

// Without b nothing is computed, yet the key is still set, to an empty table. The plain
// counter_percent of 80 is no fallback, because the presence of the formula already excludes it.
TEST_F(Status101Test, CounterIncompleteFormulaWritesNoLog) {
  a.attrib->set("critical"_k, Value(12.5));
  status(2001, 129, R"({"calc_counter_percent": {"field": "critical", "a": 10}, "counter_percent": 80})");
  apply(a, 2001);
  EXPECT_EQ(left(a), js(J(R"({"buff_counter_attack": {}})")));
  EXPECT_TRUE(host.traces.empty());
}

// An apply that finds neither the formula nor counter_percent does not touch the key, so the 30 of
// the first status survives.
TEST_F(Status101Test, CounterWithNeitherOptionKeepsWhatIsThere) {
  status(2001, 129, R"({"counter_percent": 30})");
  status(2002, 129, R"({"z": 1})");
  apply(a, 2001);
  apply(a, 2002);
  EXPECT_EQ(left(a), js(J(R"({"buff_counter_attack": {"counter_percent": 30}})")));
}

// The key holds one value with no record of which status wrote it. Clearing 2001 removes the 40
// that came from 2002, even though 2002 is still held.
TEST_F(Status101Test, FirstCounterCancelRemovesTheKeyForBoth) {
  status(2001, 129, R"({"counter_percent": 30})");
  status(2002, 129, R"({"counter_percent": 40})");
  apply(a, 2001);
  apply(a, 2002);
  clear(a, 2001);
  EXPECT_TRUE(temp(a, "buff_counter_attack").is_nil());
}

// A term that is present but not a number is an error, unlike a missing one. It is raised before
// anything is stored, so the holder's state stays empty.
TEST_F(Status101Test, CounterBadFormulaIsAConfigError) {
  status(2001, 129, R"({"calc_counter_percent": {"field": "critical", "a": "x", "b": 2}})");
  EXPECT_THROW(run(129, a, 2001), host::ConfigError);
  EXPECT_EQ(left(a), "{}");
}

// An attribute the holder lacks counts 0, as every attribute named by configuration does: 1 + floor(0 x 2).
TEST_F(Status101Test, CounterOnAnAbsentAttributeCountsItZero) {
  status(2002, 129, R"({"calc_counter_percent": {"field": "nosuch", "a": 1, "b": 2}})");
  run(129, a, 2002);
  EXPECT_EQ(left(a), js(J(R"({"buff_counter_attack": {"counter_percent": 1}})")));
}

// The talisman's last round: the opponent loses floor(hp x live_damage_hp_per / 100), capped by max.
struct TalismanCase {
  const char* name;
  const char* script_arg;
  const char* instance;  // the apply record: rounds left
  double opponent_hp;
  double loss;  // 0: nothing happens
};

// A loss needs the round count to be exactly 1; 2 or no count at all does nothing. Opponent hp 905
// at 10 percent gives 90.5, floored to 90, and hp 5 gives 0.5, floored to 0. A result of 0 or
// below, such as -90 from a percentage of -10, is dropped altogether. The cap of 50 cuts a loss of
// 90, while a cap of 200 leaves it.
const TalismanCase kTalisman[] = {
    {"not the last round", R"({"live_damage_hp_per": 10})", R"({"round": 2})", 900, 0},
    {"no end", R"({"live_damage_hp_per": 10})", "{}", 900, 0},
    {"last round", R"({"live_damage_hp_per": 10})", R"({"round": 1})", 900, 90},
    {"capped by max", R"({"live_damage_hp_per": 10, "max": 50})", R"({"round": 1})", 900, 50},
    {"max above the loss", R"({"live_damage_hp_per": 10, "max": 200})", R"({"round": 1})", 900, 90},
    {"floored", R"({"live_damage_hp_per": 10})", R"({"round": 1})", 905, 90},
    {"loss 0", R"({"live_damage_hp_per": 10})", R"({"round": 1})", 5, 0},
    {"negative percent", R"({"live_damage_hp_per": -10})", R"({"round": 1})", 900, 0},
};

TEST_F(Status101Test, TalismanLastRound) {
  for (const TalismanCase& c : kTalisman) {
    SCOPED_TRACE(c.name);
    // The members are shared by all cases, so recorded calls, statuses and temporary values are
    // reset here. Otherwise the counts below would include earlier cases.
    host.host_calls.clear();
    a.buffs = host::Table::make();
    a.temp = host::Table::make();
    // The holder's hp differs from the opponent's, so a loss worked out from the wrong member
    // shows up: 10 percent of 300 is 30, not 90.
    a.set("hp"_k, Value(300));
    b.set("hp"_k, Value(c.opponent_hp));
    b.set("rid"_k, Value("rb"));
    b.set("aggro"_k, Value(7));
    // The last argument, 124, is the script that run_round_scripts calls for this status; 122
    // merely stores the options it reads.
    status(2001, 122, c.script_arg, 0, 124);
    apply(a, 2001, c.instance);
    auto results = host.run_round_scripts(a);
    ASSERT_EQ(results.size(), 1u);
    // The result is an empty record even when damage is dealt, since the loss goes through
    // receive_damage and not through the return value.
    EXPECT_EQ(js(results[0]), "{}");
    EXPECT_EQ(a.query("hp"_k), Value(300));
    auto damage = ops("receive_damage");
    auto msgs = ops("brocast_msg");
    // With no loss the script must stay silent: a damage call or message with value 0 would fail
    // here.
    if (c.loss == 0) {
      EXPECT_TRUE(damage.empty());
      EXPECT_TRUE(msgs.empty());
      EXPECT_EQ(b.query("hp"_k).num_or(-1), c.opponent_hp);
      continue;
    }
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].get("member"_k), Value("b"));
    // The opponent is recorded as the source of its own loss; the holder does not appear in the
    // call.
    EXPECT_EQ(damage[0].get("source"_k), Value("b"));
    EXPECT_EQ(damage[0].get("damage"_k).num_or(-1), c.loss);
    EXPECT_EQ(damage[0].get("stype"_k), Value(host::STATUS_UPDATE_DOT));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].get("msg_id"_k), Value(host::MSG_ROUND_MEMBERS_UPDATE));
    Value m = msgs[0].get("msg"_k);
    EXPECT_EQ(m.get("rid"_k), Value("rb"));
    // The message carries the hp left after the loss, for example 900 - 90 = 810, so it has to be
    // built after the damage is dealt.
    EXPECT_EQ(m.get("hp"_k).num_or(-1), c.opponent_hp - c.loss);
    EXPECT_EQ(m.get("id"_k), Value(2001));
    EXPECT_EQ(m.get("value"_k).num_or(-1), c.loss);
    EXPECT_EQ(m.get("stype"_k), Value(host::STATUS_UPDATE_DOT));
    EXPECT_EQ(m.get("aggro"_k), Value(7));
  }
}

// Each part takes away one condition and restores it before the next, so that no other missing
// condition can hide a failure.
TEST_F(Status101Test, TalismanNeedsFighterKeyAndOpponent) {
  b.set("hp"_k, Value(900));
  status(2001, 122, R"({"live_damage_hp_per": 10})", 0, 124);
  apply(a, 2001, R"({"round": 1})");

  a.is_fighter = false;
  EXPECT_EQ(js(host.run_round_scripts(a).at(0)), "{}");
  a.is_fighter = true;

  // The status itself is still held and its round script still runs; just the stored options are
  // missing.
  Value kept = temp(a, "buff_dead_or_live");
  a.set_temp("buff_dead_or_live"_k, Value());
  EXPECT_EQ(js(host.run_round_scripts(a).at(0)), "{}");
  a.set_temp("buff_dead_or_live"_k, kept);

  // This member is given the status and the stored options but faces nobody, so there is no one to
  // take the loss.
  RefMember& lone = host.add_member("lone");
  hold(lone, 2001, 1, Value(1));
  lone.set_temp("buff_dead_or_live"_k, kept);
  EXPECT_EQ(js(host.run_round_scripts(lone).at(0)), "{}");

  EXPECT_TRUE(ops("receive_damage").empty());
  EXPECT_TRUE(ops("brocast_msg").empty());
  EXPECT_EQ(b.query("hp"_k), Value(900));
}

// The apply accepts the missing percentage without complaint. The error comes in the last round,
// when the percentage is needed, and before any damage is dealt.
TEST_F(Status101Test, TalismanWithoutPercentIsAConfigError) {
  b.set("hp"_k, Value(900));
  status(2001, 122, R"({"dead_status": [{"id": 9}]})", 0, 124);
  apply(a, 2001, R"({"round": 1})");
  EXPECT_THROW(host.run_round_scripts(a), host::ConfigError);
  EXPECT_TRUE(ops("receive_damage").empty());
  EXPECT_EQ(b.query("hp"_k), Value(900));
}

}  // namespace
