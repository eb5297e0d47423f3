// The entry points over a fake producer: handle checks, open and close counting, the
// registry's life, image buffers and the image record queries.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "codes.h"
#include "entry_points.h"
#include "fake_layers.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;
using namespace gcbridge::testing;
namespace ev = wek::platform;
using wek::testsupport::BoundedThread;
using wek::testsupport::eventually;

namespace {

// Opens cameras through the entry points over a fake producer, then reaches behind a handle to the
// registry's device and its fake camera to set faults or read counts.
class GcbridgeEntryPoints : public ::testing::Test {
 protected:
  HANDLE open(std::uint32_t number) {
    HANDLE h = nullptr;
    EXPECT_EQ(entry::openCam(number, &h), kOk);
    EXPECT_NE(h, nullptr);
    return h;
  }
  std::shared_ptr<FakeDevice> device(HANDLE h) {
    // The cast is unchecked: it relies on every device the registry builds over the fake producer
    // being a FakeDevice.
    return std::static_pointer_cast<FakeDevice>(Driver::instance()->getDevice(h));
  }
  // The fake camera behind an open handle (device numbers go to free cameras in any order).
  FakeProducer::Camera& cam(HANDLE h) { return device(h)->camera(); }
  // Declared before fake, so it is built first and torn down last; tests read the settings file
  // from its folder.
  wek::testsupport::IsolatedEnvironment env;
  // Two fake cameras: device numbers 1 and 2 can be opened, and a third open finds none free.
  FakeProducerScope fake{2};
};

struct Event {
  Event() : handle(ev::create_event(true, false)) {}
  ~Event() { ev::close_event(handle); }
  // Polls with a zero wait, so it reports only an event already set and never blocks.
  bool isSet() const { return ev::wait_for(handle, 0) == ev::WaitResult::signaled; }
  HANDLE handle;
};

// Every entry point that takes a camera handle, called with that handle.
std::vector<std::pair<const char*, std::function<std::uint32_t(HANDLE)>>> handleEntryPoints() {
  // Each lambda builds valid arguments for its call, so the only thing that can make a call fail
  // is the handle.
  return {
      {"Control_Command",
       [](HANDLE h) {
         // Fixed command bytes; they only need to be a command the open fake camera accepts.
         std::uint8_t in[7] = {0x10, 0x01, 7, 0, 0, 0, 0}, out[32];
         return entry::controlCommand(h, in, sizeof in, out, sizeof out);
       }},
      {"Set_Timeouts",
       [](HANDLE h) {
         // Two values, so the size of 8 reaches the second value, the one taken as image time-out.
         std::uint32_t t[2] = {100, 100};
         return entry::setTimeouts(h, t, sizeof t);
       }},
      {"Get_Generation_Count",
       [](HANDLE h) {
         std::uint32_t c;
         return entry::getGenerationCount(h, &c);
       }},
      {"Get_Image_Queued",
       [](HANDLE h) {
         std::uint8_t buf[8];
         return entry::getImageQueued(h, 5000, 0, 0, 0, 0, buf, sizeof buf);
       }},
      {"Set_Image_Buffer",
       [](HANDLE h) {
         Event e;
         std::uint8_t buf[8];
         std::uint32_t status;
         return entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, buf, sizeof buf, &status);
       }},
      {"Cancel_Images", [](HANDLE h) { return entry::cancelImages(h); }},
      {"Get_Pending_Buffer",
       [](HANDLE h) {
         std::uint32_t c;
         return entry::getPendingBuffer(h, &c);
       }},
      {"Set_Image_Parameters",
       [](HANDLE h) {
         wek::driver::IMAGE_SIZE_PARAM p{64, 32, {}};
         return entry::setImageParameters(h, &p, sizeof p);
       }},
      {"Get_Image_Transfer_Mode",
       [](HANDLE h) {
         wek::driver::IMAGE_TRANSFER_MODE_PARAM p{};
         return entry::getImageTransferMode(h, &p, sizeof p);
       }},
      {"Close_Cam",
       [](HANDLE h) {
         // Close_Cam may clear the handle it is given; closing a copy leaves the caller's variable
         // untouched.
         HANDLE copy = h;
         return entry::closeCam(&copy);
       }},
  };
}

