// Server housekeeping, account and platform rules, and the deployment settings they read.
#pragma once

#include "formula/formula.h"
#include "host/server_services.h"

namespace formula {

// Deployment settings (host::ctx().settings), each a text: the mailbox ids sys_email, sys_report,
// opinion_email, bug_email, game_email, other_email; the client apps' game ids runo_game_id and
// mavi_game_id (16 digits); the editions' platform_key; the channels' pelo_auth_key, dask_auth_key,
// dask_pay_key, quil_auth_key, omber_auth_key, fenwa_auth_key, fenwa_pay_key, tirro_auth_key.
// The keys are secrets: a key of the wrong form is refused by its name, never shown.

// A deployment setting by name; nil when the deployment leaves it unset (there is no built-in value).
Value deployment_setting(Key name);

// The host's server services; a ConfigError naming the one that is missing.
ServerServices& server_services();

}  // namespace formula
