// Hero and companion-pet attributes, fight points and the aptitude roll, on the reference growth
// services. Weights are powers of two so every hand-worked sum is exact.
#include "formula/attributes.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "host/growth_services.h"
#include "host/reference/growth_reference.h"
#include "support/fixture.h"

namespace {

using namespace host;
using host::reference::RefGrowth;
using host::reference::RefGrowthPlayer;
using host::reference::RefHero;
using host::reference::RefPet;
using test_support::J;

// Class id shared by the template and weight tables below. The JSON records spell it out as 101,
// so changing it here alone would separate them from their configuration.
constexpr int64 kClass = 101;

// Gives each test a host with one fully configured class, one rune suit and a small talent table.
// GoogleTest builds a new fixture per test, so a test may edit these tables, or even detach the
// services, without affecting the next.
class AttributesTest : public test_support::RulesTest {
 protected:
  AttributesTest() {
    growth.install(host.context());

    // Growing attributes come as a base plus an _lv growth per level, while the secondaries from
    // critical to ductility have a base only. skills_point is multiplied by the level, so a level
    // 10 hero gets 10 x 2 = 20 points from it.
    host.set_class(kClass, J(R"({"attack": 100, "attack_lv": 10, "magic_attack": 60, "magic_attack_lv": 4,
        "defense": 50, "defense_lv": 2, "magic_defense": 40, "magic_defense_lv": 1.5, "max_hp": 1000, "max_hp_lv": 50,
        "speed": 90, "speed_lv": 0.5,
        "critical": 10, "critical_value": 20, "hit_value": 30, "un_critical": 0, "effect": 4, "resist": 8,
        "dodge": 2, "ductility": 6, "fight_score": 100, "skills_point": 2})"));
    // These weights belong to the fixture and differ from the constant tables checked near the
    // end. Quarter and eighth weights leave fractions in the sums, for example max_hp 1150 x 0.125
    // = 143.75, which lets a test see where rounding happens.
    growth.fight_point_attribs->set(kClass, J(R"({"attack": 0.5, "magic_attack": 0.5, "defense": 0.25,
        "magic_defense": 0.25, "max_hp": 0.125, "speed": 2, "critical": 4, "critical_value": 1, "hit_value": 2,
        "un_critical": 8, "effect": 1, "resist": 1, "dodge": 4, "ductility": 0.5})"));
    // Only suit 7 has an entry. Tests use 8 and 0 for the case where no suit bonus is found.
    growth.suits->set(7, J(R"({"add_f_s": 50})"));
    // add_f_s is the score per talent level. Talent 4 has an entry without that field, and talent
    // 3 has no entry at all, so both kinds of gap can be exercised.
    growth.talent_config = J(R"({"1": {"add_f_s": 15}, "2": {"add_f_s": 100}, "4": {"other": 1}})").table_ref();
  }
  // A hero with identity, level and star but no bonus sources filled in. The caller owns it and
  // passes only its raw pointer on, so the unique_ptr has to outlive the calls made with it.
  std::unique_ptr<RefHero> hero() {
    auto h = std::make_unique<RefHero>();
    h->stored = J(R"({"id": 101, "level": 10, "star": 3, "num": 500})").table_ref();
    return h;
  }

  // The worked hero of the fight-point cases.
  std::unique_ptr<RefHero> worked_hero() {
    // Each bonus source gets different fields, with a few overlaps, so leaving one out or adding
    // one twice changes the expected score.
    std::unique_ptr<RefHero> h = hero();
    h->attrib = J(R"({"attack": 200, "magic_attack": 100, "defense": 80, "magic_defense": 40, "max_hp": 1000,
        "speed": 50})")
                    .table_ref();
    // The _per fields are percentages of the base. This 25 and the talent's 50 are added before
    // multiplying: 200 x 1.75 = 350. Applying them one after the other would give 200 x 1.25 x 1.5
    // = 375.
    h->rune = J(R"({"attack_per": 25, "attack": 5, "max_hp": 100, "critical": 2})");
    h->rune_suit = 7;
    h->skin = J(R"({"attack": 3, "speed": 4, "effect": 1})");
    h->talent = J(R"({"attack_per": 50, "defense": 10, "speed": 1, "hit_value": 2})");
    // The attack of 1000 must not reach the final attack. At weight 0.5 it would add 500 points,
    // so a wrong merge cannot go unnoticed.
    h->breakthrough = J(R"({"critical": 1, "dodge": 3, "attack": 1000})");
    h->friendly = J(R"({"magic_attack": 10, "resist": 2})");
    h->artifact = J(R"({"max_hp": 50, "ductility": 4})");
    // Talent id to talent level. Only talent 1 scores, 15 x 2 = 30: talent 2 is at level 0, and
    // ids 3 and -1 have no entry in the talent configuration.
    h->innate = J(R"({"1": 2, "2": 0, "3": 1, "-1": 5})");
    // The fraction brings the total to 899.75, which tells rounding down (899) from rounding to
    // nearest (900).
    h->resonate = 3.5;
    return h;
  }

  // Returned by reference so that looping tests can clear the list between cases.
  std::vector<std::string>& traces() { return host.traces; }
  // Empty when the draws made agree with the script. Tests with scripted draws compare it with an
  // empty string at the end.
  std::string draw_problem() { return host.random().problem(); }

  // Besides holding the configuration tables, it records the names of service calls in
  // growth.calls, which tests use to prove that a refused input was turned away before anything
  // was read.
  RefGrowth growth;
};

// ---- hero growing attributes ----

