// Hooks that add, transform, keep and re-time statuses, and the attack, critical and aggro hooks.
#include "host/constants.h"
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// Fixture for the hook tests: two members stand face to face with 1000 of 1000 hp and speed 100,
// so a test sets only what differs from that. Hooks are called by name with positional arguments.
// Their effects are read back from the members, from the tables passed in, and from the host calls
// recorded per op.
class StatusHooks : public test_support::RulesTest {
 protected:
  // The base class is constructed first, so host already exists when the two references are bound
  // to its members.
  StatusHooks() : a(host.add_member("A")), t(host.add_member("T")) {
    // The list holds pointers so that the loop changes the members themselves; listing a and t
    // directly would make copies.
    for (auto* m : {&a, &t}) {
      m->stored->set("hp"_k, Value(1000));
      m->stored->set("max_hp"_k, Value(1000));
      // Equal speeds are the neutral start for the speed test, which changes only the target's
      // speed and reads the difference from 100.
      m->stored->set("speed"_k, Value(100));
    }
    host.face(a, t);
  }
  reference::RefMember& a;
  reference::RefMember& t;
};

// One letter per hit outcome keeps the hit lists readable: N and C are landed hits, D is a dodged
// one.
constexpr int64 N = DAMAGE_TYPE_NORMAL, D = DAMAGE_TYPE_DODGE, C = DAMAGE_TYPE_CRITICAL;

// Gives a fresh table at each call, with the hits in the order written. Order matters because the
// rune counters advance hit by hit.
TableRef types(std::initializer_list<int64> l) {
  auto t = Table::make();
  for (auto x : l) t->push(Value(x));
  return t;
}

// Only landed hits move the counter. If the dodge counted too, the four hits would run 3, 4, 5, 6
// and the group would fire a second time at 6.
TEST_F(StatusHooks, RuneGroupFiresAtEveryMultipleAndDodgesDoNotCount) {
  // The stored count starts one short of cnt, so the first landed hit reaches the multiple of 3.
  a.temp->set("rune_contin_hit_add_status"_k,
              J(R"({"cnt": 3, "continuity_hit": 2, "status": [{"id": 501, "round": 2}]})"));
  auto clear_b = Table::make();
  call("RUNE_HIT_EFFECT", {Value(&a), Value(&t), Value(types({N, D, C, N})), Value(clear_b)});
  // count 3 at the first landed hit, then 4 and 5
  EXPECT_EQ(ops("apply_status").size(), 1u);
  EXPECT_EQ(stacks(t, 501), 1);
  // The running count is written back to the rune's own record and is not reset by firing, so the
  // next call goes on from 5.
  EXPECT_EQ(a.temp->get("rune_contin_hit_add_status"_k).get("continuity_hit"_k), Value(5));
  // Placing the status group does not raise the attacker's rune flag.
  EXPECT_EQ(a.temp->get("rune_take_effect"_k), Value());
}

// Despite the key's name, this rune takes effect_type 1 statuses off the target, clear_num of them
// each time cnt landed hits are complete.
TEST_F(StatusHooks, RuneClearRemovesBuffsAfterEveryCntLandedHits) {
  host.set_status_info(601, J(R"({"effect_type": 1})"));
  host.set_status_info(602, J(R"({"effect_type": 1})"));
  hold(t, 601, 1);
  hold(t, 602, 1);
  // With no total_hit in the record, counting starts from zero.
  a.temp->set("rune_hit_clear_debuff"_k, J(R"({"cnt": 2, "clear_num": 1})"));
  auto clear_b = Table::make();
  // Five landed hits with cnt 2 complete two pairs and leave one hit over; the critical counts
  // like a normal hit.
  call("RUNE_HIT_EFFECT", {Value(&a), Value(&t), Value(types({N, N, C, N, N})), Value(clear_b)});
  EXPECT_EQ(ops("clear_buff").size(), 2u);  // after hits 2 and 4
  // The removed ids are appended to the caller's table in the order they were cleared, one per
  // firing because clear_num is 1.
  EXPECT_EQ(to_json(Value(clear_b)), "[601,602]");
  // Unlike continuity_hit, this counter keeps only the hits since the last firing: 5 hits less 2 x
  // 2 leaves 1.
  EXPECT_EQ(a.temp->get("rune_hit_clear_debuff"_k).get("total_hit"_k), Value(1));
}

// A percent roll has three outcomes. With percent 50, bonus 0 and resist 20, a roll up to 30
// lands, 31 to 50 is resisted, and anything above 50 is a plain miss that is not counted as
// resisted.
TEST_F(StatusHooks, AddOrTransformResistedAddsNothing) {
  t.attrib->set("resist"_k, Value(20));
  auto opt = J(R"({"add_statu": 30, "percent": 50, "round": 2, "stacks": 1, "transform_statu": 31, "trans_round": 4})");
  auto resist_list = Table::make();
  // r = 40: not within 50 + 0 - 20 = 30, but within 50: resisted
  draws({{1, 100, 40}});
  call("ADD_STATUS_OR_TRANSFORM", {Value(&a), Value(&t), opt, Value(0), Value(20), Value(resist_list)});
  // Position 1 of resist_list is the counter of resisted rolls; it is absent until the first one.
  EXPECT_EQ(resist_list->get(1), Value(1));
  EXPECT_TRUE(ops("apply_status").empty());
  all_draws_taken();
}

