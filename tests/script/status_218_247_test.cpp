// Status scripts 218-247, run as a real battle runs them: the status service applies and clears the
// status, which calls its apply and cancel scripts by number.
#include <string>

#include "support/fixture.h"

namespace {

using host::int64;
using host::Key;
using host::Value;
using host::reference::RefMember;
using test_support::J;

// Tests drive a script in two ways. configure() followed by apply() and clear() goes through the
// status service, so stacks and recorded host calls can be checked as well; run() calls one script
// directly to see its result. Either way the effects are read back from the member's temporary
// values.
class StatusScripts218 : public test_support::RulesTest {
 protected:
  // The host belongs to the base class, so it is already built when the two member references are
  // bound here.
  StatusScripts218() : a(host.add_member("a")), b(host.add_member("b")) { host.face(a, b); }

  // The cancel script is always the number after the apply script: configure(501, 219, ...) pairs
  // 219 with 220. script_arg is pasted in as raw JSON, so it must be a complete JSON value.
  void configure(int64 id, int64 apply, const std::string& script_arg) {
    std::string cfg = R"({"apply_script": )" + std::to_string(apply) + R"(, "cancel_script": )" +
                      std::to_string(apply + 1) + R"(, "script_arg": )" + script_arg + "}";
    host.set_status_info(id, host::from_json(cfg));
  }
  // Without an apply_script, applying the status only makes the member hold it. The test then
  // writes by hand the temporary values that the cancel script is to find.
  void configure_cancel(int64 id, int64 cancel, const std::string& script_arg) {
    std::string cfg = R"({"cancel_script": )" + std::to_string(cancel) + R"(, "script_arg": )" + script_arg + "}";
    host.set_status_info(id, host::from_json(cfg));
  }
  void apply(RefMember& m, int64 id) { host.status().apply_status(&m, id, J("{}"), &m); }
  void clear(RefMember& m, int64 id) { host.status().clear_status(&m, id); }
  Value temp(RefMember& m, const char* key) { return m.temp->get(Key(key)); }
  // An empty map still counts as present, so a false result proves that the key itself was removed
  // and not merely emptied.
  bool has_temp(RefMember& m, const char* key) { return !temp(m, key).is_nil(); }
  static std::string js(const Value& v) { return host::to_json(v); }
  // Expected text goes through the same parser and writer as the actual value, so spacing in the
  // literals does not matter.
  static std::string norm(const char* json) { return host::to_json(J(json)); }
  // Bypasses the status service: the id needs no configuration and no stack is recorded. A script
  // that returns nothing and one that returns nil both give nil here.
  Value run(int64 script, RefMember& m, int64 id, const char* script_arg) {
    auto arg = host::Table::record({{"id"_k, Value(id)}, {"script_arg"_k, J(script_arg)}});
    auto out = host::Registry::global().call_script(script, {Value(static_cast<host::Object*>(&m)), Value(arg)});
    return out.empty() ? Value() : out.at(0);
  }

