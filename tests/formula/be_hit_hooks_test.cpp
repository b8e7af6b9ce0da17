// Hooks on the member hit, the status top-up skill effects and the counter-attack rule.
#include "common/be_hit_hooks.h"

#include "host/constants.h"
#include "support/scripted_draws.h"

using namespace host;
using test_support::J;

namespace {

constexpr int64 NORMAL = SKILL_TYPE_NORMAL, SKILL = SKILL_TYPE_SKILL;

class BeHit : public test_support::DrawTest {
 protected:
  BeHit() : a(host.add_member("A")), t(host.add_member("T")) { host.face(a, t); }

  Value skill(int64 type) { return Value(Table::record({{"skill_type"_k, Value(type)}})); }
  void self_hook(int64 type, int64 hit_count) {
    call("BUFF_WHEN_BE_HIT_SELF_EFFECT", {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()),
                                          Value(Table::make()), skill(type), Value(hit_count)});
  }
  // Each apply_status as "member:status<source round/stacks", a missing value shown as -.
  std::string applies() {
    std::string out;
    auto show = [](const Value& v) { return v.is_nil() ? std::string("-") : to_json(v); };
    for (const auto& c : ops("apply_status")) {
      if (!out.empty()) out += " ";
      out += c.get("member"_k).text() + ":" + to_json(c.get("status"_k)) + "<" + c.get("source"_k).text() + " " +
             show(c.get("round"_k)) + "/" + show(c.get("stacks"_k));
    }
    return out;
  }
  void reset() {
    host.host_calls.clear();
    for (auto* m : {&a, &t}) {
      m->buffs = Table::make();
      m->temp = Table::make();
    }
  }

  reference::RefMember& a;
  reference::RefMember& t;
};

// ---------------------------------------------------------------- statuses for the member hit

TEST_F(BeHit, SelfEntryOfSkillTypeIgnoresNormalAttacks) {
  t.temp->set("buff_when_be_hit_self"_k, J(R"({"10": {"skill_type": 2, "self_status": [{"id": 31, "round": 1}]}})"));
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "");
  self_hook(SKILL, 1);
  EXPECT_EQ(applies(), "T:31<T 1/-");
}

TEST_F(BeHit, AddBuffRoundGrowsTheHeldStatus) {
  struct Case {
    const char* option;
    bool held;
    Value round;  // rounds left before; nil = no end
    Value expected;
  } cases[] = {
      {R"({"id": 41, "round": 2, "is_multi": 1})", true, Value(4), Value(10)},  // 2 x 3 hits
      {R"({"id": 41, "round": 2, "is_multi": 2})", true, Value(4), Value(6)},   // only 1 counts as multi
      {R"({"id": 41, "is_multi": 1})", true, Value(4), Value(7)},               // unset round counts 1
      {R"({"id": 41, "round": 2, "is_multi": 1})", true, Value(), Value(6)},    // no end: 0 + 6
  };
  for (const auto& c : cases) {
    reset();
    hold(t, 41, 1, c.round);
    auto entry = Table::record({{"add_buff_round"_k, J(c.option)}});
    t.temp->set("buff_when_be_hit_self"_k, Value(Table::record({{"10"_k, Value(entry)}})));
    self_hook(NORMAL, 3);
    EXPECT_EQ(t.buffs->get(41).get("round"_k), c.expected) << c.option;
    EXPECT_EQ(applies(), "");
  }
  // not held: nothing is created
  reset();
  t.temp->set("buff_when_be_hit_self"_k, J(R"({"10": {"add_buff_round": {"id": 41, "round": 2}}})"));
  self_hook(NORMAL, 3);
  EXPECT_TRUE(t.buffs->get(41).is_nil());
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(BeHit, RandomStatusRunsByLandedHitsAndCondition) {
  const char* entry = R"({"10": {"is_multi": 0, "cond_status": [90], "multi_value": %s,
                          "random_status": {"id_list": [11, 12, 13], "round": 2, "stacks": 3}}})";
  auto with = [&](const char* multi) {
    std::string text(entry);
    text.replace(text.find("%s"), 2, multi);
    t.temp->set("buff_when_be_hit_self"_k, J(text.c_str()));
  };
  // is_multi 0 still counts: 3 hits give 3 independent draws; 90 not held, so no multiplier
  with("1.5");
  draws({{1, 3, 2}, {1, 3, 2}, {1, 3, 1}});
  self_hook(NORMAL, 3);
  EXPECT_EQ(applies(), "T:12<T 2/3 T:12<T 2/3 T:11<T 2/3");
  // condition met: floor(3 x 1.5) = 4 draws
  reset();
  hold(t, 90);
  with("1.5");
  draws({{1, 3, 3}, {1, 3, 3}, {1, 3, 3}, {1, 3, 3}});
  self_hook(NORMAL, 3);
  EXPECT_EQ(ops("apply_status").size(), 4u);
  // floor(1 x 0.5) = 0 draws
  reset();
  hold(t, 90);
  with("0.5");
  draws({});
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "");
  // no landed hit with is_multi: nothing
  reset();
  with("1.5");
  self_hook(NORMAL, 0);
  EXPECT_EQ(applies(), "");
  // an empty id_list applies nothing and draws nothing
  reset();
  t.temp->set("buff_when_be_hit_self"_k, J(R"({"10": {"random_status": {"id_list": [], "round": 2}}})"));
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "");
}

