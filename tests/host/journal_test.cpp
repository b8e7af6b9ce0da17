// A call that raises leaves everything as it was; a nested call that raises undoes only its own part.
#include "host/journal.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "host/helpers.h"
#include "host/registry.h"

using host::ConfigError;
using host::int64;
using host::Table;
using host::TableRef;
using host::Value;
using host::Values;

namespace {

// Writes a, then b's list and hash parts, then raises when told to.
Value J_WRITE(const TableRef& a, const TableRef& b, bool fail) {
  a->set("hp"_k, 7);
  a->set("new"_k, Value(Table::list({1, 2})));
  b->set(int64(1), "x");
  b->set(int64(2), Value());
  b->push(9);
  b->clear();
  b->set("k"_k, 1);
  if (fail) throw ConfigError("J_WRITE: told to fail");
  return Value(true);
}
// Writes its own mark, calls J_WRITE, and keeps going when that raises.
Value J_OUTER(const TableRef& a, const TableRef& b, bool inner_fails, bool fail) {
  a->set("outer"_k, 1);
  try {
    host::call("J_WRITE", {a, b, inner_fails});
  } catch (const ConfigError&) {
  }
  a->set("after"_k, 2);
  if (fail) throw ConfigError("J_OUTER: told to fail");
  return Value(true);
}
// Overwrites fields and elements in place n times, growing both tables halfway when told to, then raises.
Value J_OVERWRITE(const TableRef& a, const TableRef& b, int64 n, bool grow) {
  for (int64 i = 1; i <= n; ++i) {
    a->set("hp"_k, 100 + i);
    b->set(int64(1), i);
    b->set("name"_k, i);
    if (grow && i == (n + 1) / 2) {
      a->set("new"_k, 1);
      b->push(3);
    }
  }
  throw ConfigError("J_OVERWRITE: told to fail");
}
// Overwrites a field in place, lets J_OVERWRITE fail inside, and returns.
Value J_OVERWRITE_AROUND(const TableRef& a, const TableRef& b, int64 n, bool grow) {
  a->set("hp"_k, 50);
  b->set(int64(2), "c");
  try {
    host::call("J_OVERWRITE", {a, b, n, grow});
  } catch (const ConfigError&) {
  }
  a->set("id"_k, 6);
  return Value(true);
}
// Empties a table, fills it again and raises.
Value J_CLEAR_REFILL(const TableRef& t) {
  t->clear();
  t->set("hp"_k, 1);
  t->push(2);
  throw ConfigError("J_CLEAR_REFILL: told to fail");
}
struct Flags : host::Object {
  std::string object_name() const override { return "flags"; }
  Value field = 3;
  bool flag = false;
};
Value J_FIELDS(const Value& ob) {
  auto* f = dynamic_cast<Flags*>(ob.object_ptr());
  host::journal::note(f->field);
  f->field = Value("changed");
  host::journal::note(f->flag);
  f->flag = true;
  throw ConfigError("J_FIELDS: told to fail");
}
// A host service that fails with its own exception, after the rule changed a record.
Value J_HOST_FAILS(const TableRef& a) {
  a->set("hp"_k, 1);
  throw std::runtime_error("the host's own failure");
}
Value J_MEMBER(host::Member* m) { return Value(m != nullptr); }
Value J_MAYBE(host::OrNil<host::Member> m) { return Value(m != nullptr); }

void register_journal_rules(host::Registrar& r) {
  REGISTER_RULE(r, J_WRITE);
  REGISTER_RULE(r, J_OUTER);
  REGISTER_RULE(r, J_OVERWRITE);
  REGISTER_RULE(r, J_OVERWRITE_AROUND);
  REGISTER_RULE(r, J_CLEAR_REFILL);
  REGISTER_RULE(r, J_FIELDS);
  REGISTER_RULE(r, J_HOST_FAILS);
  REGISTER_RULE(r, J_MEMBER);
  REGISTER_RULE(r, J_MAYBE);
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { host::Registry::global().install("journal_test_rules", &register_journal_rules); }
  // A record with array and hash parts, {2: 1} among them: both parts must come back.
  TableRef a = host::from_json(R"({"hp": 3, "id": 5})").table_ref();
  TableRef b = host::from_json(R"({"1": "a", "2": "b", "5": 1, "name": "n"})").table_ref();
  std::string before_a = host::to_json(Value(a)), before_b = host::to_json(Value(b));
  void unchanged() {
    EXPECT_EQ(host::to_json(Value(a)), before_a);
    EXPECT_EQ(host::to_json(Value(b)), before_b);
  }
};

TEST_F(JournalTest, ARaisingCallLeavesItsTablesAsTheyWere) {
  EXPECT_THROW(host::call("J_WRITE", {a, b, true}), ConfigError);
  unchanged();
  EXPECT_EQ(b->len(), 2);  // the list part is a list again
  // A sparse table keeps its hash part whole.
  TableRef sparse = host::from_json(R"({"2": 1})").table_ref();
  EXPECT_THROW(host::call("J_WRITE", {a, sparse, true}), ConfigError);
  EXPECT_EQ(sparse->get(int64(2)), Value(1));
  EXPECT_EQ(sparse->size(), 1u);
}

TEST_F(JournalTest, AReturningCallKeepsItsChanges) {
  host::call("J_WRITE", {a, b, false});
  EXPECT_EQ(a->get("hp"_k), Value(7));
  EXPECT_EQ(b->size(), 1u);
  EXPECT_EQ(b->get("k"_k), Value(1));
}

TEST_F(JournalTest, ANestedCallThatRaisesUndoesOnlyItsOwnPart) {
  struct Case {
    bool inner_fails, outer_fails;
    const char *a, *b;  // after the outer call (or its error)
  } cases[] = {
      {true, false, R"({"hp":3,"id":5,"outer":1,"after":2})", R"({"1":"a","2":"b","5":1,"name":"n"})"},
      {false, false, R"({"hp":7,"id":5,"outer":1,"new":[1,2],"after":2})", R"({"k":1})"},
      {false, true, R"({"hp":3,"id":5})", R"({"1":"a","2":"b","5":1,"name":"n"})"},
      {true, true, R"({"hp":3,"id":5})", R"({"1":"a","2":"b","5":1,"name":"n"})"},
  };
  for (const auto& c : cases) {
    a = host::from_json(before_a).table_ref();
    b = host::from_json(before_b).table_ref();
    try {
      host::call("J_OUTER", {a, b, c.inner_fails, c.outer_fails});
    } catch (const ConfigError&) {
    }
    EXPECT_EQ(host::to_json(Value(a)), host::to_json(host::from_json(c.a))) << c.inner_fails << c.outer_fails;
    EXPECT_EQ(host::to_json(Value(b)), host::to_json(host::from_json(c.b))) << c.inner_fails << c.outer_fails;
  }
}

// Few overwrites in place are undone one by one, many are undone by a copy of the whole table; a
// change of layout after some of them must not lose them.
TEST_F(JournalTest, OverwritesInPlaceComeBackHoweverManyAndWhateverFollows) {
  struct Case {
    int64 n;
    bool grow;
  } cases[] = {{1, false}, {1, true}, {3, true}, {8, false}, {9, false}, {20, false}, {20, true}};
  for (const auto& c : cases) {
    a = host::from_json(before_a).table_ref();
    b = host::from_json(before_b).table_ref();
    std::uint64_t va = a->version(), vb = b->version();
    EXPECT_THROW(host::call("J_OVERWRITE", {a, b, c.n, c.grow}), ConfigError);
    unchanged();
    EXPECT_EQ(b->len(), 2) << c.n;
    // Plans built from the failed call's contents must see a change.
    EXPECT_GT(a->version(), va + std::uint64_t(c.n)) << c.n;
    EXPECT_GT(b->version(), vb + std::uint64_t(c.n)) << c.n;

    a = host::from_json(before_a).table_ref();
    b = host::from_json(before_b).table_ref();
    host::call("J_OVERWRITE_AROUND", {a, b, c.n, c.grow});
    EXPECT_EQ(host::to_json(Value(a)), host::to_json(host::from_json(R"({"hp":50,"id":6})"))) << c.n;
    EXPECT_EQ(host::to_json(Value(b)), host::to_json(host::from_json(R"({"1":"a","2":"c","5":1,"name":"n"})"))) << c.n;
  }
}

// A cleared table gets back its list, its fields (looked up by index past a few) and their order.
TEST_F(JournalTest, AClearedTableComesBackWhole) {
  const char* json = R"({"1":"x","2":"y","a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7})";
  TableRef t = host::from_json(json).table_ref();
  std::string before = host::to_json(Value(t));
  EXPECT_THROW(host::call("J_CLEAR_REFILL", {t}), ConfigError);
  EXPECT_EQ(host::to_json(Value(t)), before);
  EXPECT_EQ(t->len(), 2);
  EXPECT_EQ(t->get("g"_k), Value(7));
  EXPECT_EQ(t->get("hp"_k), Value());
  t->set("h"_k, 8);  // the restored table takes new fields as before
  EXPECT_EQ(t->get("h"_k), Value(8));
  EXPECT_EQ(t->size(), 10u);
}

