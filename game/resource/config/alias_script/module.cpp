/*
 * Module entry point that hands r to the rule families collected under this module's tag.
 */
#include "alias_script/module.h"

RULES_MODULE_ENTRY { alias_script_module::Families::register_all(r); }
