// The writer queue of a multi-image file, sized from the image and the free memory when the
// settings name none: large enough to take seconds of images while the disk falls behind, but
// bounded by a quarter of the free memory and 1 GiB, and by 10 to 1000 slots. The camera
// buffers of a file recording are sized the same way, 4 to 16 of them.
#include <gtest/gtest.h>

#include <cstdint>

#include "file_target.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kSlotExtra = 4096;  // the image record beside each image

TEST(FileWriterSlots, FollowImageSizeAndFreeMemory) {
  struct Case {
    const char* what;
    std::uint64_t image, free;
    std::uint32_t slots;
  };
  const Case cases[] = {
      {"2048x2048 16-bit, much free memory: 1 GiB", 2048ull * 2048 * 2, 22 * kGiB, 127},
      {"2048x2048 16-bit, 1 GiB free: a quarter of it", 2048ull * 2048 * 2, kGiB, 31},
      {"4 MiB images, 4 GiB free", 4 * kMiB, 4 * kGiB, 255},
      {"little free memory: the writer's default", 2048ull * 2048 * 2, 100 * kMiB, 10},
      {"free memory unknown: the writer's default", 2048ull * 2048 * 2, 0, 10},
      {"small images: at most 1000 slots", 64ull * 16 * 2, 16 * kGiB, 1000},
      {"1 MiB images, 8 GiB free: at most 1000 slots", kMiB, 8 * kGiB, 1000},
      {"an image larger than the budget", 3 * kGiB, 8 * kGiB, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t slots = wek::capture::fileWriterSlots(c.image, c.free);
    EXPECT_EQ(slots, c.slots);
    // Above the writer's default the queue never takes more than a quarter of the free memory
    // nor 1 GiB.
    if (slots > 10) {
      EXPECT_LE(slots * (c.image + kSlotExtra), c.free / 4);
      EXPECT_LE(slots * (c.image + kSlotExtra), kGiB);
    }
  }
}

TEST(FileCameraBuffers, FollowBufferSizeAndFreeMemoryNeverFewerThanFour) {
  struct Case {
    const char* what;
    std::uint64_t buffer, free;
    std::uint32_t buffers;
  };
  const Case cases[] = {
      {"small images, much free memory: 16", 64ull * 16 * 2, 16 * kGiB, 16},
      {"2048x2048 16-bit, much free memory: 16", 2048ull * 2048 * 2, 22 * kGiB, 16},
      {"2048x2048 16-bit, 200 MiB free: 6 in a quarter of it", 2048ull * 2048 * 2, 200 * kMiB, 6},
      {"a large sensor: as many as 1 GiB takes", 128 * kMiB, 64 * kGiB, 8},
      {"16 do not fit, 4 would", 256 * kMiB, 2 * kGiB, 4},
      {"not even 4 fit the budget: still 4", 2048ull * 2048 * 2, 20 * kMiB, 4},
      {"free memory unknown: 4", 2048ull * 2048 * 2, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t buffers = wek::capture::fileCameraBuffers(c.buffer, c.free);
    EXPECT_EQ(buffers, c.buffers);
    if (buffers > 4) {
      EXPECT_LE(buffers * c.buffer, c.free / 4);
      EXPECT_LE(buffers * c.buffer, kGiB);
    }
  }
}

}  // namespace
