// The counter-attack rule of soldier battles: rune and status counters, with no conditional counter.
#include "common/be_hit_hooks.h"
#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

Values SOLDIER_IS_CAN_COUNTER(Member* source_ob, Member* target_ob) {
  return rules::is_can_counter(ctx().soldier(), source_ob, target_ob, {.cond_counter_grants = false});
}

static void register_counter(Registrar& r) { REGISTER_RULE(r, SOLDIER_IS_CAN_COUNTER); }
static FORMULA_SOLDIER_FAMILY(register_counter);

}  // namespace formula_soldier
