// The numbered scripts: SCRIPT::script_N is the script of number N.
#pragma once

#include <string>

#include "common/support.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"
#include "script/module.h"

namespace SCRIPT {

bool script_0();
bool script_1();

}  // namespace SCRIPT
