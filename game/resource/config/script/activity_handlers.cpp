// Activity-data handlers with rules of their own. Each checks the event and the record it reads
// before its first change, so an error leaves the record as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "script/activity_engines.h"

namespace SCRIPT {

namespace {

using namespace activity;

bool has(const Table& t, Key k) { return !t.get(k).is_nil(); }
Value or_default(const Value& v, Value fallback) { return v.is_nil() ? fallback : v; }

// The elements of a list the event brings, taken before the record changes (the event's list may be
// a list of the record itself).
std::vector<Value> elements(const Value& list, const char* what) {
  if (!list.is_table()) throw ConfigError(std::string(what) + " must be a list, got " + host::print_value(list));
  return list.table_ptr()->array();
}

// A record kept inside the activity record: absent gives a new one (not yet stored).
TableRef record_of(const Table& record, const Value& key) {
  Value v = record.get(key);
  if (v.is_nil()) return Table::make();
  if (!v.is_table()) throw ConfigError("activity record field " + host::print_value(key) + " must be a record");
  return v.table_ref();
}

Value numbered(const char* prefix, int64 n) { return Value(std::string(prefix) + std::to_string(n)); }

}  // namespace

// Group buy: three counts, one per offer.
void script_90000(ACTIVITY_ARGS) {
  Value list = data->get("list"_k);
  if (list.is_nil()) {
    list = Value(Table::list({Value(0), Value(0), Value(0)}));
    data->set("list"_k, list);
  }
  TableRef counts = list_of(*data, Value("list"_k));
  Value p = or_default(info->get("n"_k), Value(0));
  Value now = p.is_int() || p.is_real() ? counts->get(p) : Value();
  if (!now.is_number()) {
    host::trace("团购特惠全服数据统计增加数量失败 info:%o\n", {Value(info)});
    return;
  }
  counts->set(p, plus(now, Value(1)));
}

// Survey: per survey, per question, the players who chose each option.
void script_90001(ACTIVITY_ARGS) {
  Value num = info->get("num"_k), c = info->get("c"_k);
  if (num.is_nil() || c.is_nil()) throw ConfigError("script_90001: the event lacks num or c");
  // The survey number only names the survey's field: a whole number from 1, without the growth bound.
  const Value key = numbered("c", position(num, "survey number", INT64_MAX));
  std::vector<Value> answers = elements(c, "c");
  if (int64(answers.size()) > kMaxPosition) throw ConfigError("script_90001: more questions than 10000");
  TableRef survey = list_of(*data, key);
  std::vector<int64> options;
  std::vector<Value> after;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    int64 v = position(answers[i], "option");
    Value q = survey->get(int64(i + 1));
    Value now(0);
    if (!q.is_nil()) now = number_at(*list_of(*survey, Value(int64(i + 1))), v, "survey count");
    options.push_back(v);
    after.push_back(plus(now, Value(1)));
  }
  // A new survey gets one question list per answer; an older one grows to the questions answered.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const int64 q = int64(i + 1);  // questions 1 to q - 1 stand already
    if (survey->get(q).is_nil()) survey->set(q, Value(Table::make()));
    Table& question = survey->get(q).table();
    for (int64 o = 1; o <= options[i]; ++o)
      if (question.get(o).is_nil()) question.set(o, Value(0));
    question.set(options[i], after[i]);
  }
  data->set(key, Value(survey));
}

