// Status apply and cancel scripts 218-247 (245 chooses a skill and lives elsewhere).
#include "script/status_script.h"

namespace SCRIPT {

namespace {

// Each row stores under its option, the entry built from that option alone; the pairs of this
// range give nothing.
Value apply_row(const OptionRow& r, Member* holder, const Value& buff_script_arg) {
  // Runs the statuses that react to battle events, mostly by keeping one entry per option in the
  // holder's temporary attributes. Most pairs are a single row passed through apply_row and
  // cancel_row, which share the table code of the other families and give nil. The rest is written
  // out: 218 undoes script 217 and may set off a further action, 221 applies other statuses chosen
  // by rarity, 241 to 244 pass the call on to rules found by name, and 246 and 247 keep an
  // immunity together with its be-hit entry.
  return apply_script_rows({&r, 1}, holder, buff_script_arg, Value());
}
// The braces make a view of one row, not a copy, so a single row and a whole table take the same
// path.
Value cancel_row(const OptionRow& r, Member* holder, const Value& buff_script_arg) {
  return cancel_script_rows({&r, 1}, holder, buff_script_arg, Value());
}

const OptionRow kDamageUpByCond{
    .option = "damage_up_by_cond"_k, .key = "buff_damage_up_by_cond"_k, .shape = Shape::map, .build = copy_of_options};
const OptionRow kNotAttackSkill{.option = "when_use_not_attack_skill"_k,
                                .key = "buff_when_use_not_attack_skill"_k,
                                .shape = Shape::single,
                                .build = copy_of_options};
const OptionRow kSaveAttackDamage{.option = "save_attack_damage"_k,
                                  .key = "buff_save_attack_damage"_k,
                                  .shape = Shape::single,
                                  .build = copy_of_options};
const OptionRow kRebendDamageCond{.option = "rebend_damage_cond"_k,
                                  .key = "buff_rebend_damage_cond"_k,
                                  .shape = Shape::single,
                                  .build = copy_of_options};
const OptionRow kEnterBattleSkill{.option = "enter_battle_skill"_k,
                                  .key = "buff_enter_battle_skill"_k,
                                  .shape = Shape::map,
                                  .build = copy_of_options};
const OptionRow kAccumulateHit{.option = "accumulate_hit_effect"_k,
                               .key = "buff_accumulate_hit_effect"_k,
                               .shape = Shape::map,
                               .build = copy_of_options};
const OptionRow kWhenCritical{.option = "when_critical_effect"_k,
                              .key = "buff_when_critical_effect"_k,
                              .shape = Shape::map,
                              .build = copy_of_options};
// A status may react to both deaths, so the two rows form a table and scripts 235 and 236 pass it
// whole.
const OptionRow kWhenDead[] = {
    {.option = "when_target_dead"_k, .key = "buff_when_target_dead"_k, .shape = Shape::map, .build = copy_of_options},
    {.option = "when_self_dead"_k, .key = "buff_when_self_dead"_k, .shape = Shape::map, .build = copy_of_options},
};
const OptionRow kWhenAddAggro{
    .option = "when_add_aggro"_k, .key = "buff_when_add_aggro"_k, .shape = Shape::map, .build = copy_of_options};
const OptionRow kTargetDeadClear{.option = "when_target_dead_clear"_k,
                                 .key = "buff_when_target_dead_clear"_k,
                                 .shape = Shape::map,
                                 .build = flag_one};

// The keys that the status of script 217 wrote, under their options.
const OptionRow kSpSkillBanCond{.key = "buff_sp_skill_ban_cond"_k, .shape = Shape::map};
const OptionRow kWhenDeadClearBuff{.key = "buff_when_dead_clear_buff"_k, .shape = Shape::map};
const OptionRow kTargetNewMember{.key = "buff_target_new_member"_k, .shape = Shape::map};

const OptionRow kImmuneWjAll{.key = "buff_immune_wj_all_damage"_k, .shape = Shape::single};
// Must keep the same key and shape as the row of this name used by script 172: each is local to
// its own source, but both write to the same map.
const OptionRow kBeHitClear{.key = "be_hit_clear_buff"_k, .shape = Shape::map};

// The generic fields are another module's: they are reached by name at the moment of the call.
Value hand_over(const char* rule, Member* holder, const Value& buff_script_arg) {
  // Outside a fight the rule is not called at all, and the result is nil as in the other case.
  if (!fighting(holder)) return Value();
  // The rule gets the id and options already taken out as well as the whole argument, in this
  // order. What it returns is dropped.
  call(rule, {Value(holder), id_of(buff_script_arg), options_of(buff_script_arg), buff_script_arg});
  return Value();
}

}  // namespace

// A pair of scripts from one row; the pairs of this range give nothing.
#define STATUS_SCRIPT_PAIR_ROW(APPLY, CANCEL, ROW)                         \
  Value script_##APPLY(Member* target_ob, const Value& buff_script_arg) {  \
    return apply_row(ROW, target_ob, buff_script_arg);                     \
  }                                                                        \
  Value script_##CANCEL(Member* target_ob, const Value& buff_script_arg) { \
    return cancel_row(ROW, target_ob, buff_script_arg);                    \
  }

