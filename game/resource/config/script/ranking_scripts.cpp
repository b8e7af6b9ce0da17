// Ranking boards (500-512): a submitted entry is merged into the board's list by the board's replace
// rule, and the list is put back in order. 600 mails the rewards of a finished ranking by position.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "common/ranking_entry.h"
#include "host/mail_services.h"
#include "host/sort.h"
#include "script/script.h"

namespace SCRIPT {

namespace {

using host::ConfigError;
using host::int64;
using host::Key;
using host::Table;
using host::TableRef;
using host::Value;

// The finish time that an entry without one counts as.
constexpr int64 kDefaultTime = 99999999999;

using rules::ranking::compare;
using rules::ranking::entry_of;
using rules::ranking::main_key;
using rules::ranking::Tie;

// An entry without the field ranks as 99999999999, so it stands behind each entry with a smaller
// finish time, and two such entries compare equal.
Value finish_time(const Value& e) {
  const Value* v = rules::ranking::tie_key(e, "finish_time"_k);
  return v ? *v : Value(kDefaultTime);
}

// A tie field of an own order, both entries' checked before either decides; see first_has.
Tie tie(const Value& a, const Value& b, Key k, bool higher_first) {
  rules::ranking::tie_key(a, k);
  rules::ranking::tie_key(b, k);
  return rules::ranking::first_has(a, b, k, higher_first);
}

// What a submission changed, so that a failing order step leaves the board as it was.
class Undo {
 public:
  // Copies the list's elements, so it must be built before the first change to the list. The copy
  // does not cover fields changed inside an entry; those have to go through set_field.
  explicit Undo(const TableRef& list) : list_(list), items_(list->array()) {}
  void set_field(const Value& entry, Key k, Value v) {
    TableRef t(entry.table_ptr());
    // The old value is saved before the write. For a field that was absent this is nil, and
    // restoring nil takes the field away again.
    fields_.emplace_back(t, k, t->get(k));
    t->set(k, std::move(v));
  }
  void restore() {
    // Runs backwards, so that a field set twice ends with its oldest value.
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
      std::get<0>(*it)->set(std::get<1>(*it), std::get<2>(*it));
    // Cuts surplus slots from the end, then rewrites the saved ones. If a list of 3 grew to 4,
    // slot 4 is set to nil and slots 1 to 3 get their old elements back. A list that had shrunk is
    // filled up again in ascending order by the second loop.
    for (int64 i = list_->len(); i > int64(items_.size()); --i) list_->set(i, Value());
    for (std::size_t i = 0; i < items_.size(); ++i) list_->set(int64(i + 1), items_[i]);
  }

