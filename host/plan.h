// Compiled plans of option records: a record the rules read on every hit is compiled once into a plain
// typed structure, cached on the table it was built from and valid while the table's write counter is
// unchanged. The rule body runs on the plan; the compiler is the one place that reads the record's shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "host/value.h"

namespace host {

// A table and the write counter it had: still fresh while the counter is unchanged.
struct Watch {
  const Table* table = nullptr;
  std::uint64_t version = 0;
  bool fresh() const noexcept { return table && table->version() == version; }
};

// One plan: its kind, the counter it was built at, and the plans of the table it replaced. Plans are
// plain data (trivially destructible), so the core frees them without code of the module that built them,
// also after that module was reloaded.
struct PlanBlock {
  const void* kind;
  std::uint64_t version;
  PlanBlock* replaced;  // older plans, kept for readers on other threads that may still hold them
  std::uint32_t depth;  // how many plans `replaced` chains
  std::uint32_t size;   // bytes of the payload
  static constexpr std::size_t kAlign = 16;
  static constexpr std::size_t kPayload = 32;
  void* payload() noexcept { return reinterpret_cast<char*>(this) + kPayload; }
};
static_assert(sizeof(PlanBlock) <= PlanBlock::kPayload);

// Plans replaced by a rebuild are kept this many at most; older ones are freed. A reader holds a plan for
// one rule call; a plan it holds is freed only after this many further rebuilds from the same table,
// which takes as many writes of that table while the call runs (a write concurrent with a reader of the
// same record is already a race in the host's contract).
inline constexpr unsigned kKeptPlans = 8;

struct PlanSlot {
  using Build = void (*)(void* context, void* payload);
  // The plan of the kind, built (once, under a lock) when the table has none or a stale one.
  static const void* rebuild(const Table& t, const void* kind, std::size_t size, Build build, void* context);
  static void release(Table& t) noexcept;
  static PlanBlock* current(const Table& t) noexcept { return t.plan_.load(std::memory_order_acquire); }
  // The table has a plan built at its present contents.
  static bool fresh(const Table& t) noexcept {
    PlanBlock* b = current(t);
    return b && b->version == t.version();
  }
  // Bytes held by the plans of a table (the current one and those kept), for the notes and tests.
  static std::size_t bytes(const Table& t) noexcept;
};

// The plan of kind P compiled from t by build(P&, const Table&); P is plain data. One compare on the hot
// path: the table's counter against the plan's. The kind is P itself, so every plan type is its own kind.
template <class P, class F>
const P& plan_of(const Table& t, F&& build) {
  static_assert(std::is_trivially_destructible_v<P>, "a plan is plain data");
  static_assert(alignof(P) <= PlanBlock::kAlign);
  static const char kind = 0;
  PlanBlock* b = PlanSlot::current(t);
  if (b && b->kind == &kind && b->version == t.version()) return *static_cast<const P*>(b->payload());
  struct Ctx {
    std::remove_reference_t<F>* f;
    const Table* t;
  } c{&build, &t};
  auto run = [](void* context, void* payload) {
    Ctx& x = *static_cast<Ctx*>(context);
    P* p = new (payload) P{};
    (*x.f)(*p, *x.t);
  };
  return *static_cast<const P*>(PlanSlot::rebuild(t, &kind, sizeof(P), run, &c));
}

}  // namespace host
