// Hooks that give the generic status options their effect: hit collection, HP bands, skill-hit and
// exchange-of-blows statuses, conditional attributes, counted damage percents, the opponent-action rule.
#include "host/constants.h"
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// Fixture for these tests: attacker A and opponent T face each other on one host with 1000 of 1000
// hp each. A test puts tables into a member's temp fields, calls a hook by name, and reads the
// result from three places: the returned values, the tables it passed in, and the calls the host
// recorded. The order of the recorded calls is part of what is tested, so seq() turns them into
// one string.
class FieldHooks : public test_support::RulesTest {
 protected:
  // The rids 1 and 2 must differ, because the opponent-action tests tell holder and opponent apart
  // by them. With max_hp at 1000, an hp of 450 reads as 45 %.
  FieldHooks() : a(host.add_member("A")), t(host.add_member("T")) {
    for (auto* m : {&a, &t}) {
      m->stored->set("hp"_k, Value(1000));
      m->stored->set("max_hp"_k, Value(1000));
    }
    a.stored->set("rid"_k, Value(1));
    t.stored->set("rid"_k, Value(2));
    host.face(a, t);
  }
  // The recorded host calls as "op member status/n", in order.
  std::string seq() {
    // Trace records are dropped, and a status is printed only where the call has one. Spending 15
    // aggro on T gives "cost_aggro T n15", spending a stack of 61 on A gives "cost_stacks A 61
    // n1". Rounds and stacks of an applied status are not printed, so tests check those through
    // ops().
    std::string out;
    for (const auto& c : host.host_calls) {
      Value op = c.get("op"_k);
      if (op == Value("trace")) continue;
      if (!out.empty()) out += ", ";
      out += op.text() + " " + c.get("member"_k).text();
      if (Value st = c.get("status"_k)) out += " " + to_json(st);
      if (op == Value("cost_aggro") || op == Value("cost_stacks")) out += " n" + to_json(c.get("n"_k));
      if (op == Value("apply_status")) out += " from " + c.get("source"_k).text();
    }
    return out;
  }
  // References to members that live in the host, so changes a hook makes through the host are seen
  // here directly.
  reference::RefMember& a;
  reference::RefMember& t;
};

// ---------------------------------------------------------------- CALC_NORMAL_SKILL_HIT_COLLECT

TEST_F(FieldHooks, HitCollectFiresOncePerCallAndCarriesTheSurplus) {
  // The hook writes the running count back into this same table, which is why the test can read
  // c_cnt from rec after each call.
  Value rec = J(R"({"cnt": 3, "c_cnt": 0, "self_statu_id": 77, "round": 2, "stacks": 1})");
  // 0 + 7 reaches 3: one status, 7 - 3 = 4 carried although it still reaches 3
  call("CALC_NORMAL_SKILL_HIT_COLLECT", {Value(&a), Value(&t), rec, Value(7)});
  EXPECT_EQ(rec.get("c_cnt"_k), Value(4));
  EXPECT_EQ(seq(), "apply_status A 77 from A");
  EXPECT_EQ(ops("apply_status")[0].get("round"_k), Value(2));
  EXPECT_EQ(ops("apply_status")[0].get("stacks"_k), Value(1));
  // 4 + 0 reaches 3 again: one more, 1 left
  call("CALC_NORMAL_SKILL_HIT_COLLECT", {Value(&a), Value(&t), rec, Value(0)});
  // A call with no new hits still compares the carried count, so a surplus is worked off one
  // status per call rather than all at once.
  EXPECT_EQ(rec.get("c_cnt"_k), Value(1));
  EXPECT_EQ(stacks(a, 77), 2);
  // 1 + 1 stays below 3
  call("CALC_NORMAL_SKILL_HIT_COLLECT", {Value(&a), Value(&t), rec, Value(1)});
  EXPECT_EQ(rec.get("c_cnt"_k), Value(2));
  EXPECT_EQ(ops("apply_status").size(), 2u);
}

