/*
 * Follows an attack through its formulas: the hit roll, the critical roll, the damage with ignored
 * defense, then absorption and immunity on the target, and finally cutting a finished use record
 * to a total. The Chain fixture holds an attacker and a target with round numbers, so that base
 * damage is 500 or 400 and a case changes one factor at a time. Random numbers are scripted in the
 * order the formulas draw them, and all_drawn checks that the script was used up without a
 * problem. State left on the members, such as absorbed totals, stacks, aggro and rune flags,
 * carries over from one hit to the next within a test.
 */
#include <string>
#include <vector>

#include "support/fixture.h"

namespace host {
// Readable values in failure messages.
static void PrintTo(const Value& v, std::ostream* os) { *os << to_json(v); }
}  // namespace host

namespace {

using host::Value;
using host::reference::RefMember;
using test_support::J;
using Draw = host::reference::RefRandom::Draw;

// A key that is already present gets its whole value replaced; nested tables are not combined.
// Later merges therefore win, which lets a case override the defaults.
void merge(const host::TableRef& into, const char* json) {
  J(json).table().each([&](const Value& k, const Value& v) { into->set(k, v); });
}

// Picks the recorded host calls with the given op, in their original order, so a test can count
// them or show that there were none.
std::vector<Value> calls_of(const std::vector<Value>& calls, const char* op) {
  std::vector<Value> out;
  for (const Value& c : calls)
    if (c.get("op"_k) == Value(op)) out.push_back(c);
  return out;
}

// Attacker A (attack 1000, magic attack 800) against T (defense 1000, magic defense 800): a physical
// hit of power 100 has base damage 1000 x 1000 / 2000 = 500, a magic one 800 x 800 / 1600 = 400.
class Chain : public test_support::RulesTest {
 protected:
  RefMember& a = host.add_member("A");
  RefMember& t = host.add_member("T");
  Chain() {
    merge(a.stored, R"({"hp": 1000, "max_hp": 1000, "name": "A"})");
    merge(a.attrib, R"({"attack": 1000, "magic_attack": 800, "critical": 0})");
    merge(t.stored, R"({"hp": 1000, "max_hp": 1000, "name": "T"})");
    merge(t.attrib, R"({"defense": 1000, "magic_defense": 800})");
    // Both members need this table even when it is empty: the critical test throws ConfigError
    // when the attacker lacks it.
    a.temp->set("skill_passive_info"_k, J("{}"));
    t.temp->set("skill_passive_info"_k, J("{}"));
    // The attacker's level_modify multiplies the damage, so 1 keeps the expected numbers free of
    // it.
    a.level_modify = 1;
    t.level_modify = 1;
  }
  // Builds a new special skill (skill_type 2) with a physical attack and power 100. Passing
  // skill_use_effect or skill_hit_effect in extra replaces that whole table.
  static Value skill(const char* extra = "{}") {
    Value s = J(R"({"skill_type": 2, "attack_type": 1, "power_list": [100], "skill_use_effect": {},
                    "skill_hit_effect": {}})");
    merge(s.table_ref(), extra);
    return s;
  }
  // A draw is written as lower bound, upper bound and result, so {90, 110, 107} makes the damage
  // factor 1.07.
  void draws(std::vector<Draw> d) { host.random().script(std::move(d)); }
  // Call this after the formulas have run. A draw left over means that a formula skipped a roll
  // the test counted on.
  void all_drawn() {
    EXPECT_EQ(host.random().problem(), "");
    EXPECT_EQ(host.random().remaining(), 0u);
  }
  // cnt is the number of the hit within the skill and starts at 1. The default data is evaluated
  // again for each call, so a hit does not see a record from an earlier one.
  Value hit(const Value& skill_info, const Value& data = J("{}"), int64_t cnt = 1) {
    return host::call1("CALC_DAMAGE", {&a, &t, skill_info, data, cnt});
  }
  // Reduces the result to hit or miss; critical below returns the raw value, because its callers
  // tell true, false and nil apart.
  bool hits(const Value& skill_info, const Value& data = J("{}"), int64_t cnt = 1) {
    return host::call1("IS_SKILL_HIT", {&a, &t, skill_info, data, cnt}).truthy();
  }
  Value critical(const Value& skill_info, const Value& data = J("{}"), int64_t cnt = 1) {
    return host::call1("IS_DAMAGE_CRITICAL", {&a, &t, skill_info, data, cnt});
  }
};

