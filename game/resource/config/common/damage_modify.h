// The special-effect pass over one landed hit, as the ordinary and the soldier battles share it.
// Each battle runs its own list of these steps, in its own order.
#pragma once

#include "common/combat_values.h"
#include "common/plans.h"

namespace rules {

// One landed hit while the pass works on it. d is the running damage; it goes back into
// damage_info only when the last step has run. The attacker's two when_attack records are the
// host's own, which no status changes, so they are read once.
// The forms of the attacker's when_attack, first complete form wins.
enum class AttackForm : std::int8_t { none = -1, target_status, target_label, lost_hp, chance_extra, calc_extra };

struct ModifyHit {
  const BattleServices& s;
  const MemberView& atk;
  const MemberView& tar;
  Table& info;
  Value attack_type;
  Value skill_type;
  double d;
  Value when_attack;                          // of skill_passive_info
  Value pet_when_attack;                      // of pokemon_passive_effect
  AttackForm attack_form = AttackForm::none;  // the form of when_attack that applies; found once
  const void* attack_plan = nullptr;          // when_attack's plan (damage_modify.cpp)
};

ModifyHit begin_modify(const BattleServices& s, const MemberView& atk, const MemberView& tar, const Value& damage_info,
                       const Value& attack_type, const Value& skill_info);
// The configuration limits the steps rely on, checked before any step spends or stores anything.
void check_modify_limits(const ModifyHit& h);
void end_modify(ModifyHit& h);

using ModifyStep = void (*)(ModifyHit&);

void critical_cost(ModifyHit& h);       // stacks the attacker spends on a critical hit
void attacker_passive(ModifyHit& h);    // the passive's when_attack, first form only
void super_extra_damage(ModifyHit& h);  // extra damage by resist, counted per target
void pet_passive(ModifyHit& h);         // the companion pet's when_attack
void damage_up_by_cond(ModifyHit& h);   // the attacker's damage-ups by the target's labels
void damage_up_by_field(ModifyHit& h);  // the attacker's damage-ups by one of its attributes
void attack_gap(ModifyHit& h);          // the target's attack / magic attack gap
void recv_damage_up(ModifyHit& h);      // the target's received damage by its lost HP
void reduce_damage_add_debuff(ModifyHit& h);
void reduce_damage_armour(ModifyHit& h);  // buff_reduce_damage_ex, else buff_reduce_damage
void reduce_damage_by_aggro(ModifyHit& h);
void recv_damage_shield(ModifyHit& h);
void target_passive(ModifyHit& h);  // the passive's when_recv_damage, first form only

// Shared by the reduce-and-give-a-status records: d lowered by reduce_value (at least 1) and one
// stack of cost_statu_id spent. Answers the record, which serves the rest of its step.
Value reduce_and_cost(ModifyHit& h, Temp key);

// A uniform 1..100 draw against a chance in percent.
bool roll_against(double chance);

}  // namespace rules
