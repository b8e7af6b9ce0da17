// Status apply and cancel scripts 170-199 (169, 180 and 185 are per-round scripts, kept elsewhere).
#include <cmath>

#include "script/status_script.h"

namespace SCRIPT {

namespace {

// Switches status effects on by writing data into temporary attributes of the holder, and off by
// taking it out again. An apply checks that the holder is fighting, reads the status id and
// options, builds an entry and mostly hands it to store with an OptionRow naming the key and its
// shape; the cancel goes by the same key and id. Simple pairs come from STATUS_SCRIPT_PAIR, while
// the others are written out because they fill several keys, compute a value or depend on options.
// Several cancels read the options again, so they must be given the options the apply had.
Value options_with_suck_round(const Value& options, const Value& id) {
  Value opt = options.get("suck_extra_damage_round"_k);
  if (!opt.truthy()) throw ConfigError("suck_extra_damage_round must be configured");
  return copy_with_statu_id(opt, id);
}
// The id is taken only to fit the signature of a row's build and is not used: the entry is the
// value option as it stands, with no status id in it.
Value option_value(const Value& options, const Value&) { return options.get("value"_k); }

const OptionRow kUseSkillClear{.key = "use_skill_clear_buff"_k, .shape = Shape::map};
const OptionRow kImmuneSpAll{.key = "buff_immune_sp_all_damage"_k, .shape = Shape::single};
// Scripts 246 and 247 work on the same key, so the entries of both families share one map and are
// told apart by status id.
const OptionRow kBeHitClear{.key = "be_hit_clear_buff"_k, .shape = Shape::map};
const OptionRow kRebend{.key = "buff_rebend_damage"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kCriticalExtra{.key = "buff_critical_extra_damage"_k, .shape = Shape::single};
const OptionRow kMinHit{.key = "buff_min_hit_value"_k, .shape = Shape::single, .build = option_value};
const OptionRow kSaveCostAggro{.key = "buff_save_cost_aggro"_k, .shape = Shape::map};
const OptionRow kAllowSp{.key = "buff_allow_sp_skill_list"_k, .shape = Shape::map};
// Scripts 205 and 215 file their inherited statuses under this key too, also with keep_empty_map,
// so the rows must agree on it.
const OptionRow kInherit{.key = "buff_inherit_list"_k, .shape = Shape::map, .keep_empty_map = true};
// Script 217 writes to this key as well and script 218 removes from it, so the map can hold
// entries of either family side by side.
const OptionRow kSpBan{.key = "buff_sp_skill_ban_cond"_k, .shape = Shape::map, .build = copy_of_options};
const OptionRow kAttackBuff{.key = "buff_when_attack_apply_buff"_k, .shape = Shape::map};
const OptionRow kImmuneCostLen{.key = "buff_immune_cost_len"_k, .shape = Shape::map, .build = flag_one};
const OptionRow kImmuneCounter{.key = "buff_immune_counter"_k, .shape = Shape::map, .build = flag_one};
const OptionRow kImmuneClearDebuff{.key = "buff_immune_clear_debuff"_k, .shape = Shape::map};
// The builder throws when the option is missing or false, so a misconfigured status fails loudly
// instead of storing an entry without its data.
const OptionRow kSuckRound{
    .key = "suck_extra_damage_round"_k, .shape = Shape::single, .build = options_with_suck_round};
const OptionRow kHpCond{.key = "buff_hp_cond_add_buffs"_k, .shape = Shape::single};

// Removes the status's entry only where there is one; the key goes with the last entry.
void unstore_entry(Member* m, const OptionRow& p, const Value& id) {
  Value map = m->query_temp(p.key);
  Table* t = map.table_ptr();
  // A missing map and a missing entry both end here, so cancelling the same id a second time
  // writes nothing.
  if (!t || t->get(id).is_nil()) return;
  unstore(m, p, id);
}

// Each type is a status type of the holder's immunity; a status only ever touches its own id in a set.
const Value& immune_types_or_log(const Value& options) {
  // Kept and returned by reference, not copied, so callers must use the result while the options
  // are alive.
  const Value& types = peek(options, "immune_types"_k);
  if (types.is_nil()) {
    // A missing list is only logged, and both callers then give nil without touching the holder. A
    // list of the wrong form throws instead.
    trace("buff免疫其他类型buff脚本没有配置 immune_types：%o", {Value()});
    return types;
  }
  Table* list = types.table_ptr();
  if (!list) throw ConfigError("immune_types must be a list of status types");
  // The whole list is checked before a caller changes a set. With {3, 7, true} the third type
  // throws here, whereas a check inside the loop of script_181 would already have added 3 and 7.
  for (int64 i = 1; i <= list->len(); ++i) {
    Value type = list->get(i);
    if (!type.is_int() && !type.is_text()) throw ConfigError("immune_types: a status type must be a number or a name");
  }
  return types;
}

}  // namespace

Value script_170(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  Value sp = options.get("use_sp_cnt"_k), wj = options.get("use_wj_cnt"_k), hit = options.get("hit_count_cnt"_k);
  // One of the three is enough. With none of them the entry would carry nothing but its id, so the
  // configuration is refused before the store.
  if (!sp.truthy() && !wj.truthy() && !hit.truthy()) throw ConfigError("至少配置1中使用类型次数");
  TableRef entry = Table::make();
  // A count left out of the options is nil, and setting nil adds no field: with only hit_count_cnt
  // 3 configured, the entry is just that count and the id.
  entry->set("use_sp_cnt"_k, sp);
  entry->set("use_wj_cnt"_k, wj);
  entry->set("id"_k, id);
  entry->set("hit_count_cnt"_k, hit);
  store(target_ob, kUseSkillClear, id, Value(entry));
  return Value(true);
}
Value script_171(Member* target_ob, const Value& buff_script_arg) {
  return cancel_pair(kUseSkillClear, target_ob, buff_script_arg, Value(true));
}

// One status writes two entries under the same id, the immunity record and the be-hit entry, and
// script_173 has to remove both.
Value script_172(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // Works on a copy, because the id is added and cost_stacks taken out below; doing that on
  // options would alter the table handed to this call.
  TableRef record = dup(options);
  record->set("statu_id"_k, id);
  TableRef entry = Table::make();
  entry->set("recv_sp_hit"_k, Value(1));
  entry->set("id"_k, id);
  Value cost = options.get("cost_stacks"_k);
  // The cost moves from the record to the be-hit entry, so it stands in one place only. With
  // cost_stacks 2 the entry becomes recv_sp_hit 1, the id and cost_stacks 2, and the record has no
  // cost.
  if (cost.truthy()) {
    record->set("cost_stacks"_k, Value());
    entry->set("cost_stacks"_k, cost);
  }
  // The second key is checked before the first store, so a refusal comes while nothing is written
  // and the immunity is not left without its be-hit entry.
  check_store(target_ob, kBeHitClear);
  store(target_ob, kImmuneSpAll, id, Value(record));
  store(target_ob, kBeHitClear, id, Value(entry));
  return Value(true);
}
// Needs no look at the options, since script_172 writes both entries in every case where it stores
// at all.
Value script_173(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  unstore(target_ob, kImmuneSpAll, id);
  unstore(target_ob, kBeHitClear, id);
  return Value(true);
}

// Apply and cancel are made from one row, so they cannot come to differ in key or shape.
STATUS_SCRIPT_PAIR(174, 175, kRebend, Value(true))

// Fixed at apply: later changes of the attribute leave the stored number alone.
Value script_176(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  Value a = options.get("a"_k), b = options.get("b"_k), field = options.get("field"_k);
  // An incomplete formula is not an error here: nothing is stored and the apply still gives true.
  if (!a.truthy() || !b.truthy() || !field.truthy()) return Value(true);
  double av = a.num("a"), bv = b.num("b");
  Value attrib = target_ob->query_attrib(Key(field.text("field")));
  // A member without the attribute counts as having 0, which leaves just the constant part a.
  double x = attrib.is_nil() ? 0.0 : attrib.num("attribute");
  // b is a percentage of the attribute: a = 10, b = 50 and x = 200 give 10 + 50 * 200 / 100 = 110.
  double extra = av + bv * x / 100;
  // Finite inputs can still overflow in the product, and an infinite or NaN number must not reach
  // the holder.
  if (!std::isfinite(extra)) throw ConfigError("buff_critical_extra_damage out of range");
  store(target_ob, kCriticalExtra, id, number_value(extra));
  return Value(true);
}
Value script_177(Member* target_ob, const Value& buff_script_arg) {
  return cancel_pair(kCriticalExtra, target_ob, buff_script_arg, Value(true));
}

STATUS_SCRIPT_PAIR(178, 179, kMinHit, Value(true))

Value script_181(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& types = immune_types_or_log(options_of(buff_script_arg));
  if (!types.truthy()) return Value();
  // The map has two levels, from status type to a set of status ids, so several statuses can give
  // the same immunity. Ids 501 and 502 with type 3 make {3: {501: 1, 502: 1}}, and cancelling 501
  // leaves type 3 in place for 502.
  Value map = target_ob->query_temp("buff_immune_buff_type"_k);
  if (!map.is_table()) map = Value(Table::make());
  Table& t = map.table();
  Table& list = types.table();
  for (int64 i = 1; i <= list.len(); ++i) {
    Value type = list.get(i);
    Value set = t.get(type);
    if (set.is_table()) {
      set.table().set(id, Value(1));
    } else {
      TableRef s = Table::make();
      s->set(id, Value(1));
      t.set(type, Value(s));
    }
  }
  // Needed when the map was created above, as the holder does not have it until now.
  target_ob->set_temp("buff_immune_buff_type"_k, map);
  return Value(true);
}
Value script_182(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  // The types come from the options, not from the map, so the list must be the one script_181 was
  // given; an id filed under a type not listed here would stay.
  const Value& types = immune_types_or_log(options_of(buff_script_arg));
  if (!types.truthy()) return Value();
  Value map = target_ob->query_temp("buff_immune_buff_type"_k);
  Table* t = map.table_ptr();
  if (!t) return Value(true);
  Table& list = types.table();
  for (int64 i = 1; i <= list.len(); ++i) {
    Value type = list.get(i);
    Value set = t->get(type);
    Table* s = set.table_ptr();
    // Covers a type listed twice as well: the first pass may empty and drop its set, and the
    // second then finds none.
    if (!s) continue;
    s->set(id, Value());
    // An empty set is dropped, so a type found in the map has at least one status behind it.
    if (s->empty()) t->set(type, Value());
  }
  target_ob->set_temp("buff_immune_buff_type"_k, t->empty() ? Value() : map);
  return Value(true);
}

Value script_183(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  Value skill_list = options.get("skill_list"_k), value = options.get("value"_k);
  Value allow = options.get("allow_sp_skill_list"_k), inherit = options.get("inherit_buff"_k);
  // All the keys to be filled are checked before the first store, so a refusal of the third does
  // not leave the first two behind. These conditions must stay the same as those of the stores
  // below.
  if (skill_list.truthy() && value.truthy()) check_store(target_ob, kSaveCostAggro);
  if (allow.truthy()) check_store(target_ob, kAllowSp);
  if (inherit.truthy()) check_store(target_ob, kInherit);
  // The two options work only together; one without the other is passed over without an error.
  if (skill_list.truthy() && value.truthy()) {
    TableRef entry = Table::make();
    entry->set("skill_list"_k, skill_list);
    entry->set("value"_k, value);
    entry->set("no_clear"_k, options.get("no_clear"_k));
    store(target_ob, kSaveCostAggro, id, Value(entry));
  }
  // The configured list itself: readers only look it up.
  if (allow.truthy()) store(target_ob, kAllowSp, id, allow);
  // Copied, unlike the allow list, so a change to the stored map does not reach the configuration.
  if (inherit.truthy()) store(target_ob, kInherit, id, Value(dup(inherit)));
  return Value(true);
}
Value script_184(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // Done whatever the options say, while the next two steps run only if their option is set.
  unstore(target_ob, kSaveCostAggro, id);
  if (is_set(options, "allow_sp_skill_list"_k)) unstore_entry(target_ob, kAllowSp, id);
  // The death hooks bank an empty map too, so the emptied key stays.
  if (is_set(options, "inherit_buff"_k)) unstore(target_ob, kInherit, id);
  return Value(true);
}

STATUS_SCRIPT_PAIR(186, 187, kSpBan, Value(true))

Value script_188(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  Value attack = options.get("attack_buff"_k);
  if (attack.truthy()) {
    TableRef copy = dup(attack);
    // The check comes before both writes, so an attack buff with neither id nor id_list also keeps
    // shapeshift_flag from being set.
    if (!copy->get("id"_k).truthy() && !copy->get("id_list"_k).truthy()) return Value();
    store(target_ob, kAttackBuff, id, Value(copy));
  }
  // A plain flag without the status id: however many statuses set it, the first cancel that has
  // the option clears it.
  if (is_set(options, "shapeshift_flag"_k)) target_ob->set_temp("shapeshift_flag"_k, Value(1));
  return Value(true);
}
Value script_189(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  if (is_set(options, "attack_buff"_k)) unstore(target_ob, kAttackBuff, id);
  if (is_set(options, "shapeshift_flag"_k)) {
    target_ob->set_temp("shapeshift_flag"_k, Value());
    // The flag is cleared first, so shapeshift_skill_cancel meets a holder that no longer carries
    // it.
    ctx().need(&Context::SKILL_D, "SKILL_D").shapeshift_skill_cancel(target_ob);
  }
  return Value(true);
}

STATUS_SCRIPT_PAIR(190, 191, kImmuneCostLen, Value(true))
STATUS_SCRIPT_PAIR(192, 193, kImmuneCounter, Value(true))

Value script_194(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  // The row names no option, so the script tests it itself; without the option nothing is stored
  // and the result is still true.
  if (is_set(options_of(buff_script_arg), "immune_clear_debuff"_k)) store(target_ob, kImmuneClearDebuff, id, Value(1));
  return Value(true);
}
Value script_195(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  if (is_set(options_of(buff_script_arg), "immune_clear_debuff"_k)) unstore(target_ob, kImmuneClearDebuff, id);
  return Value(true);
}

STATUS_SCRIPT_PAIR(196, 197, kSuckRound, Value(true))

// A full copy: the reader deletes fired thresholds from it, and the configuration keeps them all.
Value script_198(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  Value cond = options_of(buff_script_arg).get("hp_cond_add_buffs"_k);
  if (cond.truthy()) store(target_ob, kHpCond, id, deep_dup(cond));
  return Value(true);
}
Value script_199(Member* target_ob, const Value& buff_script_arg) {
  return cancel_pair(kHpCond, target_ob, buff_script_arg, Value(true));
}

// The numbering of the pairs shifts at the skipped scripts: applies are even up to 178, odd for
// 181 and 183, and even again from 186.
static void register_status_170_199(Registrar& r) {
  REGISTER_SCRIPT_PAIR(r, 170, 171);
  REGISTER_SCRIPT_PAIR(r, 172, 173);
  REGISTER_SCRIPT_PAIR(r, 174, 175);
  REGISTER_SCRIPT_PAIR(r, 176, 177);
  REGISTER_SCRIPT_PAIR(r, 178, 179);
  REGISTER_SCRIPT_PAIR(r, 181, 182);
  REGISTER_SCRIPT_PAIR(r, 183, 184);
  REGISTER_SCRIPT_PAIR(r, 186, 187);
  REGISTER_SCRIPT_PAIR(r, 188, 189);
  REGISTER_SCRIPT_PAIR(r, 190, 191);
  REGISTER_SCRIPT_PAIR(r, 192, 193);
  REGISTER_SCRIPT_PAIR(r, 194, 195);
  REGISTER_SCRIPT_PAIR(r, 196, 197);
  REGISTER_SCRIPT_PAIR(r, 198, 199);
}
static SCRIPT_FAMILY(register_status_170_199);

}  // namespace SCRIPT
