// A loaded module runs from a file that stays on disk while its code is mapped, so that a debugger
// finds it; the file goes once the code is unmapped, and a load that fails leaves none behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/registry.h"
#include "support/fixture.h"
#include "support/mapped_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kModule = std::string(RULES_MODULE_DIR) + "/alias_script.so";

// The files of the module mapped into the process, as the kernel names them.
std::set<std::string> mapped_files() { return test_support::mapped_files({"alias_script.so"}); }

// The loader's copies of this process in the temporary folder.
std::set<std::string> copies_on_disk() {
  std::set<std::string> out;
  std::string prefix = "rules-" + std::to_string(::getpid()) + "-";
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.insert(e.path().string());
  return out;
}

TEST(ModuleFiles, ALoadedModuleStaysOnDiskUntilItsCodeIsUnmapped) {
  test_support::install_modules();
  host::Registry::global().collect();
  std::set<std::string> before = copies_on_disk();

  ASSERT_EQ(host::Loader().load(kModule), "alias_script");
  std::set<std::string> first = mapped_files();
  ASSERT_EQ(first.size(), 1u);
  const std::string& file = *first.begin();
  EXPECT_EQ(file.find("(deleted)"), std::string::npos) << file;
  EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(host::Registry::global().resolve_alias("no_such_alias").is_nil());  // it runs

  // A reload: the new version runs from its own file; the old one's file goes with its code.
  ASSERT_EQ(host::Loader().load(kModule), "alias_script");
  host::Registry::global().collect();
  std::set<std::string> second = mapped_files();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(*second.begin(), file);
  EXPECT_TRUE(fs::exists(*second.begin()));
  EXPECT_FALSE(fs::exists(file));
  std::set<std::string> after = copies_on_disk();
  for (const auto& p : before) after.erase(p);
  EXPECT_EQ(after, second);
}

TEST(ModuleFiles, AFailedLoadLeavesNoFileBehind) {
  std::set<std::string> before = copies_on_disk();
  fs::path bad = fs::temp_directory_path() / ("not-a-module-" + std::to_string(::getpid()) + ".so");
  std::ofstream(bad) << "not a shared library";
  EXPECT_THROW(host::Loader().load(bad.string()), host::ConfigError);
  fs::remove(bad);
  EXPECT_EQ(copies_on_disk(), before);
}

}  // namespace