// Every entry point must refuse a null handle, an address the registry never handed out, and a
// handle to a camera that lost read-write access after it was opened.
TEST_F(GcbridgeEntryPoints, EveryEntryPointRefusesHandlesItDoesNotServe) {
  HANDLE refused = open(1);
  // Access status 3 is set after the open, so only later calls see the camera as not served.
  cam(refused).accessStatus = 3;  // read-only: opened by someone else meanwhile
  for (const auto& [name, call] : handleEntryPoints()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(nullptr), kErrNullHandle);
    EXPECT_EQ(call(reinterpret_cast<HANDLE>(0x7777)), kErrNoDriver);
    EXPECT_EQ(call(refused), kErrNoDriver);
  }
  // The open and close calls must also refuse a null place for the handle.
  EXPECT_EQ(entry::openCam(1, nullptr), kErrNullHandle);
  EXPECT_EQ(entry::openCamExt(1, nullptr, nullptr), kErrNullHandle);
  EXPECT_EQ(entry::closeCam(nullptr), kErrNullHandle);
  // The open count is still 1 after all the refused calls, Close_Cam among them.
  EXPECT_EQ(device(refused)->openCount(), 1) << "refused calls change nothing";
}

// Each entry point gets its own freshly opened handle, so one call cannot disturb the next.
TEST_F(GcbridgeEntryPoints, EveryEntryPointServesAnOpenCamera) {
  for (const auto& [name, call] : handleEntryPoints()) {
    SCOPED_TRACE(name);
    HANDLE h = open(1);
    const std::uint32_t r = call(h);
    // A buffer given to a stream that is not recording ends at once as cancelled.
    const std::uint32_t expected = std::string(name) == "Set_Image_Buffer" ? kStatusCancelled : kOk;
    EXPECT_EQ(r, expected);
    // Close_Cam already closed its handle; closing again would only test a stale handle.
    if (std::string(name) != "Close_Cam") entry::closeCam(&h);
  }
}

// A second plain open of the same number is refused, but an open given the existing handle reopens
// it. Closes are then counted down to the last one, which deletes the registry.
TEST_F(GcbridgeEntryPoints, OpenReopenAndCloseCount) {
  HANDLE h = open(1);
  auto& camera = cam(h);
  HANDLE second = nullptr;
  EXPECT_EQ(entry::openCam(1, &second), kErrAlreadyOpen);
  EXPECT_EQ(second, nullptr);

  HANDLE again = h;
  // Reopening returns the same handle and raises the generation count from 1 to 2.
  EXPECT_EQ(entry::openCamExt(1, &again, nullptr), kOk);
  EXPECT_EQ(again, h);
  std::uint32_t count = 0;
  EXPECT_EQ(entry::getGenerationCount(h, &count), kOk);
  EXPECT_EQ(count, 2u);
  const auto held = device(h);

  HANDLE closing = h;
  EXPECT_EQ(entry::closeCam(&closing), kOk);
  // The first of two closes only drops the count, so the handle stays set for the caller.
  EXPECT_EQ(closing, h) << "still open once";
  EXPECT_NE(Driver::existing(), nullptr);
  EXPECT_EQ(entry::closeCam(&closing), kOk);
  EXPECT_EQ(closing, nullptr);
  EXPECT_EQ(camera.closes.load(), 1);
  EXPECT_EQ(Driver::existing(), nullptr) << "the last close deletes the registry";
  // A device kept alive after its last close cannot be reopened: addOpen gives 0.
  EXPECT_EQ(held->addOpen(), 0) << "a closed device is not re-opened";
  EXPECT_EQ(entry::closeCam(&h), kErrNoDriver) << "closed already";

  // The next open builds the producer system anew and finds the camera again.
  HANDLE reopened = open(1);
  // The registry was deleted with the last close, so this open makes a second producer system.
  EXPECT_EQ(fake.producer->systemsMade.load(), 2);
  entry::closeCam(&reopened);
}

