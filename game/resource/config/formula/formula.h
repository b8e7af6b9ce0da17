// Combat and game-rule formulas of ordinary battles and of the rules outside battle.
#pragma once

#include "formula/module.h"
#include "host/constants.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"

namespace formula {
using namespace host;
}  // namespace formula