 private:
  TableRef list_;
  std::vector<Value> items_;
  std::vector<std::tuple<TableRef, Key, Value>> fields_;
};

using Replaces = std::function<bool(const Value& fresh, const Value& old)>;
using Order = std::function<void(const TableRef& list, int64 at)>;
using OnReplace = std::function<void(Undo& undo, const Value& fresh, const Value& old)>;

// The first entry of the same identity decides: replaced when the rule holds, else nothing changes
// (0). Without one the entry is appended. Answers the position the entry now stands at.
int64 merge(Undo& undo, const TableRef& list, const Value& fresh, Key identity, const Replaces& replaces,
            const OnReplace& on_replace) {
  // A fresh entry without the identity field matches nobody and is appended without a search.
  const Value* id = entry_of(fresh).find(identity);
  int64 n = list->len();
  if (id) {
    for (int64 i = 1; i <= n; ++i) {
      Value old = list->get(i);
      const Table* o = old.table_ptr();
      const Value* oid = o ? o->find(identity) : nullptr;
      if (!oid || !(*oid == *id)) continue;
      // 0 can serve as "unchanged" because list positions start at 1.
      if (!replaces(fresh, old)) return 0;
      if (on_replace) on_replace(undo, fresh, old);
      list->set(i, fresh);
      return i;
    }
  }
  list->set(n + 1, fresh);
  return n + 1;
}

// Restores the board and passes the same exception on, so the caller still learns of the failure.
void order_after(Undo& undo, const TableRef& list, int64 at, const Order& order) {
  try {
    order(list, at);
  } catch (...) {
    undo.restore();
    throw;
  }
}

void submit(const TableRef& list, const Value& fresh, Key identity, const Replaces& replaces, const Order& order,
            const OnReplace& on_replace = nullptr) {
  // Called only for its check of the entry, before anything is touched.
  entry_of(fresh);
  Undo undo(list);
  int64 at = merge(undo, list, fresh, identity, replaces, on_replace);
  // A refused entry changed nothing, so the order step is skipped.
  if (at == 0) return;
  order_after(undo, list, at, order);
}

// Sorts the whole list and ignores the position. The closure keeps the pointer, not the text, so
// the name must outlive the returned Order; string literals do.
Order by_rule(const char* comparator) {
  return [comparator](const TableRef& list, int64) { host::sort_list_by_rule(list, comparator); };
}

// An equal score keeps the old entry: a fresh 50 against a stored 50 changes nothing.
bool higher_score(const Value& fresh, const Value& old) {
  return compare(main_key(fresh, "score"_k), main_key(old, "score"_k)) > 0;
}
// An equal score replaces too, which brings in the fresh entry's other fields.
bool not_lower_score(const Value& fresh, const Value& old) {
  return compare(main_key(fresh, "score"_k), main_key(old, "score"_k)) >= 0;
}
bool lower_score(const Value& fresh, const Value& old) {
  return compare(main_key(fresh, "score"_k), main_key(old, "score"_k)) < 0;
}
bool always(const Value&, const Value&) { return true; }

// Moves the entry at `at` up past every entry of a lower score; equal scores stay above it.
void insertion_pass(const TableRef& list, int64 at) {
  // Relies on the rest of the list already descending by score. With 90, 70, 50 and a fresh 80 at
  // position 4, the 80 changes places with 50 and 70, then stops below 90.
  Value fresh = list->get(at);
  const Value& score = main_key(fresh, "score"_k);
  for (int64 i = at; i > 1; --i) {
    Value above = list->get(i - 1);
    if (compare(main_key(above, "score"_k), score) >= 0) break;
    list->set(i - 1, fresh);
    list->set(i, above);
  }
}

// Higher score first, then lower f_cnt, then lower time. Entries equal in all three answer false
// both ways, as a sort comparator must.
bool before_506(const Value& a, const Value& b) {
  int c = compare(main_key(a, "score"_k), main_key(b, "score"_k));
  if (c != 0) return c > 0;
  Tie t = tie(a, b, "f_cnt"_k, false);
  if (t != Tie::equal) return t == Tie::before;
  return tie(a, b, "time"_k, false) == Tie::before;
}

// Here the finish time leads: earlier first, then higher score, then lower time.
bool before_509(const Value& a, const Value& b) {
  int c = compare(finish_time(a), finish_time(b));
  if (c != 0) return c < 0;
  c = compare(main_key(a, "score"_k), main_key(b, "score"_k));
  if (c != 0) return c > 0;
  return tie(a, b, "time"_k, false) == Tie::before;
}

// Higher score, or an equal score and a higher `field`.
Replaces higher_score_or_field(Key field) {
  // The key is captured by value because the closure outlives this call. The field is read only at
  // equal scores.
  return [field](const Value& fresh, const Value& old) {
    int c = compare(main_key(fresh, "score"_k), main_key(old, "score"_k));
    return c > 0 || (c == 0 && compare(main_key(fresh, field), main_key(old, field)) > 0);
  };
}

}  // namespace

// One upward pass is enough because an entry is replaced only by a higher score, so it never has
// to move down.
void script_500(const TableRef& array, const Value& new_elem) {
  submit(array, new_elem, "rid"_k, higher_score, insertion_pass);
}

void script_501(const TableRef& array) { host::sort_list_by_rule(array, "CALC_SORT_RANKING"); }

void script_502(const TableRef& array, const Value& new_elem) {
  submit(array, new_elem, "rid"_k, higher_score, by_rule("CALC_SORT_RANKING"));
}

// The latest submission wins even with a lower score; the sort then moves it down.
void script_503(const TableRef& array, const Value& new_elem, const Value&) {
  submit(array, new_elem, "rid"_k, always, by_rule("CALC_SORT_RANKING"));
}

// Does not use submit, because one Undo has to span both the loser's change and the merge of the
// new entry. A loser given without rid or score is passed over.
void script_504(const TableRef& array, const Value& new_elem, const Value& lost_one) {
  entry_of(new_elem);
  Undo undo(array);
  const Table* loser = lost_one.table_ptr();
  const Value* rid = loser ? loser->find("rid"_k) : nullptr;
  const Value* score = loser ? loser->find("score"_k) : nullptr;
  if (rid && score) {
    if (!score->is_number()) throw ConfigError("ladder loser with a score that is not a number");
    bool leaves = score->num_or(0) == 0;
    bool removed = false;
    // Walks a copy, so indexes keep matching the board while slots are emptied. Unlike merge, it
    // does not stop at the first match.
    std::vector<Value> items = array->array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Table* e = items[i].table_ptr();
      const Value* eid = e ? e->find("rid"_k) : nullptr;
      if (!eid || !(*eid == *rid)) continue;
      if (leaves) {
        array->set(int64(i + 1), Value());
        removed = true;
      } else {
        undo.set_field(items[i], "score"_k, *score);
      }
    }
    // The emptied slots are closed up before merge, which relies on the list's length and
    // positions.
    if (removed) host::clean_array(array);
  }
  int64 at = merge(undo, array, new_elem, "rid"_k, always, nullptr);
  order_after(undo, array, at, by_rule("CALC_SORT_RANKING_EDS_RANK"));
}