TEST_F(JournalTest, NotedFieldsOfHostObjectsComeBack) {
  Flags f;
  EXPECT_THROW(host::call("J_FIELDS", {Value(static_cast<host::Object*>(&f))}), ConfigError);
  EXPECT_EQ(f.field, Value(3));
  EXPECT_FALSE(f.flag);
  EXPECT_FALSE(host::journal::active());
}

TEST_F(JournalTest, AHostsOwnExceptionPassesThroughAndTheChangesAreUndone) {
  EXPECT_THROW(host::call("J_HOST_FAILS", {a}), std::runtime_error);
  unchanged();
}

TEST_F(JournalTest, NilIsNoMemberUnlessTheRuleAnswersForOne) {
  EXPECT_THROW(host::call("J_MEMBER", {Value()}), ConfigError);
  EXPECT_THROW(host::call("J_MEMBER", {}), ConfigError);
  EXPECT_EQ(host::call1("J_MAYBE", {Value()}), Value(false));
}

TEST(BoundsTest, CountsPastTheBoundAndSaturatingSums) {
  EXPECT_EQ(host::bounded_count(host::kMaxCount, "n"), 10000000);
  EXPECT_THROW(host::bounded_count(host::kMaxCount + 1, "n"), ConfigError);
  struct Case {
    int64 a, b, sum, diff;
  } cases[] = {
      {1, 2, 3, -1},
      {INT64_MAX, 1, INT64_MAX, INT64_MAX - 1},
      {INT64_MIN, 1, INT64_MIN + 1, INT64_MIN},
      {5, INT64_MIN, INT64_MIN + 5, INT64_MAX},
      {-5, INT64_MAX, INT64_MAX - 5, INT64_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::sat_add(c.a, c.b), c.sum) << c.a << " " << c.b;
    EXPECT_EQ(host::sat_sub(c.a, c.b), c.diff) << c.a << " " << c.b;
  }
}

}  // namespace
