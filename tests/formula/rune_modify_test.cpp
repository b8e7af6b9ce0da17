// The rune-set rules inside the skill-effect pass: order, compounding, flags and the pity count.
#include "common/rune_modify.h"

#include "formula/skill_modify_support.h"

namespace {

using namespace skill_modify_test;

// A case names only what differs from the defaults. Damage starts at 100 and full HP is 1000, so
// an hp of 750 is 25% lost: two whole steps of 10, worth 2 x 5 = 10%, giving 110. A case without a
// want key expects that result to stay unchanged, which is how the rows just outside a rule's
// condition are checked. Rules that raise damage flag the attacker, and cuts flag the target.
TEST(RuneModify, EachRule) {
  // The edges matter here. The target's HP share must be strictly above the threshold: 500 of 1000
  // fails at 50, 510 passes. An HP lead of 900 - 550 = 350 is three whole steps, 15%, capped to
  // 12. With a limit of 3, five buffs count as three, and debuff 101 is not counted among the
  // target's buffs. Critical extra is 10% of the target's current HP, unrounded (1001 gives
  // 100.1), and its max bounds only the rule's own share: 7 + 50 = 57. A chance cut lands when the
  // draw is at most the percent.
  run_table(R"([
    {"name": "attack bonus", "a": {"temp": {"rune_attack_after_add_damage": {"up_per": 20}}}, "want_damage": 120, "want_a_flag": true},
    {"name": "attack bonus of 0", "a": {"temp": {"rune_attack_after_add_damage": {"up_per": 0}}}},
    {"name": "attack bonus unset", "a": {"temp": {"rune_attack_after_add_damage": {}}}},
    {"name": "lost HP steps", "a": {"stored": {"hp": 750}, "temp": {"rune_loss_hp_add_damage": {"loss_hp_per": 10, "add_per": 5}}},
     "want_damage": 110, "want_a_flag": true},
    {"name": "lost HP at full HP", "a": {"temp": {"rune_loss_hp_add_damage": {"loss_hp_per": 10, "add_per": 5}}}},
    {"name": "normal skill", "a": {"temp": {"rune_wj_damage": {"add_per": 15}}}, "want_damage": 115, "want_a_flag": true},
    {"name": "normal-skill rune on a special skill", "special": true, "a": {"temp": {"rune_wj_damage": {"add_per": 15}}}},
    {"name": "target exactly at the HP threshold", "t": {"stored": {"hp": 500}},
     "a": {"temp": {"rune_opp_hp_add_damage": {"opp_hp_per": 50, "add_per": 10}}}},
    {"name": "target above the HP threshold", "t": {"stored": {"hp": 510}},
     "a": {"temp": {"rune_opp_hp_add_damage": {"opp_hp_per": 50, "add_per": 10}}}, "want_damage": 110, "want_a_flag": true},
    {"name": "target at a threshold its HP share hits exactly", "t": {"stored": {"hp": 300}},
     "a": {"temp": {"rune_opp_hp_add_damage": {"opp_hp_per": 30, "add_per": 10}}}},
    {"name": "attacker under a debuff", "a": {"buffs": {"101": 1}, "temp": {"rune_suffer_debuff_add_damage": {"add_per": 10}}},
     "want_damage": 110, "want_a_flag": true},
    {"name": "attacker under a buff only", "a": {"buffs": {"201": 1}, "temp": {"rune_suffer_debuff_add_damage": {"add_per": 10}}}},
    {"name": "HP lead capped", "a": {"stored": {"hp": 900}, "temp": {"rune_hp_win_opp_add_damage": {"hp_ask": 100, "add_per": 5, "max_add_per": 12}}},
     "t": {"stored": {"hp": 550}}, "want_damage": 112, "want_a_flag": true},
    {"name": "HP lead of exactly one step", "a": {"stored": {"hp": 650}, "temp": {"rune_hp_win_opp_add_damage": {"hp_ask": 100, "add_per": 5, "max_add_per": 12}}},
     "t": {"stored": {"hp": 550}}, "want_damage": 105, "want_a_flag": true},
    {"name": "HP lead counts whole steps only", "a": {"stored": {"hp": 800}, "temp": {"rune_hp_win_opp_add_damage": {"hp_ask": 100, "add_per": 5, "max_add_per": 50}}},
     "t": {"stored": {"hp": 550}}, "want_damage": 110, "want_a_flag": true},
    {"name": "HP lead short of a step", "a": {"stored": {"hp": 649}, "temp": {"rune_hp_win_opp_add_damage": {"hp_ask": 100, "add_per": 5, "max_add_per": 12}}},
     "t": {"stored": {"hp": 550}}},
    {"name": "target under a debuff", "t": {"buffs": {"102": 1}}, "a": {"temp": {"rune_opp_debuff_add_damage": {"add_per": 10}}},
     "want_damage": 110, "want_a_flag": true},
    {"name": "target buffs limited", "t": {"buffs": {"201": 1, "202": 1, "203": 1, "204": 1, "205": 1}},
     "a": {"temp": {"rune_opp_upbuff_add_damage": {"add_per": 10, "limit": 3}}}, "want_damage": 130, "want_a_flag": true},
    {"name": "target buffs unlimited", "t": {"buffs": {"201": 1, "202": 1, "101": 1}},
     "a": {"temp": {"rune_opp_upbuff_add_damage": {"add_per": 10}}}, "want_damage": 120, "want_a_flag": true},
    {"name": "target buffs with no add_per still flag", "t": {"buffs": {"201": 1}},
     "a": {"temp": {"rune_opp_upbuff_add_damage": {"limit": 3}}}, "want_a_flag": true},
    {"name": "target without buffs", "a": {"temp": {"rune_opp_upbuff_add_damage": {"add_per": 10}}}},
    {"name": "critical extra from the target's HP", "critical": true, "t": {"stored": {"hp": 1001}},
     "a": {"temp": {"rune_critical_extra_del_damage": {"del_per": 10}}}, "want_extra": 100.1, "want_a_flag": true},
    {"name": "critical extra capped", "critical": true, "extra": 7, "t": {"stored": {"hp": 1001}},
     "a": {"temp": {"rune_critical_extra_del_damage": {"del_per": 10, "max": 50}}}, "want_extra": 57, "want_a_flag": true},
    {"name": "critical extra on an ordinary hit", "t": {"stored": {"hp": 1001}},
     "a": {"temp": {"rune_critical_extra_del_damage": {"del_per": 10}}}},
    {"name": "damage cut flags the target", "t": {"temp": {"rune_damage_del": {"del_per": 25}}}, "want_damage": 75, "want_t_flag": true},
    {"name": "chance cut lands", "t": {"temp": {"rune_probability_del_damage": {"percent": 50, "del_per": 30}}},
     "draws": [[1, 100, 50]], "want_damage": 70, "want_t_flag": true},
    {"name": "chance cut fails", "t": {"temp": {"rune_probability_del_damage": {"percent": 50, "del_per": 30}}},
     "draws": [[1, 100, 51]]}
  ])");
}