TEST_F(AttributesTest, HeroEquationKeepsFractions) {
  // The arguments are base, growth per level, level, star rate and star base: 100 + 30 + 10 x 20 x
  // 1.5 = 430. The star rate multiplies the growth part only.
  EXPECT_DOUBLE_EQ(formula::CLAC_HERO_ATTRIB_EQUATION(100, 10, 20, 0.5, 30), 430);
  // 100.5 + 1.25 x 3 x 1.1 = 104.625, so neither the growth part nor the result is rounded.
  EXPECT_DOUBLE_EQ(formula::CLAC_HERO_ATTRIB_EQUATION(100.5, 1.25, 3, 0.1, 0), 104.625);
}

TEST_F(AttributesTest, HeroAttributeFromTemplateStarAndBreakthrough) {
  auto h = hero();
  h->stored->set("level"_k, 20);
  // Both star tables are keyed by class and then by star, and the hero's star is 3. The fixture
  // leaves them empty, so the other tests run without star bonuses.
  growth.star_values->set(kClass, J(R"({"3": 0.5})"));
  growth.star_base->set(kClass, J(R"({"3": {"attack": 30}})"));
  // 100 + 30 + 10 x 20 x 1.5
  EXPECT_DOUBLE_EQ(formula::CLAC_HERO_ATTACK(h.get()), 430);
  // A growing attribute's breakthrough bonus raises its base: 150 + 30 + 300.
  h->breakthrough = J(R"({"attack": 50, "critical": 7})");
  // The critical entry in the same breakthrough table leaves attack alone: only the field of the
  // attribute being computed counts.
  EXPECT_DOUBLE_EQ(formula::CLAC_HERO_ATTACK(h.get()), 480);
}

TEST_F(AttributesTest, HeroAttributeWithoutStarBonusesIsBasePlusGrowth) {
  auto h = hero();  // level 10, no star tables
  // Pairs each growing attribute's function with its own base and growth. The six results differ
  // from one another, so a function reading another attribute's fields would fail.
  struct Case {
    double (*fn)(Hero*);
    double want;
  } cases[] = {
      {formula::CLAC_HERO_ATTACK, 100 + 10 * 10},  {formula::CLAC_HERO_MAGIC_ATTACK, 60 + 4 * 10},
      {formula::CLAC_HERO_DEFENSE, 50 + 2 * 10},   {formula::CLAC_HERO_MAGIC_DEFENSE, 40 + 15},
      {formula::CLAC_HERO_MAX_HP, 1000 + 50 * 10}, {formula::CLAC_HERO_SPEED, 90 + 5},
  };
  for (const auto& cs : cases) EXPECT_DOUBLE_EQ(cs.fn(h.get()), cs.want);
}

TEST_F(AttributesTest, HeroAttributeNeedsAHero) { EXPECT_THROW(formula::CLAC_HERO_ATTACK(nullptr), ConfigError); }

// ---- companion-pet attributes ----

TEST_F(AttributesTest, PokemonAttributesScaleGrowthByAptitude) {
  // The _ori_v fields are the bases and the _lv fields the growth per level. The m_h pair feeds
  // max_hp, as the expectations below show.
  growth.pokemon_configs->set(9, J(R"({"a_ori_v": 100, "a_lv": 8, "m_a_ori_v": 50, "m_a_lv": 4, "d_ori_v": 30,
      "d_lv": 2, "m_d_ori_v": 20, "m_d_lv": 10, "m_h_ori_v": 500, "m_h_lv": 40, "s_ori_v": 10, "s_lv": 1})"));
  auto p = std::make_unique<RefPet>();
  // Aptitudes 1, 16, 4, 6, 12 and 2: growth factors 0.25, 1, 0.4, 0.5, 0.8 and 0.3.
  p->stored = J(R"({"id": 9, "level": 10, "a_gift": 1, "m_a_gift": 16, "d_gift": 4, "m_d_gift": 6,
      "m_h_gift": 12, "s_gift": 2})")
                  .table_ref();
  // Compared with a tolerance, since factors such as 0.4 and 0.8 have no exact binary form. Attack
  // is 100 + 8 x 0.25 x 10 = 120: the aptitude scales the growth, not the base.
  EXPECT_NEAR(formula::CLAC_POKEMON_ATTACK(p.get()), 100 + 8 * 0.25 * 10, 1e-9);
  EXPECT_NEAR(formula::CLAC_POKEMON_MAGIC_ATTACK(p.get()), 50 + 4 * 1.0 * 10, 1e-9);
  EXPECT_NEAR(formula::CLAC_POKEMON_DEFENSE(p.get()), 30 + 2 * 0.4 * 10, 1e-9);
  EXPECT_NEAR(formula::CLAC_POKEMON_MAGIC_DEFENSE(p.get()), 20 + 10 * 0.5 * 10, 1e-9);
  EXPECT_NEAR(formula::CLAC_POKEMON_MAX_HP(p.get()), 500 + 40 * 0.8 * 10, 1e-9);
  EXPECT_NEAR(formula::CLAC_POKEMON_SPEED(p.get()), 10 + 1 * 0.3 * 10, 1e-9);
  // The shared equation takes a growth that is already scaled, so no aptitude is passed: 100.5 +
  // 2.25 x 3 = 107.25.
  EXPECT_DOUBLE_EQ(formula::CLAC_POKEMON_ATTRIB_EQUATION(100.5, 2.25, 3), 107.25);
}

// ---- final values and hero fight points ----