// The critical roll comes first and the 90 to 110 factor second; a random power bonus is drawn
// before both. The base is attack x attack / (attack + defense), so the first row is 1000 x 1000 /
// 2000 x 1.07 = 535. Results are cut to an integer and do not go below 1.
TEST_F(Chain, DamageTable) {
  struct Case {
    const char* name;
    const char* skill;
    const char* a_attrib;
    const char* t_attrib;
    const char* a_passive;
    int64_t a_round;
    int64_t cnt;
    std::vector<Draw> draws;
    int64_t damage;
  } cases[] = {
      {"plain, factor 1.07", "{}", "{}", "{}", "{}", 1, 1, {{1, 100, 50}, {90, 110, 107}}, 535},
      // defense 0 counts 1, ignored 150 counts 99: 1000^2 / (1000 + 0.01) = 999.99
      {"defense floor and the 99 cap",
       R"({"skill_hit_effect": {"ignore_defense_per": 150}})",
       "{}",
       R"({"defense": 0})",
       "{}",
       1,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       999},
      // rounds_attack has no entry for round 2, and still shuts out rounds_damage_up
      {"rounds_attack shuts out rounds_damage_up",
       "{}",
       "{}",
       "{}",
       R"({"rounds_attack": [500], "rounds_damage_up": [50, 50]})",
       2,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       500},
      {"rounds_damage_up",
       "{}",
       "{}",
       "{}",
       R"({"rounds_damage_up": [10, 50]})",
       2,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       750},
      // attack 2000: 4e6 / 3000 = 1333.3
      {"rounds_attack",
       "{}",
       "{}",
       "{}",
       R"({"rounds_attack": [0, 1000]})",
       2,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       1333},
      {"field replaces attack and the bonus",
       R"({"skill_hit_effect": {"calc_physical_by_field": {"field": "spirit"}}})",
       R"({"spirit": 2000})",
       "{}",
       R"({"rounds_attack": [1000]})",
       1,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       1333},
      {"field not above 0 is ignored",
       R"({"skill_hit_effect": {"calc_physical_by_field": {"field": "spirit"}}})",
       R"({"spirit": 0})",
       "{}",
       "{}",
       1,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       500},
      {"power 0 still does 1", R"({"power_list": [0]})", "{}", "{}", "{}", 1, 1, {{1, 100, 50}, {90, 110, 110}}, 1},
      // power 100 + 20 drawn first: 1200^2 / 2200 = 654.5
      {"random power bonus",
       R"({"skill_hit_effect": {"random_pow_up": [10, 20]}})",
       "{}",
       "{}",
       "{}",
       1,
       1,
       {{10, 20, 20}, {1, 100, 50}, {90, 110, 100}},
       654},
      {"mixed skill, hit 1 physical",
       R"({"attack_type": 3, "damage_types": [1]})",
       "{}",
       "{}",
       "{}",
       1,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       500},
      {"mixed skill, hit 2 has no type: magic, power entry 1",
       R"({"attack_type": 3, "damage_types": [1]})",
       "{}",
       "{}",
       "{}",
       1,
       2,
       {{1, 100, 50}, {90, 110, 100}},
       400},
      {"magic type", R"({"attack_type": 2})", "{}", "{}", "{}", 1, 1, {{1, 100, 50}, {90, 110, 100}}, 400},
      {"damage up clamp", "{}", R"({"damage_up": -150})", "{}", "{}", 1, 1, {{1, 100, 50}, {90, 110, 110}}, 1},
      {"damage down clamp", "{}", "{}", R"({"recv_damage_down": 150})", "{}", 1, 1, {{1, 100, 50}, {90, 110, 110}}, 1},
      // 500 x 1.2 x 1.1
      {"special skill terms",
       "{}",
       R"({"sp_damage_up": 20, "wj_damage_up": 50})",
       R"({"recv_sp_up": 10, "recv_wj_up": 50})",
       "{}",
       1,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       660},
      {"normal skill terms",
       R"({"skill_type": 1})",
       R"({"sp_damage_up": 50, "wj_damage_up": 20})",
       R"({"recv_sp_up": 50, "recv_wj_up": 10})",
       "{}",
       1,
       1,
       {{1, 100, 50}, {90, 110, 100}},
       660},
      // 500 x 1.72 = 860; 860 x 2.5 x 0.94 is 2020.99.. when multiplied in that order: the hit does 2021
      {"critical, exact order",
       R"({"skill_use_effect": {"critical": 100}})",
       R"({"damage_up": 72, "critical_value": 250})",
       "{}",
       "{}",
       1,
       1,
       {{1, 100, 100}, {90, 110, 94}},
       2021},
      // multiplier 50 - 80 becomes 1: 500 x 0.01 x 0.9 = 4.5
      {"critical multiplier floor",
       R"({"skill_use_effect": {"critical": 100}})",
       R"({"critical_value": 50})",
       R"({"ductility": 80})",
       "{}",
       1,
       1,
       {{1, 100, 1}, {90, 110, 90}},
       4},
      // 150 + 10 (hit 2 of the list) + floor(55 / 10) x 4 = 180 percent
      {"critical multiplier sources",
       R"({"skill_use_effect": {"critical": 100, "critical_value_list": [0, 10],
           "calc_critical_value": {"tar_lost_hp_per": 10, "value": 4}}})",
       "{}",
       "{}",
       "{}",
       1,
       2,
       {{1, 100, 1}, {90, 110, 100}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pair per row keeps attributes, passives and HP of earlier rows out. The case name
    // makes the member names unique.
    RefMember& x = host.add_member(std::string("X") + c.name);
    RefMember& y = host.add_member(std::string("Y") + c.name);
    merge(x.stored, R"({"hp": 1000, "max_hp": 1000})");
    merge(x.attrib, R"({"attack": 1000, "magic_attack": 800, "critical": 0})");
    // Merged after the defaults, so a row can replace a default such as the defense of 1000 and
    // leave the rest alone.
    merge(x.attrib, c.a_attrib);
    merge(y.stored, R"({"hp": 1000, "max_hp": 1000})");
    merge(y.attrib, R"({"defense": 1000, "magic_defense": 800})");
    merge(y.attrib, c.t_attrib);
    x.temp->set("skill_passive_info"_k, J(c.a_passive));
    y.temp->set("skill_passive_info"_k, J("{}"));
    x.level_modify = 1;
    // The round selects the entry of rounds_attack and rounds_damage_up, counted from 1.
    x.round = c.a_round;
    int64_t expect = c.damage;
    // This row needs a target with 55 percent of its HP lost, which the table has no column for,
    // so both the HP and the expected damage are set here.
    if (std::string(c.name) == "critical multiplier sources") {
      y.stored->set("hp"_k, 450);
      expect = 900;  // 500 x 1.8
    }
    host.random().script(c.draws);
    Value h = host::call1("CALC_DAMAGE", {&x, &y, skill(c.skill), J("{}"), c.cnt});
    EXPECT_EQ(h.get("damage"_k), Value(expect));
    all_drawn();
  }
}

