// Video jobs driven as CWEKImgio drives them (OpenMulti, SaveMulti, CloseMulti), writing
// through the real video library; the files are checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "wek/imgio/video/codec_dialog.h"
#include "wek/imgio/video/video_job.h"
#include "wek/platform/registry.h"
#include "wek/testsupport/scoped_env.h"

namespace fs = std::filesystem;
using namespace wek::imgio::video;
using wek::imgio::Bild;
using wek::platform::RegistryKey;
using wek::testsupport::bin_dir;
using wek::testsupport::IsolatedEnvironment;
using wek::testsupport::TempDir;

namespace {

// Every request names this key, so the job reads and writes its settings under
// Software\WEK\WEK_Imgio\VideoTest, where the tests seed and check them.
const std::string kSettingsKey = "VideoTest";

// The whole Bild is zeroed before width and height are set, so every field the job may read
// besides the size starts at zero.
Bild record_of(int w, int h) {
  Bild b;
  std::memset(&b, 0, sizeof b);
  b.width = w;
  b.height = h;
  return b;
}

// The picture every frame shows, top-down RGB: the top `mark` rows red, the rest a dim
// ramp of blue. Grey frames show it as white over dark grey.
std::vector<std::uint8_t> expected_rgb(int w, int h, int mark, bool grey) {
  // Sizes are computed in std::size_t so w * h * 3 cannot overflow int for large frames.
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* d = &p[(static_cast<std::size_t>(y) * w + x) * 3];
      // (x * 2 + y) % 40 lies in 0..39, so the ramp stays in 60..99. For example, x = 3, y = 5
      // gives 60 + 11 = 71.
      const auto ramp = static_cast<std::uint8_t>(60 + (x * 2 + y) % 40);
      if (grey) {
        d[0] = d[1] = d[2] = y < mark ? 255 : ramp;
      } else if (y < mark) {
        d[0] = 230, d[1] = 10, d[2] = 10;
      } else {
        d[0] = 20, d[1] = 30, d[2] = ramp;
      }
    }
  return p;
}

// The same picture in the layout SaveMulti is given.
std::vector<std::uint8_t> frame_bytes(const std::vector<std::uint8_t>& rgb, int w, int h,
                                      int format, std::uint32_t flags) {
  std::vector<std::uint8_t> out;
  auto px = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; };
  if (flags & kSaveTopDownRgb) {
    // In top-down RGB mode the bytes per pixel follow the flags: 1 without kSaveColour, 4 for
    // 32-bit colour, otherwise 3. At most the three RGB bytes are copied, and the fourth is a zero
    // pad. A grey frame gives only its red byte, which equals its grey value because the grey
    // picture has R = G = B.
    const int bytes = !(flags & kSaveColour) ? 1 : format == kFormatColour32 ? 4 : 3;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        out.insert(out.end(), px(x, y), px(x, y) + std::min(bytes, 3));
        if (bytes == 4) out.push_back(0);
      }
    return out;
  }
  // Without kSaveTopDownRgb the frame is a bottom-up DIB, whose bytes per pixel come from the
  // format alone.
  const int bytes = format == kFormatGrey8 ? 1 : format == kFormatColour32 ? 4 : 3;
  // DIB rows are padded to a multiple of 4 bytes. For example, w = 31 at 3 bytes is 93, and (93 +
  // 3) & ~3 gives 96.
  const int stride = (w * bytes + 3) & ~3;
  out.assign(static_cast<std::size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Picture row y goes to stored row h - 1 - y, so the buffer starts with the bottom row of
      // the picture.
      std::uint8_t* d = &out[static_cast<std::size_t>(h - 1 - y) * stride + x * bytes];
      if (bytes == 1) {
        d[0] = px(x, y)[0];
      } else {
        // Colour is stored in BGR order. For 32-bit pixels the fourth byte keeps the zero from
        // assign; grey takes the red byte.
        d[0] = px(x, y)[2], d[1] = px(x, y)[1], d[2] = px(x, y)[0];
      }
    }
  return out;
}