// Final values of the worked hero (rune table after the skins: attack_per 25, attack 8, max_hp 100,
// critical 2, speed 4, effect 1):
//   attack 200 x (1 + 0.25 + 0.5) + 8 = 358      magic_attack 100 + 10 = 110     defense 80 + 10 = 90
//   magic_defense 40        max_hp 1000 + 100 + 50 = 1150        speed 50 + 4 + 1 = 55
//   critical 10 + 2 + 1 = 13   critical_value 20   hit_value 30 + 2 = 32   un_critical 0
//   effect 4 + 1 = 5   resist 8 + 2 = 10   dodge 2 + 3 = 5   ductility 6 + 4 = 10
// Weighted: 179 + 55 + 22.5 + 10 + 143.75 + 110 + 52 + 20 + 64 + 0 + 5 + 10 + 20 + 5 = 696.25
// + fight_score 100 + talent 1 (15 x 2) + skills 10 x 2 + suit 50 + resonance 3.5 = 899.75 -> 899
TEST_F(AttributesTest, FightPointWorkedByHand) {
  auto h = worked_hero();
  // The second argument switches the trace on. It writes one entry for the whole calculation.
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), true), 899);
  ASSERT_EQ(traces().size(), 1u);
  // The text is compared exactly, including the commas after the first two fields and dodge
  // standing before un_critical. The entry leaves out fight_score, the talent score and the suit
  // bonus, so its numbers alone do not add up to the score.
  EXPECT_EQ(traces()[0],
            "attack:358,\n magic_attack:110,\n defense:90 \n magic_defense:40 \n max_hp:1150 \n speed:55 \n "
            "critical:13 \n critical_value:20 \n hit_value:32 \n dodge:5 \n un_critical:0 \n effect:5 \n resist:10 "
            "\n ductility:10 \n skill_point:20 \n resonate_score:3.5 \n score:899");
  // The maximum HP comes from the same bonus sources as the score but is returned unweighted: 1000
  // + 100 from the rune + 50 from the artifact.
  EXPECT_DOUBLE_EQ(formula::CALC_PET_MAX_HP(Value(h.get())), 1150);
}

TEST_F(AttributesTest, FightPointWithoutTraceWritesNothing) {
  auto h = worked_hero();
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), 899);
  EXPECT_TRUE(traces().empty());
}

TEST_F(AttributesTest, SkinBonusesDoNotPileUpInTheRuneTable) {
  auto h = worked_hero();
  // A second handle on the same table, kept so its contents can be checked after the calls. Skin
  // bonuses have to be merged into a copy.
  Value rune = h->rune;  // the table the rune service hands out every time
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), 899);
  // If the first call had left the skin in the rune table, this one would count it again: attack
  // +3, speed +4 and effect +1 are worth 1.5 + 8 + 1 = 10.5 points, giving 910.
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), 899);
  EXPECT_DOUBLE_EQ(formula::CALC_PET_MAX_HP(Value(h.get())), 1150);
  EXPECT_EQ(to_json(rune), to_json(J(R"({"attack_per": 25, "attack": 5, "max_hp": 100, "critical": 2})")));
}

TEST_F(AttributesTest, FightPointOptionalSourcesCountAsZero) {
  auto h = worked_hero();
  h->artifact = Value();  // max_hp 1100 (-6.25), ductility 6 (-2)
  h->resonate = Value();  // -3.5
  h->rune_suit = 8;       // no suit entry: -50
  // 899.75 - 6.25 - 2 - 3.5 - 50 = 838
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), 838);
  EXPECT_DOUBLE_EQ(formula::CALC_PET_MAX_HP(Value(h.get())), 1100);
  // A suit id of 0 gives the same score as an id without an entry.
  h->rune_suit = 0;
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), 838);
}

// The template has no skills_point, so the hero's level adds nothing and fight_score alone decides
// the result.
TEST_F(AttributesTest, FightPointRoundsDownOnceAndMayBeNegative) {
  // All attributes 0: the score is the template's fight_score.
  TableRef tmpl = J(R"({"critical": 0, "critical_value": 0, "hit_value": 0, "un_critical": 0,
      "effect": 0, "resist": 0, "dodge": 0, "ductility": 0})")
                      .table_ref();
  host.set_class(int64(5), tmpl);
  // Class 5 borrows the weight table of the fixture's class, because a class without weights is
  // refused.
  growth.fight_point_attribs->set(int64(5), growth.fight_point_attribs->get(kClass));
  auto h = hero();
  h->stored->set("id"_k, 5);
  h->attrib = J(R"({"attack": 0, "magic_attack": 0, "defense": 0, "magic_defense": 0, "max_hp": 0,
      "speed": 0})")
                  .table_ref();
  // The negative cases separate rounding down from truncation: -0.5 must become -1, where
  // truncation would give 0. A whole -3.0 stays as it is.
  const std::pair<double, int64> cases[] = {{123.75, 123}, {-0.5, -1}, {-3.0, -3}, {0.0, 0}};
  for (auto [fight_score, want] : cases) {
    // The template is edited in place through the handle given to set_class, so each pass of the
    // loop scores a new fight_score.
    tmpl->set("fight_score"_k, fight_score);
    EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), want) << fight_score;
  }
}

TEST_F(AttributesTest, FightPointRefusesWhatIsNotAHero) {
  std::unique_ptr<RefHero> not_pet = worked_hero();
  not_pet->pet = false;
  auto pokemon = std::make_unique<RefPet>();
  // Covers nil, a number, a plain table that merely claims is_pet, a hero whose pet flag is off,
  // and a companion pet. Being an object or carrying the field is not enough.
  for (const Value& v : {Value(), Value(5), J(R"({"is_pet": true})"), Value(not_pet.get()), Value(pokemon.get())}) {
    // The trace is requested here so that the empty trace list below shows the refusal comes
    // before any output.
    EXPECT_THROW(formula::CALC_FIGHT_POINT(v, true), ConfigError);
    EXPECT_THROW(formula::CALC_PET_MAX_HP(v), ConfigError);
  }
  EXPECT_TRUE(growth.calls.empty());  // nothing read
  EXPECT_TRUE(traces().empty());
}