// When the target already holds add_statu, the hook swaps it for transform_statu and skips the
// percent roll.
TEST_F(StatusHooks, AddOrTransformTurnsHeldStatusWithoutRoll) {
  auto opt = J(R"({"add_statu": 30, "percent": 50, "round": 2, "transform_statu": 31, "trans_round": 4})");
  hold(t, 30, 1, Value(3));
  // An empty script states that no random draw is expected on this path.
  draws({});
  call("ADD_STATUS_OR_TRANSFORM", {Value(&a), Value(&t), opt, Value(0), Value(0), Value(Table::make())});
  EXPECT_EQ(stacks(t, 30), 0);
  // The configured trans_round of 4 wins over the 3 rounds that status 30 had left.
  EXPECT_EQ(t.buffs->get(31).get("round"_k), Value(4));
  // without trans_round, y keeps x's rounds left
  opt.table().remove("trans_round"_k);
  // Status 31 from the first call has to go, otherwise its old round could be mistaken for the
  // result of the second transform.
  t.buffs->remove(31);
  hold(t, 30, 1, Value(3));
  call("ADD_STATUS_OR_TRANSFORM", {Value(&a), Value(&t), opt, Value(0), Value(0), Value(Table::make())});
  EXPECT_EQ(t.buffs->get(31).get("round"_k), Value(3));
  all_draws_taken();
}

// This variant needs trans_stacks stacks before it transforms; below that it behaves like a normal
// attempt to add the status.
TEST_F(StatusHooks, AddOrTransformExTransformsOnlyAtTheThreshold) {
  auto opt =
      J(R"({"add_statu": 30, "percent": 50, "round": 2, "stacks": 1, "transform_statu": 31, "trans_stacks": 3})");
  // 2 stacks held, threshold 3: a new roll for x, which lands (10 <= 50)
  hold(t, 30, 2, Value(5));
  draws({{1, 100, 10}});
  call("ADD_STATUS_OR_TRANSFORM_EX", {Value(&a), Value(&t), opt, Value(0), Value(0), Value(Table::make())});
  // The landed roll adds the configured one stack to the two already held, and reaching 3 this way
  // does not transform within the same call.
  EXPECT_EQ(stacks(t, 30), 3);
  EXPECT_EQ(stacks(t, 31), 0);
  all_draws_taken();
  // 7 stacks: all 7 spent, y gets 7 / 3 = 2 stacks and x's rounds left
  t.buffs->remove(30);
  // Seven is deliberately no multiple of 3, so the test shows what happens to the remainder.
  hold(t, 30, 7, Value(5));
  call("ADD_STATUS_OR_TRANSFORM_EX", {Value(&a), Value(&t), opt, Value(0), Value(0), Value(Table::make())});
  EXPECT_EQ(stacks(t, 30), 0);
  EXPECT_EQ(stacks(t, 31), 2);
  EXPECT_EQ(t.buffs->get(31).get("round"_k), Value(5));
  // The remainder is spent as well: two stacks of 31 account for 6, yet the cost call takes all 7.
  // STATUS_TRANSFORM_SELF differs here and leaves the remainder in place.
  EXPECT_EQ(ops("cost_stacks").back().get("n"_k), Value(7));
}

// Entries are drawn without replacement into add_status, the table of statuses to place that
// several hooks can fill.
TEST_F(StatusHooks, RandomStatusDrawsEachOccurrenceOnce) {
  auto add_status = Table::make();
  // A num of 5 is larger than the list, so the end of the pool stops the drawing and not the
  // count. With no percent set, a drawn id is entered without a roll.
  auto opt = J(R"({"statu_list": [11, 12], "num": 5, "round": 2})");
  // pool [11, 12]: position 2 gives 12, then the pool [11] gives 11 and drawing stops
  draws({{1, 2, 2}, {1, 1, 1}});
  call("CALC_HIT_RANDOM_STATUS", {opt, Value(0), Value(0), Value(Table::make()), Value(add_status)});
  EXPECT_EQ(to_json(Value(add_status)), R"({"12":{"round":2},"11":{"round":2}})");
  // Drawing works on a copy of the list, so the shared configuration still holds both ids for the
  // next hit.
  EXPECT_EQ(to_json(opt.get("statu_list"_k)), "[11,12]");
  all_draws_taken();
  // an id already entered by another hook gains a stack
  draws({{1, 2, 1}});
  call("CALC_HIT_RANDOM_STATUS",
       {J(R"({"statu_list": [11, 12], "round": 2})"), Value(0), Value(0), Value(Table::make()), Value(add_status)});
  // The earlier entry for 11 has no stacks field and counts as one stack, so the second entry
  // makes it 2. With num absent a single draw is made.
  EXPECT_EQ(add_status->get(11).get("stacks"_k), Value(2));
  all_draws_taken();
}

// A missed roll uses up one of the num attempts but does not take the id out of the pool.
TEST_F(StatusHooks, RandomStatusMissedDrawStaysInThePool) {
  auto add_status = Table::make();
  auto resist_list = Table::make();
  auto opt = J(R"({"statu_list": [11, 12], "num": 2, "percent": 30, "round": 1})");
  // draw 1: 12, roll 90 misses (not resisted either); draw 2: 12 again, roll 5 lands
  draws({{1, 2, 2}, {1, 100, 90}, {1, 2, 2}, {1, 100, 5}});
  call("CALC_HIT_RANDOM_STATUS", {opt, Value(0), Value(0), Value(resist_list), Value(add_status)});
  EXPECT_EQ(to_json(Value(add_status)), R"({"12":{"round":1}})");
  // A roll of 90 is above the percent of 30 itself, so it would have missed even without resist
  // and is not counted.
  EXPECT_EQ(resist_list->get(1), Value());
  all_draws_taken();
}

// When base_buffs is present, only that list decides whether the extra status is added;
// effect_type is considered only when the list is absent.
TEST_F(StatusHooks, AccompaniedFirstFormExcludesTheSecond) {
  host.set_status_info(2, J(R"({"effect_type": 1})"));
  t.temp->set("skill_passive_info"_k,
              J(R"({"accompanied_buffs": {"base_buffs": [1], "acc_buff": 9, "effect_type": 1, "round": 2}})"));
  // Status 2 has the matching effect_type 1 but is not in base_buffs, so nothing may be placed.
  call("CALC_ACCOMPANIED_BUFFS", {Value(&t), Value(2), J(R"({"round": 3})"), Value()});
  EXPECT_TRUE(ops("apply_status").empty());
  auto data = J(R"({"round": 3})");
  call("CALC_ACCOMPANIED_BUFFS", {Value(&t), Value(1), data, Value()});
  ASSERT_EQ(ops("apply_status").size(), 1u);
  EXPECT_EQ(stacks(t, 9), 1);
  // The added status gets 3 rounds, the number in the triggering status's data, and not the
  // configured 2.
  EXPECT_EQ(t.buffs->get(9).get("round"_k), Value(3));
  // second form: by the triggering status's effect type
  t.temp->set("skill_passive_info"_k,
              J(R"({"accompanied_buffs": {"acc_buff": 9, "effect_type": 1, "round": 2, "stacks": 1}})"));
  call("CALC_ACCOMPANIED_BUFFS", {Value(&t), Value(2), data, Value()});
  // Status 2 now matches by effect type and adds a second stack to the one placed by the first
  // form.
  EXPECT_EQ(stacks(t, 9), 2);
}

