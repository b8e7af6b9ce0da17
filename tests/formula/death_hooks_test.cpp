// Damage received, aggro and death hooks.
#include "host/constants.h"
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// Drives the battle hooks for damage, aggro and death by name through call(), with member A as
// attacker or victim and T facing it. A test plants effect records in a member's temp table, sets
// the stored numbers they depend on, fires a hook, then reads the result from three places: the
// records the hook changed in place, the members' stored and temp values, and the log of host
// operations that ops() filters by name. Where chance matters, draws() queues the rolls before the
// call and all_draws_taken() checks afterwards that they were used. Members, temp tables and the
// log live through a whole test, so later steps build on earlier ones and the counts add up unless
// the log is cleared.
class DeathHooks : public test_support::RulesTest {
 protected:
  DeathHooks() : a(host.add_member("A")), t(host.add_member("T")) {
    // The two "at" values are the keys of the per-side tables checked further down, and the rids
    // 11 and 22 are what queued skills and actions carry, so changing them breaks the expected
    // JSON.
    a.stored->set("at"_k, Value(1));
    t.stored->set("at"_k, Value(2));
    a.stored->set("rid"_k, Value(11));
    t.stored->set("rid"_k, Value(22));
    // With a max HP of 1000, one percent is 10 HP, which keeps the percentages in the tests easy
    // to work out by hand.
    for (auto* m : {&a, &t}) {
      m->stored->set("hp"_k, Value(1000));
      m->stored->set("max_hp"_k, Value(1000));
    }
    host.face(a, t);
  }
  // T is the one hit and A the attacker. The hook writes its lists into the record itself, so the
  // value returned here is the same table after the hook has edited it.
  Value damage(Value rec) {
    call("WHEN_RECEIVE_DAMAGE", {Value(&t), rec, Value(&a)});
    return rec;
  }
  reference::RefMember& a;
  reference::RefMember& t;
};

TEST_F(DeathHooks, RuneReboundPerHitAndBuffReboundAddsToIt) {
  t.temp->set("rune_rebound_damage"_k, J(R"({"percent": 100, "hp_per": 50})"));
  // Each draw is low, high and the roll handed out. One is made per hit, and all three succeed
  // because the rune's percent is 100.
  draws({{1, 100, 100}, {1, 100, 1}, {1, 100, 50}});
  Value rec = damage(J(R"({"damage": 148, "list": [101, 40, 7], "rebend_list": [9, 9, 9]})"));
  all_draws_taken();
  // Half of each hit, rounded down: 101 gives 50, 40 gives 20 and 7 gives 3. The incoming 9s are
  // replaced, not added to.
  EXPECT_EQ(to_json(rec.get("rebend_list"_k)), "[50,20,3]");
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value(true));
  // without percent the rune leaves an empty list, to which a 10 percent buff rebound adds
  t.temp->clear();
  t.temp->set("skill_passive_info"_k, Value(Table::make()));
  t.temp->set("rune_rebound_damage"_k, J(R"({"hp_per": 50})"));
  t.temp->set("buff_rebend_damage"_k, J(R"({"rebend_per": 10})"));
  rec = damage(J(R"({"damage": 148, "list": [101, 40, 7], "rebend_list": [9, 9, 9]})"));
  // Ten percent of each hit, rounded down: 10, 4 and 0. The 9s are gone here too, and the rune did
  // not act, so its flag stays unset.
  EXPECT_EQ(to_json(rec.get("rebend_list"_k)), "[10,4,0]");
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value());
}

