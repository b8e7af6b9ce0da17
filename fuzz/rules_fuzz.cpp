// Seeded, reproducible fuzzing of every registered rule and script on the reference host.
//
// Each call i of a run draws its world and its arguments from (seed, i) alone, so one call is
// replayed with --seed S --only NAME --at I. Targets are what the modules register, taken in turn.
// The arguments: nil, booleans, integers at the limits, NaN and infinities, texts with format
// characters and NUL, tables nested, cyclic and sparse, keyed by the names the rules read (taken from
// the rule sources), the reference host's members and battle with random fields; beside them the
// project's scenario cases, each run with one field changed. Sometimes one host service is missing.
//
// Reported: crashes and sanitizer reports (the process dies naming the call), hangs (a watchdog per
// call), exceptions other than a ConfigError, and ConfigErrors after which the arguments, the members or the battle
// differ from before the call.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "alias_script/module.h"
#include "formula/module.h"
#include "formula_soldier/module.h"
#include "host/helpers.h"
#include "host/reference/reference_host.h"
#include "host/reference/scenario.h"
#include "host/registry.h"
#include "script/module.h"

// Weak, so the program links without a sanitizer runtime; the address is then null, which main
// tests before calling it.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

namespace {

using namespace host;
using host::reference::ReferenceHost;
using host::reference::RefMember;

// ------------------------------------------------------------ draws

struct Rng {
  // The whole state is this one number. It moves by a fixed step and next() returns a mixed copy
  // of it (SplitMix64), so every seed works, zero included.
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // An empty range answers 0 and draws nothing, which avoids a remainder by zero. The answer is no
  // valid index then, so callers that index must make sure the container is not empty.
  std::size_t below(std::size_t n) { return n ? std::size_t(next() % n) : 0; }
  // chance(30) is true for draws 0 to 29. It uses up one draw whatever the percentage, even at 0
  // or 100.
  bool chance(int percent) { return int(below(100)) < percent; }
  // Both ends are included: in(-2, 12) picks among 15 values. lo must not exceed hi, and the span
  // must fit in an int64.
  int64 in(int64 lo, int64 hi) { return lo + int64(next() % std::uint64_t(hi - lo + 1)); }
};

// ------------------------------------------------------------ what is reported

struct Current {
  // A fixed buffer, so that the signal handler and the watchdog can print it without following
  // pointers into a heap that may be damaged.
  char text[512] = "";
  // Zero means no call is being timed. Atomic because the main thread writes it while the watchdog
  // thread reads it.
  std::atomic<std::int64_t> started_ms{0};
};
Current g_current;
std::string g_repro_prefix;
bool g_show_args = false;  // a replay of one call shows its arguments

// The steady clock is not moved by changes to the system time, which could otherwise look like a
// hang or hide one.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// snprintf returns the length the full text would have had, so the count is capped at the 799
// characters that fit. It writes straight to descriptor 2, because stdio's buffers and locks may
// be unusable at this point.
void say_current(const char* what) {
  char buf[800];
  int n = std::snprintf(buf, sizeof buf, "\nrules_fuzz: %s during %s\n", what, g_current.text);
  if (n > 0) (void)!::write(2, buf, std::size_t(std::min(n, int(sizeof buf) - 1)));
}
void on_death() { say_current("CRASH or sanitizer report"); }
}  // namespace

// Called by the sanitizers as they finish a report (UBSan's too, which runs no death callback).
extern "C" void __sanitizer_report_error_summary(const char* summary) {
  (void)!::write(2, summary, std::strlen(summary));
  say_current("sanitizer report");
}

namespace {
// After naming the call, the default action is restored and the signal raised again, so the
// process still dies of the original signal and its parent sees that in the exit status.
void on_signal(int sig) {
  say_current(sig == SIGSEGV ? "CRASH (SIGSEGV)" : sig == SIGABRT ? "CRASH (SIGABRT)" : "CRASH (signal)");
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Polls every 100 ms, so a hang is noticed up to about that much after the limit: with 10000 ms, a
// call started at 5000 is reported at the first poll past 15000.
void watchdog(std::int64_t limit_ms) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Read once, so that the test for zero and the subtraction use the same value even if the call
    // finishes in between.
    std::int64_t s = g_current.started_ms.load();
    if (s && now_ms() - s > limit_ms) {
      say_current("HANG (watchdog)");
      // Leaves without running destructors or exit handlers, since the main thread is still stuck
      // inside the call.
      std::_Exit(3);
    }
  }
}

// ------------------------------------------------------------ the vocabulary