// Each skill the member owns selects the status record at the same position of the configured
// lists.
TEST_F(StatusHooks, SelfStatusBySkill) {
  a.stored->set("skills"_k, J("[100, 200]"));
  // The lists skills, buffs and infos run in parallel. Skill 300 is not owned, so the missing
  // third info record is never needed.
  auto opt = J(R"({"skills": [100, 200, 300], "buffs": [7, 8, 9], "infos": [{"round": 1}, {"round": 2}]})");
  // an empty have_skill_list hides the stored skills
  a.temp->set("have_skill_list"_k, Value(Table::make()));
  EXPECT_EQ(to_json(call("GET_SELF_STATUS_BY_SKILL", {Value(&a), opt}).at(0)), "{}");
  a.temp->remove("have_skill_list"_k);
  Value out = call("GET_SELF_STATUS_BY_SKILL", {Value(&a), opt}).at(0);
  // Each result is the info record with the id from buffs added: 100 gives 7 and 200 gives 8.
  EXPECT_EQ(to_json(out), R"([{"round":1,"id":7},{"round":2,"id":8}])");
  // the configured records are copies
  EXPECT_EQ(to_json(opt.get("infos"_k)), R"([{"round":1},{"round":2}])");
}

// The hook brings a status to a stack count worked out from the share of hp lost, adding or
// removing only the difference.
TEST_F(StatusHooks, KeepStatusByHpPer) {
  auto opt = J(R"({"statu_id": 40, "base": 0, "lost_per": 10, "stacks": 1, "round": 3})");
  // At 650 of 1000 hp, 35 percent is lost; 35 / 10 rounds down to 3 steps of 1 stack on a base of
  // 0.
  a.stored->set("hp"_k, Value(650));  // 35 percent lost: keep 3
  hold(a, 40, 1);
  call("KEEP_STATUS_BY_HP_PER", {Value(&a), opt});
  EXPECT_EQ(stacks(a, 40), 3);
  // One stack is already held, so 2 are applied to reach 3.
  EXPECT_EQ(ops("apply_status").back().get("stacks"_k), Value(2));
  a.buffs->remove(40);
  // Holding more than the wanted count tests the other direction: 5 stacks must fall to 3.
  hold(a, 40, 5);
  call("KEEP_STATUS_BY_HP_PER", {Value(&a), opt});
  EXPECT_EQ(stacks(a, 40), 3);
  // At full hp nothing is lost and the base is 0, so the status is removed altogether.
  a.stored->set("hp"_k, Value(1000));
  call("KEEP_STATUS_BY_HP_PER", {Value(&a), opt});
  EXPECT_EQ(stacks(a, 40), 0);
  // lost_per is a divisor, so 0 is refused as a configuration error.
  EXPECT_THROW(call("KEEP_STATUS_BY_HP_PER", {Value(&a), J(R"({"statu_id": 40, "lost_per": 0, "stacks": 1})")}),
               ConfigError);
}

TEST_F(StatusHooks, BuffRounds) {
  hold(a, 1, 1, Value(2));
  hold(a, 2, 1);  // no end
  // Status 1 goes from 2 rounds to 1, status 2 has no end and stays that way, and status 3 is not
  // held and is passed over.
  call("ADD_COMBAT_MEMBER_BUFF_ROUND", {Value(&a), J(R"({"statu_list": [1, 2, 3], "value": -1})")});
  EXPECT_EQ(a.buffs->get(1).get("round"_k), Value(1));
  EXPECT_EQ(a.buffs->get(2).get("round"_k), Value());
  // statu_id wins over statu_list
  call("SET_COMBAT_MEMBER_BUFF_ROUND", {Value(&a), J(R"({"statu_id": 2, "statu_list": [1], "value": 4})")});
  // Setting, unlike adding, does give an end to a status that had none.
  EXPECT_EQ(a.buffs->get(2).get("round"_k), Value(4));
  EXPECT_EQ(a.buffs->get(1).get("round"_k), Value(1));
  // Without a value the call changes nothing.
  call("SET_COMBAT_MEMBER_BUFF_ROUND", {Value(&a), J(R"({"statu_id": 1})")});
  EXPECT_EQ(a.buffs->get(1).get("round"_k), Value(1));
}

// One row of the table below: the entry's configuration as JSON, the outcomes of the hits, and how
// many times the status must be applied.
struct AttackCase {
  const char* entry;
  std::vector<int64> list2;  // empty: list2 not passed
  int applications;
};

// Without buff_multi_hit the status is applied once per call; with it, once per hit that counts.
// With C, D, N two hits land, so the first row expects 2. A must_critical of 0 is still a set
// value and leaves only the critical, so the second row expects 1.
TEST_F(StatusHooks, AttackStatusCountsHits) {
  const AttackCase cases[] = {
      {R"({"id": 50, "buff_multi_hit": 1})", {C, D, N}, 2},
      {R"({"id": 50, "buff_multi_hit": 1, "must_critical": 0})", {C, D, N}, 1},
      {R"({"id": 50})", {C, D, N}, 1},
      {R"({"id": 50, "buff_multi_hit": 1, "must_critical": 0})", {D, N}, 0},
      // false is not set: every landed hit counts
      {R"({"id": 50, "buff_multi_hit": 1, "must_critical": false})", {C, D, N}, 2},
  };
  for (const auto& c : cases) {
    // Recorded calls and held statuses pile up on the host over the whole test, so both are
    // cleared for the count to belong to one row.
    host.host_calls.clear();
    t.buffs->clear();
    auto map = Table::make();
    // The key 900 only names the entry in the map; the status placed is the id inside the entry.
    map->set(900, J(c.entry));
    a.temp->set("buff_when_attack_apply_buff"_k, Value(map));
    auto l2 = Table::make();
    for (auto x : c.list2) l2->push(Value(x));
    call("BUFF_WHEN_ATTACK_BUFF_EFFECT", {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), Value(l2)});
    EXPECT_EQ(int(ops("apply_status").size()), c.applications) << c.entry;
  }
}

