// The dynamic value every record travels in, shared by the host and every rule module.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

using int64 = std::int64_t;

// How close to a whole number a result must be to count as it: a few thousand units in the last place,
// far below any amount a rule computes, so 1000000.9995 still rounds down to 1000000.
inline constexpr double kWholeSlack = 1e-12;

// Rounding down that forgives the representation error of decimal inputs: 100 x 0.29 gives 29.
[[gnu::always_inline]] inline double rdown(double x) {
  double a = std::fabs(x);
  if (a < 4.0e15) {
    // Exact integer arithmetic instead of the library's round and floor, which this runs on every hit;
    // written without branches on the fraction, which varies from hit to hit.
    double whole = double(std::int64_t(a)), frac = a - whole;          // both exact
    double r = std::copysign(whole + (frac >= 0.5 ? 1.0 : 0.0), x);    // std::round(x): halves away from zero
    if (std::fabs(x - r) <= kWholeSlack * std::max(1.0, a)) return r;  // whole numbers included
    return x > 0 ? whole : -(whole + 1);                               // std::floor(x)
  }
  double r = std::round(x);
  if (std::fabs(x - r) <= kWholeSlack * std::fmax(1.0, std::fabs(x))) return r;
  return std::floor(x);
}

// Bad configuration or a bad argument: abandons the call; the host catches it per call.
class ConfigError : public std::runtime_error {
 public:
  explicit ConfigError(const std::string& text);
  ~ConfigError() override;
};

// Intrusive reference count: tables and texts, which the library makes, are shared by reference.
class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  bool release() const noexcept { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  // Holders of the object; 1 means the caller's reference is the only one (a pool may reuse it).
  int use_count() const noexcept { return refs_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int> refs_{0};
};

class Member;

// Base of every host game object (member, battle, player, hero, companion pet). The host owns its
// objects and keeps them however it likes (on the stack, by new, in its own smart pointers): a value
// holding one borrows it, neither counting nor ever deleting it. The object must outlive every call it
// is handed to, and every record the host keeps that holds it.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();
  virtual std::string object_name() const = 0;
  // The member this object is, else null: what Value::as<Member> answers without a dynamic_cast (members
  // are the arguments of nearly every call by name).
  virtual Member* as_member() noexcept { return nullptr; }
};

template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : p_(p) {
    if (p_) p_->retain();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
  ~Ref() { reset(); }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() noexcept {
    if (p_ && p_->release()) delete p_;
    p_ = nullptr;
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }

 private:
  T* p_ = nullptr;
};

// An immutable text. Interned texts live for the whole process, in the core library.
class Str : public RefCounted {
 public:
  Str(std::string s, bool interned);
  const std::string& str() const noexcept { return s_; }
  std::size_t hash() const noexcept { return hash_; }
  bool interned() const noexcept { return interned_; }
  // The interned text of the same content, once a key was made from this text (else null). Texts of
  // the configuration name attributes and fields that are looked up on every hit: the key is made once.
  const Str* interned_twin() const noexcept { return twin_.load(std::memory_order_acquire); }
  void set_interned_twin(const Str* k) const noexcept { twin_.store(k, std::memory_order_release); }

 private:
  std::string s_;
  std::size_t hash_;
  bool interned_;
  mutable std::atomic<const Str*> twin_{nullptr};  // shared texts may be read on several threads
};

// An interned text key: comparing two keys compares pointers.
class Key {
 public:
  Key() noexcept = default;
  explicit Key(std::string_view s);
  static Key from_interned(const Str* p) noexcept {
    Key k;
    k.p_ = p;
    return k;
  }
  // The key of a text value's content; interns it once per text (see Str::interned_twin).
  static Key of(const Str& s) {
    if (s.interned()) return from_interned(&s);
    if (const Str* k = s.interned_twin()) return from_interned(k);
    return intern_twin(s);
  }
  // The interned key of this text if it was ever interned, else an empty key.
  static Key find(std::string_view s) noexcept;
  // As find, for a text value's content; remembers a key found.
  static Key find(const Str& s) noexcept {
    if (s.interned()) return from_interned(&s);
    if (const Str* k = s.interned_twin()) return from_interned(k);
    Key k = find(s.str());
    if (k) s.set_interned_twin(k.p_);
    return k;
  }
  const std::string& str() const noexcept { return p_->str(); }
  const Str* ptr() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const Key& o) const noexcept { return p_ == o.p_; }

 private:
  static Key intern_twin(const Str& s);
  const Str* p_ = nullptr;
};

