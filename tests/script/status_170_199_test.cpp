// Status apply and cancel scripts 170-199, run through the status service as in a battle.
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using host::ConfigError;
using host::Value;
using host::reference::RefMember;
using test_support::J;

// Every test drives one member, hero, through real status configurations or direct registry calls,
// and then reads the member's temp table, where these scripts keep what they store.
class Status170Test : public test_support::RulesTest {
 protected:
  RefMember& m = host.add_member("hero");

  // Status id runs scripts apply / apply + 1 with the options.
  void configure(host::int64 id, host::int64 apply, const char* options, host::int64 cancel = 0) {
    // A cancel of 0 means the script right after the apply, which is how most of these pairs are
    // numbered. The options are parsed afresh on each call, so two statuses never share an option
    // table.
    auto cfg = J(R"({})");
    cfg.table().set("apply_script"_k, Value(apply));
    cfg.table().set("cancel_script"_k, Value(cancel ? cancel : apply + 1));
    cfg.table().set("script_arg"_k, J(options));
    host.set_status_info(id, cfg);
  }
  void apply(host::int64 id) { host.status().apply_status(&m, id, J(R"({"round": 3})"), nullptr); }
  void clear(host::int64 id) { host.status().clear_status(&m, id); }
  std::string temp(const char* key) { return host::to_json(m.query_temp(host::Key(key))); }
  // Expected text goes through the same parser and serializer as the stored value, so spacing in
  // the literals cannot fail a comparison.
  static std::string js(const char* json) { return host::to_json(J(json)); }
};

// One apply and cancel pair: the apply script, its options, the temp key it writes and the JSON
// expected under that key.
struct Row {
  host::int64 apply;
  const char* options;
  const char* key;
  const char* stored;  // with status id 900
};

// Plain pairs and the simple conditional ones: what the apply stores and that the cancel removes it.
const std::vector<Row> kRows = {
    {170, R"({"use_sp_cnt": 1, "use_wj_cnt": 2, "hit_count_cnt": 3})", "use_skill_clear_buff",
     R"({"900": {"use_sp_cnt": 1, "use_wj_cnt": 2, "id": 900, "hit_count_cnt": 3}})"},
    {170, R"({"hit_count_cnt": 2})", "use_skill_clear_buff", R"({"900": {"id": 900, "hit_count_cnt": 2}})"},
    {174, R"({"rebend_per": 30})", "buff_rebend_damage", R"({"rebend_per": 30, "statu_id": 900})"},
    {176, R"({"a": 100, "b": 50, "field": "attack"})", "buff_critical_extra_damage", "517"},
    {176, R"({"a": 100, "b": 5, "field": "attack"})", "buff_critical_extra_damage", "141.7"},
    {176, R"({"a": 100, "b": 5, "field": "no_such_attrib"})", "buff_critical_extra_damage", "100"},
    {178, R"({"value": 40})", "buff_min_hit_value", "40"},
    {186, R"({"stacks": 3, "is_alway": 1})", "buff_sp_skill_ban_cond", R"({"900": {"stacks": 3, "is_alway": 1}})"},
    {190, R"({})", "buff_immune_cost_len", R"({"900": 1})"},
    {192, R"({})", "buff_immune_counter", R"({"900": 1})"},
    {194, R"({"immune_clear_debuff": 1})", "buff_immune_clear_debuff", R"({"900": 1})"},
    {196, R"({"suck_extra_damage_round": {"round_per": [10, 20], "max_list": [5]}})", "suck_extra_damage_round",
     R"({"round_per": [10, 20], "max_list": [5], "statu_id": 900})"},
    {198, R"({"hp_cond_add_buffs": {"self_buffs": [{"hp_per": 50, "id": 7}]}})", "buff_hp_cond_add_buffs",
     R"({"self_buffs": [{"hp_per": 50, "id": 7}]})"},
    {183, R"({"skill_list": [11, 12], "value": 5})", "buff_save_cost_aggro",
     R"({"900": {"skill_list": [11, 12], "value": 5}})"},
    {183, R"({"allow_sp_skill_list": [11]})", "buff_allow_sp_skill_list", R"({"900": [11]})"},
    {188, R"({"attack_buff": {"id": 77, "percent": 50}})", "buff_when_attack_apply_buff",
     R"({"900": {"id": 77, "percent": 50}})"},
    {188, R"({"attack_buff": {"id_list": [77, 78]}})", "buff_when_attack_apply_buff",
     R"({"900": {"id_list": [77, 78]}})"},
};