// With id_list, one id is picked at random for a hit that lands, so a fully dodged attack draws
// nothing.
TEST_F(StatusHooks, AttackStatusIdListPicksPerLandedHit) {
  auto map = Table::make();
  map->set(900, J(R"({"id_list": [51, 52, 53]})"));
  a.temp->set("buff_when_attack_apply_buff"_k, Value(map));
  draws({});
  call("BUFF_WHEN_ATTACK_BUFF_EFFECT",
       {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), Value(types({D, D}))});
  EXPECT_TRUE(ops("apply_status").empty());
  // list2 absent: one pick
  draws({{1, 3, 3}});
  call("BUFF_WHEN_ATTACK_BUFF_EFFECT", {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), Value()});
  EXPECT_EQ(stacks(t, 53), 1);
  all_draws_taken();
  // with percent: a resisted roll counts and places nothing
  map->set(900, J(R"({"id_list": [51], "percent": 50})"));
  auto resist_list = Table::make();
  // Only the percent roll is scripted: a list with a single id needs no draw to pick from. A roll
  // of 40 lies between 50 - 20 = 30 and 50, so it is resisted.
  draws({{1, 100, 40}});
  call("BUFF_WHEN_ATTACK_BUFF_EFFECT", {Value(&a), Value(&t), Value(0), Value(20), Value(resist_list), Value()});
  EXPECT_EQ(resist_list->get(1), Value(1));
  EXPECT_EQ(stacks(t, 51), 0);
  all_draws_taken();
}

// With need_count 2, calls 1 and 2 only count and call 3 fires and starts the count again. Nine
// calls cover three rounds and so prove the reset.
TEST_F(StatusHooks, AccumulateFiresEveryNPlusOneCalls) {
  // The counter lives in this map, so the same map must be passed to every call.
  auto map = Table::make();
  map->set(900, J(R"({"need_count": 2, "status": [{"id": 60, "percent": 100}]})"));
  auto resist_list = Table::make();
  std::vector<int> fired;
  for (int call_no = 1; call_no <= 9; ++call_no) {
    // A fresh table per call lets the check below tell whether this very call fired.
    auto add_status = Table::make();
    // a roll draws only when the entry fires; 1 always lands
    bool fires = call_no % 3 == 0;
    draws(fires ? std::vector<reference::RefRandom::Draw>{{1, 100, 1}} : std::vector<reference::RefRandom::Draw>{});
    call("CALC_BUFF_ACCUMULATE_HIT_EFFECT",
         {Value(&a), Value(&t), Value(map), Value(0), Value(0), Value(resist_list), Value(add_status)});
    all_draws_taken();
    if (add_status->has(60)) fired.push_back(call_no);
  }
  EXPECT_EQ(fired, (std::vector<int>{3, 6, 9}));
}

// With is_multi the entry acts once for each critical hit in the list, without it once per call
// however many there are.
TEST_F(StatusHooks, CriticalEffectPerCriticalHit) {
  auto map = Table::make();
  map->set(900, J(R"({"is_multi": 1, "add_aggro": 5, "status": [{"id": 61, "percent": 100}]})"));
  // three critical hits: three rolls and 15 aggro
  draws({{1, 100, 1}, {1, 100, 1}, {1, 100, 1}});
  call("CALC_BUFF_WHEN_CRITICAL_EFFECT", {Value(&a), Value(&t), Value(map), Value(0), Value(0), Value(Table::make()),
                                          Value(Table::make()), Value(types({C, C, N, C}))});
  all_draws_taken();
  // Three criticals at add_aggro 5 give 15; the normal hit adds nothing.
  EXPECT_EQ(a.stored->get("aggro"_k), Value(15));
  map->get(900).table().remove("is_multi"_k);
  draws({{1, 100, 1}});
  call("CALC_BUFF_WHEN_CRITICAL_EFFECT", {Value(&a), Value(&t), Value(map), Value(0), Value(0), Value(Table::make()),
                                          Value(Table::make()), Value(types({C, C, N, C}))});
  all_draws_taken();
  // The same hits now act once, so 15 grows by 5 to 20.
  EXPECT_EQ(a.stored->get("aggro"_k), Value(20));
  // With no critical in the list there is neither a roll nor aggro.
  draws({});
  call("CALC_BUFF_WHEN_CRITICAL_EFFECT", {Value(&a), Value(&t), Value(map), Value(0), Value(0), Value(Table::make()),
                                          Value(Table::make()), Value(types({N}))});
  EXPECT_EQ(a.stored->get("aggro"_k), Value(20));
}

