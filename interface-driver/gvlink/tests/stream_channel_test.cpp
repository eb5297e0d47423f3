// The stream channel against an emulated camera through its own control channel and node
// map: the packet size found by test packets, the caller's packet size, image sizes, and
// streaming with transport parameters locked while it runs.
#include <arpa/inet.h>
#include <unistd.h>
#include <cstring>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "control_channel.h"
#include "stream_camera.h"
#include "stream_channel.h"
#include "wek/gige_camera/camera_config.h"
#include "wek/gige_camera/description.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/testsupport/thread_state.h"

namespace wek::gvlink {
namespace {

using testsupport::NetnsHarness;
namespace bs = buffer_status;

using test::kHostIp;
constexpr std::uint32_t kWidth = 320, kHeight = 40;

// The camera's register port as the node map sees it, with a gate behind the writes to one
// register (AcquisitionStart unless the test moves it): a writer stays there until the test
// opens the gate, which it may close again. Every write is noted with whether the test had
// marked the moment it watches for (`marked`) by then.
class GatedPort : public GenApi::IPort {
 public:
  struct Written {
    std::int64_t address;
    std::uint32_t value;
    bool afterMark;
  };
  explicit GatedPort(std::shared_ptr<ControlChannel> control) : control_(std::move(control)) {}
  GenApi::EAccessMode GetAccessMode() const override { return control_->GetAccessMode(); }
  void Read(void* buffer, std::int64_t address, std::int64_t length) override { control_->Read(buffer, address, length); }
  void Write(const void* buffer, std::int64_t address, std::int64_t length) override {
    control_->Write(buffer, address, length);
    std::uint32_t value = 0;
    if (length == 4) std::memcpy(&value, buffer, 4);
    std::unique_lock<std::mutex> guard(lock_);
    writes_.push_back({address, value, marked.load()});
    if (address != gated_ || open_) return;
    ++held_;
    if (!opened_.wait_for(guard, testsupport::kWaitLimit, [this] { return open_; }))
      testsupport::abort_hung("the test to open the gate behind a register write");
  }
  // Whether a writer has reached the gate since it was last closed.
  bool holding() {
    std::lock_guard<std::mutex> guard(lock_);
    return held_ != 0;
  }
  void open() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void closeAt(std::int64_t address) {
    std::lock_guard<std::mutex> guard(lock_);
    gated_ = address;
    open_ = false;
    held_ = 0;
  }
  std::vector<Written> writes() {
    std::lock_guard<std::mutex> guard(lock_);
    return writes_;
  }
  std::atomic<bool> marked{false};

 private:
  std::shared_ptr<ControlChannel> control_;
  std::mutex lock_;
  std::condition_variable opened_;
  std::int64_t gated_ = gige::reg::kAcquisitionStart;
  bool open_ = false;
  int held_ = 0;
  std::vector<Written> writes_;
};

// One opened camera: control channel with exclusive access, node map from the camera's
// own description (through a gated port when asked), and the stream channel under test.
struct OpenCamera {
  std::string ip;
  std::shared_ptr<ControlChannel> control;
  std::unique_ptr<GatedPort> gate;
  std::shared_ptr<ifdrv::NodeMap> map;
  std::unique_ptr<StreamChannel> stream;
  ~OpenCamera() {
    stream.reset();
    map.reset();
  }
  std::uint32_t registerValue(std::uint32_t address) {
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(control->read(bytes, address, 4), 0);
    return (std::uint32_t{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  }
};

class StreamChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<NetnsHarness>();
  }