TEST_F(Status170Test, EachRowStoresItsEntryAndItsCancelRemovesTheKey) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.options));
    // A fresh table for each row, so an entry that one row failed to remove cannot satisfy or
    // spoil the next.
    m.temp = host::Table::make();
    // Needed by the rows of script 176, which store a + attack * b / 100: 100 + 834 * 50 / 100 =
    // 517, and with b = 5 it is 141.7, fraction kept. An attribute the member does not have adds
    // nothing, which leaves 100.
    m.attrib->set("attack"_k, Value(834));
    configure(900, r.apply, r.options, r.apply == 183 ? 184 : 0);
    apply(900);
    EXPECT_EQ(temp(r.key), js(r.stored));
    clear(900);
    // Nil rather than an empty map: removing the last entry must take the key away as well.
    EXPECT_TRUE(m.query_temp(host::Key(r.key)).is_nil());
  }
}

// Calling the registry directly exposes the return value, which the apply and clear helpers do not
// pass on. Several cancels run here without their apply, so they must give true with nothing
// stored too.
TEST_F(Status170Test, ScriptsGiveTrueThroughTheRegistry) {
  auto arg = J(R"({"id": 900, "script_arg": {"value": 3}})");
  Value me(static_cast<host::Object*>(&m));
  for (host::int64 n : {178, 179, 190, 191, 193, 195, 197, 199})
    EXPECT_EQ(host::Registry::global().call_script(n, {me, arg}).at(0), Value(true)) << n;
}

// Entries are keyed by status id, so a cancel takes out its own entry and drops the key only when
// no other status is left in the map.
TEST_F(Status170Test, MapRowsKeepOtherStatusesEntries) {
  configure(900, 190, "{}");
  configure(901, 190, "{}");
  apply(900);
  apply(901);
  EXPECT_EQ(temp("buff_immune_cost_len"), js(R"({"900": 1, "901": 1})"));
  clear(900);
  EXPECT_EQ(temp("buff_immune_cost_len"), js(R"({"901": 1})"));
  clear(901);
  EXPECT_TRUE(m.query_temp("buff_immune_cost_len"_k).is_nil());
}

TEST_F(Status170Test, CancelOfAnAbsentMapCreatesNoKey) {
  Value me(static_cast<host::Object*>(&m));
  // The option is set because 195 does nothing without it; with an empty script_arg its handling
  // of an absent map would not be reached.
  auto arg = J(R"({"id": 900, "script_arg": {"immune_clear_debuff": 1}})");
  std::string before = host::to_json(Value(m.temp));
  for (host::int64 n : {171, 173, 187, 189, 191, 193, 195})
    EXPECT_EQ(host::Registry::global().call_script(n, {me, arg}).at(0), Value(true)) << n;
  EXPECT_EQ(host::to_json(Value(m.temp)), before);
}

// With none of its counts configured, 170 throws out of apply_status before it writes anything.
// The rows above show that hit_count_cnt alone is enough.
TEST_F(Status170Test, CountsAreRequired) {
  configure(900, 170, R"({"other": 1})");
  EXPECT_THROW(apply(900), ConfigError);
  EXPECT_TRUE(m.query_temp("use_skill_clear_buff"_k).is_nil());
}

// The fighter check has to come before the option checks. With these same empty options a fighter
// would get a ConfigError from 170 and 196, and a log line with no result from 181 and 182.
TEST_F(Status170Test, NonFighterChangesNothingAndGivesTrue) {
  m.is_fighter = false;
  Value me(static_cast<host::Object*>(&m));
  auto none = J(R"({"id": 900, "script_arg": {}})");
  std::string before = host::to_json(Value(m.temp));
  for (host::int64 n = 170; n <= 199; ++n) {
    if (n == 169 || n == 180 || n == 185) continue;
    EXPECT_EQ(host::Registry::global().call_script(n, {me, none}).at(0), Value(true)) << n;
  }
  EXPECT_EQ(host::to_json(Value(m.temp)), before);
  EXPECT_TRUE(host.traces.empty());
  EXPECT_TRUE(ops("shapeshift_skill_cancel").empty());
}

