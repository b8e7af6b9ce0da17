// The soldier battle's damage-received, withdraw and death hooks: where they part from the ordinary
// hooks, and each of them working with the soldier battle's services alone.
#include "host/constants.h"
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// Runs the soldier battle's hooks on two facing members and judges them by the host's call log and
// by what is left in the members' stored and temporary tables. Tests put records on a member, set
// its hp by hand as the host would, call a hook by its registered name, then compare the log as
// one string, so the order of status calls is checked too. Both members have 1000 max hp, which
// makes 10 hp one percent, and the positions 1 and 2 reappear as keys in the battle's tables.
class SoldierDeathHooks : public test_support::RulesTest {
 protected:
  SoldierDeathHooks() : a(host.add_member("A")), t(host.add_member("T")) {
    a.stored->set("at"_k, Value(1));
    t.stored->set("at"_k, Value(2));
    a.stored->set("rid"_k, Value(11));
    t.stored->set("rid"_k, Value(22));
    for (auto* m : {&a, &t}) {
      m->stored->set("hp"_k, Value(1000));
      m->stored->set("max_hp"_k, Value(1000));
    }
    host.face(a, t);
    // Every test starts with the soldier services alone, so one that calls an ordinary hook must
    // first call ordinary_services_back().
    soldier_services_only();
  }
  // The status calls, one word each: "debuff:T:1", "clear:T:50", "apply:T:81", "broadcast:T".
  std::string calls() {
    std::string out;
    for (const auto& c : host.host_calls) {
      std::string op = c.get("op"_k).text(), who = c.get("member"_k).is_text() ? c.get("member"_k).text() : "?";
      std::string w;
      if (op == "clear_debuff" || op == "clear_buff")
        w = op.substr(6) + ":" + who + ":" + to_json(c.get("n"_k));
      else if (op == "clear_status")
        w = "clear:" + who + ":" + to_json(c.get("status"_k));
      else if (op == "apply_status")
        w = "apply:" + who + ":" + to_json(c.get("status"_k));
      else if (op == "broadcast")
        w = "broadcast:" + who;
      else
        continue;
      out += (out.empty() ? "" : " ") + w;
    }
    return out;
  }
  // Squads (hp 70, soldier 1) and (hp 40, soldier 2); soldier 1's loss ends 51 and 52, soldier 2's 53.
  Value withdraw_record(reference::RefMember& m) {
    // The returned value is the same table the member stores, so a test can read the marks and the
    // recorded low through it after a hook has run.
    Value w = J(R"({"soldier_with_draw_clear_buff": [{"hp": 70, "soldier_id": 1}, {"hp": 40, "soldier_id": 2}],
                    "soldier_clear_buff": {"1": [{"id": 51}, {"id": 52}], "2": [{"id": 53}]}})");
    m.stored->set("soldier_with_draw_info"_k, w);
    // The three statuses must be held by the member, so that losing a squad has something to
    // clear.
    for (int64 id : {51, 52, 53}) hold(m, id);
    return w;
  }
  // Runs the withdraw check by itself, with no damage event; it works from the member's current
  // hp.
  void check(reference::RefMember& m) { call("SOLDIER_ENTER_BATTLEFIELD_CHECK_PASSIVE_INFO", {Value(&m)}); }
  // The first returned value is nil when the member was saved and true when it stays dead. Callers
  // set hp themselves where it matters.
  Values dead(reference::RefMember& m, reference::RefMember& source,
              const char* rule = "SOLDIER_WHEN_COMBAT_MENBER_DEAD") {
    return call(rule, {Value(&m), Value(&host.battle()), Value(&source)});
  }

  reference::RefMember& a;
  reference::RefMember& t;
};

// ---------------------------------------------------------------- damage received