// Support drive: server-wide points, seven deed counters and a log of contributions.
void script_90002(ACTIVITY_ARGS) {
  Value oper = info->get("oper"_k), v = info->get("v"_k);
  if (oper == Value("add_yyz")) {
    if (v.is_nil()) throw ConfigError("script_90002: add_yyz without v");
    Value n = info->get("n"_k), s = info->get("s"_k);
    Value a = total_after(*data, "a"_k, v);
    if (n.is_nil() || s.is_nil()) return;  // the log would fall out of step
    rolling_log(*data, {{Value("c1"_k), n}, {Value("c2"_k), s}, {Value("c3"_k), v}}, 30);
    data->set("a"_k, a);
  } else if (oper == Value("add_yyqk")) {
    TableRef b = has(*data, "b"_k) ? list_of(*data, Value("b"_k)) : Table::list({0, 0, 0, 0, 0, 0, 0});
    Value s = info->get("s"_k);
    Value now = s.is_int() || s.is_real() ? b->get(s) : Value();
    if (!now.is_number()) return;
    if (v.is_nil()) throw ConfigError("script_90002: add_yyqk without v");
    b->set(s, plus(now, v));
    data->set("b"_k, Value(b));
  }
}

// Offer box: heroes won, with the time of each.
void script_90004(ACTIVITY_ARGS) {
  TableRef c1 = list_of(*data, Value("c1"_k)), c2 = list_of(*data, Value("c2"_k)), c3 = list_of(*data, Value("c3"_k));
  Value n = info->get("n"_k), i = info->get("id"_k), time = info->get("time"_k);
  if (time.is_nil() || n.is_nil() || i.is_nil()) return;
  if (c3->len() == 0) {
    // Entries logged before times were logged are dropped.
    data->set("c1"_k, Value(Table::make()));
    data->set("c2"_k, Value(Table::make()));
  }
  rolling_log(*data, {{Value("c1"_k), n}, {Value("c2"_k), i}, {Value("c3"_k), time}}, 20);
}

// Treasure box: items won, each with a prize pool of nine numbers in c4.
void script_90008(ACTIVITY_ARGS) {
  constexpr int64 kPool = 9;
  Value name = info->get("name"_k), i = info->get("id"_k), n = info->get("n"_k), b_i = info->get("b_i"_k);
  std::vector<Value> pool(kPool, Value(0));
  if (!b_i.is_nil()) {
    if (!b_i.is_table()) throw ConfigError("script_90008: b_i must be a list");
    for (int64 k = 1; k <= kPool; ++k) pool[std::size_t(k - 1)] = or_default(b_i.get(k), Value(0));
  }
  TableRef c1 = list_of(*data, Value("c1"_k)), c2 = list_of(*data, Value("c2"_k)), c3 = list_of(*data, Value("c3"_k)),
           c4 = list_of(*data, Value("c4"_k));
  if (name.is_nil() || i.is_nil() || n.is_nil()) return;
  c1->push(name);
  c2->push(i);
  c3->push(n);
  for (const Value& x : pool) c4->push(x);
  if (c1->len() > 20) {
    drop_front(*c1);
    drop_front(*c2);
    drop_front(*c3);
    drop_front(*c4, kPool);
  }
  data->set("c1"_k, Value(c1));
  data->set("c2"_k, Value(c2));
  data->set("c3"_k, Value(c3));
  data->set("c4"_k, Value(c4));
}

// Contest weekly report: both fields take the event's values.
void script_90011(ACTIVITY_ARGS) {
  data->set("n"_k, info->get("n"_k));
  data->set("c1"_k, info->get("c1"_k));
}

// Winnings, several per event.
void script_90013(ACTIVITY_ARGS) {
  Value m = info->get("m"_k);
  if (m.is_nil()) throw ConfigError("script_90013: the event lacks m");
  std::vector<Value> won = elements(m, "m");
  Value name = info->get("name"_k);
  if (name.is_nil()) return;
  TableRef names = list_of(*data, Value("n"_k)), items = list_of(*data, Value("m"_k));
  for (const Value& x : won) {
    names->push(name);
    items->push(x);
    if (names->len() > 50) {
      drop_front(*names);
      drop_front(*items);
    }
  }
  data->set("n"_k, Value(names));
  data->set("m"_k, Value(items));
}

