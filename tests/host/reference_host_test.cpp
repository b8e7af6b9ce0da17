// The reference host's contracts: the status store, its scripts run re-entrantly, the walk over a
// status-keyed map that status calls change, the draws, and the recorded host calls.
#include <string>
#include <vector>

#include "support/fixture.h"

using host::int64;
using host::Member;
using host::Table;
using host::TableRef;
using host::Value;
using host::reference::RefMember;
using test_support::J;

namespace {

// Test scripts, published under a module of their own. 39001 applies status 902 to its holder;
// 39002 clears it again. 39003 / 39004 keep a status-keyed map entry under "walk_map".
Value script_apply_second(Member* m, const Value& arg) {
  // Runs inside the apply of another status, so the store must allow a nested call. The holder is
  // its own source here, and the trace names the outer status by the id in arg.
  host::ctx().STATUS_D->apply_status(m, 902, J(R"({"round": 3})"), m);
  host::trace("applied %d", {arg.get("id"_k)});
  return true;
}
// Needs no check that 902 is still held, since clearing a status that is not held changes nothing.
Value script_clear_second(Member* m, const Value&) {
  host::ctx().STATUS_D->clear_status(m, 902);
  return true;
}
// Creates the map on the first entry and adds one entry under the id of the applied status.
Value script_enter_map(Member* m, const Value& arg) {
  Value map = m->query_temp("walk_map"_k);
  if (map.is_nil()) map = Table::make();
  // The entry gets its own copy of script_arg, so a later write to the entry does not reach the
  // record it came from.
  map.table().set(arg.get("id"_k), host::dup(arg.get("script_arg"_k)));
  m->set_temp("walk_map"_k, map);
  return true;
}
// Undoes script_enter_map for one id. A missing map gives a null table_ptr and is left alone; the
// last entry to go takes the whole key with it.
Value script_leave_map(Member* m, const Value& arg) {
  Value map = m->query_temp("walk_map"_k);
  if (Table* t = map.table_ptr()) {
    // Storing nil removes the entry, which is what lets empty() turn true.
    t->set(arg.get("id"_k), Value());
    if (t->empty()) m->set_temp("walk_map"_k, Value());
  }
  return true;
}
// Counts its runs in info, the held status instance, so the count lasts from one round to the
// next; the answer carries the dot of the configured argument.
Value script_round_count(Member*, const Value& round_arg, const Value&, const Value& info) {
  info.table().set("n1"_k, info.get("n1"_k).int_or(0) + 1);
  return Table::record({{"value"_k, round_arg.get("dot"_k)}});
}

void publish_test_scripts() {
  // The fixture's constructor calls this for each test, but a function-local static is initialised
  // once, so the scripts are published once per process.
  static bool done = [] {
    host::Registrar r;
    r.script<&script_apply_second>(39001);
    r.script<&script_clear_second>(39002);
    r.script<&script_enter_map>(39003);
    r.script<&script_leave_map>(39004);
    r.script<&script_round_count>(39005);
    host::Registry::global().publish("reference_host_test", r);
    return true;
  }();
  (void)done;
}

// Gives each test two members and five statuses. In the names, host. is the fixture's object and
// host:: the namespace; the lookup before :: ignores objects.
class ReferenceHostTest : public test_support::RulesTest {
 protected:
  ReferenceHostTest() {
    publish_test_scripts();
    // Effect type 1 counts as a buff and 2 as a debuff. 2001 stacks up to 3, 2004 resists removal
    // by clear_debuff, and 2005 is a debuff that tests can name without applying it.
    host.set_status_info(2001, J(R"({"effect_type": 1, "stacks": 3})"));
    host.set_status_info(2002, J(R"({"effect_type": 1})"));
    host.set_status_info(2003, J(R"({"effect_type": 2})"));
    host.set_status_info(2004, J(R"({"effect_type": 2, "removable": false})"));
    host.set_status_info(2005, J(R"({"effect_type": 2})"));
  }
  host::StatusService& S() { return *host::ctx().STATUS_D; }
  RefMember& a = host.add_member("a");
  RefMember& b = host.add_member("b");
  // The names of the recorded calls, in call order.
  std::vector<std::string> ops() {
    std::vector<std::string> out;
    for (const Value& c : host.host_calls) out.push_back(c.get("op"_k).text());
    return out;
  }
};

TEST_F(ReferenceHostTest, ClearStatusNotHeldChangesNothing) {
  S().apply_status(&a, 2002, J("{}"), &b);
  // Drops the record of the apply, so the clear is the single call counted below.
  host.host_calls.clear();
  S().clear_status(&a, 2001);
  EXPECT_EQ(host::sizeof_(a.buffs), 1u);
  EXPECT_TRUE(S().check_status(&a, 2002));
  ASSERT_EQ(host.host_calls.size(), 1u);  // the call is still recorded
  EXPECT_EQ(host::to_json(host.host_calls[0]), R"({"op":"clear_status","member":"a","status":2001})");
}

TEST_F(ReferenceHostTest, QueryTempAnswersTheStoredRecordItself) {
  a.set_temp("rec"_k, J(R"({"count": 1})"));
  // The write goes through a returned value, without set_temp, and must still show in the next
  // query.
  a.query_temp("rec"_k).table().set("count"_k, 2);
  EXPECT_EQ(a.query_temp("rec"_k).get("count"_k), Value(2));
  EXPECT_TRUE(a.query_temp("skill_passive_info"_k).is_table());  // on every member
}

TEST_F(ReferenceHostTest, ClearDebuffWithoutRemovableDebuffsAnswersEmptyList) {
  S().apply_status(&a, 2002, J("{}"), &b);  // a buff
  S().apply_status(&a, 2004, J("{}"), &b);  // a debuff that cannot be removed
  // Asks for up to five but finds none: the buff is the wrong kind and 2004 is not removable. The
  // answer is an empty table, not a null reference, and prints as {}.
  TableRef removed = S().clear_debuff(&a, 5);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 0u);
  EXPECT_TRUE(S().check_status(&a, 2002));
  EXPECT_TRUE(S().check_status(&a, 2004));
  EXPECT_EQ(host::to_json(host.host_calls.back()), R"({"op":"clear_debuff","member":"a","n":5,"removed":{}})");
}

