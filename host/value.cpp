/*
 * Interned text keys, the tagged Value, the two-part Table and the plans cached per table meet
 * here. Each text key is interned once per process, so a table entry stores a pointer instead of a
 * string. Table::set puts elements 1 to n in an array and sends other keys through hset, which
 * scans a few entries and probes an index beyond that. Edits are announced by touch, touch_slot or
 * raise_version before the content changes, and PlanSlot::rebuild compares versions to find a
 * stale plan. Interning and plan building each have a lock; the table operations take none of
 * their own.
 */
#include "host/value.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "host/plan.h"

namespace host {

ConfigError::ConfigError(const std::string& text) : std::runtime_error(text) {}
ConfigError::~ConfigError() = default;
Object::~Object() = default;

// hash_ is computed from s_ after the move, so s_ has to stay declared before hash_ in the class.
Str::Str(std::string s, bool interned) : s_(std::move(s)), hash_(std::hash<std::string>{}(s_)), interned_(interned) {}

namespace {

// The set is searched by string_view but stores Str pointers, so both hashes must agree for the
// same text; the standard guarantees that for std::string and std::string_view.
struct InternHash {
  using is_transparent = void;
  std::size_t operator()(const Str* s) const noexcept { return s->hash(); }
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct InternEq {
  using is_transparent = void;
  // Pointer comparison is enough between stored entries, because Key's constructor inserts a text
  // only after failing to find it under the lock.
  bool operator()(const Str* a, const Str* b) const noexcept { return a == b; }
  bool operator()(std::string_view a, const Str* b) const noexcept { return a == b->str(); }
  bool operator()(const Str* a, std::string_view b) const noexcept { return a->str() == b; }
};

struct InternTable {
  std::mutex mu;
  std::unordered_set<const Str*, InternHash, InternEq> set;
};

InternTable& interns() {
  static InternTable* t = new InternTable();  // never destroyed: keys outlive every module
  return *t;
}

}  // namespace

// Search and insertion share one lock, so two threads interning the same text get the same
// pointer. The extra retain is never given back, which lets keys be held as plain pointers.
Key::Key(std::string_view s) {
  auto& t = interns();
  std::lock_guard lock(t.mu);
  auto it = t.set.find(s);
  if (it != t.set.end()) {
    p_ = *it;
    return;
  }
  auto* str = new Str(std::string(s), true);
  str->retain();  // immortal
  t.set.insert(str);
  p_ = str;
}

Key Key::intern_twin(const Str& s) {
  Key k(s.str());
  s.set_interned_twin(k.p_);
  return k;
}

// An unknown text gives an empty Key rather than a new entry, so looking up arbitrary texts does
// not grow a set whose entries are never freed.
Key Key::find(std::string_view s) noexcept {
  auto& t = interns();
  std::lock_guard lock(t.mu);
  auto it = t.set.find(s);
  return it == t.set.end() ? Key() : from_interned(*it);
}

// ---------------------------------------------------------------- Value

Value::Value(std::string_view s) : type_(Type::Text), s_(new Str(std::string(s), false)) { s_->retain(); }

const char* Value::type_name() const noexcept {
  switch (type_) {
    case Type::Nil:
      return "nil";
    case Type::Bool:
      return "boolean";
    case Type::Int:
      return "integer";
    case Type::Real:
      return "real";
    case Type::Text:
      return "text";
    case Type::Table:
      return "table";
    case Type::Object:
      return "object";
  }
  return "?";
}

static std::string wrong(const char* what, const char* want, const Value& v) {
  return std::string(what) + " must be " + want + ", got " + v.type_name();
}

void Value::not_a_number(const char* what) const { throw ConfigError(wrong(what, "a number", *this)); }

int64 Value::integer(const char* what) const {
  if (type_ == Type::Int) return i_;
  if (is_whole_range()) return int64(rdown(d_));
  throw ConfigError(wrong(what, "a whole number", *this));
}

// Accepts the same values as integer(), but answers d where that one throws.
int64 Value::int_or(int64 d) const noexcept {
  if (type_ == Type::Int) return i_;
  if (is_whole_range()) return int64(rdown(d_));
  return d;
}

const std::string& Value::text(const char* what) const {
  if (type_ == Type::Text) return s_->str();
  throw ConfigError(wrong(what, "a text", *this));
}

Table& Value::table(const char* what) const {
  if (type_ == Type::Table) return *t_;
  throw ConfigError(wrong(what, "a table", *this));
}

TableRef Value::table_ref(const char* what) const { return TableRef(&table(what)); }

Value Value::get(const Value& k) const { return type_ == Type::Table ? t_->get(k) : Value(); }

// Numbers compare across types, so integer 2 equals real 2.0. Texts compare by content, with the
// pointer test as a shortcut, while tables and objects compare by identity: two tables with equal
// contents are different values.
bool Value::operator==(const Value& o) const noexcept {
  if (is_number() && o.is_number()) {
    if (type_ == Type::Int && o.type_ == Type::Int) return i_ == o.i_;
    return num_or(0) == o.num_or(0);
  }
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::Nil:
      return true;
    case Type::Bool:
      return b_ == o.b_;
    case Type::Text:
      return s_ == o.s_ || s_->str() == o.s_->str();
    case Type::Table:
      return t_ == o.t_;
    case Type::Object:
      return o_ == o.o_;
    default:
      return false;
  }
}

// Stricter than ==: integer 1 and real 1.0 are equal but not the same. Table writes use this test,
// so replacing one by the other still counts as a change.
bool Value::same(const Value& o) const noexcept { return type_ == o.type_ && *this == o; }

// ---------------------------------------------------------------- Table

Table::Table(std::initializer_list<Value> list) {
  for (const auto& v : list) push(v);
}

TableRef Table::list(std::initializer_list<Value> items) {
  auto t = make();
  for (const auto& v : items) t->push(v);
  return t;
}

// Small records are scanned; past this many hash entries a lookup (most miss) probes an index instead.
static constexpr std::size_t kIndexFrom = 4;

TableRef Table::record(std::initializer_list<std::pair<Key, Value>> fields) {
  auto t = make();
  t->lay_out(fields);
  return t;
}

void Table::refill(std::initializer_list<std::pair<Key, Value>> fields) {
  clear();
  // Needed even after clear(), which returns early on an empty table; the direct layout below
  // fills hash_ without calling touch() itself.
  touch();
  lay_out(fields);
}

// Expects an empty table: the direct path appends without looking for existing keys and sets live_
// to the whole entry count.
void Table::lay_out(std::initializer_list<std::pair<Key, Value>> fields) {
  Table* t = this;
  // Records of distinct keys (all of them, in practice) are laid out at once, without a lookup per
  // field; a repeated or empty key takes the general path, where the last field wins or it throws.
  bool plain = true;
  for (auto a = fields.begin(); a != fields.end() && plain; ++a) {
    plain = bool(a->first);
    for (auto b = fields.begin(); b != a && plain; ++b) plain = !(a->first == b->first);
  }
  if (!plain) {
    for (const auto& [k, v] : fields) t->set(k, v);
    return;
  }
  t->hash_.reserve(std::max<std::size_t>(fields.size(), 4));
  for (const auto& [k, v] : fields)
    if (!v.is_nil()) t->hash_.push_back(Entry{HKey{k.ptr(), 0}, v});
  t->live_ = t->hash_.size();
  if (t->hash_.size() > kIndexFrom) t->rebuild_index();
}

Table::~Table() { PlanSlot::release(*this); }

void Table::rebuild_index() {
  // Compact away removed entries, keeping insertion order.
  if (live_ != hash_.size()) {
    std::vector<Entry> kept;
    kept.reserve(live_);
    for (auto& e : hash_)
      if (!e.val.is_nil()) kept.push_back(std::move(e));
    hash_.swap(kept);
  }
  // Compaction moves entries to new positions, so the index is built from nothing. Left empty for
  // small tables, it tells hset to scan instead.
  index_.clear();
  if (hash_.size() <= kIndexFrom) return;
  // A power of two lets the mask replace a division, and at least half the slots stay empty so
  // that probing ends. 8 entries get 16 slots; 9 need 18 and get 32.
  std::size_t cap = 16;
  while (cap < hash_.size() * 2) cap <<= 1;
  index_.assign(cap, kEmpty);
  std::size_t mask = cap - 1;
  for (std::uint32_t s = 0; s < hash_.size(); ++s) {
    std::size_t i = hash_of(hash_[s].key) & mask;
    while (index_[i] != kEmpty) i = (i + 1) & mask;
    index_[i] = s;
  }
}

// Integer keys come as {nullptr, i} and text keys as {pointer, 0}. An entry whose value is nil is
// a removed one that still occupies its slot; live_ counts the others.
void Table::hset(const HKey& k, Value v) {
  // Existing slot (live or removed): update in place.
  Entry* found = nullptr;
  if (index_.empty()) {
    for (auto& e : hash_)
      if (e.key == k) {
        found = &e;
        break;
      }
  } else {
    std::size_t mask = index_.size() - 1;
    for (std::size_t i = hash_of(k) & mask;; i = (i + 1) & mask) {
      std::uint32_t slot = index_[i];
      if (slot == kEmpty) break;
      if (hash_[slot].key == k) {
        found = &hash_[slot];
        break;
      }
    }
  }
  if (found) {
    bool was = !found->val.is_nil();
    if (was && !v.is_nil()) {
      // Overwriting a live value moves no entry, so the index and live_ stay as they are, and an
      // identical value is not reported as a change.
      if (!found->val.same(v)) touch_slot(found->val);
      found->val = std::move(v);
      return;
    }
    if (!was && v.is_nil()) return;
    touch();
    if (was) {
      // Removing: keep the dead slot so the index stays valid; compact when half are dead.
      found->val = Value();
      --live_;
      // With 10 entries the sixth removal leaves 4 live, and 8 < 10 triggers the rebuild. It moves
      // entries, so no pointer into hash_ may be used afterwards.
      if (live_ * 2 < hash_.size() && hash_.size() > 4) rebuild_index();
      return;
    }
    // A removed key set again goes to the end of the insertion order.
    hash_.erase(hash_.begin() + (found - hash_.data()));
    hash_.push_back(Entry{k, std::move(v)});
    ++live_;
    // The erase shifted the later entries down one position, so the slots recorded in the index no
    // longer match.
    rebuild_index();
    return;
  }
  if (v.is_nil()) return;
  touch();
  // Most tables are small records: room for a few fields at once spares the first regrowths.
  if (hash_.capacity() == 0) hash_.reserve(4);
  hash_.push_back(Entry{k, std::move(v)});
  ++live_;
  // A 16-slot index takes entries in place up to the eighth; the ninth makes 18 > 16 and goes to
  // the rebuild, as does the fifth entry of a table that had no index.
  if (!index_.empty() && hash_.size() * 2 <= index_.size()) {
    std::size_t mask = index_.size() - 1;
    std::size_t i = hash_of(k) & mask;
    while (index_[i] != kEmpty) i = (i + 1) & mask;
    index_[i] = std::uint32_t(hash_.size() - 1);
  } else if (hash_.size() > kIndexFrom) {
    rebuild_index();
  }
}

static bool whole(double d, int64& out) {
  // The bound lies below 2^63, about 9.22e18, so the cast cannot overflow; infinities and NaN fail
  // the first test.
  if (!std::isfinite(d) || std::fabs(d) >= 9.0e18 || std::floor(d) != d) return false;
  out = int64(d);
  return true;
}

// A real key with a whole value reads the integer key, so 3.0 finds element 3. A fractional real,
// nil, boolean, table or object key answers nil here, while set() throws for it.
Value Table::get(const Value& k) const noexcept {
  switch (k.type()) {
    case Type::Int:
      return get(k.raw_int());
    case Type::Real: {
      int64 i;
      return whole(k.raw_real(), i) ? get(i) : Value();
    }
    case Type::Text: {
      return get(Key::find(*k.str_ptr()));
    }
    default:
      return Value();
  }
}

void Table::migrate_tail() {
  // Keys n+1, n+2, ... that sit in the hash part join the array part.
  while (live_ > 0) {
    HKey next{nullptr, int64(arr_.size() + 1)};
    const Value* v = hfind(next);
    if (!v) break;
    // Copied first, because the hset below clears the very entry v points to and may move the
    // others.
    Value moved = *v;
    hset(next, Value());
    arr_.push_back(std::move(moved));
  }
}

void Table::set(int64 i, Value v) {
  std::size_t n = arr_.size();
  if (i >= 1 && std::size_t(i) <= n) {
    if (!v.is_nil()) {
      if (!arr_[std::size_t(i - 1)].same(v)) touch_slot(arr_[std::size_t(i - 1)]);
      arr_[std::size_t(i - 1)] = std::move(v);
      return;
    }
    touch();
    // A hole: the elements after it leave the list and keep their keys in the hash part.
    std::vector<Value> tail(std::make_move_iterator(arr_.begin() + i), std::make_move_iterator(arr_.end()));
    // For {a, b, c, d} with element 2 set to nil, the array keeps a, and c and d go to the hash
    // part under keys 3 and 4.
    arr_.resize(std::size_t(i - 1));
    for (std::size_t j = 0; j < tail.size(); ++j) hset(HKey{nullptr, i + 1 + int64(j)}, std::move(tail[j]));
    return;
  }
  if (std::size_t(i) == n + 1 && i >= 1) {
    // Nothing to remove: migrate_tail and the hole path above keep key n + 1 out of the hash part.
    if (v.is_nil()) return;
    touch();
    arr_.push_back(std::move(v));
    // With elements 1 and 2 in the array and key 4 in the hash part, setting 3 appends it and then
    // pulls 4 in behind it.
    migrate_tail();
    return;
  }
  // Zero, negative keys and keys beyond n + 1 live in the hash part, where nil removes them.
  hset(HKey{nullptr, i}, std::move(v));
}

void Table::set_key(Key k, Value v) {
  if (!k) throw ConfigError("table key must not be empty");
  hset(HKey{k.ptr(), 0}, std::move(v));
}

void Table::set(const Value& k, Value v) {
  switch (k.type()) {
    case Type::Int:
      return set(k.raw_int(), std::move(v));
    case Type::Real: {
      int64 i;
      if (whole(k.raw_real(), i)) return set(i, std::move(v));
      throw ConfigError("table key must be an integer or a text, got a fractional number");
    }
    case Type::Text: {
      return set(Key::of(*k.str_ptr()), std::move(v));
    }
    default:
      throw ConfigError(std::string("table key must be an integer or a text, got ") + k.type_name());
  }
}

void Table::clear() {
  if (empty()) return;
  // Has to run while the elements are still in place.
  if (unsaved()) save_cleared_for_journal();
  raise_version();
  arr_.clear();
  hash_.clear();
  index_.clear();
  live_ = 0;
}

std::vector<Value> Table::keys() const {
  std::vector<Value> out;
  out.reserve(size());
  each([&](const Value& k, const Value&) { out.push_back(k); });
  return out;
}

}  // namespace host

