// One rank-list move and one sort pass on boards of 1,000, 10,000 and 100,000 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "formula/module.h"
#include "formula/ranking.h"
#include "host/registry.h"
#include "host/sort.h"

namespace {

using host::int64;
using host::Table;
using host::TableRef;
using host::Value;

void install_formula() {
  static bool done = [] {
    host::Registry::global().install("formula", &formula_module::Families::register_all);
    return true;
  }();
  (void)done;
}

Value rank_entry(int64 rid, int64 score) {
  return Value(Table::record({{"rid"_k, Value(rid)}, {"score"_k, Value(score)}}));
}

// A full board of n entries, scores step * (n - i + 1) from the top, and its owners' positions.
void full_board(int64 n, int64 step, const TableRef& order, const TableRef& rids) {
  for (int64 i = 1; i <= n; ++i) {
    order->push(rank_entry(i, step * (n - i + 1)));
    rids->set(i, Value(i));
  }
}

// The worst case of one move: the last entry of a full board rises to the top, so every entry moves.
void BM_ForwardMoveBottomToTop(benchmark::State& state) {
  const int64 n = state.range(0);
  TableRef order = Table::make(), rids = Table::make();
  full_board(n, 10, order, rids);
  int64 top = 10 * n;
  const Value field = "score";
  for (auto _ : state) {
    Value last = order->get(n);
    TableRef info = host::dup(last);
    info->set("score"_k, Value(++top));
    benchmark::DoNotOptimize(formula::SORT_RANK_LIST_FORWARD(order, rids, field, info, Value(), Value(n)));
  }
  state.SetComplexityN(n);
}

// A new entry entering the middle of a full board and pushing the last one off.
void BM_ForwardMoveNewEntryMid(benchmark::State& state) {
  const int64 n = state.range(0);
  TableRef order = Table::make(), rids = Table::make();
  full_board(n, 2, order, rids);
  int64 rid = n;
  const Value field = "score";
  for (auto _ : state) {
    // Just above the middle entry's value: lands in the middle and shifts the lower half.
    int64 v = order->get(n / 2).get("score"_k).raw_int() + 1;
    TableRef info = rank_entry(++rid, v).table_ref();
    benchmark::DoNotOptimize(formula::SORT_RANK_LIST_FORWARD(order, rids, field, info, Value(), Value(n)));
  }
  state.SetComplexityN(n);
}

std::vector<Value> shuffled_board(int64 n) {
  std::mt19937 gen(1);
  std::vector<Value> v;
  for (int64 i = 1; i <= n; ++i) {
    auto e = Table::record({{"rid"_k, Value(i)}, {"score"_k, Value(int64(gen() % (n / 4 + 1)))}});
    if (gen() % 2) e->set("time"_k, Value(int64(gen() % 1000)));
    v.push_back(Value(e));
  }
  return v;
}

void load(const TableRef& list, const std::vector<Value>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) list->set(int64(i + 1), v[i]);
}

// A move of at most 10 places in the middle of a full board: the cost follows the distance moved,
// not the size of the board.
void BM_ForwardMoveShort(benchmark::State& state) {
  const int64 n = state.range(0);
  TableRef order = Table::make(), rids = Table::make();
  full_board(n, 2, order, rids);
  const int64 from = n / 2;
  const Value field = "score";
  for (auto _ : state) {
    Value e = order->get(from);
    TableRef info = host::dup(e);
    info->set("score"_k, Value(order->get(from - 10).get("score"_k).raw_int() + 1));
    benchmark::DoNotOptimize(formula::SORT_RANK_LIST_FORWARD(order, rids, field, info, Value(), Value(n)));
  }
  state.SetComplexityN(n);
}

// One pass of the sort helper by comparator name, as the ranking scripts sort: the comparator's key form.
void BM_SortByRule(benchmark::State& state) {
  install_formula();
  const int64 n = state.range(0);
  std::vector<Value> board = shuffled_board(n);
  TableRef list = Table::make();
  for (auto _ : state) {
    state.PauseTiming();
    load(list, board);
    state.ResumeTiming();
    host::sort_list_by_rule(list, "CALC_SORT_RANKING");
  }
  state.SetComplexityN(n);
}

// The path before key forms: the comparator rule called by name for every comparison.
void BM_SortByRuleEachCall(benchmark::State& state) {
  install_formula();
  const int64 n = state.range(0);
  std::vector<Value> board = shuffled_board(n);
  TableRef list = Table::make();
  auto& r = host::Registry::global();
  for (auto _ : state) {
    state.PauseTiming();
    load(list, board);
    state.ResumeTiming();
    host::sort_list(list, [&](const Value& a, const Value& b) {
      Value args[2] = {a, b};
      return r.call("CALC_SORT_RANKING", args, 2).at(0).truthy();
    });
  }
  state.SetComplexityN(n);
}

// The same pass calling the comparator directly, to show what the registry call costs.
void BM_SortDirect(benchmark::State& state) {
  const int64 n = state.range(0);
  std::vector<Value> board = shuffled_board(n);
  TableRef list = Table::make();
  for (auto _ : state) {
    state.PauseTiming();
    load(list, board);
    state.ResumeTiming();
    host::sort_list(list, formula::CALC_SORT_RANKING);
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_ForwardMoveBottomToTop)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_ForwardMoveNewEntryMid)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_ForwardMoveShort)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SortByRule)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_SortByRuleEachCall)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_SortDirect)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