Value script_218(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // Each removal asks for the same option that made script 217 store the entry, so the options
  // must still be those of the apply.
  if (is_set(options, "sp_skill_ban_cond"_k)) unstore(target_ob, kSpSkillBanCond, id);
  if (is_set(options, "when_dead_clear_buff"_k)) unstore(target_ob, kWhenDeadClearBuff, id);
  if (is_set(options, "target_new_member"_k)) unstore(target_ob, kTargetNewMember, id);
  // Comes last because it can call out to an action that clears other statuses; by then the other
  // keys of this status are already gone. The early return inside this step also skips nothing for
  // the same reason.
  if (is_set(options, "when_self_clear"_k)) {
    Value map = target_ob->query_temp("buff_when_self_clear"_k);
    Table* t = map.table_ptr();
    if (!t) return Value(true);
    // Taken out as a value, since the action is still needed once its entry has been removed.
    Value action = t->get(id);
    // The entry goes first, so that a linked status cleared by the action finds nothing to clear back.
    t->set(id, Value());
    if (t->empty()) target_ob->set_temp("buff_when_self_clear"_k, Value());
    // Nil means this id had no entry, as when a linked status clears back to this one, and the
    // chain stops here.
    if (!action.is_nil()) call("WHEN_BUFF_SELF_CLEAR_ACTION", {Value(target_ob), action, id, options});
  }
  return Value(true);
}

STATUS_SCRIPT_PAIR_ROW(219, 220, kDamageUpByCond)

Value script_221(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value();
  const Value& by_rare = options_of(buff_script_arg).get("apply_status_by_rare"_k);
  // A status without the option does nothing, while an option that is not a table throws.
  if (!by_rare.truthy()) return Value();
  Table* list = by_rare.table_ptr();
  if (!list) throw ConfigError("apply_status_by_rare must be a list of {rare, status}");
  ClassService* monsters = &ctx().need(&Context::MONSTER_D, "MONSTER_D");
  Value class_id = target_ob->query("class_id"_k);
  // A member without a class_id is looked up under its own id instead.
  if (class_id.is_nil()) class_id = target_ob->query("id"_k);
  // A class without a template has no rarity to match: nothing is applied.
  Value tmpl = monsters->get_monster_info(class_id);
  if (!tmpl.is_table()) return Value();
  Value rare = tmpl.get("rare"_k);
  // The list is read from 1 up to the first nil, so a gap ends it and later entries are not seen.
  for (int64 i = 1;; ++i) {
    Value entry = list->get(i);
    if (entry.is_nil()) break;
    // Only the first entry with the right rarity is used. For rarity 3 and entries of rarity 2, 3
    // and 3, the second is applied and the third is not reached, as the loop breaks after a match
    // even if its status list is missing.
    if (entry.get("rare"_k) != rare) continue;
    Table* statuses = entry.get("status"_k).table_ptr();
    if (!statuses) break;
    // Collected and checked in full before the first apply, so a bad id in the third record does
    // not leave the first two statuses on the holder.
    std::vector<Value> records;
    for (int64 j = 1;; ++j) {
      Value record = statuses->get(j);
      if (record.is_nil()) break;
      if (!record.get("id"_k).is_int()) throw ConfigError("apply_status_by_rare: each status needs a numeric id");
      records.push_back(record);
    }
    // The ids were checked above, so the fallback 0 is not reached. The holder is also passed in
    // the last place, so no other member is involved.
    for (const Value& record : records)
      ctx()
          .need(&Context::STATUS_D, "STATUS_D")
          .apply_status(target_ob, record.get("id"_k).int_or(0), record, target_ob);
    break;
  }
  return Value();
}
// The statuses applied by rarity keep their own rounds.
Value script_222(Member*, const Value&) { return Value(); }

