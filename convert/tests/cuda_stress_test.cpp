// Conversions on the CUDA frame from several threads on the test driver: objects are created,
// used and deleted while other threads convert on them. Every call works on a whole object or
// is refused with the handle error, and nothing is left on the device (run under
// AddressSanitizer and ThreadSanitizer).
#include <atomic>
#include <thread>
#include <vector>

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
    std::atomic<int> calls{0}, bad{0};
    std::atomic<std::uint32_t> bad_result{0};
    std::atomic<bool> deleted{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        std::vector<std::uint8_t> out;
        for (int k = 0;; ++k) {
          const bool was_deleted = deleted.load();
          const std::uint32_t rc = call((t + k) % 4, h, raw, out, colour);
          calls.fetch_add(1);
          if (rc != 0 && rc != WEK_CONVERT_ERR_HANDLE) {
            bad.fetch_add(1);
            bad_result.store(rc);
          }
          if (was_deleted && rc == WEK_CONVERT_ERR_HANDLE) break;
        }
      });
    // Another object with its own frames comes and goes meanwhile.
    {
      Object other(colour ? WEK_COLOR_CONVERT : WEK_BW_CONVERT, &s);
      std::vector<std::uint8_t> out;
      EXPECT_EQ(call(0, other.get(), raw, out, colour), 0u);
    }
    while (calls.load() < kThreads * 3) std::this_thread::yield();
    EXPECT_EQ(api().WEK_ConvertDelete(h), 0u);
    deleted.store(true);
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0) << "round " << round << ", result " << std::hex << bad_result.load();
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_contexts(), 0) << "round " << round;
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_allocations(), 0) << "round " << round;
    EXPECT_EQ(fake_cuda().wek_fake_cuda_live_textures(), 0) << "round " << round;
  }
  EXPECT_EQ(fake_cuda().wek_fake_cuda_violations(), 0);
}

}  // namespace
}  // namespace wek::develop::test
