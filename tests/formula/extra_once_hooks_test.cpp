// Once-per-use extra damage, the buff steal with its life drain, and the absorbed share of extra damage.
#include <functional>

#include "host/constants.h"
#include "support/fixture.h"

using namespace host;
using test_support::J;

namespace {

constexpr int64 N = DAMAGE_TYPE_NORMAL, D = DAMAGE_TYPE_DODGE, C = DAMAGE_TYPE_CRITICAL;

// Holds one attacker a, one target t and the records a skill use passes along. The rule functions
// deliver their results by changing damage_info, list and clear_b in place, so a second call in
// the same test adds to what the first left there.
class ExtraOnce : public test_support::RulesTest {
 public:  // the case table's setups reach in
  using RulesTest::hold;
  ExtraOnce() : a(host.add_member("A")), t(host.add_member("T")) {
    // The expected numbers rest on these values: a has lost 400 of 1000 HP and has atk 600; t has
    // lost 2000 of 5000 HP, with 3000 left. Changing one shifts the worked cases that use it.
    a.stored->set("hp"_k, Value(600));
    a.stored->set("max_hp"_k, Value(1000));
    a.attrib->set("atk"_k, Value(600));
    t.stored->set("hp"_k, Value(3000));
    t.stored->set("max_hp"_k, Value(5000));
    // effect_type 2 marks 701 to 703 as debuffs, which are counted and not stolen; effect_type 1
    // marks 601 to 603 as buffs that can be stolen.
    for (int64 id : {701, 702, 703}) host.set_status_info(id, J(R"({"effect_type": 2})"));
    for (int64 id : {601, 602, 603}) host.set_status_info(id, J(R"({"effect_type": 1})"));
    host.face(a, t);
    damage_info = J(R"({"extra_damage": 0})");
    list = Table::make();
  }
  void once(const char* fn, const Value& opt) {
    call(fn, {Value(&a), Value(&t), opt, Value(), damage_info, Value(list)});
  }
  void steal(const Value& opt) {
    call("STEAL_BUFF_OR_SUCK_HP_EFFECT",
         {Value(&a), Value(&t), opt, Value(), damage_info, Value(list), Value(clear_b)});
  }
  // An empty table is written as {} and not [], so {} is the expected text where nothing was added
  // to the list.
  std::string extra_list() { return to_json(Value(list)); }
  Value extra_damage() { return damage_info.get("extra_damage"_k); }
  std::string suck_list() { return to_json(damage_info.get("suck_list"_k)); }
  TableRef types(std::initializer_list<int64> l) {
    auto r = Table::make();
    for (auto x : l) r->push(Value(x));
    return r;
  }

  reference::RefMember& a;
  reference::RefMember& t;
  Value damage_info;
  TableRef list;
  TableRef clear_b = Table::make();
};

// ---------------------------------------------------------------- the eight kinds

struct KindCase {
  const char* name;
  const char* opt;
  std::function<void(ExtraOnce&)> setup;
  int64 extra;       // extra damage added, 0 for none
  const char* suck;  // suck_list after the call ("null": not created)
};

class ExtraOnceKinds : public ExtraOnce, public ::testing::WithParamInterface<KindCase> {};

// Each case makes one call on a fresh fixture and checks the sum, the list and the life steal
// together. The sum and the single list entry must agree, and a kind that yields 0 must leave the
// list empty. No draws are prepared, as the kinds take no random number.
TEST_P(ExtraOnceKinds, AddsTheFirstConfiguredKind) {
  const KindCase& c = GetParam();
  if (c.setup) c.setup(*this);
  draws({});
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(c.opt));
  EXPECT_EQ(extra_damage(), Value(c.extra));
  EXPECT_EQ(extra_list(), c.extra > 0 ? "[" + std::to_string(c.extra) + "]" : "{}");
  EXPECT_EQ(suck_list(), c.suck);
  all_draws_taken();
}

void full_hp(ExtraOnce& f) { f.t.stored->set("hp"_k, Value(5000)); }
void three_debuffs(ExtraOnce& f) {
  for (int64 id : {701, 702, 703}) f.hold(f.t, id);
}
void self_debuff(ExtraOnce& f) { f.hold(f.a, 701); }
void three_stacks(ExtraOnce& f) { f.hold(f.a, 801, 3); }
// Writes the hit outcomes into damage_info, which is where no_miss and the per-hit form read them
// from.
void list2(ExtraOnce& f, std::initializer_list<int64> l) { f.damage_info.table().set("list2"_k, Value(f.types(l))); }

