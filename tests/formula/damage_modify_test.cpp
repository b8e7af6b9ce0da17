// The special-effect pass on one landed hit, called directly with a hand-built damage_info. Every
// case runs on a fresh reference host with scripted draws; expected numbers are worked out by hand
// in the comments.
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "formula/damage.h"
#include "support/fixture.h"

namespace {

using host::int64;
using host::Table;
using host::Value;
using host::reference::ReferenceHost;
using host::reference::RefMember;
using host::reference::RefRandom;
using test_support::J;

// The JSON strings below spell these kinds as plain numbers: the cases expect attack_type 1 in a
// record to match PHYS and effect_skill_type 2 to match SKILL. If a constant's value changes,
// those strings have to change with it.
constexpr int64 PHYS = host::ATTACK_TYPE_PHYSICAL;
constexpr int64 MAGIC = host::ATTACK_TYPE_MAGIC;
constexpr int64 NORMAL = host::SKILL_TYPE_NORMAL;
constexpr int64 SKILL = host::SKILL_TYPE_SKILL;

// One row of a table-driven test, filled by position, so a row that sets attack_type must also
// give calls, with nullptr when the calls are not to be compared. The text fields are bare
// pointers: a string built at run time must outlive the run_all call that reads it.
struct Case {
  const char* name;
  const char* atk;  // member setup: stored, attrib, temp, buffs (merged over the defaults)
  const char* tar;
  const char* info;  // damage_info handed to the pass
  // Each draw is the low bound, the high bound and the result to hand out, in the order the pass
  // asks for them: {1, 100, 30} is a roll from 1 to 100 that yields 30.
  std::vector<RefRandom::Draw> draws;
  // Fields left out here are not checked, so a row states just the ones its effect concerns, and
  // "{}" checks none.
  const char* want;             // damage_info fields after the pass; null: unset
  // Null skips the comparison, while "[]" demands that the pass made no host call at all. The list
  // is compared in order and by length.
  const char* calls = nullptr;  // the whole list of host calls, when given
  int64 attack_type = PHYS;
  int64 skill_type = NORMAL;
};

// want matches got: tables key by key in both directions, numbers by value.
bool same(const Value& want, const Value& got) {
  // The tolerance is relative for large numbers and absolute below 1: a wanted 1106.105 may be off
  // by about 0.0000011, a wanted 0 by 0.000000001. This lets the cases write fractions such as
  // 1091.8 that binary arithmetic may miss by a last digit.
  if (want.is_number() && got.is_number())
    return std::fabs(want.num() - got.num()) <= 1e-9 * std::fmax(1, std::fabs(want.num()));
  Table* w = want.table_ptr();
  Table* g = got.table_ptr();
  // If either side is not a table, plain equality decides; this covers strings, booleans and nil,
  // and makes a table differ from a scalar.
  if (!w || !g) return want == got;
  // With equal sizes, finding each wanted key in got is enough to rule out extra keys, so one loop
  // checks both directions.
  if (w->size() != g->size()) return false;
  bool ok = true;
  // The loop cannot stop early, so ok is tested first: after one mismatch the remaining entries
  // are visited but no longer compared. Nested tables recurse through same.
  w->each([&](const Value& k, const Value& v) { ok = ok && same(v, g->get(k)); });
  return ok;
}

// Statuses the cases hold. A cancel drops what the status registered, as its real cancel script does.
void configure_statuses(ReferenceHost& h) {
  // 501 and 502 differ on purpose. When 501 ends it removes the whole buff_when_critical_cost map,
  // also the entries of other statuses; when 502 ends it removes just its own entry. The
  // critical-hit cases depend on both kinds.
  h.set_status_info(501, J(R"({"effect_type": 1, "on_cancel": [{"remove_temp": "buff_when_critical_cost"}]})"));
  h.set_status_info(502, J(R"({"effect_type": 1, "on_cancel": [{"remove_temp_entry": "buff_when_critical_cost"}]})"));
  // Ending 1001 removes the very record that made the pass spend it, so the pass has to go on with
  // the record it has already read.
  h.set_status_info(1001, J(R"({"effect_type": 1, "on_cancel": [{"remove_temp": "buff_reduce_damage_add_debuff"}]})"));
  h.set_status_info(1401, J(R"({"effect_type": 1, "on_cancel": [{"remove_temp": "buff_recv_damage_shield"}]})"));
  // Class 7 is the usual target's, class 8 the usual attacker's.
  h.set_class(7, J(R"({"labels": ["beast", "boss"]})"));
  // The label conditions are looked up through class_id: a target of class 7 answers to "beast"
  // and "boss", an attacker of class 8 to "hero".
  h.set_class(8, J(R"({"labels": ["hero"]})"));
}

// Merges a JSON description into a member, one key at a time within each of the four tables. A
// later call overrides earlier keys and leaves the rest, but a nested value is replaced whole: a
// case that gives skill_passive_info loses the default one entirely.
void setup(RefMember& m, const char* json) {
  Value s = J(json);
  auto merge = [](const Value& from, const host::TableRef& into) {
    // A section missing from the JSON has no table pointer and is skipped, so "{}" leaves the
    // member as it was.
    if (Table* t = from.table_ptr()) t->each([&](const Value& k, const Value& v) { into->set(k, v); });
  };
  merge(s.get("stored"_k), m.stored);
  merge(s.get("attrib"_k), m.attrib);
  merge(s.get("temp"_k), m.temp);
  merge(s.get("buffs"_k), m.buffs);
}

// The table-driven tests build their own host for each case through prepare. The last two tests
// use the host inherited from the base fixture instead, because they go through calls by name.
class DamageModify : public test_support::RulesTest {
 protected:
  // Keeps one case's world together. The host owns both members, and a and t point into it; since
  // the host sits behind a unique_ptr, a Run can be returned or moved without its address
  // changing, and the pointers stay valid as long as the Run lives.
  struct Run {
    std::unique_ptr<ReferenceHost> h;
    RefMember* a;
    RefMember* t;
    // The pass writes its results into this table in place, so reading it afterwards shows the
    // outcome. Tests that make several hits put a new table here before each one.
    Value info;
  };