// Recipe analysis panel: a log of six lists, of which rid, tx and txk came later than the others.
void script_90018(ACTIVITY_ARGS) {
  static const Key fields[] = {"rid"_k, "name"_k, "area_id"_k, "pf"_k, "tx"_k, "txk"_k};
  std::vector<LogEntry> entries;
  for (Key k : fields) {
    Value v = info->get(k);
    if (v.is_nil()) return;  // the lists would fall out of step
    entries.push_back({Value(k), v});
  }
  TableRef rid = list_of(*data, Value("rid"_k)), name = list_of(*data, Value("name"_k)),
           tx = list_of(*data, Value("tx"_k)), txk = list_of(*data, Value("txk"_k));
  list_of(*data, Value("area_id"_k));
  list_of(*data, Value("pf"_k));
  if (rid->len() != name->len()) {
    // A record that predates rid: its entries get the values that stand for "no recipe".
    for (int64 p = 1; p <= name->len(); ++p) {
      rid->set(p, Value("GRID"));
      tx->set(p, Value("#13001"));
      txk->set(p, Value(0));
    }
    data->set("rid"_k, Value(rid));
    data->set("tx"_k, Value(tx));
    data->set("txk"_k, Value(txk));
  }
  rolling_log(*data, entries, 30);
}

// Free items: claims per item.
void script_90022(ACTIVITY_ARGS) {
  int64 p = position(or_default(info->get("index"_k), Value(0)), "index", 100);
  Value amount = or_default(info->get("amount"_k), Value(1));
  if (!less(Value(0), number(amount, "amount"))) throw ConfigError("script_90022: amount must be above 0");
  count(*data, Value("list"_k), {{p, amount}});
}

// Free items: claims per item, several per event.
void script_90024(ACTIVITY_ARGS) {
  Value as = info->get("as"_k);
  if (as.is_nil()) return;
  std::vector<Count> counts;
  for (const Value& p : elements(as, "as")) counts.push_back({position(p, "position"), Value(1)});
  count(*data, Value("list"_k), counts, Growth::host);
}

// Offers: likes per offer, as a pair (clicks of kind 0, other clicks).
void script_90026(ACTIVITY_ARGS) {
  Value offer = info->get("index"_k);
  if (offer.is_nil()) throw ConfigError("script_90026: the event lacks index");
  offer = record_key(offer, "index");
  TableRef likes = record_of(*data, Value("index"_k));
  TableRef pair = list_of(*likes, offer);
  const int64 which = info->get("click_index"_k) == Value(0) ? 1 : 2;
  Value first = number_at(*pair, 1, "likes"), second = number_at(*pair, 2, "likes");
  Value raised = plus(which == 1 ? first : second, Value(1));
  pair->set(1, which == 1 ? raised : first);
  pair->set(2, which == 2 ? raised : second);
  likes->set(offer, Value(pair));
  data->set("index"_k, Value(likes));
}

// Bargaining: a count per offer id; ids below it are not filled in.
void script_90030(ACTIVITY_ARGS) {
  Value offer = record_key(or_default(info->get("id"_k), Value(1)), "id");
  TableRef counts = record_of(*data, Value("list"_k));
  Value now = counts->get(offer);
  Value after = plus(now.is_nil() ? Value(0) : number(now, "count"), or_default(info->get("num"_k), Value(1)));
  counts->set(offer, after);
  data->set("list"_k, Value(counts));
}

// Price-drop sale: the stock left per id, and a log of buyers.
void script_90036(ACTIVITY_ARGS) {
  if (!has(*data, "id_list"_k) || !has(*data, "n_list"_k)) return;
  TableRef ids = list_of(*data, Value("id_list"_k)), stock = list_of(*data, Value("n_list"_k));
  Value i = info->get("id"_k), name = info->get("name"_k);
  int64 at = i.is_nil() ? 0 : host::is_in_array(i, Value(ids));
  Value left;
  if (at > 0) {
    Value now = number_at(*stock, at, "stock");
    left = less(Value(0), now) ? minus(now, Value(1)) : Value(0);
  }
  if (!name.is_nil() && !i.is_nil()) {
    list_of(*data, Value("names"_k));
    list_of(*data, Value("ids"_k));
  }
  if (at > 0) stock->set(at, left);
  if (!name.is_nil() && !i.is_nil()) rolling_log(*data, {{Value("names"_k), name}, {Value("ids"_k), i}}, 20);
}