template <std::size_t N>
struct KeyLiteral {
  char s[N];
  constexpr KeyLiteral(const char (&in)[N]) {
    for (std::size_t i = 0; i < N; ++i) s[i] = in[i];
  }
};

// Each literal's key, interned at start-up (or when its module loads).
template <KeyLiteral L>
inline const Key interned_literal{std::string_view(L.s, sizeof(L.s) - 1)};

// "hp"_k: the literal's key, without a guard on every use. A use from another start-up initializer may
// come before the key's own: it interns on the spot (the same key).
template <KeyLiteral L>
inline Key operator""_k() {
  Key k = interned_literal<L>;
  return k ? k : Key(std::string_view(L.s, sizeof(L.s) - 1));
}

class Table;
using TableRef = Ref<Table>;
struct PlanBlock;  // host/plan.h

enum class Type : std::uint8_t { Nil, Bool, Int, Real, Text, Table, Object };

class Value {
 public:
  constexpr Value() noexcept : type_(Type::Nil), i_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : type_(Type::Bool), b_(b) {}
  Value(int i) noexcept : type_(Type::Int), i_(i) {}
  Value(long i) noexcept : type_(Type::Int), i_(i) {}
  Value(long long i) noexcept : type_(Type::Int), i_(i) {}
  Value(unsigned i) noexcept : type_(Type::Int), i_(i) {}
  Value(double d) noexcept : type_(Type::Real), d_(d) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string_view s);
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(Key k) noexcept;
  Value(const TableRef& t) noexcept;
  Value(Table* t) noexcept;
  Value(Object* o) noexcept;  // borrowed: see Object

  Value(const Value& o) noexcept : type_(o.type_), i_(o.i_) { retain(); }
  Value(Value&& o) noexcept : type_(o.type_), i_(o.i_) { o.type_ = Type::Nil; }
  Value& operator=(const Value& o) noexcept {
    Value t(o);
    swap(t);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    Value t(std::move(o));
    swap(t);
    return *this;
  }
  ~Value() { release(); }
  void swap(Value& o) noexcept {
    std::swap(type_, o.type_);
    std::swap(i_, o.i_);
  }

  Type type() const noexcept { return type_; }
  bool is_nil() const noexcept { return type_ == Type::Nil; }
  bool is_bool() const noexcept { return type_ == Type::Bool; }
  bool is_int() const noexcept { return type_ == Type::Int; }
  bool is_real() const noexcept { return type_ == Type::Real; }
  bool is_number() const noexcept { return type_ == Type::Int || type_ == Type::Real; }
  bool is_text() const noexcept { return type_ == Type::Text; }
  bool is_table() const noexcept { return type_ == Type::Table; }
  bool is_object() const noexcept { return type_ == Type::Object; }
  // A number that rounds down to a 64-bit integer.
  bool is_whole_range() const noexcept {
    return type_ == Type::Int || (type_ == Type::Real && std::isfinite(d_) && std::fabs(d_) < 9.0e18);
  }

  // Only nil and false are false; 0 is true.
  bool truthy() const noexcept { return !(type_ == Type::Nil || (type_ == Type::Bool && !b_)); }
  explicit operator bool() const noexcept { return truthy(); }

  // Typed reads; each throws ConfigError naming `what` when the value has another type.
  double num(const char* what = "value") const {
    if (type_ == Type::Int) return double(i_);
    if (type_ == Type::Real) return d_;
    not_a_number(what);
  }
  int64 integer(const char* what = "value") const;  // a whole number; a real is rounded down (rdown)
  bool boolean() const noexcept { return type_ == Type::Bool && b_; }
  const std::string& text(const char* what = "value") const;
  Table& table(const char* what = "value") const;
  TableRef table_ref(const char* what = "value") const;

  // Lenient reads for options: a value of another type reads as the default.
  double num_or(double d) const noexcept { return is_int() ? double(i_) : is_real() ? d_ : d; }
  int64 int_or(int64 d) const noexcept;
  Table* table_ptr() const noexcept { return type_ == Type::Table ? t_ : nullptr; }
  Object* object_ptr() const noexcept { return type_ == Type::Object ? o_ : nullptr; }
  template <class T>
  T* as() const noexcept {
    if (type_ != Type::Object) return nullptr;
    if constexpr (std::is_same_v<T, Member>)
      return o_->as_member();
    else
      return dynamic_cast<T*>(o_);
  }
  const Str* str_ptr() const noexcept { return type_ == Type::Text ? s_ : nullptr; }
  int64 raw_int() const noexcept { return i_; }
  double raw_real() const noexcept { return d_; }

  // Field access on a table value; nil when this is not a table or the field is unset.
  inline Value get(Key k) const;
  inline Value get(int64 i) const;
  Value get(const Value& k) const;
  Value operator[](Key k) const { return get(k); }
  Value operator[](int i) const { return get(int64(i)); }

  // Numbers compare by value across integer and real; texts by content; tables and objects by identity.
  bool operator==(const Value& o) const noexcept;
  bool operator!=(const Value& o) const noexcept { return !(*this == o); }
  bool same(const Value& o) const noexcept;  // same type and same value

  const char* type_name() const noexcept;

 private:
  // Plain values (nil, boolean, numbers) never leave the inline path.
  void retain() const noexcept {
    if (type_ >= Type::Text) retain_shared();
  }
  void release() noexcept {
    if (type_ >= Type::Text) release_shared();
  }
  // Inline (below Table): lookups hand out copies of shared values on every hit.
  inline void retain_shared() const noexcept;
  inline void release_shared() noexcept;
  [[noreturn]] void not_a_number(const char* what) const;
  Type type_;
  union {
    bool b_;
    int64 i_;
    double d_;
    Str* s_;
    Table* t_;
    Object* o_;
  };
};