TEST_F(SoldierDeathHooks, WithdrawCheckRunsBetweenDebuffClearingAndThresholds) {
  Value w = withdraw_record(t);
  // step 150: a damage of 150 clears one debuff
  t.temp->set("buff_lost_hp_clear_debuff"_k, J(R"({"hp_per": 15, "num": 1})"));
  t.temp->set("buff_hp_cond_add_buffs"_k, J(R"({"self_buffs": [{"hp_per": 60, "id": 81}]})"));
  // 55 is below squad 1's 70 but not below squad 2's 40, so only 51 and 52 go. It is also under
  // the 60 percent threshold, which applies 81 last.
  t.stored->set("hp"_k, Value(550));  // 55 percent, after the host applied the damage
  call("SOLDIER_WHEN_RECEIVE_DAMAGE", {Value(&t), J(R"({"damage": 150, "list": [150]})"), Value(&a)});
  EXPECT_EQ(calls(), "debuff:T:1 clear:T:51 clear:T:52 apply:T:81");
  // min_hp_per counts hundredths of a percent, 550 / 1000 x 10000 = 5500, while last_hp_per in the
  // record holds the whole percent, 55.
  EXPECT_EQ(t.stored->get("min_hp_per"_k), Value(5500));
  EXPECT_EQ(w.get("last_hp_per"_k), Value(55));
  EXPECT_EQ(to_json(w.get("soldier_with_draw_clear_buff"_k)),
            R"([{"hp":70,"soldier_id":1,"f":1},{"hp":40,"soldier_id":2}])");
  // damage the member deals itself, or of another kind, still runs the check
  host.host_calls.clear();
  // 35 percent is below the recorded 55 and below squad 2's 40. Both calls see the same hp, and a
  // repeated low is not a new one, so 53 is cleared once.
  t.stored->set("hp"_k, Value(350));
  call("SOLDIER_WHEN_RECEIVE_DAMAGE", {Value(&t), J(R"({"damage": 10, "list": [10]})"), Value(&t)});
  call("SOLDIER_WHEN_RECEIVE_DAMAGE", {Value(&t), J(R"({"damage": 10, "list": [10], "stype": 21})"), Value(&a)});
  EXPECT_EQ(calls(), "clear:T:53");
  EXPECT_EQ(t.stored->get("min_hp_per"_k), Value(3500));
  EXPECT_EQ(w.get("last_hp_per"_k), Value(35));
}

TEST_F(SoldierDeathHooks, OrdinaryDamageHookRunsNoWithdrawCheck) {
  // Same record, hp and damage as in the soldier case, so the missing clears and the unwritten
  // lows come from the hook alone.
  ordinary_services_back();
  Value w = withdraw_record(t);
  t.stored->set("hp"_k, Value(550));
  call("WHEN_RECEIVE_DAMAGE", {Value(&t), J(R"({"damage": 150, "list": [150]})"), Value(&a)});
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(t.stored->get("min_hp_per"_k), Value());
  EXPECT_EQ(w.get("last_hp_per"_k), Value());
}

TEST_F(SoldierDeathHooks, ReflectionAggroAndThresholdsThroughTheSoldierServices) {
  t.temp->set("rune_rebound_damage"_k, J(R"({"percent": 100, "hp_per": 50})"));
  t.temp->set("buff_rebend_damage"_k, J(R"({"rebend_per": 10})"));
  t.temp->set("buff_rebend_damage_cond"_k, J(R"({"apo_status": [60], "rebend_per": 1})"));
  hold(t, 60);
  t.temp->set("skill_passive_info"_k, J(R"({"damage_turn_aggro": {"per": 100}})"));
  // tar_status names statuses for the other side, so the entry at 50 acts on A although it sits in
  // T's own list.
  t.temp->set("buff_hp_cond_add_buffs"_k,
              J(R"({"self_buffs": [{"hp_per": 50, "tar_status": [{"id": 83}]}, {"hp_per": 30, "id": 84}]})"));
  t.stored->set("hp"_k, Value(400));
  auto rec = J(R"({"damage": 400, "extra_damage": 55, "list": [100, 200, 300], "rebend_list": [7, 7, 7]})");
  // One chance is drawn for each entry of the damage list, three in all. A roll of 100 passes a
  // percent of 100, as the roll may equal the chance.
  host.random().script({{1, 100, 100}, {1, 100, 100}, {1, 100, 100}});
  call("SOLDIER_WHEN_RECEIVE_DAMAGE", {Value(&t), rec, Value(&a)});
  all_draws_taken();
  // 50, 100, 150 from the rune (the old list dropped); +10, 20, 30; +1, 2, 3 while 60 is held
  EXPECT_EQ(to_json(rec.get("rebend_list"_k)), "[61,122,183]");
  EXPECT_EQ(t.stored->get("aggro"_k), Value(45));  // floor(455 / 1000 x 100)
  // 40 percent fires the first threshold only, placing 83 on the opponent
  EXPECT_EQ(calls(), "apply:A:83");
  // A threshold that has fired is taken out of the record, so it cannot fire again; the one at 30
  // waits for lower hp.
  EXPECT_EQ(to_json(t.temp->get("buff_hp_cond_add_buffs"_k)), R"({"self_buffs":[{"hp_per":30,"id":84}]})");
}

