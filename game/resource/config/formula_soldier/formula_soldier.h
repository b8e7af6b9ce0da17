// Soldier-battle formulas: the SOLDIER_ twins, bound to the soldier battle service set.
#pragma once

#include "formula_soldier/module.h"
#include "host/constants.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"

namespace formula_soldier {
using namespace host;
}  // namespace formula_soldier
