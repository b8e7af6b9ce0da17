/*
 * Runs rules against state held in memory: members, one battle, and tables of status, skill and
 * class configuration. The host's context points at small services that read and change this
 * state, and while recording is on, calls such as applying a status or dealing damage are added to
 * host_calls before they take effect. A held status is an instance in the member's buffs, keyed by
 * status id, and its configuration decides what runs when it is applied, each round and when it
 * ends. Those scripts may call back into the same services, so the code stores or removes an
 * instance before running them. Constructing a host installs its context and destroying it
 * restores the previous one.
 */
#include "host/reference/reference_host.h"

#include <iostream>
#include <typeinfo>

#include "host/helpers.h"
#include "host/reference/activity_reference.h"
#include "host/reference/time_zone.h"

namespace host::reference {

namespace {

// A missing member, such as an absent source, is recorded as nil.
Value name_of(Member* m) { return m ? Value(m->object_name()) : Value(); }

// An instance without n counts as one stack.
int64 stacks_of(const Value& inst) { return inst.get("n"_k).int_or(1); }

// Checks a data-op list of a status configuration before it is stored.
void check_ops(const Value& ops, int64 id, const char* field) {
  // The list is optional, so nil passes.
  if (ops.is_nil()) return;
  Table* t = ops.table_ptr();
  // Throws on each use, so the code after a failed check never goes on with a null t or o.
  auto bad = [&](const std::string& why) {
    throw ConfigError("status " + std::to_string(id) + " " + field + ": " + why);
  };
  if (!t) bad("must be a list of operations");
  for (int64 i = 1; i <= t->len(); ++i) {
    Value op = t->get(i);
    Table* o = op.table_ptr();
    if (!o || o->size() != 1) bad("operation " + std::to_string(i) + " must have one field");
    // {remove_temp: "shield"} passes. With exactly one field allowed, an operation cannot name
    // both kinds.
    Value what = op.get("remove_temp"_k);
    if (what.is_nil()) what = op.get("remove_temp_entry"_k);
    if (!what.is_text()) bad("operation " + std::to_string(i) + " must be remove_temp or remove_temp_entry with a key");
  }
  // More entries than the list length means some lie outside positions 1 to len, for example under
  // a text key. run_status_script walks only those positions and would pass over them silently.
  if (t->size() != std::size_t(t->len())) bad("must be a list of operations");
}

// Time stands still between calls of set_now, so a scenario gives the same instants on each run.
class RefClock : public Clock {
 public:
  int64 now() override { return now_; }
  LocalTime local(int64 instant) override { return zone.local(instant); }
  int64 local_midnight(int64 instant) override { return zone.local_midnight(instant); }
  int64 now_ = 1767225600;  // 2026-01-01 00:00:00 UTC
  TimeZone zone;            // UTC unless set
};

// Trace lines are kept in the host's traces even when recording is off. write_log and print leave
// nothing but a recorded call: no file is written and nothing is printed.
class RefLog : public Log {
 public:
  explicit RefLog(ReferenceHost& h) : host(h) {}
  void trace(const std::string& line) override {
    host.traces.push_back(line);
    if (host.recording) host.record(Table::record({{"op"_k, "trace"}, {"text"_k, line}}));
  }
  void write_log(const std::string& file, const std::string& line) override {
    if (host.recording) host.record(Table::record({{"op"_k, "write_log"}, {"file"_k, file}, {"line"_k, line}}));
  }
  void print(const std::string& line) override {
    if (host.recording) host.record(Table::record({{"op"_k, "print"}, {"line"_k, line}}));
  }
  ReferenceHost& host;
};

}  // namespace

struct ReferenceHost::Impl {
  explicit Impl(ReferenceHost& h);
  ~Impl();

  ReferenceHost& host;
  // Held by pointer so a member's address stays fixed as the vector grows; members, opponents and
  // the battle keep raw pointers to it.
  std::vector<std::unique_ptr<RefMember>> owned;  // the members add_member made
  std::vector<RefMember*> members;                // those and the joined ones, in order of arrival
  std::unique_ptr<RefBattle> battle;
  std::map<int64, Value> status_info;
  // This and pokemon_classes must stay declared above monsters and pokemons, which copy the
  // references when they are initialised, in declaration order.
  TableRef classes = Table::make();
  TableRef pokemon_classes = Table::make();
  TableRef skills = Table::make();

  // An unknown id answers nil, which effect_type then reads as 0 and removable as true, so a
  // status without configuration can still be held.
  Value config(int64 id) const {
    auto it = status_info.find(id);
    return it == status_info.end() ? Value() : it->second;
  }
  // Kind 1 is what clear_buff takes and kind 2 what clear_debuff takes; a status with any other
  // value is touched by neither.
  int64 effect_type(int64 id) const { return config(id).get("effect_type"_k).int_or(0); }
  // Only an explicit boolean false protects a status. A missing field, or a number 0, leaves it
  // removable.
  bool removable(int64 id) const {
    Value r = config(id).get("removable"_k);
    return !(r.is_bool() && !r.boolean());
  }
  // Throws for null as well as for a foreign member. The status calls that change a member go
  // through here before they record, so a refused call leaves no trace in host_calls.
  static RefMember& ref(Member* m) {
    // RefMember is final: comparing the type is the cast, without a walk of the class tree.
    if (!m || typeid(*m) != typeid(RefMember)) throw ConfigError("not a member of the reference host");
    return static_cast<RefMember&>(*m);
  }

