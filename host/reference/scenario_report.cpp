// Running the cases of a document and reporting them: what each call answered, the trace lines, the
// host calls and, on a seeded case, the draws (docs/scenarios.md, "What the runner prints").
#include <fstream>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "host/reference/scenario.h"
#include "host/reference/scenario_case.h"

namespace host::reference {

namespace scenario {

// Pointers such as expect_ and results_ lead into the parsed document, which must outlive the
// case. A Fail from any step ends the run there, leaving what was gathered so far for print().
void Case::run() {
  only_fields(c_, {"name", "note", "tags", "setup", "constants", "calls", "draws", "seed", "expect"}, "");
  if (const Json* n = c_.find("note")) need(*n, Json::Text, "note", "a text");
  if (const Json* t = c_.find("tags")) need(*t, Json::Array, "tags", "a list of texts");
  if (const Json* e = c_.find("expect")) {
    need(*e, Json::Object, "expect", "an object");
    expect_ = e;
    if (const Json* cp = e->find("complete")) complete_ = need(*cp, Json::Bool, "expect.complete", "true or false").b;
    if (const Json* r = e->find("results")) results_ = &need(*r, Json::Array, "expect.results", "a list");
  }
  read_constants();
  build_setup();
  check_expect_fields();
  read_draws();
  // Taken after the setup is built and before the first call, so these copies hold the state the
  // calls started from.
  for (auto& m : host_.members()) setup_members_.push_back(member_state(*m));
  if (has_battle_) setup_battle_ = battle_state(host_.battle());
  run_calls();
  finish();
}

// Also called after a run that threw, so it prints whatever lists exist by then, however short.
void Case::print() {
  out_ += "{\"case\": ";
  quote(out_, name_);
  out_ += ",\n \"results\": [";
  for (std::size_t k = 0; k < printed_results_.size(); ++k) out_ += (k ? ", " : "") + printed_results_[k];
  out_ += "],\n \"traces\": [";
  for (std::size_t k = 0; k < host_.traces.size(); ++k) {
    if (k) out_ += ", ";
    quote(out_, host_.traces[k]);
  }
  out_ += "],\n \"host_calls\": [";
  for (std::size_t k = 0; k < host_.host_calls.size(); ++k)
    out_ += (k ? ",\n  " : "\n  ") + to_json(map_.out(host_.host_calls[k], ""));
  out_ += "]";
  // A draw of 3 between 1 and 6 is printed as [1, 6, 3]; scripted cases leave the list out.
  if (!scripted_) {
    out_ += ",\n \"draws\": [";
    const auto& taken = host_.random().taken;
    for (std::size_t k = 0; k < taken.size(); ++k)
      out_ += (k ? ", [" : "[") + std::to_string(taken[k].lo) + ", " + std::to_string(taken[k].hi) + ", " +
              std::to_string(taken[k].value) + "]";
    out_ += "]";
  }
  out_ += "}\n";
}

// One value stands bare, several become a list with nil as null, and numbers are mapped back to
// the case's own constants. The word for no values is not JSON, so print_result writes null
// instead.
std::string Case::result_text(const Values& r) const {
  if (r.size() == 0) return "nothing";
  if (r.size() == 1) return to_json(map_.out(r[0], ""));
  std::string s = "[";
  for (std::size_t k = 0; k < r.size(); ++k)
    s += (k ? ", " : "") + (r[k].is_nil() ? "null" : to_json(map_.out(r[k], "")));
  return s + "]";
}

void Case::print_result(const Values& r, bool raised, const std::string& error) {
  if (raised) {
    std::string s = "{\"error\": true, \"text\": ";
    quote(s, error);
    printed_results_.push_back(s + "}");
  } else {
    printed_results_.push_back(r.size() == 0 ? "null" : result_text(r));
  }
}

}  // namespace scenario

using scenario::Case;
using scenario::Fail;
using scenario::Json;

void ScenarioRunner::run_text(std::string_view text, const std::string& file) {
  Json doc;
  try {
    doc = scenario::parse_document(text);
  } catch (const Fail& f) {
    // A document that cannot be parsed counts as one failed case, so it shows in the totals.
    ++report_.cases;
    ++report_.failed;
    report_.failures.push_back(file + ": " + f.path + ": " + f.what);
    return;
  }
  // These pointers, and the name views below, lead into doc, which is not changed while the cases
  // run.
  std::vector<const Json*> cases;
  if (doc.kind == Json::Array) {
    for (const auto& c : doc.items) cases.push_back(&c);
  } else {
    // A document that is not a list is taken as a single case; if it is no object either, the
    // check in the loop reports it.
    cases.push_back(&doc);
  }
  std::unordered_set<std::string_view> names;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    ++report_.cases;
    const Json& c = *cases[k];
    std::string label = "case " + std::to_string(k + 1);
    std::string out;
    try {
      if (c.kind != Json::Object) throw Fail{"", "a case must be an object"};
      const Json* n = c.find("name");
      if (!n || n->kind != Json::Text || n->s.empty()) throw Fail{"name", "a case needs a name"};
      // From here failures carry the name instead of the number, including the one for a repeated
      // name.
      label = "case " + n->s;
      // The first case with a name runs as usual; the later one fails without running.
      if (!names.insert(n->s).second) throw Fail{"name", "the name is used twice"};
      Case run(c, n->s, out);
      try {
        run.run();
      } catch (...) {
        // Prints what the case had reached before the error, then lets the handlers below count
        // the failure.
        if (out_) run.print();
        throw;
      }
      if (out_) run.print();
      if (out_) *out_ << out;
    } catch (const Fail& f) {
      if (out_) *out_ << out;
      ++report_.failed;
      // The path is left out when empty, which avoids a stray colon.
      report_.failures.push_back(file + ": " + label + ": " + (f.path.empty() ? "" : f.path + ": ") + f.what);
    } catch (const std::exception& e) {
      if (out_) *out_ << out;
      ++report_.failed;
      report_.failures.push_back(file + ": " + label + ": " + e.what());
    }
  }
}

void ScenarioRunner::run_file(const std::string& path) {
  // Binary mode keeps the bytes as stored, so error offsets match the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An unreadable file counts as a failed case, so a wrong path cannot pass for a run without
    // failures.
    ++report_.cases;
    ++report_.failed;
    report_.failures.push_back(path + ": cannot be read");
    return;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  run_text(ss.str(), path);
}

}  // namespace host::reference
