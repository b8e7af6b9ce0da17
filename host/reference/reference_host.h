// The in-memory reference host: keeps every contract the rules rely on, records what the rules ask
// of it, and answers draws from a seed or a scripted list. Used by the tests, the scenario runner,
// the examples and the benchmarks.
//
// Choices left to the host, as this host makes them:
// - check_cond_status(m, list): m holds any status of the list.
// - get_buff_num / get_debuff_num count held statuses whose configuration has effect_type 1 / 2;
//   is_status_effect_down means "holds a debuff"; check_effect_type(m, t): holds a status of type t.
// - apply_status adds the record's stacks (1 when absent) to a held instance, capped at the configured
//   maximum; a status not held gets {n = stacks, round = record.round} (uncapped) and then its apply
//   script runs. cost_stacks lowers n and at 0 removes the status and runs the cancel script;
//   clear_status removes it and runs the cancel script. A status not held is left alone; the call is
//   still recorded.
// - get_hit_single_statu(chance, effect, resist) draws r in [1, 100]: lands when r <= chance + effect -
//   resist; otherwise resisted when r <= chance.
// - get_hit_status rolls the entries in list order as above (an entry without percent lands without a
//   draw), enters each landed status into add_status as {round, stacks}, answers the number resisted.
// - add_aggro has no cap; cost_aggro stops at 0; receive_damage lowers hp at once, to 0 at most.
// - clear_buff, clear_debuff, get_can_clear_buff, get_can_clear_status pick held statuses of the kind
//   asked, oldest application first; a status is removable unless its configuration has removable false.
// - STATUS_D and NEW_STATUS_D (and the skill and combat pairs) are two faces of one store.
// - A scripted draw past the end of the list or in another range than scripted throws DrawError.
// Further choices of this host:
// - There is no accompanied-status rule, so apply_status's no_accompany changes nothing.
// - A new instance is {id, n, round} plus the record's other numeric fields; stacking on a held
//   instance changes only n and runs no script. The record of a held status is otherwise not read.
// - An apply record whose stacks is below 1 creates an instance of 1 stack; cost_stacks of n <= 0
//   changes nothing. A service call on something that is not a member of this host is a ConfigError.
// - get_status_info of an id without a configuration answers an empty record.
// - get_can_clear_buff / get_can_clear_status answer per status {id, round, stacks = n, the other
//   numeric fields}; clear_target_status removes the status and runs its cancel script.
// - get_hit_status reads each entry's id (or statu_id), percent, round, stacks; a landed id already in
//   add_status has its stacks raised by the entry's stacks (1 when absent).
// - get_apo_statu_type_buffs: held statuses whose configuration's `type` equals the type asked.
// - can_use_skill: true unless the skill id is listed in the member's stored "banned_skills".
// - get_skills_point(level, template): level x the template's `skills_point` (absent: 0).
// - receive_cure raises hp by the record's cure, up to max_hp.
// - Effect flags (add_buff_effect_attrib) live in RefMember::effect_attrib: flag -> {id = true}.
// - Every host call is recorded while `recording` is on (the scenario ops, plus brocast_msg,
//   shapeshift_skill_cancel, write_log and print); each trace line is recorded as {op = "trace", text}.
// - The clock stands at a fixed instant (set_now); its calendar is UTC or a POSIX TZ text (set_time_zone).
// - The activity host functions (init_len_list, BIT_1, STANDALONE, SERVER_TYPE): activity_reference.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/objects.h"
#include "host/registry.h"
#include "host/services.h"

namespace host::reference {

class ReferenceHost;
class RefBattle;

class RefMember final : public Member {
 public:
  RefMember(ReferenceHost& host, std::string name);
  std::string object_name() const override { return name; }

  Value query(Key key) override;
  void set(Key key, Value value) override;
  Value query_attrib(Key name) override;
  Value query_temp(Key key) override;
  void set_temp(Key key, Value value) override;
  const Value& temp_ref(Key key, Value& hold) override;
  const Value& attrib_ref(Key name, Value& hold) override;
  const Table* lent_temp() override { return lend ? temp.get() : nullptr; }
  const Table* lent_attrib() override { return lend ? attrib.get() : nullptr; }
  const Table* lent_stored() override { return lend ? stored.get() : nullptr; }
  Value get_buff(int64 status_id) override;
  void add_aggro(int64 points) override;
  void cost_aggro(int64 points) override;
  void receive_damage(const TableRef& record, Member* source) override;
  void receive_cure(const TableRef& record) override;
  Battle* get_combat_ob() override;
  Value get_rid() override;
  Value get_normal_attack_skill() override;

