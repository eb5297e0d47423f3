// Conversions on the CUDA frame from several threads on the test driver: objects are created,
// used and deleted while other threads convert on them. Every call works on a whole object or
// is refused with the handle error, and nothing is left on the device (run under
// AddressSanitizer and ThreadSanitizer).
#include <vector>

#include "calls_while_deleted.h"
#include "cuda_conversions.h"
#include "cuda_fake_control.h"

namespace wek::develop::test {
namespace {

constexpr int kW = 72, kH = 66;

std::uint32_t call(int kind, WEK_HANDLE o, const std::vector<std::uint16_t>& raw, std::vector<std::uint8_t>& out,
                   bool colour) {
  switch (kind) {
    case 0: return convert(o, colour ? Out::rgb24 : Out::grey8, 0, kW, kH, raw, out);
    case 1: return convert(o, colour ? Out::rgb32 : Out::grey24, WEK_CONVERT_AUTO_MINMAX, kW, kH, raw, out);
    // Another size: the device buffers are made again.
    case 2: return convert(o, colour ? Out::rgb24 : Out::pseudo32, 0, kW + 2, kH, raw, out);
    default: {
      WEK_Convert c{};
      c.wsize = sizeof c;
      return api().WEK_ConvertGet(o, &c);
    }
  }
}

TEST(CudaStress, ConversionsWhileObjectsAreCreatedAndDeleted) {
  library_logs = false;
  fake_cuda().wek_fake_cuda_accept_any_kernel(1);
  const auto raw = test_image(kW + 2, kH, 12, false);
  constexpr int kRounds = 6, kThreads = 3;
  for (int round = 0; round < kRounds; ++round) {
    const bool colour = round % 2 == 1;
    const WEK_SensorInfo s = colour ? colour_sensor(12) : sensor(12);
    WEK_SensorInfo created = s;
    WEK_HANDLE h = nullptr;
    ASSERT_EQ(api().WEK_ConvertCreate(&h, &created, colour ? WEK_COLOR_CONVERT : WEK_BW_CONVERT), 0u);
    std::uint32_t bad_result = 0;
    const int bad = unexpected_results_while_deleted(
        h, kThreads, kThreads * 3,
        [&](int t) {
          return [&, t, out = std::vector<std::uint8_t>()](int k) mutable {
            return call((t + k) % 4, h, raw, out, colour);
          };
        },
        [&] {
          // Another object with its own frames comes and goes meanwhile.
          Object other(colour ? WEK_COLOR_CONVERT : WEK_BW_CONVERT, &s);
          std::vector<std::uint8_t> out;
          EXPECT_EQ(call(0, other.get(), raw, out, colour), 0u);
        },
        &bad_result);
    EXPECT_EQ(bad, 0) << "round " << round << ", result " << std::hex << bad_result;
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_contexts(), 0) << "round " << round;
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), 0) << "round " << round;
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_textures(), 0) << "round " << round;
  }
  EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), 0);
}

}  // namespace
}  // namespace wek::develop::test