TEST_F(DeathHooks, SelfOrOtherDamageGetsNoReboundButStillAggro) {
  t.temp->set("buff_rebend_damage"_k, J(R"({"rebend_per": 10})"));
  a.temp->set("rune_suck_hp"_k, J(R"({"hp_per": 10})"));
  t.temp->set("skill_passive_info"_k, J(R"({"damage_turn_aggro": {"old": 1, "per": 5}})"));
  auto lost = J(R"({"hp_per": 15, "num": 1})");
  t.temp->set("buff_lost_hp_clear_debuff"_k, lost);
  t.temp->set("buff_hp_cond_add_buffs"_k, J(R"({"self_buffs": [{"hp_per": 100, "id": 81}]})"));
  auto self = J(R"({"damage": 1000, "list": [1000]})");
  // T hits itself here. The second record comes from A but carries stype 21, and both kinds must
  // skip rebound and life steal while the aggro, lost HP and threshold rules still run.
  call("WHEN_RECEIVE_DAMAGE", {Value(&t), self, Value(&t)});
  auto other = J(R"({"damage": 1000, "list": [1000], "stype": 21})");
  call("WHEN_RECEIVE_DAMAGE", {Value(&t), other, Value(&a)});
  for (const auto& r : {self, other}) {
    EXPECT_EQ(r.get("rebend_list"_k), Value());
    EXPECT_EQ(r.get("suck_list"_k), Value());
  }
  // Each of the two hits of 1000 adds 50.
  EXPECT_EQ(t.stored->get("aggro"_k), Value(100));
  // step 150: 1000 clears 6 and keeps 100; 100 + 1000 clears 7 and keeps 50
  auto cleared = ops("clear_debuff");
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[0].get("n"_k), Value(6));
  EXPECT_EQ(cleared[1].get("n"_k), Value(7));
  EXPECT_EQ(lost.get("cost_v"_k), Value(50));
  // The entry is used up when it fires, so the second hit finds nothing left to apply.
  ASSERT_EQ(ops("apply_status").size(), 1u);  // full HP reaches the 100 threshold once
  EXPECT_EQ(ops("apply_status")[0].get("status"_k), Value(81));
}

TEST_F(DeathHooks, RuneLifeStealReplacesTheListAndAlwaysFlags) {
  // A rate of 0 is still a present rune: it overwrites the old one-item list with one 0 per hit
  // and raises the flag on the attacker.
  a.temp->set("rune_suck_hp"_k, J(R"({"hp_per": 0})"));
  Value rec = damage(J(R"({"damage": 20, "list": [10, 10], "suck_list": [5]})"));
  EXPECT_EQ(to_json(rec.get("suck_list"_k)), "[0,0]");
  EXPECT_EQ(a.temp->get("rune_take_effect"_k), Value(true));
}

TEST_F(DeathHooks, DamageToAggro) {
  t.temp->set("skill_passive_info"_k, J(R"({"damage_turn_aggro": {"old": 1, "per": 5}})"));
  // The extra damage counts as well: 900 + 100 = 1000, which at per 5 in the old mode yields 50
  // aggro.
  damage(J(R"({"damage": 900, "extra_damage": 100, "list": [900]})"));
  EXPECT_EQ(t.stored->get("aggro"_k), Value(50));
  // per whole max HP: 1000 / 10000 x 5 rounds down to 0
  t.stored->set("max_hp"_k, Value(10000));
  t.temp->set("skill_passive_info"_k, J(R"({"damage_turn_aggro": {"per": 5}})"));
  damage(J(R"({"damage": 900, "extra_damage": 100, "list": [900]})"));
  EXPECT_EQ(t.stored->get("aggro"_k), Value(50));
}

TEST_F(DeathHooks, LostHpStepsClearDebuffs) {
  host.set_status_info(70, J(R"({"effect_type": 2})"));
  auto rune = J(R"({"hp_per": 15, "num": 1, "self_buff_id": 75, "round": 2})");
  t.temp->set("rune_lost_hp_clear_debuff"_k, rune);
  // The step is 15 percent of 1000, so 150. A loss of 100 falls short and is carried over in
  // cost_v.
  damage(J(R"({"damage": 100, "list": [100]})"));
  EXPECT_EQ(rune.get("cost_v"_k), Value(100));
  EXPECT_TRUE(ops("clear_debuff").empty());
  // The step is worked out once and then kept. Recomputed from 3000 it would be 450, and the next
  // hit would clear nothing.
  t.stored->set("max_hp"_k, Value(3000));  // the step stays 150
  // 100 carried plus 250 makes 350: two whole steps of 150, so n is 2 with num 1, and 50 stays in
  // cost_v.
  damage(J(R"({"damage": 250, "list": [250]})"));
  ASSERT_EQ(ops("clear_debuff").size(), 1u);
  EXPECT_EQ(ops("clear_debuff")[0].get("n"_k), Value(2));
  EXPECT_EQ(rune.get("cost_v"_k), Value(50));
  // Reaching a step also gives the holder the rune's self_buff_id for its configured rounds.
  EXPECT_EQ(t.buffs->get(75).get("round"_k), Value(2));
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value(true));
  // 50 carried plus 100 lands exactly on 150, which counts as a full step and leaves 0.
  damage(J(R"({"damage": 100, "list": [100]})"));
  EXPECT_EQ(ops("clear_debuff").size(), 2u);
  EXPECT_EQ(rune.get("cost_v"_k), Value(0));
}