TEST_F(AttributesTest, BreakthroughEntersSecondariesOnly) {
  auto h = worked_hero();
  // The breakthrough table's attack 1000 is not added to the final attack; its critical and dodge
  // are in the worked sum. Dropping them takes 1 x 4 + 3 x 4 = 16.
  h->breakthrough = Table::make();
  // 899.75 - 16 = 883.75, rounded down to 883. Had the table's attack been counted, the drop would
  // have been 516.
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), 883);
}

TEST_F(AttributesTest, FightPointBadConfigurationChangesNothing) {
  auto h = worked_hero();
  Value rune = h->rune;
  std::string before = to_json(rune);
  // The valid attack comes with a speed that is not a number. If the merge worked directly on the
  // rune table, a failure partway could leave it half changed, which the comparison at the end
  // would reveal.
  h->skin = J(R"({"attack": 3, "speed": "fast"})");
  EXPECT_THROW(formula::CALC_FIGHT_POINT(Value(h.get()), false), ConfigError);
  // Each fault is repaired before the next is introduced, so every throw has a single cause.
  h->skin = Table::make();
  h->talent = Value();  // the talent service must give a table
  EXPECT_THROW(formula::CALC_FIGHT_POINT(Value(h.get()), false), ConfigError);
  h->talent = Table::make();
  growth.fight_point_attribs->remove(kClass);
  EXPECT_THROW(formula::CALC_FIGHT_POINT(Value(h.get()), false), ConfigError);
  // Without a class template even the maximum HP cannot be computed, although it uses no weights
  // in its result.
  host.set_class(kClass, Value());
  EXPECT_THROW(formula::CALC_PET_MAX_HP(Value(h.get())), ConfigError);
  EXPECT_EQ(to_json(rune), before);
  EXPECT_TRUE(traces().empty());
}

TEST_F(AttributesTest, FightPointWithoutGrowthServicesIsAnError) {
  host.context().growth = nullptr;
  // The temporary hero lives until the end of the full expression, so the raw pointer stays valid
  // during the call.
  EXPECT_THROW(formula::CALC_FIGHT_POINT(Value(worked_hero().get()), false), ConfigError);
}

// ---- attribute records ----

TEST_F(AttributesTest, RecordRefusalsAndReadyNum) {
  // Both record functions share the same entry rules. The trace prefix of the grade variant is not
  // its function name, so it is listed separately.
  struct Form {
    Value (*fn)(const Value&, const Value&);
    std::string prefix;
  } forms[] = {{formula::CALC_FIGHT_POINT_EX, "CALC_FIGHT_POINT_EX"},
               {formula::CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED, "CALC_FIGHT_POINT_BY_PET_INFO"}};
  // The order of the checks shows in the cases: p_list refuses the record even when num is
  // present, then num is returned unchanged, 0 included, and only then are an id and a level
  // required.
  struct Case {
    const char* record;
    int64 want;
    const char* trace;  // after the prefix; nullptr for none
  } cases[] = {
      {R"({"p_list": [1], "num": 5, "id": 101, "level": 3})", 0, " 错误的格式"},
      {R"({"num": 0})", 0, nullptr},
      {R"({"num": 77})", 77, nullptr},
      {R"({"level": 5})", 0, " 数据错误"},
      {R"({"id": 101})", 0, " 数据错误"},
      {R"({"class_id": 101})", 0, " 数据错误"},
      // A field set to false is not there.
      {R"({"p_list": false, "num": 5})", 5, nullptr},
      {R"({"num": false, "level": 5})", 0, " 数据错误"},
      {R"({"id": false, "level": 5})", 0, " 数据错误"},
      {R"({"id": 101, "level": false})", 0, " 数据错误"},
  };
  for (const auto& f : forms) {
    for (const auto& cs : cases) {
      // Both lists grow across calls, so they are cleared for each case to keep the counts below
      // about one record.
      traces().clear();
      growth.calls.clear();
      Value got = f.fn(J(cs.record), Value());
      EXPECT_TRUE(got.is_int()) << f.prefix << " " << cs.record;
      EXPECT_EQ(got, Value(cs.want)) << f.prefix << " " << cs.record;
      if (cs.trace) {
        ASSERT_EQ(traces().size(), 1u);
        EXPECT_EQ(traces()[0], f.prefix + cs.trace);
      } else {
        EXPECT_TRUE(traces().empty());
      }
      EXPECT_TRUE(growth.calls.empty()) << "read nothing: " << cs.record;
    }
  }
}

// attack 100 x 0.5 + speed 10 x 2 + critical 1 x 4 = 74; + fight_score 100 + stage 1 (200)
// + suit 50 + skills 10 x 2 = 444
TEST_F(AttributesTest, RecordFightPointWorkedByHand) {
  // The thresholds are levels. Level 10 meets the first one exactly, which is worth one stage of
  // 200 points.
  growth.extra_config->set("skill_tf"_k, J(R"({"level_stage": [10, 30, 50]})"));
  // class_id serves in place of id, and rune_id names the suit. Attributes missing from the record
  // count as 0, and critical is the record's own 1, not the template's 10.
  Value rec = J(R"({"class_id": 101, "level": 10, "attack": 100, "speed": 10, "critical": 1, "rune_id": 7})");
  EXPECT_EQ(formula::CALC_FIGHT_POINT_EX(rec, true), Value(444));
  // This function writes no trace for a valid record, even with true as its second argument.
  EXPECT_TRUE(traces().empty());
}

