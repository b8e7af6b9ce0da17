// Skill-effect damage modifiers of one landed hit.
#include "formula/damage.h"

namespace formula {

void CALC_DAMAGE_SKILL_MODIFY(Member*, Member*, const Value&, const Value&, const Value&, const Value&) {}

static void register_skill_modify(Registrar& r) { REGISTER_RULE(r, CALC_DAMAGE_SKILL_MODIFY); }
static FORMULA_FAMILY(register_skill_modify);

}  // namespace formula