  // A camera on a link of `portMtu` (0: the adapter's) to an adapter of `mtu`.
  std::unique_ptr<OpenCamera> open(unsigned mtu, unsigned portMtu, std::vector<std::string> args = {},
                                   bool gated = false) {
    if (adapter_ < 0) adapter_ = harness_->addAdapter({kHostIp, 24, mtu});
    auto cam = std::make_unique<OpenCamera>();
    cam->ip = test::cameraAddress(cameras_++);
    args.insert(args.end(), {"--heartbeat-ms", "600000", "--width", std::to_string(kWidth), "--height",
                             std::to_string(kHeight)});
    test::startCamera(*harness_, adapter_, cam->ip, args, portMtu);

    auto info = std::make_shared<DeviceInfo>();
    info->key = 0x100 + cameras_;
    info->adapterAddress = inet_addr(kHostIp);
    info->deviceAddress = inet_addr(cam->ip.c_str());
    info->nic.mtu = mtu;
    std::snprintf(info->version, sizeof info->version, "%s", "GigE Gen2 / USB 3.0");
    cam->control = std::make_shared<ControlChannel>(info, 0, 3956);
    const std::uint8_t exclusive[4] = {0, 0, 0, 1};
    EXPECT_EQ(cam->control->write(exclusive, 0x0A00, 4), 0);
    cam->control->setAccessText(kExclusiveAccess);
    cam->map = std::make_shared<ifdrv::NodeMap>();
    cam->map->_LoadXMLFromString(gige::buildDescriptionXml(gige::parseCameraArguments(args)).c_str());
    if (gated) cam->gate = std::make_unique<GatedPort>(cam->control);
    EXPECT_TRUE(cam->map->_Connect(gated ? static_cast<GenApi::IPort*>(cam->gate.get()) : cam->control.get()));
    cam->stream = std::make_unique<StreamChannel>(info, sync_);
    EXPECT_EQ(cam->stream->openGVSP(cam->map), 0u);
    return cam;
  }