TEST_F(FieldHooks, HitCollectWithoutStatusOnlyCountsAndWithoutCntIsBadConfiguration) {
  // With no self_statu_id the threshold is still taken off: 0 + 5 - 2 leaves 3, and no host call
  // is made.
  Value rec = J(R"({"cnt": 2})");  // c_cnt missing counts 0
  call("CALC_NORMAL_SKILL_HIT_COLLECT", {Value(&a), Value(), rec, Value(5)});
  EXPECT_EQ(rec.get("c_cnt"_k), Value(3));
  EXPECT_TRUE(host.host_calls.empty());
  // Without cnt there is no threshold to compare with. The call must fail before the count is
  // written, so c_cnt stays 1 and not 1 + 5.
  Value bad = J(R"({"c_cnt": 1, "self_statu_id": 77})");
  EXPECT_THROW(call("CALC_NORMAL_SKILL_HIT_COLLECT", {Value(&a), Value(), bad, Value(5)}), ConfigError);
  EXPECT_EQ(bad.get("c_cnt"_k), Value(1));
  // no record: nothing
  call("CALC_NORMAL_SKILL_HIT_COLLECT", {Value(&a), Value(), Value(), Value(5)});
  EXPECT_TRUE(host.host_calls.empty());
}

// ---------------------------------------------------------------- CALC_BUFF_CHANGE_STATUS_BY_HP_PER

const char* kBands = R"({"hp_per_list": [30, 60, 100],
  "status": [[{"id": 101, "round": 9}, {"id": 111}], [{"id": 102, "stacks": 2}, {"id": 112}], [{"id": 103}]]})";

// The map is keyed by the watching status, and each limit pairs with the status row at the same
// position. 450 of 1000 hp is 45 %, the first limit not below it is 60, so row 2 (102 and 112) is
// wanted. Rows whose first id is the watcher's key are cleared in full before the new row is
// applied.
TEST_F(FieldHooks, HpBandIsTheFirstLimitNotBelowThePercent) {
  struct Case {
    int64 hp;
    const char* calls;
  } cases[] = {
      {450, "clear_status A 101, clear_status A 111, apply_status A 102 from A, apply_status A 112 from A"},
      {300, ""},  // exactly 30 %: band 1, led by the watcher itself
      {1000, "clear_status A 101, clear_status A 111, apply_status A 103 from A"},
      {1001, ""},  // above every limit: no band
      {0, ""},
  };
  for (const auto& c : cases) {
    host.host_calls.clear();
    a.stored->set("hp"_k, Value(c.hp));
    Value map = Value(Table::make());
    map.table().set(101, J(kBands));
    // A never holds 101 or 111 in this test, yet both clears are expected: the hook asks for them
    // without looking at what is held.
    call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), map});
    EXPECT_EQ(seq(), c.calls) << c.hp;
  }
  // the new band's entries are their own apply records
  a.stored->set("hp"_k, Value(450));
  host.host_calls.clear();
  Value map = Value(Table::make());
  map.table().set(101, J(kBands));
  call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), map});
  // The 2 comes from the entry for 102 in kBands, so an entry's own fields reach the apply call.
  EXPECT_EQ(ops("apply_status")[0].get("stacks"_k), Value(2));
}

// At 45 % row 2 is chosen, and its first id 102 is the map key itself. The watcher is already in
// the right band, so it is neither cleared nor applied again, and 112 is not topped up.
TEST_F(FieldHooks, HpBandAlreadyLedByTheWatcherChangesNothing) {
  a.stored->set("hp"_k, Value(450));
  Value map = Value(Table::make());
  map.table().set(102, J(kBands));
  call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), map});
  EXPECT_TRUE(host.host_calls.empty());
  // no limits, or no band list at the position: nothing
  map.table().set(102, J(R"({"status": [[{"id": 1}]]})"));
  // 45 % picks position 2 of the limits 10 and 50, but status has only one row. Entry 104 below
  // does have a row at its position, but an empty one.
  map.table().set(103, J(R"({"hp_per_list": [10, 50], "status": [[{"id": 1}]]})"));
  map.table().set(104, J(R"({"hp_per_list": [50], "status": [[]]})"));
  call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), map});
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(FieldHooks, HpBandClearsEveryBandTheWatcherLeads) {
  // 80 % picks the limit 100 and so the row with 103. Rows 1 and 2 both start with the watcher's
  // id 101, so each is cleared whole, and 101 is cleared twice because it stands in both.
  a.stored->set("hp"_k, Value(800));
  Value map = Value(Table::make());
  map.table().set(
      101,
      J(R"({"hp_per_list": [30, 60, 100], "status": [[{"id": 101}], [{"id": 101}, {"id": 121}], [{"id": 103}]]})"));
  call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), map});
  EXPECT_EQ(seq(), "clear_status A 101, clear_status A 101, clear_status A 121, apply_status A 103 from A");
}

