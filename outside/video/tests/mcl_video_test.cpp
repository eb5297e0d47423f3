// The video library stand-in, checked through the independent FFmpeg tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "mcl/mcl.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using wek::testsupport::TempDir;
using namespace wek::videotest;

namespace {

// A top-down RGB test picture: a red top row, a green left column, the rest a blue ramp.
std::vector<std::uint8_t> pattern_rgb(int w, int h) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* d = &p[(static_cast<std::size_t>(y) * w + x) * 3];
      if (y == 0) {
        d[0] = 255, d[1] = 0, d[2] = 0;
      } else if (x == 0) {
        d[0] = 0, d[1] = 255, d[2] = 0;
      } else {
        d[0] = 10, d[1] = 20, d[2] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
      }
    }
  return p;
}

struct Writer {
  MclVideo* video = MclCreate();
  MclImage* image = MclImgCreate();
  ~Writer() {
    MclFree(video);
    MclImgFree(image);
  }
};

}  // namespace

TEST(MclVideo, UncompressedAviKeepsEveryPixelAndTheRowOrder) {
  TempDir dir;
  const fs::path file = dir.path() / "raw.avi";
  const int w = 33, h = 17;  // odd sizes: uncompressed frames need no even size
  const auto rgb = pattern_rgb(w, h);
  // The same picture as a bottom-up, padded, blue-green-red bitmap.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> dib(static_cast<std::size_t>(stride) * h, 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        dib[static_cast<std::size_t>(h - 1 - y) * stride + x * 3 + c] =
            rgb[(static_cast<std::size_t>(y) * w + x) * 3 + 2 - c];

  Writer wr;
  ASSERT_EQ(MclVideoSetFileName(wr.video, file.c_str()), MCL_OK);
  ASSERT_EQ(MclVideoSetFileFormat(wr.video, MCL_FILE_AVI), MCL_OK);
  ASSERT_EQ(MclVideoSetCodec(wr.video, MCL_CODEC_DIB), MCL_OK);
  ASSERT_EQ(MclVideoSetFormat(wr.video, w, h, 24), MCL_OK);
  ASSERT_EQ(MclVideoSetFrameRate(wr.video, 12.5), MCL_OK);
  ASSERT_EQ(MclImgSetPixels(wr.image, w, h, 24, rgb.data(), 0), MCL_OK);
  ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK) << MclGetErrorStr();
  MclDib bitmap{w, h, 24, stride, dib.data()};
  ASSERT_EQ(MclDIBToImg(wr.image, &bitmap), MCL_OK);
  ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK) << MclGetErrorStr();
  ASSERT_EQ(MclWriteClose(wr.video), MCL_OK) << MclGetErrorStr();

  auto info = probe(file);
  EXPECT_EQ(info["codec_name"], "rawvideo");
  EXPECT_EQ(info["width"], std::to_string(w));
  EXPECT_EQ(info["height"], std::to_string(h));
  EXPECT_EQ(info["r_frame_rate"], "25/2");
  EXPECT_EQ(info["nb_read_frames"], "2");
  EXPECT_EQ(decode_all(file).err, "");
  EXPECT_EQ(decode_frame_rgb(file, 0), rgb);
  EXPECT_EQ(decode_frame_rgb(file, 1), rgb);
}

TEST(MclVideo, MpegTakesTheNearestLegalFrameRate) {
  struct Case {
    double asked;
    double used;
  };
  const Case cases[] = {{25.0, 25.0},           {29.97, 30000.0 / 1001},
                        {59.96, 60000.0 / 1001}, {12.0, 24000.0 / 1001},
                        {1000.0, 60.0},          {24.5, 24.0}};
  for (const Case& c : cases) {
    Writer wr;
    MclVideoSetFileFormat(wr.video, MCL_FILE_MPEG);
    ASSERT_EQ(MclVideoSetFrameRate(wr.video, c.asked), MCL_OK);
    EXPECT_NEAR(MclVideoGetFrameRate(wr.video), c.used, 1e-9) << c.asked;
  }
  Writer avi;
  MclVideoSetFrameRate(avi.video, 12.5);
  EXPECT_DOUBLE_EQ(MclVideoGetFrameRate(avi.video), 12.5);
}

