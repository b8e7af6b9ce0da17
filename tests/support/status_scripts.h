// Fixture for the status scripts: two facing members, statuses whose scripts run through the status
// service as in a battle, and the holder's temporary values read back.
#pragma once

#include <span>
#include <string>

#include "support/fixture.h"

namespace test_support {

// Plain pairs: the entry an apply leaves, and what the cancel leaves.
struct PairCase {
  const char* name;
  host::int64 apply;
  const char* script_arg;
  const char* after_apply;  // the holder's temporary values
  const char* after_cancel;
};

class StatusScriptTest : public RulesTest {
 protected:
  using RefMember = host::reference::RefMember;
  using Value = host::Value;

  StatusScriptTest() : a(host.add_member("a")), b(host.add_member("b")) { host.face(a, b); }

  static std::string js(const Value& v) { return host::to_json(v); }

  // A status whose scripts are apply and cancel (apply + 1 when 0), with a per-round script when given.
  void status(host::int64 id, host::int64 apply, const char* script_arg, host::int64 cancel = 0,
              host::int64 round_script = 0) {
    Value cfg = J(R"({"effect_type": 1})");
    cfg.table().set("apply_script"_k, Value(apply));
    cfg.table().set("cancel_script"_k, Value(cancel ? cancel : apply + 1));
    cfg.table().set("script_arg"_k, J(script_arg));
    if (round_script) cfg.table().set("round_script"_k, Value(round_script));
    host.set_status_info(id, cfg);
  }
  void apply(RefMember& m, host::int64 id, const char* record = R"({"round": 3})") {
    host.status().apply_status(&m, id, J(record), nullptr);
  }
  void clear(RefMember& m, host::int64 id) { host.status().clear_status(&m, id); }
  Value config_arg(host::int64 id) { return host.status().get_status_info(id).get("script_arg"_k); }
  // A script called directly, for its result.
  Value run(host::int64 n, RefMember& m, host::int64 id) {
    Value bsa = Value(host::Table::make());
    bsa.table().set("id"_k, Value(id));
    bsa.table().set("script_arg"_k, config_arg(id));
    host::Values out = host::Registry::global().call_script(n, {Value(&m), bsa});
    return out.empty() ? Value() : out.at(0);
  }
  Value temp(RefMember& m, const char* key) { return m.temp->get(host::Key(key)); }
  // The holder's temporary values but the one the host always places.
  std::string left(RefMember& m) {
    auto t = host::dup(Value(m.temp));
    t->remove("skill_passive_info"_k);
    return js(Value(t));
  }

  // Each case applied to a and cleared again, on fresh temporary values.
  void stores_and_removes(std::span<const PairCase> cases) {
    for (const PairCase& c : cases) {
      SCOPED_TRACE(c.name);
      a.temp = host::Table::make();
      status(2001, c.apply, c.script_arg);
      apply(a, 2001);
      EXPECT_EQ(left(a), js(J(c.after_apply)));
      clear(a, 2001);
      EXPECT_EQ(left(a), js(J(c.after_cancel)));
    }
  }

  RefMember& a;
  RefMember& b;
};

}  // namespace test_support
