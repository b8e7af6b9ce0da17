// Runs a scenario document of one case (as file "t.json"); its failure, or "" when it passed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/reference/scenario.h"

namespace test_support {

inline std::string scenario_failure(const std::string& json) {
  host::reference::ScenarioRunner r;
  r.run_text(json, "t.json");
  EXPECT_LE(r.report().failures.size(), 1u);
  return r.report().failures.empty() ? "" : r.report().failures[0];
}

}  // namespace test_support
