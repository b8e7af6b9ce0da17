// Skill-effect status hooks of ordinary battles: swapping, consuming and stealing statuses, follow-up
// skills and statuses worth a share of aggro or damage.
#include "common/skill_effect_hooks.h"

#include "common/combat_values.h"
#include "formula/formula.h"

namespace formula {

using rules::is_set;

namespace {

// Looked up again on each call rather than kept, so a hook works with the services of the context
// current at that moment.
BattleServices battle() { return ctx().ordinary(); }

// multi_use_skill holds a list of ids, so even a single follow-up skill is wrapped.
Value one_skill(const Value& id) { return Value(Table::list({id})); }

bool holds_all(Member* m, const Value& ids) {
  Table* t = ids.table_ptr();
  // A value that isn't a table throws instead of counting as "not held". An empty list passes, as
  // no id can fail.
  if (!t) throw ConfigError("self_buffs must be a list of status ids");
  for (const auto& id : t->array())
    if (m->get_buff(id.integer("self_buffs")).is_nil()) return false;
  return true;
}

// A self_buff / tar_buff record of the consumed status: its id, checked before anything changes.
int64 buff_id(const Value& buff, const char* what) {
  // The table check comes first, so a wrong type is reported under the name given in what before
  // the id is looked for.
  buff.table(what);
  return rules::need_field(buff, "id"_k, what).integer("id");
}

TableRef consumed_record(const Value& buff, int64 k) {
  Value round = buff.get("round"_k);
  // calc_round is a length per consumed stack and replaces round: 2 with k = 3 gives 6. The stacks
  // field is passed on unscaled.
  if (is_set(buff, "calc_round"_k)) round = number_value(buff.get("calc_round"_k).num("calc_round") * double(k));
  return rules::apply_record(round, buff.get("stacks"_k));
}

}  // namespace

void EXCHANGE_ALL_STATUS(Member* combat_member, Member* target_ob, const Value& effect_info) {
  rules::exchange_all_status(battle(), combat_member, target_ob, effect_info);
}

void CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF(Member* combat_member, Member* target_ob, const Value& attrib_dif_info,
                                       const Value& effect, const Value& resist, const Value& resist_list,
                                       const Value& add_status) {
  rules::add_status_by_tar_attrib_dif(battle(), combat_member, target_ob, attrib_dif_info, effect, resist, resist_list);
}

void CALC_CONTINUE_SKILL_EFFECT(Member* combat_member, Member* target_ob, const Value& effect_info,
                                const Value& damage_info, const Value& data) {
  Value cond = effect_info.get("cond"_k);
  if (!cond) return;
  Member& a = *rules::need(combat_member, "combat_member");
  // Fetched before the condition is tested, so unusable data is noticed before the spill-cure
  // share below is spent.
  Table& out = data.table("data");
  bool holds = false;
  // A cond with a field is judged by that field alone; tar_hp_per_more_than is then not looked at,
  // and an unknown field simply fails.
  if (Value field = cond.get("field"_k)) {
    if (field.is_text() && field.text() == "once_damage_spill_cure") {
      double need = rules::num_field(cond, "value"_k, 1);
      Value rec = a.query_temp("buff_once_damage_spill_cure"_k);
      double have = rec.get("cure_per_v"_k).num_or(0);
      if (have >= need) {
        holds = true;
        // Removing the share spends it, so the same healing can't trigger the follow-up twice. It
        // is gone even if no skill is configured below.
        if (Table* r = rec.table_ptr()) r->remove("cure_per_v"_k);
      }
    }
  } else if (Value more = cond.get("tar_hp_per_more_than"_k)) {
    double least = more.num("tar_hp_per_more_than");
    // The limit is inclusive: a target exactly at the configured share qualifies.
    holds = rules::hp_per(rules::need(target_ob, "target_ob")) >= least;
  }
  if (!holds) return;
  // skill_id wins over normal_skill. A member without a normal attack skill leaves data as it was.
  if (is_set(effect_info, "skill_id"_k)) {
    out.set("multi_use_skill"_k, one_skill(effect_info.get("skill_id"_k)));
  } else if (is_set(effect_info, "normal_skill"_k)) {
    if (Value normal = a.get_normal_attack_skill()) out.set("multi_use_skill"_k, one_skill(normal));
  }
}

void CALC_COST_ALL_AGGRO_ADD_DOT(Member* combat_member, Member* target_ob, const Value& e_info,
                                 const Value& skill_info) {
  rules::cost_all_aggro_add_dot(battle(), combat_member, target_ob, e_info, skill_info);
}

// target_ob is accepted but not handed on; the shared rule gets just the acting member.
void ADD_SELF_DOT_BY_DAMAGE(Member* combat_member, OrNil<Member> target_ob, const Value& effect_info,
                            const Value& damage_info) {
  rules::add_self_dot_by_damage(battle(), combat_member, effect_info, damage_info);
}

void CALC_ADD_STATUS_COND(Member* combat_member, Member* target_ob, const Value& effect_info, const Value& add_status,
                          const Value& effect, const Value& resist, const Value& resist_list, const Value& hit_count) {
  if (!effect_info.is_table()) return;
  BattleServices s = battle();
  Member& a = *rules::need(combat_member, "combat_member");
  Value cond = effect_info.get("cond"_k);
  bool holds = false;
  // Just one condition is judged: self_buffs, when set, hides self_hp_per_less_than. With neither
  // set, holds stays false and the base list is used.
  if (is_set(cond, "self_buffs"_k)) {
    holds = holds_all(&a, cond.get("self_buffs"_k));
  } else if (is_set(cond, "self_hp_per_less_than"_k)) {
    holds = rules::hp_per(&a) <= cond.get("self_hp_per_less_than"_k).num("self_hp_per_less_than");
  }
  Value list;
  // base_status also serves when the condition holds but no cond_status is configured.
  if (holds && is_set(effect_info, "cond_status"_k))
    list = effect_info.get("cond_status"_k);
  else if (is_set(effect_info, "base_status"_k))
    list = effect_info.get("base_status"_k);
  if (!list) return;
  // With is_multi the whole list is rolled once per hit, so a hit_count of 3 gives three separate
  // rounds and 0 gives none.
  int64 rolls = is_set(effect_info, "is_multi"_k) ? hit_count.integer("hit_count") : 1;
  add_status.table("add_status");
  int64 resisted = 0;
  for (int64 i = 0; i < rolls; ++i) resisted += rules::roll_list(s, list, add_status, effect, resist);
  // Resists from all rounds are added up and reported in one call, and not at all when there were
  // none.
  if (resisted > 0) rules::add_resist(resist_list, resisted);
}

void CALC_COST_SELF_STATU(Member* combat_member, Member* target_ob, const Value& cost_self_statu,
                          const Value& skill_info, const Value& data) {
  const Value& opt = cost_self_statu;
  if (!opt.is_table()) return;
  BattleServices s = battle();
  Member& a = *rules::need(combat_member, "combat_member");
  int64 id = 0;
  Value inst;
  // A statu_id is the sole candidate when set. Otherwise statu_list is a priority order, and the
  // first status the member holds is the one consumed.
  if (is_set(opt, "statu_id"_k)) {
    id = opt.get("statu_id"_k).integer("statu_id");
    inst = a.get_buff(id);
  } else if (Table* ids = opt.get("statu_list"_k).table_ptr()) {
    for (const auto& each : ids->array()) {
      id = each.integer("statu_list");
      if ((inst = a.get_buff(id))) break;
    }
  }
  if (inst.is_nil()) return;
  // The stack count is taken now because the status is cleared further down, while the damage
  // bonus, the follow-up test and calc_round all depend on it.
  int64 k = rules::stacks_of(inst);
  // An id stored in the instance replaces the one used for the lookup, so the clearing below goes
  // by the instance's own id.
  if (Value own = inst.get("id"_k)) id = own.integer("id");
  // Everything the steps need is checked before the first of them changes anything.
  bool up = is_set(opt, "damage_up"_k);
  double damage_up = up ? opt.get("damage_up"_k).num("damage_up") : 0;
  bool follow = is_set(opt, "cond_skill_cost"_k) && is_set(opt, "cond_skill_id"_k) &&
                double(k) >= opt.get("cond_skill_cost"_k).num("cond_skill_cost");
  // out is set exactly when up or follow is true, the two cases that write through it below.
  Table* out = up || follow ? &data.table("data") : nullptr;
  bool self = is_set(opt, "self_buff"_k), tar = is_set(opt, "tar_buff"_k);
  int64 self_id = self ? buff_id(opt.get("self_buff"_k), "self_buff") : 0;
  int64 tar_id = tar ? buff_id(opt.get("tar_buff"_k), "tar_buff") : 0;
  TableRef self_rec = self ? consumed_record(opt.get("self_buff"_k), k) : TableRef();
  TableRef tar_rec = tar ? consumed_record(opt.get("tar_buff"_k), k) : TableRef();
  if (tar) rules::need(target_ob, "target_ob");

  // The bonus grows per stack and adds to what is there: 0.2 present and 0.1 per stack with k = 3
  // gives 0.5.
  if (up) out->set("skill_damage_up"_k, number_value(out->get("skill_damage_up"_k).num_or(0) + damage_up * double(k)));
  // Clearing precedes applying; the other way round, a self_buff with the same id as the consumed
  // status would be wiped right after it was given.
  s.status->clear_status(&a, id);
  if (follow) {
    out->set("multi_use_skill"_k, one_skill(opt.get("cond_skill_id"_k)));
    out->set("is_dead_skill"_k, Value(true));
  }
  if (self) s.status->apply_status(&a, self_id, Value(self_rec), &a);
  if (tar) s.status->apply_status(target_ob, tar_id, Value(tar_rec), &a);
}

void CALC_COND_STEAL_BUFF(Member* combat_member, Member* target_ob, const Value& cond_steal_buff, const Value& clear_b,
                          const Value& effect, const Value& resist) {
  Value self = cond_steal_buff.get("self_buff"_k);
  if (!is_set(cond_steal_buff, "self_buff"_k)) return;
  Member& a = *rules::need(combat_member, "combat_member");
  int64 id = buff_id(self, "self_buff");
  // Both the stacks required and the number of statuses to steal default to 1.
  int64 need = is_set(self, "stacks"_k) ? self.get("stacks"_k).integer("stacks") : 1;
  int64 num = is_set(cond_steal_buff, "steal_num"_k) ? cond_steal_buff.get("steal_num"_k).integer("steal_num") : 1;
  Value inst = a.get_buff(id);
  // Too few stacks ends the hook before the target is touched, so nothing is stolen and nothing is
  // paid.
  if (inst.is_nil() || rules::stacks_of(inst) < need) return;
  BattleServices s = battle();
  Member& t = *rules::need(target_ob, "target_ob");
  // Each stolen status leaves the target first, then goes to the acting member with the same
  // record, and its id is noted in clear_b.
  for (const auto& [sid, rec] : rules::status_entries(s.status->get_can_clear_buff(&t, num))) {
    s.status->clear_target_status(&t, sid, &a);
    s.status->apply_status(&a, sid, rec, &a);
    rules::append_id(clear_b, Value(sid));
  }
  // Without cost the self_buff is merely a requirement. With it, exactly need stacks are paid
  // once, however many statuses were taken, even if none could be.
  if (is_set(self, "cost"_k)) s.status->cost_stacks(&a, id, need);
}

static void register_skill_effect_hooks(Registrar& r) {
  REGISTER_RULE(r, EXCHANGE_ALL_STATUS);
  REGISTER_RULE(r, CALC_ADD_STATUS_BY_TAR_ATTRIB_DIF);
  REGISTER_RULE(r, CALC_CONTINUE_SKILL_EFFECT);
  REGISTER_RULE(r, CALC_COST_ALL_AGGRO_ADD_DOT);
  REGISTER_RULE(r, ADD_SELF_DOT_BY_DAMAGE);
  REGISTER_RULE(r, CALC_ADD_STATUS_COND);
  REGISTER_RULE(r, CALC_COST_SELF_STATU);
  REGISTER_RULE(r, CALC_COND_STEAL_BUFF);
}
static FORMULA_FAMILY(register_skill_effect_hooks);

}  // namespace formula
