#include "host/sort.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/scripted_draws.h"

namespace {

using host::int64;
using host::Value;
using test_support::J;

using SortTest = test_support::DrawTest;

std::vector<int64> ids(const host::TableRef& list) {
  std::vector<int64> out;
  for (const Value& e : list->array()) out.push_back(e.get("id"_k).raw_int());
  return out;
}

host::TableRef numbers(std::vector<int64> xs) {
  auto t = host::Table::make();
  for (int64 x : xs) t->push(Value(x));
  return t;
}

TEST_F(SortTest, SortsAndKeepsEqualEntriesInOrder) {
  for (int n : {0, 1, 2, 15, 16, 17, 33, 100, 257}) {
    auto list = host::Table::make();
    for (int i = 0; i < n; ++i)
      list->push(Value(host::Table::record({{"id"_k, Value(int64(i))}, {"k"_k, Value(int64((i * 7) % 5))}})));
    host::sort_list(list,
                    [](const Value& a, const Value& b) { return a.get("k"_k).raw_int() < b.get("k"_k).raw_int(); });
    ASSERT_EQ(list->len(), n);
    for (int i = 1; i < n; ++i) {
      const Value &p = list->array()[i - 1], &q = list->array()[i];
      int64 pk = p.get("k"_k).raw_int(), qk = q.get("k"_k).raw_int();
      ASSERT_TRUE(pk < qk || (pk == qk && p.get("id"_k).raw_int() < q.get("id"_k).raw_int()))
          << "n " << n << " at " << i;
    }
  }
}

// Comparators that are not strict weak orders still give a permutation, without reading outside.
TEST_F(SortTest, AnyComparatorGivesAPermutation) {
  std::mt19937 gen(7);
  std::vector<int64> xs;
  for (int64 i = 0; i < 200; ++i) xs.push_back(i);
  std::vector<host::Before> odd = {
      [](const Value&, const Value&) { return true; },
      [](const Value& a, const Value& b) { return a.raw_int() <= b.raw_int(); },
      [&](const Value&, const Value&) { return gen() % 2 == 0; },
      [](const Value& a, const Value& b) { return (a.raw_int() + b.raw_int()) % 3 == 0; },
  };
  for (const auto& before : odd) {
    auto list = numbers(xs);
    host::sort_list(list, before);
    std::vector<int64> got;
    for (const Value& v : list->array()) got.push_back(v.raw_int());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, xs);
  }
}

