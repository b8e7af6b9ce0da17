// The generic options of a status, registered on its holder while the status holds.
#pragma once

#include "formula/formula.h"

namespace formula {

// Registers the options present in script_arg on target_ob for the status statu_id.
void BUFF_PUBLIC_USE_EFFECT(Member* target_ob, int64 statu_id, const Value& script_arg, const Value& buff_script_arg);
// Removes what the apply registered; runs the status's on-clear action first.
void BUFF_PUBLIC_EFFECT_CANCEL(Member* target_ob, int64 statu_id, const Value& script_arg,
                               const Value& buff_script_arg);
// Runs the on-clear action of the status statu_id that ends on combat_member.
void WHEN_BUFF_SELF_CLEAR_ACTION(Member* combat_member, const Value& when_self_clear_action, int64 statu_id,
                                 const Value& script_arg);

}  // namespace formula
