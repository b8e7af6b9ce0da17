// Hooks on the generic status options of ordinary battles.
#include "common/field_hooks.h"

#include "formula/combat_values.h"
#include "formula/formula.h"

namespace formula {

using rules::field_map;
using rules::is_set;
using rules::need;
using rules::need_field;

// Fetched from the current context at each call, so no hook keeps services from one call to the
// next.
static BattleServices battle() { return ctx().ordinary(); }

void CALC_NORMAL_SKILL_HIT_COLLECT(Member* combat_member, OrNil<Member> target_ob,
                                   const Value& buff_normal_skill_hit_collect, const Value& hit_count) {
  rules::normal_skill_hit_collect(battle(), combat_member, buff_normal_skill_hit_collect, hit_count);
}
void CALC_BUFF_CHANGE_STATUS_BY_HP_PER(Member* combat_member, const Value& buff_change_status_by_hp_per) {
  rules::change_status_by_hp_per(battle(), combat_member, buff_change_status_by_hp_per);
}
void BUFF_WHEN_SKILL_HIT_EFFECT(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& effect,
                                const Value& resist, const Value& resist_list, const Value& add_status,
                                const Value& hit_count) {
  rules::when_skill_hit_effect(battle(), combat_member, target_ob, skill_info, effect, resist, resist_list, add_status,
                               hit_count);
}
void HIT_AND_BIE_HIT_EFFECT(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& damage_info,
                            const Value& effect, const Value& resist, const Value& resist_list,
                            const Value& add_status) {
  rules::hit_and_be_hit_effect(battle(), combat_member, target_ob);
}

// Returns 1 when the condition holds and nil otherwise. self_buffs takes precedence: when it is
// set, self_not_buffs is not read. A condition with neither list does not hold.
Value CHECK_BUFF_COND(Member* combat_member, const Value& cond) {
  if (Value buffs = cond.get("self_buffs"_k))
    return battle().status->check_cond_status(need(combat_member, "combat_member"), buffs) ? Value(1) : Value();
  Value not_buffs = cond.get("self_not_buffs"_k);
  if (!not_buffs) return Value();
  Table* held = need(combat_member, "combat_member")->query("status"_k).table_ptr();
  // A member without a status table fails a self_not_buffs condition, while one whose table is
  // empty passes it.
  if (!held) return Value();
  bool hit = false;
  // One listed id is enough to fail: with self_not_buffs {101, 102}, holding 7 and 101 gives nil,
  // holding only 7 gives 1.
  held->each([&](const Value&, const Value& inst) { hit = hit || is_in_array(inst.get("id"_k), not_buffs) != 0; });
  return hit ? Value() : Value(1);
}

// Returns two sums over the holder's entries, one for key and one for key_per; the second stays 0
// when key_per is not truthy. Without a map the result is empty rather than two zeros.
Values CALC_BUFF_COND_ATTRIBS(Member* combat_member, const Value& key, const Value& key_per) {
  Member& m = *need(combat_member, "combat_member");
  Value map = field_map(&m, "buff_cond_attribs"_k, "CALC_BUFF_COND_ATTRIBS");
  if (map.is_nil()) return Values();
  bool per = key_per.truthy();
  double sum = 0, sum_per = 0;
  auto add = [&](const Value& attribs) {
    if (Value v = attribs.get(key)) sum += v.num("attribs");
    if (!per) return;
    if (Value v = attribs.get(key_per)) sum_per += v.num("attribs");
  };
  walk_snapshot(map, [&](const Value&, const Value& e) {
    Value attribs = e.get("attribs"_k), cond = e.get("cond"_k);
    // An entry with both attribs and cond is settled here: even if its condition fails, its round
    // lists are not tried.
    if (attribs && cond) {
      // the condition is asked only of an entry that could add something
      bool any = attribs.get(key).truthy() || (per && attribs.get(key_per).truthy());
      if (any && CHECK_BUFF_COND(&m, cond)) add(attribs);
      return;
    }
    Value rounds = e.get("member_rounds"_k), by_round = e.get("round_attribs"_k);
    if (!rounds || !by_round) return;
    // The two lists run in parallel: a round index found in second place in member_rounds adds the
    // second entry of round_attribs.
    if (int64 pos = is_in_array(Value(round_index(m.round)), rounds))
      if (Value at = by_round.get(pos)) add(at);
  });
  return Values{number_value(sum), number_value(sum_per)};
}

// Sums the value of each usable entry on both members and spends one count of each. With an
// attacker entry of cnt 2, value 30 and a target entry of cnt 1, value -10, the result is 20 and
// the counts become 1 and 0, so the next call uses only the first.
Value CALC_BUFF_DAMAGE_UP_CNT(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& list,
                              const Value& list2) {
  Value maps[] = {field_map(need(combat_member, "combat_member"), "buff_damage_up_cnt"_k, "CALC_BUFF_DAMAGE_UP_CNT"),
                  field_map(need(target_ob, "target_ob"), "buff_recv_damage_up_cnt"_k, "CALC_BUFF_DAMAGE_UP_CNT")};
  Value type = skill_info.get("skill_type"_k);
  auto counts = [&](const Value& e) {
    double cnt = need_field(e, "cnt"_k, "damage_up_cnt").num("cnt");
    // An entry that sets no skill_type applies to any skill.
    if (cnt <= 0 || (is_set(e, "skill_type"_k) && e.get("skill_type"_k) != type)) return false;
    // Read here only as a check, and only for entries that apply; a spent entry or one for another
    // skill type is not asked for its value.
    need_field(e, "value"_k, "damage_up_cnt").num("value");
    return true;
  };
  // every entry is read before any count goes down
  for (const Value& map : maps)
    if (Table* t = map.table_ptr()) t->each([&](const Value&, const Value& e) { counts(e); });
  double percent = 0;
  for (const Value& map : maps)
    walk_snapshot(map, [&](const Value&, const Value& e) {
      if (!counts(e)) return;
      percent += e.get("value"_k).num("value");
      // Written into the stored entry, so the lower count carries over to later calls. An entry at
      // 0 stays in its map and is passed over by counts.
      e.table().set("cnt"_k, number_value(e.get("cnt"_k).num("cnt") - 1));
    });
  // Keeps the result above -100: a total of -120 comes back as -99.99.
  return number_value(percent <= -100 ? -99.99 : percent);
}

// Lets the holder answer another member's action that dealt no damage by putting statuses on the
// member who acted.
void WHEN_TARGET_ACTION_COND(Member* combat_member, Battle* cob) {
  Member& m = *need(combat_member, "combat_member");
  Value map = field_map(&m, "buff_tar_action_cond"_k, "WHEN_TARGET_ACTION_COND");
  if (map.is_nil()) return;
  if (!cob) throw ConfigError("WHEN_TARGET_ACTION_COND: cob must be a battle");
  Value rid = cob->action_rid;
  if (rid == m.query("rid"_k)) return;
  bool dealt = false;
  // Only steps by the acting member count, and a step without a damage number counts as 0. If
  // action_list is not a table, the action is taken to have dealt none.
  if (Table* steps = cob->action_list.table_ptr())
    for (const auto& step : steps->array())
      dealt = dealt || (step.get("rid"_k) == rid && step.get("damage"_k).num_or(0) > 0);
  if (dealt) return;
  auto fires = [](const Value& e) { return is_set(e, "no_attack_damage"_k) && is_set(e, "tar_status"_k); };
  // the status lists are read whole before any status lands
  map.table().each([&](const Value&, const Value& e) {
    if (!fires(e)) return;
    for (const auto& st : e.get("tar_status"_k).table("tar_status").array()) {
      st.get("id"_k).integer("tar_status id");
      if (is_set(st, "percent"_k)) st.get("percent"_k).num("percent");
    }
  });
  Member* acting = cob->get_combat_member(rid);
  if (!acting) return;
  BattleServices s = battle();
  walk_snapshot(map, [&](const Value&, const Value& e) {
    if (!fires(e)) return;
    // Worked out again for each entry, then shared by all the statuses in that entry's list.
    double effect = CALC_COMBAT_MEMBER_EFFECT(&m).num("effect");
    double resist = CALC_COMBAT_MEMBER_RESIST(acting).num("resist");
    // The loop runs over a copy, so it stays valid even if applying a status changes the entry's
    // own list.
    std::vector<Value> list(e.get("tar_status"_k).table("tar_status").array());
    for (const auto& st : list) {
      // A status without percent skips the hit roll. A failed roll drops that status alone and the
      // rest of the list is still tried.
      if (is_set(st, "percent"_k) &&
          !s.skill->get_hit_single_statu(st.get("percent"_k).num("percent"), effect, resist).hit)
        continue;
      s.status->apply_status(acting, st.get("id"_k).integer("tar_status id"), st, &m);
    }
  });
}

// A new hook in this family needs its own line here, because the family entry below names only
// this function.
static void register_field_hooks(Registrar& r) {
  REGISTER_RULE(r, CALC_NORMAL_SKILL_HIT_COLLECT);
  REGISTER_RULE(r, CALC_BUFF_CHANGE_STATUS_BY_HP_PER);
  REGISTER_RULE(r, BUFF_WHEN_SKILL_HIT_EFFECT);
  REGISTER_RULE(r, HIT_AND_BIE_HIT_EFFECT);
  REGISTER_RULE(r, CALC_BUFF_COND_ATTRIBS);
  REGISTER_RULE(r, CHECK_BUFF_COND);
  REGISTER_RULE(r, CALC_BUFF_DAMAGE_UP_CNT);
  REGISTER_RULE(r, WHEN_TARGET_ACTION_COND);
}
static FORMULA_FAMILY(register_field_hooks);

}  // namespace formula
