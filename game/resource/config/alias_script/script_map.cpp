// The alias table: an alias names a script number. Empty as shipped, so no alias resolves.
#include "alias_script/module.h"

namespace alias_script {

struct Alias {
  const char* name;
  host::int64 number;
};
static constexpr Alias script_map[] = {{nullptr, 0}};

static void register_aliases(host::Registrar& r) {
  for (const auto& a : script_map)
    if (a.name) r.alias(a.name, a.number);
}
static ALIAS_SCRIPT_FAMILY(register_aliases);

}  // namespace alias_script
