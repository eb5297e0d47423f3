// The OpenCL environment on the real runtime (PoCL): platform choice, the crash guard kept
// in the GPU settings file, and the program cache with its checks; the pure parts (program
// hash, platform tables, cache layout) on their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "opencl_cache.h"
#include "opencl_env.h"
#include "opencl_guard.h"
#include "opencl_program_text.h"
#include "three_pass_reference.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::develop {
namespace {

namespace fs = std::filesystem;

// A death-test child that is still running at the deadline says so and exits with
// kHungChild, which `crashed` does not take for the crash the test expects.
constexpr int kHungChild = 124;
void crash_within_deadline() {
  std::signal(SIGALRM, [](int) {
    static const char text[] = "still running after the deadline: the child was to crash at its crash point\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(kHungChild);
  });
  alarm(static_cast<unsigned>(testsupport::kWaitLimit.count() / 1000));
}
// As a death test takes it (not a normal exit), less the child that ran out of time.
bool crashed(int status) {
  return !(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kHungChild));
}

TEST(OpenClProgramHash, KnownValues) {
  struct Case {
    std::string text;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {"", 5381u},
      {"a", 5381u * 33u},                    // the first character does not enter
      {"z", 5381u * 33u},
      {"ab", (5381u * 33u + 'b') * 33u},     // the terminating zero multiplies once more
      {"a\xff", (5381u * 33u - 1u) * 33u},   // characters are signed bytes
  };
  for (const Case& c : cases) EXPECT_EQ(program_hash(c.text), c.hash) << c.text;
  // Wraps at 32 bits on a long text without trouble.
  const std::string text = kernel_source();
  EXPECT_EQ(program_hash(text), program_hash(std::string(text)));
}

TEST(OpenClProgramText, InflatesToTheKernels) {
  const std::string text = kernel_source();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find("__kernel void shift_bits"), std::string::npos);
}

