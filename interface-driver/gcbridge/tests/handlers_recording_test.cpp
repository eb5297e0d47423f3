// Recording and acquisition telegrams against the simulated cameras' descriptions: the arm /
// recording-state protocol, acquire modes, date and time, time-stamp mode, bit alignment and
// metadata mode.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "attach.h"
#include "codes.h"
#include "handlers.h"
#include "settings.h"
#include "sim_camera.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;
using namespace gcbridge::testing;

namespace {

// The result codes these steps expect for a request before arming and for arming while recording.
constexpr std::uint32_t kNotArmed = 0x80001021;
constexpr std::uint32_t kRecording = 0x80001022;

// Members are built in declaration order, so the device is created inside the isolated environment
// and destroyed before it.
class GcbridgeRecordingHandlers : public ::testing::Test {
 protected:
  wek::testsupport::IsolatedEnvironment env;
  SimCameraDevice device{"mono"};
};

// The steps run in order on the fixture's one device. Recording needs arming first, and arming is
// refused while recording but leaves the stream armed. An acquire-mode change disarms while the
// recording state stays 1, so the next state query reports kNotArmed with state 1. After stop,
// arming works again.
TEST_F(GcbridgeRecordingHandlers, ArmAndRecordingStateProtocol) {
  struct Step {
    const char* name;
    Telegram request;
    std::uint32_t result;
    std::uint16_t code, size;
    // Arm answers are 5 bytes with no body, hence -1.
    int answer;  // offset 4, -1: none
    bool armed;
    std::uint16_t state;
  } steps[] = {
      {"record before arming", Telegram(0x0614, 7).u16(4, 1), kNotArmed, 0x0694, 7, 0, false, 0},
      {"arm", Telegram(0x0A14), kOk, 0x0A94, 5, -1, true, 0},
      {"record", Telegram(0x0614, 7).u16(4, 1), kOk, 0x0694, 7, 1, true, 1},
      {"state", Telegram(0x0514), kOk, 0x0594, 7, 1, true, 1},
      {"arm while recording", Telegram(0x0A14), kRecording, 0x0A94, 5, -1, true, 1},
      {"acquire mode change disarms", Telegram(0x0814, 7).u16(4, 0), kOk, 0x0894, 7, 0, false, 1},
      {"recording but not armed", Telegram(0x0514), kNotArmed, 0x0594, 7, 1, false, 1},
      {"stop", Telegram(0x0614, 7).u16(4, 0), kOk, 0x0694, 7, 0, false, 0},
      {"state off", Telegram(0x0514), kOk, 0x0594, 7, 0, false, 0},
      {"arm again", Telegram(0x0A14), kOk, 0x0A94, 5, -1, true, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const Answer a = exchange(device, s.request);
    EXPECT_EQ(a.result, s.result);
    EXPECT_EQ(a.u16(0), s.code);
    EXPECT_EQ(a.u16(2), s.size);
    EXPECT_TRUE(a.checksumHolds());
    if (s.answer >= 0) {
      EXPECT_EQ(a.u16(4), s.answer);
    }
    EXPECT_EQ(device.stream->isArmed(), s.armed);
    // The parameter lock follows the armed state after every step.
    EXPECT_EQ(device.regs.u32(simreg::TLParamsLocked), s.armed ? 1u : 0u);
    EXPECT_EQ(device.stream->recordingState(), s.state);
  }
  // After the whole protocol, the start and stop command registers both read 1.
  EXPECT_EQ(device.regs.u32(simreg::AcquisitionStart), 1u);
  EXPECT_EQ(device.regs.u32(simreg::AcquisitionStop), 1u);
}

// The promise makes sure the holder has the lock before the telegram is sent. The result does not
// depend on which thread gets there first.
TEST_F(GcbridgeRecordingHandlers, ArmingWaitsForABriefHolderOfTheStreamLock) {
  // No stream runs; another thread holds the stream's lock for a moment (sizing the
  // buffers, say). Arming waits for it and arms.
  std::promise<void> locked;
  auto lockedNow = locked.get_future();
  wek::testsupport::BoundedThread holder("the thread holding the stream's lock to end", [&] {
    std::lock_guard<std::recursive_mutex> guard(device.stream->mutex());
    locked.set_value();
    // Long enough for the telegram to meet the held lock, most of the time; the result is
    // the same whichever comes first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  // A bounded wait, so a holder that never starts fails the test instead of hanging it.
  wek::testsupport::get_within(lockedNow, "the other thread to take the stream's lock");
  const Answer a = exchange(device, Telegram(0x0A14));
  // Joining before the checks ends the holder while the fixture's device is still alive.
  holder.join();
  EXPECT_EQ(a.result, kOk);
  EXPECT_EQ(a.u16(0), 0x0A94);
  EXPECT_TRUE(device.stream->isArmed());
}

// SET_EX with mode 4 keeps the image count between 1 and 1000: 0 gives 1, 5000 gives 1000, 25
// stays. After SET_EX 4, the short GET reports 4, not the 1 set earlier. SET_EX 0 reports 0
// images, yet the burst count register keeps 25. Answers of size 27 carry the count at offset 6
// and zero bytes from 10 to 25.
TEST_F(GcbridgeRecordingHandlers, AcquireModes) {
  struct Step {
    const char* name;
    Telegram request;
    std::uint32_t result;
    std::uint16_t code, size, mode;
    std::uint32_t images;
  } steps[] = {
      {"get", Telegram(0x0714), kOk, 0x0794, 7, 0, 0},
      {"set 1", Telegram(0x0814, 7).u16(4, 1), kOk, 0x0894, 7, 1, 0},
      {"get 1", Telegram(0x0714), kOk, 0x0794, 7, 1, 0},
      {"get ex 1", Telegram(0x1614), kOk, 0x1694, 27, 1, 0},
      {"set ex 4 with 0 images: the minimum", Telegram(0x1714, 27).u16(4, 4).u32(6, 0), kOk, 0x1794, 27, 4, 1},
      {"set ex 4 with 5000 images: the maximum", Telegram(0x1714, 27).u16(4, 4).u32(6, 5000), kOk, 0x1794, 27, 4,
       1000},
      {"set ex 4 with 25 images", Telegram(0x1714, 27).u16(4, 4).u32(6, 25), kOk, 0x1794, 27, 4, 25},
      {"get 4 wins over 1", Telegram(0x0714), kOk, 0x0794, 7, 4, 0},
      {"get ex 4", Telegram(0x1614), kOk, 0x1694, 27, 4, 25},
      {"set ex 0", Telegram(0x1714, 27).u16(4, 0).u32(6, 9), kOk, 0x1794, 27, 0, 0},
      {"get ex 0", Telegram(0x1614), kOk, 0x1694, 27, 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const Answer a = exchange(device, s.request);
    EXPECT_EQ(a.result, s.result);
    EXPECT_EQ(a.u16(0), s.code);
    EXPECT_EQ(a.u16(2), s.size);
    EXPECT_EQ(a.u16(4), s.mode);
    if (s.size == 27) {
      EXPECT_EQ(a.u32(6), s.images);
      for (std::size_t i = 10; i < 26; ++i) EXPECT_EQ(a.out[i], 0) << i;
    }
    EXPECT_TRUE(a.checksumHolds());
  }
  EXPECT_EQ(device.regs.u32(simreg::AcquisitionBurstFrameCount), 25u);
  // TriggerMode entries are 4 bytes apart; entries 2 and 3 must both be off.
  EXPECT_EQ(device.regs.u32(simreg::TriggerMode + 4 * 2), 0u) << "AcquisitionActive off";
  EXPECT_EQ(device.regs.u32(simreg::TriggerMode + 4 * 3), 0u) << "FrameBurstStart off";

  // Mode 2 on the short set and mode 3 on the extended set are refused and write nothing. The
  // camera is armed first each time to show that even a refused request disarms it.
  for (const auto& request : {Telegram(0x0814, 7).u16(4, 2), Telegram(0x1714, 27).u16(4, 3)}) {
    device.stream->armCamera();
    const Answer a = exchange(device, request);
    EXPECT_EQ(a.result, kErrWrongParameter);
    EXPECT_EQ(a.out[0], 0xEE);
    EXPECT_FALSE(device.stream->isArmed());
  }
}

// Without the selector, both GET telegrams are unknown commands. The SET telegrams answer, but
// with mode 0 and count 0.
TEST_F(GcbridgeRecordingHandlers, AcquireModesOfACameraWithoutTheSelector) {
  SimCameraDevice camera("mono", withoutFeature("TriggerSelector"));
  for (std::uint16_t code : {0x0714, 0x1614}) {
    const Answer a = exchange(camera, Telegram(code));
    EXPECT_EQ(a.result, kErrUnknownCommand);
    EXPECT_EQ(a.out[0], 0xEE);
  }
  Answer a = exchange(camera, Telegram(0x0814, 7).u16(4, 1));
  EXPECT_EQ(a.u16(4), 0) << "the selector cannot be set";
  a = exchange(camera, Telegram(0x1714, 27).u16(4, 4).u32(6, 3));
  EXPECT_EQ(a.u16(4), 0);
  EXPECT_EQ(a.u32(6), 0u);
}

// Bytes 4 to 11 are written directly, then seal() is called once they are all in place. The answer
// must carry the same eight bytes back, 0xA4 to 0xAB.
TEST_F(GcbridgeRecordingHandlers, DateTimeIsAnsweredUnchanged) {
  Telegram t(0x0B14, 13);
  for (std::size_t i = 4; i < 12; ++i) t.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  t.seal();
  const Answer a = exchange(device, t);
  EXPECT_EQ(a.result, kOk);
  EXPECT_EQ(a.u16(0), 0x0B94);
  EXPECT_EQ(a.u16(2), 13);
  for (std::size_t i = 4; i < 12; ++i) EXPECT_EQ(a.out[i], 0xA0 + i);
  EXPECT_TRUE(a.checksumHolds());
}

// On the mono camera the mode lives on the stream: a set answers 0 at offset 4, and the get
// returns what was set. Any value, such as 9, is stored. On the "timestamp" camera the mode goes
// to the WEKTimestamp register and the stream's mode stays 0.
TEST_F(GcbridgeRecordingHandlers, TimestampModeOnTheStreamOrTheCamera) {
  struct Step {
    std::uint16_t set, get;
  } steps[] = {{2, 2}, {1, 1}, {3, 3}, {0, 0}};
  // Without the camera's time stamp feature the driver keeps the mode itself.
  for (const auto& s : steps) {
    Answer a = exchange(device, Telegram(0x0D14, 7).u16(4, s.set));
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(0), 0x0D94);
    EXPECT_EQ(a.u16(4), 0);
    a = exchange(device, Telegram(0x0C14));
    EXPECT_EQ(a.u16(0), 0x0C94);
    EXPECT_EQ(a.u16(4), s.get);
    EXPECT_EQ(device.stream->timestampMode(), s.set);
  }
  exchange(device, Telegram(0x0D14, 7).u16(4, 9));
  EXPECT_EQ(device.stream->timestampMode(), 9) << "stored unchanged";

  SimCameraDevice camera("timestamp");
  for (const auto& s : steps) {
    exchange(camera, Telegram(0x0D14, 7).u16(4, s.set));
    EXPECT_EQ(camera.regs.u32(simreg::WEKTimestamp), s.set);
    EXPECT_EQ(exchange(camera, Telegram(0x0C14)).u16(4), s.get);
    EXPECT_EQ(camera.stream->timestampMode(), 0);
  }
  // Preset to 2 so that an unknown mode 4 can be seen to leave the register alone while still
  // answering kOk.
  camera.regs.setU32(simreg::WEKTimestamp, 2);
  const Answer a = exchange(camera, Telegram(0x0D14, 7).u16(4, 4));
  EXPECT_EQ(a.result, kOk);
  EXPECT_EQ(camera.regs.u32(simreg::WEKTimestamp), 2u) << "unknown mode changes nothing";
}

// The settings' pixel format is rewritten before each telegram. Alignment 1 drops the msb tag, and
// alignment 0 picks the tagged format. An 8-bit format stays as it is, and any other alignment is
// echoed back without touching the format.
TEST_F(GcbridgeRecordingHandlers, BitAlignmentChoosesThePixelFormat) {
  constexpr std::uint32_t kMono12 = 0x01100005, kMono12msb = 0x81100005, kMono8 = 0x01080001;
  struct Case {
    const char* settingsFormat;
    std::uint16_t alignment;
    std::uint32_t format;
  } cases[] = {
      {"Mono12msb", 1, kMono12},    // the tag is taken off
      {"Mono12", 0, kMono12msb},    // the first format with the tag
      {"Mono12msb", 0, kMono12msb},
      {"Mono12", 1, kMono12},
      {"Mono8", 0, kMono8},         // 8 bits: no change
      {"Mono12", 5, kMono12},       // any value is stored, no change
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.settingsFormat << " alignment " << c.alignment);
    SettingsFile(settingsFilePath()).update([&](SettingsDocument& doc) {
      doc.set(kSectionFeature, kKeyPixelFormat, c.settingsFormat);
    });
    const Answer a = exchange(device, Telegram(0x0A15, 7).u16(4, c.alignment));
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(0), 0x0A95);
    EXPECT_EQ(a.u16(4), c.alignment);
    EXPECT_TRUE(a.checksumHolds());
    EXPECT_EQ(device.regs.u32(simreg::PixelFormat), c.format);
    const Answer get = exchange(device, Telegram(0x0915));
    EXPECT_EQ(get.u16(0), 0x0995);
    EXPECT_EQ(get.u16(4), c.alignment);
  }
}

// Both the get and the set with 1 answer the same 15-byte response with zeros in bytes 4 to 13.
TEST_F(GcbridgeRecordingHandlers, MetadataModeIsAlwaysOff) {
  for (const auto& request : {Telegram(0x0E15), Telegram(0x0F15, 15).u16(4, 1)}) {
    const Answer a = exchange(device, request);
    EXPECT_EQ(a.result, kOk);
    EXPECT_EQ(a.u16(2), 15);
    for (std::size_t i = 4; i < 14; ++i) EXPECT_EQ(a.out[i], 0);
    EXPECT_TRUE(a.checksumHolds());
  }
}

// Without a stream, arming still answers kOk. Recording is then refused as not armed, and the
// state reads 0.
TEST_F(GcbridgeRecordingHandlers, WithoutAStreamNothingIsArmed) {
  device.dropStream();
  EXPECT_EQ(exchange(device, Telegram(0x0A14)).result, kOk);
  const Answer a = exchange(device, Telegram(0x0614, 7).u16(4, 1));
  EXPECT_EQ(a.result, kNotArmed);
  EXPECT_EQ(a.u16(4), 0);
  EXPECT_EQ(exchange(device, Telegram(0x0514)).u16(4), 0);
}

}  // namespace
