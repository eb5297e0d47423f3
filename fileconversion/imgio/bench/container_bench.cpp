// Sustained write and read rates of the multi-image container next to plain write() and
// read() of the same bytes in the same folder: 16-bit 2048 x 2048 images with their records.
// Both sides run in turns within one benchmark and report their rates and the ratio
// (container / plain). The folder is $WEK_BENCH_DIR, else the benchmark program's own folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wek/imgio/bild.h"
#include "wek/imgio/mm_reader.h"
#include "wek/imgio/mm_writer.h"

namespace {

using namespace wek::imgio;
namespace fs = std::filesystem;

constexpr int kWidth = 2048, kHeight = 2048, kImages = 48;
constexpr std::size_t kImageBytes = std::size_t{2} * kWidth * kHeight;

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

const std::vector<std::uint8_t>& image() {
  static const std::vector<std::uint8_t> img = [] {
    std::vector<std::uint8_t> v(kImageBytes);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
    return v;
  }();
  return img;
}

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

// Writes the images with write(); the timed part starts after the file was created.
bool write_plain(const std::string& file, double* seconds = nullptr) {
  const auto& img = image();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = true;
  for (int i = 0; i < kImages && ok; ++i) {
    std::size_t done = 0;
    while (ok && done < img.size()) {
      const ssize_t w = ::write(fd, img.data() + done, img.size() - done);
      ok = w > 0;
      if (ok) done += static_cast<std::size_t>(w);
    }
  }
  ok = ::fdatasync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (seconds != nullptr) *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ok;
}

// Flushes a file's data to the disk, so that a rate is the disk's sustained rate and not
// that of the page cache.
void sync_file(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::close(fd);
}

// Drops a (clean) file from the page cache, so that reading it reads the disk.
void drop_cached(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Writes the images through the ring; the timed part starts after the ring was set up and
// the file created, and ends when the close has written everything and the data is on disk.
int write_container(const CMMFileInfo& info, double* seconds = nullptr) {
  const Bild b = record();
  CMMFileSaver saver;
  if (int err = saver.Open(info)) return err;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kImages; ++i)
    if (int err = saver.SaveImage(image().data(), true, bild_header(&b), kBildHeaderSize, nullptr)) return err;
  if (int err = saver.Close(true)) return err;
  sync_file(info.file_name);
  if (seconds != nullptr) *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return 0;
}

bool read_plain(const std::string& file, std::vector<std::uint8_t>& buf) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; i < kImages && ok; ++i) {
    std::size_t done = 0;
    while (ok && done < buf.size()) {
      const ssize_t r = ::read(fd, buf.data() + done, buf.size() - done);
      ok = r > 0;
      if (ok) done += static_cast<std::size_t>(r);
    }
  }
  ::close(fd);
  return ok;
}

bool read_container(const std::string& file, std::vector<std::uint8_t>& buf) {
  CMMFileReader reader;
  if (reader.Open(file) != 0) return false;
  Bild b{};
  for (int i = 0; i < kImages; ++i) {
    std::uint64_t len = buf.size();
    std::uint32_t got = 0;
    if (reader.ReadImage(buf.data(), &len, bild_header(&b), kBildHeaderSize, &got, i) != 0) return false;
  }
  return true;
}

double seconds_of(const std::function<bool()>& f, bool& ok) {
  const auto t0 = std::chrono::steady_clock::now();
  ok = f() && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, double plain_s, double container_s) {
  const double mb = double(state.iterations()) * kImages * kImageBytes / 1e6;
  state.counters["plain_MBps"] = mb / plain_s;
  state.counters["container_MBps"] = mb / container_s;
  state.counters["ratio"] = plain_s / container_s;
}

// Writing 16-bit 2048 x 2048 images with their records through the ring and the writer
// thread, against write() of the same bytes, in turns, each until its data is on the disk.
void BM_WriteSideBySide(benchmark::State& state) {
  const std::string plain = (folder() / "plain.raw").string();
  const CMMFileInfo info = container_info(static_cast<int>(state.range(0)));
  double plain_s = 0, container_s = 0;
  bool ok = true;
  int turn = 0;
  for (auto _ : state) {
    auto do_plain = [&] { ok = write_plain(plain, &plain_s) && ok; };
    auto do_container = [&] { ok = write_container(info, &container_s) == 0 && ok; };
    if (turn++ % 2 == 0) {
      do_plain();
      do_container();
    } else {
      do_container();
      do_plain();
    }
  }
  if (!ok) state.SkipWithError("write failed");
  report(state, plain_s, container_s);
}

// Reading them back from the disk, against read() of the same bytes, in turns.
void BM_ReadSideBySide(benchmark::State& state) {
  const std::string plain = (folder() / "plain.raw").string();
  const CMMFileInfo info = container_info(kWriteKindBigTiff);
  bool ok = write_plain(plain) && write_container(info) == 0;
  std::vector<std::uint8_t> buf(kImageBytes);
  double plain_s = 0, container_s = 0;
  int turn = 0;
  for (auto _ : state) {
    drop_cached(plain);
    drop_cached(info.file_name);
    auto do_plain = [&] { plain_s += seconds_of([&] { return read_plain(plain, buf); }, ok); };
    auto do_container = [&] { container_s += seconds_of([&] { return read_container(info.file_name, buf); }, ok); };
    if (turn++ % 2 == 0) {
      do_plain();
      do_container();
    } else {
      do_container();
      do_plain();
    }
    benchmark::DoNotOptimize(buf.data());
  }
  if (!ok) state.SkipWithError("read failed");
  report(state, plain_s, container_s);
}

BENCHMARK(BM_WriteSideBySide)->Arg(kWriteKindBigTiff)->Arg(kWriteKindTiff)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSideBySide)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(folder(), ec);
  return 0;
}
