// Streaming through the driver's exports from emulated cameras in network namespaces:
// images in the caller's buffers byte for byte, also under random loss on the switch,
// cancelling, the transfer-parameter record, image sizes, two synchronised cameras, and
// cameras that send from an unannounced port or pad their last packet.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulated_camera.h"
#include "loaded_driver.h"
#include "stream_injector.h"
#include "wek/ifdrv/interface_driver.h"
#include "wek/ifdrv/late_writes.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"

namespace {

constexpr char kAdapter[] = "192.0.2.1";
constexpr std::uint32_t kWidth = 640, kHeight = 120;
constexpr std::uint32_t kPending = 0x80322033, kInProgress = 0x80002033, kCancelled = 0x80002010,
                        kStreamStopped = 0x80322010;

struct TransferParam {
  std::uint32_t packetDelay, resendPercent, flags, dataFormat, deviceIp, packetSize;
  std::uint64_t adapterMac;
};
static_assert(sizeof(TransferParam) == 32);

// The emulator's picture for a seed: 16-bit pixels x + 3 y + 7 seed, little-endian.
std::vector<std::uint8_t> picture(std::uint32_t seed) {
  std::vector<std::uint8_t> p(kWidth * kHeight * 2);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::uint32_t v = x + 3 * y + 7 * seed;
      p[(y * kWidth + x) * 2] = static_cast<std::uint8_t>(v);
      p[(y * kWidth + x) * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  return p;
}

// The image is one of the camera's pictures, the one its first pixel names.
bool isPicture(const std::vector<std::uint8_t>& got) {
  return got.size() == kWidth * kHeight * 2 && got == picture((got[0] | (got[1] << 8)) / 7);
}

class GvlinkStreaming : public wek::gvlink::test::LoadedDriverTest {
 protected:
  void SetUp() override {
    LoadedDriverTest::SetUp();
    if (!IsSkipped()) adapter_ = harness_->addAdapter({kAdapter, 24, 1500});
  }
  void TearDown() override {
    for (HANDLE& h : handles_)
      if (h) driver_->Close_Cam(&h);
  }

  // Starts a camera, opens it through the exports and sets its image size.
  HANDLE open(std::vector<std::string> args = {}, std::uint32_t sizeResult = 0) {
    const int n = static_cast<int>(handles_.size());
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:0b:2a:00:01:%02x", 0x10 + n);
    std::vector<std::string> options = {"--mac", mac, "--serial", std::to_string(500 + n), "--heartbeat-ms", "600000",
                                        "--width", std::to_string(kWidth), "--height", std::to_string(kHeight)};
    options.insert(options.end(), args.begin(), args.end());
    cameras_.push_back(
        wek::gvlink::test::startCamera(*harness_, adapter_, wek::gvlink::test::cameraAddress(n), std::move(options)));
    HANDLE h = nullptr;
    EXPECT_EQ(driver_->Open_Cam(static_cast<std::uint32_t>(n), &h), 0u);
    handles_.push_back(h);
    wek::driver::IMAGE_SIZE_PARAM size{kWidth, kHeight, {0, 0}};
    EXPECT_EQ(driver_->Set_Image_Parameters(h, &size, sizeof size), sizeResult);
    return h;
  }

  std::uint32_t getImage(HANDLE h, std::vector<std::uint8_t>& into) {
    into.assign(kWidth * kHeight * 2, 0);
    return driver_->Get_Image_Queued(h, 10000, 0, 0, 0, 0, into.data(), static_cast<std::uint32_t>(into.size()));
  }

  int adapter_ = 0;
  std::vector<HANDLE> handles_;
  std::vector<int> cameras_;  // the harness's index of each camera opened
};

TEST_F(GvlinkStreaming, ImagesArriveWholeAlsoUnderLoss) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    unsigned switchLoss;
  } cases[] = {
      {"standard ids", {"--gev-major", "1"}, 0},
      {"extended ids", {"--gev-major", "2"}, 0},
      {"2 % lost by the camera", {"--loss-percent", "2"}, 0},
      {"2 % dropped by the switch", {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness_->setLoss(adapter_, 0);
    HANDLE h = open(c.args);
    harness_->setLoss(adapter_, c.switchLoss);
    std::vector<std::uint8_t> image;
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(getImage(h, image), 0u) << "image " << i;
      EXPECT_TRUE(isPicture(image)) << "image " << i;
    }
    harness_->setLoss(adapter_, 0);
    driver_->Close_Cam(&handles_.back());
  }
}

// Cameras that stream otherwise than they describe: from another port than the one they
// announce (the test packet shows where the stream comes from), or with their last payload
// packet padded to a whole share (the image takes only its share of it, also of its resend).
// Image 640 x 120 x 2 bytes: 105 packets of 1464 bytes with standard ids, the last one
// carrying 1344; 106 of 1452 with extended ids, the last one carrying 1140.
TEST_F(GvlinkStreaming, CamerasSendingFromAnUnannouncedPortOrPaddingTheirLastPacketStreamWhole) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"stream from another port than announced", {"--unannounced-source", "1", "--gev-major", "1"}},
      {"same, extended ids, a packet asked for again", {"--unannounced-source", "1", "--gev-major", "2", "--drop", "7"}},
      {"last packet padded", {"--pad-last", "1", "--gev-major", "1"}},
      {"padded last packet lost once, its resend padded too", {"--pad-last", "1", "--gev-major", "1", "--drop", "105"}},
      {"padded last packet with extended ids, lost once", {"--pad-last", "1", "--gev-major", "2", "--drop", "106"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h = open(c.args);
    std::vector<std::uint8_t> image;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(getImage(h, image), 0u) << "image " << i;
      EXPECT_TRUE(isPicture(image)) << "image " << i;
    }
    driver_->Close_Cam(&handles_.back());
    harness_->stopCamera(cameras_.back());
  }
}