// A kind is chosen by which options are present, in a fixed order, and the choice is final: one
// that comes to 0 does not fall through to the next. A 0 counts as present, so no_have_debuff 0
// selects its kind, while tar_lost_hp_per false does not. Where a case carries options of a second
// kind, they would have added damage had the choice moved on.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExtraOnceKinds,
    ::testing::Values(
        // lost HP of the target is tried first: at full HP it adds nothing and the attribute kind is not tried
        KindCase{"LostHpAtFullHpStopsThere", R"({"tar_lost_hp_per": 10, "field": "atk", "b": 100})", full_hp, 0,
                 "null"},
        // 2000 lost x 15% = 300, capped to 250; steal 250 x 33% = 82.5 -> 82
        KindCase{"LostHpCappedWithSteal", R"({"tar_lost_hp_per": 15, "max": 250, "suck_hp_per": 33})", {}, 250, "[82]"},
        // 3 debuffs x 4 = 12%, capped to 10%: 500; steal 250
        KindCase{"DebuffsExample",
                 R"({"debuff_count": 1, "tar_max_hp_per": 4, "max_per": 10, "base_suck_hp": 0, "suck_hp_per": 50})",
                 three_debuffs, 500, "[250]"},
        // 600 + 50 = 650, capped to 640, then to 1000 x 50% = 500; steal 500 x 33% = 165
        KindCase{"DebuffsCapsInOrder",
                 R"({"debuff_count": true, "tar_max_hp_per": 4, "base_suck_hp": 50, "max_suck_hp": 640,
                     "max_suck_self_hp_per": 50, "suck_hp_per": 33})",
                 three_debuffs, 500, "[165]"},
        // a self cap of 0 is no cap
        KindCase{"DebuffsSelfCapOfZero", R"({"debuff_count": 1, "tar_max_hp_per": 4, "max_suck_self_hp_per": 0})",
                 three_debuffs, 600, "null"},
        KindCase{"DebuffsNoneHeld", R"({"debuff_count": 1, "tar_max_hp_per": 4, "suck_hp_per": 50})", {}, 0, "null"},
        // both switches are needed: the attribute kind applies, 600 x 10% = 60
        KindCase{"DebuffCountAloneIsNoSwitch", R"({"debuff_count": 1, "field": "atk", "b": 10})", three_debuffs, 60,
                 "null"},
        // the target's current 3000 x 10% = 300, capped to 250
        KindCase{"NoDebuffOnSelf", R"({"no_have_debuff": 1, "tar_now_hp_per": 10, "max": 250})", {}, 250, "null"},
        KindCase{"SelfDebuffStopsThere", R"({"no_have_debuff": 1, "tar_now_hp_per": 10, "field": "atk", "b": 100})",
                 self_debuff, 0, "null"},
        KindCase{
            "NoDebuffWithoutPercentStopsThere", R"({"no_have_debuff": 0, "field": "atk", "b": 100})", {}, 0, "null"},
        // 600 x 3 stacks x 0.5 = 900
        KindCase{"SelfStacksPlainFactor", R"({"apo_self_statu": 801, "field": "atk", "value": 0.5})", three_stacks, 900,
                 "null"},
        // 600 x 1 x 0.29 = 174 (not 173)
        KindCase{"SelfStacksForgivingFloor", R"({"apo_self_statu": 801, "field": "atk", "value": 0.29})",
                 [](ExtraOnce& f) { f.hold(f.a, 801, 1); }, 174, "null"},
        KindCase{
            "SelfStacksNotHeld", R"({"apo_self_statu": 801, "field": "atk", "value": 0.5, "b": 100})", {}, 0, "null"},
        KindCase{"SelfStacksNoMissDodged", R"({"apo_self_statu": 801, "field": "atk", "value": 0.5, "no_miss": 1})",
                 [](ExtraOnce& f) {
                   three_stacks(f);
                   // One dodge among the hits is enough for no_miss to stop the kind.
                   list2(f, {N, D});
                 },
                 0, "null"},
        KindCase{"SelfStacksNoMissEmptyList", R"({"apo_self_statu": 801, "field": "atk", "value": 0.5, "no_miss": 1})",
                 [](ExtraOnce& f) {
                   three_stacks(f);
                   // An empty list has no dodge in it, yet no_miss still gives nothing: it takes
                   // at least one recorded hit, with all of them landed.
                   list2(f, {});
                 },
                 0, "null"},
        KindCase{"SelfStacksNoMissNoList", R"({"apo_self_statu": 801, "field": "atk", "value": 0.5, "no_miss": 1})",
                 three_stacks, 0, "null"},
        KindCase{"SelfStacksNoMissAllLanded", R"({"apo_self_statu": 801, "field": "atk", "value": 0.5, "no_miss": 1})",
                 [](ExtraOnce& f) {
                   three_stacks(f);
                   list2(f, {N, C});
                 },
                 900, "null"},
        KindCase{"SelfStacksDodgeWithoutNoMiss", R"({"apo_self_statu": 801, "field": "atk", "value": 0.5})",
                 [](ExtraOnce& f) {
                   three_stacks(f);
                   // Without no_miss the outcomes do not matter, so even a use with nothing but a
                   // dodge gets 600 x 3 x 0.5 = 900.
                   list2(f, {D});
                 },
                 900, "null"},
        // 10 + 400 lost x 50% = 210, capped to 200, then to 5000 x 3% = 150
        KindCase{"LostHpAttribute",
                 R"({"field": "lost_hp", "a": 10, "b": 50, "max": 200, "max_tar_hp_per": 3})",
                 {},
                 150,
                 "null"},
        // -100 + 90 is not above 0
        KindCase{"AttributeBelowZero", R"({"field": "atk", "a": -100, "b": 15})", {}, 0, "null"},
        KindCase{"MissingAttributeReadsZero", R"({"field": "nope", "a": 5, "b": 10})", {}, 5, "null"},
        // 333 x 50% = 166.5 -> 166
        KindCase{"TempRecordField", R"({"temp_field": "bank", "value_field": "v", "per_value": 50})",
                 [](ExtraOnce& f) { f.a.temp->set("bank"_k, J(R"({"v": 333})")); }, 166, "null"},
        KindCase{"TempNumber", R"({"temp_field": "bank", "value_field": "v"})",
                 [](ExtraOnce& f) { f.a.temp->set("bank"_k, Value(250)); }, 250, "null"},
        KindCase{"TempRecordWithoutValueField", R"({"temp_field": "bank"})",
                 [](ExtraOnce& f) { f.a.temp->set("bank"_k, J(R"({"v": 333})")); }, 0, "null"},
        // the spent-status kind would give 2 x 1 x 5000 / 100 = 100
        KindCase{"TempAbsentStopsThere",
                 R"({"temp_field": "bank", "cost_buff": {"list": [902], "num": 1}, "tar_max_hp": 2})",
                 [](ExtraOnce& f) { f.hold(f.a, 902, 1); }, 0, "null"},
        // options set to false count as absent: the attribute kind applies
        KindCase{"FalseSwitchIsAbsent", R"({"tar_lost_hp_per": false, "field": "atk", "b": 100})", {}, 600, "null"},
        // 26.7% of 3000 = 801
        KindCase{"HpCutWithoutCure", R"({"cost_hp_per_and_cure": {"hp_per": 26.7}})", {}, 801, "null"},
        KindCase{"HpCutCappedBySelf", R"({"cost_hp_per_and_cure": {"hp_per": 26.7, "max_per": 50}})", {}, 500, "null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtraOnce, SpentStatusesOnlyTheFirstHeld) {
  // 901 is not held and is passed over. 902 is the first held, with fewer stacks than the 2 asked
  // for, so it is removed as a whole with clear_status instead of cost_stacks, and the damage uses
  // the 1 stack really spent, not num.
  auto opt = J(R"({"cost_buff": {"list": [901, 902, 903], "num": 2}, "tar_max_hp": 2})");
  hold(a, 902, 1);
  hold(a, 903, 5);
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", opt);
  // 902 removed whole, K = 1: 2 x 1 x 5000 / 100 = 100; 903 untouched
  EXPECT_EQ(stacks(a, 902), 0);
  EXPECT_EQ(stacks(a, 903), 5);
  ASSERT_EQ(ops("clear_status").size(), 1u);
  EXPECT_EQ(ops("clear_status")[0].get("status"_k), Value(902));
  EXPECT_TRUE(ops("cost_stacks").empty());
  EXPECT_EQ(extra_damage(), Value(100));
  EXPECT_EQ(extra_list(), "[100]");
}