  // A fresh host with attacker a and target t, both at 1000 of 1000 HP.
  static Run prepare(const Case& c) {
    Run r{std::make_unique<ReferenceHost>(), nullptr, nullptr, J(c.info)};
    configure_statuses(*r.h);
    // The address is kept while a second member is added, so this relies on add_member leaving
    // earlier members where they are.
    r.a = &r.h->add_member("a");
    r.t = &r.h->add_member("t");
    // The defaults give round numbers: with max_hp 1000, a case that sets hp to 650 has lost
    // exactly 35 percent. The empty skill_passive_info is a record that is present but holds no
    // passive.
    setup(*r.a, R"({"stored": {"hp": 1000, "max_hp": 1000, "rid": "ra", "class_id": 8},
                    "temp": {"skill_passive_info": {}}})");
    setup(*r.t, R"({"stored": {"hp": 1000, "max_hp": 1000, "rid": "rt", "class_id": 7},
                    "temp": {"skill_passive_info": {}}})");
    // The case comes after the defaults so that its keys win; in the other order an hp of 650
    // would be put back to 1000.
    setup(*r.a, c.atk);
    setup(*r.t, c.tar);
    // The draws are scripted last, when both members are complete, and check later asks the
    // generator whether the script was followed.
    r.h->random().script(c.draws);
    return r;
  }

  // Runs the pass once on the Run's two members, with a skill record that holds nothing but
  // skill_type. Calling it again on the same Run carries over whatever the first hit left on the
  // members, which the multi-hit tests use.
  static void pass(Run& r, const Case& c) {
    formula::CALC_DAMAGE_MODIFY(r.a, r.t, r.info, Value(c.attack_type),
                                Table::record({{"skill_type"_k, Value(c.skill_type)}}));
  }

  // Compares one finished Run with its row. It uses expectations that do not abort, so one wrong
  // field does not hide the others, and the trace puts the row's name on each failure.
  static void check(Run& r, const Case& c) {
    SCOPED_TRACE(c.name);
    // An empty problem means the draws matched the script, which makes a row with a roll also a
    // test of the bounds asked for.
    EXPECT_EQ(r.h->random().problem(), "");
    // Walks the wanted fields, not the info's: an extra field in the info goes unnoticed unless
    // the row names it with null.
    J(c.want).table().each([&](const Value& k, const Value& v) {
      Value got = r.info.get(k);
      EXPECT_TRUE(v.is_nil() ? got.is_nil() : same(v, got))
          << host::to_json(k) << ": want " << host::to_json(v) << ", got " << host::to_json(got);
    });
    if (c.calls) {
      // The recorded calls are copied into a table so that same can compare them with the parsed
      // list, position by position.
      Value got = Table::make();
      for (const Value& call : r.h->host_calls) got.table().push(call);
      EXPECT_TRUE(same(J(c.calls), got)) << host::to_json(got);
    }
  }

  // Each row gets a fresh host, so stacks spent, shield capacity used or hits counted in one row
  // cannot reach the next, and rows can be reordered freely.
  static void run_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      Run r = prepare(c);
      pass(r, c);
      check(r, c);
    }
  }
};

// A damage_type of 2 is a critical hit here and 1 an ordinary one. In the second row 501 has a
// single stack, so paying it runs its cancel and the map is gone before 502's turn; 502 must still
// pay, which means the ids to charge have to be settled before the first payment.
TEST_F(DamageModify, CriticalHitSpendsOneStackOfEachRegisteredStatus) {
  run_all({
      {"both statuses pay; 502 runs out and drops its entry",
       R"({"buffs": {"501": {"n": 2}, "502": {}},
           "temp": {"buff_when_critical_cost": {"501": 1, "502": 1}}})",
       "{}",
       R"({"damage": 1000, "damage_type": 2, "extra_damage": 0})",
       {},
       R"({"damage": 1000})",
       R"([{"op": "cost_stacks", "member": "a", "status": 501, "n": 1},
           {"op": "cost_stacks", "member": "a", "status": 502, "n": 1}])"},
      {"501's cancel drops the whole map: 502 still pays",
       R"({"buffs": {"501": {}, "502": {"n": 3}},
           "temp": {"buff_when_critical_cost": {"501": 1, "502": 1}}})",
       "{}",
       R"({"damage": 1000, "damage_type": 2})",
       {},
       R"({"damage": 1000})",
       R"([{"op": "cost_stacks", "member": "a", "status": 501, "n": 1},
           {"op": "cost_stacks", "member": "a", "status": 502, "n": 1}])"},
      {"an ordinary hit spends nothing",
       R"({"buffs": {"501": {}}, "temp": {"buff_when_critical_cost": {"501": 1}}})",
       "{}",
       R"({"damage": 1000, "damage_type": 1})",
       {},
       R"({"damage": 1000})",
       "[]"},
  });
}

// The calls alone do not show what is left on the attacker, so this checks the state after the
// first situation above. It never calls check, which is why the row's name and wanted fields are
// empty.
TEST_F(DamageModify, CriticalCostLeavesTheMembersAsTheStatusesSay) {
  Case c{"",   R"({"buffs": {"501": {"n": 2}, "502": {}}, "temp": {"buff_when_critical_cost": {"501": 1, "502": 1}}})",
         "{}", R"({"damage": 10, "damage_type": 2})",
         {},   "{}"};
  Run r = prepare(c);
  pass(r, c);
  // 2 stacks less 1. A status entry without n, such as 502's, stands for a single stack and is
  // gone after the payment.
  EXPECT_EQ(r.a->get_buff(501).get("n"_k), Value(1));
  EXPECT_TRUE(r.a->get_buff(502).is_nil());
  // 501 still has a stack, so its cancel, which would remove the whole map, has not run; 502's
  // cancel has taken out its own entry and nothing else.
  EXPECT_TRUE(same(J(R"({"501": 1})"), r.a->query_temp("buff_when_critical_cost"_k)));
}

