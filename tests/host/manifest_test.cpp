// Every rule name and script number the four modules register, against the checked-in list in
// tests/registrations.txt, so that a function written but never registered (or registered twice,
// or dropped) fails here. Both the modules linked into this binary and the shipped shared modules
// are compared.
//
// After adding or removing a registration on purpose, write the list anew and review its diff:
//   RULES_WRITE_MANIFEST=1 build/release/rules_tests --gtest_filter='Registrations.*'
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alias_script/module.h"
#include "formula/module.h"
#include "formula_soldier/module.h"
#include "host/registry.h"
#include "script/module.h"

namespace {

const std::string kManifest = std::string(RULES_SOURCE_DIR) + "/tests/registrations.txt";

struct Module {
  const char* name;
  host::ModuleEntry linked;
};
const Module kModules[] = {
    {"formula", &formula_module::Families::register_all},
    {"formula_soldier", &formula_soldier_module::Families::register_all},
    {"script", &script_module::Families::register_all},
    {"alias_script", &alias_script_module::Families::register_all},
};

// One line per registration: "<module> rule <name>", "<module> script <number>", "<module> alias
// <name> <number>", rules by name and scripts by number. A registration made twice is listed twice.
std::vector<std::string> lines_of(const char* module, const host::Registrar& r) {
  std::vector<std::string> rules, scripts, aliases;
  for (const auto& [name, thunk] : r.rules_) rules.push_back(std::string(module) + " rule " + name);
  std::vector<host::int64> numbers;
  for (const auto& [n, thunk] : r.scripts_) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  for (host::int64 n : numbers) scripts.push_back(std::string(module) + " script " + std::to_string(n));
  for (const auto& [name, n] : r.aliases_)
    aliases.push_back(std::string(module) + " alias " + name + " " + std::to_string(n));
  std::sort(rules.begin(), rules.end());
  std::sort(aliases.begin(), aliases.end());
  std::vector<std::string> out = rules;
  out.insert(out.end(), scripts.begin(), scripts.end());
  out.insert(out.end(), aliases.begin(), aliases.end());
  return out;
}

std::vector<std::string> linked_lines() {
  std::vector<std::string> out;
  for (const Module& m : kModules) {
    host::Registrar r;
    m.linked(r);
    std::vector<std::string> l = lines_of(m.name, r);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

std::vector<std::string> manifest() {
  std::ifstream in(kManifest);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

std::vector<std::string> missing_from(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::multiset<std::string> have(b.begin(), b.end());
  std::vector<std::string> out;
  for (const std::string& s : a) {
    auto it = have.find(s);
    if (it == have.end())
      out.push_back(s);
    else
      have.erase(it);
  }
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::ostringstream o;
  for (const std::string& s : v) o << "\n  " << s;
  return o.str();
}

void expect_same(const std::vector<std::string>& got, const char* what) {
  std::vector<std::string> want = manifest();
  ASSERT_FALSE(want.empty()) << "no list at " << kManifest;
  EXPECT_TRUE(missing_from(want, got).empty())
      << what << " lack these listed registrations:" << joined(missing_from(want, got));
  EXPECT_TRUE(missing_from(got, want).empty())
      << what << " register these, which are not listed:" << joined(missing_from(got, want));
}

TEST(Registrations, LinkedModulesRegisterExactlyTheList) {
  std::vector<std::string> got = linked_lines();
  if (std::getenv("RULES_WRITE_MANIFEST")) {
    std::ofstream out(kManifest);
    out << "# Every registration of the four modules; tests/host/manifest_test.cpp says how to rewrite it.\n";
    for (const std::string& s : got) out << s << "\n";
  }
  expect_same(got, "the linked modules");
}

TEST(Registrations, ShippedModulesRegisterExactlyTheList) {
  std::vector<std::string> got;
  for (const Module& m : kModules) {
    std::string path = std::string(RULES_MODULE_DIR) + "/" + m.name + ".so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto entry = reinterpret_cast<host::ModuleEntry>(dlsym(h, "register_module"));
    ASSERT_NE(entry, nullptr) << m.name;
    host::Registrar r;
    entry(r);
    std::vector<std::string> l = lines_of(m.name, r);
    got.insert(got.end(), l.begin(), l.end());
    // The module stays mapped: the registrar's thunks point into it and nothing unloads it here.
  }
  expect_same(got, "the shipped modules");
}

}  // namespace