std::vector<std::string> g_keys;  // names the rules read ("hp"_k)
std::vector<int64> g_scripts;     // registered script numbers
std::vector<std::string> g_docs;  // scenario files, as text

void read_vocabulary(const std::string& source_dir) {
  namespace fs = std::filesystem;
  // A set drops duplicates and sorts, so the order of g_keys does not depend on the order in which
  // the file system lists the sources. Draws pick keys by index, so that order is part of what
  // makes a replay match.
  std::set<std::string> keys;
  // Matches the quoted name in front of the _k suffix and captures it without the quotes.
  std::regex lit("\"([A-Za-z_][A-Za-z0-9_]*)\"_k");
  for (const char* dir : {"game", "host"}) {
    std::error_code ec;
    // The error_code forms are used throughout: a missing directory just gives no files instead of
    // an exception.
    for (auto it = fs::recursive_directory_iterator(fs::path(source_dir) / dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      auto ext = it->path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(it->path());
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      for (std::sregex_iterator m(text.begin(), text.end(), lit), end; m != end; ++m) keys.insert((*m)[1]);
    }
  }
  g_keys.assign(keys.begin(), keys.end());
  // g_keys must not stay empty: odd_text, random_table and random_member index it with
  // below(size), which answers 0 for an empty list.
  if (g_keys.empty()) g_keys = {"hp", "max_hp", "id", "round", "n", "percent", "value"};
  for (const char* dir : {"tests/scenarios", "examples"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(source_dir) / dir, ec)) {
      if (e.path().extension() != ".json") continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      g_docs.push_back(ss.str());
    }
  }
}

// ------------------------------------------------------------ random values

struct World {
  ReferenceHost host;
  // Borrowed from the host in the same World and valid only as long as it lives. The list stays
  // empty in a World that build_world has not filled.
  std::vector<RefMember*> members;
};

int64 limit_int(Rng& r) {
  // The powers of two lie just past the 32-bit ranges or at their edge, and 2^53 + 1 is the first
  // positive integer a double cannot hold exactly, so a detour through a narrower type or a double
  // shows up.
  static const int64 v[] = {0, 1, -1, 2, 100, -100, std::numeric_limits<int64>::max(),
                            std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max() - 1,
                            std::numeric_limits<int64>::min() + 1, int64(1) << 31, -(int64(1) << 31), (int64(1) << 32),
                            (int64(1) << 53) + 1, 1000000000000000ll,
                            // Just past the bound on counts; at the bound itself a call may take
                            // seconds on this host, which the watchdog would call a hang.
                            10000001, 100000};
  return v[r.below(sizeof v / sizeof v[0])];
}
double odd_real(Rng& r) {
  // 3.4e18 still fits an int64 while 9.3e18 is just above its maximum. 0.29 times 100 comes out
  // slightly below 29 in binary, so truncating it gives 28.
  static const double v[] = {std::nan(""), INFINITY, -INFINITY, 0.5,    -0.0,  1e300, -1e300,
                             3.4e18,       9.3e18,   0.29,      1e-300, 99.99, -0.5};
  return v[r.below(sizeof v / sizeof v[0])];
}
std::string odd_text(Rng& r) {
  switch (r.below(7)) {
    case 0:
      return "";
    case 1:
      return "%s%d%o%";
    case 2:
      // The explicit length keeps the NUL and the letter after it; built from the literal alone,
      // the text would end after the first letter.
      return std::string("a\0b", 3);
    case 3:
      return "配置有误1";
    case 4:
      return g_keys[r.below(g_keys.size())];
    case 5:
      return std::string(300, '%');
    default:
      return std::to_string(r.in(-5, 300));
  }
}
// The same range from which build_world configures statuses and random_member draws its buffs, so
// an id drawn here sometimes meets one that exists.
Value status_id(Rng& r) { return Value(r.in(100, 260)); }

Value random_value(Rng& r, World& w, int depth, std::vector<TableRef>& made);