// A reopen with a different number gets kErrNullHandle, one with an unknown handle gets
// kErrNoDriver, and neither counts as an open.
TEST_F(GcbridgeEntryPoints, ReopenRefusals) {
  HANDLE h = open(1);
  HANDLE wrongNumber = h;
  EXPECT_EQ(entry::openCamExt(2, &wrongNumber, nullptr), kErrNullHandle);
  HANDLE unknown = reinterpret_cast<HANDLE>(0x4242);
  EXPECT_EQ(entry::openCamExt(1, &unknown, nullptr), kErrNoDriver);
  std::uint32_t count = 0;
  entry::getGenerationCount(h, &count);
  // Count 1 shows that neither refused reopen counted as an open.
  EXPECT_EQ(count, 1u);
  entry::closeCam(&h);
}

TEST_F(GcbridgeEntryPoints, TwoCamerasGetTheirOwnHandles) {
  HANDLE a = open(1), b = open(2);
  EXPECT_NE(a, b);
  EXPECT_EQ(device(a)->deviceNumber(), 1u);
  EXPECT_EQ(device(b)->deviceNumber(), 2u);
  HANDLE third = nullptr;
  // Both fake cameras are taken, so number 3 finds no camera.
  EXPECT_EQ(entry::openCam(3, &third), kErrNoDriver) << "no free camera left";
  entry::closeCam(&a);
  EXPECT_NE(Driver::existing(), nullptr) << "one camera is still open";
  entry::closeCam(&b);
  EXPECT_EQ(Driver::existing(), nullptr);
}

// When the camera reports no read-write access after the producer opened it, the open fails
// without a handle and the camera is closed again.
TEST_F(GcbridgeEntryPoints, RefusedAccessOnOpenClosesTheCameraAndReturnsNoHandle) {
  fake.camera(1).accessStatus = 4;  // the producer reports the camera busy after opening
  fake.camera(2).accessStatus = 4;
  HANDLE h = nullptr;
  EXPECT_EQ(entry::openCam(1, &h), kErrNoDriver);
  EXPECT_EQ(h, nullptr);
  // Sums over both cameras, since the driver may have tried either free camera for number 1.
  const int opens = fake.camera(1).opens + fake.camera(2).opens;
  const int closes = fake.camera(1).closes + fake.camera(2).closes;
  EXPECT_GE(opens, 1);
  EXPECT_EQ(closes, opens) << "closed again, not left open and locked";

  fake.camera(1).accessStatus = kAccessOpenReadWrite;
  fake.camera(2).accessStatus = kAccessOpenReadWrite;
  HANDLE later = open(1);
  EXPECT_EQ(device(later)->openCount(), 1);
  entry::closeCam(&later);
}

// Opens fail both when every camera refuses to open and when the producer itself is not usable.
TEST_F(GcbridgeEntryPoints, OpenFailures) {
  HANDLE h = nullptr;
  fake.camera(1).failOpen = true;
  fake.camera(2).failOpen = true;
  EXPECT_EQ(entry::openCam(1, &h), kErrNoDriver);
  EXPECT_EQ(h, nullptr);
  fake.camera(1).failOpen = false;
  // Camera 2 still fails its open, so the next open cannot succeed through either camera.
  fake.producer->usable = false;
  EXPECT_EQ(entry::openCam(1, &h), kErrNoDriver);
  EXPECT_EQ(h, nullptr);
}

// Without an open struct the default producer name is used and written to the settings file; an
// open struct can name another producer.
TEST_F(GcbridgeEntryPoints, ProducerComesFromTheOpenStructOrTheSettingsFile) {
  HANDLE h = open(1);
  EXPECT_EQ(device(h)->producerName(), "WEK.cti");
  const std::string ini = wek::testsupport::read_text(env.wek_folder() / "tq5_gcbridge_param.ini");
  EXPECT_NE(ini.find("ProducerName=WEK.cti"), std::string::npos) << ini;

  const char* name = "Other.cti";
  std::uint8_t openStruct[64] = {};
  // Copies the pointer value itself into the struct, not the characters it points to, at the
  // offset where the producer name is read.
  std::memcpy(openStruct + wek::driver::kOpenStructProducerOffset, &name, sizeof name);
  HANDLE other = nullptr;
  EXPECT_EQ(entry::openCamExt(2, &other, openStruct), kOk);
  EXPECT_EQ(device(other)->producerName(), "Other.cti");
  // A second name makes a second system, so two systems exist for two names.
  EXPECT_EQ(fake.producer->systemsMade.load(), 2) << "one system per producer name";
  entry::closeCam(&h);
  entry::closeCam(&other);
}

