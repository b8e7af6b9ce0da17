/*
 * Prints configuration tables as wiki text, dumps values and objects, runs an elimination trial
 * and measures the entries of a saved record. Every service is fetched from the context through
 * the small accessors at the top, at each use. The two exports build their whole text first and
 * trace it at the end, so a bad or repeated row stops them before any table text is out. Only the
 * trial writes to its argument; the other tools read, copy and log.
 */
#include "formula/dev_tools.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/support.h"
#include "host/dev_services.h"

namespace formula {

namespace {

DevServices& dev() { return host::service(ctx().dev, "developer services"); }
ImportService& import_d() { return host::service(dev().IMPORT_D, "IMPORT_D"); }
SavedValues& saved() { return host::service(dev().saved, "save_string / restore_value"); }
Log& log() { return host::service(ctx().log, "log"); }

// The whole text as one trace line, its percent signs kept as they are.
void trace_text(const std::string& text) { log().trace(text); }

std::string header_line(const char* a, const char* b) { return format("||%s||%s||\n", {a, b}); }

// The reference points into the table held by v, so the caller keeps v alive while it uses the
// rows.
Table& rows_of(const Value& v, const char* file) {
  if (!v.is_table()) throw ConfigError(std::string(file) + ": not a table");
  return v.table();
}
Table& row_of(const Value& v, const char* file) {
  if (!v.is_table()) throw ConfigError(std::string(file) + ": a row is not a record");
  return v.table();
}

// Two values are the same value when their printed forms are.
bool seen_before(std::unordered_set<std::string>& seen, const Value& v) { return !seen.insert(print_value(v)).second; }

// The message goes out in the trace line and the error thrown after it has an empty text. The
// argument what becomes part of a format string, so it must hold no percent sign.
[[noreturn]] void repeated(const char* what, const Value& v) {
  trace_text(R + format(std::string(what) + "重复 %s\n", {v}) + W);
  throw ConfigError("");
}

// Whole numbers compare exactly, beyond what a double holds.
bool above(const Value& a, const Value& b) {
  // As doubles, 9007199254740993 and 9007199254740992 would be equal; as integers the first is
  // above. In the mixed case below, a value that is not a number counts as 0.
  if (a.is_int() && b.is_int()) return a.raw_int() > b.raw_int();
  return a.num_or(0) > b.num_or(0);
}

// Whether a resolved path lies inside a resolved folder (the folder itself is not inside).
bool inside(const std::filesystem::path& real, const std::filesystem::path& real_dir) {
  // The comparison is on path text alone, so both paths must be resolved beforehand. For the
  // folder /m/data, /m/data/a.txt gives a.txt, /m/other gives ../other and the folder itself gives
  // a single dot.
  std::filesystem::path rel = real.lexically_relative(real_dir);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

}  // namespace

bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != name.npos || name.find('\\') != name.npos) return false;
  // Two dots are refused anywhere, so a name such as a..b fails too. A string_view can carry a
  // NUL, at which C file functions would cut the name short.
  if (name.find('\0') != name.npos || name.find("..") != name.npos) return false;
  return true;
}

void WIKI_SIMPLE_FIELD() {
  static const char* file = "etc/gs/simple_field.csv";
  Value rows = import_d().readcsv_to_tables(file);
  std::string text = "\n\n" + header_line("origin_field", "simple_field");
  std::unordered_set<std::string> origins, simples;
  for (const Value& r : rows_of(rows, file).array()) {
    Table& row = row_of(r, file);
    Value origin = row.get("origin_field"_k), simple = row.get("simple_field"_k);
    // Both columns must be free of repeats, which keeps the mapping one to one: the rows a, x and
    // b, x stop at the second x.
    if (seen_before(origins, origin)) repeated("origin_field", origin);
    if (seen_before(simples, simple)) repeated("simple_field", simple);
    text += format("|%s|%s|\n", {origin, simple});
  }
  trace_text(text);
}

void WIKI_STRING_RES() {
  static const char* file = "etc/gs/string_res.csv";
  Value rows = import_d().readcsv_to_mapping(file);
  std::vector<std::pair<int64, std::string>> lines;
  rows_of(rows, file).each([&](const Value&, const Value& r) {
    Table& row = row_of(r, file);
    lines.emplace_back(row.get("id"_k).integer("string_res id"), format("%s", {row.get("language"_k)}));
  });
  // The map has no order of its own; by id reads best.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text = "\n\n" + header_line("编号", "中文字符串");
  for (const auto& [id, language] : lines) {
    char num[32];
    // Pads to three places, so 7 gets two leading blanks, while 1234 is printed in full. The
    // buffer has room for any 64-bit number.
    std::snprintf(num, sizeof num, "%3lld", static_cast<long long>(id));
    text += num;
    text += "   = " + language + "\n";
  }
  trace_text(text);
}

void WATCH_CLASS_MEMBERS(const Value& ob) {
  Value fields;
  if (ob.is_table()) {
    fields = ob;
  } else if (Object* o = ob.object_ptr()) {
    if (!dev().objects) throw ConfigError("the host cannot list an object's fields");
    fields = dev().objects->class_members(o);
  }
  // The fields go into a fresh table, so leaving out is_clone does not touch the value being
  // watched. A value that is neither table nor object prints as an empty table.
  auto copy = Table::make();
  if (Table* t = fields.table_ptr())
    t->each([&](const Value& k, const Value& v) {
      if (!(k.is_text() && k.text() == "is_clone")) copy->set(k, v);
    });
  log().print(format("----------%o---members info:\n", {ob}));
  log().print(R + print_value(Value(copy)) + W);
}

