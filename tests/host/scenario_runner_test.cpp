// The scenario runner: setup, calls, draws and every kind of expectation, and the clear errors of a
// malformed file. Test rules are published under a module of their own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/constants.h"
#include "host/reference/scenario.h"
#include "support/fixture.h"
#include "support/scenario_run.h"

using host::int64;
using host::Member;
using host::Value;
using host::Values;
using host::reference::ScenarioRunner;

namespace {

// OrNil lets a case pass null for the source. kCycle does both: member b on the first apply, null
// on the second, and the recorded host calls must show "b" and null in turn.
void T_APPLY(Member* m, int64 id, const Value& record, host::OrNil<Member> source) {
  host::ctx().STATUS_D->apply_status(m, id, record, source);
}
void T_CLEAR(Member* m, int64 id) { host::ctx().STATUS_D->clear_status(m, id); }
// Costs one stack of every held status, walking the status map.
void T_COST_ALL(Member* m) {
  // The callback lowers the stacks of the same statuses the walk is visiting, and one of them can
  // reach 0 on the way, as 701 does in the walk test below. The map's keys are the integer status
  // ids, hence raw_int on the key.
  host::walk_snapshot(m->query("status"_k),
                      [&](const Value& k, const Value&) { host::ctx().STATUS_D->cost_stacks(m, k.raw_int(), 1); });
}
// The number comes from host::random, so a case's draws list decides it, and the runner can
// compare the bounds asked for here with the scripted ones.
int64 T_DRAW(int64 lo, int64 hi) { return host::random(lo, hi); }
// The second value is nil on purpose: a call with several answers is shown and matched as an array
// that keeps the nil in its place, [1, null].
Values T_TWO() { return {Value(1), Value()}; }
// The tests compare this message character for character, so changing it means changing the
// expected texts of the draw and error tests too.
void T_FAIL() { throw host::ConfigError("配置有误1"); }
// Counts its calls in the record it is handed.
void T_FILL(const Value& rec) {
  // A missing x counts as 0, so {"a": 1} becomes {"a": 1, "x": 1}. A second call on the same
  // record would give x = 2, which is how the own-copy test below would notice a shared argument.
  rec.table().set("x"_k, rec.get("x"_k).int_or(0) + 1);
  // Setting nil leaves no entry behind: an expected null for "gone" matches, and the complete
  // check lists the record without it.
  rec.table().set("gone"_k, Value());
}
// The three effects are recorded in the order they happen here, and the seeded test compares the
// printed trace, add_aggro and broadcast in that order. Reordering these lines breaks it.
void T_NOTE(Member* m) {
  host::trace("hp %d of %s", {m->query("hp"_k), m->object_name()});
  m->add_aggro(5);
  host::ctx().COMBAT_D->brocast_combatmember_info(m->get_combat_ob(), m);
}
void T_DAMAGE(Member* m, Member* source, const Value& rec) { m->receive_damage(rec.table_ref(), source); }
// Answers whether the record's stype arrived as the host's own value, and the stype itself.
Values T_STYPE(const Value& rec) {
  // True only if the runner turned the case's number for the constant into the host's own before
  // the call. The stype is also returned in a record, so the conversion back can be checked on the
  // answer.
  return {Value(rec.get("stype"_k) == Value(host::RECEIVE_SELF_DAMAGE)),
          host::Table::record({{"stype"_k, rec.get("stype"_k)}})};
}
// The value is read back from the member after it is stored, so one call lets a case check both
// the returned value and the member's temp.
Value T_SET_TEMP(Member* m, const std::string& key, const Value& v) {
  m->set_temp(host::Key(key), v);
  return m->query_temp(host::Key(key));
}

void publish_test_rules() {
  // The fixture is constructed anew for each test, but the initialiser of a static local runs once
  // per process, so the rules are registered and published a single time.
  static bool done = [] {
    host::Registrar r;
    REGISTER_RULE(r, T_APPLY);
    REGISTER_RULE(r, T_CLEAR);
    REGISTER_RULE(r, T_COST_ALL);
    REGISTER_RULE(r, T_DRAW);
    REGISTER_RULE(r, T_TWO);
    REGISTER_RULE(r, T_FAIL);
    REGISTER_RULE(r, T_FILL);
    REGISTER_RULE(r, T_NOTE);
    REGISTER_RULE(r, T_DAMAGE);
    REGISTER_RULE(r, T_STYPE);
    REGISTER_RULE(r, T_SET_TEMP);
    host::Registry::global().publish("scenario_runner_test", r);
    return true;
  }();
  (void)done;
}

class ScenarioRunnerTest : public test_support::RulesTest {
 protected:
  ScenarioRunnerTest() { publish_test_rules(); }
  // The failure of the one case of `json`, or "" when it passed.
  std::string run(const std::string& json) { return test_support::scenario_failure(json); }
};

// A status whose apply data ops run on apply through a rule, then its cancel.
const char* kCycle = R"({
  "name": "cycle",
  "setup": {
    "members": {"a": {"stored": {"hp": 80, "max_hp": 100}, "temp": {"mark": 1, "map": {"501": 1, "502": 2}}},
                "b": {}},
    "battle": {"opponents": {"a": "b", "b": "a"}},
    "status_info": {"501": {"effect_type": 1, "stacks": 2, "on_apply": [{"remove_temp": "mark"}],
                            "on_cancel": [{"remove_temp_entry": "map"}]}}
  },
  "calls": [
    {"fn": "T_APPLY", "args": [{"member": "a"}, 501, {"round": 3, "stacks": 1}, {"member": "b"}]},
    {"fn": "T_APPLY", "args": [{"member": "a"}, 501, {"stacks": 5}, null]},
    {"fn": "T_CLEAR", "args": [{"member": "a"}, 501]}
  ],
  "expect": {"complete": true,
    "results": [{"value": null, "members": {"a": {"buffs": {"501": 1}, "temp": {"mark": null}}}},
                {"members": {"a": {"buffs": {"501": 2}}}},
                {}],
    "members": {"a": {"temp": {"mark": null, "map": {"502": 2}}}},
    "host_calls": [
      {"op": "apply_status", "member": "a", "status": 501, "source": "b", "round": 3, "stacks": 1},
      {"op": "apply_status", "member": "a", "status": 501, "source": null, "round": null, "stacks": 5},
      {"op": "clear_status", "member": "a", "status": 501}]}
})";

