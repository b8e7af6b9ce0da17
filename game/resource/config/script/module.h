// Registration of this module's families of rules.
#pragma once

#include "host/registry.h"

namespace script_module {
struct Tag {};
using Families = host::Families<Tag>;
}  // namespace script_module

// In a family file: static SCRIPT_FAMILY(register_xxx); where register_xxx(host::Registrar&) names each rule once.
#define SCRIPT_FAMILY(fn) const host::AddFamily<script_module::Tag> fn##_family(&fn)