  testsupport::TempDir settings_;
  testsupport::ScopedEnv programData_{"PROGRAMDATA", settings_.path().string()};
  std::unique_ptr<NetnsHarness> harness_;
  std::shared_ptr<SyncCtrl> sync_ = std::make_shared<SyncCtrl>();
  int adapter_ = -1;
  int cameras_ = 0;
};

TEST_F(StreamChannelTest, PacketSizeIsTheLargestWhoseTestPacketArrives) {
  const struct {
    const char* name;
    unsigned adapterMtu, portMtu;
    std::uint16_t expected;
  } cases[] = {
      {"9000 all the way", 9000, 0, 8996},
      {"a 1500-byte link", 9000, 1500, 1500},
      {"a 4000-byte link", 9000, 4000, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cam = open(c.adapterMtu, c.portMtu);
    EXPECT_EQ(cam->stream->packetSize(), c.expected);
  }
}

TEST_F(StreamChannelTest, AdapterMtuBoundsThePacketSizeBeforeAnyTest) {
  auto cam = open(1500, 0);
  EXPECT_EQ(cam->stream->packetSize(), 1500);
  const PacketSizeLimits l = cam->stream->getPacketSizeLimits();
  EXPECT_EQ(l.min, 580u);
  EXPECT_EQ(l.max, 1500u);
}

TEST_F(StreamChannelTest, CallersPacketSizeIsFittedAndTestedFirst) {
  auto cam = open(9000, 1500);
  const struct {
    std::uint32_t payload;
    std::uint32_t result;
    std::uint16_t packetSize;
  } cases[] = {
      {8000, 0xA0320001, 1500},  // clamped to 8996, whose test packet never comes
      {1000, 0, 1048},           // with the extended-id header
      {1001, 0, 1048},           // onto the grid
      {10, 0, 580},              // up to the minimum
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(cam->stream->setUdpPacketSize(c.payload), c.result);
    EXPECT_EQ(cam->stream->packetSize(), c.packetSize);
  }
}

TEST_F(StreamChannelTest, ZeroPayloadSizeIsRefused) {
  auto cam = open(1500, 0, {"--payload-size-zero", "1"});
  EXPECT_EQ(cam->stream->setImageSizes(kWidth, kHeight, kWidth, kHeight), 0xA0322006u);
}

TEST_F(StreamChannelTest, ImagesStreamWithTransportParametersLocked) {
  for (const char* major : {"1", "2"}) {
    SCOPED_TRACE(major);
    auto cam = open(9000, 0, {"--gev-major", major, "--loss-percent", "5"});
    ASSERT_EQ(cam->stream->setImageSizes(kWidth, kHeight, kWidth, kHeight), 0u);
    auto requester = std::make_shared<test::TelegramRequester>(harness_->adapterName(adapter_), cam->ip);
    ASSERT_TRUE(requester->holdAccess());
    ASSERT_TRUE(cam->stream->startImages(requester, makeControlResender(cam->control, cam->stream->extendedIds())));
    EXPECT_EQ(ifdrv::getInteger(*cam->map, "TLParamsLocked", nullptr, nullptr, nullptr, true), 1);
    // Settings calls do not wait for the stream to end.
    cam->stream->setPacketDelay(5000);
    EXPECT_EQ(cam->stream->getPacketDelay(), 5000u);

    struct Slot {
      std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kWidth * kHeight * 2);
      std::uint32_t status = bs::kPending;
      std::shared_ptr<ImageBuffer> buffer = std::make_shared<ImageBuffer>();
    };
    std::vector<Slot> slots(5);
    for (auto& s : slots) {
      s.buffer->event = platform::create_event(true, false);
      s.buffer->data = s.memory.data();
      s.buffer->length = static_cast<std::uint32_t>(s.memory.size());
      s.buffer->status = &s.status;
      ASSERT_TRUE(cam->stream->queueBuffer(s.buffer));
    }
    for (auto& s : slots) {
      ASSERT_EQ(platform::wait_for(s.buffer->event, 30000), platform::WaitResult::signaled);
      EXPECT_EQ(s.status, bs::kComplete);
      const std::uint32_t seed = (s.memory[0] | (s.memory[1] << 8)) / 7;
      EXPECT_EQ(s.memory, test::emulatedPixels(kWidth, kHeight, seed));
      platform::close_event(s.buffer->event);
    }
    cam->stream->stopStreaming();
    EXPECT_FALSE(cam->stream->isStreaming());
    EXPECT_EQ(ifdrv::getInteger(*cam->map, "TLParamsLocked", nullptr, nullptr, nullptr, true), 0);
  }
}

// A camera that lets the stream channel go (its close) while a start is between
// AcquisitionStart and the start of its run: the start answers that streaming did not start
// and puts the camera's acquisition back (AcquisitionStop, transport parameters unlocked),
// and the retire returns only after that, so the close that follows still holds the camera
// while the start writes to it. A start that comes later writes nothing.
TEST_F(StreamChannelTest, ARetireThatMeetsAStartReturnsOnlyWhenTheCameraIsPutBack) {
  auto cam = open(1500, 0, {"--gev-major", "2"}, /*gated=*/true);
  ASSERT_EQ(cam->stream->setImageSizes(kWidth, kHeight, kWidth, kHeight), 0u);
  auto requester = std::make_shared<test::TelegramRequester>(harness_->adapterName(adapter_), cam->ip);
  const auto resender = makeControlResender(cam->control, cam->stream->extendedIds());
  std::atomic<bool> started{true};
  testsupport::BoundedThread starter("the start to end", [&] { started = cam->stream->startImages(requester, resender); });
  ASSERT_TRUE(testsupport::eventually([&] { return cam->gate->holding(); }, "the start to write AcquisitionStart"));
  testsupport::BoundedThread retirer("the retire to end", [&] {
    cam->stream->retire();
    cam->gate->marked = true;
  });
  // A retire that does not wait for the start returns meanwhile; one that waits is let go
  // by the gate after this while.
  testsupport::wait_until([&] { return cam->gate->marked.load(); }, std::chrono::milliseconds(1500));
  cam->gate->open();
  starter.join();
  retirer.join();
  EXPECT_FALSE(started) << "streaming did not start";
  EXPECT_FALSE(cam->stream->isStreaming());
  EXPECT_EQ(cam->registerValue(gige::reg::kTlParamsLocked), 0u) << "transport parameters unlocked again";
  bool stopped = false, unlocked = false;
  for (const auto& w : cam->gate->writes()) {
    if (w.address == gige::reg::kAcquisitionStop) stopped = true;
    if (w.address == gige::reg::kTlParamsLocked && w.value == 0) unlocked = true;
    EXPECT_FALSE(w.afterMark) << std::hex << "written to 0x" << w.address << " after the retire had returned";
  }
  EXPECT_TRUE(stopped) << "AcquisitionStop";
  EXPECT_TRUE(unlocked) << "TLParamsLocked = 0";

  const std::size_t before = cam->gate->writes().size();
  EXPECT_FALSE(cam->stream->startImages(requester, resender));
  EXPECT_EQ(cam->gate->writes().size(), before) << "a start after the retire wrote to the camera";
}

// A stop that meets a start: a settings call holds the settings lock (its write held at the
// gate) while a start waits for it and then the stop of the running stream comes. Whatever
// order they end up in, the camera acquires exactly while the stream runs: a stop never
// sends AcquisitionStop for a run that began after it stopped its own.
TEST_F(StreamChannelTest, AStopThatMeetsAStartLeavesTheCameraAsTheStreamIs) {
  auto cam = open(1500, 0, {"--gev-major", "2"}, /*gated=*/true);
  cam->gate->open();
  ASSERT_EQ(cam->stream->setImageSizes(kWidth, kHeight, kWidth, kHeight), 0u);
  auto requester = std::make_shared<test::TelegramRequester>(harness_->adapterName(adapter_), cam->ip);
  ASSERT_TRUE(requester->holdAccess());
  const auto resender = makeControlResender(cam->control, cam->stream->extendedIds());
  ASSERT_TRUE(cam->stream->startImages(requester, resender));

  cam->gate->closeAt(gige::reg::kStreamChannelBase + gige::reg::kScPacketDelay);
  testsupport::BoundedThread setting("the packet delay to be set", [&] { cam->stream->setPacketDelay(4000); });
  ASSERT_TRUE(testsupport::eventually([&] { return cam->gate->holding(); }, "the packet delay write at the gate"));
  std::atomic<pid_t> startTid{0};
  std::atomic<bool> started{false};
  testsupport::BoundedThread starter("the start to end", [&] {
    startTid = gettid();
    started = cam->stream->startImages(requester, resender);
  });
  ASSERT_TRUE(testsupport::eventually([&] { return startTid != 0 && testsupport::waits_on_a_lock(startTid); },
                                      "the start to wait for the settings lock"));
  std::atomic<pid_t> stopTid{0};
  testsupport::BoundedThread stopper("the stop to end", [&] {
    stopTid = gettid();
    cam->stream->stopStreaming();
  });
  ASSERT_TRUE(testsupport::eventually([&] { return stopTid != 0 && testsupport::waits_on_a_lock(stopTid); },
                                      "the stop to wait for the settings lock"));
  cam->gate->open();
  setting.join();
  starter.join();
  stopper.join();

  const bool streaming = cam->stream->isStreaming();
  EXPECT_EQ(cam->registerValue(gige::reg::kTlParamsLocked), streaming ? 1u : 0u)
      << (streaming ? "a stream runs with its transport parameters unlocked" : "locked while nothing streams");
  // The camera's last acquisition command is the one that matches the stream.
  std::int64_t last = 0;
  for (const auto& w : cam->gate->writes())
    if (w.address == gige::reg::kAcquisitionStart || w.address == gige::reg::kAcquisitionStop) last = w.address;
  EXPECT_EQ(last, streaming ? gige::reg::kAcquisitionStart : gige::reg::kAcquisitionStop);

  // And the next run streams.
  if (!streaming) ASSERT_TRUE(cam->stream->startImages(requester, resender));
  std::vector<std::uint8_t> memory(kWidth * kHeight * 2);
  std::uint32_t status = bs::kPending;
  auto buffer = std::make_shared<ImageBuffer>();
  buffer->event = platform::create_event(true, false);
  buffer->data = memory.data();
  buffer->length = static_cast<std::uint32_t>(memory.size());
  buffer->status = &status;
  ASSERT_TRUE(cam->stream->queueBuffer(buffer));
  EXPECT_EQ(platform::wait_for(buffer->event, 30000), platform::WaitResult::signaled) << "an image";
  EXPECT_EQ(status, bs::kComplete);
  const std::uint32_t seed = (memory[0] | (memory[1] << 8)) / 7;
  EXPECT_EQ(memory, test::emulatedPixels(kWidth, kHeight, seed));
  platform::close_event(buffer->event);
  cam->stream->stopStreaming();
}

}  // namespace
}  // namespace wek::gvlink
