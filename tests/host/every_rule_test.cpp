// Every registered rule and script, on a host that lacks services: a ConfigError or an answer, never
// a crash; and the cases that once crashed or half-applied.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using host::ConfigError;
using host::Context;
using host::int64;
using host::Value;
using host::Values;
using test_support::J;

// Two members facing each other, at 1 and 2, give the argument lists real objects to hand over.
// The tests then swap the installed context for one that lacks something and watch how the rules
// answer.
class EveryRule : public test_support::RulesTest {
 protected:
  host::reference::RefMember& a = host.add_member("a");
  host::reference::RefMember& b = host.add_member("b");
  EveryRule() {
    host.face(a, b);
    a.stored->set("at"_k, 1);
    b.stored->set("at"_k, 2);
    host.recording = false;
  }
  // Calls every rule and script with each argument list; a failure names the call.
  void call_everything(const std::string& context) {
    auto& reg = host::Registry::global();
    // Built once per call_everything and handed to every rule, so a change that a returning rule
    // makes to these members or tables is still there for the rules after it. The shapes run from
    // no arguments to members with tables, a number or the battle.
    std::vector<Values> lists = {
        {},
        {Value(&a), Value(&b), Value(host::Table::make()), Value(host::Table::make()), 1},
        {Value(&a), J(R"({"id": 150, "round": 1, "script_arg": {}})"), J("{}"), J(R"({"id": 150})")},
        {Value(&a), Value(&host.battle()), J("{}")},
    };
    // A normal return and a ConfigError both pass, and the returned value is not looked at.
    // Another std::exception is reported with its list index and the loop goes on, so one run
    // shows every failing call.
    auto check = [&](const std::string& name, const std::function<void(const Values&)>& f) {
      for (std::size_t i = 0; i < lists.size(); ++i) {
        try {
          f(lists[i]);
        } catch (const ConfigError&) {
        } catch (const std::exception& e) {
          ADD_FAILURE() << context << " " << name << " with list " << i << ": " << e.what();
        }
      }
    };
    for (const auto& name : reg.rule_names()) check(name, [&](const Values& v) { reg.call(name, v); });
    for (int64 n : reg.script_numbers())
      check("script " + std::to_string(n), [&](const Values& v) { reg.call_script(n, v); });
  }
};

TEST_F(EveryRule, AnEmptyHostContextIsAConfigErrorNeverACrash) {
  Context empty;
  // The installed context is a local, so the fixture's own must be installed again before this
  // test returns.
  host::install(&empty);
  call_everything("empty context:");
  host::install(&host.context());
}

TEST_F(EveryRule, EachServiceRemovedInTurn) {
  using Slot = std::function<void(Context&)>;
  // Each entry clears one member of the context it is given. The settings are a table handle
  // rather than a pointer, so an empty TableRef stands for their absence.
  std::vector<std::pair<const char*, Slot>> services = {
      {"STATUS_D", [](Context& c) { c.STATUS_D = nullptr; }},
      {"NEW_STATUS_D", [](Context& c) { c.NEW_STATUS_D = nullptr; }},
      {"SKILL_D", [](Context& c) { c.SKILL_D = nullptr; }},
      {"NEW_SKILL_D", [](Context& c) { c.NEW_SKILL_D = nullptr; }},
      {"COMBAT_D", [](Context& c) { c.COMBAT_D = nullptr; }},
      {"NEW_COMBAT_D", [](Context& c) { c.NEW_COMBAT_D = nullptr; }},
      {"MONSTER_D", [](Context& c) { c.MONSTER_D = nullptr; }},
      {"POKEMON_D", [](Context& c) { c.POKEMON_D = nullptr; }},
      {"random", [](Context& c) { c.random = nullptr; }},
      {"clock", [](Context& c) { c.clock = nullptr; }},
      {"log", [](Context& c) { c.log = nullptr; }},
      {"settings", [](Context& c) { c.settings = host::TableRef(); }},
  };
  for (const auto& [name, remove] : services) {
    // A fresh copy each time round: exactly one service is missing per pass, and the fixture's
    // context stays complete.
    Context lacking = host.context();
    remove(lacking);
    host::install(&lacking);
    call_everything(std::string("without ") + name + ":");
    // Put back before the copy goes out of scope at the end of this pass.
    host::install(&host.context());
  }
}

TEST_F(EveryRule, AMissingServiceNamesItselfAndTheRule) {
  host.battle().dead_list = J(R"({"1": [{"class_id": 501}]})");
  Context lacking = host.context();
  lacking.MONSTER_D = nullptr;
  host::install(&lacking);
  // Kept as text, because a second handle to the same table would show any change on both sides of
  // the comparison below.
  std::string before = host::to_json(Value(a.temp));
  // Caught by hand rather than with EXPECT_THROW, since the wording of the error is checked too.
  try {
    call("CALC_LAST_DEAD_MEMBER_EFFECT", {Value(&a), Value(&host.battle()), J(R"({"x": {}})")});
    ADD_FAILURE() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "CALC_LAST_DEAD_MEMBER_EFFECT: the host has no MONSTER_D");
  }
  host::install(&host.context());
  // The failed call must leave no half-made change in the member's temporary table.
  EXPECT_EQ(host::to_json(Value(a.temp)), before);
}

TEST_F(EveryRule, NilWhereAMemberIsNeededIsAConfigError) {
  auto& reg = host::Registry::global();
  // Called by number straight through the registry, with nil as the first argument and ordinary
  // tables beside it, so the refusal has to come from the nil.
  EXPECT_THROW(reg.call_script(185, {Value(), J(R"({"cure_hp_per": 3})"), Value(), J(R"({"id": 500, "round": 1})")}),
               ConfigError);
  EXPECT_THROW(reg.call_script(169, {Value(), J(R"({"target_status": []})")}), ConfigError);
}

TEST_F(EveryRule, AbsurdCountsAreRefusedBeforeAnythingIsAllocated) {
  // Each case holds a number above the limit of 10000000. 2^32 would become 0 if cut to 32 bits,
  // and 2^53 + 1 is the first whole number a double cannot hold, so neither may slip through a
  // narrowing conversion.
  struct Case {
    const char* fn;
    Values args;
  } cases[] = {
      {"GET_N_BIG_RANDOM", {Value(1e15), 1}},
      {"GET_N_BIG_RANDOM", {Value(int64(1) << 32), 71}},
      {"GET_N_RANDOM", {Value(3.4e18), Value((int64(1) << 53) + 1)}},
      {"GET_COMBAT_MEMBER_NORMAL_SKILL", {Value(&a), Value((int64(1) << 53) + 1)}},
  };
  // One skill on the list, against which the last case asks for 2^53 + 1.
  a.temp->set("normal_skill_list"_k, J(R"([{"skill_id": 7, "skill_value": 1}])"));
  for (const auto& c : cases) {
    try {
      call(c.fn, c.args);
      ADD_FAILURE() << c.fn << ": no error";
    } catch (const ConfigError& e) {
      // The limit must appear in the text, so a ConfigError raised for some other reason does not
      // pass.
      EXPECT_NE(std::string(e.what()).find("is above 10000000"), std::string::npos) << c.fn << ": " << e.what();
    }
  }
}

}  // namespace
