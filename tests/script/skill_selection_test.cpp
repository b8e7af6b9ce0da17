// Skill selection scripts 200 (ordinary battles) and 245 (soldier battles), run by number.
#include <string>
#include <vector>

#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// Runs two skill selection scripts by number on one member and checks which skill comes back,
// whether it is used as a special one, and what is stored on the way. Script 200 first tries a
// special skill, chosen by the player or by turn, then the fixed rotation of use_wj_list, then a
// weighted draw among the normal skills. Script 245 uses chances that grow with each miss and
// falls back to an even draw. Scripted draws fix the random results, and all_draws_taken()
// confirms that the expected rolls were made.
constexpr int64 kBanStatus = 700, kSaveStatus = 701;

// With aggro 100 and costs of 10, the first special skill, 11, is the answer unless a test stops
// it. The single normal skill of weight 10 makes a weighted pick one draw from 1 to 10.
class SkillSelection : public test_support::RulesTest {
 protected:
  SkillSelection() : a(host.add_member("A")) {
    host.battle();
    a.stored->set("aggro"_k, Value(100));
    // Three special skills of cost 10, and one normal skill of weight 10.
    a.temp->set(
        "sp_skill_list"_k,
        J(R"([{"skill_id": 11, "cost_sp": 10}, {"skill_id": 12, "cost_sp": 10}, {"skill_id": 13, "cost_sp": 10}])"));
    a.temp->set("normal_skill_list"_k, J(R"([{"skill_id": 1, "skill_value": 10}])"));
  }

