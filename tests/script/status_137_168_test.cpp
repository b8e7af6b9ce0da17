// Status scripts 137-168 run through the registry as the status service drives them.
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using host::int64;
using host::Table;
using host::Value;
using host::reference::RefMember;
using test_support::J;

// Tests reach the scripts in two ways. configure, apply and clear go through the status service
// with a configured status; script calls one number directly, with arguments built by self and
// arg, so that return values and errors can be checked.
class Status137Test : public test_support::RulesTest {
 protected:
  Status137Test() : m(host.add_member("a")) {}

  // Configures status id with its pair of scripts and options.
  void configure(int64 id, int64 apply, const char* options) {
    auto cfg = Table::make();
    cfg->set("apply_script"_k, Value(apply));
    // Relies on the numbering rule that a cancel script follows its apply script, so callers pass
    // just the apply number.
    cfg->set("cancel_script"_k, Value(apply + 1));
    cfg->set("script_arg"_k, J(options));
    host.set_status_info(id, Value(cfg));
  }
  void apply(int64 id) { host::ctx().STATUS_D->apply_status(&m, id, J("{}"), &m); }
  void clear(int64 id) { host::ctx().STATUS_D->clear_status(&m, id); }
  Value temp(const char* key) { return m.query_temp(host::Key(key)); }
  static std::string json(const Value& v) { return host::to_json(v); }
  // Goes past the status service: the options come from arg, not from what configure set, and the
  // first return value is handed back.
  Value script(int64 n, const host::Values& args) { return host::Registry::global().call_script(n, args).at(0); }
  // Builds the record a script receives for a status. The id matters as well as the options,
  // because the scripts store it or use it as a map key.
  Value arg(int64 id, const char* options) {
    return Value(Table::record({{"id"_k, Value(id)}, {"script_arg"_k, J(options)}}));
  }
  Value self() { return Value(static_cast<host::Object*>(&m)); }

  // The single holder used by all tests. Several of them replace its temp table between cases, so
  // a value read from the old table says nothing about the new one.
  RefMember& m;
};

// The plain pairs: a single value under their key, removed by the cancel.
struct SingleRow {
  int64 apply;
  const char* key;
  const char* options;
  // What must stand under key after the apply, with 501 as the status id. It is parsed and written
  // out again before comparing, so its spacing is free.
  const char* stored;
};