// Stacks add up as 2 + 1 = 3, and 4 more stay at the configured maximum of 3. The round and value
// of the first application remain; the second one's round of 5 is ignored.
TEST_F(ReferenceHostTest, StacksAddUpToTheMaximum) {
  S().apply_status(&a, 2001, J(R"({"round": 2, "stacks": 2, "value": 7})"), &b);
  EXPECT_EQ(host::to_json(a.get_buff(2001)), R"({"id":2001,"n":2,"round":2,"value":7})");
  S().apply_status(&a, 2001, J(R"({"round": 5})"), &b);  // no stacks: 1
  EXPECT_EQ(a.get_buff(2001).get("n"_k), Value(3));
  EXPECT_EQ(a.get_buff(2001).get("round"_k), Value(2));
  S().apply_status(&a, 2001, J(R"({"stacks": 4})"), &b);
  EXPECT_EQ(a.get_buff(2001).get("n"_k), Value(3));
  // A new instance is not capped; stacking on it never lowers it.
  S().apply_status(&b, 2001, J(R"({"stacks": 5})"), &a);
  // The first application keeps its 5 stacks although the maximum is 3.
  EXPECT_EQ(b.get_buff(2001).get("n"_k), Value(5));
  EXPECT_TRUE(b.get_buff(2001).get("round"_k).is_nil());
  // Cutting 5 + 1 to the maximum would leave 3, fewer than before, so the count stays at 5.
  S().apply_status(&b, 2001, J(R"({"stacks": 1})"), &a);
  EXPECT_EQ(b.get_buff(2001).get("n"_k), Value(5));
  // No maximum: no cap.
  S().apply_status(&a, 2002, J(R"({"stacks": 10})"), &b);
  S().apply_status(&a, 2002, J(R"({"stacks": 10})"), &b);
  EXPECT_EQ(a.get_buff(2002).get("n"_k), Value(20));
  // The record shows the arguments as passed, not the state of the status afterwards.
  EXPECT_EQ(host::to_json(host.host_calls[0]),
            R"({"op":"apply_status","member":"a","status":2001,"source":"b","round":2,"stacks":2})");
}

