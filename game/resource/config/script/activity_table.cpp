// Activity-data handlers that are plain rows of one table: a rolling log, a log of records, a
// counter list or running totals, each with its fields, defaults, cap and guard. The handlers with
// rules of their own are in activity_handlers.cpp.
#include <vector>

#include "script/activity_engines.h"

namespace SCRIPT {

namespace {

using namespace activity;

enum class Shape {
  log,         // rolling log: each field to its record list
  record_log,  // rolling log of new records holding the named event fields (a field the event lacks is left out)
  event_log,   // rolling log of the event records themselves
  counter,     // counter list: the amount added at the position the event names
  total,       // running totals, one per field
};

enum class Guard {
  none,
  skip_incomplete,   // an event that lacks a field the log records changes nothing
  error_incomplete,  // an event that lacks the position (or the list's name) is an error
};

struct Field {
  Key from;        // event field
  Key to;          // record field
  Value fallback;  // used when the event lacks the field; nil: none
};

struct Cap {
  int64 n;
  bool configured;  // n is the default of handle_arg.save_amount
};
Cap fixed(int64 n) { return {n, false}; }
Cap saved(int64 n) { return {n, true}; }
const Cap no_cap{0, false};

struct Into {
  Key key;
  bool from_event;  // key is the event field whose value names the record's list
};

struct Row {
  int64 number;
  Shape shape;
  // log: event -> list (the first is the lead list); record_log: the fields kept; counter: the
  // position, then the amount; total: amount -> total.
  std::vector<Field> fields;
  Into into;  // the record's list of a record log, an event log or a counter
  Cap cap;
  Guard guard;
};

Field f(const char* from, const char* to) { return {Key(from), Key(to), Value()}; }
Field f(const char* same) { return f(same, same); }
Field f(const char* from, const char* to, int fallback) { return {Key(from), Key(to), Value(fallback)}; }
Field constant(int amount) { return {Key(), Key(), Value(amount)}; }
Into in(const char* list) { return {Key(list), false}; }
Into named_by(const char* field) { return {Key(field), true}; }

const std::vector<Row>& rows() {
  using enum Shape;
  const Guard none = Guard::none, skip = Guard::skip_incomplete, fail = Guard::error_incomplete;
  // clang-format off
  static const std::vector<Row> table = {
      // No.  shape       fields                                                  into             cap        guard
      {90003, record_log, {f("name"), f("id"), f("n")},                           in("list"),      saved(10), none},
      {90005, log,        {f("name", "c1"), f("id", "c2"), f("n", "c3")},         {},              fixed(20), skip},
      {90006, record_log, {f("name"), f("sec_money"), f("money")},                in("show_list"), fixed(10), none},
      {90007, log,        {f("name", "c1"), f("id", "c2"),
                           f("n", "c3"), f("class_id", "c4")},                    {},              fixed(20), skip},
      {90009, record_log, {f("name"), f("pokemon_id")},                           in("show_list"), fixed(10), none},
      {90010, log,        {f("n", "c1")},                                         {},              saved(50), skip},
      {90012, log,        {f("n", "c1"), f("r", "c2"), f("v", "c3")},             {},              fixed(20), skip},
      {90014, log,        {f("name"), f("name2", "bonus_name"), f("n", "nlist")}, {},              fixed(20), skip},
      {90015, event_log,  {},                                                     in("list"),      saved(10), none},
      {90016, total,      {f("add", "amount", 1)},                                {},              no_cap,    none},
      {90017, log,        {f("n"), f("t"), f("no")},                              {},              saved(10), skip},
      {90019, event_log,  {},                                                     in("list"),      saved(10), none},
      {90020, log,        {f("name"), f("n1"), f("n2"), f("n3")},                 {},              fixed(20), skip},
      {90021, event_log,  {},                                                     in("list"),      saved(10), none},
      {90023, log,        {f("name"), f("index")},                                {},              fixed(20), skip},
      {90025, log,        {f("name"), f("index"), f("rid")},                      {},              fixed(20), skip},
      {90027, log,        {f("name"), f("index"), f("rid")},                      {},              fixed(20), skip},
      {90028, log,        {f("name"), f("d"), f("rid")},                          {},              fixed(20), skip},
      {90029, log,        {f("name"), f("v"), f("i")},                            {},              fixed(20), skip},
      {90031, log,        {f("name", "names"), f("id", "ids")},                   {},              fixed(20), skip},
      {90032, log,        {f("name"), f("h"), f("q")},                            {},              fixed(20), skip},
      {90033, log,        {f("name"), f("n")},                                    {},              fixed(20), skip},
      {90034, log,        {f("name"), f("s"), f("e")},                            {},              fixed(20), skip},
      {90035, log,        {f("name")},                                            {},              fixed(20), skip},
      {90037, log,        {f("name"), f("h")},                                    {},              fixed(20), skip},
      {90038, log,        {f("name"), f("lucky"), f("index")},                    {},              fixed(20), skip},
      {90039, log,        {f("name", "names"), f("score", "list")},               {},              fixed(10), skip},
      {90040, counter,    {f("index"), constant(1)},                              in("index"),     no_cap,    fail},
      {90041, log,        {f("name"), f("flag"), f("index")},                     {},              fixed(20), skip},
      {90042, total,      {f("day_add", "day_num"), f("qpk_add", "qpk_num")},     {},              no_cap,    none},
      {90044, log,        {f("name"), f("i"), f("m")},                            {},              fixed(20), skip},
      {90045, log,        {f("name", "names"), f("id", "ids")},                   {},              fixed(20), skip},
      {90046, counter,    {f("index"), constant(1)},                              in("index"),     no_cap,    fail},
      {90048, counter,    {f("index"), f("n", "n", 1)},                           named_by("type"), no_cap,   fail},
      {90051, total,      {f("add", "num", 1)},                                   {},              no_cap,    none},
      {90056, total,      {f("num", "num", 1)},                                   {},              no_cap,    none},
  };
  // clang-format on
  return table;
}

const Row& row(int64 number) {
  for (const Row& r : rows())
    if (r.number == number) return r;
  throw ConfigError("no activity table row " + std::to_string(number));
}

// The event's value of a field, or its default.
Value take(const Table& info, const Field& fd) {
  Value v = fd.from ? info.get(fd.from) : Value();
  return v.is_nil() ? fd.fallback : v;
}

void run_log(const Row& r, const Table& handle_arg, const TableRef& info, Table& data) {
  const int64 cap = r.cap.configured ? save_amount(handle_arg, r.cap.n) : r.cap.n;
  std::vector<LogEntry> entries;
  if (r.shape == Shape::log) {
    for (const Field& fd : r.fields) {
      Value v = take(*info, fd);
      if (v.is_nil() && r.guard == Guard::skip_incomplete) return;
      entries.push_back({Value(fd.to), v});
    }
  } else if (r.shape == Shape::record_log) {
    TableRef kept = Table::make();
    for (const Field& fd : r.fields) kept->set(fd.to, take(*info, fd));
    entries.push_back({Value(r.into.key), Value(kept)});
  } else {
    entries.push_back({Value(r.into.key), Value(info)});
  }
  rolling_log(data, entries, cap);
}

void run_counter(const Row& r, const Table& info, Table& data) {
  Value at = take(info, r.fields[0]);
  Value list = r.into.from_event ? info.get(r.into.key) : Value(r.into.key);
  if (at.is_nil() || list.is_nil()) {
    if (r.guard == Guard::error_incomplete)
      throw ConfigError("script_" + std::to_string(r.number) + ": the event lacks " +
                        (list.is_nil() ? r.into.key.str() : r.fields[0].from.str()));
    return;
  }
  count(data, record_key(list, "the list's name"), {{position(at, "position"), take(info, r.fields[1])}});
}

void run_totals(const Row& r, const Table& info, Table& data) {
  std::vector<std::pair<Key, Value>> after;
  for (const Field& fd : r.fields) {
    Value amount = take(info, fd);
    if (!amount.is_nil()) after.emplace_back(fd.to, total_after(data, fd.to, amount));
  }
  for (auto& [k, v] : after) data.set(k, v);
}

void run_row(int64 number, const TableRef& handle_arg, const TableRef& info, const TableRef& data) {
  const Row& r = row(number);
  switch (r.shape) {
    case Shape::log:
    case Shape::record_log:
    case Shape::event_log:
      return run_log(r, *handle_arg, info, *data);
    case Shape::counter:
      return run_counter(r, *info, *data);
    case Shape::total:
      return run_totals(r, *info, *data);
  }
}

}  // namespace

#define ACTIVITY_ROW(n) \
  void script_##n(ACTIVITY_ARGS) { run_row(n, handle_arg, info, data); }
ACTIVITY_ROW(90003)
ACTIVITY_ROW(90005)
ACTIVITY_ROW(90006)
ACTIVITY_ROW(90007)
ACTIVITY_ROW(90009)
ACTIVITY_ROW(90010)
ACTIVITY_ROW(90012)
ACTIVITY_ROW(90014)
ACTIVITY_ROW(90015)
ACTIVITY_ROW(90016)
ACTIVITY_ROW(90017)
ACTIVITY_ROW(90019)
ACTIVITY_ROW(90020)
ACTIVITY_ROW(90021)
ACTIVITY_ROW(90023)
ACTIVITY_ROW(90025)
ACTIVITY_ROW(90027)
ACTIVITY_ROW(90028)
ACTIVITY_ROW(90029)
ACTIVITY_ROW(90031)
ACTIVITY_ROW(90032)
ACTIVITY_ROW(90033)
ACTIVITY_ROW(90034)
ACTIVITY_ROW(90035)
ACTIVITY_ROW(90037)
ACTIVITY_ROW(90038)
ACTIVITY_ROW(90039)
ACTIVITY_ROW(90040)
ACTIVITY_ROW(90041)
ACTIVITY_ROW(90042)
ACTIVITY_ROW(90044)
ACTIVITY_ROW(90045)
ACTIVITY_ROW(90046)
ACTIVITY_ROW(90048)
ACTIVITY_ROW(90051)
ACTIVITY_ROW(90056)
#undef ACTIVITY_ROW

static void register_activity_table(host::Registrar& r) {
  REGISTER_SCRIPT(r, 90003);
  REGISTER_SCRIPT(r, 90005);
  REGISTER_SCRIPT(r, 90006);
  REGISTER_SCRIPT(r, 90007);
  REGISTER_SCRIPT(r, 90009);
  REGISTER_SCRIPT(r, 90010);
  REGISTER_SCRIPT(r, 90012);
  REGISTER_SCRIPT(r, 90014);
  REGISTER_SCRIPT(r, 90015);
  REGISTER_SCRIPT(r, 90016);
  REGISTER_SCRIPT(r, 90017);
  REGISTER_SCRIPT(r, 90019);
  REGISTER_SCRIPT(r, 90020);
  REGISTER_SCRIPT(r, 90021);
  REGISTER_SCRIPT(r, 90023);
  REGISTER_SCRIPT(r, 90025);
  REGISTER_SCRIPT(r, 90027);
  REGISTER_SCRIPT(r, 90028);
  REGISTER_SCRIPT(r, 90029);
  REGISTER_SCRIPT(r, 90031);
  REGISTER_SCRIPT(r, 90032);
  REGISTER_SCRIPT(r, 90033);
  REGISTER_SCRIPT(r, 90034);
  REGISTER_SCRIPT(r, 90035);
  REGISTER_SCRIPT(r, 90037);
  REGISTER_SCRIPT(r, 90038);
  REGISTER_SCRIPT(r, 90039);
  REGISTER_SCRIPT(r, 90040);
  REGISTER_SCRIPT(r, 90041);
  REGISTER_SCRIPT(r, 90042);
  REGISTER_SCRIPT(r, 90044);
  REGISTER_SCRIPT(r, 90045);
  REGISTER_SCRIPT(r, 90046);
  REGISTER_SCRIPT(r, 90048);
  REGISTER_SCRIPT(r, 90051);
  REGISTER_SCRIPT(r, 90056);
}
static SCRIPT_FAMILY(register_activity_table);

}  // namespace SCRIPT