  Values run(int64 script = 200) {
    return Registry::global().call_script(script, {Value(static_cast<Object*>(&a)), Value()});
  }
  // The skill id and whether a second result `true` came with it.
  std::pair<int64, bool> pick() {
    Values out = run();
    EXPECT_GE(out.size(), 1u);
    // A skill from the fixed rotation or the weighted draw comes back as an id alone, so a second
    // result of false would be a failure too.
    bool sp = out.size() > 1 && out[1] == Value(true);
    if (out.size() > 1) {
      EXPECT_EQ(out[1], Value(true));
    }
    return {out.empty() ? -1 : out[0].int_or(-1), sp};
  }
  std::string error_of() {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  double last() { return a.temp->get("last_hit_skill_value"_k).num_or(-1); }

  reference::RefMember& a;
};

const std::pair<int64, bool> kNormal{1, false};

// Makes the skills the member's own by adding them to its normal skills with no weight.
void own_weightless(reference::RefMember& m, std::initializer_list<int64> ids) {
  // The push changes the member's list in place. The total weight stays the same, so weighted
  // picks keep their draw range.
  Table& normal = m.temp->get("normal_skill_list"_k).table();
  for (int64 id : ids) normal.push(Value(Table::record({{"skill_id"_k, Value(id)}, {"skill_value"_k, Value(0)}})));
}

// The player's pick must be one of the member's skills; any other is no valid pick, with one log
// line, and the member takes a normal skill.
TEST_F(SkillSelection, OnlyTheMembersOwnSkillsCanBePicked) {
  a.stored->set("owner"_k, Value("p1"));
  a.temp->set("use_wj_list"_k, J("[7]"));
  // 99 is configured with the same cost as the others, so ownership is the only thing that can
  // refuse it.
  for (int64 id : {1, 7, 12, 99}) host.set_skill(Value(id), J(R"({"cost_sp": 5})"));
  struct Case {
    int64 choice;
    std::pair<int64, bool> want;
    bool logged;
  };
  const Case cases[] = {
      {12, {12, true}, false},  // a special skill of the member
      {7, {7, true}, false},    // in its fixed rotation
      {1, {1, true}, false},    // a normal skill of the member
      {99, {7, false}, true},   // configured and affordable, but not the member's: the rotation's next skill
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    host.traces.clear();
    a.temp->set("use_wj_index"_k, Value());
    a.temp->set("user_select_skill"_k, Value(c.choice));
    EXPECT_EQ(pick(), c.want);
    ASSERT_EQ(host.traces.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(host.traces[0], "user_select_skill:99 is not a skill of the member");
    }
  }
  all_draws_taken();
}

TEST_F(SkillSelection, RotationTakesTheSkillAtTheWrappedPosition) {
  struct Case {
    Value index;
    int64 want;
  };
  for (const Case& c : std::vector<Case>{
           {Value(), 11}, {Value(2), 12}, {Value(3), 13}, {Value(4), 11}, {Value(5), 12}, {Value(6), 13}}) {
    // The position wraps over the three skills, and no index counts as 1: 4 gives 11 again and 6
    // gives 13.
    a.skill_index = c.index;
    EXPECT_EQ(pick(), std::make_pair(c.want, true)) << to_json(c.index);
    EXPECT_EQ(a.skill_index, c.index);  // the wrapped position is never stored
  }
  all_draws_taken();
}

TEST_F(SkillSelection, ChaosSkipsSpecialSkillsButNotTheFixedRotation) {
  a.temp->set("buff_chaos"_k, J(R"({"percent": 100})"));
  a.temp->set("use_wj_list"_k, J("[7]"));
  // The roll succeeds when the draw is at most the percent: 100 against 100 here, while 31 against
  // 30 fails in the next test. No weighted draw is scripted, because use_wj_list still supplies
  // the skill.
  draws({{1, 100, 100}});
  EXPECT_EQ(pick(), std::make_pair(int64(7), false));
  EXPECT_EQ(a.temp->get("buff_chaos_effect"_k), Value(1));
  all_draws_taken();
}

TEST_F(SkillSelection, FailedChaosRollLeavesTheSpecialSkill) {
  a.temp->set("buff_chaos"_k, J(R"({"percent": 30})"));
  draws({{1, 100, 31}});
  EXPECT_EQ(pick(), std::make_pair(int64(11), true));
  EXPECT_TRUE(a.temp->get("buff_chaos_effect"_k).is_nil());
  all_draws_taken();
}

TEST_F(SkillSelection, NoCircleAndNoUseGiveANormalSkill) {
  // Index 4 lies past the three skills, and with no_use_sp_circle it does not wrap back to 11. The
  // second part clears both settings to show no_use_sp_skill stopping the rotation at its first
  // position.
  a.skill_index = Value(4);
  a.temp->set("no_use_sp_circle"_k, Value(1));
  draws({{1, 10, 4}});
  EXPECT_EQ(pick(), kNormal);
  a.temp->set("no_use_sp_circle"_k, Value());
  a.skill_index = Value();
  a.temp->set("no_use_sp_skill"_k, Value(1));
  draws({{1, 10, 4}});
  EXPECT_EQ(pick(), kNormal);
  all_draws_taken();
}

TEST_F(SkillSelection, ManualMode) {
  host.set_skill(Value(30), J(R"({"cost_sp": 50})"));
  host.set_skill(Value(31), J(R"({"name": "free"})"));
  // 30 and 31 are the member's own, of no weight, so the weighted pick is as it was.
  own_weightless(a, {30, 31});
  struct Case {
    const char* name;
    Value owner, choice, handle;
    int64 aggro;
    bool no_circle;
    std::pair<int64, bool> want;
  };
  // For an owned member a choice, or combat_handle_type 1, turns the rotation of special skills
  // off: a refused choice ends in the weighted pick even where 49 aggro would pay for skill 11. A
  // choice may use up all aggro, 50 of 50, but it needs a cost_sp, so 31 is refused.
  const std::vector<Case> cases = {
      {"affordable choice", Value("p1"), Value(30), Value(), 50, false, {30, true}},
      {"affordable past the end with no circle", Value("p1"), Value(30), Value(), 60, true, {30, true}},
      {"choice too dear", Value("p1"), Value(30), Value(), 49, false, kNormal},
      {"choice 0", Value("p1"), Value(0), Value(), 100, false, kNormal},
      {"by hand, no choice", Value("p1"), Value(), Value(1), 100, false, kNormal},
      {"choice without a cost", Value("p1"), Value(31), Value(), 100, false, kNormal},
      {"unknown choice", Value("p1"), Value(99), Value(), 100, false, kNormal},
      {"no owner: the rotation runs", Value(), Value(), Value(1), 100, false, {11, true}},
      {"no owner ignores a choice", Value(), Value(30), Value(), 100, false, {11, true}},
  };
  for (const Case& c : cases) {
    a.stored->set("owner"_k, c.owner);
    a.temp->set("user_select_skill"_k, c.choice);
    host.battle().temp->set("combat_handle_type"_k, c.handle);
    a.stored->set("aggro"_k, Value(c.aggro));
    a.skill_index = c.no_circle ? Value(4) : Value();
    a.temp->set("no_use_sp_circle"_k, c.no_circle ? Value(1) : Value());
    if (c.want == kNormal) draws({{1, 10, 1}});
    EXPECT_EQ(pick(), c.want) << c.name;
    all_draws_taken();
  }
}

TEST_F(SkillSelection, NoUseSpSkillDoesNotStopTheOwnChoice) {
  host.set_skill(Value(30), J(R"({"cost_sp": 50})"));
  own_weightless(a, {30});
  a.stored->set("owner"_k, Value("p1"));
  a.temp->set("user_select_skill"_k, Value(30));
  a.temp->set("no_use_sp_skill"_k, Value(1));
  EXPECT_EQ(pick(), std::make_pair(int64(30), true));
}

TEST_F(SkillSelection, BansStopTheChoiceAndTheRotation) {
  host.set_skill(Value(30), J(R"({"cost_sp": 5})"));
  a.stored->set("owner"_k, Value("p1"));
  a.temp->set("user_select_skill"_k, Value(30));
  // An empty table is enough: the presence of buff_sp_skill_ban bans, not its content. Once the
  // owner is cleared, the same ban stops the rotation, which would otherwise give 11.
  a.temp->set("buff_sp_skill_ban"_k, J("{}"));
  draws({{1, 10, 1}});
  EXPECT_EQ(pick(), kNormal);
  a.stored->set("owner"_k, Value());
  draws({{1, 10, 1}});
  EXPECT_EQ(pick(), kNormal);
  all_draws_taken();
}

TEST_F(SkillSelection, BanConditions) {
  struct Case {
    const char* cond;
    int64 n;      // stacks held, 0: not held
    Value round;  // rounds left of the instance
    bool bans;
  };
  // allow_rounds lifts the ban only while the status is held with a listed number of rounds left:
  // 1 does; 2, nil or not being held do not. stacks bans at 3 but not at 2, and it is looked at
  // before is_alway. is_alway bans even when the status is not held.
  const std::vector<Case> cases = {
      {R"({"allow_rounds": [1]})", 1, Value(2), true},
      {R"({"allow_rounds": [1]})", 1, Value(1), false},
      {R"({"allow_rounds": [1]})", 1, Value(), true},
      {R"({"allow_rounds": [1]})", 0, Value(), true},
      {R"({"stacks": 3})", 2, Value(), false},
      {R"({"stacks": 3})", 3, Value(), true},
      {R"({"stacks": 3})", 0, Value(), false},
      {R"({"stacks": 3, "is_alway": 1})", 2, Value(), false},  // stacks decides
      {R"({"is_alway": 1})", 0, Value(), true},
      {R"({"other": 1})", 1, Value(), false},
  };
  for (const Case& c : cases) {
    // Removes the previous row's instance, so that n 0 really means not held.
    a.buffs->set(kBanStatus, Value());
    if (c.n > 0) hold(a, kBanStatus, c.n, c.round);
    TableRef map = Table::make();
    map->set(kBanStatus, J(c.cond));
    a.temp->set("buff_sp_skill_ban_cond"_k, Value(map));
    if (c.bans) draws({{1, 10, 1}});
    EXPECT_EQ(pick(), c.bans ? kNormal : std::make_pair(int64(11), true)) << c.cond << " n " << c.n;
    all_draws_taken();
  }
}

// Here the condition comes from applying the status: script 186 sets it and script 187 removes it
// on clearing. hold() places an instance without setting the condition, so even round 2, which
// banned before, leaves skill 11 free at the end.
TEST_F(SkillSelection, BanConditionOfAHeldStatus) {
  host.set_status_info(kBanStatus,
                       J(R"({"apply_script": 186, "cancel_script": 187, "script_arg": {"allow_rounds": [1]}})"));
  host.status().apply_status(&a, kBanStatus, J(R"({"round": 2})"), nullptr);
  draws({{1, 10, 1}});
  EXPECT_EQ(pick(), kNormal);
  host.status().clear_status(&a, kBanStatus);
  host.status().apply_status(&a, kBanStatus, J(R"({"round": 1})"), nullptr);
  EXPECT_EQ(pick(), std::make_pair(int64(11), true));
  host.status().clear_status(&a, kBanStatus);
  hold(a, kBanStatus, 1, Value(2));  // held again, but the cancel took the condition away
  EXPECT_EQ(pick(), std::make_pair(int64(11), true));
  all_draws_taken();
}

TEST_F(SkillSelection, AggroAgainstTheCost) {
  a.stored->set("aggro"_k, Value(10));
  EXPECT_EQ(pick(), std::make_pair(int64(11), true));
  a.stored->set("aggro"_k, Value(9));
  draws({{1, 10, 1}});
  EXPECT_EQ(pick(), kNormal);
  all_draws_taken();
}

TEST_F(SkillSelection, SaveCostBelowZeroIsAffordableAtZeroAndClearsNothing) {
  a.stored->set("aggro"_k, Value(0));
  hold(a, kSaveStatus);
  TableRef map = Table::make();
  // The saving of 20 exceeds the cost of 10 and leaves -10 to pay, which 0 aggro covers.
  map->set(kSaveStatus, J(R"({"skill_list": [11], "value": 20})"));
  a.temp->set("buff_save_cost_aggro"_k, Value(map));
  EXPECT_EQ(pick(), std::make_pair(int64(11), true));
  EXPECT_FALSE(a.buffs->get(kSaveStatus).is_nil());
  EXPECT_TRUE(ops("clear_status").empty());
}

TEST_F(SkillSelection, SpecialListErrorsStoreNothing) {
  // A fixed rotation is available, yet each error is thrown instead of falling back to it. The
  // special list is checked first, so use_wj_index is still nil at the end.
  a.temp->set("use_wj_list"_k, J("[7]"));
  a.temp->set("sp_skill_list"_k, J("[]"));
  EXPECT_EQ(error_of(), "携带的sp技能列表有问题");
  a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 11}])"));
  EXPECT_EQ(error_of(), "sp技能链错误");
  a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 11, "cost_sp": 1}])"));
  a.skill_index = Value(0);
  EXPECT_EQ(error_of(), "携带的sp技能列表有问题");
  EXPECT_TRUE(a.temp->get("use_wj_index"_k).is_nil());
}

