#include "host/registry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "host/grace.h"
#include "host/journal.h"

namespace host {

namespace detail {
void bad_argument(const char* fn, std::size_t pos, const char* want, const Value& got) {
  throw ConfigError(std::string(fn) + ": argument " + std::to_string(pos) + " must be " + want + ", got " +
                    got.type_name());
}
void too_many_arguments(const char* fn, std::size_t takes, std::size_t given) {
  throw ConfigError(std::string(fn) + ": argument " + std::to_string(takes + 1) + " is one too many: it takes " +
                    std::to_string(takes) + ", got " + std::to_string(given));
}
}  // namespace detail

// One name's place in the registry, kept for the life of the process: every generation's index
// and every handle to the name point at it, and a publish changes the code it holds in place.
struct detail::RuleSlot {
  std::string name;
  std::atomic<Thunk> fn{nullptr};
  std::string owner;
};

namespace {

using Slot = detail::RuleSlot;

struct SvHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Rule names are short: read them eight bytes at a time, the last word overlapping the one before.
inline std::uint64_t word_at(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
// Every byte of a text shorter than 8, packed into one word.
inline std::uint64_t short_tail(const char* p, std::size_t n) noexcept {
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return (std::uint64_t(a) << 32) | b;
  }
  if (n == 0) return 0;
  return std::uint64_t(std::uint8_t(p[0])) | std::uint64_t(std::uint8_t(p[n / 2])) << 8 |
         std::uint64_t(std::uint8_t(p[n - 1])) << 16;
}
inline std::uint64_t name_hash(std::string_view s) noexcept {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  auto mix = [&](std::uint64_t w) {
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  if (n < 8) {
    mix(short_tail(p, n));
  } else {
    for (std::size_t i = 0; i + 8 < n; i += 8) mix(word_at(p + i));
    mix(word_at(p + n - 8));
  }
  return h ^ (h >> 29);
}
inline bool same_name(const std::string& a, std::string_view b) noexcept {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) return short_tail(a.data(), n) == short_tail(b.data(), n);  // covers every byte
  for (std::size_t i = 0; i + 8 < n; i += 8)
    if (word_at(a.data() + i) != word_at(b.data() + i)) return false;
  return word_at(a.data() + n - 8) == word_at(b.data() + n - 8);
}

// An immutable lookup snapshot; a new one is published on every change.
struct Index {
  std::unordered_map<std::string, Slot*, SvHash, std::equal_to<>> rules;
  std::unordered_map<int64, Slot*> scripts;
  std::unordered_map<std::string, int64, SvHash, std::equal_to<>> aliases;
  struct OwnedKey {
    SortKey key;
    std::string owner;
  };
  std::unordered_map<std::string, OwnedKey, SvHash, std::equal_to<>> key_forms;

  // The call path's view of `rules`: open addressing over the name hash.
  struct Probe {
    std::uint64_t hash = 0;
    Slot* slot = nullptr;
  };
  std::vector<Probe> probes;
  std::size_t mask = 0;

  void build_probes() {
    std::size_t cap = 16;
    while (cap < rules.size() * 2) cap <<= 1;
    probes.assign(cap, Probe{});
    mask = cap - 1;
    for (const auto& [name, slot] : rules) {
      std::uint64_t h = name_hash(name);
      std::size_t i = h & mask;
      while (probes[i].slot) i = (i + 1) & mask;
      probes[i] = Probe{h, slot};
    }
  }
  Slot* find_rule(std::string_view name) const noexcept {
    std::uint64_t h = name_hash(name);
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Probe& p = probes[i];
      if (!p.slot) return nullptr;
      if (p.hash == h && same_name(p.slot->name, name)) return p.slot;
    }
  }
};

}  // namespace

struct Registry::Impl {
  std::mutex write_mu;
  std::atomic<const Index*> index{fresh_index()};
  static Index* fresh_index() {
    auto* i = new Index();
    i->build_probes();
    return i;
  }
  std::vector<std::unique_ptr<Slot>> slots;  // never freed: a call may hold one
  std::map<std::string, std::shared_ptr<void>> live_modules;
  std::size_t retired_count = 0;
  std::map<std::string, std::vector<std::pair<std::string, int64>>> module_aliases;

  // Publishes the module's new generation and retires what it replaced.
  void swap_in(const std::string& module, const Registrar& r, std::shared_ptr<void> keep_alive);
};

Registry::Registry() : impl_(new Impl()) {}
Registry::~Registry() {
  // The global registry lives for the whole process.
}

Registry& Registry::global() {
  static Registry* r = new Registry();
  return *r;
}

namespace {

constinit thread_local const char* t_rule __attribute__((tls_model("initial-exec"))) = nullptr;

// One call: its own journal frame, undone when the call raises (whatever it raises: a host's own
// exception passes through unchanged), and the rule's name for the errors of the services it reaches.
Values run_call(Thunk fn, const char* name, const Value* args, std::size_t n) {
  const char* outer = t_rule;
  t_rule = name;
  struct Restore {
    const char* outer;
    ~Restore() { t_rule = outer; }
  } restore{outer};
  journal::Scope frame;
  Values out = fn(name, args, n);
  frame.commit();
  return out;
}

}  // namespace