// Mean colour of row y of a decoded rgb24 frame.
std::array<double, 3> row_mean(const std::vector<std::uint8_t>& rgb, int w, int y) {
  std::array<double, 3> m{};
  // Adds each channel over the row, then divides by w, so the result is the per-channel mean in
  // 0..255.
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) m[c] += rgb[(static_cast<std::size_t>(y) * w + x) * 3 + c];
  for (double& v : m) v /= w;
  return m;
}

class VideoJobTest : public ::testing::Test {
 protected:
  // Every test binds the real library from the binary directory; if that fails, the test stops and
  // shows the library's error text.
  void SetUp() override {
    ASSERT_TRUE(library.load(bin_dir())) << library.error();
  }
  // Removes any dialog host a test installed, so it cannot answer the dialog in a later test.
  void TearDown() override { set_codec_dialog_host({}); }

  // r.record points at the caller's Bild, so that Bild must stay alive for as long as the request
  // is used.
  VideoOpen request(const fs::path& file, const Bild& record, int format, const char* type) {
    VideoOpen r;
    r.file = file.string();
    r.record = &record;
    r.format = format;
    r.type = type;
    r.settings_key = kSettingsKey;
    return r;
  }

  IsolatedEnvironment env;
  TempDir dir;
  VideoLibrary library;
};

}  // namespace

struct RoundTrip {
  const char* name;
  const char* type;
  int format;
  std::uint32_t flags;
  int w, h;
  const char* codec;
  const char* container;
};

class VideoRoundTrip : public VideoJobTest, public ::testing::WithParamInterface<RoundTrip> {};

constexpr std::uint32_t kRgb = kSaveColour | kSaveTopDownRgb;