  // Runs the apply or cancel side of a status: its script by number, or its data operations.
  void run_status_script(Member* m, int64 id, bool apply) {
    Value cfg = config(id);
    Value script = cfg.get(apply ? "apply_script"_k : "cancel_script"_k);
    if (script.is_number()) {
      auto arg = Table::record({{"id"_k, id}, {"script_arg"_k, cfg.get("script_arg"_k)}});
      Registry::global().call_script(script.integer(), {Value(static_cast<Object*>(m)), Value(arg)});
    }
    // The operation list is looked up whether or not a script ran, so a configuration with both
    // runs the script first and the operations after it.
    Table* ops = cfg.get(apply ? "on_apply"_k : "on_cancel"_k).table_ptr();
    if (!ops) return;
    TableRef keep(ops);
    for (int64 i = 1; i <= ops->len(); ++i) {
      Value op = ops->get(i);
      if (Value k = op.get("remove_temp"_k); k.is_text()) {
        // Setting nil drops the temp: query_temp then answers as it does for an absent key.
        m->set_temp(Key(k.text()), Value());
      } else if (Value e = op.get("remove_temp_entry"_k); e.is_text()) {
        Key key(e.text());
        Value map = m->query_temp(key);
        if (Table* t = map.table_ptr()) {
          // The temp is a map keyed by status id, and only this status's entry goes. With entries
          // for 7 and 9, ending 7 leaves the map holding 9; ending 9 as well empties it, and the
          // temp itself is dropped.
          t->remove(id);
          if (t->empty()) m->set_temp(key, Value());
        }
      }
    }
  }

  // Removes a held status and runs its cancel side; false when it was not held.
  bool end_status(Member* m, int64 id) {
    RefMember& r = ref(m);
    if (r.buffs->get(id).is_nil()) return false;
    // Removed before the cancel side runs, so the script no longer sees the status as held, and a
    // nested clear of the same id returns false instead of running the cancel again.
    r.buffs->remove(id);
    run_status_script(m, id, false);
    return true;
  }

  // Held status ids of the kind asked (0: either kind), removable ones, oldest application first.
  std::vector<int64> pick(Member* m, int64 kind, int64 n) {
    std::vector<int64> out;
    // Zero or a negative n picks nothing; it does not mean "all".
    if (n <= 0) return out;
    for (const Value& k : ref(m).buffs->keys()) {
      if (int64(out.size()) >= n) break;
      if (!k.is_int()) continue;
      int64 id = k.raw_int();
      int64 t = effect_type(id);
      // Kind 0 takes buffs and debuffs, but not statuses whose effect type is missing or something
      // else.
      if ((kind == 0 ? (t == 1 || t == 2) : t == kind) && removable(id)) out.push_back(id);
    }
    return out;
  }

  TableRef clear_kind(Member* m, int64 n, int64 kind, const char* op, const char* set) {
    ref(m);
    TableRef removed = Table::make();
    if (host.recording) {
      // The recorded call holds the removed table itself, still empty here. Ids pushed during the
      // loop therefore show up in it, while the call keeps its place ahead of whatever the cancel
      // scripts record.
      TableRef call = Table::record({{"op"_k, op}, {"member"_k, name_of(m)}, {"n"_k, n}, {"removed"_k, removed}});
      detail(call, set);
      host.record(Value(call));
    }
    if (n <= 0) return removed;
    // Pick as the cancels go: a cancel may end or add statuses of the member.
    std::vector<Value> keys = ref(m).buffs->keys();
    for (const Value& k : keys) {
      // Counts removals, not statuses looked at. With n = 2 and held ids 5 (debuff), 7 (buff), 8
      // (buff, not removable) and 9 (buff), clear_buff removes 7 and 9.
      if (removed->len() >= n) break;
      if (!k.is_int()) continue;
      int64 id = k.raw_int();
      if (effect_type(id) != kind || !removable(id)) continue;
      // The keys were taken before the first cancel, so an earlier cancel may already have ended
      // this status; it must not be listed or counted as removed here.
      if (ref(m).buffs->get(id).is_nil()) continue;
      removed->push(id);
      end_status(m, id);
    }
    return removed;
  }

  // Shows what a clear of the same kind and count would find, without removing or recording
  // anything. The answer is keyed by status id.
  TableRef can_clear(Member* m, int64 n, int64 kind) {
    TableRef out = Table::make();
    RefMember& r = ref(m);
    for (int64 id : pick(m, kind, n)) {
      Value inst = r.buffs->get(id);
      // A fresh record with the instance's numeric fields, where n is renamed to stacks. An
      // instance {id 7, n 3, round 2} becomes {id 7, stacks 3, round 2}, and changing it does not
      // touch the held status.
      TableRef data = Table::make();
      inst.table().each([&](const Value& k, const Value& v) {
        if (v.is_number()) data->set(k, v);
      });
      data->remove("n"_k);
      data->set("id"_k, id);
      data->set("stacks"_k, stacks_of(inst));
      out->set(id, data);
    }
    return out;
  }

