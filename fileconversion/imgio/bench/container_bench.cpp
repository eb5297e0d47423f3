// Sustained write and read rates of the multi-image container next to plain write() and
// read() of the same bytes in the same folder: 16-bit 2048 x 2048 images with their records.
//
// How the comparison is kept fair:
// - Both sides take each image from a pool of source buffers used in turn, as a camera hands
//   over each image in the next of its announced buffers. The pool is larger than the
//   last-level cache, so neither side finds its source in the cache; a single cache-hot
//   source would favour the plain side, which copies each image once where the ring copies
//   it twice. The pool is touched before any timing.
// - Both sides write the same images (the container adds its records and directories) to a
//   new file in the same folder; each timed part starts after the file was created and ends
//   when the data is on the disk (fdatasync), so a rate is not that of the page cache.
// - Before each timed part the file of the previous turn is removed and the file system is
//   synced, so that no writeback or block release of an earlier turn falls into it.
// - The sides run in rounds and take turns at going first; every round gives one ratio per
//   baseline (baseline time / container time: 1 means as fast as the baseline). The machine
//   the figures come from may be shared, so single runs vary widely; the benchmark reports
//   the median ratio with its quartiles (and for the main baseline its extremes and the ratio
//   of each side's best time, the least disturbed run of each), and each side's median rate.
// - Writing has two baselines: "plain", write() of each image and fdatasync at the end (the
//   goal is at least 90 % of its rate), and "paced", which also starts the disk write of
//   each image as soon as it is written, as the container's writer does, so that the gain
//   of that pacing alone can be told apart from the cost of the ring.
//
// The folder is $WEK_BENCH_DIR, else the benchmark program's own folder; $WEK_BENCH_ROUNDS
// sets the number of rounds (default 15); with $WEK_BENCH_VERBOSE set, every round's times
// are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "wek/imgio/bild.h"
#include "wek/imgio/mm_reader.h"
#include "wek/imgio/mm_writer.h"

