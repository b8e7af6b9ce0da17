/*
 * Exercises the rule registry from a caller's side: small functions are registered by name, then
 * called by that name, through a handle or from another rule, and the answers are compared as host
 * values. Constant scripts and aliases are looked up in the same registry. It is one global
 * object, so what a test publishes outlives that test; publishing an empty Registrar under the
 * same module name takes it out again. Refusals are checked by catching ConfigError, often by its
 * exact text.
 */
#include "host/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alias_script/module.h"
#include "host/objects.h"
#include "script/module.h"

using host::ConfigError;
using host::int64;
using host::Registry;
using host::Value;
using host::Values;

namespace {

int64 T_ADD(int64 a, int64 b) { return a + b; }
Values T_TWO() { return {1, "two"}; }
std::pair<Value, Value> T_PAIR(const Value& a) { return {a, true}; }
// T_NOTHING returns no value, so this counter is the only sign that it ran. It is a plain int, so
// the rule belongs in single-threaded tests.
int g_nothing_calls = 0;
void T_NOTHING() { ++g_nothing_calls; }
Value T_SIZE(const host::TableRef& t) { return int64(t->size()); }
double T_HALF(double x) { return x / 2; }
bool T_NOT(bool b) { return !b; }
std::string T_SHOUT(const std::string& s) { return s + "!"; }
// Calls T_ADD by name from inside a running rule: 41 comes in, T_ADD gets 41 and 1, and 42 goes
// back.
Value T_CROSS(const Value& x) { return host::call1("T_ADD", {x, 1}); }
// OrNil lets nil through as a null pointer, which answers false. A number or an object of another
// kind is refused as a bad argument.
Value T_IS_MEMBER(host::OrNil<host::Member> m) { return m != nullptr; }
// Kept out of register_test_rules, so that the name exists only while its own test has it
// published.
Value T_GONE() { return 1; }

// An object that is no Member, for the case where T_IS_MEMBER gets an object of the wrong kind.
struct Thing : host::Object {
  std::string object_name() const override { return "thing"; }
};

// A plain function because install takes its address; the threaded test passes it again to
// republish the same rules.
void register_test_rules(host::Registrar& r) {
  REGISTER_RULE(r, T_ADD);
  REGISTER_RULE(r, T_TWO);
  REGISTER_RULE(r, T_PAIR);
  REGISTER_RULE(r, T_NOTHING);
  REGISTER_RULE(r, T_SIZE);
  REGISTER_RULE(r, T_HALF);
  REGISTER_RULE(r, T_NOT);
  REGISTER_RULE(r, T_SHOUT);
  REGISTER_RULE(r, T_CROSS);
  REGISTER_RULE(r, T_IS_MEMBER);
}

class RegistryTest : public ::testing::Test {
 protected:
  // Runs before each test, so the same three modules are installed anew every time.
  void SetUp() override {
    auto& reg = Registry::global();
    reg.install("core_test_rules", &register_test_rules);
    reg.install("script", &script_module::Families::register_all);
    reg.install("alias_script", &alias_script_module::Families::register_all);
  }
  // Gives the message of the ConfigError, or "no error" if the call succeeds, so that a missing
  // refusal shows up as a text mismatch. Other exception types pass through and fail the test.
  static std::string error_of(std::string_view name, const Values& args) {
    try {
      Registry::global().call(name, args);
    } catch (const ConfigError& e) {
      return e.what();
    }
    return "no error";
  }
  static std::string script_error(int64 n) {
    try {
      Registry::global().call_script(n);
    } catch (const ConfigError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(RegistryTest, CallByName) {
  auto& reg = Registry::global();
  EXPECT_EQ(reg.call("T_ADD", {2, 3}).at(0), Value(5));
  EXPECT_EQ(host::call1("T_ADD", {2.9, 3}), Value(5));  // a real for a whole number rounds down
  EXPECT_EQ(host::call1("T_SIZE", {host::Table::list({1, 2, 3})}), Value(3));
  EXPECT_EQ(host::call1("T_HALF", {5}), Value(2.5));
  EXPECT_EQ(host::call1("T_NOT", {Value()}), Value(true));  // nil is false
  EXPECT_EQ(host::call1("T_NOT", {0}), Value(false));       // 0 is true
  EXPECT_EQ(host::call1("T_SHOUT", {"go"}), Value("go!"));
  EXPECT_EQ(host::call1("T_IS_MEMBER", {Value()}), Value(false));
  EXPECT_TRUE(reg.has("T_ADD"));
  EXPECT_FALSE(reg.has("T_NOPE"));
}

TEST_F(RegistryTest, ResultsAreAListOfValues) {
  Values two = Registry::global().call("T_TWO");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], Value(1));
  EXPECT_EQ(two[1], Value("two"));
  // A returned pair becomes two separate values, here 7 and true, just as T_TWO's list does.
  Values pair = Registry::global().call("T_PAIR", {7});
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[1], Value(true));
  // Compared with its earlier value because the counter is never reset. A void rule gives an empty
  // list, not a list holding nil.
  int before = g_nothing_calls;
  EXPECT_TRUE(Registry::global().call("T_NOTHING").empty());
  EXPECT_EQ(g_nothing_calls, before + 1);
}

TEST_F(RegistryTest, CallsBetweenRulesGoThroughTheRegistry) { EXPECT_EQ(host::call1("T_CROSS", {41}), Value(42)); }

TEST_F(RegistryTest, UnknownRuleIsAConfigError) {
  EXPECT_EQ(error_of("NO_SUCH_RULE_HERE", {}), "no such rule: NO_SUCH_RULE_HERE");
  // An empty name is looked up like any other, so the message simply ends after the colon and
  // space.
  EXPECT_EQ(error_of("", {}), "no such rule: ");
}

TEST_F(RegistryTest, ArgumentMismatchNamesTheFunctionAndTheArgument) {
  EXPECT_EQ(error_of("T_ADD", {"x", 1}), "T_ADD: argument 1 must be a number, got text");
  // An argument left out is reported as nil.
  EXPECT_EQ(error_of("T_ADD", {1}), "T_ADD: argument 2 must be a number, got nil");
  // 1e300 is a number, but far above the int64 limit of about 9.2e18, hence the separate "in
  // range" wording.
  EXPECT_EQ(error_of("T_ADD", {1, 1e300}), "T_ADD: argument 2 must be a number in range, got real");
  EXPECT_EQ(error_of("T_SIZE", {5}), "T_SIZE: argument 1 must be a table, got integer");
  EXPECT_EQ(error_of("T_SHOUT", {host::Table::make()}), "T_SHOUT: argument 1 must be a text, got table");
  Thing thing;
  EXPECT_EQ(error_of("T_IS_MEMBER", {&thing}),
            "T_IS_MEMBER: argument 1 must be a game object of the right kind, got object");
  EXPECT_EQ(error_of("T_IS_MEMBER", {3}),
            "T_IS_MEMBER: argument 1 must be a game object of the right kind, got integer");
}

TEST_F(RegistryTest, TooManyArguments) {
  // The position named is the first surplus one: with two accepted it is 3, and with none
  // accepted, as for T_TWO, it is 1.
  EXPECT_EQ(error_of("T_ADD", {1, 2, 3}), "T_ADD: argument 3 is one too many: it takes 2, got 3");
  EXPECT_EQ(error_of("T_TWO", {1}), "T_TWO: argument 1 is one too many: it takes 0, got 1");
}

TEST_F(RegistryTest, ConstantScripts) {
  auto& reg = Registry::global();
  // The type is checked as well, so script 0 has to answer a boolean and not the number 0 or nil.
  EXPECT_EQ(reg.call_script(0).at(0).type(), host::Type::Bool);
  EXPECT_EQ(reg.call_script(0).at(0), Value(false));
  EXPECT_EQ(reg.call_script(1).at(0), Value(true));
  // Whatever the caller passes.
  EXPECT_EQ(reg.call_script(0, {1, "x", host::Table::make()}).at(0), Value(false));
  EXPECT_EQ(reg.call_script(1, {Value(), 2}).at(0), Value(true));
  EXPECT_TRUE(reg.has_script(0));
  EXPECT_TRUE(reg.has_script(1));
}

TEST_F(RegistryTest, UndefinedScriptNumbersSelectNothing) {
  // The last number is 2 to the power 40, whose low 32 bits are all zero: cut to 32 bits it would
  // select script 0 and answer instead of failing.
  for (int64 n :
       {int64(147), int64(2), int64(100), int64(248), int64(499), int64(513), int64(601), int64(1000), int64(1003),
        int64(2000), int64(2021), int64(9999), int64(10005), int64(89999), int64(90058), int64(-1), int64(1) << 40}) {
    EXPECT_EQ(script_error(n), "no such script: " + std::to_string(n));
    EXPECT_FALSE(Registry::global().has_script(n)) << n;
  }
}

TEST_F(RegistryTest, NoAliasResolves) {
  auto& reg = Registry::global();
  // Script 1 exists, yet "script_1" is not read as its number. An unknown alias gives nil, not an
  // exception.
  EXPECT_TRUE(reg.resolve_alias("script_1").is_nil());
  EXPECT_TRUE(reg.resolve_alias("").is_nil());
  EXPECT_TRUE(reg.resolve_alias("buff").is_nil());
}

TEST_F(RegistryTest, AnAliasNamesANumberWhenAModuleGivesOne) {
  auto& reg = Registry::global();
  host::Registrar r;
  r.alias("core_test_alias", 1);
  reg.publish("core_test_aliases", r);
  EXPECT_EQ(reg.resolve_alias("core_test_alias"), Value(1));
  // The module name must be the one used above: the empty set replaces that module's earlier one,
  // and the alias goes with it.
  reg.publish("core_test_aliases", host::Registrar());
  EXPECT_TRUE(reg.resolve_alias("core_test_alias").is_nil());
}

TEST_F(RegistryTest, ANewGenerationDropsWhatItNoLongerRegisters) {
  auto& reg = Registry::global();
  host::Registrar r;
  REGISTER_RULE(r, T_GONE);
  reg.publish("core_test_gen", r);
  EXPECT_EQ(reg.call("T_GONE").at(0), Value(1));
  auto names = reg.rule_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "T_GONE"), names.end());
  reg.publish("core_test_gen", host::Registrar());
  EXPECT_EQ(error_of("T_GONE", {}), "no such rule: T_GONE");
  names = reg.rule_names();
  EXPECT_EQ(std::find(names.begin(), names.end(), "T_GONE"), names.end());
}