// This hook reports at most one resist per call, however many entries of its status list were
// resisted.
TEST_F(StatusHooks, NoMissAndDebuffCountAddOneResistWhateverTheNumber) {
  // three entries all resisted: r = 40 is above 50 + 0 - 20 but within 50
  auto list = J(R"([{"id": 62, "percent": 50}, {"id": 63, "percent": 50}, {"id": 64, "percent": 50}])");
  auto opt = Table::make();
  opt->set("status"_k, list);
  opt->set("self_status"_k, J(R"([{"id": 65, "round": 2}])"));
  auto resist_list = Table::make();
  draws({{1, 100, 40}, {1, 100, 40}, {1, 100, 40}});
  // An empty list2 holds no dodge, so the hook is allowed to act.
  call("HIT_NO_MISS_ADD_BUFF", {Value(&a), Value(&t), Value(opt), J(R"({"list2": []})"), Value(Table::make()), Value(0),
                                Value(20), Value(resist_list)});
  all_draws_taken();
  EXPECT_EQ(resist_list->get(1), Value(1));
  // self_status goes to the attacker without a roll, even though every status aimed at the target
  // was resisted.
  EXPECT_EQ(stacks(a, 65), 1);
  // a dodged hit turns the hook off
  call("HIT_NO_MISS_ADD_BUFF",
       {Value(&a), Value(&t), Value(opt), Value(Table::record({{"list2"_k, Value(types({N, D}))}})),
        Value(Table::make()), Value(0), Value(20), Value(resist_list)});
  EXPECT_EQ(stacks(a, 65), 1);
}

// The hook clears debuffs from the attacker when there are some and raises the extra damage only
// when there are none.
TEST_F(StatusHooks, ClearDebuffOrExtraDamageByPercent) {
  auto list3 = J("[10, 15]");
  auto info = J(R"({"extra_damage": 3})");
  call("CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP",
       {Value(&a), Value(&t), J(R"({"clear_num": 1, "value": 150})"), Value(), info, list3, Value(Table::make())});
  // Each entry is scaled to 150 percent and rounded down on its own: 10 becomes 15, and 15 becomes
  // 22 from 22.5.
  EXPECT_EQ(to_json(list3), "[15,22]");
  // The total is the new sum of list3, 15 + 22 = 37; the 3 that stood there before is replaced and
  // not added to.
  EXPECT_EQ(info.get("extra_damage"_k), Value(37));
  host.set_status_info(70, J(R"({"effect_type": 2})"));
  hold(a, 70, 1);
  auto clear_a = Table::make();
  call("CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP",
       {Value(&a), Value(&t), J(R"({"clear_num": 1, "value": 150})"), Value(), info, list3, Value(clear_a)});
  // A debuff was there to clear this time, so the amounts are left as they were.
  EXPECT_EQ(to_json(list3), "[15,22]");
  EXPECT_EQ(to_json(Value(clear_a)), "[70]");
}

// The amount can also come from one of the attacker's attributes, added to the existing entry
// instead of scaling it.
TEST_F(StatusHooks, ClearDebuffOrExtraDamageByAttribute) {
  a.attrib->set("resist"_k, Value(31));
  auto list3 = J("[4]");
  auto info = J(R"({"extra_damage": 4})");
  auto opt = J(R"({"clear_num": 1, "calc_damage": {"field": "resist", "b": 50, "base": 10}})");
  // floor(10 + 31 x 50 / 100) = 25
  call("CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP", {Value(&a), Value(&t), opt, Value(), info, list3, Value(Table::make())});
  EXPECT_EQ(to_json(list3), "[29]");
  // The entry goes from 4 to 4 + 25 = 29, and the total follows as the sum of the single entry.
  EXPECT_EQ(info.get("extra_damage"_k), Value(29));
  // With base -100 the amount is -100 + 15.5, below zero, and a negative amount must not reduce
  // the damage.
  opt.get("calc_damage"_k).table().set("base"_k, Value(-100));
  call("CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP", {Value(&a), Value(&t), opt, Value(), info, list3, Value(Table::make())});
  EXPECT_EQ(to_json(list3), "[29]");
}

// Target statuses of the given type are spent, and their max_hp_per adds up over stacks: 3 x 10
// from status 80 and 1 x 10 from status 81 make 40 percent of the target's maximum hp, capped by a
// share of the attacker's.
TEST_F(StatusHooks, ActivateTypedStatusesAsCappedExtraDamage) {
  t.stored->set("max_hp"_k, Value(5000));
  a.stored->set("max_hp"_k, Value(2000));
  host.set_status_info(80,
                       J(R"({"effect_type": 2, "type": 7, "script_arg": {"activate_attribs": {"max_hp_per": 10}}})"));
  host.set_status_info(81,
                       J(R"({"effect_type": 2, "type": 7, "script_arg": {"activate_attribs": {"max_hp_per": 10}}})"));
  // This one has the right type but no activate_attribs, so it contributes nothing and must not be
  // spent.
  host.set_status_info(82, J(R"({"effect_type": 2, "type": 7})"));
  hold(t, 80, 3);
  hold(t, 81, 1);
  hold(t, 82, 1);
  auto list3 = Table::make();
  auto info = Table::make();
  auto clear_a = Table::make();
  call("ACTIVATE_APO_STATU_DEBUFF", {Value(&a), Value(&t), J(R"({"buff_type": 7, "max_hp_per": 15})"), Value(),
                                     Value(info), Value(list3), Value(clear_a)});
  // Spending the target's statuses is not reported in the caller's clear table.
  EXPECT_TRUE(clear_a->empty());
  // total 40: min(5000 x 40 / 100, 2000 x 15 / 100) = 300
  EXPECT_EQ(list3->get(1), Value(300));
  EXPECT_EQ(info->get("extra_damage"_k), Value(300));
  EXPECT_EQ(stacks(t, 80), 0);
  EXPECT_EQ(stacks(t, 81), 0);
  EXPECT_EQ(stacks(t, 82), 1);
}

