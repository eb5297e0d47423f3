// Timing and trigger telegrams against the simulated camera's description: delay and
// exposure through the frame-rate features, time bases, trigger modes, cycle time and frame
// rate; and the unit and number conversions they rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codes.h"
#include "handlers.h"
#include "sim_camera.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;
using namespace gcbridge::testing;

namespace {

// NaN converts to 0. Infinities and values outside the target type pin to its nearest limit, and
// fractions drop toward zero, so -52.5 gives -52. By contrast, rounded turns 9.5 into 10, and
// clampTo pins integers such as 40000 to 32767.
TEST(GcbridgeConversions, SaturatingAndNaNSafe) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(saturate<std::uint32_t>(nan), 0u);
  EXPECT_EQ(saturate<std::uint32_t>(inf), 0xFFFFFFFFu);
  EXPECT_EQ(saturate<std::uint32_t>(-inf), 0u);
  EXPECT_EQ(saturate<std::uint32_t>(-3.7), 0u);
  // 4294967296 is 2^32, one past the largest uint32_t, so it pins to 0xFFFFFFFF instead of
  // wrapping to 0.
  EXPECT_EQ(saturate<std::uint32_t>(4294967296.0), 0xFFFFFFFFu);
  EXPECT_EQ(saturate<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate<std::int16_t>(-52.5), -52) << "toward zero";
  EXPECT_EQ(saturate<std::int16_t>(-1e9), -32768);
  EXPECT_EQ(rounded<std::uint32_t>(9.5), 10u);
  EXPECT_EQ(clampTo<std::int16_t>(-7), -7);
  EXPECT_EQ(clampTo<std::int16_t>(40000), 32767);
  EXPECT_EQ(clampTo<std::uint16_t>(-1), 0);
  EXPECT_EQ(clampTo<std::uint16_t>(70000), 65535);
}

TEST(GcbridgeConversions, TimeUnits) {
  struct ToBase {
    double x;
    const char* unit;
    std::uint16_t base;
    std::uint32_t expected;
  } toBase[] = {
      {10000, "us", 2, 10},      {10000, "us", 0, 10000000}, {1500, "ns", 1, 2},  {2.5, "ms", 1, 2500},
      {7, "s", 2, 7},            {10000, "us", 5, 10000},    {1e12, "us", 0, 0xFFFFFFFFu},
      {-4, "us", 1, 0},
  };
  // The rows show base 0 as nanoseconds, 1 as microseconds and 2 as milliseconds: 10000 us gives
  // 10 at base 2 and 10000000 at base 0, and 1500 ns at base 1 rounds 1.5 up to 2. An unknown base
  // such as 5 leaves the number as it is, 1e12 us in nanoseconds saturates to 0xFFFFFFFF, and -4
  // gives 0.
  for (const auto& c : toBase) EXPECT_EQ(toTimeBase(c.x, c.unit, c.base), c.expected) << c.x << c.unit << c.base;
  struct FromBase {
    std::uint32_t v;
    std::uint16_t base;
    const char* unit;
    double expected;
  } fromBase[] = {{10, 2, "us", 10000}, {10, 0, "us", 0.01}, {3, 1, "ms", 0.003}, {3, 9, "us", 3}, {3, 1, "Hz", 3}};
  // The reverse direction answers in the requested unit: 10 at base 2 is 10000 us and 10 at base 0
  // is 0.01 us, while the unknown base 9 returns 3 unchanged.
  for (const auto& c : fromBase) EXPECT_DOUBLE_EQ(fromTimeBase(c.v, c.base, c.unit), c.expected);
  struct Between {
    double x;
    const char* from;
    const char* to;
    bool round;
    std::uint64_t expected;
  } between[] = {
      {1500, "ns", "us", true, 2},  {1500, "ns", "us", false, 1}, {2.5, "us", "ns", true, 2500},
      {2500, "us", "s", false, 0},  {3, "ms", "us", false, 3000}, {3, "Hz", "ns", false, 3000000},
      {7.4, "ms", "ms", true, 7},   {7.4, "us", "min", true, 7},
  };
  // With round set the result is rounded, otherwise truncated: 1500 ns becomes 2 or 1 us, and 2500
  // us in seconds (0.0025) truncates to 0. Equal units and the unknown target "min" keep the
  // number, so 7.4 rounds to 7.
  for (const auto& c : between)
    EXPECT_EQ(convertUnits(c.x, c.from, c.to, c.round), c.expected) << c.x << c.from << "->" << c.to;
}

