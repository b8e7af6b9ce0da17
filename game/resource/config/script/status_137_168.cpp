// Status scripts 137-168: immortality, counters, damage and aggro modifiers, shields, the special-skill
// ban, the cleared-when-hit count, and the per-round aggro regeneration 148.
#include "script/status_script.h"

namespace SCRIPT {

namespace {

// Entries named by the options, absent where the options leave them out.
TableRef pick(const Value& options, std::initializer_list<Key> keys) {
  TableRef t = Table::make();
  // Values are taken over as they are, not copied deeply, so a table among the options stays
  // shared with them.
  for (Key k : keys) t->set(k, options.get(k));
  return t;
}

// Only the keys listed here and statu_id reach the holder. A new option for this status has no
// effect on the stored record until its key joins the list.
Value build_un_dead(const Value& options, const Value& id) {
  // add_statu is the configured record itself, shared with the configuration.
  TableRef t =
      pick(options, {"hp"_k, "max_hp_per"_k, "clear_buff_num"_k, "clear_debuff_num"_k, "add_aggro"_k, "add_statu"_k});
  t->set("statu_id"_k, id);
  return Value(t);
}

Value build_calc_extra_damage(const Value& options, const Value& id) {
  TableRef t = Table::make();
  t->set("statu_id"_k, id);
  t->set("field"_k, options.get("field"_k));
  t->set("a"_k, options.get("a"_k));
  t->set("b"_k, options.get("b"_k));
  return Value(t);
}

const OptionRow kUnDead{.key = "buff_un_dead"_k, .shape = Shape::single, .build = build_un_dead};
// 139 does not go through apply_pair: it picks the value itself and hands it to store, using this
// row for the key and shape.
const OptionRow kCounterDamage{.key = "buff_counter_damage"_k, .shape = Shape::single, .build = copy_of_options};
const OptionRow kImmuneSpDamage{.key = "buff_immune_sp_damage"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kCondStatus{.key = "buff_cond_status"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kEffectType{.key = "buff_effect_type"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kBeHitCure{.key = "buff_be_hit_cure"_k, .shape = Shape::single, .build = copy_with_statu_id};
// The once form has a key of its own, apart from kCostAggro, so a member can hold the statuses of
// 151 and 153 together without one overwriting the other.
const OptionRow kCostAggroOnce{.key = "buff_cost_aggro_once"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kCostAggro{.key = "buff_cost_aggro"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kBeCriticalCure{.key = "buff_be_critical_cure"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kBeHitExtraDamageOnce{
    .key = "buff_be_hit_extra_damage_once"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kBeHitExtraDamage{
    .key = "buff_be_hit_extra_damage"_k, .shape = Shape::single, .build = copy_with_statu_id};
const OptionRow kReduceDamage{.key = "buff_reduce_damage"_k, .shape = Shape::single, .build = copy_with_statu_id};
// Script 131 in status_101_136.cpp fills this same map through kInherit, so shape and
// keep_empty_map have to agree between the two rows.
const OptionRow kInheritList{
    .key = "buff_inherit_list"_k, .shape = Shape::map, .build = copy_of_options, .keep_empty_map = true};
// No builder: script_163 makes the values for this row and the next, a record with the status id
// here and the bare threshold number there.
const OptionRow kSpSkillBan{.key = "buff_sp_skill_ban"_k, .shape = Shape::map};
const OptionRow kClearStatusAggroMore{.key = "buff_clear_status_aggro_more"_k, .shape = Shape::map};
const OptionRow kCalcExtraDamage{
    .key = "buff_calc_extra_damage"_k, .shape = Shape::single, .build = build_calc_extra_damage};
// kSleep in status_101_136.cpp uses this key as well, with hit_cnt entries. Both rows must stay
// maps, or the sleep statuses and 167 could not share the key.
const OptionRow kBeHitClearBuff{.key = "be_hit_clear_buff"_k, .shape = Shape::map};

}  // namespace

STATUS_SCRIPT_PAIR(137, 138, kUnDead, Value(true))

// The counter rule tests only the key's presence, so each of the three shapes gives a counter.
Value script_139(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // A set calc_counter_percent wins over counter_percent; the latter is only looked at when the
  // former is missing. If both are missing, store is not called.
  if (is_set(options, "calc_counter_percent"_k)) {
    store(target_ob, kCounterDamage, id, computed_counter(target_ob, id, options.get("calc_counter_percent"_k)));
  } else if (is_set(options, "counter_percent"_k)) {
    store(target_ob, kCounterDamage, id, copy_of_options(options, id));
  }
  return Value(true);
}
Value script_140(Member* target_ob, const Value& script_arg) {
  return cancel_pair(kCounterDamage, target_ob, script_arg, Value(true));
}

STATUS_SCRIPT_PAIR(141, 142, kImmuneSpDamage, Value(true))
STATUS_SCRIPT_PAIR(143, 144, kCondStatus, Value(true))
STATUS_SCRIPT_PAIR(145, 146, kEffectType, Value(true))

// Aggro by the share of HP lost, held between the two limits (the upper one wins when they cross).
Value script_148(Member* target_ob, const Value& round_script_arg, const Value&, const Value&) {
  TableRef result = Table::make();
  // A holder that is not fighting yields an empty record, without an aggro entry.
  if (!fighting(target_ob)) return Value(result);
  Value limits = round_script_arg.get("limits"_k);
  double value = round_script_arg.get("aggro_value"_k).num("aggro_value");
  // The limits are a list counted from 1: the first entry is the lower bound, the second the
  // upper. Both are required, so a missing one throws here instead of leaving the result
  // unbounded.
  Value low = limits.get(int64(1)), high = limits.get(int64(2));
  if (!low.is_number() || !high.is_number()) throw ConfigError("limits must hold a lower and an upper bound");
  double lost = call1("CALC_LOST_HP_PER", {Value(target_ob)}).num("CALC_LOST_HP_PER");
  // The lost HP counts as a percentage. With aggro_value 50 and 40 percent lost the result is 50 *
  // 40 / 100 = 20; limits of 5 and 15 then bring it down to 15.
  Value aggro = number_value(value * lost / 100);
  // The order of the two tests matters. With crossed limits of 30 and 10, a value of 20 is first
  // raised to 30 and then cut to 10; swapped, they would end at 30.
  if (aggro.num() < low.num()) aggro = low;
  if (aggro.num() > high.num()) aggro = high;
  // The script only reports the aggro in its result and does not change the holder itself.
  result->set("aggro"_k, aggro);
  return Value(result);
}

STATUS_SCRIPT_PAIR(149, 150, kBeHitCure, Value(true))
STATUS_SCRIPT_PAIR(151, 152, kCostAggroOnce, Value(true))
STATUS_SCRIPT_PAIR(153, 154, kCostAggro, Value(true))
STATUS_SCRIPT_PAIR(155, 156, kBeCriticalCure, Value(true))
STATUS_SCRIPT_PAIR(157, 158, kBeHitExtraDamageOnce, Value(true))
STATUS_SCRIPT_PAIR(159, 160, kBeHitExtraDamage, Value(true))

// The shield's inherit_buff entry is what the side's next member receives if the holder dies holding it.
Value script_161(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  Value inherit = options.get("inherit_buff"_k);
  // inherit_buff may be left out, but when given it must be a table. This is tested before
  // anything is stored.
  if (inherit.truthy() && !inherit.is_table()) throw ConfigError("inherit_buff must be a status apply record");
  // Two stores follow, so the second target is checked ahead of the first store. Otherwise a
  // failure there would leave the holder with the shield but without its inherit entry.
  if (inherit.truthy()) check_store(target_ob, kInheritList);
  store(target_ob, kReduceDamage, id, copy_with_statu_id(options, id));
  // Only the inherit_buff record is banked here, not the whole options, under the same status id
  // as the shield so that 162 can find it.
  if (inherit.truthy()) store(target_ob, kInheritList, id, copy_of_options(inherit, id));
  return Value(true);
}
// The inherit map stays in place, also when emptied.
Value script_162(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  unstore(target_ob, kReduceDamage, id);
  // The cancel depends on getting the options the apply had: inherit_buff among them is the only
  // sign that an entry was stored under this id.
  if (is_set(options, "inherit_buff"_k)) unstore(target_ob, kInheritList, id);
  return Value(true);
}

Value script_163(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  Value threshold = options.get("clear_status_aggro_more"_k);
  bool with_threshold = threshold.truthy();
  // The threshold is optional. When present it has to be a number, since it is stored as it
  // stands, without a record around it.
  if (with_threshold && !threshold.is_number()) throw ConfigError("clear_status_aggro_more must be a number");
  // Both targets are checked before either is written, so a failed check cannot leave the ban in
  // place without its threshold.
  check_store(target_ob, kSpSkillBan);
  if (with_threshold) check_store(target_ob, kClearStatusAggroMore);
  TableRef entry = Table::make();
  entry->set("statu_id"_k, id);
  store(target_ob, kSpSkillBan, id, Value(entry));
  if (with_threshold) store(target_ob, kClearStatusAggroMore, id, threshold);
  return Value(true);
}
// unstore leaves an absent key alone, as the cancel asks.
Value script_164(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  unstore(target_ob, kSpSkillBan, id);
  // As in 162, the options decide whether the second entry is removed, so they must match those
  // given to 163.
  if (is_set(options, "clear_status_aggro_more"_k)) unstore(target_ob, kClearStatusAggroMore, id);
  return Value(true);
}

STATUS_SCRIPT_PAIR(165, 166, kCalcExtraDamage, Value(true))

// The host clears the status after that many attacks of the one kind configured.
Value script_167(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // Exactly one of the two hit counts must be configured: both together throw, and so does
  // neither. The checks come before the store, so the holder is unchanged on a throw.
  bool wj = is_set(options, "recv_wj_hit"_k), sp = is_set(options, "recv_sp_hit"_k);
  if (wj && sp) throw ConfigError("不能同时配置2种受击类型次数");
  if (!wj && !sp) throw ConfigError("至少配置1中受击类型次数");
  TableRef entry = Table::make();
  // Both keys are copied although only one is set; the other reads as nil, so only the configured
  // kind carries a count.
  entry->set("recv_wj_hit"_k, options.get("recv_wj_hit"_k));
  entry->set("recv_sp_hit"_k, options.get("recv_sp_hit"_k));
  // The field is named id here, not statu_id as in this file's other records, and so matches the
  // sleep entries kept in the same map.
  entry->set("id"_k, id);
  store(target_ob, kBeHitClearBuff, id, Value(entry));
  return Value(true);
}
Value script_168(Member* target_ob, const Value& buff_script_arg) {
  // Cancelling takes the same row as 167, whichever kind of hit was configured.
  return cancel_pair(kBeHitClearBuff, target_ob, buff_script_arg, Value(true));
}

static void register_status_137_168(Registrar& r) {
  REGISTER_SCRIPT_PAIR(r, 137, 138);
  REGISTER_SCRIPT_PAIR(r, 139, 140);
  REGISTER_SCRIPT_PAIR(r, 141, 142);
  REGISTER_SCRIPT_PAIR(r, 143, 144);
  REGISTER_SCRIPT_PAIR(r, 145, 146);
  // 148 has no cancelling partner: it stores nothing on the holder and works out its result afresh
  // at each call.
  REGISTER_SCRIPT(r, 148);
  REGISTER_SCRIPT_PAIR(r, 149, 150);
  REGISTER_SCRIPT_PAIR(r, 151, 152);
  REGISTER_SCRIPT_PAIR(r, 153, 154);
  REGISTER_SCRIPT_PAIR(r, 155, 156);
  REGISTER_SCRIPT_PAIR(r, 157, 158);
  REGISTER_SCRIPT_PAIR(r, 159, 160);
  REGISTER_SCRIPT_PAIR(r, 161, 162);
  REGISTER_SCRIPT_PAIR(r, 163, 164);
  REGISTER_SCRIPT_PAIR(r, 165, 166);
  REGISTER_SCRIPT_PAIR(r, 167, 168);
}
static SCRIPT_FAMILY(register_status_137_168);

}  // namespace SCRIPT