TableRef random_table(Rng& r, World& w, int depth, std::vector<TableRef>& made) {
  auto t = Table::make();
  // Recorded before it is filled, so that the cycle step can pick this table or one of its
  // ancestors, and so that the caller can later clear every table made.
  made.push_back(t);
  // Two of the four draws reach the default, so half of the tables are records.
  switch (r.below(4)) {
    case 0: {  // a list
      std::size_t n = r.below(6);
      for (std::size_t i = 0; i < n; ++i) t->push(random_value(r, w, depth + 1, made));
      break;
    }
    case 1: {  // sparse integer keys
      std::size_t n = r.below(5);
      // Keys from -2 to 12 leave holes and include zero and negative indexes. A repeated key
      // overwrites the earlier one, so fewer than n entries may result.
      for (std::size_t i = 0; i < n; ++i) t->set(r.in(-2, 12), random_value(r, w, depth + 1, made));
      break;
    }
    default: {  // a record of the rules' own names
      std::size_t n = r.below(8);
      for (std::size_t i = 0; i < n; ++i)
        t->set(Key(g_keys[r.below(g_keys.size())]),
               r.chance(45) ? Value(r.in(-1, 150)) : random_value(r, w, depth + 1, made));
    }
  }
  // Now and then a cycle back to a table made before.
  if (r.chance(4) && !made.empty()) t->set(Key(g_keys[r.below(g_keys.size())]), Value(made[r.below(made.size())]));
  return t;
}

Value random_value(Rng& r, World& w, int depth, std::vector<TableRef>& made) {
  // Past depth 3 the draw stops at 9, which leaves out the cases that make tables, and this is
  // what ends the recursion. Starting from a table at depth 0, nesting goes four tables deep
  // (depths 0 to 3) before only simple values remain.
  std::size_t k = r.below(depth > 3 ? 10 : 14);
  switch (k) {
    case 0:
      return Value();
    case 1:
      return Value(r.chance(50));
    case 2:
      return Value(limit_int(r));
    case 3:
    case 4:
      return Value(r.in(-3, 120));
    case 5:
      return Value(odd_real(r));
    case 6:
      return Value(double(r.in(0, 1000)) / 10.0);
    case 7:
      return Value(odd_text(r));
    case 8:
      return status_id(r);
    case 9:
      if (!w.members.empty()) return Value(static_cast<Object*>(w.members[r.below(w.members.size())]));
      return Value();
    case 10:
      // Three times in ten this is the battle; otherwise it falls through and makes a table.
      if (r.chance(30)) return Value(static_cast<Object*>(&w.host.battle()));
      [[fallthrough]];
    default:
      return Value(random_table(r, w, depth, made));
  }
}

// Gives a member mostly plausible values with a share of extreme ones. hp and max_hp are drawn
// separately, so hp may well exceed max_hp.
void random_member(Rng& r, World& w, RefMember& m, std::vector<TableRef>& made) {
  // Adds n random fields. The name may be one that was set just before, so even hp or rid can end
  // up holding a value of the wrong type.
  auto field = [&](const TableRef& t, int n) {
    for (int i = 0; i < n; ++i) t->set(Key(g_keys[r.below(g_keys.size())]), random_value(r, w, 2, made));
  };
  int64 max_hp = r.chance(90) ? r.in(1, 5000) : limit_int(r);
  m.stored->set("max_hp"_k, max_hp);
  m.stored->set("hp"_k, r.chance(90) ? r.in(0, 5000) : limit_int(r));
  m.stored->set("at"_k, r.chance(85) ? Value(r.in(1, 2)) : random_value(r, w, 3, made));
  m.stored->set("aggro"_k, r.chance(85) ? Value(r.in(0, 500)) : Value(limit_int(r)));
  m.stored->set("class_id"_k, r.in(1, 4));
  m.stored->set("rid"_k, Value(m.name));
  field(m.stored, int(r.below(6)));
  field(m.attrib, int(r.below(10)));
  field(m.temp, int(r.below(10)));
  for (std::size_t i = 0, n = r.below(4); i < n; ++i) {
    int64 id = r.in(100, 260);
    auto inst = Table::record(
        {{"id"_k, id}, {"n"_k, r.chance(90) ? Value(r.in(1, 5)) : Value(limit_int(r))}, {"round"_k, r.in(0, 4)}});
    m.buffs->set(id, Value(inst));
  }
  m.round = r.chance(80) ? Value(r.in(0, 6)) : random_value(r, w, 3, made);
  m.level_modify = r.chance(80) ? Value(1) : random_value(r, w, 3, made);
  m.len = r.in(0, 100);
  if (r.chance(30)) m.skill_use_list = Value(random_table(r, w, 2, made));
  m.is_dead = r.chance(10);
  m.is_fighter = r.chance(90);
}

