// Cost of log_printf: a message the level mask filters out, and an enabled line written to
// the log file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "wek/logging/logging.h"

namespace {

// A log file in a private folder for the time of one benchmark.
class BenchLog {
 public:
  BenchLog() {
    char tmpl[] = "/tmp/wek_logbench_XXXXXX";
    folder_ = mkdtemp(tmpl);
    setenv("PROGRAMDATA", folder_.c_str(), 1);
    module_ = "logbench_" + std::to_string(getpid());
    std::filesystem::create_directories(folder_ / "wek");
    std::ofstream(folder_ / "wek" / (module_ + ".log")).flush();
    log_filelen = 0xFFFFFFFF;
    log_flushlines = 0xFFFFFFFF;
    init_logging(module_.c_str());
  }
  ~BenchLog() {
    exit_logging();
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
  std::string module_;
};

void BM_FilteredOut(benchmark::State& state) {
  BenchLog log;
  set_log_bits(LOG_FLAG_ERROR);
  int i = 0;
  for (auto _ : state) log_printf(LOG_FLAG_INFO, 0x10, "filtered %d %s", ++i, "text");
}
BENCHMARK(BM_FilteredOut);

void BM_LineToFile(benchmark::State& state) {
  BenchLog log;
  set_log_bits(LOG_FLAG_INFO | static_cast<std::uint32_t>(state.range(0)));
  int i = 0;
  for (auto _ : state)
    log_printf(LOG_FLAG_INFO, 0x10, "camera %d frame %d written to slot %s", 1, ++i, "ring");
}
BENCHMARK(BM_LineToFile)->Arg(0)->Arg(LOG_PREFIX_TIME | LOG_PREFIX_INTERVAL | LOG_PREFIX_THREAD);

}  // namespace

BENCHMARK_MAIN();
