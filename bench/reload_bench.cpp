// Reload under constant load: worker threads call rules by name and through handles without pause
// while the main thread reloads formula.so and a small test module again and again. Beside each
// reload run, a run of the same length without reloads gives the throughput to compare with.
//
//   taskset -c 0-8 reload_bench [--threads=8] [--reloads=1000] [--repetitions=3]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/registry.h"
#include "tests/support/mapped_files.h"

namespace fs = std::filesystem;
using host::int64;
using host::Registry;
using host::Value;
using clock_type = std::chrono::steady_clock;

namespace {

// The first match wins and a missing option gives the fallback. The "=" is part of the prefix, so
// a longer option name that starts the same way does not match.
int option(int argc, char** argv, const char* name, int fallback) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::atoi(argv[i] + prefix.size());
  return fallback;
}

// Copies of the two reloaded modules mapped into the process, live ones included.
int mapped_copies() { return int(test_support::mapped_files({"formula.so", "reload_module.so"}).size()); }

double resident_mb() {
  // The first two numbers are the total and resident sizes in pages, hence the page size below:
  // 25600 pages of 4096 bytes are 100 MB. If the file cannot be read the result is 0.
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Processor time of the calling thread: what a reload costs, apart from waiting for a processor.
double thread_cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The alignment gives each worker's counter a cache line of its own. Without it, workers would
// slow each other down just by counting, and the throughput would suffer.
struct alignas(64) Count {
  std::atomic<long> n{0};
};

struct Workers {
  std::atomic<bool> stop{false};
  std::atomic<long> wrong{0}, failed{0};
  // Sized once in the constructor and never grown, so the reference each worker keeps to its own
  // counter stays valid.
  std::vector<Count> calls;
  std::vector<std::thread> threads;

  // The threads start calling at once, so both modules must be loaded before this runs. Each
  // thread holds its own copies of the two handles and keeps using them across all reloads.
  explicit Workers(int n) : calls(std::size_t(n)) {
    host::RuleHandle answer = Registry::global().handle("RELOAD_ANSWER");
    host::RuleHandle ones = Registry::global().handle("GET_NUM_1_CNT");
    for (int t = 0; t < n; ++t)
      threads.emplace_back([this, t, answer, ones] {
        auto& reg = Registry::global();
        std::atomic<long>& mine = calls[std::size_t(t)].n;
        for (int64 i = 0; !stop.load(std::memory_order_relaxed); ++i) {
          try {
            // Keeps the argument between 0 and 1023, so the expected results are easy to work out
            // on the spot: for x = 5 the count of ones is 2.
            int64 x = i & 1023;
            bool ok = reg.call("BIT_SET", {x, 3}).at(0) == Value(x | 4);  // positions count from 1
            ok &= ones({x}).at(0) == Value(int64(__builtin_popcountll(std::uint64_t(x))));
            // The test module answers x plus 1000 or 2000, depending on the version loaded. A
            // reload may fall between the two calls, so a and b are checked separately and need
            // not agree.
            int64 a = reg.call("RELOAD_ANSWER", {x}).at(0).int_or(0) - x;
            int64 b = answer({x}).at(0).int_or(0) - x;
            ok &= (a == 1000 || a == 2000) && (b == 1000 || b == 2000);
            if (!ok) wrong.fetch_add(1, std::memory_order_relaxed);
          } catch (...) {
            failed.fetch_add(1, std::memory_order_relaxed);
          }
          // Only this thread writes the counter, so a plain load and store will do in place of an
          // atomic addition. Each pass counts as 4 calls, even one cut short by an exception.
          mine.store(mine.load(std::memory_order_relaxed) + 4, std::memory_order_relaxed);
        }
      });
  }
  // The workers keep running while this adds up, so the sum is close to, but not exactly, the
  // count at one instant.
  long total() const {
    long s = 0;
    for (const auto& c : calls) s += c.n.load(std::memory_order_relaxed);
    return s;
  }
  // The threads use members of this object and have to be joined before those are destroyed;
  // destroying a running std::thread would also terminate the process.
  ~Workers() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

struct Sample {
  double min = 0, median = 0, max = 0;
};
// Takes a copy because it sorts. With an even number of values the median is the upper of the
// middle two, index 2 of 4; no values give zeros.
Sample summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? Sample{} : Sample{v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = option(argc, argv, "threads", 8);
  const int reloads = option(argc, argv, "reloads", 1000);
  const int repetitions = option(argc, argv, "repetitions", 3);
  const fs::path formula = fs::path(RULES_MODULE_DIR) / "formula.so";
  // The process id keeps two runs at the same time from overwriting each other's module.
  const fs::path dir = fs::temp_directory_path() / ("rules-reload-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path live = dir / "reload_module.so";
  const fs::path version[2] = {fs::path(RULES_BENCH_MODULE_DIR) / "reload_module_v1.so",
                               fs::path(RULES_BENCH_MODULE_DIR) / "reload_module_v2.so"};
  host::Loader loader;
  // Both versions are copied to the one live path, so the loader is given the same file name each
  // time with new contents.
  auto install = [&](int v) {
    fs::copy_file(version[v], live, fs::copy_options::overwrite_existing);
    loader.load(live.string());
  };
  loader.load(formula.string());
  install(0);

  // Declared after the loader and therefore destroyed before it, so the workers have stopped
  // calling by the time the loader goes away.
  Workers w(threads);
  // Gives the workers time to get going before the first memory reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double rss_start = resident_mb();
  std::printf("%d threads calling without pause; %d reloads of formula.so and of the test module per run\n", threads,
              reloads);
  std::printf("resident at start: %.1f MB, module copies mapped: %d\n", rss_start, mapped_copies());

  std::vector<double> formula_ms, module_ms, formula_cpu, module_cpu, ratios;
  std::vector<int> mapped;  // module copies mapped right after each reload
  int most_mapped = 0, stale = 0;
  double rss_most = rss_start;
  // Divides by the time that really passed, since a sleep can last longer than asked.
  auto quiet = [&](double ms) {
    long c0 = w.total();
    auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    return double(w.total() - c0) / ms_since(t0);
  };
  for (int rep = 0; rep < repetitions; ++rep) {
    long c0 = w.total();
    auto t0 = clock_type::now();
    for (int i = 0; i < reloads; ++i) {
      auto f = clock_type::now();
      // Wall time and processor time are taken side by side: a large gap between them means the
      // reload was mostly waiting.
      double fc = thread_cpu_ms();
      loader.load(formula.string());
      formula_cpu.push_back(thread_cpu_ms() - fc);
      formula_ms.push_back(ms_since(f));
      // Starts at 1 because version 0 is already installed, then alternates, so successive reloads
      // in a run bring a different answer.
      int v = (i + 1) % 2;
      auto m = clock_type::now();
      double mc = thread_cpu_ms();
      install(v);
      module_cpu.push_back(thread_cpu_ms() - mc);
      module_ms.push_back(ms_since(m));
      // Once install has returned, this thread must get the new version's answer: 2000 for v = 1,
      // 1000 for v = 0. Anything else counts as stale.
      if (Registry::global().call("RELOAD_ANSWER", {0}).at(0) != Value(int64(1000 * (v + 1)))) ++stale;
      // Counted straight after the reload, when an old copy still in use by a worker would show
      // up.
      mapped.push_back(mapped_copies());
      most_mapped = std::max(most_mapped, mapped.back());
      // Only every 50th reload is sampled, so the reported peak is the highest sample and a short
      // spike can be missed.
      if (i % 50 == 0) rss_most = std::max(rss_most, resident_mb());
    }
    double run_ms = ms_since(t0);
    double with_reloads = double(w.total() - c0) / run_ms;
    // Runs for as long as the reloads took and right after them, so both rates come from similar
    // conditions.
    double without = quiet(run_ms);
    ratios.push_back(with_reloads / without);
    std::printf("run %d: %.0f ms; calls/ms with reloads %.0f, without %.0f (%.1f%%); resident %.1f MB; mapped %d\n",
                rep + 1, run_ms, with_reloads, without, 100.0 * with_reloads / without, resident_mb(), mapped_copies());
  }
  const double rss_end = resident_mb();
  Sample f = summary(formula_ms), m = summary(module_ms), r = summary(ratios);
  Sample fc = summary(formula_cpu), mc = summary(module_cpu);
  std::printf(
      "reload formula.so: min %.2f ms, median %.2f ms, max %.2f ms; its thread's processor time: "
      "min %.2f ms, median %.2f ms\n",
      f.min, f.median, f.max, fc.min, fc.median);
  std::printf(
      "reload test module: min %.2f ms, median %.2f ms, max %.2f ms; its thread's processor time: "
      "min %.2f ms, median %.2f ms\n",
      m.min, m.median, m.max, mc.min, mc.median);
  // The percentiles are read by position, so the list must be in order. With 3000 reloads the
  // median is entry 1500 and the 99th percentile entry 2970.
  std::sort(mapped.begin(), mapped.end());
  std::printf("module copies mapped after a reload (2 live): median %d, 99th percentile %d, most %d\n",
              mapped[mapped.size() / 2], mapped[mapped.size() * 99 / 100], most_mapped);
  std::printf("resident: start %.1f MB, most %.1f MB, end %.1f MB (%.2fx)\n", rss_start, rss_most, rss_end,
              rss_end / rss_start);
  std::printf("throughput with reloads / without: min %.1f%%, median %.1f%%\n", 100 * r.min, 100 * r.median);
  std::printf("calls %ld, wrong answers %ld, failed calls %ld, old answer after a reload %d\n", w.total(),
              w.wrong.load(), w.failed.load(), stale);
  std::error_code ec;
  // The error code form does not throw, so a failed cleanup leaves the result alone. The live
  // module may still be mapped; on Linux a mapping outlives the removal of its file.
  fs::remove_all(dir, ec);
  // Only correctness decides the exit status. Slow reloads or a growing resident size are printed
  // but do not fail the run.
  return w.wrong.load() || w.failed.load() || stale ? 1 : 0;
}
