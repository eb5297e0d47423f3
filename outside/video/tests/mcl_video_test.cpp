// The video library stand-in, checked through the independent FFmpeg tools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "ffmpeg_tools.h"
#include "mcl/mcl.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::read_text;
using wek::testsupport::TempDir;
using namespace wek::videotest;

namespace {

// A top-down RGB test picture: a red top row, a green left column, the rest a blue ramp.
std::vector<std::uint8_t> pattern_rgb(int w, int h) {
  // Rows are packed with no padding, three bytes per pixel; the size_t cast keeps w*h*3 out of int
  // arithmetic (33 by 17 gives 1683 bytes).
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixel (x, y) starts at byte (y*w + x)*3, so rows run top-down.
      std::uint8_t* d = &p[(static_cast<std::size_t>(y) * w + x) * 3];
      if (y == 0) {
        // The top row is tested first, so the corner pixel (0, 0) is red, not green.
        d[0] = 255, d[1] = 0, d[2] = 0;
      } else if (x == 0) {
        d[0] = 0, d[1] = 255, d[2] = 0;
      } else {
        // The blue ramp wraps through the 0xFF mask: at x=32, y=16 it is 224+48=272, stored as 16.
        d[0] = 10, d[1] = 20, d[2] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
      }
    }
  return p;
}

// Owns one video and one image handle and frees both on scope exit, so a failing ASSERT that
// leaves the test early still releases them.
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
  // The stride rounds each row up to whole four-byte units (33 pixels give 99 bytes, rounded to
  // 100). The 0xEE filler stays in the padding bytes, so if padding reached the picture the frame
  // comparisons below would differ.
  std::vector<std::uint8_t> dib(static_cast<std::size_t>(stride) * h, 0xEE);
  // Picture row y goes to bitmap row h-1-y, and bitmap channel c takes picture channel 2-c, giving
  // bottom-up blue-green-red.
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
  // Frame one comes from the top-down rgb buffer, with stride 0.
  ASSERT_EQ(MclImgSetPixels(wr.image, w, h, 24, rgb.data(), 0), MCL_OK);
  ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK) << MclGetErrorStr();
  MclDib bitmap{w, h, 24, stride, dib.data()};
  // Frame two is the same picture loaded from the bitmap, so both input paths feed one file.
  ASSERT_EQ(MclDIBToImg(wr.image, &bitmap), MCL_OK);
  ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK) << MclGetErrorStr();
  ASSERT_EQ(MclWriteClose(wr.video), MCL_OK) << MclGetErrorStr();

  auto info = probe(file);
  EXPECT_EQ(info["codec_name"], "rawvideo");
  EXPECT_EQ(info["width"], std::to_string(w));
  EXPECT_EQ(info["height"], std::to_string(h));
  // 12.5 frames per second comes back from ffprobe as the reduced fraction 25/2.
  EXPECT_EQ(info["r_frame_rate"], "25/2");
  EXPECT_EQ(info["nb_read_frames"], "2");
  EXPECT_EQ(decode_all(file).err, "");
  // Both frames must equal the top-down picture byte for byte, which checks channel order, row
  // order and that padding was dropped.
  EXPECT_EQ(decode_frame_rgb(file, 0), rgb);
  EXPECT_EQ(decode_frame_rgb(file, 1), rgb);
}