// Each script copies the options it knows and adds statu_id. Options it does not know, such as
// "other", must not appear in the entry, and a known one that is missing stays absent and gets no
// default: script 165 with just a = 30 stores that and the id.
TEST_F(Status137Test, SingleValueRowsStoreTheirEntryAndTheCancelRemovesIt) {
  const std::vector<SingleRow> rows = {
      {137, "buff_un_dead",
       R"({"hp": 0, "max_hp_per": 30, "clear_buff_num": 1, "clear_debuff_num": 2, "add_aggro": 10, "other": 5})",
       R"({"hp": 0, "max_hp_per": 30, "clear_buff_num": 1, "clear_debuff_num": 2, "add_aggro": 10, "statu_id": 501})"},
      {137, "buff_un_dead", R"({"max_hp_per": 30})", R"({"max_hp_per": 30, "statu_id": 501})"},
      {141, "buff_immune_sp_damage", R"({"aggro": 5, "rebend_damage_per": 20})",
       R"({"aggro": 5, "rebend_damage_per": 20, "statu_id": 501})"},
      {143, "buff_cond_status", R"({"cond_status": [7], "damage_up": 30})",
       R"({"cond_status": [7], "damage_up": 30, "statu_id": 501})"},
      {145, "buff_effect_type", R"({"effect_type": 2, "damage_up": 15})",
       R"({"effect_type": 2, "damage_up": 15, "statu_id": 501})"},
      {149, "buff_be_hit_cure", R"({"cure_per": 3})", R"({"cure_per": 3, "statu_id": 501})"},
      {151, "buff_cost_aggro_once", R"({"aggro": 4})", R"({"aggro": 4, "statu_id": 501})"},
      {153, "buff_cost_aggro", R"({"aggro": 2})", R"({"aggro": 2, "statu_id": 501})"},
      {155, "buff_be_critical_cure", R"({"cure_per": 9})", R"({"cure_per": 9, "statu_id": 501})"},
      {157, "buff_be_hit_extra_damage_once", R"({"extra_damage": 40})", R"({"extra_damage": 40, "statu_id": 501})"},
      {159, "buff_be_hit_extra_damage", R"({"extra_damage_per": 5, "max_hp_per": 10})",
       R"({"extra_damage_per": 5, "max_hp_per": 10, "statu_id": 501})"},
      {161, "buff_reduce_damage", R"({"reduce_damage": 100, "effect_skill_type": 1})",
       R"({"reduce_damage": 100, "effect_skill_type": 1, "statu_id": 501})"},
      {165, "buff_calc_extra_damage", R"({"b": 20, "a": 30, "field": "attack", "other": 1})",
       R"({"statu_id": 501, "field": "attack", "a": 30, "b": 20})"},
      {165, "buff_calc_extra_damage", R"({"a": 30})", R"({"statu_id": 501, "a": 30})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.apply);
    // Scripts 137 and 165 occur twice, so each row starts from an empty table and cannot pass on
    // an earlier row's entry.
    m.temp = Table::make();
    configure(501, row.apply, row.options);
    apply(501);
    EXPECT_EQ(json(temp(row.key)), json(J(row.stored)));
    clear(501);
    EXPECT_TRUE(temp(row.key).is_nil());
  }
}

TEST_F(Status137Test, EveryScriptGivesTrueAndANonFighterIsLeftAlone) {
  // Options that would stop 167 with an error: a non-fighter's apply runs no check.
  const char* options = R"({"recv_wj_hit": 1, "recv_sp_hit": 1, "counter_percent": 5, "inherit_buff": {"id": 9},
                            "clear_status_aggro_more": 80})";
  // Taken from the new member and not assumed to be empty, because its temp table may already have
  // content.
  const std::string untouched = json(Value(m.temp));
  for (int64 n : {137, 139, 141, 143, 145, 149, 151, 153, 155, 157, 159, 161, 163, 165, 167}) {
    SCOPED_TRACE(n);
    m.is_fighter = false;
    EXPECT_EQ(script(n, {self(), arg(501, options)}), Value(true));
    EXPECT_EQ(script(n + 1, {self(), arg(501, options)}), Value(true));
    EXPECT_EQ(json(Value(m.temp)), untouched);
    m.is_fighter = true;
    // For a fighter, 167 would throw here, since the options give both hit counts.
    if (n == 167) continue;
    EXPECT_EQ(script(n, {self(), arg(501, options)}), Value(true));
    // Shows that these options do make the script store something. Without this, the non-fighter
    // check above could pass for a script that had nothing to store.
    EXPECT_NE(json(Value(m.temp)), untouched);
    EXPECT_EQ(script(n + 1, {self(), arg(501, options)}), Value(true));
    m.temp = Table::make();
    // Rebuilds the member's starting content, because the next number is again compared with
    // untouched.
    m.temp->set("skill_passive_info"_k, Value(Table::make()));
  }
  // The list goes from 145 to 149 because 147 is not registered; 148 is a round script without an
  // apply script before it.
  EXPECT_FALSE(host::Registry::global().has_script(147));
}

// add_statu is stored as the configured table, not as a copy, so a write through the holder's
// entry would reach the configuration. The inherit_buff of script 161 is copied instead.
TEST_F(Status137Test, ImmortalStoresTheConfiguredStatusRecordItself) {
  configure(501, 137, R"({"hp": 10, "add_statu": {"id": 9, "round": 2}})");
  apply(501);
  Value cfg_record = host::ctx().STATUS_D->get_status_info(501).get("script_arg"_k).get("add_statu"_k);
  EXPECT_EQ(temp("buff_un_dead").get("add_statu"_k).table_ptr(), cfg_record.table_ptr());
}

// The death hook keeps the immortal holder alive at the stored HP, at least 1, and ends the status.
TEST_F(Status137Test, ImmortalHolderSurvivesDeathWithItsConfiguredHp) {
  struct Case {
    const char* options;
    int64 hp;
  };
  // An hp of 0 is raised to the minimum of 1, and 30 percent of a max_hp of 10000 gives 3000.
  for (const Case& c : {Case{R"({"hp": 0})", 1}, Case{R"({"max_hp_per": 30})", 3000}}) {
    SCOPED_TRACE(c.options);
    m.set("max_hp"_k, Value(10000));
    m.set("hp"_k, Value(0));
    configure(501, 137, c.options);
    apply(501);
    // The status is not cleared by the test: the hook must both set the hp and end the status,
    // which then runs the cancel and removes buff_un_dead.
    call("WHEN_COMBAT_MENBER_DEAD", {self(), Value(), Value()});
    EXPECT_EQ(m.query("hp"_k), Value(c.hp));
    EXPECT_FALSE(m.buffs->get(501));
    EXPECT_TRUE(temp("buff_un_dead").is_nil());
  }
}