  RefMember& a;
  RefMember& b;
};

// The plain pairs: one option, one key, the entry a copy of the option.
struct RowCase {
  int64 apply;
  const char* option;
  const char* option_json;
  const char* key;
  // True when the key holds a map from status id to entry, so several statuses can share it. False
  // when the key holds the entry itself, so a later apply replaces the earlier one.
  bool map;
  const char* entry;  // what is stored for the status
};

// Script 235 has two rows because it handles two options, each stored under its own key.
const RowCase kRows[] = {
    {219, "damage_up_by_cond", R"({"cond_labels": [4], "damage_up": 20})", "buff_damage_up_by_cond", true,
     R"({"cond_labels": [4], "damage_up": 20})"},
    {223, "when_use_not_attack_skill", R"({"skill": 7})", "buff_when_use_not_attack_skill", false, R"({"skill": 7})"},
    {225, "save_attack_damage", R"({"per": 50})", "buff_save_attack_damage", false, R"({"per": 50})"},
    {227, "rebend_damage_cond", R"({"apo_status": [9], "rebend_per": 30})", "buff_rebend_damage_cond", false,
     R"({"apo_status": [9], "rebend_per": 30})"},
    {229, "enter_battle_skill", R"({"skill_id": 3})", "buff_enter_battle_skill", true, R"({"skill_id": 3})"},
    {231, "accumulate_hit_effect", R"({"need_count": 3, "status": [{"id": 8}]})", "buff_accumulate_hit_effect", true,
     R"({"need_count": 3, "status": [{"id": 8}]})"},
    {233, "when_critical_effect", R"({"add_aggro": 5, "is_multi": 1})", "buff_when_critical_effect", true,
     R"({"add_aggro": 5, "is_multi": 1})"},
    {235, "when_target_dead", R"({"steal_buff_num": 1})", "buff_when_target_dead", true, R"({"steal_buff_num": 1})"},
    {235, "when_self_dead", R"({"clear_target_buff_num": 2})", "buff_when_self_dead", true,
     R"({"clear_target_buff_num": 2})"},
    {237, "when_add_aggro", R"({"cure_hp_per": 1, "max_hp_per": 10})", "buff_when_add_aggro", true,
     R"({"cure_hp_per": 1, "max_hp_per": 10})"},
    // Only tested for presence: 0 counts as set, and 1 is stored whatever the value.
    {239, "when_target_dead_clear", "0", "buff_when_target_dead_clear", true, "1"},
};

TEST_F(StatusScripts218, EachRowStoresItsEntryAndTwoStatusesShareTheKey) {
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(c.key);
    // Each row starts on an empty table, so nothing left by the row before can satisfy or break
    // its checks.
    a.temp = host::Table::make();
    std::string arg = std::string("{\"") + c.option + "\": " + c.option_json + "}";
    configure(501, c.apply, arg);
    configure(502, c.apply, arg);
    apply(a, 501);
    Value held = c.map ? temp(a, c.key).get(int64{501}) : temp(a, c.key);
    EXPECT_EQ(js(held), norm(c.entry));
    // A copy: the configuration is not the stored record.
    if (held.is_table()) {
      // Compares table identity, since equal content was checked above. A shared table would let
      // changes made during battle leak into the status configuration.
      EXPECT_NE(held.table_ptr(),
                host.status().get_status_info(501).get("script_arg"_k).get(Key(c.option)).table_ptr());
    }
    // The second status is applied while the first is still held, and the first is then cleared.
    // For a map this shows that a cancel takes out only its own id: 501 goes and 502 stays.
    apply(a, 502);
    clear(a, 501);
    if (c.map) {
      EXPECT_TRUE(temp(a, c.key).get(int64{501}).is_nil());
      EXPECT_EQ(js(temp(a, c.key).get(int64{502})), norm(c.entry));
    }
    clear(a, 502);
    // The first cancel of a single value clears it for both statuses; a map goes with its last entry.
    EXPECT_FALSE(has_temp(a, c.key));
  }
}

TEST_F(StatusScripts218, RowsWithoutTheirOptionStoreAndRemoveNothing) {
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(c.key);
    a.temp = host::Table::make();
    // A foreign value is placed under the key first. It must come through unchanged, which shows
    // both that the apply does not overwrite it and that the cancel does not delete the key when
    // the option is missing.
    a.temp->set(Key(c.key), J(R"({"other": 1})"));
    configure(503, c.apply, R"({"unrelated": 1})");
    apply(a, 503);
    clear(a, 503);
    EXPECT_EQ(js(temp(a, c.key)), norm(R"({"other": 1})"));
  }
}

// Scripts 219 and 220 return nothing, while 218, 246 and 247 return true even when they have
// nothing to do, as with a member that is not a fighter or an empty script_arg.
TEST_F(StatusScripts218, ResultsAndTheFighterGate) {
  EXPECT_TRUE(run(219, a, 1, R"({"damage_up_by_cond": {"damage_up": 5}})").is_nil());
  EXPECT_TRUE(run(220, a, 1, R"({"damage_up_by_cond": {"damage_up": 5}})").is_nil());
  b.is_fighter = false;
  // A snapshot is compared instead of an empty table, because the host may have placed values of
  // its own there.
  const std::string before = js(Value(b.temp));
  EXPECT_TRUE(run(219, b, 1, R"({"damage_up_by_cond": {"damage_up": 5}})").is_nil());
  EXPECT_EQ(run(246, b, 1, R"({"cost_stacks": 2})"), Value(true));
  EXPECT_EQ(run(218, b, 1, R"({"when_self_clear": 1})"), Value(true));
  EXPECT_EQ(js(Value(b.temp)), before);
  EXPECT_EQ(run(218, a, 1, "{}"), Value(true));
  EXPECT_EQ(run(247, a, 1, "{}"), Value(true));
}

