// Rules by name, scripts by number, and the modules that register them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/objects.h"
#include "host/value.h"

namespace host {

using Thunk = Values (*)(const char* name, const Value* args, std::size_t n);

// The key form of a comparator whose order is a tuple of fields: writes an entry's key as `width`
// words that compare in order as signed integers, so that a before b exactly when a's key is smaller.
// It answers false for an entry it cannot key as the comparator would order it (the sort then calls
// the comparator, which also raises the comparator's own errors).
using KeyForm = bool (*)(const Value& entry, int64* words);
struct SortKey {
  KeyForm fn = nullptr;
  std::size_t width = 0;
};
// A comparator rule resolved once for a whole sort.
struct SortRule {
  const char* name = nullptr;
  Thunk fn = nullptr;
  SortKey key;  // fn null: none registered
};

// A parameter of a rule that answers for a missing game object itself: nil arrives as null.
template <class T>
class OrNil {
 public:
  OrNil(T* p) noexcept : p_(p) {}
  operator T*() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T* get() const noexcept { return p_; }

 private:
  T* p_;
};

namespace detail {

[[noreturn]] void bad_argument(const char* fn, std::size_t pos, const char* want, const Value& got);
[[noreturn]] void too_many_arguments(const char* fn, std::size_t takes, std::size_t given);

template <class T>
struct Arg;

template <>
struct Arg<Value> {
  static Value get(const Value& v, const char*, std::size_t) { return v; }
};
template <>
struct Arg<const Value&> : Arg<Value> {};
template <>
struct Arg<TableRef> {
  static TableRef get(const Value& v, const char* fn, std::size_t pos) {
    if (Table* t = v.table_ptr()) return TableRef(t);
    bad_argument(fn, pos, "a table", v);
  }
};
template <>
struct Arg<const TableRef&> : Arg<TableRef> {};
template <>
struct Arg<int64> {
  static int64 get(const Value& v, const char* fn, std::size_t pos) {
    if (v.is_int()) return v.raw_int();
    if (v.is_real() && v.is_whole_range()) return v.integer();
    bad_argument(fn, pos, v.is_real() ? "a number in range" : "a number", v);
  }
};
template <>
struct Arg<double> {
  static double get(const Value& v, const char* fn, std::size_t pos) {
    if (v.is_number()) return v.num_or(0);
    bad_argument(fn, pos, "a number", v);
  }
};
template <>
struct Arg<bool> {
  static bool get(const Value& v, const char*, std::size_t) { return v.truthy(); }
};
template <>
struct Arg<std::string> {
  static std::string get(const Value& v, const char* fn, std::size_t pos) {
    if (v.is_text()) return v.text();
    bad_argument(fn, pos, "a text", v);
  }
};
template <>
struct Arg<const std::string&> : Arg<std::string> {};
// Game objects: the object, else a bad argument, nil included.
template <class T>
struct Arg<T*> {
  static_assert(std::is_base_of_v<Object, T>);
  static T* get(const Value& v, const char* fn, std::size_t pos) {
    if (T* p = v.as<T>()) return p;
    bad_argument(fn, pos, "a game object of the right kind", v);
  }
};
// A rule that answers for a missing object takes OrNil<T>: nil passes as null.
template <class T>
struct Arg<OrNil<T>> {
  static OrNil<T> get(const Value& v, const char* fn, std::size_t pos) {
    if (v.is_nil()) return OrNil<T>(nullptr);
    return OrNil<T>(Arg<T*>::get(v, fn, pos));
  }
};

template <class R>
Values wrap(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (std::is_same_v<D, Values>)
    return std::forward<R>(r);
  else if constexpr (std::is_same_v<D, std::pair<Value, Value>>)
    return Values{r.first, r.second};
  else
    return Values(Value(std::forward<R>(r)));
}

template <class Sig>
struct Invoke;

template <class R, class... A>
struct Invoke<R (*)(A...)> {
  template <auto F, std::size_t... I>
  static Values run(const char* name, const Value* args, std::size_t n, std::index_sequence<I...>) {
    static const Value nil;
    if (n > sizeof...(A)) too_many_arguments(name, sizeof...(A), n);
    if constexpr (std::is_void_v<R>) {
      F(Arg<A>::get(I < n ? args[I] : nil, name, I + 1)...);
      return Values();
    } else {
      return wrap(F(Arg<A>::get(I < n ? args[I] : nil, name, I + 1)...));
    }
  }
  template <auto F>
  static Values thunk(const char* name, const Value* args, std::size_t n) {
    return run<F>(name, args, n, std::index_sequence_for<A...>{});
  }
  // For functions that answer the same whatever the caller passes: extra arguments are dropped.
  template <auto F>
  static Values thunk_any(const char* name, const Value* args, std::size_t n) {
    return run<F>(name, args, n < sizeof...(A) ? n : sizeof...(A), std::index_sequence_for<A...>{});
  }
};

}  // namespace detail

// Collects what one module registers; the registry publishes it as one generation.
class Registrar {
 public:
  template <auto F>
  void rule(std::string_view name) {
    rules_.emplace_back(std::string(name), &detail::Invoke<decltype(F)>::template thunk<F>);
  }
  template <auto F>
  void script(int64 number) {
    scripts_.emplace_back(number, &detail::Invoke<decltype(F)>::template thunk<F>);
  }
  // A script that gives the same whatever the caller passes: arguments beyond its parameters are dropped.
  template <auto F>
  void script_any_args(int64 number) {
    scripts_.emplace_back(number, &detail::Invoke<decltype(F)>::template thunk_any<F>);
  }
  void raw_rule(std::string_view name, Thunk t) { rules_.emplace_back(std::string(name), t); }
  void key_form(std::string_view rule, KeyForm fn, std::size_t width) {
    key_forms_.emplace_back(std::string(rule), SortKey{fn, width});
  }
  void alias(std::string_view name, int64 number) { aliases_.emplace_back(std::string(name), number); }

