// Skill rotation, weighted normal skills, entry order and the two skill-combo hooks.
#include "host/constants.h"
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

// The table check comes first so that a nil result fails here instead of passing as an empty list.
bool is_empty_list(const Value& v) { return v.is_table() && is_empty_table(v); }

// Sets up the acting member a facing t, both in the battle cob, and wraps the hooks so that a test
// passes only the arguments it varies. The references are initialised in declaration order, so
// both members are added before the battle is fetched and before face uses them.
class SkillChoice : public test_support::RulesTest {
 protected:
  SkillChoice() : a(host.add_member("A")), t(host.add_member("T")), cob(host.battle()) { host.face(a, t); }
  Value auto_skill() { return call("GET_MEMBER_AUTO_SKILL_ID", {Value(&a), Value(&cob)}).at(0); }
  Value normal(Value n) { return call("GET_COMBAT_MEMBER_NORMAL_SKILL", {Value(&a), n}).at(0); }
  // The numbers 10 and 5 and the two empty tables only fill the positions between opt and data.
  // The return value is dropped, so tests read the outcome from data and from a.temp.
  void last_wj(const Value& opt, const Value& data) {
    call("CALC_LAST_WJ_COND_EFFECT",
         {Value(&a), Value(&t), opt, Value(10), Value(5), Value(Table::make()), Value(Table::make()), data});
  }
  // The outcome is visible in data, in a.temp and in the recorded host calls, not in a return
  // value.
  void fusion(const Value& opt, const Value& data) {
    call("CALC_ELEMENT_FUSION_SKILL", {Value(&a), Value(&t), opt, data});
  }
  reference::RefMember& a;
  reference::RefMember& t;
  reference::RefBattle& cob;
};

// ---- rotation ----

struct RotationCase {
  // Printed when a case fails, because all cases share one test body.
  const char* name;
  Value index;  // nil: no skill_index
  // True stores the flag; false leaves the key nil rather than storing false.
  bool no_circle;
  Value expect;
};

// An index past the end wraps as (index - 1) mod 3 + 1. For 6 that is 5 mod 3 + 1 = 3, where a
// plain 6 mod 3 would give 0 and find no entry. The 3000000000 case also does not fit a signed
// 32-bit integer, and as a multiple of 3 it lands on the third entry.
TEST_F(SkillChoice, RotationWrapsAroundTheList) {
  const RotationCase cases[] = {
      {"missing index reads as 1", Value(), false, Value(101)},
      {"1", Value(1), false, Value(101)},
      {"3", Value(3), false, Value(103)},
      {"4 wraps to 1", Value(4), false, Value(101)},
      {"5 wraps to 2", Value(5), false, Value(102)},
      {"6 wraps to 3, not 0", Value(6), false, Value(103)},
      {"7 wraps to 1", Value(7), false, Value(101)},
      {"far past the end", Value(int64(3000000000)), false, Value(103)},
      {"within the list with no circle", Value(3), true, Value(103)},
      {"past the end with no circle", Value(4), true, Value()},
      {"0 finds no entry", Value(0), false, Value()},
      {"below 0 finds no entry", Value(-2), false, Value()},
      {"a whole real", Value(2.0), false, Value(102)},
      {"a fraction finds no entry", Value(2.5), false, Value()},
      {"a text finds no entry", Value("2"), false, Value()},
  };
  a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 101, "cost_sp": 2}, {"skill_id": 102}, {"skill_id": 103}])"));
  for (const auto& c : cases) {
    a.skill_index = c.index;
    // Writing nil clears the flag that an earlier case set, so the cases after the no-circle ones
    // run with wrapping allowed again.
    a.temp->set("no_use_sp_circle"_k, c.no_circle ? Value(true) : Value());
    EXPECT_EQ(auto_skill(), c.expect) << c.name;
  }
  // Rotation is fixed by the index alone, so no case may take a random number.
  EXPECT_TRUE(host.random().taken.empty());
}

// Handling type 1 gives nil for the indexes inside the list and also for 3, which would otherwise
// wrap.
TEST_F(SkillChoice, ManualBattleGivesNoSkillAtAnyIndex) {
  a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 101}, {"skill_id": 102}])"));
  cob.temp->set("combat_handle_type"_k, Value(1));
  for (int64 i : {1, 2, 3}) {
    a.skill_index = Value(i);
    EXPECT_EQ(auto_skill(), Value()) << i;
  }
  // any other handling type is automatic
  cob.temp->set("combat_handle_type"_k, Value(2));
  // The index is the one left by the loop's last pass, so changing the loop's values changes this
  // expectation too.
  EXPECT_EQ(auto_skill(), Value(101));  // index 3 wraps to 1
  // without a battle argument the member's own battle is read
  cob.temp->set("combat_handle_type"_k, Value(1));
  EXPECT_EQ(call("GET_MEMBER_AUTO_SKILL_ID", {Value(&a)}).at(0), Value());
}