TEST_F(StatusScripts218, SaveAttackDamageOfASecondStatusIsAFreshRecord) {
  configure(511, 225, R"({"save_attack_damage": {"per": 10}})");
  configure(512, 225, R"({"save_attack_damage": {"per": 20}})");
  apply(a, 511);
  // Changes the held record in place, as if damage had already been saved. The second apply must
  // replace the whole record, so the 800 may not show up beside the new per of 20.
  temp(a, "buff_save_attack_damage").table().set("damage"_k, Value(800));
  apply(a, 512);
  EXPECT_EQ(js(temp(a, "buff_save_attack_damage")), norm(R"({"per": 20})"));
  // The key holds one value for both statuses, so ending 511 also removes the record that 512
  // wrote, although 512 itself is still held with one stack.
  clear(a, 511);
  EXPECT_FALSE(has_temp(a, "buff_save_attack_damage"));
  EXPECT_EQ(stacks(a, 512), 1);
}

TEST_F(StatusScripts218, OnlyWhenSelfDeadLeavesTheOthersTargetDeadAlone) {
  configure(521, 235, R"({"when_target_dead": {"steal_buff_num": 1}})");
  configure(522, 235, R"({"when_self_dead": {"clear_target_buff_num": 2}})");
  apply(a, 521);
  apply(a, 522);
  // The map exists because of 521, but 522 did not set this option and must have no entry in it. A
  // nil value is written as "null".
  EXPECT_EQ(js(temp(a, "buff_when_target_dead").get(int64{522})), "null");
  clear(a, 522);
  EXPECT_FALSE(has_temp(a, "buff_when_self_dead"));
  EXPECT_EQ(js(temp(a, "buff_when_target_dead").get(int64{521})), norm(R"({"steal_buff_num": 1})"));
}

// Script 246 splits its options over two keys. The immunity is a single record tagged with the
// status id, while be_hit_clear_buff is a map by status id. cost_stacks goes only into the map
// entry, and is absent there when not configured.
TEST_F(StatusScripts218, ImmunityToOneNormalHit) {
  configure(531, 246, R"({"aggro": 10, "cost_stacks": 2})");
  configure(532, 246, R"({"rebend_damage_per": 40})");
  apply(a, 531);
  EXPECT_EQ(js(temp(a, "buff_immune_wj_all_damage")), norm(R"({"aggro": 10, "statu_id": 531})"));
  EXPECT_EQ(js(temp(a, "be_hit_clear_buff").get(int64{531})),
            norm(R"({"recv_wj_hit": 1, "id": 531, "cost_stacks": 2})"));
  // The configuration keeps its cost_stacks.
  EXPECT_EQ(host.status().get_status_info(531).get("script_arg"_k).get("cost_stacks"_k), Value(2));
  // The second immunity replaces the first record instead of merging with it, so the aggro of 10
  // is gone. In the map both statuses keep their own entries.
  apply(a, 532);
  EXPECT_EQ(js(temp(a, "buff_immune_wj_all_damage")), norm(R"({"rebend_damage_per": 40, "statu_id": 532})"));
  EXPECT_EQ(js(temp(a, "be_hit_clear_buff").get(int64{532})), norm(R"({"recv_wj_hit": 1, "id": 532})"));
  // Ending 531 drops the immunity record even though 532 wrote it last, but takes only its own
  // entry out of the map. The map key disappears when 532 ends too.
  clear(a, 531);
  EXPECT_FALSE(has_temp(a, "buff_immune_wj_all_damage"));
  EXPECT_TRUE(temp(a, "be_hit_clear_buff").get(int64{531}).is_nil());
  EXPECT_EQ(js(temp(a, "be_hit_clear_buff").get(int64{532})), norm(R"({"recv_wj_hit": 1, "id": 532})"));
  clear(a, 532);
  EXPECT_FALSE(has_temp(a, "be_hit_clear_buff"));
}

