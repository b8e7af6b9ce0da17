/*
 * Status hooks that run around a hit: they add, clear, transform and lengthen statuses, and some
 * of them give aggro or extra damage. Configuration comes in as Value records, and an absent
 * record usually ends a hook quietly while a malformed one raises an error, in many hooks before
 * anything has changed. Chances go through the shared roll helpers, which get the effect and
 * resist values and the resist list. Counters that must last from one call to the next are kept in
 * the records themselves, so those records are written in place.
 */
#include "common/status_hooks.h"

#include <algorithm>
#include <cmath>

namespace rules {

namespace {

// Entries of a configured list, checked to be records with a whole-number id before anything is applied.
std::vector<Value> apply_entries(const Value& list, const char* what) {
  Table& t = list.table(what);
  // The entries are copied out, so a change to the configured list while statuses are being
  // applied does not disturb the walk.
  std::vector<Value> out(t.array().begin(), t.array().end());
  for (const auto& e : out) e.get("id"_k).integer(what);
  return out;
}

// The whole entry serves as the apply record, so round, stacks and the like come from the same
// table as the id.
void apply_each(const BattleServices& s, Member* to, const std::vector<Value>& entries, Member* source) {
  for (const auto& e : entries) s.status->apply_status(to, e.get("id"_k).integer("id"), e, source);
}

// The roll-and-add step both add-or-transform forms share when x is not (or not enough) held.
void roll_and_add(const BattleServices& s, Member* a, Member* t, const Value& opt, int64 x, const Value& effect,
                  const Value& resist, const Value& resist_list) {
  if (roll_single(s, opt.get("percent"_k), effect, resist, resist_list))
    s.status->apply_status(t, x, Value(apply_record(opt.get("round"_k), opt.get("stacks"_k))), a, true);
}

// Checked whole before any instance changes.
std::vector<int64> ids_of(const Value& add_arg) {
  std::vector<int64> ids;
  // statu_id wins over statu_list. With neither, the result is empty and the caller's loop does
  // nothing.
  if (add_arg.get("statu_id"_k)) {
    ids.push_back(add_arg.get("statu_id"_k).integer("statu_id"));
  } else if (Table* l = add_arg.get("statu_list"_k).table_ptr()) {
    for (const auto& id : l->array()) ids.push_back(id.integer("statu_list"));
  }
  return ids;
}

}  // namespace

// ---------------------------------------------------------------- status hooks on hit

void rune_hit_effect(const BattleServices& s, Member* a, Member* t, const Value& list2, const Value& clear_b) {
  need(a, "combat_member");
  Value contin = a->query_temp("rune_contin_hit_add_status"_k);
  Value clear = a->query_temp("rune_hit_clear_debuff"_k);
  // both records are checked before either acts
  int64 clear_cnt = 0, num = 0;
  if (clear.is_table()) {
    clear_cnt = need_field(clear, "cnt"_k, "rune_hit_clear_debuff").integer("cnt");
    if (clear_cnt < 1) throw ConfigError("rune_hit_clear_debuff: cnt must be at least 1");
    num = need_field(clear, "clear_num"_k, "rune_hit_clear_debuff").integer("clear_num");
  }
  if (Table* r = contin.table_ptr()) {
    int64 cnt = need_field(contin, "cnt"_k, "rune_contin_hit_add_status").integer("cnt");
    if (cnt < 1) throw ConfigError("rune_contin_hit_add_status: cnt must be at least 1");
    auto entries = apply_entries(need_field(contin, "status"_k, "rune_contin_hit_add_status"), "status");
    need(t, "target_ob");
    // The count carries on from earlier calls, so a run of hits may span several attacks. Hits
    // that did not land neither add to it nor reset it.
    int64 c = r->get("continuity_hit"_k).int_or(0);
    each_hit(list2, [&](const Value& type) {
      if (!is_landed(type)) return;
      // The count is never set back here; every multiple of cnt fires. With cnt 3 and a stored
      // count of 2, the first landed hit applies the entries and the fourth does so again.
      if (++c % cnt == 0) apply_each(s, t, entries, a);
    });
    r->set("continuity_hit"_k, Value(c));
  }
  if (Table* r = clear.table_ptr()) {
    need(t, "target_ob");
    int64 total = r->get("total_hit"_k).int_or(0);
    each_hit(list2, [&](const Value& type) {
      // The test for landing comes first, so a miss does not raise the total.
      if (!is_landed(type) || ++total < clear_cnt) return;
      // Unlike the run above, this count starts again after each clear: with cnt 2 and a stored
      // total of 1, the next landed hit clears and leaves 0.
      total = 0;
      append_ids(clear_b, Value(s.status->clear_buff(t, num)));
    });
    r->set("total_hit"_k, Value(total));
  }
}

void add_status_or_transform(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& effect,
                             const Value& resist, const Value& resist_list) {
  if (!opt.is_table()) return;
  int64 x = need_field(opt, "add_statu"_k, "add_status_or_transform").integer("add_statu");
  int64 y = need_field(opt, "transform_statu"_k, "add_status_or_transform").integer("transform_statu");
  need(t, "target_ob");
  Value inst = t->get_buff(x);
  // The chance applies only to adding x. Once x is held, turning it into y is certain.
  if (inst.is_nil()) return roll_and_add(s, a, t, opt, x, effect, resist, resist_list);
  // y takes x's current stacks: the instance keeps no copy of its apply record here.
  Value round = opt.get("trans_round"_k) ? opt.get("trans_round"_k) : inst.get("round"_k);
  // Built before x is cleared, because its stacks and perhaps its round come from the instance.
  // Three stacks with 2 rounds left become three stacks of y for 2 rounds, unless trans_round
  // replaces the round.
  Value rec(apply_record(round, Value(stacks_of(inst))));
  s.status->clear_status(t, x);
  s.status->apply_status(t, y, rec, a, true);
}

void add_status_or_transform_ex(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& effect,
                                const Value& resist, const Value& resist_list) {
  if (!opt.is_table()) return;
  int64 x = need_field(opt, "add_statu"_k, "add_status_or_transform").integer("add_statu");
  int64 y = need_field(opt, "transform_statu"_k, "add_status_or_transform").integer("transform_statu");
  int64 need = is_set(opt, "trans_stacks"_k) ? opt.get("trans_stacks"_k).integer("trans_stacks") : 1;
  if (need < 1) throw ConfigError("add_status_or_transform: trans_stacks must be at least 1");
  // The local number named need hides the checking function, hence the qualified call.
  rules::need(t, "target_ob");
  Value inst = t->get_buff(x);
  int64 n = inst.is_nil() ? 0 : stacks_of(inst);
  if (inst.is_nil() || n < need) return roll_and_add(s, a, t, opt, x, effect, resist, resist_list);
  Value round = inst.get("round"_k);  // read before the stacks are spent
  // All stacks are spent, including those that do not fill a whole unit: 7 stacks at trans_stacks
  // 3 cost 7 and give 2 stacks of y.
  s.status->cost_stacks(t, x, n);
  s.status->apply_status(t, y, Value(apply_record(round, Value(n / need))), a, true);
}

void hit_random_status(const BattleServices& s, const Value& opt, const Value& effect, const Value& resist,
                       const Value& resist_list, const Value& add_status) {
  Table* list = opt.get("statu_list"_k).table_ptr();
  if (!list) return;
  // Checked ahead of the draws, so a bad result list stops the hook before any random number is
  // used.
  add_status.table("add_status");
  // Drawn entries are taken out of this copy, so the configured list stays whole.
  std::vector<Value> pool(list->array().begin(), list->array().end());
  int64 num = is_set(opt, "num"_k) ? opt.get("num"_k).integer("num") : 1;
  bool rolls = is_set(opt, "percent"_k);
  for (int64 i = 0; i < num && !pool.empty(); ++i) {
    // The draw runs from 1 to the pool size; subtracting 1 turns it into a vector index.
    std::size_t p = std::size_t(random(1, int64(pool.size()))) - 1;
    Value id = pool[p];
    // A failed roll uses up one of the num tries but leaves the id in the pool, so a later try can
    // draw it again. Only a success removes it.
    if (rolls && !roll_single(s, opt.get("percent"_k), effect, resist, resist_list)) continue;
    pool.erase(pool.begin() + std::ptrdiff_t(p));
    add_status_entry(add_status, id, opt.get("round"_k));
  }
}

void accompanied_buffs(const BattleServices& s, Member* t, const Value& status_id, const Value& data) {
  if (!t) return;
  Value acc = t->query_temp("skill_passive_info"_k).get("accompanied_buffs"_k);
  if (!acc.is_table()) return;
  Value buff = acc.get("acc_buff"_k);
  // base_buffs takes precedence over effect_type: when it is set and status_id is not among its
  // entries, the hook ends without trying the type. A match passes the caller's data on as the
  // record.
  if (acc.get("base_buffs"_k) && buff) {
    if (is_in_array(status_id, acc.get("base_buffs"_k)))
      s.status->apply_status(t, buff.integer("acc_buff"), data, t, true);
    return;
  }
  if (!acc.get("effect_type"_k) || !buff) return;
  // The second way compares the type of the status with the configured one and builds its own
  // record from round and stacks. The target is its own source in both ways.
  Value info = s.status->get_status_info(status_id.integer("status_id"));
  if (info.get("effect_type"_k) == acc.get("effect_type"_k))
    s.status->apply_status(t, buff.integer("acc_buff"), Value(apply_record(acc.get("round"_k), acc.get("stacks"_k))), t,
                           true);
}

// Builds apply records for the caller and applies nothing itself. The result is a table in every
// case, empty when opt is no table or no listed skill is owned.
Value self_status_by_skill(Member* m, const Value& opt) {
  auto out = Table::make();
  if (!opt.is_table()) return Value(out);
  Table& skills = need_field(opt, "skills"_k, "apply_skills_status_self").table("skills");
  Value buffs = need_field(opt, "buffs"_k, "apply_skills_status_self");
  buffs.table("buffs");
  need(m, "combat_member");
  Value have = m->query_temp("have_skill_list"_k);
  Value own_skills = have.is_nil() ? m->query("skills"_k) : Value();
  // Ownership has two sources: have_skill_list is looked up by skill id when present, otherwise
  // the id is searched for in the member's skills. An existing have_skill_list decides alone, even
  // if it is empty.
  auto owned = [&](const Value& id) {
    return have.is_nil() ? is_in_array(id, own_skills) != 0 : have.get(id).truthy();
  };
  Value info = opt.get("info"_k), infos = opt.get("infos"_k);
  for (int64 i = 1; i <= skills.len(); ++i) {
    Value buff = buffs.get(i);
    // Skills and buffs are paired by position, so a gap in buffs leaves out that skill without
    // shifting the others.
    if (buff.is_nil() || !owned(skills.get(i))) continue;
    // A common info wins over the entry of infos at the same position. The record is duplicated
    // because the id is written into it on the next line, and the configured table must not
    // receive that.
    TableRef rec = info ? dup(info) : infos.get(i) ? dup(infos.get(i)) : Table::make();
    rec->set("id"_k, buff);
    out->push(Value(rec));
  }
  return Value(out);
}

void keep_status_by_hp_per(const BattleServices& s, Member* m, const Value& opt) {
  if (!opt.is_table()) return;
  int64 id = need_field(opt, "statu_id"_k, "keep_status_by_hp_per").integer("statu_id");
  double per = need_field(opt, "lost_per"_k, "keep_status_by_hp_per").num("lost_per");
  double step = need_field(opt, "stacks"_k, "keep_status_by_hp_per").num("stacks");
  if (per <= 0) throw ConfigError("keep_status_by_hp_per: lost_per must be above 0");
  need(m, "combat_member");
  double lost = formula_number("CALC_LOST_HP_PER", m);
  Value inst = m->get_buff(id);
  int64 now = inst.is_nil() ? 0 : stacks_of(inst);
  // The number of stacks the lost HP calls for, never below 0. With base 1, stacks 2, lost_per 10
  // and 45 lost, it is 1 + 9 = 10: a member holding 7 gains 3, one holding 12 pays 2, and one
  // holding 10 is left alone.
  int64 keep = std::max<int64>(0, floor_int(opt.get("base"_k).num_or(0) + lost * step / per));
  if (keep > now)
    s.status->apply_status(m, id, Value(apply_record(opt.get("round"_k), Value(keep - now))), m);
  else if (keep < now)
    s.status->cost_stacks(m, id, now - keep);
}

void add_buff_round(Member* m, const Value& add_arg) {
  Value v = add_arg.get("value"_k);
  if (!v) return;
  double add = v.num("value");
  need(m, "combat_member");
  for (int64 id : ids_of(add_arg)) {
    // The held instance is changed in place. One without a round is skipped, so this cannot give a
    // time limit to a status that has none; a negative value shortens.
    Table* inst = m->get_buff(id).table_ptr();
    if (inst && inst->has("round"_k)) inst->set("round"_k, number_value(inst->get("round"_k).num_or(0) + add));
  }
}

void set_buff_round(Member* m, const Value& add_arg) {
  Value v = add_arg.get("value"_k);
  if (!v) return;
  need(m, "combat_member");
  // Unlike add_buff_round, this writes the round even where the instance had none, and stores the
  // configured value as it is.
  for (int64 id : ids_of(add_arg))
    if (Table* inst = m->get_buff(id).table_ptr()) inst->set("round"_k, v);
}

// ---------------------------------------------------------------- attack, critical, aggro and round hooks

void when_attack_buff_effect(const BattleServices& s, Member* a, Member* t, const Value& effect, const Value& resist,
                             const Value& resist_list, const Value& list2) {
  need(a, "combat_member");
  Value map = a->query_temp("buff_when_attack_apply_buff"_k);
  if (!map.is_table()) return;
  need(t, "target_ob");
  bool passed = list2.is_table();
  walk_snapshot(map, [&](const Value&, const Value& entry) {
    bool rolls = is_set(entry, "percent"_k);
    if (Value id = entry.get("id"_k)) {
      // One application unless buff_multi_hit is 1 and a hit list was given. Then it is one per
      // landed hit, or per critical hit with must_critical, and possibly none. Three landed hits
      // with one critical give three tries, or one with must_critical.
      int64 c = 1;
      if (entry.get("buff_multi_hit"_k) == Value(1) && passed)
        c = is_set(entry, "must_critical"_k) ? critical_hits(list2) : landed_hits(list2);
      int64 sid = id.integer("id");
      // Each application rolls for itself, so a single attack can pass some and fail others.
      for (int64 i = 0; i < c; ++i)
        if (!rolls || roll_single(s, entry.get("percent"_k), effect, resist, resist_list))
          s.status->apply_status(t, sid, entry, a);
      return;
    }
    Table* ids = entry.get("id_list"_k).table_ptr();
    if (!ids || ids->len() == 0) return;
    // With a list of ids, every landed hit counts, whatever buff_multi_hit and must_critical say.
    // Without a hit list there is one try.
    int64 c = passed ? landed_hits(list2) : 1;
    for (int64 i = 0; i < c; ++i) {
      if (rolls && !roll_single(s, entry.get("percent"_k), effect, resist, resist_list)) continue;
      // Drawn afresh for each try, so the same id may come up more than once.
      Value pick = ids->get(random(1, ids->len()));
      s.status->apply_status(t, pick.integer("id_list"), entry, a);
    }
  });
}

void accumulate_hit_effect(const BattleServices& s, Member* a, Member* t, const Value& map, const Value& effect,
                           const Value& resist, const Value& resist_list, const Value& add_status) {
  walk_snapshot(map, [&](const Value&, const Value& entry) {
    Table* e = entry.table_ptr();
    if (!e || !is_set(entry, "need_count"_k)) return;
    Value count = e->get("count"_k);
    // The call that finds the count full fires, and does not count itself. With need_count 3,
    // three calls bring it to 3, the fourth fires and removes it, and the fifth starts again at 1.
    if (!count.is_nil() && count.num_or(0) >= e->get("need_count"_k).num_or(0)) {
      e->remove("count"_k);
      if (is_set(entry, "status"_k)) {
        int64 resisted = roll_list(s, e->get("status"_k), add_status, effect, resist);
        if (resisted > 0) add_resist(resist_list, resisted);
      }
      return;
    }
    // Written into the entry itself, which is how the count lasts until the next call.
    e->set("count"_k, Value(count.int_or(0) + 1));
  });
}

void when_critical_effect(const BattleServices& s, Member* a, Member* t, const Value& map, const Value& effect,
                          const Value& resist, const Value& resist_list, const Value& add_status, const Value& list2,
                          bool self_status) {
  list2.table("list2");
  int64 k = critical_hits(list2);
  if (k == 0) return;
  need(a, "combat_member");
  walk_snapshot(map, [&](const Value&, const Value& entry) {
    // is_multi repeats the effects once per critical hit; otherwise several critical hits count as
    // one.
    int64 r = entry.get("is_multi"_k) == Value(1) ? k : 1;
    // The entry's self_status is used only if the caller also allows it.
    bool self = self_status && is_set(entry, "self_status"_k);
    // The records for the attacker are checked before the target's statuses are rolled, so a
    // malformed one stops the entry before it has any effect.
    auto records = self ? apply_entries(entry.get("self_status"_k), "self_status") : std::vector<Value>();
    if (is_set(entry, "status"_k))
      for (int64 i = 0; i < r; ++i) {
        int64 resisted = roll_list(s, entry.get("status"_k), add_status, effect, resist);
        if (resisted > 0) add_resist(resist_list, resisted);
      }
    if (self)
      for (int64 i = 0; i < r; ++i) apply_each(s, a, records, a);
    // Multiplied before rounding down: 2.5 over three critical hits gives 7, not 6.
    if (is_set(entry, "add_aggro"_k)) a->add_aggro(floor_int(entry.get("add_aggro"_k).num("add_aggro") * double(r)));
  });
}

void hit_no_miss_add_buff(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& damage_info,
                          const Value& add_status, const Value& effect, const Value& resist, const Value& resist_list) {
  if (!opt.is_table()) return;
  bool dodged = false;
  // One hit that did not land is enough to end the hook. The flag only ever turns on, so the later
  // hits cannot undo it.
  each_hit(damage_info.get("list2"_k), [&](const Value& type) { dodged = dodged || !is_landed(type); });
  if (dodged) return;
  bool self = is_set(opt, "self_status"_k);
  auto records = self ? apply_entries(opt.get("self_status"_k), "self_status") : std::vector<Value>();
  if (self) need(a, "combat_member");
  // Counts as one resist however many entries were resisted, whereas when_critical_effect passes
  // on the full number.
  if (is_set(opt, "status"_k) && roll_list(s, opt.get("status"_k), add_status, effect, resist) > 0)
    add_resist(resist_list, 1);
  if (self) apply_each(s, a, records, a);
}

void debuff_num_add_buffs(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& add_status,
                          const Value& effect, const Value& resist, const Value& resist_list) {
  if (!is_set(opt, "num"_k) || !is_set(opt, "status"_k)) return;
  int64 d = s.status->get_debuff_num(need(t, "target_ob"));
  // The threshold is inclusive: num 3 is met by three debuffs. The roll takes place only after it
  // is met.
  if (double(d) >= opt.get("num"_k).num("num") && roll_list(s, opt.get("status"_k), add_status, effect, resist) > 0)
    add_resist(resist_list, 1);
}

void clear_debuff_or_extra_damage_up(const BattleServices& s, Member* a, const Value& opt, const Value& damage_info,
                                     const Value& list3, const Value& clear_a) {
  if (!opt.is_table() || !is_set(opt, "clear_num"_k)) return;
  // value takes precedence over calc_damage when both are configured.
  bool by_percent = is_set(opt, "value"_k);
  if (!by_percent && !is_set(opt, "calc_damage"_k)) return;
  int64 num = opt.get("clear_num"_k).integer("clear_num");
  need(a, "combat_member");
  TableRef removed = s.status->clear_debuff(a, num);
  // Extra damage is the fallback: if at least one debuff was removed, its ids are reported and no
  // damage is added.
  if (!removed->empty()) return append_ids(clear_a, Value(removed));
  if (by_percent) {
    double value = opt.get("value"_k).num("value");
    Table& l3 = list3.table("list3");
    double sum = 0;
    for (int64 i = 1; i <= l3.len(); ++i) {
      // Each hit is rounded down by itself so that extra_damage equals the sum of the list. Two
      // hits of 55 at value 50 give 27 + 27 = 54, not 55.
      int64 v = floor_int(l3.get(i).num("list3") * value / 100);
      l3.set(i, Value(v));
      sum += double(v);
    }
    // This replaces an extra_damage already there, and the list entries are overwritten too, not
    // added to.
    damage_info.table("damage_info").set("extra_damage"_k, number_value(sum));
    return;
  }
  Value calc = opt.get("calc_damage"_k);
  Value field = calc.get("field"_k), b = calc.get("b"_k);
  if (!field || !b) return;
  double v = field.is_text() && field.text() == "resist" ? formula_number("CALC_COMBAT_MEMBER_RESIST", a)
                                                         : a->query_attrib(Key(field.text("field"))).num_or(0);
  // With base 20, an attribute of 300 and b 15 the amount is 20 + 45 = 65. Nothing is added when
  // it comes to 0 or less.
  int64 amount = floor_int(calc.get("base"_k).num_or(0) + v * b.num("b") / 100);
  if (amount > 0) add_extra_damage(list3, damage_info, 1, double(amount));
}

void activate_apo_statu_debuff(const BattleServices& s, Member* a, Member* t, const Value& opt,
                               const Value& damage_info, const Value& list3) {
  if (!opt.is_table() || !is_set(opt, "buff_type"_k)) return;
  need(a, "combat_member");
  need(t, "target_ob");
  TableRef ids = s.status->get_apo_statu_type_buffs(t, opt.get("buff_type"_k));
  double total = 0;
  // Walks a copy of the ids, because statuses are cleared along the way.
  for (const auto& id : std::vector<Value>(ids->array())) {
    int64 sid = id.integer("status id");
    Value inst = t->get_buff(sid);
    if (inst.is_nil()) continue;
    Value per = s.status->get_status_info(sid).get("script_arg"_k).get("activate_attribs"_k).get("max_hp_per"_k);
    // A status without this setting gives no damage and is therefore kept.
    if (!per) continue;
    // Stacks weigh the share and are read before the clear. Three stacks at 2 and one at 4 make 10
    // percent, which is 500 for a target with 5000 max_hp.
    total += double(stacks_of(inst)) * per.num("max_hp_per");
    s.status->clear_status(t, sid);
  }
  if (total <= 0) return;
  int64 amount = floor_int(t->query("max_hp"_k).num("max_hp") * total / 100);
  // The optional cap is a share of the attacker's max_hp, not the target's.
  if (is_set(opt, "max_hp_per"_k))
    amount = std::min(amount,
                      floor_int(a->query("max_hp"_k).num("max_hp") * opt.get("max_hp_per"_k).num("max_hp_per") / 100));
  add_extra_damage(list3, damage_info, 1, double(amount));
}

void cost_buff_add_debuff(const BattleServices& s, Member* a, Member* t, const Value& opt) {
  if (!is_set(opt, "buffs"_k) || !is_set(opt, "debuffs"_k)) return;
  Table& buffs = opt.get("buffs"_k).table("buffs");
  Value debuffs = opt.get("debuffs"_k);
  // Both lists are checked to be tables before any buff is spent.
  debuffs.table("debuffs");
  need(a, "combat_member");
  need(t, "target_ob");
  int64 k = 0;
  for (const auto& id : std::vector<Value>(buffs.array())) {
    int64 sid = id.integer("buffs");
    Value inst = a->get_buff(sid);
    if (inst.is_nil()) continue;
    // Every stack counts, not every buff: two buffs with 3 and 1 stacks are both cleared and make
    // k 4.
    k += stacks_of(inst);
    s.status->clear_status(a, sid);
  }
  if (k <= 0) return;
  // With at least as many stacks as debuffs, the whole list is applied once and the surplus is
  // lost. With k 2 and five debuffs, RANDOM_N_REDO makes the choice.
  Value chosen = k >= int64(sizeof_(debuffs)) ? debuffs : call1("RANDOM_N_REDO", {debuffs, Value(k)});
  auto rec = Table::make();
  rec->set("round"_k, opt.get("round"_k));
  if (Table* c = chosen.table_ptr())
    for (const auto& id : std::vector<Value>(c->array()))
      s.status->apply_status(t, id.integer("debuffs"), Value(rec), a);
}

void status_transform_self(const BattleServices& s, Member* a, const Value& opt) {
  Table* src = opt.get("src_status"_k).table_ptr();
  if (!src) return;
  Value tar = opt.get("tar_status"_k), tf = opt.get("tf_values"_k);
  // A position without its target status or a whole ratio of at least 1 ends the rule before anything happens.
  for (int64 i = 1; i <= src->len(); ++i) {
    Value ratio = tf.get(i);
    if (tar.get(i).is_nil() || !ratio.is_number() || ratio.num_or(0) < 1 ||
        std::floor(ratio.num_or(0)) != ratio.num_or(0))
      return;
    src->get(i).integer("src_status");
    tar.get(i).integer("tar_status");
  }
  need(a, "combat_member");
  // One roll decides for the whole list, after the configuration check and before any stacks are
  // spent.
  if (is_set(opt, "trans_percent"_k) && double(random(1, 100)) > opt.get("trans_percent"_k).num("trans_percent"))
    return;
  Value amount = opt.get("trans_amount"_k), rounds = opt.get("round_list"_k);
  for (int64 i = 1; i <= src->len(); ++i) {
    int64 sid = src->get(i).integer("src_status");
    Value inst = a->get_buff(sid);
    if (inst.is_nil()) continue;
    int64 ratio = tf.get(i).integer("tf_values");
    // Only whole groups are converted: 10 stacks at ratio 3 give 3 and leave 1. The limits below
    // lower the number gained, and the cost follows it, so with trans_amount 2 just 6 stacks are
    // spent.
    int64 cnt = stacks_of(inst) / ratio;
    if (is_set(opt, "trans_amount"_k) && double(cnt) > amount.num("trans_amount")) cnt = amount.integer("trans_amount");
    int64 target = tar.get(i).integer("tar_status");
    if (Value held = a->get_buff(target)) {
      int64 max = s.status->get_status_info(target).get("stacks"_k).int_or(0);
      // Limits the gain to the room left on a target status already held: 4 of 5 leaves room for
      // 1. A maximum of 0 means no limit here.
      if (max > 0) cnt = std::min(cnt, host::sat_sub(max, stacks_of(held)));
    }
    // No room or too few stacks skips this pair and leaves its source stacks untouched.
    if (cnt < 1) continue;
    Value round = inst.get("round"_k);  // read before the stacks are spent
    s.status->cost_stacks(a, sid, cnt * ratio);
    auto rec = Table::make();
    rec->set("stacks"_k, Value(cnt));
    rec->set("round"_k, round);
    // A round_list entry replaces the round taken from the source, and 0 there removes the round
    // from the record.
    if (Value r = rounds.get(i)) rec->set("round"_k, r == Value(0) ? Value() : r);
    s.status->apply_status(a, target, Value(rec), a);
  }
}

void modify_buff_and_debuff_round(const BattleServices& s, Member* a, Member* t, const Value& opt) {
  if (!opt.is_table()) return;
  Value ban = opt.get("ban_buffs"_k);
  // own buffs only lengthen and own debuffs only shorten; on the target the other way round
  auto adjust = [&](Member* m, const Value& side, bool own) {
    if (!side.is_table() || !m) return;
    Value buff_round = side.get("buff_round"_k), debuff_round = side.get("debuff_round"_k);
    walk_snapshot(m->query("status"_k), [&](const Value& key, const Value& inst) {
      Table* i = inst.table_ptr();
      if (!i || !i->has("round"_k)) return;
      // The id stored in the instance is preferred, and the key of the status map stands in when
      // there is none.
      Value id = i->has("id"_k) ? i->get("id"_k) : key;
      if (is_in_array(id, ban)) return;
      Value type = s.status->get_status_info(id.integer("status id")).get("effect_type"_k);
      double round = i->get("round"_k).num("round");
      // Types 1 and 2 are the ones handled here, paired with buff_round and debuff_round; a status
      // of another type keeps its round.
      if (type == Value(1) && buff_round) {
        double b = buff_round.num("buff_round");
        // The setting is a bound, not an amount to add. With buff_round 4, an own buff at 2 rounds
        // rises to 4 and one at 6 stays, while on the target the 6 falls to 4 and the 2 stays.
        i->set("round"_k, number_value(own ? std::max(round, b) : std::min(round, b)));
      } else if (type == Value(2) && debuff_round) {
        double d = debuff_round.num("debuff_round");
        i->set("round"_k, number_value(own ? std::min(round, d) : std::max(round, d)));
      }
    });
  };
  // Each side is optional, and adjust skips a side that is not a table or has no member.
  adjust(a, opt.get("self"_k), true);
  adjust(t, opt.get("target"_k), false);
}

void add_aggro_when_tar_buff(const BattleServices& s, Member* a, Member* t, const Value& opt) {
  if (!is_set(opt, "buffs"_k) || !is_set(opt, "add_value"_k)) return;
  need(a, "combat_member");
  // The target's statuses are only the condition; the aggro goes to the attacker.
  if (s.status->check_cond_status(need(t, "target_ob"), opt.get("buffs"_k)))
    a->add_aggro(opt.get("add_value"_k).integer("add_value"));
}

void add_aggro_when_speed_diff(Member* a, Member* t, const Value& opt) {
  if (!opt.is_table()) return;
  double s1 = formula_number("CALC_COMBAT_SPEED", need(a, "combat_member"));
  double s2 = formula_number("CALC_COMBAT_SPEED", need(t, "target_ob"));
  // The slower attacker gets low_add_value and the faster one up_add_value. Equal speeds give
  // nothing.
  if (is_set(opt, "low_add_value"_k) && s1 < s2)
    a->add_aggro(opt.get("low_add_value"_k).integer("low_add_value"));
  else if (is_set(opt, "up_add_value"_k) && s1 > s2)
    a->add_aggro(opt.get("up_add_value"_k).integer("up_add_value"));
}

// Only returns the amount; adding it is left to the caller. With a 50, b 2 and speeds of 120 and
// 90 the gap of 30 gives 50 * 40 / 100 = 20. A gap of 60 gives -10, so the result can be negative.
int64 add_aggro_by_speed(Member* a, Member* t, const Value& opt) {
  double s1 = formula_number("CALC_COMBAT_SPEED", need(a, "combat_member"));
  double s2 = formula_number("CALC_COMBAT_SPEED", need(t, "target_ob"));
  double d = std::fabs(s1 - s2);
  return floor_int(opt.get("a"_k).num_or(0) * (100 - d * opt.get("b"_k).num_or(0)) / 100);
}

}  // namespace rules