// Each test gets an isolated environment and a fresh simulated "mono" camera. The helpers read the
// frame rate, its enable switch and the exposure in microseconds straight from the simulated
// registers, so the tests check what the handlers wrote and not only what they answered.
class GcbridgeTimingHandlers : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the environment exists before the camera and is
  // torn down after it.
  wek::testsupport::IsolatedEnvironment env;
  SimCameraDevice device{"mono"};
  double rate() const { return device.regs.f64(simreg::AcquisitionFrameRate); }
  bool rateEnabled() const { return device.regs.u32(simreg::AcquisitionFrameRateEnable) != 0; }
  double exposureUs() const { return device.regs.f64(simreg::ExposureTime); }
  Answer setDelayExposure(std::uint32_t delay, std::uint32_t exposure) {
    // 13 bytes: the 4-byte code and size, the delay at offset 4, the exposure at offset 8, and one
    // checksum byte.
    return exchange(device, Telegram(0x0212, 13).u32(4, delay).u32(8, exposure));
  }
};

TEST_F(GcbridgeTimingHandlers, DelayAndExposureRoundTrip) {
  // Exposure 10000 us in milliseconds; the frame rate runs free: no delay.
  Answer a = exchange(device, Telegram(0x0112));
  EXPECT_EQ(a.result, kOk);
  // An answer carries the request code with 0x80 set: 0x0112 | 0x80 gives 0x0192.
  EXPECT_EQ(a.u16(0), 0x0192);
  EXPECT_EQ(a.u32(4), 0u);
  // The default exposure of 10000 us reads as 10 in the default millisecond time base.
  EXPECT_EQ(a.u32(8), 10u);
  EXPECT_TRUE(a.checksumHolds());

  struct Case {
    const char* name;
    std::uint32_t delay, exposure;   // requested, milliseconds
    std::uint32_t answerDelay, answerExposure;
    double rate;                     // written frame rate
    bool enabled;                    // frame rate switch afterwards
    double exposureUs;
  } cases[] = {
      {"delay 40 ms", 40, 10, 40, 10, 20.0, true, 10000},
      {"no delay: fastest rate the exposure allows", 0, 10, 0, 10, 100.0, false, 10000},
      {"no delay, short exposure: the camera's fastest rate", 0, 2, 0, 2, 200.0, false, 2000},
      {"exposure beyond the maximum: the maximum, no delay", 0, 20000, 0, 10000, 200.0, false, 10000000},
      {"delay beyond the slowest frame: slowest frame", 5000, 10, 1990, 10, 0.5, true, 10000},
  };
  // Delay and exposure add up to one frame: 40 + 10 ms is 50 ms, or 20 frames per second, with the
  // switch on. Without a delay the rate follows the exposure (1 / 10 ms = 100) with the switch
  // off, capped at the camera's fastest 200 for a 2 ms exposure. An exposure of 20000 ms is cut to
  // the 10000 ms maximum. A delay of 5000 ms shrinks to 1990 so delay plus exposure fit the
  // slowest frame of 2000 ms (0.5 per second).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a = setDelayExposure(c.delay, c.exposure);
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(0), 0x0292);
    EXPECT_TRUE(a.checksumHolds());
    EXPECT_EQ(a.u32(4), c.answerDelay);
    EXPECT_EQ(a.u32(8), c.answerExposure);
    // These read registers, not the answer: the rate written, whether the switch was left on, and
    // the exposure in microseconds.
    EXPECT_DOUBLE_EQ(rate(), c.rate);
    EXPECT_EQ(rateEnabled(), c.enabled);
    EXPECT_DOUBLE_EQ(exposureUs(), c.exposureUs);
    // What was set reads back the same.
    const Answer back = exchange(device, Telegram(0x0112));
    // Reading back through 0x0112 must give the clipped values, not the requested ones.
    EXPECT_EQ(back.u32(4), c.answerDelay);
    EXPECT_EQ(back.u32(8), c.answerExposure);
  }
}

// 0x0C12 answers the delay's time base at offset 4 and the exposure's at offset 6, both 2
// (milliseconds) by default. 0x0D12 sets them and echoes what it set.
TEST_F(GcbridgeTimingHandlers, TimeBases) {
  Answer a = exchange(device, Telegram(0x0C12));
  EXPECT_EQ(a.u16(4), 2);
  EXPECT_EQ(a.u16(6), 2);
  // Sets delay base 1 (microseconds) and exposure base 0 (nanoseconds). The 9 bytes hold the
  // header, two 16-bit fields and the checksum.
  a = exchange(device, Telegram(0x0D12, 9).u16(4, 1).u16(6, 0));
  EXPECT_EQ(a.u16(0), 0x0D92);
  EXPECT_EQ(a.u16(4), 1);
  EXPECT_EQ(a.u16(6), 0);
  a = exchange(device, Telegram(0x0C12));
  EXPECT_EQ(a.u16(4), 1);
  EXPECT_EQ(a.u16(6), 0);
  // Exposure now in nanoseconds, a delay in microseconds.
  a = setDelayExposure(40000, 10000000);
  EXPECT_EQ(a.u32(4), 40000u);
  EXPECT_EQ(a.u32(8), 10000000u);
  EXPECT_DOUBLE_EQ(rate(), 20.0);
  // A time base the driver does not know is kept and scales nothing.
  exchange(device, Telegram(0x0D12, 9).u16(4, 7).u16(6, 7));
  // 10000 is the exposure register's 10 ms in microseconds.
  EXPECT_EQ(exchange(device, Telegram(0x0112)).u32(8), 10000u) << "the feature's own unit";
}

