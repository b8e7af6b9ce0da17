// The ordinary and the soldier generic fields walk their rows the same way: one table of cases run
// through both, each with one of its own map options.
#include <string>

#include "support/fixture.h"

namespace {

using host::Value;
using test_support::J;

class GenericFieldsTwins : public test_support::RulesTest {
 protected:
  GenericFieldsTwins() : m(host.add_member("m")) {}
  std::string left() {
    auto t = host::dup(Value(m.temp));
    t->remove("skill_passive_info"_k);
    return host::to_json(Value(t));
  }
  host::reference::RefMember& m;
};

struct Twin {
  const char* use;
  const char* cancel;
  const char* option;  // a map option of its rows, stored as a copy
  const char* key;
};
const Twin kTwins[] = {
    {"BUFF_PUBLIC_USE_EFFECT", "BUFF_PUBLIC_EFFECT_CANCEL", "damage_up_cnt", "buff_damage_up_cnt"},
    {"SOLDIER_BUFF_PUBLIC_USE_EFFECT", "SOLDIER_BUFF_PUBLIC_EFFECT_CANCEL", "probability_del_damage",
     "buff_probability_del_damage"},
};

TEST_F(GenericFieldsTwins, BothWalkTheirRowsAlike) {
  for (const Twin& tw : kTwins) {
    SCOPED_TRACE(tw.use);
    auto arg = [&](const char* entry) {
      Value a = J("{}");
      a.table().set(host::Key(tw.option), J(entry));
      return a;
    };
    auto use = [&](int id, const Value& a) { call(tw.use, {Value(&m), Value(id), a, Value()}); };
    auto cancel = [&](int id, const Value& a) { call(tw.cancel, {Value(&m), Value(id), a, Value()}); };
    m.temp = host::Table::make();

    // No options: nothing registered; options that are no record: refused.
    use(1, Value());
    EXPECT_EQ(left(), "{}");
    EXPECT_THROW(use(1, Value(5)), host::ConfigError);

    // Two statuses side by side; each entry a copy, so a counter kept in it leaves the options alone.
    Value a1 = arg(R"({"cnt": 1})"), a2 = arg(R"({"cnt": 2})");
    use(1, a1);
    use(2, a2);
    m.temp->get(host::Key(tw.key)).get(int64_t(1)).table().set("cnt"_k, Value(9));
    EXPECT_EQ(a1.get(host::Key(tw.option)).get("cnt"_k), Value(1));
    cancel(1, a1);
    std::string two = std::string(R"({")") + tw.key + R"(": {"2": {"cnt": 2}}})";
    EXPECT_EQ(left(), host::to_json(J(two.c_str())));
    cancel(2, a2);
    EXPECT_EQ(left(), "{}");

    // A value under the key that is no map: refused before anything is stored; a cancel leaves it.
    m.temp->set(host::Key(tw.key), Value(5));
    EXPECT_THROW(use(3, a1), host::ConfigError);
    cancel(3, a1);
    std::string held = std::string(R"({")") + tw.key + R"(": 5})";
    EXPECT_EQ(left(), host::to_json(J(held.c_str())));
  }
}

}  // namespace