// The formula is looked at first, then counter_percent, and with neither nothing is stored. A
// formula without b leaves an empty table and no log line. A plain counter_percent brings the
// other options along, such as miss.
TEST_F(Status137Test, CounterByDamageSegmentsHasThreeShapes) {
  m.attrib->set("luck"_k, Value(7));
  m.attrib->set("speed"_k, Value(100));
  struct Case {
    const char* options;
    const char* stored;  // nullptr: nothing stored
    const char* line;    // nullptr: no log line
  };
  // In double arithmetic 100 x 0.29 comes out just below 29, so a bare floor of the product would
  // give 28. The second case guards against that.
  const std::vector<Case> cases = {
      // 10 + floor(7 x 1.5) = 10 + 10
      {R"({"calc_counter_percent": {"field": "luck", "a": 10, "b": 1.5}})", R"({"counter_percent": 20})",
       "buff：501的反击概率为20"},
      // b multiplies directly; 100 x 0.29 is 29, not 28; a of 0 counts as given
      {R"({"calc_counter_percent": {"field": "speed", "a": 0, "b": 0.29}})", R"({"counter_percent": 29})",
       "buff：501的反击概率为29"},
      {R"({"calc_counter_percent": {"field": "luck", "a": 10}})", "{}", nullptr},
      {R"({"counter_percent": 35, "miss": 1})", R"({"counter_percent": 35, "miss": 1})", nullptr},
      {R"({"other": 1})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    m.temp = Table::make();
    host.traces.clear();
    configure(501, 139, c.options);
    apply(501);
    if (c.stored) {
      EXPECT_EQ(json(temp("buff_counter_damage")), json(J(c.stored)));
    } else {
      EXPECT_TRUE(temp("buff_counter_damage").is_nil());
    }
    ASSERT_EQ(host.traces.size(), c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_EQ(host.traces[0], c.line);
    }
    // Also runs for the case that stored nothing, so the cancel has to cope with a missing key.
    clear(501);
    EXPECT_TRUE(temp("buff_counter_damage").is_nil());
  }
}

// The counter rule reads only the key's presence: an incomplete formula still strikes back, without a draw.
TEST_F(Status137Test, IncompleteCounterFormulaStillStrikesBack) {
  RefMember& attacker = host.add_member("b");
  host.face(attacker, m);
  configure(501, 139, R"({"calc_counter_percent": {"field": "luck", "b": 2}})");
  apply(501);
  EXPECT_EQ(json(temp("buff_counter_damage")), "{}");
  // The attacker comes first and the member who may strike back second; the answer is the second
  // result.
  host::Values r = call("IS_CAN_COUNTER", {Value(static_cast<host::Object*>(&attacker)), self()});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], Value(true));
  all_draws_taken();
  clear(501);
  r = call("IS_CAN_COUNTER", {Value(static_cast<host::Object*>(&attacker)), self()});
  EXPECT_FALSE(r[1].truthy());
}

// inherit_buff goes into a map of its own under the status id, as a copy. The cancel deletes
// buff_reduce_damage as a key but removes just its own entry from the map, which stays behind
// empty.
TEST_F(Status137Test, ShieldInheritEntryIsACopyAndItsMapOutlivesTheCancel) {
  configure(501, 161, R"({"reduce_damage_per": 50, "inherit_buff": {"id": 501, "round": 3}})");
  apply(501);
  Value list = temp("buff_inherit_list");
  Value cfg_inherit = host::ctx().STATUS_D->get_status_info(501).get("script_arg"_k).get("inherit_buff"_k);
  ASSERT_TRUE(list.get(int64(501)).is_table());
  EXPECT_EQ(json(list.get(int64(501))), json(J(R"({"id": 501, "round": 3})")));
  EXPECT_NE(list.get(int64(501)).table_ptr(), cfg_inherit.table_ptr());
  clear(501);
  EXPECT_TRUE(temp("buff_reduce_damage").is_nil());
  ASSERT_TRUE(temp("buff_inherit_list").is_table());
  EXPECT_TRUE(temp("buff_inherit_list").table().empty());
}