// ---------------------------------------------------------------- the withdraw check

TEST_F(SoldierDeathHooks, WithdrawCheckFollowsTheLowestWholePercent) {
  Value w = withdraw_record(t);
  // With 100000 max hp, one percent is 1000 hp, so hp can change without moving the whole percent:
  // 50004 and 50001 both give 50.
  t.stored->set("max_hp"_k, Value(100000));
  struct {
    int64 hp;
    Value min_hp_per, last_hp_per;
    const char* cleared;
    const char* flags;  // f of the two squads
  } steps[] = {
      {50004, Value(5000), Value(50), "clear:T:51 clear:T:52", "1 -"},
      {50001, Value(5000), Value(50), "", "1 -"},  // not below 50
      {90000, Value(5000), Value(50), "", "1 -"},  // healing raises nothing
      {30000, Value(3000), Value(30), "clear:T:53", "1 1"},
      {20000, Value(2000), Value(20), "", "1 1"},
  };
  for (const auto& s : steps) {
    host.host_calls.clear();
    t.stored->set("hp"_k, Value(s.hp));
    check(t);
    EXPECT_EQ(t.stored->get("min_hp_per"_k), s.min_hp_per) << s.hp;
    EXPECT_EQ(w.get("last_hp_per"_k), s.last_hp_per) << s.hp;
    EXPECT_EQ(calls(), s.cleared) << s.hp;
    Value squads = w.get("soldier_with_draw_clear_buff"_k);
    auto f = [](const Value& e) { return e.get("f"_k).is_nil() ? std::string("-") : to_json(e.get("f"_k)); };
    // Lists count from 1, so these are the first and second squads; "-" stands for a squad not yet
    // marked as lost.
    EXPECT_EQ(f(squads.get(1)) + " " + f(squads.get(2)), s.flags) << s.hp;
  }
  // the stored record itself was changed, never stored anew
  EXPECT_TRUE(t.stored->get("soldier_with_draw_info"_k).same(w));
}

TEST_F(SoldierDeathHooks, WithdrawSquadAtExactlyItsThresholdStays) {
  Value w = J(R"({"last_hp_per": 80, "soldier_with_draw_clear_buff": [{"hp": 30, "soldier_id": 3}],
                  "soldier_clear_buff": {"3": [{"id": 54}]}})");
  t.stored->set("soldier_with_draw_info"_k, w);
  // 300 of 1000 is 30 percent, a new low under 80 but equal to the squad's hp. A squad is lost
  // only strictly below its value.
  t.stored->set("hp"_k, Value(300));
  check(t);
  EXPECT_EQ(w.get("last_hp_per"_k), Value(30));
  EXPECT_EQ(w.get("soldier_with_draw_clear_buff"_k).get(1).get("f"_k), Value());
  EXPECT_TRUE(ops("clear_status").empty());
  // a recorded low of 80 counts as given: 85 percent records nothing
  w.table().set("last_hp_per"_k, Value(80));
  t.stored->set("hp"_k, Value(850));
  check(t);
  EXPECT_EQ(w.get("last_hp_per"_k), Value(80));
}

