// Registration of this module's families of rules.
#pragma once

#include "host/registry.h"

namespace formula_soldier_module {
struct Tag {};
using Families = host::Families<Tag>;
}  // namespace formula_soldier_module

// In a family file: static FORMULA_SOLDIER_FAMILY(register_xxx); where register_xxx(host::Registrar&) names each rule
// once.
#define FORMULA_SOLDIER_FAMILY(fn) const host::AddFamily<formula_soldier_module::Tag> fn##_family(&fn)
