// Status scripts 201-217: damage by attribute, speed copy, inherited statuses, damage cuts that give
// statuses, counter chances, clear immunity, damage by HP lost, reflecting armour, linked statuses.
#include "script/status_script.h"

namespace SCRIPT {

namespace {

// A copy of a configured option: records one level deep, anything else as it is.
Value copy_of_option(const Value& option, const Value&) {
  return option.is_table() ? Value(dup(option)) : option;
}
Value option_itself(const Value& option, const Value&) { return option; }

// An option that, when set, puts what its build makes of it under its key. With whole, the build
// takes all the options instead of the one.
struct OptionRow {
  const char* option;
  Pair pair;
  bool whole = false;
};

Value option(const Value& options, const char* name) { return options.get(Key(name)); }

// Each set option stores its entry, in the rows' order.
Value apply_rows(Member* holder, const Value& buff_script_arg, std::initializer_list<OptionRow> rows) {
  if (!fighting(holder)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  for (const OptionRow& row : rows) {
    Value opt = option(options, row.option);
    if (!opt) continue;
    store(holder, row.pair, id, row.pair.build(row.whole ? options : opt, id));
  }
  return Value(true);
}

// Each set option removes what its apply stored.
Value cancel_rows(Member* holder, const Value& buff_script_arg, std::initializer_list<OptionRow> rows) {
  if (!fighting(holder)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  for (const OptionRow& row : rows)
    if (option(options, row.option)) unstore(holder, row.pair, id);
  return Value(true);
}

const Pair kDamageUpByField{"buff_damage_up_by_field", Shape::Map, copy_of_option};
const Pair kCopySpeed{"buff_copy_speed_temp", Shape::Single, nullptr};
const Pair kActionEndClearDebuff{"buff_when_action_end_clear_debuff", Shape::Single, option_itself};
const Pair kInheritList{"buff_inherit_list", Shape::Map, copy_of_option, true};
const Pair kReduceAddBuff{"buff_reduce_damage_add_buff", Shape::Single, nullptr};
const Pair kReduceAddDebuff{"buff_reduce_damage_add_debuff", Shape::Single, nullptr};
const Pair kWhenBeHit{"buff_when_be_hit_add_debuff", Shape::Map, copy_of_option};
const Pair kCounterAttack{"buff_counter_attack", Shape::Single, nullptr};
const Pair kImmuneClearBuff{"buff_immune_clear_buff", Shape::Map, flag_one};
const Pair kLostHpClearDebuff{"buff_lost_hp_clear_debuff", Shape::Single, copy_of_option};
const Pair kRecvDamageUp{"buff_recv_damage_up", Shape::Map, copy_of_option};
const Pair kReduceDamageEx{"buff_reduce_damage_ex", Shape::Single, copy_with_statu_id};

const OptionRow kInheritRow{"inherit_buff", kInheritList};

// The keys that tie a status to the opponent's; script 218 removes them.
const OptionRow kLinked[] = {
    {"sp_skill_ban_cond", {"buff_sp_skill_ban_cond", Shape::Map, copy_of_option}},
    {"when_dead_clear_buff", {"buff_when_dead_clear_buff", Shape::Map, copy_of_option}},
    {"when_self_clear", {"buff_when_self_clear", Shape::Map, copy_of_option}},
    {"target_new_member", {"buff_target_new_member", Shape::Map, copy_of_option}},
};

Value speed_of(Member* m) {
  Value v = m->query("speed"_k);
  if (!v.is_number()) throw ConfigError("speed copy: a member's speed must be a number");
  return v;
}

bool is_one(const Value& v) { return v.is_number() && v.num() == 1; }

Value copy_speed_record(const Value& old_speed, const Value& is_only_up) {
  TableRef rec = Table::make();
  rec->set("old_speed"_k, old_speed);
  rec->set("is_only_up"_k, is_only_up);
  return Value(rec);
}

// The damage-cut record: a copy of the option with the status that pays for each hit.
Value with_cost_statu_id(const Value& opt, const Value& id) {
  if (!opt.is_table()) throw ConfigError("reduce_damage_add_buff / reduce_damage_add_debuff must be a record");
  TableRef rec = dup(opt);
  rec->set("cost_statu_id"_k, id);
  return Value(rec);
}

// The counter chance computed from an attribute, or nil when a field is missing.
Value computed_counter_percent(Member* holder, const Value& calc) {
  Value field = calc.get("field"_k), a = calc.get("a"_k), b = calc.get("b"_k);
  if (!field || !a || !b) return Value();
  if (!a.is_number() || !b.is_number() || !field.is_text())
    throw ConfigError("calc_counter_percent: field must be an attribute name, a and b numbers");
  double attrib = holder->query_attrib(Key(field.text())).num_or(0);
  return number_value(a.num() + rdown(attrib * b.num()));
}

}  // namespace

Value script_201(Member* target_ob, const Value& buff_script_arg) {
  return apply_rows(target_ob, buff_script_arg, {{"damage_up_by_field", kDamageUpByField}});
}
Value script_202(Member* target_ob, const Value& buff_script_arg) {
  return cancel_pair(kDamageUpByField, target_ob, buff_script_arg, Value(true));
}

// The holder takes the opponent's speed as it stands now.
Value script_203(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  const Value& options = options_of(buff_script_arg);
  Battle* cob = target_ob->get_combat_ob();
  Member* opponent = cob ? cob->get_opponent(target_ob) : nullptr;
  if (!opponent) {
    trace("复制速度，找不到对方");
    return Value();
  }
  Value their_speed = speed_of(opponent);
  Value own_speed = speed_of(target_ob);
  Value is_only_up = options.get("is_only_up"_k);
  if (their_speed.num() < own_speed.num() && is_one(is_only_up)) {
    trace("对方速度比自己低，不处理");
    target_ob->set_temp(Key(kCopySpeed.key), copy_speed_record(own_speed, is_only_up));
    return Value();
  }
  target_ob->set("speed"_k, their_speed);
  target_ob->set_temp(Key(kCopySpeed.key), copy_speed_record(own_speed, is_only_up));
  return Value(true);
}
Value script_204(Member* target_ob, const Value&) {
  if (!fighting(target_ob)) return Value(true);
  Key key(kCopySpeed.key);
  Value old_speed = target_ob->query_temp(key).get("old_speed"_k);
  if (!old_speed.is_nil()) target_ob->set("speed"_k, old_speed);
  target_ob->set_temp(key, Value());
  return Value(true);
}

Value script_205(Member* target_ob, const Value& buff_script_arg) {
  return apply_rows(target_ob, buff_script_arg, {{"clear_debuff_num", kActionEndClearDebuff}, kInheritRow});
}
Value script_206(Member* target_ob, const Value& buff_script_arg) {
  return cancel_rows(target_ob, buff_script_arg, {{"clear_debuff_num", kActionEndClearDebuff}, kInheritRow});
}

// A damage cut that gives a status on each hit: to the holder (buff) or to the attacker (debuff).
Value script_207(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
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
  // Worked out first so that a bad configuration leaves nothing stored.
  Value percent = calc ? computed_counter_percent(target_ob, calc) : Value();
  if (Value when_be_hit = options.get("when_be_hit"_k)) store(target_ob, kWhenBeHit, id, copy_of_option(when_be_hit, id));
  if (calc) {
    TableRef rec = Table::make();
    if (!percent.is_nil()) {
      trace("buff：%o的反击概率为%o", {id, percent});
      rec->set("counter_percent"_k, percent);
    }
    store(target_ob, kCounterAttack, id, Value(rec));
  } else if (Value counter_percent = options.get("counter_percent"_k)) {
    TableRef rec = Table::make();
    rec->set("counter_percent"_k, counter_percent);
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
  if (options.get("counter_percent"_k) || options.get("calc_counter_percent"_k)) unstore(target_ob, kCounterAttack, id);
  return Value(true);
}

Value script_211(Member* target_ob, const Value& buff_script_arg) {
  return apply_rows(target_ob, buff_script_arg,
                    {{"immune_clear_buff", kImmuneClearBuff}, {"lost_hp_clear_debuff", kLostHpClearDebuff}});
}
// An immunity whose map is already gone ends the cancel there.
Value script_212(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  if (options.get("immune_clear_buff"_k)) {
    if (!target_ob->query_temp(Key(kImmuneClearBuff.key)).is_table()) return Value(true);
    unstore(target_ob, kImmuneClearBuff, id);
  }
  if (options.get("lost_hp_clear_debuff"_k)) unstore(target_ob, kLostHpClearDebuff, id);
  return Value(true);
}

Value script_213(Member* target_ob, const Value& buff_script_arg) {
  return apply_rows(target_ob, buff_script_arg, {{"recv_damage_up", kRecvDamageUp}});
}
Value script_214(Member* target_ob, const Value& buff_script_arg) {
  return cancel_rows(target_ob, buff_script_arg, {{"recv_damage_up", kRecvDamageUp}});
}

Value script_215(Member* target_ob, const Value& buff_script_arg) {
  return apply_rows(target_ob, buff_script_arg, {{"reduce_damage_per", kReduceDamageEx, true}, kInheritRow});
}
Value script_216(Member* target_ob, const Value& buff_script_arg) {
  return cancel_rows(target_ob, buff_script_arg, {{"reduce_damage_per", kReduceDamageEx, true}, kInheritRow});
}

Value script_217(Member* target_ob, const Value& buff_script_arg) {
  return apply_rows(target_ob, buff_script_arg, {kLinked[0], kLinked[1], kLinked[2], kLinked[3]});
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
  REGISTER_SCRIPT(r, 217);
}
static SCRIPT_FAMILY(register_status_201_217);

}  // namespace SCRIPT