TEST_F(RegistryTest, CallsFromManyThreadsWhileAModuleIsRepublished) {
  auto& reg = Registry::global();
  std::atomic<long> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Only wrong sums are counted in bad; an exception leaving a thread would end the whole run
      // through std::terminate.
      for (int i = 0; i < 2000; ++i)
        if (reg.call("T_ADD", {t, i}).at(0) != Value(t + i)) ++bad;
    });
  // Runs while the threads are calling, so it has to come before the joins. Each install registers
  // the same functions, so the right sum does not depend on which generation answers.
  for (int i = 0; i < 50; ++i) reg.install("core_test_rules", &register_test_rules);
  for (auto& th : threads) th.join();
  // Short-lived threads hand their call counters on.
  for (int i = 0; i < 20; ++i) std::thread([&] { reg.call("T_ADD", {1, 1}); }).join();
  reg.collect();
  EXPECT_EQ(bad.load(), 0);
}

// Two bodies published in turn under the one name T_HANDLED, so the answer, 1 or 2, tells which
// version ran.
Value T_HANDLED_1() { return 1; }
Value T_HANDLED_2() { return 2; }

TEST_F(RegistryTest, AHandleCallsTheCodeItsNameHoldsNow) {
  auto& reg = Registry::global();
  host::RuleHandle add = reg.handle("T_ADD");
  EXPECT_EQ(add.name(), "T_ADD");
  EXPECT_EQ(add({2, 3}).at(0), Value(5));
  EXPECT_THROW(add({2, 3, 4}), ConfigError);  // arguments are adapted as by name
  // An unknown name is refused when the handle is made, not at its first call.
  EXPECT_THROW(reg.handle("T_NO_SUCH_RULE"), ConfigError);

  host::Registrar v1, v2, none;
  v1.rule<&T_HANDLED_1>("T_HANDLED");
  v2.rule<&T_HANDLED_2>("T_HANDLED");
  reg.publish("core_test_handled", v1);
  host::RuleHandle h = reg.handle("T_HANDLED");
  EXPECT_EQ(h().at(0), Value(1));
  reg.publish("core_test_handled", v2);
  EXPECT_EQ(h().at(0), Value(2));  // resolved before the republish, runs the new code
  // The handle outlives its rule: a call now fails with the same text as a call by name.
  reg.publish("core_test_handled", none);
  try {
    h();
    ADD_FAILURE() << "a withdrawn rule answered";
  } catch (const ConfigError& e) {
    EXPECT_STREQ(e.what(), "no such rule: T_HANDLED");
  }
  reg.publish("core_test_handled", v1);
  EXPECT_EQ(h().at(0), Value(1));  // registered again: the same handle finds it
}