// The first apply gives 1 stack and its on_apply data removes mark. The second asks for 5 more but
// ends at 2, the stacks value in status_info. The clear then removes entry 501 from map through
// on_cancel and leaves 502. The case is complete, so each of these changes has to be listed.
TEST_F(ScenarioRunnerTest, ApplyAndCancelCyclePasses) { EXPECT_EQ(run(kCycle), ""); }

// Each entry swaps one fragment of the passing kCycle script, so one expectation is wrong and the
// message must name precisely that place. Positions in the messages count from 1: results[2] is
// the answer of the second call.
TEST_F(ScenarioRunnerTest, WrongExpectationNamesCaseAndFirstDifference) {
  struct Case {
    std::string from, to, failure;
  };
  // A null result is unset and does not equal 0, so the fifth entry must fail. The fourth drops
  // the last listed host call, and the clear that still happens is then reported as unexpected at
  // position 3.
  const Case cases[] = {
      {R"({"buffs": {"501": 2}})", R"({"buffs": {"501": 3}})",
       "t.json: case cycle: expect.results[2].members.a.buffs.501: expected 3, got 2"},
      {R"("map": {"502": 2})", R"("map": {"502": 2, "501": 1})",
       "t.json: case cycle: expect.members.a.temp.map.501: expected 1, got unset"},
      {R"("source": "b")", R"("source": "a")",
       "t.json: case cycle: expect.host_calls[1].source: expected \"a\", got \"b\""},
      {"\"stacks\": 5},\n      {\"op\": \"clear_status\", \"member\": \"a\", \"status\": 501}]", "\"stacks\": 5}]",
       "t.json: case cycle: expect.host_calls[3]: unexpected host call "
       R"({"op":"clear_status","member":"a","status":501})"},
      {R"({"value": null, "members")", R"({"value": 0, "members")",
       "t.json: case cycle: expect.results[1].value: expected 0, got unset"},
      // complete: a key the calls changed and the case did not list
      {R"("temp": {"mark": null, "map": {"502": 2}})", R"("temp": {"mark": null})",
       "t.json: case cycle: expect.members.a.temp.map: changed (not listed): was {\"501\":1,\"502\":2}, now "
       "{\"502\":2}"},
  };
  for (const Case& c : cases) {
    std::string json = kCycle;
    auto at = json.find(c.from);
    // A fragment that no longer occurs in kCycle, say after a change of its spacing, stops the
    // test here with the fragment shown; replace would throw on npos.
    ASSERT_NE(at, std::string::npos) << c.from;
    json.replace(at, c.from.size(), c.to);
    EXPECT_EQ(run(json), c.failure);
  }
}