// All held stacks of the listed buffs are spent, and their number k decides how many distinct
// debuffs the target receives.
TEST_F(StatusHooks, CostBuffsForDebuffs) {
  auto opt = J(R"({"buffs": [90, 91], "debuffs": [95, 96, 97], "round": 2})");
  hold(a, 90, 2);
  hold(a, 91, 1);
  draws({});
  call("COST_BUFF_ADD_DEBUFF", {Value(&a), Value(&t), opt, Value()});
  // Two stacks of 90 and one of 91 make k = 3, equal to the length of the debuff list, so each is
  // placed and nothing needs to be drawn.
  EXPECT_EQ(stacks(t, 95) + stacks(t, 96) + stacks(t, 97), 3);
  EXPECT_EQ(stacks(a, 90), 0);
  // k = 2: two distinct debuffs drawn: position 3 of [95 96 97], then position 1 of [95 96]
  t.buffs->clear();
  hold(a, 90, 2);
  draws({{1, 3, 3}, {1, 2, 1}});
  call("COST_BUFF_ADD_DEBUFF", {Value(&a), Value(&t), opt, Value()});
  all_draws_taken();
  EXPECT_EQ(stacks(t, 97), 1);
  EXPECT_EQ(stacks(t, 95), 1);
  EXPECT_EQ(stacks(t, 96), 0);
  EXPECT_EQ(t.buffs->get(97).get("round"_k), Value(2));
  // k = 5 against three debuffs: each once, no draw
  t.buffs->clear();
  hold(a, 90, 5);
  draws({});
  call("COST_BUFF_ADD_DEBUFF", {Value(&a), Value(&t), opt, Value()});
  all_draws_taken();
  EXPECT_EQ(stacks(t, 95), 1);
  EXPECT_EQ(stacks(t, 96), 1);
  EXPECT_EQ(stacks(t, 97), 1);
}