void script_505(const TableRef& array, const Value& new_elem) {
  auto carry_p1 = [](Undo& undo, const Value& fresh, const Value& old) {
    // A p1 in the fresh entry wins; otherwise the stored one is carried over. This writes into the
    // submitted entry itself, hence the use of undo.
    if (entry_of(fresh).find("p1"_k)) return;
    Value p1 = old.get("p1"_k);
    if (!p1.is_nil()) undo.set_field(fresh, "p1"_k, p1);
  };
  submit(array, new_elem, "rid"_k, higher_score, by_rule("CALC_SORT_RANKING"), carry_p1);
}

// The replace rule looks at the score alone; f_cnt and time matter only for the order.
void script_506(const TableRef& array, const Value& new_elem) {
  submit(array, new_elem, "rid"_k, not_lower_score,
         [](const TableRef& list, int64) { host::sort_list(list, before_506); });
}

// On this board the lower score is the better one.
void script_507(const TableRef& array, const Value& new_elem) {
  submit(array, new_elem, "rid"_k, lower_score, by_rule("CALC_SORT_RANKING_EX"));
}

void script_508(const TableRef& array, const Value& new_elem) {
  submit(array, new_elem, "rid"_k, higher_score, by_rule("CALC_SORT_RANKING"));
}

void script_509(const TableRef& array, const Value& new_elem) {
  // Either gain suffices: a lower score with an earlier finish time still replaces. When both
  // entries lack the time, the score alone decides.
  auto replaces = [](const Value& fresh, const Value& old) {
    return higher_score(fresh, old) || compare(finish_time(fresh), finish_time(old)) < 0;
  };
  submit(array, new_elem, "league_id"_k, replaces,
         [](const TableRef& list, int64) { host::sort_list(list, before_509); });
}

void script_510(const TableRef& array, const Value& new_elem) {
  auto replaces = [](const Value& fresh, const Value& old) {
    // Fewer points win; at equal points the higher heros does.
    int c = compare(main_key(fresh, "score"_k), main_key(old, "score"_k));
    return c < 0 || (c == 0 && compare(main_key(fresh, "heros"_k), main_key(old, "heros"_k)) > 0);
  };
  submit(array, new_elem, "rid"_k, replaces, by_rule("CALC_SORT_RANKING_FYZLDFM"));
}

void script_511(const TableRef& array, const Value& new_elem, const Value&) {
  submit(array, new_elem, "rid"_k, higher_score_or_field("icon"_k), by_rule("CALC_SORT_RANKING_FATE_DOOR"));
}

