// CWEKImgio as an application linking wek_imgio.so uses it: multi-image files through the
// real container writer and reader, single images through the plug-ins of the build, video
// through the video library; files are read back by independent tools where they exist.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "wek/imgio/expander.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using namespace wek::imgio;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;
using wek::videotest::run_tool;

namespace {

// Tests share one order of calls: OpenMulti starts a write job (flags 0) or a read job
// (kOpenRead), SaveMulti adds images or ReadMulti fetches them by zero-based index, and CloseMulti
// ends the job. The fixture initialises the plug-ins before every test and uninitialises them
// after, so each test starts with a fresh set. record_of builds the header record that carries
// size, depth and text into and out of each call, and pattern builds pixel data that differs per
// image, so a read-back mix-up shows as a mismatch. Independent tools such as tiffinfo,
// ImageMagick's identify and a video probe check the written files from outside the library.
Bild record_of(int w, int h) {
  Bild b{};
  b.width = w;
  b.height = h;
  b.bytesPerPixel = 2;
  b.bitsPerPixel = 12;
  b.version = kBildVersion;
  b.processPercent = 100;
  b.colourTemperature = 6500;
  // Only i = 0, 4 and 8 satisfy i % 4 == 0, so the 3x3 matrix is the identity.
  for (int i = 0; i < 9; ++i) b.colourMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
  std::strcpy(b.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");
  return b;
}

std::vector<std::uint16_t> pattern(int w, int h, int seed) {
  // The product is taken in size_t, so large w * h does not overflow int before the allocation.
  std::vector<std::uint16_t> p(static_cast<std::size_t>(w) * h);
  // Values wrap to 16 bits; index 0 gives 1 for seed 0 and 102 for seed 1, so images of one series
  // differ from their first pixel on.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>(i * 13 + seed * 101 + 1);
  return p;
}

class ImgioApp : public ::testing::Test {
 protected:
  // An ASSERT failure here ends the test before its body runs, so no test proceeds with
  // uninitialised plug-ins.
  void SetUp() override { ASSERT_EQ(WEK_Imgio_PlugInit(nullptr), 0); }
  void TearDown() override { WEK_Imgio_PlugUnInit(); }

  // Writes `n` images of w x h through a fresh object and closes the file.
  void WriteSeries(const fs::path& file, const char* type, int w, int h, int n) {
    // A constructed object is used so the writer has its first two strings; the TIFF test finds
    // the first of them in the Software tag.
    CWEKImgio io(0, "ImgioApp", "ImgioApp");
    Bild b = record_of(w, h);
    ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 2, type, 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < n; ++i) {
      auto p = pattern(w, h, i);
      // Event numbers run 1..n so readers can tell which image came back by checking eventNumber
      // == index + 1.
      b.eventNumber = static_cast<std::uint32_t>(i + 1);
      ASSERT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
    }
    ASSERT_EQ(io.CloseMulti(), 0);
  }

  // Members are built before SetUp and destroyed after TearDown, so the temporary folder outlives
  // every object a test makes.
  IsolatedEnvironment env_;
  TempDir dir_;
};

TEST_F(ImgioApp, ContainerRoundTrips) {
  for (const char* type : {"wekraw", "tif", "wekraw@1", "tif@1"}) {
    SCOPED_TRACE(type);
    // "wekraw@1" and "tif@1" reuse the names of the plain types, so each pass overwrites the file
    // of the earlier pass with the same extension.
    const fs::path file = dir_.path() / (std::string("series.") + (type[0] == 'w' ? "wekraw" : "tif"));
    WriteSeries(file, type, 64, 48, 5);

    CWEKImgio io;
    Bild r = record_of(0, 0);
    int count = 0;
    // Opening for read fills r from the first image, which is why width, height and eventNumber 1
    // are checked before any ReadMulti.
    ASSERT_EQ(io.OpenMulti(file.c_str(), &r, 2, type, kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 48);
    EXPECT_EQ(r.eventNumber, 1u);
    for (int i = 0; i < 5; ++i) {
      std::vector<std::uint16_t> got(64 * 48);
      ASSERT_EQ(io.ReadMulti(&r, got.data(), 0, nullptr, i, &count, nullptr, nullptr), 0);
      EXPECT_EQ(got, pattern(64, 48, i));
      EXPECT_EQ(r.eventNumber, static_cast<std::uint32_t>(i + 1));
      EXPECT_EQ(r.bitsPerPixel, 12);
      EXPECT_STREQ(r.text, "WEK-WEK-WEK-WEK-WEK-WEK-WEK");
      // ReadMulti points the record's pixels at the caller's buffer rather than at storage of its
      // own.
      EXPECT_EQ(r.pixels, got.data());
    }
    // Header only, and an index past the end (container error 30).
    Bild h = record_of(64, 48);
    // With kHeaderOnly and a null buffer only the record is filled; index 3 is the fourth image,
    // hence event number 4.
    EXPECT_EQ(io.ReadMulti(&h, nullptr, kHeaderOnly, nullptr, 3, &count, nullptr, nullptr), 0);
    EXPECT_EQ(h.eventNumber, 4u);
    std::vector<std::uint16_t> got(64 * 48);
    // Five images occupy indices 0..4, so index 5 is one past the end.
    EXPECT_EQ(io.ReadMulti(&r, got.data(), 0, nullptr, 5, &count, nullptr, nullptr), 30);  // container error: bad index
    EXPECT_EQ(io.CloseMulti(), 0);
  }
}

TEST_F(ImgioApp, TiffContainerReadByLibtiff) {
  const fs::path file = dir_.path() / "series.tif";
  WriteSeries(file, "tif", 32, 16, 3);
  const auto run = run_tool({"/usr/bin/tiffinfo", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::size_t dirs = 0;
  for (std::size_t at = 0; (at = run.out.find("Image Width: 32 Image Length: 16", at)) != std::string::npos; ++at) ++dirs;
  EXPECT_EQ(dirs, 3u) << run.out;
  EXPECT_NE(run.out.find("Bits/Sample: 16"), std::string::npos);
  EXPECT_NE(run.out.find("ImgioApp"), std::string::npos);  // the Software tag
}

TEST_F(ImgioApp, ReopeningTheSameFileKeepsTheJob) {
  const fs::path file = dir_.path() / "a.wekraw";
  WriteSeries(file, "wekraw", 16, 16, 2);
  CWEKImgio io;
  Bild r = record_of(0, 0);
  int count = 0;
  ASSERT_EQ(io.OpenMulti(file.c_str(), &r, 2, "wekraw", kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
  // After removal, only a job already holding the file can still read it.
  fs::remove(file);  // the open reader keeps its file; a fresh open would fail now
  r = record_of(0, 0);
  // The second open names the same file on the same object and succeeds, showing the running job
  // is kept instead of the file being opened again.
  EXPECT_EQ(io.OpenMulti(file.c_str(), &r, 2, "wekraw", kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
  Bild s = record_of(16, 16);
  std::vector<std::uint16_t> got(256);
  EXPECT_EQ(io.ReadMulti(&s, got.data(), 0, nullptr, 1, &count, nullptr, nullptr), 0);
  EXPECT_EQ(got, pattern(16, 16, 1));
  EXPECT_EQ(io.CloseMulti(), 0);
}

// The reference of centring: each half of a double image (or the whole image) is placed in
// the middle of its part of the frame, cut where the file is larger.
std::vector<std::uint16_t> centred(const std::vector<std::uint16_t>& src, int fw, int fh, int cw,
                                   int ch, bool dbl) {
  // Zero is the expected value of every caller pixel that no file pixel reaches, since margins
  // must be cleared.
  std::vector<std::uint16_t> out(static_cast<std::size_t>(cw) * ch, 0);
  const int parts = dbl ? 2 : 1;
  const int fph = fh / parts, cph = ch / parts;
  // Example: file 64x48 into caller 32x24 gives dy = (24 - 48) / 2 = -12 and dx = -16, so caller
  // (0,0) takes file row 12, column 16.
  const int dy = (cph - fph) / 2;  // caller row = file row + dy, within each part
  const int dx = (cw - fw) / 2;
  for (int part = 0; part < parts; ++part)
    for (int y = 0; y < cph; ++y)
      for (int x = 0; x < cw; ++x) {
        // Negative offsets crop the file and positive ones leave margins; the bounds check below
        // skips caller pixels that map outside the file part.
        const int fy = y - dy, fx = x - dx;
        if (fy < 0 || fy >= fph || fx < 0 || fx >= fw) continue;
        // Each part is offset by its own height: for a double 64x48 file into 64x96, fph = 24 and
        // cph = 48, so the second file half starts at caller row 48 + 12.
        out[static_cast<std::size_t>((part * cph + y) * cw + x)] =
            src[static_cast<std::size_t>((part * fph + fy) * fw + fx)];
      }
  return out;
}

TEST_F(ImgioApp, ReadMultiCentresInAnotherFrame) {
  struct Case {
    int fw, fh, cw, ch;
    bool dbl;
  } cases[] = {
      {64, 48, 32, 24, false},   // the central part
      {64, 48, 128, 96, false},  // the whole image with margins
      {64, 48, 128, 24, false},  // wider and shorter
      {64, 48, 32, 96, false},   // narrower and taller
      {64, 48, 64, 48, false},   // same size: straight into the caller's buffer
      {64, 48, 64, 96, true},    // double image: each half centred in its half
      {64, 48, 32, 24, true},
      {64, 96, 64, 48, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " into " << c.cw << "x" << c.ch
                                    << (c.dbl ? " double" : ""));
    const fs::path file = dir_.path() / "c.wekraw";
    {
      CWEKImgio io;
      Bild b = record_of(c.fw, c.fh);
      b.doubleImage = c.dbl ? 1 : 0;
      auto p = pattern(c.fw, c.fh, 9);
      ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 2, "wekraw", 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
      ASSERT_EQ(io.CloseMulti(), 0);
    }
    CWEKImgio io;
    Bild r = record_of(0, 0);
    ASSERT_EQ(io.OpenMulti(file.c_str(), &r, 2, "wekraw", kOpenRead, nullptr, 0, nullptr, nullptr, nullptr), 0);
    Bild frame = record_of(c.cw, c.ch);
    // The buffer starts as 0xABCD so margins left unwritten by ReadMulti would fail against the
    // zeros of centred.
    std::vector<std::uint16_t> got(static_cast<std::size_t>(c.cw) * c.ch, 0xABCD);
    ASSERT_EQ(io.ReadMulti(&frame, got.data(), 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
    // The record keeps the caller's frame size after the read, not the file's.
    EXPECT_EQ(frame.width, c.cw);
    EXPECT_EQ(frame.height, c.ch);
    EXPECT_EQ(frame.pixels, got.data());
    EXPECT_EQ(got, centred(pattern(c.fw, c.fh, 9), c.fw, c.fh, c.cw, c.ch, c.dbl));
    io.CloseMulti();
  }
}

TEST_F(ImgioApp, ReadMultiExpandsCameraCompressedImages) {
  const int w = 32, h = 4;
  std::vector<std::uint16_t> packed(static_cast<std::size_t>(w) * h);
  // Only the first three quarters get values; the last quarter stays zero.
  for (std::size_t i = 0; i < packed.size() * 3 / 4; ++i) packed[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
  const fs::path file = dir_.path() / "packed.wekraw";
  {
    CWEKImgio io;
    Bild b = record_of(w, h);
    b.compressionFlags = 1;
    b.ditherSeed = 17;
    b.ditherPosition = 5;
    ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 2, "wekraw", 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(io.SaveMulti(&b, packed.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
    ASSERT_EQ(io.CloseMulti(), 0);
  }
  // What the expansion makes of the packed image on its own.
  std::vector<std::uint16_t> expected = packed;
  Bild e = record_of(w, h);
  e.compressionFlags = 1;
  e.ditherSeed = 17;
  e.ditherPosition = 5;
  e.pixels = expected.data();
  ASSERT_EQ(CImageExpander().Decompress(&e), 0);

  CWEKImgio io;
  Bild r = record_of(0, 0);
  ASSERT_EQ(io.OpenMulti(file.c_str(), &r, 2, "wekraw", kOpenRead, nullptr, 0, nullptr, nullptr, nullptr), 0);
  std::vector<std::uint16_t> got(packed.size());
  ASSERT_EQ(io.ReadMulti(&r, got.data(), 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(got, expected);
  // The flag of 1 that was written is still set, and the top bit is set on top of it by the read.
  EXPECT_EQ(r.compressionFlags, 0x80000001u);
  // Guards against a read that returns the stored data without expanding it.
  EXPECT_NE(got, packed);
}

TEST_F(ImgioApp, WriteJobsRefused) {
  // One object takes every refused open in turn and is then used to check the state those refusals
  // leave.
  CWEKImgio io;
  struct Case {
    const char* name;
    const char* type;
    int format, w, h;
    int result;
  } cases[] = {
      {"v.mp4", "mp4", 2, 64, 48, kImgioFailed},
      {"v.mp4", "mp4@1", 2, 64, 48, kImgioFailed},
      {"c.wekraw", "wekraw", 1, 64, 48, kImgioFailed},             // 16-bit grey only
      {"big.tif", "tif", 2, 1000000, 1000000, kImgioFailed},      // not 10 images of free space
      {"x.png", "png", 2, 64, 48, kImgioNoPlugin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const fs::path file = dir_.path() / c.name;
    Bild b = record_of(c.w, c.h);
    EXPECT_EQ(io.OpenMulti(file.c_str(), &b, c.format, c.type, 0, nullptr, 0, nullptr, nullptr, nullptr),
              c.result);
    // Every refusal happens before a file is created.
    EXPECT_FALSE(fs::exists(file));
  }
  // A refused open leaves no job to take images: SaveMulti fails, and the close reports the
  // failed job once.
  Bild b = record_of(4, 4);
  auto p = pattern(4, 4, 0);
  EXPECT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), kImgioFailed);
  std::vector<std::uint16_t> got(16);
  EXPECT_EQ(io.ReadMulti(&b, got.data(), 0, nullptr, 0, nullptr, nullptr, nullptr), kImgioFailed);
  EXPECT_EQ(io.CloseMulti(), kImgioFailed);
  // The failed job is reported once; the second close finds no job and returns 0.
  EXPECT_EQ(io.CloseMulti(), 0);
  EXPECT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), kImgioFailed)
      << "no job at all";
}

TEST_F(ImgioApp, TwentyFourBitContainerGoesToPlugins) {
  const fs::path file = dir_.path() / "colour.tif";
  {
    CWEKImgio io;
    Bild b = record_of(8, 4);
    // Three bytes per pixel: 8 x 3 x 4 = 96 bytes for an 8x4 colour image.
    std::vector<std::uint8_t> dib(8 * 3 * 4, 0x40);
    ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 0x100, "tif", 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
    // The 8-bit buffer is passed through the 16-bit pointer type the call takes.
    ASSERT_EQ(io.SaveMulti(&b, reinterpret_cast<std::uint16_t*>(dib.data()), 0, nullptr, 1, 0, nullptr, 0), 0);
    ASSERT_EQ(io.CloseMulti(), 0);
  }
  CWEKImgio io;
  Bild r = record_of(0, 0);
  // Reading the 24-bit file as a 16-bit grey container yields kImgioNoPlugin, not an image.
  EXPECT_EQ(io.OpenMulti(file.c_str(), &r, 2, "tif", kOpenRead, nullptr, 0, nullptr, nullptr, nullptr),
            kImgioNoPlugin);
}

TEST_F(ImgioApp, DeletesOnlyContinuationFilesOfTheTarget) {
  struct Case {
    const char* target;
    std::vector<std::string> deleted;
    std::vector<std::string> kept;
  } cases[] = {
      {"rec.wekraw",
       {"rec@0001.wekraw", "rec@0002.wekraw", "rec@12345.wekraw"},
       {"rec.wekraw", "rec@0000.wekraw", "rec@001.wekraw", "rec@abcd.wekraw", "rec@0001.tif",
        "rec@0001.wekraw.bak", "other@0001.wekraw", "rec@0001x.wekraw", "prerec@0001.wekraw"}},
      // Wildcard characters in the name are only characters.
      {"r*c.tif", {"r*c@0003.tif"}, {"rec@0003.tif", "rxc@0003.tif", "r*c.tif"}},
      {"[ab].tif", {"[ab]@0001.tif"}, {"a@0001.tif", "b@0001.tif"}},
      // The extension comes from the file name, never from a folder with a dot.
      {"dir.x/rec", {"dir.x/rec@0001"}, {"dir.x/rec@0001.x", "dir.x/rec"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TempDir d;
    fs::create_directories(d.path() / "dir.x");
    // Every name of both lists is created before the call, so a kept file that is missing
    // afterwards was deleted by it.
    for (const auto& names : {c.deleted, c.kept})
      for (const auto& n : names) std::ofstream(d.path() / n) << "x";
    CWEKImgio io;
    long long free_bytes = 0;
    // With the flag true and the "@*" pattern, the call also deletes continuation files of the
    // target while it reports free space.
    EXPECT_NE(io.GetFreeDiskSpace((d.path() / c.target).c_str(), &free_bytes, true, "@*"), 0);
    EXPECT_GT(free_bytes, 0);
    for (const auto& n : c.deleted) EXPECT_FALSE(fs::exists(d.path() / n)) << n;
    for (const auto& n : c.kept) EXPECT_TRUE(fs::exists(d.path() / n)) << n;
  }
  // Another pattern deletes nothing.
  TempDir d;
  std::ofstream(d.path() / "rec@0001.tif") << "x";
  std::ofstream(d.path() / "rec.tif") << "x";
  CWEKImgio io;
  long long free_bytes = 0;
  // With the pattern "*" instead of "@*", neither the continuation file nor the target is touched.
  EXPECT_NE(io.GetFreeDiskSpace((d.path() / "rec.tif").c_str(), &free_bytes, true, "*"), 0);
  EXPECT_TRUE(fs::exists(d.path() / "rec@0001.tif"));
  EXPECT_TRUE(fs::exists(d.path() / "rec.tif"));
}

TEST_F(ImgioApp, OpeningForWriteRemovesOldContinuationFiles) {
  const fs::path file = dir_.path() / "rec.wekraw";
  std::ofstream(dir_.path() / "rec@0001.wekraw") << "old";
  std::ofstream(dir_.path() / "rec@0001.tif") << "other";
  // The write open removes continuation files with the target's extension before the series is
  // written.
  WriteSeries(file, "wekraw", 16, 8, 2);
  EXPECT_FALSE(fs::exists(dir_.path() / "rec@0001.wekraw"));
  // A continuation file with a different extension survives.
  EXPECT_TRUE(fs::exists(dir_.path() / "rec@0001.tif"));
}

TEST_F(ImgioApp, CopyDoesNotShareTheJob) {
  const fs::path file = dir_.path() / "copy.wekraw";
  CWEKImgio original(3, "Copier", "CopyKey");
  Bild b = record_of(16, 8);
  ASSERT_EQ(original.OpenMulti(file.c_str(), &b, 2, "wekraw", 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
  auto p0 = pattern(16, 8, 0);
  ASSERT_EQ(original.SaveMulti(&b, p0.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
  {
    // Copy construction and copy assignment are both checked, inside a scope so their destructors
    // run before the original writes again.
    CWEKImgio copy(original);
    CWEKImgio assigned;
    assigned = original;
    // Neither copy has the job: closing or saving through them leaves the file alone, and a
    // save through them is not taken for written.
    EXPECT_EQ(copy.CloseMulti(), 0);
    EXPECT_EQ(assigned.SaveMulti(&b, p0.data(), 0, nullptr, 1, 0, nullptr, 0), kImgioFailed);
  }
  auto p1 = pattern(16, 8, 1);
  // The original can still add images after the copies are gone.
  ASSERT_EQ(original.SaveMulti(&b, p1.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
  ASSERT_EQ(original.CloseMulti(), 0);

  CWEKImgio reader;
  Bild r = record_of(0, 0);
  int count = 0;
  ASSERT_EQ(reader.OpenMulti(file.c_str(), &r, 2, "wekraw", kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 2);
  std::vector<std::uint16_t> got(128);
  // Image 1 holds p1, so the failed save through the assigned copy did not add an image between
  // the two real ones.
  ASSERT_EQ(reader.ReadMulti(&r, got.data(), 0, nullptr, 1, &count, nullptr, nullptr), 0);
  EXPECT_EQ(got, p1);
}

TEST_F(ImgioApp, DeletedObjectFinishesItsFile) {
  const fs::path file = dir_.path() / "left.wekraw";
  {
    CWEKImgio io;
    Bild b = record_of(16, 8);
    ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 2, "wekraw", 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < 3; ++i) {
      auto p = pattern(16, 8, i);
      ASSERT_EQ(io.SaveMulti(&b, p.data(), 0, nullptr, 1, 0, nullptr, 0), 0);
    }
  }
  CWEKImgio reader;
  Bild r = record_of(0, 0);
  int count = 0;
  ASSERT_EQ(reader.OpenMulti(file.c_str(), &r, 2, "wekraw", kOpenRead, nullptr, 0, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(ImgioApp, ObjectsAndPluginsCounted) {
  int count = 0;
  // The return value is the number of plug-ins; the argument receives a count that is 0 with no
  // object alive.
  const int plugins = WEK_Imgio_PlugIsInit(&count);
  EXPECT_GE(plugins, 6);  // the write-only plug-ins of the build, and any newer ones
  EXPECT_EQ(count, 0);
  CWEKImgio* made = WEK_Imgio_CreateObject(1, const_cast<char*>("App"), const_cast<char*>("App"));
  CWEKImgio own;
  EXPECT_EQ(WEK_Imgio_PlugIsInit(&count), plugins);
  EXPECT_EQ(count, 3);
  // Deleting through the library function returns 0 and lowers the count to 1, with own still
  // alive.
  EXPECT_EQ(WEK_Imgio_DeleteObject(made), 0);
  EXPECT_EQ(WEK_Imgio_PlugIsInit(&count), plugins);
  EXPECT_EQ(count, 1);
}

TEST_F(ImgioApp, SingleImagesThroughRealPlugins) {
  CWEKImgio io;
  const int w = 6, h = 4;
  auto grey = pattern(w, h, 2);
  struct Case {
    const char* type;
    const char* name;
    const char* identify;  // what ImageMagick reports
  } cases[] = {
      {"pgm", "g.pgm", "PGM 6x4"},
      {"PGM@?", "h.pgm", "PGM 6x4"},
      {"fts", "f.fts", "FITS 6x4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const fs::path file = dir_.path() / c.name;
    Bild b = record_of(w, h);
    const int format = std::string(c.type).rfind("fts", 0) == 0 ? 2 : 2;
    // "PGM@?" is taken as a PGM type too, as the identify check of h.pgm shows.
    ASSERT_EQ(io.SaveFile(&b, grey.data(), format, c.type, 0, file.c_str(), nullptr, nullptr, 0), 0);
    // ImageMagick's identify reports the format and size, checked as a substring of its output.
    const auto run = run_tool({"/usr/bin/identify", file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.identify), std::string::npos) << run.out;
  }
  // The write-only plug-ins cannot load.
  std::vector<std::uint16_t> got(static_cast<std::size_t>(w) * h);
  Bild r = record_of(w, h);
  // The PGM plug-in only writes, so loading the file it just wrote fails with this code.
  EXPECT_EQ(io.LoadFile(&r, got.data(), 2, "pgm", 0, (dir_.path() / "g.pgm").c_str(), 0, nullptr, nullptr),
            static_cast<int>(0x80123004u));
  char types[1024];
  EXPECT_GT(io.GetFileTypes(types, sizeof types, 2, kTypesSave | kTypesSingleOnly), 0);
  // The type list holds description and extension separated by '|'.
  EXPECT_NE(std::string(types).find("Portable Graymap (*.PGM)|PGM|"), std::string::npos) << types;
}

TEST_F(ImgioApp, VideoThroughTheFrontEnd) {
  char types[1024];
  ASSERT_GT(WEK_Imgio_PlugIsInit(nullptr), 0);
  CWEKImgio io(0, "App", "VideoApp");
  ASSERT_GT(io.GetFileTypes(types, sizeof types, 1, kTypesSave), 0);
  // Without the AVI entry the video library is not bound, and the rest of the test would be
  // meaningless.
  ASSERT_NE(std::string(types).find("8bit AVI File #(*.avi)|avi|"), std::string::npos)
      << "video library not bound: " << types;

  const fs::path file = dir_.path() / "clip.avi";
  const int w = 64, h = 48;
  Bild b = record_of(w, h);
  // Format 1 here takes 8-bit frames, one byte per pixel, passed through the 16-bit pointer type.
  ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 1, "avi", 0x2000, nullptr, 0, nullptr, nullptr, nullptr), 0);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h);
  for (int i = 0; i < 5; ++i) {
    // Frame values wrap to 8 bits and shift by 20 per frame, so the five frames differ.
    for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<std::uint8_t>(k + i * 20);
    ASSERT_EQ(io.SaveMulti(&b, reinterpret_cast<std::uint16_t*>(frame.data()), 0, nullptr, 1, 0, nullptr, 0), 0);
  }
  ASSERT_EQ(io.CloseMulti(), 0);
  const auto fields = wek::videotest::probe(file);
  // Missing fields compare as an empty string, so a missing field fails the check instead of
  // throwing from at().
  EXPECT_EQ(fields.count("format_name") ? fields.at("format_name") : "", "avi");
  EXPECT_EQ(fields.count("width") ? fields.at("width") : "", "64");
  EXPECT_EQ(fields.count("height") ? fields.at("height") : "", "48");
  EXPECT_EQ(fields.count("nb_read_frames") ? fields.at("nb_read_frames") : "", "5");
}

TEST_F(ImgioApp, VideoThatCannotBeWrittenSaysSo) {
  CWEKImgio io(0, "App", "VideoApp");
  Bild b = record_of(32, 16);
  std::vector<std::uint8_t> frame(32 * 16, 0x80);
  // No folder for the file: every frame fails, and so does the close.
  const fs::path lost = dir_.path() / "missing" / "lost.avi";
  // The open succeeds even though the folder is missing; the failure shows at the first frame.
  ASSERT_EQ(io.OpenMulti(lost.c_str(), &b, 1, "avi", 0x2000, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(io.SaveMulti(&b, reinterpret_cast<std::uint16_t*>(frame.data()), 0, nullptr, 1, 0, nullptr, 0),
            static_cast<int>(0xA0123004u));
  // The close repeats the error of the failed frames, and no file is left behind.
  EXPECT_EQ(io.CloseMulti(), static_cast<int>(0xA0123004u));
  EXPECT_FALSE(fs::exists(lost));
  // 16-bit grey frames have no video form: refused at the open, no file begun.
  const fs::path grey16 = dir_.path() / "grey16.avi";
  EXPECT_EQ(io.OpenMulti(grey16.c_str(), &b, 2, "avi", 0x2000, nullptr, 0, nullptr, nullptr, nullptr),
            static_cast<int>(0xA0120001u));
  // After the refused open the close still reports the frame error from the earlier job.
  EXPECT_EQ(io.CloseMulti(), static_cast<int>(0xA0123004u));
  EXPECT_FALSE(fs::exists(grey16));
}

TEST_F(ImgioApp, HostShutDownFinishesOpenVideo) {
  CWEKImgio io(0, "App", "VideoApp");
  const fs::path file = dir_.path() / "open.avi";
  Bild b = record_of(32, 16);
  ASSERT_EQ(io.OpenMulti(file.c_str(), &b, 1, "avi", 0x2000, nullptr, 0, nullptr, nullptr, nullptr), 0);
  std::vector<std::uint8_t> frame(32 * 16, 0x80);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(io.SaveMulti(&b, reinterpret_cast<std::uint16_t*>(frame.data()), 0, nullptr, 1, 0, nullptr, 0), 0);
  }
  // Uninitialising the plug-ins while a video is open must finish it, so the probe finds all three
  // frames.
  WEK_Imgio_PlugUnInit();
  // The shutdown already ended the job, so the close has nothing left to do and returns 0.
  EXPECT_EQ(io.CloseMulti(), 0);  // nothing left open
  const auto fields = wek::videotest::probe(file);
  EXPECT_EQ(fields.count("nb_read_frames") ? fields.at("nb_read_frames") : "", "3");
}

}  // namespace