TEST_F(Status137Test, ShieldWithoutInheritLeavesTheInheritListAlone) {
  auto other = Table::make();
  other->set(int64(9), J(R"({"id": 9})"));
  m.set_temp("buff_inherit_list"_k, Value(other));
  configure(501, 161, R"({"reduce_damage": 10})");
  apply(501);
  clear(501);
  // len() gives 0 although the entry under 9 is there, as the next line shows, so it cannot be
  // used to tell whether this map is empty.
  EXPECT_EQ(temp("buff_inherit_list").table().len(), 0);
  EXPECT_TRUE(temp("buff_inherit_list").get(int64(9)).is_table());
  EXPECT_TRUE(temp("buff_inherit_list").get(int64(501)).is_nil());
}

// Script 163 fills two maps: the ban map gets an entry for each status, the threshold map just for
// one that configures clear_status_aggro_more.
TEST_F(Status137Test, TwoSpecialSkillBansShareTheirMaps) {
  configure(501, 163, R"({"clear_status_aggro_more": 80})");
  configure(502, 163, "{}");
  apply(501);
  apply(502);
  EXPECT_EQ(json(temp("buff_sp_skill_ban").get(int64(501))), json(J(R"({"statu_id": 501})")));
  EXPECT_EQ(json(temp("buff_sp_skill_ban").get(int64(502))), json(J(R"({"statu_id": 502})")));
  EXPECT_EQ(temp("buff_clear_status_aggro_more").get(int64(501)), Value(80));
  EXPECT_TRUE(temp("buff_clear_status_aggro_more").get(int64(502)).is_nil());

  // 501 owned the sole threshold, so that map disappears with it, while the ban map stays for 502
  // and goes when 502 is cleared too.
  clear(501);
  EXPECT_TRUE(temp("buff_sp_skill_ban").get(int64(501)).is_nil());
  EXPECT_TRUE(temp("buff_sp_skill_ban").get(int64(502)).is_table());
  EXPECT_TRUE(temp("buff_clear_status_aggro_more").is_nil());
  clear(502);
  EXPECT_TRUE(temp("buff_sp_skill_ban").is_nil());
}

// The ban holds at 79 and ends at 80, so reaching the threshold is enough. The rule ends the whole
// status, and its cancel then removes both maps.
TEST_F(Status137Test, BanEndsWhenAggroReachesItsThreshold) {
  configure(501, 163, R"({"clear_status_aggro_more": 80})");
  apply(501);
  call("WHEN_ADD_AGGRO", {self(), Value(70), Value(79)});
  EXPECT_TRUE(m.buffs->get(501).is_table());
  EXPECT_TRUE(temp("buff_sp_skill_ban").is_table());
  call("WHEN_ADD_AGGRO", {self(), Value(79), Value(80)});
  EXPECT_TRUE(m.buffs->get(501).is_nil());
  EXPECT_TRUE(temp("buff_sp_skill_ban").is_nil());
  EXPECT_TRUE(temp("buff_clear_status_aggro_more").is_nil());
}

// The cancel must not assume that the threshold map still exists. It has to get past the missing
// key and still remove the ban.
TEST_F(Status137Test, BanCancelWithItsThresholdKeyGone) {
  configure(501, 163, R"({"clear_status_aggro_more": 80})");
  apply(501);
  m.set_temp("buff_clear_status_aggro_more"_k, Value());
  clear(501);
  EXPECT_TRUE(temp("buff_sp_skill_ban").is_nil());
  EXPECT_TRUE(temp("buff_clear_status_aggro_more").is_nil());
}

