// The module's entries against the names the frames look up and against the host runner:
// the same set of names, and for each the same number of parameters.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "cuda/cuda_module.h"
#include "cuda/cuda_module_record.h"
#include "host_kernels.h"

namespace wek::develop::test {
namespace {

// Entry name -> number of parameters, from the PTX text.
std::map<std::string, int> ptx_entries(const std::string& ptx) {
  std::map<std::string, int> entries;
  const std::regex entry(R"(\.entry\s+(\w+)\s*\(([^)]*)\))");
  for (auto it = std::sregex_iterator(ptx.begin(), ptx.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::string params = (*it)[2];
    int count = 0;
    for (std::size_t at = params.find(".param"); at != std::string::npos; at = params.find(".param", at + 1)) ++count;
    entries[(*it)[1]] = count;
  }
  return entries;
}

wek_fake_cuda::TextureView any_texture(std::uint64_t) {
  static const std::uint16_t sample = 0;
  return {reinterpret_cast<const unsigned char*>(&sample), 2, 1, 1};
}

TEST(CudaModuleEntries, NamesLookedUpPlusTheTwoUnused) {
  const std::string ptx = cuda::module_text();
  if (ptx.empty()) GTEST_SKIP() << "built without the CUDA compiler";
  const auto entries = ptx_entries(ptx);
  std::map<std::string, int> expected;
  for (const char* name : cuda::kKernelNames) expected[name] = 0;
  expected["test"] = 0;
  expected["grey_lowpass_filter3x3"] = 0;
  ASSERT_EQ(entries.size(), 40u);
  for (const auto& [name, count] : entries) EXPECT_TRUE(expected.count(name)) << "unexpected entry " << name;
  for (const auto& [name, unused] : expected) EXPECT_TRUE(entries.count(name)) << "missing entry " << name;
}

// An empty grid runs no thread, so only the parameter list is checked: the host runner takes
// exactly as many parameters as the device entry.
TEST(CudaModuleEntries, HostRunnerTakesTheEntriesParameters) {
  const std::string ptx = cuda::module_text();
  if (ptx.empty()) GTEST_SKIP() << "built without the CUDA compiler";
  wek_fake_cuda::set_texture_resolver(any_texture);
  std::uint64_t values[40] = {};
  for (const auto& [name, count] : ptx_entries(ptx)) {
    EXPECT_TRUE(wek_fake_cuda::has_kernel(name.c_str())) << name;
    ASSERT_LT(count, 39);
    void* params[40] = {};
    for (int i = 0; i < count; ++i) params[i] = &values[i];
    const wek_fake_cuda::Launch empty{{0, 0, 1}, {16, 16, 1}};
    EXPECT_TRUE(wek_fake_cuda::run_kernel(name.c_str(), empty, params)) << name << " with " << count;
    params[count] = &values[count];
    EXPECT_FALSE(wek_fake_cuda::run_kernel(name.c_str(), empty, params)) << name << " with one too many";
    params[count] = nullptr;
    if (count > 0) {
      params[count - 1] = nullptr;
      EXPECT_FALSE(wek_fake_cuda::run_kernel(name.c_str(), empty, params)) << name << " with one too few";
    }
  }
  EXPECT_FALSE(wek_fake_cuda::has_kernel("no_such_kernel"));
  EXPECT_FALSE(wek_fake_cuda::run_kernel("no_such_kernel", {{1, 1, 1}, {1, 1, 1}}, nullptr));
  wek_fake_cuda::set_texture_resolver(nullptr);
}

}  // namespace
}  // namespace wek::develop::test
