#include "host/grace.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace host::grace {

namespace {

bool register_membarrier() {
  if constexpr (kModelledOrder) return false;
  return ::syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

struct Pins {
  std::mutex mu;
  std::vector<std::unique_ptr<ThreadPin>> all;  // never shrinks: a pin is reused after its thread ends
};
Pins& pins() {
  static Pins* p = new Pins();  // outlives every thread
  return *p;
}

struct Retired {
  std::uint64_t epoch;  // the epoch its publish raised to
  std::vector<std::shared_ptr<const void>> what;
};
struct Graveyard {
  std::mutex mu;
  std::vector<Retired> held;
  std::uint64_t barrier_epoch = 0;
};
Graveyard& graveyard() {
  static Graveyard* g = new Graveyard();
  return *g;
}

struct PinRelease {
  ThreadPin* p = nullptr;
  ~PinRelease() {
    t_pin = nullptr;  // a call made later in this thread's exit claims a fresh pin rather than share this one
    if (p) p->used.store(false, std::memory_order_release);
  }
};
thread_local PinRelease t_release;

// The oldest epoch a call in flight started in (the maximum when none is in flight). The graveyard
// is locked: `barrier_epoch` is the epoch of the last barrier.
std::uint64_t oldest_pin(std::uint64_t& barrier_epoch, bool force_barrier) {
#if !defined(__SANITIZE_THREAD__)
  // Pairs with the pin a call stores before it reads the index: after this barrier either the scan
  // below sees that pin, or that call reads the index published before. membarrier runs the barrier
  // on every thread of the process, which is what lets the call path get by with a signal fence.
  // One barrier after a retirement serves every later scan: a pin the first scan missed belongs to
  // a call that reads the new index.
  std::uint64_t now = g_epoch.load(std::memory_order_relaxed);
  if (now != barrier_epoch || force_barrier) {
    if (g_asymmetric)
      ::syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    else
      std::atomic_thread_fence(std::memory_order_seq_cst);
    barrier_epoch = now;
  }
#else
  (void)barrier_epoch;
  (void)force_barrier;
#endif
  std::uint64_t oldest = std::numeric_limits<std::uint64_t>::max();
  auto& p = pins();
  std::lock_guard lock(p.mu);
  for (auto& t : p.all) {
    std::uint64_t e = t->epoch.load(kModelledOrder ? std::memory_order_seq_cst : std::memory_order_acquire);
    if (e != 0) oldest = std::min(oldest, e);
  }
  return oldest;
}

// With the graveyard locked: takes out what no call can hold and answers it, to be dropped unlocked
// (dropping a module's last reference unmaps it).
std::vector<Retired> take_free(Graveyard& g, bool force_barrier = false) {
  std::vector<Retired> out;
  if (g.held.empty()) return out;
  std::uint64_t oldest = oldest_pin(g.barrier_epoch, force_barrier);
  auto keep = std::stable_partition(g.held.begin(), g.held.end(), [&](const Retired& r) { return r.epoch > oldest; });
  std::move(keep, g.held.end(), std::back_inserter(out));
  g.held.erase(keep, g.held.end());
  std::uint64_t newest = 0;
  for (const auto& r : g.held) newest = std::max(newest, r.epoch);
  g_waiting.store(std::min(newest, g_waiting.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  return out;
}

}  // namespace

std::atomic<std::uint64_t> g_epoch{1};
std::atomic<std::uint64_t> g_waiting{0};
const bool g_asymmetric = register_membarrier();
constinit thread_local ThreadPin* t_pin __attribute__((tls_model("initial-exec"))) = nullptr;

ThreadPin* claim_pin() {
  auto& p = pins();
  ThreadPin* mine = nullptr;
  {
    std::lock_guard lock(p.mu);
    for (auto& t : p.all) {
      bool expected = false;
      if (t->used.compare_exchange_strong(expected, true)) {
        mine = t.get();
        break;
      }
    }
    if (!mine) {
      p.all.push_back(std::make_unique<ThreadPin>());
      mine = p.all.back().get();
    }
  }
  t_pin = mine;
  t_release.p = mine;
  return mine;
}

void retire(std::vector<std::shared_ptr<const void>> what) {
  auto& g = graveyard();
  std::lock_guard lock(g.mu);
  // After the caller's publish: a call that reads this epoch or a later one reads what it published.
  std::uint64_t e = g_epoch.fetch_add(1, std::memory_order_seq_cst) + 1;
  g.held.push_back(Retired{e, std::move(what)});
}

std::size_t reclaim() {
  auto& g = graveyard();
  std::vector<Retired> gone;
  std::size_t left;
  {
    std::lock_guard lock(g.mu);
    gone = take_free(g);
    left = g.held.size();
  }
  return left;  // `gone` is dropped here, outside the lock
}

void reclaim_soon() {
  using clock = std::chrono::steady_clock;
  // Calls are short: most end within microseconds. One that runs longer than this (or whose thread
  // was preempted) keeps its generation past the wait, and frees it itself as it returns.
  constexpr auto kWait = std::chrono::milliseconds(1);
  std::size_t left = reclaim();
  // A publish from inside a call cannot wait for that call.
  bool inside_call = t_pin && t_pin->depth != 0;
  auto until = clock::now() + kWait;
  for (int round = 0; left != 0 && !inside_call && clock::now() < until; ++round) {
    if (round < 16)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    left = reclaim();
  }
  if (left == 0) return;
  auto& g = graveyard();
  std::vector<Retired> gone;  // dropped after the lock is released
  std::lock_guard lock(g.mu);
  std::uint64_t newest = 0;
  for (const auto& r : g.held) newest = std::max(newest, r.epoch);
  g_waiting.store(newest, std::memory_order_seq_cst);
  // A call that ended just before that store did not see it. With a fresh barrier between the store
  // and this scan, either the scan sees such a call's pin cleared, or the call sees the store.
  gone = take_free(g, true);
}

void free_after_last_call() {
  // An exception on its way out of this call may still need the old code (its type, its cleanup).
  if (std::uncaught_exceptions() != 0) return;
  auto& g = graveyard();
  std::vector<Retired> gone;
  {
    std::lock_guard lock(g.mu);  // held only for a scan, never across a wait
    gone = take_free(g);
  }
}

}  // namespace host::grace