TEST_F(ReferenceHostTest, CostStacksEndsTheStatusAtNone) {
  // The cancel action removes the temp key k, so the key serves as the sign of whether the cancel
  // has run.
  host.set_status_info(2010, J(R"({"effect_type": 1, "on_cancel": [{"remove_temp": "k"}]})"));
  a.set_temp("k"_k, 1);
  S().apply_status(&a, 2010, J(R"({"stacks": 3})"), &b);
  S().cost_stacks(&a, 2010, 2);
  EXPECT_EQ(a.get_buff(2010).get("n"_k), Value(1));
  EXPECT_EQ(a.query_temp("k"_k), Value(1));
  // The one stack left after 3 - 2 is used up, which ends the status and runs its cancel.
  S().cost_stacks(&a, 2010, 1);
  EXPECT_FALSE(S().check_status(&a, 2010));
  EXPECT_TRUE(a.query_temp("k"_k).is_nil());
  S().cost_stacks(&a, 2010, 1);  // no longer held: nothing
  // The ending by cost adds no clear_status entry of its own, while the last cost_stacks is
  // recorded although it found nothing.
  EXPECT_EQ(ops(), (std::vector<std::string>{"apply_status", "cost_stacks", "cost_stacks", "cost_stacks"}));
}

TEST_F(ReferenceHostTest, ApplyScriptAppliesASecondStatusAndCancelClearsIt) {
  // 901 carries the scripts that apply and clear 902; 902 removes mark when it is cancelled, which
  // makes the nested cancel visible.
  host.set_status_info(901, J(R"({"effect_type": 1, "apply_script": 39001, "cancel_script": 39002,
                                   "script_arg": {"x": 1}})"));
  host.set_status_info(902, J(R"({"effect_type": 2, "on_apply": [], "on_cancel": [{"remove_temp": "mark"}]})"));
  a.set_temp("mark"_k, true);
  S().apply_status(&a, 901, J("{}"), &b);
  EXPECT_TRUE(S().check_status(&a, 901));
  EXPECT_TRUE(S().check_status(&a, 902));
  EXPECT_EQ(a.get_buff(902).get("round"_k), Value(3));
  S().clear_status(&a, 901);
  EXPECT_FALSE(S().check_status(&a, 901));
  EXPECT_FALSE(S().check_status(&a, 902));
  EXPECT_TRUE(a.query_temp("mark"_k).is_nil());  // the second cancel ran before clear_status returned
  // Joined into one string so that the order is compared too: a call is recorded before its script
  // runs, so the apply of 902 stands after that of 901 and before the trace.
  std::string calls;
  for (const Value& c : host.host_calls) calls += host::to_json(c) + "\n";
  EXPECT_EQ(calls, R"({"op":"apply_status","member":"a","status":901,"source":"b"})"
                   "\n"
                   R"({"op":"apply_status","member":"a","status":902,"source":"a","round":3})"
                   "\n"
                   R"({"op":"trace","text":"applied 901"})"
                   "\n"
                   R"({"op":"clear_status","member":"a","status":901})"
                   "\n"
                   R"({"op":"clear_status","member":"a","status":902})"
                   "\n");
  EXPECT_EQ(host.traces, std::vector<std::string>{"applied 901"});
}

