// Loading the compression core (test doubles beside this test program) and registering
// cameras with it.
#include <dlfcn.h>

#include <string>

#include "capture_fixture.h"
#include "compression_core.h"
#include "sdk.h"
#include "test_recorder.h"

namespace capture_test {
namespace {

using namespace wek::capture;

class CoreTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ASSERT_TRUE(bind_sdk());
    ASSERT_EQ(core::load(), 0u);
    // RTLD_NOLOAD returns a handle only when core::load has already mapped this library, so this
    // also checks that the core came from the double beside the test; dlclose in TearDown balances
    // the count it adds.
    double_ = dlopen(WEK_TEST_DIR "/libdpcore.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(double_, nullptr);
    fail_ = reinterpret_cast<void (*)(const char*, int)>(dlsym(double_, "dpdouble_fail"));
    calls_ = reinterpret_cast<void (*)(char*, std::size_t)>(dlsym(double_, "dpdouble_calls"));
    log_file_ =
        reinterpret_cast<void (*)(wchar_t*, std::size_t)>(dlsym(double_, "dpdouble_log_file"));
  }
  void TearDown() override {
    // Clears any failure the test set, so the next test's load does not fail.
    if (fail_) fail_(nullptr, 0);
    core::unload();
    if (double_) dlclose(double_);
    CaptureTest::TearDown();
  }
  // Each read empties the double's log, so it returns only the calls made since the previous read.
  std::string calls() {
    char text[1000];
    calls_(text, sizeof text);
    return text;
  }
  void* double_ = nullptr;
  void (*fail_)(const char*, int) = nullptr;
  void (*calls_)(char*, std::size_t) = nullptr;
  void (*log_file_)(wchar_t*, std::size_t) = nullptr;
  std::wstring log_file() {
    wchar_t path[300];
    log_file_(path, 300);
    return path;
  }
};

TEST_F(CoreTest, LoadSetsTheLogAndStartsTheCore) {
  EXPECT_TRUE(core::loaded());
  const std::string started = calls();
  // Load sets the log file first, then the level, and starts the core last.
  EXPECT_EQ(started, "dpcore_set_logfile\ndpcore_set_loglevel 0\ndpcore_init\n");
  EXPECT_EQ(log_file(), (env_.wek_folder() / "dpcore.log").wstring());
  // A second load keeps the loaded core.
  EXPECT_EQ(core::load(), 0u);
  EXPECT_EQ(calls(), "");
}

TEST_F(CoreTest, LogPathTravelsAsWideCharacters) {
  core::unload();
  // The folder name holds å in UTF-8; the core must receive it as one wide character in the log
  // path.
  wek::testsupport::ScopedEnv data("PROGRAMDATA", (env_.root() / "d\xC3\xA5ta").string());
  ASSERT_EQ(core::load(), 0u);
  const std::wstring path = log_file();
  const std::wstring tail = L"/d\u00E5ta/wek/dpcore.log";
  ASSERT_GE(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
}

TEST_F(CoreTest, CamerasRegisterAtInit) {
  HANDLE cam = add("gige_mono12");
  std::uint16_t w = 0, h = 0, mw = 0, mh = 0;
  ASSERT_EQ(WEK_GetSizes(cam, &w, &h, &mw, &mh), 0u);
  TestRecorder with_core(WEK_CAPTURE_MODE_MEMORY | WEK_CAPTURE_FLAG_COMPRESSION_CORE, cam, w, h,
                         0, 0);
  // Discards the calls made so far, so the next check sees only those made by init.
  calls();
  ASSERT_EQ(with_core.init(4, 1), 0u);
  EXPECT_EQ(calls(), "dpcore_register_camhandle\n");
  fail_("dpcore_register_camhandle", 7);
  // The core's nonzero result of 7 comes back from init as WEK_CAPTURE_ERR_CORE.
  EXPECT_EQ(with_core.init(4, 1), WEK_CAPTURE_ERR_CORE);
  TestRecorder without(WEK_CAPTURE_MODE_MEMORY, cam, w, h, 0, 0);
  calls();
  ASSERT_EQ(without.init(4, 1), 0u);
  EXPECT_EQ(calls(), "");
  std::uint16_t pixels[4] = {0, 1, 2, 3};
  // The double inverts the pixels, so 1 becomes 0xFFFE.
  EXPECT_EQ(core::prepare_image(pixels, 4, cam), 0);
  EXPECT_EQ(pixels[1], 0xFFFE);
}

TEST_F(CoreTest, FailedLogFileFailsTheLoad) {
  core::unload();
  EXPECT_FALSE(core::loaded());
  // With no core loaded, registering a camera returns -1.
  EXPECT_EQ(core::register_camera(nullptr), -1);
  double_ = dlopen(WEK_TEST_DIR "/libdpcore.so", RTLD_NOW);  // keep the double's state
  fail_("dpcore_set_logfile", 3);
  // Setting the log file fails with 3, so the load returns WEK_CAPTURE_ERR_CORE and dpcore_init is
  // not reached.
  EXPECT_EQ(core::load(), WEK_CAPTURE_ERR_CORE);
  fail_(nullptr, 0);
  dlclose(double_);
}

}  // namespace
}  // namespace capture_test
