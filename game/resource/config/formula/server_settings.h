// Server housekeeping, account and platform rules, and the deployment settings they read.
#pragma once

#include "formula/formula.h"
#include "host/server_services.h"

namespace formula {

// A deployment setting by name; nil when the deployment leaves it unset (there is no built-in value).
Value deployment_setting(Key name);

// The host's server services; a ConfigError naming the one that is missing.
ServerServices& server_services();

}  // namespace formula