// The passive has five forms, a to e, looked at in that order. The first one whose fields are set
// is chosen for good: if its condition then fails, or its step is 0, the later forms are not
// tried. Several rows carry fields of a second form to prove this.
TEST_F(DamageModify, AttackerPassiveTriesOnlyTheFirstFormPresent) {
  // The attacker has lost 350 of 1000 HP: 35 percent.
  const char* hurt =
      R"({"stored": {"hp": 650}, "attrib": {"crit_power": 123}, "temp": {"skill_passive_info": {"when_attack": %s}}})";
  // Puts a when_attack record in place of the marker in the shared attacker. The 35 percent of
  // lost HP serves form c and the crit_power of 123 serves form e; the other forms ignore both.
  auto atk = [&](const char* wa) {
    // All rows are built before run_all reads the first, so every string has to stay put until
    // then. Appending to a deque leaves its existing elements in place, while a growing vector
    // could move them and leave the earlier c_str pointers dangling.
    static std::deque<std::string> keep;
    std::string s(hurt);
    // The marker is swapped as plain text, two characters long; nothing is formatted, so percent
    // signs have no other meaning here.
    s.replace(s.find("%s"), 2, wa);
    keep.push_back(s);
    return keep.back().c_str();
  };
  // A roll succeeds when it is at most percent. With 30 percent, a draw of 30 adds 50 to the 7
  // already there and gives 57, while 31 leaves 7. Forms a and b round the damage down; form c
  // keeps the fraction.
  run_all({
      // floor(1000 x 120 / 100)
      {"a: target holds the first id",
       atk(R"({"cond_status": [601, 602], "damage_up": 20})"),
       R"({"buffs": {"601": {}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1200})"},
      // a damage_up of 0 is set: form a acts, floor(1000.5 x 100 / 100); the lost-HP form (x 1.105) is not tried
      {"a: a damage_up of 0 still picks the form and rounds d down",
       atk(R"({"cond_status": [601], "damage_up": 0, "lost_hp_per": 10, "damage_up_cnt": 3})"),
       R"({"buffs": {"601": {}}})",
       R"({"damage": 1000.5})",
       {},
       R"({"damage": 1000})"},
      {"a: only the second id held: nothing, and the label form is not tried",
       atk(R"({"cond_status": [601, 602], "cond_label": "boss", "damage_up": 20})"),
       R"({"buffs": {"602": {}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000})"},
      // floor(999 x 115 / 100) = floor(1148.85)
      {"b: the target's class carries the label",
       atk(R"({"cond_label": "boss", "damage_up": 15})"),
       "{}",
       R"({"damage": 999})",
       {},
       R"({"damage": 1148})"},
      {"b: a label the class lacks",
       atk(R"({"cond_label": "dragon", "damage_up": 15})"),
       "{}",
       R"({"damage": 999})",
       {},
       R"({"damage": 999})"},
      // p = 35 / 10 x 3 = 10.5: 1001 x 1.105 = 1106.105, not rounded
      {"c: lost HP steps, fraction kept",
       atk(R"({"lost_hp_per": 10, "damage_up_cnt": 3})"),
       "{}",
       R"({"damage": 1001})",
       {},
       R"({"damage": 1106.105})"},
      {"c: a step of 0 turns the form off",
       atk(R"({"lost_hp_per": 0, "damage_up_cnt": 3, "extra_damage": 9, "percent": 100})"),
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000})"},
      {"d: roll at the chance adds the extra damage",
       atk(R"({"extra_damage": 50, "percent": 30})"),
       "{}",
       R"({"damage": 1000, "extra_damage": 7})",
       {{1, 100, 30}},
       R"({"damage": 1000, "extra_damage": 57})"},
      {"d: roll above the chance",
       atk(R"({"extra_damage": 50, "percent": 30})"),
       "{}",
       R"({"damage": 1000, "extra_damage": 7})",
       {{1, 100, 31}},
       R"({"extra_damage": 7})"},
      // floor(10 + 123 x 25 / 100) = floor(40.75)
      {"e: attribute-based extra damage",
       atk(R"({"calc_extra_damage": {"field": "crit_power", "a": 10, "b": 25}, "percent": 50})"),
       "{}",
       R"({"damage": 1000, "extra_damage": 0})",
       {{1, 100, 50}},
       R"({"extra_damage": 40})"},
      {"e: without percent it adds nothing and draws nothing",
       atk(R"({"calc_extra_damage": {"field": "crit_power", "a": 10, "b": 25}})"),
       "{}",
       R"({"damage": 1000, "extra_damage": 0})",
       {},
       R"({"extra_damage": 0})"},
  });
}

// The attacker counts its hits on each target, and the amount grows with the count: hits 1, 2 and
// 3 give 25, 50 and 75, and the fourth stays at 75 because of max_cnt. The damage_up form in the
// same record works independently of this.
TEST_F(DamageModify, SuperExtraDamageCountsHitsPerTarget) {
  // resist 10: each counted hit is worth 10 x 2 + 5 = 25; the count is capped at 3 for the amount only.
  Case c{"",
         R"({"attrib": {"resist": 10}, "temp": {"skill_passive_info": {"when_attack":
              {"cond_status": [601], "damage_up": 20, "super_extra_damage": {"resist_value": 2, "base": 5, "max_cnt": 3}}}}})",
         R"({"buffs": {"601": {}}})",
         "{}",
         {},
         "{}"};
  Run r = prepare(c);
  // A second target shows that the count is kept per target. Its own rid, "ru", is the key of its
  // count; it has no status 601.
  RefMember& u = r.h->add_member("u");
  setup(u, R"({"stored": {"hp": 1000, "max_hp": 1000, "rid": "ru", "class_id": 7}})");
  int64 want[] = {25, 50, 75, 75};
  for (int64 w : want) {
    // A new info for each hit keeps the expected numbers per hit; with the old one the 20 percent
    // would compound, from 1200 to 1440.
    r.info = J(R"({"damage": 1000, "extra_damage": 0})");
    pass(r, c);
    EXPECT_EQ(r.info.get("extra_damage"_k), Value(w));
    EXPECT_EQ(r.info.get("damage"_k), Value(1200));  // step 2 acted as well
  }
  r.info = J(R"({"damage": 1000, "extra_damage": 0})");
  // Called directly because pass is tied to the Run's own target. The third argument is the same
  // info slot, so the result is read from r.info as before.
  formula::CALC_DAMAGE_MODIFY(r.a, &u, r.info, Value(PHYS), J(R"({"skill_type": 1})"));
  // The first hit on this target is worth 25 again, although the attacker has already landed four
  // on the other.
  EXPECT_EQ(r.info.get("extra_damage"_k), Value(25));
  // The stored count goes on past the cap: it is 4 where the amount used 3.
  EXPECT_TRUE(same(J(R"({"rt": 4, "ru": 1})"), r.a->query_temp("super_extra_damage_temp"_k)));
  EXPECT_EQ(r.h->random().problem(), "");
}

// With no max_cnt the count is not capped. The info arrives without extra_damage, so the amount
// starts from 0 and the field is created by the pass.
TEST_F(DamageModify, SuperExtraDamageUsesTheResistWithItsRune) {
  // resist 10 + 4 x 2 = 18; no base: floor(1 x 18 x 1.5) = 27; the rune counts as fired.
  run_all({{"",
            R"({"attrib": {"resist": 10}, "temp": {"rune_round_add_resist": {"add": 4, "round": 2},
                    "skill_passive_info": {"when_attack": {"super_extra_damage": {"resist_value": 1.5}}}}})",
            "{}",
            R"({"damage": 100})",
            {},
            R"({"damage": 100, "extra_damage": 27})"}});
}