TEST_F(ScenarioRunnerTest, PartialExpectationChecksOnlyWhatIsListed) {
  const char* base = R"({"name": "p",
    "setup": {"members": {"a": {"stored": {"hp": 10}, "temp": {"rec": {"x": 1}}}}},
    "calls": [{"fn": "T_SET_TEMP", "args": [{"member": "a"}, "rec", {"x": 2, "y": {"z": 3}}]}],
    "expect": EXPECT})";
  struct Case {
    std::string expect, failure;
  };
  // Null matches whatever is unset, even below a missing parent, as with none.deep. A member's
  // aggro that nobody set matches both 0 and null, and a status not held matches 0 stacks. With
  // complete on, a listed result value must have no further fields, so the unlisted y fails.
  const Case cases[] = {
      {R"({"members": {"a": {"temp": {"rec": {"y": {"z": 3}}}}}})", ""},
      {R"({"members": {"a": {"temp": {"rec": {"q": null, "y": {"w": null}}, "none": {"deep": null}}}}})", ""},
      {R"({"results": [{"value": {"x": 2}}]})", ""},
      {R"({"complete": true, "results": [{"value": {"x": 2}}]})",
       R"(t.json: case p: expect.results[1].value: unexpected field y = {"z":3})"},
      {R"({"members": {"a": {"temp": {"none": {"deep": 1}}}}})",
       "t.json: case p: expect.members.a.temp.none.deep: expected 1, got unset"},
      {R"({"members": {"a": {"temp": {"rec": {"y": [3]}}}}})",
       R"(t.json: case p: expect.members.a.temp.rec.y: expected [3], got {"z":3})"},
      {R"({"members": {"a": {"stored": {"aggro": 0, "hp": 10}, "attrib": {"attack": 0, "critical": null}}}})", ""},
      {R"({"members": {"a": {"stored": {"aggro": null}}}})", ""},
      {R"({"members": {"a": {"buffs": {"9": 0}, "level_modify": 1, "is_fighter": true, "skill_use_list": {}}}})", ""},
      {R"({"members": {"zz": {}}})", "t.json: case p: expect.members.zz: no member named \"zz\""},
  };
  for (const Case& c : cases) {
    std::string json = base;
    // The search is case-sensitive, so it skips the "expect" key and finds the placeholder, which
    // is 6 characters long.
    json.replace(json.find("EXPECT"), 6, c.expect);
    EXPECT_EQ(run(json), c.failure) << c.expect;
  }
}

