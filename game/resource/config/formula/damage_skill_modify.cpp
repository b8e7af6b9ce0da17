// Skill-effect damage modifiers of one landed hit.
#include "common/skill_modify.h"
#include "formula/combat_values.h"
#include "formula/damage.h"

namespace formula {

namespace {

double number(const Value& v) { return v.num_or(0); }
[[maybe_unused]] double number(double v) { return v; }

const rules::SkillModifyTwin& ordinary_pass() {
  static const rules::SkillModifyTwin twin = [] {
    rules::SkillModifyTwin t;
    t.hp_per = [](Member* m) { return number(CALC_HP_PER(m)); };
    t.lost_hp_per = [](Member* m) { return number(CALC_LOST_HP_PER(m)); };
    t.member_effect = [](Member* m) { return number(CALC_COMBAT_MEMBER_EFFECT(m)); };
    t.member_resist = [](Member* m) { return number(CALC_COMBAT_MEMBER_RESIST(m)); };
    t.combat_speed = [](Member* m) { return number(CALC_COMBAT_SPEED(m)); };
    return t;
  }();
  return twin;
}

}  // namespace

void CALC_DAMAGE_SKILL_MODIFY(Member* combat_member, Member* target_ob, const Value& skill_info, const Value& data,
                              const Value& cnt, const Value& damage_info) {
  rules::skill_modify(ctx().ordinary(), ordinary_pass(), combat_member, target_ob, skill_info, data, damage_info);
}

static void register_skill_modify(Registrar& r) { REGISTER_RULE(r, CALC_DAMAGE_SKILL_MODIFY); }
static FORMULA_FAMILY(register_skill_modify);

}  // namespace formula
