// The host's game objects as the rules see them. A game server implements these itself.
//
// Ownership: every object here is the host's. The rules borrow it for the call it is handed to (a
// Value holding it neither counts nor deletes it; see host::Object), so the host keeps it however it
// likes, as long as it outlives the call and any record of the host's that holds it.
//
// Each class says what the rules read of it and what the host must have placed before a call. A
// value the rules need and do not find is a ConfigError naming it; nothing is read beyond what is
// listed here and in the records the host's own services answer.
#pragma once

#include "host/value.h"

namespace host {

class Battle;

// One fighter. Shared with the host, never copied.
//
// query / set, the stored values. Read: "hp"; "max_hp" (above 0 on every member); "aggro" (absent
// reads as 0); "at" (the member's side, the key of the battle's per-side records); "rid" (its id in
// the battle); "class_id", else "id" (a class MONSTER_D knows); "speed" (rune bonuses already in);
// "rune_info" (attribute name -> rune bonus, may be absent); "status" (the status instances
// themselves, status id -> instance); "skills" (a list of skill ids); "name" (a text for trace lines).
// Written: "hp" and "aggro" only; an "hp" of at least 1 keeps a member alive after a prevented death.
//
// query_attrib, the current combat attributes. For the names is_numeric_attribute lists the host
// answers a number, 0 when the member has none. "critical" is read as a number by every hit's critical
// roll: place it on every member that attacks (0 for none). Other names may answer nil, each rule
// reading a default in its place: "hit_value", "critical_value", "critical_extra_damage",
// "un_critical", "ductility", "suck_extra_damage_per", "suck_extra_damage_per_max", and attribute
// names taken from the configuration.
//
// query_temp / set_temp, the temporary values the host keeps for the battle; query_temp answers the
// stored value itself, so counters the rules keep inside a stored record last. The host places, and
// the rules never set: "skill_passive_info" (a record on every member, possibly empty: the member's
// passive skills, when_attack, when_recv_damage, rounds_dodge ...), "improvement" (a record on every
// member of a soldier battle), "pokemon_passive_effect", the rune-set records (the keys beginning
// rune_; the rules keep counters in them in place and set "rune_take_effect" for the host), and for
// skill choice "normal_skill_list", "sp_skill_list", "use_wj_list" (lists), "user_select_skill" and
// the flags "no_use_sp_skill" and "no_use_sp_circle". The rules write their own keys (buff_..., the
// damage modifiers' and the death hooks' records); the host leaves them alone.
//
// receive_damage is called with {damage, stype = RECEIVE_SELF_DAMAGE} and the member itself as the
// source, a cost of its own HP kept below its current HP. receive_cure heals by the record's cure.
class Member : public Object {
 public:
  Member* as_member() noexcept final { return this; }
  virtual Value query(Key key) = 0;
  virtual void set(Key key, Value value) = 0;
  virtual Value query_attrib(Key name) = 0;
  // The stored value itself, not a copy; storing nil removes the key.
  virtual Value query_temp(Key key) = 0;
  virtual void set_temp(Key key, Value value) = 0;
  // Borrowed reads for the hot paths: the value in place, without taking a count on it, where the host
  // can lend it; otherwise the copy that query_temp / query_attrib answer, kept in hold. Valid until
  // the member's values of that kind change, so callers end the read before any host call that may write.
  virtual const Value& temp_ref(Key key, Value& hold) { return hold = query_temp(key); }
  virtual const Value& attrib_ref(Key name, Value& hold) { return hold = query_attrib(name); }
  // The tables behind query_temp, query_attrib and query, lent for reading so a hit reads hot member
  // values through plans; null where the member keeps no such table (the rules then ask one value at a
  // time). A lent table is the member's own, the same table for the member's life: while its write
  // counter is unchanged, every answer of the matching query is unchanged, an absent key included.
  virtual const Table* lent_temp() { return nullptr; }
  virtual const Table* lent_attrib() { return nullptr; }
  virtual const Table* lent_stored() { return nullptr; }
  // The live status instance, or nil.
  virtual Value get_buff(int64 status_id) = 0;
  virtual void add_aggro(int64 points) = 0;
  virtual void cost_aggro(int64 points) = 0;
  virtual void receive_damage(const TableRef& record, Member* source) = 0;
  virtual void receive_cure(const TableRef& record) = 0;
  virtual Battle* get_combat_ob() = 0;
  virtual Value get_rid() = 0;
  virtual Value get_normal_attack_skill() = 0;