TEST_F(ExtraOnce, SpentStatusesCaps) {
  // With 5 stacks held against num 2, the spend goes through cost_stacks and leaves the status in
  // place: 5, then 3, then 1.
  hold(a, 902, 5);
  // K = 2: 2 x 2 x 5000 / 100 = 200
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(R"({"cost_buff": {"list": [901, 902], "num": 2}, "tar_max_hp": 2})"));
  EXPECT_EQ(stacks(a, 902), 3);
  EXPECT_EQ(ops("cost_stacks").back().get("n"_k), Value(2));
  EXPECT_EQ(extra_damage(), Value(200));
  // 200 capped to 150, then to 1000 x 5 x 2 / 100 = 100
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT",
       J(R"({"cost_buff": {"list": [902], "num": 2}, "tar_max_hp": 2, "max": 150, "max_self_hp_per": 5})"));
  EXPECT_EQ(stacks(a, 902), 1);
  // Both calls write to the same record: 200 from the first plus 100 from the second. The list
  // keeps a single entry holding the sum instead of gaining one per call.
  EXPECT_EQ(extra_damage(), Value(300));
  EXPECT_EQ(extra_list(), "[300]");
}

TEST_F(ExtraOnce, SpentStatusesWithoutDamage) {
  hold(a, 902, 5);
  // There is no tar_max_hp here: the stacks are spent all the same, and the damage alone is left
  // out.
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(R"({"cost_buff": {"list": [902], "num": 2}})"));
  EXPECT_EQ(stacks(a, 902), 3);
  EXPECT_EQ(extra_damage(), Value(0));
  // nothing held: no spend, no damage
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(R"({"cost_buff": {"list": [904], "num": 2}, "tar_max_hp": 2})"));
  EXPECT_EQ(ops("cost_stacks").size(), 1u);
  EXPECT_EQ(extra_damage(), Value(0));
  EXPECT_EQ(extra_list(), "{}");  // still empty
}