// Number 1 is available, 7 finds no camera, 0xFFFFFFFF is refused as a parameter, and a camera
// without read-write access gives kErrNoAccess.
TEST_F(GcbridgeEntryPoints, CheckDeviceAvailability) {
  HANDLE h = open(1);
  EXPECT_EQ(entry::checkDeviceAvailability(1), kOk);
  EXPECT_EQ(entry::checkDeviceAvailability(7), kErrNoDriver);
  EXPECT_EQ(entry::checkDeviceAvailability(0xFFFFFFFF), kErrWrongParameter);
  cam(h).accessStatus = 2;
  EXPECT_EQ(entry::checkDeviceAvailability(1), kErrNoAccess);
  // Restored before closing, so the close runs on a camera with full access.
  cam(h).accessStatus = kAccessReadWrite;
  entry::closeCam(&h);
}

// Set_Timeouts reads the image time-out from the second value only when the given size reaches it.
TEST_F(GcbridgeEntryPoints, SetTimeoutsTakesTheImageTimeoutFromTheSecondValue) {
  HANDLE h = open(1);
  EXPECT_EQ(device(h)->imageTimeout(), kDefaultImageTimeoutMs);
  std::uint32_t values[3] = {1, 55, 99};
  // Four bytes hold only the first value, so the default image time-out stays.
  EXPECT_EQ(entry::setTimeouts(h, values, 4), kOk);
  EXPECT_EQ(device(h)->imageTimeout(), kDefaultImageTimeoutMs);
  // Twelve bytes reach the second value: the image time-out becomes 55 ms and the third value is
  // not used.
  EXPECT_EQ(entry::setTimeouts(h, values, 12), kOk);
  EXPECT_EQ(device(h)->imageTimeout(), 55u);
  entry::closeCam(&h);
}

// With recording on and nothing delivered, queued buffers simply wait; the table expects only the
// range 3 to 4 to be refused.
TEST_F(GcbridgeEntryPoints, SetImageBufferChecksItsArguments) {
  HANDLE h = open(1);
  fake.producer->autoDeliver = false;
  device(h)->activeStream()->setRecordingState(1);
  struct Case {
    std::uint32_t first, last;
    std::uint32_t result;
  } cases[] = {{0, 0, kOk}, {5, 5, kOk}, {0, 7, kOk}, {3, 4, kErrWrongParameter}};
  for (const auto& c : cases) {
    Event e;
    std::uint8_t buf[8];
    std::uint32_t status = 0;
    // Each case uses a new event and buffer; a refused case must not queue anything.
    EXPECT_EQ(entry::setImageBuffer(h, e.handle, 9, c.first, c.last, 0, buf, sizeof buf, &status), c.result)
        << c.first << "-" << c.last;
    // Cancels the buffer queued by an accepted case, so the cases do not pile up in the queue.
    entry::cancelImages(h);
  }
  Event e;
  std::uint8_t buf[8];
  std::uint32_t status = 0;
  // A null event and a null buffer are each refused with their own code.
  EXPECT_EQ(entry::setImageBuffer(h, nullptr, 0, 0, 0, 0, buf, sizeof buf, &status), kErrWrongParameter);
  EXPECT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, nullptr, 8, &status), kErrNullBuffer);
  entry::closeCam(&h);
}

// Buffers queue in call order: one delivery fills only the first, and a cancel then ends the other
// two.
TEST_F(GcbridgeEntryPoints, QueuedBuffersFillInOrderAndCancelEndsTheRest) {
  HANDLE h = open(1);
  fake.producer->autoDeliver = false;
  device(h)->activeStream()->setRecordingState(1);
  Event events[3];
  std::uint8_t bufs[3][16] = {};
  std::uint32_t status[3] = {};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(entry::setImageBuffer(h, events[i].handle, 0, 0, 0, 0, bufs[i], 16, &status[i]), kOk);
  // Every queued buffer reports pending status until an image or a cancel ends it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status[i], kStatusPending);
  std::uint32_t pending = 0;
  EXPECT_EQ(entry::getPendingBuffer(h, &pending), kOk);
  EXPECT_EQ(pending, 3u);

  // One manual delivery; the fake writes 1 into the image, checked in the first byte.
  device(h)->fakeStream()->deliver();
  ASSERT_EQ(ev::wait_for(events[0].handle, wek::testsupport::kWaitLimit.count()), ev::WaitResult::signaled)
      << "the delivered image's event";
  EXPECT_EQ(status[0], kStatusDelivered);
  EXPECT_EQ(bufs[0][0], 1);
  EXPECT_FALSE(events[1].isSet());

  // The cancel sets every waiting buffer's event and marks it cancelled, leaving nothing pending.
  EXPECT_EQ(entry::cancelImages(h), kOk);
  for (int i = 1; i < 3; ++i) {
    EXPECT_TRUE(events[i].isSet());
    EXPECT_EQ(status[i], kStatusCancelled);
  }
  EXPECT_EQ(entry::getPendingBuffer(h, &pending), kOk);
  EXPECT_EQ(pending, 0u);
  entry::closeCam(&h);
}

