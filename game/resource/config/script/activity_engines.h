// The shapes that most activity-data handlers share: a rolling log with a cap, a counter list and a
// running total, and the checks that every handler makes on an event before it changes the record.
// Each engine checks everything it reads first and writes only when nothing can fail any more, so an
// error leaves the activity record as it was.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/activity_services.h"
#include "script/script.h"

namespace SCRIPT::activity {

using host::ConfigError;
using host::int64;
using host::Key;
using host::Table;
using host::TableRef;
using host::Value;

// Every handler's arguments: the entry's configuration, the entry's id, the event, the record.
#define ACTIVITY_ARGS const TableRef &handle_arg, const Value &id, const TableRef &info, const TableRef &data

// The largest position, option number or id that an event may name where the record grows a list
// up to it: one event must not be able to exhaust the server's memory.
inline constexpr int64 kMaxPosition = 10000;

host::ActivityHost& host_functions();

// A whole number from 1 to bound, else a ConfigError naming what it is.
int64 position(const Value& v, const char* what, int64 bound = kMaxPosition);
// A value that can key a record (an integer, a whole real or a text), else a ConfigError.
Value record_key(const Value& v, const char* what);
// A number, else a ConfigError.
const Value& number(const Value& v, const char* what);
// a + b and a - b of two numbers; whole numbers stay whole, a sum beyond 64 bits is a ConfigError.
Value plus(const Value& a, const Value& b);
Value minus(const Value& a, const Value& b);
bool less(const Value& a, const Value& b);  // a < b, both numbers

// The list stored under key (absent: a new empty one, not yet stored); a value there that is not a
// list is a ConfigError.
TableRef list_of(const Table& record, const Value& key);
// The number stored at position p of the list (absent: 0); any other value is a ConfigError.
Value number_at(const Table& list, int64 p, const char* what);
// Removes the first n entries of a list (all of them when it holds fewer).
void drop_front(Table& list, int64 n = 1);

// The cap of a log: handle_arg.save_amount, or the default where it is absent.
int64 save_amount(const Table& handle_arg, int64 fallback);

// Rolling log. Appends one value to each list (list key, value; the first is the lead list), then,
// when the lead list holds more than cap entries, removes the first entry of every list once; stores
// every list back.
struct LogEntry {
  Value list;
  Value value;
};
void rolling_log(Table& record, const std::vector<LogEntry>& entries, int64 cap);

// Counter list. Adds each amount at its position of the list under key, in order: a position with no
// number grows the list to it first (every missing position from 1 becomes 0), by the host's
// init_len_list where the handler says so. Stores the list back, also when there is nothing to count.
struct Count {
  int64 position;
  Value amount;
};
enum class Growth { own, host };
void count(Table& record, const Value& key, const std::vector<Count>& counts, Growth growth = Growth::own);

// Running total: the number under key (absent: 0) plus the amount, stored back.
Value total_after(const Table& record, Key key, const Value& amount);

}  // namespace SCRIPT::activity