TEST_F(SoldierDeathHooks, WithdrawCheckWithoutRecordsOrLists) {
  // no withdraw record: nothing is written
  t.stored->set("hp"_k, Value(100));
  check(t);
  EXPECT_EQ(t.stored->get("min_hp_per"_k), Value());
  // no squads, or a lost squad whose soldier has no list: the low is still recorded
  Value bare = J("{}");
  t.stored->set("soldier_with_draw_info"_k, bare);
  check(t);
  EXPECT_EQ(t.stored->get("min_hp_per"_k), Value(1000));
  EXPECT_EQ(bare.get("last_hp_per"_k), Value(10));
  // This record has no low of its own yet, so the unchanged 10 percent counts as new. The squad at
  // 50 is marked lost even though soldier 9 has nothing to clear.
  Value no_list = J(R"({"soldier_with_draw_clear_buff": [{"hp": 50, "soldier_id": 9}], "soldier_clear_buff": {}})");
  t.stored->set("soldier_with_draw_info"_k, no_list);
  check(t);
  EXPECT_EQ(no_list.get("soldier_with_draw_clear_buff"_k).get(1).get("f"_k), Value(1));
  EXPECT_TRUE(ops("clear_status").empty());
}

TEST_F(SoldierDeathHooks, BadWithdrawRecordChangesNothing) {
  // Each record begins with a good squad that 50 percent would lose, followed by a squad without
  // hp, a status without id, or an entry that is no table.
  for (const char* bad : {R"({"soldier_with_draw_clear_buff": [{"hp": 70, "soldier_id": 1}, {"soldier_id": 2}]})",
                          R"({"soldier_with_draw_clear_buff": [{"hp": 70, "soldier_id": 1}],
                              "soldier_clear_buff": {"1": [{"id": 51}, {"round": 2}]}})",
                          R"({"soldier_with_draw_clear_buff": [{"hp": 70, "soldier_id": 1}, 5]})"}) {
    Value w = J(bad);
    t.stored->set("soldier_with_draw_info"_k, w);
    t.stored->set("hp"_k, Value(500));
    hold(t, 51);
    EXPECT_THROW(check(t), ConfigError) << bad;
    // The whole record is checked before the first write. Otherwise the good squad would be
    // marked, or 51 cleared, before the error is raised.
    EXPECT_EQ(t.stored->get("min_hp_per"_k), Value()) << bad;
    EXPECT_EQ(w.get("last_hp_per"_k), Value()) << bad;
    EXPECT_EQ(w.get("soldier_with_draw_clear_buff"_k).get(1).get("f"_k), Value()) << bad;
    EXPECT_TRUE(ops("clear_status").empty()) << bad;
  }
}

// ---------------------------------------------------------------- the death hook

TEST_F(SoldierDeathHooks, UnDeadRevivalIsAlwaysBroadcast) {
  // Revival hp is max_hp_per percent of max hp (30 of 1000 gives 300), the fixed hp if given, or
  // else 1. Status changes come first and the broadcast last.
  struct {
    const char* record;
    int64 hp;
    const char* calls;
  } cases[] = {
      {R"({"max_hp_per": 30, "statu_id": 95})", 300, "clear:A:95 broadcast:A"},
      {R"({})", 1, "broadcast:A"},
      {R"({"hp": 7})", 7, "broadcast:A"},
      {R"({"clear_debuff_num": 2})", 1, "debuff:A:2 broadcast:A"},  // nothing to clear
      {R"({"add_statu": {"id": 96}, "clear_buff_num": 1})", 1, "apply:A:96 buff:A:1 broadcast:A"},
  };
  // on-death and on-kill effects that must not run, and a rune that must stay unused
  a.temp->set("skill_passive_info"_k, J(R"({"when_dead": {"add_aggro": 9}})"));
  a.temp->set("buff_inherit_list"_k, J(R"({"70": {"id": 70}})"));
  t.temp->set("skill_passive_info"_k, J(R"({"target_dead": {"use_skill": 700}})"));
  auto rune = J(R"({"cnt": 1})");
  a.temp->set("rune_immune_dead"_k, rune);
  for (const auto& c : cases) {
    host.host_calls.clear();
    // The previous case left the member revived and may have cleared 95, so both are set up again.
    a.stored->set("hp"_k, Value(0));
    hold(a, 95);
    a.temp->set("buff_un_dead"_k, J(c.record));
    EXPECT_EQ(dead(a, t).at(0), Value()) << c.record;
    EXPECT_EQ(a.stored->get("hp"_k), Value(c.hp)) << c.record;
    EXPECT_EQ(calls(), c.calls) << c.record;
  }
  // These three stay nil because a saved member runs neither its own on-death effects nor the
  // killer's on-kill ones. The rune keeps its count because the un-dead record is used ahead of
  // it.
  EXPECT_EQ(a.stored->get("aggro"_k), Value());
  EXPECT_EQ(host.battle().temp->get("next_member_attrib_modify"_k), Value());
  EXPECT_EQ(host.battle().temp->get("out_round_skill_list"_k), Value());
  EXPECT_EQ(rune.get("cnt"_k), Value(1));
  // the ordinary hook keeps its broadcast for a revival that changed statuses
  ordinary_services_back();
  host.host_calls.clear();
  a.temp->set("buff_un_dead"_k, J(R"({"max_hp_per": 30, "statu_id": 95})"));
  hold(a, 95);
  dead(a, t, "WHEN_COMBAT_MENBER_DEAD");
  EXPECT_EQ(calls(), "clear:A:95");
}