// A missing list, an empty one and an unusable entry all give nil rather than an error.
TEST_F(SkillChoice, RotationWithoutUsableEntryGivesNothing) {
  a.skill_index = Value(1);
  EXPECT_EQ(auto_skill(), Value());  // no list
  a.temp->set("sp_skill_list"_k, Value(Table::make()));
  EXPECT_EQ(auto_skill(), Value());  // empty list
  // Only the first entry is usable; indexes 2 and 3 each reach a different kind of bad entry
  // without skipping ahead to a good one.
  a.temp->set("sp_skill_list"_k, J(R"([{"skill_id": 101}, {"cost_sp": 3}, 7])"));
  a.skill_index = Value(2);
  EXPECT_EQ(auto_skill(), Value());  // the entry has no id
  a.skill_index = Value(3);
  EXPECT_EQ(auto_skill(), Value());  // the entry is no record
}

// ---- weighted normal skills ----

TEST_F(SkillChoice, NormalPicksAreIndependentAndInDrawOrder) {
  a.temp->set("normal_skill_list"_k,
              J(R"([{"skill_id": 201, "skill_value": 70}, {"skill_id": 202, "skill_value": 30}])"));
  // 70 reaches the first running sum; 71 only the second (70 + 30)
  draws({{1, 100, 70}, {1, 100, 71}, {1, 100, 1}});
  // Each scripted draw names its range and the number it returns, and the range runs from 1 to the
  // weight total. The pick is the first entry whose running sum (70, then 100) reaches the number,
  // so 70, 71 and 1 give 201, 202 and 201.
  EXPECT_EQ(to_json(normal(Value(3))), "[201,202,201]");
  all_draws_taken();
  // The top of the range belongs to the last entry. Getting 202 twice shows that a picked entry
  // stays available for the next pick.
  draws({{1, 100, 100}, {1, 100, 100}});
  EXPECT_EQ(to_json(normal(Value(2))), "[202,202]");
  all_draws_taken();
}

// A nil count makes one draw, and 90 is above 70, so it gives 202.
TEST_F(SkillChoice, NormalPickCountDefaultsToOne) {
  a.temp->set("normal_skill_list"_k,
              J(R"([{"skill_id": 201, "skill_value": 70}, {"skill_id": 202, "skill_value": 30}])"));
  draws({{1, 100, 90}});
  EXPECT_EQ(to_json(normal(Value())), "[202]");
  all_draws_taken();
  draws({});
  // A count of 0 gives an empty list, not nil, and the empty script allows no draw.
  EXPECT_TRUE(is_empty_list(normal(Value(0))));
  all_draws_taken();
}

// The running sums are 0, 5 and 5. Draws start at 1, so the first entry's 0 is out of reach, and
// the last entry adds nothing beyond the 5 that 302 already reaches. The two draws test both ends
// of the range.
TEST_F(SkillChoice, ZeroWeightsAreNeverPicked) {
  a.temp->set(
      "normal_skill_list"_k,
      J(R"([{"skill_id": 301, "skill_value": 0}, {"skill_id": 302, "skill_value": 5}, {"skill_id": 303, "skill_value": 0}])"));
  draws({{1, 5, 1}, {1, 5, 5}});
  EXPECT_EQ(to_json(normal(Value(2))), "[302,302]");
  all_draws_taken();
}

// A missing list, weights that add up to 0 and an empty list all leave nothing to draw from. The
// answer is an empty list whatever count was asked for.
TEST_F(SkillChoice, NoWeightGivesAnEmptyListWithoutDrawing) {
  draws({});
  EXPECT_TRUE(is_empty_list(normal(Value(3))));  // no list
  a.temp->set("normal_skill_list"_k,
              J(R"([{"skill_id": 201, "skill_value": 0}, {"skill_id": 202, "skill_value": 0}])"));
  EXPECT_TRUE(is_empty_list(normal(Value(3))));
  a.temp->set("normal_skill_list"_k, Value(Table::make()));
  EXPECT_TRUE(is_empty_list(normal(Value(3))));
  all_draws_taken();
}