TEST_F(AttributesTest, RecordTalentStagesFromLevel) {
  host.set_class(int64(6), Table::make());  // no fight_score, no skill points
  growth.fight_point_attribs->set(int64(6), growth.fight_point_attribs->get(kClass));
  auto ex = [&](int64 level) {
    TableRef r = J(R"({"id": 6})").table_ref();
    r->set("level"_k, level);
    return formula::CALC_FIGHT_POINT_EX(Value(r), Value());
  };
  // A missing stage list means no talent estimate and is not an error.
  EXPECT_EQ(ex(80), Value(0));  // no stage list
  growth.extra_config->set("skill_tf"_k, J(R"({"level_stage": [10, 30, 50]})"));
  // Each threshold reached is worth 200: level 49 passes 10 and 30 for 400, and level 9 passes
  // none.
  const std::pair<int64, int64> cases[] = {{9, 0}, {10, 200}, {49, 400}, {80, 600}};
  for (auto [level, want] : cases) EXPECT_EQ(ex(level), Value(want)) << level;
  growth.extra_config->set("skill_tf"_k, J(R"({"level_stage": [10, 50, 30]})"));
  // Level 40 would also reach 30, but that threshold stands after 50, so the count stays at one.
  // The list has to be in ascending order to be counted in full.
  EXPECT_EQ(ex(40), Value(200));  // the walk stops at 50
}

TEST_F(AttributesTest, RecordTalentsFromTf) {
  host.set_class(int64(6), Table::make());
  growth.fight_point_attribs->set(int64(6), growth.fight_point_attribs->get(kClass));
  // With a threshold of 1, a level 20 record would gain 200 from the stage estimate, so a result
  // without those 200 proves that the estimate was skipped.
  growth.extra_config->set("skill_tf"_k, J(R"({"level_stage": [1]})"));
  // An empty talent map gives 0 and no stage estimate.
  growth.calls.clear();
  EXPECT_EQ(formula::CALC_FIGHT_POINT_EX(J(R"({"id": 6, "level": 20, "tf": 3})"), Value()), Value(0));
  // The stage list is looked up through this call, so its absence shows that a present tf replaces
  // the estimate entirely.
  for (const auto& call : growth.calls) EXPECT_NE(call, "get_config_by_field");
  // A tf of false is no tf: one stage from the level.
  EXPECT_EQ(formula::CALC_FIGHT_POINT_EX(J(R"({"id": 6, "level": 20, "tf": false})"), Value()), Value(200));
  // Talent 1 at level 3 (15 each), talent 2 at level 0, talent 4 without add_f_s.
  growth.innate_by_class->set(int64(6), J(R"({"3": {"1": 3, "2": 0, "4": 9}})"));
  // 3 x 15 = 45. The map is found by class and then by tf; talent 2 would bring 100 per level but
  // stands at level 0.
  EXPECT_EQ(formula::CALC_FIGHT_POINT_EX(J(R"({"id": 6, "level": 20, "tf": 3})"), Value()), Value(45));
}

TEST_F(AttributesTest, RecordBelowZeroGivesZero) {
  host.set_class(int64(6), J(R"({"fight_score": -50})"));
  growth.fight_point_attribs->set(int64(6), growth.fight_point_attribs->get(kClass));
  EXPECT_EQ(formula::CALC_FIGHT_POINT_EX(J(R"({"id": 6, "level": 1, "attack": 10})"), Value()), Value(0));
  // -50 + 10 x 0.5 = -45 still below 0; 100 x 0.5 + 0.75 x 2 - 50 = 1.5 -> 1
  EXPECT_EQ(formula::CALC_FIGHT_POINT_EX(J(R"({"id": 6, "level": 1, "attack": 100, "speed": 0.75})"), Value()),
            Value(1));
  // The grade variant too: -50 + 10 x 0.5 + speed 3 x 2 = -39; with rune attack 80, -50 + 90 x 0.5 + 6 = 1.
  Value grade = J(R"({"id": 6, "level": 1, "attack": 10, "magic_attack": 0, "defense": 0, "magic_defense": 0,
      "max_hp": 0, "speed": 3, "rune_info": {}})");
  // The grade variant takes its secondaries from the template, so they are spelled out as 0 here,
  // unlike the short template used for the first two checks.
  host.set_class(int64(6), J(R"({"fight_score": -50, "critical": 0, "critical_value": 0, "hit_value": 0,
      "un_critical": 0, "effect": 0, "resist": 0, "dodge": 0, "ductility": 0})"));
  EXPECT_EQ(formula::CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED(grade, Value()), Value(0));
  // Changes the nested rune table in place, so the same record is scored again with attack 10 + 80
  // = 90.
  grade.get("rune_info"_k).table_ptr()->set("attack"_k, 80);
  EXPECT_EQ(formula::CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED(grade, Value()), Value(1));
}

// attack 100 x 1.5 + 5 = 155 (77.5), magic_attack 40 (20), defense 80 x 1.25 = 100 (25),
// magic_defense 20 (5), max_hp 1000 (125), speed 10 (20), critical 10 + 2 (48), critical_value 20 (20),
// hit_value 30 (60), un_critical 0, effect 4 (4), resist 8 + 4 (12), dodge 2 (8), ductility 6 (3):
// 427.5 + fight_score 100 + skills 20 = 547.5 -> 547
TEST_F(AttributesTest, GradeFightPointWorkedByHand) {
  // The record's own critical and dodge of 99 are ignored in favour of the template plus the rune
  // table. From rune_info, max_hp, max_hp_per and speed have no effect either: max_hp stays 1000
  // and speed 10.
  Value rec = J(R"({"id": 101, "level": 10, "attack": 100, "magic_attack": 40, "defense": 80, "magic_defense": 20,
      "max_hp": 1000, "speed": 10, "critical": 99, "dodge": 99,
      "rune_info": {"attack_per": 50, "attack": 5, "defense_per": 25, "max_hp": 100, "max_hp_per": 50, "speed": 3,
                    "critical": 2, "resist": 4}})");
  EXPECT_EQ(formula::CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED(rec, Value()), Value(547));
  rec.table().remove("rune_info"_k);
  // rune_info is required. An empty table is accepted, as the grade record of the previous test
  // shows, but a missing one is refused.
  EXPECT_THROW(formula::CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED(rec, Value()), ConfigError);
}

