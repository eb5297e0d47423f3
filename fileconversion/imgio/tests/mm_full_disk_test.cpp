// A recording into a multi-image file that runs out of room part-way: every image the
// library reported written reads back, by libtiff's tiffinfo and by the library itself,
// wherever in the recording the room ends (within an image, just behind one, around the
// blocks of directories written after image 1 and every hundredth).
//
// The room ends through a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) set in a child
// process that makes the recording through the exported CWEKImgio, with a ring of one slot:
// a SaveMulti that succeeds then tells that the image before it is in the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using namespace wek::imgio;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;
using wek::videotest::run_tool;

namespace {

constexpr int kW = 64;
constexpr int kH = 64;
constexpr std::uint64_t kImageBytes = 2ull * kW * kH;
// An upper bound of what one image takes in either kind of file: pixels, record, directory.
constexpr std::uint64_t kPerImage = kImageBytes + 896 + 8 + 240;
constexpr int kAttempted = 200;

std::vector<std::uint16_t> frame(int n) {
  std::vector<std::uint16_t> p(static_cast<std::size_t>(kW) * kH);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>(n * 4099 + i % 251 + 1);
  // The frame number in the last row, as the cameras put it.
  for (int x = 0; x < kW; ++x) p[static_cast<std::size_t>(kH - 1) * kW + x] = static_cast<std::uint16_t>(n);
  return p;
}

Bild record_of(int n) {
  Bild b{};
  b.width = kW;
  b.height = kH;
  b.bytesPerPixel = 2;
  b.bitsPerPixel = 12;
  b.version = kBildVersion;
  b.eventNumber = static_cast<std::uint32_t>(n);
  return b;
}

// In the child: records until the library refuses an image, and exits with the number of
// images reported written.
[[noreturn]] void record_with_limit(const fs::path& file, const char* type, std::uint64_t limit) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(250);
  CWEKImgio io(0, "wek full disk test", nullptr);
  Bild b = record_of(0);
  if (io.OpenMulti(file.c_str(), &b, 2, type, kOpenRingSize, nullptr, 1, nullptr, nullptr, nullptr) != 0)
    ::_exit(251);
  for (int n = 0; n < kAttempted; ++n) {
    auto p = frame(n);
    Bild r = record_of(n);
    // With one slot a save waits for the image before it: success tells it was written.
    if (io.SaveMulti(&r, p.data(), 0, nullptr, 1, 0, nullptr, 0) != 0) ::_exit(n == 0 ? 0 : n - 1);
  }
  ::_exit(io.CloseMulti() == 0 ? kAttempted : kAttempted - 1);
}

struct FillPoint {
  int images;        // images that fit before the room ends, by the estimate above
  double of_next;    // and this part of the next image
  int at_least;      // images that must survive (room kept for pending directories aside)
};

class ImgioFullDisk : public ::testing::TestWithParam<FillPoint> {
 protected:
  void SetUp() override { ASSERT_EQ(WEK_Imgio_PlugInit(nullptr), 0); }
  void TearDown() override { WEK_Imgio_PlugUnInit(); }

  IsolatedEnvironment env_;
  TempDir dir_;
};

TEST_P(ImgioFullDisk, EveryImageReportedWrittenReadsBack) {
  const FillPoint& c = GetParam();
  const std::uint64_t limit =
      16 + static_cast<std::uint64_t>(c.images) * kPerImage + static_cast<std::uint64_t>(c.of_next * kImageBytes);
  for (const char* type : {"tif", "wekraw"}) {
    SCOPED_TRACE(type);
    const fs::path file = dir_.path() / (std::string("rec.") + type);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) record_with_limit(file, type, limit);
    int status = 0;
    ASSERT_TRUE(wek::testsupport::child_ended(pid, "the recording child", &status));
    ASSERT_TRUE(WIFEXITED(status)) << "recording child died, status " << status;
    const int written = WEXITSTATUS(status);
    ASSERT_LT(written, 250) << "recording child could not start (" << written << ")";
    ASSERT_LT(written, kAttempted) << "the limit of " << limit << " bytes was never reached";
    EXPECT_GE(written, c.at_least) << "file limit " << limit << " bytes";
    EXPECT_LE(fs::file_size(file), limit);

    // libtiff: one directory per image written, a chain that ends without error.
    const auto run = run_tool({"/usr/bin/tiffinfo", file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    int dirs = 0;
    for (std::size_t at = 0; (at = run.out.find("TIFF Directory at offset", at)) != std::string::npos; ++at) ++dirs;
    EXPECT_EQ(dirs, written) << run.err;

    // The library: the same count, each image with its own frame.
    CWEKImgio io;
    Bild r = record_of(0);
    int count = 0;
    ASSERT_EQ(io.OpenMulti(file.c_str(), &r, 2, type, kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
    EXPECT_EQ(count, written);
    for (int n = 0; n < count; ++n) {
      std::vector<std::uint16_t> got(static_cast<std::size_t>(kW) * kH);
      Bild rec = record_of(0);
      ASSERT_EQ(io.ReadMulti(&rec, got.data(), 0, nullptr, n, &count, nullptr, nullptr), 0) << n;
      ASSERT_EQ(got.back(), n) << "frame number of image " << n;
      ASSERT_EQ(got, frame(n)) << "pixels of image " << n;
      EXPECT_EQ(rec.eventNumber, static_cast<std::uint32_t>(n));
    }
    EXPECT_EQ(io.CloseMulti(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(RoomEnds, ImgioFullDisk,
                         ::testing::Values(FillPoint{1, 0.5, 1},      // inside the second image
                                           FillPoint{4, 0.5, 3},      // half an image after four
                                           FillPoint{4, 0.01, 3},     // just behind an image
                                           FillPoint{60, 0.01, 57},   // 59 directories pending
                                           FillPoint{100, 0.5, 97},   // around the second block
                                           FillPoint{101, 0.02, 98},
                                           FillPoint{130, 0.5, 127}),
                         [](const auto& info) {
                           return "after_" + std::to_string(info.param.images) + "_plus_" +
                                  std::to_string(static_cast<int>(info.param.of_next * 100)) + "pct";
                         });

}  // namespace
