// How long the image thread sleeps between looks at the packet ring: through the middle of
// an image, never long enough for the ring to run over, never past the image's deadline.
#include <gtest/gtest.h>

#include "reader_pace.h"

namespace wek::gvlink {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = ReaderPace::Clock;

// 1 MiB at 1500-byte packets; a ring of 32 blocks that hand over each millisecond.
constexpr std::uint32_t kPackets = 720;
constexpr ReaderPace::Ring kRing{5216, milliseconds(32)};

TEST(ReaderPace, SleepsThroughTheImageButNeverLongerThanTheRingLasts) {
  const struct {
    const char* name;
    std::uint32_t packets;
    std::uint32_t firstId, secondId;  // the highest ids at two looks
    microseconds between;
    milliseconds untilDeadline;
    microseconds expected;
  } cases[] = {
      // 85 packets a millisecond (1 Gbit/s): the rest of the image, less the margin.
      {"mid-image at 1 Gbit/s", kPackets, 85, 170, milliseconds(1), milliseconds(2000),
       microseconds((kPackets + 1 - 170) * 1000 / 85) - ReaderPace::kWakeMargin},
      // A slow camera: the ring hands over a block a millisecond whatever it holds, so the
      // reader is back within half the ring's blocks.
      {"slow stream", kPackets, 8, 16, milliseconds(1), milliseconds(2000), kRing.blockTime / 2},
      // 10 Gbit/s: half the ring's packets come within 3 ms.
      {"10 Gbit/s", 100000, 850, 1700, milliseconds(1), milliseconds(2000),
       microseconds(kRing.packets * 1000 / 850 / 2)},
      {"the deadline comes first", kPackets, 8, 16, milliseconds(1), milliseconds(5), milliseconds(4)},
      {"near the end", kPackets, 600, 685, milliseconds(1), milliseconds(2000), microseconds(0)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ReaderPace pace;
    const Clock::time_point t0{};
    const Clock::time_point deadline = t0 + k.untilDeadline;
    EXPECT_EQ(pace.quietAhead(k.firstId, k.packets, kRing, t0, deadline), microseconds(0)) << "the first look only measures";
    const microseconds quiet = pace.quietAhead(k.secondId, k.packets, kRing, t0 + k.between, deadline);
    EXPECT_NEAR(static_cast<double>(quiet.count()), static_cast<double>(k.expected.count()), 2.0);
  }
}

TEST(ReaderPace, WaitsOnTheRingWhenNothingCameOrTheImageHasEnded) {
  ReaderPace pace;
  const Clock::time_point t0{};
  const Clock::time_point deadline = t0 + milliseconds(2000);
  pace.quietAhead(85, kPackets, kRing, t0, deadline);
  EXPECT_GT(pace.quietAhead(170, kPackets, kRing, t0 + milliseconds(1), deadline), microseconds(0));
  EXPECT_EQ(pace.quietAhead(170, kPackets, kRing, t0 + milliseconds(6), deadline), microseconds(0))
      << "nothing new since the last sleep: the stream may have stopped";
  EXPECT_EQ(pace.quietAhead(kPackets + 1, kPackets, kRing, t0 + milliseconds(7), deadline), microseconds(0))
      << "the trailer came: what is missing is asked for, not slept through";
  pace.restart();
  EXPECT_EQ(pace.quietAhead(400, kPackets, kRing, t0 + milliseconds(8), deadline), microseconds(0))
      << "a new image measures its own pace";
}

}  // namespace
}  // namespace wek::gvlink
