// Runs a scenario document of one case (as file "t.json"); its failure, or "" when it passed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/reference/scenario.h"

namespace test_support {

inline std::string scenario_failure(const std::string& json) {
  host::reference::ScenarioRunner r;
  r.run_text(json, "t.json");
  EXPECT_LE(r.report().failures.size(), 1u);
  return r.report().failures.empty() ? "" : r.report().failures[0];
}

// A table of one-case documents: what each tries, the document, and its failure ("" when it passes).
struct ScenarioRow {
  const char* what;
  std::string json;
  std::string failure;
};
inline void scenario_table(const std::vector<ScenarioRow>& rows) {
  for (const ScenarioRow& row : rows)
    EXPECT_EQ(scenario_failure(row.json), row.failure) << row.what << "\n" << row.json;
}

}  // namespace test_support