// These records raise the damage by a percentage and keep the fraction. The pet's lost-HP bonus is
// proportional, with no whole steps: 35 lost at 5 per 20 gives 8.75, so 1000 becomes 1087.5. Label
// entries count once however many labels they list, as long as one matches, and a negative sum is
// ignored.
TEST_F(DamageModify, AttackerDamageUps) {
  // In the tiered entries v_list holds the width of each tier and m_list has one factor more, for
  // what lies beyond. A field of 350 gives 100 x 0.1, 200 x 0.05 and 50 x 0.01, together 20.5. An
  // entry's max caps that entry alone: 15 from the capped one plus 30 from the linear one makes
  // 45, hence 1450.
  run_all({
      // lost 35: p = 35 x 5 / 20 = 8.75
      {"companion pet by lost HP",
       R"({"stored": {"hp": 650}, "temp": {"pokemon_passive_effect": {"when_attack": {"lost_hp_per": 20, "damage_up_cnt": 5}}}})",
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1087.5})"},
      {"labels of the target: 10 + 5, the entry without labels adds nothing",
       R"({"temp": {"buff_damage_up_by_cond": {"701": {"cond_labels": ["beast"], "damage_up": 10},
           "702": {"cond_labels": ["boss", "x"], "damage_up": 5}, "703": {"damage_up": 50},
           "704": {"cond_labels": ["dragon"], "damage_up": 40}}}})",
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1150})"},
      {"labels summing below 0 change nothing",
       R"({"temp": {"buff_damage_up_by_cond": {"701": {"cond_labels": ["beast"], "damage_up": -20}}}})",
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000})"},
      // tiers 100, 200, 50: 10 + 10 + 0.5
      {"tiered field 350",
       R"({"attrib": {"pierce": 350}, "temp": {"buff_damage_up_by_field": {"801": {"field": "pierce", "v_list": [100, 200], "m_list": [0.1, 0.05, 0.01]}}}})",
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1205})"},
      // tiers 100, 150: 10 + 7.5
      {"tiered field 250",
       R"({"attrib": {"pierce": 250}, "temp": {"buff_damage_up_by_field": {"801": {"field": "pierce", "v_list": [100, 200], "m_list": [0.1, 0.05, 0.01]}}}})",
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1175})"},
      // 20.5 capped at 15, plus linear (160 - 100) x 0.5 = 30
      {"tiered capped, plus a linear entry",
       R"({"attrib": {"pierce": 350, "focus": 160}, "temp": {"buff_damage_up_by_field": {
           "801": {"field": "pierce", "v_list": [100, 200], "m_list": [0.1, 0.05, 0.01], "max": 15},
           "802": {"field": "focus", "value": 0.5, "base": 100}, "803": {"field": "focus"}}}})",
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1450})"},
      {"a missing attribute adds nothing",
       R"({"temp": {"buff_damage_up_by_field": {"801": {"field": "pierce", "v_list": [100], "m_list": [1]},
           "802": {"field": "focus", "value": 2}}}})",
       "{}",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000})"},
  });
}

// Covers three records on the target: the gap between its two attack values, its lost HP, and the
// labels of the attacker. Unlike the attacker's own label bonus, the label total here may be
// negative and then lowers the damage.
TEST_F(DamageModify, TargetReceivedDamageChanges) {
  // The two attack values are 300 apart in each gap row, so those rows vary just the record.
  const char* gap = R"({"attrib": {"attack": 200, "magic_attack": 500}, "temp": {"atk_matk_mf_recv_damage": %s}})";
  // Shares the reason of the deque in the passive test above: the rows hold pointers into these
  // strings until run_all has finished.
  static std::deque<std::string> keep;
  auto tar = [&](const char* rec) {
    std::string s(gap);
    s.replace(s.find("%s"), 2, rec);
    keep.push_back(s);
    return keep.back().c_str();
  };
  // max_up limits a rise but not a fall: with max_up 5 a gap result of 20 becomes 5, while -10
  // stays -10. Lost-HP entries count whole steps and multiply one after another, 1000 to 1060 to
  // 1091.8, where adding 6 and 3 would give 1090. Label entries are added first, so -60 and -40
  // act as one -100, which is then held at -99.9.
  run_all({
      // g = 300: (300 - 100) / 10 = 20
      {"gap above m", "{}", tar(R"({"m": 100, "a": 10})"), R"({"damage": 1000})", {}, R"({"damage": 1200})"},
      {"gap capped by max_up",
       "{}",
       tar(R"({"m": 100, "a": 10, "max_up": 5})"),
       R"({"damage": 1000})",
       {},
       R"({"damage": 1050})"},
      // (300 - 400) / 10 = -10
      {"gap below m lowers d",
       "{}",
       tar(R"({"m": 400, "a": 10, "max_up": 5})"),
       R"({"damage": 1000})",
       {},
       R"({"damage": 900})"},
      // a negative a divides as written: (300 - 100) / -10 = -20
      {"a negative a", "{}", tar(R"({"m": 100, "a": -10})"), R"({"damage": 1000})", {}, R"({"damage": 800})"},
      // (300 - 1400) / 10 = -110: d goes below 0, the chain's floor of 1 catches it later
      {"gap far below m", "{}", tar(R"({"m": 1400, "a": 10})"), R"({"damage": 1000})", {}, R"({"damage": -100})"},
      // lost 35: floor(35 / 10) x 2 = 6, floor(35 / 10) x 1 = 3 (default step 10): 1000 x 1.06 x 1.03
      {"lost HP entries each apply their own factor",
       "{}",
       R"({"stored": {"hp": 650}, "temp": {"buff_recv_damage_up": {"801": {"up_by_lost_hp": {"lost_hp_per": 10, "value": 2}},
           "802": {"up_by_lost_hp": {"value": 1}}, "803": {"other": 1}, "804": {"up_by_lost_hp": {"lost_hp_per": 0, "value": 9}}}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1091.8})"},
      // lost 35: floor(35 / 10) x -5 = -15: 1000 x 0.85
      {"a lost HP entry below 0 lowers d",
       "{}",
       R"({"stored": {"hp": 650}, "temp": {"buff_recv_damage_up": {"801": {"up_by_lost_hp": {"lost_hp_per": 10, "value": -5}}}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 850})"},
      {"attacker's labels raise",
       "{}",
       R"({"temp": {"buff_recv_damage_up_cond": {"901": {"cond_labels": ["hero"], "value": 25}, "902": {"cond_labels": ["beast"], "value": 50}}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1250})"},
      // floor(999 x 0.7) = floor(699.3)
      {"attacker's labels lower, rounded down",
       "{}",
       R"({"temp": {"buff_recv_damage_up_cond": {"901": {"cond_labels": ["hero"], "value": -30}}}})",
       R"({"damage": 999})",
       {},
       R"({"damage": 699})"},
      // -150 becomes -99.9: 1000 x 0.001 = 1
      {"a total of -150",
       "{}",
       R"({"temp": {"buff_recv_damage_up_cond": {"901": {"cond_labels": ["hero"], "value": -150}}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1})"},
      {"a total of -100",
       "{}",
       R"({"temp": {"buff_recv_damage_up_cond": {"901": {"cond_labels": ["hero"], "value": -60}, "902": {"cond_labels": ["hero"], "value": -40}}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1})"},
      // 1.5 x 0.5 = 0.75, rounded down to 0, raised to 1
      {"labels lowering a small d keep it at 1",
       "{}",
       R"({"temp": {"buff_recv_damage_up_cond": {"901": {"cond_labels": ["hero"], "value": -50}}}})",
       R"({"damage": 1.5})",
       {},
       R"({"damage": 1})"},
  });
}