TEST(MclVideo, Mpeg2ProgramStreamWithOddSizeIsStoredEven) {
  TempDir dir;
  const fs::path file = dir.path() / "odd.mpg";
  Writer wr;
  MclVideoSetFileName(wr.video, file.c_str());
  MclVideoSetFileFormat(wr.video, MCL_FILE_MPEG);
  MclVideoSetCodec(wr.video, MCL_CODEC_MPEG2);
  ASSERT_EQ(MclSetFormatPreset(wr.video, 5, 5), MCL_OK);
  MclVideoSetFormat(wr.video, 101, 75, 24);
  MclVideoSetFrameRate(wr.video, 29.97);
  MclVideoSetBitRate(wr.video, 2000, 2000, 2000);
  ASSERT_EQ(MclImgRedim(wr.image, 101, 75, 8), MCL_OK);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK);
  ASSERT_EQ(MclWriteClose(wr.video), MCL_OK);
  auto info = probe(file);
  EXPECT_EQ(info["codec_name"], "mpeg2video");
  EXPECT_EQ(info["width"], "100");
  EXPECT_EQ(info["height"], "74");
  EXPECT_EQ(info["r_frame_rate"], "30000/1001");
  EXPECT_EQ(info["nb_read_frames"], "6");
  EXPECT_EQ(decode_all(file).err, "");
}

TEST(MclVideo, ResampleChangesTheImageSize) {
  Writer wr;
  const auto rgb = pattern_rgb(4, 2);
  ASSERT_EQ(MclImgSetPixels(wr.image, 4, 2, 24, rgb.data(), 0), MCL_OK);
  ASSERT_EQ(MclImgResample(wr.image, 9, 5), MCL_OK);
  int w = 0, h = 0, bits = 0;
  MclImgGetFormat(wr.image, &w, &h, &bits);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(bits, 24);
}

TEST(MclVideo, RefusedSettingsAndFailuresAreReported) {
  TempDir dir;
  Writer wr;
  EXPECT_EQ(MclVideoSetFileFormat(wr.video, 7), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoSetFormat(wr.video, 0, 10, 24), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoSetFormat(wr.video, 10, 10, 16), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoSetFrameRate(wr.video, 0.0), MCL_E_ARGUMENT);
  EXPECT_EQ(MclSetFormatPreset(wr.video, 3, 0), MCL_E_ARGUMENT);
  EXPECT_EQ(MclImgRedim(wr.image, 10, 10, 16), MCL_E_ARGUMENT);
  EXPECT_EQ(MclImgSetPixels(wr.image, 10, 10, 24, nullptr, 0), MCL_E_ARGUMENT);
  EXPECT_EQ(MclImgSetPixels(wr.image, 10, 10, 24, "x", 20), MCL_E_ARGUMENT);  // stride < row
  EXPECT_EQ(MclWriteImage(nullptr, wr.image), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoHasCodecDlg(wr.video), 0);

  ASSERT_EQ(MclImgRedim(wr.image, 8, 8, 24), MCL_OK);
  EXPECT_EQ(MclWriteImage(wr.video, wr.image), MCL_E_STATE);  // no file name yet

  Writer codec;
  const fs::path file = dir.path() / "codec.avi";
  MclVideoSetFileName(codec.video, file.c_str());
  MclVideoSetCodec(codec.video, 0x34363248);  // a compressed codec this build lacks
  MclImgRedim(codec.image, 8, 8, 24);
  EXPECT_EQ(MclWriteImage(codec.video, codec.image), MCL_E_CODEC);
  EXPECT_NE(std::string(MclGetErrorStr()).find("codec"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(MclWriteImage(codec.video, codec.image), MCL_E_STATE);  // the writer gave up

  Writer folder;
  MclVideoSetFileName(folder.video, (dir.path() / "missing" / "x.avi").c_str());
  MclImgRedim(folder.image, 8, 8, 24);
  EXPECT_EQ(MclWriteImage(folder.video, folder.image), MCL_E_FILE);
}

TEST(MclVideo, FileNamesAreLocalFilesWhateverTheirSpelling) {
  // "pipe:1" would be standard output to FFmpeg's protocol handlers; it must be a file.
  const fs::path name = "pipe:1";
  fs::remove(name);
  Writer wr;
  MclVideoSetFileName(wr.video, name.c_str());
  MclImgRedim(wr.image, 8, 8, 24);
  ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK) << MclGetErrorStr();
  ASSERT_EQ(MclWriteClose(wr.video), MCL_OK);
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(probe(fs::absolute(name))["codec_name"], "rawvideo");
  fs::remove(name);
}

TEST(MclVideo, FileNameComesBackCutToTheBuffer) {
  Writer wr;
  MclVideoSetFileName(wr.video, "/tmp/some.avi");
  char small[6];
  EXPECT_EQ(MclVideoGetFileName(wr.video, small, sizeof small), 13);
  EXPECT_STREQ(small, "/tmp/");
}
