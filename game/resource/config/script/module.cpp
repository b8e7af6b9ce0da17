/*
 * Registers the module's collected families of rules with the host's registrar.
 */
#include "script/module.h"

RULES_MODULE_ENTRY { script_module::Families::register_all(r); }