// Each case pairs a type string (with or without the @1 suffix), a pixel format and save flags
// with the codec and container names the probe must report. The 31 x 21 case gives an odd width
// and height, and the grey WMV case gives grey through the top-down path. The last argument names
// each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Containers, VideoRoundTrip,
    ::testing::Values(
        RoundTrip{"avi_dib24", "avi", kFormatColour24, kSaveColour, 30, 20, "rawvideo", "avi"},
        RoundTrip{"avi_grey", "avi@1", kFormatGrey8, 0, 30, 20, "rawvideo", "avi"},
        RoundTrip{"avi_rgb24", "avi", kFormatColour24, kRgb, 31, 21, "rawvideo", "avi"},
        RoundTrip{"avi_rgb32", "avi", kFormatColour32, kRgb, 30, 20, "rawvideo", "avi"},
        RoundTrip{"avi_dib32", "avi", kFormatColour32, kSaveColour, 30, 20, "rawvideo", "avi"},
        RoundTrip{"mpg_dib24", "mpg", kFormatColour24, kSaveColour, 64, 48, "mpeg1video", "mpeg"},
        RoundTrip{"mpg_grey", "mpg@1", kFormatGrey8, 0, 64, 48, "mpeg1video", "mpeg"},
        RoundTrip{"wmv_dib24", "wmv", kFormatColour24, kSaveColour, 64, 48, "wmv2", "asf"},
        RoundTrip{"wmv_rgb24", "wmv@1", kFormatColour24, kRgb, 64, 48, "wmv2", "asf"},
        RoundTrip{"wmv_grey", "wmv", kFormatGrey8, kSaveTopDownRgb, 64, 48, "wmv2", "asf"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Frames saved through a job come back from ffmpeg with their codec, size, rate and count,
// and the first frame shows the saved picture the right way up.
TEST_P(VideoRoundTrip, FfmpegDecodesTheSavedFrames) {
  // Each parameter set writes five identical frames, then probes and decodes the file.
  const RoundTrip& c = GetParam();
  constexpr int kFrames = 5;
  // The extension is the first three characters of the type, so "wmv@1" writes a .wmv file.
  const std::string ext = std::string(c.type).substr(0, 3);
  const fs::path file = dir.path() / (std::string(c.name) + "." + ext);
  // Only rawvideo must return the exact picture, so it gets a 1-row mark. Lossy codecs get an
  // 8-row mark, so that the row means still show it after compression.
  const bool lossless = std::string(c.codec) == "rawvideo";
  const bool grey = c.format == kFormatGrey8;
  const auto picture = expected_rgb(c.w, c.h, lossless ? 1 : 8, grey);
  const auto bytes = frame_bytes(picture, c.w, c.h, c.format, c.flags);
  const Bild record = record_of(c.w, c.h);

  VideoJob job(library);
  ASSERT_EQ(job.open(request(file, record, c.format, c.type)), 0);
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(job.save(&record, bytes.data(), c.flags), 0);
  ASSERT_EQ(job.close(), 0);

  auto info = wek::videotest::probe(file);
  EXPECT_EQ(info["codec_name"], c.codec);
  EXPECT_EQ(info["format_name"], c.container);
  EXPECT_EQ(info["width"], std::to_string(c.w));
  EXPECT_EQ(info["height"], std::to_string(c.h));
  // 25/1 is the default rate that the first video receives (25.0, checked in the next test).
  EXPECT_EQ(info["r_frame_rate"], "25/1");
  EXPECT_EQ(info["nb_read_frames"], std::to_string(kFrames));
  const auto decoded = wek::videotest::decode_all(file);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");

  const auto first = wek::videotest::decode_frame_rgb(file, 0);
  // A decoded frame of the right size holds w * h * 3 bytes, the same as the expected picture.
  ASSERT_EQ(first.size(), picture.size());
  if (lossless) {
    EXPECT_EQ(first, picture);
    // Frames with an alpha channel are opaque: a decoder that honours alpha shows them.
    const auto rgba = wek::videotest::decode_frame(file, 0, "rgba");
    ASSERT_EQ(rgba.size(), picture.size() / 3 * 4);
    // In rgba output every fourth byte, starting at index 3, is an alpha value, and each must be
    // 255.
    for (std::size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], 0xFF) << i;
    return;
  }
  // The marked top rows come back on top, the rest keeps its colour.
  const auto top = row_mean(first, c.w, 0);
  const auto bottom = row_mean(first, c.w, c.h - 1);
  if (grey) {
    // Grey: the mark is 255 and the ramp 60..99, so the bounds 200 and 120 leave margin. Colour:
    // the mark is (230, 10, 10) and the ramp (20, 30, 60..99), so red and blue separate top from
    // bottom.
    EXPECT_GT(top[0], 200);
    EXPECT_LT(bottom[0], 120);
  } else {
    EXPECT_GT(top[0], 160);
    EXPECT_LT(top[2], 90);
    EXPECT_LT(bottom[0], 80);
    EXPECT_GT(bottom[2], 50);
  }
}

TEST_F(VideoJobTest, FirstVideoUsesDefaultsAndKeepsTheSettings) {
  const fs::path file = dir.path() / "first.avi";
  const Bild record = record_of(640, 480);
  VideoJob job(library);
  ASSERT_EQ(job.open(request(file, record, kFormatColour24, "avi")), 0);
  EXPECT_DOUBLE_EQ(library.fn().MclVideoGetFrameRate(job.writer()), 25.0);
  EXPECT_EQ(library.fn().MclVideoGetCodec(job.writer()), 0x20424944u);
  int average = 0, minimum = 0, maximum = 0;
  library.fn().MclVideoGetBitRate(job.writer(), &average, &minimum, &maximum);
  EXPECT_EQ(average, 1920);  // 640 x 6.25 x 480 / 1000
  EXPECT_EQ(job.kind(), kJobAvi);
  EXPECT_EQ(job.close(), 0);

  // Closing the job stores the settings it used. The frame rate is kept in hundredths, so 25 fps
  // is stored as 2500.
  const RegistryKey key("Software\\WEK\\WEK_Imgio\\" + kSettingsKey);
  EXPECT_EQ(key.get_number("AVICodec"), 0x20424944u);
  EXPECT_EQ(key.get_number("AVIMPGfps"), 2500u);
  EXPECT_EQ(key.get_number("AVIMPGQuality"), 1u);
  EXPECT_EQ(key.get_number("AVIMPGBitrate"), 1920u);
  EXPECT_EQ(key.get_number("AVIMPGXRes"), 640u);
  EXPECT_EQ(key.get_number("AVIMPGYRes"), 480u);

  // Small frames start at the lowest rate the dialog accepts instead of failing its check.
  ASSERT_TRUE(RegistryKey("Software\\WEK\\WEK_Imgio\\" + kSettingsKey).remove_value("AVIMPGBitrate"));
  VideoJob small(library);
  const Bild tiny = record_of(32, 24);
  ASSERT_EQ(small.open(request(dir.path() / "small.mpg", tiny, kFormatColour24, "mpg")), 0);
  EXPECT_EQ(key.get_number("AVIMPGBitrate"), 500u);
}

TEST_F(VideoJobTest, StoredSettingsShapeTheNextVideo) {
  struct Case {
    const char* name;
    const char* type;
    std::uint32_t fps100;
    const char* stored_rate;
  };
  // Rates are stored in hundredths. AVI writes 12.5 fps as 25/2, and MPEG takes listed rates only:
  // 29.97 fps is written as 30000/1001. WMV writes 50 fps as 50/1.
  const Case cases[] = {{"slow.avi", "avi", 1250, "25/2"},
                        {"ntsc.mpg", "mpg", 2997, "30000/1001"},
                        {"odd.mpg", "mpg", 2600, "30000/1001"},  // next listed MPEG rate
                        {"fast.wmv", "wmv", 5000, "50/1"}};
  // Each case overwrites AVIMPGfps before its open, so no case inherits the rate of the one
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryKey key("Software\\WEK\\WEK_Imgio\\" + kSettingsKey);
    ASSERT_TRUE(key.set_number("AVIMPGfps", c.fps100));
    const fs::path file = dir.path() / c.name;
    const Bild record = record_of(32, 32);
    const auto bytes = frame_bytes(expected_rgb(32, 32, 1, false), 32, 32, kFormatColour24,
                                   kSaveColour);
    VideoJob job(library);
    ASSERT_EQ(job.open(request(file, record, kFormatColour24, c.type)), 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(job.save(&record, bytes.data(), kSaveColour), 0);
    ASSERT_EQ(job.close(), 0);
    EXPECT_EQ(wek::videotest::probe(file)["r_frame_rate"], c.stored_rate);
  }
}

// 29.97 frames per second are stored as 2997, not cut to 2996.
TEST_F(VideoJobTest, FrameRateSurvivesTheRegistryRoundTrip) {
  RegistryKey key("Software\\WEK\\WEK_Imgio\\" + kSettingsKey);
  ASSERT_TRUE(key.set_number("AVIMPGfps", 2997));
  const Bild record = record_of(32, 32);
  VideoJob job(library);
  ASSERT_EQ(job.open(request(dir.path() / "r.avi", record, kFormatColour24, "avi")), 0);
  // Reading the value back after open shows that it was written again as 2997, not lowered by a
  // float-to-integer cut.
  EXPECT_EQ(key.get_number("AVIMPGfps"), 2997u);
}

TEST_F(VideoJobTest, LargeAviFramesAreFittedInto2048) {
  struct Case {
    int w, h, video_w, video_h;
  };
  // The longer side becomes 2048 and the other keeps the aspect, rounded down. For example, 3000 x
  // 2500 gives 2500 x 2048 / 3000 = 1706.67, so 1706. 100 x 3000 gives 68.27, so 68. A 2048 square
  // stays as it is.
  const Case cases[] = {{4000, 1000, 2048, 512},
                        {1000, 4000, 512, 2048},
                        {3000, 2500, 2048, 1706},
                        {2048, 2048, 2048, 2048},
                        {100, 3000, 68, 2048}};
  for (const Case& c : cases) {
    const Bild record = record_of(c.w, c.h);
    VideoJob job(library);
    ASSERT_EQ(job.open(request(dir.path() / "big.avi", record, kFormatColour24, "avi")), 0);
    int w = 0, h = 0, bits = 0;
    library.fn().MclVideoGetFormat(job.writer(), &w, &h, &bits);
    EXPECT_EQ(w, c.video_w) << c.w << " x " << c.h;
    EXPECT_EQ(h, c.video_h) << c.w << " x " << c.h;
    EXPECT_EQ(bits, 24);
  }
}

TEST_F(VideoJobTest, OnlyTheTargetFileIsReplaced) {
  const fs::path target = dir.path() / "clip.avi";
  const std::vector<fs::path> others = {dir.path() / "clip.txt", dir.path() / "clip2.avi",
                                        dir.path() / "clip@0001.tif", dir.path() / "clip.avi.bak"};
  // Each temporary ofstream writes its text and closes at the end of the statement, so the files
  // are complete before the job runs.
  for (const fs::path& p : others) std::ofstream(p) << "user data";
  std::ofstream(target) << "old video";
  const Bild record = record_of(16, 16);

  // A cancelled dialog leaves the old file as it was.
  set_codec_dialog_host([](CAviMpegDlg& d) { d.OnCancel(); });
  VideoJob cancelled(library);
  // The host cancels the dialog, so open fails with kResultFailed, leaves the job closed and
  // stores no settings.
  EXPECT_EQ(cancelled.open(request(target, record, kFormatColour24, "avi")), kResultFailed);
  EXPECT_FALSE(cancelled.is_open());
  EXPECT_EQ(wek::testsupport::read_text(target), "old video");
  EXPECT_FALSE(RegistryKey("Software\\WEK\\WEK_Imgio\\" + kSettingsKey).get_number("AVIMPGfps"));

  set_codec_dialog_host({});
  VideoJob job(library);
  ASSERT_EQ(job.open(request(target, record, kFormatColour24, "avi")), 0);
  // A confirmed open removes the old target at once, while files sharing its stem, its extension
  // or a longer name stay untouched.
  EXPECT_FALSE(fs::exists(target));
  for (const fs::path& p : others) EXPECT_EQ(wek::testsupport::read_text(p), "user data") << p;
  const auto bytes = frame_bytes(expected_rgb(16, 16, 1, false), 16, 16, kFormatColour24,
                                 kSaveColour);
  ASSERT_EQ(job.save(&record, bytes.data(), kSaveColour), 0);
  ASSERT_EQ(job.close(), 0);
  EXPECT_EQ(wek::videotest::probe(target)["nb_read_frames"], "1");
}

TEST_F(VideoJobTest, OpenKeepsTheSameFileAndFinishesAnother) {
  const Bild record = record_of(16, 16);
  const auto bytes = frame_bytes(expected_rgb(16, 16, 1, false), 16, 16, kFormatColour24,
                                 kSaveColour);
  const fs::path first = dir.path() / "a.wmv", second = dir.path() / "b.wmv";
  VideoJob job(library);
  ASSERT_EQ(job.open(request(first, record, kFormatColour24, "wmv")), 0);
  // The writer is kept to show that reopening the same file keeps the video already running.
  MclVideo* writer = job.writer();
  ASSERT_EQ(job.save(&record, bytes.data(), kSaveColour), 0);
  EXPECT_EQ(job.open(request(first, record, kFormatColour24, "wmv")), 0);
  EXPECT_EQ(job.writer(), writer);
  ASSERT_EQ(job.save(&record, bytes.data(), kSaveColour), 0);
  // Opening another file finishes the first one, so it can be probed with both frames while the
  // job still exists.
  ASSERT_EQ(job.open(request(second, record, kFormatColour24, "wmv")), 0);
  EXPECT_EQ(wek::videotest::probe(first)["nb_read_frames"], "2");
  EXPECT_EQ(wek::videotest::decode_all(first).err, "");
}

TEST_F(VideoJobTest, RefusedTypesAndMissingLibrary) {
  struct Case {
    const char* type;
    int kind;
  };
  // Kinds are matched exactly: only lower-case avi, mpg and wmv, bare or with @1, are video jobs.
  // mp4 gives -1, while "AVI", "avi@2" and "tif" give 0.
  const Case kinds[] = {{"avi", kJobAvi}, {"avi@1", kJobAvi}, {"mpg", kJobMpeg},
                        {"mpg@1", kJobMpeg}, {"wmv", kJobWmv}, {"wmv@1", kJobWmv},
                        {"mp4", -1},        {"mp4@1", -1},     {"AVI", 0},
                        {"avi@2", 0},       {"tif", 0}};
  for (const Case& c : kinds) EXPECT_EQ(video_job_kind(c.type), c.kind) << c.type;

  const Bild record = record_of(16, 16);
  // Every type without a video kind makes open fail, whether its kind is -1 or 0.
  for (const char* type : {"mp4", "mp4@1", "tif"}) {
    VideoJob job(library);
    EXPECT_EQ(job.open(request(dir.path() / "x.mp4", record, kFormatColour24, type)),
              kResultFailed);
  }
  // A library that was never loaded makes open, save and close all fail.
  VideoLibrary unbound;
  VideoJob job(unbound);
  EXPECT_EQ(job.open(request(dir.path() / "x.avi", record, kFormatColour24, "avi")),
            kResultFailed);
  EXPECT_EQ(job.save(&record, "x", 0), kResultFailed);
  EXPECT_EQ(job.close(), kResultFailed);

  // The library dropped while a job is open: the job is not touched any more.
  VideoLibrary dropped;
  ASSERT_TRUE(dropped.load(bin_dir()));
  VideoJob orphan(dropped);
  ASSERT_EQ(orphan.open(request(dir.path() / "o.avi", record, kFormatColour24, "avi")), 0);
  dropped.unload();
  EXPECT_EQ(orphan.close(), kResultFailed);
  ASSERT_TRUE(dropped.load(bin_dir()));  // lets the job release its writer at the end
}

TEST_F(VideoJobTest, PixelsWithoutAFrameFormAreRefused) {
  const Bild record = record_of(8, 8);
  // 8 x 8 x 6 bytes is enough for 48-bit pixels, so no case reads past the buffer.
  const std::vector<std::uint8_t> grey(8 * 8 * 6, 100);
  struct Case {
    int format;
    std::uint32_t flags;
    int open;  // 16-bit grey and 48-bit colour have no frame form: refused before a file
    int save;
  };
  // The grey8 case with kSaveColour | kSaveTopDownRgb opens, and fails only at save, where 3 bytes
  // per pixel would be read from a 1-byte format.
  const Case cases[] = {
      {kFormatGrey16, 0, kResultBadArgument, 0},
      {kFormatGrey16, kSaveTopDownRgb, kResultBadArgument, 0},
      {kFormatGrey16, kSaveColour | kSaveTopDownRgb, kResultBadArgument, 0},
      {kFormatColour48, kSaveColour, kResultBadArgument, 0},
      {kFormatColour48, kSaveColour | kSaveTopDownRgb, kResultBadArgument, 0},
      {kFormatGrey8, kSaveColour | kSaveTopDownRgb, 0, kResultBadArgument},  // 3 bytes from 1
      {kFormatGrey8, kSaveTopDownRgb, 0, 0},
      {kFormatGrey8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.flags));
    VideoJob job(library);
    const fs::path file = dir.path() / "p.avi";
    ASSERT_EQ(job.open(request(file, record, c.format, "avi")), c.open);
    if (c.open != 0) {
      EXPECT_FALSE(job.is_open());
      EXPECT_EQ(job.save(&record, grey.data(), c.flags), kResultFailed);
      // After a refused open, the first close reports the failure and the second returns 0, so the
      // failure is reported once.
      EXPECT_EQ(job.close(), kResultFailed);  // the video that was not made
      EXPECT_EQ(job.close(), 0);
      continue;
    }
    EXPECT_EQ(job.save(&record, grey.data(), c.flags), c.save);
    // A null pixel pointer is refused as a bad argument even on an open job.
    EXPECT_EQ(job.save(&record, nullptr, c.flags), kResultBadArgument);
  }
  VideoJob closed(library);
  EXPECT_EQ(closed.save(&record, grey.data(), 0), kResultFailed);
}