// Both records cut the damage, spend a stack of the status that pays for them and then apply
// another status. One gives it to the attacker after a roll, the other to the holder without one.
// The damage is cut and the stack spent whether or not the roll succeeds.
TEST_F(DamageModify, ReduceAndPunishTheAttacker) {
  // Target effect 20 against attacker resist 5: the status lands when the roll is at most 40 + 20 - 5.
  const char* tar = R"({"attrib": {"effect": 20}, "buffs": {"1001": {}},
      "temp": {"buff_reduce_damage_add_debuff": {"reduce_value": 30, "cost_statu_id": 1001, "statu_id": 1002, "percent": 40, "round": 2}}})";
  // The threshold is 40 + 20 - 5 = 55, so a draw of 55 lands and 56 misses. In the first row 1001
  // ends on its only stack and takes the record away before the roll, yet statu_id and round are
  // still needed. In the last row the holder has no status 1101, and the cost call is made all the
  // same.
  run_all({
      {"lands: the record serves after its status ended",
       R"({"attrib": {"resist": 5}})",
       tar,
       R"({"damage": 1000})",
       {{1, 100, 55}},
       R"({"damage": 700})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1001, "n": 1},
           {"op": "apply_status", "member": "a", "status": 1002, "source": "t", "round": 2}])"},
      {"the roll misses",
       R"({"attrib": {"resist": 5}})",
       tar,
       R"({"damage": 1000})",
       {{1, 100, 56}},
       R"({"damage": 700})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1001, "n": 1}])"},
      // floor(1000 x 0 / 100) = 0, raised to 1; no percent: no roll, no status
      {"a full reduction keeps 1; no percent, no roll",
       "{}",
       R"({"temp": {"buff_reduce_damage_add_debuff": {"reduce_value": 100, "statu_id": 1002}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1})",
       "[]"},
      // floor(999 x 0.5) = 499
      {"reduce and buff the holder, no roll",
       "{}",
       R"({"temp": {"buff_reduce_damage_add_buff": {"reduce_value": 50, "cost_statu_id": 1101, "statu_id": 1102, "round": 3, "stacks": 2}}})",
       R"({"damage": 999})",
       {},
       R"({"damage": 499})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1101, "n": 1},
           {"op": "apply_status", "member": "t", "status": 1102, "source": "t", "round": 3, "stacks": 2}])"},
  });
}

// Working out effect and resist has a side effect: each marks its member's rune as having fired.
// Moving that work behind the test for percent would leave the damage alone but lose the marks.
TEST_F(DamageModify, ReduceAndPunishComputesEffectAndResistWithoutPercent) {
  // Both values are taken even when no roll follows, so both runes count as fired.
  Case c{"",
         R"({"temp": {"rune_round_add_resist": {"add": 1}}})",
         R"({"temp": {"rune_round_add_effect": {"add": 1}, "buff_reduce_damage_add_debuff": {"statu_id": 1002}}})",
         R"({"damage": 1000})",
         {},
         R"({"damage": 1000})"};
  // Done step by step instead of through run_all, because the members must be inspected after the
  // pass.
  Run r = prepare(c);
  pass(r, c);
  check(r, c);
  // The attacker's mark comes from its resist and the target's, below, from its effect.
  EXPECT_EQ(r.a->query_temp("rune_take_effect"_k), Value(true));
  EXPECT_EQ(r.t->query_temp("rune_take_effect"_k), Value(true));
}

// There are two armour records. buff_reduce_damage_ex multiplies its percent by the stacks held
// and adds what it blocked to rebend_hp; buff_reduce_damage blocks a fixed amount or a percent and
// reflects nothing. If the ex record is present the plain one is not tried, even when the skill
// type rules the ex record out.
TEST_F(DamageModify, Armour) {
  // What comes back is the damage before less the damage after, rounded down, not the computed r:
  // 1000 falling to 1 returns 999 although r is 1200, and 500.5 falling to 1 returns 499. A
  // rebend_hp already in the info is added to, 5 + 600 = 605, and the field stays unset when
  // nothing was blocked.
  run_all({
      // r = floor(3 x 1000 x 20 / 100) = 600
      {"ex: stacks times percent, reflected, one stack spent",
       "{}",
       R"({"buffs": {"1201": {"n": 3}}, "temp": {"buff_reduce_damage_ex": {"statu_id": 1201, "reduce_damage_per": 20}}})",
       R"({"damage": 1000, "rebend_hp": 5})",
       {},
       R"({"damage": 400, "rebend_hp": 605})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1201, "n": 1}])"},
      // r = 1200 but d stops at 1: 999 was blocked and 999 comes back
      {"ex: reflects what it blocked, not r",
       "{}",
       R"({"buffs": {"1201": {"n": 6}}, "temp": {"buff_reduce_damage_ex": {"statu_id": 1201, "reduce_damage_per": 20}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1, "rebend_hp": 999})"},
      // r = floor(6 x 500.5 x 20 / 100) = 600; d stops at 1 having blocked 499.5, of which 499 comes back whole
      {"ex: a fractional d that stops at 1",
       "{}",
       R"({"buffs": {"1201": {"n": 6}}, "temp": {"buff_reduce_damage_ex": {"statu_id": 1201, "reduce_damage_per": 20}}})",
       R"({"damage": 500.5})",
       {},
       R"({"damage": 1, "rebend_hp": 499})"},
      {"ex: status not held counts 1 stack",
       "{}",
       R"({"temp": {"buff_reduce_damage_ex": {"statu_id": 1201, "reduce_damage_per": 20}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 800, "rebend_hp": 200})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1201, "n": 1}])"},
      {"ex kept to special skills: a normal hit is untouched and the plain armour not tried",
       "{}",
       R"({"temp": {"buff_reduce_damage_ex": {"statu_id": 1201, "reduce_damage_per": 20, "effect_skill_type": 2},
           "buff_reduce_damage": {"reduce_damage": 100, "statu_id": 1202}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000, "rebend_hp": null})",
       "[]"},
      {"ex kept to special skills, a special hit",
       "{}",
       R"({"temp": {"buff_reduce_damage_ex": {"reduce_damage_per": 25, "effect_skill_type": 2}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 750, "rebend_hp": 250})",
       "[]",
       PHYS,
       SKILL},
      {"ex without a percent: nothing blocked, the stack still paid",
       "{}",
       R"({"temp": {"buff_reduce_damage_ex": {"statu_id": 1201}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000, "rebend_hp": null})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1201, "n": 1}])"},
      {"plain: a fixed amount, nothing reflected",
       "{}",
       R"({"temp": {"buff_reduce_damage": {"reduce_damage": 150, "reduce_damage_per": 90, "statu_id": 1202}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 850, "rebend_hp": null})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1202, "n": 1}])"},
      {"plain: a fixed amount of 0 is set, so the percent is not used; the stack is still paid",
       "{}",
       R"({"temp": {"buff_reduce_damage": {"reduce_damage": 0, "reduce_damage_per": 50, "statu_id": 1202}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000})",
       R"([{"op": "cost_stacks", "member": "t", "status": 1202, "n": 1}])"},
      // floor(999 x 25 / 100) = 249
      {"plain: a percent",
       "{}",
       R"({"temp": {"buff_reduce_damage": {"reduce_damage_per": 25}}})",
       R"({"damage": 999})",
       {},
       R"({"damage": 750})",
       "[]"},
      {"plain: more than the hit leaves 1",
       "{}",
       R"({"temp": {"buff_reduce_damage": {"reduce_damage": 2000}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1})"},
      // the gap record took d to -100; the armour acts and raises it to 1 though it blocks nothing
      {"plain: acting on a d below 1 leaves 1",
       "{}",
       R"({"attrib": {"attack": 200, "magic_attack": 500},
           "temp": {"atk_matk_mf_recv_damage": {"m": 1400, "a": 10}, "buff_reduce_damage": {"reduce_damage": 0}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1})"},
      {"plain kept to normal skills, a special hit",
       "{}",
       R"({"temp": {"buff_reduce_damage": {"reduce_damage": 100, "effect_skill_type": 1, "statu_id": 1202}}})",
       R"({"damage": 1000})",
       {},
       R"({"damage": 1000})",
       "[]",
       MAGIC,
       SKILL},
  });
}