// Display: the highest id seen, and a log.
void script_90043(ACTIVITY_ARGS) {
  Value top = info->get("id_max"_k);
  bool raise = false;
  if (!top.is_nil()) {
    Value now = data->get("id_max"_k);
    raise = less(now.is_nil() ? Value(0) : number(now, "id_max"), number(top, "id_max"));
  }
  Value name = info->get("name"_k), w = info->get("w"_k), i = info->get("id"_k);
  const bool log = !name.is_nil() && !w.is_nil() && !i.is_nil();
  if (log) {
    list_of(*data, Value("names"_k));
    list_of(*data, Value("ids"_k));
    list_of(*data, Value("ws"_k));
  }
  if (raise) data->set("id_max"_k, top);
  if (log) rolling_log(*data, {{Value("names"_k), name}, {Value("ids"_k), i}, {Value("ws"_k), w}}, 20);
}

// Configured logs: one capped log per field that handle_arg names.
void script_90047(ACTIVITY_ARGS) {
  Value names = handle_arg->get("field_list"_k);
  if (names.is_nil()) return;
  std::vector<Value> fields = elements(names, "field_list");
  for (Value& f : fields) {
    f = record_key(f, "a field_list name");
    list_of(*data, f);
  }
  for (const Value& f : fields) {
    TableRef list = list_of(*data, f);
    list->push(info->get(f));
    if (list->len() > 20) drop_front(*list);
    data->set(f, Value(list));
  }
}

// Shared pools: each only lowered, never below 0.
void script_90049(ACTIVITY_ARGS) {
  static const Key pools[] = {"sec_money"_k, "emoney"_k, "money"_k};
  Value after[3];
  for (int k = 0; k < 3; ++k) {
    Value amount = or_default(info->get(pools[k]), Value(0));
    if (less(number(amount, pools[k].str().c_str()), Value(0)))
      throw ConfigError("script_90049: a negative " + pools[k].str());
    Value now = data->get(pools[k]);
    Value left = minus(now.is_nil() ? Value(0) : number(now, pools[k].str().c_str()), amount);
    after[k] = less(left, Value(0)) ? Value(0) : left;
  }
  for (int k = 0; k < 3; ++k) data->set(pools[k], after[k]);
}

// Server-wide purchase limits: the count left per index, lowered by n and never below 0.
void script_90050(ACTIVITY_ARGS) {
  int64 p = position(or_default(info->get("index"_k), Value(1)), "index");
  TableRef cnts = list_of(*data, Value("cnts"_k));
  Value left = minus(number_at(*cnts, p, "count"), number(or_default(info->get("n"_k), Value(0)), "n"));
  if (less(left, Value(0))) left = Value(0);
  for (int64 i = 1; i <= p; ++i)
    if (cnts->get(i).is_nil()) cnts->set(i, Value(0));
  cnts->set(p, left);
  data->set("cnts"_k, Value(cnts));
}

// Expedition: a total, and a log of finds cut back to 30 at once.
void script_90052(ACTIVITY_ARGS) {
  constexpr int64 kCap = 30;
  Value add = info->get("add_num"_k);
  Value num;
  if (!add.is_nil()) num = total_after(*data, "num"_k, add);
  Value ns = info->get("ns"_k), ts = info->get("ts"_k), vs = info->get("vs"_k);
  const bool finds = !ns.is_nil() && !ts.is_nil() && !vs.is_nil();
  std::vector<Value> found, times, values;
  TableRef names, tlist, vlist;
  if (finds) {
    found = elements(ns, "ns");
    times = elements(ts, "ts");
    values = elements(vs, "vs");
    names = list_of(*data, Value("names"_k));
    tlist = list_of(*data, Value("tlist"_k));
    vlist = list_of(*data, Value("vlist"_k));
  }
  if (!add.is_nil()) data->set("num"_k, num);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i < times.size() && i < values.size()) {
      names->push(found[i]);
      tlist->push(times[i]);
      vlist->push(values[i]);
    }
    if (names->len() > kCap) {
      int64 over = names->len() - kCap;
      drop_front(*names, over);
      drop_front(*tlist, over);
      drop_front(*vlist, over);
    }
    data->set("names"_k, Value(names));
    data->set("tlist"_k, Value(tlist));
    data->set("vlist"_k, Value(vlist));
  }
}