TEST(OpenClPlatform, KindOfName) {
  struct Case {
    const char* name;
    int test_kind;
    int kind;
  };
  const Case cases[] = {
      {"NVIDIA CUDA", 0, kNvidiaVendor},
      {"AMD Accelerated Parallel Processing", 0, kAmdVendor},
      {"Intel(R) OpenCL HD Graphics", 0, kCpuVendor},
      {"Portable Computing Language", 0, kCpuVendor},
      {"Portable Computing Language", 2, kNvidiaVendor},
      {"Portable Computing Language", 3, kAmdVendor},
      {"Portable Computing Language", 9, kCpuVendor},
      {"Intel(R) OpenCL", 3, kCpuVendor},  // the test setting changes only the portable runtime
      {"Some Other Runtime", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform_kind(c.name, c.test_kind), c.kind) << c.name << " " << c.test_kind;
}

TEST(OpenClPlatform, Choice) {
  struct Case {
    std::vector<int> kinds;
    int requested;
    int index, kind;
  };
  const Case cases[] = {
      {{kCpuVendor, kCpuVendor}, kAnyVendor, 1, kCpuVendor},       // the later of two wins
      {{kCpuVendor}, kNvidiaVendor, 0, kCpuVendor},                // the CPU kind whatever was asked
      {{kAmdVendor, kNvidiaVendor}, kAnyVendor, 1, kNvidiaVendor},
      {{kAmdVendor, kNvidiaVendor}, kAmdVendor, 0, kAmdVendor},
      {{kAmdVendor}, kNvidiaVendor, -1, -1},                       // nothing fits
      {{0, kNvidiaVendor, kCpuVendor}, kAmdVendor, 2, kCpuVendor},
      {{}, kAnyVendor, -1, -1},
  };
  for (const Case& c : cases) {
    const PlatformChoice p = choose_platform(c.kinds, c.requested);
    EXPECT_EQ(p.index, c.index) << c.requested;
    EXPECT_EQ(p.kind, c.kind) << c.requested;
  }
}

TEST(OpenClPlatform, Version) {
  EXPECT_TRUE(platform_version_ok("OpenCL 3.0 PoCL 3.1+debian"));
  EXPECT_TRUE(platform_version_ok("OpenCL 3.1 Other"));
  EXPECT_FALSE(platform_version_ok("OpenCL 2.1 AMD-APP"));
  EXPECT_FALSE(platform_version_ok("OpenCL 1.2 CUDA 12.0"));
  EXPECT_FALSE(platform_version_ok(""));
}

Binary bytes(std::size_t n, unsigned char seed) {
  Binary b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
  return b;
}

TEST(OpenClCacheLayout, RoundTrip) {
  for (int kind : {kCpuVendor, kNvidiaVendor, kAmdVendor})
    for (std::size_t n : {1u, 2u, 3u}) {
      CacheContents c{0xDEADBEEFu, 0x12345678u, {}};
      for (std::size_t i = 0; i < n; ++i) c.binaries.push_back(bytes(100 + 50 * i, static_cast<unsigned char>(i)));
      const auto file = encode_cache(kind, c);
      ASSERT_FALSE(file.empty());
      const auto header = cache_header(file);
      ASSERT_TRUE(header);
      EXPECT_EQ(header->first, 0xDEADBEEFu);
      EXPECT_EQ(header->second, n);
      const auto back = decode_cache(kind, file);
      ASSERT_TRUE(back) << kind << " " << n;
      EXPECT_EQ(back->origin, 0x12345678u);
      EXPECT_EQ(back->binaries, c.binaries);
    }
  // Header of three numbers, then each binary with its stored and own length and checksum.
  const auto one = encode_cache(kCpuVendor, {1, 2, {bytes(10, 1)}});
  EXPECT_EQ(one.size(), 12u + 12u + 10u);
}

TEST(OpenClCacheLayout, OriginTellsDeviceDriverAndProgramApart) {
  const std::uint32_t base = cache_origin("dev", "1.0", "kernel text");
  EXPECT_EQ(cache_origin("dev", "1.0", "kernel text"), base);
  EXPECT_NE(cache_origin("dev2", "1.0", "kernel text"), base);
  EXPECT_NE(cache_origin("dev", "1.1", "kernel text"), base);
  EXPECT_NE(cache_origin("dev", "1.0", "kernel text "), base);
  EXPECT_NE(cache_origin("dev\n1", ".0", "kernel text"), base);
}

// A file whose sizes do not fit what it holds, or whose bytes differ from what was stored, is
// refused, never read past its end.
TEST(OpenClCacheLayout, DamagedFilesAreRefused) {
  auto le = [](std::vector<unsigned char>& f, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = static_cast<unsigned char>(v >> (8 * k));
  };
  const auto one_cpu = encode_cache(kCpuVendor, {7, 9, {bytes(4000, 5)}});
  const auto two_cpu = encode_cache(kCpuVendor, {7, 9, {bytes(40, 1), bytes(60, 2)}});
  const auto one_gpu = encode_cache(kNvidiaVendor, {7, 9, {bytes(5000, 3)}});
  constexpr std::size_t kStored = 12, kSize = 16, kCrc = 20, kData = 24;  // of the first binary
  struct Case {
    const char* what;
    int kind;
    std::vector<unsigned char> file;
  };
  std::vector<Case> cases;
  auto damaged = [&](const char* what, int kind, std::vector<unsigned char> f, const std::function<void(std::vector<unsigned char>&)>& change) {
    change(f);
    cases.push_back({what, kind, std::move(f)});
  };
  damaged("shorter than the header", kCpuVendor, {1, 2, 3}, [](auto&) {});
  damaged("no binary", kCpuVendor, two_cpu, [](auto& f) { f.resize(12); });
  damaged("count 0", kCpuVendor, two_cpu, [&](auto& f) { le(f, 4, 0); });
  damaged("count beyond the bound", kCpuVendor, two_cpu, [&](auto& f) { le(f, 4, 0xFFFFFFFFu); });
  damaged("size beyond the file", kCpuVendor, two_cpu, [&](auto& f) { le(f, kStored, 0x7FFFFFFFu); });
  damaged("stored and own length differ", kCpuVendor, two_cpu, [&](auto& f) { le(f, kSize, 41); });
  damaged("last binary cut short", kCpuVendor, two_cpu, [](auto& f) { f.pop_back(); });
  damaged("bytes after the last binary", kCpuVendor, two_cpu, [](auto& f) { f.push_back(0); });
  damaged("one binary cut in half", kCpuVendor, one_cpu, [](auto& f) { f.resize(f.size() / 2); });
  damaged("random bytes in the middle", kCpuVendor, one_cpu, [](auto& f) {
    unsigned x = 1;
    for (std::size_t i = f.size() / 3; i < f.size() / 3 + 1000; ++i) f[i] = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
  });
  damaged("one byte changed", kCpuVendor, one_cpu, [](auto& f) { f[kData + 7] ^= 1; });
  damaged("checksum changed", kCpuVendor, one_cpu, [](auto& f) { f[kCrc] ^= 1; });
  damaged("compressed length beyond the file", kNvidiaVendor, one_gpu, [&](auto& f) { le(f, kStored, static_cast<std::uint32_t>(f.size())); });
  damaged("inflated length beyond the bound", kNvidiaVendor, one_gpu, [&](auto& f) { le(f, kSize, 0xFFFFFFF0u); });
  damaged("inflated length too small", kNvidiaVendor, one_gpu, [&](auto& f) { le(f, kSize, 4999); });
  damaged("damaged stream", kNvidiaVendor, one_gpu, [](auto& f) {
    f[kData + 8] ^= 0x55;
    f[kData + 9] ^= 0x55;
  });
  damaged("inflated binary not the one stored", kNvidiaVendor, one_gpu, [](auto& f) { f[kCrc + 1] ^= 1; });
  for (const Case& c : cases) EXPECT_FALSE(decode_cache(c.kind, c.file)) << c.what;
}

// The runtime's own compiler cache stays warm between runs of the tests; the program cache of
// each test is its own. A death test's child (run from the start of the test) takes its
// parent's folder through the environment.
class OpenClEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* inherited = std::getenv("WEK_OPENCL_ENV_TEST_HOME")) {
      home_ = inherited;
    } else {
      dir_.emplace();
      home_ = dir_->path();
      setenv("WEK_OPENCL_ENV_TEST_HOME", home_.c_str(), 1);
    }
    fs::create_directories(home_ / "programdata" / "wek");
    setenv("PROGRAMDATA", (home_ / "programdata").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    setenv("POCL_CACHE_DIR", (fs::path(WEK_TEST_DIR) / "opencl-cache" / "pocl" / "kcache").c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test machines' device is a CPU, taken only when the settings ask for it.
    if (!fs::exists(settings())) store_state("");
  }
  void TearDown() override {
    if (dir_) unsetenv("WEK_OPENCL_ENV_TEST_HOME");
  }

  fs::path settings() const { return home_ / "programdata" / "wek" / "wek_develop_GPU.ini"; }
  // An empty value leaves the key out.
  void store_state(const std::string& value) {
    std::ofstream f(settings());
    f << "[wek_develop]\nOpenCLOnCPU = 1\n";
    if (!value.empty()) f << "OpenCLState = " << value << "\n";
  }
  std::uint32_t stored_state() { return read_opencl_state(); }
  fs::path cache_file(const OpenCL_env& env) {
    return program_cache_file(env.selected_kind(), env.device_name(), env.driver_version());
  }
  // A fresh environment of the CPU kind with its program; null when it did not build.
  cl_program program(OpenCL_env& env) {
    if (!env.initialize()) return nullptr;
    return env.createProgram(kernel_source());
  }

  std::optional<testsupport::TempDir> dir_;
  fs::path home_;
};