void script_512(const TableRef& array, const Value& new_elem) {
  submit(array, new_elem, "rid"_k, not_lower_score, by_rule("CALC_SORT_RANKING_JJJJZM"));
}

namespace {

// The list of a record's field: nil when absent; otherwise it must be a list.
const Table* list_field(const Value& arg, Key k) {
  Value v = arg.get(k);
  if (v.is_nil()) return nullptr;
  if (!v.table_ptr()) throw ConfigError("ranking reward " + k.str() + " is not a list");
  // The pointer owns nothing, so arg must outlive its use.
  return v.table_ptr();
}

host::MailService& email_d() {
  host::Context& c = host::ctx();
  if (!c.mail || !c.mail->EMAIL_D) throw ConfigError("no mail service installed");
  return *c.mail->EMAIL_D;
}

}  // namespace

// A nil or empty ranking returns before the reward arguments are checked.
void script_600(const Value& arg, const Value&, const Value& ranking) {
  if (ranking.is_nil()) return;
  const Table* ranked = ranking.table_ptr();
  if (!ranked) throw ConfigError("ranking is not a list");
  if (ranked->len() == 0) return;
  if (!arg.is_nil() && !arg.table_ptr()) throw ConfigError("ranking reward arguments are not a record");
  const Table* emails = list_field(arg, "email_list"_k);
  const Table* intervals = list_field(arg, "list"_k);
  // Checked whole before the first mail goes out.
  std::vector<Value> templates = emails ? emails->array() : std::vector<Value>();
  for (const Value& t : templates)
    if (!t.is_number()) throw ConfigError("ranking reward mail template is not a number");
  std::vector<std::pair<Value, Value>> spans;
  if (intervals) {
    for (const Value& span : intervals->array()) {
      Value first = span.get(int64(1)), last = span.get(int64(2));
      if (!first.is_number() || !last.is_number())
        throw ConfigError("ranking reward interval is not a pair of numbers");
      spans.emplace_back(first, last);
    }
  }
  std::vector<Value> entries = ranked->array();
  for (const Value& e : entries) entry_of(e);

  for (std::size_t pos = 0; pos < entries.size(); ++pos) {
    Value i(int64(pos + 1));
    Value desc_id(int64(0));
    if (intervals) {
      // The first interval containing the position decides, bounds included. With intervals 1-1
      // and 2-10 and templates 101 and 102, position 5 gets 102, while position 11 keeps 0 and
      // gets no mail. An interval without a template at its index is passed over.
      for (std::size_t j = 0; j < spans.size(); ++j) {
        if (compare(spans[j].first, i) <= 0 && compare(i, spans[j].second) <= 0 && j < templates.size()) {
          desc_id = templates[j];
          break;
        }
      }
    } else if (!templates.empty()) {
      // Without intervals each position gets the first template.
      desc_id = templates[0];
    }
    // Zero or less means no mail for this position.
    if (compare(desc_id, Value(int64(0))) <= 0) continue;
    auto mail = Table::record({{"desc_id"_k, desc_id}, {"recv_rid"_k, entries[pos].get("rid"_k)}});
    // The service is looked up only when a mail is due, so a ranking that earns none needs no mail
    // service.
    email_d().send_email(Value(mail));
  }
}

static void register_ranking(host::Registrar& r) {
  REGISTER_SCRIPT(r, 500);
  REGISTER_SCRIPT(r, 501);
  REGISTER_SCRIPT(r, 502);
  REGISTER_SCRIPT(r, 503);
  REGISTER_SCRIPT(r, 504);
  REGISTER_SCRIPT(r, 505);
  REGISTER_SCRIPT(r, 506);
  REGISTER_SCRIPT(r, 507);
  REGISTER_SCRIPT(r, 508);
  REGISTER_SCRIPT(r, 509);
  REGISTER_SCRIPT(r, 510);
  REGISTER_SCRIPT(r, 511);
  REGISTER_SCRIPT(r, 512);
  REGISTER_SCRIPT(r, 600);
}
// The macro defines a constant named register_ranking_family, built from the function's address.
static SCRIPT_FAMILY(register_ranking);

}  // namespace SCRIPT