  std::vector<std::pair<std::string, Thunk>> rules_;
  std::vector<std::pair<int64, Thunk>> scripts_;
  std::vector<std::pair<std::string, int64>> aliases_;
  std::vector<std::pair<std::string, SortKey>> key_forms_;
};

#define REGISTER_RULE(r, fn) (r).rule<&fn>(#fn)
#define REGISTER_KEY_FORM(r, fn, key, width) (r).key_form(#fn, key, width)
#define REGISTER_SCRIPT(r, n) (r).script<&SCRIPT::script_##n>(n)
#define REGISTER_SCRIPT_ANY_ARGS(r, n) (r).script_any_args<&SCRIPT::script_##n>(n)

// A module's one entry point.
using ModuleEntry = void (*)(Registrar&);
#define RULES_MODULE_ENTRY extern "C" __attribute__((visibility("default"))) void register_module(host::Registrar& r)

namespace detail {
struct RuleSlot;
}

// A rule resolved once by name. A call through it skips the lookup and runs the rule's current
// code: after a reload, the new module's. Valid for the life of the process; a call after the rule
// was withdrawn is a ConfigError ("no such rule").
class RuleHandle {
 public:
  Values operator()(const Values& args = {}) const { return call(args.data(), args.size()); }
  Values call(const Value* args, std::size_t n) const;
  const std::string& name() const;

 private:
  friend class Registry;
  explicit RuleHandle(const detail::RuleSlot* slot) : slot_(slot) {}
  const detail::RuleSlot* slot_;
};

class Registry {
 public:
  static Registry& global();

  // Publishes a module's registrations as its new generation; names and scripts that its earlier
  // generation registered and this one does not are removed.
  void publish(const std::string& module, const Registrar& r, std::shared_ptr<void> keep_alive = nullptr);
  void install(const std::string& module, ModuleEntry entry);  // a module linked into the process

  // Calls. An unknown name or number is a ConfigError ("no such rule" / "no such script").
  Values call(std::string_view name, const Values& args = {});
  Values call(std::string_view name, const Value* args, std::size_t n);
  Values call_script(int64 number, const Values& args = {});
  // Resolves a rule name once, for a host that calls it often; an unknown name is a ConfigError.
  RuleHandle handle(std::string_view name) const;
  bool has(std::string_view name) const;
  bool has_script(int64 number) const;
  // Runs use with the comparator rule resolved once (a ConfigError when there is none); the rule's
  // generation stays mapped until use returns, as for a call in progress.
  template <class F>
  void with_sort_rule(std::string_view name, F&& use) {
    with_sort_rule_impl(
        name, [](void* f, const SortRule& r) { (*static_cast<F*>(f))(r); }, &use);
  }
  // The script number an alias names, or nil when it names none.
  Value resolve_alias(std::string_view alias) const;

  std::vector<std::string> rule_names() const;
  std::vector<int64> script_numbers() const;
  // Frees every retired generation that no call in progress can still run. A publish does this
  // itself, and waits briefly for the calls in the code it replaced; this is for a host that wants
  // memory back at a moment of its choosing.
  void collect();
  std::size_t generations_retired() const;

  struct Impl;
  Registry();
  ~Registry();

 private:
  void with_sort_rule_impl(std::string_view name, void (*use)(void*, const SortRule&), void* f);
  Impl* impl_;
};

// The name of the rule or script ("script_103") whose call is in progress on this thread, or null.
const char* current_rule();

// Calls from rule code into another module, looked up at the moment of the call.
inline Values call(std::string_view name, const Values& args = {}) { return Registry::global().call(name, args); }
inline Value call1(std::string_view name, const Values& args = {}) { return call(name, args).at(0); }

// Loads rule modules (shared libraries) and reloads a rebuilt one between calls.
class Loader {
 public:
  // Loads every module (*.so) of the folder; answers the module names loaded.
  std::vector<std::string> load_folder(const std::string& dir);
  // Loads or reloads one module file; the module name is the file name without lib and .so.
  std::string load(const std::string& path);
};

}  // namespace host

namespace host {

// Each family file of a module adds its registrations to the module's list, so families can be
// added without touching a central file. Tag is the module's own type.
template <class Tag>
struct Families {
  static std::vector<void (*)(Registrar&)>& list() {
    static std::vector<void (*)(Registrar&)> v;
    return v;
  }
  static void register_all(Registrar& r) {
    for (auto f : list()) f(r);
  }
};
template <class Tag>
struct AddFamily {
  explicit AddFamily(void (*f)(Registrar&)) { Families<Tag>::list().push_back(f); }
};

}  // namespace host