TEST_F(GvlinkStreaming, OlderGenerationStreamsFromItsControlPortAndReadsItsMemory) {
  HANDLE h = open({"--version", "GigE Gen2 / USB 2.0", "--gev-major", "1", "--loss-percent", "3"});
  TransferParam p{};
  ASSERT_EQ(driver_->Get_Transfer_Parameters(h, &p, sizeof p), 0u);
  EXPECT_EQ(p.packetSize, 1500u - 36u);
  std::vector<std::uint8_t> image;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(getImage(h, image), 0u);
    EXPECT_TRUE(isPicture(image));
  }
  // Image 3 of the camera's memory segment 1 is always the same picture.
  image.assign(kWidth * kHeight * 2, 0);
  ASSERT_EQ(driver_->Get_Image_Queued(h, 10000, 1, 3, 3, 0, image.data(), static_cast<std::uint32_t>(image.size())), 0u);
  EXPECT_EQ(image, picture(0x10000 + 3));
}

TEST_F(GvlinkStreaming, CancelEndsTheImageBeingFilledAndTheQueuedOnes) {
  // A slow camera: each image takes a good while on the wire.
  HANDLE h = open({"--rate-mbit", "2"});
  struct Slot {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kWidth * kHeight * 2);
    std::uint32_t status = 0;
    HANDLE event = wek::platform::create_event(true, false);
  };
  std::vector<Slot> slots(3);
  for (auto& s : slots)
    ASSERT_EQ(driver_->Set_Image_Buffer(h, s.event, 0, 0, 0, 0, s.memory.data(),
                                        static_cast<std::uint32_t>(s.memory.size()), &s.status),
              0u);
  std::uint32_t pending = 0;
  ASSERT_EQ(driver_->Get_Pending_Buffer(h, &pending), 0u);
  EXPECT_EQ(pending, 3u);
  // The first buffer is being filled once its status says so.
  EXPECT_TRUE(wek::testsupport::eventually(
      [&] { return __atomic_load_n(&slots[0].status, __ATOMIC_ACQUIRE) == kInProgress; },
      "the first buffer to be in progress",
      [&] { return "status " + std::to_string(__atomic_load_n(&slots[0].status, __ATOMIC_ACQUIRE)); }));
  ASSERT_EQ(driver_->Cancel_Images(h), 0u);
  for (auto& s : slots) {
    EXPECT_EQ(wek::platform::wait_for(s.event, 0), wek::platform::WaitResult::signaled);
    wek::platform::close_event(s.event);
  }
  EXPECT_EQ(slots[0].status, kCancelled);
  EXPECT_EQ(slots[1].status, kStreamStopped);
  EXPECT_EQ(slots[2].status, kStreamStopped);
  ASSERT_EQ(driver_->Get_Pending_Buffer(h, &pending), 0u);
  EXPECT_EQ(pending, 0u);
  // Streaming starts again with the next buffer.
  std::vector<std::uint8_t> image;
  EXPECT_EQ(getImage(h, image), 0u);
  EXPECT_TRUE(isPicture(image));
}