// The expected record is compared with argument 1 as it stands after the call; "args" is keyed by
// position, counted from 1.
TEST_F(ScenarioRunnerTest, NumbersCompareByValueWithRelativeTolerance) {
  const char* base = R"({"name": "n", "calls": [{"fn": "T_FILL", "args": [ARG]}],
                        "expect": {"results": [{"args": {"1": WANT}}]}})";
  struct Case {
    std::string arg, want;
    bool pass;
  };
  // The tolerance scales with the size of the number: the two values near 1e21 differ by about 1e5
  // and still match, while 1.001 against 1.0 does not. A number never matches its text form, as 3
  // against "3" shows. The last entry looks only at what T_FILL itself changed.
  const Case cases[] = {
      {R"({"v": 0.30000000000000004})", R"({"v": 0.3})", true},
      {R"({"v": 1100.0})", R"({"v": 1100})", true},
      {R"({"v": 1100})", R"({"v": 1100.0})", true},
      {R"({"v": 1.001})", R"({"v": 1.0})", false},
      {R"({"v": 1e+21})", R"({"v": 1.0000000000000001e21})", true},
      {R"({"v": 3})", R"({"v": 4})", false},
      {R"({"v": 3})", R"({"v": "3"})", false},
      {R"({"v": 3})", R"({"x": 1, "gone": null})", true},
  };
  for (const Case& c : cases) {
    std::string json = base;
    json.replace(json.find("ARG"), 3, c.arg);
    json.replace(json.find("WANT"), 4, c.want);
    EXPECT_EQ(run(json).empty(), c.pass) << c.arg << " " << c.want << " " << run(json);
  }
}

TEST_F(ScenarioRunnerTest, CompleteChecksArgumentsNotListed) {
  // T_FILL adds x to its argument and the empty result entry says nothing about arguments, so
  // complete reports the change. The second run lists the final record and passes.
  EXPECT_EQ(run(R"({"name": "c", "calls": [{"fn": "T_FILL", "args": [{"a": 1}]}],
                    "expect": {"complete": true, "results": [{}]}})"),
            R"(t.json: case c: expect.results[1].args.1: changed (not listed): was {"a":1}, now {"a":1,"x":1})");
  EXPECT_EQ(run(R"({"name": "c", "calls": [{"fn": "T_FILL", "args": [{"a": 1}]}],
                    "expect": {"complete": true, "results": [{"args": {"1": {"a": 1, "x": 1}}}]}})"),
            "");
}

TEST_F(ScenarioRunnerTest, CostStacksOfOneWalkCompareSortedByStatus) {
  // The members are set up out of order, and an empty buff record means 1 stack: 701 goes 1 to 0,
  // 702 goes 3 to 2, 703 goes 2 to 1. The host_calls_of list names the same three calls in another
  // order and still matches, and its empty apply_status list requires that no such call was made.
  const char* json = R"({"name": "w",
    "setup": {"members": {"a": {"buffs": {"703": {"n": 2}, "701": {}, "702": {"n": 3}}}}},
    "calls": [{"fn": "T_COST_ALL", "args": [{"member": "a"}]}],
    "expect": {"complete": true,
      "members": {"a": {"buffs": {"701": 0, "702": 2, "703": 1}}},
      "host_calls": [{"op": "cost_stacks", "member": "a", "status": 701, "n": 1},
                     {"op": "cost_stacks", "member": "a", "status": 702, "n": 1},
                     {"op": "cost_stacks", "member": "a", "status": 703, "n": 1}],
      "host_calls_of": {"cost_stacks": [{"op": "cost_stacks", "member": "a", "status": 702, "n": 1},
                                        {"op": "cost_stacks", "member": "a", "status": 703, "n": 1},
                                        {"op": "cost_stacks", "member": "a", "status": 701, "n": 1}],
                        "apply_status": []}}})";
  EXPECT_EQ(run(json), "");
  // A partial expectation may leave out the op and the member.
  EXPECT_EQ(run(R"({"name": "w",
    "setup": {"members": {"a": {"buffs": {"703": {"n": 2}, "701": {}, "702": {"n": 3}}}}},
    "calls": [{"fn": "T_COST_ALL", "args": [{"member": "a"}]}],
    "expect": {"host_calls_of": {"cost_stacks": [{"status": 703}, {"status": 702}, {"status": 701}]}}})"),
            "");
}