TEST(MclVideo, MpegTakesTheNearestLegalFrameRate) {
  struct Case {
    double asked;
    double used;
  };
  // Rates outside the range clamp to its ends (12 gives 24000/1001, 1000 gives 60). 59.96 is
  // nearer 60000/1001 than 60, and 24.5, halfway between 24 and 25, ends at 24.
  const Case cases[] = {{25.0, 25.0},           {29.97, 30000.0 / 1001},
                        {59.96, 60000.0 / 1001}, {12.0, 24000.0 / 1001},
                        {1000.0, 60.0},          {24.5, 24.0}};
  for (const Case& c : cases) {
    Writer wr;
    MclVideoSetFileFormat(wr.video, MCL_FILE_MPEG);
    ASSERT_EQ(MclVideoSetFrameRate(wr.video, c.asked), MCL_OK);
    EXPECT_NEAR(MclVideoGetFrameRate(wr.video), c.used, 1e-9) << c.asked;
  }
  // A writer whose file format is never set keeps 12.5 exactly, so the rounding belongs to MPEG
  // alone.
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
  // Each odd size is stored one smaller: 101 by 75 arrives as 100 by 74.
  MclVideoSetFormat(wr.video, 101, 75, 24);
  MclVideoSetFrameRate(wr.video, 29.97);
  MclVideoSetBitRate(wr.video, 2000, 2000, 2000);
  ASSERT_EQ(MclImgRedim(wr.image, 101, 75, 8), MCL_OK);
  // Six writes of the same image must give six decodable frames.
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
  // Scales a 4 by 2 picture up to 9 by 5; the bit depth stays 24.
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
  // Each setter answers an out-of-range value with MCL_E_ARGUMENT: an unknown file format, zero
  // width, 16 bits, a zero rate.
  EXPECT_EQ(MclVideoSetFileFormat(wr.video, 7), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoSetFormat(wr.video, 0, 10, 24), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoSetFormat(wr.video, 10, 10, 16), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoSetFrameRate(wr.video, 0.0), MCL_E_ARGUMENT);
  EXPECT_EQ(MclSetFormatPreset(wr.video, 3, 0), MCL_E_ARGUMENT);
  EXPECT_EQ(MclImgRedim(wr.image, 10, 10, 16), MCL_E_ARGUMENT);
  EXPECT_EQ(MclImgSetPixels(wr.image, 10, 10, 24, nullptr, 0), MCL_E_ARGUMENT);
  // For 10 pixels of 24 bits a row needs 30 bytes, so a stride of 20 is refused.
  EXPECT_EQ(MclImgSetPixels(wr.image, 10, 10, 24, "x", 20), MCL_E_ARGUMENT);  // stride < row
  EXPECT_EQ(MclWriteImage(nullptr, wr.image), MCL_E_ARGUMENT);
  EXPECT_EQ(MclVideoHasCodecDlg(wr.video), 0);

  // The image is made valid first, so the state error below can only come from the missing file
  // name.
  ASSERT_EQ(MclImgRedim(wr.image, 8, 8, 24), MCL_OK);
  EXPECT_EQ(MclWriteImage(wr.video, wr.image), MCL_E_STATE);  // no file name yet

}

