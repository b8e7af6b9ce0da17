/*
 * Runs the combat formulas by name and compares them with numbers worked out by hand: HP
 * percentages, speed, labels, damage over time and healing. A case writes JSON into a member's
 * tables and passes that member to a formula. The formulas answer both by return value and by
 * changing the tables they were given, so several tests read both afterwards. One such trace is
 * the temp key rune_take_effect, which stays set between calls and must be removed before a later
 * call can be shown to set it. The Dot fixture adds a target and settles statuses on it.
 */
#include <cmath>

#include "support/fixture.h"

namespace host {
// Readable values in failure messages.
static void PrintTo(const Value& v, std::ostream* os) { *os << to_json(v); }
}  // namespace host

namespace {

using host::Value;
using host::reference::RefMember;
using test_support::J;

class CombatValues : public test_support::RulesTest {
 protected:
  // Adds a member and copies the top-level keys of the three JSON objects over whatever the new
  // member already holds. The defaults are empty objects, so a case spells out just the tables its
  // formula reads.
  RefMember& member(const char* name, const char* stored, const char* attrib = "{}", const char* temp = "{}") {
    RefMember& m = host.add_member(name);
    J(stored).table().each([&](const Value& k, const Value& v) { m.stored->set(k, v); });
    J(attrib).table().each([&](const Value& k, const Value& v) { m.attrib->set(k, v); });
    J(temp).table().each([&](const Value& k, const Value& v) { m.temp->set(k, v); });
    return m;
  }
  static Value call(const char* fn, host::Values args) { return host::call1(fn, args); }
  // A status counts as held when get_buff returns something other than nil, so an instance of {}
  // is held too.
  static bool holds(RefMember& m, int64_t id) { return !m.get_buff(id).is_nil(); }
};

// The two percentages are rounded differently. With 1 of 3 HP the remaining part stays the
// fraction 33.33..., while the lost part, 66.67, is cut to the integer 66.
TEST_F(CombatValues, HpPercents) {
  struct Case {
    int64_t hp, max_hp;
    double per;
    int64_t lost;
  } cases[] = {
      {0, 1000, 0, 100},
      {1000, 1000, 100, 0},
      {1, 3, 100.0 / 3, 66},
      // (1000 - 710) / 1000 * 100 in floating point is 28.999...; the lost percent is 29.
      {710, 1000, 71, 29},
  };
  for (const auto& c : cases) {
    // The name comes from the position in the array: a for the first case, b for the second. This
    // needs c to be a reference; with a copy, &c - cases would not be an index into cases.
    RefMember& m = host.add_member(std::string(1, char('a' + (&c - cases))));
    m.stored->set("hp"_k, c.hp);
    m.stored->set("max_hp"_k, c.max_hp);
    EXPECT_NEAR(call("CALC_HP_PER", {&m}).num(), c.per, 1e-9) << c.hp;
    Value lost = call("CALC_LOST_HP_PER", {&m});
    // The kind is checked apart from the amount, because the lost percent has to be an integer
    // value and not a float that happens to be whole.
    EXPECT_TRUE(lost.is_int());
    EXPECT_EQ(lost.raw_int(), c.lost) << c.hp;
  }
}

TEST_F(CombatValues, MaxHpZeroIsAConfigError) {
  // With a max_hp of 0 there is nothing to divide by, so both formulas throw ConfigError instead
  // of returning 0 or 100.
  RefMember& m = member("A", R"({"hp": 0, "max_hp": 0})");
  EXPECT_THROW(call("CALC_HP_PER", {&m}), host::ConfigError);
  EXPECT_THROW(call("CALC_LOST_HP_PER", {&m}), host::ConfigError);
}

TEST_F(CombatValues, EffectAndResistWithRoundRunes) {
  RefMember& a = member("A", "{}", R"({"effect": 20, "resist": 15})",
                        R"({"rune_round_add_effect": {"add": 5, "round": 3}, "rune_round_add_resist": {"add": 4}})");
  // The rune adds its amount once per round: 20 + 5 x 3 = 35.
  EXPECT_EQ(call("CALC_COMBAT_MEMBER_EFFECT", {&a}), Value(35));
  EXPECT_EQ(a.temp->get("rune_take_effect"_k), Value(true));
  // Without this removal the flag left by the effect call would satisfy the check after the resist
  // call.
  a.temp->remove("rune_take_effect"_k);
  // round unset counts 0: the value stays, the rune still counts as fired.
  EXPECT_EQ(call("CALC_COMBAT_MEMBER_RESIST", {&a}), Value(15));
  EXPECT_EQ(a.temp->get("rune_take_effect"_k), Value(true));

  // Without a rune the attribute comes back unchanged, a missing attribute reads 0, and the flag
  // is not set.
  RefMember& b = member("B", "{}", R"({"effect": 20})");
  EXPECT_EQ(call("CALC_COMBAT_MEMBER_EFFECT", {&b}), Value(20));
  EXPECT_EQ(call("CALC_COMBAT_MEMBER_RESIST", {&b}), Value(0));
  EXPECT_TRUE(b.temp->get("rune_take_effect"_k).is_nil());
}

TEST_F(CombatValues, CombatSpeed) {
  // 50 - 80 = -30 is raised to the lowest speed, 1, while 120 + 10 = 130 passes through unchanged.
  RefMember& a = member("A", R"({"speed": 50})", "{}", R"({"improvement": {"speed": -80}})");
  RefMember& b = member("B", R"({"speed": 120})", "{}", R"({"improvement": {"speed": 10}})");
  RefMember& c = member("C", R"({"speed": 120})");
  EXPECT_EQ(call("CALC_COMBAT_SPEED", {&a}), Value(1));
  EXPECT_EQ(call("CALC_COMBAT_SPEED", {&b}), Value(130));
  EXPECT_EQ(call("CALC_COMBAT_SPEED", {&c}), Value(120));
  // 1.85 ^ ((130 - 30) / 100)
  EXPECT_NEAR(call("GET_COMBAT_MEMBER_SPEED", {&b, 30}).num(), 1.85, 1e-12);
}

// With base 100 the first ratio is 1.85 ^ ((speed - 100) / 100), capped at 99: speed 900 would
// give 1.85 ^ 8, about 137. The second is speed / base, capped at 20, so 3000 / 100 = 30 becomes
// 20. The second has no floor at 0: speed -50 gives -0.5.
TEST_F(CombatValues, SpeedRatios) {
  struct Case {
    double speed, base, ratio, ratio_ex;
  } cases[] = {
      {100, 100, 1, 1},    {200, 100, 1.85, 2},   {900, 100, 99, 9},
      {3000, 100, 99, 20}, {0, 100, 1 / 1.85, 0}, {-50, 100, std::pow(1.85, -1.5), -0.5},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(call("CALC_BASE_SPEED", {c.speed, c.base}).num(), c.ratio, 1e-12) << c.speed;
    EXPECT_NEAR(call("CALC_BASE_SPEED_EX", {c.speed, c.base}).num(), c.ratio_ex, 1e-12) << c.speed;
  }
}

TEST_F(CombatValues, Labels) {
  // Labels belong to the class, not to the member. A finds them through class_id although its id
  // is 5; B has no class_id, so its id 101 is used instead.
  host.set_class(101, J(R"({"labels": ["human", "elite"]})"));
  RefMember& a = member("A", R"({"class_id": 101, "id": 5})");
  RefMember& b = member("B", R"({"id": 101})");
  // One shared label is enough: beast does not match, elite does. A failed match gives nil rather
  // than false, and so does an empty list of wanted labels.
  EXPECT_EQ(call("IS_COND_LABELS", {&a, J(R"(["beast", "elite"])")}), Value(true));
  EXPECT_TRUE(call("IS_COND_LABELS", {&a, J(R"(["beast"])")}).is_nil());
  EXPECT_EQ(call("IS_COND_LABELS", {&b, J(R"(["human"])")}), Value(true));
  EXPECT_TRUE(call("IS_COND_LABELS", {&a, J("[]")}).is_nil());

  // This formula takes either a class id or a member as its first argument. An id without a
  // registered class, such as 999, gives nil instead of an error.
  EXPECT_EQ(call("CHECK_IS_APO_LABELS", {101, J(R"(["elite"])")}), Value(true));
  EXPECT_EQ(call("CHECK_IS_APO_LABELS", {&b, J(R"(["x", "human"])")}), Value(true));
  EXPECT_TRUE(call("CHECK_IS_APO_LABELS", {101, J(R"(["beast"])")}).is_nil());
  EXPECT_TRUE(call("CHECK_IS_APO_LABELS", {999, J(R"(["elite"])")}).is_nil());
  EXPECT_TRUE(call("CHECK_IS_APO_LABELS", {101, J("[]")}).is_nil());
  EXPECT_TRUE(call("CHECK_IS_APO_LABELS", {101, Value()}).is_nil());
}

// The marker for an empty list is exactly one entry that is the number 0, written as integer or
// float. A list without entries does not count as empty here, nor does one holding the text "0".
TEST_F(CombatValues, EmptySpecialSkillList) {
  struct Case {
    const char* list;
    bool empty;
  } cases[] = {{"[0]", true}, {"[0.0]", true}, {"[]", false}, {"[0, 0]", false}, {"[5]", false}, {"[\"0\"]", false}};
  for (const auto& c : cases) EXPECT_EQ(call("CHEKC_IS_EMPTY_SP_LIST", {J(c.list)}), Value(c.empty)) << c.list;
}

// ---- damage over time ----

class Dot : public CombatValues {
 protected:
  // The base fixture is built before this initializer runs, so host is ready when the target is
  // added.
  RefMember& t = member("T", R"({"hp": 1000, "max_hp": 1000})");
  // Wraps the dot configuration in a status definition and puts the instance straight into the
  // target's buffs. Nothing is settled until settle is called.
  void dot(int64_t id, const char* dot_json, const char* instance) {
    host.set_status_info(
        id, J((std::string(R"({"effect_type": 2, "round_script_arg": {"dot": )") + dot_json + "}}").c_str()));
    t.buffs->set(id, J(instance));
  }
  // With keep false the status is cleared after settling. With modify true the target's
  // recv_extra_up changes the amount.
  int64_t settle(int64_t id, bool keep = false, bool modify = false) {
    return call("ACCOUNTS_DOT_BUFF", {&t, id, keep, modify}).integer();
  }
};

// In the round_stacks_fields rows n picks an entry of stacks_arg and round plays no part: n 2
// picks 2, so 100 x 2 x 50 / 100 = 100. A per_value of -50 would give -50 and comes back as 0.
TEST_F(Dot, FormsAndCaps) {
  struct Case {
    const char* dot;
    const char* instance;
    int64_t amount;
  } cases[] = {
      // 3 x (1000 x 5% + 1000 x 1 x 2%)
      {R"({"hp_per": 5, "stacks_per": 2})", R"({"n": 2, "round": 3})", 210},
      // min(2 x 3 x 30, 210)
      {R"({"hp_per": 5, "stacks_per": 2, "max": 30})", R"({"n": 2, "round": 3})", 180},
      // 2 x (100 + 2 x 20)
      {R"({"hp": 100, "stacks": 20})", R"({"n": 3, "round": 2})", 280},
      // min(6 x 40, 280) = 240, then c = floor(55 x 0.5) = 27: min(6 x 27, 240)
      {R"({"hp": 100, "stacks": 20, "max": 40, "max_field": "lim", "max_coef": 0.5})",
       R"({"n": 3, "round": 2, "lim": 55})", 162},
      // a max_field value of 0 sets no cap
      {R"({"hp": 100, "max_field": "lim", "max_coef": 0.5})", R"({"round": 2, "lim": 0})", 200},
      // unset round and n count 1
      {R"({"hp": 70})", "{}", 70},
      // (10 + floor(101 x 50 / 100)) x 2 x 3
      {R"({"calc_dot": {"a": 10, "b": 50, "field": "v"}})", R"({"n": 2, "round": 3, "v": 101})", 360},
      {R"({"calc_dot": {"a": 10, "b": 50, "field": "v"}})", R"({"n": 2, "round": 3})", 60},
      // entry 5 missing: the last entry, once: 100 x 3 x 50 / 100
      {R"({"round_stacks_fields": {"per_value": 50, "stacks_arg": [1, 2, 3], "field": "v"}})",
       R"({"n": 5, "round": 4, "v": 100})", 150},
      {R"({"round_stacks_fields": {"per_value": 50, "stacks_arg": [1, 2, 3], "field": "v"}})",
       R"({"n": 2, "round": 4, "v": 100})", 100},
      {R"({"round_stacks_fields": {"per_value": -50, "stacks_arg": [1], "field": "v"}})", R"({"v": 100})", 0},
      // a form only the per-round script knows
      {R"({"calc_by_hp_per": 5})", R"({"round": 2})", 0},
  };
  int64_t id = 3000;
  for (const auto& c : cases) {
    // A fresh id per case keeps the definition and instance of an earlier row out of this one.
    ++id;
    dot(id, c.dot, c.instance);
    EXPECT_EQ(settle(id), c.amount) << c.dot;
    // Statuses that settle for 0 are cleared too, as long as their definition has a dot entry.
    EXPECT_FALSE(holds(t, id)) << c.dot;
  }
}

TEST_F(Dot, KeepNoDotAndModify) {
  dot(3001, R"({"hp": 50})", R"({"round": 2})");
  EXPECT_EQ(settle(3001, true), 100);
  EXPECT_TRUE(holds(t, 3001));
  // A dot without a known form settles for 0; the status stays here because keep is true.
  dot(3002, R"({"other": 1})", "{}");
  EXPECT_EQ(settle(3002, true), 0);
  EXPECT_TRUE(holds(t, 3002));

  host.set_status_info(3003, J(R"({"round_script_arg": {}})"));
  t.buffs->set(3003, J(R"({"round": 2})"));
  EXPECT_EQ(settle(3003), 0);
  EXPECT_TRUE(holds(t, 3003));  // no dot: the status stays

  // A definition with no round_script_arg at all is a configuration error, unlike the empty one
  // above. The throw comes before the status is cleared.
  host.set_status_info(3004, J(R"({"effect_type": 2})"));
  t.buffs->set(3004, J(R"({"round": 2})"));
  EXPECT_THROW(settle(3004), host::ConfigError);
  EXPECT_TRUE(holds(t, 3004));

  EXPECT_EQ(settle(3999), 0);  // not held

  // 100 x (1 + 15/100) = 115, kept
  t.temp->set("improvement"_k, J(R"({"recv_extra_up": 15})"));
  EXPECT_EQ(settle(3001, true, true), 115);
  // The improvement is still set, but with modify false it is not applied.
  EXPECT_EQ(settle(3001, true, false), 100);
  t.temp->set("improvement"_k, J(R"({"recv_extra_up": -150})"));
  // 100 x (1 - 150/100) = -50 is raised to 0. Status 3001 was kept by the earlier calls so that
  // this last one can show the clearing.
  EXPECT_EQ(settle(3001, false, true), 0);
  EXPECT_FALSE(holds(t, 3001));
}

TEST_F(Dot, Wrappers) {
  RefMember& a = member("A", "{}");
  // The hp amount is multiplied by round, not by n, so ten stacks still settle for 7 before the
  // factor.
  dot(3001, R"({"hp": 7})", R"({"n": 10})");
  dot(3002, R"({"hp": 7})", R"({"n": 9})");
  // floor(7 x 1.5)
  EXPECT_EQ(call("ACCOUNTS_DOT_BUFF_EX", {&a, &t, J(R"({"id": 3001, "value": 1.5})")}), Value(10));
  EXPECT_TRUE(holds(t, 3001));
  EXPECT_EQ(call("ACCOUNTS_DOT_BUFF_EX", {&a, &t, J(R"({"id": 3002})")}), Value(7));
  EXPECT_FALSE(holds(t, 3002));
  // Settling one status that is not held gives nil, whereas the list form below gives 0 when
  // nothing in its list is held.
  EXPECT_TRUE(call("ACCOUNTS_DOT_BUFF_EX", {&a, &t, J(R"({"id": 3002})")}).is_nil());

  dot(3003, R"({"hp": 3})", R"({"round": 1})");
  dot(3004, R"({"hp": 4})", R"({"round": 1})");
  // (3 + 4) x 1.5 = 10.5; 3009 is not held
  EXPECT_EQ(call("ACCOUNTS_DOT_BUFF_LIST", {&a, &t, J(R"({"buff_list": [3003, 3009, 3004], "value": 1.5})")}),
            Value(10));
  EXPECT_FALSE(holds(t, 3003));
  EXPECT_FALSE(holds(t, 3004));
  EXPECT_EQ(call("ACCOUNTS_DOT_BUFF_LIST", {&a, &t, J(R"({"buff_list": [3003], "value": 1.5})")}), Value(0));
  // a sum not above 0 is kept as it is, without the factor: 2 x -5
  dot(3007, R"({"hp": -5})", R"({"round": 2})");
  EXPECT_EQ(call("ACCOUNTS_DOT_BUFF_LIST", {&a, &t, J(R"({"buff_list": [3007], "value": 1.5})")}), Value(-10));
  EXPECT_FALSE(holds(t, 3007));

  dot(3005, R"({"hp": 10})", R"({"n": 2})");
  dot(3006, R"({"hp": 10})", R"({"n": 2})");
  // 3005 lacks stacks: neither settled nor cleared. 3006: 1 x (10 + 0) x 2
  EXPECT_EQ(call("ACCOUNTS_DOT_BUFF_STACKS",
                 {&a, &t, J(R"({"buff_list": [{"id": 3005, "stacks": 3}, {"id": 3006, "stacks": 2}], "value": 2})")}),
            Value(20));
  EXPECT_TRUE(holds(t, 3005));
  EXPECT_FALSE(holds(t, 3006));
  // a stacks that is not a number abandons the call before anything is settled
  EXPECT_THROW(
      call("ACCOUNTS_DOT_BUFF_STACKS", {&a, &t, J(R"({"buff_list": [{"id": 3005, "stacks": 1}, {"id": 3005}]})")}),
      host::ConfigError);
  EXPECT_TRUE(holds(t, 3005));
}

// The lower bound here is 1, not the 0 used when a dot is settled: 50 x (1 - 150/100) = -25
// becomes 1. The other factor gives 55 x 1.2 = 66.
TEST_F(CombatValues, ModifyDotDamage) {
  struct Case {
    const char* improvement;
    int64_t damage, out;
  } cases[] = {{R"({"recv_extra_up": -150})", 50, 1}, {R"({"recv_extra_up": 20})", 55, 66}, {"{}", 55, 55}};
  const char* names[] = {"M0", "M1", "M2"};
  int i = 0;
  for (const auto& c : cases) {
    RefMember& m = member(names[i++], "{}");
    m.temp->set("improvement"_k, J(c.improvement));
    Value rec = J(R"({"damage": 0})");
    rec.table().set("damage"_k, c.damage);
    // The formula returns nil and writes both damage and value into the record. rec shares its
    // table with the argument, so the result can be read from it.
    EXPECT_TRUE(call("CALC_MODIFY_DOT_DAMAGE", {&m, rec}).is_nil());
    EXPECT_EQ(rec.get("damage"_k), Value(c.out));
    EXPECT_EQ(rec.get("value"_k), Value(c.out));
  }
}

// ---- healing ----

TEST_F(CombatValues, CureModify) {
  RefMember& plain = member("P", "{}");
  Value r1 = J(R"({"cure": 0.4, "stype": 7})");
  // Without a bonus a cure below 1 is raised to 1, and fields the formula does not use, such as
  // stype, are left as they were.
  EXPECT_EQ(call("CALC_CURE_MODIFY", {&plain, r1}), Value(1));
  EXPECT_EQ(r1.get("value"_k), Value(1));
  EXPECT_EQ(r1.get("stype"_k), Value(7));
  Value r2 = J(R"({"cure": 10.6, "suck_list": [5, 5.6]})");
  // A factor of 1 leaves the fraction in place, both in the cure and in the shares.
  EXPECT_EQ(call("CALC_CURE_MODIFY", {&plain, r2}), Value(10.6));
  EXPECT_EQ(host::to_json(r2.get("suck_list"_k)), "[5,5.6]");
  // A record already marked with modify is passed back untouched: no minimum of 1 and no value
  // field.
  Value r3 = J(R"({"cure": 0.4, "modify": 1})");
  EXPECT_EQ(call("CALC_CURE_MODIFY", {&plain, r3}), Value(0.4));
  EXPECT_TRUE(r3.get("value"_k).is_nil());
  EXPECT_FALSE(plain.temp->has("rune_take_effect"_k));

  // p = 15 + 5; 100 x 1.2 x 1.1 = 132; shares 39.6, 39.6, 52.8 -> 39, 39, 52, entry 1 gains 2
  RefMember& m = member("M", R"({"rune_info": {"cure_hp_per": 5}})", "{}",
                        R"({"improvement": {"cure_hp_per": 15}, "rune_mofify_cure": {"value": 10}})");
  EXPECT_NEAR(call("CALC_CURE_MODIFY_VALUE", {&m}).num(), 1.32, 1e-12);
  // Reading the factor alone already fires the rune, so the flag is cleared before the full cure
  // is checked.
  m.temp->remove("rune_take_effect"_k);
  Value r4 = J(R"({"cure": 100, "suck_list": [30, 30, 40]})");
  EXPECT_EQ(call("CALC_CURE_MODIFY", {&m, r4}), Value(132));
  EXPECT_EQ(r4.get("cure"_k), Value(132));
  EXPECT_EQ(r4.get("value"_k), Value(132));
  EXPECT_EQ(host::to_json(r4.get("suck_list"_k)), "[41,39,52]");
  EXPECT_EQ(m.temp->get("rune_take_effect"_k), Value(true));

  // An old total of 0: the whole new total goes to entry 1. max(0, 1) x 1.2 x 1.1 = 1.32 -> 1
  Value r5 = J(R"({"cure": 0, "suck_list": [0, 0]})");
  EXPECT_EQ(call("CALC_CURE_MODIFY", {&m, r5}), Value(1));
  EXPECT_EQ(host::to_json(r5.get("suck_list"_k)), "[1,0]");

  // A bad suck_list abandons the call before the rune fires.
  m.temp->remove("rune_take_effect"_k);
  Value r6 = J(R"({"cure": 10, "suck_list": [1, "x"]})");
  EXPECT_THROW(call("CALC_CURE_MODIFY", {&m, r6}), host::ConfigError);
  EXPECT_FALSE(m.temp->has("rune_take_effect"_k));
  EXPECT_EQ(r6.get("cure"_k), Value(10));
}

TEST_F(CombatValues, CureModifyValueWithoutBonus) {
  // The two sources are summed before use: -5 + 5 = 0 percent, which gives a factor of 1 and
  // leaves the cure of 10.5 unrounded.
  RefMember& m = member("M", R"({"rune_info": {"cure_hp_per": -5}})", "{}", R"({"improvement": {"cure_hp_per": 5}})");
  EXPECT_EQ(call("CALC_CURE_MODIFY_VALUE", {&m}), Value(1.0));
  Value r = J(R"({"cure": 10.5})");
  EXPECT_EQ(call("CALC_CURE_MODIFY", {&m, r}), Value(10.5));
}

// An entry becomes its share of the new total, entry x total / old_total, cut to an integer, and
// what rounding leaves over goes to entry 1. The list is changed in place.
TEST_F(CombatValues, ModifyHpListByTotal) {
  struct Case {
    double total, old_total;
    const char *in, *out;
  } cases[] = {
      {132, 100, "[30, 30, 40]", "[41,39,52]"},
      {50, 100, "[30, 30, 40]", "[15,15,20]"},
      // shares 33.33 each -> 33, sum 99, entry 1 gains 1
      {100, 3, "[1, 1, 1]", "[34,33,33]"},
      // a sum above the total is not reduced
      {10, 10, "[6, 6]", "[6,6]"},
      {50, 100, "[]", "{}"},  // an empty table prints as {}
      {10, 0, "[0, 0, 0]", "[10,0,0]"},
  };
  for (const auto& c : cases) {
    Value list = J(c.in);
    call("MODIFY_HP_LIST_BY_TOTAL", {c.total, c.old_total, list});
    EXPECT_EQ(host::to_json(list), c.out) << c.in << " " << c.total;
  }
}

TEST_F(CombatValues, SkillEffectHeals) {
  RefMember& m = member("M", R"({"hp": 450, "max_hp": 1000})");
  // The target has 1 HP, so a heal computed from the target instead of the member would be far
  // from the expected amounts.
  RefMember& t = member("T", R"({"hp": 1, "max_hp": 1})");
  // 55% lost: 10 + floor(55 / 10) x 2 = 20% of 1000
  EXPECT_EQ(call("CALC_CURE_BY_SELF_HP", {&m, &t, J(R"({"hp_per": 10, "lost_hp_per": 10, "up_per": 2})"), J("{}")}),
            Value(200));
  // A negative percentage heals 0. The next call shows that up_per adds nothing without
  // lost_hp_per.
  EXPECT_EQ(call("CALC_CURE_BY_SELF_HP", {&m, Value(), J(R"({"hp_per": -10})"), J("{}")}), Value(0));
  EXPECT_EQ(call("CALC_CURE_BY_SELF_HP", {&m, Value(), J(R"({"hp_per": 10, "up_per": 2})"), J("{}")}), Value(100));
  // lost_hp_per is the size of a step and divides the lost percent, so 0 is a configuration error.
  EXPECT_THROW(call("CALC_CURE_BY_SELF_HP", {&m, Value(), J(R"({"lost_hp_per": 0, "up_per": 2})"), J("{}")}),
               host::ConfigError);

  // 550 x 0.29 = 159.5
  EXPECT_EQ(call("CALC_HIT_EFFECT_CURE", {&m, &t, J(R"({"by_self_lost_hp": 0.29})")}), Value(159));
  m.stored->set("hp"_k, 400);
  // 600 x 0.29 is 173.999... in floating point: the heal is 174
  EXPECT_EQ(call("CALC_HIT_EFFECT_CURE", {&m, &t, J(R"({"by_self_lost_hp": 0.29})")}), Value(174));
  EXPECT_EQ(call("CALC_HIT_EFFECT_CURE", {&m, &t, J("{}")}), Value(0));

  host.set_status_info(2001, J(R"({"effect_type": 2})"));
  const char* opts = R"({"tar_buffs": [2001], "max_hp_per": 15})";
  // The same options heal nothing until the target holds status 2001, then 15 percent of the
  // member's 1000 max HP. If either the status list or the percentage is absent, the heal is 0.
  EXPECT_EQ(call("CALC_CURE_HP_PER_COND", {&m, &t, J(opts)}), Value(0));
  t.buffs->set(2001, J("{}"));
  EXPECT_EQ(call("CALC_CURE_HP_PER_COND", {&m, &t, J(opts)}), Value(150));
  EXPECT_EQ(call("CALC_CURE_HP_PER_COND", {&m, &t, J(R"({"tar_buffs": [2001]})")}), Value(0));
  EXPECT_EQ(call("CALC_CURE_HP_PER_COND", {&m, &t, J(R"({"max_hp_per": 15})")}), Value(0));
}

}  // namespace