// Vote per hero: ids and their votes, side by side.
void script_90053(ACTIVITY_ARGS) {
  Value i = info->get("id"_k);
  if (i.is_nil()) return;
  Value num = or_default(info->get("num"_k), Value(1));
  const bool both = has(*data, "id_list"_k) && has(*data, "v_list"_k);
  TableRef ids = both ? list_of(*data, Value("id_list"_k)) : Table::make();
  TableRef votes = both ? list_of(*data, Value("v_list"_k)) : Table::make();
  int64 at = host::is_in_array(i, Value(ids));
  Value after;
  if (at > 0) after = plus(number_at(*votes, at, "votes"), number(num, "num"));
  if (!both) {
    data->set("id_list"_k, Value(ids));
    data->set("v_list"_k, Value(votes));
  }
  if (at > 0) {
    votes->set(at, after);
  } else {
    ids->push(i);
    votes->push(num);
  }
}

// Camp hall: a count per rank, one list per camp.
void script_90054(ACTIVITY_ARGS) {
  Value at = info->get("at"_k), rank = info->get("rank"_k);
  if (at.is_nil() || rank.is_nil()) return;
  Value list = at == Value(1) ? Value("list1"_k) : at == Value(2) ? Value("list2"_k) : Value();
  if (list.is_nil()) return;
  int64 p = position(rank, "rank");
  data->set(list, Value(list_of(*data, list)));
  count(*data, list, {{p, Value(1)}}, Growth::host);
}

namespace {

// The logs of a camp chronicle, per event kind: the name list (the lead list), the id list (empty
// for kinds that log names alone) and the cap.
struct ChronicleLog {
  Key names;
  Key ids;
  int64 cap;
};
const ChronicleLog* chronicle_log(const Value& e) {
  static const ChronicleLog logs[] = {
      {"name1"_k, "list1"_k, 10}, {"name2"_k, "list2"_k, 10}, {"name3"_k, "list3"_k, 10}, {"name4"_k, "list4"_k, 1},
      {"name5"_k, "list5"_k, 1},  {"name6"_k, Key(), 10},     {"name7"_k, "list7"_k, 10}, {"name8"_k, Key(), 10},
  };
  for (int64 kind = 1; kind <= 8; ++kind)
    if (e == Value(kind)) return &logs[kind - 1];
  return nullptr;
}

}  // namespace

// Camp chronicle: per camp, one log per kind of event.
void script_90055(ACTIVITY_ARGS) {
  Value at = info->get("at"_k), name = info->get("name"_k), e = info->get("e"_k), i = info->get("id"_k);
  if (at.is_nil() || name.is_nil() || e.is_nil()) return;
  const Value camp = record_key(at, "at");
  TableRef lists = record_of(*data, Value("at_lists"_k));
  TableRef chronicle = record_of(*lists, camp);
  const ChronicleLog* log = chronicle_log(e);
  TableRef names, ids;
  if (log) {
    names = list_of(*chronicle, Value(log->names));
    if (log->ids) ids = list_of(*chronicle, Value(log->ids));
  }
  // The chronicle stays even when the event then logs nothing.
  data->set("at_lists"_k, Value(lists));
  lists->set(camp, Value(chronicle));
  if (!log || (log->ids && i.is_nil())) return;
  if (log->ids && (!has(*chronicle, log->names) || !has(*chronicle, log->ids))) {
    names = Table::make();
    ids = Table::make();
  }
  names->push(name);
  if (ids) ids->push(i);
  if (names->len() > log->cap) {
    drop_front(*names);
    if (ids) drop_front(*ids);
  }
  chronicle->set(log->names, Value(names));
  if (ids) chronicle->set(log->ids, Value(ids));
}