// The target pays aggro points to absorb part of a hit. The amount is the smaller of what its
// points can absorb, at value percent of 1000 HP each, and reduce percent of the hit. The points
// spent are that amount divided by the worth of one point, rounded up.
TEST_F(DamageModify, AggroPaysForDamageRoundingTheCostUp) {
  // With value 1 a point absorbs 10, and the record takes at most half of the hit.
  const char* rec1 = R"({"value": 1, "reduce": 50})";
  auto tar = [](int64 aggro, const char* rec) {
    static std::deque<std::string> keep;
    // The JSON is joined from pieces because both the aggro and the record vary; the deque keeps
    // the result alive for the row that points to it.
    keep.push_back(R"({"stored": {"aggro": )" + std::to_string(aggro) +
                   R"(}, "temp": {"buff_reduce_damage_by_aggro": )" + rec + "}}");
    return keep.back().c_str();
  };
  // When the amount comes to 0, through a tiny hit, no aggro or a missing value, the damage keeps
  // its fraction and no cost_aggro call is made, not even one for 0 points.
  run_all({
      // r1 = floor(3 x 1000 x 1 / 100) = 30, r2 = 50: r = 30, cost 30 / 10 = 3
      {"aggro 3: all of it",
       "{}",
       tar(3, rec1),
       R"({"damage": 100})",
       {},
       R"({"damage": 70})",
       R"([{"op": "cost_aggro", "member": "t", "n": 3}])"},
      // r1 = 100, r2 = 50: r = 50, cost 5
      {"aggro 10: half the hit",
       "{}",
       tar(10, rec1),
       R"({"damage": 100})",
       {},
       R"({"damage": 50})",
       R"([{"op": "cost_aggro", "member": "t", "n": 5}])"},
      // one point absorbs 30; r1 = 60, r2 = 50: r = 50, cost ceil(50 / 30) = 2
      {"cost rounds up",
       "{}",
       tar(2, R"({"value": 3, "reduce": 50})"),
       R"({"damage": 100})",
       {},
       R"({"damage": 50})",
       R"([{"op": "cost_aggro", "member": "t", "n": 2}])"},
      // one point absorbs 50; r1 = 100, r2 = floor(300 x 10 / 100) = 30: cost ceil(30 / 50) = 1
      {"part of one point still costs one",
       "{}",
       tar(2, R"({"value": 5, "reduce": 10})"),
       R"({"damage": 300})",
       {},
       R"({"damage": 270})",
       R"([{"op": "cost_aggro", "member": "t", "n": 1}])"},
      // r2 = floor(1.5 x 50 / 100) = 0: nothing
      {"nothing to absorb", "{}", tar(10, rec1), R"({"damage": 1.5})", {}, R"({"damage": 1.5})", "[]"},
      {"no aggro", "{}", tar(0, rec1), R"({"damage": 100})", {}, R"({"damage": 100})", "[]"},
      {"value 0", "{}", tar(10, R"({"reduce": 50})"), R"({"damage": 100})", {}, R"({"damage": 100})", "[]"},
  });
}

// The shield takes recv_per percent of the hit, rounded down and limited to the recv_max it has
// left, and lowers recv_max by that amount. Reaching 0 clears its status.
TEST_F(DamageModify, ShieldAbsorbsUntilUsedUp) {
  // A recv_max that starts below 0 is different from one that is used up: it must not turn into
  // extra damage, and no clear_status call follows.
  run_all({
      // r = 50 capped at 30: d 70, recv_max 0, the shield's status cleared (and its record with it)
      {"used up",
       "{}",
       R"({"buffs": {"1401": {}}, "temp": {"buff_recv_damage_shield": {"recv_per": 50, "recv_max": 30, "statu_id": 1401}}})",
       R"({"damage": 100})",
       {},
       R"({"damage": 70})",
       R"([{"op": "clear_status", "member": "t", "status": 1401}])"},
      {"capacity left",
       "{}",
       R"({"buffs": {"1401": {}}, "temp": {"buff_recv_damage_shield": {"recv_per": 50, "recv_max": 100, "statu_id": 1401}}})",
       R"({"damage": 100})",
       {},
       R"({"damage": 50})",
       "[]"},
      // floor(1.9 x 50 / 100) = 0: nothing
      {"too small a hit",
       "{}",
       R"({"temp": {"buff_recv_damage_shield": {"recv_per": 50, "recv_max": 100, "statu_id": 1401}}})",
       R"({"damage": 1.9})",
       {},
       R"({"damage": 1.9})",
       "[]"},
      {"a shield configured below 0 absorbs nothing",
       "{}",
       R"({"temp": {"buff_recv_damage_shield": {"recv_per": 50, "recv_max": -20}}})",
       R"({"damage": 100})",
       {},
       R"({"damage": 100})",
       "[]"},
  });
}

