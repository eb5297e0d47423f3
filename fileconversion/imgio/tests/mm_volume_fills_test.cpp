// A volume that another program fills during a recording, on a file system that cannot
// allocate ahead (ext2, and others used on removable disks): every image in the file before
// the volume filled keeps its directory and reads back with its own pixels, by libtiff,
// tiffinfo and the library itself, and the failure reaches the next SaveImage and the close.
//
// Two rigs run the same table. One is a real ext2 volume on a loop device, filled by another
// file once the writer is done with a chosen image (as root, where loop devices exist; else
// it skips saying why). The other runs everywhere: the writer's allocation fails with
// EOPNOTSUPP as on ext2, and the room ends through a file-size limit (RLIMIT_FSIZE, SIGXFSZ
// ignored) set at the same point, in a child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mm_gate.h"
#include "mm_test_fixture.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/small_disk.h"

namespace wek::imgio {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Not a whole number of 1 KiB blocks, so that images and directories end anywhere in a block.
constexpr int kW = 61;
constexpr int kH = 67;

// Where the volume fills: directories are written in blocks, with the first image and with
// every hundredth, so the 100th image's block is the boundary.
enum class Fill {
  before,  // after 99 images: 98 directories pending, nothing left
  at,      // after 99 images: room for the 100th image's pixels and record, not for the block behind them
  after,   // after 130 images: the 100th image's block written, 30 directories pending, nothing left
};

struct Row {
  int kind;  // kWriteKindTiff or kWriteKindBigTiff
  int bits;
  bool records;
  Fill fill;
};

int images_before_fill(Fill f) { return f == Fill::after ? 130 : 99; }

std::string row_name(const Row& r) {
  const char* fill = r.fill == Fill::before ? "before" : r.fill == Fill::at ? "at" : "after";
  return std::string(r.kind == kWriteKindTiff ? "tiff" : "bigtiff") + "_" + std::to_string(r.bits) + "bit_" +
         (r.records ? "records" : "norecords") + "_fills_" + fill + "_block";
}

void PrintTo(const Row& r, std::ostream* os) { *os << row_name(r); }

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  for (int kind : {kWriteKindTiff, kWriteKindBigTiff})
    for (int bits : {8, 16})
      for (bool records : {true, false})
        for (Fill f : {Fill::before, Fill::at, Fill::after}) rows.push_back({kind, bits, records, f});
  return rows;
}

CMMFileInfo info_of(const Row& r, const std::string& file) {
  CMMFileInfo info = make_info(file, kW, kH, r.bits, r.kind);
  info.write_records = r.records;
  info.ring_slots = 4;
  return info;
}

// Bytes one image takes in the file before its directory: pixels and, with records, the
// record with its length (BigTIFF: and 4 spare bytes).
std::uint64_t image_bytes(const Row& r) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(r.bits / 8) * kW * kH;
  return pixels + (r.records ? kBildHeaderSize + (r.kind == kWriteKindBigTiff ? 8 : 4) : 0);
}

// What the recording saw; plain numbers, so a child process can hand them over.
struct Outcome {
  int step_failed = 0;  // 0, or the step of the recording that went wrong (see record)
  int saved = 0;        // images SaveImage took
  int failed_with = 0;  // the first SaveImage that did not take its image
  int next = 0;         // the SaveImage after it
  int closed = 0;       // the close
};