TEST_F(DeathHooks, LostHpStepOfZeroTurnsTheRuleOff) {
  // 15 percent of 5 is 0.75, which rounds down to a step of 0. Such a rule must not even start
  // counting, so cost_v stays unset.
  t.stored->set("max_hp"_k, Value(5));
  auto buff = J(R"({"hp_per": 15, "num": 1})");
  t.temp->set("buff_lost_hp_clear_debuff"_k, buff);
  damage(J(R"({"damage": 100, "list": [100]})"));
  EXPECT_TRUE(ops("clear_debuff").empty());
  EXPECT_EQ(buff.get("cost_v"_k), Value());
  // the step of 0 is the one kept: a larger max HP later does not turn the rule on
  t.stored->set("max_hp"_k, Value(1000));
  damage(J(R"({"damage": 200, "list": [200]})"));
  EXPECT_TRUE(ops("clear_debuff").empty());
  EXPECT_EQ(buff.get("cost_v"_k), Value());
}

TEST_F(DeathHooks, HpThresholdsFireOnceInListOrder) {
  auto rec = J(R"({"self_buffs": [{"hp_per": 50, "id": 81, "round": 2},
                                   {"hp_per": 30, "status": [{"id": 82, "round": 1}], "tar_status": [{"id": 83}]},
                                   {"hp_per": 10, "id": 84}]})");
  t.temp->set("buff_hp_cond_add_buffs"_k, rec);
  // The hook takes the stored HP as already reduced by the hit: 250 of 1000 is 25 percent, which
  // passes the 50 and 30 thresholds but not 10. Subtracting the 350 again would fire all three.
  t.stored->set("hp"_k, Value(250));
  damage(J(R"({"damage": 350, "list": [350]})"));
  auto applied = ops("apply_status");
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0].get("status"_k), Value(81));
  EXPECT_EQ(applied[1].get("status"_k), Value(82));
  EXPECT_EQ(applied[2].get("status"_k), Value(83));
  // A tar_status goes to the attacker, while the entry's other statuses go to the member that was
  // hit.
  EXPECT_EQ(applied[2].get("member"_k), Value("A"));
  // Fired entries are removed from the planted record, which is why a further hit at 25 percent
  // applies nothing new.
  EXPECT_EQ(to_json(rec.get("self_buffs"_k)), R"([{"hp_per":10,"id":84}])");
  damage(J(R"({"damage": 10, "list": [10]})"));
  EXPECT_EQ(ops("apply_status").size(), 3u);
  t.stored->set("hp"_k, Value(100));  // exactly 10 percent
  damage(J(R"({"damage": 10, "list": [10]})"));
  EXPECT_EQ(ops("apply_status").size(), 4u);
  // Once the last entry has fired the key itself is gone, not left as an empty list.
  EXPECT_EQ(rec.get("self_buffs"_k), Value());
}

TEST_F(DeathHooks, CostAggroCollectsAndFeedsTheOpponent) {
  auto collect = Table::make();
  collect->set(5, J(R"({"collect": true, "value": 4})"));
  collect->set(6, J(R"({"value": 1})"));
  a.temp->set("buff_when_cost_aggro"_k, Value(collect));
  t.temp->set("skill_passive_info"_k, J(R"({"when_tar_cost_aggro": {"add_aggro_per": 10}})"));
  // A cost of 0 and a missing cost are both ignored, so the collected value stays at 4.
  call("WHEN_COST_AGGRO", {Value(&a), Value(0)});
  call("WHEN_COST_AGGRO", {Value(&a), Value()});
  EXPECT_EQ(collect->get(5).get("value"_k), Value(4));
  call("WHEN_COST_AGGRO", {Value(&a), Value(30)});
  // Only the entry marked collect grows, from 4 to 34. The opponent gains 10 percent of the same
  // cost, 3.
  EXPECT_EQ(collect->get(5).get("value"_k), Value(34));
  EXPECT_EQ(collect->get(6).get("value"_k), Value(1));
  EXPECT_EQ(t.stored->get("aggro"_k), Value(3));
  // Ten percent of 5 is 0.5, which rounds down to no gain. The next two calls show that a dead
  // opponent, or a rate set to false, gains nothing either.
  call("WHEN_COST_AGGRO", {Value(&a), Value(5)});
  EXPECT_EQ(t.stored->get("aggro"_k), Value(3));
  t.is_dead = true;
  call("WHEN_COST_AGGRO", {Value(&a), Value(30)});
  EXPECT_EQ(t.stored->get("aggro"_k), Value(3));
  t.is_dead = false;
  t.temp->set("skill_passive_info"_k, J(R"({"when_tar_cost_aggro": {"add_aggro_per": false}})"));
  call("WHEN_COST_AGGRO", {Value(&a), Value(30)});
  EXPECT_EQ(t.stored->get("aggro"_k), Value(3));
}