// On a camera that is not armed, Set_Image_Buffer ends the buffer at once: the call and the status
// both say cancelled, the event is set and nothing stays queued.
TEST_F(GcbridgeEntryPoints, SetImageBufferBeforeArmingEndsTheBufferAtOnce) {
  HANDLE h = open(1);
  cam(h).armed = false;
  Event e;
  std::uint8_t buf[8];
  std::uint32_t status = 0;
  // Nothing would ever fill the buffer: the caller learns it now instead of waiting.
  EXPECT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, buf, sizeof buf, &status), kStatusCancelled);
  EXPECT_EQ(status, kStatusCancelled);
  EXPECT_TRUE(e.isSet()) << "the event is set";
  std::uint32_t pending = 9;
  entry::getPendingBuffer(h, &pending);
  EXPECT_EQ(pending, 0u);
  entry::closeCam(&h);
}

// With auto delivery on, the call returns a full image, then puts the recording state back to the
// value it found and stops streaming.
TEST_F(GcbridgeEntryPoints, GetImageQueuedDeliversOneImageAndRestoresTheRecordingState) {
  HANDLE h = open(1);
  std::uint8_t buf[32] = {};
  EXPECT_EQ(entry::getImageQueued(h, 5000, 0, 0, 0, 0, buf, sizeof buf), kOk);
  EXPECT_EQ(buf[0], 1);
  // The first and last bytes show that the whole 32-byte buffer was filled.
  EXPECT_EQ(buf[31], 1);
  auto stream = device(h)->activeStream();
  EXPECT_EQ(stream->recordingState(), 0);
  EXPECT_FALSE(stream->isStreaming());
  EXPECT_EQ(entry::getImageQueued(h, 5000, 0, 0, 0, 0, nullptr, 32), kErrNullBuffer);
  entry::closeCam(&h);
}

// Nothing is delivered, so after the 20 ms image time-out the call gives up, leaves no buffer
// queued and puts back recording state 1.
TEST_F(GcbridgeEntryPoints, GetImageQueuedTimesOutWithNothingLeftQueued) {
  HANDLE h = open(1);
  fake.producer->autoDeliver = false;
  // The second value, 20, becomes the image time-out, as the time-out test above shows.
  std::uint32_t timeouts[2] = {0, 20};
  entry::setTimeouts(h, timeouts, sizeof timeouts);
  auto stream = device(h)->activeStream();
  stream->setRecordingState(1);
  std::uint8_t buf[8];
  EXPECT_EQ(entry::getImageQueued(h, 0, 0, 0, 0, 0, buf, sizeof buf), kErrImageTimeout);
  EXPECT_EQ(stream->recordingState(), 1) << "the state from before";
  EXPECT_FALSE(stream->isStreaming());
  std::uint32_t pending = 9;
  entry::getPendingBuffer(h, &pending);
  EXPECT_EQ(pending, 0u);
  entry::closeCam(&h);
}

