// Builds one small module twice with different behaviour and reloads it under a running host loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/registry.h"
#include "support/mapped_files.h"

namespace fs = std::filesystem;
using host::int64;
using host::Registry;
using host::Value;

namespace {

struct Builds {
  fs::path dir, v1, v2, live;
  std::string error;
};

// Both versions are compiled once per test run, side by side.
const Builds& builds() {
  static Builds b = [] {
    Builds out;
    out.dir = fs::temp_directory_path() / ("rules-reload-test-" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    out.v1 = out.dir / "v1.so";
    out.v2 = out.dir / "v2.so";
    out.live = out.dir / "reload_module.so";
    auto command = [](int answer, const fs::path& target) {
      return std::string(RULES_CXX) +
             " -std=c++20 -O1 -Wall -Wextra -Werror -fPIC -shared -fno-gnu-unique -fvisibility=hidden "
             "-fvisibility-inlines-hidden " +
             RULES_SANITIZE_FLAGS + " -I" + RULES_SOURCE_DIR + " -I" + RULES_SOURCE_DIR +
             "/game/resource/config -DANSWER=" + std::to_string(answer) + " " + RULES_TEST_MODULE_SRC + " -o " +
             target.string() + " " + RULES_CORE_LIB + " 2>&1";
    };
    int rc1 = 0, rc2 = 0;
    std::thread t([&] { rc1 = std::system(command(1, out.v1).c_str()); });
    rc2 = std::system(command(2, out.v2).c_str());
    t.join();
    static fs::path to_remove = out.dir;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(to_remove, ec);
    });
    if (rc1 != 0 || rc2 != 0) out.error = "building the test module failed: " + command(1, out.v1);
    return out;
  }();
  return b;
}

// Distinct files of this module mapped into the process: one per generation still loaded.
int mapped_generations() { return int(test_support::mapped_files({"reload_module.so"}).size()); }

void install_version(const fs::path& build) {
  fs::copy_file(build, builds().live, fs::copy_options::overwrite_existing);
  EXPECT_EQ(host::Loader().load(builds().live.string()), "reload_module");
}

int64 answer(int64 x) { return Registry::global().call("RELOAD_ANSWER", {x}).at(0).raw_int(); }

class Reload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!builds().error.empty()) FAIL() << builds().error;
  }
};

TEST_F(Reload, HostLoopSeesTheNewVersionAtItsNextCallAndNoCallFails) {
  install_version(builds().v1);
  EXPECT_EQ(answer(7), 1007);
  Value record = Registry::global().call("RELOAD_RECORD").at(0);

  std::atomic<bool> stop{false};
  std::atomic<long> old_calls{0}, new_calls{0}, failed{0}, wrong{0}, back_to_old{0};
  std::thread loop([&] {
    bool seen_new = false;
    while (!stop.load()) {
      try {
        int64 r = answer(7);
        if (r == 1007) {
          ++old_calls;
          if (seen_new) ++back_to_old;
        } else if (r == 2007) {
          ++new_calls;
          seen_new = true;
        } else {
          ++wrong;
        }
      } catch (...) {
        ++failed;
      }
    }
  });
  while (old_calls.load() < 2000) std::this_thread::yield();

  install_version(builds().v2);
  EXPECT_EQ(answer(7), 2007);  // the next call after the reload
  while (new_calls.load() < 2000) std::this_thread::yield();
  stop = true;
  loop.join();

  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(back_to_old.load(), 0);
  EXPECT_GT(old_calls.load(), 0);
  EXPECT_GT(new_calls.load(), 0);

  // With no call in flight the old generation is unmapped; what it built stays readable.
  Registry::global().collect();
  EXPECT_EQ(mapped_generations(), 1);
  EXPECT_EQ(record.get("answer"_k), Value(1));
  EXPECT_EQ(record.get("label"_k), Value("version 1"));
  EXPECT_EQ(host::to_json(record), R"({"1":"element","answer":1,"label":"version 1"})");
  EXPECT_EQ(Registry::global().call("RELOAD_RECORD").at(0).get("answer"_k), Value(2));
}