TEST_F(DeathHooks, AddAggroClearsAtThresholdAndHeals) {
  auto more = Table::make();
  more->set(90, Value(40));
  a.temp->set("buff_clear_status_aggro_more"_k, Value(more));
  hold(a, 90);
  auto cures = Table::make();
  cures->set(91, J(R"({"cure_hp_per": {"max_hp_per": 0.1}})"));
  cures->set(92, J(R"({"cure_hp_per": {"max_hp_per": false}})"));
  a.temp->set("buff_when_add_aggro"_k, Value(cures));
  a.stored->set("max_hp"_k, Value(5000));
  a.stored->set("hp"_k, Value(1000));
  host.context().LAB_TEST = true;
  // The last two arguments behave as aggro before and after. Reaching 40 is enough to clear status
  // 90, whose threshold is 40, but 40 to 40 is no gain and so brings no heal.
  call("WHEN_ADD_AGGRO", {Value(&a), Value(40), Value(40)});
  EXPECT_EQ(a.buffs->get(90), Value());
  EXPECT_TRUE(ops("receive_cure").empty());
  // The gain is 20. Each point heals 0.1 percent of 5000, which is 5, so the cure is 100. The
  // entry whose rate is false contributes nothing.
  call("WHEN_ADD_AGGRO", {Value(&a), Value(20), Value(40)});
  ASSERT_EQ(ops("receive_cure").size(), 1u);
  EXPECT_EQ(ops("receive_cure")[0].get("cure"_k), Value(100));
  EXPECT_EQ(ops("receive_cure")[0].get("stype"_k), Value(STATUS_SPECIALLY_HOT));
  ASSERT_EQ(ops("trace").size(), 1u);  // only for the entry that heals on a gain
  EXPECT_EQ(ops("trace")[0].get("text"_k), Value("获得怒气的时候同时获得血量恢复:100"));
  // A dead member gets no heal for the same gain, so the count stays at one.
  a.is_dead = true;
  call("WHEN_ADD_AGGRO", {Value(&a), Value(20), Value(40)});
  EXPECT_EQ(ops("receive_cure").size(), 1u);
}

// One row of the table below: the planted buff_un_dead record and max HP, then the HP expected
// after the save, whether a broadcast is expected, and in cleared the ids of the removed statuses,
// each followed by a space.
struct UnDeadCase {
  const char* record;
  int64 max_hp;
  int64 hp;
  bool broadcast;
  bool debuff = false;  // the member holds a debuff
  const char* cleared = "";
};

TEST_F(DeathHooks, PreventedByStatus) {
  // With neither hp nor max_hp_per the member is left with 1 HP. One percent of 50 is 0.5 and is
  // lifted to 1, 30 percent of 1000 is 300, and a fixed hp is used as given.
  const UnDeadCase cases[] = {
      {R"({})", 1000, 1, false},
      {R"({"max_hp_per": 1})", 50, 1, false},
      {R"({"max_hp_per": 30})", 1000, 300, false},
      {R"({"hp": 7, "statu_id": 95})", 1000, 7, false, false, "95 "},
      {R"({"clear_buff_num": 1})", 1000, 1, true},
      // clearing debuffs is a change only when one went
      {R"({"clear_debuff_num": 1})", 1000, 1, false},
      {R"({"clear_debuff_num": 1})", 1000, 1, true, true},
      {R"({"add_statu": {"id": 96, "round": 2}})", 1000, 1, true},
  };
  host.set_status_info(97, J(R"({"effect_type": 2})"));
  for (const auto& c : cases) {
    // The log is emptied for each row so that the counts belong to that row. Status 95 is also
    // held anew each time, since one row clears it.
    host.host_calls.clear();
    if (c.debuff) hold(a, 97);
    a.stored->set("max_hp"_k, Value(c.max_hp));
    a.stored->set("hp"_k, Value(0));
    hold(a, 95);
    a.temp->set("buff_un_dead"_k, J(c.record));
    a.temp->set("skill_passive_info"_k, J(R"({"when_dead": {"add_aggro": 9}})"));
    Values r = call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
    // A nil result means the death was called off; true, in the tests below, means it stands.
    EXPECT_EQ(r.at(0), Value()) << c.record;
    EXPECT_EQ(a.stored->get("hp"_k), Value(c.hp)) << c.record;
    EXPECT_EQ(ops("broadcast").size(), c.broadcast ? 1u : 0u) << c.record;
    EXPECT_EQ(a.stored->get("aggro"_k), Value()) << c.record;  // no on-death effect ran
    std::string cleared;
    for (const auto& op : ops("clear_status")) cleared += to_json(op.get("status"_k)) + " ";
    EXPECT_EQ(cleared, c.cleared) << c.record;
  }
  EXPECT_EQ(a.buffs->get(96).get("round"_k), Value(2));
  EXPECT_EQ(a.buffs->get(95).is_nil(), false);
}