TEST_F(ReferenceHostTest, BothServiceSetsShareOneStore) {
  auto& c = host::ctx();
  // Applied through one set, counted and cleared through the other: both must see the same
  // statuses.
  c.NEW_STATUS_D->apply_status(&a, 2003, J("{}"), &b);
  EXPECT_TRUE(c.STATUS_D->check_status(&a, 2003));
  EXPECT_EQ(c.STATUS_D->get_debuff_num(&a), 1);
  c.STATUS_D->clear_status(&a, 2003);
  EXPECT_FALSE(c.NEW_STATUS_D->check_status(&a, 2003));
  // Two faces, so that a recorded call can name the set that took it.
  EXPECT_NE(c.SKILL_D, c.NEW_SKILL_D);
  EXPECT_NE(c.COMBAT_D, c.NEW_COMBAT_D);
  // The fixture's direct access and the context lead to the same status service object.
  EXPECT_EQ(&host.status(), c.STATUS_D);
}

TEST_F(ReferenceHostTest, WalkSkipsEntryRemovedBeforeItsTurnAndNeverVisitsOneAdded) {
  // Entering 3001 into walk_map while visiting 3002 would be the added entry; the cancel of 3003,
  // run while visiting the first entry, removes an entry not yet visited.
  for (int64 id : {3001, 3002, 3003})
    host.set_status_info(id, J(R"({"effect_type": 1, "apply_script": 39003, "cancel_script": 39004,
                                    "script_arg": {"v": 1}})"));
  host.set_status_info(3004, J(R"({"effect_type": 1, "apply_script": 39003, "cancel_script": 39004,
                                    "script_arg": {"v": 4}})"));
  // The apply scripts fill walk_map as a side effect; 3001 goes in first, so the changes made on
  // its visit happen while the others still wait.
  S().apply_status(&a, 3001, J("{}"), &b);
  S().apply_status(&a, 3003, J("{}"), &b);
  S().apply_status(&a, 3002, J("{}"), &b);
  ASSERT_EQ(host::sizeof_(a.query_temp("walk_map"_k)), 3u);
  std::vector<int64> visited;
  // The callback returns nothing here, which lets the walk run to its end. On 3001 it changes the
  // very map being walked, through the scripts of the two statuses.
  host::walk_snapshot(a.query_temp("walk_map"_k), [&](const Value& k, const Value&) {
    visited.push_back(k.raw_int());
    if (k.raw_int() == 3001) {
      S().clear_status(&a, 3002);               // not yet visited
      S().apply_status(&a, 3004, J("{}"), &b);  // added during the walk
    }
  });
  // 3002 was gone before its turn and 3004 came too late, but the map itself holds 3 - 1 + 1
  // entries.
  EXPECT_EQ(visited, (std::vector<int64>{3001, 3003}));
  EXPECT_EQ(host::sizeof_(a.query_temp("walk_map"_k)), 3u);  // 3001, 3003, 3004
  EXPECT_FALSE(a.query_temp("walk_map"_k).get(int64(3004)).is_nil());
  // Clearing every entry removes the emptied key.
  for (int64 id : {3001, 3003, 3004}) S().clear_status(&a, id);
  EXPECT_TRUE(a.query_temp("walk_map"_k).is_nil());
}

TEST_F(ReferenceHostTest, WalkStopsWhenAsked) {
  Value map = J(R"({"1": 1, "2": 2, "3": 3})");
  int n = 0;
  // A callback that returns true ends the walk: it does so on the second entry, so n stays at 2
  // and the third is not visited.
  host::walk_snapshot(map, [&](const Value&, const Value&) { return ++n == 2; });
  EXPECT_EQ(n, 2);
  // A nil map counts as empty: the callback must not run.
  host::walk_snapshot(Value(), [&](const Value&, const Value&) { ADD_FAILURE(); });
}