// Every draw comes from r in sequence. Adding, removing or reordering one shifts all the later
// ones, so the world and arguments behind an earlier --at replay would no longer come back.
void build_world(Rng& r, World& w, std::vector<TableRef>& made) {
  w.host.recording = false;
  // The host's own generator is seeded from r as well, so that the rolls made inside a rule repeat
  // on a replay.
  w.host.random().seed(r.next());
  w.host.battle();
  // Two to four members; the upper end must not pass the length of the names array below.
  std::size_t n = 2 + r.below(3);
  static const char* const names[] = {"m1", "m2", "m3", "m4"};
  for (std::size_t i = 0; i < n; ++i) w.members.push_back(&w.host.add_member(names[i]));
  // Pairs the first with the second and the third with the fourth. With three members the last one
  // is not paired.
  for (std::size_t i = 0; i + 1 < n; i += 2) w.host.face(*w.members[i], *w.members[i + 1]);
  // Filled only after all have been added, so that a value in one member can refer to any other.
  for (auto* m : w.members) random_member(r, w, *m, made);
  for (int64 c = 1; c <= 4; ++c)
    if (r.chance(80)) w.host.set_class(Value(c), Value(random_table(r, w, 1, made)));
  for (std::size_t i = 0, k = r.below(6); i < k; ++i) {
    auto cfg = random_table(r, w, 1, made);
    // Uses numbers that are really registered, so a configured status can lead into an existing
    // script instead of only into a failed lookup.
    if (r.chance(30) && !g_scripts.empty()) cfg->set("round_script"_k, g_scripts[r.below(g_scripts.size())]);
    if (r.chance(20) && !g_scripts.empty()) cfg->set("cancel_script"_k, g_scripts[r.below(g_scripts.size())]);
    try {
      w.host.set_status_info(r.in(100, 260), Value(cfg));
    } catch (const ConfigError&) {
      // The reference host refuses some configurations outright; the status stays unconfigured.
    }
  }
  auto& b = w.host.battle();
  b.round = r.in(0, 10);
  b.base_len = r.chance(90) ? Value(r.in(1, 100)) : Value(limit_int(r));
  if (r.chance(30)) b.dead_list = Value(random_table(r, w, 2, made));
}

// ------------------------------------------------------------ state, for the promise of no change

struct Printer {
  // Table address to its order of first appearance. A table met again is written as # and that
  // number, which ends cycles: a table holding itself under the key a prints as {s1:a=#0,}.
  std::unordered_map<const void*, int> seen;
  std::string out;
  void value(const Value& v) {
    char buf[64];
    switch (v.type()) {
      case Type::Nil:
        out += 'n';
        break;
      case Type::Bool:
        out += v.boolean() ? 'T' : 'F';
        break;
      case Type::Int:
        // The leading letter keeps types apart: the integer 1 prints as i1 and the text 1 as s1:1.
        out += 'i' + std::to_string(v.raw_int());
        break;
      case Type::Real:
        // Hexadecimal floating point is exact, so a change in the last bit still shows. NaN prints
        // as text and so matches itself, which a comparison with == would not.
        std::snprintf(buf, sizeof buf, "r%a", v.raw_real());
        out += buf;
        break;
      case Type::Text:
        // The length in front keeps a text that contains separators from looking like several
        // values.
        out += 's' + std::to_string(v.text().size()) + ':' + v.text();
        break;
      case Type::Object:
        // Only the name is written; the contents of members and battle are added by state_of.
        out += "o:" + v.object_ptr()->object_name();
        break;
      case Type::Table:
        table(*v.table_ptr());
        break;
    }
  }
  void table(const Table& t) {
    auto [it, fresh] = seen.emplace(&t, int(seen.size()));
    if (!fresh) {
      out += '#' + std::to_string(it->second);
      return;
    }
    out += '{';
    t.each([&](const Value& k, const Value& v) {
      value(k);
      out += '=';
      value(v);
      out += ',';
    });
    out += '}';
  }
};

// Turns the watched state into one string that one_call compares before and after. Only what is
// listed here counts as state, so a new field of a member or the battle has to be added to be
// noticed. One Printer serves the whole string, so tables shared between arguments and members are
// recorded as shared.
std::string state_of(World& w, const Values& args) {
  Printer p;
  for (const auto& a : args) {
    p.value(a);
    p.out += ';';
  }
  for (auto* m : w.members) {
    p.out += m->name + ':';
    for (const TableRef& t : {m->stored, m->attrib, m->temp, m->buffs, m->effect_attrib}) p.table(*t);
    for (const Value* v : {&m->round, &m->level_modify, &m->len, &m->skill_use_list, &m->skill_index}) p.value(*v);
    p.out += m->is_dead ? 'D' : 'A';
    p.out += m->is_fighter ? 'F' : 'f';
  }
  auto& b = w.host.battle();
  p.table(*b.temp);
  for (const Value* v : {&b.round, &b.base_len, &b.dead_list, &b.action_rid, &b.action_list, &b.extra_actions})
    p.value(*v);
  return p.out;
}