  // What the runner adds to a host call: which battle service set took it, and the record handed over.
  void detail(const TableRef& call, const char* set, const Value* record = nullptr) {
    if (!host.detailed) return;
    call->set("set"_k, set);
    // Copied because the rule may go on changing its record after the call, and the recorded one
    // must show what was passed.
    if (record) call->set("record"_k, deep_dup(*record));
  }

  // Both instances work on the same members and the same Impl, so a status applied through one is
  // seen through the other. Only the set tag in detailed calls tells them apart.
  class StatusSvc : public StatusService {
   public:
    StatusSvc(Impl& i, const char* set) : I(i), set(set) {}
    // Applies a new status or adds stacks to a held one. Only a new one takes over the record's
    // fields and runs the apply side; a repeat changes n alone, so round and the other fields keep
    // their first values. no_accompany and source have no effect beyond the recorded call.
    void apply_status(Member* m, int64 id, const Value& record, Member* source, bool no_accompany) override {
      RefMember& r = ref(m);
      Value stacks = record.get("stacks"_k);
      Value round = record.get("round"_k);
      if (I.host.recording) {
        TableRef call = Table::record({{"op"_k, "apply_status"},
                                       {"member"_k, name_of(m)},
                                       {"status"_k, id},
                                       {"source"_k, name_of(source)},
                                       {"round"_k, round},
                                       {"stacks"_k, stacks}});
        I.detail(call, set, &record);
        if (I.host.detailed) call->set("no_accompany"_k, no_accompany);
        I.host.record(Value(call));
      }
      // A record without stacks adds one.
      int64 add = stacks.int_or(1);
      Value held = r.buffs->get(id);
      if (Table* inst = held.table_ptr()) {
        int64 cur = stacks_of(held);
        int64 next = sat_add(cur, add);
        // A missing or zero cap means no limit. With cap 5, a held 4 plus 3 gives 7 and is cut to
        // 5; a held 8 plus 1 gives 9 and stays at 8.
        int64 max = I.config(id).get("stacks"_k).int_or(0);
        if (max > 0 && next > max) next = std::max(max, cur);  // an apply never lowers the stacks
        inst->set("n"_k, next);
        return;
      }
      TableRef inst = Table::make();
      inst->set("id"_k, id);
      // A new status holds at least one stack, even when the record asks for 0 or less.
      inst->set("n"_k, add < 1 ? int64(1) : add);
      if (round.is_number()) inst->set("round"_k, round);
      if (Table* rec = record.table_ptr()) {
        rec->each([&](const Value& k, const Value& v) {
          // Only numbers under text keys are carried over, so the instance shares no nested table
          // with the caller's record.
          if (!k.is_text() || !v.is_number()) return;
          Key key = Key::from_interned(k.str_ptr());
          // stacks is already held as n, and fields set above, such as id, win over fields of the
          // same name in the record.
          if (!(key == "stacks"_k) && !inst->has(key)) inst->set(key, v);
        });
      }
      // Stored before the apply side runs, so the script can already find the status on the
      // member. It may also end it again.
      r.buffs->set(id, inst);
      I.run_status_script(m, id, true);
    }
    void clear_status(Member* m, int64 id) override {
      ref(m);
      if (I.host.recording) {
        TableRef call = Table::record({{"op"_k, "clear_status"}, {"member"_k, name_of(m)}, {"status"_k, id}});
        I.detail(call, set);
        I.host.record(Value(call));
      }
      // The call is recorded even when the status is not held; the cancel side runs only when it
      // is.
      I.end_status(m, id);
    }
    void cost_stacks(Member* m, int64 id, int64 n) override {
      ref(m);
      if (I.host.recording) {
        TableRef call =
            Table::record({{"op"_k, "cost_stacks"}, {"member"_k, name_of(m)}, {"status"_k, id}, {"n"_k, n}});
        I.detail(call, set);
        I.host.record(Value(call));
      }
      RefMember& r = ref(m);
      const Value* held = r.buffs->find(id);  // read in place: the instance stays held while it is read
      // A status that is not held, or a cost of 0 or less, changes nothing, though the call was
      // recorded.
      if (!held || n <= 0) return;
      // Costing 2 of 5 stacks leaves 3. Costing 5 or more ends the status, including its cancel
      // side, so no instance is left with zero stacks by this call.
      int64 left = sat_sub(stacks_of(*held), n);
      if (left > 0) {
        held->table().set("n"_k, left);
        return;
      }
      I.end_status(m, id);
    }
    TableRef clear_buff(Member* m, int64 n) override { return I.clear_kind(m, n, 1, "clear_buff", set); }
    TableRef clear_debuff(Member* m, int64 n) override { return I.clear_kind(m, n, 2, "clear_debuff", set); }
    TableRef get_can_clear_buff(Member* m, int64 n) override { return I.can_clear(m, n, 1); }
    // Kind 0: buffs and debuffs together, counted against the one limit n.
    TableRef get_can_clear_status(Member* m, int64 n) override { return I.can_clear(m, n, 0); }
    // Works as clear_status does; the taker is recorded but given nothing.
    void clear_target_status(Member* m, int64 id, Member* taker) override {
      ref(m);
      if (I.host.recording) {
        TableRef call = Table::record(
            {{"op"_k, "clear_target_status"}, {"member"_k, name_of(m)}, {"status"_k, id}, {"taker"_k, name_of(taker)}});
        I.detail(call, set);
        I.host.record(Value(call));
      }
      I.end_status(m, id);
    }
    bool check_status(Member* m, int64 id) override { return ref(m).buffs->find(id) != nullptr; }
    // A number asks for that one status, a table asks whether at least one of the ids among its
    // values is held. An empty table, nil or any other kind of value answers false.
    bool check_cond_status(Member* m, const Value& condition) override {
      RefMember& r = ref(m);
      if (condition.is_number()) return !r.buffs->get(condition).is_nil();
      Table* t = condition.table_ptr();
      if (!t) return false;
      bool any = false;
      t->each([&](const Value&, const Value& id) {
        if (!any && id.is_number() && !r.buffs->get(id).is_nil()) any = true;
      });
      return any;
    }
    // Counts statuses, not stacks: one status with five stacks adds one. Unlike pick, it also
    // counts statuses that cannot be removed.
    int64 count(Member* m, int64 kind) {
      int64 n = 0;
      ref(m).buffs->each([&](const Value& k, const Value&) {
        if (k.is_int() && I.effect_type(k.raw_int()) == kind) ++n;
      });
      return n;
    }
    bool check_effect_type(Member* m, int64 t) override { return count(m, t) > 0; }
    bool is_status_effect_down(Member* m) override { return count(m, 2) > 0; }
    int64 get_buff_num(Member* m) override { return count(m, 1); }
    int64 get_debuff_num(Member* m) override { return count(m, 2); }
    TableRef get_apo_statu_type_buffs(Member* m, const Value& type) override {
      TableRef out = Table::make();
      ref(m).buffs->each([&](const Value& k, const Value&) {
        if (!k.is_int()) return;
        Value t = I.config(k.raw_int()).get("type"_k);
        // A status without a configured type never matches, not even when nil is asked for.
        if (!t.is_nil() && t == type) out->push(k);
      });
      return out;
    }
    // An unknown id gives a new empty record here, while get_status_template gives nil for it, so
    // a caller that must tell the two apart needs the template.
    Value get_status_info(int64 id) override {
      Value c = I.config(id);
      return c.is_nil() ? Value(Table::make()) : c;
    }
    Value get_status_template(int64 id) override { return I.config(id); }
    // effect_attrib maps a flag to the set of status ids that raise it. If 7 and 9 both raise a
    // flag, deleting 7 keeps it up for 9, and deleting 9 takes it down.
    void add_buff_effect_attrib(Member* m, const std::string& flag, int64 id) override {
      RefMember& r = ref(m);
      Key k(flag);
      Value ids = r.effect_attrib->get(k);
      if (!ids.is_table()) {
        ids = Table::make();
        // The new set is stored first; the write below then goes into the stored table through the
        // shared reference.
        r.effect_attrib->set(k, ids);
      }
      ids.table().set(id, true);
    }
    void del_buff_effect_attrib(Member* m, const std::string& flag, int64 id) override {
      RefMember& r = ref(m);
      Key k(flag);
      if (Table* ids = r.effect_attrib->get(k).table_ptr()) {
        ids->remove(id);
        // An empty set must go as a whole, because can_act tests whether the flag is absent, not
        // whether its set is empty.
        if (ids->empty()) r.effect_attrib->remove(k);
      }
    }
    Impl& I;
    const char* set;
  };

