#include "common/rune_modify.h"

#include <algorithm>

#include "common/hit_plans.h"
#include "common/modify_support.h"
#include "host/constants.h"

namespace rules {

namespace {

using namespace modify;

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
  bool on_target;
  bool (*fire)(RuneHit&, const Value& rec);
};

bool attack_after_add_damage(RuneHit& h, const Value& rec) {
  double up = num_of(rec, "up_per"_k).value_or(0);
  if (!(up > 0)) return false;
  raise_by(h.d, up);
  return true;
}

bool loss_hp_add_damage(RuneHit& h, const Value& rec) {
  auto step = num_of(rec, "loss_hp_per"_k), add = num_of(rec, "add_per"_k);
  if (!step || !add || *step <= 0) return false;
  double max_hp = h.attacker.max_hp();
  double p = *add * host::rdown((max_hp - hp_of(h.attacker)) * 100 / (max_hp * *step));
  if (!(p > 0)) return false;
  raise_by(h.d, p);
  return true;
}

bool wj_damage(RuneHit& h, const Value& rec) {
  auto add = num_of(rec, "add_per"_k);
  if (!add || at(h.skill_info, "skill_type"_k) != Value(host::SKILL_TYPE_NORMAL)) return false;
  raise_by(h.d, *add);
  return true;
}

bool opp_hp_add_damage(RuneHit& h, const Value& rec) {
  auto limit = num_of(rec, "opp_hp_per"_k), add = num_of(rec, "add_per"_k);
  if (!limit || !add || !(hp_of(h.target) * 100 / h.target.max_hp() > *limit)) return false;
  raise_by(h.d, *add);
  return true;
}

bool suffer_debuff_add_damage(RuneHit& h, const Value& rec) {
  auto add = num_of(rec, "add_per"_k);
  if (!add || !h.s.status->is_status_effect_down(h.attacker.get())) return false;
  raise_by(h.d, *add);
  return true;
}

bool hp_win_opp_add_damage(RuneHit& h, const Value& rec) {
  auto ask = num_of(rec, "hp_ask"_k), add = num_of(rec, "add_per"_k), cap = num_of(rec, "max_add_per"_k);
  if (!ask || !add || !cap || *ask <= 0) return false;
  double lead = hp_of(h.attacker) - hp_of(h.target);
  if (!(lead >= *ask)) return false;
  raise_by(h.d, std::min(*cap, host::rdown(lead / *ask) * *add));
  return true;
}

bool opp_debuff_add_damage(RuneHit& h, const Value& rec) {
  auto add = num_of(rec, "add_per"_k);
  if (!add || !h.s.status->is_status_effect_down(h.target.get())) return false;
  raise_by(h.d, *add);
  return true;
}

bool opp_upbuff_add_damage(RuneHit& h, const Value& rec) {
  double k = double(h.s.status->get_buff_num(h.target.get()));
  if (!(k > 0)) return false;
  if (auto limit = num_of(rec, "limit"_k); limit && k > *limit) k = *limit;
  raise_by(h.d, num_of(rec, "add_per"_k).value_or(0) * k);
  return true;  // flagged even when add_per is 0
}

bool critical_extra_del_damage(RuneHit& h, const Value& rec) {
  auto per = num_of(rec, "del_per"_k);
  if (!per || at(h.damage_info, "damage_type"_k) != Value(host::DAMAGE_TYPE_CRITICAL)) return false;
  double e = hp_of(h.target) * *per / 100;
  if (auto cap = num_of(rec, "max"_k); cap && *cap < e) e = *cap;
  h.x += e;
  return true;
}

bool damage_del(RuneHit& h, const Value& rec) {
  auto per = num_of(rec, "del_per"_k);
  if (!per) return false;
  raise_by(h.d, -*per);
  return true;
}

bool probability_del_damage(RuneHit& h, const Value& rec) { return chance_block(rec, h.d); }

const std::vector<RuneRule>& rune_rules() {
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
      {Temp::rune_probability_del_damage, true, probability_del_damage},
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
    if (rec.truthy() && r.fire(h, rec)) flag_rune(holder.get());
  }
}

bool chance_block(const Value& rec, double& d) {
  auto chance = num_of(rec, "percent"_k), per = num_of(rec, "del_per"_k);
  if (!chance || !per) return false;
  const bool draw_lands = double(host::random(1, 100)) <= *chance;
  auto pity = num_of(rec, "must_hit_count"_k);
  auto count = num_of(rec, "count"_k);
  const bool blocked = draw_lands || (pity && count && *count >= *pity);
  if (blocked) {
    raise_by(d, -*per);
    if (pity) rec.table_ptr()->remove("count"_k);
  } else if (pity) {
    rec.table_ptr()->set("count"_k, host::number_value(count.value_or(0) + 1));
  }
  return blocked;
}

}  // namespace rules