TEST_F(ReferenceHostTest, ClearBuffTakesTheOldestRemovableFirst) {
  host.set_status_info(2011, J(R"({"effect_type": 1, "removable": false})"));
  S().apply_status(&a, 2002, J("{}"), &b);
  S().apply_status(&a, 2011, J("{}"), &b);
  S().apply_status(&a, 2003, J("{}"), &b);
  S().apply_status(&a, 2001, J("{}"), &b);
  // Follows the order of application, not of ids: 2002 before 2001. The unremovable 2011 and the
  // debuff 2003 are passed over, and this query removes nothing.
  EXPECT_EQ(host::to_json(S().get_can_clear_buff(&a, 5)),
            R"({"2002":{"id":2002,"stacks":1},"2001":{"id":2001,"stacks":1}})");
  // Takes both kinds, so the limit of 2 is reached with 2002 and 2003.
  EXPECT_EQ(host::to_json(S().get_can_clear_status(&a, 2)),
            R"({"2002":{"id":2002,"stacks":1},"2003":{"id":2003,"stacks":1}})");
  // The number is an upper limit: 1 takes the oldest, 0 takes none, and 9 takes the one removable
  // buff left.
  EXPECT_EQ(host::to_json(S().clear_buff(&a, 1)), "[2002]");
  EXPECT_EQ(host::to_json(S().clear_buff(&a, 0)), "{}");
  EXPECT_EQ(host::to_json(S().clear_buff(&a, 9)), "[2001]");
  EXPECT_TRUE(S().check_status(&a, 2011));
  EXPECT_TRUE(S().check_status(&a, 2003));
}

TEST_F(ReferenceHostTest, CountsChecksAndConditions) {
  host.set_status_info(2012, J(R"({"effect_type": 1, "type": 7})"));
  S().apply_status(&a, 2002, J("{}"), &b);
  S().apply_status(&a, 2012, J("{}"), &b);
  S().apply_status(&a, 2003, J("{}"), &b);
  EXPECT_EQ(S().get_buff_num(&a), 2);
  EXPECT_EQ(S().get_debuff_num(&a), 1);
  EXPECT_EQ(S().get_buff_num(&b), 0);
  EXPECT_TRUE(S().is_status_effect_down(&a));
  EXPECT_FALSE(S().is_status_effect_down(&b));
  EXPECT_TRUE(S().check_effect_type(&a, 2));
  EXPECT_FALSE(S().check_effect_type(&b, 1));
  // One held id in the list is enough; an empty list or nil is never met.
  EXPECT_TRUE(S().check_cond_status(&a, J("[9999, 2003]")));
  EXPECT_FALSE(S().check_cond_status(&a, J("[9999, 2005]")));
  EXPECT_FALSE(S().check_cond_status(&a, J("{}")));
  EXPECT_FALSE(S().check_cond_status(&a, Value()));
  // Selects by the type field of the configuration, which is separate from effect_type.
  EXPECT_EQ(host::to_json(S().get_apo_statu_type_buffs(&a, 7)), "[2012]");
  EXPECT_EQ(host::to_json(S().get_apo_statu_type_buffs(&a, 8)), "{}");
  EXPECT_EQ(S().get_status_info(2001).get("stacks"_k), Value(3));
  // For an unknown id get_status_info still answers a table, so a caller can read fields from it,
  // while get_status_template answers nil and so tells unknown ids apart.
  EXPECT_TRUE(S().get_status_info(123456).is_table());
  EXPECT_TRUE(S().get_status_template(123456).is_nil());
  // The pointers are compared: the query gives the member's own status table, not a copy.
  EXPECT_EQ(a.query("status"_k).table_ptr(), a.buffs.get());
}