// A critical hit has damage_type 2 and carries the extra damage, 5 from the attribute plus 7 from
// the temp value. A normal hit has damage_type 1 and extra damage 0. Comparing the whole text also
// shows that is_critical is absent from a normal hit.
TEST_F(Chain, HitRecord) {
  merge(a.attrib, R"({"critical": 30, "critical_extra_damage": 5})");
  merge(t.attrib, R"({"un_critical": 10})");
  a.temp->set("buff_critical_extra_damage"_k, 7);
  // p = 30 - 10 = 20: a roll of 20 is critical, 500 x 1.5
  draws({{1, 100, 20}, {90, 110, 100}, {1, 100, 21}, {90, 110, 100}});
  Value c = hit(skill());
  EXPECT_EQ(host::to_json(c), R"({"damage":750,"damage_type":2,"is_critical":1,"extra_damage":12})");
  // The roll of 21 is one above the chance of 20, so this hit is not critical.
  Value n = hit(skill());
  EXPECT_EQ(host::to_json(n), R"({"damage":500,"damage_type":1,"extra_damage":0})");
  all_drawn();
}

TEST_F(Chain, CounterAttackTermAndLevel) {
  merge(t.attrib, R"({"recv_fj_damage_up": 20})");
  a.level_modify = 0.5;
  // 500 x 1.2 x 0.5
  draws({{1, 100, 50}, {90, 110, 100}, {1, 100, 50}, {90, 110, 100}});
  EXPECT_EQ(hit(skill(), J(R"({"is_counter_skill": 1})")).get("damage"_k), Value(300));
  EXPECT_EQ(hit(skill()).get("damage"_k), Value(250));
  all_drawn();
}

TEST_F(Chain, AbsorptionThenSpecialImmunity) {
  host.set_status_info(4001, J(R"({"effect_type": 1})"));
  t.buffs->set(4001, J(R"({"n": 2})"));
  // The pool already holds 100, so the first critical hit of 750 brings it to 850. Absorption runs
  // before the immunity, which therefore sees just the 1 point that is left.
  t.temp->set("buff_save_attack_damage"_k, J(R"({"damage": 100})"));
  t.temp->set("buff_immune_sp_damage"_k, J(R"({"aggro": 10, "rebend_damage_per": 150, "statu_id": 4001})"));
  // A critical of 100 makes both hits critical. The extra damage of 5 stays in the record even
  // though the damage itself ends at 0.
  merge(a.attrib, R"({"critical": 100, "critical_extra_damage": 5})");
  draws({{1, 100, 1}, {90, 110, 100}, {1, 100, 1}, {90, 110, 100}});
  // 750 absorbed; the immunity removes the 1 left and reflects floor(150 x 1 / 100)
  Value h = hit(skill());
  EXPECT_EQ(h.get("damage"_k), Value(0));
  EXPECT_EQ(h.get("extra_damage"_k), Value(5));
  EXPECT_EQ(h.get("rebend_hp"_k), Value(1));
  EXPECT_EQ(t.temp->get("buff_save_attack_damage"_k).get("damage"_k), Value(850));
  EXPECT_EQ(t.query("aggro"_k).num_or(0), 10);
  // One stack of the status named by statu_id is spent per blocked hit: 2 becomes 1, and the next
  // hit ends the status.
  EXPECT_EQ(t.get_buff(4001).get("n"_k), Value(1));
  // the second hit gives aggro again and spends the last stack
  hit(skill());
  EXPECT_EQ(t.query("aggro"_k).num_or(0), 20);
  EXPECT_TRUE(t.get_buff(4001).is_nil());
  all_drawn();
}