// Records pattern images (image n: pattern n, record eventNumber n) until the writer fails.
// Once the writer is done with the images before the fill, `fill` (given the bytes of the
// next image) fills the volume.
Outcome record(const Row& r, const std::string& file, Allocation a,
               const std::function<bool(std::uint64_t next_image)>& fill) {
  CMMWriterTimings t = recording_timings();
  t.settle_idle_ms = 600000;  // the pending directories stay pending until the volume fills
  FinishingSaver s(t, a);
  Outcome o;
  const CMMFileInfo info = info_of(r, file);
  if (s.Open(info) != 0) {
    o.step_failed = 1;
    return o;
  }
  auto save = [&](int n) {
    const std::vector<std::uint8_t> img =
        pattern(static_cast<std::size_t>(info.image_size), static_cast<std::uint32_t>(n));
    Bild b = make_bild(kW, kH, r.bits / 8);
    b.eventNumber = static_cast<std::uint32_t>(n);
    return s.SaveImage(img.data(), true, bild_header(&b), kBildHeaderSize, nullptr);
  };
  const int before = images_before_fill(r.fill);
  for (; o.saved < before; ++o.saved) {
    if (save(o.saved) != 0) {
      o.step_failed = 2;
      s.Close(false);
      return o;
    }
  }
  if (!wek::testsupport::wait_until([&] { return s.finished.load() == before; })) {
    o.step_failed = 3;
    s.Close(false);
    return o;
  }
  if (!fill(image_bytes(r))) {
    o.step_failed = 4;
    s.Close(false);
    return o;
  }
  // A ring of four: the failure shows within a few images.
  while (o.saved < before + 50 && (o.failed_with = save(o.saved)) == 0) ++o.saved;
  o.next = save(o.saved + 1);
  o.closed = s.Close(true);
  return o;
}

// Every directory libtiff finds, with its pixels.
struct LibtiffRead {
  bool opened = false;
  std::vector<std::vector<std::uint8_t>> images;
  std::string problems;
};

LibtiffRead read_with_libtiff(const std::string& file) {
  LibtiffRead out;
  TIFFSetWarningHandler(nullptr);  // the image record's tag is not one libtiff knows
  TIFF* t = TIFFOpen(file.c_str(), "r");
  if (t == nullptr) return out;
  out.opened = true;
  do {
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    const std::size_t n = out.images.size();
    if (w != kW || h != kH)
      out.problems += "directory " + std::to_string(n) + ": size " + std::to_string(w) + "x" + std::to_string(h) + "\n";
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bits / 8) * kW * kH);
    const tmsize_t got = TIFFReadEncodedStrip(t, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
    if (got != static_cast<tmsize_t>(pixels.size()))
      out.problems += "directory " + std::to_string(n) + ": strip unreadable\n";
    out.images.push_back(std::move(pixels));
  } while (out.images.size() < 100000 && TIFFReadDirectory(t) == 1);
  TIFFClose(t);
  return out;
}

// Every image the writer was done with before the volume filled is in the file, with its own
// pixels, for libtiff, tiffinfo and the library; the failure reached the next save and the
// close.
void expect_images_before_the_fill_read_back(const Row& r, const std::string& file, const Outcome& o) {
  ASSERT_EQ(o.step_failed, 0) << "the recording did not get to the fill";
  const int before = images_before_fill(r.fill);
  EXPECT_EQ(o.failed_with, kMMCannotWrite) << "after " << o.saved << " images taken";
  EXPECT_EQ(o.next, kMMCannotWrite);
  EXPECT_EQ(o.closed, kMMCannotWrite);

  const LibtiffRead lib = read_with_libtiff(file);
  ASSERT_TRUE(lib.opened) << "libtiff cannot open " << file;
  EXPECT_EQ(lib.problems, "");
  const int in_file = static_cast<int>(lib.images.size());
  EXPECT_GE(in_file, before) << "images in the file, of the " << before << " written before the volume filled";
  EXPECT_LE(in_file, o.saved) << "more directories than images taken";
  const std::size_t bytes = static_cast<std::size_t>(r.bits / 8) * kW * kH;
  int wrong = 0;
  for (int n = 0; n < in_file; ++n)
    if (lib.images[static_cast<std::size_t>(n)] != pattern(bytes, static_cast<std::uint32_t>(n)) && ++wrong <= 3)
      ADD_FAILURE() << "libtiff: pixels of image " << n << " are not that image's";
  EXPECT_EQ(wrong, 0) << "images read back wrong by libtiff";

  const TiffInfo ti = tiffinfo(file);
  EXPECT_EQ(ti.status, 0) << ti.err;
  EXPECT_EQ(ti.directories(), static_cast<std::size_t>(in_file)) << ti.err;

  Written w;
  for (int n = 0; n < in_file; ++n) {
    w.images.push_back(pattern(bytes, static_cast<std::uint32_t>(n)));
    w.has_record.push_back(r.records);
  }
  expect_reads_back(file, w);
}

