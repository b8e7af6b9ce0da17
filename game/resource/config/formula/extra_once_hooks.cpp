// Once-per-use extra damage, the buff steal, and the absorbed share of extra damage in ordinary battles.
#include "common/extra_once_hooks.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formula/formula.h"

namespace formula {

using rules::is_set;
using rules::need;

static BattleServices battle() { return ctx().ordinary(); }

void CALC_EXTRA_DAMAGE_ONCE_EFFECT(Member* combat_member, OrNil<Member> target_ob, const Value& calc_extra_damage_once,
                                   const Value& skill_info, const Value& damage_info, const Value& extra_list) {
  rules::extra_damage_once_effect(battle(), combat_member, target_ob, calc_extra_damage_once, damage_info, extra_list);
}

// Adds base + floor((attr - c) * b / 100) as extra damage. With attr 1200, c 200, b 30 and a 50
// that is 50 + 300 = 350.
void CALC_BUFF_EXTRA_DAMAGE_ONCE(Member* combat_member, Member* target_ob, const Value& calc_extra_damage_once,
                                 const Value& skill_info, const Value& damage_info, const Value& extra_list) {
  const Value& opt = calc_extra_damage_once;
  // Without field or b the effect does nothing, and the damage records are not even checked.
  if (!is_set(opt, "field"_k) || !is_set(opt, "b"_k)) return;
  rules::need_extra_damage_record(damage_info, extra_list, "extra_list");
  Member& m = *need(combat_member, "combat_member");
  Key field(opt.get("field"_k).text("field"));
  double attr = m.query_attrib(field).num(field.str().c_str());  // the attribute must exist
  double c = opt.get("c"_k) ? opt.get("c"_k).num("c") : 0;
  double base = opt.get("a"_k) ? opt.get("a"_k).num("a") : 0;
  double a = base + double(floor_int((attr - c) * opt.get("b"_k).num("b") / 100));
  if (a <= 0) return;
  Value multi = opt.get("is_multi"_k);
  // Only the number 1 selects the form per hit; anything else adds the amount once, at hit 1.
  if (!(multi.is_number() && multi.num_or(0) == 1)) return rules::add_extra_damage(extra_list, damage_info, 1, a);
  Table& list2 = damage_info.get("list2"_k).table("list2");
  // The whole of list2 is read before the first write to damage_info, which holds it. Hits that
  // did not land keep their place with 0, so positions still match.
  std::vector<double> per_hit;
  for (const auto& type : list2.array()) per_hit.push_back(rules::is_landed(type) ? a : 0);
  for (std::size_t i = 0; i < per_hit.size(); ++i)
    rules::add_extra_damage(extra_list, damage_info, int64(i) + 1, per_hit[i]);
}

void STEAL_BUFF_OR_SUCK_HP_EFFECT(Member* combat_member, Member* target_ob, const Value& steal_buff_or_suck_hp,
                                  const Value& skill_info, const Value& damage_info, const Value& list3,
                                  const Value& clear_b) {
  rules::steal_buff_or_suck_hp(battle(), combat_member, target_ob, steal_buff_or_suck_hp, damage_info, list3, clear_b);
}

namespace {

// The absorption of member x: its percent and the cap of one absorption (none when unset).
struct Absorption {
  double per = 0;
  // An empty cap means no limit, which is not the same as a cap of 0.
  std::optional<double> cap;
};

// Element r of a list, else its last element, else 0.
double at_or_last(const Value& list, int64 r, const char* what) {
  // For the list 5, 8, 10, round 2 gives 8, while rounds 0 and 7 both give 10.
  Table& t = list.table(what);
  int64 n = t.len();
  if (n == 0) return 0;
  return t.get(r >= 1 && r <= n ? r : n).num(what);
}

// Adds the member's lasting percent to the percent of the current buff round and works out the
// matching cap.
Absorption absorption(Member& x) {
  Absorption ab;
  ab.per = rules::attrib_or_0(x, "suck_extra_damage_per"_k);
  double c = 0;
  Value rec = x.query_temp("suck_extra_damage_round"_k);
  if (rec.is_table()) {
    // The record counts only while the member still has the buff it names; a record left behind
    // adds neither percent nor cap.
    Value inst = x.get_buff(rec.get("statu_id"_k) ? rec.get("statu_id"_k).integer("statu_id") : 0);
    if (inst && is_set(rec, "round_per"_k)) {
      Value max_list = rules::need_field(rec, "max_list"_k, "suck_extra_damage_round");
      int64 r = inst.get("round"_k).int_or(1);
      ab.per += at_or_last(rec.get("round_per"_k), r, "round_per");
      c += at_or_last(max_list, r, "max_list");
    }
  }
  // The round's share c comes on top of the attribute's cap: max_hp 2000 at 10 percent with c 50
  // gives 250. Without the attribute, c alone is the cap if it is above 0.
  Value q = x.query_attrib("suck_extra_damage_per_max"_k);
  if (q.is_number() && q.num_or(0) > 0)
    ab.cap = double(floor_int(x.query("max_hp"_k).num("max_hp") * q.num_or(0) / 100)) + c;
  else if (c > 0)
    ab.cap = c;
  return ab;
}

double absorbed(const Absorption& ab, double damage) {
  // Damage 333 at 25 percent gives 83 after rounding down, and a cap of 50 lowers that to 50.
  double v = double(floor_int(damage * ab.per / 100));
  return ab.cap ? std::min(v, *ab.cap) : v;
}

}  // namespace

// Nil means that nothing can absorb: the member is dead or has no percent. A tiny hit can still
// return 0, as 3 damage at 10 percent does.
Value CALC_SUCK_EXTRA_DAMAGE(Member* combat_member, Member* target_ob, const Value& damage) {
  Member& x = *need(target_ob, "target_ob");
  if (x.is_dead) return Value();
  Absorption ab = absorption(x);
  if (ab.per <= 0) return Value();
  return number_value(absorbed(ab, damage.num("damage")));
}

// The absorbing member is combat_member here, where the single form reads target_ob. The cap holds
// for each hit by itself: at 25 percent and cap 50, hits of 300 and 400 absorb 50 each.
void CALC_SUCK_EXTRA_DAMAGE_LIST(Member* combat_member, Member* target_ob, const Value& damage_list,
                                 const Value& damage_info) {
  Member& x = *need(combat_member, "combat_member");
  if (x.is_dead) return;
  Absorption ab = absorption(x);
  if (ab.per <= 0) return;
  damage_info.table("damage_info");
  std::vector<double> hits;
  // Every hit is worked out before anything is written, so an entry that is not a number throws
  // with suck_list unchanged.
  for (const auto& d : damage_list.table("damage_list").array()) hits.push_back(absorbed(ab, d.num("damage_list")));
  // An empty damage list ends here, before suck_list is asked for.
  if (hits.empty()) return;
  TableRef suck = rules::record_list(damage_info, "suck_list"_k);
  for (std::size_t i = 0; i < hits.size(); ++i) rules::add_at(suck, int64(i) + 1, hits[i]);
}

static void register_extra_once_hooks(Registrar& r) {
  REGISTER_RULE(r, CALC_EXTRA_DAMAGE_ONCE_EFFECT);
  REGISTER_RULE(r, CALC_BUFF_EXTRA_DAMAGE_ONCE);
  REGISTER_RULE(r, STEAL_BUFF_OR_SUCK_HP_EFFECT);
  REGISTER_RULE(r, CALC_SUCK_EXTRA_DAMAGE);
  REGISTER_RULE(r, CALC_SUCK_EXTRA_DAMAGE_LIST);
}
static FORMULA_FAMILY(register_extra_once_hooks);

}  // namespace formula