TEST_F(Chain, AbsorptionTraceOnTestServers) {
  t.temp->set("buff_save_attack_damage"_k, J(R"({"damage": 100})"));
  draws({{1, 100, 50}, {90, 110, 100}, {1, 100, 50}, {90, 110, 100}});
  // This hit absorbs 500 without a trace because LAB_TEST is not on yet. The pool goes from 100 to
  // 600.
  hit(skill());
  EXPECT_TRUE(host.traces.empty());
  host.context().LAB_TEST = true;
  // Absorption leaves 1 damage. The trace gives the 500 taken from this hit and the new total, 600
  // + 500 = 1100.
  EXPECT_EQ(hit(skill()).get("damage"_k), Value(1));
  ASSERT_EQ(host.traces.size(), 1u);
  EXPECT_EQ(host.traces[0], "\"T\" 吸收单次伤害500，目前总的吸收1100");  // %o quotes a text
  all_drawn();
}

TEST_F(Chain, ReflectionBelowOnePercentOfOne) {
  // An empty record works as a pool of 0, so it holds 500 after the hit.
  t.temp->set("buff_save_attack_damage"_k, J("{}"));
  t.temp->set("buff_immune_sp_damage"_k, J(R"({"rebend_damage_per": 50})"));
  draws({{1, 100, 50}, {90, 110, 100}});
  Value h = hit(skill());
  EXPECT_EQ(h.get("damage"_k), Value(0));
  // 50 percent of the 1 point left is 0.5, cut to 0, and a reflection of 0 writes no rebend_hp
  // field.
  EXPECT_TRUE(h.get("rebend_hp"_k).is_nil());
  EXPECT_EQ(t.temp->get("buff_save_attack_damage"_k).get("damage"_k), Value(500));
  // The immunity record names neither aggro nor a status, so no host call is made for either.
  EXPECT_TRUE(calls_of(host.host_calls, "add_aggro").empty());
  EXPECT_TRUE(calls_of(host.host_calls, "cost_stacks").empty());
}

TEST_F(Chain, AllDamageImmunitiesGiveAggroOnce) {
  // Two separate records: the sp one stops special skills, the wj one stops normal skills.
  t.temp->set("buff_immune_sp_all_damage"_k, J(R"({"aggro": 10, "rebend_damage_per": 20})"));
  t.temp->set("buff_immune_wj_all_damage"_k, J(R"({"aggro": 0})"));
  draws({{1, 100, 50}, {90, 110, 100}, {1, 100, 50}, {90, 110, 100}, {1, 100, 50}, {90, 110, 100}});
  Value h1 = hit(skill());
  EXPECT_EQ(h1.get("damage"_k), Value(0));
  EXPECT_EQ(h1.get("rebend_hp"_k), Value(100));  // 20 percent of 500
  // is_add marks that the aggro was given. It stays in the target's record, which is why the
  // second hit adds no further call, unlike buff_immune_sp_damage, which gives aggro on each hit.
  EXPECT_EQ(t.temp->get("buff_immune_sp_all_damage"_k).get("is_add"_k), Value(1));
  hit(skill());
  EXPECT_EQ(calls_of(host.host_calls, "add_aggro").size(), 1u);
  // a normal skill meets the other record; aggro 0 gives nothing and marks nothing
  Value h3 = hit(skill(R"({"skill_type": 1})"));
  EXPECT_EQ(h3.get("damage"_k), Value(0));
  EXPECT_FALSE(t.temp->get("buff_immune_wj_all_damage"_k).get("is_add"_k));
  EXPECT_EQ(calls_of(host.host_calls, "add_aggro").size(), 1u);
  EXPECT_EQ(t.query("aggro"_k).num_or(0), 10);
  all_drawn();
}

// The record for normal skills follows the same once-only rule: two blocked hits give 5 aggro, not
// 10.
TEST_F(Chain, NormalImmunityAggro) {
  t.temp->set("buff_immune_wj_all_damage"_k, J(R"({"aggro": 5})"));
  draws({{1, 100, 50}, {90, 110, 100}, {1, 100, 50}, {90, 110, 100}, {1, 100, 50}, {90, 110, 100}});
  EXPECT_EQ(hit(skill(R"({"skill_type": 1})")).get("damage"_k), Value(0));
  EXPECT_EQ(hit(skill(R"({"skill_type": 1})")).get("damage"_k), Value(0));
  EXPECT_EQ(t.query("aggro"_k).num_or(0), 5);
  // a special skill is not stopped by it
  EXPECT_EQ(hit(skill()).get("damage"_k), Value(500));
  all_drawn();
}

