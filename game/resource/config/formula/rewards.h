// Reward conversion: configured rewards whose random parts are drawn and made concrete, and the chips
// that replace a hero already owned.
#pragma once

#include "formula/formula.h"

namespace formula {

Value CALC_BONUS_ARG(const Value& bonus_arg);
Value CALC_BONUS_ARG_EX(const Value& bonus_arg);
Value CALC_BONUS_ARG_EX2(const Value& bonus_arg);
int64 GET_HERO_TO_CHIP_AMOUNT(const Value& star);

}  // namespace formula