// ------------------------------------------------------------ one call

// What a parameter takes, as learned from the argument adapter's errors at start-up.
enum class Kind : std::uint8_t { any, table, number, text, object };

struct Target {
  std::string name;  // rule name, or "script_N"
  // Chooses between call_script with number and call with name. For a script the name serves only
  // for reports and --only.
  bool script = false;
  int64 number = 0;
  std::vector<Kind> params;  // learned; empty when nothing is known
};

struct Tally {
  std::uint64_t calls = 0, ok = 0, config_errors = 0, escapes = 0, changed = 0, scenario_runs = 0;
  std::map<std::string, std::vector<std::string>> findings;  // target -> first findings
  // Keeps the first three findings of a target so that one failing rule does not flood the report;
  // the counters go on counting.
  void find(const std::string& target, const std::string& what) {
    auto& v = findings[target];
    if (v.size() < 3) v.push_back(what);
  }
};

Values call_target(const Target& t, const Values& args) {
  Registry& reg = Registry::global();
  return t.script ? reg.call_script(t.number, args) : reg.call(t.name, args);
}

// The parameters of a target, from the adapter's errors: "NAME: argument K must be a table" and
// "argument K is one too many: it takes N". Deterministic: it depends on the registrations alone.
void learn_signature(Target& t) {
  std::snprintf(g_current.text, sizeof g_current.text, "the signature probe of %s", t.name.c_str());
  World w;
  w.host.recording = false;
  RefMember& m = w.host.add_member("p1");
  RefMember& o = w.host.add_member("p2");
  w.host.face(m, o);
  std::size_t arity = 7;
  std::vector<Kind> kinds(arity, Kind::any);
  // Starts with seven texts. A position that wants something else complains and so names its kind,
  // while surplus arguments bring out the arity.
  std::vector<Value> probe(arity, Value("probe"));
  auto good = [&](Kind k, int attempt) -> Value {
    switch (k) {
      case Kind::table:
        return Value(Table::make());
      case Kind::number:
        return Value(1);
      case Kind::text:
        return Value("x");
      case Kind::object:
        return attempt == 0 ? Value(static_cast<Object*>(&m)) : Value(static_cast<Object*>(&w.host.battle()));
      default:
        return Value();
    }
  };
  std::vector<int> attempts(arity, 0);
  // Each round settles one complaint and tries again. The bound ends the probing even if the
  // messages never settle.
  for (int round = 0; round < 40; ++round) {
    Values args;
    for (std::size_t k = 0; k < arity; ++k) args.push_back(probe[k]);
    std::string err;
    try {
      call_target(t, args);
    } catch (const ConfigError& e) {
      err = e.what();
    }
    std::string head = t.name + ": argument ";
    if (err.rfind(head, 0) != 0) {
      // Past the adapter. Positions that took a text may want a text or anything: a number tells.
      bool retry = false;
      for (std::size_t k = 0; k < arity; ++k)
        if (kinds[k] == Kind::any && probe[k].is_text() && probe[k].text() == "probe") {
          probe[k] = Value(int64(2));
          retry = true;
        }
      if (!retry) break;
      continue;
    }
    std::size_t pos = std::size_t(std::atoi(err.c_str() + head.size()));
    // atoi answers 0 when no number follows, and this check keeps that and any other stray
    // position from indexing outside the vectors.
    if (pos < 1 || pos > arity) break;
    std::string rest = err.substr(head.size());
    auto took = rest.find("it takes ");
    if (rest.find("one too many") != std::string::npos && took != std::string::npos) {
      // The 9 skips the nine characters of "it takes ", so "argument 4 is one too many: it takes
      // 3" gives an arity of 3.
      arity = std::size_t(std::atoi(rest.c_str() + took + 9));
      kinds.resize(arity);
      probe.resize(arity);
      attempts.resize(arity);
      continue;
    }
    Kind k = rest.find("a table") != std::string::npos       ? Kind::table
             : rest.find("a number") != std::string::npos    ? Kind::number
             : rest.find("a text") != std::string::npos      ? Kind::text
             : rest.find("game object") != std::string::npos ? Kind::object
                                                             : Kind::any;
    // Being refused again for the same kind means the last value was not good enough. For an
    // object the member is tried first, then the battle, and a third refusal ends the probing with
    // the kind kept.
    if (kinds[pos - 1] == k) ++attempts[pos - 1];
    if (attempts[pos - 1] > 1) break;
    kinds[pos - 1] = k;
    probe[pos - 1] = good(k, attempts[pos - 1]);
  }
  t.params = kinds;
}