// The first entry is valid in every list, so a refusal shows that the later entries are checked
// before a pick. In the last list the first weight is the largest int64, and adding 1 to it would
// overflow the total.
TEST_F(SkillChoice, BadWeightsAreRefusedBeforeAnyDraw) {
  for (const char* list :
       {R"([{"skill_id": 201, "skill_value": 5}, {"skill_id": 202}])",
        R"([{"skill_id": 201, "skill_value": 5}, {"skill_id": 202, "skill_value": -1}])",
        R"([{"skill_id": 201, "skill_value": 5}, {"skill_id": 202, "skill_value": "x"}])",
        R"([{"skill_id": 201, "skill_value": 5}, 202])",
        R"([{"skill_id": 201, "skill_value": 9223372036854775807}, {"skill_id": 202, "skill_value": 1}])"}) {
    a.temp->set("normal_skill_list"_k, J(list));
    EXPECT_THROW(normal(Value(1)), ConfigError) << list;
  }
  EXPECT_TRUE(host.random().taken.empty());
}

// ---- entry order ----

TEST_F(SkillChoice, EntryOrderCountsTheDeadOfTheMembersSide) {
  // The value of at is also the key under which the member's own side is found in dead_list.
  a.stored->set("at"_k, Value(1));
  auto pos = [&] { return call("GET_COMBAT_MEMBER_POS", {Value(&a), Value(&cob)}).at(0); };
  EXPECT_EQ(pos(), Value(1));  // no dead list at all
  auto dead = Table::make();
  dead->set(2, J(R"([{"class_id": 1}, {"class_id": 2}, {"class_id": 3}])"));
  // The table is shared, not copied: the later dead->set calls are seen through cob.dead_list.
  cob.dead_list = Value(dead);
  EXPECT_EQ(pos(), Value(1));  // only the other side has dead
  dead->set(1, J(R"([{"class_id": 4}, {"class_id": 5}])"));
  // The position is the number of dead on the own side plus one, so two dead give 3.
  EXPECT_EQ(pos(), Value(3));
  EXPECT_EQ(call("GET_COMBAT_MEMBER_POS", {Value(&a)}).at(0), Value(3));  // the member's own battle
  // An empty list counts as no dead, even with three still listed for the other side.
  dead->set(1, Value(Table::make()));
  EXPECT_EQ(pos(), Value(1));
}

// ---- reward after given normal skills ----

TEST_F(SkillChoice, FirstEntryHoldingTheLastNormalSkillMatches) {
  a.temp->set("last_wj_skill_id"_k, Value(8));
  // Entries 2 and 3 both list skill 8. Only the first match counts, so the sum is 5 + 20 = 25 and
  // not 55.
  auto opt = J(R"([{"wj_list": [7], "damage_up": 10},
                   {"wj_list": [8, 9], "damage_up": 20, "calc_extra_damage": {"field": "atk", "b": 5}},
                   {"wj_list": [8], "damage_up": 30}])");
  auto data = J(R"({"skill_damage_up": 5})");
  last_wj(opt, data);
  EXPECT_EQ(data.get("skill_damage_up"_k), Value(25));
  // The reward is kept as a shallow copy. Changing a top-level key of it leaves opt alone, but
  // writing inside its calc_extra_damage would change the configuration as well.
  Value kept = a.temp->get("last_wj_cond_effect_success"_k);
  EXPECT_EQ(to_json(kept), to_json(opt.get(2)));
  EXPECT_FALSE(kept.same(opt.get(2)));                                                       // a copy ...
  EXPECT_TRUE(kept.get("calc_extra_damage"_k).same(opt.get(2).get("calc_extra_damage"_k)));  // ... of one level
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(SkillChoice, NoMatchKeepsTheEarlierReward) {
  auto opt = J(R"([{"wj_list": [7], "damage_up": 10}, {"wj_list": [8], "damage_up": 20}])");
  auto data = J(R"({})");
  a.temp->set("last_wj_skill_id"_k, Value(8));
  last_wj(opt, data);
  EXPECT_EQ(data.get("skill_damage_up"_k), Value(20));  // missing counts as 0
  // Skill 6 is in no entry. A miss leaves both the damage-up and the reward stored for skill 8 as
  // they were.
  a.temp->set("last_wj_skill_id"_k, Value(6));
  auto data2 = J(R"({"skill_damage_up": 3})");
  last_wj(opt, data2);
  EXPECT_EQ(data2.get("skill_damage_up"_k), Value(3));
  EXPECT_EQ(to_json(a.temp->get("last_wj_cond_effect_success"_k)), R"({"wj_list":[8],"damage_up":20})");
  // a later match replaces it
  a.temp->set("last_wj_skill_id"_k, Value(7));
  last_wj(opt, data2);
  // Adds to the 3 that data2 already held: 3 + 10 = 13.
  EXPECT_EQ(data2.get("skill_damage_up"_k), Value(13));
  EXPECT_EQ(to_json(a.temp->get("last_wj_cond_effect_success"_k)), R"({"wj_list":[7],"damage_up":10})");
}

