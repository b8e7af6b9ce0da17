// Registration of this module's families of rules.
#pragma once

#include "host/registry.h"

namespace alias_script_module {
struct Tag {};
using Families = host::Families<Tag>;
}  // namespace alias_script_module

// In a family file: static ALIAS_SCRIPT_FAMILY(register_xxx); where register_xxx(host::Registrar&) names each rule
// once.
#define ALIAS_SCRIPT_FAMILY(fn) const host::AddFamily<alias_script_module::Tag> fn##_family(&fn)