namespace {

using namespace wek::imgio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 2048, kHeight = 2048, kImages = 48;
constexpr std::size_t kImageBytes = std::size_t{2} * kWidth * kHeight;
constexpr int kPoolBuffers = 12;  // 96 MB: well above any last-level cache of the machines we use

fs::path folder() {
  static const fs::path p = [] {
    const char* env = std::getenv("WEK_BENCH_DIR");
    std::error_code ec;
    const fs::path here = fs::read_symlink("/proc/self/exe", ec).parent_path();
    fs::path dir = (env != nullptr ? fs::path(env) : here.empty() ? fs::path(".") : here) / "imgio_bench_data";
    fs::create_directories(dir);
    return dir;
  }();
  return p;
}

int rounds() {
  const char* env = std::getenv("WEK_BENCH_ROUNDS");
  const int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 15;
}

// The source (writing) or destination (reading) buffers, each written once, so that their
// pages exist before anything is timed.
std::vector<std::vector<std::uint8_t>>& pool() {
  static std::vector<std::vector<std::uint8_t>> buffers = [] {
    std::vector<std::vector<std::uint8_t>> v(kPoolBuffers, std::vector<std::uint8_t>(kImageBytes));
    for (int k = 0; k < kPoolBuffers; ++k)
      for (std::size_t i = 0; i < kImageBytes; ++i) v[k][i] = static_cast<std::uint8_t>(i * 13 + (i >> 12) + k);
    return v;
  }();
  return buffers;
}

std::uint8_t* pool_buffer(int image) { return pool()[static_cast<std::size_t>(image % kPoolBuffers)].data(); }

Bild record() {
  Bild b;
  std::memset(&b, 0, sizeof b);
  b.width = kWidth;
  b.height = kHeight;
  b.bytesPerPixel = 2;
  b.bitsPerPixel = 16;
  b.version = kBildVersion;
  return b;
}

CMMFileInfo container_info(int kind) {
  CMMFileInfo info;
  info.file_name = (folder() / (kind == kWriteKindBigTiff ? "ring.wekraw" : "ring.tif")).string();
  info.width = kWidth;
  info.height = kHeight;
  info.bits = 16;
  info.image_size = kImageBytes;
  info.compression = 1;
  info.record_size = kBildHeaderSize;
  info.kind = kind;
  info.overwrite = true;
  return info;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Removes the file of an earlier turn and waits for the file system to settle.
void settle(const std::string& file) {
  ::unlink(file.c_str());
  const int fd = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_all(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Writes the images with write(); returns the seconds from the first write until the data
// is on the disk, or a negative value on failure. `paced` starts the disk write of each
// image's whole pages once it is written, as the container's writer does.
double write_plain(const std::string& file, bool paced) {
  settle(file);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const auto t0 = Clock::now();
  bool ok = true;
  for (int i = 0; i < kImages && ok; ++i) {
    ok = write_all(fd, pool_buffer(i), kImageBytes);
    if (paced) ::sync_file_range(fd, static_cast<off_t>(i * kImageBytes), kImageBytes, SYNC_FILE_RANGE_WRITE);
  }
  ok = ::fdatasync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  const double s = seconds_since(t0);
  return ok ? s : -1;
}

// Writes the images through the ring; timed from the first image (the ring is set up and
// the file created) until the close has written everything and the data is on the disk.
double write_container(const CMMFileInfo& info) {
  settle(info.file_name);
  const Bild b = record();
  CMMFileSaver saver;
  if (saver.Open(info) != 0) return -1;
  const auto t0 = Clock::now();
  for (int i = 0; i < kImages; ++i)
    if (saver.SaveImage(pool_buffer(i), true, bild_header(&b), kBildHeaderSize, nullptr) != 0) return -1;
  if (saver.Close(true) != 0) return -1;
  const int fd = ::open(info.file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool ok = ::fdatasync(fd) == 0;
  ::close(fd);
  const double s = seconds_since(t0);
  return ok ? s : -1;
}

// Drops a file (written and synced) from the page cache, so that reading it reads the disk.
void drop_cached(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

double read_plain(const std::string& file) {
  drop_cached(file);
  const auto t0 = Clock::now();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  bool ok = true;
  for (int i = 0; i < kImages && ok; ++i) ok = read_all(fd, pool_buffer(i), kImageBytes);
  ::close(fd);
  const double s = seconds_since(t0);
  return ok ? s : -1;
}

double read_container(const std::string& file) {
  drop_cached(file);
  const auto t0 = Clock::now();
  CMMFileReader reader;
  if (reader.Open(file) != 0) return -1;
  Bild b{};
  for (int i = 0; i < kImages; ++i) {
    std::uint64_t len = kImageBytes;
    std::uint32_t got = 0;
    if (reader.ReadImage(pool_buffer(i), &len, bild_header(&b), kBildHeaderSize, &got, i) != 0) return -1;
  }
  reader.Close();
  const double s = seconds_since(t0);
  return s;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

struct Side {
  const char* name;
  std::function<double()> run;  // seconds, negative on failure
};

// Runs the rounds; each iteration is one round of every side, the container last in the list
// and the others its baselines. The sides take turns at going first. An iteration's manual
// time is that of the container side.
void run_rounds(benchmark::State& state, const char* what, const std::vector<Side>& sides) {
  const std::size_t n = sides.size(), container = n - 1;
  std::vector<std::vector<double>> seconds(n);
  // One round first that is not counted: it brings the pool, the folder and the code into
  // the state every later round finds them in.
  bool ok = true;
  for (const Side& side : sides) ok = side.run() > 0 && ok;
  const bool verbose = std::getenv("WEK_BENCH_VERBOSE") != nullptr;
  std::size_t round = 0;
  for (auto _ : state) {
    std::vector<double> t(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (round + k) % n;
      t[i] = sides[i].run();
      ok = t[i] > 0 && ok;
    }
    ++round;
    state.SetIterationTime(t[container] > 0 ? t[container] : 1);
    if (verbose) {
      std::fprintf(stderr, "%s round %zu:", what, round);
      for (std::size_t i = 0; i < n; ++i) std::fprintf(stderr, " %s %.3f s", sides[i].name, t[i]);
      std::fprintf(stderr, "\n");
    }
    for (std::size_t i = 0; i < n; ++i) seconds[i].push_back(t[i]);
  }
  if (!ok || round == 0) {
    state.SkipWithError("a file could not be written or read");
    return;
  }
  const double mb = double(kImages) * double(kImageBytes) / 1e6;
  for (std::size_t i = 0; i < n; ++i) {
    state.counters[std::string(sides[i].name) + "_MBps"] = mb / quantile(seconds[i], 0.5);
    if (i == container) continue;
    // Ratio of each round: baseline time / container time (1: as fast as the baseline).
    std::vector<double> ratio(round);
    for (std::size_t k = 0; k < round; ++k) ratio[k] = seconds[i][k] / seconds[container][k];
    const std::string key = i == 0 ? "ratio" : std::string("ratio_") + sides[i].name;
    state.counters[key] = quantile(ratio, 0.5);
    state.counters[key + "_q1"] = quantile(ratio, 0.25);
    state.counters[key + "_q3"] = quantile(ratio, 0.75);
    if (i != 0) continue;
    state.counters[key + "_min"] = quantile(ratio, 0);
    state.counters[key + "_max"] = quantile(ratio, 1);
    state.counters[key + "_best"] = quantile(seconds[i], 0) / quantile(seconds[container], 0);
  }
}

// Writing 16-bit 2048 x 2048 images with their records through the ring and the writer
// thread, against write() of the same bytes.
void BM_WriteSideBySide(benchmark::State& state) {
  pool();
  const std::string plain = (folder() / "plain.raw").string();
  const CMMFileInfo info = container_info(static_cast<int>(state.range(0)));
  run_rounds(state, info.kind == kWriteKindBigTiff ? "write wekraw" : "write tif",
             {{"plain", [&] { return write_plain(plain, false); }},
              {"paced", [&] { return write_plain(plain, true); }},
              {"container", [&] { return write_container(info); }}});
  ::unlink(plain.c_str());
  ::unlink(info.file_name.c_str());
}

// Reading them back from the disk, against read() of the same bytes.
void BM_ReadSideBySide(benchmark::State& state) {
  pool();
  const std::string plain = (folder() / "plain.raw").string();
  const CMMFileInfo info = container_info(kWriteKindBigTiff);
  if (write_plain(plain, false) < 0 || write_container(info) < 0) {
    for (auto _ : state) state.SetIterationTime(1);
    state.SkipWithError("the files to read could not be written");
    return;
  }
  run_rounds(state, "read",
             {{"plain", [&] { return read_plain(plain); }}, {"container", [&] { return read_container(info.file_name); }}});
  ::unlink(plain.c_str());
  ::unlink(info.file_name.c_str());
}

void round_args(benchmark::internal::Benchmark* b) {
  b->Iterations(rounds())->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WriteSideBySide)->Arg(kWriteKindBigTiff)->Arg(kWriteKindTiff)->Apply(round_args);
BENCHMARK(BM_ReadSideBySide)->Apply(round_args);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(folder(), ec);
  return 0;
}