TEST_F(SkillSelection, FixedRotation) {
  // Zero aggro makes each special skill too dear, so use_wj_list decides. The stored index is the
  // next position, not yet wrapped: with one entry it becomes 2 after each pick and wraps to 1
  // when it is read.
  a.stored->set("aggro"_k, Value(0));
  a.temp->set("use_wj_list"_k, J("[5]"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pick(), std::make_pair(int64(5), false));
    EXPECT_EQ(a.temp->get("use_wj_index"_k), Value(2));
  }
  a.temp->set("use_wj_list"_k, J("[5, 6, 7]"));
  a.temp->set("use_wj_index"_k, Value());
  for (int64 want : {5, 6, 7, 5, 6}) EXPECT_EQ(pick().first, want);
  a.temp->set("use_wj_index"_k, Value(0));  // no entry there: on to the weighted choice
  draws({{1, 10, 1}});
  EXPECT_EQ(pick(), kNormal);
  EXPECT_EQ(a.temp->get("use_wj_index"_k), Value(0));
  EXPECT_EQ(last(), 100);
  all_draws_taken();
}

TEST_F(SkillSelection, WeightedChoiceAndCorrection) {
  a.stored->set("aggro"_k, Value(0));
  const char* two = R"([{"skill_id": 1, "skill_value": 10}, {"skill_id": 2, "skill_value": 90}])";
  const char* five = R"([{"skill_id": 1, "skill_value": 20}, {"skill_id": 2, "skill_value": 10},
      {"skill_id": 3, "skill_value": 30}, {"skill_id": 4, "skill_value": 40}, {"skill_id": 5, "skill_value": 100}])";
  struct Case {
    const char* list;
    Value last;
    std::vector<reference::RefRandom::Draw> draws;
    int64 want;
    double stored;
    bool corrected;
  };
  // The stored value is the skill's percentage of the total weight: 100 of 200 is stored as 50. A
  // second roll follows when the last value was low, 15 but not 16, and the new one is low too, 10
  // but not 20. For the list of five that roll covers only skills 5 and 2: 1 to 100 gives 5 and
  // 101 to 110 gives 2.
  const std::vector<Case> cases = {
      {two, Value(), {{1, 100, 10}}, 1, 10, false},
      {two, Value(), {{1, 100, 11}}, 2, 90, false},
      {two, Value(16), {{1, 100, 5}}, 1, 10, false},
      {two, Value(12), {{1, 100, 90}}, 2, 90, false},
      {two, Value(12), {{1, 100, 5}, {1, 100, 10}}, 1, 10, true},
      {two, Value(12), {{1, 100, 5}, {1, 100, 11}}, 2, 90, true},
      {two, Value(15), {{1, 100, 5}, {1, 100, 100}}, 2, 90, true},
      {five, Value(12), {{1, 200, 7}, {1, 110, 100}}, 5, 50, true},
      {five, Value(12), {{1, 200, 20}, {1, 110, 101}}, 2, 5, true},
      {five, Value(12), {{1, 200, 30}, {1, 110, 110}}, 2, 5, true},  // the entry of weight 10 (share 5)
      {five, Value(12), {{1, 200, 61}}, 4, 20, false},
  };
  for (const Case& c : cases) {
    a.temp->set("normal_skill_list"_k, J(c.list));
    a.temp->set("last_hit_skill_value"_k, c.last);
    host.traces.clear();
    draws(c.draws);
    EXPECT_EQ(pick(), std::make_pair(c.want, false)) << c.list << " " << c.draws[0].value;
    EXPECT_DOUBLE_EQ(last(), c.stored);
    // A correction writes its line even when the second roll gives the same skill again, as in the
    // row with draws 5 and 10.
    bool traced = !host.traces.empty() && host.traces.back() == "校正 fininal_skill_id:" + std::to_string(c.want);
    EXPECT_EQ(traced, c.corrected) << (host.traces.empty() ? "" : host.traces.back());
    all_draws_taken();
  }
}