  class SkillSvc : public SkillService {
   public:
    SkillSvc(Impl& i, const char* set) : I(i), set(set) {}
    HitRoll get_hit_single_statu(double chance, double effect, double resist) override {
      // One draw settles both answers. With chance 60, effect 10 and resist 30 the limit is 40: a
      // 35 hits, a 50 is resisted since it is within the bare chance, and a 70 is a plain miss.
      // The draw is made even when the outcome is certain, so a scripted scenario must supply it.
      int64 r = host::random(1, 100);
      HitRoll out;
      out.hit = double(r) <= chance + effect - resist;
      out.resisted = !out.hit && double(r) <= chance;
      return out;
    }
    // Rolls each entry of the list, puts those that land into add_status and returns how many were
    // resisted, not how many landed. A null add_status still rolls and counts.
    int64 get_hit_status(const Value& list, const TableRef& add_status, double effect, double resist) override {
      int64 resisted = 0;
      Table* t = list.table_ptr();
      if (!t) return 0;
      TableRef keep(t);
      for (int64 i = 1; i <= t->len(); ++i) {
        Value e = t->get(i);
        if (!e.is_table()) throw ConfigError("get_hit_status: entry " + std::to_string(i) + " is not a record");
        Value id = e.get("id"_k);
        if (id.is_nil()) id = e.get("statu_id"_k);
        if (!id.is_number()) throw ConfigError("get_hit_status: entry " + std::to_string(i) + " has no status id");
        Value percent = e.get("percent"_k);
        // An entry without percent lands for certain and takes no draw.
        bool landed = true;
        if (!percent.is_nil()) {
          HitRoll roll = get_hit_single_statu(percent.num("percent"), effect, resist);
          landed = roll.hit;
          if (roll.resisted) ++resisted;
        }
        if (!landed || !add_status) continue;
        int64 stacks = e.get("stacks"_k).int_or(1);
        Value have = add_status->get(id);
        // When an id lands twice, the stacks add up and the first round stays: {round 3, stacks 2}
        // followed by {round 5, stacks 1} gives round 3 and stacks 3.
        if (Table* h = have.table_ptr()) {
          h->set("stacks"_k, have.get("stacks"_k).int_or(1) + stacks);
        } else {
          add_status->set(id, Table::record({{"round"_k, e.get("round"_k)}, {"stacks"_k, stacks}}));
        }
      }
      return resisted;
    }
    // Only the member's stored banned_skills list can refuse a skill. Without a member the answer
    // is true, and the other member and the table are not read.
    bool can_use_skill(Member* m, Member*, const Value& skill_id, const TableRef&) override {
      return !m || !is_in_array(skill_id, m->query("banned_skills"_k));
    }
    Value get_skill_info(const Value& skill_id) override {
      // Other kinds of value, nil among them, answer nil instead of being used as a table key.
      if (!skill_id.is_number() && !skill_id.is_text()) return Value();
      return I.skills->get(skill_id);
    }
    // Only leaves a recorded call; the member's state is not changed.
    void shapeshift_skill_cancel(Member* m) override {
      if (I.host.recording) {
        TableRef call = Table::record({{"op"_k, "shapeshift_skill_cancel"}, {"member"_k, name_of(m)}});
        I.detail(call, set);
        I.host.record(Value(call));
      }
    }
    Value get_skills_point(const Value& level, const Value& tmpl) override {
      // Level 3 with a skills_point of 20 gives 60; a missing level or field counts as 0 and makes
      // the product 0.
      return number_value(level.num_or(0) * tmpl.get("skills_point"_k).num_or(0));
    }
    Impl& I;
    const char* set;
  };

