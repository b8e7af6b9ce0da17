// The numbered scripts: SCRIPT::script_N is the script of number N.
#pragma once

#include <string>

#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"
#include "script/module.h"

namespace SCRIPT {

// A host service the script needs; one the host did not install is a ConfigError naming it and the script.
template <class S>
S& need(S* service, const char* name) {
  return host::service(service, name);
}

bool script_0();
bool script_1();

}  // namespace SCRIPT
