/*
 * Applies the rune rules held as temporary records on the two members to one hit.
 * rune_damage_modify walks the table from rune_rules, reads each record from the attacker or the
 * target, and lets the rule change the running damage d or the extra damage x; a rule that answers
 * true gets its holder flagged. Rules act on d as earlier ones left it. chance_block also writes a
 * count into its record, so its result can depend on earlier calls.
 */
#include "common/rune_modify.h"

#include <algorithm>

#include "common/hit_plans.h"
#include "common/modify_support.h"
#include "host/constants.h"

namespace rules {

namespace {

using namespace modify;

// clang-format off
#define RULES_RUNE_LIST(X) \
  X(up_per) X(loss_hp_per) X(add_per) X(opp_hp_per) X(hp_ask) X(max_add_per) X(limit) X(del_per) X(max)
// clang-format on
RULES_FIELDS(Rune, RULES_RUNE_LIST)

// A number of a rune record; nullopt when absent or not a number.
std::optional<double> num(const Fields<Rune>& rec, Rune k) {
  const Value& v = rec[k];
  if (!v.is_number()) return std::nullopt;
  return v.num_or(0);
}

// Lives for one call: d and x refer to the caller's variables, so rules change them in place.
struct RuneHit {
  const host::BattleServices& s;
  const MemberView& attacker;
  const MemberView& target;
  const Value& skill_info;
  const Value& damage_info;
  double& d;
  double& x;
};

// Each rule answers whether it fired; the holder of a rule that fired is flagged.
struct RuneRule {
  Temp key;
  // Whose record is read, and so who is flagged: true for the target.
  bool on_target;
  bool (*fire)(RuneHit&, const Fields<Rune>& rec);
  bool whole_record = false;  // fires on the record itself (it keeps its own count)
};

bool attack_after_add_damage(RuneHit& h, const Fields<Rune>& rec) {
  double up = num(rec, Rune::up_per).value_or(0);
  if (!(up > 0)) return false;
  raise_by(h.d, up);
  return true;
}

bool loss_hp_add_damage(RuneHit& h, const Fields<Rune>& rec) {
  auto step = num(rec, Rune::loss_hp_per), add = num(rec, Rune::add_per);
  // A step of 0 or less is refused here because the formula below divides by it.
  if (!step || !add || *step <= 0) return false;
  double max_hp = h.attacker.max_hp();
  // HP 600 of 1000 with loss_hp_per 10 and add_per 3 is 40 percent lost, 4 steps, so p is 12.
  double p = *add * host::rdown((max_hp - hp_of(h.attacker)) * 100 / (max_hp * *step));
  // At full HP p is 0, so the rule neither raises the damage nor flags.
  if (!(p > 0)) return false;
  raise_by(h.d, p);
  return true;
}

bool wj_damage(RuneHit& h, const Fields<Rune>& rec) {
  auto add = num(rec, Rune::add_per);
  if (!add || at(h.skill_info, "skill_type"_k) != Value(host::SKILL_TYPE_NORMAL)) return false;
  raise_by(h.d, *add);
  return true;
}

bool opp_hp_add_damage(RuneHit& h, const Fields<Rune>& rec) {
  auto limit = num(rec, Rune::opp_hp_per), add = num(rec, Rune::add_per);
  // Strictly above: HP 500 of 1000 with opp_hp_per 50 does not fire.
  if (!limit || !add || !(hp_of(h.target) * 100 / h.target.max_hp() > *limit)) return false;
  raise_by(h.d, *add);
  return true;
}

bool suffer_debuff_add_damage(RuneHit& h, const Fields<Rune>& rec) {
  auto add = num(rec, Rune::add_per);
  if (!add || !h.s.status->is_status_effect_down(h.attacker.get())) return false;
  raise_by(h.d, *add);
  return true;
}

bool hp_win_opp_add_damage(RuneHit& h, const Fields<Rune>& rec) {
  auto ask = num(rec, Rune::hp_ask), add = num(rec, Rune::add_per), cap = num(rec, Rune::max_add_per);
  if (!ask || !add || !cap || *ask <= 0) return false;
  double lead = hp_of(h.attacker) - hp_of(h.target);
  if (!(lead >= *ask)) return false;
  // A lead of 600 with hp_ask 200 and add_per 5 is 3 steps, 15; max_add_per 12 cuts it to 12.
  raise_by(h.d, std::min(*cap, host::rdown(lead / *ask) * *add));
  return true;
}

bool opp_debuff_add_damage(RuneHit& h, const Fields<Rune>& rec) {
  auto add = num(rec, Rune::add_per);
  if (!add || !h.s.status->is_status_effect_down(h.target.get())) return false;
  raise_by(h.d, *add);
  return true;
}

bool opp_upbuff_add_damage(RuneHit& h, const Fields<Rune>& rec) {
  double k = double(h.s.status->get_buff_num(h.target.get()));
  if (!(k > 0)) return false;
  // Without a limit the whole buff count is used; 7 buffs with limit 5 and add_per 4 give 20.
  if (auto limit = num(rec, Rune::limit); limit && k > *limit) k = *limit;
  raise_by(h.d, num(rec, Rune::add_per).value_or(0) * k);
  return true;  // flagged even when add_per is 0
}

bool critical_extra_del_damage(RuneHit& h, const Fields<Rune>& rec) {
  auto per = num(rec, Rune::del_per);
  if (!per || at(h.damage_info, "damage_type"_k) != Value(host::DAMAGE_TYPE_CRITICAL)) return false;
  // Goes to x, leaving d alone: target HP 8000 with del_per 5 gives 400, and a max of 300 makes it
  // 300.
  double e = hp_of(h.target) * *per / 100;
  if (auto cap = num(rec, Rune::max); cap && *cap < e) e = *cap;
  h.x += e;
  return true;
}

bool damage_del(RuneHit& h, const Fields<Rune>& rec) {
  auto per = num(rec, Rune::del_per);
  if (!per) return false;
  raise_by(h.d, -*per);
  return true;
}

const std::vector<RuneRule>& rune_rules() {
  // Run top to bottom, so the target's cuts see d after the attacker's rules have changed it.
  static const std::vector<RuneRule> rules = {
      {Temp::rune_attack_after_add_damage, false, attack_after_add_damage},
      {Temp::rune_loss_hp_add_damage, false, loss_hp_add_damage},
      {Temp::rune_wj_damage, false, wj_damage},
      {Temp::rune_opp_hp_add_damage, false, opp_hp_add_damage},
      {Temp::rune_suffer_debuff_add_damage, false, suffer_debuff_add_damage},
      {Temp::rune_hp_win_opp_add_damage, false, hp_win_opp_add_damage},
      {Temp::rune_opp_debuff_add_damage, false, opp_debuff_add_damage},
      {Temp::rune_opp_upbuff_add_damage, false, opp_upbuff_add_damage},
      {Temp::rune_critical_extra_del_damage, false, critical_extra_del_damage},
      {Temp::rune_damage_del, true, damage_del},
      {Temp::rune_probability_del_damage, true, nullptr, true},
  };
  return rules;
}

}  // namespace

void rune_damage_modify(const host::BattleServices& s, const MemberView& attacker, const MemberView& target,
                        const Value& skill_info, const Value& damage_info, double& d, double& x) {
  RuneHit h{s, attacker, target, skill_info, damage_info, d, x};
  // Borrowed: a rule only reads the member and changes the record's own fields; the flag is set
  // after the read has ended.
  for (const RuneRule& r : rune_rules()) {
    const MemberView& holder = r.on_target ? target : attacker;
    const Value& rec = holder.temp(r.key);
    if (!rec.truthy()) continue;
    if (r.whole_record ? chance_block(rec, h.d) : r.fire(h, fields<Rune>(rec))) flag_rune(holder.get());
  }
}

bool chance_block(const Value& rec, double& d) {
  auto chance = num_of(rec, "percent"_k), per = num_of(rec, "del_per"_k);
  if (!chance || !per) return false;
  // Drawn before the count is looked at, so a forced block uses up a random number too; percent 30
  // lands on draws up to 30.
  const bool draw_lands = double(host::random(1, 100)) <= *chance;
  auto pity = num_of(rec, "must_hit_count"_k);
  auto count = num_of(rec, "count"_k);
  // With must_hit_count 3, three misses leave count at 3 and the fourth call blocks whatever the
  // draw.
  const bool blocked = draw_lands || (pity && count && *count >= *pity);
  if (blocked) {
    raise_by(d, -*per);
    // A block by luck also clears the count, so the next run of misses starts from 0.
    if (pity) rec.table_ptr()->remove("count"_k);
  } else if (pity) {
    rec.table_ptr()->set("count"_k, host::number_value(count.value_or(0) + 1));
  }
  return blocked;
}

}  // namespace rules