  ReferenceHost& host;
  std::string name;
  TableRef stored = Table::make();         // query / set; stored "status" is `buffs` itself
  TableRef attrib = Table::make();         // query_attrib
  TableRef temp = Table::make();           // query_temp / set_temp
  TableRef buffs = Table::make();          // status id -> live instance, in order of application
  TableRef effect_attrib = Table::make();  // flag -> {status id = true}
  RefBattle* battle = nullptr;
  Value normal_attack_skill;
  // Off, the member lends no table, as a host whose members keep none: the rules ask value by value.
  bool lend = true;

  // False while an id is registered under "can_not_action_flag".
  bool can_act() const;
};

class RefBattle : public Battle {
 public:
  explicit RefBattle(ReferenceHost& host);
  std::string object_name() const override { return "battle"; }
  Member* get_opponent(Member* member) override;
  Member* get_combat_member(const Value& rid) override;
  Value query_temp(Key key) override;
  void set_temp(Key key, Value value) override;
  void brocast_msg(const Value& msg_id, const Value& msg) override;
  void trace(const std::string& line) override;
  Value get_cookie() override;

  ReferenceHost& host;
  TableRef temp = Table::make();
  std::map<Member*, Member*> opponents;
  std::vector<RefMember*> members;
  Value cookie = Value(1);
};

// A scripted draw that cannot be answered: past the end of the list, or another range than scripted.
// Not a ConfigError, so no rule or expectation takes it for a configuration fault.
class DrawError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Draws from a seed, or from a scripted list of (lo, hi, value). A scripted draw that cannot be
// answered throws DrawError; problem() keeps the account.
class RefRandom : public RandomSource {
 public:
  struct Draw {
    int64 lo, hi, value;
  };
  int64 random(int64 lo, int64 hi) override;
  void seed(std::uint64_t s);
  void script(std::vector<Draw> draws);
  // Empty when every scripted draw was taken as scripted; else what went wrong.
  std::string problem() const;
  // A draw asked for another range than scripted, or past the end of the list.
  bool mismatch() const { return !problem_.empty(); }
  std::size_t remaining() const;
  std::vector<Draw> taken;  // every draw made, in order

 private:
  std::optional<std::vector<Draw>> scripted_;
  std::size_t next_ = 0;
  std::string problem_;
  std::uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

class ReferenceHost {
 public:
  // Installs itself as the host context; the destructor uninstalls it.
  ReferenceHost();
  ~ReferenceHost();
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  // Members live as long as the host. A new member has max_hp 1 and hp 1 until set.
  RefMember& add_member(const std::string& name);
  // A member made and kept by the caller (on its stack, in its own pointer) takes part as one of this
  // host's; it must outlive the calls it takes part in, and the host leaves it alone when it goes.
  RefMember& join(RefMember& m);
  RefMember* find_member(const std::string& name);
  RefBattle& battle();                    // created on first use; members added later join it
  void face(RefMember& a, RefMember& b);  // a and b oppose each other

  // Status configuration: effect_type, stacks, script_arg, round_script_arg, removable,
  // apply_script / round_script / cancel_script (script numbers), on_apply / on_cancel (data ops).
  void set_status_info(int64 id, Value config);
  // Class templates for MONSTER_D (and POKEMON_D through set_pokemon_class).
  void set_class(const Value& id, Value tmpl);
  void set_pokemon_class(const Value& id, Value tmpl);
  void set_skill(const Value& id, Value skill_info);

  RefRandom& random() { return random_; }
  void set_now(int64 instant);
  // The clock's calendar, a POSIX TZ text; UTC until set. ConfigError when the text is not one.
  void set_time_zone(const std::string& posix);
  const std::vector<RefMember*>& members() const;
  Context& context() { return ctx_; }

  // What the rules asked of the host, in order: {op = ..., member = NAME, ...} as listed for scenarios.
  std::vector<Value> host_calls;
  std::vector<std::string> traces;
  void record(Value call);
  // On for tests and scenarios; a benchmark turns it off, as a game server keeps no such record.
  // Off, host calls build no record at all (traces are still kept).
  bool recording = true;
  // On for the scenario runner: a recorded call also names the battle service set that took it
  // (`set`: "ordinary" or "soldier") and carries the whole record handed over (`record`).
  bool detailed = false;

  // Runs the per-round script of every held status of m that names one, as before m's action;
  // answers the per-round results.
  std::vector<Value> run_round_scripts(RefMember& m);

  StatusService& status();
  SkillService& skill();
  CombatService& combat();
  ClassService& monsters();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  RefRandom random_;
  Context ctx_;
  Context* previous_ = nullptr;
};

}  // namespace host::reference