// The worked hero as a record with its rune table: attack 200 x 1.25 + 5 = 255 (127.5), magic_attack
// 100 (50), defense 80 (20), magic_defense 40 (10), max_hp 1000 (125), speed 50 (100), critical 10 + 2
// (48), critical_value 20, hit_value 60, un_critical 0, effect 4, resist 8, dodge 8, ductility 3:
// 583.5 + fight_score 100 + skills 20 = 703.5 -> 703, against 899 from the live hero.
TEST_F(AttributesTest, GradeVariantLeavesOutTheOtherBonuses) {
  auto h = worked_hero();
  // A copy, since id, level and rune_info are added next and the hero's own attribute table is
  // scored again at the end.
  TableRef rec = dup(Value(h->attrib));
  rec->set("id"_k, kClass);
  rec->set("level"_k, 10);
  rec->set("rune_info"_k, h->rune);
  EXPECT_EQ(formula::CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED(Value(rec), Value()), Value(703));
  // The gap is 899.75 - 703.5 = 196.25: 112.75 from weighted attributes, and 30 + 50 + 3.5 from
  // talent, suit and resonance.
  EXPECT_EQ(formula::CALC_FIGHT_POINT(Value(h.get()), false), 899);
}

// ---- companion-pet fight points ----

TEST_F(AttributesTest, PokemonFightPoint) {
  auto p = std::make_unique<RefPet>();
  p->attrib = J(R"({"attack": 20, "magic_attack": 20, "defense": 50, "magic_defense": 25, "speed": 50,
      "max_hp": 100})")
                  .table_ref();
  // Added as it stands, without a weight.
  p->s_point = 7;
  // 17 + 17 + 12 + 6 + 423 + 13 + 7, not rounded
  EXPECT_NEAR(formula::CALC_POKEMON_FIGHT_POINT(p.get()), 495, 1e-9);
  p->attrib = J(R"({"speed": 0.5})").table_ref();
  // Attributes missing from the table count as 0, leaving speed 0.5 x 8.46 = 4.23 plus the 7
  // points still set from above.
  EXPECT_NEAR(formula::CALC_POKEMON_FIGHT_POINT(p.get()), 7 + 4.23, 1e-9);
}

// ---- constant tables ----