TEST_F(OpenClEnv, GuardStatesAtStartUp) {
  struct Case {
    const char* stored;
    bool starts;
    std::uint32_t after;
  };
  const Case cases[] = {
      {nullptr, true, 0x3},   // first start ever
      {"0x3", true, 0x3},     // the last start finished
      {"0x4", true, 0x6},     // bit 0 is not added when the value was not 0
      {"0x1", false, 0x1},    // the last start never finished: refused, unchanged
      {"0x2f", true, 0x2f},
  };
  for (const Case& c : cases) {
    store_state(c.stored ? c.stored : "");
    OpenCL_env env(kCpuVendor);
    EXPECT_EQ(env.initialize(), c.starts) << (c.stored ? c.stored : "none");
    EXPECT_EQ(stored_state(), c.after) << (c.stored ? c.stored : "none");
    EXPECT_EQ(env.context() != nullptr, c.starts);
  }
}

TEST_F(OpenClEnv, RequestedKindAndTheTestSetting) {
  {
    OpenCL_env env(kNvidiaVendor);
    ASSERT_TRUE(env.initialize());
    EXPECT_EQ(env.selected_kind(), kCpuVendor);  // only the CPU kind is there
  }
  testsupport::ScopedEnv kind("WEK_DEVELOP_OPENCL_TEST_KIND", "3");
  {
    OpenCL_env env(kAmdVendor);
    ASSERT_TRUE(env.initialize());
    EXPECT_EQ(env.selected_kind(), kAmdVendor);
  }
  {
    // No platform of the kind asked for and none of the CPU kind: an orderly end, which
    // leaves the guard ready for the next start.
    OpenCL_env env(kNvidiaVendor);
    EXPECT_FALSE(env.initialize());
    EXPECT_EQ(stored_state() & 0x3, 0x3u);
  }
}

