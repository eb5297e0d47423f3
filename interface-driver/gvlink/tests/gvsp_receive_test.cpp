// The receiver's packet reading and resend bookkeeping without a network: which header
// layout a packet has, and which packets the resend thread asks for within its budget.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "gvsp_packet.h"
#include "packet_size.h"
#include "resend_ctrl.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::gvlink {
namespace {

// As the table shows, bit 0x80 of byte 4 picks the layout and its low bits give the format.
// Standard packets carry the block id in bytes 2 and 3 and the packet id in bytes 5 to 7, with the
// payload from byte 8. Extended packets carry a 64-bit block id in bytes 8 to 15 and the packet id
// in bytes 16 to 19, with the payload from byte 20. So 19 bytes under the extended flag, or 7
// bytes in any case, are refused.
TEST(GvspPacket, EachPacketIsReadByTheFlagInItsOwnByteFour) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
    bool extended;
    std::uint64_t block;
    std::uint8_t format;
    std::uint32_t id;
    std::size_t payload;
  } cases[] = {
      {"standard payload", {0, 0, 0x12, 0x34, 0x03, 0x01, 0x02, 0x03, 0xAA, 0xBB}, true, false, 0x1234, 3, 0x010203, 2},
      {"standard header only", {0, 0, 0, 1, 0x02, 0, 0, 9}, true, false, 1, 2, 9, 0},
      {"extended leader",
       {0, 0, 0, 0, 0x81, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0xCC},
       true, true, 0x100000002ull, 1, 0, 1},
      {"extended flag with a header of 19 bytes", std::vector<std::uint8_t>(19, 0x80), false, false, 0, 0, 0, 0},
      {"seven bytes", std::vector<std::uint8_t>(7, 0), false, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = gvsp::parse(c.bytes);
    ASSERT_EQ(p.has_value(), c.valid);
    // A refused packet has no fields to compare.
    if (!p) continue;
    EXPECT_EQ(p->extendedIds, c.extended);
    EXPECT_EQ(p->blockId, c.block);
    EXPECT_EQ(p->format, c.format);
    EXPECT_EQ(p->packetId, c.id);
    EXPECT_EQ(p->payload.size(), c.payload);
  }
}

TEST(GvspPacket, PayloadPerPacketNeverWraps) {
  // The header is taken off the packet size: 1500 − 36 = 1464 with standard ids and 1500 − 48 =
  // 1452 with extended ones. Sizes at or below the header (36, 40 extended, 0) give 0 rather than
  // wrapping the unsigned result.
  EXPECT_EQ(gvsp::payloadPerPacket(1500, false), 1464u);
  EXPECT_EQ(gvsp::payloadPerPacket(1500, true), 1452u);
  EXPECT_EQ(gvsp::payloadPerPacket(36, false), 0u);
  EXPECT_EQ(gvsp::payloadPerPacket(40, true), 0u);
  EXPECT_EQ(gvsp::payloadPerPacket(0, false), 0u);
}