TEST_F(DeathHooks, RuneSavesWhileCountLastsThenRebirth) {
  auto rune = J(R"({"cnt": 1, "max_hp_per": 10})");
  a.temp->set("rune_immune_dead"_k, rune);
  a.temp->set("skill_passive_info"_k, J(R"({"reborn": {"percent": 50}})"));
  // The rune is spent first: it restores 10 percent of 1000, lowers cnt from 1 to 0 and calls off
  // the death, so rebirth is not reached and its roll is queued only for the second call.
  EXPECT_EQ(call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)}).at(0), Value());
  EXPECT_EQ(a.stored->get("hp"_k), Value(100));
  EXPECT_EQ(rune.get("cnt"_k), Value(0));
  // A roll equal to the percent succeeds, so 50 against 50 grants the rebirth.
  draws({{1, 100, 50}});
  EXPECT_EQ(call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)}).at(0), Value(true));
  all_draws_taken();
  EXPECT_TRUE(a.temp->get("skill_reborn"_k).is_table());
}

TEST_F(DeathHooks, RebirthLimitAndWhatARebornMemberSkips) {
  a.temp->set("skill_passive_info"_k, J(R"({"reborn": {"percent": 100, "cnt": 2},
                                              "when_dead": {"add_aggro": 5}})"));
  auto self_dead = Table::make();
  self_dead->set(3, J(R"({"clear_target_buff_num": 1})"));
  a.temp->set("buff_when_self_dead"_k, Value(self_dead));
  t.temp->set("skill_passive_info"_k, J(R"({"target_dead": {"use_skill": 700}})"));
  for (int death = 1; death <= 3; ++death) {
    // The mark of the previous rebirth is removed so that each pass shows what its own death did.
    a.temp->remove("skill_reborn"_k);
    // The roll is made on the third death too, although the limit of 2 then refuses the rebirth.
    draws({{1, 100, 100}});
    EXPECT_EQ(call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)}).at(0), Value(true));
    all_draws_taken();
    EXPECT_EQ(a.temp->get("skill_reborn"_k).is_table(), death <= 2) << death;
  }
  EXPECT_EQ(a.temp->get("skill_reborn_cnt"_k), Value(2));
  EXPECT_EQ(a.stored->get("aggro"_k), Value(15));  // the on-death passive runs every time
  // the self-death clear and the on-kill skill only ran for the third, final death
  EXPECT_EQ(ops("clear_buff").size(), 1u);
  EXPECT_EQ(to_json(host.battle().temp->get("out_round_skill_list"_k)), R"([{"rid":22,"skill_id":700}])");
}

TEST_F(DeathHooks, RebirthCondition) {
  a.buffs->set(66, J(R"({"id": 66})"));  // no n: one stack
  // The flag stands for both the roll and the rebirth: a condition that fails stops the hook
  // before any draw, while one that holds meets a roll of 60 against 60 percent.
  struct {
    const char* cond;
    bool draws;
  } cases[] = {
      {R"({"buff_id": 66, "stacks": 1})", true},
      {R"({"buff_id": 66, "stacks": 2})", false},
      {R"({"buff_id": 67, "stacks": 1})", false},
      {R"({"buff_id": 66})", false},
      {"false", true},  // a condition set to false is no condition
  };
  for (const auto& c : cases) {
    a.temp->remove("skill_reborn"_k);
    auto passive = J(R"({"reborn": {"percent": 60}})");
    passive.get("reborn"_k).table().set("cond"_k, J(c.cond));
    a.temp->set("skill_passive_info"_k, passive);
    draws(c.draws ? std::vector<reference::RefRandom::Draw>{{1, 100, 60}} : std::vector<reference::RefRandom::Draw>{});
    call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
    all_draws_taken();
    EXPECT_EQ(a.temp->get("skill_reborn"_k).is_table(), c.draws) << c.cond;
  }
}

