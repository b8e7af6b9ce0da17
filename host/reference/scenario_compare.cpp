// Comparing what came out of a case with its expectations (docs/scenarios.md, "Comparing").
#include <algorithm>
#include <cmath>

#include "host/helpers.h"
#include "host/reference/scenario_case.h"

namespace host::reference::scenario {

// Decides whether the host's values agree with what a case wrote, and throws a Fail at the first
// difference. Compare::match sets written JSON against a host value, while same_value sets two
// host values against each other to find out whether something changed. check_result runs after a
// call that has an expectation and finish once at the end; both reach the members through
// check_members, check_member and check_part, against snapshots taken earlier with member_state.
// In a complete case, members, battle fields and arguments that are not listed must equal their
// snapshot; otherwise only what is written is checked.
bool always_numeric(std::string_view k) { return is_numeric_attribute(Key::find(k)); }

namespace {

bool num_eq(double x, double y) {
  // Needed beside the tolerance for equal infinities, whose difference is not a number and would
  // fail the test below.
  if (x == y) return true;
  // The tolerance is relative to the larger number: 1000000 and 1000000.0005 agree, as 0.0005 is
  // below 0.001, but 0 and 1e-12 differ.
  return std::fabs(x - y) <= 1e-9 * std::fmax(std::fabs(x), std::fabs(y));
}

// Fields of a host call that only the runner records (the service set, the whole record handed
// over); an expected call that leaves them out does not check them.
bool detail_field(const Value& k) {
  return k.is_text() && (k.text() == "set" || k.text() == "record" || k.text() == "no_accompany");
}

}  // namespace

bool same_value(const Value& a, const Value& b, int depth) {
  if (a.is_number() && b.is_number()) {
    // Two integers are compared exactly. Under the tolerance 5000000000 and 5000000001 would count
    // as equal. An integer and a real do go through it, so 2 equals 2.0.
    if (a.is_int() && b.is_int()) return a.raw_int() == b.raw_int();
    return num_eq(a.num_or(0), b.num_or(0));
  }
  if (a.type() != b.type()) return false;
  Table* x = a.table_ptr();
  Table* y = b.table_ptr();
  if (!x) return a == b;
  if (x == y) return true;
  // With equal sizes it is enough to look up the keys of x in y, as y then has no room for an
  // extra one. Nesting deeper than 100 counts as different, which also ends the descent into
  // tables that contain themselves.
  if (x->size() != y->size() || depth > 100) return false;
  bool same = true;
  x->each([&](const Value& k, const Value& v) {
    // The walk cannot be broken off, so once a difference is found the flag makes the remaining
    // entries cost nothing.
    if (same && !same_value(v, y->get(k), depth + 1)) same = false;
  });
  return same;
}

std::string Compare::show(const Value& v, std::string_view field) const {
  if (v.is_nil()) return "unset";
  // Constants are mapped back first, so that messages show the numbers the case itself uses.
  return to_json(m_.out(v, field));
}

// Tries a match and gives yes or no, for lists and $unordered, where the failure is reported for
// the list as a whole. The path is empty because the Fail is dropped; a malformed form inside the
// entry also counts as no match.
bool Compare::matches(const Json& e, const Value& a, bool whole, std::string_view field) const {
  try {
    match(e, a, whole, "", field);
    return true;
  } catch (const Fail&) {
    return false;
  }
}

// With whole set, a table may hold nothing beyond the fields written; without it, extra fields are
// ignored. The field name selects the family of constants for numbers. In maps the failure carries
// the path of the innermost difference, in lists that of the list.
void Compare::match(const Json& e, const Value& a, bool whole, const std::string& path, std::string_view field) const {
  auto fail = [&] { throw Fail{path, "expected " + dump(e) + ", got " + show(a, field)}; };
  switch (e.kind) {
    case Json::Null:
      if (!a.is_nil()) fail();
      return;
    case Json::Bool:
      if (!a.is_bool() || a.boolean() != e.b) fail();
      return;
    case Json::Int:
    case Json::Real: {
      if (!a.is_number()) fail();
      const Family* f = Mapping::family(field);
      // Only integers are mapped: if the case writes 2 for a constant that the host has as 7, a
      // host 7 matches a written 2. When either side is a real, the raw numbers are compared with
      // tolerance.
      if (e.kind == Json::Int && a.is_int()) {
        if ((f ? m_.map(f, a.raw_int(), false) : a.raw_int()) != e.i) fail();
      } else if (!num_eq(e.num(), a.num_or(0))) {
        fail();
      }
      return;
    }
    case Json::Text:
      // A text also matches a host object of that name, so a member or player inside a table can
      // be written as its name.
      if (a.is_text() ? a.text() != e.s : !(a.is_object() && a.object_ptr()->object_name() == e.s)) fail();
      return;
    case Json::Array: {
      // Matched whole; a null leaves its position empty, so [a, null, b] holds nothing at 2.
      Table* t = a.table_ptr();
      if (!t) fail();
      std::size_t present = 0;
      // Counts the entries that must exist: [a, null, b] wants a table of size 2, and the loop
      // then checks that position 2 is unset. The size test is what rejects entries beyond the
      // written ones.
      for (const auto& item : e.items) present += item.kind != Json::Null;
      if (t->size() != present) fail();
      for (std::size_t k = 0; k < e.items.size(); ++k)
        if (!matches(e.items[k], t->get(int64(k + 1)), true, field)) fail();
      return;
    }
    case Json::Object: {
      // A single key starting with $ is a form of expectation, not a field. An unknown one fails
      // below instead of being looked up in the table. With more than one field, the object is an
      // ordinary map.
      if (e.fields.size() == 1 && !e.fields[0].first.empty() && e.fields[0].first[0] == '$') {
        const auto& [form, v] = e.fields[0];
        Table* t = a.table_ptr();
        if (form == "$empty") {
          if (!(v.kind == Json::Bool && v.b)) throw Fail{at(path, form), "must be true"};
          // An unset value is not an empty table and fails here.
          if (!t || t->size() != 0) fail();
          return;
        }
        if (form == "$unordered") {
          need(v, Json::Array, at(path, form), "a list");
          if (!t || t->size() != v.items.size()) fail();
          // Each written entry takes the first entry not yet taken that it matches.
          std::vector<Value> left;
          t->each([&](const Value&, const Value& x) { left.push_back(x); });
          for (const auto& item : v.items) {
            auto it =
                std::find_if(left.begin(), left.end(), [&](const Value& x) { return matches(item, x, true, field); });
            if (it == left.end()) fail();
            // Taking the entry out makes duplicates count: [5, 5] against a table of 5 and 7 has
            // the right size, but the second 5 finds nothing left.
            left.erase(it);
          }
          return;
        }
        throw Fail{at(path, form), "no such form of expectation (the forms are $empty and $unordered)"};
      }
      Table* t = a.table_ptr();
      if (!t) {
        // In a partial match an unset table is walked as if all its fields were unset, so {"a":
        // {"b": null}} holds when a itself is missing. Any other value that is no table fails at
        // once.
        if (whole || !a.is_nil()) fail();
        for (const auto& [k, v] : e.fields) match(v, Value(), false, at(path, k), k);  // unset on the way
        return;
      }
      std::size_t listed = 0;
      for (const auto& [k, v] : e.fields) {
        match(v, t->get(key_value(k)), whole, at(path, k), k);
        // Null fields have just been matched as unset and take up no entry, so the table's size
        // equals this count exactly when nothing unlisted is there: {"hp": 5, "mp": null} allows
        // size 1.
        if (v.kind != Json::Null) ++listed;
      }
      if (whole && t->size() != listed) {
        std::string extra;
        // Only reached to name a culprit: the first key the expectation does not mention, compared
        // in its written form.
        t->each([&](const Value& k, const Value& v) {
          if (!extra.empty()) return;
          std::string ks = key_text(k);
          if (!e.find(ks)) extra = ks + " = " + show(v, ks);
        });
        throw Fail{path, "unexpected field " + extra};
      }
      return;
    }
  }
}

// ---- state snapshots ----

namespace {
// Member fields that check_member compares as one value each, not key by key. Each name must also
// be set by member_state, or both sides would read as unset.
const std::string_view kPlain[] = {"round",       "level_modify", "len",        "skill_use_list",
                                   "skill_index", "is_dead",      "is_fighter", "normal_attack_skill"};
}

// Copies deeply, so that a snapshot keeps its values while the calls go on changing the member.
// The statuses are stored twice: "buffs" maps id to stack count for the short way of writing them,
// "statuses" keeps the whole instances for expectations that list an instance's fields.
Value member_state(RefMember& m) {
  TableRef s = Table::make();
  s->set("stored"_k, deep_dup(m.stored));
  s->set("attrib"_k, deep_dup(m.attrib));
  s->set("temp"_k, deep_dup(m.temp));
  TableRef buffs = Table::make();
  // An instance without an integer n counts as one stack.
  m.buffs->each([&](const Value& k, const Value& inst) { buffs->set(k, inst.get("n"_k).int_or(1)); });
  s->set("buffs"_k, buffs);
  s->set("statuses"_k, deep_dup(m.buffs));
  s->set("effect_attrib"_k, deep_dup(m.effect_attrib));
  s->set("round"_k, m.round);
  s->set("level_modify"_k, m.level_modify);
  s->set("len"_k, m.len);
  s->set("skill_use_list"_k, deep_dup(m.skill_use_list));
  s->set("skill_index"_k, m.skill_index);
  s->set("is_dead"_k, m.is_dead);
  s->set("is_fighter"_k, m.is_fighter);
  s->set("normal_attack_skill"_k, m.normal_attack_skill);
  return Value(s);
}

// The keys must agree with the fields check_battle reads, as a snapshot from here is compared with
// another one by name.
Value battle_state(RefBattle& b) {
  TableRef s = Table::make();
  s->set("temp"_k, deep_dup(b.temp));
  s->set("round"_k, deep_dup(b.round));
  s->set("base_len"_k, deep_dup(b.base_len));
  s->set("dead_list"_k, deep_dup(b.dead_list));
  s->set("action_rid"_k, deep_dup(b.action_rid));
  s->set("action_list"_k, deep_dup(b.action_list));
  s->set("extra_actions"_k, deep_dup(b.extra_actions));
  return Value(s);
}

// Consecutive cost_stacks on one member come from one walk of a status-keyed map, in no fixed order.
void sort_cost_runs(std::vector<Value>& calls) {
  auto is_cost = [](const Value& c) { return c.get("op"_k) == Value("cost_stacks"); };
  // Each run k..e is sorted by status id, and a call that is no cost_stacks or concerns another
  // member ends it. Costs of 30 and 10 on A, then an apply_status, then a cost of 5 on A become
  // 10, 30, apply_status, 5.
  for (std::size_t k = 0; k < calls.size();) {
    std::size_t e = k;
    while (e < calls.size() && is_cost(calls[e]) && calls[e].get("member"_k) == calls[k].get("member"_k)) ++e;
    if (e > k + 1)
      std::stable_sort(calls.begin() + long(k), calls.begin() + long(e), [](const Value& x, const Value& y) {
        return x.get("status"_k).num_or(0) < y.get("status"_k).num_or(0);
      });
    k = e > k ? e : k + 1;
  }
}

// `of_cost`: the list of host_calls_of.cost_stacks, whose entries need not name their op.
void sort_cost_runs(std::vector<Json>& calls, bool of_cost) {
  auto field = [](const Json& c, std::string_view k) -> const Json* {
    return c.kind == Json::Object ? c.find(k) : nullptr;
  };
  // An entry without a numeric status cannot be ordered, so it stays where it is and ends the run.
  auto is_cost = [&](const Json& c) {
    const Json* op = field(c, "op");
    return (of_cost || (op && op->kind == Json::Text && op->s == "cost_stacks")) && field(c, "status") &&
           field(c, "status")->is_number();
  };
  // Members are compared as written. Entries that name no member give the same empty text and so
  // form a run together.
  auto member = [&](const Json& c) {
    const Json* m = field(c, "member");
    return m ? dump(*m) : std::string();
  };
  // The same grouping as for the actual calls, so that after both lists are sorted the entries can
  // be compared by position, whatever order the case wrote them in.
  for (std::size_t k = 0; k < calls.size();) {
    std::size_t e = k;
    while (e < calls.size() && is_cost(calls[e]) && member(calls[e]) == member(calls[k])) ++e;
    if (e > k + 1)
      std::stable_sort(calls.begin() + long(k), calls.begin() + long(e), [&](const Json& x, const Json& y) {
        return field(x, "status")->num() < field(y, "status")->num();
      });
    k = e > k ? e : k + 1;
  }
}

// ---- the case's expectations ----

void Case::check_result(const Json& e, const std::string& path, const Values& r, const Values& args,
                        const std::vector<Value>& args_before, const std::vector<Value>& members_before) {
  if (const Json* v = e.find("value")) {
    std::string p = path + ".value";
    // No result is matched as nil, so "value": null expects a call that answers nothing. A single
    // result is matched directly, and a written list then means one table, not several results.
    if (r.size() <= 1) {
      cmp_.match(*v, r.size() ? r[0] : Value(), complete_, p, "");
    } else {
      if (v->kind != Json::Array || v->items.size() != r.size())
        throw Fail{p, "expected " + dump(*v) + ", got " + result_text(r)};
      for (std::size_t k = 0; k < r.size(); ++k) {
        try {
          cmp_.match(v->items[k], r[k], true, at(p, k + 1), "");
        } catch (const Fail&) {
          // Replaces the failure of one position by one that shows all results side by side.
          throw Fail{p, "expected " + dump(*v) + ", got " + result_text(r)};
        }
      }
    }
  }
  const Json* ea = e.find("args");
  // A list is read as positions 1..n, while a map can pick out single arguments: {"2": ...} checks
  // the second alone.
  if (ea) ea = &as_map(*ea, path + ".args");
  if (ea) {
    for (const auto& [k, v] : ea->fields) {
      int64 pos;
      if (!int_key(k, pos) || pos < 1 || std::size_t(pos) > args.size())
        throw Fail{at(path + ".args", k), "an argument position counts from 1 to the number of arguments"};
      cmp_.match(v, args[std::size_t(pos - 1)], complete_, at(path + ".args", k), "");
    }
  }
  if (complete_) {
    for (std::size_t k = 0; k < args.size() && k < args_before.size(); ++k) {
      // Arguments the expectation lists were matched above; the others must still equal the copy
      // made before the call.
      if (ea && ea->find(std::to_string(k + 1))) continue;
      if (!same_value(args[k], args_before[k]))
        throw Fail{at(path + ".args", std::to_string(k + 1)),
                   "changed (not listed): was " + cmp_.show(args_before[k], "") + ", now " + cmp_.show(args[k], "")};
    }
  }
  if (const Json* m = e.find("members")) check_members(*m, path + ".members", members_before);
}

void Case::check_members(const Json& e, const std::string& path, const std::vector<Value>& before) {
  need(e, Json::Object, path, "an object");
  // Names are checked first, because the loop below goes by the host's members and would pass over
  // a misspelled one.
  for (const auto& [name, _] : e.fields)
    if (!host_.find_member(name)) throw Fail{at(path, name), "no member named \"" + name + "\""};
  const auto& ms = host_.members();
  for (std::size_t k = 0; k < ms.size(); ++k) {
    const Json* me = e.find(ms[k]->name);
    if (!me && !complete_) continue;
    // Snapshots are paired with members by position, so they must be in the order of
    // host_.members(). Without a complete expectation the list may be empty and is not read. A
    // null expectation means the whole member must be unchanged.
    check_member(me, *ms[k], complete_ ? before[k] : Value(), at(path, ms[k]->name));
  }
}

// A listed part is matched key by key; with a complete expectation the keys not listed are unchanged.
void Case::check_part(const Json* e, const Value& now, const Value& before, const std::string& path,
                      std::string_view part, const Value& instances) {
  if (e) e = &as_map(*e, path);
  Table* act = now.table_ptr();
  if (e) {
    for (const auto& [k, v] : e->fields) {
      Value a = act ? act->get(key_value(k)) : Value();
      // A missing aggro is the same as 0, so null and 0 are interchangeable in the expectation.
      // The comparison of unlisted keys below treats it the same way.
      if (part == "stored" && k == "aggro") {
        if (a.is_nil()) a = Value(int64(0));
        if (v.kind == Json::Null) {
          Json zero;
          zero.kind = Json::Int;
          cmp_.match(zero, a, true, at(path, k), k);
          continue;
        }
      }
      // An unset numeric attribute reads as 0, so the expectation has to write 0 for it; null
      // would not match.
      if (part == "attrib" && a.is_nil() && always_numeric(k)) a = Value(int64(0));
      if (part == "buffs") {
        int64 id;
        if (!int_key(k, id)) throw Fail{at(path, k), "a status id must be an integer"};
        if (v.kind == Json::Object) {
          // The instance itself, field by field (unset when not held).
          cmp_.match(v, instances.get(id), complete_, at(path, k), "");
          continue;
        }
        need_int(v, at(path, k));
        // A plain number is the stack count, and a status not held counts as 0: {"2001": 0}
        // expects that 2001 is gone or was never there.
        if (a.is_nil()) a = Value(int64(0));
      }
      cmp_.match(v, a, complete_, at(path, k), k);
    }
  }
  if (!complete_) return;
  auto unchanged = [&](const Value& k) {
    std::string ks = key_text(k);
    if (e && e->find(ks)) return;
    Value was = before.get(k), is = now.get(k);
    if (part == "stored" && ks == "aggro") {
      if (was.is_nil()) was = Value(int64(0));
      if (is.is_nil()) is = Value(int64(0));
    }
    if (!same_value(was, is))
      throw Fail{at(path, ks), "changed (not listed): was " + cmp_.show(was, ks) + ", now " + cmp_.show(is, ks)};
  };
  // Both tables are walked, since a removed key shows up only in the old one and an added key only
  // in the new one.
  if (Table* t = before.table_ptr()) t->each([&](const Value& k, const Value&) { unchanged(k); });
  if (act) act->each([&](const Value& k, const Value&) { unchanged(k); });
}

void Case::check_member(const Json* e, RefMember& m, const Value& before, const std::string& path) {
  if (e) {
    need(*e, Json::Object, path, "an object");
    only_fields(*e,
                {"stored", "attrib", "temp", "buffs", "round", "level_modify", "len", "skill_use_list", "skill_index",
                 "is_dead", "is_fighter", "normal_attack_skill", "effect_attrib"},
                path);
  }
  // Taken once, so that all parts are compared with the same state.
  Value now = member_state(m);
  // The effect flags the statuses set: checked where written, as scripts keep them beside the statuses.
  if (const Json* f = e ? e->find("effect_attrib") : nullptr)
    cmp_.match(*f, now.get("effect_attrib"_k), complete_, at(path, "effect_attrib"), "");
  for (std::string_view part : {"stored", "attrib", "temp", "buffs"}) {
    Key k(part);
    check_part(e ? e->find(part) : nullptr, now.get(k), before.get(k), at(path, std::string(part)), part,
               now.get("statuses"_k));
  }
  for (std::string_view f : kPlain) {
    Key k(f);
    const Json* v = e ? e->find(f) : nullptr;
    if (v) {
      cmp_.match(*v, now.get(k), complete_, at(path, std::string(f)), f);
    } else if (complete_ && !same_value(now.get(k), before.get(k))) {
      throw Fail{at(path, std::string(f)),
                 "changed (not listed): was " + cmp_.show(before.get(k), f) + ", now " + cmp_.show(now.get(k), f)};
    }
  }
}

void Case::check_battle(const Json& e) {
  const std::string path = "expect.battle";
  need(e, Json::Object, path, "an object");
  only_fields(e, {"temp", "round", "base_len", "dead_list", "action_rid", "action_list", "extra_actions"}, path);
  if (!has_battle_) throw Fail{path, "the setup has no battle"};
  Value now = battle_state(host_.battle());
  // The battle is compared with its state at the end of the set-up, so changes from all calls add
  // up here.
  check_part(e.find("temp"), now.get("temp"_k), setup_battle_.get("temp"_k), at(path, "temp"), "temp");
  for (std::string_view f : {"round", "base_len", "dead_list", "action_rid", "action_list", "extra_actions"}) {
    Key k(f);
    if (const Json* v = e.find(f)) {
      cmp_.match(*v, now.get(k), complete_, at(path, std::string(f)), f);
    } else if (complete_ && !same_value(now.get(k), setup_battle_.get(k))) {
      throw Fail{at(path, std::string(f)), "changed (not listed): was " + cmp_.show(setup_battle_.get(k), f) +
                                               ", now " + cmp_.show(now.get(k), f)};
    }
  }
}

void Case::check_calls(const Json& e, std::vector<Value> actual, const std::string& path, bool of_cost) {
  need(e, Json::Array, path, "a list");
  // Sorted below, so this is a copy that leaves the document as written; the actual calls come in
  // by value for the same reason.
  std::vector<Json> want = e.items;
  for (std::size_t k = 0; k < want.size(); ++k) need(want[k], Json::Object, at(path, k + 1), "an object");
  sort_cost_runs(actual);
  sort_cost_runs(want, of_cost);
  // The shared positions are compared before the counts, so a call missing in the middle is
  // usually reported where the lists part and not at the end.
  std::size_t n = std::min(want.size(), actual.size());
  for (std::size_t k = 0; k < n; ++k) {
    Value a = actual[k];
    if (Table* t = a.table_ptr()) {
      // The runner's own detail fields are checked only where the expectation writes them.
      TableRef shown = Table::make();
      t->each([&](const Value& key, const Value& v) {
        if (!detail_field(key) || want[k].find(key.text())) shown->set(key, v);
      });
      a = Value(shown);
    }
    // In a complete case extra fields fail, which is why the runner's detail fields had to be
    // taken out first unless the expectation names them.
    cmp_.match(want[k], a, complete_, at(path, k + 1), "");
  }
  if (want.size() > actual.size())
    throw Fail{at(path, n + 1), "expected " + dump(want[n]) + ", but no further host call was made"};
  if (actual.size() > want.size()) {
    Value shown = actual[n];
    if (Table* t = shown.table_ptr()) {
      TableRef plain = Table::make();
      t->each([&](const Value& key, const Value& v) {
        if (!detail_field(key)) plain->set(key, v);
      });
      shown = Value(plain);
    }
    throw Fail{at(path, n + 1), "unexpected host call " + cmp_.show(shown, "")};
  }
}

// Configured records by kind and id: "unchanged" compares with the set-up, a map lists the records.
void Case::check_records(const Json& e, const Value& now, const Value& before, const std::string& path) {
  if (e.kind == Json::Text) {
    if (e.s != "unchanged") throw Fail{path, "must be a map of records or \"unchanged\""};
    bool same = true;
    std::string which;
    auto look = [&](const Value& k) {
      // Keeps the first difference only, and its key is then used to show the old and new record.
      if (same && !same_value(now.get(k), before.get(k))) {
        same = false;
        which = key_text(k);
      }
    };
    if (Table* t = before.table_ptr()) t->each([&](const Value& k, const Value&) { look(k); });
    if (Table* t = now.table_ptr()) t->each([&](const Value& k, const Value&) { look(k); });
    if (!same)
      throw Fail{at(path, which), "changed: was " + cmp_.show(before.get(key_value(which)), "") + ", now " +
                                      cmp_.show(now.get(key_value(which)), "")};
    return;
  }
  const Json& m = as_map(e, path);
  // Only the records written here are checked. Even in a complete case the others are not
  // compared; that takes "unchanged".
  for (const auto& [k, v] : m.fields) cmp_.match(v, now.get(key_value(k)), complete_, at(path, k), "");
}

void Case::check_players(const Json& e) {
  const std::string path = "expect.players";
  need(e, Json::Object, path, "an object");
  for (const auto& [name, pe] : e.fields) {
    std::string p = at(path, name);
    CasePlayer& pl = player_named(text_node(name), p);
    need(pe, Json::Object, p, "an object");
    only_fields(pe, {"stored", "temp", "dialogs", "tips"}, p);
    // Stored and temp values are matched partially even in a complete case, whereas dialogs and
    // tips below must agree in full and in order.
    if (const Json* s = pe.find("stored")) cmp_.match(*s, Value(pl.stored), false, at(p, "stored"), "");
    if (const Json* t = pe.find("temp")) cmp_.match(*t, Value(pl.temp), false, at(p, "temp"), "");
    if (const Json* d = pe.find("dialogs")) {
      TableRef said = Table::make();
      for (const auto& line : pl.dialogs) said->push(Value(line));
      cmp_.match(*d, Value(said), true, at(p, "dialogs"), "");
    }
    if (const Json* t = pe.find("tips")) {
      TableRef shown = Table::make();
      for (const Value& tip : pl.tips) shown->push(tip);
      cmp_.match(*t, Value(shown), true, at(p, "tips"), "");
    }
  }
}

void Case::finish() {
  // Draws left over mean that the calls drew less than the case scripted. This is tested even when
  // the case has no expectations.
  if (!error_expected_ && host_.random().remaining() > 0) throw Fail{"draws", host_.random().problem()};
  if (!expect_) return;
  // A complete case that does not mention members is treated as if it listed none, so each must
  // equal its state after the set-up. Battle and host calls follow the same rule, which for host
  // calls means that none may have been made.
  if (const Json* m = expect_->find("members"))
    check_members(*m, "expect.members", setup_members_);
  else if (complete_)
    check_members(empty_object(), "expect.members", setup_members_);
  if (const Json* b = expect_->find("battle"))
    check_battle(*b);
  else if (complete_ && has_battle_)
    check_battle(empty_object());
  if (const Json* hc = expect_->find("host_calls"))
    check_calls(*hc, host_.host_calls, "expect.host_calls");
  else if (complete_)
    check_calls(empty_array(), host_.host_calls, "expect.host_calls");
  if (const Json* of = expect_->find("host_calls_of")) {
    need(*of, Json::Object, "expect.host_calls_of", "an object");
    for (const auto& [op, list] : of->fields) {
      std::vector<Value> calls;
      // Keeps the order of the calls but drops those of other operations, so positions in the
      // expected list count only calls of this op.
      for (const Value& c : host_.host_calls)
        if (c.get("op"_k) == Value(op)) calls.push_back(c);
      check_calls(list, calls, at("expect.host_calls_of", op), op == "cost_stacks");
    }
  }
  std::vector<std::string> kinds = {"status_info", "skills", "classes", "summon"};
  for (const auto& [arg, kind] : services_.record_args) kinds.push_back(kind);
  for (const std::string& kind : kinds) {
    if (const Json* r = expect_->find(kind)) {
      Key k(kind);
      check_records(*r, records_->get(k), setup_records_->get(k), at("expect", kind));
    }
  }
  if (const Json* p = expect_->find("players")) check_players(*p);
  // The state is asked for now, after the calls, and only for services the expectation mentions.
  for (const auto& [name, state] : services_.views)
    if (const Json* v = expect_->find(name)) cmp_.match(*v, state(), complete_, at("expect", name), "");
}

// The fields of `expect`: the runner's own, and those the services of the set-up show.
void Case::check_expect_fields() const {
  if (!expect_) return;
  // finish looks up only names it knows, so a misspelled field would otherwise pass without being
  // checked. The set-up must have filled record_args and views before this runs, as they add to
  // the accepted names. A record is listed under its kind, not under its argument name.
  for (const auto& [k, v] : expect_->fields) {
    bool known = false;
    for (std::string_view f : {"complete", "results", "members", "battle", "host_calls", "host_calls_of", "players",
                               "status_info", "skills", "classes", "summon"})
      known = known || f == k;
    for (const auto& [arg, kind] : services_.record_args) known = known || kind == k;
    for (const auto& [name, state] : services_.views) known = known || name == k;
    if (!known) throw Fail{at("expect", k), "unknown field"};
  }
}

}  // namespace host::reference::scenario
