// Skill-effect hooks: swapping, attribute-rise, follow-up, all-aggro and damage-share statuses,
// conditional rolls, consumed and stolen statuses.
#include "host/constants.h"
#include "support/fixture.h"
#include "support/scripted_draws.h"

using namespace host;
using test_support::J;

namespace {

// Both members start at 1000 of 1000 HP, so 300 HP reads as 30%. The empty draw script is the
// default: a test that expects rolls has to script them itself, and the others thereby state that
// nothing is rolled.
class SkillEffectHooks : public test_support::RulesTest {
 protected:
  SkillEffectHooks() : a(host.add_member("A")), t(host.add_member("T")) {
    for (auto* m : {&a, &t}) {
      m->stored->set("hp"_k, Value(1000));
      m->stored->set("max_hp"_k, Value(1000));
    }
    host.face(a, t);
    draws({});
  }
  // Runs after each test body, derived fixtures included, so a scripted draw left over fails the
  // test even if the body does not check.
  ~SkillEffectHooks() override { all_draws_taken(); }
  // Every host call so far, as one list.
  Value calls() {
    // Collecting the calls in one list lets a test compare their order as well as their content.
    auto l = Table::make();
    for (const auto& c : host.host_calls) l->push(c);
    return Value(l);
  }
  // Reads the status instance held under the id. Tests need it for a status's value, which does
  // not appear in the recorded apply_status call.
  Value buff(reference::RefMember& m, int64 id) { return m.buffs->get(id); }
  reference::RefMember& a;
  reference::RefMember& t;
};

// ------------------------------------------------------------------ EXCHANGE_ALL_STATUS

TEST_F(SkillEffectHooks, ExchangeWithItselfDoesNothing) {
  // The status gives the hook something it could move, so the empty call list shows that the same
  // member on both sides ends the work.
  hold(a, 701, 2, Value(3));
  call("EXCHANGE_ALL_STATUS", {Value(&a), Value(&a), J(R"({"cnt": 5})")});
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_EQ(stacks(a, 701), 2);
}

// Effect types 1 and 2 both move. A cnt of 5 is an upper limit, so two statuses are enough, and
// the caster having none to give back does not stop the exchange.
TEST_F(SkillEffectHooks, ExchangeWhenOnlyTheTargetHasRemovableStatuses) {
  host.set_status_info(701, J(R"({"effect_type": 1})"));
  host.set_status_info(702, J(R"({"effect_type": 2})"));
  hold(t, 701, 1, Value(2));
  hold(t, 702, 2, Value(4));
  call("EXCHANGE_ALL_STATUS", {Value(&a), Value(&t), J(R"({"cnt": 5})")});
  // All removals come before the first application. Rounds and stacks move along unchanged, but
  // the source becomes the caster.
  EXPECT_VALUE(calls(), R"([
    {"op": "clear_status", "member": "T", "status": 701},
    {"op": "clear_status", "member": "T", "status": 702},
    {"op": "apply_status", "member": "A", "status": 701, "source": "A", "round": 2, "stacks": 1},
    {"op": "apply_status", "member": "A", "status": 702, "source": "A", "round": 4, "stacks": 2}])");
  EXPECT_EQ(stacks(t, 701) + stacks(t, 702), 0);
  EXPECT_EQ(stacks(a, 702), 2);
}

// Each side gives at most one status here. Both selections are made before any change; otherwise a
// status just handed over could be picked to go straight back.
TEST_F(SkillEffectHooks, ExchangeTakesBothSidesBeforeRemovingAndCreditsTheCaster) {
  hold(a, 801, 3, Value(1));
  hold(a, 802, 1, Value(1));
  hold(t, 701, 1, Value(2));
  host.set_status_info(701, J(R"({"effect_type": 2})"));
  host.set_status_info(801, J(R"({"effect_type": 1})"));
  // Marked as not removable, so it stays with A.
  host.set_status_info(802, J(R"({"effect_type": 1, "removable": false})"));
  call("EXCHANGE_ALL_STATUS", {Value(&a), Value(&t), J(R"({"cnt": 1})")});
  // A is the source even of the status that A gives to T, since the caster is credited for both
  // directions.
  EXPECT_VALUE(calls(), R"([
    {"op": "clear_status", "member": "A", "status": 801},
    {"op": "clear_status", "member": "T", "status": 701},
    {"op": "apply_status", "member": "A", "status": 701, "source": "A", "round": 2, "stacks": 1},
    {"op": "apply_status", "member": "T", "status": 801, "source": "A", "round": 1, "stacks": 3}])");
  EXPECT_EQ(stacks(a, 802), 1);
  EXPECT_EQ(stacks(t, 801), 3);
}

