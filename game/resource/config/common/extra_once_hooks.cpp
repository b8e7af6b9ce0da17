/*
 * Works out one amount of extra damage, and sometimes life steal, for a whole skill use.
 * extra_damage_once_effect finds the first row of kinds() whose option keys are set, runs its
 * function on a Use, and passes the resulting Amounts to add_once, which writes them into the
 * use's damage record and accumulator. steal_buff_or_suck_hp moves statuses from the target to the
 * member, and reaches the same ending when there was nothing to steal and a drain is configured.
 * Both check the damage record and accumulator before any status changes.
 */
#include "common/extra_once_hooks.h"

#include <algorithm>
#include <vector>

namespace rules {

namespace {

// Life steal comes on top of the extra damage and is not taken out of it. Zeros mean the kind
// applied but has nothing to add.
struct Amounts {
  double extra = 0, suck = 0;
};

// Holds references to the caller's arguments, so it must not outlive the call that builds it.
struct Use {
  const BattleServices& s;
  Member& a;  // self
  Member* target_ob;
  const Value& opt;
  const Value& damage_info;
  // Only the kinds that read the target need one.
  Member& t() const { return *need(target_ob, "target_ob"); }
};

double hp(Member& m) { return m.query("hp"_k).num("hp"); }
double max_hp(Member& m) { return m.query("max_hp"_k).num("max_hp"); }

// An optional number of a record: the default when unset, a number otherwise.
double num_or(const Value& rec, Key key, double d) {
  Value v = rec.get(key);
  return v ? v.num(key.str().c_str()) : d;
}

// x percent of a whole, rounded down.
double share(double whole, double per) { return double(floor_int(whole * per / 100)); }

// Lowered to the option's cap when it is set and the amount is above it.
double capped(double amount, const Value& rec, Key key) {
  return is_set(rec, key) ? std::min(amount, rec.get(key).num(key.str().c_str())) : amount;
}

// The option's value is itself a name: a field option holding the text speed gives the key speed.
Key field_key(const Value& rec, Key key) { return Key(rec.get(key).text(key.str().c_str())); }

Amounts target_lost_hp(const Use& u) {
  double per = u.opt.get("tar_lost_hp_per"_k).num("tar_lost_hp_per");
  // With 1000 max hp, 400 hp left and 10 percent, the 600 lost give 60; a max of 50 lowers that to
  // 50, and the life steal is then a share of the 50.
  double a = capped(share(max_hp(u.t()) - hp(u.t()), per), u.opt, "max"_k);
  if (a <= 0) return {};
  double suck = is_set(u.opt, "suck_hp_per"_k) ? share(a, u.opt.get("suck_hp_per"_k).num("suck_hp_per")) : 0;
  return {a, suck};
}

Amounts target_debuffs(const Use& u) {
  double per = u.opt.get("tar_max_hp_per"_k).num("tar_max_hp_per");
  // The cap here is on the percent, before it meets the target's max hp: 3 debuffs at 4 percent
  // make 12, and a max_per of 10 leaves 10. On 2000 max hp that is 200, to which the flat
  // base_suck_hp is added.
  double p = capped(double(u.s.status->get_debuff_num(&u.t())) * per, u.opt, "max_per"_k);
  double a = share(max_hp(u.t()), p) + num_or(u.opt, "base_suck_hp"_k, 0);
  if (a <= 0) return {};
  a = capped(a, u.opt, "max_suck_hp"_k);
  if (is_set(u.opt, "max_suck_self_hp_per"_k)) {
    double m = share(max_hp(u.a), u.opt.get("max_suck_self_hp_per"_k).num("max_suck_self_hp_per"));
    // A ceiling that rounds down to 0 is ignored instead of wiping out the amount.
    if (m > 0 && a > m) a = m;
  }
  double suck = is_set(u.opt, "suck_hp_per"_k) ? share(a, u.opt.get("suck_hp_per"_k).num("suck_hp_per")) : 0;
  return {a, suck};
}

Amounts self_without_debuff(const Use& u) {
  // The row is chosen by no_have_debuff alone, so tar_now_hp_per is tested here. Failing either
  // test ends the hook with nothing added; later kinds are not tried.
  if (u.s.status->get_debuff_num(&u.a) > 0 || !is_set(u.opt, "tar_now_hp_per"_k)) return {};
  // added without a test of its own: the ending's test of the sum still holds
  return {capped(share(hp(u.t()), u.opt.get("tar_now_hp_per"_k).num("tar_now_hp_per")), u.opt, "max"_k), 0};
}

Amounts self_status_stacks(const Use& u) {
  if (is_set(u.opt, "no_miss"_k)) {
    Value list2 = u.damage_info.get("list2"_k);
    Table* l = list2.table_ptr();
    // Every hit must have landed: one dodge in three gives 2 against 3 and stops here. The empty
    // list needs its own test, since 0 landed of 0 would pass.
    if (!l || l->len() == 0 || landed_hits(list2) != l->len()) return {};
  }
  Value inst = u.a.get_buff(u.opt.get("apo_self_statu"_k).integer("apo_self_statu"));
  if (inst.is_nil()) return {};
  // An attribute of 121 with 3 stacks and a value of 0.5 gives 181.5, rounded down once at the end
  // to 181.
  double attr = attrib_or_0(u.a, field_key(u.opt, "field"_k));
  // value is a plain factor here, not a percent
  double a = double(floor_int(attr * double(stacks_of(inst)) * u.opt.get("value"_k).num("value")));
  return {a > 0 ? a : 0, 0};
}

Amounts self_attrib(const Use& u) {
  Value field = u.opt.get("field"_k);
  // lost_hp is not a stored attribute, so it is computed from max hp and hp; other names are
  // looked up as attributes.
  double v = field.is_text() && field.text() == "lost_hp" ? max_hp(u.a) - hp(u.a)
                                                          : attrib_or_0(u.a, field_key(u.opt, "field"_k));
  // a is a flat amount and b a percent: a 100, b 20 and an attribute of 555 give 100 + 111 = 211.
  double a = num_or(u.opt, "a"_k, 0) + share(v, u.opt.get("b"_k).num("b"));
  if (a <= 0) return {};
  a = capped(a, u.opt, "max"_k);
  if (is_set(u.opt, "max_tar_hp_per"_k))
    a = std::min(a, share(max_hp(u.t()), u.opt.get("max_tar_hp_per"_k).num("max_tar_hp_per")));
  return {a, 0};
}

Amounts temp_value(const Use& u) {
  Value t = u.a.query_temp(field_key(u.opt, "temp_field"_k));
  if (t.is_nil()) return {};
  double v = 0;
  // The temporary value may be a record or a plain number. A number is used directly even when
  // value_field is set; a record without value_field counts as 0.
  if (is_set(u.opt, "value_field"_k) && t.is_table())
    v = num_or(t, field_key(u.opt, "value_field"_k), 0);
  else if (t.is_number())
    v = t.num();
  double a = share(v, num_or(u.opt, "per_value"_k, 100));
  return {a > 0 ? a : 0, 0};
}

Amounts spent_self_statuses(const Use& u) {
  Value cost = u.opt.get("cost_buff"_k);
  cost.table("cost_buff");
  Table& list = need_field(cost, "list"_k, "cost_buff").table("cost_buff list");
  int64 num = need_field(cost, "num"_k, "cost_buff").integer("cost_buff num");
  // a count below 1 would spend nothing, or give stacks back through a negative spend
  if (num < 1) throw ConfigError("cost_buff: num must be at least 1");
  // Reading every id up front makes a bad one stop the call before a stack is spent.
  std::vector<int64> ids;
  for (const auto& id : list.array()) ids.push_back(id.integer("cost_buff list"));
  // everything the damage reads, read before a stack is spent
  bool damage = is_set(u.opt, "tar_max_hp"_k);
  double per = damage ? u.opt.get("tar_max_hp"_k).num("tar_max_hp") : 0;
  double target_max = damage ? max_hp(u.t()) : 0;
  double cap = is_set(u.opt, "max"_k) ? u.opt.get("max"_k).num("max") : 0;
  bool self_cap = damage && is_set(u.opt, "max_self_hp_per"_k);
  double self_per = self_cap ? u.opt.get("max_self_hp_per"_k).num("max_self_hp_per") : 0;
  double self_max = self_cap ? max_hp(u.a) : 0;

  int64 k = 0;
  // List order is priority: only the first status the member holds is spent, even if a later one
  // has more stacks.
  for (int64 id : ids) {
    Value inst = u.a.get_buff(id);
    if (inst.is_nil()) continue;
    int64 n = stacks_of(inst);
    // k is what was really spent. With num 3, a status of 2 stacks is cleared and counts 2, while
    // one of 5 loses 3 and counts 3.
    if (n <= num) {
      u.s.status->clear_status(&u.a, id);
      k = n;
    } else {
      u.s.status->cost_stacks(&u.a, id, num);
      k = num;
    }
    break;
  }
  // Without tar_max_hp the stacks are still spent, but no damage follows.
  if (k <= 0 || !damage) return {};
  double a = double(floor_int(per * double(k) * target_max / 100));
  if (is_set(u.opt, "max"_k)) a = std::min(a, cap);
  // This cap grows with the stacks spent, unlike max: 10 percent, 3 stacks and 800 own max hp
  // allow 240.
  if (self_cap) a = std::min(a, double(floor_int(self_max * self_per * double(k) / 100)));
  return {a > 0 ? a : 0, 0};
}

Amounts target_hp_cut_with_cure(const Use& u) {
  Value rec = u.opt.get("cost_hp_per_and_cure"_k);
  rec.table("cost_hp_per_and_cure");
  double per = need_field(rec, "hp_per"_k, "cost_hp_per_and_cure").num("hp_per");
  bool cure = is_set(rec, "cure_id"_k);
  int64 cure_id = cure ? rec.get("cure_id"_k).integer("cure_id") : 0;
  double cure_per = cure ? need_field(rec, "cure_per"_k, "cost_hp_per_and_cure").num("cure_per") : 0;
  // The hp cut is returned as extra damage; no hp is changed here. The limit below is a share of
  // the acting member's max hp, not the target's.
  double a = share(per, hp(u.t()));
  if (is_set(rec, "max_per"_k)) a = std::min(a, share(max_hp(u.a), rec.get("max_per"_k).num("max_per")));
  if (a <= 0) return {};
  if (cure) {
    auto apply = Table::make();
    apply->set("round"_k, rec.get("round"_k));
    // The cure follows the limited amount: 90 damage with cure_per 50 stores 45. An amount of 0
    // has already returned, so it gives no cure status.
    apply->set("value"_k, Value(floor_int(cure_per * a / 100)));
    u.s.status->apply_status(&u.t(), cure_id, Value(apply), &u.a);
  }
  return {a, 0};
}

// Rows can overlap, so their order decides: an option with apo_self_statu, field, value and b
// matches both self_status_stacks and self_attrib, and the earlier row takes it.
struct Kind {
  std::vector<Key> switches;
  Amounts (*amounts)(const Use&);
};

// Tried in this order; the first whose switches are all set is the only one evaluated.
const std::vector<Kind>& kinds() {
  // clang-format off
  static const std::vector<Kind> k = {
      {{"tar_lost_hp_per"_k}, target_lost_hp},
      {{"debuff_count"_k, "tar_max_hp_per"_k}, target_debuffs},
      {{"no_have_debuff"_k}, self_without_debuff},
      {{"apo_self_statu"_k, "field"_k, "value"_k}, self_status_stacks},
      {{"field"_k, "b"_k}, self_attrib},
      {{"temp_field"_k}, temp_value},
      {{"cost_buff"_k}, spent_self_statuses},
      {{"cost_hp_per_and_cure"_k}, target_hp_cut_with_cure},
  };
  // clang-format on
  return k;
}

}  // namespace

double attrib_or_0(Member& m, Key key) {
  Value v = m.query_attrib(key);
  return v.is_nil() ? 0 : v.num(key.str().c_str());
}

// The values read are dropped; the calls are made for their checks. The later adding would
// silently skip an accumulator that is no table and count a missing total as 0.
void need_extra_damage_record(const Value& damage_info, const Value& list, const char* list_name) {
  damage_info.table("damage_info").get("extra_damage"_k).num("extra_damage");
  list.table(list_name);
}

void add_once(const Value& damage_info, const Value& list, double extra, double suck) {
  if (suck > 0) add_at(record_list(damage_info, "suck_list"_k), 1, suck);
  if (extra > 0) add_extra_damage(list, damage_info, 1, extra);
}

void extra_damage_once_effect(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& damage_info,
                              const Value& extra_list) {
  if (!opt.is_table()) return;
  for (const Kind& k : kinds()) {
    if (!std::all_of(k.switches.begin(), k.switches.end(), [&](Key key) { return is_set(opt, key); })) continue;
    // Must come before the amounts, because some kinds spend or apply statuses while computing
    // them.
    need_extra_damage_record(damage_info, extra_list, "extra_list");
    Use u{s, *need(a, "combat_member"), t, opt, damage_info};
    Amounts got = k.amounts(u);
    add_once(damage_info, extra_list, got.extra, got.suck);
    return;
  }
}

void steal_buff_or_suck_hp(const BattleServices& s, Member* a, Member* t, const Value& opt, const Value& damage_info,
                           const Value& list3, const Value& clear_b) {
  if (!opt.is_table() || !is_set(opt, "steal_buff_num"_k)) return;
  bool drain = is_set(opt, "suck_hp_per"_k);
  if (!drain && !is_set(opt, "add_aggro"_k)) return;
  need_extra_damage_record(damage_info, list3, "list3");
  clear_b.table("clear_b");
  Member& thief = *need(a, "combat_member");
  Member& target = *need(t, "target_ob");
  int64 num = opt.get("steal_buff_num"_k).integer("steal_buff_num");
  double add_aggro = 0;
  if (!drain) {
    add_aggro = opt.get("add_aggro"_k).num("add_aggro");
    // Read only for its type check, so a bad value stops the call before a status moves.
    if (Value held = target.query("aggro"_k)) held.num("aggro");  // read again after the steal
  }
  TableRef offered = s.status->get_can_clear_buff(&target, num);
  // Collected with whole-number ids first, so that a bad id is met before the first status is
  // cleared.
  std::vector<std::pair<int64, Value>> stolen;
  walk_snapshot(Value(offered),
                [&](const Value& id, const Value& data) { stolen.emplace_back(id.integer("status id"), data); });
  if (stolen.empty()) {
    if (!drain) return;
    // The same number is both damage and life steal: 5 percent of 2000 is 100, and a suck_max of
    // 80 makes both 80.
    double d = capped(share(max_hp(target), opt.get("suck_hp_per"_k).num("suck_hp_per")), opt, "suck_max"_k);
    return add_once(damage_info, list3, d, d);
  }
  for (const auto& [id, data] : stolen) {
    s.status->clear_target_status(&target, id, &thief);
    s.status->apply_status(&thief, id, data, &thief);
    append_id(clear_b, Value(id));
  }
  if (drain) return;
  // No more aggro moves than the target has: with 30 held and add_aggro 50, the target loses 30
  // and the member gains 30.
  int64 g = floor_int(std::min(target.query("aggro"_k).num_or(0), add_aggro));
  if (g > 0) {
    target.cost_aggro(g);
    thief.add_aggro(g);
  }
}

}  // namespace rules
