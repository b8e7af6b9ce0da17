// A host context whose draws are scripted: each draw must ask for the next scripted range, and every
// scripted draw must be taken by the end of the test.
#pragma once

#include <string>
#include <vector>

#include "support/fixture.h"

namespace test_support {

// Makes rules that draw random numbers repeatable and reports draws they should not make. DrawTest
// installs its own context, so rules run through call() draw from ScriptedDraws. A test scripts
// the draws first and calls the rule after; mismatches gather in problems, and TearDown fails the
// test for them and for draws left over.
class ScriptedDraws : public host::RandomSource {
 public:
  struct Draw {
    host::int64 lo, hi, value;
  };
  host::int64 random(host::int64 lo, host::int64 hi) override {
    // Past the end of the script the draw is noted and answered with lo, so the rule can finish
    // and TearDown reports it.
    if (next_ >= script_.size()) {
      problems.push_back("unscripted draw [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
      return lo;
    }
    const Draw& d = script_[next_++];
    // A wrong range still uses up the draw and gets its value. next_ has already moved on, so the
    // message counts from 1.
    if (d.lo != lo || d.hi != hi)
      problems.push_back("draw " + std::to_string(next_) + " asked [" + std::to_string(lo) + ", " +
                         std::to_string(hi) + "], scripted [" + std::to_string(d.lo) + ", " +
                         std::to_string(d.hi) + "]");
    return d.value;
  }
  void script(std::vector<Draw> d) {
    script_ = std::move(d);
    next_ = 0;
  }
  std::size_t remaining() const { return script_.size() - next_; }
  std::vector<std::string> problems;

 private:
  std::vector<Draw> script_;
  std::size_t next_ = 0;
};

// Deep equality of values, hash order ignored.
inline bool same_value(const host::Value& a, const host::Value& b) {
  host::Table* x = a.table_ptr();
  host::Table* y = b.table_ptr();
  if (!x || !y) return a.same(b) || (a.is_number() && b.is_number() && a == b);
  if (x->size() != y->size()) return false;
  bool ok = true;
  // The sizes are equal by now, so looking up x's keys in y is enough.
  x->each([&](const host::Value& k, const host::Value& v) { ok = ok && same_value(v, y->get(k)); });
  return ok;
}

// A failing check evaluates actual a second time for the message, so pass a stored value if
// computing it takes draws.
#define EXPECT_VALUE(actual, expected_json)                                                          \
  EXPECT_TRUE(::test_support::same_value((actual), ::test_support::J(expected_json)))                \
      << "actual:   " << host::to_json(actual) << "\nexpected: " << (expected_json)

class DrawTest : public ::testing::Test {
 protected:
  DrawTest() {
    install_modules();
    ctx_.random = &draws;
    // Kept so that the destructor can put it back before ctx_ is gone.
    prev_ = host::installed();
    host::install(&ctx_);
  }
  ~DrawTest() override { host::install(prev_); }
  void TearDown() override {
    for (const auto& p : draws.problems) ADD_FAILURE() << p;
    EXPECT_EQ(draws.remaining(), 0u) << "scripted draws left untaken";
  }
  static host::Value call(const char* name, const host::Values& args) { return host::call1(name, args); }

  ScriptedDraws draws;

 private:
  host::Context ctx_;
  host::Context* prev_ = nullptr;
};

}  // namespace test_support
