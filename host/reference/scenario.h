// The scenario runner's engine: reads scenario documents (the format of docs/scenarios.md), builds each
// case's state on a fresh reference host, makes its calls through the global registry, prints what
// came out and compares it with the case's expectations.
//
// Fields that stand for host constants, mapped between the case's values and the host's own:
//   skill_type -> SKILL_TYPE_*; attack_type -> ATTACK_TYPE_*; damage_type, damage_types, list2 ->
//   DAMAGE_TYPE_*; stype -> RECEIVE_SELF_DAMAGE, STATUS_UPDATE_*, STATUS_SPECIALLY_HOT; action -> ACTION_*.
// A number that is no constant of the field's family named in the case passes unchanged.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace host::reference {

struct ScenarioReport {
  int cases = 0;
  int failed = 0;
  std::vector<std::string> failures;  // "FILE: case NAME: PATH: what differs", one per failed case
};

class ScenarioRunner {
 public:
  // Results, trace lines, host calls and (on a seeded case) the draws print to out; null: quiet.
  explicit ScenarioRunner(std::ostream* out = nullptr) : out_(out) {}

  // A malformed document or case is a failure with its place, as is a failed expectation.
  void run_text(std::string_view json, const std::string& file);
  void run_file(const std::string& path);

  const ScenarioReport& report() const { return report_; }

 private:
  std::ostream* out_;
  ScenarioReport report_;
};

}  // namespace host::reference
