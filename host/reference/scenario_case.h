// The scenario runner's inside, shared by its parts: the document as read (scenario_read.cpp), the
// set-up of a case's host (scenario_setup.cpp), its calls (scenario_calls.cpp), the comparison with
// the expectations (scenario_compare.cpp) and the printed report (scenario_report.cpp). The file
// format these read is described in docs/scenarios.md.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/reference/dev_reference.h"
#include "host/reference/growth_reference.h"
#include "host/reference/item_reference.h"
#include "host/reference/mail_reference.h"
#include "host/reference/reference_host.h"
#include "host/reference/reward_reference.h"
#include "host/reference/server_reference.h"
#include "host/reference/shop_reference.h"

namespace host::reference::scenario {

// ---- the document as written: null apart from absent, arrays apart from maps ----

struct Json {
  enum Kind { Null, Bool, Int, Real, Text, Array, Object } kind = Null;
  bool b = false;
  int64 i = 0;
  double d = 0;
  std::string s;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;

  const Json* find(std::string_view k) const {
    for (const auto& f : fields)
      if (f.first == k) return &f.second;
    return nullptr;
  }
  bool is_number() const { return kind == Int || kind == Real; }
  double num() const { return kind == Int ? double(i) : d; }
};

// A format error or a difference: the path in the case and what is wrong there.
struct Fail {
  std::string path, what;
};

// The whole document; a malformed one is a Fail at "line L, column C".
Json parse_document(std::string_view text);
std::string dump(const Json& j);
void quote(std::string& out, const std::string& s);

// "2001", "-3": integer keys; "02", "2.0", "-0": texts.
bool int_key(std::string_view s, int64& out);
Value key_value(const std::string& k);
std::string key_text(const Value& k);

std::string at(const std::string& path, const std::string& k);
std::string at(const std::string& path, std::size_t i);

const Json& need(const Json& j, Json::Kind kind, const std::string& path, const char* what);
void only_fields(const Json& j, std::initializer_list<std::string_view> allowed, const std::string& path);
int64 need_int(const Json& j, const std::string& path);
const Json& empty_object();
Json text_node(const std::string& s);  // a name, as a case writes one
const Json& empty_array();

// nulls: where null may stand (arguments); a null in a list leaves that position empty.
Value to_value(const Json& j, const std::string& path, bool nulls);

// ---- host constants named by the case ----

struct Family {
  std::string_view field;
  std::vector<std::string_view> names;  // constant names, or prefixes ending in '_'
};

struct Mapping {
  struct Named {
    std::string_view name;
    int64 case_value, host_value;
  };
  std::vector<Named> named;

  static const Family* family(std::string_view field);
  // Case value -> host value (in), or back (out).
  int64 map(const Family* f, int64 v, bool in) const;
  void in(Json& j, std::string_view field) const;
  Value out(const Value& v, std::string_view field, int depth = 0) const;
};

// ---- comparing ----

bool always_numeric(std::string_view k);
bool same_value(const Value& a, const Value& b, int depth = 0);

class Compare {
 public:
  explicit Compare(const Mapping& m) : m_(m) {}
  std::string show(const Value& v, std::string_view field) const;
  // Expected (as written, in the case's constant values) against actual (host values).
  void match(const Json& e, const Value& a, bool whole, const std::string& path, std::string_view field) const;

 private:
  bool matches(const Json& e, const Value& a, bool whole, std::string_view field) const;
  const Mapping& m_;
};

Value member_state(RefMember& m);
Value battle_state(RefBattle& b);
void sort_cost_runs(std::vector<Value>& calls);
void sort_cost_runs(std::vector<Json>& calls, bool of_cost);

// ---- the host of one case ----

// A player of a case, with what it was told.
class CasePlayer final : public RefGrowthPlayer {
 public:
  CasePlayer(ReferenceHost& host, std::string name) : host_(host), name_(std::move(name)) {}
  std::string object_name() const override { return name_; }
  void notify_dialog_ok(const std::string& text) override;
  void notify_dialog_tip(int64 tip_id, const Value& texts, int64 kind) override;

