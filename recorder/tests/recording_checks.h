// Checks shared by the recorder tests that record on the stand-in's manual clock: the frame
// period, the recorder's status, and the image number every simulated image carries in the
// first four pixels of its last row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wek/capture/wek_capture.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace capture_test {

inline std::uint64_t period(HANDLE cam) {
  std::uint32_t s = 0, ns = 0;
  EXPECT_EQ(WEK_GetCOCRuntime(cam, &s, &ns), 0u);
  return std::uint64_t{s} * 1000000000ull + ns;
}

struct Status {
  bool running, full, overflow;
  std::uint32_t lastError, processed;
};

inline Status status(void* rec, HANDLE cam) {
  Status s{};
  EXPECT_EQ(WEK_CaptureGetStatus(rec, cam, &s.running, nullptr, &s.lastError, &s.processed,
                                 nullptr, &s.full, &s.overflow, nullptr, nullptr),
            0u);
  return s;
}

// How far the camera shifts its values up (bit alignment 0: to the upper bits).
inline int value_shift(HANDLE cam) {
  std::uint16_t align = 1;
  WEK_GetBitAlignment(cam, &align);
  WEK_Description d{};
  d.size = sizeof d;
  WEK_GetCameraDescription(cam, &d);
  return align == 0 && d.dynamicResolution < 16 ? 16 - d.dynamicResolution : 0;
}

// The image number in the first four pixels of the last row.
inline std::uint32_t stamped_number(const std::vector<std::uint16_t>& image, std::uint16_t w,
                                    std::uint16_t h, int shift) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>((image[std::size_t(h - 1) * w + i] >> shift) & 0xFF)
         << (8 * i);
  return n;
}

// Copies image `index` whole; checks that the number handed out is the one in its pixels.
inline std::uint32_t read_number(void* rec, HANDLE cam, std::uint32_t index, std::uint16_t w,
                                 std::uint16_t h, std::uint32_t* result = nullptr) {
  std::vector<std::uint16_t> image(std::size_t(w) * h);
  std::uint32_t number = 0;
  const std::uint32_t r =
      WEK_CaptureCopyImage(rec, cam, index, 1, 1, w, h, image.data(), &number, nullptr, nullptr);
  if (result) *result = r;
  if (r != 0) return 0;
  EXPECT_EQ(stamped_number(image, w, h, value_shift(cam)), number) << "index " << index;
  return number;
}

}  // namespace capture_test