// The flag keeps a set of ids, so two statuses can block a member independently. It can act again
// only when both are gone, and removing an id twice does no harm.
TEST_F(ReferenceHostTest, EffectFlagHoldsWhileAnIdIsRegistered) {
  S().add_buff_effect_attrib(&a, "can_not_action_flag", 2003);
  S().add_buff_effect_attrib(&a, "can_not_action_flag", 2005);
  EXPECT_FALSE(a.can_act());
  S().del_buff_effect_attrib(&a, "can_not_action_flag", 2003);
  EXPECT_FALSE(a.can_act());
  S().del_buff_effect_attrib(&a, "can_not_action_flag", 2005);
  EXPECT_TRUE(a.can_act());
  S().del_buff_effect_attrib(&a, "can_not_action_flag", 2005);
  EXPECT_TRUE(a.can_act());
}

TEST_F(ReferenceHostTest, ClearTargetStatusRemovesAndRunsTheCancel) {
  // The action takes out the entry under the id of the cancelled status, so 2013 goes and 2014
  // stays.
  host.set_status_info(2013, J(R"({"effect_type": 1, "on_cancel": [{"remove_temp_entry": "m"}]})"));
  a.set_temp("m"_k, J(R"({"2013": {"x": 1}, "2014": {"x": 2}})"));
  S().apply_status(&a, 2013, J("{}"), &b);
  S().clear_target_status(&a, 2013, &b);
  EXPECT_FALSE(S().check_status(&a, 2013));
  EXPECT_EQ(host::to_json(a.query_temp("m"_k)), R"({"2014":{"x":2}})");
  // Being the last record, it also shows that the removal adds no separate clear_status after it.
  EXPECT_EQ(host::to_json(host.host_calls.back()),
            R"({"op":"clear_target_status","member":"a","status":2013,"taker":"b"})");
}

// A draw up to chance + effect - resist lands; a higher one still within the plain chance is
// resisted; the rest miss. With 50, 10 and 30, draws to 30 land, 31 to 50 are resisted and 51
// misses.
TEST_F(ReferenceHostTest, SingleRollLandsResistsOrMisses) {
  struct Case {
    double chance, effect, resist;
    int64 draw;
    bool hit, resisted;
  };
  const Case cases[] = {
      {50, 0, 0, 50, true, false},   {50, 0, 0, 51, false, false},  {50, 10, 30, 30, true, false},
      {50, 10, 30, 31, false, true}, {50, 10, 30, 50, false, true}, {50, 10, 30, 51, false, false},
      {50, 30, 10, 70, true, false}, {0, 0, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    // Each case scripts exactly one draw, and the empty problem() below confirms that the roll
    // took it.
    host.random().script({{1, 100, c.draw}});
    host::HitRoll r = host::ctx().SKILL_D->get_hit_single_statu(c.chance, c.effect, c.resist);
    EXPECT_EQ(r.hit, c.hit) << c.chance << " " << c.effect << " " << c.resist << " " << c.draw;
    EXPECT_EQ(r.resisted, c.resisted) << c.chance << " " << c.effect << " " << c.resist << " " << c.draw;
    EXPECT_EQ(host.random().problem(), "");
  }
}

TEST_F(ReferenceHostTest, ListRollEntersLandedStatusesAndCountsResisted) {
  // Effect 0, resist 10. 2001 without percent lands with no draw; 2002 at 40: draw 30 <= 30 lands;
  // 2003 at 30: draw 30 > 20 but <= 30, resisted; 2001 at 100: draw 90 <= 90 lands, adding 2 stacks.
  TableRef add = J(R"({"2005": {"round": 1}})").table_ref();
  // Three draws for four entries, because the one without percent takes none.
  host.random().script({{1, 100, 30}, {1, 100, 30}, {1, 100, 90}});
  int64 resisted = host::ctx().SKILL_D->get_hit_status(
      J(R"([{"id": 2001, "round": 2}, {"id": 2002, "percent": 40, "round": 1, "stacks": 2},
           {"id": 2003, "percent": 30}, {"id": 2001, "percent": 100, "stacks": 2}])"),
      add, 0, 10);
  EXPECT_EQ(resisted, 1);
  // The landed entries are added to what the table held, so 2005 stays. 2001 counts 1 stack by
  // default plus 2, and keeps the round of its first entry.
  EXPECT_EQ(host::to_json(add), R"({"2005":{"round":1},"2001":{"round":2,"stacks":3},"2002":{"round":1,"stacks":2}})");
  EXPECT_EQ(host.random().problem(), "");
  host.random().script({{1, 100, 35}});
  // The answer counts this call alone: 40 - 20 = 20 is below the draw of 35, which is within 40,
  // so one is resisted.
  EXPECT_EQ(host::ctx().SKILL_D->get_hit_status(J(R"([{"id": 2003, "percent": 40}])"), add, 0, 20), 1);
  EXPECT_THROW(host::ctx().SKILL_D->get_hit_status(J(R"([{"percent": 40}])"), add, 0, 0), host::ConfigError);
}