TEST_F(Chain, StacksSpentPerSpecialHitBeforeTheImmunityIsRead) {
  // Losing 4002's last stack ends it, and its end removes the immunity before the immunity is read.
  host.set_status_info(4002, J(R"({"effect_type": 1, "on_cancel": [{"remove_temp": "buff_immune_sp_damage"}]})"));
  host.set_status_info(4004, J(R"({"effect_type": 1})"));
  t.buffs->set(4002, J(R"({"n": 1})"));
  t.buffs->set(4004, J(R"({"n": 3})"));
  // The keys are status ids in text form. 4002 spends its own stack, and 4003 names 4004 and
  // spends one there, so 3 becomes 2. 4005 has no cost_stacks and spends nothing.
  t.temp->set("buff_when_recv_sp_damage"_k,
              J(R"({"4002": {"cost_stacks": 1}, "4003": {"cost_stacks": 2, "id": 4004}, "4005": {"id": 4004}})"));
  t.temp->set("buff_immune_sp_damage"_k, J(R"({"aggro": 10})"));
  draws({{1, 100, 50}, {90, 110, 100}});
  // Full damage shows that the stacks are spent first. If the immunity were read earlier, this hit
  // would do 0 and give aggro.
  EXPECT_EQ(hit(skill()).get("damage"_k), Value(500));
  EXPECT_TRUE(t.get_buff(4002).is_nil());
  EXPECT_EQ(t.get_buff(4004).get("n"_k), Value(2));  // one stack, whatever cost_stacks says
  EXPECT_TRUE(calls_of(host.host_calls, "add_aggro").empty());
  all_drawn();
}

// The target's rune vetoes a critical while its HP is strictly above exceed_per. The veto returns
// false and sets the rune flag, whereas a failed roll returns nil. No draws are scripted, since
// neither outcome may roll.
TEST_F(Chain, CriticalTest) {
  host.set_status_info(2001, J(R"({"effect_type": 2})"));
  t.buffs->set(2001, J("{}"));
  t.temp->set("rune_hp_exceed_no_critical"_k, J(R"({"exceed_per": 80})"));
  // The critical is forced when the target holds status 2001.
  Value must = skill(R"({"skill_use_effect": {"must_critical": {"cond_statu": 2001}}})");
  t.stored->set("hp"_k, 801);  // 80.1 percent: the rune vetoes the forced critical, no draw
  EXPECT_EQ(critical(must), Value(false));
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value(true));
  t.temp->remove("rune_take_effect"_k);
  t.stored->set("hp"_k, 800);  // exactly 80 percent: forced, no draw
  EXPECT_EQ(critical(must), Value(true));
  EXPECT_FALSE(t.temp->has("rune_take_effect"_k));
  all_drawn();
}

// Adds up the sources of the critical chance and tests both sides of the limit: a roll equal to
// the chance is critical, one above it is not.
TEST_F(Chain, CriticalChanceSources) {
  host.set_status_info(2001, J(R"({"effect_type": 1})"));
  // The status sits on the attacker, so cond_status is matched against the attacker's own statuses
  // and not the target's.
  a.buffs->set(2001, J("{}"));
  merge(a.attrib, R"({"critical": 10})");
  a.temp->set("skill_passive_info"_k, J(R"({"rounds_critical": [5, 50]})"));
  a.temp->set("improvement"_k, J(R"({"wj_critical": 7})"));
  a.temp->set("rune_sp_round_add_critical"_k, J(R"({"round": 2, "add_per": 3})"));
  t.stored->set("hp"_k, 450);
  // 10 + 5 (round 0 reads entry 1) + 2 (critical_list hit 2) + 4 (data) + floor(55 / 10) x 2 (lost-HP form only)
  // + 2 x 3 (rune, special skill) = 37
  Value s = skill(R"({"skill_use_effect": {"critical_list": [1, 2],
      "calc_critical": {"tar_lost_hp_per": 10, "add": 2, "cond_status": [2001]}}})");
  Value data = J(R"({"critical": 4})");
  draws({{1, 100, 37}, {1, 100, 38}});
  EXPECT_EQ(critical(s, data, 2), Value(true));
  EXPECT_EQ(a.temp->get("rune_take_effect"_k), Value(true));
  // A failed roll gives nil, not false.
  EXPECT_TRUE(critical(s, data, 2).is_nil());
  // normal skill: wj_critical instead of the rune; the status form counts when the lost-HP form is absent
  // 10 + 5 + 2 + 4 + 7 + 2 = 30
  Value n = skill(R"({"skill_type": 1, "skill_use_effect": {"critical_list": [1, 2],
      "calc_critical": {"add": 2, "cond_status": [2001]}}})");
  // The special skill above set the flag. It is removed so that the check below shows that a
  // normal skill does not fire this rune.
  a.temp->remove("rune_take_effect"_k);
  draws({{1, 100, 30}, {1, 100, 31}});
  EXPECT_EQ(critical(n, data, 2), Value(true));
  EXPECT_TRUE(critical(n, data, 2).is_nil());
  EXPECT_FALSE(a.temp->has("rune_take_effect"_k));
  // a lost-HP bonus not above 0 adds nothing, and the status form is still not tried: 10 + 5 + 7 + 4 = 26
  Value neg = skill(R"({"skill_type": 1, "skill_use_effect": {
      "calc_critical": {"tar_lost_hp_per": 10, "add": -2, "cond_status": [2001]}}})");
  draws({{1, 100, 26}, {1, 100, 27}});
  EXPECT_EQ(critical(neg, data, 2), Value(true));
  EXPECT_TRUE(critical(neg, data, 2).is_nil());
  // a rune round of 0 adds nothing and does not fire: 10 + 5 + 4 = 19
  a.temp->set("rune_sp_round_add_critical"_k, J(R"({"round": 0, "add_per": 3})"));
  draws({{1, 100, 19}, {1, 100, 20}});
  EXPECT_EQ(critical(skill(), data, 2), Value(true));
  EXPECT_TRUE(critical(skill(), data, 2).is_nil());
  EXPECT_FALSE(a.temp->has("rune_take_effect"_k));
  // un_critical above the chance: never
  merge(t.attrib, R"({"un_critical": 100})");
  draws({{1, 100, 1}});
  EXPECT_TRUE(critical(n, data, 2).is_nil());
  all_drawn();
}