TEST_F(OpenClEnv, ProgramIsBuiltOnceAndThenLoadedFromTheCache) {
  OpenCL_env first(kCpuVendor);
  cl_program p = program(first);
  ASSERT_NE(p, nullptr);
  clReleaseProgram(p);
  EXPECT_EQ(stored_state(), 0x2fu);
  const fs::path file = cache_file(first);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  const auto bytes = read_cache_file(file);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(cache_header(*bytes));
  EXPECT_EQ(cache_header(*bytes)->first, program_hash(kernel_source()));
  EXPECT_EQ(cache_header(*bytes)->second, 1u);

  OpenCL_env second(kCpuVendor);
  p = program(second);
  ASSERT_NE(p, nullptr);
  clReleaseProgram(p);
  EXPECT_EQ(stored_state(), 0x3fu);  // loaded: bits 4 and 5
  struct stat again {};
  ASSERT_EQ(::stat(file.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, st.st_ino);  // not written again
}

// A cache that is damaged, of another program, or open to other users is built anew and
// replaced; the program works either way.
TEST_F(OpenClEnv, BadCachesAreRebuilt) {
  OpenCL_env env(kCpuVendor);
  cl_program p = program(env);
  ASSERT_NE(p, nullptr);
  clReleaseProgram(p);
  const fs::path file = cache_file(env);
  const auto good = read_cache_file(file);
  ASSERT_TRUE(good);

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  auto write = [&](std::vector<unsigned char> b, mode_t mode = 0600) {
    fs::remove(file);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    ::chmod(file.c_str(), mode);
  };
  const Case cases[] = {
      {"binary overwritten", [&] {
         auto b = *good;
         for (std::size_t i = 8; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 13);
         write(b);
       }},
      {"another program's hash", [&] {
         auto b = *good;
         b[0] ^= 1;
         write(b);
       }},
      {"count of two", [&] {
         auto b = *good;
         b[4] = 2;
         write(b);
       }},
      {"cut short", [&] { write(std::vector<unsigned char>(good->begin(), good->begin() + 6)); }},
      {"readable by others", [&] { write(*good, 0644); }},
  };
  for (const Case& c : cases) {
    c.damage();
    OpenCL_env again(kCpuVendor);
    p = program(again);
    EXPECT_NE(p, nullptr) << c.what;
    if (p) clReleaseProgram(p);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    // Rebuilt for this program. Not compared byte for byte with the first one: the runtime's
    // binaries of one program text may differ between builds.
    const auto rebuilt = read_cache_file(file);
    ASSERT_TRUE(rebuilt) << c.what;
    const auto contents = decode_cache(kCpuVendor, *rebuilt);
    ASSERT_TRUE(contents) << c.what;
    EXPECT_EQ(contents->hash, program_hash(kernel_source())) << c.what;
    EXPECT_EQ(contents->binaries.size(), 1u) << c.what;
  }
}

TEST_F(OpenClEnv, ACrashDuringTheBuildRefusesTheProgramWhileTheCacheExists) {
  {
    OpenCL_env env(kCpuVendor);
    cl_program p = program(env);
    ASSERT_NE(p, nullptr);
    clReleaseProgram(p);
  }
  // Another program text forces a build from source, which this child does not survive.
  EXPECT_EXIT(
      {
        crash_within_deadline();
        setenv("WEK_DEVELOP_TEST_CRASH", "build", 1);
        OpenCL_env env(kCpuVendor);
        if (env.initialize()) env.createProgram(kernel_source() + "\n");
      },
      crashed, "");
  EXPECT_EQ(stored_state() & (kBuildBegun | kBuildDone), kBuildBegun);
  OpenCL_env env(kCpuVendor);
  EXPECT_EQ(program(env), nullptr);
  EXPECT_EQ(opencl_error(), -12);
  // Without the cache file the program is built again.
  fs::remove(cache_file(env));
  OpenCL_env fresh(kCpuVendor);
  cl_program p = program(fresh);
  ASSERT_NE(p, nullptr);
  clReleaseProgram(p);
  EXPECT_EQ(stored_state() & (kBuildBegun | kBuildDone | kProgramReady), kBuildBegun | kBuildDone | kProgramReady);
}

TEST_F(OpenClEnv, ACrashDuringALoadFromTheCacheBuildsAnewNextTime) {
  fs::path file;
  {
    OpenCL_env env(kCpuVendor);
    cl_program p = program(env);
    ASSERT_NE(p, nullptr);
    clReleaseProgram(p);
    file = cache_file(env);
  }
  EXPECT_EXIT(
      {
        crash_within_deadline();
        setenv("WEK_DEVELOP_TEST_CRASH", "load", 1);
        OpenCL_env env(kCpuVendor);
        if (env.initialize()) env.createProgram(kernel_source());
      },
      crashed, "");
  EXPECT_EQ(stored_state() & (kLoadBegun | kProgramReady), kLoadBegun);
  OpenCL_env env(kCpuVendor);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  cl_program p = program(env);
  ASSERT_NE(p, nullptr);
  clReleaseProgram(p);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // built from source and written again
  EXPECT_EQ(stored_state() & kProgramReady, kProgramReady);
}

TEST_F(OpenClEnv, ACrashDuringStartUpRefusesOpenClUntilReset) {
  EXPECT_EXIT(
      {
        crash_within_deadline();
        setenv("WEK_DEVELOP_TEST_CRASH", "init", 1);
        OpenCL_env env(kCpuVendor);
        env.initialize();
      },
      crashed, "");
  EXPECT_EQ(stored_state(), 0x1u);
  OpenCL_env env(kCpuVendor);
  EXPECT_FALSE(env.initialize());
  store_state("0");
  OpenCL_env reset(kCpuVendor);
  EXPECT_TRUE(reset.initialize());
}

// The three-pass demosaic's kernels on the device against the host version of the same
// equations: the same single-precision arithmetic, so the same samples.
TEST_F(OpenClEnv, ThreePassKernelsMatchTheHostReference) {
  OpenCL_env env(kCpuVendor);
  cl_program program_handle = program(env);
  ASSERT_NE(program_handle, nullptr);
  cl_context ctx = env.context();
  cl_command_queue q = env.queue();
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{20, 14}, Size{17, 11}, Size{2, 2}})
    for (int code = 0; code < 4; ++code) {
      const int w = size.w, h = size.h, gw = (w + 4) & ~1, gh = h + 4;
      std::vector<std::uint16_t> raw(static_cast<std::size_t>(w) * h);
      unsigned x = 99u + code;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Edges in both directions beside noise, so both decisions occur.
        const std::size_t col = i % static_cast<std::size_t>(w), row = i / static_cast<std::size_t>(w);
        raw[i] = static_cast<std::uint16_t>((2 * col < static_cast<std::size_t>(w) ? 3000 : 500) + (row % 5 == 0 ? 1500 : 0) + (x >> 20));
      }
      const auto ref = test::three_pass_reference(raw, w, h, code);
      cl_int err = CL_SUCCESS;
      auto buffer = [&](std::size_t bytes, const void* data) {
        return clCreateBuffer(ctx, CL_MEM_READ_WRITE | (data ? CL_MEM_COPY_HOST_PTR : 0), bytes, const_cast<void*>(data), &err);
      };
      cl_mem in = buffer(raw.size() * 2, raw.data());
      cl_mem grid = buffer(static_cast<std::size_t>(gw) * gh * 2, nullptr);
      cl_mem rgb = buffer(static_cast<std::size_t>(gw) * gh * 6, nullptr);
      cl_mem map = buffer(static_cast<std::size_t>(gw) * gh, nullptr);
      cl_mem out = buffer(raw.size() * 6, nullptr);
      std::vector<std::int32_t> zeros(65536, 0);
      cl_mem hist[4];
      for (auto& hb : hist) hb = buffer(65536 * 4, zeros.data());
      auto launch = [&](const char* name, int gx, int gy, auto... args) {
        cl_kernel k = clCreateKernel(program_handle, name, &err);
        ASSERT_NE(k, nullptr) << name;
        cl_uint i = 0;
        ((clSetKernelArg(k, i++, sizeof(args), &args)), ...);
        const std::size_t global[2] = {static_cast<std::size_t>(gx), static_cast<std::size_t>(gy)};
        EXPECT_EQ(clEnqueueNDRangeKernel(q, k, 2, nullptr, global, nullptr, 0, nullptr, nullptr), CL_SUCCESS) << name;
        clReleaseKernel(k);
      };
      launch("zorv_border", gw, gh, in, grid, w, h, gw, gh);
      launch("zorvdebayer_1_hist", gw, gh, rgb, grid, gw, gh, map, code, w, h, hist[0], hist[1], hist[2], hist[3]);
      launch("zorvdebayer_2", gw, gh, rgb, gw, gh, code);
      launch("zorvdebayer_3", gw, gh, rgb, gw, gh, code, map);
      launch("zorv_unborder", w, h, rgb, out, w, h, gw);
      std::vector<std::uint16_t> got(ref.rgb.size());
      ASSERT_EQ(clEnqueueReadBuffer(q, out, CL_TRUE, 0, got.size() * 2, got.data(), 0, nullptr, nullptr), CL_SUCCESS);
      EXPECT_EQ(got, ref.rgb) << w << "x" << h << " code " << code;
      for (int k = 0; k < 4; ++k) {
        std::vector<std::int32_t> counts(65536);
        clEnqueueReadBuffer(q, hist[k], CL_TRUE, 0, 65536 * 4, counts.data(), 0, nullptr, nullptr);
        EXPECT_EQ(counts, ref.hist[static_cast<std::size_t>(k)]) << "histogram " << k << " code " << code;
      }
      for (cl_mem m : {in, grid, rgb, map, out, hist[0], hist[1], hist[2], hist[3]}) clReleaseMemObject(m);
    }
  clReleaseProgram(program_handle);
}

}  // namespace
}  // namespace wek::develop