// ---------------------------------------------------------------- plans

namespace host {

namespace {
// One lock serves the plans of all tables and is held during the build, so a build callback must
// not cause another rebuild: std::mutex is not recursive.
std::mutex& plan_lock() {
  static std::mutex* m = new std::mutex();  // never destroyed: tables may die during exit
  return *m;
}
// Frees raw memory without running destructors, so a payload must not own anything that needs one.
void free_chain(PlanBlock* b) noexcept {
  while (b) {
    PlanBlock* next = b->replaced;
    ::operator delete(static_cast<void*>(b), std::align_val_t(PlanBlock::kAlign));
    b = next;
  }
}
}  // namespace

// Only the newest block is compared, by kind and version, so asking for another kind replaces it
// even when the table is unchanged. Replaced blocks stay chained behind the new one, which keeps a
// payload pointer valid through kKeptPlans later rebuilds of the table.
const void* PlanSlot::rebuild(const Table& t, const void* kind, std::size_t size, Build build, void* context) {
  std::lock_guard lock(plan_lock());
  PlanBlock* old = t.plan_.load(std::memory_order_acquire);
  std::uint64_t v = t.version();
  // Another thread may have built it while this one waited.
  if (old && old->kind == kind && old->version == v) return old->payload();
  void* mem = ::operator new(PlanBlock::kPayload + size, std::align_val_t(PlanBlock::kAlign));
  auto* b = new (mem) PlanBlock{kind, v, old, old ? old->depth + 1 : 0, std::uint32_t(size)};
  // Until the store at the end the table still points to the old block, so a build that throws
  // costs only the new memory.
  try {
    build(context, b->payload());
  } catch (...) {
    ::operator delete(mem, std::align_val_t(PlanBlock::kAlign));
    throw;
  }
  // Keeps the new block and kKeptPlans replaced ones. If the limit were 2, the fourth build would
  // have depth 3, walk from block 4 to block 2 and free block 1.
  if (b->depth > kKeptPlans) {
    PlanBlock* last = b;
    for (unsigned i = 0; i < kKeptPlans; ++i) last = last->replaced;
    free_chain(last->replaced);
    last->replaced = nullptr;
    b->depth = kKeptPlans;
  }
  // The release store comes after the payload is complete, so a thread that loads the pointer with
  // acquire sees a finished plan.
  t.plan_.store(b, std::memory_order_release);
  return b->payload();
}

// Takes no lock; the table's destructor calls it, when no other thread may be using the table.
void PlanSlot::release(Table& t) noexcept { free_chain(t.plan_.exchange(nullptr, std::memory_order_acq_rel)); }

std::size_t PlanSlot::bytes(const Table& t) noexcept {
  // Keeps a concurrent rebuild from freeing blocks during the walk. The sum includes the replaced
  // blocks still kept.
  std::lock_guard lock(plan_lock());
  std::size_t n = 0;
  for (PlanBlock* b = t.plan_.load(std::memory_order_acquire); b; b = b->replaced) n += PlanBlock::kPayload + b->size;
  return n;
}

}  // namespace host
