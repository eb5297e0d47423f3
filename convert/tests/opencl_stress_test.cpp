// Conversions on the OpenCL runtime from several threads: objects are created, used and
// deleted while other threads convert on them. Every call works on a whole object or is
// refused with the handle error (run under AddressSanitizer and ThreadSanitizer).
#include <atomic>
#include <thread>
#include <vector>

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
    std::atomic<int> calls{0}, bad{0};
    std::atomic<bool> deleted{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each thread writes into its own output, of its own address in every call.
        std::vector<std::vector<std::uint8_t>> outs(2, std::vector<std::uint8_t>(output_size(kW, kH, 4)));
        for (int k = 0;; ++k) {
          const bool was_deleted = deleted.load();
          const std::uint32_t rc = call((t + k) % 4, h, raw, outs[k % 2]);
          calls.fetch_add(1);
          if (rc != 0 && rc != WEK_CONVERT_ERR_HANDLE) bad.fetch_add(1);
          if (was_deleted && rc == WEK_CONVERT_ERR_HANDLE) break;
        }
      });
    // Another object with its own frames comes and goes meanwhile.
    WEK_HANDLE other = nullptr;
    EXPECT_EQ(api().WEK_ConvertCreate(&other, nullptr, WEK_BW_CONVERT), 0u);
    EXPECT_EQ(api().WEK_ConvertDelete(other), 0u);
    while (calls.load() < kThreads * 3) std::this_thread::yield();
    EXPECT_EQ(api().WEK_ConvertDelete(h), 0u);
    deleted.store(true);
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace wek::develop::test
