// Battles on several threads at once, sharing the configuration records (the skill, the attackers'
// passive): the plans built from them are built once, published safely and rebuilt after a reload,
// whether the reload writes the records in place or replaces them. Run under ThreadSanitizer too.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench/hit_scene.h"
#include "formula/damage_chain.h"
#include "support/fixture.h"

namespace {

using host::Value;
using host::reference::RefMember;

// Hits pass while no reload runs; a reload waits for the hits in progress and holds new ones back.
class ReloadGate {
 public:
  void enter() {
    for (;;) {
      while (paused_.load()) std::this_thread::yield();
      active_.fetch_add(1);
      if (!paused_.load()) return;
      active_.fetch_sub(1);
    }
  }
  void leave() { active_.fetch_sub(1); }
  void pause() {
    paused_.store(true);
    while (active_.load() > 0) std::this_thread::yield();
  }
  void resume() { paused_.store(false); }

 private:
  std::atomic<bool> paused_{false};
  std::atomic<int> active_{0};
};
struct InHit {
  ReloadGate& g;
  explicit InHit(ReloadGate& gate) : g(gate) { g.enter(); }
  ~InHit() { g.leave(); }
};

// Each thread draws from its own sequence; seeding restarts the calling thread's.
class ThreadRandom : public host::RandomSource {
 public:
  host::int64 random(host::int64 lo, host::int64 hi) override {
    std::uint64_t z = (state() += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return lo + host::int64(z % std::uint64_t(hi - lo + 1));
  }
  static void seed(std::uint64_t s) { state() = s; }

 private:
  static std::uint64_t& state() {
    thread_local std::uint64_t s = 1;
    return s;
  }
};

TEST(HitThreads, BattlesOnSeveralThreadsShareTheConfigurationPlans) {
  test_support::install_modules();
  hit_scene::Scene sc;
  ThreadRandom rnd;
  sc.host.context().random = &rnd;
  Value mix = hit_scene::load_mix();
  constexpr int kThreads = 4, kReloads = 12, kFinal = 50;

  // One pair of members per battle; every attacker holds the same passive record.
  Value passive = sc.a->query_temp("skill_passive_info"_k);
  std::vector<std::pair<RefMember*, RefMember*>> battles;
  for (int i = 0; i < kThreads; ++i) {
    std::string n = std::to_string(i);
    RefMember& a = sc.host.add_member(n.insert(0, 1, 'A'));
    RefMember& t = sc.host.add_member(n.replace(0, 1, 1, 'T'));
    hit_scene::fill(a, mix.get("attacker"_k));
    hit_scene::fill(t, mix.get("target"_k));
    a.set_temp("skill_passive_info"_k, passive);
    sc.host.face(a, t);
    battles.push_back({&a, &t});
  }

  // The skill as the host hands it out: a reload writes it (in place or by replacing it) while no hit
  // reads it, as a host's reload of a record does.
  ReloadGate reload;
  Value skill = sc.skill;
  std::atomic<bool> reloaded{false};
  std::atomic<int> started{0}, failures{0};
  std::vector<std::vector<std::string>> finals(kThreads);

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      auto [a, t] = battles[std::size_t(i)];
      started.fetch_add(1);
      try {
        ThreadRandom::seed(100 + std::uint64_t(i));
        for (int n = 0; !reloaded.load() || n < 200; ++n) {
          InHit in(reload);
          formula::IS_SKILL_HIT(a, t, skill, sc.data, sc.cnt);
          Value r = formula::CALC_DAMAGE(a, t, skill, sc.data, sc.cnt);
          if (!(r.get("damage"_k).num_or(0) >= 1)) failures.fetch_add(1);
        }
        // Every battle is in the same state: the same draws give the same hits.
        for (int s = 0; s < kFinal; ++s) {
          ThreadRandom::seed(7000 + std::uint64_t(s));
          InHit in(reload);
          bool hit = formula::IS_SKILL_HIT(a, t, skill, sc.data, sc.cnt);
          finals[std::size_t(i)].push_back((hit ? "hit " : "miss ") +
                                           host::to_json(formula::CALC_DAMAGE(a, t, skill, sc.data, sc.cnt)));
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        failures.fetch_add(1);
      }
    });

  while (started.load() < kThreads) std::this_thread::yield();
  for (int k = 0; k < kReloads; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    reload.pause();
    if (k % 2 == 0) {
      skill.get("skill_hit_effect"_k).get("when_damage"_k).table().set("damage_up"_k, 10 + k);
      passive.get("when_attack"_k).table().set("damage_up"_k, 8 + k);
    } else {
      Value next = host::deep_dup(skill);
      next.get("skill_hit_effect"_k).get("calc_extra_damage"_k).table().set("b"_k, 10 + k);
      skill = next;
    }
    reload.resume();
  }
  reloaded.store(true);
  for (auto& th : threads) th.join();

  EXPECT_EQ(failures.load(), 0);
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(finals[std::size_t(i)], finals[0]) << "battle " << i;
  // The last configuration is what the final hits ran on: a battle run alone agrees.
  std::vector<std::string> alone;
  RefMember& a = sc.host.add_member("A_alone");
  RefMember& t = sc.host.add_member("T_alone");
  hit_scene::fill(a, mix.get("attacker"_k));
  hit_scene::fill(t, mix.get("target"_k));
  a.set_temp("skill_passive_info"_k, passive);
  sc.host.face(a, t);
  Value fresh = host::deep_dup(skill);
  for (int s = 0; s < kFinal; ++s) {
    ThreadRandom::seed(7000 + std::uint64_t(s));
    bool hit = formula::IS_SKILL_HIT(&a, &t, fresh, sc.data, sc.cnt);
    alone.push_back((hit ? "hit " : "miss ") + host::to_json(formula::CALC_DAMAGE(&a, &t, fresh, sc.data, sc.cnt)));
  }
  EXPECT_EQ(finals[0], alone);
}

}  // namespace
