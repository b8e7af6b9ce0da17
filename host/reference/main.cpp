// The scenario command: scenario [--quiet] [--modules DIR] FILE...
// Loads the rule modules, runs every case of every file on the reference host, prints what came
// out, and exits non-zero naming the case and the first difference when an expectation fails.
// The file format: docs/scenarios.md.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/reference/scenario.h"
#include "host/registry.h"

int main(int argc, char** argv) {
  bool quiet = false;
  std::string modules = RULES_MODULE_DIR;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "--modules") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "scenario: --modules needs the folder of the rule modules\n");
        return 2;
      }
      modules = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "scenario: unknown option %s\n", argv[i]);
      return 2;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: scenario [--quiet] [--modules DIR] FILE...\n");
    return 2;
  }
  try {
    host::Loader loader;
    if (loader.load_folder(modules).empty()) {
      std::fprintf(stderr, "scenario: no rule modules (*.so) in %s\n", modules.c_str());
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scenario: cannot load the rule modules from %s: %s\n", modules.c_str(), e.what());
    return 2;
  }
  std::ios::sync_with_stdio(false);
  host::reference::ScenarioRunner runner(quiet ? nullptr : &std::cout);
  for (const auto& f : files) runner.run_file(f);
  std::cout.flush();
  const auto& r = runner.report();
  for (const auto& f : r.failures) std::fprintf(stderr, "FAILED %s\n", f.c_str());
  std::fprintf(stderr, "scenario: %d cases, %d passed, %d failed\n", r.cases, r.cases - r.failed, r.failed);
  return r.failed ? 1 : 0;
}