  class CombatSvc : public CombatService {
   public:
    CombatSvc(Impl& i, const char* set) : I(i), set(set) {}
    void brocast_combatmember_info(Battle*, Member* m) override {
      if (!I.host.recording) return;
      TableRef call = Table::record({{"op"_k, "broadcast"}, {"member"_k, name_of(m)}});
      I.detail(call, set);
      I.host.record(Value(call));
    }
    Impl& I;
    const char* set;
  };

  // Holds a reference to the host's table, so templates added later with set_class or
  // set_pokemon_class are found without further wiring.
  class ClassSvc : public ClassService {
   public:
    explicit ClassSvc(TableRef t) : classes(std::move(t)) {}
    Value get_monster_info(const Value& id) override {
      if (!id.is_number() && !id.is_text()) return Value();
      return classes->get(id);
    }
    bool check_is_apo_label(const Value& id, const Value& label) override {
      return is_in_array(label, get_monster_info(id).get("labels"_k)) != 0;
    }
    TableRef classes;
  };

  // The ordinary and the soldier faces of one store.
  StatusSvc status{*this, "ordinary"}, new_status{*this, "soldier"};
  SkillSvc skill{*this, "ordinary"}, new_skill{*this, "soldier"};
  CombatSvc combat{*this, "ordinary"}, new_combat{*this, "soldier"};
  ClassSvc monsters{classes};
  ClassSvc pokemons{pokemon_classes};
  RefClock clock;
  RefLog log;
  RefActivity activity;
};

ReferenceHost::Impl::Impl(ReferenceHost& h) : host(h), log(h), activity(h.ctx_) {}

ReferenceHost::Impl::~Impl() {
  // Joined members are the caller's and are left as they are. The records of the host's own members
  // are emptied first, which breaks apart records that hold each other.
  for (auto& m : owned) {
    m->battle = nullptr;
    m->stored->clear();
    m->temp->clear();
    m->attrib->clear();
    m->buffs->clear();
    m->effect_attrib->clear();
    m->round = m->level_modify = m->len = m->skill_use_list = m->skill_index = m->normal_attack_skill = Value();
  }
  // The battle's member pointers are only dropped here; the members belong to owned or, if joined,
  // to the caller.
  if (battle) {
    battle->temp->clear();
    battle->opponents.clear();
    battle->members.clear();
    battle->round = battle->base_len = battle->dead_list = battle->action_rid = battle->action_list =
        battle->extra_actions = battle->cookie = Value();
  }
}

// ---- member ----

RefMember::RefMember(ReferenceHost& h, std::string n) : host(h), name(std::move(n)) {
  // A new member has 1 of 1 hp. Raise max_hp as well as hp in a test, or the first cure cuts hp
  // back to 1.
  stored->set("max_hp"_k, 1);
  stored->set("hp"_k, 1);
  temp->set("skill_passive_info"_k, Table::make());
  level_modify = 1;
  skill_use_list = Table::make();
}

Value RefMember::query(Key key) {
  // "status" answers the live buffs table, so a value stored under that name is not seen through
  // query.
  if (key == "status"_k) return buffs;
  return stored->get(key);
}
void RefMember::set(Key key, Value value) { stored->set(key, std::move(value)); }
Value RefMember::query_attrib(Key name_) {
  Value v = attrib->get(name_);
  // Rules can calculate with a numeric attribute that was never set; other absent attributes stay
  // nil.
  if (v.is_nil() && is_numeric_attribute(name_)) return Value(int64(0));
  return v;
}
Value RefMember::query_temp(Key key) { return temp->get(key); }
// Lent straight from the tables; an absent key answers nil (or, for an attribute that always
// answers a number, a 0 kept in hold).
static const Value kAbsent;
// The answer points into temp, so finish with it before temp is changed.
const Value& RefMember::temp_ref(Key key, Value&) {
  const Value* v = temp->find(key);
  return v ? *v : kAbsent;
}
const Value& RefMember::attrib_ref(Key name_, Value& hold) {
  if (const Value* v = attrib->find(name_)) return *v;
  if (!is_numeric_attribute(name_)) return kAbsent;
  // The answer now refers to the caller's hold, which must live as long as the answer is in use.
  hold = Value(int64(0));
  return hold;
}
void RefMember::set_temp(Key key, Value value) { temp->set(key, std::move(value)); }
Value RefMember::get_buff(int64 status_id) { return buffs->get(status_id); }

void RefMember::add_aggro(int64 points) {
  if (host.recording) host.record(Table::record({{"op"_k, "add_aggro"}, {"member"_k, name}, {"n"_k, points}}));
  stored->set("aggro"_k, sat_add(stored->get("aggro"_k).int_or(0), points));
}
void RefMember::cost_aggro(int64 points) {
  if (host.recording) host.record(Table::record({{"op"_k, "cost_aggro"}, {"member"_k, name}, {"n"_k, points}}));
  // Aggro stops at zero: 5 less a cost of 8 leaves 0.
  int64 left = sat_sub(stored->get("aggro"_k).int_or(0), points);
  stored->set("aggro"_k, left < 0 ? int64(0) : left);
}
void RefMember::receive_damage(const TableRef& record, Member* source) {
  // A null record, or one without damage, is still recorded but costs no hp.
  Value damage = record ? record->get("damage"_k) : Value();
  if (host.recording)
    host.record(Table::record({{"op"_k, "receive_damage"},
                               {"member"_k, name},
                               {"damage"_k, damage},
                               {"stype"_k, record ? record->get("stype"_k) : Value()},
                               {"source"_k, name_of(source)}}));
  // Amends the call recorded just above, so nothing else may be recorded between the two
  // statements.
  if (host.recording && host.detailed && record)
    host.host_calls.back().table().set("record"_k, deep_dup(Value(record)));
  double hp = stored->get("hp"_k).num_or(0) - damage.num_or(0);
  // Hp stops at zero: 100 less 130 leaves 0. Nothing more happens at zero here, so a death is for
  // the rules to handle.
  stored->set("hp"_k, number_value(hp < 0 ? 0.0 : hp));
}
void RefMember::receive_cure(const TableRef& record) {
  Value cure = record ? record->get("cure"_k) : Value();
  if (host.recording)
    host.record(Table::record({{"op"_k, "receive_cure"},
                               {"member"_k, name},
                               {"cure"_k, cure},
                               {"stype"_k, record ? record->get("stype"_k) : Value()}}));
  if (host.recording && host.detailed && record)
    host.host_calls.back().table().set("record"_k, deep_dup(Value(record)));
  double hp = stored->get("hp"_k).num_or(0) + cure.num_or(0);
  Value max_hp = stored->get("max_hp"_k);
  // Hp 90 with max_hp 100 and a cure of 25 ends at 100. A max_hp that is not a number sets no
  // limit.
  if (max_hp.is_number() && hp > max_hp.num_or(0)) hp = max_hp.num_or(0);
  stored->set("hp"_k, number_value(hp));
}
Battle* RefMember::get_combat_ob() { return battle; }
Value RefMember::get_rid() { return stored->get("rid"_k); }
Value RefMember::get_normal_attack_skill() { return normal_attack_skill; }
bool RefMember::can_act() const { return effect_attrib->get("can_not_action_flag"_k).is_nil(); }

// ---- battle ----

RefBattle::RefBattle(ReferenceHost& h) : host(h) {
  base_len = 1000;
  dead_list = Table::make();
}
Member* RefBattle::get_opponent(Member* member) {
  // Pairs come from ReferenceHost::face; a member that was never paired gets null.
  auto it = opponents.find(member);
  return it == opponents.end() ? nullptr : it->second;
}
Member* RefBattle::get_combat_member(const Value& rid) {
  // A member without a rid answers nil too, so a nil rid must not reach the comparison and pick
  // such a member.
  if (rid.is_nil()) return nullptr;
  for (RefMember* m : members)
    if (m->get_rid() == rid) return m;
  return nullptr;
}
Value RefBattle::query_temp(Key key) { return temp->get(key); }
void RefBattle::set_temp(Key key, Value value) { temp->set(key, std::move(value)); }
void RefBattle::brocast_msg(const Value& msg_id, const Value& msg) {
  if (host.recording) host.record(Table::record({{"op"_k, "brocast_msg"}, {"msg_id"_k, msg_id}, {"msg"_k, msg}}));
}
// Goes through the context's log, so a log put in its place receives these lines as well.
void RefBattle::trace(const std::string& line) { host.context().log->trace(line); }
Value RefBattle::get_cookie() { return cookie; }

// ---- random ----

int64 RefRandom::random(int64 lo, int64 hi) {
  // In scripted mode a draw must ask for exactly the range the script has at that place. A
  // scripted [1, 100] = 40 answers 40 to random(1, 100), while random(1, 50) at that place sets a
  // problem and throws.
  if (scripted_) {
    std::size_t i = next_++;
    auto ask = "[" + std::to_string(lo) + ", " + std::to_string(hi) + "]";
    int64 value = lo;
    if (i >= scripted_->size()) {
      // Only the first problem is kept, since it is the one that explains where the run left the
      // script.
      if (problem_.empty())
        problem_ = "draw " + std::to_string(i + 1) + " " + ask + " is past the end of the " +
                   std::to_string(scripted_->size()) + " scripted draws";
    } else {
      const Draw& d = (*scripted_)[i];
      if (d.lo != lo || d.hi != hi) {
        if (problem_.empty())
          problem_ = "draw " + std::to_string(i + 1) + " asks " + ask + " but the script has [" + std::to_string(d.lo) +
                     ", " + std::to_string(d.hi) + "]";
      } else if (d.value < lo || d.value > hi) {
        if (problem_.empty())
          problem_ = "draw " + std::to_string(i + 1) + " " + ask + ": scripted value " + std::to_string(d.value) +
                     " is outside the range";
      } else {
        value = d.value;
      }
    }
    // Noted before the throw, so taken also shows the draw that failed, with lo as its value. Once
    // a problem is set, further draws throw too until seed or script clears it.
    taken.push_back({lo, hi, value});
    // Answering on would let a rule that draws until it sees a new value run forever.
    if (!problem_.empty()) throw DrawError(problem_);
    return value;
  }
  if (lo > hi) throw ConfigError("random: empty range [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Unsigned arithmetic keeps wide ranges from overflowing. The full int64 range wraps the span to
  // 0, where z is used as it is to avoid dividing by zero. For lo -5 and hi 5 the span is 11, so a
  // z with remainder 3 gives -2.
  std::uint64_t span = std::uint64_t(hi) - std::uint64_t(lo) + 1;
  int64 value = span == 0 ? int64(z) : int64(std::uint64_t(lo) + z % span);
  taken.push_back({lo, hi, value});
  return value;
}

// Leaves scripted mode and starts afresh; the same seed gives the same sequence for the same
// requests.
void RefRandom::seed(std::uint64_t s) {
  scripted_.reset();
  next_ = 0;
  problem_.clear();
  taken.clear();
  state_ = s ^ 0x2545F4914F6CDD1Dull;
}

// An empty list still switches to scripted mode, so the first draw then fails. That is the way to
// state that a case draws nothing.
void RefRandom::script(std::vector<Draw> draws) {
  scripted_ = std::move(draws);
  next_ = 0;
  problem_.clear();
  taken.clear();
}

std::string RefRandom::problem() const {
  if (!problem_.empty()) return problem_;
  // Ask once the run is over: unused draws count as a problem too. With five scripted and three
  // taken, the text reports 2 not taken, from draw 4.
  if (scripted_ && next_ < scripted_->size()) {
    const Draw& d = (*scripted_)[next_];
    return std::to_string(scripted_->size() - next_) + " scripted draws not taken, from draw " +
           std::to_string(next_ + 1) + " [" + std::to_string(d.lo) + ", " + std::to_string(d.hi) +
           "] = " + std::to_string(d.value);
  }
  return {};
}

std::size_t RefRandom::remaining() const {
  // A failed draw past the end moves next_ beyond the size, and without the comparison the
  // unsigned subtraction would wrap.
  return scripted_ && next_ < scripted_->size() ? scripted_->size() - next_ : 0;
}

// ---- host ----

ReferenceHost::ReferenceHost() : impl_(std::make_unique<Impl>(*this)) {
  ctx_.STATUS_D = &impl_->status;
  ctx_.NEW_STATUS_D = &impl_->new_status;
  ctx_.SKILL_D = &impl_->skill;
  ctx_.NEW_SKILL_D = &impl_->new_skill;
  ctx_.COMBAT_D = &impl_->combat;
  ctx_.NEW_COMBAT_D = &impl_->new_combat;
  ctx_.MONSTER_D = &impl_->monsters;
  ctx_.POKEMON_D = &impl_->pokemons;
  ctx_.random = &random_;
  ctx_.clock = &impl_->clock;
  ctx_.log = &impl_->log;
  ctx_.activity = &impl_->activity;
  ctx_.settings = Table::make();
  ctx_.services = Table::make();
  // Read before installing, so that the destructor can put it back and hosts can be nested.
  previous_ = installed();
  install(&ctx_);
}

ReferenceHost::~ReferenceHost() {
  // If another context has been installed since, it stays in place.
  if (installed() == &ctx_) install(previous_);
  // Recorded calls and the context's tables may refer to members, so they are let go before impl_
  // destroys those.
  host_calls.clear();
  ctx_.settings = TableRef();
  ctx_.services = TableRef();
  impl_.reset();
}

RefMember& ReferenceHost::add_member(const std::string& name) {
  // Checked here as well as in join, so a duplicate name leaves no unused member behind in owned.
  if (find_member(name)) throw ConfigError("member " + name + " exists already");
  impl_->owned.push_back(std::make_unique<RefMember>(*this, name));
  return join(*impl_->owned.back());
}

// Takes no ownership: the caller must keep the member alive for as long as the host may use it.
RefMember& ReferenceHost::join(RefMember& m) {
  if (&m.host != this) throw ConfigError("member " + m.name + " belongs to another host");
  if (find_member(m.name)) throw ConfigError("member " + m.name + " exists already");
  impl_->members.push_back(&m);
  // A member arriving after the battle has begun enters it at once; earlier ones are brought in
  // when battle() creates it.
  if (impl_->battle) {
    m.battle = impl_->battle.get();
    impl_->battle->members.push_back(&m);
  }
  return m;
}

RefMember* ReferenceHost::find_member(const std::string& name) {
  for (RefMember* m : impl_->members)
    if (m->name == name) return m;
  return nullptr;
}

const std::vector<RefMember*>& ReferenceHost::members() const { return impl_->members; }

RefBattle& ReferenceHost::battle() {
  // Created on first use, with the members so far in their order of arrival.
  if (!impl_->battle) {
    impl_->battle = std::make_unique<RefBattle>(*this);
    for (RefMember* m : impl_->members) {
      m->battle = impl_->battle.get();
      impl_->battle->members.push_back(m);
    }
  }
  return *impl_->battle;
}

void ReferenceHost::face(RefMember& a, RefMember& b) {
  RefBattle& cob = battle();
  // Entered both ways, since get_opponent looks up only the side it is asked about.
  cob.opponents[&a] = &b;
  cob.opponents[&b] = &a;
}

void ReferenceHost::set_status_info(int64 id, Value config) {
  // All checks come before the store, so a refused configuration throws and leaves the previous
  // one in force.
  if (!config.is_table()) throw ConfigError("status " + std::to_string(id) + ": the configuration must be a record");
  for (Key k : {"apply_script"_k, "round_script"_k, "cancel_script"_k}) {
    Value n = config.get(k);
    if (!n.is_nil() && !n.is_int())
      throw ConfigError("status " + std::to_string(id) + " " + k.str() + ": must be a script number");
  }
  Value t = config.get("effect_type"_k);
  if (!t.is_nil() && !t.is_number())
    throw ConfigError("status " + std::to_string(id) + " effect_type: must be a number");
  Value s = config.get("stacks"_k);
  if (!s.is_nil() && !s.is_number()) throw ConfigError("status " + std::to_string(id) + " stacks: must be a number");
  check_ops(config.get("on_apply"_k), id, "on_apply");
  check_ops(config.get("on_cancel"_k), id, "on_cancel");
  // Instances do not copy their configuration; it is looked up by id when needed, so statuses
  // already held follow the new one.
  impl_->status_info[id] = std::move(config);
}

void ReferenceHost::set_class(const Value& id, Value tmpl) { impl_->classes->set(id, std::move(tmpl)); }
void ReferenceHost::set_pokemon_class(const Value& id, Value tmpl) { impl_->pokemon_classes->set(id, std::move(tmpl)); }
void ReferenceHost::set_skill(const Value& id, Value skill_info) { impl_->skills->set(id, std::move(skill_info)); }
void ReferenceHost::set_now(int64 instant) { impl_->clock.now_ = instant; }
void ReferenceHost::set_time_zone(const std::string& posix) { impl_->clock.zone = TimeZone::parse(posix); }

// Appends whether or not recording is on. The services above test recording first, which also
// saves building the record.
void ReferenceHost::record(Value call) { host_calls.push_back(std::move(call)); }

std::vector<Value> ReferenceHost::run_round_scripts(RefMember& m) {
  std::vector<Value> out;
  // A round script may end or add statuses of this member, hence a walk over a snapshot and not
  // over buffs itself.
  walk_snapshot(Value(m.buffs), [&](const Value& k, const Value& inst) {
    if (!k.is_int()) return;
    Value cfg = impl_->config(k.raw_int());
    Value script = cfg.get("round_script"_k);
    // Statuses without a round script add nothing to the answer, so its positions do not match
    // those in buffs: three held statuses with one script among them give one result.
    if (!script.is_int()) return;
    // Unlike the apply and cancel scripts, which get one record with id and script_arg, a round
    // script gets its argument, the configuration and the instance separately. Only its first
    // result is kept.
    out.push_back(
        Registry::global()
            .call_script(script.raw_int(), {Value(static_cast<Object*>(&m)), cfg.get("round_script_arg"_k), cfg, inst})
            .at(0));
  });
  return out;
}

// These accessors give the "ordinary" services; the "soldier" ones are reached through the
// context's NEW_ fields.
StatusService& ReferenceHost::status() { return impl_->status; }
SkillService& ReferenceHost::skill() { return impl_->skill; }
CombatService& ReferenceHost::combat() { return impl_->combat; }
ClassService& ReferenceHost::monsters() { return impl_->monsters; }

}  // namespace host::reference