TEST_F(AttributesTest, ConstantTablesAreFreshEachCall) {
  TableRef hero = formula::FIGHT_POINT_ATTRIB_VALUE();
  // The size check catches an extra entry, which the comparison by name below would miss.
  EXPECT_EQ(hero->size(), 14u);
  EXPECT_DOUBLE_EQ(hero->get("max_hp"_k).num(), 0.24);
  EXPECT_DOUBLE_EQ(hero->get("hit_value"_k).num(), 9.6);
  EXPECT_DOUBLE_EQ(hero->get("ductility"_k).num(), 2.8);
  const std::pair<const char*, double> hero_weights[] = {
      {"max_hp", 0.24},     {"attack", 0.7},    {"magic_attack", 0.7},   {"defense", 0.37},  {"magic_defense", 0.37},
      {"speed", 5.6},       {"critical", 8.4},  {"critical_value", 2.8}, {"hit_value", 9.6}, {"dodge", 9.6},
      {"un_critical", 8.4}, {"ductility", 2.8}, {"effect", 6.4},         {"resist", 6.4}};
  for (auto [name, w] : hero_weights) EXPECT_DOUBLE_EQ(hero->get(Key(name)).num(), w) << name;
  TableRef pokemon = formula::FIGHT_POINT_POKEMON_ATTRIB_VALUE();
  EXPECT_EQ(to_json(pokemon), to_json(J(R"({"max_hp": 0.13, "attack": 0.85, "magic_attack": 0.85, "defense": 0.24,
      "magic_defense": 0.24, "speed": 8.46})")));
  TableRef lv = formula::OCTUPLE_ATTRIB_VALUE_LV_LIST();
  EXPECT_EQ(lv->size(), 8u);
  EXPECT_DOUBLE_EQ(lv->get("critical_lv"_k).num(), 0.0645);
  EXPECT_DOUBLE_EQ(lv->get("un_critical_lv"_k).num(), 0);
  EXPECT_DOUBLE_EQ(lv->get("resist_lv"_k).num(), 0.0435);
  const std::pair<const char*, double> growth_per_level[] = {
      {"critical_lv", 0.0645}, {"critical_value_lv", 0.097}, {"hit_value_lv", 0.0626}, {"dodge_lv", 0.05},
      {"un_critical_lv", 0},   {"ductility_lv", 0.097},      {"effect_lv", 0.075},     {"resist_lv", 0.0435}};
  for (auto [name, g] : growth_per_level) EXPECT_DOUBLE_EQ(lv->get(Key(name)).num(), g) << name;
  // Edits the returned table and asks for a new one: were a single table shared between calls, the
  // 99 would leak into later scores.
  pokemon->set("attack"_k, 99);
  EXPECT_DOUBLE_EQ(formula::FIGHT_POINT_POKEMON_ATTRIB_VALUE()->get("attack"_k).num(), 0.85);
}

// ---- line-up and player scores ----

TEST_F(AttributesTest, TeamFightPoint) {
  auto user = std::make_unique<RefGrowthPlayer>();
  // The player stores only borrowed pointers, so this vector must stay alive until the last score
  // is computed.
  std::vector<std::unique_ptr<Object>> kept;  // the player's records borrow them
  auto add_hero = [&](int64 rid, Value num) {
    auto h = std::make_unique<RefHero>();
    h->stored->set("num"_k, num);
    user->heroes->set(rid, Value(h.get()));
    kept.push_back(std::move(h));
  };
  add_hero(1, 100);
  add_hero(2, 200);
  // A hero without a num adds 0 but still occupies a position, so a team of hero 3 and p9 scores
  // 40.
  add_hero(3, Value());
  for (int64 rid : {8, 9}) {
    auto p = std::make_unique<RefPet>();
    p->stored->set("num"_k, rid == 9 ? 40 : 1000);
    user->pokemons->set(rid, Value(p.get()));
    kept.push_back(std::move(p));
  }
  // Team entries name companion pets by string, and this map leads to their record ids. p5 maps to
  // record 5, which the player does not have.
  growth.pokemon_rids = J(R"({"p8": 8, "p9": 9, "p5": 5})").table_ref();
  // The companion pet's place in the line-up does not matter, but with no hero beside it the
  // result is 0. Of two pets only the last counts: 100 + 40, without p8's 1000. An unknown hero id
  // such as 55 is passed over and the walk goes on.
  struct Case {
    const char* team;
    double want;
  } cases[] = {
      {R"([1, "p9", 2])", 380},
      {R"(["p9", 1, 2])", 380},
      {R"([1, 2, "p9"])", 380},
      {R"(["p9"])", 0},
      {R"(["p8", 1, "p9"])", 140},  // the later companion pet counts
      {R"([3, "p9"])", 40},
      {R"([1, 55, 2])", 300},
      {R"([1, "p5"])", 100},  // p5: no such pet
      {R"([])", 0},
  };
  for (const auto& cs : cases)
    EXPECT_EQ(formula::CALC_TEAM_FIGHT_POINT(user.get(), J(cs.team)), Value(cs.want)) << cs.team;
  // The walk stops at the first missing position.
  TableRef gap = J(R"([1])").table_ref();
  // Position 2 stays empty, so hero 2 in position 3 is not reached and its 200 points are left
  // out.
  gap->set(3, 2);
  EXPECT_EQ(formula::CALC_TEAM_FIGHT_POINT(user.get(), Value(gap)), Value(100));
}

TEST_F(AttributesTest, UserMaxScore) {
  auto user = std::make_unique<RefGrowthPlayer>();
  EXPECT_EQ(formula::GET_USER_MAX_SCORE(user.get()), Value(0));
  user->stored = J(R"({"pet_score": 1000, "pokemon_score": 50, "hall_score": 7, "relic_score": 3})").table_ref();
  // 1000 + 7 + 3 = 1010, so pokemon_score is not added on its own.
  EXPECT_EQ(formula::GET_USER_MAX_SCORE(user.get()), Value(1010));
  user->stored->set("pet_score_ex"_k, J("[1, 2]"));
  EXPECT_EQ(formula::GET_USER_MAX_SCORE(user.get()), Value(1110));
  user->stored->set("pet_score_ex"_k, J("[1, 2, 3, 4, 5, 6]"));
  // Six entries add 200 where two added 100, so the extra does not keep growing in step with the
  // length of the list.
  EXPECT_EQ(formula::GET_USER_MAX_SCORE(user.get()), Value(1210));
}

// ---- aptitude roll ----

TEST_F(AttributesTest, AptitudeRollAtTheLowBound) {
  // Sum 8 above total 6: slot 2 cannot go lower, so the probe moves slot 1; then slot 1 again.
  host.random().script(
      {{6, 6, 6}, {1, 16, 3}, {1, 16, 1}, {1, 16, 1}, {1, 16, 1}, {1, 16, 1}, {1, 16, 1}, {1, 6, 2}, {1, 6, 1}});
  // all_gift_total is present before the roll and gone from the expected record below: a
  // successful roll removes it.
  Value info = J(R"({"all_gift_num": [6, 6], "all_gift_total": 8})");
  Value got = formula::CALC_POKEMON_RANDOM_GIFT(info);
  // The roll writes into the record it is given and returns that same table, not a copy.
  EXPECT_TRUE(got.same(info));
  EXPECT_EQ(to_json(info), to_json(J(R"({"all_gift_num": [6, 6], "a_gift": 1, "m_a_gift": 1, "d_gift": 1,
      "m_d_gift": 1, "m_h_gift": 1, "s_gift": 1})")));
  EXPECT_EQ(draw_problem(), "");
}

TEST_F(AttributesTest, AptitudeRollAtTheHighBound) {
  // Sum 95 below 96: slot 1 is full, the probe wraps through 2..5 to slot 6.
  host.random().script(
      {{96, 96, 96}, {1, 16, 16}, {1, 16, 16}, {1, 16, 16}, {1, 16, 16}, {1, 16, 16}, {1, 16, 15}, {1, 6, 1}});
  Value info = J(R"({"all_gift_num": [96, 96]})");
  formula::CALC_POKEMON_RANDOM_GIFT(info);
  for (const char* f : {"a_gift", "m_a_gift", "d_gift", "m_d_gift", "m_h_gift", "s_gift"})
    EXPECT_EQ(info.get(Key(f)), Value(16)) << f;
  EXPECT_EQ(draw_problem(), "");
}

TEST_F(AttributesTest, AptitudeRollOutOfRangeTotal) {
  // Six aptitudes of 1 to 16 can only add up to 6 through 96, so these totals cannot be met.
  for (int64 total : {5, 97, 0}) {
    traces().clear();
    // Only the draw of the total is scripted, because the roll has to give up before drawing any
    // aptitude.
    host.random().script({{0, 200, total}});
    Value info = J(R"({"all_gift_num": [0, 200], "all_gift_total": 1})");
    std::string before = to_json(info);
    EXPECT_TRUE(formula::CALC_POKEMON_RANDOM_GIFT(info).is_nil());
    // The rejected record keeps its all_gift_total, unlike after a successful roll.
    EXPECT_EQ(to_json(info), before);
    ASSERT_EQ(traces().size(), 1u);
    EXPECT_EQ(traces()[0], "资质超过限制，不生效");
    EXPECT_EQ(draw_problem(), "");
  }
}

TEST_F(AttributesTest, AptitudeRollMatchingDrawAndCustomFields) {
  // Replaces the default field names, in slot order, so the results land in g1 to g6.
  growth.attrib_field = J(R"(["g1", "g2", "g3", "g4", "g5", "g6"])");
  // The aptitudes add up to 2 + 3 + 1 + 2 + 2 + 2 = 12, the drawn total, so no slot pick follows.
  host.random().script({{10, 20, 12}, {1, 16, 2}, {1, 16, 3}, {1, 16, 1}, {1, 16, 2}, {1, 16, 2}, {1, 16, 2}});
  Value info = J(R"({"all_gift_num": [10, 20]})");
  formula::CALC_POKEMON_RANDOM_GIFT(info);
  EXPECT_EQ(to_json(info), to_json(J(R"({"all_gift_num": [10, 20], "g1": 2, "g2": 3, "g3": 1, "g4": 2, "g5": 2,
      "g6": 2})")));
  EXPECT_EQ(draw_problem(), "");
}

TEST_F(AttributesTest, AptitudeRollStaysInBounds) {
  // Runs unscripted over all reachable totals, 20 rolls each, checking the bounds and the exact
  // sum whatever the draws turn out to be.
  for (int64 total = 6; total <= 96; ++total) {
    for (int rep = 0; rep < 20; ++rep) {
      TableRef info = Table::make();
      // Equal ends leave the draw no choice, which fixes the total that the sum is compared with.
      info->set("all_gift_num"_k, Table::list({total, total}));
      ASSERT_FALSE(formula::CALC_POKEMON_RANDOM_GIFT(Value(info)).is_nil());
      int64 sum = 0;
      for (const char* f : {"a_gift", "m_a_gift", "d_gift", "m_d_gift", "m_h_gift", "s_gift"}) {
        int64 g = info->get(Key(f)).integer();
        EXPECT_GE(g, 1);
        EXPECT_LE(g, 16);
        sum += g;
      }
      EXPECT_EQ(sum, total);
    }
  }
}

TEST_F(AttributesTest, AptitudeRollBadRangeDrawsNothing) {
  // With an empty script, a draw made before the range is checked would be reported as a problem.
  host.random().script({});
  for (const char* rec : {R"({"all_gift_num": [20, 10]})", R"({"all_gift_num": [10]})", R"({})"})
    EXPECT_THROW(formula::CALC_POKEMON_RANDOM_GIFT(J(rec)), ConfigError) << rec;
  EXPECT_EQ(draw_problem(), "");
}

// ---- registration ----

TEST_F(AttributesTest, RulesAreRegisteredByName) {
  // Callers find rules by these exact strings, odd spellings included, so renaming a function must
  // not change its registered name.
  for (const char* name : {"CLAC_HERO_ATTACK",
                           "CLAC_HERO_MAGIC_ATTACK",
                           "CLAC_HERO_DEFENSE",
                           "CLAC_HERO_MAGIC_DEFENSE",
                           "CLAC_HERO_MAX_HP",
                           "CLAC_HERO_SPEED",
                           "CLAC_HERO_ATTRIB_EQUATION",
                           "CLAC_POKEMON_ATTACK",
                           "CLAC_POKEMON_MAGIC_ATTACK",
                           "CLAC_POKEMON_DEFENSE",
                           "CLAC_POKEMON_MAGIC_DEFENSE",
                           "CLAC_POKEMON_MAX_HP",
                           "CLAC_POKEMON_SPEED",
                           "CLAC_POKEMON_ATTRIB_EQUATION",
                           "CALC_PET_MAX_HP",
                           "CALC_FIGHT_POINT",
                           "CALC_FIGHT_POINT_EX",
                           "CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED",
                           "CALC_POKEMON_FIGHT_POINT",
                           "CALC_TEAM_FIGHT_POINT",
                           "GET_USER_MAX_SCORE",
                           "CALC_POKEMON_RANDOM_GIFT",
                           "FIGHT_POINT_ATTRIB_VALUE",
                           "FIGHT_POINT_POKEMON_ATTRIB_VALUE",
                           "OCTUPLE_ATTRIB_VALUE_LV_LIST"})
    EXPECT_TRUE(Registry::global().has(name)) << name;
  auto h = worked_hero();
  // Calls by name with the arguments as plain values and gets the same result as the direct call.
  // The next line checks that a refusal passes through the registry as the same kind of error.
  EXPECT_EQ(call1("CALC_FIGHT_POINT", {Value(h.get()), Value(false)}), Value(899));
  EXPECT_THROW(call1("CALC_FIGHT_POINT", {Value(3), Value(false)}), ConfigError);
}

}  // namespace