TEST_F(SoldierDeathHooks, RuneImmunityIsNotBroadcastAndAWithdrawnMemberIsNotSaved) {
  auto rune = J(R"({"cnt": 1})");
  a.temp->set("rune_immune_dead"_k, rune);
  EXPECT_EQ(dead(a, t).at(0), Value());
  EXPECT_EQ(a.stored->get("hp"_k), Value(1));
  // The save by rune costs one count and leaves the member at 1 hp.
  EXPECT_EQ(rune.get("cnt"_k), Value(0));
  EXPECT_EQ(calls(), "");
  // being withdrawn, neither the un-dead status nor a fresh rune saves it, and nothing is broadcast
  a.stored->set("hp"_k, Value(0));
  rune.table().set("cnt"_k, Value(1));
  a.temp->set("buff_un_dead"_k, J(R"({"hp": 50})"));
  // This mark is what makes the member withdrawn: the hook then returns true and leaves hp at 0
  // and the rune's count unspent.
  a.temp->set("client_aciton_member_withdraw_effect"_k, Value(1));
  EXPECT_EQ(dead(a, a).at(0), Value(true));
  EXPECT_EQ(a.stored->get("hp"_k), Value(0));
  EXPECT_EQ(rune.get("cnt"_k), Value(1));
  EXPECT_EQ(calls(), "");
}

TEST_F(SoldierDeathHooks, SingleCombatWithdrawalThroughTheSoldierServices) {
  host.battle().temp->set("single_battle_modle"_k, J(R"({"beat_score": 3})"));
  // the withdrawn opponent's own on-death passive places its status on the dying member
  t.temp->set("skill_passive_info"_k, J(R"({"when_dead": {"statu_id": 77, "round": 2}})"));
  // T's un-dead record would restore 50 hp in an ordinary death; here the withdrawal goes past it
  // and T ends at 0.
  t.temp->set("buff_un_dead"_k, J(R"({"hp": 50})"));
  a.temp->set("buff_dead_or_live"_k, J(R"({"dead_status": [{"id": 62, "round": 1}]})"));
  a.stored->set("hp"_k, Value(0));
  EXPECT_EQ(dead(a, t).at(0), Value(true));
  // The withdrawal is reported as an extra action under T's rid, 22, while the tables below are
  // keyed by position.
  EXPECT_EQ(to_json(host.battle().extra_actions), "[{\"rid\":22,\"action\":" + std::to_string(ACTION_WITHDRAW) + "}]");
  EXPECT_EQ(t.stored->get("hp"_k), Value(0));
  EXPECT_TRUE(t.is_dead);
  EXPECT_EQ(t.temp->get("client_aciton_member_withdraw_effect"_k), Value(1));
  EXPECT_EQ(calls(), "apply:A:77");  // not saved, not broadcast
  EXPECT_EQ(a.buffs->get(77).get("round"_k), Value(2));
  // A's dead_status is kept for the member that follows at A's position, 1, with the status keyed
  // by its id.
  EXPECT_EQ(to_json(host.battle().temp->get("next_member_attrib_modify"_k).get(1)),
            R"({"status":{"62":{"id":62,"round":1}}})");
  // The beat_score of 3 is counted for position 2, T's, even though T is withdrawn in the same
  // step.
  EXPECT_EQ(to_json(host.battle().temp->get("single_battle_scores"_k)), R"({"2":3})");
}

}  // namespace