// A close that lands while two calls are queueing buffers (the first starts streaming, and
// the camera answers a read of the stream set-up late, answering nothing else meanwhile):
// each buffer ends before its call returns, and nothing writes into a call's status word
// afterwards, though the second call still holds the stream when the first one's wait ends.
// Get_Image_Queued's status word lies in its frame, so the stack it used is watched once it
// has returned, until every call and the close are over.
TEST_F(GvlinkStreaming, ACloseThatLandsWhileBuffersAreQueuedEndsThemBeforeTheCallsReturn) {
  constexpr std::uint32_t kMarker = 0x0DDBA11, kNotStarted = 0x80322020, kNoAccess = 0x80002006;
  HANDLE h = open({"--version", "GigE Gen2 / USB 2.0", "--gev-major", "1", "--telegram-late-ms", "600",
                   "--telegram-fault-codes", "0x0E15"});
  const auto size = static_cast<std::uint32_t>(kWidth * kHeight * 2);
  std::vector<std::uint8_t> first(size), second(size);
  std::uint32_t firstResult = kMarker, secondResult = kMarker, secondStatus = kMarker;
  HANDLE secondEvent = wek::platform::create_event(true, false);
  std::size_t writtenAfterReturn = 0;
  std::atomic<bool> allOver{false};
  wek::testsupport::BoundedThread firstCaller("the first Get_Image_Queued to return", [&] {
    firstResult = wek::ifdrv::testing::callBelowRoom(
        [&] { return driver_->Get_Image_Queued(h, 300, 0, 0, 0, 0, first.data(), size); });
    writtenAfterReturn = wek::ifdrv::testing::stackWordsWrittenWhile([&] {
      if (!wek::testsupport::wait_until([&] { return allOver.load(); }))
        wek::testsupport::abort_hung("the close and the second call to be over");
    });
  });
  // The late answer keeps the first call inside its queueing for 600 ms: the second call
  // and the close come while it is there.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  wek::testsupport::BoundedThread secondCaller("Set_Image_Buffer to return", [&] {
    secondResult = driver_->Set_Image_Buffer(h, secondEvent, 0, 0, 0, 0, second.data(), size, &secondStatus);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  HANDLE closing = h;
  EXPECT_EQ(driver_->Close_Cam(&closing), 0u);
  handles_.front() = nullptr;
  secondCaller.join();
  if (secondResult != kNoAccess) {  // taken before the close began
    // Refused as streaming could not start any more, or queued and ended by the close.
    EXPECT_EQ(wek::platform::wait_for(secondEvent, 0), wek::platform::WaitResult::signaled)
        << "Set_Image_Buffer's buffer ended by the close";
    if (secondResult == 0) {
      EXPECT_TRUE(secondStatus == kStreamStopped || secondStatus == kCancelled) << std::hex << "0x" << secondStatus;
    } else {
      EXPECT_EQ(secondStatus, secondResult);
    }
  }
  secondStatus = kMarker;
  allOver = true;
  firstCaller.join();
  // Refused as streaming could not start any more, ended by the close, or timed out.
  EXPECT_TRUE(firstResult == kNotStarted || firstResult == kStreamStopped || firstResult == 0xA0322005)
      << std::hex << "Get_Image_Queued answered 0x" << firstResult;
  EXPECT_EQ(writtenAfterReturn, 0u) << "words of the returned Get_Image_Queued's stack written by the driver";
  EXPECT_EQ(secondStatus, kMarker) << "the second status word written after its buffer had ended";
  wek::platform::close_event(secondEvent);
}