TEST_F(BeHit, UnRepeatGivesTheFirstStatusNotHeld) {
  auto set = [&](const char* e) { t.temp->set("buff_when_be_hit_self"_k, J(e)); };
  const char* groups = R"({"10": {"un_repeat_buff1": [21, 22], "un_repeat_buff2": [23], "round": 3}})";
  // A held: whichever order the draw gives, B is the first not held
  hold(t, 21);
  set(groups);
  draws({{1, 2, 2}});
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "T:22<T 3/-");
  // both held: the fallback group (one id, so no draw)
  reset();
  hold(t, 21);
  hold(t, 22);
  set(groups);
  draws({{1, 2, 1}});
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "T:23<T 3/-");
  // all held: nothing
  reset();
  hold(t, 21);
  hold(t, 22);
  hold(t, 23);
  set(groups);
  draws({{1, 2, 1}});
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "");
  // two runs, nothing held: draw 1 swaps to [22, 21], then draw 2 keeps [21, 22] and 22 is now held
  reset();
  set(R"({"10": {"is_multi": 1, "un_repeat_buff1": [21, 22], "round": 3}})");
  draws({{1, 2, 1}, {1, 2, 2}});
  self_hook(NORMAL, 2);
  EXPECT_EQ(applies(), "T:22<T 3/- T:21<T 3/-");
}

TEST_F(BeHit, SelfStatusRollsOnlyRecordsWithPercent) {
  t.temp->set("buff_when_be_hit_self"_k,
              J(R"({"10": {"is_multi": 1, "self_status": [{"id": 31, "percent": 30, "round": 1}, {"id": 32}]}})"));
  // run 1: 30 <= 30 lands; run 2: 31 misses; 32 every run
  draws({{1, 100, 30}, {1, 100, 31}});
  self_hook(NORMAL, 2);
  EXPECT_EQ(applies(), "T:31<T 1/- T:32<T -/- T:32<T -/-");
}

TEST_F(BeHit, OnlyTheFirstPresentOptionActs) {
  t.temp->set("buff_when_be_hit_self"_k, J(R"({"10": {"self_status": [{"id": 32}], "un_repeat_buff1": [21],
                                                      "random_status": {"id_list": [11], "round": 1}}})"));
  draws({{1, 1, 1}});
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "T:11<T 1/-");
}

TEST_F(BeHit, AnEntryRemovedDuringTheWalkIsSkipped) {
  // entry 10 gives status 20, whose apply removes entry 20 before its turn
  host.set_status_info(20, J(R"({"on_apply": [{"remove_temp_entry": "buff_when_be_hit_self"}]})"));
  t.temp->set("buff_when_be_hit_self"_k,
              J(R"({"10": {"self_status": [{"id": 20}]}, "20": {"self_status": [{"id": 40}]}})"));
  self_hook(NORMAL, 1);
  EXPECT_EQ(applies(), "T:20<T -/-");
}

