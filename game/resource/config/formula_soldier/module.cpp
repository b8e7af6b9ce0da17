/*
 * Hands the host's registrar to every rule family of this module.
 */
#include "formula_soldier/module.h"

RULES_MODULE_ENTRY { formula_soldier_module::Families::register_all(r); }