void PRINT_CALLBACK(const Value&, const Value& ret, const Value& result_list) {
  log().print(saved().save_string(ret) + "," + saved().save_string(result_list));
}

// Gives every entry one match against a randomly drawn entry, then drops those with three or more
// fails. Only the entry whose turn it is gets a win or fail; the opponent's counters stay.
void TEST_HX(const Value& aa) {
  TableRef list = aa.table_ref("TEST_HX list");
  const int64 n = list->len();
  // Every entry is checked before any counter moves.
  for (int64 i = 1; i <= n; ++i) {
    Table& e = list->get(i).table("trial entry");
    e.get("score"_k).num("trial entry score");
    for (Key k : {"win"_k, "fail"_k})
      if (Value c = e.get(k); !c.is_nil()) c.num("trial entry counter");
  }
  auto bump = [](Table& e, Key k) { e.set(k, number_value(e.get(k).num_or(0) + 1)); };
  int64 combat_cnt = 0;
  for (int64 i = 1; i <= n; ++i) {
    Table& e = list->get(i).table();
    // The draw can return the entry itself, and a tie counts as a fail. An entry that comes in
    // with 2 fails and draws itself reaches 3 and is dropped.
    Value other = list->get(random(1, n));
    bump(e, above(e.get("score"_k), other.get("score"_k)) ? "win"_k : "fail"_k);
    ++combat_cnt;
  }
  std::vector<int64> out;
  for (int64 i = 1; i <= n; ++i)
    if (list->get(i).get("fail"_k).num_or(0) >= 3) out.push_back(i);
  // The indices are collected first and the entries cleared afterwards, so each index still names
  // the entry it was taken from when clean_array is finally called.
  for (int64 i : out) list->set(i, Value());
  clean_array(list);
  trace("aa:amount:%o, fail_cnt:%o, combat_cnt:%o", {list->len(), int64(out.size()), combat_cnt});
}

void TEST_CALC_DBASE_SIZE(const Value& file) {
  Value name = file.is_nil() ? Value("test_misc.txt") : file;
  // Only a plain name is looked up, and only inside the module's folder.
  if (!name.is_text() || !plain_file_name(name.text())) return;
  const std::string& dir = dev().DIR;
  // This must come before the path is built, because back() on an empty string is undefined.
  if (dir.empty()) throw ConfigError("the host gives no module folder");
  std::string path = dir + (dir.back() == '/' ? "" : "/") + name.text();
  // With an error code the filesystem calls do not throw; failures become a ConfigError that shows
  // the given name, not the full path.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw ConfigError("TEST_CALC_DBASE_SIZE: cannot open " + name.text());
  // A plain name may still be a link that leads out of the folder: the file read is the one it
  // resolves to, and that must lie inside the folder.
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) throw ConfigError("TEST_CALC_DBASE_SIZE: cannot open " + name.text());
  // The folder is resolved as well: if it is itself reached through a link, the file's resolved
  // path would not start with the unresolved one.
  std::filesystem::path real_dir = std::filesystem::canonical(dir, ec);
  if (ec) throw ConfigError("TEST_CALC_DBASE_SIZE: the module folder cannot be resolved");
  if (!inside(real, real_dir)) return;
  std::ifstream in(real, std::ios::binary);
  if (!in) throw ConfigError("TEST_CALC_DBASE_SIZE: cannot open " + name.text());
  // getline drops the newlines, so the record is restored from one joined line and the base length
  // below leaves them out.
  std::string text, line;
  while (std::getline(in, line)) text += line;

  Value record = saved().restore_value(text);
  if (!record.is_table()) throw ConfigError("TEST_CALC_DBASE_SIZE: " + name.text() + " holds no saved record");

  struct Sized {
    Value key;
    int64 size;
  };
  std::vector<Sized> all, activity;
  auto size_of = [](const Value& v) { return int64(saved().save_string(v).size()); };
  record.table().each([&](const Value& k, const Value& v) {
    // The activity table is split into one entry per id, such as activity12, which goes into both
    // lists. An activity value that is not a table is measured whole, like any other key.
    if (k.is_text() && k.text() == "activity" && v.is_table()) {
      v.table().each([&](const Value& id, const Value& data) {
        Sized s{Value("activity" + format("%s", {id})), size_of(data)};
        all.push_back(s);
        activity.push_back(s);
      });
    } else {
      all.push_back({k, size_of(v)});
    }
  });

  // Sorts by size, largest first, and prints at most 30 entries. For 40 entries of 10 bytes, top
  // is 300 and total is 400.
  auto report = [](std::vector<Sized>& list, const char* closing) {
    std::stable_sort(list.begin(), list.end(), [](const Sized& a, const Sized& b) { return a.size > b.size; });
    int64 top = 0, total = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i < 30) {
        trace("key:%o, len:%o \n", {list[i].key, list[i].size});
        top += list[i].size;
      }
      total += list[i].size;
    }
    trace(std::string(closing) + "top30_c:%o,   total_c:%o\n", {top, total});
  };
  // This is the length of the whole text, while the totals add up the saved values only, without
  // their keys.
  trace("base len:%o \n", {int64(text.size())});
  report(all, "");
  report(activity, "activity ");
}

static void register_dev_tools(Registrar& r) {
  REGISTER_RULE(r, WIKI_SIMPLE_FIELD);
  REGISTER_RULE(r, WIKI_STRING_RES);
  REGISTER_RULE(r, WATCH_CLASS_MEMBERS);
  REGISTER_RULE(r, PRINT_CALLBACK);
  REGISTER_RULE(r, TEST_HX);
  REGISTER_RULE(r, TEST_CALC_DBASE_SIZE);
}
static FORMULA_FAMILY(register_dev_tools);

}  // namespace formula