TEST_F(SkillSelection, NoWeightLogsOncePerBattle) {
  a.stored->set("aggro"_k, Value(0));
  a.stored->set("owner"_k, Value("p1"));
  a.temp->set("last_hit_skill_value"_k, Value(12));
  host.battle().temp->set("combat_type"_k, Value(3));
  host.battle().temp->set("combat_id"_k, Value(77));
  // A weight of 0 and a missing weight leave no range for a weighted draw, so the pick is even, 1
  // to 2. Both picks go this way, but the flag on the battle keeps the log to one line, and the
  // last value stays 12.
  a.temp->set("normal_skill_list"_k, J(R"([{"skill_id": 1, "skill_value": 0}, {"skill_id": 2}])"));
  draws({{1, 2, 2}, {1, 2, 1}});
  EXPECT_EQ(pick(), std::make_pair(int64(2), false));
  EXPECT_EQ(pick(), std::make_pair(int64(1), false));
  all_draws_taken();
  auto logs = ops("write_log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].get("line"_k), Value("user:p1 select_script_200_error combat_type:3, combat_id:77"));
  EXPECT_EQ(host.battle().temp->get("select_script_200_error"_k), Value(1));
  EXPECT_EQ(last(), 12);
}

TEST_F(SkillSelection, NoNormalSkillIsAConfigError) {
  a.stored->set("aggro"_k, Value(0));
  // A missing list throws instead of taking the even pick above, and it leaves the battle's log
  // flag unset.
  a.temp->set("normal_skill_list"_k, Value());
  EXPECT_NE(error_of(), "");
  EXPECT_TRUE(host.battle().temp->get("select_script_200_error"_k).is_nil());
}

// ---- script 245 ----

class SoldierSkillSelection : public SkillSelection {
 protected:
  // Runs after the base constructor and replaces its lists: special skills carry a weight here
  // instead of a cost.
  SoldierSkillSelection() {
    a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 21, "skill_value": 30}, {"skill_id": 22, "skill_value": 50}])"));
    a.temp->set("normal_skill_list"_k,
                J(R"([{"skill_id": 1, "skill_value": 0}, {"skill_id": 2, "skill_value": 100}])"));
    a.stored->set("aggro"_k, Value(0));
  }
  int64 pick245() {
    Values out = run(245);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? -1 : out[0].int_or(-1);
  }
  Value counts() { return a.temp->get("soldier_last_hit_skill_value"_k); }
};