// A video whose file cannot be made fails every frame and its close; no file is left.
TEST_F(VideoJobTest, VideoThatCannotBeMadeFailsTheClose) {
  // A directory named taken.avi makes it impossible to create a file of that name.
  fs::create_directory(dir.path() / "taken.avi");
  struct Case {
    const char* name;
    fs::path file;
    std::uint32_t codec;  // AVICodec
  };
  const Case cases[] = {
      {"missing folder", dir.path() / "missing" / "x.avi", 0x20424944},
      {"folder in its place", dir.path() / "taken.avi", 0x20424944},
      {"refused codec", dir.path() / "codec.avi", 0x34363248},
  };
  const Bild record = record_of(16, 16);
  const auto bytes = frame_bytes(expected_rgb(16, 16, 1, false), 16, 16, kFormatColour24, kSaveColour);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryKey("Software\\WEK\\WEK_Imgio\\" + kSettingsKey).set_number("AVICodec", c.codec);
    VideoJob job(library);
    // Open still succeeds for these files and codecs; the failure shows only when a frame is
    // written.
    ASSERT_EQ(job.open(request(c.file, record, kFormatColour24, "avi")), 0);
    // The library's own code, never the video library's.
    EXPECT_EQ(job.save(&record, bytes.data(), kSaveColour), kResultFailed);
    EXPECT_EQ(job.save(&record, bytes.data(), kSaveColour), kResultFailed);
    EXPECT_EQ(job.close(), kResultFailed);
    // Nothing is left behind: the missing folder has no file, and taken.avi stays a directory.
    EXPECT_FALSE(fs::is_regular_file(c.file));
  }
}