// Source stacks are exchanged at the rate in tf_values, matched by position with src_status and
// tar_status.
TEST_F(StatusHooks, TransformOwnStacks) {
  auto opt = J(R"({"src_status": [100], "tar_status": [101], "tf_values": [3]})");
  hold(a, 100, 7, Value(4));
  call("STATUS_TRANSFORM_SELF", {Value(&a), Value(&t), opt});
  // 7 / 3 gives 2 whole exchanges costing 6, so one source stack remains.
  EXPECT_EQ(stacks(a, 100), 1);
  EXPECT_EQ(stacks(a, 101), 2);
  // Without round_list the new status takes over the 4 rounds the source had left.
  EXPECT_EQ(a.buffs->get(101).get("round"_k), Value(4));
  // trans_amount 1 and round_list 0: one stack with no end, 3 spent
  a.buffs->clear();
  hold(a, 100, 7, Value(4));
  call("STATUS_TRANSFORM_SELF", {Value(&a), Value(&t), J(R"({"src_status": [100], "tar_status": [101], "tf_values": [3],
                                                                "trans_amount": 1, "round_list": [0]})")});
  EXPECT_EQ(stacks(a, 100), 4);
  EXPECT_EQ(stacks(a, 101), 1);
  EXPECT_EQ(a.buffs->get(101).get("round"_k), Value());
  // target at its configured maximum: nothing spent
  host.set_status_info(101, J(R"({"effect_type": 1, "stacks": 1})"));
  call("STATUS_TRANSFORM_SELF", {Value(&a), Value(&t), opt});
  // Status 101 already holds its maximum of 1 stack, so the 4 source stacks are kept and not spent
  // for nothing.
  EXPECT_EQ(stacks(a, 100), 4);
  // a ratio of 0 ends the rule without failing
  call("STATUS_TRANSFORM_SELF",
       {Value(&a), Value(&t), J(R"({"src_status": [100], "tar_status": [101], "tf_values": [0]})")});
  EXPECT_EQ(stacks(a, 100), 4);
}

// Rounds move in the attacker's favour on both sides: buff_round of self and debuff_round of
// target are floors, while debuff_round of self and buff_round of target are ceilings.
TEST_F(StatusHooks, ModifyRoundsBothWays) {
  host.set_status_info(1, J(R"({"effect_type": 1})"));
  host.set_status_info(2, J(R"({"effect_type": 1})"));
  host.set_status_info(3, J(R"({"effect_type": 2})"));
  host.set_status_info(4, J(R"({"effect_type": 1})"));
  host.set_status_info(5, J(R"({"effect_type": 1})"));
  host.set_status_info(6, J(R"({"effect_type": 1})"));
  host.set_status_info(7, J(R"({"effect_type": 2})"));
  hold(a, 6, 1);  // no end
  hold(t, 7, 1, Value(1));
  hold(a, 1, 1, Value(1));
  hold(a, 2, 1, Value(5));
  hold(a, 3, 1, Value(4));
  hold(a, 5, 1, Value(1));
  hold(t, 4, 1, Value(4));
  call("MODIFY_BUFF_AND_DEBUFF_ROUND", {Value(&a), Value(&t), J(R"({"self": {"buff_round": 3, "debuff_round": 2},
                                       "target": {"buff_round": 1, "debuff_round": 3}, "ban_buffs": [5]})")});
  // Raised from 1 to the floor of 3; status 2 below already has 5 and is not shortened.
  EXPECT_EQ(a.buffs->get(1).get("round"_k), Value(3));
  EXPECT_EQ(a.buffs->get(2).get("round"_k), Value(5));
  // The attacker's own debuff is cut from 4 to the ceiling of 2.
  EXPECT_EQ(a.buffs->get(3).get("round"_k), Value(2));
  // Status 5 is in ban_buffs, so it keeps its 1 round although the floor would raise it.
  EXPECT_EQ(a.buffs->get(5).get("round"_k), Value(1));
  EXPECT_EQ(t.buffs->get(4).get("round"_k), Value(1));
  // A status with no end is not given one.
  EXPECT_EQ(a.buffs->get(6).get("round"_k), Value());
  // The target's debuff is lengthened from 1 to 3.
  EXPECT_EQ(t.buffs->get(7).get("round"_k), Value(3));
}

// The aggro falls by b percent for each point of speed difference and may go below zero.
TEST_F(StatusHooks, SpeedAggro) {
  auto opt = J(R"({"a": 20, "b": 2, "low_add_value": 3, "up_add_value": 7})");
  t.stored->set("speed"_k, Value(90));
  // A difference of 10 gives 20 x (100 - 10 x 2) / 100 = 16.
  EXPECT_EQ(call("CALC_ADD_AGGRO_BY_SPEED", {Value(&a), Value(&t), opt, Value()}).at(0), Value(16));
  t.stored->set("speed"_k, Value(40));
  // A difference of 60 gives 20 x (100 - 120) / 100 = -4; the result is not held at zero.
  EXPECT_EQ(call("CALC_ADD_AGGRO_BY_SPEED", {Value(&a), Value(&t), opt, Value()}).at(0), Value(-4));
  // floor(7 x (100 - 60 x 2) / 100) = floor(-1.4) = -2
  EXPECT_EQ(call("CALC_ADD_AGGRO_BY_SPEED", {Value(&a), Value(&t), J(R"({"a": 7, "b": 2})"), Value()}).at(0),
            Value(-2));
  t.stored->set("speed"_k, Value(100));
  EXPECT_EQ(call("CALC_ADD_AGGRO_BY_SPEED", {Value(&a), Value(&t), opt, Value()}).at(0), Value(20));
  call("ADD_AGGRO_WHEN_SPEED_DIFF", {Value(&a), Value(&t), opt, Value()});
  // The four calculations above only return a number, and equal speeds add nothing here, so aggro
  // has still never been written.
  EXPECT_EQ(a.stored->get("aggro"_k), Value());
  t.stored->set("speed"_k, Value(90));
  call("ADD_AGGRO_WHEN_SPEED_DIFF", {Value(&a), Value(&t), opt, Value()});
  // The attacker is faster, 100 against 90, so up_add_value applies.
  EXPECT_EQ(a.stored->get("aggro"_k), Value(7));
  hold(t, 3, 1);
  call("ADD_AGGRO_WHEN_TAR_BUFF", {Value(&a), Value(&t), J(R"({"buffs": [3], "add_value": 4})"), Value()});
  EXPECT_EQ(a.stored->get("aggro"_k), Value(11));
}

// The status list is rolled only if the target holds at least num debuffs.
TEST_F(StatusHooks, DebuffCountRollsOnceEnoughDebuffsAreHeld) {
  host.set_status_info(70, J(R"({"effect_type": 2})"));
  host.set_status_info(71, J(R"({"effect_type": 2})"));
  hold(t, 70, 1);
  hold(t, 71, 1);
  auto opt =
      J(R"({"num": 2, "status": [{"id": 62, "percent": 50}, {"id": 63, "percent": 50}, {"id": 64, "percent": 50}]})");
  auto resist_list = Table::make();
  // two debuffs held, two needed: three entries resisted (r = 40 is above 50 - 20, within 50) count once
  draws({{1, 100, 40}, {1, 100, 40}, {1, 100, 40}});
  call("CALC_DEBUFF_NUM_ADD_BUFFS",
       {Value(&a), Value(&t), opt, Value(), Value(Table::make()), Value(0), Value(20), Value(resist_list)});
  all_draws_taken();
  EXPECT_EQ(resist_list->get(1), Value(1));
  // three needed: no roll
  opt.table().set("num"_k, Value(3));
  draws({});
  call("CALC_DEBUFF_NUM_ADD_BUFFS",
       {Value(&a), Value(&t), opt, Value(), Value(Table::make()), Value(0), Value(20), Value(resist_list)});
  all_draws_taken();
  EXPECT_EQ(resist_list->get(1), Value(1));
}

// Unlike HIT_NO_MISS_ADD_BUFF and CALC_DEBUFF_NUM_ADD_BUFFS, these two hooks add one resist for
// each resisted entry.
TEST_F(StatusHooks, AccumulateAndCriticalCountEveryResistedStatus) {
  auto list = J(R"([{"id": 62, "percent": 50}, {"id": 63, "percent": 50}, {"id": 64, "percent": 50}])");
  // need_count 0: the first call counts, the second fires; its three resisted entries all count
  auto map = Table::make();
  map->set(900, Value(Table::record({{"need_count"_k, Value(0)}, {"status"_k, list}})));
  auto resist_list = Table::make();
  draws({});
  call("CALC_BUFF_ACCUMULATE_HIT_EFFECT",
       {Value(&a), Value(&t), Value(map), Value(0), Value(20), Value(resist_list), Value(Table::make())});
  all_draws_taken();
  // The first call only counts, even with need_count 0, so nothing was rolled and the counter does
  // not exist yet.
  EXPECT_EQ(resist_list->get(1), Value());
  draws({{1, 100, 40}, {1, 100, 40}, {1, 100, 40}});
  call("CALC_BUFF_ACCUMULATE_HIT_EFFECT",
       {Value(&a), Value(&t), Value(map), Value(0), Value(20), Value(resist_list), Value(Table::make())});
  all_draws_taken();
  EXPECT_EQ(resist_list->get(1), Value(3));
  // one critical hit, one roll of the same list: 3 more
  auto crit = Table::make();
  crit->set(900, Value(Table::record({{"status"_k, list}})));
  draws({{1, 100, 40}, {1, 100, 40}, {1, 100, 40}});
  call("CALC_BUFF_WHEN_CRITICAL_EFFECT", {Value(&a), Value(&t), Value(crit), Value(0), Value(20), Value(resist_list),
                                          Value(Table::make()), Value(types({N, C}))});
  all_draws_taken();
  // The same resist_list is passed on, so the 3 from the critical hook come on top of the 3
  // already there.
  EXPECT_EQ(resist_list->get(1), Value(6));
}

TEST_F(StatusHooks, ClearDebuffOrExtraDamageWithNeitherFormRemovesNothing) {
  host.set_status_info(70, J(R"({"effect_type": 2})"));
  // The attacker has a debuff that would be cleared if one of the options below were complete,
  // which makes its survival meaningful.
  hold(a, 70, 1);
  auto list3 = J("[10]");
  auto info = J(R"({"extra_damage": 10})");
  // The first option has no damage form to fall back on; the other two name one but lack
  // clear_num. Each must be ignored as a whole.
  for (const char* opt :
       {R"({"clear_num": 1})", R"({"value": 150})", R"({"calc_damage": {"field": "resist", "b": 50}})"}) {
    call("CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP", {Value(&a), Value(&t), J(opt), Value(), info, list3, Value(Table::make())});
    EXPECT_EQ(stacks(a, 70), 1) << opt;
  }
  EXPECT_TRUE(ops("clear_debuff").empty());
  EXPECT_EQ(to_json(list3), "[10]");
  EXPECT_EQ(info.get("extra_damage"_k), Value(10));
}

// An option set to false counts as absent.
TEST_F(StatusHooks, OptionsSetToFalseReadAsAbsent) {
  // trans_stacks false: 1 needed, so one stack of x transforms into one of y
  hold(t, 30, 1, Value(2));
  draws({});
  call("ADD_STATUS_OR_TRANSFORM_EX", {Value(&a), Value(&t), J(R"({"add_statu": 30, "percent": 50, "transform_statu": 31,
                                                                 "trans_stacks": false})"),
                                      Value(0), Value(0), Value(Table::make())});
  all_draws_taken();
  EXPECT_EQ(stacks(t, 30), 0);
  EXPECT_EQ(stacks(t, 31), 1);
  // num false: one draw
  auto add_status = Table::make();
  // The position is drawn from 1 to 2, so the full list is still the pool when num is false.
  draws({{1, 2, 2}});
  call("CALC_HIT_RANDOM_STATUS",
       {J(R"({"statu_list": [11, 12], "num": false})"), Value(0), Value(0), Value(Table::make()), Value(add_status)});
  all_draws_taken();
  EXPECT_EQ(to_json(Value(add_status)), R"({"12":{}})");
  // need_count false: the entry is left alone
  auto map = Table::make();
  map->set(900, J(R"({"need_count": false})"));
  call("CALC_BUFF_ACCUMULATE_HIT_EFFECT",
       {Value(&a), Value(&t), Value(map), Value(0), Value(0), Value(Table::make()), Value(Table::make())});
  // Comparing the whole record shows that no counter was written into it either.
  EXPECT_EQ(to_json(map->get(900)), R"({"need_count":false})");
  // value false: no round changes
  hold(a, 1, 1, Value(2));
  call("SET_COMBAT_MEMBER_BUFF_ROUND", {Value(&a), J(R"({"statu_id": 1, "value": false})")});
  call("ADD_COMBAT_MEMBER_BUFF_ROUND", {Value(&a), J(R"({"statu_id": 1, "value": false})")});
  EXPECT_EQ(a.buffs->get(1).get("round"_k), Value(2));
  // calc_damage field false: no amount
  auto list3 = J("[4]");
  call("CLEAR_DEBUFF_OR_EXTRA_DAMAGE_UP",
       {Value(&a), Value(&t), J(R"({"clear_num": 1, "calc_damage": {"field": false, "b": 50, "base": 10}})"), Value(),
        J("{}"), list3, Value(Table::make())});
  EXPECT_EQ(to_json(list3), "[4]");
  // a typed status whose max_hp_per is false stays and gives nothing
  host.set_status_info(80, J(R"({"type": 7, "script_arg": {"activate_attribs": {"max_hp_per": false}}})"));
  hold(t, 80, 2);
  auto info = Table::make();
  call("ACTIVATE_APO_STATU_DEBUFF",
       {Value(&a), Value(&t), J(R"({"buff_type": 7})"), Value(), Value(info), list3, Value(Table::make())});
  EXPECT_EQ(stacks(t, 80), 2);
  EXPECT_EQ(info->get("extra_damage"_k), Value());
}

// A configuration error found part-way leaves nothing changed.
TEST_F(StatusHooks, BadConfigurationChangesNothing) {
  // the clear rune's cnt is checked before the status group acts
  a.temp->set("rune_contin_hit_add_status"_k, J(R"({"cnt": 1, "status": [{"id": 501}]})"));
  a.temp->set("rune_hit_clear_debuff"_k, J(R"({"cnt": 0, "clear_num": 1})"));
  EXPECT_THROW(call("RUNE_HIT_EFFECT", {Value(&a), Value(&t), Value(types({N})), Value(Table::make())}), ConfigError);
  EXPECT_EQ(stacks(t, 501), 0);
  // The hit counter must not have advanced either, or a failed call would still shift later
  // firings.
  EXPECT_EQ(a.temp->get("rune_contin_hit_add_status"_k).get("continuity_hit"_k), Value());
  // a self-status record without id is found before the status list is rolled
  auto add_status = Table::make();
  // Only the self_status record is faulty. The status list is well formed, so an empty add_status
  // shows that the fault was found before that list was handled.
  auto bad = J(R"({"status": [{"id": 61}], "self_status": [{"round": 2}]})");
  auto crit = Table::make();
  crit->set(900, bad);
  EXPECT_THROW(call("CALC_BUFF_WHEN_CRITICAL_EFFECT", {Value(&a), Value(&t), Value(crit), Value(0), Value(0),
                                                       Value(Table::make()), Value(add_status), Value(types({C}))}),
               ConfigError);
  EXPECT_TRUE(add_status->empty());
  EXPECT_THROW(call("HIT_NO_MISS_ADD_BUFF",
                    {Value(&a), Value(&t), bad, J("{}"), Value(add_status), Value(0), Value(0), Value(Table::make())}),
               ConfigError);
  EXPECT_TRUE(add_status->empty());
  // a bad id in the round list is found before the first status changes
  hold(a, 1, 1, Value(2));
  // Status 1 is valid and comes first; changing statuses while reading the list would leave it at
  // 3 rounds when "x" fails.
  EXPECT_THROW(call("ADD_COMBAT_MEMBER_BUFF_ROUND", {Value(&a), J(R"({"statu_list": [1, "x"], "value": 1})")}),
               ConfigError);
  EXPECT_EQ(a.buffs->get(1).get("round"_k), Value(2));
  // a bad source id at position 2 is found before position 1 transforms
  hold(a, 100, 6);
  EXPECT_THROW(
      call("STATUS_TRANSFORM_SELF", {Value(&a), Value(&t), J(R"({"src_status": [100, "x"], "tar_status": [101, 102],
                                                                          "tf_values": [3, 3]})")}),
      ConfigError);
  EXPECT_EQ(stacks(a, 100), 6);
  EXPECT_EQ(stacks(a, 101), 0);
}

}  // namespace
