// Status scripts 201-217: damage by attribute, speed copy, inherited statuses, damage cuts that give
// statuses, counter chances, clear immunity, damage by HP lost, reflecting armour, linked statuses.
#include "script/status_script.h"

namespace SCRIPT {

namespace {

// Gives a fighting member damage, immunity and counter effects by storing entries in its temporary
// attributes, and takes them away again. Where an option leads straight to a key, tables of rows
// drive the work through apply_script_rows and cancel_script_rows. Where options exclude each
// other, a value must be computed or a cancel has to stop early, the scripts call store and
// unstore themselves. The speed copy differs in kind: it changes the member's speed attribute
// itself and keeps the old figure in a temporary record to put back. Script 217 is undone by
// script 218.
const OptionRow kDamageUpByField{.key = "buff_damage_up_by_field"_k, .shape = Shape::map, .build = copy_of};
// Written with set_temp rather than store: the record has no status id, so a holder has room for
// one speed copy at a time.
const OptionRow kCopySpeed{.key = "buff_copy_speed_temp"_k, .shape = Shape::single};
const OptionRow kActionEndClearDebuff{
    .key = "buff_when_action_end_clear_debuff"_k, .shape = Shape::single, .build = the_option};
// The tables below take only the key from this row and repeat its shape, builder and
// keep_empty_map, so a change to those must be made there too.
const OptionRow kInheritList{
    .key = "buff_inherit_list"_k, .shape = Shape::map, .build = copy_of, .keep_empty_map = true};
const OptionRow kReduceAddBuff{.key = "buff_reduce_damage_add_buff"_k, .shape = Shape::single};
const OptionRow kReduceAddDebuff{.key = "buff_reduce_damage_add_debuff"_k, .shape = Shape::single};
const OptionRow kWhenBeHit{.key = "buff_when_be_hit_add_debuff"_k, .shape = Shape::map, .build = copy_of};
const OptionRow kCounterAttack{.key = "buff_counter_attack"_k, .shape = Shape::single};
const OptionRow kImmuneClearBuff{.key = "buff_immune_clear_buff"_k, .shape = Shape::map, .build = flag_one};
const OptionRow kLostHpClearDebuff{.key = "buff_lost_hp_clear_debuff"_k, .shape = Shape::single, .build = copy_of};
const OptionRow kRecvDamageUp{.key = "buff_recv_damage_up"_k, .shape = Shape::map, .build = copy_of};
const OptionRow kReduceDamageEx{.key = "buff_reduce_damage_ex"_k, .shape = Shape::single, .build = copy_with_statu_id};

// The rows of the applies and cancels that store several keys, each under its option.
const OptionRow kDamageUpByFieldRows[] = {
    {.option = "damage_up_by_field"_k, .key = kDamageUpByField.key, .shape = Shape::map, .build = copy_of}};
const OptionRow kClearDebuffRows[] = {
    {.option = "clear_debuff_num"_k, .key = kActionEndClearDebuff.key, .build = the_option},
    {.option = "inherit_buff"_k,
     .key = kInheritList.key,
     .shape = Shape::map,
     .build = copy_of,
     .keep_empty_map = true},
};
// Drives the apply only; script_212 cancels from the single rows, because it may have to stop
// between the two.
const OptionRow kImmuneRows[] = {
    {.option = "immune_clear_buff"_k, .key = kImmuneClearBuff.key, .shape = Shape::map, .build = flag_one},
    {.option = "lost_hp_clear_debuff"_k, .key = kLostHpClearDebuff.key, .build = copy_of},
};
const OptionRow kRecvDamageUpRows[] = {
    {.option = "recv_damage_up"_k, .key = kRecvDamageUp.key, .shape = Shape::map, .build = copy_of}};
const OptionRow kReduceDamageRows[] = {
    {.option = "reduce_damage_per"_k, .key = kReduceDamageEx.key, .build = copy_with_statu_id, .whole = true},
    {.option = "inherit_buff"_k,
     .key = kInheritList.key,
     .shape = Shape::map,
     .build = copy_of,
     .keep_empty_map = true},
};
// The keys that tie a status to the opponent's; script 218 removes them.
const OptionRow kLinkedRows[] = {
    {.option = "sp_skill_ban_cond"_k, .key = "buff_sp_skill_ban_cond"_k, .shape = Shape::map, .build = copy_of},
    {.option = "when_dead_clear_buff"_k, .key = "buff_when_dead_clear_buff"_k, .shape = Shape::map, .build = copy_of},
    {.option = "when_self_clear"_k, .key = "buff_when_self_clear"_k, .shape = Shape::map, .build = copy_of},
    {.option = "target_new_member"_k, .key = "buff_target_new_member"_k, .shape = Shape::map, .build = copy_of},
};

// A missing speed throws too, since nil is not a number. Script_203 reads both speeds through this
// before it writes, so a throw leaves both members as they were.
Value speed_of(Member* m) {
  Value v = m->query("speed"_k);
  if (!v.is_number()) throw ConfigError("speed copy: a member's speed must be a number");
  return v;
}

// Stricter than a truth test: only the number 1 counts, so true, 2 or the text "1" does not switch
// the option on.
bool is_one(const Value& v) { return v.is_number() && v.num() == 1; }

// The old speed is what script_204 puts back. An is_only_up that is not configured is nil and
// leaves no field in the record.
Value copy_speed_record(const Value& old_speed, const Value& is_only_up) {
  TableRef rec = Table::make();
  rec->set("old_speed"_k, old_speed);
  rec->set("is_only_up"_k, is_only_up);
  return Value(rec);
}

// The damage-cut record: a copy of the option with the status that pays for each hit.
Value with_cost_statu_id(const Value& opt, const Value& id) {
  if (!opt.is_table()) throw ConfigError("reduce_damage_add_buff / reduce_damage_add_debuff must be a record");
  // A copy takes the id, as the option is shared configuration and must not carry the id of one
  // status.
  TableRef rec = dup(opt);
  rec->set("cost_statu_id"_k, id);
  return Value(rec);
}

}  // namespace

Value script_201(Member* target_ob, const Value& buff_script_arg) {
  return apply_script_rows(kDamageUpByFieldRows, target_ob, buff_script_arg, Value(true));
}
// Goes by the plain row, whose key the table row of script_201 borrows, so both ends work on the
// same map.
Value script_202(Member* target_ob, const Value& buff_script_arg) {
  return cancel_pair(kDamageUpByField, target_ob, buff_script_arg, Value(true));
}

// The holder takes the opponent's speed as it stands now.
Value script_203(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  const Value& options = options_of(buff_script_arg);
  Battle* cob = target_ob->get_combat_ob();
  Member* opponent = cob ? cob->get_opponent(target_ob) : nullptr;
  // Also covers a member without a battle. This call has written nothing yet, so it leaves no old
  // speed for script_204 to restore.
  if (!opponent) {
    trace("复制速度，找不到对方");
    return Value();
  }
  Value their_speed = speed_of(opponent);
  Value own_speed = speed_of(target_ob);
  Value is_only_up = options.get("is_only_up"_k);
  // With own speed 120, theirs 100 and is_only_up 1, the speed stays 120. Without the option it
  // would drop to 100. Equal speeds do not come in here and take the normal path, which changes
  // nothing in the figure.
  if (their_speed.num() < own_speed.num() && is_one(is_only_up)) {
    trace("对方速度比自己低，不处理");
    // The record is kept although the speed did not change, so script_204 will write this same
    // speed back at the end.
    target_ob->set_temp(kCopySpeed.key, copy_speed_record(own_speed, is_only_up));
    return Value();
  }
  // own_speed was read before this write; read afterwards, it would be the opponent's speed and
  // the holder's own could not be restored.
  target_ob->set("speed"_k, their_speed);
  target_ob->set_temp(kCopySpeed.key, copy_speed_record(own_speed, is_only_up));
  return Value(true);
}
Value script_204(Member* target_ob, const Value&) {
  if (!fighting(target_ob)) return Value(true);
  Key key = kCopySpeed.key;
  Value old_speed = target_ob->query_temp(key).get("old_speed"_k);
  // No old speed means that no copy is in force, and the current speed is then left alone. Neither
  // id nor options are needed, since the record is the only one.
  if (!old_speed.is_nil()) target_ob->set("speed"_k, old_speed);
  target_ob->set_temp(key, Value());
  return Value(true);
}

Value script_205(Member* target_ob, const Value& buff_script_arg) {
  return apply_script_rows(kClearDebuffRows, target_ob, buff_script_arg, Value(true));
}
Value script_206(Member* target_ob, const Value& buff_script_arg) {
  return cancel_script_rows(kClearDebuffRows, target_ob, buff_script_arg, Value(true));
}

// A damage cut that gives a status on each hit: to the holder (buff) or to the attacker (debuff).
Value script_207(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // The two options exclude each other: if both are configured, the buff is stored and the debuff
  // passed over. The status id goes into the entry as cost_statu_id.
  if (Value buff = options.get("reduce_damage_add_buff"_k)) {
    store(target_ob, kReduceAddBuff, id, with_cost_statu_id(buff, id));
  } else if (Value debuff = options.get("reduce_damage_add_debuff"_k)) {
    store(target_ob, kReduceAddDebuff, id, with_cost_statu_id(debuff, id));
  } else {
    throw ConfigError("script 207: reduce_damage_add_buff or reduce_damage_add_debuff must be configured");
  }
  return Value(true);
}
Value script_208(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  // Must choose as script_207 does, with the buff first, or the entry would be sought under the
  // wrong key. Unlike the apply it does not throw when neither option is there, but takes the
  // debuff row.
  bool buff = options_of(buff_script_arg).get("reduce_damage_add_buff"_k).truthy();
  unstore(target_ob, buff ? kReduceAddBuff : kReduceAddDebuff, id);
  return Value(true);
}

// Statuses given to the attacker when hit, and the chance to counter-attack.
Value script_209(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  Value calc = options.get("calc_counter_percent"_k);
  Value when_be_hit = options.get("when_be_hit"_k);
  // Worked out first so that a bad configuration leaves nothing stored.
  if (when_be_hit) check_store(target_ob, kWhenBeHit);
  // Computed once at apply, and before the first store because it can fail on its configuration;
  // the result is only stored further down.
  Value counter = calc ? computed_counter(target_ob, id, calc) : Value();
  if (when_be_hit) store(target_ob, kWhenBeHit, id, copy_of(when_be_hit, id));
  // A computed chance wins over a fixed one: if both calc_counter_percent and counter_percent are
  // configured, the fixed number is not read. With neither, only the when_be_hit part can be
  // stored.
  if (calc) {
    store(target_ob, kCounterAttack, id, counter);
  } else if (Value counter_percent = options.get("counter_percent"_k)) {
    TableRef rec = Table::make();
    rec->set("counter_percent"_k, counter_percent);
    // Left out of the record when it is not configured, as setting nil adds no field.
    rec->set("miss_event"_k, options.get("miss_event"_k));
    store(target_ob, kCounterAttack, id, Value(rec));
  }
  return Value(true);
}
Value script_210(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  if (options.get("when_be_hit"_k)) unstore(target_ob, kWhenBeHit, id);
  // Both ways of giving the chance store under the one key, so either option leads to the same
  // single removal.
  if (options.get("counter_percent"_k) || options.get("calc_counter_percent"_k)) unstore(target_ob, kCounterAttack, id);
  return Value(true);
}

Value script_211(Member* target_ob, const Value& buff_script_arg) {
  return apply_script_rows(kImmuneRows, target_ob, buff_script_arg, Value(true));
}
// An immunity whose map is already gone ends the cancel there.
Value script_212(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  if (options.get("immune_clear_buff"_k)) {
    if (!target_ob->query_temp(kImmuneClearBuff.key).is_table()) return Value(true);
    unstore(target_ob, kImmuneClearBuff, id);
  }
  if (options.get("lost_hp_clear_debuff"_k)) unstore(target_ob, kLostHpClearDebuff, id);
  return Value(true);
}

Value script_213(Member* target_ob, const Value& buff_script_arg) {
  return apply_script_rows(kRecvDamageUpRows, target_ob, buff_script_arg, Value(true));
}
Value script_214(Member* target_ob, const Value& buff_script_arg) {
  return cancel_script_rows(kRecvDamageUpRows, target_ob, buff_script_arg, Value(true));
}

// The inherited statuses go into the same map as those of script_205, each under its own status
// id, so cancelling one leaves the other's entry.
Value script_215(Member* target_ob, const Value& buff_script_arg) {
  return apply_script_rows(kReduceDamageRows, target_ob, buff_script_arg, Value(true));
}
Value script_216(Member* target_ob, const Value& buff_script_arg) {
  return cancel_script_rows(kReduceDamageRows, target_ob, buff_script_arg, Value(true));
}

// Script 218 takes these entries out option by option and not from this table, so a row added here
// needs its own step there.
Value script_217(Member* target_ob, const Value& buff_script_arg) {
  return apply_script_rows(kLinkedRows, target_ob, buff_script_arg, Value(true));
}

static void register_status_201_217(Registrar& r) {
  REGISTER_SCRIPT_PAIR(r, 201, 202);
  REGISTER_SCRIPT_PAIR(r, 203, 204);
  REGISTER_SCRIPT_PAIR(r, 205, 206);
  REGISTER_SCRIPT_PAIR(r, 207, 208);
  REGISTER_SCRIPT_PAIR(r, 209, 210);
  REGISTER_SCRIPT_PAIR(r, 211, 212);
  REGISTER_SCRIPT_PAIR(r, 213, 214);
  REGISTER_SCRIPT_PAIR(r, 215, 216);
  // Registered alone, because its cancel, script 218, is registered with the family that follows.
  REGISTER_SCRIPT(r, 217);
}
static SCRIPT_FAMILY(register_status_201_217);

}  // namespace SCRIPT