// Both counts together and no count at all are errors with different messages. A count of false is
// treated as absent, so it gets the second message.
TEST_F(Status137Test, ClearedWhenHitNeedsExactlyOneCount) {
  struct Case {
    const char* options;
    const char* error;
  };
  for (const Case& c :
       {Case{R"({"recv_wj_hit": 2, "recv_sp_hit": 1})", "不能同时配置2种受击类型次数"},
        Case{R"({})", "至少配置1中受击类型次数"}, Case{R"({"recv_wj_hit": false})", "至少配置1中受击类型次数"}}) {
    SCOPED_TRACE(c.options);
    // Compared again after the error, because the check has to come before the script writes
    // anything.
    const std::string untouched = json(Value(m.temp));
    // Caught by hand so that the message text can be compared; ADD_FAILURE covers a script that
    // returns normally.
    try {
      script(167, {self(), arg(501, c.options)});
      ADD_FAILURE() << "no error";
    } catch (const host::ConfigError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(json(Value(m.temp)), untouched);
  }
}

// Each entry is the given count plus the status id, filed under that id. The map goes with its
// last entry, whereas script 121, the cancel of 120, leaves the same key as an empty map.
TEST_F(Status137Test, ClearedWhenHitEntriesComeAndGo) {
  configure(501, 167, R"({"recv_wj_hit": 3})");
  configure(502, 167, R"({"recv_sp_hit": 0})");  // 0 counts as configured
  apply(501);
  apply(502);
  Value map = temp("be_hit_clear_buff");
  EXPECT_EQ(json(map.get(int64(501))), json(J(R"({"recv_wj_hit": 3, "id": 501})")));
  EXPECT_EQ(json(map.get(int64(502))), json(J(R"({"recv_sp_hit": 0, "id": 502})")));
  clear(501);
  EXPECT_TRUE(temp("be_hit_clear_buff").get(int64(501)).is_nil());
  EXPECT_TRUE(temp("be_hit_clear_buff").get(int64(502)).is_table());
  clear(502);
  EXPECT_TRUE(temp("be_hit_clear_buff").is_nil());
}

// The gain is aggro_value times the percentage of HP lost, divided by 100, and it is not rounded:
// 33 lost gives 16.5. The lower limit is applied first and the upper one last, which is why
// crossed limits of 30 and 10 turn 0 into 30 and then into 10.
TEST_F(Status137Test, AggroRegenerationFollowsTheHpLostWithinItsLimits) {
  struct Case {
    int64 hp;  // of 100
    const char* options;
    Value aggro;
  };
  const std::vector<Case> cases = {
      {100, R"({"aggro_value": 50, "limits": [5, 20]})", Value(5)},    // 0 lost: 0, raised to 5
      {67, R"({"aggro_value": 50, "limits": [5, 20]})", Value(16.5)},  // 33 lost: 50 x 33 / 100
      {40, R"({"aggro_value": 50, "limits": [5, 20]})", Value(20)},    // 60 lost: 30, cut to 20
      {100, R"({"aggro_value": 50, "limits": [30, 10]})", Value(10)},  // crossed limits: the upper wins
      {99, R"({"aggro_value": 50, "limits": [0, 100]})", Value(0.5)},  // 1 lost
  };
  m.set("max_hp"_k, Value(100));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hp);
    m.set("hp"_k, Value(c.hp));
    Value info = J(R"({"id": 601, "n": 1})");
    // Called directly with the holder, the options, an unused nil and the status record, so each
    // case needs no configured status.
    Value r = script(148, {self(), J(c.options), Value(), info});
    EXPECT_EQ(json(r), json(Value(Table::record({{"aggro"_k, c.aggro}}))));
  }
}

TEST_F(Status137Test, AggroRegenerationRunsBeforeTheHoldersAction) {
  // The share lost counts, not the points: 100 of 200 is 50 percent, giving 30 x 50 / 100 = 15.
  // Using the 100 points lost would give 30.
  m.set("max_hp"_k, Value(200));
  m.set("hp"_k, Value(100));  // 50 lost
  auto cfg = Table::make();
  cfg->set("round_script"_k, Value(148));
  cfg->set("round_script_arg"_k, J(R"({"aggro_value": 30, "limits": [0, 100]})"));
  host.set_status_info(601, Value(cfg));
  hold(m, 601);
  auto results = host.run_round_scripts(m);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(json(results[0]), json(J(R"({"aggro": 15})")));

  // A non-fighter still yields one result for its held status, but an empty record with no aggro
  // in it.
  m.is_fighter = false;
  results = host.run_round_scripts(m);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(json(results[0]), "{}");
}

TEST_F(Status137Test, AggroRegenerationWithoutItsOptionsIsAConfigurationError) {
  m.set("max_hp"_k, Value(100));
  // Either option missing, or limits with a single number, is an error; no limit is filled in by
  // default.
  for (const char* options :
       {R"({"limits": [5, 20]})", R"({"aggro_value": 50})", R"({"aggro_value": 50, "limits": [5]})"}) {
    SCOPED_TRACE(options);
    EXPECT_THROW(script(148, {self(), J(options), Value(), J("{}")}), host::ConfigError);
  }
}

}  // namespace