// Script 172 splits its options: cost_stacks moves to the entry in be_hit_clear_buff, which is
// keyed by status id, and the rest becomes the single immunity record. Without cost_stacks, as for
// 901, the be-hit entry is still written, just without that field.
TEST_F(Status170Test, ImmunityToSpecialSkillsAndItsBeHitEntry) {
  configure(900, 172, R"({"aggro": 10, "cost_stacks": 2})");
  apply(900);
  EXPECT_EQ(temp("buff_immune_sp_all_damage"), js(R"({"aggro": 10, "statu_id": 900})"));
  EXPECT_EQ(temp("be_hit_clear_buff"), js(R"({"900": {"recv_sp_hit": 1, "id": 900, "cost_stacks": 2}})"));
  // The configuration keeps its cost_stacks.
  EXPECT_EQ(host.status().get_status_template(900).get("script_arg"_k).get("cost_stacks"_k), Value(2));
  clear(900);
  EXPECT_TRUE(m.query_temp("buff_immune_sp_all_damage"_k).is_nil());
  EXPECT_TRUE(m.query_temp("be_hit_clear_buff"_k).is_nil());

  configure(901, 172, R"({"aggro": 10})");
  apply(901);
  EXPECT_EQ(temp("be_hit_clear_buff"), js(R"({"901": {"recv_sp_hit": 1, "id": 901}})"));
}

// The key holds one record for the whole member, not one per status. The second apply overwrites
// the first, and the cancel of 900 removes the record without comparing statu_id, although it
// belongs to 901 by then.
TEST_F(Status170Test, SingleValueLastApplyWinsFirstCancelClears) {
  configure(900, 174, R"({"rebend_per": 10})");
  configure(901, 174, R"({"rebend_per": 20})");
  apply(900);
  apply(901);
  EXPECT_EQ(temp("buff_rebend_damage"), js(R"({"rebend_per": 20, "statu_id": 901})"));
  clear(900);
  EXPECT_TRUE(m.query_temp("buff_rebend_damage"_k).is_nil());
}

TEST_F(Status170Test, CriticalExtraDamageIsFixedAtApplyAndNeedsAllThreeOptions) {
  m.attrib->set("attack"_k, Value(834));
  configure(900, 176, R"({"a": 100, "b": 50, "field": "attack"})");
  configure(901, 176, R"({"a": 100, "field": "attack"})");
  apply(900);
  // Recomputing with the new attack would give 100 + 1000 * 50 / 100 = 600, so 517 proves the
  // number was taken once, at apply.
  m.attrib->set("attack"_k, Value(1000));
  EXPECT_EQ(m.query_temp("buff_critical_extra_damage"_k), Value(517));
  apply(901);  // b missing: the number stays
  EXPECT_EQ(m.query_temp("buff_critical_extra_damage"_k), Value(517));
  clear(901);  // its cancel removes the key in every case
  EXPECT_TRUE(m.query_temp("buff_critical_extra_damage"_k).is_nil());
}

// Unlike 176, which leaves the stored number alone when an option is missing, 178 without a value
// leaves the key nil, so the 40 of status 900 is gone.
TEST_F(Status170Test, MinHitValueWithoutValueClearsAnother) {
  configure(900, 178, R"({"value": 40})");
  configure(901, 178, R"({})");
  apply(900);
  apply(901);
  EXPECT_TRUE(m.query_temp("buff_min_hit_value"_k).is_nil());
}

// Script 181 files its entries by immunity type first and status id second, in a map that also
// holds entries keyed directly by status id, such as 902. Its cancel must tell the two apart and
// leave the latter alone.
TEST_F(Status170Test, ImmunityTypeSets) {
  configure(900, 181, R"({"immune_types": [3, 5]})");
  configure(901, 181, R"({"immune_types": [5]})");
  m.set_temp("buff_immune_buff_type"_k, J(R"({"902": {"types": [4]}})"));  // the generic field's entry
  apply(900);
  apply(901);
  EXPECT_EQ(temp("buff_immune_buff_type"),
            js(R"({"902": {"types": [4]}, "3": {"900": 1}, "5": {"900": 1, "901": 1}})"));
  // Type 3 was held by 900 only and disappears with it; type 5 stays because 901 still holds it.
  clear(900);
  EXPECT_EQ(temp("buff_immune_buff_type"), js(R"({"902": {"types": [4]}, "5": {"901": 1}})"));
  clear(901);
  EXPECT_EQ(temp("buff_immune_buff_type"), js(R"({"902": {"types": [4]}})"));

  // With no foreign entry left in the map, the last cancel has to remove the whole key.
  m.set_temp("buff_immune_buff_type"_k, Value());
  apply(900);
  apply(901);
  clear(900);
  clear(901);
  EXPECT_TRUE(m.query_temp("buff_immune_buff_type"_k).is_nil());
}