// The remaining capacity lives in the record on the target, so a second hit has to find it
// reduced. Both hits use the same Run for that reason.
TEST_F(DamageModify, ShieldCapacityIsKeptAcrossHits) {
  Case c{
      "",
      "{}",
      R"({"buffs": {"1401": {}}, "temp": {"buff_recv_damage_shield": {"recv_per": 50, "recv_max": 80, "statu_id": 1401}}})",
      R"({"damage": 100})",
      {},
      "{}"};
  Run r = prepare(c);
  // Held from before the first hit, since the second one removes the record from the target;
  // through this handle the final recv_max can still be read.
  Value shield = r.t->query_temp("buff_recv_damage_shield"_k);
  pass(r, c);
  EXPECT_EQ(r.info.get("damage"_k), Value(50));
  // 80 less the 50 absorbed. The handle shows the new value, so the pass changes the record in
  // place.
  EXPECT_EQ(shield.get("recv_max"_k), Value(30));
  // With capacity left, the shield's status is not cleared.
  EXPECT_TRUE(r.h->host_calls.empty());
  r.info = J(R"({"damage": 100})");
  pass(r, c);
  // Half of the hit would be 50, but 30 is all that remains, so 100 becomes 70.
  EXPECT_EQ(r.info.get("damage"_k), Value(70));
  EXPECT_EQ(shield.get("recv_max"_k), Value(0));
  EXPECT_TRUE(r.t->get_buff(1401).is_nil());
  // The record is gone because 1401's cancel script removes it; the pass's own part is the
  // clear_status.
  EXPECT_TRUE(r.t->query_temp("buff_recv_damage_shield"_k).is_nil());
  EXPECT_EQ(r.h->random().problem(), "");
}

// The passive has two forms. If percent is set, a roll alone decides; otherwise the attack type
// has to match. The two are not combined: the chance record's attack_type matches the magic hit,
// yet a roll of 41 against 40 leaves the damage as it was.
TEST_F(DamageModify, TargetPassive) {
  const char* chance =
      R"({"temp": {"skill_passive_info": {"when_recv_damage": {"reduce_damage": 30, "percent": 40, "attack_type": 2}}}})";
  const char* by_type =
      R"({"temp": {"skill_passive_info": {"when_recv_damage": {"reduce_damage": 100, "attack_type": 1}}}})";
  // The nullptr entries skip the call comparison to reach attack_type. A reduction of 100 gives 0
  // here, unlike the armour and the reduce records, which keep at least 1.
  run_all({
      // floor(999 x 70 / 100) = 699; the chance form is the only one tried
      {"chance form, roll at the chance",
       "{}",
       chance,
       R"({"damage": 999})",
       {{1, 100, 40}},
       R"({"damage": 699})",
       nullptr,
       MAGIC},
      {"chance form, roll above it",
       "{}",
       chance,
       R"({"damage": 999})",
       {{1, 100, 41}},
       R"({"damage": 999})",
       nullptr,
       MAGIC},
      // a chance of 0 is set: the roll (1) fails and the matching attack type is not tried
      {"chance form at 0 percent",
       "{}",
       R"({"temp": {"skill_passive_info": {"when_recv_damage": {"reduce_damage": 50, "percent": 0, "attack_type": 1}}}})",
       R"({"damage": 1000})",
       {{1, 100, 1}},
       R"({"damage": 1000})"},
      {"attack type matches: 0, no floor here", "{}", by_type, R"({"damage": 1000})", {}, R"({"damage": 0})"},
      {"attack type differs", "{}", by_type, R"({"damage": 1000})", {}, R"({"damage": 1000})", nullptr, MAGIC},
  });
}

// Every step works on what the previous one left and several round down, so the final figures
// depend on the order. If the armour came first, for instance, it would reflect 100 and not 89.
TEST_F(DamageModify, DefencesRunInOrder) {
  // 1000, labels +10: 1100; debuff record -10%: 990; buff record -10%: 891; armour 10%: r = 89, d = 802,
  // 89 reflected; aggro: r1 = 1000, r2 = floor(80.2) = 80, cost 8, d = 722; shield 10%: r = 72, d = 650,
  // recv_max 928; passive -10% on a physical hit: 585.
  const char* tar = R"({"stored": {"aggro": 100}, "temp": {
      "buff_recv_damage_up_cond": {"901": {"cond_labels": ["hero"], "value": 10}},
      "buff_reduce_damage_add_debuff": {"reduce_value": 10},
      "buff_reduce_damage_add_buff": {"reduce_value": 10},
      "buff_reduce_damage_ex": {"reduce_damage_per": 10},
      "buff_reduce_damage_by_aggro": {"value": 1, "reduce": 10},
      "buff_recv_damage_shield": {"recv_per": 10, "recv_max": 1000},
      "skill_passive_info": {"when_recv_damage": {"reduce_damage": 10, "attack_type": 1}}}})";
  // The records name no status to pay with, so the aggro cost is the one host call expected.
  Case c{"all defences",
         "{}",
         tar,
         R"({"damage": 1000, "extra_damage": 3})",
         {},
         R"({"damage": 585, "extra_damage": 3, "rebend_hp": 89})",
         R"([{"op": "cost_aggro", "member": "t", "n": 8}])"};
  Run r = prepare(c);
  pass(r, c);
  check(r, c);
  // 80 absorbed at 10 per point costs 8 of the 100 points.
  EXPECT_EQ(r.t->query("aggro"_k), Value(92));
  // The shield sees 722, and 10 percent of that, rounded down, is 72.
  EXPECT_EQ(r.t->query_temp("buff_recv_damage_shield"_k).get("recv_max"_k), Value(928));
}

// Ties the two halves of the pass together: the attacker's bonuses are complete before the
// target's records look at the damage.
TEST_F(DamageModify, AttackerEffectsComeBeforeTheDefences) {
  // Fractions travel through the middle of the chain, 1306.8 and then 706.8, and the last passive
  // rounds 353.4 down. The shield computes 653 from the raised damage, which is why its capacity
  // of 600 matters. The second row shows that an empty info ends up with a damage of 0 and no
  // rebend_hp.
  run_all({
      // passive a: floor(1000 x 1.2) = 1200; pet (lost 35, step 35, 10 per step): 1320; field linear 10: 1452;
      // gap (0 - 0 - 20) / 2 = -10: 1306.8; shield 50%: r = 653, capacity 600: 706.8; passive 15a, -50%: floor(353.4)
      {"a long chain",
       R"({"stored": {"hp": 650}, "attrib": {"focus": 20}, "temp": {
           "skill_passive_info": {"when_attack": {"cond_status": [601], "damage_up": 20}},
           "pokemon_passive_effect": {"when_attack": {"lost_hp_per": 35, "damage_up_cnt": 10}},
           "buff_damage_up_by_field": {"801": {"field": "focus", "value": 1, "base": 10}}}})",
       R"({"buffs": {"601": {}}, "temp": {"atk_matk_mf_recv_damage": {"m": 20, "a": 2},
           "buff_recv_damage_shield": {"recv_per": 50, "recv_max": 600},
           "skill_passive_info": {"when_recv_damage": {"reduce_damage": 50, "percent": 10}}}})",
       R"({"damage": 1000})",
       {{1, 100, 1}},
       R"({"damage": 353})"},
      {"no record at all: d as it came, an absent damage as 0",
       "{}",
       "{}",
       "{}",
       {},
       R"({"damage": 0, "rebend_hp": null})",
       "[]"},
  });
}

