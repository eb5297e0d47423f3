// Files written by the container writer, read by libtiff's own tools; files written by
// libtiff (tiffcp copies of ours) read by the container reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "mm_test_fixture.h"

namespace wek::imgio {
namespace {

namespace fs = std::filesystem;
using namespace test;

bool have_tools() { return fs::exists("/usr/bin/tiffinfo") && fs::exists("/usr/bin/tiffcp") && fs::exists("/usr/bin/tiffdump"); }

class ImgioLibtiffTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "libtiff-tools are not installed";
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  wek::testsupport::TempDir dir_;
};

TEST_F(ImgioLibtiffTools, TiffinfoReadsEveryDirectory) {
  struct Case {
    const char* name;
    int bits, kind, count;
  };
  for (const Case c : {Case{"g16.tif", 16, 1, 120}, Case{"g8.tif", 8, 1, 7}, Case{"rgb.tif", 24, 1, 5},
                       Case{"g16.wekraw", 16, 2, 101}, Case{"rgb.wekraw", 24, 2, 3}, Case{"hundred.tif", 16, 1, 100}}) {
    SCOPED_TRACE(c.name);
    Written w;
    ASSERT_EQ(write_recording(make_info(path(c.name), 40, 30, c.bits, c.kind), c.count,
                              [](int i) { return i % 3 != 2; }, w),
              0);
    int status = -1;
    const std::string out = run("tiffinfo '" + path(c.name) + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(count_of(out, "=== TIFF directory "), static_cast<std::size_t>(c.count)) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    EXPECT_EQ(count_of(out, "Image Width: 40 Image Length: 30"), static_cast<std::size_t>(c.count));
    EXPECT_EQ(out.find("Error"), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(out.find("not sorted"), std::string::npos);
    EXPECT_EQ(count_of(out, c.bits == 24 ? "Bits/Sample: 8" : c.bits == 8 ? "Bits/Sample: 8" : "Bits/Sample: 16"),
              static_cast<std::size_t>(c.count));
  }
}

TEST_F(ImgioLibtiffTools, TiffdumpShowsBigTiffHeaderAndRecordTag) {
  Written w;
  ASSERT_EQ(write_recording(make_info(path("r.wekraw"), 16, 8, 16, 2), 2, [](int i) { return i == 0; }, w), 0);
  const std::string out = run("tiffdump '" + path("r.wekraw") + "'");
  EXPECT_NE(out.find("Magic: 0x4949 <little-endian> Version: 0x2b <BigTIFF>"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "50495 (0xc53f) BYTE (1) 904<"), 1u) << out;  // image 1 has no record
  EXPECT_EQ(count_of(out, "Directory "), 2u);
}

TEST_F(ImgioLibtiffTools, CopiesMadeByTiffcpReadBack) {
  // Our 16-bit and 8-bit recordings, converted by libtiff in the ways other programs write.
  struct Case {
    const char* options;
    int bits;
    int error;  // what the reader answers
  };
  const Case cases[] = {
      {"", 16, 0},
      {"-c lzw", 16, 0},
      {"-c lzw:2", 16, 0},
      {"-c lzw:2 -r 3", 16, 0},
      {"-c lzw:2 -r 1", 8, 0},
      {"-c lzw:2", 24, 0},
      {"-B", 16, 0},
      {"-B -c lzw:2 -r 4", 16, 0},
      {"-r 1", 16, 0},
      {"-8", 16, 0},
      {"-8 -c lzw:2 -r 5", 16, 0},
      {"-c packbits", 16, kMMBadCompression},
      {"-c zip", 16, kMMBadCompression},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " bits " + std::to_string(c.bits));
    const std::string src = path("src.tif"), dst = path("copy.tif");
    Written w;
    ASSERT_EQ(write_recording(make_info(src, 50, 17, c.bits, 1), 4, [](int) { return false; }, w), 0);
    int status = -1;
    const std::string out = run(std::string("tiffcp ") + c.options + " '" + src + "' '" + dst + "'", &status);
    ASSERT_EQ(status, 0) << out;
    CMMFileReader r;
    ASSERT_EQ(r.Open(dst), c.error);
    if (c.error != 0) continue;
    expect_reads_back(dst, w);
  }
}

}  // namespace
}  // namespace wek::imgio