STATUS_SCRIPT_PAIR_ROW(223, 224, kNotAttackSkill)
STATUS_SCRIPT_PAIR_ROW(225, 226, kSaveAttackDamage)
STATUS_SCRIPT_PAIR_ROW(227, 228, kRebendDamageCond)
STATUS_SCRIPT_PAIR_ROW(229, 230, kEnterBattleSkill)
STATUS_SCRIPT_PAIR_ROW(231, 232, kAccumulateHit)
STATUS_SCRIPT_PAIR_ROW(233, 234, kWhenCritical)

Value script_235(Member* target_ob, const Value& buff_script_arg) {
  return apply_script_rows(kWhenDead, target_ob, buff_script_arg, Value());
}
Value script_236(Member* target_ob, const Value& buff_script_arg) {
  return cancel_script_rows(kWhenDead, target_ob, buff_script_arg, Value());
}

STATUS_SCRIPT_PAIR_ROW(237, 238, kWhenAddAggro)
STATUS_SCRIPT_PAIR_ROW(239, 240, kTargetDeadClear)

Value script_241(Member* target_ob, const Value& buff_script_arg) {
  // Scripts 241 to 244 differ only in the rule they name: each apply has its own cancel rule, and
  // the SOLDIER pair is kept apart from the general one.
  return hand_over("BUFF_PUBLIC_USE_EFFECT", target_ob, buff_script_arg);
}
Value script_242(Member* target_ob, const Value& buff_script_arg) {
  return hand_over("BUFF_PUBLIC_EFFECT_CANCEL", target_ob, buff_script_arg);
}
Value script_243(Member* target_ob, const Value& buff_script_arg) {
  return hand_over("SOLDIER_BUFF_PUBLIC_USE_EFFECT", target_ob, buff_script_arg);
}
Value script_244(Member* target_ob, const Value& buff_script_arg) {
  return hand_over("SOLDIER_BUFF_PUBLIC_EFFECT_CANCEL", target_ob, buff_script_arg);
}

Value script_246(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // A copy that already holds the id, so taking cost_stacks out of it below leaves the configured
  // options whole.
  Value record = copy_with_statu_id(options, id);
  TableRef be_hit = Table::record({{"recv_wj_hit"_k, Value(1)}, {"id"_k, id}});
  Value cost_stacks = options.get("cost_stacks"_k);
  // Moves the cost from the record to the be-hit entry, so that it stands in one place. The test
  // is for nil, not for truth as in script_172, so a configured false is moved here as well.
  if (!cost_stacks.is_nil()) {
    record.table().set("cost_stacks"_k, Value());
    be_hit->set("cost_stacks"_k, cost_stacks);
  }
  // Both entries belong together, so the second key is checked while the first is still unwritten.
  check_store(target_ob, kBeHitClear);
  store(target_ob, kImmuneWjAll, id, record);
  store(target_ob, kBeHitClear, id, Value(be_hit));
  return Value(true);
}
// Takes out both entries whatever the options say, as script_246 stores them together.
Value script_247(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  unstore(target_ob, kImmuneWjAll, id);
  unstore(target_ob, kBeHitClear, id);
  return Value(true);
}

// Script 218 stands alone because its apply, 217, is registered with the previous family. Script
// 222 is registered although it does nothing, so that 221 has a cancel; the pairs start on an even
// number again after the skipped 245.
static void register_status_218_247(Registrar& r) {
  REGISTER_SCRIPT(r, 218);
  REGISTER_SCRIPT_PAIR(r, 219, 220);
  REGISTER_SCRIPT_PAIR(r, 221, 222);
  REGISTER_SCRIPT_PAIR(r, 223, 224);
  REGISTER_SCRIPT_PAIR(r, 225, 226);
  REGISTER_SCRIPT_PAIR(r, 227, 228);
  REGISTER_SCRIPT_PAIR(r, 229, 230);
  REGISTER_SCRIPT_PAIR(r, 231, 232);
  REGISTER_SCRIPT_PAIR(r, 233, 234);
  REGISTER_SCRIPT_PAIR(r, 235, 236);
  REGISTER_SCRIPT_PAIR(r, 237, 238);
  REGISTER_SCRIPT_PAIR(r, 239, 240);
  REGISTER_SCRIPT_PAIR(r, 241, 242);
  REGISTER_SCRIPT_PAIR(r, 243, 244);
  REGISTER_SCRIPT_PAIR(r, 246, 247);
}
static SCRIPT_FAMILY(register_status_218_247);

}  // namespace SCRIPT
