// The module files mapped into this process, as the kernel names them: one per loaded generation.
#pragma once

#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace test_support {

// Distinct mapped files whose line in /proc/self/maps names one of `modules`.
inline std::set<std::string> mapped_files(std::initializer_list<std::string_view> modules) {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    for (std::string_view m : modules)
      if (line.find(m) != std::string::npos) {
        files.insert(line.substr(slash));
        break;
      }
  }
  return files;
}

}  // namespace test_support
