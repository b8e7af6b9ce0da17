// One landed hit (IS_SKILL_HIT then CALC_DAMAGE) on the option mix of hit_mix.json against the reference
// host, beside a hand-written baseline that computes the chain's numbers from plain struct fields.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench/hit_scene.h"
#include "formula/damage_chain.h"
#include "formula/module.h"
#include "host/constants.h"
#include "host/helpers.h"
#include "host/reference/reference_host.h"
#include "host/registry.h"

// Every allocation of the process is counted, so a benchmark can report the allocations per hit.
static std::atomic<long> g_allocations{0};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The counter needs no ordering with other memory, so relaxed is enough. malloc(0) may return
// null, which would look like a failure here, so an empty request asks for one byte.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array counts once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 20 bytes
  // at alignment 16 become (20 + 15) / 16 * 16 = 32. A size of zero takes one full alignment unit.
  std::size_t al = std::size_t(a), size = (n + al - 1) / al * al;
  if (void* p = std::aligned_alloc(al, size ? size : al)) return p;
  throw std::bad_alloc();
}
// All delete forms end in free, which accepts memory from both malloc and aligned_alloc. They have
// to be replaced together with the new forms so that every pointer goes back to the allocator it
// came from.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace host;

// Allocations per iteration of a benchmark loop, as a counter of its report.
struct AllocationCount {
  benchmark::State& st;
  // Read when the object is created, so it has to be declared after the scene and any warm-up hit;
  // anything allocated earlier stays out of the figure.
  long start = g_allocations.load();
  explicit AllocationCount(benchmark::State& s) : st(s) {}
  // Runs when the benchmark function returns, after the loop has fixed the iteration count. A
  // benchmark that ran no iterations reports 0 instead of dividing by zero.
  ~AllocationCount() {
    st.counters["allocs_per_hit"] =
        st.iterations() ? double(g_allocations.load() - start) / double(st.iterations()) : 0.0;
  }
};
using hit_scene::FastRandom;
using hit_scene::Scene;
using host::reference::RefMember;

// ---- the baseline: the chain's steps on plain fields, the same draws from the same source ----

struct Fighter {
  // The 150 for critical_value is a percentage and matches the fallback that plain_fighter uses
  // when the attribute is missing.
  double attack = 0, magic_attack = 0, critical = 0, critical_value = 150, critical_extra_damage = 0;
  double damage_up = 0, sp_damage_up = 0, wj_damage_up = 0, hit_value = 0;
  double defense = 0, magic_defense = 0, dodge = 0, recv_damage_down = 0, recv_sp_up = 0, recv_wj_up = 0;
  double un_critical = 0, ductility = 0;
  double buff_critical_extra_damage = 0, ignore_defense_per = 0;
  std::vector<double> rounds_damage_up, rounds_dodge;
  int round = 1;
  double level_modify = 1;
};
struct PlainSkill {
  bool special = true, physical = true;
  double power = 100, hit_value = 0, critical = 0, ignore_defense_per = 0;
  int64 pow_lo = 0, pow_hi = 0;
  bool pow_up = false;
};
struct PlainHit {
  double damage, extra;
  bool critical;
};

// Rounds count from 1, and a round of 0 or below is read as the first. Past the end the bonus is
// 0: with {10, 20}, round 0 gives 10, round 2 gives 20 and round 3 gives 0.
double at(const std::vector<double>& v, int round) {
  std::size_t i = std::size_t(round <= 0 ? 1 : round);
  return i <= v.size() ? v[i - 1] : 0;
}

