#include "host/journal.h"

#include <atomic>
#include <vector>

namespace host {

thread_local JournalClock t_journal_clock;

struct TableJournal {
  enum class Kind : std::uint8_t { Table, Slot, Field, Flag, Undo };
  struct Entry {
    Kind kind = Kind::Table;
    TableRef table;
    std::uint64_t stamp = 0;
    std::vector<Value> arr;
    std::vector<Table::Entry> hash;
    std::vector<std::uint32_t> index;
    std::size_t live = 0;
    bool in_array = false;  // Slot: arr[pos], else hash[pos]
    std::size_t pos = 0;
    Value* field = nullptr;
    Value old;
    bool* flag = nullptr;
    bool old_flag = false;
    std::function<void()> undo;
  };
  // Entries are kept past their frame so that their buffers serve the next calls without allocating.
  std::vector<Entry> entries;
  std::size_t n = 0;
  std::uint64_t epoch = 0;
  std::uint64_t outer = 0;  // start of the outermost frame in progress
  // A table overwritten in place keeps this many old values, one entry each, before it is copied whole.
  static constexpr std::uint32_t kSlotsPerTable = 8;

  // Set at the thread's first frame, so that the journal needs no initialising on every access.
  void first_frame() {
    // Stamps of different threads never meet: the thread's number sits in the high bits.
    static std::atomic<std::uint64_t> threads{0};
    epoch = (threads.fetch_add(1) + 1) << 40;
  }
  Entry& push(Kind k) {
    if (n == entries.size()) entries.emplace_back();
    Entry& e = entries[n++];
    e.kind = k;
    return e;
  }
  void save(Table& t) {
    Entry& e = push(Kind::Table);
    e.table = TableRef(&t);
    e.stamp = t.stamp_;
    e.arr = t.arr_;
    e.hash = t.hash_;
    e.index = t.index_;
    e.live = t.live_;
    t.stamp_ = t_journal_clock.start;
  }
  void save_cleared(Table& t) {
    Entry& e = push(Kind::Table);
    e.table = TableRef(&t);
    e.stamp = t.stamp_;
    // The journal's spare buffers (empty) go to the table, whose contents are about to go anyway.
    e.arr.swap(t.arr_);
    e.hash.swap(t.hash_);
    e.index.swap(t.index_);
    e.live = t.live_;
    t.stamp_ = t_journal_clock.start;
  }
  // The value is found again by its position: until the table is saved whole (before any change of
  // layout), the layout stays as it is, and restoring newer entries first brings that layout back.
  void save_slot(Table& t, const Value& slot) {
    if (t.slot_call_ != outer) {
      t.slot_call_ = outer;
      t.slot_saves_ = 0;
    }
    bool in_array = !t.arr_.empty() && &slot >= t.arr_.data() && &slot < t.arr_.data() + t.arr_.size();
    std::size_t pos = 0;
    if (in_array) {
      pos = std::size_t(&slot - t.arr_.data());
    } else {
      auto off = reinterpret_cast<std::uintptr_t>(&slot) - reinterpret_cast<std::uintptr_t>(t.hash_.data());
      pos = std::size_t(off / sizeof(Table::Entry));
      if (pos >= t.hash_.size() || &t.hash_[pos].val != &slot) return save(t);
    }
    if (++t.slot_saves_ > kSlotsPerTable) return save(t);
    Entry& e = push(Kind::Slot);
    e.table = TableRef(&t);
    e.in_array = in_array;
    e.pos = pos;
    e.old = slot;
  }
  static void restore(Entry& e) {
    switch (e.kind) {
      case Kind::Table: {
        Table& t = *e.table;
        t.arr_.swap(e.arr);
        t.hash_.swap(e.hash);
        t.index_.swap(e.index);
        t.live_ = e.live;
        t.stamp_ = e.stamp;
        t.raise_version();  // a plan built during the failed call must not outlive its contents
        break;
      }
      case Kind::Slot: {
        Table& t = *e.table;
        (e.in_array ? t.arr_[e.pos] : t.hash_[e.pos].val).swap(e.old);
        t.raise_version();
        break;
      }
      case Kind::Field:
        e.field->swap(e.old);
        break;
      case Kind::Flag:
        *e.flag = e.old_flag;
        break;
      case Kind::Undo:
        if (e.undo) e.undo();
        break;
    }
  }
  static void release(Entry& e) {
    switch (e.kind) {
      case Kind::Table:
        e.table.reset();
        e.arr.clear();
        e.hash.clear();
        e.index.clear();
        break;
      case Kind::Slot:
        e.table.reset();
        e.old = Value();
        break;
      case Kind::Field:
        e.old = Value();
        break;
      case Kind::Flag:
        break;
      case Kind::Undo:
        e.undo = nullptr;
        break;
    }
  }
  void truncate(std::size_t mark) {
    while (n > mark) release(entries[--n]);
  }
};

namespace {
constinit thread_local TableJournal t_journal __attribute__((tls_model("initial-exec")));
}

void Table::save_for_journal() { t_journal.save(*this); }
void Table::save_slot_for_journal(const Value& slot) { t_journal.save_slot(*this, slot); }
void Table::save_cleared_for_journal() { t_journal.save_cleared(*this); }

namespace journal {

Frame open() {
  JournalClock& c = t_journal_clock;
  Frame f{c.start, c.cur, t_journal.n};
  if (__builtin_expect(t_journal.epoch == 0, 0)) t_journal.first_frame();
  std::uint64_t e = ++t_journal.epoch;
  if (f.cur == ~std::uint64_t(0)) t_journal.outer = e;
  c.start = e;
  c.cur = e;
  return f;
}

static void close(const Frame& f) {
  JournalClock& c = t_journal_clock;
  if (f.cur == ~std::uint64_t(0)) {
    c.start = f.start;
    c.cur = f.cur;
  } else {
    // What inner frames saved or made stays the outer frame's own.
    c.start = f.start;
    c.cur = t_journal.epoch;
  }
}

void commit(const Frame& f) {
  close(f);
  if (f.cur == ~std::uint64_t(0)) t_journal.truncate(0);
}

void rollback(const Frame& f) {
  // Nothing that undoing does may be journaled again.
  JournalClock& c = t_journal_clock;
  c.start = 0;
  c.cur = ~std::uint64_t(0);
  for (std::size_t i = t_journal.n; i > f.mark; --i) TableJournal::restore(t_journal.entries[i - 1]);
  t_journal.truncate(f.mark);
  close(f);
}

bool active() { return t_journal_clock.cur != ~std::uint64_t(0); }

void note(Value& field) {
  if (!active()) return;
  auto& e = t_journal.push(TableJournal::Kind::Field);
  e.field = &field;
  e.old = field;
}
void note(bool& field) {
  if (!active()) return;
  auto& e = t_journal.push(TableJournal::Kind::Flag);
  e.flag = &field;
  e.old_flag = field;
}
void on_rollback(std::function<void()> undo) {
  if (!active()) return;
  t_journal.push(TableJournal::Kind::Undo).undo = std::move(undo);
}

}  // namespace journal
}  // namespace host
