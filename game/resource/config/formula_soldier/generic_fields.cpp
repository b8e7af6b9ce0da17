// Generic status options of soldier battles: two rows, registered by the apply and taken off by the cancel.
#include "common/generic_fields.h"

#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

using rules::OptionRow;
using rules::Shape;

// The damage rule keeps its pity count in the copy; the action-bar value is the host's and never changed.
static std::span<const OptionRow> generic_fields() {
  static const OptionRow rows[] = {
      {.option = "probability_del_damage"_k,
       .key = "buff_probability_del_damage"_k,
       .shape = Shape::map,
       .build = rules::copy_of},
      {.option = "cost_len_per"_k, .key = "buff_cost_len_per"_k, .shape = Shape::map, .build = rules::the_option},
  };
  return rows;
}

void SOLDIER_BUFF_PUBLIC_USE_EFFECT(Member* target_ob, int64 statu_id, const Value& script_arg, const Value&) {
  rules::apply_generic_fields(generic_fields(), "SOLDIER_BUFF_PUBLIC_USE_EFFECT", target_ob, statu_id, script_arg);
}

void SOLDIER_BUFF_PUBLIC_EFFECT_CANCEL(Member* target_ob, int64 statu_id, const Value& script_arg, const Value&) {
  rules::cancel_generic_fields(generic_fields(), "SOLDIER_BUFF_PUBLIC_EFFECT_CANCEL", target_ob, statu_id, script_arg);
}

static void register_generic_fields(Registrar& r) {
  REGISTER_RULE(r, SOLDIER_BUFF_PUBLIC_USE_EFFECT);
  REGISTER_RULE(r, SOLDIER_BUFF_PUBLIC_EFFECT_CANCEL);
}
static FORMULA_SOLDIER_FAMILY(register_generic_fields);

}  // namespace formula_soldier