TEST_F(VideoJobTest, DiskRunningFullClosesTheVideo) {
  const int w = 16, h = 16;
  const Bild record = record_of(w, h);
  const auto bytes = frame_bytes(expected_rgb(w, h, 1, false), w, h, kFormatColour24,
                                 kSaveColour);
  struct Case {
    int format;
    // With 16 x 16 this gives 30 x 256 + 4000 = 11680 bytes for 24-bit colour and 10 x 256 + 4000
    // = 6560 for 32-bit.
    std::uint64_t needed;  // (30 for 24-bit colour, else 10) x width x height + 4000
  };
  const Case cases[] = {{kFormatColour24, 30u * w * h + 4000}, {kFormatColour32, 10u * w * h + 4000}};
  for (const Case& c : cases) {
    const fs::path file = dir.path() / "full.avi";
    std::uint64_t free_bytes = c.needed;
    VideoJob job(library);
    // The replaced query lets the test set the free bytes, and checks that the job asks about the
    // target file itself.
    job.set_free_space_query([&](const fs::path& p) {
      EXPECT_EQ(p, file);
      return std::optional<std::uint64_t>(free_bytes);
    });
    ASSERT_EQ(job.open(request(file, record, c.format, "avi")), 0);
    const std::uint32_t flags = c.format == kFormatColour32 ? kSaveColour | kSaveTopDownRgb
                                                            : kSaveColour;
    std::vector<std::uint8_t> pixels = bytes;
    // The buffer is enlarged to 4 bytes per pixel, so the 32-bit frames read a full buffer; the
    // 24-bit DIB uses only its first 768 bytes.
    pixels.resize(static_cast<std::size_t>(w) * h * 4);
    EXPECT_EQ(job.save(&record, pixels.data(), flags), 0);
    // One byte below the need makes the next save report disk full and close the video. After
    // that, saves fail, while the file written so far still probes with two frames.
    free_bytes = c.needed - 1;
    EXPECT_EQ(job.save(&record, pixels.data(), flags), kResultDiskFull);
    EXPECT_FALSE(job.is_open());
    EXPECT_EQ(job.save(&record, pixels.data(), flags), kResultFailed);
    EXPECT_EQ(wek::videotest::probe(file)["nb_read_frames"], "2");
  }
}

