// Special-skill scripts 1001 and 1002, called by number as the host calls them on a skill use.
#include <string>

#include "support/fixture.h"

namespace {

using host::int64;
using host::Value;
using test_support::J;

// A list of one number, as JSON.
std::string one(int64 n) {
  std::string s = "[";
  s += std::to_string(n);
  s += ']';
  return s;
}

class SpecialSkills : public test_support::RulesTest {
 protected:
  SpecialSkills() {
    host.battle();
    user = &host.add_member("user");
    other = &host.add_member("other");
    target = &host.add_member("target");
    user->stored->set("at"_k, Value(int64(1)));
    other->stored->set("at"_k, Value(int64(2)));
  }
  Value use(int64 n, host::reference::RefMember* by, const char* script_arg) {
    std::string info = R"({"skill_use_effect":{"script_arg":)";
    info += script_arg;
    info += "}}";
    return host::Registry::global().call_script(n, {Value(by), Value(target), J(info.c_str())}).at(0);
  }
  void target_has(const char* key, Value v) { target->stored->set(host::Key(key), v); }
  Value bank() { return host.battle().query_temp("next_member_attrib_modify"_k); }
  // The bank of the user's side (side 1); the bank holds no other side.
  std::string bank_json() {
    EXPECT_EQ(host::sizeof_(bank()), 1u);
    return host::to_json(bank().get(int64(1)));
  }