// The percentages are summed and capped at 99. The attacker alone brings 5 + 3 + 4 = 12, which is
// part of each expected value below.
TEST_F(Chain, IgnoredDefense) {
  host.set_status_info(2001, J(R"({"effect_type": 2})"));
  t.buffs->set(2001, J("{}"));
  a.temp->set("skill_passive_info"_k, J(R"({"when_hit": {"ignore_defense_per": 5}})"));
  a.temp->set("last_dead_member_effect"_k, J(R"({"ignore_defense": 3})"));
  a.temp->set("improvement"_k, J(R"({"ignore_defense_per": 4})"));
  Value he = J(R"({"ignore_defense_per": 10, "ignore_defense_by_debuff": {"debuff_num": 1, "value": 7},
                   "all_no_miss": {"apo_hit": 3, "ignore_defense_per": 20}})");
  // Note the argument order: the hit effect comes second, before the target.
  auto per = [&](const Value& h, const char* data, int64_t cnt) {
    return host::call1("GET_IGNORE_DEFENSE_PER", {&a, h, &t, J(data), cnt}).num();
  };
  // 12 + 10 + 7 for the one debuff + 1 from the data = 30, and all_no_miss adds 20 at hit 3. The
  // 20 is withheld when list2 is [1, 3] or the hit is number 2, but not when list2 is absent.
  EXPECT_EQ(per(he, R"({"ignore_defense_per": 1, "list2": [1, 2]})", 3), 50);
  EXPECT_EQ(per(he, R"({"ignore_defense_per": 1})", 3), 50);
  EXPECT_EQ(per(he, R"({"ignore_defense_per": 1, "list2": [1, 3]})", 3), 30);
  EXPECT_EQ(per(he, R"({"ignore_defense_per": 1, "list2": [1, 2]})", 2), 30);
  // the debuff count form only, even when it fails and the status form would hold
  Value he2 = J(R"({"ignore_defense_by_debuff": {"debuff_num": 2, "apo_status": [2001], "value": 7}})");
  // The target holds one debuff and two are asked for, so just the attacker's 12 remains.
  EXPECT_EQ(per(he2, "{}", 1), 12);
  Value he3 = J(R"({"ignore_defense_by_debuff": {"apo_status": [2001], "value": 7}})");
  // Without debuff_num the status form applies, and 12 + 7 = 19.
  EXPECT_EQ(per(he3, "{}", 1), 19);
  // 88 + 5 + 3 + 4 is exactly 100
  EXPECT_EQ(per(J(R"({"ignore_defense_per": 88})"), "{}", 1), 99);
  EXPECT_EQ(per(J(R"({"ignore_defense_per": 250})"), "{}", 1), 99);
  // There is no lower bound: -50 + 12 = -38 comes back as it is.
  EXPECT_EQ(per(J(R"({"ignore_defense_per": -50})"), "{}", 1), -38);
}