TEST_F(VideoJobTest, LibraryNeedsEveryEntryPoint) {
  TempDir empty;
  VideoLibrary missing;
  // A directory without the library file makes load fail and leaves the library unbound.
  EXPECT_FALSE(missing.load(empty.path()));
  EXPECT_FALSE(missing.is_loaded());

  // A library of that name without the video entry points is not bound.
  TempDir other;
  // Another shared object placed under the library's file name loads as a file but lacks the entry
  // points, so load reports the first missing one.
  fs::copy_file(bin_dir() / "wek_platform.so", other.path() / VideoLibrary::kFileName);
  VideoLibrary wrong;
  EXPECT_FALSE(wrong.load(other.path()));
  EXPECT_NE(wrong.error().find("lacks MclCreate"), std::string::npos) << wrong.error();

  MclFunctions partial = library.fn();
  // bind checks the whole table: one null entry makes it fail, and the complete table from the
  // loaded library binds.
  partial.MclSetSplitting = nullptr;
  VideoLibrary table;
  EXPECT_FALSE(table.bind(partial));
  EXPECT_TRUE(table.bind(library.fn()));
}

TEST_F(VideoJobTest, DialogIsSetUpFromFlagsRegistryAndFileName) {
  RegistryKey key("Software\\WEK\\WEK_Imgio\\" + kSettingsKey);
  // The stored X resolution of 720 and quality of 0 must reach the dialog; the Y resolution is
  // expected to show 40, the record height.
  ASSERT_TRUE(key.set_number("AVIMPGXRes", 720));
  ASSERT_TRUE(key.set_number("AVIMPGQuality", 0));
  struct Case {
    const char* file;
    const char* type;
    std::uint32_t flags;
    bool host_called;
    int timer_ms;
    CAviMpegDlg::Kind kind;
  };
  // kOpenAutoCloseDialog alone gives a 1000 ms timer, and kOpenCodecDialogAtOnce never calls the
  // host. The dialog kind follows the file extension when it is known (f.wmv.avi gives kAvi), and
  // the type otherwise (g.video with mpg gives kMpeg).
  const Case cases[] = {
      {"a.avi", "avi", 0, true, 0, CAviMpegDlg::kAvi},
      {"b.avi", "avi", kOpenAutoCloseDialog, true, 1000, CAviMpegDlg::kAvi},
      {"c.avi", "avi", kOpenCodecDialogAtOnce, false, 0, CAviMpegDlg::kAvi},  // confirms itself
      {"d.mpg", "mpg", 0, true, 0, CAviMpegDlg::kMpeg},
      {"e.wmv", "wmv", 0, true, 0, CAviMpegDlg::kWmv},
      {"f.wmv.avi", "wmv", 0, true, 0, CAviMpegDlg::kAvi},  // the name decides the dialog
      {"g.video", "mpg", 0, true, 0, CAviMpegDlg::kMpeg},
  };
  for (const Case& c : cases) {
    bool called = false;
    set_codec_dialog_host([&](CAviMpegDlg& d) {
      called = true;
      EXPECT_EQ(d.timer_interval_ms(), c.timer_ms) << c.file;
      EXPECT_EQ(d.kind(), c.kind) << c.file;
      EXPECT_EQ(d.m_xRes, 720);
      EXPECT_EQ(d.m_yRes, 40);
      EXPECT_EQ(d.m_highQuality, 0);
      EXPECT_NE(d.m_writer, nullptr);
      // Confirming the dialog lets open go on and return 0.
      d.OnOK();
    });
    const Bild record = record_of(50, 40);
    VideoJob job(library);
    VideoOpen r = request(dir.path() / c.file, record, kFormatColour24, c.type);
    r.flags = c.flags;
    EXPECT_EQ(job.open(r), 0) << c.file;
    EXPECT_EQ(called, c.host_called) << c.file;
  }
}