// 0x1012 answers one frame's duration as whole seconds at offset 4 and nanoseconds at offset 8.
// With the switch on it is 1 / rate, so 20 per second gives 50000000 ns. Free running, it is the
// longer of the exposure and the fastest frame of 5 ms. An exposure of 3.5 s, beyond the slowest
// frame, gives 3 s and 500000000 ns.
TEST_F(GcbridgeTimingHandlers, CycleTimeAndFrameRate) {
  struct Case {
    const char* name;
    double exposureUs, rate;
    bool enabled;
    std::uint32_t seconds, nanoseconds;
  } cases[] = {
      {"enabled, exactly 1 frame per second", 10000, 1.0, true, 1, 1},
      {"enabled, 20 frames per second", 10000, 20.0, true, 0, 50000000},
      {"free running: the fastest frame is shorter than the exposure", 10000, 20.0, false, 0, 10000000},
      {"free running, short exposure: the fastest frame", 1000, 20.0, false, 0, 5000000},
      {"exposure longer than the slowest frame", 3500000, 20.0, true, 3, 500000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.regs.setF64(simreg::ExposureTime, c.exposureUs);
    device.regs.setF64(simreg::AcquisitionFrameRate, c.rate);
    device.regs.setU32(simreg::AcquisitionFrameRateEnable, c.enabled ? 1 : 0);
    const Answer a = exchange(device, Telegram(0x1012));
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(0), 0x1092);
    EXPECT_EQ(a.u32(4), c.seconds);
    EXPECT_EQ(a.u32(8), c.nanoseconds);
    EXPECT_TRUE(a.checksumHolds());
  }

  // GET_FRAMERATE answers only exposures longer than the slowest frame.
  device.regs.setF64(simreg::ExposureTime, 10000);
  // With a 10 ms exposure the command is refused, and the answer buffer keeps its 0xEE fill.
  Answer a = exchange(device, Telegram(0x1712));
  EXPECT_EQ(a.result, kErrUnknownCommand);
  EXPECT_EQ(a.out[0], 0xEE) << "nothing written";
  device.regs.setF64(simreg::ExposureTime, 3000000);
  // A 3 s exposure answers a rate of 333 at offset 6 (a third of a hertz in millihertz) and a
  // frame time of 3000000000 ns at offset 10.
  a = exchange(device, Telegram(0x1712));
  EXPECT_EQ(a.result, kOk);
  EXPECT_EQ(a.u16(0), 0x1792);
  EXPECT_EQ(a.u32(6), 333u);
  EXPECT_EQ(a.u32(10), 3000000000u);
  EXPECT_TRUE(a.checksumHolds());
}

// Without the switch, 0x1712 answers for short exposures too: 10000 us gives 100000 millihertz and
// 10000000 ns.
TEST_F(GcbridgeTimingHandlers, FrameRateOfACameraWithoutTheFrameRateSwitch) {
  SimCameraDevice camera("mono", withoutFeature("AcquisitionFrameRateEnable"));
  struct Case {
    double exposureUs;
    std::uint32_t milliHertz, ns;
  } cases[] = {{10000, 100000, 10000000}, {2500, 500000, 2500000}, {500, 2000000, 500000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exposureUs);
    camera.regs.setF64(simreg::ExposureTime, c.exposureUs);
    const Answer a = exchange(camera, Telegram(0x1712));
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u32(6), c.milliHertz);
    EXPECT_EQ(a.u32(10), c.ns);
  }
  // Without the switch no delay can be set.
  const Answer a = exchange(camera, Telegram(0x0212, 13).u32(4, 40).u32(8, 10));
  EXPECT_EQ(a.u32(4), 0u);
  EXPECT_EQ(a.u32(8), 10u);
}