// Answers with the name the registry passes in, so one function can serve all 80 names and still
// show which one was reached.
host::Values echo_name(const char* name, const Value*, std::size_t) { return Value(name); }

TEST_F(RegistryTest, NamesOfEveryLengthFindTheirOwnRule) {
  auto& reg = Registry::global();
  host::Registrar r;
  std::vector<std::string> names;
  for (std::size_t len = 1; len <= 40; ++len) {
    std::string a(len, 'Q'), b(len, 'Q');
    // For length 1 the index is 0, giving "A" and "B"; for length 12 it is 6, with the same
    // letters around it.
    a[len / 2] = 'A';  // names that differ in one byte only
    b[len / 2] = 'B';
    names.push_back(a);
    names.push_back(b);
  }
  for (const auto& n : names) r.raw_rule(n, &echo_name);
  reg.publish("core_test_names", r);
  for (const auto& n : names) EXPECT_EQ(reg.call(n).at(0), Value(n)) << n;
  EXPECT_THROW(reg.call(std::string(41, 'Q')), ConfigError);
  // Two registered names are also 12 long and differ from this one only at index 6, so matching
  // the length and most bytes must not be enough.
  EXPECT_THROW(reg.call(std::string(12, 'Q')), ConfigError);
  reg.publish("core_test_names", host::Registrar());
}

}  // namespace