// The paired slots are cleared separately, so STATUS_D can be missing while NEW_STATUS_D is still
// there. Each of the eleven slots is equally likely.
void remove_one_service(Rng& r, Context& c) {
  switch (r.below(11)) {
    case 0:
      c.STATUS_D = nullptr;
      break;
    case 1:
      c.NEW_STATUS_D = nullptr;
      break;
    case 2:
      c.SKILL_D = nullptr;
      break;
    case 3:
      c.NEW_SKILL_D = nullptr;
      break;
    case 4:
      c.COMBAT_D = nullptr;
      break;
    case 5:
      c.NEW_COMBAT_D = nullptr;
      break;
    case 6:
      c.MONSTER_D = nullptr;
      break;
    case 7:
      c.POKEMON_D = nullptr;
      break;
    case 8:
      c.random = nullptr;
      break;
    case 9:
      c.clock = nullptr;
      break;
    default:
      c.log = nullptr;
      break;
  }
}

// What the scenario runner prints for an exception that is no ConfigError.
bool not_config_error(const std::string& out) { return out.find("not a ConfigError") != std::string::npos; }

std::uint64_t call_seed(std::uint64_t seed, std::uint64_t i) {
  return seed * 0x100000001B3ull ^ (i + 1) * 0x9E3779B97F4A7C15ull;
}

void one_call(const Target& t, std::uint64_t seed, std::uint64_t i, Tally& tally) {
  Rng r(call_seed(seed, i));
  // Set before the world is built, so that a crash during the setup is also reported with its
  // replay command.
  std::snprintf(g_current.text, sizeof g_current.text, "%s (replay: %s --seed %llu --only %s --at %llu)",
                t.name.c_str(), g_repro_prefix.c_str(), (unsigned long long)seed, t.name.c_str(),
                (unsigned long long)i);
  std::vector<TableRef> made;
  World w;
  build_world(r, w, made);
  // Done after build_world, so the setup itself still has every service.
  if (r.chance(6)) remove_one_service(r, w.host.context());
  Values args;
  // Mostly what the parameters take, now and then anything, fewer or more.
  std::size_t n = t.params.empty() || r.chance(10) ? r.below(7) : t.params.size();
  // In the other 15 percent every position is drawn as if it took anything; even in a typed call
  // each known position has a 5 percent chance of that.
  bool typed = r.chance(85);
  for (std::size_t k = 0; k < n; ++k) {
    Kind want = typed && k < t.params.size() && !r.chance(5) ? t.params[k] : Kind::any;
    switch (want) {
      case Kind::table:
        args.push_back(Value(random_table(r, w, 0, made)));
        break;
      case Kind::number:
        args.push_back(r.chance(70) ? Value(r.in(-2, 300)) : r.chance(50) ? Value(limit_int(r)) : Value(odd_real(r)));
        break;
      case Kind::text:
        args.push_back(Value(odd_text(r)));
        break;
      case Kind::object:
        if (r.chance(85) && !w.members.empty())
          args.push_back(Value(static_cast<Object*>(w.members[k % w.members.size()])));
        else
          args.push_back(r.chance(50) ? Value(static_cast<Object*>(&w.host.battle())) : Value());
        break;
      default:
        if (k < 2 && r.chance(50) && !w.members.empty())
          args.push_back(Value(static_cast<Object*>(w.members[k % w.members.size()])));
        else
          args.push_back(random_value(r, w, 0, made));
    }
  }
  // Taken once the arguments are complete, because they are compared too.
  std::string before = state_of(w, args);
  if (g_show_args) {
    std::string shown;
    for (const auto& v : args) shown += (shown.empty() ? "" : ", ") + print_value(v);
    std::fprintf(stderr, "rules_fuzz: %s(%s)\n", t.name.c_str(), shown.c_str());
  }
  ++tally.calls;
  // Timing starts only now, so building the world does not count against the hang limit.
  g_current.started_ms.store(now_ms());
  try {
    call_target(t, args);
    ++tally.ok;
  } catch (const ConfigError& e) {
    ++tally.config_errors;
    std::string what = e.what();
    // Checked only after a ConfigError; a call that returns normally is free to change the state.
    if (state_of(w, args) != before) {
      ++tally.changed;
      tally.find(t.name, "ConfigError changed state: " + what + " (at " + std::to_string(i) + ")");
    }
  } catch (const std::exception& e) {
    ++tally.escapes;
    tally.find(t.name, std::string("escaping exception: ") + e.what() + " (at " + std::to_string(i) + ")");
  } catch (...) {
    ++tally.escapes;
    tally.find(t.name, "escaping exception of no standard type (at " + std::to_string(i) + ")");
  }
  g_current.started_ms.store(0);
  // Cycles made on purpose are cut so that the world goes away.
  for (auto& tb : made) tb->clear();
}