TEST_F(DeathHooks, BankingForTheNextMember) {
  // Held with 3 stacks and an end of 4, and both are carried into the banked record. Status 61
  // below is not held at all.
  hold(a, 60, 3, Value(4));
  auto inherit = Table::make();
  inherit->set(60, J(R"({"id": 60, "inherit_round": 1, "inherit_stacks": 1})"));
  inherit->set(61, J(R"({"id": 61, "inherit_round": 1})"));
  hold(a, 63, 2);  // no end
  inherit->set(63, J(R"({"id": 63, "inherit_round": 1})"));
  hold(a, 64, 5, Value(2));
  // With both inherit flags false the record is banked as written, so the held 5 stacks and end of
  // 2 have no effect.
  inherit->set(64, J(R"({"id": 64, "round": 3, "inherit_round": false, "inherit_stacks": false})"));
  a.temp->set("buff_inherit_list"_k, Value(inherit));
  a.temp->set("buff_dead_or_live"_k, J(R"({"dead_status": [{"id": 62, "round": 1}]})"));
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
  Value banked = host.battle().temp->get("next_member_attrib_modify"_k).get(1).get("status"_k);
  EXPECT_EQ(banked.get(60).get("round"_k), Value(4));
  EXPECT_EQ(banked.get(60).get("stacks"_k), Value(3));
  EXPECT_EQ(banked.get(61).get("round"_k), Value(1));  // gone: 1
  EXPECT_EQ(banked.get(62).get("round"_k), Value(1));
  EXPECT_EQ(banked.get(63).get("round"_k), Value(1));
  EXPECT_EQ(to_json(banked.get(64)), R"({"id":64,"round":3,"inherit_round":false,"inherit_stacks":false})");
  // Because the planted record is banked without a copy, the round and stacks written on death
  // show up in buff_inherit_list as well.
  EXPECT_TRUE(banked.get(60).same(inherit->get(60)));  // the record itself
  // a second death on the side banks into the same entry; the later record of an id wins
  a.temp->remove("buff_inherit_list"_k);
  a.temp->set("buff_dead_or_live"_k, J(R"({"dead_status": [{"id": 62, "round": 5}]})"));
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
  banked = host.battle().temp->get("next_member_attrib_modify"_k).get(1).get("status"_k);
  EXPECT_EQ(banked.get(62).get("round"_k), Value(5));
  EXPECT_EQ(banked.get(60).get("round"_k), Value(4));
  // an empty inherit list still creates the side entry of the other side
  t.temp->set("buff_inherit_list"_k, Value(Table::make()));
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&t), Value(&host.battle()), Value(&a)});
  EXPECT_EQ(to_json(host.battle().temp->get("next_member_attrib_modify"_k).get(2)), R"({"status":{}})");
}

TEST_F(DeathHooks, KillerEffects) {
  t.temp->set("rune_kill_add_aggro"_k, J(R"({"aggro": 6})"));
  a.stored->set("aggro"_k, Value(30));
  auto on_kill = Table::make();
  on_kill->set(1, J(R"({"get_target_aggro": 1, "is_clear": 1})"));
  t.temp->set("buff_when_target_dead"_k, Value(on_kill));
  // T takes the 30 aggro of the dead A and adds the rune's 6, giving 36; is_clear is why A ends at
  // 0.
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
  EXPECT_EQ(a.stored->get("aggro"_k), Value(0));
  EXPECT_EQ(t.stored->get("aggro"_k), Value(36));
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value(true));
}

