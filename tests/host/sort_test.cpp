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

}  // namespace