TEST_F(StatusScripts218, StatusesByRarityFirstMatchingEntryOnly) {
  // The rarity is looked up through the class: the member's class_id 77 names a template with rare
  // 3. Two entries of the list match it, and only the first may be used, so 903 stays at zero
  // stacks.
  host.set_class(Value(77), J(R"({"rare": 3})"));
  a.stored->set("class_id"_k, Value(77));
  configure(541, 221, R"({"apply_status_by_rare": [
      {"rare": 2, "status": [{"id": 900}]},
      {"rare": 3, "status": [{"id": 901, "round": 2}, {"id": 902}]},
      {"rare": 3, "status": [{"id": 903}]}]})");
  apply(a, 541);
  EXPECT_EQ(stacks(a, 900), 0);
  EXPECT_EQ(stacks(a, 901), 1);
  EXPECT_EQ(stacks(a, 902), 1);
  EXPECT_EQ(stacks(a, 903), 0);
  // The round given in the list entry reaches the status that is applied from it.
  EXPECT_EQ(a.buffs->get(int64{901}).get("round"_k), Value(2));
  auto applied = ops("apply_status");
  ASSERT_EQ(applied.size(), 3u);  // 541 itself, then 901 and 902 with the holder as source
  EXPECT_EQ(applied[1].get("status"_k), Value(901));
  EXPECT_EQ(applied[1].get("source"_k), Value("a"));
  EXPECT_EQ(applied[2].get("status"_k), Value(902));
  // The statuses handed out are independent of the one that gave them: ending 541 leaves 901 and
  // 902 in place.
  clear(a, 541);
  EXPECT_EQ(stacks(a, 901), 1);
  EXPECT_EQ(stacks(a, 902), 1);
}

TEST_F(StatusScripts218, StatusesByRarityMatchWithoutListAppliesNothing) {
  host.set_class(Value(78), J(R"({"rare": 2})"));
  b.stored->set("id"_k, Value(78));  // no class_id: the stored id names the class
  // The first entry with rare 2 has no status list. It still ends the search, so the second entry,
  // which would apply 904, is not reached.
  configure(542, 221, R"({"apply_status_by_rare": [{"rare": 2}, {"rare": 2, "status": [{"id": 904}]}]})");
  apply(b, 542);
  EXPECT_EQ(stacks(b, 904), 0);
  // A class without a template: nothing.
  configure(543, 221, R"({"apply_status_by_rare": [{"rare": 2, "status": [{"id": 905}]}]})");
  b.stored->set("id"_k, Value(79));
  apply(b, 543);
  EXPECT_EQ(stacks(b, 905), 0);
}

TEST_F(StatusScripts218, StatusesByRarityRejectsARecordWithoutIdBeforeApplying) {
  host.set_class(Value(77), J(R"({"rare": 1})"));
  a.stored->set("class_id"_k, Value(77));
  // The first record is valid and the second lacks an id. No stack of 906 afterwards shows that
  // the whole list is checked before the first status is applied.
  EXPECT_THROW(run(221, a, 544, R"({"apply_status_by_rare": [{"rare": 1, "status": [{"id": 906}, {"round": 1}]}]})"),
               host::ConfigError);
  EXPECT_EQ(stacks(a, 906), 0);
}

// The keys that status 217 writes, set here as it leaves them.
class LinkedClear : public StatusScripts218 {
 protected:
  // Builds a cycle: 601 on a names 602 to be cleared on its opponent, and 602 on b names 601 in
  // return. The three other keys get an entry for 601 and one for 700, which belongs to another
  // status and must outlive the cancel.
  void SetUp() override {
    const char* arg = R"({"sp_skill_ban_cond": {}, "when_dead_clear_buff": {}, "target_new_member": {},
                          "when_self_clear": {}})";
    configure_cancel(601, 218, arg);  // X on a
    configure_cancel(602, 218, arg);  // Y on b
    apply(a, 601);
    apply(b, 602);
    for (const char* key : {"buff_sp_skill_ban_cond", "buff_when_dead_clear_buff", "buff_target_new_member"}) {
      auto map = host::Table::make();
      map->set(int64{601}, J(R"({"k": 1})"));
      map->set(int64{700}, J(R"({"k": 2})"));
      a.temp->set(Key(key), Value(map));
    }
    auto a_clear = host::Table::make();
    a_clear->set(int64{601}, J(R"({"clear_target_status": [602]})"));
    a.temp->set("buff_when_self_clear"_k, Value(a_clear));
    auto b_clear = host::Table::make();
    b_clear->set(int64{602}, J(R"({"clear_target_status": [601]})"));
    b.temp->set("buff_when_self_clear"_k, Value(b_clear));
  }
  // Counts the recorded clear calls for one status id, whichever member they were made on. Setup
  // only applies statuses, so the count starts at zero.
  size_t clears_of(int64 id) {
    size_t n = 0;
    for (const Value& c : ops("clear_status")) n += c.get("status"_k) == Value(id);
    return n;
  }
};

