// A bare host context for the core tests: scripted draws and captured trace lines, nothing else.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/helpers.h"
#include "host/services.h"

namespace core_test {

// Hands out scripted draws and fails the test when the code asks for another range or for more.
class ScriptedRandom : public host::RandomSource {
 public:
  struct Draw {
    host::int64 lo, hi, value;
  };
  void script(std::vector<Draw> d) { draws_.assign(d.begin(), d.end()); }
  bool done() const { return draws_.empty(); }
  host::int64 random(host::int64 lo, host::int64 hi) override {
    if (draws_.empty()) {
      ADD_FAILURE() << "unscripted draw in [" << lo << ", " << hi << "]";
      return lo;
    }
    Draw d = draws_.front();
    draws_.pop_front();
    EXPECT_EQ(d.lo, lo);
    EXPECT_EQ(d.hi, hi);
    return d.value;
  }

 private:
  std::deque<Draw> draws_;
};

class CapturedLog : public host::Log {
 public:
  std::vector<std::string> lines;
  void trace(const std::string& line) override { lines.push_back(line); }
  void write_log(const std::string&, const std::string& line) override { lines.push_back(line); }
  void print(const std::string& line) override { lines.push_back(line); }
};

class HostTest : public ::testing::Test {
 protected:
  HostTest() {
    context.random = &draws;
    context.log = &log;
    host::install(&context);
  }
  ~HostTest() override {
    EXPECT_TRUE(draws.done()) << "scripted draws left over";
    host::install(nullptr);
  }
  ScriptedRandom draws;
  CapturedLog log;
  host::Context context;
};

}  // namespace core_test