const char* current_rule() { return t_rule; }

Values Registry::call(std::string_view name, const Value* args, std::size_t n) {
  grace::Pin pin;
  const Index* idx = impl_->index.load(grace::kReadOrder);
  Slot* slot = idx->find_rule(name);
  Thunk fn = slot ? slot->fn.load(grace::kReadOrder) : nullptr;
  if (!fn) throw ConfigError("no such rule: " + std::string(name));
  return run_call(fn, slot->name.c_str(), args, n);
}

RuleHandle Registry::handle(std::string_view name) const {
  grace::Pin pin;  // keeps the index it reads alive
  Slot* slot = impl_->index.load(grace::kReadOrder)->find_rule(name);
  if (!slot || !slot->fn.load(grace::kReadOrder)) throw ConfigError("no such rule: " + std::string(name));
  return RuleHandle(slot);
}

Values RuleHandle::call(const Value* args, std::size_t n) const {
  grace::Pin pin;
  Thunk fn = slot_->fn.load(grace::kReadOrder);
  if (!fn) throw ConfigError("no such rule: " + slot_->name);
  return run_call(fn, slot_->name.c_str(), args, n);
}

const std::string& RuleHandle::name() const { return slot_->name; }

Values Registry::call(std::string_view name, const Values& args) { return call(name, args.data(), args.size()); }

Values Registry::call_script(int64 number, const Values& args) {
  grace::Pin pin;
  const Index* idx = impl_->index.load(grace::kReadOrder);
  auto it = idx->scripts.find(number);
  Thunk fn = it == idx->scripts.end() ? nullptr : it->second->fn.load(grace::kReadOrder);
  if (!fn) throw ConfigError("no such script: " + std::to_string(number));
  return run_call(fn, it->second->name.c_str(), args.data(), args.size());
}

void Registry::with_sort_rule_impl(std::string_view name, void (*use)(void*, const SortRule&), void* f) {
  grace::Pin pin;  // holds the comparator's code for the whole sort
  const Index* idx = impl_->index.load(grace::kReadOrder);
  Slot* slot = idx->find_rule(name);
  SortRule r;
  r.fn = slot ? slot->fn.load(grace::kReadOrder) : nullptr;
  if (!r.fn) throw ConfigError("no such rule: " + std::string(name));
  r.name = slot->name.c_str();
  auto k = idx->key_forms.find(name);
  if (k != idx->key_forms.end()) r.key = k->second.key;
  use(f, r);
}

bool Registry::has(std::string_view name) const {
  grace::Pin pin;  // keeps the index it reads alive
  const Index* idx = impl_->index.load();
  auto it = idx->rules.find(name);
  return it != idx->rules.end() && it->second->fn.load() != nullptr;
}

bool Registry::has_script(int64 number) const {
  grace::Pin pin;  // keeps the index it reads alive
  const Index* idx = impl_->index.load();
  auto it = idx->scripts.find(number);
  return it != idx->scripts.end() && it->second->fn.load() != nullptr;
}

Value Registry::resolve_alias(std::string_view alias) const {
  grace::Pin pin;  // keeps the index it reads alive
  const Index* idx = impl_->index.load();
  auto it = idx->aliases.find(alias);
  return it == idx->aliases.end() ? Value() : Value(it->second);
}