// Takes a snapshot of the member, so the timed baseline does no table reads. Changes made to the
// member afterwards do not reach the Fighter.
Fighter plain_fighter(RefMember& m) {
  Fighter f;
  auto attr = [&](const char* n, double d) { return m.attrib->get(Key(n)).num_or(d); };
  f.attack = attr("attack", 0), f.magic_attack = attr("magic_attack", 0), f.critical = attr("critical", 0);
  f.critical_value = attr("critical_value", 150), f.critical_extra_damage = attr("critical_extra_damage", 0);
  f.damage_up = attr("damage_up", 0), f.sp_damage_up = attr("sp_damage_up", 0),
  f.wj_damage_up = attr("wj_damage_up", 0);
  f.hit_value = attr("hit_value", 0), f.defense = attr("defense", 0), f.magic_defense = attr("magic_defense", 0);
  f.dodge = attr("dodge", 0), f.recv_damage_down = attr("recv_damage_down", 0), f.recv_sp_up = attr("recv_sp_up", 0);
  f.recv_wj_up = attr("recv_wj_up", 0), f.un_critical = attr("un_critical", 0), f.ductility = attr("ductility", 0);
  f.buff_critical_extra_damage = m.temp->get("buff_critical_extra_damage"_k).num_or(0);
  f.ignore_defense_per = m.temp->get("improvement"_k).get("ignore_defense_per"_k).num_or(0);
  Value p = m.temp->get("skill_passive_info"_k);
  // One branch is a temporary, so the conditional yields a vector of its own, which the loop keeps
  // alive while it runs. A member without this passive gets an empty list, and at() then returns 0
  // for every round.
  for (const Value& v :
       p.get("rounds_damage_up"_k).table_ptr() ? p.get("rounds_damage_up"_k).table().array() : std::vector<Value>{})
    f.rounds_damage_up.push_back(v.num());
  for (const Value& v :
       p.get("rounds_dodge"_k).table_ptr() ? p.get("rounds_dodge"_k).table().array() : std::vector<Value>{})
    f.rounds_dodge.push_back(v.num());
  f.round = int(m.round.int_or(1));
  f.level_modify = m.level_modify.num_or(1);
  return f;
}

PlainSkill plain_skill(const Value& s) {
  PlainSkill k;
  k.special = s.get("skill_type"_k) == Value(SKILL_TYPE_SKILL);
  k.physical = s.get("attack_type"_k) == Value(ATTACK_TYPE_PHYSICAL);
  // Only the first entry of the power list is taken, so the baseline covers a single landing of
  // the skill.
  k.power = s.get("power_list"_k).get(int64(1)).num();
  Value use = s.get("skill_use_effect"_k), he = s.get("skill_hit_effect"_k);
  k.hit_value = use.get("hit_value"_k).num_or(0);
  k.critical = use.get("critical"_k).num_or(0);
  k.ignore_defense_per = he.get("ignore_defense_per"_k).num_or(0);
  // The two entries are the inclusive bounds of a random addition to the power. pow_up is kept
  // apart from the bounds because it decides whether plain_damage makes that draw at all.
  if (Value up = he.get("random_pow_up"_k))
    k.pow_up = true, k.pow_lo = up.get(int64(1)).integer(), k.pow_hi = up.get(int64(2)).integer();
  return k;
}

// The draw is made even when the outcome is certain, so the sequence stays in step. With 95 + 10
// hit value against a dodge of 15 the chance is 90, and draws 1 to 90 hit.
bool plain_hits(RandomSource& rnd, const Fighter& a, const Fighter& t, const PlainSkill& s) {
  double p = a.hit_value + s.hit_value - (t.dodge + at(t.rounds_dodge, t.round));
  return double(rnd.random(1, 100)) <= p;
}

