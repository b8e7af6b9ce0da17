// Generic status options of soldier battles: two rows, registered by the apply and taken off by the cancel.
#include "common/generic_fields.h"
#include "formula_soldier/formula_soldier.h"

namespace formula_soldier {

using rules::FieldShape;
using rules::FieldStore;
using rules::GenericField;

// The damage rule keeps its pity count in the copy; the action-bar value is the host's and never changed.
static std::span<const GenericField> generic_fields() {
  static const GenericField rows[] = {
      {Key("probability_del_damage"), Key("buff_probability_del_damage"), FieldShape::map, FieldStore::copy},
      {Key("cost_len_per"), Key("buff_cost_len_per"), FieldShape::map, FieldStore::option},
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