TEST_F(GvlinkStreaming, TransferParametersAreReadAndSet) {
  HANDLE h = open({"--gev-major", "2"});
  TransferParam p{};
  ASSERT_EQ(driver_->Get_Transfer_Parameters(h, &p, sizeof p), 0u);
  EXPECT_EQ(p.packetSize, 1500u - 48u);
  EXPECT_EQ(p.resendPercent, 30u);
  EXPECT_EQ(p.flags, 0x11u);
  EXPECT_EQ(p.dataFormat, 0x01100007u);
  EXPECT_EQ(p.deviceIp, ntohl(inet_addr("192.0.2.10")));

  TransferParam wrongCamera = p;
  wrongCamera.deviceIp = ntohl(inet_addr("192.0.2.99"));
  EXPECT_EQ(driver_->Set_Transfer_Parameters(h, &wrongCamera, sizeof wrongCamera), 0xA0320001u);
  EXPECT_EQ(driver_->Set_Transfer_Parameters(h, &p, 31), 0x80322007u);

  TransferParam smaller = p;
  smaller.packetSize = 1001;  // onto the camera's grid: 1000
  smaller.resendPercent = 250;
  smaller.packetDelay = 6000;
  ASSERT_EQ(driver_->Set_Transfer_Parameters(h, &smaller, sizeof smaller), 0u);
  TransferParam back{};
  ASSERT_EQ(driver_->Get_Transfer_Parameters(h, &back, sizeof back), 0u);
  EXPECT_EQ(back.packetSize, 1000u);
  EXPECT_EQ(back.resendPercent, 200u);
  EXPECT_EQ(back.packetDelay, 6000u);
  // Images still arrive whole with the new packet size.
  std::vector<std::uint8_t> image;
  ASSERT_EQ(getImage(h, image), 0u);
  EXPECT_TRUE(isPicture(image));
}

// A camera that rounds every packet size onto its grid of 64 while its description says the
// increment is 0: the driver streams with the size the camera took.
TEST_F(GvlinkStreaming, APacketSizeTheCameraRoundsIsTheOneUsed) {
  HANDLE h = open({"--gev-major", "1", "--packet-size-inc", "64", "--describe-zero-inc", "1"});
  TransferParam p{};
  ASSERT_EQ(driver_->Get_Transfer_Parameters(h, &p, sizeof p), 0u);
  EXPECT_EQ((p.packetSize + 36 - 576) % 64, 0u) << "payload " << p.packetSize << " is off the camera's grid";
  EXPECT_EQ(p.packetSize + 36, 1472u) << "the largest size of the grid within the adapter's MTU";
  std::vector<std::uint8_t> image;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(getImage(h, image), 0u) << "image " << i;
    EXPECT_TRUE(isPicture(image)) << "image " << i;
  }
  // A size the caller asks for off the grid is the camera's as well.
  TransferParam smaller = p;
  smaller.packetSize = 1001;
  ASSERT_EQ(driver_->Set_Transfer_Parameters(h, &smaller, sizeof smaller), 0u);
  TransferParam back{};
  ASSERT_EQ(driver_->Get_Transfer_Parameters(h, &back, sizeof back), 0u);
  EXPECT_EQ((back.packetSize + 36 - 576) % 64, 0u) << "payload " << back.packetSize << " is off the camera's grid";
  EXPECT_LE(back.packetSize, 1001u);
  ASSERT_EQ(getImage(h, image), 0u);
  EXPECT_TRUE(isPicture(image));
}