// A camera that is not armed queues no buffer, so Get_Image_Queued waits its time-out without
// touching the caller's buffer.
TEST_F(GcbridgeEntryPoints, GetImageQueuedOnACameraNotArmedWaitsItsTimeOut) {
  HANDLE h = open(1);
  cam(h).armed = false;
  std::uint32_t timeouts[2] = {0, 20};
  entry::setTimeouts(h, timeouts, sizeof timeouts);
  std::uint8_t buf[8] = {};
  EXPECT_EQ(entry::getImageQueued(h, 0, 0, 0, 0, 0, buf, sizeof buf), kErrImageTimeout);
  auto stream = device(h)->activeStream();
  EXPECT_EQ(stream->recordingState(), 0) << "the state from before";
  EXPECT_FALSE(stream->isStreaming());
  EXPECT_EQ(buf[0], 0) << "nothing was written";
  std::uint32_t pending = 9;
  entry::getPendingBuffer(h, &pending);
  EXPECT_EQ(pending, 0u);
  cam(h).armed = true;
  entry::closeCam(&h);
}

// Closing the camera must end a Get_Image_Queued that waits with no time-out, whether its buffer
// is queued or nothing could be queued.
TEST_F(GcbridgeEntryPoints, CloseEndsAGetImageQueuedThatWaits) {
  for (bool armed : {true, false}) {
    SCOPED_TRACE(armed ? "buffer queued" : "camera not armed: nothing queued");
    HANDLE h = open(1);
    fake.producer->autoDeliver = false;
    cam(h).armed = armed;
    auto stream = device(h)->activeStream();
    std::uint8_t buf[8];
    std::uint32_t result = 0;
    // Without the close the call would wait for ever.
    BoundedThread waiter("Get_Image_Queued to return after the camera was closed",
                         [&] { result = entry::getImageQueued(h, ev::kInfinite, 0, 0, 0, 0, buf, sizeof buf); });
    // The call is inside once it has switched recording on (and, armed, queued its buffer).
    EXPECT_TRUE(eventually(
        [&] { return stream->recordingState() != 0 && (!armed || stream->queue().size() != 0); },
        "Get_Image_Queued to switch recording on and queue its buffer", [&] {
          return "recording state " + std::to_string(stream->recordingState()) + ", " +
                 std::to_string(stream->queue().size()) + " buffers queued";
        }));
    // Closes a copy, so the waiting thread's handle variable is not changed under it.
    HANDLE closing = h;
    EXPECT_EQ(entry::closeCam(&closing), kOk);
    waiter.join();
    // The waiting call returns as cancelled, not with an image or a time-out.
    EXPECT_EQ(result, kStatusCancelled);
    EXPECT_EQ(closing, nullptr);
    // The fixture's fake lasts the whole test, so both cameras and auto delivery are reset for the
    // next iteration; which camera the handle used is not known.
    fake.camera(1).armed = true;
    fake.camera(2).armed = true;
    fake.producer->autoDeliver = true;
  }
}

// The same command is accepted while idle, refused while the stream still runs after recording was
// switched off, and accepted again after a cancel.
TEST_F(GcbridgeEntryPoints, ArmIsRefusedOnlyWhileStreaming) {
  HANDLE h = open(1);
  fake.producer->autoDeliver = false;
  auto stream = device(h)->activeStream();
  // The same bytes are sent all three times, so only the stream state differs.
  std::uint8_t arm[5] = {0x14, 0x0A, 5, 0, 0x23}, out[16];
  EXPECT_EQ(entry::controlCommand(h, arm, sizeof arm, out, sizeof out), kOk);

  // Recording switched off while the stream still runs (no cancel yet).
  stream->setRecordingState(1);
  Event e;
  std::uint8_t buf[8];
  std::uint32_t status = 0;
  ASSERT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, buf, sizeof buf, &status), kOk);
  ASSERT_TRUE(stream->isStreaming());
  stream->setRecordingState(0);
  // The code returned while the stream runs.
  EXPECT_EQ(entry::controlCommand(h, arm, sizeof arm, out, sizeof out), 0x80001022u);

  EXPECT_EQ(entry::cancelImages(h), kOk);
  EXPECT_EQ(entry::controlCommand(h, arm, sizeof arm, out, sizeof out), kOk);
  entry::closeCam(&h);
}