// Draws in a fixed order: the power addition if there is one, the critical roll, then the spread.
// Changing the order, or skipping a draw, would give different numbers from the rules on the same
// seed.
PlainHit plain_damage(RandomSource& rnd, const Fighter& a, const Fighter& t, const PlainSkill& s) {
  double power = s.power + (s.pow_up ? double(rnd.random(s.pow_lo, s.pow_hi)) : 0);
  double ignore = s.ignore_defense_per + a.ignore_defense_per;
  // At least one percent of the defense always counts. Together with the minimum of 1 for def,
  // this keeps the divisor below positive even when the attack is 0.
  if (ignore >= 100) ignore = 99;
  double up = a.damage_up + at(a.rounds_damage_up, a.round), down = t.recv_damage_down;
  double x = s.physical ? a.attack : a.magic_attack;
  double def = std::max(s.physical ? t.defense : t.magic_defense, 1.0);
  double xp = x * power;
  // This is attack times power percent, scaled by xp / (xp + def * (100 - ignore)). With attack
  // 200, power 100, defense 100 and nothing ignored: 20000 * 20000 / (100 * 30000) = 133.3 before
  // rounding.
  double base = rdown(xp * xp / (100 * (xp + def * (100 - ignore))));
  if (s.special)
    up += a.sp_damage_up, down -= t.recv_sp_up;
  else
    up += a.wj_damage_up, down -= t.recv_wj_up;
  // Stops just short of 100 percent on both sides, so neither factor in the next line can reach
  // zero or turn negative.
  up = std::max(up, -99.9999), down = std::min(down, 99.9999);
  // Dividing by 10000 undoes two percentages. A base of 133 with 20 up, 10 down and a level factor
  // of 1 gives 133 * 120 * 90 / 10000 = 143.64 before rounding.
  double h = rdown(base * (100 + up) * (100 - down) * a.level_modify / 10000);
  double c = std::max(0.0, a.critical + s.critical - t.un_critical);
  PlainHit out{};
  // The lowest draw is 1, so a chance of 0 never turns critical.
  if (double(rnd.random(1, 100)) <= c) {
    double m = std::max(a.critical_value - t.ductility, 1.0);
    // Both m and the spread are percentages, hence 10000 here against 100 in the plain branch.
    // With h = 143, m = 150 and a draw of 100 this is 214.5 before rounding.
    out.damage = rdown(h * m * double(rnd.random(90, 110)) / 10000);
    out.extra = a.critical_extra_damage + a.buff_critical_extra_damage;
    out.critical = true;
  } else {
    out.damage = rdown(h * double(rnd.random(90, 110)) / 100);
    out.extra = 0;
    out.critical = false;
  }
  // A landed hit does at least 1 damage, however strong the defense.
  if (out.damage <= 0) out.damage = 1;
  return out;
}

// The two modifier passes on the options this mix carries, from plain fields.
struct PlainPasses {
  bool target_holds_cond = false;  // when_damage cond_status / when_attack cond_status (2001)
  double when_damage_up = 0, when_damage_cnt = 0, tar_lost_step = 0, tar_lost_per = 0;
  double calc_extra = 0;  // a + floor(attack x b / 100), fixed by the attributes
  double improvement_extra = 0;
  double opp_hp_per = 0, opp_add = 0, target_hp_per = 0;
  double del_per = 0;
  double attack_up = 0;
  double recv_step = 0, recv_value = 0;
  double reduce_per = 0;
  double recv_percent = 0, recv_reduce = 0;
};

// HP and statuses are read once and then treated as fixed, so each baseline hit sees the target as
// it stood at setup.
PlainPasses plain_passes(RefMember& a, RefMember& t, const Value& skill) {
  PlainPasses p;
  p.target_holds_cond = !t.buffs->get(int64(2001)).is_nil();
  Value he = skill.get("skill_hit_effect"_k);
  Value wd = he.get("when_damage"_k);
  p.when_damage_up = wd.get("damage_up"_k).num_or(0);
  p.when_damage_cnt = wd.get("damage_up_cnt"_k).num_or(0);
  p.tar_lost_step = wd.get("tar_lost_hp_per"_k).num_or(0);
  double thp = t.stored->get("hp"_k).num(), tmax = t.stored->get("max_hp"_k).num();
  // Whole percent of HP lost: 650 left of 1000 gives 35. The maximum must not be zero, since it
  // also divides in the next line.
  p.tar_lost_per = rdown((tmax - thp) * 100 / tmax);
  p.target_hp_per = thp * 100 / tmax;
  Value ce = he.get("calc_extra_damage"_k);
  // The skill names the attribute to scale by in "field". With a = 50, b = 20 and an attribute of
  // 300 the extra damage is 50 + 60 = 110.
  p.calc_extra = ce.get("a"_k).num_or(0) +
                 rdown(a.attrib->get(Key(ce.get("field"_k).text())).num_or(0) * ce.get("b"_k).num_or(0) / 100);
  p.improvement_extra = a.temp->get("improvement"_k).get("extra_damage"_k).num_or(0);
  Value opp = a.temp->get("rune_opp_hp_add_damage"_k);
  p.opp_hp_per = opp.get("opp_hp_per"_k).num_or(0), p.opp_add = opp.get("add_per"_k).num_or(0);
  p.del_per = t.temp->get("rune_damage_del"_k).get("del_per"_k).num_or(0);
  p.attack_up = a.temp->get("skill_passive_info"_k).get("when_attack"_k).get("damage_up"_k).num_or(0);
  Value up = t.temp->get("buff_recv_damage_up"_k).get(int64(2003)).get("up_by_lost_hp"_k);
  // The fallback of 10 matters because plain_modify divides by this step even when the target
  // carries no such buff.
  p.recv_step = up.get("lost_hp_per"_k).num_or(10), p.recv_value = up.get("value"_k).num_or(0);
  p.reduce_per = t.temp->get("buff_reduce_damage"_k).get("reduce_damage_per"_k).num_or(0);
  Value wr = t.temp->get("skill_passive_info"_k).get("when_recv_damage"_k);
  p.recv_percent = wr.get("percent"_k).num_or(0), p.recv_reduce = wr.get("reduce_damage"_k).num_or(0);
  return p;
}