TEST_F(ReferenceHostTest, ScriptedDrawsReportEveryMismatch) {
  auto& R = host.random();
  // Each scripted draw names the range it expects and the value to give. problem() counts draws
  // from 1 and also reports those left over.
  R.script({{1, 100, 5}, {1, 10, 3}});
  EXPECT_EQ(host::random(1, 100), 5);
  EXPECT_EQ(R.remaining(), 1u);
  EXPECT_EQ(R.problem(), "1 scripted draws not taken, from draw 2 [1, 10] = 3");

  R.script({{1, 100, 5}});
  host::random(1, 100);
  // Past the end the draw fails at once: a rule drawing until it sees a new value would never stop.
  EXPECT_THROW(host::random(1, 6), host::reference::DrawError);
  EXPECT_EQ(R.problem(), "draw 2 [1, 6] is past the end of the 1 scripted draws");

  R.script({{1, 100, 5}});
  // The range asked for must match the script, so a rule that draws in a different order is
  // noticed at once.
  EXPECT_THROW(host::random(90, 110), host::reference::DrawError);
  EXPECT_EQ(R.problem(), "draw 1 asks [90, 110] but the script has [1, 100]");

  // The range matches here, but the scripted value itself lies outside it.
  R.script({{1, 6, 7}});
  EXPECT_THROW(host::random(1, 6), host::reference::DrawError);
  EXPECT_EQ(R.problem(), "draw 1 [1, 6]: scripted value 7 is outside the range");

  R.script({{1, 6, 6}});
  EXPECT_EQ(host::random(1, 6), 6);
  EXPECT_EQ(R.problem(), "");
  // One draw, not the sum of the earlier scripts: script() starts the list of taken draws afresh.
  EXPECT_EQ(R.taken.size(), 1u);
}

