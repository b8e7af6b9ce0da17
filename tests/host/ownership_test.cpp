// The host owns its game objects: the library borrows them and never deletes one, however the host
// keeps it. Run under the sanitize preset, a delete by the library shows as a bad free or a use after
// free; the counting object shows it in any build.
#include <memory>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using host::Table;
using host::Value;
using host::reference::RefMember;
using test_support::J;

struct Counted : host::Object {
  explicit Counted(int& gone) : gone(gone) {}
  ~Counted() override { ++gone; }
  std::string object_name() const override { return "counted"; }
  int& gone;
};

TEST(Ownership, ValuesAndTablesBorrowHostObjects) {
  int gone = 0;
  {
    Counted on_stack(gone);
    auto owned = std::make_unique<Counted>(gone);
    auto* plain = new Counted(gone);
    {
      Value a(&on_stack), b(owned.get()), c(plain);
      Value copy = a;
      copy = b;  // the last value holding on_stack goes here
      host::TableRef record = Table::list({a, b, c, Value(&on_stack)});
      host::TableRef nested = Table::record({{"member"_k, Value(record)}, {"again"_k, c}});
      host::Values args{a, b, c, Value(nested)};
      host::Values moved = std::move(args);
      EXPECT_EQ(moved[0].object_ptr(), &on_stack);
      EXPECT_EQ(record->get(int64_t(3)).object_ptr(), plain);
    }
    EXPECT_EQ(gone, 0);  // every value and table is gone; no object went with them
    delete plain;
    EXPECT_EQ(gone, 1);
  }
  EXPECT_EQ(gone, 3);  // each owner ended its own object, once
}

// A duel through the rules with the host's members on its stack and in its own unique_ptr: every
// call hands them over in values, the rules keep them in records (the apply record's source, the
// statuses' scripts), and the members live on unharmed after the calls, ended by their owners alone.
class HostKeptMembers : public test_support::RulesTest {};

TEST_F(HostKeptMembers, StackAndUniquePtrMembersSurviveTheirCalls) {
  RefMember a(host, "A");
  auto t = std::make_unique<RefMember>(host, "T");
  host.join(a);
  host.join(*t);
  host.face(a, *t);
  for (RefMember* m : {&a, t.get()}) {
    m->stored->set("max_hp"_k, 1000);
    m->stored->set("hp"_k, 1000);
    m->attrib->set("attack"_k, 1000);
    m->attrib->set("defense"_k, 1000);
    m->attrib->set("critical"_k, 0);
  }
  Value skill = J(R"({"skill_type": 2, "attack_type": 1, "power_list": [100], "skill_use_effect": {},
                      "skill_hit_effect": {}})");
  // Base 1000 x 1000 / (1000 + 1000) = 500 at power 100; no critical (the roll of 50 misses a chance of
  // 0), random factor 100 / 100: 500 on each of the two hits.
  host.random().script({{1, 100, 50}, {90, 110, 100}, {1, 100, 50}, {90, 110, 100}});
  for (int hit = 0; hit < 2; ++hit) {
    Value info = host::call1("CALC_DAMAGE", {&a, t.get(), skill, J("{}"), 1});
    EXPECT_EQ(info.get("damage"_k), Value(500));
  }
  EXPECT_EQ(host.random().problem(), "");
  // A status applied with a member as its source, kept in the host's records, then cleared.
  host.set_status_info(7, J(R"({"effect_type": 2})"));
  host.status().apply_status(t.get(), 7, J(R"({"round": 2, "stacks": 1})"), &a);
  EXPECT_TRUE(host.status().check_status(t.get(), 7));
  host.status().clear_status(t.get(), 7);
  EXPECT_FALSE(host.status().check_status(t.get(), 7));
  // Both still answer, the record that held them gone.
  { Value held = Table::list({&a, t.get()}); }
  EXPECT_EQ(a.query("hp"_k), Value(1000));
  EXPECT_EQ(t->query("max_hp"_k), Value(1000));
  EXPECT_EQ(host.find_member("T"), t.get());
}

TEST_F(HostKeptMembers, AMemberJoinsOnlyItsOwnHostOnce) {
  RefMember a(host, "A");
  host.join(a);
  EXPECT_THROW(host.join(a), host::ConfigError);
  host::reference::ReferenceHost other;
  RefMember b(other, "B");
  EXPECT_THROW(host.join(b), host::ConfigError);
}

}  // namespace