// A fighter without immune_types gets one log line from the apply and one from the cancel, hence
// two traces, and the entries already stored stay as they are.
TEST_F(Status170Test, ImmunityTypesMissingLogsAndGivesNothing) {
  Value me(static_cast<host::Object*>(&m));
  auto arg = J(R"({"id": 900, "script_arg": {}})");
  m.set_temp("buff_immune_buff_type"_k, J(R"({"3": {"900": 1}})"));
  for (host::int64 n : {181, 182}) {
    host::Values out = host::Registry::global().call_script(n, {me, arg});
    // An empty result list and an explicit nil both count as giving nothing.
    EXPECT_TRUE(out.empty() || out.at(0).is_nil()) << n;
  }
  EXPECT_EQ(temp("buff_immune_buff_type"), js(R"({"3": {"900": 1}})"));
  ASSERT_EQ(host.traces.size(), 2u);
  EXPECT_EQ(host.traces[0], host::format("buff免疫其他类型buff脚本没有配置 immune_types：%o", {Value()}));
}

// Script 183 spreads its options over three maps, each keyed by status id. The allow list and the
// inherited status get their own keys, and what remains goes to buff_save_cost_aggro.
TEST_F(Status170Test, SaveCostAggroAllowListAndInheritance) {
  configure(900, 183, R"({"skill_list": [11], "value": 5, "no_clear": 1, "allow_sp_skill_list": [11, 12],
                          "inherit_buff": {"id": 300, "round": 2, "inherit_round": 1}})",
            184);
  apply(900);
  Value allow = m.query_temp("buff_allow_sp_skill_list"_k).get(int64_t(900));
  auto cfg = host.status().get_status_template(900).get("script_arg"_k);
  // Because the list is shared, writing to the stored one would change the configuration for every
  // later apply.
  EXPECT_TRUE(allow.same(cfg.get("allow_sp_skill_list"_k)));  // the configured list itself
  Value inherit = m.query_temp("buff_inherit_list"_k).get(int64_t(900));
  EXPECT_EQ(host::to_json(inherit), js(R"({"id": 300, "round": 2, "inherit_round": 1})"));
  EXPECT_FALSE(inherit.same(cfg.get("inherit_buff"_k)));  // a copy
  EXPECT_EQ(temp("buff_save_cost_aggro"), js(R"({"900": {"skill_list": [11], "value": 5, "no_clear": 1}})"));
  clear(900);
  EXPECT_TRUE(m.query_temp("buff_save_cost_aggro"_k).is_nil());
  EXPECT_TRUE(m.query_temp("buff_allow_sp_skill_list"_k).is_nil());
  EXPECT_EQ(temp("buff_inherit_list"), "{}");  // left as an empty map
}

// The entries are planted by hand and the options are empty, so the cancel can only go by status
// id. It removes what 900 stored and keeps the entries of 901 in both maps.
TEST_F(Status170Test, SaveCostAggroCancelIgnoresOptions) {
  configure(900, 183, R"({})", 184);
  m.set_temp("buff_save_cost_aggro"_k, J(R"({"900": {"value": 1}, "901": {"value": 2}})"));
  m.set_temp("buff_allow_sp_skill_list"_k, J(R"({"901": [1]})"));
  // No apply runs in this test; hold is called in its place before the clear.
  hold(m, 900);
  clear(900);
  EXPECT_EQ(temp("buff_save_cost_aggro"), js(R"({"901": {"value": 2}})"));
  EXPECT_EQ(temp("buff_allow_sp_skill_list"), js(R"({"901": [1]})"));
}