// 0x0412 takes the mode at offset 4. Modes 1 and 2 switch the frame-start trigger on with source 0
// and 1. Mode 0 switches it off and turns a TriggerWidth exposure back to Timed. Mode 3 leaves the
// trigger off and sets TriggerWidth, which 0x0312 then reads back as 0.
TEST_F(GcbridgeTimingHandlers, TriggerModes) {
  struct Case {
    std::uint16_t mode;
    std::uint32_t exposureModeBefore;  // 1 Timed, 2 TriggerWidth
    std::uint16_t answer;
    std::uint32_t frameStartTrigger, source, exposureModeAfter;
    std::uint16_t readBack;
  } cases[] = {
      {1, 1, 1, 1, 0, 1, 1},
      {2, 1, 2, 1, 1, 1, 2},
      {0, 2, 0, 0, 1, 1, 0},
      {3, 1, 3, 0, 1, 2, 0},
      {3, 2, 0, 0, 1, 2, 0},  // already TriggerWidth: nothing written, answers 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " exposure mode " << c.exposureModeBefore);
    device.regs.setU32(simreg::ExposureMode, c.exposureModeBefore);
    // Arming before each set lets the check below show that the set disarmed the stream.
    device.stream->armCamera();
    Answer a = exchange(device, Telegram(0x0412, 7).u16(4, c.mode));
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(0), 0x0492);
    EXPECT_EQ(a.u16(4), c.answer);
    EXPECT_TRUE(a.checksumHolds());
    EXPECT_FALSE(device.stream->isArmed());
    EXPECT_EQ(device.regs.u32(simreg::TriggerMode + 0), c.frameStartTrigger);
    EXPECT_EQ(device.regs.u32(simreg::TriggerSource + 0), c.source);
    EXPECT_EQ(device.regs.u32(simreg::ExposureMode), c.exposureModeAfter);
    a = exchange(device, Telegram(0x0312));
    EXPECT_EQ(a.u16(4), c.readBack);
  }
  // An exposure trigger on the ExposureActive selector reads as mode 3.
  device.regs.setU32(simreg::TriggerMode + 4, 1);
  EXPECT_EQ(exchange(device, Telegram(0x0312)).u16(4), 3);

  device.stream->armCamera();
  // Mode 7 is refused with nothing written, yet the stream armed just before is left disarmed by
  // the call.
  const Answer a = exchange(device, Telegram(0x0412, 7).u16(4, 7));
  EXPECT_EQ(a.result, kErrWrongParameter);
  EXPECT_EQ(a.out[0], 0xEE);
  EXPECT_FALSE(device.stream->isArmed()) << "the stream stays disarmed";
}

// Without the selector, the plain TriggerMode and ExposureMode registers decide: trigger off reads
// 0, trigger on reads 2, and a TriggerWidth exposure (2) reads 3.
TEST_F(GcbridgeTimingHandlers, TriggerModeOfACameraWithoutTheSelector) {
  SimCameraDevice camera("mono", withoutFeature("TriggerSelector"));
  EXPECT_EQ(exchange(camera, Telegram(0x0312)).u16(4), 0);
  camera.regs.setU32(simreg::TriggerMode, 1);
  EXPECT_EQ(exchange(camera, Telegram(0x0312)).u16(4), 2);
  camera.regs.setU32(simreg::ExposureMode, 2);
  EXPECT_EQ(exchange(camera, Telegram(0x0312)).u16(4), 3);
}

// 0x0512 writes 1 to TriggerSoftware and answers 1, and a camera lacking that feature answers 0.
// 0x0612 and 0x0912 answer 0 here.
TEST_F(GcbridgeTimingHandlers, SoftwareTriggerAndFixedStatus) {
  Answer a = exchange(device, Telegram(0x0512));
  EXPECT_EQ(a.u16(0), 0x0592);
  EXPECT_EQ(a.u16(4), 1);
  EXPECT_EQ(device.regs.u32(simreg::TriggerSoftware), 1u);
  for (std::uint16_t code : {0x0612, 0x0912}) {
    a = exchange(device, Telegram(code));
    EXPECT_EQ(a.u16(0), code | 0x80);
    EXPECT_EQ(a.u16(4), 0);
    EXPECT_TRUE(a.checksumHolds());
  }
  SimCameraDevice camera("mono", withoutFeature("TriggerSoftware"));
  EXPECT_EQ(exchange(camera, Telegram(0x0512)).u16(4), 0);
}

// The telegram size chooses the error: 0x1912 of 6 bytes and 0x1A12 of 16 bytes get a wrong
// parameter, one byte more gets an unknown command, and neither writes to the answer.
TEST_F(GcbridgeTimingHandlers, SignalCommandsAreDeclined) {
  struct Case {
    std::uint16_t code;
    std::uint16_t size;
    std::uint32_t result;
  } cases[] = {{0x1912, 6, kErrWrongParameter}, {0x1912, 7, kErrUnknownCommand},
               {0x1A12, 16, kErrWrongParameter}, {0x1A12, 17, kErrUnknownCommand}};
  for (const auto& c : cases) {
    const Answer a = exchange(device, Telegram(c.code, c.size));
    EXPECT_EQ(a.result, c.result) << std::hex << c.code << " " << c.size;
    EXPECT_EQ(a.out[0], 0xEE) << "nothing written";
  }
}

}  // namespace