TEST_F(DeathHooks, OnKillEffectsInOrder) {
  host.set_status_info(85, J(R"({"effect_type": 1})"));
  hold(a, 85, 2, Value(3));
  hold(t, 88);
  t.temp->set("skill_passive_info"_k, J(R"({"target_dead": {"status": [{"id": 91, "round": 1}], "use_skill": 700}})"));
  auto on_kill = Table::make();
  on_kill->set(1, J(R"({"steal_buff_num": 1, "clear_self_buff": [88, 89]})"));
  t.temp->set("buff_when_target_dead"_k, Value(on_kill));
  auto clear = Table::make();
  clear->set(90, Value(1));
  t.temp->set("buff_when_target_dead_clear"_k, Value(clear));
  // A is passed as its own killer, yet the on-kill effects still go to T, so they follow the
  // opponent of the dead member and not this argument.
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&a)});
  std::string seen;
  for (const auto& c : host.host_calls) {
    Value op = c.get("op"_k);
    if (op == Value("apply_status") || op == Value("clear_status") || op == Value("clear_target_status"))
      seen += op.text() + " " + c.get("member"_k).text() + " " + to_json(c.get("status"_k)) + "; ";
  }
  // The order is part of the check: passive status, stolen buff, own buffs, then the clear map.
  // Status 89 is not held and leaves no operation, while 90 is cleared by its key without being
  // held.
  EXPECT_EQ(seen,
            "apply_status T 91; clear_target_status A 85; apply_status T 85; clear_status T 88; "
            "clear_status T 90; ");
  EXPECT_EQ(stacks(t, 85), 2);
  EXPECT_EQ(host.battle().temp->get("out_round_skill_list"_k), Value());  // status wins over the skill
}

TEST_F(DeathHooks, DeathClearSkipsAnEntryClearedBeforeItsTurn) {
  for (int64 id : {70, 71}) {
    // Ending either status removes that status's own entry from the map the hook is walking. If 70
    // goes first it clears 71, entry 71 vanishes, and 70 survives; the check accepts either order.
    host.set_status_info(id,
                         J(R"({"effect_type": 1, "on_cancel": [{"remove_temp_entry": "buff_when_dead_clear_buff"}]})"));
    hold(a, id);
  }
  auto map = Table::make();
  map->set(70, J("[71]"));
  map->set(71, J("[70]"));
  a.temp->set("buff_when_dead_clear_buff"_k, Value(map));
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
  // whichever entry goes first ends the other's status, and with it the other entry
  EXPECT_EQ(ops("clear_status").size(), 1u);
  EXPECT_EQ(a.buffs->get(70).is_nil() + a.buffs->get(71).is_nil(), 1);
}

TEST_F(DeathHooks, SingleCombatWithdrawsTheOpponentExactlyOnce) {
  host.battle().temp->set("single_battle_modle"_k, J(R"({"beat_score": 3})"));
  // the withdrawn opponent holds both savers, yet its withdrawal is a death neither may prevent
  t.temp->set("buff_un_dead"_k, J(R"({"hp": 50})"));
  t.temp->set("rune_immune_dead"_k, J(R"({"cnt": 1})"));
  // nor may it be reborn (no draw is made); its on-death passive still runs
  t.temp->set("skill_passive_info"_k, J(R"({"reborn": {"percent": 100}, "when_dead": {"use_skill": 900}})"));
  a.stored->set("hp"_k, Value(0));
  draws({});
  // A's death forces T out. The beat score goes to side 2, the side of the withdrawn T, and T's
  // rune keeps its count of 1 because no saver is consulted.
  EXPECT_EQ(call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)}).at(0), Value(true));
  EXPECT_EQ(to_json(host.battle().extra_actions), "[{\"rid\":22,\"action\":" + std::to_string(ACTION_WITHDRAW) + "}]");
  EXPECT_EQ(t.stored->get("hp"_k), Value(0));
  EXPECT_TRUE(t.is_dead);
  EXPECT_EQ(t.temp->get("single_battle_modle_drow"_k), Value(1));
  EXPECT_EQ(t.temp->get("client_aciton_member_withdraw"_k), Value(1));
  EXPECT_EQ(t.temp->get("rune_immune_dead"_k).get("cnt"_k), Value(1));
  EXPECT_EQ(to_json(host.battle().temp->get("single_battle_scores"_k)), R"({"2":3})");
  all_draws_taken();
  EXPECT_EQ(t.temp->get("skill_reborn"_k), Value());
  EXPECT_EQ(to_json(host.battle().temp->get("out_round_skill_list"_k)),
            R"([{"rid":22,"skill_id":900,"is_dead_skill":1}])");
  // the withdrawn member's own later death withdraws nobody
  a.is_dead = false;
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&t), Value(&host.battle()), Value(&a)});
  EXPECT_EQ(host.battle().extra_actions.table().len(), 1);
  // with the opponent already dead nobody is withdrawn and nothing is scored
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
  EXPECT_EQ(host.battle().extra_actions.table().len(), 1);
  EXPECT_EQ(to_json(host.battle().temp->get("single_battle_scores"_k)), R"({"2":3})");
  // nor by a dying member that was withdrawn once already
  t.is_dead = false;
  a.temp->set("single_battle_modle_drow"_k, Value(1));
  call("WHEN_COMBAT_MENBER_DEAD", {Value(&a), Value(&host.battle()), Value(&t)});
  EXPECT_EQ(host.battle().extra_actions.table().len(), 1);
  EXPECT_EQ(t.temp->get("client_aciton_member_withdraw_effect"_k), Value(1));
}