// An attack_buff with neither id nor id_list stops 188 before it writes anything, so
// shapeshift_flag is not set either. The cancel has no such check: its option alone makes it
// remove the flag, whoever set it, and issue the operation.
TEST_F(Status170Test, AttackBuffWithoutIdGivesNothingAndSkipsTheFlag) {
  Value me(static_cast<host::Object*>(&m));
  auto arg = J(R"({"id": 900, "script_arg": {"attack_buff": {"percent": 5}, "shapeshift_flag": 1}})");
  std::string before = host::to_json(Value(m.temp));
  host::Values out = host::Registry::global().call_script(188, {me, arg});
  EXPECT_TRUE(out.empty() || out.at(0).is_nil());
  EXPECT_EQ(host::to_json(Value(m.temp)), before);
  m.set_temp("shapeshift_flag"_k, Value(1));  // set by another status
  EXPECT_EQ(host::Registry::global().call_script(189, {me, arg}).at(0), Value(true));
  EXPECT_TRUE(m.query_temp("shapeshift_flag"_k).is_nil());
  ASSERT_EQ(ops("shapeshift_skill_cancel").size(), 1u);
  EXPECT_EQ(ops("shapeshift_skill_cancel")[0].get("member"_k), Value("hero"));
}

TEST_F(Status170Test, ShapeshiftFlagAndItsEnd) {
  configure(900, 188, R"({"attack_buff": {"id": 77}, "shapeshift_flag": 1})");
  apply(900);
  EXPECT_EQ(m.query_temp("shapeshift_flag"_k), Value(1));
  // The operation belongs to the end of the status; the apply only sets the flag.
  EXPECT_TRUE(ops("shapeshift_skill_cancel").empty());
  clear(900);
  EXPECT_TRUE(m.query_temp("shapeshift_flag"_k).is_nil());
  EXPECT_TRUE(m.query_temp("buff_when_attack_apply_buff"_k).is_nil());
  EXPECT_EQ(ops("shapeshift_skill_cancel").size(), 1u);
}

// Both scripts look at the option first. The apply of 901 therefore adds no entry, and its cancel
// does not remove one.
TEST_F(Status170Test, ClearDebuffImmunityOnlyUnderItsOption) {
  configure(900, 194, R"({"immune_clear_debuff": 1})");
  configure(901, 194, R"({})");
  apply(900);
  apply(901);
  EXPECT_EQ(temp("buff_immune_clear_debuff"), js(R"({"900": 1})"));
  // Planted in the live map, so that the cancel of 901 has something it could wrongly remove.
  m.query_temp("buff_immune_clear_debuff"_k).table().set(int64_t(901), Value(1));
  clear(901);
  EXPECT_EQ(temp("buff_immune_clear_debuff"), js(R"({"900": 1, "901": 1})"));
}

// Like the counts of 170, a missing suck_extra_damage_round throws before anything is stored.
TEST_F(Status170Test, SuckRoundIsRequired) {
  configure(900, 196, R"({})");
  EXPECT_THROW(apply(900), ConfigError);
  EXPECT_TRUE(m.query_temp("suck_extra_damage_round"_k).is_nil());
}

// The deletion below happens two levels down. A copy of the outer table alone would share
// self_buffs with the configuration, and the last apply would then store one threshold instead of
// two.
TEST_F(Status170Test, HpThresholdsAreAFullCopy) {
  configure(900, 198, R"({"hp_cond_add_buffs": {"self_buffs": [{"hp_per": 50}, {"hp_per": 20}]}})");
  configure(901, 198, R"({})");
  apply(900);
  // A reader deletes a fired threshold from the stored copy.
  m.query_temp("buff_hp_cond_add_buffs"_k).get("self_buffs"_k).table().set(int64_t(1), Value());
  auto cfg = host.status().get_status_template(900).get("script_arg"_k);
  EXPECT_EQ(host::to_json(cfg), js(R"({"hp_cond_add_buffs": {"self_buffs": [{"hp_per": 50}, {"hp_per": 20}]}})"));
  apply(901);  // without the option: the record stays
  EXPECT_FALSE(m.query_temp("buff_hp_cond_add_buffs"_k).is_nil());
  clear(900);
  clear(901);
  apply(900);
  EXPECT_EQ(temp("buff_hp_cond_add_buffs"), js(R"({"self_buffs": [{"hp_per": 50}, {"hp_per": 20}]})"));
}

}  // namespace