// The write journal of the call in progress on this thread (host/journal.h): a table whose stamp lies
// in [start, cur] was created or saved during the call's own frame and needs no saving.
struct JournalClock {
  std::uint64_t start = 0;
  std::uint64_t cur = ~std::uint64_t(0);  // no call: every table counts as saved
};
extern thread_local JournalClock t_journal_clock __attribute__((tls_model("initial-exec")));

// A table: array part counted from 1 (never holding nil) and an insertion-ordered hash part
// keyed by integers and interned texts.
class Table : public RefCounted {
 public:
  Table() = default;
  Table(std::initializer_list<Value> list);
  static TableRef make() { return TableRef(new Table()); }
  static TableRef list(std::initializer_list<Value> items);
  static TableRef record(std::initializer_list<std::pair<Key, Value>> fields);
  // This table emptied and laid out as record(fields) would make it, keeping its storage: for records
  // taken again from a pool.
  void refill(std::initializer_list<std::pair<Key, Value>> fields);
  ~Table();

  // The write counter: raised by every change of contents (a write of the value already held leaves it).
  // A plan built from the table stays valid while it is unchanged.
  std::uint64_t version() const noexcept { return version_.load(std::memory_order_acquire); }

  Value get(Key k) const noexcept {
    const Value* v = find(k);
    return v ? *v : Value();
  }
  Value get(int64 i) const noexcept {
    const Value* v = find(i);
    return v ? *v : Value();
  }
  Value get(const Value& k) const noexcept;
  const Value* find(Key k) const noexcept { return k ? kfind(k.ptr()) : nullptr; }
  const Value* find(int64 i) const noexcept {
    if (i >= 1 && std::size_t(i) <= arr_.size()) return &arr_[std::size_t(i - 1)];
    return live_ == 0 ? nullptr : hfind(HKey{nullptr, i});
  }
  bool has(Key k) const noexcept { return find(k) != nullptr; }
  bool has(int64 i) const noexcept { return !get(i).is_nil(); }

  void set(Key k, Value v) {
    // Most sets overwrite a field the record holds: in place, without the general path.
    if (Value* p = const_cast<Value*>(find(k)); p && !v.is_nil()) {
      if (!p->same(v)) touch_slot(*p);
      p->swap(v);  // the old value leaves with v
      return;
    }
    set_key(k, std::move(v));
  }
  void set(int64 i, Value v);
  void set(const Value& k, Value v);  // a key that is neither integer nor text is a ConfigError
  void remove(Key k) { set(k, Value()); }
  void remove(int64 i) { set(i, Value()); }
  void push(Value v) { set(len() + 1, std::move(v)); }

  // Length of the list: element 1 up to the first missing element.
  int64 len() const noexcept { return int64(arr_.size()); }
  // Every entry, each key counted.
  std::size_t size() const noexcept { return arr_.size() + live_; }
  bool empty() const noexcept { return size() == 0; }
  void clear();

  const std::vector<Value>& array() const noexcept { return arr_; }
  // Counted as a change: the caller may write through it.
  std::vector<Value>& array_mut() {
    touch();
    return arr_;
  }