TEST_F(LinkedClear, EndingXClearsYOnceAndYDoesNotClearBack) {
  // One call for each id is expected: the test's own for 601 and the cancel script's for 602. A
  // clear sent back from 602 would make a second call for 601.
  clear(a, 601);
  EXPECT_EQ(stacks(a, 601), 0);
  EXPECT_EQ(stacks(b, 602), 0);
  EXPECT_EQ(clears_of(601), 1u);
  EXPECT_EQ(clears_of(602), 1u);
  EXPECT_FALSE(has_temp(a, "buff_when_self_clear"));
  EXPECT_FALSE(has_temp(b, "buff_when_self_clear"));
  for (const char* key : {"buff_sp_skill_ban_cond", "buff_when_dead_clear_buff", "buff_target_new_member"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(temp(a, key).get(int64{601}).is_nil());
    EXPECT_EQ(js(temp(a, key).get(int64{700})), norm(R"({"k": 2})"));
  }
}

TEST_F(LinkedClear, ADeadOpponentIsLeftAlone) {
  // The opponent's death blocks the linked clear, so 602 keeps its stack and its own link record.
  b.is_dead = true;
  clear(a, 601);
  EXPECT_EQ(stacks(b, 602), 1);
  EXPECT_EQ(clears_of(602), 0u);
  EXPECT_EQ(js(temp(b, "buff_when_self_clear").get(int64{602})), norm(R"({"clear_target_status": [601]})"));
}

TEST_F(LinkedClear, AnEntryAlreadyGoneRunsNoActionButTheOtherKeysAreCleaned) {
  a.temp->get("buff_when_self_clear"_k).table().set(int64{601}, Value());
  // Entry 650 also names 602. If the cancel acted on whatever entry it found instead of the one
  // under its own id, 602 would be cleared and the check below would fail.
  a.temp->get("buff_when_self_clear"_k).table().set(int64{650}, J(R"({"clear_target_status": [602]})"));
  clear(a, 601);
  EXPECT_EQ(stacks(b, 602), 1);
  EXPECT_EQ(js(temp(a, "buff_when_self_clear").get(int64{650})), norm(R"({"clear_target_status": [602]})"));
  for (const char* key : {"buff_sp_skill_ban_cond", "buff_when_dead_clear_buff", "buff_target_new_member"})
    EXPECT_TRUE(temp(a, key).get(int64{601}).is_nil()) << key;
}

TEST_F(StatusScripts218, GenericFieldsRegisteredAndRemovedThrough241And242) {
  // Covers both storage forms of script 241: a table option goes into a map by status id, a plain
  // number is stored directly under its key. The unknown field has no check of its own; it only
  // must not disturb the other two.
  configure(551, 241, R"({"when_recv_sp_damage": {"per": 15}, "aggro_add_per": 20, "unknown": 1})");
  apply(a, 551);
  EXPECT_EQ(js(temp(a, "buff_when_recv_sp_damage").get(int64{551})), norm(R"({"per": 15})"));
  EXPECT_EQ(temp(a, "buff_aggro_add_per"), Value(20));
  clear(a, 551);
  EXPECT_FALSE(has_temp(a, "buff_when_recv_sp_damage"));
  EXPECT_FALSE(has_temp(a, "buff_aggro_add_per"));
}

TEST_F(StatusScripts218, SoldierGenericFieldsThrough243And244) {
  configure(561, 243, R"({"probability_del_damage": {"percent": 30}, "cost_len_per": 25})");
  apply(a, 561);
  EXPECT_EQ(js(temp(a, "buff_probability_del_damage").get(int64{561})), norm(R"({"percent": 30})"));
  // Here the plain number sits under the status id, unlike the number stored through script 241 in
  // the test above.
  EXPECT_EQ(js(temp(a, "buff_cost_len_per").get(int64{561})), "25");
  clear(a, 561);
  EXPECT_FALSE(has_temp(a, "buff_probability_del_damage"));
  EXPECT_FALSE(has_temp(a, "buff_cost_len_per"));
  // Not a fighter: nothing is handed over.
  a.is_fighter = false;
  const std::string before = js(Value(a.temp));
  // The configuration of 561 is still in place from above, so only the fighter flag differs from
  // the first apply, which did store values.
  apply(a, 561);
  EXPECT_EQ(js(Value(a.temp)), before);
}

}  // namespace
