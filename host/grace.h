// Grace periods for retired generations: what a reload replaced is freed once every call that might
// still run it has ended, without a lock or a locked instruction on the call path.
//
// Each thread keeps one pin: 0 between calls, otherwise the epoch its outermost call started in. A
// publish stores the new index, then raises the epoch, and retires what it replaced under the new
// epoch. A call that started in an older epoch may hold it; a call that started in this one or later
// read the new index. So a retired generation is free to go when no thread is pinned to an older
// epoch: a thread that keeps calling passes between two calls and comes back pinned to the new one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace host::grace {

// Under ThreadSanitizer the call path uses sequentially consistent stores and loads instead of the
// signal fence that membarrier completes: GCC's TSan does not model fences, and this form gives the
// same ordering in terms it checks.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kModelledOrder = true;
#else
inline constexpr bool kModelledOrder = false;
#endif
// How the call path reads what a publish replaces (the index, a rule's code pointer).
inline constexpr std::memory_order kReadOrder = kModelledOrder ? std::memory_order_seq_cst : std::memory_order_acquire;

struct alignas(64) ThreadPin {
  std::atomic<std::uint64_t> epoch{0};
  std::uint32_t depth = 0;  // calls nested in the outermost one; only the owning thread touches it
  std::atomic<bool> used{true};
};

extern std::atomic<std::uint64_t> g_epoch;
// The newest epoch under which a retired generation outlived the wait of its publish (0: none). A
// call that started before it tries to free it on the way out.
extern std::atomic<std::uint64_t> g_waiting;
extern const bool g_asymmetric;  // membarrier is available: the call path needs no fence
extern constinit thread_local ThreadPin* t_pin __attribute__((tls_model("initial-exec")));

ThreadPin* claim_pin();
void free_after_last_call();  // the slow path of a call leaving while a retired generation waits

// Marks a call in flight on this thread for as long as it lives.
class Pin {
 public:
  Pin() : p_(t_pin ? t_pin : claim_pin()) {
    if (p_->depth++ != 0) return;  // a nested call is covered by its outermost one
    std::uint64_t e = g_epoch.load(std::memory_order_acquire);
    if constexpr (kModelledOrder) {
      p_->epoch.store(e, std::memory_order_seq_cst);
    } else {
      // The pin must be visible before this call reads the index: either a publish that scans the
      // pins sees it, or this call reads what that publish stored. The store and the reads after it
      // are ordered by the barrier membarrier forces on this thread when a publish scans, so here
      // only the compiler must keep the order; without membarrier a full fence does it.
      p_->epoch.store(e, std::memory_order_release);
      if (g_asymmetric)
        std::atomic_signal_fence(std::memory_order_seq_cst);
      else
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  }
  ~Pin() {
    if (--p_->depth != 0) return;
    std::uint64_t e = p_->epoch.load(std::memory_order_relaxed);
    // Release: what this call read of a generation happens before a publish that sees the 0 frees it.
    p_->epoch.store(0, std::memory_order_release);
    if (__builtin_expect(e < g_waiting.load(std::memory_order_relaxed), 0)) free_after_last_call();
  }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

 private:
  ThreadPin* p_;
};

// Raises the epoch after the caller has published what new calls must see, and keeps `what` until
// no call that started before can hold it.
void retire(std::vector<std::shared_ptr<const void>> what);
// Frees every retired generation no call can hold any more; answers how many are still held.
std::size_t reclaim();
// Reclaims, and while a retired generation is still held, waits for the calls holding it to end, up
// to a millisecond. What is still held then is freed by the last of those calls as it returns, or by
// the next publish or collect.
void reclaim_soon();

}  // namespace host::grace
