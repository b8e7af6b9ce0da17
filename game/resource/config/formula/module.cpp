/*
 * Hands the registrar to the formula families at module entry.
 */
#include "formula/module.h"

RULES_MODULE_ENTRY { formula_module::Families::register_all(r); }