// A broken record must be found before the pass changes anything, or a hit that fails would still
// have cost the attacker a stack. Each row therefore pairs one broken record with a critical cost
// that is ready to be paid.
TEST_F(DamageModify, BadConfigurationSpendsNothing) {
  // The critical cost would come first; the gap record's a of 0 stops the pass before it.
  const char* atk = R"({"buffs": {"501": {"n": 2}}, "temp": {"buff_when_critical_cost": {"501": 1}}})";
  // The rows break different things: a gap divisor of 0, a gap record without m, a max_hp of 0 on
  // the target and on the attacker where lost HP is needed, and an attribute formula without b.
  struct Bad {
    const char* atk_extra;
    const char* tar;
  } cases[] = {
      {"{}", R"({"temp": {"atk_matk_mf_recv_damage": {"m": 1, "a": 0}}})"},
      {"{}", R"({"temp": {"atk_matk_mf_recv_damage": {"a": 3}}})"},
      {"{}", R"({"stored": {"max_hp": 0}, "temp": {"buff_recv_damage_up": {"1": {"up_by_lost_hp": {"value": 1}}}}})"},
      {R"({"stored": {"max_hp": 0}, "temp": {"skill_passive_info": {"when_attack": {"lost_hp_per": 10, "damage_up_cnt": 1}}}})",
       "{}"},
      {R"({"temp": {"skill_passive_info": {"when_attack": {"calc_extra_damage": {"field": "x", "a": 1}, "percent": 50}}}})",
       "{}"},
  };
  for (const Bad& b : cases) {
    // damage_type 2 makes the hit critical; on an ordinary hit nothing would be spent anyway and
    // the check would prove nothing.
    Case c{"", atk, b.tar, R"({"damage": 1000, "damage_type": 2})", {}, "{}"};
    Run r = prepare(c);
    // Merged on top of the common attacker. Its temp gains or replaces skill_passive_info and
    // keeps buff_when_critical_cost, so the cost stays in play.
    setup(*r.a, b.atk_extra);
    // The row has no name, so its two JSON strings are printed to tell which one failed.
    EXPECT_THROW(pass(r, c), host::ConfigError) << b.tar << b.atk_extra;
    EXPECT_TRUE(r.h->host_calls.empty()) << b.tar << b.atk_extra;
    // Both stacks are still there, so the error came before the payment.
    EXPECT_EQ(r.a->get_buff(501).get("n"_k), Value(2));
  }
}

// Goes through the call by name with generic arguments, the route other rules code can use, where
// the argument types are checked at run time.
TEST_F(DamageModify, CalledByName) {
  RefMember& a = host.add_member("a");
  RefMember& t = host.add_member("t");
  // Writes straight into the member's tables; none of the defaults from prepare apply here, so the
  // class has to be set up too.
  a.temp->set("skill_passive_info"_k, J(R"({"when_attack": {"cond_label": "boss", "damage_up": 50}})"));
  host.set_class(7, J(R"({"labels": ["boss"]})"));
  t.stored->set("class_id"_k, 7);
  Value info = J(R"({"damage": 10, "damage_type": 1})");
  // host:: still names the namespace although the fixture has a host object, because a name before
  // :: is looked up among namespaces and types only.
  host::call("CALC_DAMAGE_MODIFY", {&a, &t, info, PHYS, J(R"({"skill_type": 1})")});
  // 10 x 150 / 100. The caller's own info shows the result, since the call works on the same
  // table.
  EXPECT_EQ(info.get("damage"_k), Value(15));
  // A number in place of the damage_info table is refused with a ConfigError.
  EXPECT_THROW(host::call("CALC_DAMAGE_MODIFY", {&a, &t, Value(3), PHYS, Value()}), host::ConfigError);
}

// Runs the full CALC_DAMAGE to show that it calls the pass, keeps what the pass writes, and
// applies its own minimum of 1 afterwards.
TEST_F(DamageModify, TheDamageChainRunsThePass) {
  // attack 1000 against defense 1 with power 100: floor(1000 x 1000 / 1001) = 999; no critical (chance 0,
  // roll 50), random factor 1.00: 999.
  RefMember& a = host.add_member("a");
  RefMember& t = host.add_member("t");
  a.attrib->set("attack"_k, 1000);
  a.attrib->set("critical"_k, 0);
  // With both level factors at 1 the 999 worked out above stands unchanged.
  a.level_modify = Value(1);
  t.attrib->set("defense"_k, 1);
  t.level_modify = Value(1);
  a.temp->set("skill_passive_info"_k, J("{}"));
  Value skill =
      J(R"({"skill_type": 1, "attack_type": 1, "power_list": [100], "skill_use_effect": {}, "skill_hit_effect": {}})");
  // Makes one full hit and returns its damage_info. The two draws, the critical roll and the
  // random factor in percent, are used up by a hit, so they are scripted anew each time.
  auto hit = [&]() {
    host.random().script({{1, 100, 50}, {90, 110, 100}});
    Value info = host::call1("CALC_DAMAGE", {&a, &t, skill, J("{}"), 1});
    EXPECT_EQ(host.random().problem(), "");
    return info;
  };
  // Armour of 20 percent at one stack: r = floor(199.8) = 199, reflected.
  t.temp->set("skill_passive_info"_k, J("{}"));
  t.temp->set("buff_reduce_damage_ex"_k, J(R"({"reduce_damage_per": 20})"));
  Value info = hit();
  // 999 less the 199 blocked. The record names no status, so it counts as a single stack.
  EXPECT_EQ(info.get("damage"_k), Value(800));
  EXPECT_EQ(info.get("rebend_hp"_k), Value(199));
  // A passive that takes the whole hit leaves 0 here; the chain raises it to 1.
  t.temp->set("buff_reduce_damage_ex"_k, Value());
  // The armour record was set to nil just before, because it would otherwise act ahead of this
  // passive and fill rebend_hp.
  t.temp->set("skill_passive_info"_k, J(R"({"when_recv_damage": {"reduce_damage": 100, "attack_type": 1}})"));
  info = hit();
  EXPECT_EQ(info.get("damage"_k), Value(1));
  // Each hit gets its own damage_info, so the 199 reflected by the first does not show up here.
  EXPECT_TRUE(info.get("rebend_hp"_k).is_nil());
}

}  // namespace