TEST_F(DeathHooks, BeHitCureAndRebound) {
  t.temp->set("improvement"_k, J(R"({"cure_hp_per": 20})"));  // heal modifier 1.2
  hold(t, 40);
  // Inputs are opt, info and heal_before; heal and rebound are the lists expected after the call.
  struct {
    const char* opt;
    const char* info;
    const char* heal_before;
    const char* heal;
    const char* rebound;
  } cases[] = {
      // 5.5 -> 5, 5 x 1.2 = 6; a heal of 0 still rebounds 1
      {R"({"value": 10})", R"({"list": [55, 0]})", "[]", "[5,0]", "[6,1]"},
      // the held condition doubles the percent: 11, floor(13.2) = 13
      {R"({"value": 10, "up_status": [40], "up": 2})", R"({"list": [55, 0]})", "[]", "[11,0]", "[13,1]"},
      {R"({"value": 10, "up_status": [41], "up": 2})", R"({"list": [55, 0]})", "[]", "[5,0]", "[6,1]"},
      {R"({"value": 10, "up_status": [40]})", R"({"list": [55, 0]})", "[]", "[5,0]", "[6,1]"},
      // both lists grow from what they hold
      {R"({"value": 10})", R"({"list": [55, 0], "rebend_list": [2, 2]})", "[1]", "[6,0]", "[8,3]"},
  };
  for (const auto& c : cases) {
    Value info = J(c.info);
    Value heal = J(c.heal_before);
    // The hook fills the heal list in place, so it must be handed a table even if the parsed empty
    // list is not one.
    if (!heal.is_table()) heal = Value(Table::make());
    call("CALC_BE_HIT_CURE_REBEND", {Value(&t), J(c.opt), info, heal});
    // In the last row the heal of 5 joins the 1 already there, giving 6. The rebound comes from
    // the new 5 alone: 5 x 1.2 = 6, plus the 2 held, is 8. The second hit adds 0 and 1.
    EXPECT_EQ(to_json(heal), c.heal) << c.opt << c.info;
    EXPECT_TRUE(info.get("be_hit_cure_list"_k).same(heal)) << c.opt;
    EXPECT_EQ(to_json(info.get("rebend_list"_k)), c.rebound) << c.opt << c.info;
  }
}

TEST_F(DeathHooks, LastDeadMemberEffectIsCachedAndMergedByLabel) {
  host.set_class(Value(501), J(R"({"labels": ["fire", "beast"]})"));
  auto config = J(R"({"fire": {"status": [{"id": 1}], "extra_damage": 10},
                      "beast": {"status": [{"id": 2}], "extra_damage": 20}})");
  // before any death: an empty record is cached and kept
  call("CALC_LAST_DEAD_MEMBER_EFFECT", {Value(&a), Value(&host.battle()), config});
  EXPECT_EQ(to_json(a.temp->get("last_dead_member_effect"_k)), "{}");
  host.battle().dead_list = J(R"({"1": [{"class_id": 501}]})");
  // The empty result from the first call is still cached, so this death is not noticed until the
  // temp copy is removed below.
  call("CALC_LAST_DEAD_MEMBER_EFFECT", {Value(&a), Value(&host.battle()), config});
  EXPECT_EQ(to_json(a.temp->get("last_dead_member_effect"_k)), "{}");
  a.temp->remove("last_dead_member_effect_temp"_k);
  call("CALC_LAST_DEAD_MEMBER_EFFECT", {Value(&a), Value(&host.battle()), config});
  // The class has both labels: their status lists are joined, but extra_damage ends at 20 and is
  // not summed to 30.
  EXPECT_EQ(to_json(a.temp->get("last_dead_member_effect"_k)), R"({"status":[{"id":1},{"id":2}],"extra_damage":20})");
  EXPECT_TRUE(a.temp->get("last_dead_member_effect"_k).same(a.temp->get("last_dead_member_effect_temp"_k)));
  // Joining must not append to the config's own list, or each later calculation would start from a
  // longer one.
  EXPECT_EQ(to_json(config.get("fire"_k).get("status"_k)), R"([{"id":1}])");
}

}  // namespace
