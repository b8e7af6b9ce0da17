// Loads the installed modules and makes one call of each kind: a script by number and a rule by name.
#include <cstdio>

#include "host/reference/reference_host.h"
#include "host/registry.h"

int main() {
  host::reference::ReferenceHost host;  // installs its services as the host context
  try {
    host::Loader loader;
    std::size_t modules = loader.load_folder(RULES_MODULE_DIR).size();
    auto& rules = host::Registry::global();
    host::reference::RefMember& m = host.add_member("M");
    m.stored->set("hp"_k, 250);
    m.stored->set("max_hp"_k, 1000);
    std::printf("%zu modules, %zu rules; script 1 answers %s; CALC_HP_PER answers %s\n", modules,
                rules.rule_names().size(), host::print_value(rules.call_script(1).at(0)).c_str(),
                host::print_value(rules.call("CALC_HP_PER", {&m}).at(0)).c_str());
  } catch (const host::ConfigError& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