// With last_wj_skill_id unset, the entry for skill 8 cannot match, so no bonus is added and no
// reward is stored.
TEST_F(SkillChoice, NoLastNormalSkillDoesNothing) {
  auto opt = J(R"([{"wj_list": [8], "damage_up": 20}])");
  auto data = J(R"({"skill_damage_up": 1})");
  last_wj(opt, data);
  EXPECT_EQ(data.get("skill_damage_up"_k), Value(1));
  EXPECT_EQ(a.temp->get("last_wj_cond_effect_success"_k), Value());
}

TEST_F(SkillChoice, MatchWithoutDamageUpOnlyStoresTheCopy) {
  a.temp->set("last_wj_skill_id"_k, Value(8));
  auto data = J(R"({})");
  last_wj(J(R"([{"wj_list": [8], "calc_extra_damage": {"field": "atk", "a": 10}}])"), data);
  // Without a damage_up the key stays nil; it is not created with 0.
  EXPECT_EQ(data.get("skill_damage_up"_k), Value());
  EXPECT_EQ(a.temp->get("last_wj_cond_effect_success"_k).get("calc_extra_damage"_k).get("a"_k), Value(10));
}

// Each refusal has to come before the reward is stored, which the last check confirms for all five
// calls together.
TEST_F(SkillChoice, BadRewardConfigurationChangesNothing) {
  a.temp->set("last_wj_skill_id"_k, Value(8));
  EXPECT_THROW(last_wj(J(R"([{"wj_list": [8], "damage_up": "x"}])"), J("{}")), ConfigError);
  EXPECT_THROW(last_wj(J(R"([{"wj_list": [8], "damage_up": 5}])"), Value()), ConfigError);  // no context
  EXPECT_THROW(last_wj(J(R"([{"wj_list": [8], "damage_up": 5}])"), J(R"({"skill_damage_up": "x"})")), ConfigError);
  // A bad entry ahead of the matching one is refused, not skipped.
  EXPECT_THROW(last_wj(J(R"([3, {"wj_list": [8]}])"), J("{}")), ConfigError);
  EXPECT_THROW(last_wj(Value(5), J("{}")), ConfigError);
  EXPECT_EQ(a.temp->get("last_wj_cond_effect_success"_k), Value());
}

// ---- element fusion ----

TEST_F(SkillChoice, FusionFiresOnceTheUsedTypesCoverAnEntry) {
  // All three are held so that a wrong clear would show: 53 belongs to an entry that must not
  // fire.
  hold(a, 51);
  hold(a, 52);
  hold(a, 53);
  a.temp->set("use_element_skill_type_list"_k, J(R"(["fire", "fire", "water"])"));
  // The used types are compared by count. Two fire and one water miss the second water of entry 1
  // but cover the two fire of entry 2. Entry 3 would be covered too, but the search stops at the
  // first hit.
  auto opt = J(R"([{"ele_types": ["fire", "water", "water"], "use_skill": 900, "clear_buffs": [53]},
                   {"ele_types": ["fire", "fire"], "use_skill": 901, "clear_buffs": [52, 51]},
                   {"ele_types": ["fire"], "use_skill": 902}])");
  auto data = J(R"({"multi_use_skill": [555, 556]})");
  fusion(opt, data);
  // Firing drops the whole list, including the water that the entry did not need.
  EXPECT_EQ(a.temp->get("use_element_skill_type_list"_k), Value());
  // The follow-up replaces the skills queued before; it is not appended to them.
  EXPECT_EQ(to_json(data.get("multi_use_skill"_k)), "[901]");
  auto cleared = ops("clear_status");
  ASSERT_EQ(cleared.size(), 2u);
  // Statuses are cleared in the order of clear_buffs, not by id.
  EXPECT_EQ(cleared[0].get("status"_k), Value(52));
  EXPECT_EQ(cleared[1].get("status"_k), Value(51));
  EXPECT_EQ(cleared[0].get("member"_k), Value("A"));
  EXPECT_EQ(stacks(a, 53), 1);
  // nothing more until the host places new types
  host.host_calls.clear();
  auto data2 = J(R"({})");
  fusion(opt, data2);
  EXPECT_EQ(to_json(data2), "{}");
  EXPECT_TRUE(host.host_calls.empty());
}

