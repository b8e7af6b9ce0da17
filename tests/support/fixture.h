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
  host::reference::ReferenceHost host;
};

}  // namespace test_support