// Armory: per camp, amounts submitted and destroyed per armory id, the ids counted as destroyed as
// flag bits, and the recommended upgrade and destruction.
void script_90057(ACTIVITY_ARGS) {
  Value oper = info->get("oper"_k);
  if (oper.is_nil()) return;
  Value i = info->get("id"_k), at = info->get("at"_k), num = info->get("num"_k), cd = info->get("cd"_k);
  const int64 camp = at == Value(1) ? 1 : 2;
  auto field = [camp](const char* prefix) { return numbered(prefix, camp); };
  if (oper == Value("sumbit") || oper == Value("destroy") || oper == Value("sumbit_lh")) {
    const bool lh = oper == Value("sumbit_lh");
    if (i.is_nil() || num.is_nil() || (!lh && at.is_nil())) return;
    const int64 p = position(i, "id");
    const Value list = lh ? Value("bflh"_k) : field(oper == Value("sumbit") ? "bf" : "ph");
    if (oper != Value("destroy")) return count(*data, list, {{p, num}}, Growth::host);

    // The flag: checked in full before the amount is counted.
    const Value threshold = info->get("ph_v"_k);
    const Value flags = field("ph_f");
    int64 word = 0, bit = 0;
    bool flag = false;
    if (!threshold.is_nil()) {
      host::ActivityHost& h = host_functions();
      if (h.STANDALONE() || h.SERVER_TYPE() == "cds") {
        Value after = plus(number_at(*list_of(*data, list), p, "destroyed"), number(num, "num"));
        position(i, "id with a flag bit", std::min(kMaxPosition, h.bit_1_size()));
        Value stored = data->get(flags);
        word = stored.is_nil() ? 0 : number(stored, "ph_f").integer("ph_f");
        bit = h.BIT_1(p);
        flag = !less(after, number(threshold, "ph_v")) && (word & bit) == 0;
      }
    }
    count(*data, list, {{p, num}}, Growth::host);
    if (flag) data->set(flags, Value(word | bit));
  } else if (oper == Value("tj_buff") || oper == Value("tj_ph")) {
    if (i.is_nil() || at.is_nil() || cd.is_nil()) return;
    const bool buff = oper == Value("tj_buff");
    data->set(Value(field(buff ? "tj" : "tjph")), i);
    data->set(Value(field(buff ? "tj_cd" : "tjph_cd")), cd);
  }
}

static void register_activity_handlers(host::Registrar& r) {
  REGISTER_SCRIPT(r, 90000);
  REGISTER_SCRIPT(r, 90001);
  REGISTER_SCRIPT(r, 90002);
  REGISTER_SCRIPT(r, 90004);
  REGISTER_SCRIPT(r, 90008);
  REGISTER_SCRIPT(r, 90011);
  REGISTER_SCRIPT(r, 90013);
  REGISTER_SCRIPT(r, 90018);
  REGISTER_SCRIPT(r, 90022);
  REGISTER_SCRIPT(r, 90024);
  REGISTER_SCRIPT(r, 90026);
  REGISTER_SCRIPT(r, 90030);
  REGISTER_SCRIPT(r, 90036);
  REGISTER_SCRIPT(r, 90043);
  REGISTER_SCRIPT(r, 90047);
  REGISTER_SCRIPT(r, 90049);
  REGISTER_SCRIPT(r, 90050);
  REGISTER_SCRIPT(r, 90052);
  REGISTER_SCRIPT(r, 90053);
  REGISTER_SCRIPT(r, 90054);
  REGISTER_SCRIPT(r, 90055);
  REGISTER_SCRIPT(r, 90057);
}
static SCRIPT_FAMILY(register_activity_handlers);

}  // namespace SCRIPT