// A caller that has its image changes the stream's settings at once: its buffer no longer
// counts as pending, so the change is taken.
TEST_F(GvlinkStreaming, SettingsChangeRightAfterAnImageIsTaken) {
  HANDLE h = open();
  wek::driver::IMAGE_SIZE_PARAM size{kWidth, kHeight, {0, 0}};
  std::vector<std::uint8_t> image;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(getImage(h, image), 0u) << "image " << i;
    EXPECT_TRUE(isPicture(image)) << "image " << i;
    ASSERT_EQ(driver_->Set_Image_Parameters(h, &size, sizeof size), 0u) << "after image " << i;
  }
}

TEST_F(GvlinkStreaming, ImageSizeChecks) {
  HANDLE h = open();
  wek::driver::IMAGE_SIZE_PARAM size{kWidth, kHeight, {0, 0}};
  EXPECT_EQ(driver_->Set_Image_Parameters(h, &size, 12), 0x80322007u);
  std::vector<std::uint8_t> shortBuffer(kWidth * kHeight * 2 - 1);
  EXPECT_EQ(driver_->Get_Image_Queued(h, 5000, 0, 0, 0, 0, shortBuffer.data(),
                                      static_cast<std::uint32_t>(shortBuffer.size())),
            0x8032200Cu);
  open({"--payload-size-zero", "1"}, 0xA0322006u);
}

TEST_F(GvlinkStreaming, TwoSynchronisedCamerasBothStream) {
  HANDLE a = open({"--gev-major", "1"});
  HANDLE b = open({"--gev-major", "2"});
  std::atomic<int> failures{0};
  auto run = [&](HANDLE h) {
    std::vector<std::uint8_t> image;
    for (int i = 0; i < 6; ++i)
      if (getImage(h, image) != 0 || !isPicture(image)) ++failures;
  };
  wek::testsupport::BoundedThread ta("camera a's images", [&] { run(a); });
  wek::testsupport::BoundedThread tb("camera b's images", [&] { run(b); });
  ta.join();
  tb.join();
  EXPECT_EQ(failures.load(), 0);
}

// Datagrams from the camera's own address and stream port that cannot be packets of the image
// arrive right behind the real ones: every image still arrives, and every pixel of it is the
// camera's.
TEST_F(GvlinkStreaming, MalformedStreamDatagramsTouchNoImage) {
  namespace t = wek::gvlink::test;
  const struct {
    const char* name;
    unsigned kinds;
    std::vector<std::string> args;
  } cases[] = {
      {"a byte longer than the packet size", t::kTooLong, {"--gev-major", "1"}},
      {"three-byte runts", t::kRunt, {"--gev-major", "1"}},
      {"payload cut to half its share after the real one", t::kHalfShare, {"--gev-major", "1"}},
      {"leader and payload packets of the block before", t::kOlderBlock, {"--gev-major", "1"}},
      {"all kinds with extended ids", t::kAllKinds, {"--gev-major", "2", "--drop", "106"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(handles_.size());
    HANDLE h = open(c.args);
    t::StreamInjector injector(harness_->camera(cameras_.back()).netns, harness_->adapterName(adapter_),
                               t::cameraAddress(n), c.kinds);
    std::vector<std::uint8_t> image;
    for (int i = 0; i < 12; ++i) {
      const std::uint32_t status = getImage(h, image);
      EXPECT_EQ(status, 0u) << "image " << i;
      if (status == 0) EXPECT_TRUE(isPicture(image)) << "image " << i;
    }
    EXPECT_GT(injector.sent(), 0u) << "no bad datagram went out while the camera streamed";
    driver_->Close_Cam(&handles_.back());
    // The next case's open must find its own camera, not this one.
    harness_->stopCamera(cameras_.back());
  }
}

}  // namespace