  // Plain fields, written by the host (and by a few rules).
  Value round;           // the member's own round count; unset or 0 reads as 1 where it indexes a list
  Value level_modify;    // damage factor on every hit of the member: a number, set on every member
  Value len;             // position on the action bar
  Value skill_use_list;  // skill id -> {count = uses}: a record, set on every member
  Value skill_index;     // 1-based position of the next special skill, advanced by the host
  bool is_dead = false;
  bool is_fighter = true;  // the status scripts act only on members taking part in the fight
};

// One battle. Temporary values the host places: "combat_handle_type" (1 = the player chooses
// skills), "single_battle_modle", "combat_type", "combat_id"; the rules keep their own beside them
// ("next_member_attrib_modify": side -> {status, max_hp} banked for a side's next member, which the
// host applies).
class Battle : public Object {
 public:
  virtual Member* get_opponent(Member* member) = 0;
  virtual Member* get_combat_member(const Value& rid) = 0;
  virtual Value query_temp(Key key) = 0;
  virtual void set_temp(Key key, Value value) = 0;
  // Sends msg to every client of the battle. The messages, by id:
  // MSG_ROUND_MEMBERS_UPDATE: MsgRoundMembersUpdate {rid, hp, id (status id), value, stype, aggro}.
  virtual void brocast_msg(const Value& msg_id, const Value& msg) = 0;
  virtual void trace(const std::string& line) = 0;
  virtual Value get_cookie() = 0;

  Value round;          // the battle's round
  Value base_len;       // one lap of the action bar, above 0
  Value dead_list;      // side -> list of dead members' records ({class_id, ...}), in order; always a record
  Value action_rid;     // the member whose action is being settled
  Value action_list;    // steps of that action {rid, damage}; may be unset
  Value extra_actions;  // actions {rid, action} the host runs after the current one; may be unset
};

// A logged-in player, for the rules outside battle (settings, fight points, the item and shop scripts).
// query reads "create_time", "last_login_time" (query_temp first), the score fields ("pet_score",
// "pet_score_ex", "pokemon_score", "hall_score", "relic_score") and, for the item scripts, "level",
// "vip_time" and "pet_friendly" (hero class id -> points); get_pet answers a Hero object, or anything
// else when the id names none. The dialogs show the scripts' texts to the player.
class Player : public Object {
 public:
  virtual Value query(Key key) = 0;
  virtual Value query_temp(Key key) = 0;
  virtual void notify_dialog_ok(const std::string& text) = 0;
  // The host's message template tip_id filled with texts (a list of texts); kind is the host's.
  virtual void notify_dialog_tip(int64 tip_id, const Value& texts, int64 kind) = 0;
  virtual Value get_pet(const Value& rid) = 0;       // a hero by runtime id
  virtual Value get_pet_by_id(const Value& id) = 0;  // a hero by class id
  virtual Value get_pokemon(const Value& rid) = 0;   // a companion pet by runtime id
};

// A hero, outside battle: read by the attribute and fight-point rules. query reads "id" (the class),
// "level", "star" and "num"; query_attrib the hero's attributes by name.
class Hero : public Object {
 public:
  virtual bool is_pet() = 0;
  virtual Value query(Key key) = 0;
  virtual Value query_attrib(Key name) = 0;
};

// A companion pet, outside battle: read as a hero is, with its aptitudes (the _gift fields) stored.
class Pet : public Object {
 public:
  virtual Value query(Key key) = 0;
  virtual Value query_attrib(Key name) = 0;
};

inline Member* as_member(const Value& v) { return v.as<Member>(); }

// The combat attributes for which Member::query_attrib answers a number, 0 when the member has none:
// attack, magic_attack, defense, magic_defense, dodge, damage_up, recv_damage_down, wj_damage_up,
// sp_damage_up, recv_wj_up, recv_sp_up, recv_fj_damage_up, effect and resist.
bool is_numeric_attribute(Key name);

}  // namespace host