// Percentages multiply one after another instead of being summed. The two cuts give 100 x 0.75 x
// 0.7 = 52.5, where a summed 55% would give 45. The raises go 120, 132, 151.8, and the cut then
// leaves 113.85. In the cap case 200 x 1.12 = 224, then the uncapped 50% makes 336. In the last
// case 10% of the full 1000 HP joins the 40 already there, while the damage itself rises only by
// its own 10%.
TEST(RuneModify, RulesCompoundInOrder) {
  run_table(R"([
    {"name": "both cuts", "t": {"temp": {"rune_damage_del": {"del_per": 25}, "rune_probability_del_damage": {"percent": 50, "del_per": 30}}},
     "draws": [[1, 100, 1]], "want_damage": 52.5, "want_t_flag": true},
    {"name": "raises then cuts", "a": {"stored": {"hp": 750},
     "temp": {"rune_attack_after_add_damage": {"up_per": 20}, "rune_loss_hp_add_damage": {"loss_hp_per": 10, "add_per": 5}, "rune_wj_damage": {"add_per": 15}}},
     "t": {"temp": {"rune_damage_del": {"del_per": 25}}}, "want_damage": 113.85, "want_a_flag": true, "want_t_flag": true},
    {"name": "the HP lead cap applies to its own rule only", "damage": 200,
     "a": {"stored": {"hp": 900}, "temp": {"rune_hp_win_opp_add_damage": {"hp_ask": 100, "add_per": 5, "max_add_per": 12},
     "rune_opp_debuff_add_damage": {"add_per": 50}}},
     "t": {"stored": {"hp": 550}, "buffs": {"101": 1}}, "want_damage": 336, "want_a_flag": true},
    {"name": "critical extra adds to the critical extra damage, damage unchanged", "critical": true, "extra": 40,
     "a": {"temp": {"rune_critical_extra_del_damage": {"del_per": 10}, "rune_attack_after_add_damage": {"up_per": 10}}},
     "want_damage": 110, "want_extra": 140, "want_a_flag": true}
  ])");
}