// The size parameters need their exact structure size, and the transfer mode needs at least 48
// bytes; while streaming, the size cannot change.
TEST_F(GcbridgeEntryPoints, ImageParametersAndTransferMode) {
  HANDLE h = open(1);
  wek::driver::IMAGE_SIZE_PARAM size{1280, 1024, {7, 7}};
  // 15 bytes is not the structure's size, so the call is refused.
  EXPECT_EQ(entry::setImageParameters(h, &size, 15), kErrWrongSize);
  EXPECT_EQ(entry::setImageParameters(h, &size, sizeof size), kOk);

  std::uint8_t mode[48];
  std::memset(mode, 0xEE, sizeof mode);
  // 47 bytes is one too few, so nothing is written.
  EXPECT_EQ(entry::getImageTransferMode(h, mode, 47), kErrWrongParameter);
  EXPECT_EQ(entry::getImageTransferMode(h, mode, 48), kOk);
  // The first twelve bytes must match this pattern after the size above was set.
  const std::uint8_t expected[12] = {48, 0, 0, 0, 0x00, 0x05, 0x00, 0x04, 0x00, 0x05, 0x00, 0x04};
  EXPECT_EQ(std::memcmp(mode, expected, sizeof expected), 0);
  // Bytes past the first twelve must be zero, so the 0xEE fill shows any byte left out.
  for (int i = 12; i < 48; ++i) EXPECT_EQ(mode[i], 0) << i;

  // While streaming, the size cannot change.
  fake.producer->autoDeliver = false;
  device(h)->activeStream()->setRecordingState(1);
  Event e;
  std::uint8_t buf[8];
  std::uint32_t status;
  entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, buf, sizeof buf, &status);
  // The queued buffer keeps the stream running, so the size stays fixed until the cancel.
  EXPECT_EQ(entry::setImageParameters(h, &size, sizeof size), kErrStreaming);
  entry::cancelImages(h);
  entry::closeCam(&h);
}

// A registry deleted by one thread's last close must stay a valid object for another thread that
// still holds it.
TEST_F(GcbridgeEntryPoints, ARegistryDeletedByAnotherThreadStaysUsableForItsHolder) {
  HANDLE h = open(1);
  // This shared pointer keeps the registry alive past its deletion.
  auto held = Driver::instance();  // as an entry point on another thread holds it
  HANDLE closing = h;
  BoundedThread("Close_Cam on another thread", [&] { entry::closeCam(&closing); }).join();
  EXPECT_EQ(closing, nullptr);
  // The registry is marked retired, and lookups through it now find nothing.
  EXPECT_TRUE(held->retired());
  EXPECT_EQ(held->getDevice(h), nullptr) << "found nothing, but still a valid object";
  EXPECT_EQ(held->getSystem("WEK.cti"), nullptr);
  // The next instance call gets a new registry instead of the retired one.
  EXPECT_NE(Driver::instance(), held);
}

// Two threads each open and close their own camera 50 times; failed opens are skipped. Each
// camera's opens must match its closes, and the registry must be gone at the end.
TEST_F(GcbridgeEntryPoints, ConcurrentOpenAndCloseKeepCountsStraight) {
  std::vector<BoundedThread> threads;
  for (int t = 1; t <= 2; ++t)
    threads.emplace_back("opens and closes of camera " + std::to_string(t), [t] {
      for (int i = 0; i < 50; ++i) {
        HANDLE h = nullptr;
        if (entry::openCam(static_cast<std::uint32_t>(t), &h) == kOk) entry::closeCam(&h);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(fake.camera(1).opens.load(), fake.camera(1).closes.load());
  EXPECT_EQ(fake.camera(2).opens.load(), fake.camera(2).closes.load());
  EXPECT_EQ(Driver::existing(), nullptr);
}

// Shutdown with a camera still open cancels the waiting buffer, sets its event and deletes the
// registry.
TEST_F(GcbridgeEntryPoints, ShutdownEndsRunningStreams) {
  HANDLE h = open(1);
  fake.producer->autoDeliver = false;
  device(h)->activeStream()->setRecordingState(1);
  Event e;
  std::uint8_t buf[8];
  std::uint32_t status = 0;
  ASSERT_EQ(entry::setImageBuffer(h, e.handle, 0, 0, 0, 0, buf, sizeof buf, &status), kOk);
  ASSERT_TRUE(device(h)->activeStream()->isStreaming());
  // No Close_Cam comes before this: shutdown alone must end the stream.
  Driver::shutdown();  // as at library unload with the camera still open
  EXPECT_TRUE(e.isSet());
  EXPECT_EQ(status, kStatusCancelled);
  EXPECT_EQ(Driver::existing(), nullptr);
}

}  // namespace
