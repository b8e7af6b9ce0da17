// The host's game objects as the rules see them. A game server implements these itself.
#pragma once

#include "host/value.h"

namespace host {

class Battle;

// One fighter. Shared with the host, never copied.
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
  Value round;          // the member's own round count
  Value level_modify;   // damage factor on every hit of the member
  Value len;            // position on the action bar
  Value skill_use_list; // skill id -> {count}
  Value skill_index;    // 1-based position of the next special skill
  bool is_dead = false;
  bool is_fighter = true;
};

// One battle.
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

  Value round;         // the battle's round
  Value base_len;      // one lap of the action bar
  Value dead_list;     // side -> list of dead members' records
  Value action_rid;    // the member whose action is being settled
  Value action_list;   // steps of that action {rid, damage}
  Value extra_actions; // actions {rid, action} the host runs after the current one
};

// A logged-in player.
class Player : public Object {
 public:
  virtual Value query(Key key) = 0;
  virtual Value query_temp(Key key) = 0;
  virtual void notify_dialog_ok(const std::string& text) = 0;
  virtual void notify_dialog_tip(const std::string& text) = 0;
  virtual Value get_pet(const Value& rid) = 0;        // a hero by runtime id
  virtual Value get_pet_by_id(const Value& id) = 0;   // a hero by class id
  virtual Value get_pokemon(const Value& rid) = 0;    // a companion pet by runtime id
};

// A hero, outside battle.
class Hero : public Object {
 public:
  virtual bool is_pet() = 0;
  virtual Value query(Key key) = 0;
  virtual Value query_attrib(Key name) = 0;
};

// A companion pet, outside battle.
class Pet : public Object {
 public:
  virtual Value query(Key key) = 0;
  virtual Value query_attrib(Key name) = 0;
};

inline Member* as_member(const Value& v) { return v.as<Member>(); }

}  // namespace host