TEST_F(SoldierSkillSelection, FirstRollFromNoCounts) {
  struct Case {
    std::vector<reference::RefRandom::Draw> draws;
    int64 want;
    int64 c21, c22;
  };
  // A special skill's chance is its weight times one more than its count, and the largest chance
  // is tried first on a draw of 1 to 100. From no counts, 22 takes 1 to 50 and 21 takes 51 to 80;
  // above that comes an even draw among the normal skills. A pick sets its own count to 0 and
  // raises the other.
  const std::vector<Case> cases = {
      {{{1, 100, 1}}, 22, 1, 0},  {{{1, 100, 50}}, 22, 1, 0},           {{{1, 100, 51}}, 21, 0, 1},
      {{{1, 100, 80}}, 21, 0, 1}, {{{1, 100, 81}, {1, 2, 1}}, 1, 1, 1},  // uniform: weight 0 still picked
  };
  for (const Case& c : cases) {
    a.temp->set("soldier_last_hit_skill_value"_k, Value());
    draws(c.draws);
    EXPECT_EQ(pick245(), c.want) << c.draws[0].value;
    EXPECT_EQ(counts().get(21).num_or(-1), c.c21);
    EXPECT_EQ(counts().get(22).num_or(-1), c.c22);
    all_draws_taken();
  }
}

