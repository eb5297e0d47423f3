// Loads wek_develop.so the way an application does, after pointing PROGRAMDATA at a fresh
// folder (the library reads its settings and starts its log when it is loaded), and binds its
// exports by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wek/convert/wek_develop.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::develop::test {

// Every exported function of the library, bound by name as an application would.
#define WEK_DEVELOP_FUNCTIONS(X) \
  X(WEK_ConvertCreate) \
  X(WEK_ConvertDelete) \
  X(WEK_ConvertGet) \
  X(WEK_ConvertSetDisplay) \
  X(WEK_ConvertSetBayer) \
  X(WEK_ConvertSetFilter) \
  X(WEK_ConvertSetSensorInfo) \
  X(WEK_LoadPseudoLut) \
  X(WEK_Convert16TO8) \
  X(WEK_Convert16TO24) \
  X(WEK_Convert16TOCOL) \
  X(WEK_Convert16TOPSEUDO) \
  X(WEK_Convert16TOCOL16) \
  X(WEK_GetMaxLimit) \
  X(WEK_GetWhiteBalance) \
  X(WEK_GetColorValues) \
  X(WEK_ConvertGetDisplay) \
  X(WEK_WhiteBalanceToDisplayStruct) \
  X(WEK_SetPseudoLut) \
  X(WEK_ConvertSet) \
  X(WEK_GetVersionInfoWEK_DEVELOP)

struct Api {
#define WEK_BIND(name) decltype(&::name) name = nullptr;
  WEK_DEVELOP_FUNCTIONS(WEK_BIND)
#undef WEK_BIND
  const std::uint32_t* NvOptimusEnablementCuda = nullptr;
  void* handle = nullptr;
};

// Whether the library logs in this test program; set before the first api() call.
inline bool library_logs = true;

// Whether the library finds the OpenCL runtime in this test program; set before the first
// api() call. Without it (the default) the runtime finds no platform and every conversion
// runs on the CPU frame. With it, built programs are cached in one folder of the build that
// every test program shares, so only the first test builds them.
inline bool opencl_runtime = false;

// With the OpenCL runtime: whether the settings ask for OpenCL on a CPU device, as the test
// machines' only device is one. Set before the first api() call.
inline bool opencl_on_cpu = true;

inline std::filesystem::path shared_program_cache() { return std::filesystem::path(WEK_TEST_DIR) / "opencl-cache"; }

// The process's PROGRAMDATA folder, created before the library is loaded; logging is switched
// on (level mask 1) so tests can read the log, unless library_logs was cleared.
inline const std::filesystem::path& programdata() {
  static wek::testsupport::TempDir dir;
  static bool prepared = [] {
    setenv("PROGRAMDATA", dir.path().c_str(), 1);
    std::filesystem::create_directories(dir.path() / "wek");
    if (opencl_runtime) {
      setenv("XDG_CACHE_HOME", shared_program_cache().c_str(), 1);
      if (opencl_on_cpu) {
        std::FILE* settings = std::fopen((dir.path() / "wek" / "wek_develop_GPU.ini").c_str(), "w");
        std::fputs("[wek_develop]\nOpenCLOnCPU = 1\n", settings);
        std::fclose(settings);
      }
    } else {
      std::filesystem::create_directories(dir.path() / "no-opencl-vendors");
      setenv("OCL_ICD_VENDORS", (dir.path() / "no-opencl-vendors").c_str(), 1);
    }
    std::FILE* f = std::fopen((dir.path() / "wek" / "wek_develop.ini").c_str(), "w");
    std::fputs(library_logs ? "logging=0x1\nflush=1\n" : "logging=0x0\n", f);
    std::fclose(f);
    f = std::fopen((dir.path() / "wek" / "wek_develop_a.log").c_str(), "w");
    std::fclose(f);
    return true;
  }();
  (void)prepared;
  return dir.path();
}

inline std::filesystem::path library_path() { return wek::testsupport::bin_dir() / "wek_develop.so"; }

inline const Api& api() {
  static Api a = [] {
    programdata();
    Api x;
    x.handle = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!x.handle) throw std::runtime_error(dlerror());
#define WEK_BIND(name) x.name = reinterpret_cast<decltype(x.name)>(dlsym(x.handle, #name));
    WEK_DEVELOP_FUNCTIONS(WEK_BIND)
    WEK_BIND(NvOptimusEnablementCuda)
#undef WEK_BIND
    return x;
  }();
  return a;
}

inline std::string log_text() {
  return wek::testsupport::read_text(programdata() / "wek" / "wek_develop_a.log");
}

// A sensor record with the library's defaults changed where the test says.
inline WEK_SensorInfo sensor(int bits, std::uint32_t flags = 0) {
  WEK_SensorInfo s{};
  s.wsize = sizeof s;
  s.iNoiseLevel = 400;
  s.iDataBits = bits;
  s.dwSensorFlags = flags;
  s.iDarkOffset = 100;
  const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(s.dColorMatrix, m, sizeof m);
  return s;
}

// One conversion object, deleted at the end of the test.
class Object {
 public:
  explicit Object(int type = WEK_BW_CONVERT, const WEK_SensorInfo* s = nullptr) {
    WEK_SensorInfo copy{};
    if (s) copy = *s;
    rc_ = api().WEK_ConvertCreate(&h_, s ? &copy : nullptr, type);
  }
  ~Object() {
    if (h_) api().WEK_ConvertDelete(h_);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  WEK_HANDLE get() const { return h_; }
  std::uint32_t create_result() const { return rc_; }

  WEK_Convert record() const {
    WEK_Convert c{};
    c.wsize = sizeof c;
    EXPECT_EQ(api().WEK_ConvertGet(h_, &c), 0u);
    return c;
  }
  WEK_Display display() const {
    WEK_Display d{};
    d.wsize = sizeof d;
    EXPECT_EQ(api().WEK_ConvertGetDisplay(h_, &d), 0u);
    return d;
  }
  void set_range(int min, int max, int gamma = 100, int contrast = 0, int tone_flags = 0) {
    WEK_Display d = display();
    d.iScaleMin = min;
    d.iScaleMax = max;
    d.iGamma = gamma;
    d.iContrast = contrast;
    d.iToneCurveFlags = tone_flags;
    ASSERT_EQ(api().WEK_ConvertSetDisplay(h_, &d), 0u);
  }
  WEK_Histogram* histogram() const { return record().strDisplay.pHistogram; }

 private:
  WEK_HANDLE h_ = nullptr;
  std::uint32_t rc_ = 0;
};

// Output size of the 8-bit, 24-bit (padded) and 32-bit outputs.
inline std::size_t output_size(int width, int height, int pixel_bytes) {
  std::size_t row = static_cast<std::size_t>(pixel_bytes) * width;
  if (pixel_bytes != 4) row = (row + 3) / 4 * 4;
  return row * height;
}

}  // namespace wek::develop::test
