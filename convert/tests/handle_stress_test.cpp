// One conversion object used from several threads while another thread deletes it: every
// call either works on the whole object or is refused with the handle error; nothing is used
// after it was freed (run under AddressSanitizer and ThreadSanitizer).
#include <vector>

#include "calls_while_deleted.h"
#include "develop_api.h"

namespace wek::develop::test {
namespace {

constexpr int kW = 48, kH = 32;

// One call of a kind, on handle h; the result must be 0 or the handle error once deleted.
// (A 16-bit colour or a grey conversion would change the object's kind, which the colour
// calls then refuse: not a fault.)
std::uint32_t call(int kind, WEK_HANDLE h, const std::vector<std::uint16_t>& raw, std::vector<std::uint8_t>& out8) {
  switch (kind) {
    case 0: return api().WEK_Convert16TOCOL(h, 0, 0, kW, kH, raw.data(), out8.data());
    case 1: return api().WEK_Convert16TOCOL(h, WEK_CONVERT_OUTPUT32, 1, kW, kH, raw.data(), out8.data());
    case 2: {
      WEK_Convert c{};
      c.wsize = sizeof c;
      return api().WEK_ConvertGet(h, &c);
    }
    case 3: return api().WEK_SetPseudoLut(h, nullptr, 3);
    case 4: {
      int t = 0, tint = 0;
      const std::uint32_t rc = api().WEK_GetWhiteBalance(h, &t, &tint, 0, kW, kH, raw.data(), 0, 0, kW, kH);
      return rc == WEK_CONVERT_ERR_WHITEBALANCE ? 0 : rc;
    }
    default: {
      WEK_Display d{};
      d.wsize = sizeof d;
      std::uint32_t rc = api().WEK_ConvertGetDisplay(h, &d);
      if (rc == 0) rc = api().WEK_ConvertSetDisplay(h, &d);
      return rc;
    }
  }
}

TEST(ConvertHandleStress, CallsWhileTheObjectIsDeleted) {
  // The log's own lock is not what this test is about (and its timed wait is one that
  // ThreadSanitizer of this compiler cannot follow).
  library_logs = false;
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(kW) * kH);
  for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<std::uint16_t>((k * 37) % 4096);
  const WEK_SensorInfo s = sensor(12, 1);
  constexpr int kRounds = 20, kThreads = 3;
  for (int round = 0; round < kRounds; ++round) {
    WEK_HANDLE h = nullptr;
    ASSERT_EQ(api().WEK_ConvertCreate(&h, const_cast<WEK_SensorInfo*>(&s), WEK_COLOR_CONVERT), 0u);
    const int bad = unexpected_results_while_deleted(
        h, kThreads, kThreads * 2,
        [&](int t) {
          return [&, t, out8 = std::vector<std::uint8_t>(output_size(kW, kH, 4))](int k) mutable {
            return call((t * 2 + k) % 6, h, raw, out8);
          };
        },
        [] {});
    EXPECT_EQ(bad, 0) << "round " << round;
  }
}

}  // namespace
}  // namespace wek::develop::test