TEST_F(ExtraOnce, SpentStatusesBadConfigurationChangesNothing) {
  hold(a, 902, 5);
  // Each option set has one fault: num zero, negative or absent, list absent, or a number given as
  // text. It must be found before the spend, because a throw would not give back stacks already
  // taken; the 5 stacks and the empty call log check that order.
  for (const char* opt :
       {R"({"cost_buff": {"list": [902], "num": 0}, "tar_max_hp": 2})",
        R"({"cost_buff": {"list": [902], "num": -2}, "tar_max_hp": 2})",
        R"({"cost_buff": {"num": 2}, "tar_max_hp": 2})", R"({"cost_buff": {"list": [902]}, "tar_max_hp": 2})",
        R"({"cost_buff": {"list": [902], "num": 2}, "tar_max_hp": "x"})",
        R"({"cost_buff": {"list": [902], "num": 2}, "tar_max_hp": 2, "max": "x"})"}) {
    SCOPED_TRACE(opt);
    EXPECT_THROW(once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(opt)), ConfigError);
  }
  EXPECT_EQ(stacks(a, 902), 5);
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(ExtraOnce, HpCutPutsAHealOnTheTarget) {
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT",
       J(R"({"cost_hp_per_and_cure": {"hp_per": 26.7, "cure_id": 950, "round": 2, "cure_per": 50}})"));
  // 801 extra damage; the heal is worth 801 x 50% = 400.5 -> 400
  EXPECT_EQ(extra_damage(), Value(801));
  auto applied = ops("apply_status");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].get("member"_k), Value("T"));
  EXPECT_EQ(applied[0].get("status"_k), Value(950));
  EXPECT_EQ(applied[0].get("source"_k), Value("A"));
  EXPECT_EQ(applied[0].get("round"_k), Value(2));
  EXPECT_EQ(t.buffs->get(950).get("value"_k), Value(400));
  // a cut of 0 gives no heal
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT",
       J(R"({"cost_hp_per_and_cure": {"hp_per": 0, "cure_id": 951, "cure_per": 50}})"));
  EXPECT_EQ(ops("apply_status").size(), 1u);
  // a heal without its percent is bad configuration
  EXPECT_THROW(once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(R"({"cost_hp_per_and_cure": {"hp_per": 10, "cure_id": 952}})")),
               ConfigError);
  EXPECT_EQ(ops("apply_status").size(), 1u);
  // The failed call left neither a second status nor another 10% of 3000 as damage, so the missing
  // cure_per is noticed before anything is written.
  EXPECT_EQ(extra_damage(), Value(801));
}

