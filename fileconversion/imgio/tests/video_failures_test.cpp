// Videos through CWEKImgio, without a display, as an application linking wek_imgio.so writes
// them: the codec dialog confirms itself as before (no window, no Qt loaded), and a video that
// is not written says so at every later call: one whose OpenMulti failed, and one whose disk
// another program filled during the export. What is left on disk is read back by ffprobe.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_tools.h"
#include "wek/imgio/wek_imgio.h"
#include "wek/platform/registry.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/small_disk.h"

namespace fs = std::filesystem;
using namespace wek::imgio;
using wek::testsupport::ScopedEnv;

namespace {

constexpr int kFailed = static_cast<int>(0xA0123004u);
constexpr int kBadArgument = static_cast<int>(0xA0120001u);
constexpr int kDiskFull = static_cast<int>(0xA0123008u);
constexpr int kGrey8 = 1;
constexpr int kGrey16 = 2;
const std::string kSettingsKey = "VideoFailures";

class VideoWithoutDisplay : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WEK_Imgio_PlugInit(nullptr), 0); }
  void TearDown() override { WEK_Imgio_PlugUnInit(); }

  Bild record() const {
    Bild b{};
    b.width = w_;
    b.height = h_;
    b.bytesPerPixel = 1;
    b.bitsPerPixel = 8;
    b.version = kBildVersion;
    return b;
  }
  int open(const fs::path& file, const char* type, int format = kGrey8) {
    Bild b = record();
    return io_.OpenMulti(file.c_str(), &b, format, type, 0, nullptr, 0, nullptr, nullptr, nullptr);
  }
  int save(int n) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w_) * h_);
    for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<std::uint8_t>(k * 3 + n * 17);
    Bild b = record();
    return io_.SaveMulti(&b, reinterpret_cast<std::uint16_t*>(frame.data()), 0, nullptr, 1, 0, nullptr, 0);
  }
  wek::platform::RegistryKey settings() const {
    return wek::platform::RegistryKey("Software\\WEK\\WEK_Imgio\\" + kSettingsKey);
  }

  // No desktop session: the environment of a service or a build machine.
  ScopedEnv no_display_{"DISPLAY", ""};
  ScopedEnv no_wayland_{"WAYLAND_DISPLAY", ""};
  wek::testsupport::IsolatedEnvironment env_;
  wek::testsupport::TempDir dir_;
  CWEKImgio io_{0, "VideoFailures", kSettingsKey.c_str()};
  int w_ = 64;
  int h_ = 48;
};

bool loaded(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

}  // namespace

TEST_F(VideoWithoutDisplay, DialogConfirmsItselfWithoutLoadingAWindow) {
  const fs::path file = dir_.path() / "plain.avi";
  ASSERT_EQ(open(file, "avi"), 0);
  for (int n = 0; n < 3; ++n) ASSERT_EQ(save(n), 0);
  ASSERT_EQ(io_.CloseMulti(), 0);
  EXPECT_EQ(wek::videotest::probe(file)["nb_read_frames"], "3");
  EXPECT_EQ(settings().get_number("AVIMPGfps"), 2500u);
  EXPECT_FALSE(loaded((wek::testsupport::bin_dir() / "wek_imgio_codec_window.so").string()));
  EXPECT_FALSE(loaded("libQt6Core.so.6"));
}

// A desktop session named but gone (a closed remote session): no window can come up there,
// and Qt, asked for one, would end the process. The export goes on as without a display.
TEST_F(VideoWithoutDisplay, ADisplayThatIsGoneIsNoDisplay) {
  int number = 90;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  ScopedEnv gone("DISPLAY", ":" + std::to_string(number));
  ScopedEnv platform("QT_QPA_PLATFORM", "");
  const fs::path file = dir_.path() / "gone.avi";
  ASSERT_EQ(open(file, "avi"), 0);
  for (int n = 0; n < 2; ++n) ASSERT_EQ(save(n), 0);
  ASSERT_EQ(io_.CloseMulti(), 0);
  EXPECT_EQ(wek::videotest::probe(file)["nb_read_frames"], "2");
}

