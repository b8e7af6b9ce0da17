// Generic status options: 34 rows, registered by the apply and taken off by the cancel.
#include "formula/generic_fields.h"

#include <span>
#include <vector>

#include "common/generic_fields.h"

namespace formula {

using rules::OptionRow;

// A status that ends and comes back within the same battle round keeps the aggro it collected.
static void carry_cost_aggro(Member* holder, const Value& statu_id, Value& entry) {
  // Both halves of the carry-over ask for is_inherit: save_cost_aggro stores nothing without it,
  // and this step restores nothing without it.
  if (!entry.get("is_inherit"_k)) return;
  Table* saved_map = holder->query_temp("buff_when_cost_aggro_internal"_k).table_ptr();
  if (!saved_map) return;
  Value saved = saved_map->get(statu_id);
  if (saved.is_nil()) return;
  Battle* battle = holder->get_combat_ob();
  Value round = battle ? battle->round : Value();
  // A value of 40 saved in round 3 is restored if the status returns in round 3; in round 4 the
  // new entry keeps its own value. A nil round never matches, so nothing is carried over outside a
  // battle.
  if (!round.is_nil() && saved.get("round"_k) == round) entry.table().set("value"_k, saved.get("value"_k));
  // The record is taken off whether or not it was used, so it serves at most one return of the
  // status.
  rules::map_take(holder, "buff_when_cost_aggro_internal"_k, statu_id);
}

// Runs when the when_cost_aggro entry is taken off, and leaves the record that carry_cost_aggro
// looks for. Only a positive number is worth keeping; anything else leaves no new record.
static void save_cost_aggro(Member* holder, const Value& statu_id, const Value& entry, const Value&) {
  Value value = entry.get("value"_k);
  if (!value.is_number() || value.num_or(0) <= 0 || !entry.get("is_inherit"_k)) return;
  // Past the on-clear action, so a bad value under the key is left alone rather than half-cancelling.
  Value held = holder->query_temp("buff_when_cost_aggro_internal"_k);
  if (!held.is_nil() && !held.is_table()) return;
  Battle* battle = holder->get_combat_ob();
  // The round is stored with the value so the next apply can tell whether it is still the same
  // round. Without a battle it is nil, which carry_cost_aggro does not accept.
  TableRef saved = Table::record({{"value"_k, value}, {"round"_k, battle ? battle->round : Value()}});
  rules::map_put(holder, "buff_when_cost_aggro_internal"_k, statu_id, Value(saved), "BUFF_PUBLIC_EFFECT_CANCEL");
}

// Adapts the argument order of a row's taken step to that of the rule, with the entry taken off
// the holder as the action.
static void run_self_clear(Member* holder, const Value& statu_id, const Value& action, const Value& script_arg) {
  WHEN_BUFF_SELF_CLEAR_ACTION(holder, action, statu_id.integer(), script_arg);
}

// One row per option: the name looked up in the status's arguments, the key it is kept under on
// the holder, its shape and how the stored value is built. A map key holds entries by status id.
// Where set, prepare adjusts a new entry and taken acts on a removed one. The on-clear action
// reads buff_collect_tar_move through collected_moves, so that key must still be on the holder
// when when_self_clear is taken; keep this in mind before reordering rows.
static std::span<const OptionRow> generic_fields() {
  using rules::copy_of, rules::copy_with_statu_id, rules::flag_one, rules::Shape, rules::the_option;
  // Static because the returned span only points at the rows and must not outlive them.
  static const OptionRow rows[] = {
      {.option = "when_recv_sp_damage"_k, .key = "buff_when_recv_sp_damage"_k, .shape = Shape::map, .build = copy_of},
      {.option = "when_self_clear"_k,
       .key = "buff_when_self_clear"_k,
       .shape = Shape::map,
       .build = copy_of,
       .taken = &run_self_clear},
      {.option = "atk_matk_mf_recv_damage"_k,
       .key = "atk_matk_mf_recv_damage"_k,
       .shape = Shape::single,
       .build = copy_of},
      {.option = "recv_damage_shield"_k,
       .key = "buff_recv_damage_shield"_k,
       .shape = Shape::single,
       .build = copy_with_statu_id},
      {.option = "miss_counter_skill"_k, .key = "buff_miss_counter_skill"_k, .shape = Shape::single, .build = flag_one},
      {.option = "once_damage_spill_cure"_k,
       .key = "buff_once_damage_spill_cure"_k,
       .shape = Shape::single,
       .build = copy_of},
      {.option = "normal_skill_hit_collect"_k,
       .key = "buff_normal_skill_hit_collect"_k,
       .shape = Shape::single,
       .build = copy_of},
      {.option = "calc_extra_damage_once"_k,
       .key = "buff_calc_extra_damage_once"_k,
       .shape = Shape::single,
       .build = the_option},
      {.option = "clear_buff_cond"_k, .key = "buff_clear_buff_cond"_k, .shape = Shape::single, .build = the_option},
      {.option = "sp_skill_ban"_k, .key = "buff_sp_skill_ban"_k, .shape = Shape::map, .build = the_option},
      {.option = "sp_skill_ban_cond"_k, .key = "buff_sp_skill_ban_cond"_k, .shape = Shape::map, .build = copy_of},
      {.option = "reduce_damage_by_aggro"_k,
       .key = "buff_reduce_damage_by_aggro"_k,
       .shape = Shape::single,
       .build = the_option},
      {.option = "aggro_add_per"_k, .key = "buff_aggro_add_per"_k, .shape = Shape::single, .build = the_option},
      {.option = "change_status_by_hp_per"_k,
       .key = "buff_change_status_by_hp_per"_k,
       .shape = Shape::map,
       .build = copy_of},
      {.option = "when_be_hit_self"_k, .key = "buff_when_be_hit_self"_k, .shape = Shape::map, .build = copy_of},
      {.option = "when_be_hit_miss"_k, .key = "buff_when_be_hit_miss"_k, .shape = Shape::map, .build = the_option},
      {.option = "inherit_buff"_k, .key = "buff_inherit_list"_k, .shape = Shape::map, .build = copy_of},
      {.option = "when_use_sp"_k, .key = "buff_when_use_sp"_k, .shape = Shape::map, .build = copy_of},
      {.option = "when_skill_hit"_k, .key = "buff_when_skill_hit"_k, .shape = Shape::map, .build = the_option},
      {.option = "hit_and_be_hit_cost_stacks"_k,
       .key = "buff_hit_and_be_hit_cost_stacks"_k,
       .shape = Shape::map,
       .build = the_option},
      {.option = "immune_debuff"_k, .key = "buff_immune_debuff"_k, .shape = Shape::map, .build = copy_of},
      {.option = "immune_buff_type"_k, .key = "buff_immune_buff_type"_k, .shape = Shape::map, .build = copy_of},
      {.option = "cond_attribs"_k, .key = "buff_cond_attribs"_k, .shape = Shape::map, .build = copy_of},
      {.option = "damage_up_cnt"_k, .key = "buff_damage_up_cnt"_k, .shape = Shape::map, .build = copy_of},
      {.option = "recv_damage_up_cnt"_k, .key = "buff_recv_damage_up_cnt"_k, .shape = Shape::map, .build = copy_of},
      {.option = "when_tar_use_sp"_k, .key = "buff_when_tar_use_sp"_k, .shape = Shape::map, .build = copy_of},
      {.option = "when_cost_aggro"_k,
       .key = "buff_when_cost_aggro"_k,
       .shape = Shape::map,
       .build = copy_of,
       .prepare = &carry_cost_aggro,
       .taken = &save_cost_aggro},
      {.option = "resist_debuff"_k, .key = "buff_resist_debuff"_k, .shape = Shape::map, .build = copy_of},
      {.option = "resist_buff"_k, .key = "buff_resist_buff"_k, .shape = Shape::map, .build = copy_of},
      {.option = "tar_dead_not_clear_len"_k,
       .key = "buff_tar_dead_not_clear_len"_k,
       .shape = Shape::map,
       .build = the_option},
      {.option = "cond_counter"_k, .key = "buff_cond_counter"_k, .shape = Shape::map, .build = the_option},
      {.option = "recv_damage_up_cond"_k,
       .key = "buff_recv_damage_up_cond"_k,
       .shape = Shape::map,
       .build = the_option},
      {.option = "tar_action_cond"_k, .key = "buff_tar_action_cond"_k, .shape = Shape::map, .build = the_option},
      {.option = "collect_tar_move"_k, .key = "buff_collect_tar_move"_k, .shape = Shape::map, .build = copy_of},
  };
  return rows;
}

// Built on first use and then reused, so comparing calc_stacks does not create the text value
// again.
static const Value& tar_move() {
  static const Value v("tar_move");
  return v;
}

// The one form that acts, checked whole before it acts. Empty when the action has no form.
struct SelfClear {
  rules::SelfClearAction shared;
  Value buff;  // self_buff, tried when neither shared form is set
};

// Picks and checks the form without acting, which lets the cancel call it purely as a test. The
// shared forms come first, and when one is set self_buff is not looked at.
static SelfClear self_clear_form(const Value& action) {
  SelfClear f;
  f.shared = rules::self_clear_action(action, "WHEN_BUFF_SELF_CLEAR_ACTION");
  if (f.shared.form != rules::SelfClearAction::none) return f;
  if (Value v = action.get("self_buff"_k)) {
    // The id is demanded only with calc_stacks "tar_move", the one setting that leads to a status
    // being applied. Any other self_buff table passes here and later ends with 0 stacks.
    if (!v.is_table() || (v.get("calc_stacks"_k) == tar_move() && !v.get("id"_k).is_number()))
      throw ConfigError("WHEN_BUFF_SELF_CLEAR_ACTION: self_buff needs a numeric id");
    f.buff = v;
  }
  return f;
}

// Reads the count kept for this status under buff_collect_tar_move, rounded down: 2.7 gives 2. A
// count that is not a number gives 0, which means no status is applied.
static int64 collected_moves(Member* holder, int64 statu_id) {
  Value cnt = holder->query_temp("buff_collect_tar_move"_k).get(statu_id).get("cnt"_k);
  return cnt.is_number() ? host::floor_int(cnt.num_or(0)) : 0;
}

// The form is checked in full before anything happens. A shared form is handed to the common rule;
// otherwise self_buff turns the moves collected by the ending status into stacks of another status
// on the same holder.
void WHEN_BUFF_SELF_CLEAR_ACTION(Member* combat_member, const Value& when_self_clear_action, int64 statu_id,
                                 const Value& script_arg) {
  if (!combat_member) throw ConfigError("WHEN_BUFF_SELF_CLEAR_ACTION: no holder");
  SelfClear f = self_clear_form(when_self_clear_action);
  if (f.shared.form == rules::SelfClearAction::none && f.buff.is_nil()) return;
  // Asked for before the branch, so the shared forms need the status service as well, although
  // only self_buff uses this pointer.
  StatusService* status = &ctx().need(&Context::STATUS_D, "STATUS_D");
  if (f.shared.form != rules::SelfClearAction::none)
    return rules::run_self_clear_action(ctx().ordinary(), combat_member, f.shared);
  // Guards self_buff only; a shared form has already returned by this point, whether or not the
  // holder is dead.
  if (combat_member->is_dead) return;
  // With calc_stacks "tar_move" and a collected count of 3, the status named by id is applied with
  // 3 stacks.
  int64 stacks = f.buff.get("calc_stacks"_k) == tar_move() ? collected_moves(combat_member, statu_id) : 0;
  if (stacks <= 0) return;
  Value id = f.buff.get("id"_k);
  TableRef rec = Table::record({{"id"_k, id}, {"stacks"_k, Value(stacks)}, {"round"_k, f.buff.get("round"_k)}});
  status->apply_status(combat_member, id.integer(), Value(rec), combat_member);
}

// Apply and cancel walk the same rows. If their tables differed, a key registered here could stay
// on the holder after its status ended.
void BUFF_PUBLIC_USE_EFFECT(Member* target_ob, int64 statu_id, const Value& script_arg, const Value&) {
  rules::apply_generic_fields(generic_fields(), "BUFF_PUBLIC_USE_EFFECT", target_ob, statu_id, script_arg);
}

// The early check reads the action stored on the holder, not the one in script_arg, because the
// stored entry is what run_self_clear receives. Its result is dropped; the action works out its
// form again when it runs.
void BUFF_PUBLIC_EFFECT_CANCEL(Member* target_ob, int64 statu_id, const Value& script_arg, const Value&) {
  // A bad on-clear action must abandon the cancel before any key is taken off.
  if (target_ob && script_arg.get("when_self_clear"_k))
    self_clear_form(target_ob->query_temp("buff_when_self_clear"_k).get(statu_id));
  rules::cancel_generic_fields(generic_fields(), "BUFF_PUBLIC_EFFECT_CANCEL", target_ob, statu_id, script_arg);
}

static void register_generic_fields(Registrar& r) {
  REGISTER_RULE(r, BUFF_PUBLIC_USE_EFFECT);
  REGISTER_RULE(r, BUFF_PUBLIC_EFFECT_CANCEL);
  // Registered as a rule of its own as well as being run by the cancel, so it checks its holder
  // and action itself instead of relying on the cancel's early check.
  REGISTER_RULE(r, WHEN_BUFF_SELF_CLEAR_ACTION);
}
static FORMULA_FAMILY(register_generic_fields);

}  // namespace formula