TEST_F(SoldierSkillSelection, ChancesGrowAfterEachPass) {
  // The first draw of 100 misses both, so each count becomes 1. Then 22 weighs 2 x 50 = 100, is
  // tried before 21 with 2 x 30 = 60, and covers the whole range.
  draws({{1, 100, 100}, {1, 2, 2}, {1, 100, 100}});
  EXPECT_EQ(pick245(), 2);
  EXPECT_EQ(pick245(), 22);  // 22 weighs 100: every draw
  EXPECT_EQ(counts().get(21).num_or(-1), 2);
  EXPECT_EQ(counts().get(22).num_or(-1), 0);
  all_draws_taken();
}

TEST_F(SoldierSkillSelection, SkillListedTwiceIsRaisedTwice) {
  // 21 weighs 1×30 then 2×30: the order is 21 (60), 22 (50), 21 (30).
  a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 21, "skill_value": 30}, {"skill_id": 22, "skill_value": 50},
      {"skill_id": 21, "skill_value": 30}])"));
  // 61 is just past the 60 of the raised entry, so it falls to 22, which covers 61 to 110. Both
  // entries of 21 raise the one shared count, hence 2.
  draws({{1, 100, 61}});
  EXPECT_EQ(pick245(), 22);
  EXPECT_EQ(counts().get(21).num_or(-1), 2);
  EXPECT_EQ(counts().get(22).num_or(-1), 0);
  all_draws_taken();
}

// Settings that steer script 200 are all present at once. The only draw is the one from 1 to 100,
// so no chaos roll is made, and 10 falls to 22.
TEST_F(SoldierSkillSelection, IgnoresAggroBansAndManualChoice) {
  a.temp->set("buff_chaos"_k, J(R"({"percent": 100})"));
  a.temp->set("buff_sp_skill_ban"_k, J("{}"));
  a.stored->set("owner"_k, Value("p1"));
  a.temp->set("user_select_skill"_k, Value(30));
  a.temp->set("use_wj_list"_k, J("[7]"));
  draws({{1, 100, 10}});
  EXPECT_EQ(pick245(), 22);
  all_draws_taken();
}

TEST_F(SoldierSkillSelection, EmptySpecialListPicksANormalSkill) {
  a.temp->set("sp_skill_list"_k, Value());
  // The roll from 1 to 100 is made even with no special skill to win, and the counts table is
  // still stored.
  draws({{1, 100, 1}, {1, 2, 2}});
  EXPECT_EQ(pick245(), 2);
  EXPECT_TRUE(counts().is_table());
  all_draws_taken();
}

TEST_F(SoldierSkillSelection, TestServerTraces) {
  host.context().LAB_TEST = true;
  a.stored->set("name"_k, Value("阿"));
  draws({{1, 100, 1}, {1, 100, 100}, {1, 2, 1}});
  a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 21, "skill_value": 30}])"));
  host.traces.clear();
  EXPECT_EQ(pick245(), 21);
  EXPECT_EQ(pick245(), 1);
  // Each pick writes an order line and then a count line, and the last line has its own wording
  // because the second pick fell back to a normal skill. rfind with position 0 matches only at the
  // start of the string.
  ASSERT_EQ(host.traces.size(), 4u);
  EXPECT_EQ(host.traces[0].rfind(G + "1 阿 选择技能的顺序:", 0), 0u) << host.traces[0];
  EXPECT_EQ(host.traces[1].rfind(G + "1 阿 选择技能未触发次数:", 0), 0u) << host.traces[1];
  EXPECT_EQ(host.traces[3].rfind(G + "1 阿 本轮普攻 技能未触发次数:", 0), 0u) << host.traces[3];
  EXPECT_EQ(host.traces[3].substr(host.traces[3].size() - W.size() - 2), " \n" + W);
  all_draws_taken();
}

}  // namespace