std::atomic<bool> g_entered{false}, g_release{false};
void RELOAD_TEST_GATE() {
  g_entered = true;
  while (!g_release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Installs version 1 alone and starts a call of it that waits at the gate until g_release is set.
std::thread hold_a_call_in_version_1(Value& held) {
  host::Registrar gate;
  REGISTER_RULE(gate, RELOAD_TEST_GATE);
  Registry::global().publish("reload_test_gate", gate);
  install_version(builds().v1);
  Registry::global().collect();
  EXPECT_EQ(mapped_generations(), 1);
  g_entered = false;
  g_release = false;
  std::thread caller([&held] { held = Registry::global().call("RELOAD_HOLD").at(0); });
  while (!g_entered.load()) std::this_thread::yield();
  return caller;
}

TEST_F(Reload, ACallInProgressKeepsTheGenerationItStartedIn) {
  Value held;
  std::thread caller = hold_a_call_in_version_1(held);

  // Reload while version 1 is still running: new calls see version 2, version 1 stays mapped.
  install_version(builds().v2);
  EXPECT_EQ(answer(0), 2000);
  Registry::global().collect();
  EXPECT_EQ(mapped_generations(), 2);

  g_release = true;
  caller.join();
  EXPECT_EQ(held, Value(1));  // finished in the code it started in
  Registry::global().collect();
  EXPECT_EQ(mapped_generations(), 1);
  EXPECT_EQ(Registry::global().call("RELOAD_HOLD").at(0), Value(2));
}

TEST_F(Reload, ACallThatOutlastsTheReloadFreesTheOldCodeAsItReturns) {
  Value held;
  std::thread caller = hold_a_call_in_version_1(held);
  install_version(builds().v2);  // waits briefly for the held call, then leaves version 1 to it
  EXPECT_EQ(mapped_generations(), 2);
  g_release = true;
  caller.join();
  EXPECT_EQ(held, Value(1));
  EXPECT_EQ(mapped_generations(), 1);  // no collect: the held call's thread freed it on its way out
}

TEST_F(Reload, AHandleResolvedBeforeAReloadRunsTheNewCode) {
  install_version(builds().v1);
  host::RuleHandle h = Registry::global().handle("RELOAD_ANSWER");
  EXPECT_EQ(h({5}).at(0), Value(1005));
  install_version(builds().v2);
  EXPECT_EQ(h({5}).at(0), Value(2005));
  Registry::global().collect();
  EXPECT_EQ(mapped_generations(), 1);
  EXPECT_EQ(h({6}).at(0), Value(2006));
}

// Threads that call without pause, by name and through a handle, while the module is reloaded over
// and over: each reload's next call runs the new code, no call fails, and the old code is freed while
// the threads keep calling. RULES_RELOAD_STRESS sets the number of reloads.
TEST_F(Reload, ConstantCallsDoNotKeepOldCodeMapped) {
  const char* knob = std::getenv("RULES_RELOAD_STRESS");
  const int reloads = knob ? std::atoi(knob) : 40;
  constexpr int kThreads = 4;
  install_version(builds().v1);
  host::RuleHandle h = Registry::global().handle("RELOAD_ANSWER");
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0}, wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!stop.load(std::memory_order_relaxed)) {
        try {
          int64 r = (t % 2 ? h({t}) : Registry::global().call("RELOAD_ANSWER", {t})).at(0).raw_int();
          if (r != 1000 + t && r != 2000 + t) ++wrong;
        } catch (...) {
          ++failed;
        }
        calls.fetch_add(1, std::memory_order_relaxed);
      }
    });
  int most_mapped = 0, stale = 0;
  for (int i = 0; i < reloads; ++i) {
    bool two = i % 2 == 0;
    install_version(two ? builds().v2 : builds().v1);
    if (answer(0) != (two ? 2000 : 1000)) ++stale;
    most_mapped = std::max(most_mapped, mapped_generations());
  }
  // Old code goes while the threads still call: nobody needs to stop for it.
  int mapped = mapped_generations();
  for (int i = 0; i < 200 && mapped > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mapped = mapped_generations();
  }
  long before = calls.load();
  while (calls.load() < before + 1000) std::this_thread::yield();  // still calling
  stop = true;
  for (auto& th : threads) th.join();

  EXPECT_EQ(stale, 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(mapped, 1);
  // A handful at most, even when a thread is preempted in a call and holds its generation a while.
  EXPECT_LE(most_mapped, 8) << "old copies piled up while the threads called";
}

TEST_F(Reload, AMissingModuleFileIsAConfigError) {
  EXPECT_THROW(host::Loader().load((builds().dir / "absent.so").string()), host::ConfigError);
  fs::path bad = builds().dir / "not_a_module.so";
  std::ofstream(bad) << "not a shared library";
  EXPECT_THROW(host::Loader().load(bad.string()), host::ConfigError);
}

}  // namespace
