// The hot paths of the core: reading an option with an interned key, and calling a rule by name.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "host/registry.h"
#include "host/value.h"

using host::int64;
using host::Key;
using host::Table;
using host::Value;

namespace {

// A skill option record of typical size.
const char* const kFields[] = {"skill_id", "skill_type", "attack_type", "damage_types", "power_list",
                               "cost_sp",  "add_sp",     "critical",    "hit_value",    "ignore_defense_per",
                               "round",    "stacks",     "effect",      "resist",       "dead_status",
                               "is_multi"};
// Comes to 16 with the names above, which is the size of the larger record in the benchmarks
// below.
constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// Field i gets the value i + 1, so "effect", the 13th name, holds 13. n must not pass kFieldCount,
// since kFields is read without a bounds check.
host::TableRef record(int n) {
  auto t = Table::make();
  for (int i = 0; i < n; ++i) t->set(Key(kFields[i]), i + 1);
  return t;
}

void BM_TableInternedRead_16Fields(benchmark::State& state) {
  auto t = record(kFieldCount);
  for (auto _ : state) {
    Value v = t->get("effect"_k);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_TableInternedRead_16Fields);

void BM_TableInternedRead_6Fields(benchmark::State& state) {
  auto t = record(6);  // below the index: a scan of a few pointers
  for (auto _ : state) {
    Value v = t->get("cost_sp"_k);  // the last of the six
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_TableInternedRead_6Fields);

void BM_TableInternedRead_Missing(benchmark::State& state) {
  auto t = record(kFieldCount);
  for (auto _ : state) {
    Value v = t->get("not_configured"_k);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_TableInternedRead_Missing);

void BM_UnorderedMapRead_16Fields(benchmark::State& state) {
  std::unordered_map<std::string, Value> m;
  for (int i = 0; i < kFieldCount; ++i) m.emplace(kFields[i], i + 1);
  // Built once outside the loop, so the timing covers hashing and comparing the string but not
  // constructing it.
  const std::string key = "effect";
  for (auto _ : state) {
    auto it = m.find(key);
    // The value is copied out of the map so that the loop ends with a Value of its own, as the
    // table reads do.
    Value v = it == m.end() ? Value() : it->second;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_UnorderedMapRead_16Fields);

// Without noinline the compiler could fold the addition into the loop of BM_DirectCall and leave
// no call to measure.
__attribute__((noinline)) int64 BENCH_ADD(int64 a, int64 b) { return a + b; }

void BM_DirectCall(benchmark::State& state) {
  int64 a = 2, b = 3;
  for (auto _ : state) {
    // Makes the compiler treat a as possibly changed; otherwise 2 + 3 could be worked out once,
    // ahead of the loop.
    benchmark::DoNotOptimize(a);
    Value r = BENCH_ADD(a, b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DirectCall);

void BM_CallByName(benchmark::State& state) {
  auto& reg = host::Registry::global();
  // The argument list is shared by all iterations, so building it is not part of the measured
  // call.
  const host::Values args{2, 3};
  for (auto _ : state) {
    host::Values r = reg.call("BENCH_ADD", args);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CallByName);

void BM_CallByHandle(benchmark::State& state) {
  // The name is resolved here, once. The difference from BM_CallByName is therefore the cost of
  // finding the rule on each call.
  host::RuleHandle add = host::Registry::global().handle("BENCH_ADD");
  const host::Values args{2, 3};
  for (auto _ : state) {
    host::Values r = add(args);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CallByHandle);

void register_bench(host::Registrar& r) { REGISTER_RULE(r, BENCH_ADD); }

}  // namespace

int main(int argc, char** argv) {
  // Must come before the benchmarks run, because two of them look up BENCH_ADD in the global
  // registry.
  host::Registry::global().install("bench", &register_bench);
  // As many names as a full set of modules registers.
  host::Registrar filler;
  // All 600 names lead to the same thunk: they are there to fill the registry that BM_CallByName
  // searches, and no benchmark calls them.
  for (int i = 0; i < 600; ++i)
    filler.raw_rule("FILLER_RULE_" + std::to_string(i), &host::detail::Invoke<decltype(&BENCH_ADD)>::thunk<&BENCH_ADD>);
  host::Registry::global().publish("bench_filler", filler);
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken out the flags it knows, so whatever is left is a mistyped option
  // and ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
