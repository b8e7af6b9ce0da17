// Activity-data handlers 90000-90057: each takes (handle_arg, id, event, record) and changes the
// record in place, or raises an error and leaves it as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

using host::int64;
using host::Table;
using host::TableRef;
using host::Value;
using test_support::J;

// JSON with the keys of every record sorted, so records compare whatever order their fields came in.
std::string canon(const Value& v) {
  // A value without a table behind it is a leaf and is written as plain JSON; this ends the
  // recursion.
  const Table* t = v.table_ptr();
  if (!t) return host::to_json(v);
  std::string out;
  // A table counts as a list when its entries are exactly 1..len(). An empty table meets this too
  // (0 == 0), so {} and [] both come out as "[]" and compare equal.
  if (t->size() == std::size_t(t->len())) {
    out = "[";
    for (int64 i = 1; i <= t->len(); ++i) {
      if (i > 1) out += ",";
      out += canon(t->get(i));
    }
    return out + "]";
  }
  std::vector<std::pair<std::string, std::string>> fields;
  t->each([&](const Value& k, const Value& x) {
    // Here an integer key 4 and a text key "4" give the same field name, so a record the handler
    // keyed by number can match expected JSON, where names are text. Key text is not escaped,
    // which is enough for comparing but does not make the result JSON fit for parsing.
    fields.emplace_back(k.is_text() ? k.text() : host::to_json(k), canon(x));
  });
  // Sorting is by text, so "10" comes before "2". That is harmless because both sides of a
  // comparison are sorted the same way.
  std::sort(fields.begin(), fields.end());
  out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ",";
    out += "\"";
    out += fields[i].first;
    out += "\":";
    out += fields[i].second;
  }
  return out + "}";
}
// Expected text passes through the same parse and sort as the record, so a test may write its
// fields in whatever order reads best.
std::string canon(const char* json) { return canon(J(json)); }

// Adds two helpers to the shared rules fixture: one calls a handler by its number through the
// registry, the other builds JSON lists for expected records. The tests compare records through
// canon() and not by ==, because two separate tables with equal content are not equal under ==.
class Activity : public test_support::RulesTest {
 protected:
  // The handler's id argument is fixed at 1. The data argument refers to the caller's table, so
  // the handler's changes are visible in the caller's Value after the call, and an error thrown by
  // the handler passes straight through to the test.
  void run(int64 n, const Value& handle_arg, const Value& info, const Value& data) {
    host::Registry::global().call_script(n, {handle_arg, Value(int64(1)), info, data});
  }
  // Lists 1..n as JSON: "[1,2,...]".
  static std::string upto(int64 from, int64 to) {
    // Both ends are included: upto(2, 4) gives "[2,3,4]". If from is above to, the result is "[]".
    std::string s = "[";
    for (int64 i = from; i <= to; ++i) {
      if (i > from) s += ",";
      s += std::to_string(i);
    }
    return s + "]";
  }
};

TEST_F(Activity, EveryNumberFrom90000To90057IsAScript) {
  // A failed EXPECT does not stop the loop, so one run reports each number that has no script.
  for (int64 n = 90000; n <= 90057; ++n) EXPECT_TRUE(host::Registry::global().has_script(n)) << n;
  EXPECT_FALSE(host::Registry::global().has_script(90058));
}

// One event applied to one record. An event that should be ignored has an after equal to its
// before, while a null after demands an error; the two outcomes are kept apart because a handler
// that quietly ignores bad input must not pass for one that rejects it.
struct Case {
  const char* name;
  int64 script;
  // Configuration handed to the handler, such as save_amount or field_list; {} leaves it on its
  // defaults.
  const char* handle_arg;
  const char* info;
  // Starting record, and also the expected final record when after is null.
  const char* before;
  const char* after;  // nullptr: an error, and the record as it was
};