  // Every entry: the array part in order, then the hash part in insertion order.
  template <class F>
  void each(F&& f) const {
    for (std::size_t i = 0; i < arr_.size(); ++i) f(Value(int64(i + 1)), arr_[i]);
    for (const auto& e : hash_)
      if (!e.val.is_nil()) f(e.key_value(), e.val);
  }
  // Every field keyed by a text, as its key and value: for walks that match keys without building values.
  template <class F>
  void each_field(F&& f) const {
    for (const auto& e : hash_)
      if (e.key.p && !e.val.is_nil()) f(Key::from_interned(static_cast<const Str*>(e.key.p)), e.val);
  }
  // A snapshot of the keys, for walks during which entries may be added or removed.
  std::vector<Value> keys() const;

 private:
  friend struct TableJournal;
  // Before every change of contents: the first change of a call saves the contents in the call's
  // journal, and every change raises the write counter that plans watch.
  void touch() {
    if (__builtin_expect(unsaved(), 0)) save_for_journal();
    raise_version();
  }
  bool unsaved() const noexcept {
    const JournalClock& c = t_journal_clock;
    return stamp_ - c.start > c.cur - c.start;
  }
  void raise_version() noexcept {
    version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void save_for_journal();
  // Before overwriting one held value with another: the journal may keep that value alone, as the
  // layout does not change.
  void touch_slot(const Value& slot) {
    if (__builtin_expect(unsaved(), 0)) save_slot_for_journal(slot);
    raise_version();
  }
  void save_slot_for_journal(const Value& slot);
  // Saving for a clear: the contents move to the journal instead of being copied.
  void save_cleared_for_journal();
  struct HKey {
    const void* p;  // interned text, or nullptr for an integer key
    int64 i;
    bool operator==(const HKey& o) const noexcept { return p == o.p && i == o.i; }
  };
  struct Entry {
    HKey key;
    Value val;
    Value key_value() const { return key.p ? Value(Key::from_interned(static_cast<const Str*>(key.p))) : Value(key.i); }
  };
  static std::size_t hash_of(const HKey& k) noexcept {
    // An interned text is its address: hashing it reads nothing. Order never depends on the hash.
    std::size_t h = (reinterpret_cast<std::uintptr_t>(k.p) ^ std::size_t(k.i)) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
  }
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  const Value* hfind(const HKey& k) const noexcept {
    if (index_.empty()) {
      for (const auto& e : hash_)
        if (e.key == k) return e.val.is_nil() ? nullptr : &e.val;
      return nullptr;
    }
    std::size_t mask = index_.size() - 1;
    for (std::size_t i = hash_of(k) & mask;; i = (i + 1) & mask) {
      std::uint32_t slot = index_[i];
      if (slot == kEmpty) return nullptr;
      if (hash_[slot].key == k) return hash_[slot].val.is_nil() ? nullptr : &hash_[slot].val;
    }
  }
  // hfind for a text key: it compares the text's address alone (an integer key's is null). Most
  // lookups of the rules are of this kind, so this is the hot loop.
  const Value* kfind(const void* p) const noexcept {
    if (index_.empty()) {
      for (const Entry& e : hash_)
        if (e.key.p == p) return e.val.is_nil() ? nullptr : &e.val;
      return nullptr;
    }
    std::size_t mask = index_.size() - 1;
    for (std::size_t i = hash_of(HKey{p, 0}) & mask;; i = (i + 1) & mask) {
      std::uint32_t slot = index_[i];
      if (slot == kEmpty) return nullptr;
      if (hash_[slot].key.p == p) return hash_[slot].val.is_nil() ? nullptr : &hash_[slot].val;
    }
  }
  friend struct PlanSlot;
  void set_key(Key k, Value v);
  void lay_out(std::initializer_list<std::pair<Key, Value>> fields);
  void hset(const HKey& k, Value v);
  void migrate_tail();
  void rebuild_index();

  std::vector<Value> arr_;
  std::vector<Entry> hash_;           // insertion order; removed entries hold nil until compaction
  std::vector<std::uint32_t> index_;  // open addressing into hash_, built when the hash part grows
  std::size_t live_ = 0;
  std::uint64_t stamp_ = t_journal_clock.cur;  // a table made during a call is the call's own
  // Values saved one by one during the outermost call begun at slot_call_: past a few, the whole table.
  std::uint64_t slot_call_ = 0;
  std::uint32_t slot_saves_ = 0;
  // Atomic: configuration tables are read on several threads; written, they are the writer's alone.
  std::atomic<std::uint64_t> version_{0};
  mutable std::atomic<PlanBlock*> plan_{nullptr};  // the plan built from this table, and those it replaced
};

inline TableRef new_table() { return Table::make(); }

inline Value Value::get(Key k) const { return type_ == Type::Table ? t_->get(k) : Value(); }
inline Value Value::get(int64 i) const { return type_ == Type::Table ? t_->get(i) : Value(); }

// The count is atomic: configuration tables may be shared by battles on several threads.
inline void Value::retain_shared() const noexcept {
  switch (type_) {
    case Type::Text:
      if (!s_->interned()) s_->retain();  // interned texts live for the whole process
      break;
    case Type::Table:
      t_->retain();
      break;
    default:
      break;  // host objects are borrowed, never counted
  }
}

// GCC 12 warns of a write past a null table on paths where the value is known to be nil (a false alarm);
// with hidden visibility it inlines deeper and warns the same way of a read of a moved-from text.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
inline void Value::release_shared() noexcept {
  switch (type_) {
    case Type::Text:
      if (!s_->interned() && s_->release()) delete s_;
      break;
    case Type::Table:
      if (t_->release()) delete t_;
      break;
    default:
      break;
  }
  type_ = Type::Nil;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Inline: the hit builds values of keys, tables and members on every call.
inline Value::Value(Key k) noexcept : type_(k ? Type::Text : Type::Nil), s_(const_cast<Str*>(k.ptr())) { retain(); }
inline Value::Value(const TableRef& t) noexcept : Value(t.get()) {}
inline Value::Value(Table* t) noexcept : type_(t ? Type::Table : Type::Nil), t_(t) { retain(); }
inline Value::Value(Object* o) noexcept : type_(o ? Type::Object : Type::Nil), o_(o) { retain(); }

// Arguments and results of calls through the registry; up to six without a heap allocation.
class Values {
 public:
  static constexpr std::size_t kInline = 6;
  Values() = default;
  Values(std::initializer_list<Value> v) {
    for (const auto& x : v) push_back(x);
  }
  Values(Value v) { push_back(std::move(v)); }
  Values(const Values& o) {
    for (const auto& x : o) push_back(x);
  }
  Values(Values&& o) noexcept {
    for (auto& x : o.mut()) push_back(std::move(x));
  }
  Values& operator=(const Values& o) {
    if (this != &o) {
      clear();
      for (const auto& x : o) push_back(x);
    }
    return *this;
  }
  Values& operator=(Values&& o) noexcept {
    if (this != &o) {
      clear();
      for (auto& x : o.mut()) push_back(std::move(x));
    }
    return *this;
  }
  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  const Value* data() const noexcept { return n_ <= kInline ? in_ : heap_.data(); }
  const Value& operator[](std::size_t i) const noexcept { return data()[i]; }
  Value& operator[](std::size_t i) noexcept { return const_cast<Value*>(data())[i]; }
  Value at(std::size_t i) const { return i < n_ ? data()[i] : Value(); }
  void push_back(Value v) {
    if (n_ < kInline) {
      in_[n_++].swap(v);  // the slot is nil: nothing to release
      return;
    }
    if (n_ == kInline) {
      heap_.reserve(kInline * 2);
      for (auto& x : in_) heap_.push_back(std::move(x));
    }
    heap_.push_back(std::move(v));
    ++n_;
  }
  void clear() noexcept {
    for (std::size_t i = 0; i < kInline; ++i) in_[i] = Value();
    heap_.clear();
    n_ = 0;
  }
  const Value* begin() const noexcept { return data(); }
  const Value* end() const noexcept { return data() + n_; }

 private:
  struct Span {
    Value* b;
    Value* e;
    Value* begin() const { return b; }
    Value* end() const { return e; }
  };
  Span mut() noexcept {
    Value* d = const_cast<Value*>(data());
    return {d, d + n_};
  }
  Value in_[kInline];
  std::vector<Value> heap_;
  std::size_t n_ = 0;
};

// JSON for fixtures, scenarios and printing records. An object key that is a decimal integer
// reads as an integer key; a number without point or exponent reads as an integer.
Value from_json(std::string_view text);  // ConfigError with the position on malformed input
// "line L, column C" (both from 1) of a byte offset in a text, as JSON errors name their place.
std::string text_position(std::string_view text, std::size_t offset);
std::string to_json(const Value& v, bool pretty = false);
// The %o print of a value.
std::string print_value(const Value& v);

}  // namespace host

using host::operator""_k;