// Types may be numbers as well as texts. The used list [1, 2] lacks the second 1, so it is kept
// for later calls.
TEST_F(SkillChoice, UncoveredTypesKeepAddingUp) {
  auto opt = J(R"([{"ele_types": [1, 1, 2], "use_skill": 900}])");
  a.temp->set("use_element_skill_type_list"_k, J("[1, 2]"));
  auto data = J(R"({})");
  fusion(opt, data);
  EXPECT_EQ(to_json(a.temp->get("use_element_skill_type_list"_k)), "[1,2]");
  EXPECT_EQ(data.get("multi_use_skill"_k), Value());
  // the host adds one more use; order does not matter
  a.temp->get("use_element_skill_type_list"_k).table().push(Value(1));
  // The push changed the stored list in place to [1, 2, 1], which now covers [1, 1, 2].
  fusion(opt, data);
  EXPECT_EQ(a.temp->get("use_element_skill_type_list"_k), Value());
  EXPECT_EQ(to_json(data.get("multi_use_skill"_k)), "[900]");
}

// An entry that needs no types is covered by any list, so the test for used types has to come
// first.
TEST_F(SkillChoice, EmptyEntryAlwaysMatchesButNotWithoutUsedTypes) {
  auto opt = J(R"([{"ele_types": []}])");
  auto data = J(R"({"multi_use_skill": [555]})");
  fusion(opt, data);  // no used types: nothing
  a.temp->set("use_element_skill_type_list"_k, Value(Table::make()));
  fusion(opt, data);  // empty used types: nothing
  // An empty list is left in place, unlike the list of a fired entry, which is removed.
  EXPECT_TRUE(a.temp->get("use_element_skill_type_list"_k).is_table());
  a.temp->set("use_element_skill_type_list"_k, J(R"(["wind"])"));
  fusion(opt, data);  // fires: no follow-up, nothing cleared
  EXPECT_EQ(a.temp->get("use_element_skill_type_list"_k), Value());
  // Without use_skill the queue from before survives.
  EXPECT_EQ(to_json(data.get("multi_use_skill"_k)), "[555]");
  EXPECT_TRUE(ops("clear_status").empty());
}

// The whole entry is checked before anything is written. In the third case 51 is a valid id ahead
// of the bad one, so clearing while reading would change things before the refusal.
TEST_F(SkillChoice, BadFusionConfigurationChangesNothing) {
  a.temp->set("use_element_skill_type_list"_k, J(R"(["fire"])"));
  const char* bad[] = {
      R"([{"use_skill": 900}])",                                 // no ele_types
      R"([{"ele_types": "fire"}])",                              // not a list
      R"([{"ele_types": ["fire"], "clear_buffs": [51, "x"]}])",  // a status id that is no number
      R"([{"ele_types": ["fire"], "clear_buffs": 51}])",         // not a list
      R"([7])",                                                  // not a record
  };
  for (const char* opt : bad) {
    auto data = J(R"({})");
    EXPECT_THROW(fusion(J(opt), data), ConfigError) << opt;
    EXPECT_EQ(to_json(data), "{}") << opt;
  }
  EXPECT_THROW(fusion(J(R"([{"ele_types": ["fire"], "use_skill": 900}])"), Value()), ConfigError);  // no context
  // The used types survive every refusal, so they can still fire under a valid configuration.
  EXPECT_EQ(to_json(a.temp->get("use_element_skill_type_list"_k)), R"(["fire"])");
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(SkillChoice, NoMemberIsRefused) {
  for (const char* fn : {"GET_MEMBER_AUTO_SKILL_ID", "GET_COMBAT_MEMBER_NORMAL_SKILL", "GET_COMBAT_MEMBER_POS",
                         "CALC_LAST_WJ_COND_EFFECT", "CALC_ELEMENT_FUSION_SKILL"})
    EXPECT_THROW(call(fn, {}), ConfigError) << fn;
}

}  // namespace