// A scripted draw is [lo, hi, value]. It must have the range the rule asks for and a value inside
// it, bounds included: 100 passes for [1, 100] and 101 does not.
TEST_F(ScenarioRunnerTest, ScriptedDrawsTooManyTooFewOrAnotherRangeFail) {
  const char* base = R"({"name": "d", "calls": [CALLS], "draws": DRAWS, "expect": {"results": [RESULTS]}})";
  struct Case {
    std::string calls, draws, results, failure;
  };
  // Two equal calls make the second draw the one that goes wrong, so the messages must give draw 2
  // and calls[2] rather than the first position.
  const std::string two = R"({"fn": "T_DRAW", "args": [1, 100]}, {"fn": "T_DRAW", "args": [1, 100]})";
  const Case cases[] = {
      {two, "[[1, 100, 7], [1, 100, 100]]", R"({"value": 7}, {"value": 100})", ""},
      {two, "[[1, 100, 7]]", "",
       "t.json: case d: draws: draw 2 [1, 100] is past the end of the 1 scripted draws (during calls[2])"},
      {two, "[[1, 100, 7], [1, 100, 8], [1, 6, 2]]", "",
       "t.json: case d: draws: 1 scripted draws not taken, from draw 3 [1, 6] = 2"},
      {two, "[[1, 100, 7], [90, 110, 100]]", "",
       "t.json: case d: draws: draw 2 asks [1, 100] but the script has [90, 110] (during calls[2])"},
      {two, "[[1, 100, 7], [1, 100, 101]]", "",
       "t.json: case d: draws: draw 2 [1, 100]: scripted value 101 is outside the range (during calls[2])"},
      // A call expected to fail may leave draws untaken.
      {R"({"fn": "T_DRAW", "args": [1, 100]}, {"fn": "T_FAIL"}, {"fn": "T_DRAW", "args": [1, 100]})",
       "[[1, 100, 7], [1, 100, 8]]", R"({"value": 7}, {"error": true, "text": "配置有误1"})", ""},
  };
  for (const Case& c : cases) {
    std::string json = base;
    json.replace(json.find("CALLS"), 5, c.calls);
    // The calls are already filled in at this point, but their T_DRAW has no S after it, so the
    // search still lands on the placeholder.
    json.replace(json.find("DRAWS"), 5, c.draws);
    json.replace(json.find("RESULTS"), 7, c.results);
    EXPECT_EQ(run(json), c.failure) << c.draws;
  }
}

TEST_F(ScenarioRunnerTest, ErrorsExpectedAndUnexpected) {
  // Without a text, an expected error accepts any message; with one, as in the next check, the
  // message has to be equal.
  EXPECT_EQ(run(R"({"name": "e", "calls": [{"fn": "T_FAIL"}], "expect": {"results": [{"error": true}]}})"), "");
  EXPECT_EQ(run(R"({"name": "e", "calls": [{"fn": "T_FAIL"}], "expect": {"results": [{"error": true, "text": "x"}]}})"),
            "t.json: case e: expect.results[1].text: expected \"x\", raised \"配置有误1\"");
  // An error nobody expected fails the case at the call itself, even when the case has no expect
  // part.
  EXPECT_EQ(run(R"({"name": "e", "calls": [{"fn": "T_FAIL"}]})"), "t.json: case e: calls[1]: raised: 配置有误1");
  EXPECT_EQ(run(R"({"name": "e", "calls": [{"fn": "T_TWO"}], "expect": {"results": [{"error": true}]}})"),
            "t.json: case e: expect.results[1]: expected an error, the call answered [1, null]");
  EXPECT_EQ(run(R"({"name": "e", "calls": [{"fn": "T_TWO"}], "expect": {"results": [{"value": [1, null]}]}})"), "");
  // A bad argument type is the rule's ConfigError.
  EXPECT_EQ(run(R"({"name": "e", "calls": [{"fn": "T_DRAW", "args": ["x", 1]}]})"),
            "t.json: case e: calls[1]: raised: T_DRAW: argument 1 must be a number, got text");
}