TEST_F(FieldHooks, HpBandWalkSkipsAWatcherRemovedByAnEarlierChange) {
  // 201's band holds 101 too: clearing it runs 201's cancel, which takes 201's entry out before its turn
  host.set_status_info(201, J(R"({"on_cancel": [{"remove_temp_entry": "buff_change_status_by_hp_per"}]})"));
  host.set_status_info(101, J(R"({"on_cancel": [{"remove_temp_entry": "buff_change_status_by_hp_per"}]})"));
  // Both statuses are held so that clearing them ends a real status and runs the cancel effects
  // set above.
  hold(a, 101);
  hold(a, 201);
  a.stored->set("hp"_k, Value(450));
  auto map = Table::make();
  map->set(101, J(R"({"hp_per_list": [30, 100], "status": [[{"id": 101}, {"id": 201}], [{"id": 102}]]})"));
  map->set(201, J(R"({"hp_per_list": [30, 100], "status": [[{"id": 201}], [{"id": 202}]]})"));
  // The temp field and the argument below are the same table. An entry taken out by a cancel
  // effect therefore vanishes from the very map being walked, and the walk has to cope with that.
  // If 101 comes first, it clears 101 and 201, applies 102, and then finds no entry for 201.
  a.temp->set("buff_change_status_by_hp_per"_k, Value(map));
  call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), Value(map)});
  // one watcher acted, whichever the walk reached first; the other's entry was gone by its turn
  std::string s = seq();
  EXPECT_TRUE(s == "clear_status A 101, clear_status A 201, apply_status A 102 from A" ||
              s == "clear_status A 201, apply_status A 202 from A")
      << s;
}