TEST_F(ExtraOnce, AddsToWhatTheUseHolds) {
  // Stands for a use that already holds damage and life steal. The new 250 goes into the sum and
  // the first list entry, 7 + 250 = 257; its steal of 82 goes into the first suck_list entry, 10 +
  // 82 = 92, and the 5 at position 2 stays.
  damage_info = J(R"({"extra_damage": 7, "suck_list": [10, 5]})");
  list->push(Value(7));
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(R"({"tar_lost_hp_per": 15, "max": 250, "suck_hp_per": 33})"));
  EXPECT_EQ(extra_damage(), Value(257));
  EXPECT_EQ(extra_list(), "[257]");
  EXPECT_EQ(suck_list(), "[92,5]");
}

TEST_F(ExtraOnce, NothingConfiguredDoesNothing) {
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(R"({"max": 5})"));
  once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", Value());
  EXPECT_EQ(extra_damage(), Value(0));
  EXPECT_EQ(damage_info.get("suck_list"_k), Value());
  // a switched kind needs a damage record with a number in extra_damage, and the accumulator
  damage_info = J("{}");
  EXPECT_THROW(once("CALC_EXTRA_DAMAGE_ONCE_EFFECT", J(R"({"tar_lost_hp_per": 15})")), ConfigError);
  damage_info = J(R"({"extra_damage": 0})");
  // Called directly because once() passes list, and here the accumulator is nil. The sum is still
  // 0 afterwards, so this is noticed before the damage is added.
  EXPECT_THROW(call("CALC_EXTRA_DAMAGE_ONCE_EFFECT",
                    {Value(&a), Value(&t), J(R"({"tar_lost_hp_per": 15})"), Value(), damage_info, Value()}),
               ConfigError);
  EXPECT_EQ(extra_damage(), Value(0));
}

// ---------------------------------------------------------------- the status form

TEST_F(ExtraOnce, BuffExtraDamageOnEveryLandedHit) {
  // Entry i of the result belongs to hit i of list2. The dodge gets a 0 as placeholder; leaving it
  // out would move the critical's 270 to position 2.
  list2(*this, {N, D, C});
  // 20 + (600 - 100) x 50% = 270 at each landed hit, 0 at the dodge
  once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "atk", "a": 20, "b": 50, "c": 100, "is_multi": 1})"));
  EXPECT_EQ(extra_list(), "[270,0,270]");
  EXPECT_EQ(extra_damage(), Value(540));
  EXPECT_EQ(damage_info.get("suck_list"_k), Value());
}

TEST_F(ExtraOnce, BuffExtraDamageFillsDodgedPositionsOfAHeldList) {
  list2(*this, {D, N});
  // The 5 at position 1 meets a dodge and keeps its value; position 2 does not exist yet and is
  // appended with 600 x 10% = 60.
  list->push(Value(5));
  damage_info.table().set("extra_damage"_k, Value(5));
  once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "atk", "b": 10, "is_multi": 1})"));
  EXPECT_EQ(extra_list(), "[5,60]");
  EXPECT_EQ(extra_damage(), Value(65));
}

TEST_F(ExtraOnce, BuffExtraDamageOncePerUse) {
  list2(*this, {N, N, N});
  // any is_multi other than 1 counts once
  once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "atk", "a": 20, "b": 50, "c": 100, "is_multi": 2})"));
  EXPECT_EQ(extra_list(), "[270]");
  EXPECT_EQ(extra_damage(), Value(270));
  // the product is rounded before a is added: 198 + 0.5
  once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "atk", "a": 0.5, "b": 33})"));
  // 600 x 33% = 198, plus 0.5, on top of the 270 already held. The fraction of a survives, since
  // the rounding touches the product alone.
  EXPECT_EQ(extra_damage(), Value(468.5));
  // (600 - 700) x 50% + 20 = -30 adds nothing
  once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "atk", "a": 20, "b": 50, "c": 700, "is_multi": 1})"));
  EXPECT_EQ(extra_damage(), Value(468.5));
  // without b nothing is read
  once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "nope"})"));
  EXPECT_EQ(extra_list(), "[468.5]");
}

