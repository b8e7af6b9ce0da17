// Making a case's calls (docs/scenarios.md, "calls"): rules by name, scripts by number and host
// operations, in order on one host, so that the calls of a case share their objects.
#include "host/helpers.h"
#include "host/reference/scenario_case.h"
#include "host/registry.h"

namespace host::reference::scenario {

namespace {

// Makes the calls a case lists, one after another on a single host, and checks each before the
// next begins. For each entry, run_calls finds the target, has argument turn the written JSON into
// host values, copies the state when a complete expectation needs it, makes the call, then prints
// and keeps the answer for check_result. Entries with an op go to host_operation, which acts on
// the host directly. Answers and host state carry over from call to call, so order matters. The
// set-up has to be finished first, because members, heroes, pets, records and services are looked
// up here.
Value object(Object* o) { return Value(o); }

// The [member, key] of a {"temp": ...} or {"stored": ...} argument.
std::pair<const Json*, std::string> member_key(const Json& v, const std::string& path) {
  if (v.kind != Json::Array || v.items.size() != 2 || v.items[1].kind != Json::Text)
    throw Fail{path, "must be [member name, key]"};
  // The first half points into the case's own JSON, so it is good only as long as that document
  // is.
  return {&v.items[0], v.items[1].s};
}

}  // namespace

// An object with exactly one field whose key is known here is a reference to something on the
// host. Everything else, including a one-field object with another key, falls through to the end
// and becomes plain data: {"member": "A"} gives the member, {"hp": 5} gives a table.
Value Case::argument(const Json& a, const std::string& path) {
  if (a.kind == Json::Object && a.fields.size() == 1) {
    const auto& [k, v] = a.fields[0];
    std::string p = at(path, k);
    if (k == "member") return object(&member_named(v, p));
    if (k == "battle") {
      if (!(v.kind == Json::Bool && v.b)) throw Fail{p, "must be true"};
      if (!has_battle_) throw Fail{path, "the setup has no battle"};
      return object(&host_.battle());
    }
    if (k == "player") return object(&player_named(v, p));
    if (k == "hero" || k == "pet") {
      if (v.kind != Json::Text) throw Fail{p, "must be a name"};
      if (k == "hero") {
        auto it = heroes_.find(v.s);
        if (it == heroes_.end()) throw Fail{p, "no hero named \"" + v.s + "\""};
        return object(it->second.get());
      }
      auto it = pets_.find(v.s);
      if (it == pets_.end()) throw Fail{p, "no companion pet named \"" + v.s + "\""};
      return object(it->second.get());
    }
    // The member's own value, not a copy: what a rule changes in it stays changed.
    if (k == "temp" || k == "stored") {
      auto [m, key] = member_key(v, p);
      RefMember& r = member_named(*m, p);
      return k == "temp" ? r.query_temp(Key(key)) : r.query(Key(key));
    }
    if (k == "buff") {
      if (v.kind != Json::Array || v.items.size() != 2) throw Fail{p, "must be [member name, status id]"};
      return member_named(v.items[0], p).get_buff(need_int(v.items[1], p));
    }
    if (k == "status_info") return records_->get("status_info"_k).get(need_int(v, p));
    // An id may be written as number or text. Both pass through key_value, so 2001 and "2001" find
    // the same record, while "02" stays a text key.
    if (k == "skill")
      return records_->get("skills"_k).get(key_value(v.kind == Json::Text ? v.s : std::to_string(need_int(v, p))));
    // A configured record a setup reader kept (an item row): the record itself, as the host hands it.
    for (const auto& [name, kind] : services_.record_args) {
      if (k != name) continue;
      Value id = key_value(v.kind == Json::Text ? v.s : std::to_string(need_int(v, p)));
      Value rec = records_->get(Key(kind)).get(id);
      if (rec.is_nil()) throw Fail{p, "no such record in setup " + kind};
      return rec;
    }
    if (k == "result") {
      // {"result": K}: the first value that call K answered; {"result": [K, I]}: its I-th.
      int64 call = 0, pos = 1;
      if (v.kind == Json::Array && v.items.size() == 2) {
        call = need_int(v.items[0], p);
        pos = need_int(v.items[1], p);
      } else {
        call = need_int(v, p);
      }
      // answers_ holds finished calls only, so a call cannot name itself or a later one: while the
      // arguments of call 3 are read its size is 2, and K may be 1 or 2.
      if (call < 1 || std::size_t(call) > answers_.size()) throw Fail{p, "names no earlier call"};
      const Values& r = answers_[std::size_t(call - 1)];
      if (pos < 1) throw Fail{p, "a result position counts from 1"};
      // A position past the last result is nil, not a failure: if call 1 answered one value, [1,
      // 2] gives nil.
      return std::size_t(pos) <= r.size() ? r[std::size_t(pos - 1)] : Value();
    }
  }
  return to_value(mapped(a, ""), path, true);
}

// A host operation: what a game server does between calls, through the reference host's services
// (so the status scripts run), recorded among the host calls as any service call is.
Values Case::host_operation(const Json& c, const std::string& path) {
  // The op is dereferenced untested because run_calls comes here only for an entry that has one.
  const std::string op = need(*c.find("op"), Json::Text, at(path, "op"), "an operation name").s;
  auto field = [&](const char* k) -> const Json& {
    const Json* v = c.find(k);
    if (!v) throw Fail{at(path, k), std::string("the operation ") + op + " needs " + k};
    return *v;
  };
  auto member = [&] { return &member_named(field("member"), at(path, "member")); };
  auto services = [&]() -> BattleServices {
    const Json* set = c.find("set");
    if (!set || (set->kind == Json::Text && set->s == "ordinary")) return host_.context().ordinary();
    if (set->kind == Json::Text && set->s == "soldier") return host_.context().soldier();
    throw Fail{at(path, "set"), "must be \"ordinary\" or \"soldier\""};
  };
  if (op == "apply_status") {
    // Each operation checks its own field list before it touches the host, so a misspelled field
    // stops the case instead of being ignored.
    only_fields(c, {"op", "note", "member", "status", "record", "source", "set", "no_accompany"}, path);
    RefMember* m = member();
    int64 id = need_int(field("status"), at(path, "status"));
    // Without a record the status gets a new empty table rather than nil. A written one may not
    // contain null, unlike the value of set.
    Value record =
        c.find("record") ? to_value(mapped(*c.find("record"), ""), at(path, "record"), false) : Value(Table::make());
    RefMember* source = c.find("source") ? &member_named(*c.find("source"), at(path, "source")) : nullptr;
    bool no_accompany = c.find("no_accompany") &&
                        need(*c.find("no_accompany"), Json::Bool, at(path, "no_accompany"), "true or false").b;
    services().status->apply_status(m, id, record, source, no_accompany);
    return {};
  }
  if (op == "cost_stacks" || op == "clear_status") {
    if (op == "cost_stacks")
      only_fields(c, {"op", "note", "member", "status", "n", "set"}, path);
    else
      only_fields(c, {"op", "note", "member", "status", "set"}, path);
    RefMember* m = member();
    int64 id = need_int(field("status"), at(path, "status"));
    if (op == "cost_stacks")
      services().status->cost_stacks(m, id, need_int(field("n"), at(path, "n")));
    else
      services().status->clear_status(m, id);
    return {};
  }
  if (op == "run_round_scripts") {
    only_fields(c, {"op", "note", "member"}, path);
    // The answers are packed into one table, which is the operation's only result. The index
    // advances for each script: answers 5, nothing, 7 end up at positions 1 and 3.
    TableRef out = Table::make();
    int64 i = 0;
    for (const Value& r : host_.run_round_scripts(*member()))
      out->set(++i, r);  // a script answering nothing leaves a gap
    return {Value(out)};
  }
  if (op == "set" || op == "set_temp") {
    only_fields(c, {"op", "note", "member", "key", "value", "status"}, path);
    RefMember* m = member();
    Key key(need(field("key"), Json::Text, at(path, "key"), "a key").s);
    // The key being set also serves as the field name for the constant mapping, so a value written
    // for skill_type is turned into the host's own constant.
    Value v = to_value(mapped(field("value"), key.str()), at(path, "value"), true);
    if (const Json* st = c.find("status")) {
      // A field of a held status, as the host counts its rounds down.
      if (op != "set") throw Fail{at(path, "status"), "a status field is changed with the operation set"};
      Value inst = m->get_buff(need_int(*st, at(path, "status")));
      if (!inst.is_table()) throw Fail{at(path, "status"), "the member holds no such status"};
      inst.table().set(key, v);
    } else if (op == "set") {
      m->set(key, v);
    } else {
      m->set_temp(key, v);
    }
    return {};
  }
  if (op == "fire_timers") {
    only_fields(c, {"op", "note"}, path);
    if (!services_.reward || !services_.reward->services.timer) throw Fail{path, "the setup has no timer"};
    // The timers set so far, oldest first; one set while these fire waits for the next fire_timers.
    std::size_t queued = services_.reward->timers.size();
    for (std::size_t k = 0; k < queued; ++k) services_.reward->fire_next();
    // The count was taken before firing: with two timers queued, the first of which sets a third,
    // two fire and the answer is 2.
    return {Value(int64(queued))};
  }
  throw Fail{at(path, "op"), "no such host operation: " + op};
}

void Case::run_calls() {
  const Json* calls = c_.find("calls");
  if (!calls) calls = &empty_array();
  need(*calls, Json::Array, "calls", "a list");
  // Fewer results than calls is allowed, and the calls beyond the list then run without a check of
  // their own.
  if (results_ && results_->items.size() > calls->items.size()) throw Fail{"expect.results", "more results than calls"};
  auto& reg = Registry::global();
  for (std::size_t k = 0; k < calls->items.size(); ++k) {
    std::string path = at("calls", k + 1);
    const Json& c = need(calls->items[k], Json::Object, path, "an object");
    const Json* fn = c.find("fn");
    const Json* script = c.find("script");
    const Json* op = c.find("op");
    if (int(bool(fn)) + int(bool(script)) + int(bool(op)) != 1) throw Fail{path, "a call names fn, script or op"};
    // An op is left out here because host_operation has a different field list for each operation.
    if (!op) only_fields(c, {"fn", "script", "args", "note"}, path);
    // An unknown name or number is the call's error, as the registry would raise it.
    std::string unknown, unknown_at;
    // An unknown target is noted, not thrown, so that it can satisfy an expected error like one
    // raised by the call. A bad argument below is still reported first.
    if (fn) {
      need(*fn, Json::Text, path + ".fn", "a rule name");
      if (!reg.has(fn->s)) unknown = "no such rule: " + fn->s, unknown_at = path + ".fn";
    } else if (script && !reg.has_script(need_int(*script, path + ".script"))) {
      unknown = "no such script: " + std::to_string(script->i), unknown_at = path + ".script";
    }
    Values args;
    if (const Json* as = c.find("args")) {
      need(*as, Json::Array, path + ".args", "a list");
      for (std::size_t q = 0; q < as->items.size(); ++q)
        args.push_back(argument(as->items[q], at(path + ".args", q + 1)));
    }
    const Json* expect = results_ && k < results_->items.size() ? &results_->items[k] : nullptr;
    std::string rpath = at("expect.results", k + 1);
    if (expect) {
      need(*expect, Json::Object, rpath, "an object");
      only_fields(*expect, {"value", "args", "members", "error", "text"}, rpath);
    }
    // What a complete expectation compares against: the state just before the call.
    std::vector<Value> args_before, members_before;
    // Deep copies are needed because a rule can change a table it was handed, which would change a
    // shared "before" as well. Members are copied only when the expectation lists them, in the
    // order of host_.members(), since check_members pairs them by position.
    if (complete_ && expect) {
      for (const Value& a : args) args_before.push_back(deep_dup(a));
      if (expect->find("members"))
        for (auto& m : host_.members()) members_before.push_back(member_state(*m));
    }
    Values result;
    std::string error;
    bool raised = false;
    if (!unknown.empty()) {
      raised = true;
      error = unknown;
    } else {
      try {
        result = op ? host_operation(c, path) : fn ? reg.call(fn->s, args) : reg.call_script(script->i, args);
      } catch (const ConfigError& e) {
        raised = true;
        error = e.what();
      } catch (const DrawError&) {
        print_result(result, true, "a scripted draw could not be answered");
        // A draw that cannot be answered is a failure of the case itself, so it never counts as an
        // expected error.
        throw Fail{"draws", host_.random().problem() + " (during " + path + ")"};
      } catch (const Fail&) {
        // A Fail means the case is written wrongly. It leaves run_calls instead of becoming the
        // call's error, so an expectation of an error cannot absorb it.
        throw;
      } catch (const std::exception& e) {
        raised = true;
        // The prefix becomes part of the text compared below, so an expectation that gives only
        // the bare message does not match an exception of another type.
        error = std::string("not a ConfigError: ") + e.what();
      }
    }
    print_result(result, raised, error);
    // One entry is added per call, even when the call answered nothing, so that K in {"result": K}
    // stays the call's number.
    answers_.push_back(result);
    // Tested before the result, so that a wrong draw is reported itself and not as the wrong value
    // that follows from it.
    if (host_.random().mismatch()) throw Fail{"draws", host_.random().problem() + " (during " + path + ")"};
    const Json* want_error = expect ? expect->find("error") : nullptr;
    if (raised) {
      if (!want_error) throw Fail{unknown.empty() ? path : unknown_at, unknown.empty() ? "raised: " + error : error};
      if (!(want_error->kind == Json::Bool && want_error->b)) throw Fail{rpath + ".error", "must be true"};
      // The text is optional, but when given it must equal the message exactly.
      if (const Json* text = expect->find("text"); text && !(text->kind == Json::Text && text->s == error))
        throw Fail{rpath + ".text", "expected " + dump(*text) + ", raised \"" + error + "\""};
      // Tells finish not to demand that all draws were used, since the calls after this one never
      // run.
      error_expected_ = true;
      return;  // the case stops at this call
    }
    if (want_error) {
      if (!(want_error->kind == Json::Bool && want_error->b)) throw Fail{rpath + ".error", "must be true"};
      throw Fail{rpath, "expected an error, the call answered " + result_text(result)};
    }
    if (expect) check_result(*expect, rpath, result, args, args_before, members_before);
  }
}

}  // namespace host::reference::scenario