// Each failure must give the path to the faulty spot, with list positions counted from 1. A
// misspelled field such as "stord" or "resluts" is an error, since ignoring it would let a case
// pass without its setup or its checks.
TEST_F(ScenarioRunnerTest, MalformedFileIsAClearErrorWithItsPlace) {
  struct Case {
    std::string json, failure;
  };
  // A case without a name is reported by its position, as "case 1". Broken JSON has no path yet,
  // so it is reported by line and column: in the second line the brace follows a space, "calls", a
  // colon, a space and a bracket, which puts it at column 12.
  const Case cases[] = {
      {R"({"name": "m", "calls": [{"fn": "T_NOTE", "args": [{"member": "ghost"}]}]})",
       "t.json: case m: calls[1].args[1].member: no member named \"ghost\""},
      {R"({"name": "m", "calls": [{"fn": "NO_SUCH_RULE"}]})",
       "t.json: case m: calls[1].fn: no such rule: NO_SUCH_RULE"},
      {R"({"name": "m", "calls": [{"script": 38888}]})", "t.json: case m: calls[1].script: no such script: 38888"},
      {R"({"name": "m", "setup": {"members": {"a": {"stord": {}}}}})",
       "t.json: case m: setup.members.a.stord: unknown field"},
      {R"({"name": "m", "setup": {"members": {"a": {"stored": 5}}}})",
       "t.json: case m: setup.members.a.stored: must be an object"},
      {R"({"name": "m", "setup": {"members": {"a": {"stored": {"hp": null}}}}})",
       "t.json: case m: setup.members.a.stored.hp: null is not allowed here"},
      {R"({"name": "m", "setup": {"members": {"a": {"buffs": {"x1": {}}}}}})",
       "t.json: case m: setup.members.a.buffs.x1: a status id must be an integer"},
      {R"({"name": "m", "setup": {"status_info": {"5": {"on_cancel": [{"drop": "k"}]}}}})",
       "t.json: case m: setup.status_info.5: status 5 on_cancel: operation 1 must be remove_temp or remove_temp_entry "
       "with a key"},
      {R"({"name": "m", "setup": {"battle": {"opponents": {"a": "b"}}}})",
       "t.json: case m: setup.battle.opponents.a: no member named \"a\""},
      {R"({"name": "m", "constants": {"NO_SUCH": 1}})", "t.json: case m: constants.NO_SUCH: no such host constant"},
      {R"({"name": "m", "expect": {"resluts": []}})", "t.json: case m: expect.resluts: unknown field"},
      {R"({"name": "m", "draws": [[1, 2]]})", "t.json: case m: draws[1]: must be [lo, hi, value]"},
      {R"({"name": "m", "calls": [{"fn": "T_NOTE", "args": [{"battle": true}]}]})",
       "t.json: case m: calls[1].args[1]: the setup has no battle"},
      {R"({"calls": []})", "t.json: case 1: name: a case needs a name"},
      {R"([{"name": "m"}, {"name": "m"}])", "t.json: case m: name: the name is used twice"},
      {"{\"name\": \"m\",\n \"calls\": [}", "t.json: line 2, column 12: malformed JSON: unexpected character '}'"},
      {R"({"name": "m", "x": 1})", "t.json: case m: x: unknown field"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.json), c.failure) << c.json;
}

TEST_F(ScenarioRunnerTest, ConstantsMapOntoHostValuesAndBack) {
  // The case's RECEIVE_SELF_DAMAGE is 7; the host's own is another number.
  ASSERT_NE(host::RECEIVE_SELF_DAMAGE, 7);
  // The case writes 7 and 5 for two host constants. They are converted on the way in, inside
  // nested lists too, and back again in results, arguments and host calls, so every expectation
  // uses the case's numbers. The damage of 20 takes hp from 50 to 30.
  const char* json = R"({"name": "k", "constants": {"RECEIVE_SELF_DAMAGE": 7, "DAMAGE_TYPE_CRITICAL": 5},
    "setup": {"members": {"a": {"stored": {"hp": 50}}}},
    "calls": [{"fn": "T_STYPE", "args": [{"stype": 7}]},
              {"fn": "T_DAMAGE", "args": [{"member": "a"}, {"member": "a"}, {"damage": 20, "stype": 7, "list2": [5, 1]}]}],
    "expect": {"results": [{"value": [true, {"stype": 7}]}, {"args": {"3": {"list2": [5, 1]}}}],
               "members": {"a": {"stored": {"hp": 30}}},
               "host_calls": [{"op": "receive_damage", "member": "a", "damage": 20, "stype": 7, "source": "a"}]}})";
  EXPECT_EQ(run(json), "");
  std::ostringstream out;
  ScenarioRunner printing(&out);
  // The same text runs a second time because the helper hands back only the failure; the printed
  // host calls need a runner that was given a stream.
  printing.run_text(json, "k.json");
  // The printed call carries the whole record handed over, its constants in the case's values too.
  EXPECT_NE(out.str().find(R"({"op":"receive_damage","member":"a","damage":20,"stype":7,"source":"a",)"
                           R"("record":{"damage":20,"stype":7,"list2":[5,1]}})"),
            std::string::npos)
      << out.str();
}