// ------------------------------------------------------------ scenario cases with one field changed

void mutate(Rng& r, Value& v, World& w, std::vector<TableRef>& made, int depth) {
  Table* t = v.table_ptr();
  // A value that is no table, or has no keys to choose from, is replaced whole. So is anything
  // nested more than eight levels deep, which bounds the recursion.
  if (!t || t->empty() || depth > 8) {
    v = random_value(r, w, 2, made);
    return;
  }
  std::vector<Value> keys = t->keys();
  Value k = keys[r.below(keys.size())];
  Value child = t->get(k);
  // A table child is entered three times in four, so changes tend to land deep in the case.
  // Otherwise the field gets a new value, or nil in 15 percent of those draws.
  if (child.is_table() && r.chance(75)) {
    mutate(r, child, w, made, depth + 1);
    // Written back because the recursive call may have replaced child itself, which is only a
    // local value here.
    t->set(k, child);
  } else if (r.chance(85)) {
    Value changed = random_value(r, w, 3, made);
    // Objects do not travel in scenario documents.
    if (changed.is_object()) changed = Value(limit_int(r));
    t->set(k, changed);
  } else {
    t->set(k, Value());
  }
}

void one_scenario(std::uint64_t seed, std::uint64_t i, Tally& tally) {
  if (g_docs.empty()) return;
  // The fixed constant gives scenario runs a different stream from the one one_call would draw for
  // the same seed and i.
  Rng r(call_seed(seed, i) ^ 0x5C5C5C5C);
  std::snprintf(g_current.text, sizeof g_current.text,
                "a changed scenario case (replay: %s --seed %llu --only scenario --at %llu)", g_repro_prefix.c_str(),
                (unsigned long long)seed, (unsigned long long)i);
  Value doc;
  try {
    doc = from_json(g_docs[r.below(g_docs.size())]);
  } catch (const ConfigError&) {
    return;
  }
  // A document is a list of cases, or a record holding them under "cases".
  Table* cases = doc.get("cases"_k).table_ptr();
  if (!cases) cases = doc.table_ptr();
  if (!cases || cases->len() == 0) return;
  // List positions start at 1: with three cases the draw gives 1, 2 or 3. The copy keeps the
  // change out of the parsed document.
  Value one = deep_dup(cases->get(int64(1 + r.below(std::size_t(cases->len())))));
  std::vector<TableRef> made;
  // Values for the changed field; objects in it are the scratch world's, which outlives the text.
  World scratch;
  mutate(r, one, scratch, made, 0);
  // Clears the tables in its destructor, so that cycles are also cut on the early return below.
  struct Cut {
    std::vector<TableRef>& made;
    ~Cut() {
      for (auto& tb : made) tb->clear();
    }
  } cut{made};
  // The changed case runs alone, but a record document keeps its other fields around it.
  auto only = Table::make();
  only->push(one);
  if (doc.get("cases"_k).is_table())
    doc.table().set("cases"_k, Value(only));
  else
    doc = Value(only);
  std::string text;
  try {
    // A change that cannot be written as JSON ends the run here, before it is counted.
    text = to_json(doc);
  } catch (const ConfigError&) {
    return;
  }
  if (g_show_args) std::fprintf(stderr, "rules_fuzz: the changed case: %s\n", text.c_str());
  std::ostringstream out;
  ++tally.scenario_runs;
  g_current.started_ms.store(now_ms());
  try {
    host::reference::ScenarioRunner runner(&out);
    runner.run_text(text, "changed");
    // The runner may catch such an exception itself and only print it, so the output has to be
    // searched. A case that merely fails its expectations after the change is no finding.
    if (not_config_error(out.str())) {
      ++tally.escapes;
      tally.find("scenario", "escaping exception in a changed case (at " + std::to_string(i) + ")");
    }
  } catch (const std::exception& e) {
    ++tally.escapes;
    tally.find("scenario", std::string("escaping exception: ") + e.what() + " (at " + std::to_string(i) + ")");
  }
  g_current.started_ms.store(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1, calls = 100000, first = 0;
  double seconds = 0;
  std::string only;
  std::int64_t hang_ms = 10000;
  bool has_at = false;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    // Moves a on to the option's value, so the loop does not read that value as an option of its
    // own.
    auto next = [&]() -> std::string {
      if (a + 1 >= argc) {
        std::fprintf(stderr, "rules_fuzz: %s needs a value\n", s.c_str());
        std::exit(2);
      }
      return argv[++a];
    };
    if (s == "--seed")
      seed = std::stoull(next());
    else if (s == "--calls")
      calls = std::stoull(next());
    else if (s == "--seconds")
      seconds = std::stod(next());
    else if (s == "--only")
      only = next();
    else if (s == "--at")
      first = std::stoull(next()), has_at = true;
    else if (s == "--from")
      first = std::stoull(next());
    else if (s == "--hang-ms")
      hang_ms = std::stoll(next());
    else {
      std::fprintf(stderr,
                   "usage: rules_fuzz [--seed S] [--calls N] [--from I] [--seconds T] [--only NAME|scenario] "
                   "[--at I] [--hang-ms MS]\n");
      return 2;
    }
  }
  g_repro_prefix = argv[0];
  g_show_args = has_at;
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, on_signal);
  std::thread(watchdog, hang_ms).detach();

  auto& reg = Registry::global();
  reg.install("formula", &formula_module::Families::register_all);
  reg.install("formula_soldier", &formula_soldier_module::Families::register_all);
  reg.install("script", &script_module::Families::register_all);
  reg.install("alias_script", &alias_script_module::Families::register_all);
  // Has to follow the four installs, and comes before any world is built, because build_world
  // draws script numbers from this list.
  g_scripts = reg.script_numbers();
  read_vocabulary(RULES_SOURCE_DIR);

  std::vector<Target> targets;
  for (auto& n : reg.rule_names()) targets.push_back({n, false, 0, {}});
  for (int64 s : g_scripts) targets.push_back({"script_" + std::to_string(s), true, s, {}});
  for (auto& t : targets) learn_signature(t);
  // Added after the probing, since it is no registered rule and call_target could not call it.
  targets.push_back({"scenario", false, 0, {}});
  if (!only.empty()) {
    std::vector<Target> kept;
    for (auto& t : targets)
      if (t.name == only) kept.push_back(t);
    if (kept.empty()) {
      std::fprintf(stderr, "rules_fuzz: no target %s\n", only.c_str());
      return 2;
    }
    // With a single target left, i % 1 is 0 for every i. The draws depend on the seed and i alone,
    // so the index from a full run repeats the same call here.
    targets = kept;
  }
  std::fprintf(stderr, "rules_fuzz: seed %llu, %zu targets, %zu names from the sources, %zu scenario files\n",
               (unsigned long long)seed, targets.size(), g_keys.size(), g_docs.size());

  Tally tally;
  auto start = std::chrono::steady_clock::now();
  // --from 500 --calls 100 covers 500 to 599, while --at 500 runs that one call and ignores
  // --calls.
  std::uint64_t end = has_at ? first + 1 : first + calls;
  for (std::uint64_t i = first; i < end; ++i) {
    const Target& t = targets[i % targets.size()];
    if (t.name == "scenario")
      one_scenario(seed, i, tally);
    else
      one_call(t, seed, i, tally);
    // The clock is read only when i is a multiple of 64, so a run may go somewhat past the limit.
    if (seconds > 0 && (i & 63) == 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
      break;
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& [target, list] : tally.findings)
    for (const auto& f : list) std::printf("FINDING %s: %s\n", target.c_str(), f.c_str());
  // The zeros for crashes and hangs are fixed text: a crash ends the process in on_signal and a
  // hang ends it in the watchdog, so neither gets this far.
  std::printf(
      "rules_fuzz: seed %llu: %llu calls (%llu returned, %llu ConfigErrors) and %llu changed scenario cases in "
      "%.1f s: 0 crashes, 0 sanitizer reports, 0 hangs, %llu escaping exceptions, %llu state-changing ConfigErrors\n",
      (unsigned long long)seed, (unsigned long long)tally.calls, (unsigned long long)tally.ok,
      (unsigned long long)tally.config_errors, (unsigned long long)tally.scenario_runs, took,
      (unsigned long long)tally.escapes, (unsigned long long)tally.changed);
  // Ordinary ConfigErrors do not fail the run. 1 stands for findings, while 2 is used for wrong
  // arguments and 3 for a hang.
  return tally.escapes || tally.changed ? 1 : 0;
}