// The table shows the rules. The lower bound is one increment above the minimum (576 by 4 gives
// 580). The upper bound stays within the MTU and on the grid counted from the minimum (1500 by 8
// gives 576 + 115·8 = 1496). A 9000 MTU gives 8996. An empty range, where the maximum or the MTU
// is below the minimum, collapses both bounds to that lower one (9000 + 4 = 9004).
TEST(PacketSize, LimitsAreNarrowedToGridAndMtuWithoutWrapping) {
  const struct {
    const char* name;
    std::int64_t minimum, maximum, increment;
    std::uint32_t mtu;
    PacketSizeLimits expected;
  } cases[] = {
      {"576..9000 by 4 on 1500", 576, 9000, 4, 1500, {580, 1500, 4}},
      {"576..9000 by 4 on 9000", 576, 9000, 4, 9000, {580, 8996, 4}},
      {"maximum off the grid", 576, 9003, 4, 9000, {580, 8996, 4}},
      {"MTU off the grid", 576, 9000, 8, 1500, {584, 1496, 8}},
      {"increment 0 counts as 1", 576, 9000, 0, 1500, {577, 1500, 1}},
      {"maximum below the minimum", 9000, 576, 4, 9000, {9004, 9004, 4}},
      {"MTU below the minimum", 1500, 9000, 4, 576, {1504, 1504, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = packetSizeLimits(c.minimum, c.maximum, c.increment, c.mtu);
    EXPECT_EQ(l.min, c.expected.min);
    EXPECT_EQ(l.max, c.expected.max);
    EXPECT_EQ(l.inc, c.expected.inc);
  }
}

// Cameras whose description gives increment 0, each answering a written size its own way.
TEST(PacketSize, AnIncrementOfZeroIsAskedOfTheCamera) {
  constexpr std::int64_t kMin = 576, kMax = 9000;
  const struct {
    const char* name;
    // The camera model maps each written size to the size it reports back; the probe derives the
    // grid from those answers.
    std::function<std::int64_t(std::int64_t)> camera;  // the size it reports after a write
    std::uint32_t expected;
  } cases[] = {
      {"rounds down onto a grid of 64", [](std::int64_t s) { return s - (s - kMin) % 64; }, 64},
      {"rounds to the nearest of a grid of 8",
       [](std::int64_t s) { return kMin + (s - kMin + 4) / 8 * 8; }, 8},
      {"rounds up onto a grid of 4", [](std::int64_t s) { return kMin + (s - kMin + 3) / 4 * 4; }, 4},
      {"keeps every size", [](std::int64_t s) { return s; }, 1},
      {"takes no write", [](std::int64_t) { return std::int64_t{1500}; }, 1},
      {"reports nothing", [](std::int64_t) { return std::int64_t{0}; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int writes = 0;
    // Wrapping the model counts the writes and checks that the probe only ever writes sizes within
    // the camera's range.
    const auto camera = [&](std::int64_t s) {
      ++writes;
      EXPECT_GE(s, kMin);
      EXPECT_LE(s, kMax);
      return c.camera(s);
    };
    EXPECT_EQ(probePacketSizeIncrement(kMin, kMax, camera), c.expected);
    // The bound fails a probe that keeps writing to a camera whose answers never settle, rather
    // than letting it run on.
    EXPECT_LE(writes, 1025) << "the probe must end";
  }
  // With minimum equal to maximum there is no second size to try, so the increment is 1.
  EXPECT_EQ(probePacketSizeIncrement(1500, 1500, [](std::int64_t s) { return s; }), 1u) << "a single size";
}

TEST(PacketSize, SearchFindsTheLargestPassingSizeOnTheGrid) {
  const PacketSizeLimits l{580, 8996, 4};
  for (std::uint32_t threshold : {580u, 581u, 1500u, 4001u, 8995u, 8996u}) {
    SCOPED_TRACE(threshold);
    int tests = 0;
    // Every size tried must lie on the grid from l.min; the predicate passes sizes up to the
    // threshold.
    const std::uint32_t found = searchPacketSize(l, [&](std::uint32_t s) {
      ++tests;
      EXPECT_EQ((s - l.min) % l.inc, 0u);
      return s <= threshold;
    });
    EXPECT_EQ(found, fitPacketSize(l, threshold));
    // The grid from 580 to 8996 by 4 holds 2105 sizes, which take about 12 halvings, hence the
    // bound of 13.
    EXPECT_LE(tests, 13);
  }
  // When no size passes, the search falls back to the smallest size on the grid.
  EXPECT_EQ(searchPacketSize(l, [](std::uint32_t) { return false; }), 580u);
}

class Recorder : public PacketResender {
 public:
  void packetResend(std::uint64_t block, std::uint32_t first, std::uint32_t last) override {
    ranges.push_back({block, first, last});
  }
  struct Range {
    std::uint64_t block;
    std::uint32_t first, last;
    // The defaulted equality lets EXPECT_EQ compare the recorded vector with the expected ranges.
    bool operator==(const Range&) const = default;
  };
  std::vector<Range> ranges;
};

// The states of an image of `n` payload packets with the given ids missing.
std::vector<std::uint16_t> statesWithout(std::uint32_t n, std::vector<std::uint32_t> missing) {
  // The slots run from id 0 to id n + 1, all marked received except the missing ids, which are set
  // to 0.
  std::vector<std::uint16_t> s(n + 2, kPacketReceived);
  for (auto id : missing) s[id] = 0;
  return s;
}

TEST(ResendCtrl, GapsBecomeRangesWithinTheBlocksBudget) {
  const struct {
    const char* name;
    std::uint32_t limit;
    std::vector<std::uint32_t> missing;
    std::vector<Recorder::Range> asked;
  } cases[] = {
      {"single gaps and a run", 10, {2, 5, 6, 7}, {{7, 2, 2}, {7, 5, 7}}},
      {"a gap up to the scan end", 10, {9, 10}, {{7, 9, 10}}},
      {"the second range is over the budget", 3, {2, 5, 6, 7}, {{7, 2, 2}}},
      {"nothing missing", 10, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResendCtrl ctrl(1);
    ctrl.configure(10, c.limit);
    ctrl.resetBlock(7);
    Recorder rec;
    ctrl.updatePacketStatus(7, 11, statesWithout(10, c.missing));
    ASSERT_TRUE(ctrl.serveOnce(rec));
    // The pass is done once serveOnce returned: waiting for it must not block.
    auto passed = std::async(std::launch::async, [&] { return ctrl.waitForPass(); });
    // The answer says whether the pass asked for anything, so it is false when nothing is missing;
    // get_within turns a hang into a failure.
    EXPECT_EQ(wek::testsupport::get_within(passed, "the resend pass served by serveOnce to count as done"),
              !c.asked.empty());
    EXPECT_EQ(rec.ranges, c.asked);
  }
}

TEST(ResendCtrl, APacketIsAskedForAtMostFiveTimes) {
  ResendCtrl ctrl(1);
  ctrl.configure(4, 100);
  ctrl.resetBlock(3);
  Recorder rec;
  const auto states = statesWithout(4, {2});
  for (int round = 0; round < 8; ++round) {
    // Each round rescans from the start, so id 2 is seen missing eight times, yet only five
    // requests come out.
    ctrl.rescanFromStart(4);
    ctrl.updatePacketStatus(3, 5, states);
    ASSERT_TRUE(ctrl.serveOnce(rec));
  }
  EXPECT_EQ(rec.ranges.size(), 5u);
}

TEST(ResendCtrl, StopReleasesTheWaitingImageThread) {
  ResendCtrl ctrl(1);
  ctrl.configure(4, 100);
  ctrl.resetBlock(3);
  ctrl.updatePacketStatus(3, 5, statesWithout(4, {1}));
  // The waiter is blocked in waitForPass until stop releases it with false.
  wek::testsupport::BoundedThread waiter("the image thread to be released by the stop",
                                        [&] { EXPECT_FALSE(ctrl.waitForPass()); });
  ctrl.stop();
  waiter.join();
  Recorder rec;
  // After the stop, serveOnce reports false and asks for nothing, though packet 1 is still
  // missing.
  EXPECT_FALSE(ctrl.serveOnce(rec));
  EXPECT_TRUE(rec.ranges.empty());
}

}  // namespace
}  // namespace wek::gvlink