TEST_F(ScenarioRunnerTest, IntegerKeysAndPlainFields) {
  // The four keys of m must stay four separate entries with their spelling intact: "02" and "2.0"
  // may not merge with each other or become 2. With no calls, the expectation reads the setup
  // itself, and complete finds no change to report.
  const char* json = R"({"name": "i",
    "setup": {"members": {"a": {"temp": {"m": {"02": 1, "-3": 2, "2.0": 3, "7": 4}}, "round": 2, "is_dead": true,
                                "skill_use_list": {"301": {"count": 1}}}},
              "battle": {"round": 4, "base_len": 500, "members": ["a"], "temp": {"t": 1}}},
    "calls": [],
    "expect": {"complete": true, "members": {"a": {"temp": {"m": {"02": 1, "-3": 2, "2.0": 3, "7": 4}}}},
               "battle": {"round": 4, "temp": {"t": 1}}}})";
  EXPECT_EQ(run(json), "");
  // Where a map is expected, an array is the map from positions 1..n.
  EXPECT_EQ(run(R"({"name": "i3", "setup": {"members": {"a": {"temp": [7, 8], "buffs": {"1": [3]}}}},
                    "expect": {"members": {"a": {"temp": {"1": 7, "2": 8}, "buffs": [1]}}}})"),
            "");
  // The integer keys read as integers: the rule sees m[7] and m[-3], not texts.
  EXPECT_EQ(run(R"({"name": "i2", "setup": {"members": {"a": {"temp": {"m": {"7": 4}}}}},
                    "calls": [{"fn": "T_SET_TEMP", "args": [{"member": "a"}, "n", {"7": 5}]}],
                    "expect": {"results": [{"value": {"7": 5}}], "members": {"a": {"temp": {"n": {"7": 5}}}}}})"),
            "");
}

TEST_F(ScenarioRunnerTest, SeededRunPrintsResultsTracesHostCallsAndDraws) {
  std::ostringstream out;
  ScenarioRunner r(&out);
  // The range [3, 3] holds a single number, so the draw is 3 whatever the seed and the output can
  // be compared in full. T_NOTE broadcasts to the member's battle, which is why the setup has an
  // empty one.
  r.run_text(R"({"name": "s", "seed": 9,
    "setup": {"members": {"a": {"stored": {"hp": 12}}}, "battle": {}},
    "calls": [{"fn": "T_DRAW", "args": [3, 3]}, {"fn": "T_NOTE", "args": [{"member": "a"}]}]})",
             "s.json");
  // The streamed message is evaluated only when the check fails, so failures[0] is not read from
  // an empty list.
  EXPECT_TRUE(r.report().failures.empty()) << r.report().failures[0];
  // A rule that returns nothing prints as null. A trace appears twice, once among the traces and
  // once as a host call in its place in the sequence.
  EXPECT_EQ(out.str(),
            "{\"case\": \"s\",\n"
            " \"results\": [3, null],\n"
            " \"traces\": [\"hp 12 of a\"],\n"
            " \"host_calls\": [\n"
            "  {\"op\":\"trace\",\"text\":\"hp 12 of a\"},\n"
            "  {\"op\":\"add_aggro\",\"member\":\"a\",\"n\":5},\n"
            "  {\"op\":\"broadcast\",\"member\":\"a\",\"set\":\"ordinary\"}],\n"
            " \"draws\": [[3, 3, 3]]}\n");
}