// Stricter than CALC_EXTRA_DAMAGE_ONCE_EFFECT, where an attribute that does not exist reads as 0.
// Both failures must leave the list and the sum untouched.
TEST_F(ExtraOnce, BuffExtraDamageRequiredInputs) {
  // the attribute must exist, and the per-hit form needs list2
  EXPECT_THROW(once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "nope", "b": 10})")), ConfigError);
  EXPECT_THROW(once("CALC_BUFF_EXTRA_DAMAGE_ONCE", J(R"({"field": "atk", "b": 10, "is_multi": 1})")), ConfigError);
  EXPECT_EQ(extra_list(), "{}");  // still empty
  EXPECT_EQ(extra_damage(), Value(0));
}

// ---------------------------------------------------------------- the steal

TEST_F(ExtraOnce, DrainWhenNothingToSteal) {
  // Raised from 5000 so that the cap matters: 5% of 5000 would be 250, below the limit of 300.
  t.stored->set("max_hp"_k, Value(10000));
  // 10000 x 5% = 500, capped to 300: extra damage and life steal alike
  steal(J(R"({"steal_buff_num": 2, "suck_hp_per": 5, "suck_max": 300})"));
  EXPECT_EQ(extra_damage(), Value(300));
  EXPECT_EQ(extra_list(), "[300]");
  EXPECT_EQ(suck_list(), "[300]");
  EXPECT_EQ(to_json(Value(clear_b)), "{}");  // still empty
}

TEST_F(ExtraOnce, StealInPlaceOfTheDrain) {
  hold(t, 601, 2, Value(3));
  hold(t, 602, 1);
  hold(t, 701, 1);
  // steal_buff_num is an upper limit: asked for 5 with two buffs held, the call takes two. Falling
  // short of the number does not bring the drain back.
  steal(J(R"({"steal_buff_num": 5, "suck_hp_per": 5})"));
  // both buffs move to the thief, the debuff stays; no damage
  EXPECT_EQ(to_json(Value(clear_b)), "[601,602]");
  EXPECT_EQ(stacks(t, 601), 0);
  EXPECT_EQ(stacks(t, 602), 0);
  EXPECT_EQ(stacks(t, 701), 1);
  EXPECT_EQ(stacks(a, 601), 2);
  EXPECT_EQ(a.buffs->get(601).get("round"_k), Value(3));
  EXPECT_EQ(stacks(a, 602), 1);
  auto taken = ops("clear_target_status");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].get("taker"_k), Value("A"));
  EXPECT_EQ(ops("apply_status")[0].get("source"_k), Value("A"));
  EXPECT_EQ(extra_damage(), Value(0));
  EXPECT_EQ(extra_list(), "{}");  // still empty
  EXPECT_EQ(damage_info.get("suck_list"_k), Value());
}

TEST_F(ExtraOnce, StealThenAggro) {
  hold(t, 601);
  t.stored->set("aggro"_k, Value(30));
  // The amount moved is the smaller of the target's aggro and add_aggro: 30 against 50 moves 30,
  // and further down 80 against 50 moves 50. What T loses is what A gains.
  steal(J(R"({"steal_buff_num": 1, "add_aggro": 50})"));
  EXPECT_EQ(to_json(Value(clear_b)), "[601]");
  ASSERT_EQ(ops("cost_aggro").size(), 1u);
  EXPECT_EQ(ops("cost_aggro")[0].get("member"_k), Value("T"));
  EXPECT_EQ(ops("cost_aggro")[0].get("n"_k), Value(30));
  EXPECT_EQ(ops("add_aggro")[0].get("member"_k), Value("A"));
  EXPECT_EQ(ops("add_aggro")[0].get("n"_k), Value(30));
  hold(t, 602);
  t.stored->set("aggro"_k, Value(80));
  steal(J(R"({"steal_buff_num": 1, "add_aggro": 50})"));
  EXPECT_EQ(ops("cost_aggro")[1].get("n"_k), Value(50));
  EXPECT_EQ(extra_damage(), Value(0));
}