// The steps round at different points, so swapping them can change the result. It makes one draw,
// which must follow those of plain_damage.
void plain_modify(RandomSource& rnd, const PlainPasses& p, PlainHit& h) {
  double d = h.damage, x = h.extra;
  // skill-effect pass: when_damage (status form, then lost HP of the target), extra damage, runes
  if (p.target_holds_cond) d *= 1 + p.when_damage_up / 100;
  // Part steps count here: 35 percent lost with a step of 10 and 4 per step adds 3.5 * 4 = 14
  // percent.
  if (p.tar_lost_per > 0) d *= 1 + p.tar_lost_per / p.tar_lost_step * p.when_damage_cnt / 100;
  x += p.calc_extra + p.improvement_extra;
  if (p.target_hp_per > p.opp_hp_per) d += d * p.opp_add / 100;
  d -= d * p.del_per / 100;
  // special-effect pass: when_attack, damage taken up by lost HP, damage reduction, passive reduction
  if (p.target_holds_cond) d = rdown(d * (100 + p.attack_up) / 100);
  // Unlike the lost-HP bonus above, only full steps count: 35 percent lost with a step of 10 and a
  // value of 4 gives 3 * 4 = 12 percent.
  double up = rdown(p.tar_lost_per / p.recv_step) * p.recv_value;
  if (up != 0) d *= 1 + up / 100;
  d = std::max(d - rdown(d * p.reduce_per / 100), 1.0);
  // The number is drawn even when recv_percent is 0, in which case the reduction never applies.
  if (double(rnd.random(1, 100)) <= p.recv_percent) d = rdown(d * (100 - p.recv_reduce) / 100);
  h.damage = std::max(rdown(d), 1.0);
  h.extra = rdown(x);
}