TEST_F(FieldHooks, HpBandWithABadEntryChangesNothing) {
  a.stored->set("hp"_k, Value(450));
  auto map = Table::make();
  map->set(101, J(kBands));
  // At 45 % the limit 100 picks row 2, whose only entry has no id. Watcher 101 is well formed and
  // would change bands at this hp, but it must stay untouched too, so a bad entry may not be
  // discovered halfway through the changes.
  map->set(105, J(R"({"hp_per_list": [30, 100], "status": [[{"id": 105}], [{"round": 2}]]})"));
  EXPECT_THROW(call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), Value(map)}), ConfigError);
  // 45 is above 30, so the search goes on to the second limit, which is not a number.
  map->set(105, J(R"({"hp_per_list": [30, "x"]})"));
  EXPECT_THROW(call("CALC_BUFF_CHANGE_STATUS_BY_HP_PER", {Value(&a), Value(map)}), ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

// ---------------------------------------------------------------- BUFF_WHEN_SKILL_HIT_EFFECT

TEST_F(FieldHooks, SkillHitRollsOnceOrOncePerLandedHit) {
  t.stored->set("aggro"_k, Value(50));
  // Runs the hook with a single entry under key 9, replacing the map of the previous call. The 0
  // and 20 shift the chance: 50 percent lands at 50 + 0 - 20 = 30 or less, and a roll from 31 to
  // 50 counts as resisted.
  auto hit = [&](const char* entry, int64 hit_count, Value resist_list, Value add_status) {
    auto map = Table::make();
    map->set(9, J(entry));
    a.temp->set("buff_when_skill_hit"_k, Value(map));
    call("BUFF_WHEN_SKILL_HIT_EFFECT", {Value(&a), Value(&t), J(R"({"skill_type": 1})"), Value(0), Value(20),
                                        resist_list, add_status, Value(hit_count)});
  };
  // is_multi 1 with no landed hit: aggro is still spent, nothing rolled
  draws({});
  hit(R"({"cost_aggro": 15, "is_multi": 1, "status": [{"id": 51, "percent": 50, "round": 2}]})", 0,
      Value(Table::make()), Value(Table::make()));
  EXPECT_EQ(seq(), "cost_aggro T n15");
  EXPECT_EQ(t.stored->get("aggro"_k), Value(35));
  all_draws_taken();
  // is_multi 2: one roll whatever hit_count; r = 10 lands (10 <= 50 + 0 - 20)
  auto add_status = Table::make();
  draws({{1, 100, 10}});
  hit(R"({"is_multi": 2, "status": [{"id": 51, "percent": 50, "round": 2}]})", 3, Value(Table::make()),
      Value(add_status));
  all_draws_taken();
  // The entry names no stacks, so one landing counts as 1. Three landed hits do not multiply it
  // under is_multi 2.
  EXPECT_EQ(to_json(Value(add_status)), R"({"51":{"round":2,"stacks":1}})");
  // is_multi 1, two landed hits: two rolls, the second resisted (40: above 30, within 50)
  auto resist_list = Table::make();
  draws({{1, 100, 5}, {1, 100, 40}});
  hit(R"({"is_multi": 1, "status": [{"id": 51, "percent": 50, "round": 2}]})", 2, Value(resist_list),
      Value(add_status));
  all_draws_taken();
  // One stack from the previous call plus the roll of 5, which is within 30.
  EXPECT_EQ(add_status->get(51).get("stacks"_k), Value(2));
  EXPECT_EQ(to_json(Value(resist_list)), "[1]");
}

TEST_F(FieldHooks, SkillHitRollWithTwoResistedCountsOne) {
  auto map = Table::make();
  map->set(9, J(R"({"status": [{"id": 51, "percent": 50}, {"id": 52, "percent": 50}]})"));
  a.temp->set("buff_when_skill_hit"_k, Value(map));
  // The first slot is a running count of resisted rolls. It starts at 2 so that the test shows it
  // being added to, not overwritten.
  Value resist_list = J("[2]");
  // Each status has its own draw, but both belong to one roll of the entry, so the count goes from
  // 2 to 3 and not to 4.
  draws({{1, 100, 40}, {1, 100, 45}});  // both above 50 + 0 - 20, within 50
  call("BUFF_WHEN_SKILL_HIT_EFFECT", {Value(&a), Value(&t), J(R"({"skill_type": 1})"), Value(0), Value(20), resist_list,
                                      Value(Table::make()), Value(1)});
  all_draws_taken();
  EXPECT_EQ(to_json(resist_list), "[3]");
}

TEST_F(FieldHooks, SkillHitOfAnotherSkillTypeDoesNothing) {
  auto map = Table::make();
  // The skill type decides over the entry as a whole: neither its aggro cost nor its status may
  // take effect for a skill of type 1.
  map->set(9, J(R"({"skill_type": 2, "cost_aggro": 15, "status": [{"id": 51}]})"));
  map->set(10, J(R"({"skill_type": 1, "cost_aggro": 5})"));
  a.temp->set("buff_when_skill_hit"_k, Value(map));
  auto add_status = Table::make();
  call("BUFF_WHEN_SKILL_HIT_EFFECT", {Value(&a), Value(&t), J(R"({"skill_type": 1})"), Value(0), Value(0),
                                      Value(Table::make()), Value(add_status), Value(1)});
  // Only entry 10 matches, so 5 is spent rather than 15 or 20.
  EXPECT_EQ(seq(), "cost_aggro T n5");
  EXPECT_TRUE(add_status->empty());
  // no map on the attacker: nothing
  a.temp->set("buff_when_skill_hit"_k, Value());
  host.host_calls.clear();
  call("BUFF_WHEN_SKILL_HIT_EFFECT",
       {Value(&a), Value(&t), Value(), Value(0), Value(0), Value(Table::make()), Value(add_status), Value(1)});
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(FieldHooks, SkillHitPerHitWithoutHitCountSpendsNoAggro) {
  auto map = Table::make();
  map->set(9, J(R"({"cost_aggro": 15})"));
  // This entry rolls once per landed hit and so needs the hit count, which the call below leaves
  // empty. Entry 9 needs no count, but its 15 aggro must not be spent either when the call fails.
  map->set(10, J(R"({"is_multi": 1, "status": [{"id": 51}]})"));
  a.temp->set("buff_when_skill_hit"_k, Value(map));
  EXPECT_THROW(call("BUFF_WHEN_SKILL_HIT_EFFECT", {Value(&a), Value(&t), Value(), Value(0), Value(0),
                                                   Value(Table::make()), Value(Table::make()), Value()}),
               ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

// ---------------------------------------------------------------- HIT_AND_BIE_HIT_EFFECT

TEST_F(FieldHooks, ExchangeSpendsAStackOnEachSideAndGivesAtTheCount) {
  hold(a, 61, 3);
  hold(t, 71, 1);
  auto am = Table::make();
  // The value is compared with the stacks left after the cost. With no cost given, 1 is taken off,
  // so 3 held stacks match the value 2.
  am->set(61, J(R"({"stacks_buff": {"value": 2, "buff_id": 62, "round": 3}})"));
  a.temp->set("buff_hit_and_be_hit_cost_stacks"_k, Value(am));
  auto tm = Table::make();
  // The value 0 can match only when the last stack is spent, so the comparison must still work
  // after the status has ended.
  tm->set(71, J(R"({"stacks_buff": {"value": 0, "buff_id": 72}})"));
  t.temp->set("buff_hit_and_be_hit_cost_stacks"_k, Value(tm));
  // Only the two members matter to these entries; the remaining arguments stay empty. The same
  // list serves both calls, and the second one starts from the stacks the first one left.
  Values args{Value(&a), Value(&t), Value(), Value(), Value(), Value(), Value(), Value()};
  call("HIT_AND_BIE_HIT_EFFECT", args);
  // 3 - 1 = 2 on the attacker; 1 - 1 = 0 on the member hit, whose status ends first
  EXPECT_EQ(seq(), "cost_stacks A 61 n1, apply_status A 62 from A, cost_stacks T 71 n1, apply_status T 72 from T");
  EXPECT_EQ(stacks(a, 61), 2);
  EXPECT_EQ(stacks(t, 71), 0);
  EXPECT_EQ(ops("apply_status")[0].get("round"_k), Value(3));
  // again: 2 - 1 = 1 is not 2, and the member hit no longer holds 71
  host.host_calls.clear();
  call("HIT_AND_BIE_HIT_EFFECT", args);
  EXPECT_EQ(seq(), "cost_stacks A 61 n1");
}

TEST_F(FieldHooks, ExchangeCostMovesTheComparedCountOnlyAndCostIdNamesTheStatus) {
  struct Case {
    const char* entry;
    int64 held;
    const char* calls;
  } cases[] = {
      // 5 - 2 = 3 compared, one stack spent
      {R"({"cost": 2, "stacks_buff": {"value": 3, "buff_id": 62}})", 5,
       "cost_stacks A 61 n1, apply_status A 62 from A"},
      // 1 - 2 is taken as 0
      {R"({"cost": 2, "stacks_buff": {"value": 0, "buff_id": 62}})", 1,
       "cost_stacks A 61 n1, apply_status A 62 from A"},
      // no buff_id: nothing given
      {R"({"stacks_buff": {"value": 2}})", 3, "cost_stacks A 61 n1"},
      // cost_id 63 is not held: the entry does nothing
      {R"({"cost_id": 63, "stacks_buff": {"value": 2, "buff_id": 62}})", 3, ""},
  };
  for (const auto& c : cases) {
    host.host_calls.clear();
    // Drops what the previous case left, so that each case starts with exactly its own number of
    // stacks.
    a.buffs->remove(61);
    hold(a, 61, c.held);
    auto am = Table::make();
    am->set(61, J(c.entry));
    a.temp->set("buff_hit_and_be_hit_cost_stacks"_k, Value(am));
    call("HIT_AND_BIE_HIT_EFFECT", {Value(&a), Value(&t), Value(), Value(), Value(), Value(), Value(), Value()});
    EXPECT_EQ(seq(), c.calls) << c.entry;
  }
  // cost_id held: its stacks are spent
  hold(a, 63, 3);
  host.host_calls.clear();
  call("HIT_AND_BIE_HIT_EFFECT", {Value(&a), Value(&t), Value(), Value(), Value(), Value(), Value(), Value()});
  EXPECT_EQ(seq(), "cost_stacks A 63 n1, apply_status A 62 from A");
}

TEST_F(FieldHooks, ExchangeWithoutStacksBuffValueSpendsNothing) {
  hold(a, 61, 3);
  hold(t, 71, 3);
  auto am = Table::make();
  am->set(61, J(R"({"stacks_buff": {"value": 2, "buff_id": 62}})"));
  a.temp->set("buff_hit_and_be_hit_cost_stacks"_k, Value(am));
  auto tm = Table::make();
  // The attacker's entry is complete and would match at 3 - 1 = 2, but this one on the other side
  // lacks its value. Both sides have to be checked before the first stack is spent, or A would
  // lose one in a failed call.
  tm->set(71, J(R"({"stacks_buff": {"buff_id": 72}})"));
  t.temp->set("buff_hit_and_be_hit_cost_stacks"_k, Value(tm));
  EXPECT_THROW(
      call("HIT_AND_BIE_HIT_EFFECT", {Value(&a), Value(&t), Value(), Value(), Value(), Value(), Value(), Value()}),
      ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

// ---------------------------------------------------------------- CHECK_BUFF_COND and CALC_BUFF_COND_ATTRIBS

TEST_F(FieldHooks, ConditionOnHeldAndNotHeldStatuses) {
  // Only 6 is held. One held id is enough for self_buffs, while self_not_buffs needs all its ids
  // absent. An empty condition does not hold, and a failed condition returns an empty value rather
  // than 0.
  hold(a, 6);
  struct Case {
    const char* cond;
    bool holds;
  } cases[] = {
      {R"({"self_buffs": [5, 6]})", true},
      {R"({"self_buffs": [5]})", false},
      {R"({"self_not_buffs": [5]})", true},
      {R"({"self_not_buffs": [5, 6]})", false},
      {R"({"self_buffs": [5], "self_not_buffs": [7]})", false},  // self_buffs first
      {R"({})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("CHECK_BUFF_COND", {Value(&a), J(c.cond)}).at(0), c.holds ? Value(1) : Value()) << c.cond;
  // no stored status map: nothing
  TableRef held = t.buffs;
  t.buffs = TableRef();
  EXPECT_EQ(call("CHECK_BUFF_COND", {Value(&t), J(R"({"self_not_buffs": [5]})")}).at(0), Value());
  t.buffs = held;  // the host clears it on teardown
}

TEST_F(FieldHooks, CondAttribsByOwnRound) {
  auto map = Table::make();
  // Rounds and attribute sets pair by position: round 1 gives attack 10 and defense 5, round 3
  // gives attack 20 only, and round 2 matches nothing.
  map->set(8, J(R"({"member_rounds": [1, 3], "round_attribs": [{"attack": 10, "defense": 5}, {"attack": 20}]})"));
  a.temp->set("buff_cond_attribs"_k, Value(map));
  struct Case {
    Value round;
    double attack, defense;
  } cases[] = {{Value(0), 10, 5}, {Value(), 10, 5},  {Value(-2), 10, 5},
               {Value(1), 10, 5}, {Value(3), 20, 0}, {Value(2), 0, 0}};
  for (const auto& c : cases) {
    // A missing, zero or negative round counts as round 1, so the first three cases give the same
    // sums as round 1 itself.
    a.round = c.round;
    // Two sums come back, one for each attribute asked for, and an attribute that the matching set
    // lacks adds 0.
    Values r = call("CALC_BUFF_COND_ATTRIBS", {Value(&a), Value("attack"), Value("defense")});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], Value(c.attack)) << to_json(c.round);
    EXPECT_EQ(r[1], Value(c.defense)) << to_json(c.round);
  }
  // without key_per the second sum is 0
  a.round = Value(1);
  Values r = call("CALC_BUFF_COND_ATTRIBS", {Value(&a), Value("defense"), Value()});
  EXPECT_EQ(r[0], Value(5));
  EXPECT_EQ(r[1], Value(0));
}

TEST_F(FieldHooks, CondAttribsAddWhileTheConditionHolds) {
  hold(a, 6);
  auto map = Table::make();
  map->set(8, J(R"({"attribs": {"attack": 30, "defense": 4}, "cond": {"self_buffs": [6]}})"));
  map->set(9, J(R"({"attribs": {"attack": 7}, "cond": {"self_not_buffs": [6]}})"));
  map->set(10, J(R"({"attribs": {"attack": 2.5}, "cond": {"self_not_buffs": [99]}})"));
  a.temp->set("buff_cond_attribs"_k, Value(map));
  Values r = call("CALC_BUFF_COND_ATTRIBS", {Value(&a), Value("attack"), Value("defense")});
  // 30 from entry 8 plus 2.5 from entry 10, whose status 99 is not held. Entry 9 is off because A
  // holds 6, so its 7 is left out.
  EXPECT_EQ(r[0], Value(32.5));
  EXPECT_EQ(r[1], Value(4));
  // asked for an attribute no entry carries: nothing is added
  r = call("CALC_BUFF_COND_ATTRIBS", {Value(&a), Value("magic_attack"), Value()});
  // Having a map with nothing to add gives two zeros, which differs from the empty result for a
  // member without a map, as checked last.
  EXPECT_EQ(r[0], Value(0));
  EXPECT_EQ(r[1], Value(0));
  // no map: nothing at all
  EXPECT_TRUE(call("CALC_BUFF_COND_ATTRIBS", {Value(&t), Value("attack"), Value()}).empty());
}

// ---------------------------------------------------------------- CALC_BUFF_DAMAGE_UP_CNT

TEST_F(FieldHooks, CountedPercentsAddAndSpendTheirUses) {
  auto up = Table::make();
  // One use left: the first call adds the 30 and brings cnt to 0, so the second call no longer
  // counts it.
  up->set(11, J(R"({"cnt": 1, "value": 30})"));
  up->set(12, J(R"({"cnt": 2, "value": 5, "skill_type": 2})"));  // another skill type: neither added nor spent
  up->set(13, J(R"({"cnt": 0, "value": 50})"));                  // used up: stays and adds nothing
  a.temp->set("buff_damage_up_cnt"_k, Value(up));
  auto recv = Table::make();
  recv->set(4, J(R"({"cnt": 3, "value": -10, "skill_type": 1})"));
  t.temp->set("buff_recv_damage_up_cnt"_k, Value(recv));
  Values args{Value(&a), Value(&t), J(R"({"skill_type": 1})"), Value(), Value()};
  // 30 from the attacker's entry 11 and -10 from entry 4 on the member hit give 20. Each entry
  // that counted loses one use.
  EXPECT_EQ(call("CALC_BUFF_DAMAGE_UP_CNT", args).at(0), Value(20));
  EXPECT_EQ(to_json(Value(up)),
            R"({"11":{"cnt":0,"value":30},"12":{"cnt":2,"value":5,"skill_type":2},"13":{"cnt":0,"value":50}})");
  EXPECT_EQ(recv->get(4).get("cnt"_k), Value(2));
  // the next use: only the member hit's entry is left
  EXPECT_EQ(call("CALC_BUFF_DAMAGE_UP_CNT", args).at(0), Value(-10));
  // The map itself stays in place even when no matching entry has uses left.
  ASSERT_TRUE(a.temp->get("buff_damage_up_cnt"_k).is_table());
}

TEST_F(FieldHooks, CountedPercentAtMinusHundredOrBelowIsCapped) {
  struct Case {
    // The sum decides, not the single values: -60 - 40 is exactly -100 and is raised to -99.99,
    // while -60 - 39.5 = -99.5 passes unchanged.
    double v1, v2, out;
  } cases[] = {{-60, -50, -99.99}, {-60, -40, -99.99}, {-60, -39.5, -99.5}, {-150, 0, -99.99}};
  for (const auto& c : cases) {
    auto recv = Table::make();
    recv->set(4, Value(Table::record({{"cnt"_k, Value(2)}, {"value"_k, Value(c.v1)}})));
    recv->set(5, Value(Table::record({{"cnt"_k, Value(1)}, {"value"_k, Value(c.v2)}})));
    t.temp->set("buff_recv_damage_up_cnt"_k, Value(recv));
    Value p =
        call("CALC_BUFF_DAMAGE_UP_CNT", {Value(&a), Value(&t), J(R"({"skill_type": 1})"), Value(), Value()}).at(0);
    EXPECT_NEAR(p.num(), c.out, 1e-12) << c.v1 << " " << c.v2;
    // The cap changes only the result. Both entries still lose a use, even the one whose value is
    // 0.
    EXPECT_EQ(recv->get(4).get("cnt"_k), Value(1));
    EXPECT_EQ(recv->get(5).get("cnt"_k), Value(0));
  }
}

TEST_F(FieldHooks, CountedEntryWithoutItsNumbersSpendsNothing) {
  auto up = Table::make();
  up->set(1, J(R"({"cnt": 2, "value": 30})"));
  a.temp->set("buff_damage_up_cnt"_k, Value(up));
  auto recv = Table::make();
  // No cnt here, while the attacker's entry is complete. The failed call must not cost that entry
  // a use, so its cnt is still 2 afterwards.
  recv->set(4, J(R"({"value": -10})"));
  t.temp->set("buff_recv_damage_up_cnt"_k, Value(recv));
  Values args{Value(&a), Value(&t), J(R"({"skill_type": 1})"), Value(), Value()};
  EXPECT_THROW(call("CALC_BUFF_DAMAGE_UP_CNT", args), ConfigError);
  EXPECT_EQ(up->get(1).get("cnt"_k), Value(2));
  // an entry that would count must have its value; one that does not count need not
  recv->set(4, J(R"({"cnt": 1})"));
  EXPECT_THROW(call("CALC_BUFF_DAMAGE_UP_CNT", args), ConfigError);
  EXPECT_EQ(up->get(1).get("cnt"_k), Value(2));
  // With no uses left the entry is passed over before its value is needed, so only the attacker's
  // 30 counts.
  recv->set(4, J(R"({"cnt": 0})"));
  EXPECT_EQ(call("CALC_BUFF_DAMAGE_UP_CNT", args).at(0), Value(30));
}

// ---------------------------------------------------------------- WHEN_TARGET_ACTION_COND

class TargetAction : public FieldHooks {
 protected:
  // A holds the rule and T is the one acting. Status 91 has no percent and lands without a roll;
  // 92 rolls once and lands at 50 + 10 - 30 = 30 or less. One firing of entry 7 therefore takes
  // exactly one draw.
  TargetAction() {
    a.attrib->set("effect"_k, Value(10));
    t.attrib->set("resist"_k, Value(30));
    auto map = Table::make();
    map->set(
        7,
        J(R"({"no_attack_damage": 1, "tar_status": [{"id": 91, "round": 2}, {"id": 92, "percent": 50, "round": 1}]})"));
    map->set(8, J(R"({"tar_status": [{"id": 93}]})"));  // without no_attack_damage it never fires
    a.temp->set("buff_tar_action_cond"_k, Value(map));
  }
  // Sets whose action it was and what it did, then runs the hook for the holder A. A null steps
  // leaves the battle without an action list.
  void act(Value rid, const char* steps) {
    host.battle().action_rid = rid;
    host.battle().action_list = steps ? J(steps) : Value();
    call("WHEN_TARGET_ACTION_COND", {Value(&a), Value(static_cast<Object*>(&host.battle()))});
  }
};

TEST_F(TargetAction, OwnActionDoesNothing) {
  draws({});
  // Rid 1 is the holder itself. The empty list holds no damage, so the rule would fire if the
  // action were the opponent's.
  act(Value(1), "[]");
  EXPECT_TRUE(host.host_calls.empty());
  all_draws_taken();
}

TEST_F(TargetAction, OpponentsActionWithoutDamageFires) {
  // the holder's effect 10 against the acting member's resistance 30: lands at r <= 50 + 10 - 30
  draws({{1, 100, 30}});
  act(Value(2), nullptr);  // no action_list: an empty one
  all_draws_taken();
  EXPECT_EQ(seq(), "apply_status T 91 from A, apply_status T 92 from A");
  EXPECT_EQ(ops("apply_status")[0].get("round"_k), Value(2));
}

TEST_F(TargetAction, OnlyTheActingMembersDamageCounts) {
  // A draw of 0 marks a case in which nothing may be rolled. In the first case the 80 damage
  // belongs to rid 1 and does not count, and 31 is one above the limit, so 92 misses. In the
  // third, position 2 is missing, so the damage at position 3 is never read.
  struct Case {
    const char* steps;
    int64 draw;
    const char* calls;
  } cases[] = {
      {R"([{"rid": 2, "damage": 0}, {"rid": 1, "damage": 80}])", 31, "apply_status T 91 from A"},
      {R"([{"rid": 2, "damage": 0}, {"rid": 2, "damage": 5}])", 0, ""},
      // a list is read to its first missing position
      {R"({"1": {"rid": 2, "damage": 0}, "3": {"rid": 2, "damage": 5}})", 50, "apply_status T 91 from A"},
  };
  for (const auto& c : cases) {
    host.host_calls.clear();
    // The host keeps its state between cases, so 91 is taken off T again before the next one.
    t.buffs->remove(91);
    if (c.draw)
      draws({{1, 100, c.draw}});
    else
      draws({});
    act(Value(2), c.steps);
    all_draws_taken();
    EXPECT_EQ(seq(), c.calls) << c.steps;
  }
}

TEST_F(TargetAction, ActingMemberOutsideTheBattleGetsNothing) {
  draws({});
  // Neither member has rid 5, so there is nobody to give the statuses to, and 92 must not be
  // rolled.
  act(Value(5), "[]");
  EXPECT_TRUE(host.host_calls.empty());
  all_draws_taken();
  // a status list entry without an id stops the call before any status lands
  auto map = a.temp->get("buff_tar_action_cond"_k);
  // Entry 7 is well formed and would fire for this action, but its 91 must not land when another
  // entry of the same map is bad.
  map.table().set(9, J(R"({"no_attack_damage": 1, "tar_status": [{"round": 1}]})"));
  EXPECT_THROW(act(Value(2), "[]"), ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

}  // namespace