// However the open failed (a stored value the dialog refuses, frames without a video form),
// no frame is taken for written and the close says the video was not made.
TEST_F(VideoWithoutDisplay, FailedOpenFailsEverySaveAndTheClose) {
  struct Case {
    const char* name;
    const char* setting;  // stored before the open, or null
    std::uint32_t value;
    int format;
    int open;
    std::vector<const char*> types;
  };
  const Case cases[] = {
      {"bit rate 100 stored", "AVIMPGBitrate", 100, kGrey8, kFailed, {"avi", "mpg", "wmv"}},
      // MPEG takes its rate from its list, whatever was stored.
      {"frame rate 0 stored", "AVIMPGfps", 0, kGrey8, kFailed, {"avi", "wmv"}},
      {"16-bit frames", nullptr, 0, kGrey16, kBadArgument, {"avi", "mpg", "wmv"}},
  };
  for (const Case& c : cases) {
    for (const char* type : c.types) {
      SCOPED_TRACE(std::string(c.name) + ", " + type);
      wek::testsupport::IsolatedEnvironment fresh_settings;
      if (c.setting != nullptr) ASSERT_TRUE(settings().set_number(c.setting, c.value));
      const fs::path file = dir_.path() / (std::string("refused.") + type);
      EXPECT_EQ(open(file, type, c.format), c.open);
      EXPECT_EQ(save(0), kFailed);
      EXPECT_EQ(save(1), kFailed);
      EXPECT_EQ(io_.CloseMulti(), kFailed);
      EXPECT_EQ(io_.CloseMulti(), 0) << "only the failed video is reported, once";
      EXPECT_FALSE(fs::exists(file));
    }
  }
  // The object is not spoiled by it: the next video is written.
  const fs::path file = dir_.path() / "after.avi";
  ASSERT_EQ(open(file, "avi"), 0);
  ASSERT_EQ(save(0), 0);
  ASSERT_EQ(io_.CloseMulti(), 0);
  EXPECT_EQ(wek::videotest::probe(file)["nb_read_frames"], "1");
}

// Another program fills the disk during the export. SaveMulti reports the full disk; the
// video is then finished where the room allows it (CloseMulti 0, every frame reported written
// is in the file) and otherwise removed, with CloseMulti reporting it.
TEST_F(VideoWithoutDisplay, DiskFilledDuringTheExport) {
  w_ = 160;  // the library stops a video below 10 x width x height + 4000 free bytes
  h_ = 120;
  struct Case {
    const char* type;
    std::uint64_t room;  // left free by the other program
  };
  const Case cases[] = {{"avi", 0}, {"mpg", 0}, {"wmv", 0}, {"avi", 128 << 10}, {"mpg", 128 << 10}, {"wmv", 128 << 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", " + std::to_string(c.room) + " bytes left");
    wek::testsupport::TempDir dir;
    wek::testsupport::SmallDisk disk(dir.path() / "disk", 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path file = disk.path() / (std::string("filled.") + c.type);
    ASSERT_EQ(open(file, c.type), 0);
    constexpr int kWritten = 5;
    for (int n = 0; n < kWritten; ++n) ASSERT_EQ(save(n), 0);

    // The other program: writes until the disk is full, then gives back `room` bytes.
    const fs::path filler = disk.path() / "other.bin";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(64 << 10, 'x');
    off_t size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      size += n;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(c.room)), 0);
    ::close(fd);

    EXPECT_EQ(save(kWritten), kDiskFull);
    EXPECT_EQ(save(kWritten + 1), kFailed) << "the video was ended by the full disk";
    const int closed = io_.CloseMulti();
    if (c.room == 0) {
      EXPECT_EQ(closed, kFailed);
      EXPECT_FALSE(fs::exists(file)) << fs::file_size(file) << " bytes left of an unfinished video";
    } else {
      EXPECT_EQ(closed, 0);
      ASSERT_TRUE(fs::exists(file));
      const auto fields = wek::videotest::probe(file);
      EXPECT_GE(std::stoi(fields.count("nb_read_frames") ? fields.at("nb_read_frames") : "0"), kWritten);
      const auto decoded = wek::videotest::decode_all(file);
      EXPECT_EQ(decoded.status, 0);
      EXPECT_EQ(decoded.err, "");
    }
    EXPECT_EQ(io_.CloseMulti(), 0);
  }
}

// A file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) stops the video library's write: the save
// answers with this library's code, never the video library's own, and the video ends there
// (every later save fails, the close reports it once, and no cut video is left behind).
TEST_F(VideoWithoutDisplay, FileSizeLimitEndsTheVideo) {
  w_ = 160;
  h_ = 120;
  for (const char* type : {"avi", "mpg", "wmv"}) {
    SCOPED_TRACE(type);
    const fs::path file = dir_.path() / (std::string("limited.") + type);
    ASSERT_EQ(open(file, type), 0);
    int failed_at = -1;
    int failure = 0;
    std::vector<int> later;
    {
      const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit old{};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
      rlimit limited = old;
      limited.rlim_cur = 48 << 10;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
      for (int n = 0; n < 200 && failed_at < 0; ++n) {
        if (const int r = save(n); r != 0) {
          failed_at = n;
          failure = r;
        }
      }
      for (int n = 0; n < 3 && failed_at >= 0; ++n) later.push_back(save(failed_at + 1 + n));
      ::setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, old_handler);
    }
    ASSERT_GT(failed_at, 0) << "the limit of 48 kB was never met, or met at once";
    EXPECT_EQ(static_cast<unsigned>(failure), static_cast<unsigned>(kFailed));
    for (int r : later) EXPECT_EQ(static_cast<unsigned>(r), static_cast<unsigned>(kFailed));
    EXPECT_EQ(io_.CloseMulti(), kFailed);
    EXPECT_EQ(io_.CloseMulti(), 0) << "the failure is reported once";
    EXPECT_FALSE(fs::exists(file)) << "a cut video was left behind";
  }
}
