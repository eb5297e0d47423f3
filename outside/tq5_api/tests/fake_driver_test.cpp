// A driver camera whose driver answers what the test tells it: hostile answers at open,
// answers that differ from the request, requests the driver refuses or ends with its codes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_telegrams.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

// SetUp routes this interface type to the fake driver with no producer.
constexpr std::uint16_t kInterface = WEK_INTERFACE_CLHS;

// Function pointers into the fake driver library, resolved once. All of them stay null if the
// library cannot be loaded, and SetUp's check on Reset turns that into a failure that reports
// dlerror.
struct FakeDriver {
  void (*Reset)() = nullptr;
  void (*SetAnswer)(std::uint16_t, const std::uint8_t*, std::uint32_t) = nullptr;
  void (*SetImageBufferResult)(std::uint32_t) = nullptr;
  std::uint32_t (*EndRequests)(std::uint32_t, std::uint32_t) = nullptr;
  int (*Opens)() = nullptr;
  int (*Closes)() = nullptr;

  // The same instance the library loads by this path.
  static FakeDriver& instance() {
    static FakeDriver f;
    return f;
  }

 private:
  FakeDriver() {
    // The handle is never closed, so the library stays loaded for the rest of the process.
    void* lib = dlopen(FAKE_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    Reset = reinterpret_cast<decltype(Reset)>(dlsym(lib, "FakeDriver_Reset"));
    SetAnswer = reinterpret_cast<decltype(SetAnswer)>(dlsym(lib, "FakeDriver_SetAnswer"));
    SetImageBufferResult = reinterpret_cast<decltype(SetImageBufferResult)>(dlsym(lib, "FakeDriver_SetImageBufferResult"));
    EndRequests = reinterpret_cast<decltype(EndRequests)>(dlsym(lib, "FakeDriver_EndRequests"));
    Opens = reinterpret_cast<decltype(Opens)>(dlsym(lib, "FakeDriver_Opens"));
    Closes = reinterpret_cast<decltype(Closes)>(dlsym(lib, "FakeDriver_Closes"));
  }
};

using tq5test::fake::answer;
using tq5test::fake::description;

class FakeDriverCamera : public ::testing::Test {
 protected:
  // Restores the fake's 64 x 32, 16-bit camera and clears its counts, then clears the library's
  // routes before routing kInterface to the fake.
  void SetUp() override {
    ASSERT_NE(fake.Reset, nullptr) << dlerror();
    fake.Reset();
    WEK_Sim_Reset();
    ASSERT_EQ(WEK_Sim_RouteInterface(kInterface, FAKE_DRIVER_PATH, nullptr), 0u);
  }
  void TearDown() override { WEK_Sim_Reset(); }
  // Takes the code from the telegram's first two bytes and clears bits 0x40 and 0x80, so the
  // answer is stored under its request code; an error answer 0x0110 | 0x40 = 0x0150 is stored
  // under 0x0110.
  void set(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t code;
    std::memcpy(&code, bytes.data(), 2);
    fake.SetAnswer(static_cast<std::uint16_t>(code & ~0xC0), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  std::uint32_t open(HANDLE* h) {
    WEK_OpenStruct os{};
    os.size = sizeof os;
    os.interfaceType = kInterface;
    return WEK_OpenCameraByStruct(h, &os);
  }
  // Arms and starts recording, so buffers can be queued; failures are recorded and the handle is
  // returned regardless.
  HANDLE open_recording() {
    HANDLE h = nullptr;
    EXPECT_EQ(open(&h), 0u);
    EXPECT_EQ(WEK_ArmCamera(h), 0u);
    EXPECT_EQ(WEK_SetRecordingState(h, 1), 0u);
    return h;
  }

  wek::testsupport::IsolatedEnvironment env;
  FakeDriver& fake = FakeDriver::instance();
};

// Each case must fail the open, leave the handle null and show exactly one open and one close at
// the driver. The error answer's words 0x2001 and 0x8000 come back combined as 0x80002001.
TEST_F(FakeDriverCamera, HostileAnswersAtOpenAreRefusedAndTheCameraClosedAtTheDriver) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t expected;
  } cases[] = {
      {"type with a wrong checksum", answer(0x0110, 23, {{8, 77}}, false), WEK_ERROR_SDK_INTERNAL},
      {"type of another length", answer(0x0110, 300, {{8, 77}}), WEK_ERROR_SDK_INTERNAL},
      {"type as the camera's error", answer(0x0110 | 0x40, 9, {{4, 0x2001}, {6, 0x8000}}), 0x80002001},
      {"no bits per pixel", description({{16, 0}}), WEK_ERROR_SDK_INTERNAL},
      {"more than 16 bits per pixel", description({{16, 17}}), WEK_ERROR_SDK_INTERNAL},
      {"no sensor width", description({{8, 0}}), WEK_ERROR_SDK_INTERNAL},
      {"region beyond the sensor", answer(0x0211, 13, {{4, 1}, {6, 1}, {8, 65}, {10, 32}}), WEK_ERROR_SDK_INTERNAL},
      {"region ending before it starts", answer(0x0211, 13, {{4, 9}, {6, 1}, {8, 8}, {10, 32}}), WEK_ERROR_SDK_INTERNAL},
      {"region starting at 0", answer(0x0211, 13, {{4, 0}, {6, 1}, {8, 8}, {10, 32}}), WEK_ERROR_SDK_INTERNAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting per case removes the previous hostile answer and restarts the open and close
    // counts at zero.
    fake.Reset();
    set(c.bytes);
    HANDLE h = nullptr;
    EXPECT_EQ(open(&h), c.expected);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(fake.Opens(), 1);
    EXPECT_EQ(fake.Closes(), 1);
  }
  fake.Reset();
  // Without a region answer the open is refused as not supported rather than as an internal error.
  fake.SetAnswer(0x0211, nullptr, 0);  // the region is not served: nothing to size buffers by
  HANDLE h = nullptr;
  EXPECT_EQ(open(&h), WEK_ERROR_SDK_NOT_SUPPORTED);
}

TEST_F(FakeDriverCamera, RecordTakesTheRegionTheCameraAnswers) {
  HANDLE h = nullptr;
  ASSERT_EQ(open(&h), 0u);
  set(answer(0x0311, 13, {{4, 1}, {6, 1}, {8, 48}, {10, 32}}));  // the camera rounds the width
  ASSERT_EQ(WEK_SetROI(h, 1, 1, 50, 32), 0u);
  std::uint16_t x0, y0, x1, y1;
  ASSERT_EQ(WEK_GetROI(h, &x0, &y0, &x1, &y1), 0u);
  EXPECT_EQ(x1, 48);
  // A trigger mode the camera does not serve changes nothing.
  std::uint16_t mode = 9;
  // The fake has no answer for this command, so it replies 0x80031020, which reaches the caller as
  // not supported.
  EXPECT_EQ(WEK_SetTriggerMode(h, 2), WEK_ERROR_SDK_NOT_SUPPORTED);
  ASSERT_EQ(WEK_GetTriggerMode(h, &mode), 0u);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(WEK_CloseCamera(h), 0u);
  // The close reaches the driver exactly once.
  EXPECT_EQ(fake.Closes(), 1);
}

// The driver's buffer states as the caller sees them, and a request the driver refuses.
TEST_F(FakeDriverCamera, BufferEndsWithTheDriversStatus) {
  HANDLE h = open_recording();
  const struct {
    const char* name;
    std::uint32_t driver_status, seen;
  } cases[] = {
      {"image", 0, 0},
      {"lost image", 0x80342018, 0x80342018},
      {"cancelled in the driver's code", 0x80342010, WEK_ERROR_DRIVER_BUFFER_CANCELLED},
  };
  std::vector<std::uint8_t> image(64 * 32 * 2);
  // The event is reset after each case, so each wait sees only its own request's end.
  HANDLE ev = wek::platform::create_event(true, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t status = 0;
    ASSERT_EQ(WEK_AddBufferExtern(h, ev, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size()), &status), 0u);
    ASSERT_EQ(fake.EndRequests(1, c.driver_status), 1u);
    // kWaitLimit bounds the wait, so a buffer that never ends fails the test instead of hanging
    // it.
    const auto limit = static_cast<std::uint32_t>(wek::testsupport::kWaitLimit.count());
    ASSERT_EQ(wek::platform::wait_for(ev, limit), wek::platform::WaitResult::signaled)
        << "waited " << limit << " ms for the ended request to end the buffer; status " << status;
    EXPECT_EQ(status, c.seen);
    wek::platform::reset_event(ev);
  }
  // When the driver refuses the request, AddBufferExtern still returns 0. The event is already
  // set, with the driver's code in status, which the zero-length wait and the status check
  // confirm.
  fake.SetImageBufferResult(0x80342001);
  std::uint32_t status = 0;
  ASSERT_EQ(WEK_AddBufferExtern(h, ev, 0, 0, 0, 0, image.data(), static_cast<std::uint32_t>(image.size()), &status), 0u);
  EXPECT_EQ(wek::platform::wait_for(ev, 0), wek::platform::WaitResult::signaled);
  EXPECT_EQ(status, 0x80342001u);
  // Starting at 1 makes a call that leaves the count unwritten fail the check.
  std::uint32_t queued = 1;
  ASSERT_EQ(WEK_Sim_GetQueuedBufferCount(h, &queued), 0u);
  EXPECT_EQ(queued, 0u);
  wek::platform::close_event(ev);
  EXPECT_EQ(WEK_CloseCamera(h), 0u);
}

}  // namespace
