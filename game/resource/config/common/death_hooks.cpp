/*
 * Works out what a landed hit, an aggro change or a death sets off, reading the buff, rune and
 * passive records that the members keep as temporary values. The damage hook writes per-hit
 * rebound and drain lists into damage_info, then handles aggro, debuff clearing and HP thresholds.
 * A death runs a fixed table of steps over one shared Death record: the first step that answers
 * true ends the call, and later steps read what earlier ones stored there. What a dead member
 * leaves to its side is banked on the battle, not on the member.
 */
#include "common/death_hooks.h"

#include <algorithm>

#include "host/journal.h"

namespace rules {

namespace {

// Falls back to one shared empty table, so the per-hit loops run zero times when the record has no
// list.
const Table& list_of(const Value& damage_info) {
  static const Table empty;
  Table* l = damage_info.get("list"_k).table_ptr();
  return l ? *l : empty;
}

// Adds floor(v x per / 100) of every hit to the record's rebound list.
void add_rebound(const Value& damage_info, const Value& per) {
  TableRef reb = record_list(damage_info, "rebend_list"_k);
  double p = per.num_or(0);
  const Table& l = list_of(damage_info);
  // Each hit is floored by itself before it is added: two hits of 55 at 30 percent add 16 and 16,
  // not 33 in total. Amounts already at an index stay, so several rebound sources add up.
  for (int64 i = 1; i <= l.len(); ++i) add_at(reb, i, double(floor_int(l.get(i).num("list") * p / 100)));
}

// A fresh, empty per-hit list that replaces the record's own.
TableRef fresh_list(const Value& damage_info, Key key) {
  // Anything stored under the key before is dropped, so this has to come before add_rebound calls
  // on the same list.
  auto out = Table::make();
  damage_info.table("damage_info").set(key, Value(out));
  return out;
}

TableRef round_stacks(const Value& rec) { return apply_record(rec.get("round"_k), rec.get("stacks"_k)); }

// Debuffs cleared for every step of HP lost; the step is fixed at first use. A step of 0 is kept
// too and turns the rule off rather than dividing by it.
bool lost_hp_clear(const BattleServices& s, Member* rec, Table& r, double lost) {
  double step = 0;
  if (Value kept = r.get("cost_cnt_v"_k)) {
    step = kept.num("cost_cnt_v");
  } else {
    // Later changes of max_hp do not move the step, because it is stored in the record. A small
    // max_hp can floor it to 0: 50 HP at 1 percent gives 0.5, so 0.
    step = double(floor_int(rec->query("max_hp"_k).num("max_hp") * r.get("hp_per"_k).num("hp_per") / 100));
    r.set("cost_cnt_v"_k, number_value(step));
  }
  if (step <= 0) return false;
  // cost_v carries the loss not yet paid for from one call to the next.
  double total = r.get("cost_v"_k).num_or(0) + lost;
  if (total < step) {
    r.set("cost_v"_k, number_value(total));
    return false;
  }
  // With a step of 100, 30 kept and 250 lost, total is 280: k is 2, 80 stays in cost_v, and twice
  // num debuffs are asked to be cleared.
  int64 k = floor_int(total / step);
  r.set("cost_v"_k, number_value(total - double(k) * step));
  s.status->clear_debuff(rec, k * r.get("num"_k).integer("num"));
  // True means that a step was completed, whether or not a debuff was there to clear.
  return true;
}

// What a listed status is applied with: the entry itself, or a fresh record of its round and stacks.
enum class Record : std::uint8_t { entry, round_stacks };

// A list that is not a table applies nothing. The entries are copied out first, so the loop does
// not depend on the list staying unchanged while statuses are applied.
void apply_list(const BattleServices& s, Member* to, const Value& list, Member* source, Record record) {
  Table* l = list.table_ptr();
  if (!l) return;
  for (const auto& e : std::vector<Value>(l->array()))
    s.status->apply_status(to, e.get("id"_k).integer("id"), record == Record::entry ? e : Value(round_stacks(e)),
                           source);
}

// Get or create: a missing list is stored on the battle at once, so the caller always receives a
// table.
TableRef battle_list(Battle* cob, Key key) {
  Value v = cob->query_temp(key);
  if (Table* t = v.table_ptr()) return TableRef(t);
  auto t = Table::make();
  cob->set_temp(key, Value(t));
  return t;
}

// Whose skill is cast out of the round: the dying member's, or its opponent's.
enum class Caster : std::uint8_t { dying, opponent };

void cast_out_of_round(Battle* cob, const Value& rid, const Value& skill, Caster caster) {
  if (!cob) return;
  TableRef list = battle_list(cob, "out_round_skill_list"_k);
  auto e = Table::make();
  e->set("rid"_k, rid);
  e->set("skill_id"_k, skill);
  // Only the dying member's entry carries this mark; an opponent's entry is queued without the
  // field.
  if (caster == Caster::dying) e->set("is_dead_skill"_k, Value(1));
  list->push(Value(e));
  cob->set_temp("out_round_skill_list"_k, Value(list));
}

// The side entry of next_member_attrib_modify, created when missing.
TableRef side_entry(Battle* cob, const Value& side) {
  // Entries are keyed by side. On return the entry is sure to have a status table, which the two
  // banking steps use without checking.
  TableRef map = battle_list(cob, "next_member_attrib_modify"_k);
  Value entry = map->get(side);
  if (!entry.is_table()) {
    entry = Value(Table::make());
    map->set(side, entry);
  }
  if (!entry.get("status"_k).is_table()) entry.table().set("status"_k, Value(Table::make()));
  return entry.table_ref();
}

// A null member counts as not alive, so callers need no null check of their own.
bool alive(Member* m) { return m && !m->is_dead; }

}  // namespace

// The rebound and drain lists are written for ordinary hits only; the aggro gain, debuff clearing
// and HP thresholds below them run for every kind of damage.
void when_receive_damage(const BattleServices& s, Member* rec, const Value& damage_info, Member* source,
                         DamageCheck after_clearing) {
  need(rec, "rec_ob");
  Table& info = damage_info.table("damage_info");
  double d = info.get("damage"_k).num_or(0), x = info.get("extra_damage"_k).num_or(0);
  // A missing stype counts as 0. The test on source also guards the query on it further down, and
  // damage a member does to itself gives no rebound or drain.
  bool ordinary = info.get("stype"_k).int_or(0) == 0 && source && source != rec;
  if (ordinary) {
    const Table& l = list_of(damage_info);
    Value rune = rec->query_temp("rune_rebound_damage"_k);
    if (rune.is_table()) {
      // The rune comes first because it starts the list afresh; the buff and pet rebounds below
      // add to it. Moved after them, it would wipe out their amounts.
      TableRef reb = fresh_list(damage_info, "rebend_list"_k);
      if (is_set(rune, "percent"_k)) {
        double per = need_field(rune, "hp_per"_k, "rune_rebound_damage").num("hp_per");
        bool any = false;
        for (int64 i = 1; i <= l.len(); ++i) {
          bool hit = chance(rune.get("percent"_k));
          any = any || hit;
          // Every hit rolls for itself, and a failed roll stores 0 so that the index still matches
          // the hit. One success is enough to mark the rune as having taken effect.
          reb->set(i, Value(hit ? floor_int(l.get(i).num("list") * per / 100) : int64(0)));
        }
        if (any) rec->set_temp("rune_take_effect"_k, Value(true));
      }
    }
    if (Value b = rec->query_temp("buff_rebend_damage"_k); b.is_table())
      add_rebound(damage_info, b.get("rebend_per"_k));
    if (Value c = rec->query_temp("buff_rebend_damage_cond"_k);
        is_set(c, "apo_status"_k) && s.status->check_cond_status(rec, c.get("apo_status"_k)))
      add_rebound(damage_info, c.get("rebend_per"_k));
    if (Value suck = source->query_temp("rune_suck_hp"_k); suck.is_table()) {
      double per = need_field(suck, "hp_per"_k, "rune_suck_hp").num("hp_per");
      TableRef out = fresh_list(damage_info, "suck_list"_k);
      // Only the amounts are recorded here, floored per hit; no HP is given to the source in this
      // function.
      for (int64 i = 1; i <= l.len(); ++i) out->set(i, Value(floor_int(l.get(i).num("list") * per / 100)));
      source->set_temp("rune_take_effect"_k, Value(true));
    }
    if (Value pet = rec->query_temp("pokemon_passive_effect"_k).get("rebend_damage_per"_k))
      add_rebound(damage_info, pet);
  }

  Value passive = rec->query_temp("skill_passive_info"_k);
  if (Value turn = passive.get("damage_turn_aggro"_k); turn.is_table()) {
    double per = need_field(turn, "per"_k, "damage_turn_aggro").num("per");
    // With old set to 1, per is a plain percentage of the damage; otherwise the damage is weighed
    // against max_hp. For 300 damage, per 50 and 1000 max HP, the first form gives 150 aggro and
    // the second 15.
    int64 gain = turn.get("old"_k) == Value(1) ? floor_int((d + x) * per / 100)
                                               : floor_int((d + x) * per / rec->query("max_hp"_k).num("max_hp"));
    if (gain > 0) rec->add_aggro(gain);
  }
  if (Value rune = rec->query_temp("rune_lost_hp_clear_debuff"_k); Table* r = rune.table_ptr()) {
    // The rune and the buff below each count lost HP in their own record, so the same damage
    // advances both.
    if (lost_hp_clear(s, rec, *r, d + x)) {
      if (Value id = r->get("self_buff_id"_k)) {
        auto rr = Table::make();
        rr->set("round"_k, r->get("round"_k));
        s.status->apply_status(rec, id.integer("self_buff_id"), Value(rr), rec);
      }
      rec->set_temp("rune_take_effect"_k, Value(true));
    }
  }
  if (Value buff = rec->query_temp("buff_lost_hp_clear_debuff"_k); Table* r = buff.table_ptr())
    lost_hp_clear(s, rec, *r, d + x);
  // This runs before the HP percentage is asked for, so the thresholds below see any change the
  // check makes to the member's HP.
  if (after_clearing) after_clearing(rec);

  Value cond = rec->query_temp("buff_hp_cond_add_buffs"_k);
  Table* self_buffs = cond.get("self_buffs"_k).table_ptr();
  if (!self_buffs) return;
  // Holds its own reference to the list, which is still used after the loop has cleared and
  // applied statuses.
  TableRef keep(self_buffs);
  // Read once, so every threshold is compared with the same percentage even if a status applied in
  // the loop changes HP.
  double p = call1("CALC_HP_PER", {Value(rec)}).num("CALC_HP_PER");
  int64 n = self_buffs->len();
  bool fired = false;
  for (int64 i = 1; i <= n; ++i) {
    Value e = self_buffs->get(i);
    // An entry fires once HP has fallen to its threshold or below: at 35 percent, an entry of 50
    // fires and one of 30 waits.
    if (e.is_nil() || need_field(e, "hp_per"_k, "self_buffs").num("hp_per") < p) continue;
    if (Value num = e.get("clear_debuff_num"_k)) s.status->clear_debuff(rec, num.integer("clear_debuff_num"));
    if (Value id = e.get("id"_k)) s.status->apply_status(rec, id.integer("id"), Value(round_stacks(e)), rec);
    apply_list(s, rec, e.get("status"_k), rec, Record::round_stacks);
    if (Member* opp = opponent_of(rec)) apply_list(s, opp, e.get("tar_status"_k), rec, Record::round_stacks);
    // Each entry fires once. It is blanked rather than removed, so the remaining indexes up to n
    // stay valid; clean_array is called after the loop.
    self_buffs->set(i, Value());
    fired = true;
  }
  if (!fired) return;
  clean_array(keep);
  // With the list gone, later calls leave at the self_buffs check above.
  if (keep->empty()) cond.table().remove("self_buffs"_k);
}

// A cost that is not a positive number returns before the member is checked, so a null member
// raises no error in that case.
void when_cost_aggro(Member* m, const Value& cost_value) {
  if (!cost_value.is_number() || cost_value.num_or(0) <= 0) return;
  need(m, "combat_member");
  double cost = cost_value.num_or(0);
  walk_snapshot(m->query_temp("buff_when_cost_aggro"_k), [&](const Value&, const Value& entry) {
    // Entries marked collect keep a running total of the aggro spent in value, starting from 0.
    if (Table* e = entry.table_ptr(); e && is_set(entry, "collect"_k))
      e->set("value"_k, number_value(e->get("value"_k).num_or(0) + cost));
  });
  Member* opp = opponent_of(m);
  if (!alive(opp)) return;
  Value per = opp->query_temp("skill_passive_info"_k).get("when_tar_cost_aggro"_k).get("add_aggro_per"_k);
  if (!per.truthy()) return;
  // The opponent gains a floored share of the cost: 50 spent at 30 percent gives 15. A share that
  // floors to 0 is not passed on.
  int64 gain = floor_int(cost * per.num("add_aggro_per") / 100);
  if (gain > 0) opp->add_aggro(gain);
}

void when_add_aggro(const BattleServices& s, Member* m, const Value& aggro, const Value& new_aggro) {
  need(m, "combat_member");
  double now = new_aggro.num_or(0);
  // The table maps a status id to its threshold; reaching the threshold exactly already clears the
  // status.
  walk_snapshot(m->query_temp("buff_clear_status_aggro_more"_k), [&](const Value& id, const Value& threshold) {
    if (now >= threshold.num("aggro threshold")) s.status->clear_status(m, id.integer("status id"));
  });
  Value cures = m->query_temp("buff_when_add_aggro"_k);
  if (!cures.is_table() || m->is_dead) return;
  // The gain is the new total minus the old one, so a call in which aggro did not rise cures
  // nothing.
  double gain = now - aggro.num_or(0);
  walk_snapshot(cures, [&](const Value&, const Value& entry) {
    Value per = entry.get("cure_hp_per"_k).get("max_hp_per"_k);
    if (!per.truthy() || gain <= 0) return;
    // The percentage of max HP is paid for each point gained: 20 aggro, 1000 max HP and 2 percent
    // give a cure of 400.
    int64 cure = floor_int(gain * m->query("max_hp"_k).num("max_hp") * per.num("max_hp_per") / 100);
    if (ctx().LAB_TEST) trace("获得怒气的时候同时获得血量恢复:%o", {Value(cure)});
    if (cure > 0) m->receive_cure(Table::record({{"cure"_k, Value(cure)}, {"stype"_k, Value(STATUS_SPECIALLY_HOT)}}));
  });
}

namespace {

// One death call, as its steps share it.
struct Death {
  const BattleServices& s;
  Member* m;
  Battle* cob;
  Member* source;
  DeathCall how;
  bool withdrawn;  // withdrawn from single combat: no prevention, no rebirth
  // passive and max_hp are read before the first step, so all steps work from the values at the
  // start of the call.
  Value passive;
  double max_hp;
  // Set by roll_rebirth; when_self_dead, opponent_target_dead and single_combat_withdraw then do
  // nothing.
  bool reborn = false;
  // Stays null until own_when_dead fills it, so steps that need the opponent must come after that
  // one.
  Member* opp = nullptr;
};

// A step answers true when it prevented the death, which ends the call.
using DeathStep = bool (*)(Death& d);

bool un_dead_prevents(Death& d) {
  Value un = d.m->query_temp("buff_un_dead"_k);
  if (!un.is_table() || d.withdrawn) return false;
  const BattleServices& s = d.s;
  Member* m = d.m;
  // A fixed hp wins over a percentage, and 1 is used when neither is given. With 1000 max HP, a
  // max_hp_per of 15 gives 150; the store below never goes under 1.
  int64 hp = un.get("hp"_k)           ? un.get("hp"_k).integer("hp")
             : un.get("max_hp_per"_k) ? floor_int(d.max_hp * un.get("max_hp_per"_k).num("max_hp_per") / 100)
                                      : 1;
  m->set("hp"_k, Value(std::max<int64>(hp, 1)));
  bool changed = false;
  if (Value a = un.get("add_aggro"_k)) m->add_aggro(a.integer("add_aggro"));
  if (Value st = un.get("add_statu"_k)) {
    s.status->apply_status(m, st.get("id"_k).integer("add_statu id"), st, m);
    changed = true;
  }
  // The call stands before "|| changed" on purpose: the other way round, a change already noted
  // would skip the clearing.
  if (Value n = un.get("clear_debuff_num"_k))
    changed = !s.status->clear_debuff(m, n.integer("clear_debuff_num"))->empty() || changed;
  if (Value id = un.get("statu_id"_k)) s.status->clear_status(m, id.integer("statu_id"));
  if (Value n = un.get("clear_buff_num"_k)) {
    s.status->clear_buff(m, n.integer("clear_buff_num"));
    changed = true;
  }
  if ((changed || d.how.broadcast_every_revival) && s.combat) s.combat->brocast_combatmember_info(d.cob, m);
  return true;
}

bool rune_prevents(Death& d) {
  Value rune = d.m->query_temp("rune_immune_dead"_k);
  if (rune.get("cnt"_k).num_or(0) <= 0 || d.withdrawn) return false;
  Member* m = d.m;
  // One charge is spent per prevented death. As un_dead_prevents runs earlier, a death it stops
  // costs the rune nothing.
  rune.table().set("cnt"_k, number_value(rune.get("cnt"_k).num_or(0) - 1));
  int64 hp = rune.get("max_hp_per"_k) ? floor_int(d.max_hp * rune.get("max_hp_per"_k).num("max_hp_per") / 100) : 1;
  m->set("hp"_k, Value(std::max<int64>(hp, 1)));
  m->set_temp("rune_take_effect"_k, Value(true));
  if (Value n = rune.get("clear_debuff_num"_k)) d.s.status->clear_debuff(m, n.integer("clear_debuff_num"));
  return true;
}

// Always answers false: a rebirth does not prevent the death, it only leaves the record in
// skill_reborn, and the remaining steps still run.
bool roll_rebirth(Death& d) {
  Value rb = d.passive.get("reborn"_k);
  if (!rb.is_table() || d.withdrawn) return false;
  Member* m = d.m;
  Value cond = rb.get("cond"_k);
  // No condition means allowed. A condition needs both buff_id and stacks, and the member must
  // hold at least that many stacks; one with either missing never allows the rebirth.
  bool allowed = !cond.truthy();
  if (!allowed && cond.get("buff_id"_k) && cond.get("stacks"_k)) {
    Value inst = m->get_buff(cond.get("buff_id"_k).integer("buff_id"));
    allowed = !inst.is_nil() && double(stacks_of(inst)) >= cond.get("stacks"_k).num("stacks");
  }
  if (!allowed || !is_set(rb, "percent"_k) || !chance(rb.get("percent"_k))) return false;
  if (Value cnt = rb.get("cnt"_k)) {
    int64 done = m->query_temp("skill_reborn_cnt"_k).int_or(0);
    // With cnt 1 the first success finds 0 done and stores 1, and the next finds 1 and is refused.
    // Without cnt, rebirths are neither limited nor counted.
    if (double(done) < cnt.num("cnt")) {
      m->set_temp("skill_reborn"_k, rb);
      m->set_temp("skill_reborn_cnt"_k, Value(done + 1));
      d.reborn = true;
    }
  } else {
    m->set_temp("skill_reborn"_k, rb);
    d.reborn = true;
  }
  return false;
}

bool own_when_dead(Death& d) {
  // Looked up before the early return, because later steps need the opponent even when the passive
  // has no when_dead record.
  d.opp = opponent_of(d.m, d.cob);
  Value wd = d.passive.get("when_dead"_k);
  if (!wd.is_table()) return false;
  Member* m = d.m;
  if (Value a = wd.get("add_aggro"_k)) m->add_aggro(a.integer("add_aggro"));
  if (Value id = wd.get("statu_id"_k); id && d.opp)
    d.s.status->apply_status(d.opp, id.integer("statu_id"), Value(round_stacks(wd)), m);
  // Comes after add_aggro, so a set value replaces the gain just added.
  if (Value set = wd.get("set_aggro"_k)) m->set("aggro"_k, set);
  if (Value skill = wd.get("use_skill"_k)) cast_out_of_round(d.cob, m->get_rid(), skill, Caster::dying);
  return false;
}

// Runs ahead of the banking steps, so bank_inherited reads the member's statuses as this clearing
// leaves them.
bool clear_on_death(Death& d) {
  walk_snapshot(d.m->query_temp("buff_when_dead_clear_buff"_k), [&](const Value&, const Value& ids) {
    if (Table* l = ids.table_ptr())
      for (const auto& id : std::vector<Value>(l->array())) d.s.status->clear_status(d.m, id.integer("status id"));
  });
  return false;
}

bool bank_dead_or_live(Death& d) {
  Value keep = d.m->query_temp("buff_dead_or_live"_k);
  if (!keep.is_table() || !d.cob) return false;
  TableRef entry = side_entry(d.cob, d.m->query("at"_k));
  // Banked by status id, so a second entry with the same id replaces the first.
  if (Table* dead = keep.get("dead_status"_k).table_ptr())
    for (const auto& e : std::vector<Value>(dead->array())) entry->get("status"_k).table().set(e.get("id"_k), e);
  d.cob->set_temp("next_member_attrib_modify"_k, d.cob->query_temp("next_member_attrib_modify"_k));
  return false;
}

bool bank_inherited(Death& d) {
  Value inherit = d.m->query_temp("buff_inherit_list"_k);
  if (!inherit.is_table() || !d.cob) return false;
  TableRef entry = side_entry(d.cob, d.m->query("at"_k));
  Table& banked = entry->get("status"_k).table();
  walk_snapshot(inherit, [&](const Value& id, const Value& rec) {
    Table* r = rec.table_ptr();
    if (!r) return;
    // This step follows bank_dead_or_live, so an inherited status takes the place of a dead_status
    // entry with the same id.
    banked.set(id, rec);
    Value inst = d.m->get_buff(id.integer("status id"));
    if (is_set(rec, "inherit_round"_k)) {
      // Takes the rounds the live status has left, or 1 if it has none to read. The stacks below
      // are overwritten only when the live status has a count; otherwise the record keeps its own.
      Value left = inst.get("round"_k);
      r->set("round"_k, left.is_nil() ? Value(1) : left);
    }
    if (is_set(rec, "inherit_stacks"_k) && inst.get("n"_k)) r->set("stacks"_k, inst.get("n"_k));
  });
  d.cob->set_temp("next_member_attrib_modify"_k, d.cob->query_temp("next_member_attrib_modify"_k));
  return false;
}

// Unlike when_self_dead, this does not look at reborn, so the statuses reach a living opponent
// even if the member will come back.
bool rune_on_own_death(Death& d) {
  if (Value rune = d.m->query_temp("rune_when_self_dead"_k); rune.get("tar_status"_k) && alive(d.opp))
    apply_list(d.s, d.opp, rune.get("tar_status"_k), d.m, Record::entry);
  return false;
}

bool when_self_dead(Death& d) {
  if (d.reborn || !d.opp) return false;
  walk_snapshot(d.m->query_temp("buff_when_self_dead"_k), [&](const Value&, const Value& e) {
    if (Value n = e.get("clear_target_buff_num"_k)) d.s.status->clear_buff(d.opp, n.integer("clear_target_buff_num"));
  });
  return false;
}

bool killer_rune(Death& d) {
  Member* source = d.source;
  // A member that is its own source earns nothing, which also covers the nested withdrawal, where
  // the withdrawn opponent is passed as its own source.
  if (!source || source == d.m) return false;
  if (Value rune = source->query_temp("rune_kill_add_aggro"_k); rune.is_table()) {
    source->set_temp("rune_take_effect"_k, Value(true));
    source->add_aggro(need_field(rune, "aggro"_k, "rune_kill_add_aggro").integer("aggro"));
  }
  return false;
}

bool opponent_target_dead(Death& d) {
  if (d.reborn || !alive(d.opp)) return false;
  const BattleServices& s = d.s;
  Member *m = d.m, *opp = d.opp;
  if (Value td = opp->query_temp("skill_passive_info"_k).get("target_dead"_k); td.is_table()) {
    // A passive with both fields applies its statuses and leaves the skill uncast.
    if (td.get("status"_k))
      apply_list(s, opp, td.get("status"_k), opp, Record::entry);
    else if (Value skill = td.get("use_skill"_k))
      cast_out_of_round(d.cob, opp->get_rid(), skill, Caster::opponent);
  }
  walk_snapshot(opp->query_temp("buff_when_target_dead"_k), [&](const Value&, const Value& e) {
    if (e.get("get_target_aggro"_k)) {
      // Taken before is_clear can zero it, so the opponent receives the full amount: with 60 aggro
      // it gains 60, and the dead member drops to 0 only if is_clear is 1.
      Value amount = m->query("aggro"_k);
      if (e.get("is_clear"_k) == Value(1)) m->set("aggro"_k, Value(0));
      opp->add_aggro(amount.int_or(0));
    }
    if (Value n = e.get("steal_buff_num"_k)) {
      TableRef can = s.status->get_can_clear_buff(m, n.integer("steal_buff_num"));
      // Each buff goes over with the data fetched before it was cleared from the dead member, and
      // the opponent becomes its source.
      can->each([&](const Value& id, const Value& data) {
        s.status->clear_target_status(m, id.integer("status id"), opp);
        s.status->apply_status(opp, id.integer("status id"), data, opp);
      });
    }
    if (Value n = e.get("clear_self_debuff_num"_k)) s.status->clear_debuff(opp, n.integer("clear_self_debuff_num"));
    if (Table* ids = e.get("clear_self_buff"_k).table_ptr())
      for (const auto& id : std::vector<Value>(ids->array()))
        if (opp->get_buff(id.integer("status id"))) s.status->clear_status(opp, id.integer("status id"));
  });
  walk_snapshot(opp->query_temp("buff_when_target_dead_clear"_k),
                [&](const Value& id, const Value&) { s.status->clear_status(opp, id.integer("status id")); });
  return false;
}

// Single combat: the opponent is withdrawn, its own death runs nested, and its side scores the beat.
bool single_combat_withdraw(Death& d) {
  Battle* cob = d.cob;
  Member* opp = d.opp;
  Value single = cob ? cob->query_temp("single_battle_modle"_k) : Value();
  // The nested flag keeps the inner death call from withdrawing in turn, and the mark set below
  // keeps a member already withdrawn from triggering another withdrawal.
  if (!single || d.how.nested || d.reborn || !alive(opp) || d.m->query_temp("single_battle_modle_drow"_k)) return false;
  opp->set_temp("single_battle_modle_drow"_k, Value(1));
  opp->set_temp("client_aciton_member_withdraw"_k, Value(1));
  auto action = Table::make();
  action->set("rid"_k, opp->query("rid"_k));
  action->set("action"_k, Value(ACTION_WITHDRAW));
  if (!cob->extra_actions.is_table()) {
    host::journal::note(cob->extra_actions);  // a plain field: undone with the tables if the call raises
    cob->extra_actions = Value(Table::make());
  }
  cob->extra_actions.table().push(Value(action));
  // Must be set before the nested call, which reads it as withdrawn; without it the opponent's
  // un-dead buff, rune or rebirth could still act.
  opp->set_temp("client_aciton_member_withdraw_effect"_k, Value(1));
  opp->set("hp"_k, Value(0));
  // Noted before the write, like extra_actions above, since is_dead is a plain field too.
  host::journal::note(opp->is_dead);
  opp->is_dead = true;
  DeathCall inner = d.how;
  inner.nested = true;
  when_member_dead(d.s, opp, cob, opp, inner);
  if (Value score = single.get("beat_score"_k)) {
    TableRef scores = battle_list(cob, "single_battle_scores"_k);
    Value at = opp->query("at"_k);
    // The score goes to the withdrawn opponent's side and adds up over the battle: 3 held and a
    // beat_score of 2 make 5.
    scores->set(at, number_value(scores->get(at).num_or(0) + score.num("beat_score")));
    cob->set_temp("single_battle_scores"_k, Value(scores));
  }
  return false;
}

// In order: the two preventions, the rebirth roll, then what a death that stands sets off.
// clang-format off
constexpr DeathStep kDeathSteps[] = {
    un_dead_prevents,
    rune_prevents,
    roll_rebirth,
    own_when_dead,
    clear_on_death,
    bank_dead_or_live,
    bank_inherited,
    rune_on_own_death,
    when_self_dead,
    killer_rune,
    opponent_target_dead,
    single_combat_withdraw,
};
// clang-format on

}  // namespace

Value when_member_dead(const BattleServices& s, Member* m, Battle* cob, Member* source, DeathCall how) {
  need(m, "combat_member");
  if (!cob) cob = m->get_combat_ob();
  // Read once before the steps; it switches off both preventions and the rebirth roll.
  bool withdrawn = m->query_temp("client_aciton_member_withdraw_effect"_k).truthy();
  Value passive = m->query_temp("skill_passive_info"_k);
  double max_hp = m->query("max_hp"_k).num("max_hp");
  Death d{s, m, cob, source, how, withdrawn, passive, max_hp};
  // Only the two preventions can answer true, so once they have passed, every remaining step runs.
  for (DeathStep step : kDeathSteps)
    if (step(d)) return Value();
  return Value(true);
}

// Fills per-hit lists of cure and rebound amounts without changing anyone's HP. Options that are
// not a table return before the target is checked.
void be_hit_cure_rebend(const BattleServices& s, Member* t, const Value& opt, const Value& damage_info,
                        const Value& be_hit_cure_list) {
  if (!opt.is_table()) return;
  need(t, "target_ob");
  double value = need_field(opt, "value"_k, "be_hit_cure_rebend").num("value");
  if (is_set(opt, "up_status"_k) && is_set(opt, "up"_k) && s.status->check_cond_status(t, opt.get("up_status"_k)))
    value *= opt.get("up"_k).num("up");
  double modify = call1("CALC_CURE_MODIFY_VALUE", {Value(t)}).num("CALC_CURE_MODIFY_VALUE");
  TableRef cures = be_hit_cure_list.table_ref("be_hit_cure_list");
  TableRef reb = record_list(damage_info, "rebend_list"_k);
  const Table& l = list_of(damage_info);
  for (int64 i = 1; i <= l.len(); ++i) {
    int64 cure = floor_int(l.get(i).num("list") * value / 100);
    // The rebound follows the modified cure, while the cure list gets the unmodified one. A hit of
    // 200 at 30 percent cures 60, and with a modifier of 0.5 rebounds 30. A rebound of 0 or less
    // is raised to 1, even where the cure itself is 0.
    int64 back = floor_int(double(cure) * modify);
    add_at(cures, i, double(cure));
    add_at(reb, i, double(back <= 0 ? 1 : back));
  }
  damage_info.table().set("be_hit_cure_list"_k, Value(cures));
}

// Builds the effect from the labels of the last member that died on this member's side. The result
// is kept, so later calls restore it and deaths since then do not change it.
void last_dead_member_effect(Member* m, Battle* cob, const Value& config) {
  need(m, "combat_member");
  if (Value cached = m->query_temp("last_dead_member_effect_temp"_k)) {
    m->set_temp("last_dead_member_effect"_k, cached);
    return;
  }
  if (!cob) cob = m->get_combat_ob();
  auto rec = Table::make();
  Value dead = cob ? cob->dead_list.get(m->query("at"_k)) : Value();
  if (Table* l = dead.table_ptr(); l && l->len() > 0) {
    Value labels = ctx()
                       .need(&Context::MONSTER_D, "MONSTER_D")
                       .get_monster_info(l->get(l->len()).get("class_id"_k))
                       .get("labels"_k);
    if (Table* ls = labels.table_ptr())
      for (const auto& label : std::vector<Value>(ls->array())) {
        Value entry = config.get(label);
        if (!entry.is_table()) continue;
        entry.table().each([&](const Value& k, const Value& v) {
          // Only these two lists are joined across labels; for any other key, a later label
          // overwrites an earlier one.
          bool lists = k.is_text() && (k.text() == "self_status" || k.text() == "status");
          if (!lists) return rec->set(k, v);
          // Copied deeply because entries of further labels are pushed onto this list, which would
          // otherwise alter the shared configuration.
          Value copy = deep_dup(v);
          Table* have = rec->get(k).table_ptr();
          if (!have) return rec->set(k, copy);
          if (Table* c = copy.table_ptr())
            for (const auto& e : c->array()) have->push(e);
        });
      }
  }
  m->set_temp("last_dead_member_effect"_k, Value(rec));
  // This second key is the one the check at the top reads back; the record is stored even when no
  // label matched.
  m->set_temp("last_dead_member_effect_temp"_k, Value(rec));
}

}  // namespace rules
