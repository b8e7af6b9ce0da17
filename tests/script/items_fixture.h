// Fixture of the item script tests: a player with heroes, the reference item services, and calls
// that check the item row is unchanged afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/reference/growth_reference.h"
#include "host/reference/item_reference.h"
#include "support/fixture.h"

namespace items_test {

using host::int64;
using host::Value;
using test_support::J;

inline std::string js(const Value& v) { return host::to_json(v); }

class ItemTest : public test_support::RulesTest {
 protected:
  ItemTest() {
    items.install(host.context());
    hero->stored->set("id"_k, Value(7));
    user->heroes->set(Value(1), Value(hero.get()));
  }
  Value player() { return Value(user.get()); }
  host::TableRef state() { return items.state(user.get()); }

  // An item row of class 3001.
  static Value item(const char* condition_arg, const char* apply_arg = nullptr, int64 type = 0, int64 sub_type = 0) {
    auto row = host::Table::make();
    row->set("class_id"_k, Value(3001));
    if (condition_arg) row->set("condition_arg"_k, J(condition_arg));
    if (apply_arg) row->set("apply_arg"_k, J(apply_arg));
    if (type) row->set("item_type"_k, Value(type));
    if (sub_type) row->set("sub_type"_k, Value(sub_type));
    return Value(row);
  }

  // Runs script n; the row (args[row_at]) must be unchanged afterwards, also when the call fails.
  host::Values run(int64 n, const host::Values& args, std::size_t row_at) {
    const std::string before = js(args.at(row_at));
    struct After {
      Value row;  // shares the row's table
      const std::string& before;
      ~After() { EXPECT_EQ(js(row), before) << "the item row changed"; }
    } after{args.at(row_at), before};
    return host::Registry::global().call_script(n, args);
  }
  // A check: true to allow, an empty answer to refuse.
  bool check(int64 n, const Value& row, int64 amount) { return answer(run(n, {player(), row, Value(amount)}, 1)); }
  bool check(int64 n, const Value& row, int64 amount, const Value& data) {
    return answer(run(n, {player(), row, Value(amount), data}, 1));
  }
  void use(int64 n, const Value& row, int64 amount) {
    EXPECT_EQ(run(n, {player(), Value(amount), row, bonus_type}, 2).size(), 0u);
  }
  void use(int64 n, const Value& row, int64 amount, const Value& data) {
    EXPECT_EQ(run(n, {player(), Value(amount), row, bonus_type, data}, 2).size(), 0u);
  }
  static bool answer(const host::Values& out) {
    if (out.size() == 0) return false;
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out.at(0), Value(true));
    return true;
  }

  // Everything a refusal or a use may have shown or logged.
  std::vector<std::string> traces() const { return host.traces; }
  std::vector<std::string> dialogs() const { return user->dialogs; }
  void clear() {
    host.traces.clear();
    host.host_calls.clear();
    user->dialogs.clear();
    user->tips.clear();
    items.grants.clear();
  }
  // The one grant of the call.
  const host::reference::RefItems::Grant& granted() {
    EXPECT_EQ(items.grants.size(), 1u);
    static const host::reference::RefItems::Grant none{};
    return items.grants.empty() ? none : items.grants.front();
  }

  host::reference::RefItems items{host};
  // The host's objects, held as a host holds them: the values only borrow them.
  std::unique_ptr<host::reference::RefGrowthPlayer> user = std::make_unique<host::reference::RefGrowthPlayer>();
  std::unique_ptr<host::reference::RefHero> hero = std::make_unique<host::reference::RefHero>("hero7");
  Value bonus_type = Value(17);
};

}  // namespace items_test
