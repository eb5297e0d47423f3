// Conversions on the OpenCL runtime from several threads: objects are created, used and
// deleted while other threads convert on them. Every call works on a whole object or is
// refused with the handle error (run under AddressSanitizer and ThreadSanitizer).
#include <vector>

#include "calls_while_deleted.h"
#include "opencl_api.h"

namespace wek::develop::test {
namespace {

constexpr int kW = 40, kH = 24;

std::uint32_t call(int kind, WEK_HANDLE h, const std::vector<std::uint16_t>& raw, std::vector<std::uint8_t>& out) {
  switch (kind) {
    case 0: return api().WEK_Convert16TO8(h, 0, 0, kW, kH, raw.data(), out.data());
    case 1: return api().WEK_Convert16TO24(h, WEK_CONVERT_AUTO_MINMAX, 0, kW, kH, raw.data(), out.data());
    case 2: return api().WEK_Convert16TOPSEUDO(h, WEK_CONVERT_OUTPUT32, 0, kW, kH, raw.data(), out.data());
    default: {
      WEK_Convert c{};
      c.wsize = sizeof c;
      return api().WEK_ConvertGet(h, &c);
    }
  }
}

TEST(OpenClStress, ConversionsWhileObjectsAreCreatedAndDeleted) {
  library_logs = false;
  const auto raw = test_image(kW, kH, 12, false);
  constexpr int kRounds = 6, kThreads = 3;
  for (int round = 0; round < kRounds; ++round) {
    WEK_HANDLE h = nullptr;
    ASSERT_EQ(api().WEK_ConvertCreate(&h, nullptr, WEK_BW_CONVERT), 0u);
    WEK_Convert c{};
    c.wsize = sizeof c;
    ASSERT_EQ(api().WEK_ConvertGet(h, &c), 0u);
    ASSERT_EQ(c.iGpuMode, WEK_GPU_MODE_OPENCL);
    const int bad = unexpected_results_while_deleted(
        h, kThreads, kThreads * 3,
        [&](int t) {
          // Each thread writes into its own output, of its own address in every call.
          return [&, t, outs = std::vector<std::vector<std::uint8_t>>(2, std::vector<std::uint8_t>(output_size(kW, kH, 4)))](
                     int k) mutable { return call((t + k) % 4, h, raw, outs[k % 2]); };
        },
        [] {
          // Another object with its own frames comes and goes meanwhile.
          WEK_HANDLE other = nullptr;
          EXPECT_EQ(api().WEK_ConvertCreate(&other, nullptr, WEK_BW_CONVERT), 0u);
          EXPECT_EQ(api().WEK_ConvertDelete(other), 0u);
        });
    EXPECT_EQ(bad, 0) << "round " << round;
  }
}

}  // namespace
}  // namespace wek::develop::test