TEST_F(SortTest, AComparatorThatThrowsLeavesTheListAsItWas) {
  auto list = numbers({5, 4, 3, 2, 1, 9, 8, 7, 6, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
  std::string before = host::to_json(Value(list));
  int calls = 0;
  EXPECT_THROW(host::sort_list(list,
                               [&](const Value& a, const Value& b) {
                                 if (++calls == 30) throw host::ConfigError("stop");
                                 return a.raw_int() < b.raw_int();
                               }),
               host::ConfigError);
  EXPECT_EQ(host::to_json(Value(list)), before);
  EXPECT_THROW(host::sort_list_by_rule(list, "NO_SUCH_COMPARATOR"), host::ConfigError);
  EXPECT_EQ(host::to_json(Value(list)), before);
  // The list part only; other keys stay.
  auto mixed = J(R"({"1": 3, "2": 1, "x": 9})").table_ref();
  host::sort_list(mixed, [](const Value& a, const Value& b) { return a.raw_int() < b.raw_int(); });
  EXPECT_VALUE(Value(mixed), R"({"1": 1, "2": 3, "x": 9})");
}

// 50 ranking entries whose tie fields are randomly missing, sorted with every comparator rule.
TEST_F(SortTest, RankingListsWithMissingTieFields) {
  const char* comparators[] = {"CALC_SORT_RANKING",
                               "CALC_SORT_RANKING_EX",
                               "CALC_SORT_RANKING_STAR_WAR",
                               "CALC_SORT_RANKING_FYZLDFM",
                               "CALC_SORT_RANKING_JJJJZM",
                               "CALC_SORT_RANKING_EDS_RANK",
                               "CALC_SORT_RANKING_EDS_RANK_EX",
                               "CALC_SORT_RANKING_LEAGUE_BOSS",
                               "CALC_SORT_RANKING_FATE_DOOR"};
  // Comparators whose missing keys still make a strict weak order give a sorted list.
  const std::vector<std::string> weak = {"CALC_SORT_RANKING",
                                         "CALC_SORT_RANKING_EX",
                                         "CALC_SORT_RANKING_STAR_WAR",
                                         "CALC_SORT_RANKING_FYZLDFM",
                                         "CALC_SORT_RANKING_JJJJZM",
                                         "CALC_SORT_RANKING_EDS_RANK",
                                         "CALC_SORT_RANKING_EDS_RANK_EX",
                                         "CALC_SORT_RANKING_LEAGUE_BOSS"};
  std::mt19937 gen(11);
  for (int round = 0; round < 20; ++round) {
    for (const char* cmp : comparators) {
      auto list = host::Table::make();
      for (int64 i = 0; i < 50; ++i) {
        auto e = host::Table::record(
            {{"id"_k, Value(i)}, {"score"_k, Value(int64(gen() % 4))}, {"rank"_k, Value(int64(gen() % 6))}});
        for (host::Key k : {"time"_k, "heros"_k, "win_cnt"_k, "fail_cnt"_k, "icon"_k})
          if (gen() % 3) e->set(k, Value(int64(gen() % 3)));
        list->push(Value(e));
      }
      host::sort_list_by_rule(list, cmp);
      std::vector<int64> got = ids(list);
      std::sort(got.begin(), got.end());
      for (int64 i = 0; i < 50; ++i) ASSERT_EQ(got[i], i) << cmp;
      if (std::find(weak.begin(), weak.end(), cmp) == weak.end()) continue;
      for (int64 i = 2; i <= 50; ++i)
        ASSERT_FALSE(host::call1(cmp, {list->get(i), list->get(i - 1)}).truthy()) << cmp << " at " << i;
    }
  }
}

// The sort by comparator name against the comparator itself, called for every comparison.
void sort_each_call(const host::TableRef& list, const char* cmp) {
  host::sort_list(list, [cmp](const Value& a, const Value& b) { return host::call1(cmp, {a, b}).truthy(); });
}

host::TableRef copy_of(const host::TableRef& list) {
  auto t = host::Table::make();
  for (const Value& e : list->array()) t->push(e);
  return t;
}

// Boards with many ties and tie fields randomly missing; scores of both number kinds and both signs.
TEST_F(SortTest, KeyFormGivesTheComparatorsOrder) {
  struct Board {
    const char* cmp;
    bool grouped;  // icon and time present for all or none of a score group (where FATE_DOOR is a strict order)
  };
  const Board boards[] = {{"CALC_SORT_RANKING", false},
                          {"CALC_SORT_RANKING_EX", false},
                          {"CALC_SORT_RANKING_STAR_WAR", false},
                          {"CALC_SORT_RANKING_FYZLDFM", false},
                          {"CALC_SORT_RANKING_JJJJZM", false},
                          {"CALC_SORT_RANKING_EDS_RANK", false},
                          {"CALC_SORT_RANKING_EDS_RANK_EX", false},
                          {"CALC_SORT_RANKING_LEAGUE_BOSS", false},
                          {"CALC_SORT_RANKING_FATE_DOOR", true}};
  std::mt19937 gen(5);
  for (int64 n : {2, 3, 17, 50, 300}) {
    for (const Board& b : boards) {
      for (int round = 0; round < 5; ++round) {
        auto list = host::Table::make();
        for (int64 i = 0; i < n; ++i) {
          int64 score = int64(gen() % 5) - 2;
          auto e = host::Table::record({{"id"_k, Value(i)}, {"rank"_k, Value(int64(gen() % 4))}});
          e->set("score"_k, gen() % 2 ? Value(score) : Value(double(score) + (gen() % 2 ? 0.5 : 0.0)));
          for (host::Key k : {"time"_k, "heros"_k, "win_cnt"_k, "fail_cnt"_k, "icon"_k}) {
            bool present = b.grouped ? (score + 2 + int64(k.str().size())) % 2 == 0 : gen() % 3 != 0;
            if (present) e->set(k, Value(int64(gen() % 3)));
          }
          list->push(Value(e));
        }
        auto by_key = copy_of(list), by_calls = copy_of(list);
        host::sort_list_by_rule(by_key, b.cmp);
        sort_each_call(by_calls, b.cmp);
        ASSERT_EQ(ids(by_key), ids(by_calls)) << b.cmp << " n=" << n;
      }
    }
  }
}

TEST_F(SortTest, KeyFormOrdersByHand) {
  // Score 20 first; within score 10 the entries with time, earlier first, then those without in list
  // order (5's 10.0 equals 10); -1 last.
  auto list = J(R"([{"id":1,"score":10},{"id":2,"score":10,"time":5},{"id":3,"score":20,"time":9},
                    {"id":4,"score":10,"time":3},{"id":5,"score":10.0},{"id":6,"score":-1,"time":0}])")
                  .table_ref();
  host::sort_list_by_rule(list, "CALC_SORT_RANKING");
  EXPECT_EQ(ids(list), (std::vector<int64>{3, 4, 2, 1, 5, 6}));

  // Where some entries of a score lack icon, FATE_DOOR is no strict weak order and has no key form:
  // the sort calls it. Bottom-up merge: (1, 2) tie and stay, (3, 4) give 4, 3; then 4; 1 before 3 by
  // icon; 2 ties with 3 and the left run goes first: 4, 1, 2, 3.
  auto fate = J(R"([{"id":1,"score":5,"icon":2},{"id":2,"score":5},{"id":3,"score":5,"icon":1},{"id":4,"score":6}])")
                  .table_ref();
  host::sort_list_by_rule(fate, "CALC_SORT_RANKING_FATE_DOOR");
  EXPECT_EQ(ids(fate), (std::vector<int64>{4, 1, 2, 3}));
}

TEST_F(SortTest, EntriesWithoutAKeyAreSortedByTheComparator) {
  // A time that is not a number is never read while the scores differ; read on a tie, it is the
  // comparator's error, and the list stays as it was.
  auto unique = J(R"([{"id":1,"score":1,"time":"x"},{"id":2,"score":2}])").table_ref();
  host::sort_list_by_rule(unique, "CALC_SORT_RANKING");
  EXPECT_EQ(ids(unique), (std::vector<int64>{2, 1}));
  auto tied = J(R"([{"id":1,"score":1,"time":"x"},{"id":2,"score":1,"time":2}])").table_ref();
  EXPECT_THROW(host::sort_list_by_rule(tied, "CALC_SORT_RANKING"), host::ConfigError);
  EXPECT_EQ(ids(tied), (std::vector<int64>{1, 2}));
  auto no_score = J(R"([{"id":1,"score":1},{"id":2}])").table_ref();
  EXPECT_THROW(host::sort_list_by_rule(no_score, "CALC_SORT_RANKING"), host::ConfigError);
  EXPECT_EQ(ids(no_score), (std::vector<int64>{1, 2}));
  // Whole numbers beyond 2^53 are compared exactly: 2^60 + 1 before 2^60.
  auto big = J(R"([{"id":1,"score":1152921504606846976},{"id":2,"score":1152921504606846977}])").table_ref();
  host::sort_list_by_rule(big, "CALC_SORT_RANKING");
  EXPECT_EQ(ids(big), (std::vector<int64>{2, 1}));
}

// A comparator rule of a test module: higher numbers first.
bool higher_first(const Value& a, const Value& b) { return a.raw_int() > b.raw_int(); }
// A key form that orders the other way, to show which of the two a sort used.
bool lower_first_key(const Value& e, int64* w) {
  *w = e.raw_int();
  return true;
}
void keyed_module(host::Registrar& r) {
  r.rule<&higher_first>("TEST_SORT_HIGHER_FIRST");
  r.key_form("TEST_SORT_HIGHER_FIRST", &lower_first_key, 1);
}
void plain_module(host::Registrar& r) { r.rule<&higher_first>("TEST_SORT_HIGHER_FIRST"); }

TEST_F(SortTest, AKeyFormLivesWithItsModulesGeneration) {
  auto& reg = host::Registry::global();
  reg.install("sort_test_module", &keyed_module);
  auto list = numbers({2, 3, 1});
  host::sort_list_by_rule(list, "TEST_SORT_HIGHER_FIRST");
  EXPECT_EQ(host::to_json(Value(list)), "[1,2,3]");
  // Published again without the key form: the comparator sorts.
  reg.install("sort_test_module", &plain_module);
  host::sort_list_by_rule(list, "TEST_SORT_HIGHER_FIRST");
  EXPECT_EQ(host::to_json(Value(list)), "[3,2,1]");
  reg.install("sort_test_module", [](host::Registrar&) {});
  EXPECT_THROW(host::sort_list_by_rule(list, "TEST_SORT_HIGHER_FIRST"), host::ConfigError);
}

}  // namespace