// ---------------------------------------------------------------------------------------
// A real ext2 volume on a loop device.

// Another program fills the volume until `leave` bytes are free (0: until it is full).
bool fill_volume(const fs::path& volume, std::uint64_t leave) {
  const fs::path filler = volume / "other_program.bin";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<std::uint8_t> chunk(64 << 10, 0x5A);
  bool ok = true;
  for (;;) {
    struct statvfs v {};
    if (::statvfs(volume.c_str(), &v) != 0) {
      ok = false;
      break;
    }
    // ext2 takes the blocks at the write itself, so the free count is exact at once.
    const std::uint64_t free = static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
    if (free <= leave) break;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), std::max<std::uint64_t>(free - leave, 1)));
    const ssize_t w = ::write(fd, chunk.data(), n);
    if (w < 0 && errno == ENOSPC) break;
    if (w <= 0) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

TEST(ImgioVolumeFills, Ext2VolumeKeepsEveryImageWrittenBeforeItFilled) {
  wek::testsupport::TempDir dir;
  // 1 KiB blocks, none kept for root: the test runs as root and would otherwise fill those too.
  wek::testsupport::LoopVolume volume(dir.path(), 16 << 20, "ext2", {"-b", "1024", "-m", "0"});
  if (!volume.mounted()) GTEST_SKIP() << "no ext2 volume on a loop device here: " << volume.why_not();
  {
    // The premise: this volume cannot allocate ahead.
    const fs::path probe = volume.path() / "probe";
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const int r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096);
    const int err = errno;
    ::close(fd);
    fs::remove(probe);
    ASSERT_EQ(r, -1) << "ext2 allocated ahead";
    ASSERT_EQ(err, EOPNOTSUPP);
  }
  for (const Row& r : all_rows()) {
    SCOPED_TRACE(row_name(r));
    const std::string file = (volume.path() / (r.kind == kWriteKindTiff ? "rec.tif" : "rec.wekraw")).string();
    const Outcome o = record(r, file, Allocation::ahead, [&](std::uint64_t next_image) {
      // "at": the next image's pixels and record, and a block for the file's own block list.
      return fill_volume(volume.path(), r.fill == Fill::at ? next_image + 1024 : 0);
    });
    expect_images_before_the_fill_read_back(r, file, o);
    fs::remove(file);
    fs::remove(volume.path() / "other_program.bin");
  }
}

// ---------------------------------------------------------------------------------------
// Everywhere: the allocation fails as on ext2, a file-size limit ends the room.

class ImgioVolumeFillsNoAllocation : public ::testing::TestWithParam<Row> {
 protected:
  wek::testsupport::TempDir dir_;
};

TEST_P(ImgioVolumeFillsNoAllocation, KeepsEveryImageWrittenBeforeTheRoomEnded) {
  const Row& r = GetParam();
  const std::string file = (dir_.path() / (r.kind == kWriteKindTiff ? "rec.tif" : "rec.wekraw")).string();
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const Outcome o = record(r, file, Allocation::not_ahead, [&](std::uint64_t next_image) {
      struct stat st {};
      if (::stat(file.c_str(), &st) != 0) return false;
      const std::uint64_t limit = static_cast<std::uint64_t>(st.st_size) + (r.fill == Fill::at ? next_image : 0);
      const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
    });
    const bool sent = ::write(pipe_fds[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  // The outcome waits in the pipe until the child has ended (it is far smaller than a pipe).
  int status = 0;
  const ::testing::AssertionResult ended = wek::testsupport::child_ended(pid, "the recording child", &status);
  Outcome o;
  const ssize_t got = ::read(pipe_fds[0], &o, sizeof o);
  ::close(pipe_fds[0]);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "recording child ended with status " << status;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof o)) << "the recording child sent no outcome";
  expect_images_before_the_fill_read_back(r, file, o);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImgioVolumeFillsNoAllocation, ::testing::ValuesIn(all_rows()),
                         [](const auto& info) { return row_name(info.param); });

}  // namespace
}  // namespace wek::imgio