TEST_F(ExtraOnce, StealWithoutAggroToTake) {
  hold(t, 601);
  // Missing aggro and aggro 0 are handled alike: the buff is still stolen, and no host call for an
  // amount of 0 is made.
  steal(J(R"({"steal_buff_num": 1, "add_aggro": 50})"));  // no aggro stored
  t.stored->set("aggro"_k, Value(0));
  hold(t, 602);
  steal(J(R"({"steal_buff_num": 1, "add_aggro": 50})"));
  EXPECT_EQ(to_json(Value(clear_b)), "[601,602]");
  EXPECT_TRUE(ops("cost_aggro").empty());
  EXPECT_TRUE(ops("add_aggro").empty());
  // nothing to steal: no aggro either, and no drain in this form
  t.stored->set("aggro"_k, Value(80));
  // Both buffs are gone by now, so this call finds aggro to take but nothing to steal; the aggro
  // depends on a steal having happened.
  steal(J(R"({"steal_buff_num": 1, "add_aggro": 50})"));
  EXPECT_TRUE(ops("cost_aggro").empty());
  EXPECT_EQ(extra_damage(), Value(0));
}

TEST_F(ExtraOnce, StealSwitchesAndBadInput) {
  hold(t, 601);
  // steal_buff_num has to come with suck_hp_per or add_aggro; either side alone does nothing. 601
  // is held, so a steal would have shown up in the call log.
  steal(J(R"({"suck_hp_per": 5, "add_aggro": 50})"));
  steal(J(R"({"steal_buff_num": 1})"));
  EXPECT_TRUE(host.host_calls.empty());
  // an aggro that is not a number is caught before anything is stolen
  t.stored->set("aggro"_k, Value("x"));
  EXPECT_THROW(steal(J(R"({"steal_buff_num": 1, "add_aggro": 50})")), ConfigError);
  // The last argument, the list for the stolen ids, is nil here. 601 stays on the target, so this
  // too is caught before the steal.
  EXPECT_THROW(
      call("STEAL_BUFF_OR_SUCK_HP_EFFECT", {Value(&a), Value(&t), J(R"({"steal_buff_num": 1, "suck_hp_per": 5})"),
                                            Value(), damage_info, Value(list), Value()}),
      ConfigError);
  EXPECT_EQ(stacks(t, 601), 1);
  EXPECT_TRUE(host.host_calls.empty());
}

// ---------------------------------------------------------------- absorbed extra damage

class Absorb : public ExtraOnce {
 protected:
  // The target absorbs 20% by itself, and an attribute cap of 0 means no cap. The round record
  // adds a percentage and a cap picked by the rounds left on status 990, and counts while t holds
  // that status. Max HP is lowered to 1000, so 1% of cap is worth 10.
  Absorb() {
    t.attrib->set("suck_extra_damage_per"_k, Value(20));
    t.attrib->set("suck_extra_damage_per_max"_k, Value(0));
    t.stored->set("max_hp"_k, Value(1000));
    t.temp->set("suck_extra_damage_round"_k,
                J(R"({"statu_id": 990, "round_per": [10, 20, 30], "max_list": [100, 200, 300]})"));
  }
  // The function returns no value at all when nothing is absorbed; this is turned into nil so that
  // the tests can tell it from an absorbed 0.
  Value absorbed(double damage) {
    Values r = call("CALC_SUCK_EXTRA_DAMAGE", {Value(&a), Value(&t), Value(damage)});
    return r.size() ? r[0] : Value();
  }
};

TEST_F(Absorb, RoundDependentBonus) {
  hold(t, 990, 1, Value(2));
  // 20 + 20 = 40%, cap 200: 1000 -> 400 -> 200; 300 -> 120
  EXPECT_EQ(absorbed(1000), Value(200));
  EXPECT_EQ(absorbed(300), Value(120));
  // more rounds left than the lists hold: the last elements, 50% and cap 300
  t.buffs->get(990).table().set("round"_k, Value(5));
  // Positions past the end fall back to the last element: 1000 x 50% = 500 is held to 300, and 401
  // x 50% = 200.5 is cut to 200.
  EXPECT_EQ(absorbed(1000), Value(300));
  EXPECT_EQ(absorbed(401), Value(200));
  // a status without an end reads position 1: 30%, cap 100
  t.buffs->get(990).table().remove("round"_k);
  EXPECT_EQ(absorbed(300), Value(90));
  EXPECT_EQ(absorbed(1000), Value(100));
}