TEST_F(Chain, HitRoll) {
  Value s = skill(R"({"skill_use_effect": {"hit_value": 30}})");
  Value data = J(R"({"attrib": {"hit_value": 5}})");
  merge(t.attrib, R"({"dodge": 10})");
  // The target's dodge is the attribute plus the passive entry for the round, 10 + 5 = 15.
  t.temp->set("skill_passive_info"_k, J(R"({"rounds_dodge": [5]})"));
  // 0 + 30 + 5 - 15 = 20
  draws({{1, 100, 20}, {1, 100, 21}});
  EXPECT_TRUE(hits(s, data));
  EXPECT_FALSE(hits(s, data));
  // a normal skill adds wj_hit_value; the attacker's hit_value attribute counts
  merge(a.attrib, R"({"hit_value": 10})");
  a.temp->set("improvement"_k, J(R"({"wj_hit_value": 6})"));
  // 10 + 30 + 5 + 6 - 15 = 36. A roll equal to the chance still hits.
  draws({{1, 100, 36}, {1, 100, 37}});
  Value n = skill(R"({"skill_type": 1, "skill_use_effect": {"hit_value": 30}})");
  EXPECT_TRUE(hits(n, data));
  EXPECT_FALSE(hits(n, data));
  all_drawn();
}

// buff_min_hit_value raises a lower chance and does not reduce a higher one: 10 becomes 40, while
// 70 stays 70. At 0 or below even a roll of 1 misses, and from 100 up a roll of 100 hits.
TEST_F(Chain, HitChanceFloorAndBounds) {
  struct Case {
    int64_t hit_value, min_hit;
    int64_t roll;
    bool lands;
  } cases[] = {
      {10, 40, 40, true}, {10, 40, 41, false}, {70, 40, 70, true},  {70, 40, 71, false},
      {0, 0, 1, false},   {-5, 0, 1, false},   {100, 0, 100, true}, {150, 0, 100, true},
  };
  for (const auto& c : cases) {
    Value s = skill("{}");
    // The nested table is shared with s, so setting the value here changes the skill that is
    // passed on.
    s.get("skill_use_effect"_k).table().set("hit_value"_k, c.hit_value);
    // The same attacker serves all the rows, so a row without a minimum has to remove the key left
    // by an earlier one.
    if (c.min_hit)
      a.temp->set("buff_min_hit_value"_k, c.min_hit);
    else
      a.temp->remove("buff_min_hit_value"_k);
    // One roll is made even when the chance leaves no doubt about the outcome; all_drawn would
    // fail if it were skipped.
    draws({{1, 100, c.roll}});
    EXPECT_EQ(hits(s), c.lands) << c.hit_value << " " << c.roll;
    all_drawn();
  }
}

TEST_F(Chain, MustHitAndCounterMiss) {
  t.temp->set("buff_miss_counter_skill"_k, true);
  t.temp->set("rune_full_hp_add_dodge"_k, J(R"({"add_per": 10})"));
  Value counter = J(R"({"is_counter_skill": 1})");
  // An empty script: both results below must be reached without a roll.
  draws({});
  // is_must_hit is tested before the target's buff that makes counter skills miss, so the counter
  // still lands.
  EXPECT_TRUE(hits(skill(R"({"skill_use_effect": {"is_must_hit": 1}})"), counter));
  // Here the buff decides. The miss comes before the dodge is worked out, so the full-HP rune does
  // not fire.
  EXPECT_FALSE(hits(skill(R"({"skill_use_effect": {"hit_value_list": [100]}})"), counter));
  EXPECT_FALSE(t.temp->has("rune_take_effect"_k));
  all_drawn();
  // with hit_value present, is_must_hit is ignored: 0 + 0 - 10 (the rune at full HP)
  draws({{1, 100, 1}});
  EXPECT_FALSE(hits(skill(R"({"skill_use_effect": {"is_must_hit": 1, "hit_value": 0}})")));
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value(true));
  all_drawn();
}

// Adds the passive dodge for the round, here entry 3, to the bonus of a dodge rune. A rune sets
// the flag only when its condition holds and it adds something.
TEST_F(Chain, PassiveDodge) {
  t.temp->set("skill_passive_info"_k, J(R"({"rounds_dodge": [1, 2, 3]})"));
  t.round = 3;
  t.temp->set("rune_loss_hp_add_dodge"_k, J(R"({"loss_hp_per": 10, "add_per": 2})"));
  auto dodge = [&] { return host::call1("GET_SKILL_PASSIVE_DODGE", {&t}).num(); };
  EXPECT_EQ(dodge(), 3);  // full HP: no bonus, no flag
  EXPECT_FALSE(t.temp->has("rune_take_effect"_k));
  t.stored->set("hp"_k, 450);  // 55 lost: 5 steps
  // floor(55 / 10) = 5 steps of 2 on top of the passive 3 give 13.
  EXPECT_EQ(dodge(), 13);
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value(true));
  t.temp->remove("rune_take_effect"_k);
  // Removed so that the full-HP rune is tested alone.
  t.temp->remove("rune_loss_hp_add_dodge"_k);
  t.temp->set("rune_full_hp_add_dodge"_k, J(R"({"add_per": 7})"));
  EXPECT_EQ(dodge(), 3);
  EXPECT_FALSE(t.temp->has("rune_take_effect"_k));
  t.stored->set("hp"_k, 1000);
  EXPECT_EQ(dodge(), 10);
  EXPECT_EQ(t.temp->get("rune_take_effect"_k), Value(true));
  // HP is full at this point, yet a step size of 0 throws; the setting is rejected even when no HP
  // is lost.
  t.temp->set("rune_loss_hp_add_dodge"_k, J(R"({"loss_hp_per": 0, "add_per": 2})"));
  EXPECT_THROW(dodge(), host::ConfigError);
}