// A missing cnt is an error, not a limit of zero or none, and it is found before a status moves.
TEST_F(SkillEffectHooks, ExchangeWithoutCntIsRefused) {
  hold(a, 801);
  EXPECT_THROW(call("EXCHANGE_ALL_STATUS", {Value(&a), Value(&t), J(R"({})")}), ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

// ------------------------------------------------------------------ CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF

class AttribDif : public SkillEffectHooks {
 protected:
  // Links the target to a class template and sets two attributes below it. The rise is the
  // target's value minus the template's: 80 - 100 = -20 for attack and 45 - 50 = -5 for defense.
  AttribDif() {
    host.set_class(Value(9), J(R"({"attack": 100, "defense": 50, "speed": 30})"));
    t.stored->set("class_id"_k, Value(9));
    t.attrib->set("attack"_k, Value(80));   // 20 below
    t.attrib->set("defense"_k, Value(45));  // 5 below
  }
  // Built anew for each test, so a test may change an entry without affecting the others.
  Value entries = J(R"([{"field": "attack", "id": 41, "round": 2}, {"field": "defense", "id": 42, "round": 3}])");
};

// The rises are compared with their sign: -5 is larger than -20, so the defense entry's status 42
// is applied although both attributes lie below the template. An entry without percent lands
// without a roll.
TEST_F(AttribDif, TheLargestRiseWinsEvenBelowTheTemplate) {
  auto resist_list = Table::make();
  call("CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF",
       {Value(&a), Value(&t), entries, Value(0), Value(0), Value(resist_list), Value(Table::make())});
  EXPECT_VALUE(calls(), R"([{"op": "apply_status", "member": "T", "status": 42, "source": "A", "round": 3}])");
  EXPECT_TRUE(resist_list->empty());
}

TEST_F(AttribDif, EqualRisesKeepTheFirstEntryAndMissingFieldsCountZero) {
  // luck: neither the target nor the template answers it, so its rise is 0; speed 30 - 30 = 0 too
  t.attrib->set("speed"_k, Value(30));
  // The rises are 0, 0 and -20. The tie goes to the earlier entry, so 43 is applied and 44 is not.
  auto list = J(R"([{"field": "luck", "id": 43}, {"field": "speed", "id": 44}, {"field": "attack", "id": 41}])");
  call("CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF",
       {Value(&a), Value(&t), list, Value(0), Value(0), Value(Table::make()), Value(Table::make())});
  EXPECT_EQ(ops("apply_status").size(), 1u);
  EXPECT_EQ(stacks(t, 43), 1);
}

TEST_F(AttribDif, TheChosenEntryRollsItsPercent) {
  // The percent goes on the second entry because defense has the largest rise; only the chosen
  // entry is rolled.
  entries.get(2).table().set("percent"_k, Value(60));
  // Starts at 2 to show that a resisted roll adds to the count already there.
  auto resist_list = J("[2]");
  // effect 0, resist 20: lands at r <= 40, resisted at r <= 60
  draws({{1, 100, 50}});
  call("CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF",
       {Value(&a), Value(&t), entries, Value(0), Value(20), resist_list, Value(Table::make())});
  // The landing limit is 60 - 20 = 40. A roll of 50 is above it but within the original 60, so it
  // counts as resisted: 2 becomes 3.
  EXPECT_EQ(resist_list.get(1), Value(3));
  EXPECT_TRUE(ops("apply_status").empty());
  all_draws_taken();
  draws({{1, 100, 40}});
  call("CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF",
       {Value(&a), Value(&t), entries, Value(0), Value(20), resist_list, Value(Table::make())});
  // A roll of exactly 40 still lands, so the resist count stays at 3 and the status is applied.
  EXPECT_EQ(resist_list.get(1), Value(3));
  EXPECT_EQ(stacks(t, 42), 1);
}

// This fixture defines a template for class 9 only. The lookup for class 10 is therefore reached,
// and refused, only once there is an entry to compare.
TEST_F(AttribDif, AnEmptyListNeedsNoTemplateButAnEntryDoes) {
  t.stored->set("class_id"_k, Value(10));
  call("CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF",
       {Value(&a), Value(&t), J("[]"), Value(0), Value(0), Value(Table::make()), Value(Table::make())});
  EXPECT_THROW(call("CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF",
                    {Value(&a), Value(&t), entries, Value(0), Value(0), Value(Table::make()), Value(Table::make())}),
               ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

// ------------------------------------------------------------------ CALC_CONTINUE_SKILL_EFFECT

TEST_F(SkillEffectHooks, SpillCureQueuesOnceAndSpendsTheMark) {
  // The condition names no value. A stored cure_per_v of 1 is then enough, while the next test
  // shows that 0.5 is not.
  a.temp->set("buff_once_damage_spill_cure"_k, J(R"({"cure_per_v": 1, "per": 30})"));
  auto info = J(R"({"cond": {"field": "once_damage_spill_cure"}, "skill_id": 3001})");
  auto data = J(R"({"multi_use_skill": [9]})");
  call("CALC_CONTINUE_SKILL_EFFECT", {Value(&a), Value(&t), info, Value(), data});
  // The queued skill takes the place of the earlier 9.
  EXPECT_VALUE(data, R"({"multi_use_skill": [3001]})");
  // Only cure_per_v is spent. The rest of the record stays, and the second call finds nothing left
  // to fire on.
  EXPECT_VALUE(a.temp->get("buff_once_damage_spill_cure"_k), R"({"per": 30})");
  auto again = J("{}");
  call("CALC_CONTINUE_SKILL_EFFECT", {Value(&a), Value(&t), info, Value(), again});
  EXPECT_VALUE(again, "{}");
}

TEST_F(SkillEffectHooks, SpillCureBelowItsValueAndOtherFieldsDoNotHold) {
  a.temp->set("buff_once_damage_spill_cure"_k, J(R"({"cure_per_v": 0.5})"));
  auto data = J("{}");
  call("CALC_CONTINUE_SKILL_EFFECT",
       {Value(&a), Value(&t), J(R"({"cond": {"field": "once_damage_spill_cure"}, "skill_id": 3001})"), Value(), data});
  EXPECT_VALUE(data, "{}");
  // a field other than the spill cure never holds, and the HP test beside it is not looked at
  call("CALC_CONTINUE_SKILL_EFFECT",
       {Value(&a), Value(&t), J(R"({"cond": {"field": "x", "tar_hp_per_more_than": 0}, "skill_id": 3001})"), Value(),
        data});
  // The target is at full HP, so the HP test alone would have held with its limit of 0.
  EXPECT_VALUE(data, "{}");
  // A condition that fails does not spend the mark, so it is still there for the next call.
  EXPECT_VALUE(a.temp->get("buff_once_damage_spill_cure"_k), R"({"cure_per_v": 0.5})");
  // With an explicit value of 0.5 the stored 0.5 is enough: reaching the limit counts.
  call("CALC_CONTINUE_SKILL_EFFECT",
       {Value(&a), Value(&t), J(R"({"cond": {"field": "once_damage_spill_cure", "value": 0.5}, "skill_id": 3001})"),
        Value(), data});
  EXPECT_VALUE(data, R"({"multi_use_skill": [3001]})");
}

TEST_F(SkillEffectHooks, TargetHpAtExactlyTheValueQueuesTheNormalAttack) {
  a.normal_attack_skill = Value(1001);
  // With normal_skill set, the queued id comes from the member's normal_attack_skill and not from
  // a skill_id in the record.
  auto info = J(R"({"cond": {"tar_hp_per_more_than": 50}, "normal_skill": 1})");
  t.stored->set("hp"_k, Value(500));
  auto data = J("{}");
  call("CALC_CONTINUE_SKILL_EFFECT", {Value(&a), Value(&t), info, Value(), data});
  EXPECT_VALUE(data, R"({"multi_use_skill": [1001]})");
  // 499 of 1000 is 49.9%, which must not be rounded up to the limit of 50.
  t.stored->set("hp"_k, Value(499));
  auto below = J("{}");
  call("CALC_CONTINUE_SKILL_EFFECT", {Value(&a), Value(&t), info, Value(), below});
  EXPECT_VALUE(below, "{}");
  // without a normal attack the context is left alone
  a.normal_attack_skill = Value();
  // At 80% the condition holds again, so the unchanged context is due to the missing normal attack
  // alone.
  t.stored->set("hp"_k, Value(800));
  call("CALC_CONTINUE_SKILL_EFFECT", {Value(&a), Value(&t), info, Value(), below});
  EXPECT_VALUE(below, "{}");
}

// ------------------------------------------------------------------ CALC_COST_ALL_AGGRO_ADD_DOT

struct AggroCase {
  // Becomes part of the gtest name through the lambda at the end, so it must be unique and made of
  // letters and digits without spaces.
  const char* name;
  // The two are added up to the amount the status is sized by: 100 + 30 = 130 in the first case.
  int64 cost_sp, aggro;
  const char* e_info;
  // Its "value" key is not part of the recorded call; the test takes it out and compares it with
  // the held status.
  const char* expected;  // the one recorded apply_status, or null for none
};

// Deriving from the common fixture gives each case fresh members and the closing check that no
// draw was made.
class CostAllAggro : public SkillEffectHooks, public ::testing::WithParamInterface<AggroCase> {};

TEST_P(CostAllAggro, SpendsEverythingAndSizesTheStatus) {
  const AggroCase& c = GetParam();
  // The target's maximum HP differs from the caster's 1000 on purpose. The value is sized by the
  // target's 500, while the max_hp_per cap uses the caster's, so mixing up the two would change
  // the expected numbers.
  t.stored->set("max_hp"_k, Value(500));
  a.stored->set("aggro"_k, Value(c.aggro));
  auto skill = Table::record({{"cost_sp"_k, Value(c.cost_sp)}});
  call("CALC_COST_ALL_AGGRO_ADD_DOT", {Value(&a), Value(&t), J(c.e_info), Value(skill)});
  EXPECT_EQ(a.stored->get("aggro"_k).int_or(0), 0);
  // With no aggro to spend, no cost call is recorded, although the status may still be applied.
  EXPECT_EQ(ops("cost_aggro").size(), c.aggro > 0 ? 1u : 0u);
  if (c.aggro > 0) {
    EXPECT_EQ(ops("cost_aggro")[0].get("n"_k), Value(c.aggro));
  }
  auto applied = ops("apply_status");
  // Comes after the aggro checks, so the case without a status still proves that the aggro was
  // spent.
  if (!c.expected) {
    EXPECT_TRUE(applied.empty());
    return;
  }
  ASSERT_EQ(applied.size(), 1u);
  // the recorded call carries no value: it is read on the new instance
  Value expected = J(c.expected);
  Value v = expected.get("value"_k);
  // Must follow the read above it. Left in, the key would make the comparison with the recorded
  // call fail.
  expected.table().remove("value"_k);
  EXPECT_TRUE(test_support::same_value(applied[0], expected)) << to_json(applied[0]);
  EXPECT_EQ(buff(t, 51).get("value"_k), v);
}

// Rounds are the total times round divided by aggro, cut to a whole number and raised to at least
// 1, so a total of 0 still gives one round. Without calc_round the call carries no round at all. A
// missing value multiplies by 1. When both caps are given the smaller wins: 650 is limited to 600
// by max and then to 500 by max_hp_per.
INSTANTIATE_TEST_SUITE_P(
    Cases, CostAllAggro,
    ::testing::Values(
        // 130 / 50 x 1 = 2.6 rounds; 130 x 1 x 500 / 100 = 650
        AggroCase{"Example", 100, 30, R"({"statu_id": 51, "stacks": 1, "calc_round": {"round": 1, "aggro": 50}})",
                  R"({"op": "apply_status", "member": "T", "status": 51, "source": "A", "round": 2, "stacks": 1,
                      "value": 650})"},
        AggroCase{"NothingLeftStillApplies", 0, 0, R"({"statu_id": 51, "calc_round": {}})",
                  R"({"op": "apply_status", "member": "T", "status": 51, "source": "A", "round": 1, "value": 0})"},
        // caps: max 600, and 50% of the caster's 1000 max HP = 500
        AggroCase{"MaxCap", 100, 30, R"({"statu_id": 51, "max": 600})",
                  R"({"op": "apply_status", "member": "T", "status": 51, "source": "A", "value": 600})"},
        AggroCase{"MaxHpPerCap", 100, 30, R"({"statu_id": 51, "max": 600, "max_hp_per": 50})",
                  R"({"op": "apply_status", "member": "T", "status": 51, "source": "A", "value": 500})"},
        // 35 x 3 / 40 = 2.625 rounds; 35 x 2 x 500 / 100 = 350
        AggroCase{"ValueAndRoundsPerAggro", 10, 25,
                  R"({"statu_id": 51, "value": 2, "calc_round": {"round": 3, "aggro": 40}})",
                  R"({"op": "apply_status", "member": "T", "status": 51, "source": "A", "round": 2, "value": 350})"},
        // 7 x 1 x 500 / 100 = 35; 3 x 1 / 50 = 0.06 rounds, raised to 1
        AggroCase{"FewRoundsAreOne", 4, 3, R"({"statu_id": 51, "calc_round": {"aggro": 50}})",
                  R"({"op": "apply_status", "member": "T", "status": 51, "source": "A", "round": 1, "value": 35})"},
        AggroCase{"WithoutStatusTheAggroStillGoes", 100, 30, R"({"calc_round": {}})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The aggro of calc_round is a divisor, so 0 is refused. This has to happen before the spending,
// because the member must keep its 30.
TEST_F(SkillEffectHooks, CostAllAggroRefusesARoundPerNoAggro) {
  a.stored->set("aggro"_k, Value(30));
  EXPECT_THROW(call("CALC_COST_ALL_AGGRO_ADD_DOT",
                    {Value(&a), Value(&t), J(R"({"statu_id": 51, "calc_round": {"aggro": 0}})"), J("{}")}),
               ConfigError);
  EXPECT_EQ(a.stored->get("aggro"_k), Value(30));
  EXPECT_TRUE(host.host_calls.empty());
}

// ------------------------------------------------------------------ ADD_SELF_DOT_BY_DAMAGE

TEST_F(SkillEffectHooks, SelfDotTakesAShareOfTheDamage) {
  auto info = J(R"({"damage_per": 10, "id": 61, "round": 3})");
  // 9 x 10 / 100 = 0.9 is cut to 0, and a share of 0 applies no status. Missing damage in the next
  // call ends the same way.
  call("ADD_SELF_DOT_BY_DAMAGE", {Value(&a), Value(&t), info, J(R"({"damage": 9})")});
  call("ADD_SELF_DOT_BY_DAMAGE", {Value(&a), Value(&t), info, J("{}")});
  EXPECT_TRUE(host.host_calls.empty());
  // 95 x 10 / 100 = 9.5
  call("ADD_SELF_DOT_BY_DAMAGE", {Value(&a), Value(&t), info, J(R"({"damage": 95})")});
  EXPECT_VALUE(calls(), R"([{"op": "apply_status", "member": "A", "status": 61, "source": "A", "round": 3}])");
  // The 9.5 is cut to 9 and stored on the held status.
  EXPECT_EQ(buff(a, 61).get("value"_k), Value(9));
}

// A missing damage_per and a missing id are each refused, with damage large enough that a valid
// record would apply the status.
TEST_F(SkillEffectHooks, SelfDotNeedsItsShareAndStatus) {
  EXPECT_THROW(call("ADD_SELF_DOT_BY_DAMAGE", {Value(&a), Value(&t), J(R"({"id": 61})"), J(R"({"damage": 95})")}),
               ConfigError);
  EXPECT_THROW(
      call("ADD_SELF_DOT_BY_DAMAGE", {Value(&a), Value(&t), J(R"({"damage_per": 10})"), J(R"({"damage": 95})")}),
      ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

// ------------------------------------------------------------------ CALC_ADD_STATUS_COND

TEST_F(SkillEffectHooks, AddStatusCondAtExactlyTheHpLimitRollsPerLandedHit) {
  // 300 of 1000 is exactly 30%, so the test on the caster's HP includes its limit.
  a.stored->set("hp"_k, Value(300));
  // An is_multi of 0 still rolls once per hit, here three times: the key being present is what
  // counts, not its number.
  auto info = J(R"({"cond": {"self_hp_per_less_than": 30}, "is_multi": 0,
                    "cond_status": [{"id": 71, "percent": 50, "round": 2}], "base_status": [{"id": 72}]})");
  // The hook collects landed statuses here, keyed by status id, with their rounds and stacks.
  auto add_status = Table::make();
  auto resist_list = J("[1]");
  // resist 20: lands at r <= 30, resisted at r <= 50; hit 1 resisted, hit 2 lands, hit 3 neither
  draws({{1, 100, 40}, {1, 100, 10}, {1, 100, 60}});
  call("CALC_ADD_STATUS_COND",
       {Value(&a), Value(&t), info, Value(add_status), Value(0), Value(20), resist_list, Value(3)});
  EXPECT_VALUE(Value(add_status), R"({"71": {"round": 2, "stacks": 1}})");
  // Only the roll of 40 falls between 31 and 50, so the count goes from 1 to 2. The 60 misses
  // altogether and is not a resist.
  EXPECT_EQ(resist_list.get(1), Value(2));
}

TEST_F(SkillEffectHooks, AddStatusCondFallsBackToBaseStatus) {
  auto info = J(R"({"cond": {"self_hp_per_less_than": 30}, "is_multi": 1,
                    "cond_status": [{"id": 71}], "base_status": [{"id": 72, "percent": 50, "round": 1}]})");
  // 301 of 1000 is 30.1%: above the limit
  a.stored->set("hp"_k, Value(301));
  auto add_status = Table::make();
  auto resist_list = Table::make();
  // The landing limit is 50 - 20 = 30. Both 45 and 50 are resisted, the upper limit included, so
  // an empty resist list ends at 2 and no status is collected.
  draws({{1, 100, 45}, {1, 100, 50}});
  call("CALC_ADD_STATUS_COND",
       {Value(&a), Value(&t), info, Value(add_status), Value(0), Value(20), Value(resist_list), Value(2)});
  EXPECT_TRUE(add_status->empty());
  EXPECT_EQ(resist_list->get(1), Value(2));
  all_draws_taken();
  // holds, but only base_status is configured: one roll without is_multi
  info.table().remove("cond_status"_k);
  // Without the key there is one roll although the last argument still says two hits.
  info.table().remove("is_multi"_k);
  // 10% is below the limit, so the condition holds. With cond_status gone, base_status is used
  // instead.
  a.stored->set("hp"_k, Value(100));
  draws({{1, 100, 5}});
  call("CALC_ADD_STATUS_COND",
       {Value(&a), Value(&t), info, Value(add_status), Value(0), Value(20), Value(resist_list), Value(2)});
  EXPECT_VALUE(Value(add_status), R"({"72": {"round": 1, "stacks": 1}})");
  // The roll of 5 lands, so the count from the first call is unchanged.
  EXPECT_EQ(resist_list->get(1), Value(2));
}

// Holding 81 alone is not enough, so base_status is chosen. The entries have no percent and no
// round: they land without a draw, and the collected record holds only stacks.
TEST_F(SkillEffectHooks, AddStatusCondNeedsEveryListedBuff) {
  auto info = J(R"({"cond": {"self_buffs": [81, 82]}, "cond_status": [{"id": 71}], "base_status": [{"id": 72}]})");
  hold(a, 81);
  auto add_status = Table::make();
  call("CALC_ADD_STATUS_COND",
       {Value(&a), Value(&t), info, Value(add_status), Value(0), Value(0), Value(Table::make()), Value(1)});
  EXPECT_VALUE(Value(add_status), R"({"72": {"stacks": 1}})");
  hold(a, 82);
  call("CALC_ADD_STATUS_COND",
       {Value(&a), Value(&t), info, Value(add_status), Value(0), Value(0), Value(Table::make()), Value(1)});
  // Both calls write to the same table, so 72 is left from the first one and was not chosen again.
  EXPECT_VALUE(Value(add_status), R"({"72": {"stacks": 1}, "71": {"stacks": 1}})");
  // an empty list holds; without any condition base_status is rolled, and without it nothing
  auto empty = J(R"({"cond": {"self_buffs": []}, "cond_status": [{"id": 73}]})");
  call("CALC_ADD_STATUS_COND",
       {Value(&a), Value(&t), empty, Value(add_status), Value(0), Value(0), Value(Table::make()), Value(1)});
  // No listed buff is missing from an empty list, so the condition counts as met.
  EXPECT_EQ(add_status->get(73).get("stacks"_k), Value(1));
  auto none = J(R"({"cond_status": [{"id": 74}]})");
  call("CALC_ADD_STATUS_COND",
       {Value(&a), Value(&t), none, Value(add_status), Value(0), Value(0), Value(Table::make()), Value(1)});
  // A record without cond does not fall back to cond_status, and there is no base_status to roll.
  EXPECT_EQ(add_status->get(74), Value());
}

// ------------------------------------------------------------------ CALC_COST_SELF_STATU

TEST_F(SkillEffectHooks, CostSelfStatuTurnsStacksIntoDamageUpAndRounds) {
  // The four stacks drive the results: 4 x 10 is added to the 5 already in the context, giving 45,
  // and calc_round 2 gives 4 x 2 = 8 rounds. The target's buff has a fixed round and does not
  // scale. The skill stays out because its cost of 5 is above 4.
  hold(a, 91, 4, Value(2));
  auto opt = J(R"({"statu_id": 91, "damage_up": 10, "self_buff": {"id": 92, "calc_round": 2, "stacks": 1},
                   "tar_buff": {"id": 96, "round": 2, "stacks": 2}, "cond_skill_cost": 5, "cond_skill_id": 3005})");
  auto data = J(R"({"skill_damage_up": 5})");
  call("CALC_COST_SELF_STATU", {Value(&a), Value(&t), opt, Value(), data});
  EXPECT_VALUE(data, R"({"skill_damage_up": 45})");
  // The status is removed first and the buffs follow, so the stack count has to be read before the
  // removal.
  EXPECT_VALUE(calls(), R"([
    {"op": "clear_status", "member": "A", "status": 91},
    {"op": "apply_status", "member": "A", "status": 92, "source": "A", "round": 8, "stacks": 1},
    {"op": "apply_status", "member": "T", "status": 96, "source": "A", "round": 2, "stacks": 2}])");
  EXPECT_EQ(stacks(a, 91), 0);
}

// 93 is not held and is passed over. 91 is the first one held and is spent, and 94 after it stays
// untouched even though it was held first.
TEST_F(SkillEffectHooks, CostSelfStatuQueuesItsSkillAtTheStackCost) {
  hold(a, 94);
  hold(a, 91, 4);
  auto opt = J(R"({"statu_list": [93, 91, 94], "cond_skill_cost": 4, "cond_skill_id": 3005})");
  auto data = J(R"({"multi_use_skill": [1]})");
  call("CALC_COST_SELF_STATU", {Value(&a), Value(&t), opt, Value(), data});
  // Four stacks meet the cost of 4 exactly. The skill replaces the queued 1, and is_dead_skill is
  // set along with it.
  EXPECT_VALUE(data, R"({"multi_use_skill": [3005], "is_dead_skill": true})");
  EXPECT_EQ(stacks(a, 91), 0);
  EXPECT_EQ(stacks(a, 94), 1);
  // 3 stacks are short of the cost
  hold(a, 91, 3);
  auto short_data = J("{}");
  call("CALC_COST_SELF_STATU", {Value(&a), Value(&t), opt, Value(), short_data});
  EXPECT_VALUE(short_data, "{}");
  // The stacks are spent even though they were too few for the skill.
  EXPECT_EQ(stacks(a, 91), 0);
}

// When statu_id is given, statu_list is not used as a fallback. 95 is not held, so the four stacks
// of 91 stay.
TEST_F(SkillEffectHooks, CostSelfStatuTriesOnlyTheFirstForm) {
  hold(a, 91, 4);
  auto data = J("{}");
  call("CALC_COST_SELF_STATU",
       {Value(&a), Value(&t), J(R"({"statu_id": 95, "statu_list": [91], "damage_up": 10})"), Value(), data});
  EXPECT_VALUE(data, "{}");
  EXPECT_TRUE(host.host_calls.empty());
}

// The self_buff has no id. It is checked before the damage-up is added and before the stacks are
// cleared; otherwise the member would pay for an effect that then fails.
TEST_F(SkillEffectHooks, CostSelfStatuChecksItsRecordsFirst) {
  hold(a, 91, 4);
  auto data = J("{}");
  EXPECT_THROW(
      call("CALC_COST_SELF_STATU",
           {Value(&a), Value(&t), J(R"({"statu_id": 91, "damage_up": 10, "self_buff": {"round": 2}})"), Value(), data}),
      ConfigError);
  EXPECT_VALUE(data, "{}");
  EXPECT_EQ(stacks(a, 91), 4);
  EXPECT_TRUE(host.host_calls.empty());
}

// ------------------------------------------------------------------ CALC_COND_STEAL_BUFF

class StealBuff : public SkillEffectHooks {
 protected:
  // Gives 601, 602 and 604 effect type 1 and 603 type 2. Only type 1 is stolen in these tests.
  StealBuff() {
    for (int64 id : {601, 602, 604}) host.set_status_info(id, J(R"({"effect_type": 1})"));
    host.set_status_info(603, J(R"({"effect_type": 2})"));
  }
};

TEST_F(StealBuff, StealsUpToTheNumberAndSpendsTheCost) {
  hold(a, 97, 3);
  // Held first but of the other type, so it is passed over and does not use up one of the two
  // steals.
  hold(t, 603, 1, Value(2));
  hold(t, 601, 2, Value(3));
  hold(t, 602, 1, Value(1));
  hold(t, 604, 1, Value(1));
  auto clear_b = J("[5]");
  call("CALC_COND_STEAL_BUFF",
       {Value(&a), Value(&t), J(R"({"self_buff": {"id": 97, "stacks": 2, "cost": 1}, "steal_num": 2})"), clear_b,
        Value(0), Value(0)});
  // Each status is removed and given to A before the next one is taken, and the cost comes last.
  // The cost amount is the required stacks, 2, not the 1 in the cost key, which only says that the
  // stacks are to be spent.
  EXPECT_VALUE(calls(), R"([
    {"op": "clear_target_status", "member": "T", "status": 601, "taker": "A"},
    {"op": "apply_status", "member": "A", "status": 601, "source": "A", "round": 3, "stacks": 2},
    {"op": "clear_target_status", "member": "T", "status": 602, "taker": "A"},
    {"op": "apply_status", "member": "A", "status": 602, "source": "A", "round": 1, "stacks": 1},
    {"op": "cost_stacks", "member": "A", "status": 97, "n": 2}])");
  // Stolen ids are added after the entries already in the list.
  EXPECT_VALUE(clear_b, "[5, 601, 602]");
  EXPECT_EQ(stacks(a, 97), 1);
  EXPECT_EQ(stacks(t, 604), 1);
}

// One stack is below the required two, so nothing is stolen and the one stack is not spent either.
TEST_F(StealBuff, TooFewStacksStealNothing) {
  hold(a, 97, 1);
  hold(t, 601);
  auto clear_b = Table::make();
  call("CALC_COND_STEAL_BUFF", {Value(&a), Value(&t), J(R"({"self_buff": {"id": 97, "stacks": 2, "cost": 1}})"),
                                Value(clear_b), Value(0), Value(0)});
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_TRUE(clear_b->empty());
}

// The cost depends on the stack condition, not on the success of the steal. Without a stacks key
// one stack is required and one is spent.
TEST_F(StealBuff, NothingToStealStillSpendsTheCost) {
  hold(a, 97);
  hold(t, 603);
  auto clear_b = Table::make();
  call("CALC_COND_STEAL_BUFF",
       {Value(&a), Value(&t), J(R"({"self_buff": {"id": 97, "cost": true}})"), Value(clear_b), Value(0), Value(0)});
  EXPECT_VALUE(calls(), R"([{"op": "cost_stacks", "member": "A", "status": 97, "n": 1}])");
  EXPECT_TRUE(clear_b->empty());
  EXPECT_EQ(stacks(t, 603), 1);
}

}  // namespace

namespace {

// Every hook, given wrong kinds of values in every position, either does nothing or refuses with a
// configuration error; none crashes or leaves a half change.
TEST_F(SkillEffectHooks, WrongKindsOfArgumentsAreIgnoredOrRefused) {
  // Each hook comes with its argument count, 42 positions in all. With six junk values per
  // position this makes 252 calls, so a new hook needs its exact count here to be covered fully.
  const std::pair<const char*, int> hooks[] = {
      {"EXCHANGE_ALL_STATUS", 3},        {"CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF", 7},
      {"CALC_CONTINUE_SKILL_EFFECT", 5}, {"CALC_COST_ALL_AGGRO_ADD_DOT", 4},
      {"ADD_SELF_DOT_BY_DAMAGE", 4},     {"CALC_ADD_STATUS_COND", 8},
      {"CALC_COST_SELF_STATU", 5},       {"CALC_COND_STEAL_BUFF", 6}};
  const char* junk[] = {"null", "7", R"("x")", "{}", "[1, 2]", R"({"cond": 1, "self_buff": 3, "statu_id": "y"})"};
  for (const auto& [name, n] : hooks)
    for (int pos = 0; pos < n; ++pos)
      for (const char* j : junk) {
        // Sets the state again on each pass, since an earlier call may have spent it. The later
        // check for 2 stacks relies on hold setting the count, not adding to it.
        hold(a, 91, 2);
        a.stored->set("aggro"_k, Value(20));
        // Drops the calls of earlier passes, so the check below sees only those of the hook under
        // test.
        host.host_calls.clear();
        Values args;
        // Starts from two valid members and empty records, so that one position at a time is
        // wrong.
        for (int i = 0; i < n; ++i) args.push_back(i == 0 ? Value(&a) : i == 1 ? Value(&t) : J("{}"));
        args[std::size_t(pos)] = std::string(j) == "null" ? Value() : J(j);
        // Returning normally is accepted as it is. A ConfigError is accepted only if calls, stacks
        // and aggro are unchanged. Any other exception leaves the loop and fails the test.
        try {
          call(name, args);
        } catch (const ConfigError&) {
          EXPECT_TRUE(host.host_calls.empty()) << name << " " << pos << " " << j;
          EXPECT_EQ(stacks(a, 91), 2) << name << " " << pos << " " << j;
          EXPECT_EQ(a.stored->get("aggro"_k), Value(20)) << name << " " << pos << " " << j;
        }
      }
}

// The text has to be noticed while the total is worked out, before the aggro is spent or the
// status applied.
TEST_F(SkillEffectHooks, AggroThatIsNoNumberIsRefusedBeforeAnythingChanges) {
  a.stored->set("aggro"_k, Value("lots"));
  EXPECT_THROW(call("CALC_COST_ALL_AGGRO_ADD_DOT", {Value(&a), Value(&t), J(R"({"statu_id": 51})"), J("{}")}),
               ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

}  // namespace
