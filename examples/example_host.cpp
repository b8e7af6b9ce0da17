// A small host: loads the rule modules and lists what they registered.
#include <cstdio>

#include "host/registry.h"

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : RULES_MODULE_DIR;
  try {
    host::Loader loader;
    for (const auto& m : loader.load_folder(dir)) std::printf("module %s\n", m.c_str());
    auto& reg = host::Registry::global();
    for (const auto& n : reg.rule_names()) std::printf("rule %s\n", n.c_str());
    for (auto n : reg.script_numbers()) std::printf("script %lld\n", static_cast<long long>(n));
    auto r = reg.call_script(1);
    std::printf("script_1 answers %s\n", host::print_value(r.at(0)).c_str());
  } catch (const host::ConfigError& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