// The percents are chances for 1, 2, 3 hits, added up until the sum reaches the roll: with 20, 30,
// 50 a roll of 45 exceeds 20 but not 50, so 2 hits. With no list, or fewer entries than the
// amount, nothing is drawn and the full amount is used. A roll of 95 against a sum of 90 also
// gives the full amount, and the result does not exceed the amount.
TEST_F(Chain, HitAmount) {
  struct Case {
    int64_t amount;
    const char* percents;
    std::vector<Draw> draws;
    int64_t hits;
  } cases[] = {
      {3, "null", {}, 3},
      {3, "[20, 30]", {}, 3},
      {3, "[30, 30, 30]", {{1, 100, 95}}, 3},
      {3, "[20, 30, 50]", {{1, 100, 45}}, 2},
      {3, "[20, 30, 50]", {{1, 100, 20}}, 1},
      {2, "[20, 30, 50]", {{1, 100, 80}}, 2},
  };
  for (const auto& c : cases) {
    draws(c.draws);
    EXPECT_EQ(host::call1("CALC_HIT_AMOUNT", {c.amount, J(c.percents), &a}), Value(c.hits)) << c.percents;
    all_drawn();
  }
}

// The p values are added up in list order: 1 to 30 picks index 5 and 31 to 60 picks 7. A roll
// above the sum gives index 1, and so does an empty list, which still uses a draw.
TEST_F(Chain, SkillIndex) {
  const char* list = R"([{"p": 30, "i": 5}, {"p": 30, "i": 7}])";
  struct Case {
    const char* list;
    int64_t roll, index;
  } cases[] = {{"[]", 50, 1}, {list, 30, 5}, {list, 31, 7}, {list, 60, 7}, {list, 61, 1}};
  for (const auto& c : cases) {
    draws({{1, 100, c.roll}});
    EXPECT_EQ(host::call1("GET_SKILL_INDEX", {J(c.list)}), Value(c.index)) << c.list << " " << c.roll;
    all_drawn();
  }
}

// The total is spent hit by hit, on the list entry first and then on its list3 entry. With 150,
// hit 1 takes 100 + 20, leaving 30 for hit 2 and nothing for its extra 20. Both sums are then
// written anew, so an old extra_damage of 9 becomes 0 without list3. A list3 entry beyond the end
// of list stays in place but is not counted: 20, not 45.
TEST_F(Chain, CutUseRecord) {
  struct Case {
    const char* record;
    double total;
    const char* out;
  } cases[] = {
      {R"({"list": [100, 100], "list3": [20, 20]})", 150,
       R"({"list":[100,30],"list3":[20,0],"damage":130,"extra_damage":20})"},
      {R"({"list": [100, 100], "list3": [20, 20]})", 0, R"({"list":[0,0],"list3":[0,0],"damage":0,"extra_damage":0})"},
      {R"({"list": [100, 100], "extra_damage": 9})", 1000, R"({"list":[100,100],"extra_damage":0,"damage":200})"},
      {R"({"list": [100], "list3": [20, 20, 5]})", 1000,
       R"({"list":[100],"list3":[20,20,5],"damage":100,"extra_damage":20})"},
  };
  for (const auto& c : cases) {
    Value rec = J(c.record);
    host::call("MODIFY_HP_LIST_BY_TOTAL_EX", {c.total, rec});
    EXPECT_EQ(host::to_json(rec), c.out) << c.record << " " << c.total;
  }
}

// Each of these settings ends the call with ConfigError: an empty power list, a random range with
// its bounds reversed, a missing hit effect table, a missing critical attribute and a missing
// passive table.
TEST_F(Chain, BadConfigurationAbandonsTheCall) {
  EXPECT_THROW(hit(skill(R"({"power_list": []})")), host::ConfigError);
  EXPECT_THROW(hit(skill(R"({"skill_hit_effect": {"random_pow_up": [20, 10]}})")), host::ConfigError);
  Value no_hit_effect = skill();
  no_hit_effect.table().remove("skill_hit_effect"_k);
  EXPECT_THROW(hit(no_hit_effect), host::ConfigError);
  a.attrib->remove("critical"_k);
  draws({{1, 100, 1}});
  EXPECT_THROW(critical(skill()), host::ConfigError);
  // Put back so that the missing passive table is the only thing left to cause the next throw.
  a.attrib->set("critical"_k, 0);
  a.temp->remove("skill_passive_info"_k);
  EXPECT_THROW(critical(skill()), host::ConfigError);
}

}  // namespace