TEST_F(Absorb, CapFromTheAttributePlusTheBonus) {
  hold(t, 990, 1, Value(2));
  t.attrib->set("suck_extra_damage_per_max"_k, Value(10));
  // 40%, cap 1000 x 10% + 200 = 300
  EXPECT_EQ(absorbed(1000), Value(300));
  // without the status: 20%, cap 100 from the attribute alone
  t.buffs->remove(990);
  // Losing 990 takes away both its 20% and its cap of 200: 1000 x 20% = 200 is held to 1000 x 10%
  // = 100.
  EXPECT_EQ(absorbed(1000), Value(100));
  // no cap at all
  t.attrib->set("suck_extra_damage_per_max"_k, Value(0));
  EXPECT_EQ(absorbed(1000), Value(200));
  EXPECT_EQ(absorbed(333), Value(66));
}

TEST_F(Absorb, NothingWhenDeadOrWithoutPercent) {
  hold(t, 990, 1, Value(2));
  t.is_dead = true;
  EXPECT_EQ(absorbed(1000), Value());
  t.is_dead = false;
  t.attrib->set("suck_extra_damage_per"_k, Value(-20));
  EXPECT_EQ(absorbed(1000), Value());  // -20 + 20 = 0
  // With the attribute gone and the lists empty there is no percentage from either source. Empty
  // lists are accepted as no bonus, while a missing max_list throws.
  t.attrib->remove("suck_extra_damage_per"_k);
  t.temp->set("suck_extra_damage_round"_k, J(R"({"statu_id": 990, "round_per": [], "max_list": []})"));
  EXPECT_EQ(absorbed(1000), Value());
  // round_per without max_list is bad configuration
  t.temp->set("suck_extra_damage_round"_k, J(R"({"statu_id": 990, "round_per": [10]})"));
  EXPECT_THROW(absorbed(1000), ConfigError);
}

TEST_F(Absorb, EveryHitCappedOnItsOwn) {
  // This form absorbs for the attacker, while CALC_SUCK_EXTRA_DAMAGE absorbs for the target. 100 x
  // 20% = 20 on top of the held 7 gives 27; 400 gives 80, held to 50; a hit of 0 still gets its
  // entry, so positions match the hits.
  a.attrib->set("suck_extra_damage_per"_k, Value(20));
  a.attrib->set("suck_extra_damage_per_max"_k, Value(5));  // 1000 x 5% = 50
  damage_info = J(R"({"extra_damage": 0, "suck_list": [7]})");
  call("CALC_SUCK_EXTRA_DAMAGE_LIST", {Value(&a), Value(&t), J("[100, 400, 0]"), damage_info});
  EXPECT_EQ(suck_list(), "[27,50,0]");
  // a fresh list is created and stored
  damage_info = J(R"({"extra_damage": 0})");
  call("CALC_SUCK_EXTRA_DAMAGE_LIST", {Value(&a), Value(&t), J("[100, 400]"), damage_info});
  EXPECT_EQ(suck_list(), "[20,50]");
  a.is_dead = true;
  call("CALC_SUCK_EXTRA_DAMAGE_LIST", {Value(&a), Value(&t), J("[100, 400]"), damage_info});
  EXPECT_EQ(suck_list(), "[20,50]");
}

}  // namespace

namespace {

TEST_F(ExtraOnce, KindsOfSelfAloneNeedNoTarget) {
  // This kind reads the attacker alone, so a nil target is accepted; a kind that reads the
  // target's HP throws without one, as the second call shows.
  a.temp->set("bank"_k, Value(250));
  call("CALC_EXTRA_DAMAGE_ONCE_EFFECT",
       {Value(&a), Value(), J(R"({"temp_field": "bank"})"), Value(), damage_info, Value(list)});
  EXPECT_EQ(extra_damage(), Value(250));
  EXPECT_THROW(call("CALC_EXTRA_DAMAGE_ONCE_EFFECT",
                    {Value(&a), Value(), J(R"({"tar_lost_hp_per": 10})"), Value(), damage_info, Value(list)}),
               ConfigError);
  EXPECT_EQ(extra_list(), "[250]");
}

}  // namespace