// The pity count lives in the target's record and counts the landed hits it receives.
TEST(RuneModify, PityCount) {
  // One Hit serves all five steps, so the count written by one run is what the next run reads. The
  // script holds one draw per step. With a percent of 10, only the fourth draw, 5, lands by
  // itself.
  Hit hit(test_support::J(
      R"({"t": {"temp": {"rune_probability_del_damage": {"percent": 10, "del_per": 30, "must_hit_count": 2}}},
                              "draws": [[1, 100, 50], [1, 100, 50], [1, 100, 50], [1, 100, 5], [1, 100, 90]]})"));
  // This refers to the same record the rule updates, so later reads of count show what the run
  // just wrote.
  Value rec = hit.t->temp->get("rune_probability_del_damage"_k);
  struct Step {
    double damage;
    Value count;
    bool flag;
  } steps[] = {
      {100, Value(1), false},  // failed roll
      {100, Value(2), false},  // failed roll
      {70, Value(), true},     // pity: lowered whatever the roll; the count goes
      {70, Value(), true},     // landed roll, count stays gone
      {100, Value(1), false},  // counting again
  };
  // A failed roll adds one to the count. By the third step it has reached must_hit_count, 2, so
  // the cut applies although the draw of 50 fails.
  for (const Step& s : steps) {
    // The pass writes the lowered damage back into info, so without this reset the fourth step
    // would start from 70.
    hit.info.table().set("damage"_k, 100);
    // The flag would otherwise survive from the fourth step and spoil the last one, which expects
    // none.
    hit.t->temp->remove("rune_take_effect"_k);
    hit.run(Value());
    expect_near(s.damage, hit.damage(), "damage");
    // An empty Value here means the field has been removed, not set to 0.
    EXPECT_TRUE(rec.get("count"_k).same(s.count)) << host::to_json(rec);
    EXPECT_EQ(s.flag, Hit::flagged(hit.t));
  }
  EXPECT_EQ("", hit.h.random().problem());
  // Nothing left over proves that the pity step used up a draw as well.
  EXPECT_EQ(0u, hit.h.random().remaining());
}

TEST(RuneModify, PityAfterThreeFailures) {
  // Draws start at 1, so a percent of 0 can never land and the fourth hit's cut can come only from
  // the count reaching 3.
  Hit hit(test_support::J(
      R"({"t": {"temp": {"rune_probability_del_damage": {"percent": 0, "del_per": 50, "must_hit_count": 3}}},
                              "draws": [[1, 100, 1], [1, 100, 1], [1, 100, 1], [1, 100, 1]]})"));
  Value rec = hit.t->temp->get("rune_probability_del_damage"_k);
  const double want[] = {100, 100, 100, 50};
  for (int i = 0; i < 4; ++i) {
    hit.info.table().set("damage"_k, 100);
    hit.run(Value());
    expect_near(want[i], hit.damage(), "damage");
    // The count is 1, 2, 3 after the failures; the fallback of -1 makes a missing count fail the
    // check.
    if (i < 3) {
      EXPECT_EQ(i + 1, rec.get("count"_k).int_or(-1));
    }
  }
  // The forced cut clears the count, so the next series of failures starts afresh.
  EXPECT_TRUE(rec.get("count"_k).is_nil());
}

// Without must_hit_count the rule is a plain chance and never writes a count; a count the host
// placed is compared only when must_hit_count is set.
TEST(RuneModify, PlainChanceKeepsNoCount) {
  // The placed count of 9 would force a cut on the first hit if it were compared with anything.
  Hit hit(
      test_support::J(R"({"t": {"temp": {"rune_probability_del_damage": {"percent": 10, "del_per": 30, "count": 9}}},
                              "draws": [[1, 100, 50], [1, 100, 10]]})"));
  Value rec = hit.t->temp->get("rune_probability_del_damage"_k);
  hit.run(Value());
  expect_near(100, hit.damage(), "no block");
  EXPECT_EQ(9, rec.get("count"_k).int_or(-1));
  // Damage is still 100 because the first roll failed, so no reset is needed. The draw of 10
  // equals the percent and lands.
  hit.run(Value());
  expect_near(70, hit.damage(), "block");
  // Neither the failed roll nor the landed one touched the count.
  EXPECT_EQ(9, rec.get("count"_k).int_or(-1));
}

TEST(RuneModify, ChanceBlockIsShared) {
  // The soldier pass runs the same block on status records; it draws even when pity decides.
  host::reference::ReferenceHost h;
  // The block is not handed the host, yet its roll comes from this script, so the host must exist
  // before the call.
  h.random().script({{1, 100, 99}});
  // The count already equals must_hit_count, so the cut is due even though 99 is far above 10.
  Value rec = test_support::J(R"({"percent": 10, "del_per": 20, "must_hit_count": 1, "count": 1})");
  double d = 50;
  // The return value tells that the cut applied, and d is lowered in place: 50 x 0.8 = 40.
  EXPECT_TRUE(rules::chance_block(rec, d));
  expect_near(40, d, "damage");
  EXPECT_TRUE(rec.get("count"_k).is_nil());
  EXPECT_EQ(0u, h.random().remaining());
}

}  // namespace