TEST_F(ReferenceHostTest, SeededDrawsStayInRangeAndReplay) {
  // Seeded draws replace the script. The same seed must repeat the same 200 numbers, with negative
  // ranges allowed.
  auto& R = host.random();
  std::vector<int64> first;
  R.seed(42);
  for (int i = 0; i < 200; ++i) {
    int64 v = host::random(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    first.push_back(v);
  }
  R.seed(42);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(host::random(-3, 3), first[std::size_t(i)]);
  // A range of one number is valid; a reversed one is refused.
  EXPECT_EQ(host::random(5, 5), 5);
  EXPECT_THROW(host::random(2, 1), host::ConfigError);
}

// Aggro and hp stop at 0: 30 - 50 gives 0, and 25 - 99 gives 0. A cure stops at max_hp, so 0 + 150
// gives 100.
TEST_F(ReferenceHostTest, AggroDamageAndCure) {
  a.add_aggro(30);
  a.cost_aggro(50);
  EXPECT_EQ(a.query("aggro"_k), Value(0));
  a.add_aggro(100000);
  EXPECT_EQ(a.query("aggro"_k), Value(100000));
  a.set("max_hp"_k, 100);
  a.set("hp"_k, 40);
  a.receive_damage(J(R"({"damage": 15, "stype": 21})").table_ref(), &a);
  EXPECT_EQ(a.query("hp"_k), Value(25));
  a.receive_damage(J(R"({"damage": 99})").table_ref(), &b);
  EXPECT_EQ(a.query("hp"_k), Value(0));
  a.receive_cure(J(R"({"cure": 150, "stype": 12})").table_ref());
  EXPECT_EQ(a.query("hp"_k), Value(100));
  // Indexes 0 to 2 are the three aggro calls. Plain set() calls are not recorded, so the two
  // damages are 3 and 4 and the cure is 5.
  EXPECT_EQ(host::to_json(host.host_calls[3]),
            R"({"op":"receive_damage","member":"a","damage":15,"stype":21,"source":"a"})");
  EXPECT_EQ(host::to_json(host.host_calls[5]), R"({"op":"receive_cure","member":"a","cure":150,"stype":12})");
  // An attack that was not set here reads as 0, while critical reads as nil, so a caller must
  // handle nil for the latter.
  EXPECT_EQ(a.query_attrib("attack"_k), Value(0));
  EXPECT_TRUE(a.query_attrib("critical"_k).is_nil());
}

TEST_F(ReferenceHostTest, BattleOpponentsAndRoundScripts) {
  host.face(a, b);
  // get_combat_member finds a member by this rid, not by its name; a number nobody carries gives
  // null.
  a.set("rid"_k, 11);
  EXPECT_EQ(host.battle().get_opponent(&a), &b);
  EXPECT_EQ(a.get_combat_ob(), &host.battle());
  EXPECT_EQ(host.battle().get_combat_member(11), &a);
  EXPECT_EQ(host.battle().get_combat_member(12), nullptr);
  // Joined but never faced with anyone: the battle is there, the opponent is null.
  RefMember& c = host.add_member("c");
  EXPECT_EQ(c.get_combat_ob(), &host.battle());
  EXPECT_EQ(host.battle().get_opponent(&c), nullptr);

  host.set_status_info(2020, J(R"({"effect_type": 2, "round_script": 39005, "round_script_arg": {"dot": 9}})"));
  S().apply_status(&a, 2020, J(R"({"round": 2})"), &b);
  // One result for each round script that ran; its value is the 9 passed through round_script_arg.
  auto results = host.run_round_scripts(a);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].get("value"_k), Value(9));
  host.run_round_scripts(a);
  // Two runs have counted to 2, which needs the script to receive the held instance and not a
  // copy.
  EXPECT_EQ(a.get_buff(2020).get("n1"_k), Value(2));  // the same instance on every call
}

// Refused in turn: a configuration that is no table, a script that is no number, an unknown
// action, and actions given as a record instead of a list.
TEST_F(ReferenceHostTest, BadStatusConfigurationIsRefused) {
  EXPECT_THROW(host.set_status_info(1, Value(3)), host::ConfigError);
  EXPECT_THROW(host.set_status_info(1, J(R"({"apply_script": "x"})")), host::ConfigError);
  EXPECT_THROW(host.set_status_info(1, J(R"({"on_apply": [{"drop": "k"}]})")), host::ConfigError);
  EXPECT_THROW(host.set_status_info(1, J(R"({"on_cancel": {"remove_temp": "k"}})")), host::ConfigError);
  // None of the refused attempts left anything stored under id 1.
  EXPECT_TRUE(S().get_status_template(1).is_nil());
  // The fixture already added a member of this name.
  EXPECT_THROW(host.add_member("a"), host::ConfigError);
}

TEST_F(ReferenceHostTest, UnknownScriptNumberIsAConfigError) {
  // The number is accepted when configured, though no script is published under it; the error
  // comes when the apply looks it up.
  host.set_status_info(2030, J(R"({"effect_type": 1, "apply_script": 38999})"));
  EXPECT_THROW(S().apply_status(&a, 2030, J("{}"), &b), host::ConfigError);
}

}  // namespace