// A file that cannot be made fails its first frame, every later one, and the close: no
// video exists, so none may be reported.
TEST(MclVideo, FileThatCannotBeMadeFailsEveryWriteAndTheClose) {
  TempDir dir;
  // A directory named like the target file makes creating that file fail.
  fs::create_directory(dir.path() / "taken.avi");
  struct Case {
    const char* name;
    fs::path file;
    std::uint32_t codec;
    int error;
    const char* text;  // in the error text
  };
  const Case cases[] = {
      {"refused codec", dir.path() / "codec.avi", 0x34363248, MCL_E_CODEC, "codec"},
      {"missing folder", dir.path() / "missing" / "x.avi", MCL_CODEC_DIB, MCL_E_FILE, "cannot create"},
      {"folder in its place", dir.path() / "taken.avi", MCL_CODEC_DIB, MCL_E_FILE, "cannot create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer wr;
    MclVideoSetFileName(wr.video, c.file.c_str());
    MclVideoSetCodec(wr.video, c.codec);
    MclImgRedim(wr.image, 8, 8, 24);
    EXPECT_EQ(MclWriteImage(wr.video, wr.image), c.error);
    // Only a fragment of the error text is required, so wording around it can change.
    EXPECT_NE(std::string(MclGetErrorStr()).find(c.text), std::string::npos) << MclGetErrorStr();
    EXPECT_EQ(MclWriteImage(wr.video, wr.image), MCL_E_STATE);  // the writer gave up
    // The close repeats the first error rather than reporting success.
    EXPECT_EQ(MclWriteClose(wr.video), c.error);
    // For the taken name the directory remains, but no regular file may exist.
    EXPECT_FALSE(fs::is_regular_file(c.file));
  }
}

// Standard error of this process, sent to a file while the object lives.
class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(const fs::path& file) {
    // Buffered text is flushed first, so it reaches the real standard error, not the file.
    std::fflush(stderr);
    // Keeps a duplicate of descriptor 2 so the destructor can put it back.
    saved_ = ::dup(2);
    // O_TRUNC makes each capture start empty, and O_CLOEXEC keeps the descriptor out of any
    // started tool.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StandardErrorCapture() {
    // Flushes before restoring, so text written during the capture lands in the file.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

// MPEG streams keep the decoder's buffer model, so FFmpeg has nothing to warn about, and
// whatever FFmpeg says goes to the library's log, never to the host's standard error.
TEST(MclVideo, FfmpegMessagesGoToTheLogAndMpegKeepsItsBufferModel) {
  IsolatedEnvironment env;
  fs::create_directories(env.wek_folder());
  const fs::path log = env.wek_folder() / "libmcl.log";
  std::ofstream(log).put('\n');
  const fs::path captured = env.root() / "stderr.txt";
  struct Case {
    std::uint32_t codec;
    int kbit;
  };
  // The same file name is reused by all three cases, each write starting a new file; 500 kbit is
  // the lowest rate tried.
  for (const Case c : {Case{MCL_CODEC_MPEG1, 1150}, Case{MCL_CODEC_MPEG2, 6000}, Case{MCL_CODEC_MPEG1, 500}}) {
    SCOPED_TRACE(c.kbit);
    const fs::path file = env.root() / "noise.mpg";
    {
      StandardErrorCapture capture(captured);
      Writer wr;
      MclVideoSetFileName(wr.video, file.c_str());
      MclVideoSetFileFormat(wr.video, MCL_FILE_MPEG);
      MclVideoSetCodec(wr.video, c.codec);
      MclVideoSetFormat(wr.video, 352, 288, 24);
      MclVideoSetBitRate(wr.video, c.kbit, c.kbit, c.kbit);
      // A moving picture with sensor noise, as a camera delivers it.
      std::vector<std::uint8_t> picture(352u * 288u * 3u);
      std::uint32_t seed = 1;
      for (int i = 0; i < 60; ++i) {
        for (std::size_t p = 0; p < picture.size(); ++p) {
          // The pixel index is p/3, so the three channels of a pixel share a base value but draw
          // separate noise.
          const std::size_t x = p / 3 % 352, y = p / 3 / 352;
          // Linear congruential step; the top three bits (seed >> 29) add 0 to 7 of noise to a
          // base below 200, so values stay within 206.
          seed = seed * 1103515245u + 12345u;
          // Adding 4*i shifts the pattern each frame, so frames differ.
          picture[p] = static_cast<std::uint8_t>((x + 2 * y + 4 * i) % 200 + (seed >> 29));
        }
        ASSERT_EQ(MclImgSetPixels(wr.image, 352, 288, 24, picture.data(), 0), MCL_OK);
        ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK) << MclGetErrorStr();
      }
      // Logged through FFmpeg's own log while standard error is captured, so it must appear in the
      // library's log and not in the captured file.
      av_log(nullptr, AV_LOG_WARNING, "a message of FFmpeg's own\n");
      ASSERT_EQ(MclWriteClose(wr.video), MCL_OK) << MclGetErrorStr();
    }
    EXPECT_EQ(read_text(captured), "");
    const std::string text = read_text(log);
    EXPECT_NE(text.find("a message of FFmpeg's own"), std::string::npos) << text;
    // Neither an underflow nor a buffer-size warning may appear in the log for any of the three
    // rates.
    EXPECT_EQ(text.find("underflow"), std::string::npos) << text;
    EXPECT_EQ(text.find("buffer size"), std::string::npos) << text;
    EXPECT_EQ(probe(file)["nb_read_frames"], "60");
    EXPECT_EQ(decode_all(file).err, "");
  }
}

TEST(MclVideo, FileNamesAreLocalFilesWhateverTheirSpelling) {
  // "pipe:1" would be standard output to FFmpeg's protocol handlers; it must be a file.
  const fs::path name = "pipe:1";
  // Removes any file of that name left in the working directory by an earlier run.
  fs::remove(name);
  Writer wr;
  MclVideoSetFileName(wr.video, name.c_str());
  MclImgRedim(wr.image, 8, 8, 24);
  ASSERT_EQ(MclWriteImage(wr.video, wr.image), MCL_OK) << MclGetErrorStr();
  ASSERT_EQ(MclWriteClose(wr.video), MCL_OK);
  EXPECT_TRUE(fs::exists(name));
  // The absolute path lets ffprobe open the name as a file too.
  EXPECT_EQ(probe(fs::absolute(name))["codec_name"], "rawvideo");
  fs::remove(name);
}

TEST(MclVideo, FileNameComesBackCutToTheBuffer) {
  Writer wr;
  MclVideoSetFileName(wr.video, "/tmp/some.avi");
  char small[6];
  // The full name length, 13, is returned even though only 5 characters and the terminator fit in
  // 6 bytes.
  EXPECT_EQ(MclVideoGetFileName(wr.video, small, sizeof small), 13);
  EXPECT_STREQ(small, "/tmp/");
}
