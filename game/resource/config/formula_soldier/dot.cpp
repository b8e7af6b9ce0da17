// Damage over time of soldier battles, settled all at once.
#include "common/combat_values.h"
#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

int64 SOLDIER_ACCOUNTS_DOT_BUFF(Member* target_ob, int64 id, bool keep_dot, bool need_modify) {
  return rules::accounts_dot_buff(ctx().soldier(), target_ob, id, keep_dot, need_modify);
}

static void register_dot(Registrar& r) { REGISTER_RULE(r, SOLDIER_ACCOUNTS_DOT_BUFF); }
static FORMULA_SOLDIER_FAMILY(register_dot);

}  // namespace formula_soldier
