// The OpenCL program cache file through the exports: whatever is found in its place (a file cut
// short, overwritten in the middle, of another kind, a FIFO), and a folder the library cannot
// write, the next Create gets a working OpenCL object, and its conversions give the CPU frame's
// result. Each test has its own cache folder; the runtime's compiler cache is shared.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "opencl_api.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::develop::test {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 64, kH = 48;

// Grey 8-bit on the object's OpenCL frame and then on its CPU frame: the same bytes.
void converts_as_the_cpu(const Object& o) {
  ASSERT_EQ(o.create_result(), 0u);
  ASSERT_EQ(o.record().iGpuMode, WEK_GPU_MODE_OPENCL);
  const auto raw = test_image(kW, kH, 12, false, 7);
  std::vector<std::uint8_t> gpu(output_size(kW, kH, 1)), cpu(gpu.size());
  WEK_Display d = o.display();
  d.iScaleMin = 100;
  d.iScaleMax = 3900;
  ASSERT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, kW, kH, raw.data(), gpu.data()), 0u);
  set_gpu_mode(o, WEK_GPU_MODE_CPU);
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, kW, kH, raw.data(), cpu.data()), 0u);
  EXPECT_EQ(gpu, cpu);
  EXPECT_GT(max_difference(gpu, std::vector<std::uint8_t>(gpu.size(), gpu[0])), 0) << "a flat image proves nothing";
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string stored_state() {
  const std::string text = wek::testsupport::read_text(programdata() / "wek" / "wek_develop_GPU.ini");
  const auto at = text.find("OpenCLState = ");
  return at == std::string::npos ? std::string() : text.substr(at + 14, text.find('\n', at) - at - 14);
}

class OpenClCacheFile : public ::testing::Test {
 protected:
  void SetUp() override {
    api();  // the library is loaded with the test programs' settings, then pointed here
    setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
    setenv("POCL_CACHE_DIR", (shared_program_cache() / "pocl" / "kcache").c_str(), 1);
  }
  void TearDown() override { ::chmod(folder().c_str(), 0700); }

  fs::path folder() const { return cache_.path() / "wek"; }
  // The one cache file a Create of this test wrote.
  fs::path cache_file() const {
    fs::path found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec))
      if (e.path().extension() == ".bin") found = e.path();
    return found;
  }

  wek::testsupport::TempDir cache_;
};

struct Damage {
  const char* name;
  std::function<void(const fs::path&)> apply;
};

void write_bytes(const fs::path& file, const std::string& bytes) {
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << bytes;
  ::chmod(file.c_str(), 0600);
}

const Damage kDamages[] = {
    {"cut_in_half", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
    {"random_bytes_in_the_middle",
     [](const fs::path& f) {
       std::string bytes = wek::testsupport::read_text(f);
       ASSERT_GT(bytes.size(), 20000u);
       unsigned x = 12345;
       for (std::size_t i = bytes.size() / 2 - 10000; i < bytes.size() / 2 + 10000; ++i)
         bytes[i] = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
       write_bytes(f, bytes);
     }},
    {"header_only", [](const fs::path& f) { fs::resize_file(f, 12); }},
    {"foreign_file", [](const fs::path& f) { write_bytes(f, std::string(5000, 'x')); }},
    {"fifo",
     [](const fs::path& f) {
       fs::remove(f);
       ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
     }},
};

// A Create whose cache file is damaged builds the program from its source. On the CPU device,
// under the sanitizers and beside a whole parallel test run, that build alone has taken longer
// than the usual wait; a Create blocked on a FIFO would still never end.
constexpr std::chrono::seconds kProgramBuildLimit{120};

class OpenClCacheDamage : public OpenClCacheFile, public ::testing::WithParamInterface<Damage> {};

// Built and stored by the first Create; damaged; the next Create builds anew (in a thread with
// a deadline: a FIFO opened for reading would block it) and replaces the file, which the third
// Create loads.
TEST_P(OpenClCacheDamage, NextCreateBuildsAnewAndReplacesTheFile) {
  { Object first; converts_as_the_cpu(first); }
  const fs::path file = cache_file();
  ASSERT_FALSE(file.empty()) << "the first Create stored no program";
  GetParam().apply(file);
  {
    std::unique_ptr<Object> second;
    wek::testsupport::BoundedThread create("the Create after the cache file was damaged",
                                           [&] { second = std::make_unique<Object>(); });
    create.join(kProgramBuildLimit);
    converts_as_the_cpu(*second);
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "the file was not replaced";
  EXPECT_EQ(count_of(log_text(), "OpenCL program cache " + file.string()), 1u) << log_text();
  Object third;
  converts_as_the_cpu(third);
  EXPECT_EQ(stored_state(), "0x3f") << "the third Create did not load the replaced file";
}

INSTANTIATE_TEST_SUITE_P(Damages, OpenClCacheDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged file in a folder the library may not write: the program built anew is kept for the
// process, and the file is not opened again.
TEST_F(OpenClCacheFile, AFileThatCannotBeReplacedIsNotReadAgain) {
  { Object first; converts_as_the_cpu(first); }
  const fs::path file = cache_file();
  ASSERT_FALSE(file.empty()) << "the first Create stored no program";
  kDamages[1].apply(file);
  // Root writes whatever the folder's mode says; the library writes only into a folder of
  // its own user, so a folder of another user stands for a read-only one there.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  } else {
    ASSERT_EQ(::chmod(folder().c_str(), 0500), 0);
  }
  const std::string damaged = wek::testsupport::read_text(file);
  {
    Object second;
    converts_as_the_cpu(second);
  }
  EXPECT_EQ(wek::testsupport::read_text(file), damaged) << "the folder was to be read-only";

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS), 0);
  for (int round = 0; round < 2; ++round) {
    Object again;
    converts_as_the_cpu(again);
  }
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was opened again";
  ::close(watch);
  EXPECT_EQ(count_of(log_text(), "OpenCL program cache " + file.string()), 1u) << log_text();
  if (::geteuid() == 0) {
    EXPECT_EQ(::chown(folder().c_str(), 0, 0), 0);
  }
}

}  // namespace
}  // namespace wek::develop::test