TEST_F(ScenarioRunnerTest, EachCallGetsItsOwnCopyOfItsValues) {
  // Both calls must end with x = 1. If the second were handed the record the first had filled, it
  // would end with x = 2.
  EXPECT_EQ(run(R"({"name": "f", "calls": [{"fn": "T_FILL", "args": [{"a": 1}]}, {"fn": "T_FILL", "args": [{"a": 1}]}],
                    "expect": {"complete": true, "results": [{"args": {"1": {"a": 1, "x": 1}}},
                                                             {"args": {"1": {"a": 1, "x": 1}}}]}})"),
            "");
}

TEST_F(ScenarioRunnerTest, ManyCasesRunInSeconds) {
  std::string doc = "[";
  for (int i = 0; i < 3000; ++i) {
    if (i) doc += ",";
    // The number in the name keeps the cases distinct, since a repeated name is an error. The
    // scripted draw and the expected result use the same i % 100 + 1, which stays within 1 to 100:
    // i = 99 gives 100 and i = 100 gives 1 again.
    doc += R"({"name": "c)" + std::to_string(i) + R"(", "setup": {"members": {"a": {"stored": {"hp": 80}}, "b": {}},
      "status_info": {"501": {"effect_type": 1, "on_cancel": [{"remove_temp": "k"}]}}},
      "calls": [{"fn": "T_APPLY", "args": [{"member": "a"}, 501, {"round": 2}, {"member": "b"}]},
                {"fn": "T_DRAW", "args": [1, 100]}, {"fn": "T_CLEAR", "args": [{"member": "a"}, 501]}],
      "draws": [[1, 100, )" +
           std::to_string(i % 100 + 1) + R"(]],
      "expect": {"complete": true, "results": [{}, {"value": )" +
           std::to_string(i % 100 + 1) + R"(}, {}],
                 "members": {"a": {"buffs": {"501": 0}}},
                 "host_calls": [{"op": "apply_status", "member": "a", "status": 501, "source": "b", "round": 2},
                                {"op": "clear_status", "member": "a", "status": 501}],
                 "host_calls_of": {"clear_status": [{"op": "clear_status", "member": "a", "status": 501}]}}})";
  }
  doc += "]";
  // Timing starts once the document is built, so it covers parsing and running but not the string
  // work above.
  auto t0 = std::chrono::steady_clock::now();
  ScenarioRunner r;
  r.run_text(doc, "many.json");
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Without the exact count, a runner that skipped cases would still report no failures and a
  // short time.
  EXPECT_EQ(r.report().cases, 3000);
  EXPECT_EQ(r.report().failed, 0) << r.report().failures[0];
  EXPECT_LT(s, 20.0);
  std::printf("3000 cases in %.3f s\n", s);
}

#ifdef RULES_MODULE_DIR
// The command itself: a wrong expectation exits non-zero naming the case; the examples pass.
TEST_F(ScenarioRunnerTest, CommandFailsOnAWrongExpectationAndPassesTheExamples) {
  std::string bin = std::string(RULES_MODULE_DIR) + "/../scenario";
  std::string src = RULES_SOURCE_DIR;
  std::string log = ::testing::TempDir() + "scenario_cmd.txt";
  // Standard output goes to the log first and standard error then joins it, so the text read below
  // holds the failure whichever stream it was written to.
  int rc = std::system((bin + " --quiet " + src + "/tests/fixtures/wrong_expectation.json > " + log + " 2>&1").c_str());
  // A result of -1 means that no process could be started. It would also satisfy the non-zero
  // check that follows, so it is ruled out first.
  ASSERT_NE(rc, -1);
  EXPECT_NE(rc, 0);
  std::FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  // The log is closed before the second command, which writes to the same path and replaces its
  // content.
  std::fclose(f);
  EXPECT_NE(text.find("case script 1 answers false: expect.results[1].value: expected false, got true"),
            std::string::npos)
      << text;
  rc = std::system((bin + " --quiet " + src + "/examples/status_cycle.json > " + log + " 2>&1").c_str());
  EXPECT_EQ(rc, 0);
}
#endif

}  // namespace