// Runs the rules and the baseline on the same draws and reports how far they agree, with and without
// the modifier passes (which land separately).
void compare_once() {
  long before = g_allocations.load();
  Scene sc;
  std::fprintf(stderr, "setting up the scene took %ld allocations (the count sees the core library's)\n",
               g_allocations.load() - before);
  // The snapshots are taken before any rule runs, because a hit can change the members, for
  // example by spending a stack.
  Fighter a = plain_fighter(*sc.a), t = plain_fighter(*sc.t);
  PlainSkill s = plain_skill(sc.skill);
  PlainPasses pp = plain_passes(*sc.a, *sc.t, sc.skill);
  // The scene starts out on its fast source, which cannot be reseeded. The comparison needs the
  // host's own source so that both sides can start from the same seed.
  sc.host.context().random = &sc.host.random();
  int with = 0, without = 0, n = 200;
  for (int i = 0; i < n; ++i) {
    sc.host.random().seed(1000 + i);
    bool hit = formula::IS_SKILL_HIT(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
    Value r = formula::CALC_DAMAGE(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
    // Hit, damage, extra damage and critical must all match exactly, with no tolerance, so a
    // difference in rounding counts as a disagreement.
    auto same = [&](bool phit, const PlainHit& p) {
      return hit == phit && r.get("damage"_k).num() == p.damage && r.get("extra_damage"_k).num() == p.extra &&
             (r.get("damage_type"_k) == Value(DAMAGE_TYPE_CRITICAL)) == p.critical;
    };
    // Rewinds the source to where the rules started, so the baseline sees the same numbers from
    // its first draw.
    sc.host.random().seed(1000 + i);
    bool phit = plain_hits(sc.host.random(), a, t, s);
    PlainHit chain = plain_damage(sc.host.random(), a, t, s);
    // The copy keeps chain as it was before the passes, so one set of draws serves both counts.
    PlainHit full = chain;
    plain_modify(sc.host.random(), pp, full);
    without += same(phit, chain);
    with += same(phit, full);
    if (i == 0)
      std::fprintf(stderr, "hit 1: rules %s; baseline %g (+%g extra), without the passes %g (+%g)\n",
                   to_json(r).c_str(), full.damage, full.extra, chain.damage, chain.extra);
  }
  std::fprintf(stderr, "baseline agrees with the rules on %d of %d hits with both passes, %d without them\n", with, n,
               without);
}

void BM_HitByName(benchmark::State& st) {
  Scene sc;
  Values hit_args{Value(sc.a), Value(sc.t), sc.skill, sc.data, Value(sc.cnt)};
  call("CALC_DAMAGE", hit_args);  // the first hit builds the plans
  // Created after the warm-up hit, so building the plans does not weigh on the allocations per
  // hit.
  AllocationCount count(st);
  for (auto _ : st) {
    Values h = call("IS_SKILL_HIT", hit_args);
    Values d = call("CALC_DAMAGE", hit_args);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_HitByName);

void BM_HitHandle(benchmark::State& st) {
  Scene sc;
  Values hit_args{Value(sc.a), Value(sc.t), sc.skill, sc.data, Value(sc.cnt)};
  // Both names are resolved before the loop, which leaves only the calls through the handles in
  // the timing.
  RuleHandle is_hit = Registry::global().handle("IS_SKILL_HIT");
  RuleHandle damage = Registry::global().handle("CALC_DAMAGE");
  for (auto _ : st) {
    Values h = is_hit(hit_args);
    Values d = damage(hit_args);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_HitHandle);

void BM_HitDirect(benchmark::State& st) {
  Scene sc;
  formula::CALC_DAMAGE(sc.a, sc.t, sc.skill, sc.data, sc.cnt);  // the first hit builds the plans
  AllocationCount count(st);
  for (auto _ : st) {
    bool h = formula::IS_SKILL_HIT(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
    Value d = formula::CALC_DAMAGE(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_HitDirect);

void BM_Baseline(benchmark::State& st) {
  Scene sc;
  Fighter a = plain_fighter(*sc.a), t = plain_fighter(*sc.t);
  PlainSkill s = plain_skill(sc.skill);
  PlainPasses pp = plain_passes(*sc.a, *sc.t, sc.skill);
  // The same generator the scene gives the rules, so the cost of drawing does not tilt the
  // comparison.
  RandomSource& rnd = sc.fast;
  AllocationCount count(st);
  for (auto _ : st) {
    bool h = plain_hits(rnd, a, t, s);
    PlainHit d = plain_damage(rnd, a, t, s);
    plain_modify(rnd, pp, d);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Baseline);

// `hit_bench --hits=N` runs N direct hits and stops: a fixed count for instruction counters (callgrind).
int count_only(const char* arg) {
  // Text that is not a number converts to 0, and then no hit is run.
  long n = std::strtol(arg, nullptr, 10);
  Scene sc;
  for (long i = 0; i < n; ++i) {
    bool h = formula::IS_SKILL_HIT(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
    Value d = formula::CALC_DAMAGE(sc.a, sc.t, sc.skill, sc.data, sc.cnt);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(d);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first because the benchmarks find the rules by name in the global registry.
  Registry::global().install("formula", &formula_module::Families::register_all);
  // Matches only as the sole argument, and 7 is the length of "--hits=". It returns before the
  // comparison and the benchmark setup, so their instructions stay out of the count.
  if (argc == 2 && std::string(argv[1]).rfind("--hits=", 0) == 0) return count_only(argv[1] + 7);
  // Prints to stderr, which keeps the benchmark report on stdout free of other text.
  compare_once();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