std::vector<std::string> Registry::rule_names() const {
  grace::Pin pin;  // keeps the index it reads alive
  std::vector<std::string> out;
  for (const auto& [k, s] : impl_->index.load()->rules)
    if (s->fn.load()) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int64> Registry::script_numbers() const {
  grace::Pin pin;  // keeps the index it reads alive
  std::vector<int64> out;
  for (const auto& [k, s] : impl_->index.load()->scripts)
    if (s->fn.load()) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

void Registry::publish(const std::string& module, const Registrar& r, std::shared_ptr<void> keep_alive) {
  impl_->swap_in(module, r, std::move(keep_alive));
  // Outside the writer's lock: waiting for the calls in the old code holds up no other publish.
  grace::reclaim_soon();
}

void Registry::Impl::swap_in(const std::string& module, const Registrar& r, std::shared_ptr<void> keep_alive) {
  std::lock_guard lock(write_mu);
  const Index* old = index.load();
  auto* next = new Index(*old);
  auto slot_for = [&](const std::string& name) -> Slot* {
    slots.push_back(std::make_unique<Slot>());
    slots.back()->name = name;
    return slots.back().get();
  };
  // What this module owned before and does not register again goes away.
  std::unordered_map<std::string, bool> names;
  std::unordered_map<int64, bool> numbers;
  for (const auto& [name, fn] : r.rules_) names[name] = true;
  for (const auto& [num, fn] : r.scripts_) numbers[num] = true;
  for (auto& [name, s] : next->rules)
    if (s->owner == module && !names.count(name)) s->fn.store(nullptr, std::memory_order_seq_cst);
  for (auto& [num, s] : next->scripts)
    if (s->owner == module && !numbers.count(num)) s->fn.store(nullptr, std::memory_order_seq_cst);
  for (const auto& [name, fn] : r.rules_) {
    auto it = next->rules.find(name);
    Slot* s = it != next->rules.end() ? it->second : (next->rules[name] = slot_for(name));
    s->owner = module;
    s->fn.store(fn, std::memory_order_seq_cst);
  }
  for (const auto& [num, fn] : r.scripts_) {
    auto it = next->scripts.find(num);
    Slot* s = it != next->scripts.end() ? it->second : (next->scripts[num] = slot_for("script_" + std::to_string(num)));
    s->owner = module;
    s->fn.store(fn, std::memory_order_seq_cst);
  }
  for (auto it = next->key_forms.begin(); it != next->key_forms.end();)
    it = it->second.owner == module ? next->key_forms.erase(it) : std::next(it);
  for (const auto& [name, key] : r.key_forms_) next->key_forms[name] = Index::OwnedKey{key, module};
  for (const auto& [alias, num] : module_aliases[module]) next->aliases.erase(alias);
  module_aliases[module] = r.aliases_;
  for (const auto& [alias, num] : r.aliases_) next->aliases[alias] = num;

  next->build_probes();
  index.store(next, std::memory_order_seq_cst);
  // What a call that started before this store may still run or read: the index it looked the name
  // up in and, on a reload, the module's code. Slots are never retired (handles keep them).
  std::vector<std::shared_ptr<const void>> replaced{std::shared_ptr<const Index>(old)};
  auto prev = live_modules.find(module);
  if (prev != live_modules.end()) {
    if (prev->second) replaced.push_back(prev->second);
    ++retired_count;
  }
  live_modules[module] = std::move(keep_alive);
  grace::retire(std::move(replaced));
}

void Registry::install(const std::string& module, ModuleEntry entry) {
  Registrar r;
  entry(r);
  publish(module, r);
}

void Registry::collect() { grace::reclaim(); }

std::size_t Registry::generations_retired() const {
  std::lock_guard lock(impl_->write_mu);
  return impl_->retired_count;
}

// ---------------------------------------------------------------- Loader

namespace {

std::string module_name(const std::filesystem::path& p) {
  std::string n = p.stem().string();
  if (n.rfind("lib", 0) == 0) n = n.substr(3);
  return n;
}

// The copies that loaded modules run from. Each stays on disk while its code is mapped, so that a
// debugger finds the file and its symbols, and is removed when the code is unmapped, or at exit.
struct ModuleCopies {
  std::mutex mu;
  std::set<std::string> paths;
};
ModuleCopies& module_copies() {
  static ModuleCopies* c = new ModuleCopies();  // outlives every handle
  return *c;
}
struct RemoveCopiesAtExit {
  ~RemoveCopiesAtExit() {
    auto& c = module_copies();
    std::lock_guard lock(c.mu);
    for (const auto& p : c.paths) ::unlink(p.c_str());
    c.paths.clear();
  }
} remove_copies_at_exit;

struct DlHandle {
  void* h = nullptr;
  std::string copy;
  ~DlHandle() {
    if (h) dlclose(h);
    auto& c = module_copies();
    std::lock_guard lock(c.mu);
    if (c.paths.erase(copy)) ::unlink(copy.c_str());
  }
};

}  // namespace

std::string Loader::load(const std::string& path) {
  namespace fs = std::filesystem;
  static std::atomic<long> counter{0};
  fs::path src(path);
  if (!fs::exists(src)) throw ConfigError("no such module file: " + path);
  std::string name = module_name(src);
  // dlopen of a path it has open already answers the old handle, and a module file rebuilt or copied
  // over in place would change code that is running: each version runs from its own copy.
  fs::path copy = fs::temp_directory_path() / ("rules-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(counter.fetch_add(1)) + "-" + src.filename().string());
  auto handle = std::make_shared<DlHandle>();
  handle->copy = copy.string();
  {
    auto& c = module_copies();
    std::lock_guard lock(c.mu);
    c.paths.insert(handle->copy);
  }
  std::error_code ec;
  fs::copy_file(src, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) throw ConfigError("cannot copy module " + path + ": " + ec.message());
  handle->h = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle->h) throw ConfigError(std::string("cannot load module ") + path + ": " + dlerror());
  auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle->h, "register_module"));
  if (!entry) throw ConfigError("module " + path + " has no register_module entry");
  Registrar r;
  entry(r);
  Registry::global().publish(name, r, handle);
  return name;
}

std::vector<std::string> Loader::load_folder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == ".so") files.push_back(e.path());
  if (ec) throw ConfigError("cannot read module folder " + dir + ": " + ec.message());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(load(f.string()));
  return out;
}

}  // namespace host
