// Shared test fixture: a fresh reference host per test, with the four rule modules registered
// in-process (linked into the test binary) in the global registry.
#pragma once

#include <gtest/gtest.h>

#include "alias_script/module.h"
#include "formula/module.h"
#include "formula_soldier/module.h"
#include "host/constants.h"
#include "host/helpers.h"
#include "host/reference/reference_host.h"
#include "host/registry.h"
#include "script/module.h"

namespace test_support {

inline void install_modules() {
  static bool done = [] {
    auto& r = host::Registry::global();
    r.install("formula", &formula_module::Families::register_all);
    r.install("formula_soldier", &formula_soldier_module::Families::register_all);
    r.install("script", &script_module::Families::register_all);
    r.install("alias_script", &alias_script_module::Families::register_all);
    return true;
  }();
  (void)done;
}

// Builds a table from JSON text: J(R"({"a": 1})").
inline host::Value J(const char* json) { return host::from_json(json); }

class RulesTest : public ::testing::Test {
 protected:
  RulesTest() { install_modules(); }

  host::Values call(const char* fn, const host::Values& args) { return host::Registry::global().call(fn, args); }
  // m holds status id with n stacks (and rounds left, unset for no end).
  void hold(host::reference::RefMember& m, host::int64 id, host::int64 n = 1, host::Value round = host::Value()) {
    auto inst = host::Table::make();
    inst->set("id"_k, host::Value(id));
    inst->set("n"_k, host::Value(n));
    inst->set("round"_k, round);
    m.buffs->set(id, host::Value(inst));
  }
  host::int64 stacks(host::reference::RefMember& m, host::int64 id) {
    host::Value inst = m.buffs->get(id);
    return inst.is_nil() ? 0 : inst.get("n"_k).int_or(1);
  }
  // The recorded host calls of one op, in order.
  std::vector<host::Value> ops(const char* op) {
    std::vector<host::Value> out;
    for (const auto& c : host.host_calls)
      if (c.get("op"_k) == host::Value(op)) out.push_back(c);
    return out;
  }
  // The draws the next calls must make; the ones scripted before must all have been taken.
  void draws(std::vector<host::reference::RefRandom::Draw> d) {
    all_draws_taken();
    host.random().script(std::move(d));
  }
  void all_draws_taken() { EXPECT_EQ(host.random().problem(), ""); }

  // Leaves only the soldier battle's services installed: a rule that reached the ordinary set would
  // fail. ordinary_services_back() puts the ordinary set back.
  void soldier_services_only() {
    host::Context& c = host.context();
    ordinary_ = {c.STATUS_D, c.SKILL_D, c.COMBAT_D};
    c.STATUS_D = nullptr;
    c.SKILL_D = nullptr;
    c.COMBAT_D = nullptr;
  }
  void ordinary_services_back() {
    host::Context& c = host.context();
    c.STATUS_D = ordinary_.status;
    c.SKILL_D = ordinary_.skill;
    c.COMBAT_D = ordinary_.combat;
  }

  host::reference::ReferenceHost host;

 private:
  host::BattleServices ordinary_{};
};

}  // namespace test_support