// Rows are grouped by the kind of record the handlers keep, and the text before the colon in a
// name gives the kind or the script number. Positions count from 1 and gaps are filled with 0:
// index 3 on [2] gives [2,0,1]. Parallel lists must stay in step, so when 90018 meets five old
// entries without rid, it adds five fillers before the new value, which then lands at position 6
// in each list. Rows with position 10000 exceeded by one mark the upper limit for counters.
const Case kCases[] = {
    // Rolling log (90005: name, id, n to c1, c2, c3; cap 20).
    {"log: empty record", 90005, "{}", R"({"name":"a","id":7,"n":2})", "{}", R"({"c1":["a"],"c2":[7],"c3":[2]})"},
    {"log: under the cap", 90005, "{}", R"({"name":"a","id":7,"n":2})", R"({"c1":["x"],"c2":[1],"c3":[1]})",
     R"({"c1":["x","a"],"c2":[1,7],"c3":[1,2]})"},
    {"log: an event lacking a logged field changes nothing", 90005, "{}", R"({"name":"a","id":7})",
     R"({"c1":["x"],"c2":[1],"c3":[1]})", R"({"c1":["x"],"c2":[1],"c3":[1]})"},
    {"log: 90031 without id", 90031, "{}", R"({"name":"a"})", "{}", "{}"},
    {"log: 90039 without score", 90039, "{}", R"({"name":"a"})", R"({"names":["x"],"list":[1]})",
     R"({"names":["x"],"list":[1]})"},
    {"log: configured save_amount 2 at its cap", 90017, R"({"save_amount":2})", R"({"n":3,"t":30,"no":300})",
     R"({"n":[1,2],"t":[10,20],"no":[100,200]})", R"({"n":[2,3],"t":[20,30],"no":[200,300]})"},
    {"log: save_amount that is not a number", 90017, R"({"save_amount":"x"})", R"({"n":3,"t":30,"no":300})", "{}",
     nullptr},
    {"log: negative save_amount", 90017, R"({"save_amount":-1})", R"({"n":3,"t":30,"no":300})", "{}", nullptr},
    {"log: a logged field that is not a list", 90005, "{}", R"({"name":"a","id":7,"n":2})", R"({"c1":5})", nullptr},
    {"record log: the named fields only", 90003, "{}", R"({"name":"a","id":7,"n":2,"x":1})", "{}",
     R"({"list":[{"name":"a","id":7,"n":2}]})"},
    {"record log: a field the event lacks is left out", 90003, "{}", R"({"name":"a","id":7})", "{}",
     R"({"list":[{"name":"a","id":7}]})"},
    {"record log: save_amount 1", 90003, R"({"save_amount":1})", R"({"name":"a"})", R"({"list":[{"name":"x"}]})",
     R"({"list":[{"name":"a"}]})"},
    {"record log: 90006 cap 10", 90006, "{}", R"({"name":"k","money":5})",
     R"({"show_list":[{"name":1},{"name":2},{"name":3},{"name":4},{"name":5},{"name":6},{"name":7},{"name":8},{"name":9},{"name":10}]})",
     R"({"show_list":[{"name":2},{"name":3},{"name":4},{"name":5},{"name":6},{"name":7},{"name":8},{"name":9},{"name":10},{"name":"k","money":5}]})"},
    {"event log: the whole event", 90015, "{}", R"({"k":1})", "{}", R"({"list":[{"k":1}]})"},

    // Counter list (90040 and 90046: index; 90048: the list named by type, amount n).
    {"counter: empty record", 90040, "{}", R"({"index":3})", "{}", R"({"index":[0,0,1]})"},
    {"counter: a number already there", 90040, "{}", R"({"index":1})", R"({"index":[2]})", R"({"index":[3]})"},
    {"counter: grows past the numbers there", 90046, "{}", R"({"index":3})", R"({"index":[2]})",
     R"({"index":[2,0,1]})"},
    {"counter: a whole real position", 90040, "{}", R"({"index":3.0})", "{}", R"({"index":[0,0,1]})"},
    {"counter: the position absent", 90040, "{}", "{}", "{}", nullptr},
    {"counter: position 0", 90040, "{}", R"({"index":0})", "{}", nullptr},
    {"counter: position above 10000", 90046, "{}", R"({"index":10001})", "{}", nullptr},
    {"counter: a fractional position", 90040, "{}", R"({"index":2.5})", "{}", nullptr},
    {"counter: a position given as text", 90040, "{}", R"({"index":"3"})", "{}", nullptr},
    {"counter: a count that is not a number", 90040, "{}", R"({"index":1})", R"({"index":["x"]})", nullptr},
    {"counter: list named by type, amount n", 90048, "{}", R"({"type":"a","index":2,"n":5})", "{}", R"({"a":[0,5]})"},
    {"counter: amount 1 by default", 90048, "{}", R"({"type":"a","index":1})", R"({"a":[4]})", R"({"a":[5]})"},
    {"counter: a number names the list", 90048, "{}", R"({"type":2,"index":1})", "{}", R"({"2":[1]})"},
    {"counter: type absent", 90048, "{}", R"({"index":1})", "{}", nullptr},
    {"counter: index absent", 90048, "{}", R"({"type":"a"})", "{}", nullptr},
    {"counter: an amount that is not a number", 90048, "{}", R"({"type":"a","index":1,"n":"x"})", "{}", nullptr},

    // Running total.
    {"total: absent reads 0, add defaults to 1", 90016, "{}", "{}", "{}", R"({"amount":1})"},
    {"total: add", 90016, "{}", R"({"add":5})", R"({"amount":2})", R"({"amount":7})"},
    {"total: 90051", 90051, "{}", R"({"add":3})", "{}", R"({"num":3})"},
    {"total: 90056", 90056, "{}", "{}", R"({"num":4})", R"({"num":5})"},
    {"total: 90042 an amount of 0 still stores", 90042, "{}", R"({"day_add":0})", "{}", R"({"day_num":0})"},
    {"total: 90042 without amounts", 90042, "{}", "{}", "{}", "{}"},
    {"total: 90042 both", 90042, "{}", R"({"day_add":2,"qpk_add":3})", R"({"day_num":1})",
     R"({"day_num":3,"qpk_num":3})"},
    {"total: beyond 64 bits", 90016, "{}", "{}", R"({"amount":9223372036854775807})", nullptr},
    {"total: an amount that is not a number", 90016, "{}", R"({"add":"x"})", "{}", nullptr},
    {"total: 90042 fails whole", 90042, "{}", R"({"day_add":1,"qpk_add":"x"})", R"({"day_num":1})", nullptr},

    // 90000: group buy.
    {"90000: position 4 of a new list", 90000, "{}", R"({"n":4})", "{}", R"({"list":[0,0,0]})"},
    {"90000: position 2", 90000, "{}", R"({"n":2})", "{}", R"({"list":[0,1,0]})"},
    {"90000: no position reads 0", 90000, "{}", "{}", R"({"list":[1,1,1]})", R"({"list":[1,1,1]})"},

    // 90001: survey.
    {"90001: first answers", 90001, "{}", R"({"num":1,"c":[2,1,3]})", "{}", R"({"c1":[[0,1],[1],[0,0,1]]})"},
    {"90001: a second player and a new question", 90001, "{}", R"({"num":1,"c":[1,1,1,4]})",
     R"({"c1":[[0,1],[1],[0,0,1]]})", R"({"c1":[[1,1],[2],[1,0,1],[0,0,0,1]]})"},
    {"90001: another survey beside", 90001, "{}", R"({"num":2,"c":[1]})", R"({"c1":[[5]]})",
     R"({"c1":[[5]],"c2":[[1]]})"},
    {"90001: num absent", 90001, "{}", R"({"c":[1]})", "{}", nullptr},
    {"90001: c absent", 90001, "{}", R"({"num":1})", "{}", nullptr},
    {"90001: option 0", 90001, "{}", R"({"num":1,"c":[1,0]})", "{}", nullptr},
    {"90001: option above 10000", 90001, "{}", R"({"num":1,"c":[1,10001]})", R"({"c1":[[1]]})", nullptr},
    {"90001: survey number 0", 90001, "{}", R"({"num":0,"c":[1]})", "{}", nullptr},
    {"90001: a large survey number", 90001, "{}", R"({"num":20001,"c":[1]})", "{}", R"({"c20001":[[1]]})"},

    // 90002: support drive.
    {"90002: add_yyz", 90002, "{}", R"({"oper":"add_yyz","n":"p","s":2,"v":5})", R"({"a":1})",
     R"({"a":6,"c1":["p"],"c2":[2],"c3":[5]})"},
    {"90002: add_yyz without v", 90002, "{}", R"({"oper":"add_yyz","n":"p","s":2})", "{}", nullptr},
    {"90002: add_yyz lacking a logged field", 90002, "{}", R"({"oper":"add_yyz","s":2,"v":5})", "{}", "{}"},
    {"90002: add_yyqk on a new b", 90002, "{}", R"({"oper":"add_yyqk","s":3,"v":2})", "{}", R"({"b":[0,0,2,0,0,0,0]})"},
    {"90002: add_yyqk on a counter b lacks", 90002, "{}", R"({"oper":"add_yyqk","s":8,"v":2})", "{}", "{}"},
    {"90002: add_yyqk without v", 90002, "{}", R"({"oper":"add_yyqk","s":3})", "{}", nullptr},
    {"90002: another oper", 90002, "{}", R"({"oper":"x","v":2})", "{}", "{}"},

    // 90004: offer box.
    {"90004: entries from before times are dropped", 90004, "{}", R"({"n":"b","id":2,"time":100})",
     R"({"c1":["a"],"c2":[1],"c3":[]})", R"({"c1":["b"],"c2":[2],"c3":[100]})"},
    {"90004: without time nothing changes", 90004, "{}", R"({"n":"b","id":2})", R"({"c1":["a"],"c2":[1],"c3":[]})",
     R"({"c1":["a"],"c2":[1],"c3":[]})"},
    {"90004: with times logged", 90004, "{}", R"({"n":"b","id":2,"time":100})", R"({"c1":["a"],"c2":[1],"c3":[50]})",
     R"({"c1":["a","b"],"c2":[1,2],"c3":[50,100]})"},

    // 90008: treasure box.
    {"90008: a short pool is filled with 0", 90008, "{}", R"({"name":"a","id":1,"n":2,"b_i":[1,2]})", "{}",
     R"({"c1":["a"],"c2":[1],"c3":[2],"c4":[1,2,0,0,0,0,0,0,0]})"},
    {"90008: no pool", 90008, "{}", R"({"name":"a","id":1,"n":2})", "{}",
     R"({"c1":["a"],"c2":[1],"c3":[2],"c4":[0,0,0,0,0,0,0,0,0]})"},

    // 90011: weekly report.
    {"90011: an absent value removes its field", 90011, "{}", R"({"n":2})", R"({"n":1,"c1":["x"]})", R"({"n":2})"},

    // 90013: several winnings per event.
    {"90013: each element", 90013, "{}", R"({"name":"a","m":[5,6]})", "{}", R"({"n":["a","a"],"m":[5,6]})"},
    {"90013: an empty m still stores", 90013, "{}", R"({"name":"a","m":[]})", "{}", R"({"n":[],"m":[]})"},
    {"90013: m absent", 90013, "{}", R"({"name":"a"})", "{}", nullptr},

    // 90018: recipe panel.
    {"90018: a record from before rid", 90018, "{}", R"({"rid":"R","name":6,"area_id":6,"pf":6,"tx":"T","txk":9})",
     R"({"name":[1,2,3,4,5],"area_id":[1,2,3,4,5],"pf":[1,2,3,4,5]})",
     R"({"rid":["GRID","GRID","GRID","GRID","GRID","R"],"name":[1,2,3,4,5,6],"area_id":[1,2,3,4,5,6],"pf":[1,2,3,4,5,6],)"
     R"("tx":["#13001","#13001","#13001","#13001","#13001","T"],"txk":[0,0,0,0,0,9]})"},

    // 90022: claims per item.
    {"90022: position 5 on an empty record", 90022, "{}", R"({"index":5,"amount":3})", "{}", R"({"list":[0,0,0,0,3]})"},
    {"90022: position 101", 90022, "{}", R"({"index":101})", R"({"list":[1]})", nullptr},
    {"90022: position absent reads 0", 90022, "{}", "{}", "{}", nullptr},
    {"90022: amount 0", 90022, "{}", R"({"index":1,"amount":0})", R"({"list":[1]})", nullptr},

    // 90024: several claims per event.
    {"90024: positions 3, 3, 1", 90024, "{}", R"({"as":[3,3,1]})", "{}", R"({"list":[1,0,2]})"},
    {"90024: as absent", 90024, "{}", "{}", "{}", "{}"},
    {"90024: an empty as still stores", 90024, "{}", R"({"as":[]})", "{}", R"({"list":[]})"},
    {"90024: one bad position counts nothing", 90024, "{}", R"({"as":[2,0]})", R"({"list":[1]})", nullptr},

    // 90026: likes per offer.
    {"90026: without click_index", 90026, "{}", R"({"index":4})", "{}", R"({"index":{"4":[0,1]}})"},
    {"90026: click_index 0", 90026, "{}", R"({"index":4,"click_index":0})", R"({"index":{"4":[0,1]}})",
     R"({"index":{"4":[1,1]}})"},
    {"90026: index absent", 90026, "{}", R"({"click_index":0})", "{}", nullptr},

    // 90030: count per offer id.
    {"90030: ids below are not filled in", 90030, "{}", R"({"id":3,"num":2})", "{}", R"({"list":{"3":2}})"},
    {"90030: defaults", 90030, "{}", "{}", R"({"list":{"1":4}})", R"({"list":{"1":5}})"},

    // 90036: price-drop sale.
    {"90036: the first position of the id", 90036, "{}", R"({"id":7})", R"({"id_list":[7,7],"n_list":[1,5]})",
     R"({"id_list":[7,7],"n_list":[0,5]})"},
    {"90036: never below 0", 90036, "{}", R"({"id":7})", R"({"id_list":[7,7],"n_list":[0,5]})",
     R"({"id_list":[7,7],"n_list":[0,5]})"},
    {"90036: an id not on sale is still logged", 90036, "{}", R"({"id":9,"name":"a"})",
     R"({"id_list":[7],"n_list":[1]})", R"({"id_list":[7],"n_list":[1],"names":["a"],"ids":[9]})"},
    {"90036: a record without id_list", 90036, "{}", R"({"id":7,"name":"a"})", R"({"n_list":[1]})",
     R"({"n_list":[1]})"},

    // 90043: display.
    {"90043: an equal id_max changes nothing", 90043, "{}", R"({"id_max":5})", R"({"id_max":5})", R"({"id_max":5})"},
    {"90043: a higher id_max", 90043, "{}", R"({"id_max":6})", R"({"id_max":5})", R"({"id_max":6})"},
    {"90043: id_max 0 creates nothing", 90043, "{}", R"({"id_max":0})", "{}", "{}"},
    {"90043: the log", 90043, "{}", R"({"name":"a","w":1,"id":2})", "{}", R"({"names":["a"],"ids":[2],"ws":[1]})"},
    {"90043: the log needs w", 90043, "{}", R"({"name":"a","id":2})", "{}", "{}"},

    // 90047: configured logs.
    {"90047: a field the event lacks still stores its list", 90047, R"({"field_list":["a","b"]})", R"({"a":1})", "{}",
     R"({"a":[1],"b":[]})"},
    {"90047: no field_list", 90047, "{}", R"({"a":1})", "{}", "{}"},
    {"90047: each field is capped at 20 on its own", 90047, R"({"field_list":["a","b"]})", R"({"a":21,"b":"y"})",
     R"({"a":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],"b":["x"]})",
     R"({"a":[2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21],"b":["x","y"]})"},

    // 90049: shared pools.
    {"90049: not below 0, and pools never set are stored as 0", 90049, "{}", R"({"money":5})", R"({"money":3})",
     R"({"sec_money":0,"emoney":0,"money":0})"},
    {"90049: lowered", 90049, "{}", R"({"money":3,"emoney":1})", R"({"money":10,"emoney":4})",
     R"({"sec_money":0,"emoney":3,"money":7})"},
    {"90049: a negative amount", 90049, "{}", R"({"money":1,"emoney":-1})", R"({"money":10})", nullptr},

    // 90050: purchase limits.
    {"90050: without n the list still grows", 90050, "{}", R"({"index":3})", "{}", R"({"cnts":[0,0,0]})"},
    {"90050: lowered by n", 90050, "{}", R"({"n":2})", R"({"cnts":[5]})", R"({"cnts":[3]})"},
    {"90050: never below 0", 90050, "{}", R"({"n":4})", R"({"cnts":[1]})", R"({"cnts":[0]})"},
    {"90050: a negative n raises", 90050, "{}", R"({"n":-2})", R"({"cnts":[1]})", R"({"cnts":[3]})"},
    {"90050: index 0", 90050, "{}", R"({"index":0})", "{}", nullptr},

    // 90052: expedition.
    {"90052: the total", 90052, "{}", R"({"add_num":2})", R"({"num":1})", R"({"num":3})"},
    {"90052: finds need all three values", 90052, "{}", R"({"ns":["a","b"],"ts":[1],"vs":[1,2]})", "{}",
     R"({"names":["a"],"tlist":[1],"vlist":[1]})"},
    {"90052: an empty ns stores nothing", 90052, "{}", R"({"ns":[],"ts":[],"vs":[]})", "{}", "{}"},

    // 90053: votes per hero.
    {"90053: a lone id_list is started afresh", 90053, "{}", R"({"id":5})", R"({"id_list":[3]})",
     R"({"id_list":[5],"v_list":[1]})"},
    {"90053: a known id", 90053, "{}", R"({"id":5,"num":2})", R"({"id_list":[5],"v_list":[1]})",
     R"({"id_list":[5],"v_list":[3]})"},
    {"90053: a new id", 90053, "{}", R"({"id":6})", R"({"id_list":[5],"v_list":[1]})",
     R"({"id_list":[5,6],"v_list":[1,1]})"},
    {"90053: without id", 90053, "{}", R"({"num":2})", "{}", "{}"},

    // 90054: camp hall.
    {"90054: camp 1", 90054, "{}", R"({"at":1,"rank":2})", "{}", R"({"list1":[0,1]})"},
    {"90054: camp 3 is no camp", 90054, "{}", R"({"at":3,"rank":2})", "{}", "{}"},
    {"90054: rank 0", 90054, "{}", R"({"at":2,"rank":0})", "{}", nullptr},

    // 90055: camp chronicle.
    {"90055: kind 1 without id still creates the chronicle", 90055, "{}", R"({"at":1,"name":"a","e":1})", "{}",
     R"({"at_lists":{"1":{}}})"},
    {"90055: kind 4 keeps only the latest", 90055, "{}", R"({"at":1,"name":"b","e":4,"id":8})",
     R"({"at_lists":{"1":{"name4":["a"],"list4":[7]}}})", R"({"at_lists":{"1":{"name4":["b"],"list4":[8]}}})"},
    {"90055: kind 6 logs names alone", 90055, "{}", R"({"at":2,"name":"a","e":6})", "{}",
     R"({"at_lists":{"2":{"name6":["a"]}}})"},
    {"90055: a lone list of a kind is started afresh", 90055, "{}", R"({"at":1,"name":"a","e":1,"id":7})",
     R"({"at_lists":{"1":{"name1":["x"]}}})", R"({"at_lists":{"1":{"name1":["a"],"list1":[7]}}})"},
    {"90055: kind 1 at its cap of 10 drops the first of both lists", 90055, "{}", R"({"at":1,"name":"a","e":1,"id":7})",
     R"({"at_lists":{"1":{"name1":[1,2,3,4,5,6,7,8,9,10],"list1":[11,12,13,14,15,16,17,18,19,20]}}})",
     R"({"at_lists":{"1":{"name1":[2,3,4,5,6,7,8,9,10,"a"],"list1":[12,13,14,15,16,17,18,19,20,7]}}})"},
    {"90055: kind 9", 90055, "{}", R"({"at":1,"name":"a","e":9,"id":7})", "{}", R"({"at_lists":{"1":{}}})"},
    {"90055: without e", 90055, "{}", R"({"at":1,"name":"a"})", "{}", "{}"},

    // 90057: armory, on a server that is neither standalone nor of type cds.
    {"90057: destroy without a flag bit", 90057, "{}", R"({"oper":"destroy","id":3,"at":1,"num":5,"ph_v":5})", "{}",
     R"({"ph1":[0,0,5]})"},
    {"90057: at 3 is camp 2", 90057, "{}", R"({"oper":"sumbit","id":2,"at":3,"num":2})", "{}", R"({"bf2":[0,2]})"},
    {"90057: sumbit needs at", 90057, "{}", R"({"oper":"sumbit","id":2,"num":2})", "{}", "{}"},
    {"90057: sumbit_lh counts without at", 90057, "{}", R"({"oper":"sumbit_lh","id":2,"num":4})", R"({"bflh":[1]})",
     R"({"bflh":[1,4]})"},
    {"90057: tj_buff", 90057, "{}", R"({"oper":"tj_buff","id":5,"at":1,"cd":100})", "{}", R"({"tj1":5,"tj_cd1":100})"},
    {"90057: tj_ph", 90057, "{}", R"({"oper":"tj_ph","id":5,"at":2,"cd":100})", "{}", R"({"tjph2":5,"tjph_cd2":100})"},
    {"90057: tj_ph needs cd", 90057, "{}", R"({"oper":"tj_ph","id":5,"at":2})", "{}", "{}"},
    {"90057: no oper", 90057, "{}", R"({"id":5,"at":2,"num":1})", "{}", "{}"},
    {"90057: another oper", 90057, "{}", R"({"oper":"x","id":5,"at":2,"num":1})", "{}", "{}"},
    {"90057: id 0", 90057, "{}", R"({"oper":"sumbit","id":0,"at":1,"num":1})", "{}", nullptr},
    {"90057: id above 10000", 90057, "{}", R"({"oper":"sumbit_lh","id":10001,"num":1})", "{}", nullptr},
};

// Runs each row of kCases on its own freshly parsed data, so the order of rows does not matter and
// a failure in one row does not affect the next.
TEST_F(Activity, TableOfCases) {
  for (const Case& c : kCases) {
    // Adds the row's name to failure messages, since the failing line is the same for all rows.
    SCOPED_TRACE(c.name);
    Value data = J(c.before), info = J(c.info);
    if (c.after) {
      run(c.script, J(c.handle_arg), info, data);
      EXPECT_EQ(canon(data), canon(c.after));
    } else {
      // The handler must raise ConfigError itself; another exception type also fails the test.
      EXPECT_THROW(run(c.script, J(c.handle_arg), info, data), host::ConfigError);
      // A failing handler must leave no partial change. In the row "90042 fails whole", day_add 1
      // is valid but qpk_add "x" is not, so day_num has to stay 1. A new handler therefore has to
      // check its input before its first write.
      EXPECT_EQ(canon(data), canon(c.before));
    }
  }
}

// Fills each list up to its cap, sends one more event and expects the oldest entry gone from each
// list. Parallel lists have to drop together, or entry i of one list would no longer belong to
// entry i of the others.
TEST_F(Activity, RollingLogAtItsCapDropsTheOldestOfEveryList) {
  struct Cap {
    const char* name;
    int64 script;
    const char* handle_arg;
    // The two vectors pair up by index: the event's fields[i] is appended to the record's
    // lists[i], so they need the same length.
    std::vector<std::string> lists, fields;
    int64 held;  // entries before the event
  };
  // The last row shows that a full log drops one entry per event and is not cut down to a smaller
  // cap. With 10 entries and save_amount 5, adding the 11th removes only the first, so 10 remain.
  const Cap caps[] = {
      {"fixed cap 20", 90005, "{}", {"c1", "c2", "c3"}, {"name", "id", "n"}, 20},
      {"save_amount absent: 50", 90010, "{}", {"c1"}, {"n"}, 50},
      {"save_amount 10 configured", 90017, R"({"save_amount":10})", {"n", "t", "no"}, {"n", "t", "no"}, 10},
      {"save_amount lowered to 5 under 10 entries: stays 10",
       90017,
       R"({"save_amount":5})",
       {"n", "t", "no"},
       {"n", "t", "no"},
       10},
  };
  for (const Cap& c : caps) {
    SCOPED_TRACE(c.name);
    std::string before = "{", event = "{", after = "{";
    auto field = [&](std::string& out, const std::string& name, const std::string& value) {
      // The text starts as "{", so a length above 1 means a field is already there and a comma is
      // needed.
      if (out.size() > 1) out += ",";
      out += "\"";
      out += name;
      out += "\":";
      out += value;
    };
    for (std::size_t i = 0; i < c.lists.size(); ++i) {
      // With held 20, the record starts as 1..20, the event carries 21 and the result must be
      // 2..21. Using the position as the value shows which entry was dropped.
      field(before, c.lists[i], upto(1, c.held));
      field(after, c.lists[i], upto(2, c.held + 1));
      field(event, c.fields[i], std::to_string(c.held + 1));
    }
    Value data = host::from_json(before + "}");
    run(c.script, J(c.handle_arg), host::from_json(event + "}"), data);
    EXPECT_EQ(canon(data), canon(host::from_json(after + "}")));
  }
}

// Compares table pointers, not content: the log entry has to be the event's own table. A later
// change to that event would therefore show in the log as well.
TEST_F(Activity, EventLogKeepsTheEventRecordItself) {
  Value info = J(R"({"k":1})"), data = J("{}");
  run(90021, J("{}"), info, data);
  EXPECT_EQ(data.get("list"_k).get(1).table_ptr(), info.table_ptr());
}

// The list has three positions, so n 4 has nothing to count. The handler still creates the list
// and reports the event through a trace instead of raising an error.
TEST_F(Activity, GroupBuyWritesOneLogLineForAPositionWithoutANumber) {
  Value data = J("{}");
  run(90000, J("{}"), J(R"({"n":4})"), data);
  // ASSERT stops the test here, because the next line reads traces[0] and would run past the end
  // of an empty vector.
  ASSERT_EQ(host.traces.size(), 1u);
  // The match is exact, including the event written as JSON and the closing newline, so a change
  // to the wording breaks this test.
  EXPECT_EQ(host.traces[0], "团购特惠全服数据统计增加数量失败 info:{\"n\":4}\n");
  run(90000, J("{}"), J(R"({"n":3})"), data);
  // Still one line in total: the event that was counted wrote none. The list went from [0,0,0] to
  // [0,0,1].
  EXPECT_EQ(host.traces.size(), 1u);
  EXPECT_EQ(canon(data), canon(R"({"list":[0,0,1]})"));
}

// An entry here spans lists of different lengths: one element each in c1, c2 and c3, but nine in
// c4. Dropping an entry must remove nine numbers from c4, or the pools would slip against their
// owners.
TEST_F(Activity, TreasureBoxAfter21EventsKeepsTwentyEntriesAnd180PoolNumbers) {
  Value data = J("{}");
  for (int64 k = 1; k <= 21; ++k) {
    // Event k brings a pool with the single number k, so the handler has to add eight zeros. The
    // first number of each block of nine then tells which event it came from.
    std::string e = R"({"name":"p","id":)" + std::to_string(k) + R"(,"n":1,"b_i":[)" + std::to_string(k) + "]}";
    run(90008, J("{}"), host::from_json(e), data);
  }
  EXPECT_EQ(canon(data.get("c2"_k)), upto(2, 21));
  const Table& c4 = data.get("c4"_k).table();
  // 20 entries of 9 numbers make 180. ASSERT guards the reads by position that follow.
  ASSERT_EQ(c4.len(), 180);
  // Entry k's pool fills 9k - 8 to 9k: event 2's pool is first now, event 21's last.
  EXPECT_EQ(c4.get(1), Value(2));
  EXPECT_EQ(c4.get(2), Value(0));
  // Event 21 is entry 20 after the drop, so its block starts at 9 * 20 - 8 = 172 and ends at 180.
  EXPECT_EQ(c4.get(172), Value(21));
  EXPECT_EQ(c4.get(180), Value(0));
}

// Starts one short of the cap: 100 brings the lists to 50, then 101 pushes out entry 1 and 102
// pushes out entry 2. That leaves 3..49, which is 47 entries, plus the three new ones, 50 in
// total. One event can thus drop several entries.
TEST_F(Activity, WinningsLogCapsAtFiftyAfterEachElement) {
  Value data = host::from_json(R"({"n":)" + upto(1, 49) + R"(,"m":)" + upto(1, 49) + "}");
  run(90013, J("{}"), J(R"({"name":"a","m":[100,101,102]})"), data);
  std::string kept = upto(3, 49);
  // Removes the closing bracket so that the three new entries can be joined on before the list is
  // closed again.
  kept.pop_back();
  EXPECT_EQ(canon(data), canon(host::from_json(R"({"n":)" + kept + R"(,"a","a","a"],"m":)" + kept + ",100,101,102]}")));
}

// One event brings 35 finds for a log that holds 30, so the first five of that same event are
// dropped and 6..35 remain in all three lists.
TEST_F(Activity, ExpeditionKeepsTheLatestThirtyFinds) {
  std::string l = upto(1, 35);
  Value data = J("{}");
  run(90052, J("{}"), host::from_json(R"({"ns":)" + l + R"(,"ts":)" + l + R"(,"vs":)" + l + "}"), data);
  std::string kept = upto(6, 35);
  EXPECT_EQ(canon(data),
            canon(host::from_json(R"({"names":)" + kept + R"(,"tlist":)" + kept + R"(,"vlist":)" + kept + "}")));
}

// Position 100 is still accepted, while the table of cases has position 101 raising an error;
// together they fix the limit from both sides.
TEST_F(Activity, FreeItemsPosition100IsTheLast) {
  Value data = J("{}");
  run(90022, J("{}"), J(R"({"index":100})"), data);
  const Table& list = data.get("list"_k).table();
  ASSERT_EQ(list.len(), 100);
  EXPECT_EQ(list.get(99), Value(0));
  // The event gives no amount, so it counts as 1. The 99 positions before it are filled with 0.
  EXPECT_EQ(list.get(100), Value(1));
}

// Flag bits are kept only on a standalone server or one of type cds. Each server runs its steps on
// one growing record, so a step's expected text includes what the steps before it left behind.
TEST_F(Activity, ArmoryFlagBitsOnStandaloneAndCdsServers) {
  // The reference host's BIT_1: entry p is bit p - 1 of a 32-bit word.
  struct Step {
    const char* event;
    // An expected record here is the full state after the step, not just the change.
    const char* after;  // nullptr: an error, and the record as it was
  };
  struct Server {
    const char* name;
    // Written to the host settings before the steps run; a nil Value stands for a server without
    // that setting.
    Value standalone, type;
    std::vector<Step> steps;
  };
  // Entry 32 uses bit 31, the sign bit of a signed 32-bit word, so the flag reads -2147483648 and
  // not 2147483648. The string has to stay alive while the steps run, because a Step holds only a
  // pointer to its characters.
  const std::string ph2_32 = std::string(R"({"ph2":)") +
                             "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1]" +
                             R"(,"ph_f2":-2147483648})";
  // In the standalone steps, id 3 reaches its threshold (5 of 5) and sets bit 2, giving 4; id 1
  // later adds bit 0, giving 5. Id 2 has 1 of 3, so it is counted without a flag field. Id 33 has
  // 1 of 9, also below its threshold, and still raises an error: on such a server the mask entry
  // is needed whether or not the bit would be set. The third server has the same first event as
  // the standalone one but gets no ph_f1.
  const Server servers[] = {
      {"standalone",
       Value(true),
       Value(),
       {
           {R"({"oper":"destroy","id":3,"at":1,"num":5,"ph_v":5})", R"({"ph1":[0,0,5],"ph_f1":4})"},
           // A higher threshold later leaves the bit set.
           {R"({"oper":"destroy","id":3,"at":1,"num":1,"ph_v":10})", R"({"ph1":[0,0,6],"ph_f1":4})"},
           {R"({"oper":"destroy","id":3,"at":1,"num":10,"ph_v":10})", R"({"ph1":[0,0,16],"ph_f1":4})"},
           {R"({"oper":"destroy","id":1,"at":1,"num":1,"ph_v":1})", R"({"ph1":[1,0,16],"ph_f1":5})"},
           // Below the threshold: counted, no bit.
           {R"({"oper":"destroy","id":2,"at":2,"num":1,"ph_v":3})", R"({"ph1":[1,0,16],"ph_f1":5,"ph2":[0,1]})"},
           // An id the mask table has no entry for, where a bit may be set.
           {R"({"oper":"destroy","id":33,"at":1,"num":1,"ph_v":9})", nullptr},
       }},
      {"server type cds",
       Value(false),
       Value("cds"),
       {{R"({"oper":"destroy","id":32,"at":2,"num":1,"ph_v":1})", ph2_32.c_str()}}},
      {"another server type",
       Value(),
       Value("gs"),
       {{R"({"oper":"destroy","id":3,"at":1,"num":5,"ph_v":5})", R"({"ph1":[0,0,5]})"}}},
  };
  for (const Server& s : servers) {
    SCOPED_TRACE(s.name);
    // Both settings are written for each server, so no value carries over from the one before.
    host.context().settings->set("STANDALONE"_k, s.standalone);
    host.context().settings->set("SERVER_TYPE"_k, s.type);
    // Created once per server and not once per step, since flags and counts must add up across
    // steps.
    Value data = J("{}");
    for (const Step& step : s.steps) {
      SCOPED_TRACE(step.event);
      // Taken as text before the call, because the handler changes data in place and a step with a
      // null after has no expected text of its own.
      std::string before = canon(data);
      if (step.after) {
        run(90057, J("{}"), J(step.event), data);
        EXPECT_EQ(canon(data), canon(step.after));
      } else {
        EXPECT_THROW(run(90057, J("{}"), J(step.event), data), host::ConfigError);
        EXPECT_EQ(canon(data), before);
      }
    }
  }
}

// The counterpart of the failing standalone step: without the settings for flag bits, id 33 is
// counted like other ids.
TEST_F(Activity, ArmoryIdBeyondTheMaskTableCountsWhereNoBitIsKept) {
  Value data = J("{}");
  // The count of 1 reaches the threshold of 1, so the absent flag below is due to the server and
  // not to a low count.
  run(90057, J("{}"), J(R"({"oper":"destroy","id":33,"at":1,"num":1,"ph_v":1})"), data);
  const Table& ph1 = data.get("ph1"_k).table();
  // Entry 33 is past the 32 that fit a flag word, yet the count list grows to reach it, with zeros
  // in between.
  ASSERT_EQ(ph1.len(), 33);
  EXPECT_EQ(ph1.get(32), Value(0));
  EXPECT_EQ(ph1.get(33), Value(1));
  EXPECT_TRUE(data.get("ph_f1"_k).is_nil());
}

// With the activity functions taken away, a handler that uses them must raise an error, while one
// that does not must go on working. A host that lacks them can therefore still run part of the
// handlers.
TEST_F(Activity, HandlersNeedTheActivityHostFunctionsOnlyWhereTheyUseThem) {
  host.context().activity = nullptr;
  Value data = J("{}");
  EXPECT_THROW(run(90024, J("{}"), J(R"({"as":[1]})"), data), host::ConfigError);
  // An empty record is written as "[]" by canon(), so this shows that the failed call stored
  // nothing, not even an empty list.
  EXPECT_EQ(canon(data), "[]");
  // Uses the same record again, which also shows that it is still usable after the failed call.
  run(90040, J("{}"), J(R"({"index":2})"), data);
  EXPECT_EQ(canon(data), canon(R"({"index":[0,1]})"));
}

}  // namespace
