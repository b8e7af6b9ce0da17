// Skill-effect damage modifiers of one landed hit.
#include "common/skill_modify.h"
#include "formula/damage.h"

namespace formula {

// The ordinary pass has every form and no step of its own after the runes.
static const rules::SkillModifyTwin kOrdinaryPass{};

void CALC_DAMAGE_SKILL_MODIFY(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                              const Value& cnt, const Value& damage_info) {
  rules::skill_modify(ctx().ordinary(), kOrdinaryPass, combat_member, target_ob, skill_info, data, damage_info);
}

void skill_modify_pass(const BattleServices& s, const rules::MemberView& attacker, const rules::MemberView& target,
                       const Value& skill_info, const Value& data, const Value& damage_info) {
  rules::skill_modify(s, kOrdinaryPass, attacker, target, skill_info, data, damage_info);
}

static void register_skill_modify(Registrar& r) { REGISTER_RULE(r, CALC_DAMAGE_SKILL_MODIFY); }
static FORMULA_FAMILY(register_skill_modify);

}  // namespace formula