 private:
  ReferenceHost& host_;
  std::string name_;
};

// The services outside battle that a case named; a service it left out stays absent from the host.
struct CaseServices {
  std::unique_ptr<RefReward> reward;
  std::unique_ptr<RefServer> server;
  std::unique_ptr<RefDev> dev;
  std::unique_ptr<RefMail> mail;
  std::unique_ptr<RefShop> shop;
  std::unique_ptr<RefGrowth> growth;
  std::string sandbox;  // the developer services' folder, removed with the case
  // Services a setup reader made for itself, kept as long as the case (before its host goes).
  std::vector<std::shared_ptr<void>> kept;
  // What a service shows for `expect.NAME` after the calls: NAME -> its state, as a value.
  std::vector<std::pair<std::string, std::function<Value()>>> views;
  // Arguments that name a configured record a reader kept: {"NAME": ID} -> records of that kind.
  std::vector<std::pair<std::string, std::string>> record_args;
  ~CaseServices();
};

class Case;
// Reads one key of `setup` into the case's host. A new service joins by a reader in the table of
// scenario_setup.cpp (see docs/scenarios.md, "Adding a service").
using SetupReader = void (*)(Case&, const Json&, const std::string& path);
struct SetupKey {
  std::string_view key;
  SetupReader read;
};
const std::vector<SetupKey>& setup_keys();

class Case {
 public:
  Case(const Json& c, std::string name, std::string& out) : c_(c), name_(std::move(name)), out_(out), cmp_(map_) {}

  void run();
  // Printed after the case, also when it failed part way.
  void print();

  // ---- set-up (scenario_setup.cpp) ----
  void read_constants();
  void build_setup();
  void read_draws();
  Json mapped(const Json& j, std::string_view field) const;
  // Where a map is expected, an array is read as the map from positions 1..n.
  const Json& as_map(const Json& j, const std::string& path);
  void fill(const TableRef& t, const Json& j, const std::string& path);
  RefMember& member_named(const Json& j, const std::string& path);
  CasePlayer& player_named(const Json& j, const std::string& path);
  void build_member(RefMember& m, const Json& j, const std::string& path);
  void build_battle(const Json& j);
  RefReward& reward();
  RefServer& server();
  RefDev& dev();
  RefGrowth& growth();

  // ---- calls (scenario_calls.cpp) ----
  void run_calls();
  Value argument(const Json& a, const std::string& path);
  Values host_operation(const Json& c, const std::string& path);

  // ---- comparing (scenario_compare.cpp) ----
  void check_result(const Json& e, const std::string& path, const Values& r, const Values& args,
                    const std::vector<Value>& args_before, const std::vector<Value>& members_before);
  void check_members(const Json& e, const std::string& path, const std::vector<Value>& before);
  void check_part(const Json* e, const Value& now, const Value& before, const std::string& path, std::string_view part,
                  const Value& instances = Value());
  void check_member(const Json* e, RefMember& m, const Value& before, const std::string& path);
  void check_battle(const Json& e);
  void check_calls(const Json& e, std::vector<Value> actual, const std::string& path, bool of_cost = false);
  void check_records(const Json& e, const Value& now, const Value& before, const std::string& path);
  void check_players(const Json& e);
  void check_expect_fields() const;
  void finish();

  // ---- report (scenario_report.cpp) ----
  std::string result_text(const Values& r) const;
  void print_result(const Values& r, bool raised, const std::string& error);

  const Json& c_;
  std::string name_;
  std::string& out_;
  Mapping map_;
  Compare cmp_;
  ReferenceHost host_;
  CaseServices services_;
  const Json* expect_ = nullptr;
  const Json* results_ = nullptr;
  bool complete_ = false;
  bool scripted_ = false;
  bool has_battle_ = false;
  bool error_expected_ = false;
  std::string place_;
  std::vector<Value> setup_members_;
  Value setup_battle_;
  // The configured records as set up, by kind (status_info, skills, classes, summon), for "unchanged".
  TableRef setup_records_ = Table::make();
  TableRef records_ = Table::make();  // the live configured records, by kind
  std::vector<std::pair<std::string, std::shared_ptr<CasePlayer>>> players_;
  std::map<std::string, std::shared_ptr<RefHero>> heroes_;
  std::map<std::string, std::shared_ptr<RefPet>> pets_;
  std::vector<Values> answers_;  // each call's results, for {"result": K}
  std::vector<std::string> printed_results_;
  std::deque<Json> converted_;
};

}  // namespace host::reference::scenario
