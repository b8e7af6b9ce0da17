// Tests on the reference host whose draws are all scripted: a draw past the script or in another
// range fails the test, and every scripted draw must be taken.
#pragma once

#include <string>
#include <vector>

#include "support/fixture.h"

namespace test_support {

// Deep equality of values, hash order ignored; numbers by value.
inline bool same_value(const host::Value& a, const host::Value& b) {
  host::Table* x = a.table_ptr();
  host::Table* y = b.table_ptr();
  if (!x || !y) return a.same(b) || (a.is_number() && b.is_number() && a == b);
  if (x->size() != y->size()) return false;
  bool ok = true;
  x->each([&](const host::Value& k, const host::Value& v) { ok = ok && same_value(v, y->get(k)); });
  return ok;
}

#define EXPECT_VALUE(actual, expected_json)                                           \
  EXPECT_TRUE(::test_support::same_value((actual), ::test_support::J(expected_json))) \
      << "actual:   " << host::to_json(actual) << "\nexpected: " << (expected_json)

class DrawTest : public RulesTest {
 protected:
  using Draw = host::reference::RefRandom::Draw;

  DrawTest() { host.random().script({}); }
  void TearDown() override { all_draws_taken(); }
  static host::Value call(const char* name, const host::Values& args) { return host::call1(name, args); }
};

}  // namespace test_support