TEST_F(BeHit, ABadEntryStopsTheHookBeforeAnyStatus) {
  t.temp->set("buff_when_be_hit_self"_k,
              J(R"({"10": {"self_status": [{"id": 31}]}, "20": {"self_status": [{"round": 1}]}})"));
  EXPECT_THROW(self_hook(NORMAL, 1), ConfigError);
  EXPECT_EQ(applies(), "");
  // without the map nothing happens
  reset();
  self_hook(NORMAL, 1);
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(BeHit, NarrowFormsGiveOneRandomStatusAndKnowNoOtherOption) {
  // the soldier battle's reading: is_multi and cond_status of the entry are not read
  hold(t, 90);
  t.temp->set(
      "buff_when_be_hit_self"_k,
      J(R"({"10": {"is_multi": 1, "cond_status": [90], "multi_value": 2, "random_status": {"id_list": [11, 12]}},
                    "20": {"is_multi": 1, "un_repeat_buff1": [21]}, "30": {"self_status": [{"id": 32}]},
                    "40": {"add_buff_round": {"id": 90, "round": 2, "is_multi": 1}}})"));
  draws({{1, 2, 2}});
  rules::be_hit_self_effect(ctx().ordinary(), &t, skill(NORMAL), 3, rules::SelfForms::round_and_random);
  EXPECT_EQ(applies(), "T:12<T -/-");
  EXPECT_EQ(t.buffs->get(90).get("round"_k), Value(6));
}

TEST_F(BeHit, MissingIdsAreConfigurationErrors) {
  t.temp->set("buff_when_be_hit_self"_k, J(R"({"10": {"add_buff_round": {"round": 2}}})"));
  EXPECT_THROW(self_hook(NORMAL, 1), ConfigError);
  hold(t, 61, 2);
  t.temp->set("buff_when_be_hit_miss"_k, J(R"({"61": {"cost_self": 1, "tar_status": {"round": 2}}})"));
  EXPECT_THROW(call("BUFF_WHEN_BE_HIT_MISS_EFFECT",
                    {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), Value(Table::make()), Value(1)}),
               ConfigError);
  t.temp->set("buff_when_be_hit_add_debuff"_k,
              J(R"({"10": {"status": [{"id": 51}]}, "11": {"status": [{"percent": 5}]}})"));
  EXPECT_THROW(call("BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT", {Value(&a), Value(&t), Value(0), Value(0),
                                                           Value(Table::make()), Value(Table::make()), skill(NORMAL)}),
               ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_EQ(stacks(t, 61), 2);
}

// ---------------------------------------------------------------- debuffs for the attacker

TEST_F(BeHit, AddDebuffRollsTheHitMembersEffectAgainstTheAttackersResist) {
  t.attrib->set("effect"_k, Value(30));
  a.attrib->set("resist"_k, Value(10));
  t.temp->set("buff_when_be_hit_add_debuff"_k,
              J(R"({"10": {"status": [{"id": 51, "percent": 50, "round": 2}, {"id": 52}]},
                    "11": {"skill_type": 2, "status": [{"id": 53}]}})"));
  auto resist_list = Table::make();
  // 65 <= 50 + 30 - 10: lands (the hook's own inputs 0 and 100 would not)
  draws({{1, 100, 65}});
  call("BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT",
       {Value(&a), Value(&t), Value(0), Value(100), Value(resist_list), Value(Table::make()), skill(NORMAL)});
  EXPECT_EQ(applies(), "A:51<T 2/- A:52<T -/-");
  EXPECT_TRUE(resist_list->get(1).is_nil());
}

TEST_F(BeHit, AddDebuffResistedIsNotCounted) {
  a.attrib->set("resist"_k, Value(40));
  t.temp->set("buff_when_be_hit_add_debuff"_k, J(R"({"10": {"status": [{"id": 51, "percent": 50}]}})"));
  auto resist_list = Table::make();
  // 30 > 50 + 0 - 40 but within 50: resisted
  draws({{1, 100, 30}});
  call("BUFF_WHEN_BE_HIT_ADD_DEBUFF_EFFECT",
       {Value(&a), Value(&t), Value(0), Value(0), Value(resist_list), Value(Table::make()), skill(SKILL)});
  EXPECT_EQ(applies(), "");
  EXPECT_TRUE(resist_list->get(1).is_nil());
}

TEST_F(BeHit, MissTradesOwnStacksForTheAttackersStatus) {
  host.set_status_info(61, J(R"({"on_cancel": [{"remove_temp_entry": "buff_when_be_hit_miss"}]})"));
  auto miss = [&](const char* option, int64 dodges) {
    auto map = Table::make();
    map->set(61, J(option));
    t.temp->set("buff_when_be_hit_miss"_k, Value(map));
    call("BUFF_WHEN_BE_HIT_MISS_EFFECT",
         {Value(&a), Value(&t), Value(0), Value(0), Value(Table::make()), Value(Table::make()), Value(dodges)});
  };
  // 3 stacks, 5 dodges, is_multi: 3 spent (61 ends and drops its entry), 3 x 2 stacks given
  hold(t, 61, 3);
  miss(R"({"cost_self": 1, "tar_status": {"id": 71, "round": 2, "stacks": 2}, "is_multi": 1})", 5);
  EXPECT_EQ(ops("cost_stacks").size(), 1u);
  EXPECT_EQ(ops("cost_stacks")[0].get("n"_k), Value(3));
  EXPECT_EQ(applies(), "A:71<T 2/6");
  EXPECT_EQ(stacks(t, 61), 0);
  EXPECT_TRUE(t.temp->get("buff_when_be_hit_miss"_k).is_nil());
  // without is_multi: 1 spent, unset stacks count 1
  reset();
  hold(t, 61, 3);
  miss(R"({"cost_self": 1, "tar_status": {"id": 71, "round": 2}})", 5);
  EXPECT_EQ(ops("cost_stacks")[0].get("n"_k), Value(1));
  EXPECT_EQ(applies(), "A:71<T 2/1");
  EXPECT_EQ(stacks(t, 61), 2);
  // no dodge, S not held, or no cost_self: nothing
  for (auto [option, dodges, held] : {std::tuple{R"({"cost_self": 1, "tar_status": {"id": 71}})", 0, true},
                                      std::tuple{R"({"cost_self": 1, "tar_status": {"id": 71}})", 2, false},
                                      std::tuple{R"({"tar_status": {"id": 71}})", 2, true}}) {
    reset();
    if (held) hold(t, 61, 3);
    miss(option, dodges);
    EXPECT_TRUE(host.host_calls.empty()) << option;
  }
}

// ---------------------------------------------------------------- skill effects

TEST_F(BeHit, KeepFullStatusTopsUpFromTheActingMembersCount) {
  struct Case {
    int64 held;  // -1: not held; 0: held without n
    const char* expected;
  } cases[] = {{2, "T:45<A 4/3"}, {5, ""}, {7, ""}, {-1, "T:45<A 4/5"}, {0, "T:45<A 4/5"}};
  for (const auto& c : cases) {
    reset();
    if (c.held > 0) hold(a, 45, c.held);
    if (c.held == 0) a.buffs->set(45, J(R"({"id": 45})"));
    call("KEEP_FULL_STATUS", {Value(&a), Value(&t), J(R"({"statu_id": 45, "stacks": 5, "round": 4})"), Value()});
    EXPECT_EQ(applies(), c.expected) << c.held;
  }
  reset();
  call("KEEP_FULL_STATUS", {Value(&a), Value(&t), J(R"({"statu_id": 45, "round": 4})"), Value()});
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(BeHit, AddStatusWhenHavingAnyListedBuff) {
  auto use = [&](const char* option) {
    call("ADD_STATUS_WHEN_HAVE_BUFFS_EFFECT",
         {Value(&a), Value(&t), J(option), Value(0), Value(0), Value(Table::make()), Value(Table::make())});
  };
  const char* option = R"({"buff_list": [81, 82], "status": [{"id": 91, "percent": 30}, {"id": 92, "round": 2}]})";
  hold(a, 82);
  draws({{1, 100, 31}});
  use(option);
  EXPECT_EQ(applies(), "A:92<A 2/-");
  // a listed buff on the other member does not count; an empty or missing list never qualifies
  reset();
  hold(t, 81);
  use(option);
  use(R"({"buff_list": [], "status": [{"id": 92}]})");
  use(R"({"status": [{"id": 92}]})");
  EXPECT_EQ(applies(), "");
}

// ---------------------------------------------------------------- counter-attack

class Counter : public BeHit {
 protected:
  Counter() { t.normal_attack_skill = Value(1001); }
  Values counter(reference::RefMember& source) {
    return host::Registry::global().call("IS_CAN_COUNTER", {Value(&source), Value(&t)});
  }
  void ban_normal_attack() { t.stored->set("banned_skills"_k, J("[1001]")); }
  static std::string show(const Values& v) {
    auto one = [](const Value& x) { return x.is_nil() ? std::string("nothing") : to_json(x); };
    return one(v.at(0)) + "," + one(v.at(1));
  }
};

TEST_F(Counter, RuneCounter) {
  t.temp->set("rune_counter_attack"_k, J(R"({"percent": 100})"));
  draws({{1, 100, 100}});
  EXPECT_EQ(show(counter(a)), "true,nothing");
  // an immune attacker: the chance is still drawn, then barred
  a.temp->set("buff_immune_counter"_k, J(R"({"5": 1})"));
  draws({{1, 100, 1}});
  EXPECT_EQ(show(counter(a)), "false,nothing");
  a.temp->remove("buff_immune_counter"_k);
  // a failed chance
  t.temp->set("rune_counter_attack"_k, J(R"({"percent": 40})"));
  draws({{1, 100, 41}});
  EXPECT_EQ(show(counter(a)), "false,nothing");
  // pity: count at must_hit_count counters without a usable normal attack, and nothing is drawn
  ban_normal_attack();
  t.temp->set("rune_counter_attack"_k, J(R"({"percent": 40, "must_hit_count": 5, "count": 5})"));
  draws({});
  EXPECT_EQ(show(counter(a)), "true,nothing");
  // but never against itself
  EXPECT_EQ(show(counter(t)), "false,nothing");
  // the host must give the chance
  t.temp->set("rune_counter_attack"_k, J(R"({"must_hit_count": 5, "count": 5})"));
  EXPECT_THROW(counter(a), ConfigError);
}

TEST_F(Counter, BuffCounters) {
  // a failed counter_percent replaced by buff_cond_counter with a usable normal attack
  t.temp->set("buff_counter_attack"_k, J(R"({"counter_percent": 40})"));
  t.temp->set("buff_cond_counter"_k, J(R"({"7": {}})"));
  draws({{1, 100, 41}});
  EXPECT_EQ(show(counter(a)), "nothing,true");
  // buff_counter_damage counters without a usable normal attack, even against itself
  reset();
  ban_normal_attack();
  t.temp->set("buff_counter_damage"_k, J(R"({"x": 1})"));
  EXPECT_EQ(show(counter(a)), "nothing,true");
  EXPECT_EQ(show(counter(t)), "nothing,true");
  // an immune attacker leaves B as the earlier sources set it
  a.temp->set("buff_immune_counter"_k, J(R"({"5": 1})"));
  EXPECT_EQ(show(counter(a)), "nothing,nothing");
  t.temp->set("buff_counter_attack"_k, J(R"({"counter_percent": 100})"));
  EXPECT_EQ(show(counter(a)), "nothing,false");  // barred: no draw
}

TEST_F(Counter, CounterPercentNeedsAUsableAttackAndAChance) {
  t.temp->set("buff_counter_attack"_k, J(R"({"counter_percent": 100})"));
  draws({{1, 100, 100}});
  EXPECT_EQ(show(counter(a)), "nothing,true");
  EXPECT_EQ(show(counter(t)), "nothing,false");  // against itself: barred, no draw
  ban_normal_attack();
  EXPECT_EQ(show(counter(a)), "nothing,false");  // no draw
  // stored without its chance: never, and nothing drawn
  t.stored->remove("banned_skills"_k);
  t.temp->set("buff_counter_attack"_k, J(R"({"miss_event": 1})"));
  EXPECT_EQ(show(counter(a)), "nothing,false");
  // buff_cond_counter alone, barred by immunity
  t.temp->remove("buff_counter_attack"_k);
  t.temp->set("buff_cond_counter"_k, J(R"({"7": {}})"));
  a.temp->set("buff_immune_counter"_k, J(R"({"5": 1})"));
  EXPECT_EQ(show(counter(a)), "nothing,false");
}

TEST_F(Counter, NoSourceGivesNothing) {
  EXPECT_EQ(show(counter(a)), "nothing,nothing");
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_THROW(host::Registry::global().call("IS_CAN_COUNTER", {Value(), Value(&t)}), ConfigError);
}

TEST_F(Counter, WithoutTheConditionalCounterAFailedChanceStands) {
  // the soldier battle's reading: buff_cond_counter grants nothing
  t.temp->set("buff_counter_attack"_k, J(R"({"counter_percent": 40})"));
  t.temp->set("buff_cond_counter"_k, J(R"({"7": {}})"));
  draws({{1, 100, 41}});
  EXPECT_EQ(show(rules::is_can_counter(ctx().ordinary(), &a, &t, {.cond_counter_grants = false})), "nothing,false");
}

}  // namespace