  host::reference::RefMember* user = nullptr;
  host::reference::RefMember* other = nullptr;
  host::reference::RefMember* target = nullptr;
};

// The chance decides: a draw at most pa banks, above it deals b percent of the target's max_hp.
TEST_F(SpecialSkills, Script1001BanksOrDamagesByTheDraw) {
  struct Case {
    const char* opts;
    int64 draw;
    bool banks;
  };
  const Case cases[] = {
      {R"({"pa":100,"hp":10,"b":20})", 100, true},
      {R"({"pa":0,"hp":10,"b":20})", 1, false},
      {R"({"pa":30,"hp":10,"b":20})", 30, true},
      {R"({"pa":30,"hp":10,"b":20})", 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    SCOPED_TRACE(c.draw);
    host.battle().set_temp("next_member_attrib_modify"_k, Value());
    target_has("max_hp", Value(int64(5000)));
    draws({{1, 100, c.draw}});
    Value rec = use(1001, user, c.opts);
    all_draws_taken();
    if (c.banks) {
      EXPECT_EQ(host::to_json(rec), "{}");
      EXPECT_EQ(bank().get(int64(1)).get("max_hp"_k), Value(int64(500)));
    } else {
      // 5000 * 20 / 100
      EXPECT_EQ(rec.get("damage"_k), Value(int64(1000)));
      EXPECT_EQ(host::to_json(rec.get("list"_k)), "[1000]");
      EXPECT_EQ(host::to_json(rec.get("list2"_k)), one(host::DAMAGE_TYPE_NORMAL));
      EXPECT_TRUE(rec.get("cure_hp"_k).is_nil());
      EXPECT_TRUE(bank().is_nil());
    }
  }
}

TEST_F(SpecialSkills, Script1001DamageIsNotRounded) {
  target_has("max_hp", Value(int64(125)));
  draws({{1, 100, 50}});
  Value rec = use(1001, user, R"({"pa":10,"hp":10,"b":10})");
  EXPECT_EQ(rec.get("damage"_k), Value(12.5));
  EXPECT_EQ(rec.get("list"_k).get(int64(1)), Value(12.5));
}

// Two banks of 10 percent against 5000 and 1000: 500 + 100; the status entry is raised to 2.
TEST_F(SpecialSkills, Script1001BanksAccumulatePerSide) {
  const char* opts = R"({"pa":100,"hp":10,"b":1,"statu":401})";
  draws({{1, 100, 7}, {1, 100, 7}, {1, 100, 7}});
  target_has("max_hp", Value(int64(5000)));
  use(1001, user, opts);
  EXPECT_EQ(host::to_json(bank().get(int64(1)).get("status"_k)), R"({"401":{"id":401,"round":99,"n":1}})");
  target_has("max_hp", Value(int64(1000)));
  use(1001, user, opts);
  // The other side's bank stands apart: 1000 * 10 / 100.
  use(1001, other, opts);
  all_draws_taken();
  Value mine = bank().get(int64(1)), theirs = bank().get(int64(2));
  EXPECT_EQ(mine.get("max_hp"_k), Value(int64(600)));
  EXPECT_EQ(host::to_json(mine.get("status"_k)), R"({"401":{"id":401,"round":99,"n":2}})");
  EXPECT_EQ(theirs.get("max_hp"_k), Value(int64(100)));
  EXPECT_EQ(host::to_json(theirs.get("status"_k)), R"({"401":{"id":401,"round":99,"n":1}})");
}

TEST_F(SpecialSkills, Script1001WithoutStatuKeepsAnEmptyStatusMap) {
  target_has("max_hp", Value(int64(125)));
  draws({{1, 100, 1}});
  use(1001, user, R"({"pa":50,"hp":10,"b":1})");
  // 125 * 10 / 100 = 12.5, kept with its fraction.
  EXPECT_EQ(bank_json(), R"({"max_hp":12.5,"status":{}})");
}

// A side record that a death hook banked: its max_hp is added to, other statuses stay, and an entry
// for the same status (here a shared configured record, without n) is raised in a copy.
TEST_F(SpecialSkills, Script1001JoinsADeathHookBank) {
  Value configured = J(R"({"id":401,"round":3})");
  auto status = host::Table::make();
  status->set(int64(401), configured);
  status->set(int64(402), J(R"({"id":402,"stacks":2})"));
  auto side = host::Table::record({{"max_hp"_k, Value(0.5)}, {"status"_k, Value(status)}});
  auto map = host::Table::make();
  map->set(int64(1), Value(side));
  host.battle().set_temp("next_member_attrib_modify"_k, Value(map));
  target_has("max_hp", Value(int64(125)));
  draws({{1, 100, 1}});
  use(1001, user, R"({"pa":50,"hp":10,"b":1,"statu":401})");
  // 0.5 + 12.5
  EXPECT_EQ(bank_json(), R"({"max_hp":13,"status":{"401":{"id":401,"round":3,"n":2},"402":{"id":402,"stacks":2}}})");
  EXPECT_EQ(host::to_json(configured), R"({"id":401,"round":3})");
}

TEST_F(SpecialSkills, Script1001BadConfigurationChangesNothing) {
  target_has("max_hp", Value(int64(1000)));
  for (const char* opts :
       {R"({"hp":10,"b":1})", R"({"pa":10,"b":1})", R"({"pa":10,"hp":10})", R"({"pa":"x","hp":10,"b":1})"}) {
    SCOPED_TRACE(opts);
    EXPECT_THROW(use(1001, user, opts), host::ConfigError);
  }
  EXPECT_TRUE(host.random().taken.empty());
  EXPECT_THROW(host::Registry::global().call_script(1001, {Value(user), Value(target), J("{}")}), host::ConfigError);
  // A bank that is not in shape is reported before anything is written.
  host.battle().set_temp("next_member_attrib_modify"_k, J(R"({"1":{"max_hp":5,"status":7}})"));
  draws({{1, 100, 1}});
  EXPECT_THROW(use(1001, user, R"({"pa":50,"hp":10,"b":1,"statu":401})"), host::ConfigError);
  EXPECT_EQ(bank_json(), R"({"max_hp":5,"status":7})");
}

TEST_F(SpecialSkills, Script1002Drains) {
  struct Case {
    int64 hp;
    const char* opts;
    int64 drain;
  };
  const Case cases[] = {
      {50, R"({"suck_hp_per":1,"max_value":100})", 1},          // 0.5 -> 0 -> 1
      {10000, R"({"suck_hp_per":60,"max_value":5000})", 5000},  // 6000 capped
      {10000, R"({"suck_hp_per":60,"max_value":0})", 0},        // the cap comes after the minimum
      {1234, R"({"suck_hp_per":10,"max_value":1000})", 123},    // 123.4 rounded down
      {0, R"({"suck_hp_per":50,"max_value":1000})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    SCOPED_TRACE(c.hp);
    target_has("hp", Value(c.hp));
    Value rec = use(1002, user, c.opts);
    EXPECT_EQ(rec.get("damage"_k), Value(c.drain));
    EXPECT_EQ(rec.get("cure_hp"_k), Value(c.drain));
    EXPECT_EQ(host::to_json(rec.get("list"_k)), one(c.drain));
    EXPECT_EQ(host::to_json(rec.get("list2"_k)), one(host::DAMAGE_TYPE_NORMAL));
  }
  EXPECT_TRUE(host.random().taken.empty());
  EXPECT_EQ(target->stored->get("hp"_k), Value(int64(0)));
}

TEST_F(SpecialSkills, Script1002NeedsItsOptions) {
  target_has("hp", Value(int64(100)));
  EXPECT_THROW(use(1002, user, R"({"max_value":10})"), host::ConfigError);
  EXPECT_THROW(use(1002, user, R"({"suck_hp_per":10})"), host::ConfigError);
}

}  // namespace
