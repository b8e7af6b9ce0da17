/*
 * Tests the write counter of a table and the plans built on top of it. A table's version moves
 * when a write changes its contents, a Watch compares a remembered version with the current one,
 * and plan_of hands back a cached value derived from the table until the version has moved, then
 * builds a new one. The later tests cover how long replaced plans remain, how many are kept, and
 * what happens when several threads ask for the first plan at once.
 */
#include "host/plan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using host::Key;
using host::Table;
using host::TableRef;
using host::Value;

namespace {

// Each write op of a table, and whether it changes the contents (and so must raise the counter).
struct WriteCase {
  const char* what;
  std::function<void(Table&)> op;
  bool changes;
};

TEST(WriteCounter, EveryChangeOfContentsRaisesItAndNothingElseDoes) {
  Key k("wc_field"), other("wc_other");
  // The flags are relative to the table the loop builds: wc_field 5, list 1, 2 and a nested table
  // under wc_rec. Writing 5 again leaves the version alone, 5.0 raises it though the numbers are
  // equal, and array_mut raises it just by being called.
  const std::vector<WriteCase> cases = {
      {"new text key", [&](Table& t) { t.set(other, 1); }, true},
      {"same value again", [&](Table& t) { t.set(k, 5); }, false},
      {"same number as a real", [&](Table& t) { t.set(k, 5.0); }, true},
      {"other value", [&](Table& t) { t.set(k, 6); }, true},
      {"remove a held key", [&](Table& t) { t.remove(k); }, true},
      {"remove an absent key", [&](Table& t) { t.remove(other); }, false},
      {"a table over a number", [&](Table& t) { t.set(k, t.get(Key("wc_rec"))); }, true},
      {"the same table again", [&](Table& t) { t.set(Key("wc_rec"), t.get(Key("wc_rec"))); }, false},
      {"list element changed", [&](Table& t) { t.set(int64_t(1), 10); }, true},
      {"list element unchanged", [&](Table& t) { t.set(int64_t(1), 1); }, false},
      {"push", [&](Table& t) { t.push(3); }, true},
      {"hole in the list", [&](Table& t) { t.set(int64_t(1), Value()); }, true},
      {"integer key in the hash part", [&](Table& t) { t.set(int64_t(100), 1); }, true},
      {"value key", [&](Table& t) { t.set(Value("wc_by_value"), 1); }, true},
      {"clear", [&](Table& t) { t.clear(); }, true},
      {"array for writing", [&](Table& t) { t.array_mut(); }, true},
  };
  for (const auto& c : cases) {
    TableRef t = Table::make();
    t->set(k, 5);
    t->push(1);
    t->push(2);
    t->set(Key("wc_rec"), Table::make());
    // Taken after the setup writes, so that only the op under test can move the version.
    std::uint64_t before = t->version();
    c.op(*t);
    EXPECT_EQ(t->version() != before, c.changes) << c.what;
  }
  TableRef empty = Table::make();
  std::uint64_t v = empty->version();
  empty->clear();
  EXPECT_EQ(empty->version(), v) << "clearing an empty table changes nothing";
}

TEST(WriteCounter, AWatchIsFreshUntilItsTableChanges) {
  TableRef t = Table::make();
  host::Watch w{t.get(), t->version()};
  EXPECT_TRUE(w.fresh());
  t->set(Key("wc_field"), 1);
  EXPECT_FALSE(w.fresh());
}

// The plan type of these tests; builds holds the running number of the build that filled it.
struct Doubled {
  double v = 0;
  int builds = 0;
};

TEST(Plan, BuiltOnceAndRebuiltAfterAWrite) {
  TableRef t = Table::make();
  Key k("plan_v");
  t->set(k, 21);
  int builds = 0;
  auto build = [&](Doubled& p, const Table& src) {
    p.v = src.get(k).num_or(0) * 2;
    p.builds = ++builds;
  };
  const Doubled* first = &host::plan_of<Doubled>(*t, build);
  EXPECT_EQ(first->v, 42);
  // The same address shows that the cached plan was returned, not an equal copy.
  EXPECT_EQ(&host::plan_of<Doubled>(*t, build), first);
  EXPECT_EQ(builds, 1);
  t->set(k, 21);  // the value held: nothing to rebuild
  EXPECT_EQ(host::plan_of<Doubled>(*t, build).builds, 1);
  t->set(k, 5);
  EXPECT_EQ(host::plan_of<Doubled>(*t, build).v, 10);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(first->v, 42) << "a replaced plan stays readable for whoever still holds it";
}

TEST(Plan, TheReplacedPlansKeptAreBounded) {
  TableRef t = Table::make();
  Key k("plan_v");
  auto build = [&](Doubled& p, const Table& src) { p.v = src.get(k).num_or(0); };
  // The memory of one plan: its block up to the payload, then the payload itself.
  const std::size_t one = host::PlanBlock::kPayload + sizeof(Doubled);
  // Each pass stores a new number, so each forces a rebuild; the current plan and kKeptPlans
  // replaced ones remain.
  for (int i = 0; i < 40; ++i) {
    t->set(k, i);
    host::plan_of<Doubled>(*t, build);
  }
  EXPECT_EQ(host::PlanSlot::bytes(*t), one * (host::kKeptPlans + 1));
}

TEST(Plan, SeveralThreadsFirstNeedingAPlanBuildItOnce) {
  TableRef t = Table::make();
  Key k("plan_v");
  t->set(k, 4);
  std::atomic<int> builds{0};
  std::atomic<bool> go{false};
  auto build = [&](Doubled& p, const Table& src) {
    p.v = src.get(k).num_or(0) * 2;
    builds.fetch_add(1);
  };
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // The threads wait for go, so they compete for the first build. Nothing writes to the table
  // meanwhile: 6000 reads, one build, each reading 4 * 2 = 8.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int j = 0; j < 1000; ++j)
        if (host::plan_of<Doubled>(*t, build).v != 8) wrong.fetch_add(1);
    });
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
