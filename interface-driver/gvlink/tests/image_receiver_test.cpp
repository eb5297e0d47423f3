// Image reception from emulated cameras over the harness's wire, through the UDP socket and
// through a packet ring: byte-exact images with standard and extended ids, lost packets
// (and lost resend requests and image requests) recovered, a fragmented stream, images that
// cannot be completed, wrong buffer sizes, cancelling, and two cameras that take turns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "image_stream.h"
#include "stream_camera.h"
#include "stream_injector.h"
#include "sync_ctrl.h"
#include "udp_socket.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gvlink {
namespace {

using testsupport::NetnsHarness;
namespace bs = buffer_status;

using test::kHostIp;

// One caller buffer: its memory (exactly its length, so that a write past it is seen), its
// status word and its event.
struct CallerBuffer {
  explicit CallerBuffer(std::size_t length) : memory(length, 0xEE) {
    entry = std::make_shared<GvBuffer>();
    entry->event = platform::create_event(true, false);
    entry->data = memory.data();
    entry->length = static_cast<std::uint32_t>(length);
    entry->status = &status;
  }
  ~CallerBuffer() { platform::close_event(entry->event); }
  bool finished(std::uint32_t ms = 30000) { return platform::wait_for(entry->event, ms) == platform::WaitResult::signaled; }
  std::vector<std::uint8_t> memory;
  std::uint32_t status = bs::kPending;
  std::shared_ptr<GvBuffer> entry;
};

// The receiver's log while the object lives, in a folder of its own: its errors and what it
// says of the packet ring. The module name is this process's alone, so that copies of the test
// run side by side do not share one log.
class ReceiverLog {
 public:
  ReceiverLog() : bits_(log_bits.load()) {
    const std::string module = "gvlink_receiver_test_" + std::to_string(::getpid());
    std::filesystem::create_directories(env_.wek_folder());
    file_ = env_.wek_folder() / (module + ".log");
    std::ofstream{file_};  // the log is written only to a file that exists
    set_log_bits(LOG_FLAG_ERROR | 0x4);
    init_logging(module.c_str());
  }
  ~ReceiverLog() {
    exit_logging();
    set_log_bits(bits_);
  }
  ReceiverLog(const ReceiverLog&) = delete;
  ReceiverLog& operator=(const ReceiverLog&) = delete;
  // The lines that hold `text`.
  std::string linesWith(const std::string& text) const {
    std::istringstream in(testsupport::read_text(file_));
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) out += line + "\n";
    return out;
  }

 private:
  testsupport::IsolatedEnvironment env_;
  std::filesystem::path file_;
  std::uint32_t bits_;
};

// One camera and everything the receiver needs to stream from it.
struct Camera {
  std::string ip;
  int index = 0;  // the harness's
  std::uint32_t width = 256, height = 64;
  bool extended = false;
  std::unique_ptr<UdpSocket> socket;
  std::shared_ptr<test::TelegramRequester> requester;
  std::shared_ptr<test::GvcpResender> resender;
  std::unique_ptr<ImageStream> stream;
  ReceiveSetup setup;

  std::size_t imageSize() const { return std::size_t{width} * height * 2; }
  // The image in the buffer is one of the camera's pictures: the one its first pixel names.
  std::vector<std::uint8_t> expectedFor(const std::vector<std::uint8_t>& got) const {
    const std::uint32_t seed = (got[0] | (got[1] << 8)) / 7;
    return test::emulatedPixels(width, height, seed);
  }
};

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<NetnsHarness>();
    adapter_ = harness_->addAdapter({kHostIp, 24, 9000});
  }

  // Starts an emulated camera and points its stream at a new receiver socket.
  std::unique_ptr<Camera> startCamera(std::vector<std::string> args, bool extended = false,
                                      std::uint32_t packetSize = 1500,
                                      std::shared_ptr<SyncCtrl> sync = nullptr, unsigned linkMtu = 0,
                                      std::uint32_t width = 256, std::uint32_t height = 64) {
    auto c = std::make_unique<Camera>();
    c->width = width;
    c->height = height;
    c->ip = test::cameraAddress(cameras_++);
    c->extended = extended;
    args.insert(args.end(), {"--heartbeat-ms", "600000", "--gev-major", extended ? "2" : "1", "--width",
                             std::to_string(c->width), "--height", std::to_string(c->height)});
    c->index = test::startCamera(*harness_, adapter_, c->ip, args, linkMtu);
    const std::string nic = harness_->adapterName(adapter_);
    c->socket = std::make_unique<UdpSocket>(inet_addr(kHostIp), 0, inet_addr(c->ip.c_str()), 0, 1);
    c->socket->setRecvBufferSize(4 << 20);
    test::UdpPeer control(nic);
    const std::uint16_t source =
        test::pointStreamAt(control, c->ip, ntohl(inet_addr(kHostIp)), c->socket->localPort(), packetSize);
    EXPECT_NE(source, 0);
    c->requester = std::make_shared<test::TelegramRequester>(nic, c->ip);
    c->resender = std::make_shared<test::GvcpResender>(nic, c->ip, extended);
    c->setup.packetSize = packetSize;
    c->setup.extendedIds = extended;
    c->setup.imageSize = c->imageSize();
    c->setup.cameraAddress = inet_addr(c->ip.c_str());
    c->setup.sourcePort = source;
    c->setup.synchronised = sync != nullptr;
    c->setup.imageTimeout = std::chrono::milliseconds(500);
    c->stream = std::make_unique<ImageStream>(*c->socket, sync, 1);
    return c;
  }

  static void start(Camera& c, std::shared_ptr<ImageRequester> requester = nullptr) {
    c.stream->start(c.setup, requester ? requester : c.requester, c.resender);
  }

  // Queues `count` buffers of the image's size and waits for all of them.
  static std::vector<std::unique_ptr<CallerBuffer>> receive(Camera& c, int count, std::size_t length = 0) {
    std::vector<std::unique_ptr<CallerBuffer>> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(std::make_unique<CallerBuffer>(length ? length : c.imageSize()));
      EXPECT_TRUE(c.stream->queue(out.back()->entry));
    }
    for (auto& b : out) EXPECT_TRUE(b->finished());
    return out;
  }

  std::unique_ptr<NetnsHarness> harness_;
  int adapter_ = 0;
  int cameras_ = 0;
};

TEST_F(ReceiverTest, ImagesArriveByteExactWithStandardAndExtendedIds) {
  const struct {
    const char* name;
    bool extended;
    std::uint32_t packetSize;
  } cases[] = {{"standard ids, 1500", false, 1500},
               {"extended ids, 1500", true, 1500},
               {"standard ids, 9000", false, 9000},
               {"extended ids, 576", true, 576}};
  for (bool ring : {false, true})
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (ring ? ", packet ring" : ", UDP socket"));
      auto cam = startCamera({}, k.extended, k.packetSize);
      cam->setup.packetRing = ring;
      start(*cam);
      auto buffers = receive(*cam, 3);
      for (auto& b : buffers) {
        EXPECT_EQ(b->status, bs::kComplete);
        EXPECT_EQ(b->memory, cam->expectedFor(b->memory));
      }
      // The test runs with the right to open packet sockets (it makes network namespaces).
      EXPECT_EQ(cam->stream->ringDatagrams() > 0, ring);
      // More requests, and resends, only when a busy machine delays packets: the receiver asks
      // for what has not come after 25 ms of silence, and a sender moved to another core may
      // have its packets overtake each other on the wire. Neither is a fault on a clean wire.
      EXPECT_GE(cam->requester->posts.load(), 3);
    }
}

// Images long enough for the image thread to sleep through their middle while the packet
// ring fills: a camera at the wire's pace and a slow one, whose blocks the ring hands over
// half-empty. The ring is used whenever it could be opened (a stream that starts just as the
// reader stops waiting on the ring, as it does on a busy machine, is no reason to give it up);
// a ring the system refuses (memory for it, say) leaves the socket, with the reason logged.
TEST_F(ReceiverTest, ImagesTheReaderSleepsThroughArriveByteExact) {
  for (const char* rate : {"1000", "100"}) {
    SCOPED_TRACE(std::string(rate) + " Mbit/s");
    ReceiverLog log;
    auto cam = startCamera({"--rate-mbit", rate}, false, 1500, nullptr, 0, 1024, 512);
    cam->setup.packetRing = true;
    cam->setup.imageTimeout = std::chrono::milliseconds(2000);
    start(*cam);
    for (auto& b : receive(*cam, 4)) {
      EXPECT_EQ(b->status, bs::kComplete) << log.linesWith("ERROR");
      EXPECT_TRUE(b->memory == cam->expectedFor(b->memory)) << "an image that is not the camera's picture";
    }
    const std::string ring = log.linesWith("PacketRing:");
    if (ring.find("through a packet ring") != std::string::npos) {
      EXPECT_GT(cam->stream->ringDatagrams(), 0u) << ring << log.linesWith("packet ring given up");
    } else {
      EXPECT_NE(ring.find("receiving through UDP"), std::string::npos)
          << "the packet ring was neither opened nor refused with a reason; the log says: " << ring;
    }
  }
}

TEST_F(ReceiverTest, LostPacketsAreRecoveredByResend) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool resends;
  } cases[] = {
      {"single packets", {"--drop", "1,5,6,7,23"}, true},
      {"the leader", {"--drop", "0,3"}, true},
      {"the trailer", {"--drop", "4,24"}, true},
      {"random loss", {"--loss-percent", "10"}, true},
      {"duplicates and reordering", {"--duplicate", "2,9", "--reorder", "4,11"}, false},
  };
  for (bool ring : {false, true})
    for (bool extended : {false, true})
      for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.name) + (extended ? ", extended ids" : ", standard ids") +
                     (ring ? ", packet ring" : ", UDP socket"));
        auto cam = startCamera(k.args, extended);
        cam->setup.packetRing = ring;
        start(*cam);
        auto buffers = receive(*cam, 4);
        for (auto& b : buffers) {
          EXPECT_EQ(b->status, bs::kComplete);
          EXPECT_EQ(b->memory, cam->expectedFor(b->memory));
        }
        // The camera drops these packets from every first send, so only resends complete an
        // image. (A resend that comes later than the receive time-out on a busy machine may
        // also make the image be asked for again; that is no fault.)
        if (k.resends) { EXPECT_GT(cam->resender->requested.load(), 0u); }
      }
}

// Loses the first `lose` resend requests on their way to the camera, as a lossy wire would.
class LossyResender : public PacketResender {
 public:
  LossyResender(std::shared_ptr<PacketResender> wire, int lose) : wire_(std::move(wire)), lose_(lose) {}
  void packetResend(std::uint64_t block, std::uint32_t first, std::uint32_t last) override {
    ++asked;
    if (lose_.fetch_sub(1) > 0) return;
    wire_->packetResend(block, first, last);
  }
  std::atomic<int> asked{0};

 private:
  std::shared_ptr<PacketResender> wire_;
  std::atomic<int> lose_;
};

// A resend request (or the resent packet) lost as well costs one more request for the
// packet after the receive time-out, not the whole image again.
TEST_F(ReceiverTest, ALostResendIsAskedForAgainWithoutRequestingTheImageAgain) {
  for (int lose : {1, 3}) {
    SCOPED_TRACE(std::to_string(lose) + " resend requests lost");
    auto cam = startCamera({"--drop", "5"});
    auto lossy = std::make_shared<LossyResender>(cam->resender, lose);
    cam->stream->start(cam->setup, cam->requester, lossy);
    auto buffers = receive(*cam, 1);
    EXPECT_EQ(buffers[0]->status, bs::kComplete);
    EXPECT_EQ(buffers[0]->memory, cam->expectedFor(buffers[0]->memory));
    EXPECT_EQ(cam->requester->posts.load(), 1);
    EXPECT_GE(lossy->asked.load(), lose + 1);
  }
}

// Loses the first image request on its way to the camera: the request ends unanswered, as
// the telegram channel's request thread reports a time-out, and the camera sends nothing.
class FirstRequestLost : public ImageRequester {
 public:
  explicit FirstRequestLost(std::shared_ptr<ImageRequester> wire) : wire_(std::move(wire)) {}
  void post(const ImageRequest& r) override {
    swallowed_ = !lost_;
    lost_ = true;
    if (!swallowed_) wire_->post(r);
  }
  RequestState state(std::uint32_t& error) override {
    if (!swallowed_) return wire_->state(error);
    error = 0;
    return RequestState::Failed;
  }
  std::uint32_t takeResult(std::chrono::milliseconds limit, std::uint32_t timeoutError) override {
    if (!swallowed_) return wire_->takeResult(limit, timeoutError);
    swallowed_ = false;
    return 0;
  }

 private:
  std::shared_ptr<ImageRequester> wire_;
  bool lost_ = false, swallowed_ = false;
};

// An image request lost on the wire is asked again once it has ended unanswered, not after
// the image time-out (here longer than the test waits for the buffer).
TEST_F(ReceiverTest, AnUnansweredImageRequestIsAskedAgainAtOnce) {
  auto cam = startCamera({});
  cam->setup.imageTimeout = std::chrono::seconds(60);
  start(*cam, std::make_shared<FirstRequestLost>(cam->requester));
  auto buffers = receive(*cam, 1);
  EXPECT_EQ(buffers[0]->status, bs::kComplete);
  EXPECT_EQ(buffers[0]->memory, cam->expectedFor(buffers[0]->memory));
  EXPECT_EQ(cam->requester->posts.load(), 1);
}

// Packets larger than the camera's link carries arrive in fragments, which only the host's
// IP layer puts together: the ring gives way to the UDP socket and the images still come.
TEST_F(ReceiverTest, AFragmentedStreamIsReceivedThroughTheSocket) {
  auto cam = startCamera({"--packet-size-max", "9000"}, false, 3000, nullptr, 1500);
  cam->setup.packetRing = true;
  start(*cam);
  auto buffers = receive(*cam, 3);
  for (auto& b : buffers) {
    EXPECT_EQ(b->status, bs::kComplete);
    EXPECT_EQ(b->memory, cam->expectedFor(b->memory));
  }
  // The first image's leader is short enough to travel whole; the ring may hand it over in a
  // block of its own before the first fragment shows. Everything after came through the socket.
  EXPECT_LE(cam->stream->ringDatagrams(), 1u);
}

TEST_F(ReceiverTest, ImagesThatCannotBeCompletedEndLostAfterFourRequests) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::uint32_t resendPercent;
  } cases[] = {
      {"more lost than the resend limit", {"--drop", "2,3,4,5,6,7,8,9"}, 10},
      {"no resend at all", {"--drop", "2"}, 0},
      {"trailer id too high with a payload packet lost", {"--bad-trailer", "1", "--drop", "3"}, 30},
      {"payload ids above the image", {"--too-high-ids", "1"}, 30},
      {"payload packets a byte short", {"--short-payload", "1"}, 30},
      {"payload packets with an error status", {"--packet-status", "0x8006"}, 30},
      {"image stops midway", {"--stop-after", "5", "--history-blocks", "1"}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto cam = startCamera(k.args);
    cam->setup.resendPercent = k.resendPercent;
    start(*cam);
    auto buffers = receive(*cam, 1);
    EXPECT_EQ(buffers[0]->status, bs::kLostImage);
    EXPECT_EQ(cam->requester->posts.load(), 4);
  }
}

TEST_F(ReceiverTest, MissingLeaderOrWrongTrailerStillCompletesAWholeImage) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--missing-leader", "1"}, {"--bad-trailer", "1"}}) {
    SCOPED_TRACE(args[0]);
    auto cam = startCamera(args);
    start(*cam);
    auto buffers = receive(*cam, 2);
    for (auto& b : buffers) {
      EXPECT_EQ(b->status, bs::kComplete);
      EXPECT_EQ(b->memory, cam->expectedFor(b->memory));
    }
  }
}

TEST_F(ReceiverTest, BufferOfAnotherSizeThanTheImageEndsAtOnce) {
  auto cam = startCamera({});
  start(*cam);
  for (std::size_t length : {cam->imageSize() - 1, cam->imageSize() + 1}) {
    auto buffers = receive(*cam, 1, length);
    EXPECT_EQ(buffers[0]->status, bs::kWrongSize);
  }
  EXPECT_EQ(cam->requester->posts.load(), 0);
  // The stream goes on with the next buffer.
  auto good = receive(*cam, 1);
  EXPECT_EQ(good[0]->status, bs::kComplete);
}

TEST_F(ReceiverTest, PacketsFromAnotherSourceThanTheCameraAreDropped) {
  auto cam = startCamera({"--wrong-source", "1"});
  start(*cam);
  auto buffers = receive(*cam, 1);
  EXPECT_EQ(buffers[0]->status, bs::kLostImage);
  EXPECT_EQ(buffers[0]->memory, std::vector<std::uint8_t>(cam->imageSize(), 0xEE));
}

TEST_F(ReceiverTest, MalformedDatagramsAreDroppedAndCounted) {
  auto cam = startCamera({});
  test::StreamInjector injector(harness_->camera(cam->index).netns, harness_->adapterName(adapter_), cam->ip,
                                test::kTooLong | test::kRunt | test::kHalfShare);
  start(*cam);
  auto buffers = receive(*cam, 6);
  for (auto& b : buffers) {
    EXPECT_EQ(b->status, bs::kComplete);
    EXPECT_EQ(b->memory, cam->expectedFor(b->memory));
  }
  ASSERT_GT(injector.sent(), 0u) << "no bad datagram went out while the camera streamed";
  EXPECT_GT(cam->stream->discardedDatagrams(), 0u);
}

// A camera that takes the request and never sends: the buffer waits until the stop.
class SilentRequester : public ImageRequester {
 public:
  void post(const ImageRequest&) override {
    std::lock_guard<std::mutex> g(m);
    ++posts;
    cv.notify_all();
  }
  RequestState state(std::uint32_t& error) override {
    error = 0;
    return RequestState::InProgress;
  }
  std::uint32_t takeResult(std::chrono::milliseconds, std::uint32_t) override { return 0; }
  // Whether the image thread posted a request within the deadline.
  bool waitForPost() {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, testsupport::kWaitLimit, [&] { return posts > 0; });
  }
  std::mutex m;
  std::condition_variable cv;
  int posts = 0;
};

TEST_F(ReceiverTest, StopCancelsTheImageBeingFilledAndEndsTheQueuedOnes) {
  auto cam = startCamera({});
  auto silent = std::make_shared<SilentRequester>();
  start(*cam, silent);
  std::vector<std::unique_ptr<CallerBuffer>> buffers;
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(std::make_unique<CallerBuffer>(cam->imageSize()));
    ASSERT_TRUE(cam->stream->queue(buffers.back()->entry));
  }
  ASSERT_TRUE(silent->waitForPost()) << "waited for the image thread to post its request";
  EXPECT_TRUE(cam->stream->stop());
  EXPECT_FALSE(cam->stream->stop());
  for (auto& b : buffers) ASSERT_TRUE(b->finished(0));
  EXPECT_EQ(buffers[0]->status, bs::kCancelled);
  EXPECT_EQ(buffers[1]->status, bs::kStreamStopped);
  EXPECT_EQ(buffers[2]->status, bs::kStreamStopped);
  EXPECT_EQ(cam->stream->pending(), 0u);
  CallerBuffer late(cam->imageSize());
  EXPECT_FALSE(cam->stream->queue(late.entry));
}

// Counts the cameras whose request is under way: more than one at a time breaks the turns.
class TurnWatch {
 public:
  void enter() {
    if (inside_.fetch_add(1) != 0) overlaps_.fetch_add(1);
  }
  void leave() { inside_.fetch_sub(1); }
  int overlaps() const { return overlaps_.load(); }

 private:
  std::atomic<int> inside_{0};
  std::atomic<int> overlaps_{0};
};

class WatchedRequester : public ImageRequester {
 public:
  WatchedRequester(std::shared_ptr<ImageRequester> inner, TurnWatch& watch) : inner_(std::move(inner)), watch_(watch) {}
  void post(const ImageRequest& r) override {
    watch_.enter();
    open_ = true;
    inner_->post(r);
  }
  RequestState state(std::uint32_t& error) override { return inner_->state(error); }
  std::uint32_t takeResult(std::chrono::milliseconds limit, std::uint32_t timeoutError) override {
    if (open_) watch_.leave();
    open_ = false;
    return inner_->takeResult(limit, timeoutError);
  }

 private:
  std::shared_ptr<ImageRequester> inner_;
  TurnWatch& watch_;
  bool open_ = false;  // only the image thread touches it
};

TEST_F(ReceiverTest, SynchronisedCamerasTakeTurns) {
  auto sync = std::make_shared<SyncCtrl>();
  TurnWatch watch;
  auto a = startCamera({}, false, 1500, sync);
  auto b = startCamera({}, true, 1500, sync);
  start(*a, std::make_shared<WatchedRequester>(a->requester, watch));
  start(*b, std::make_shared<WatchedRequester>(b->requester, watch));
  std::vector<std::unique_ptr<CallerBuffer>> buffers;
  for (int i = 0; i < 6; ++i)
    for (Camera* c : {a.get(), b.get()}) {
      buffers.push_back(std::make_unique<CallerBuffer>(c->imageSize()));
      ASSERT_TRUE(c->stream->queue(buffers.back()->entry));
    }
  for (auto& buf : buffers) {
    ASSERT_TRUE(buf->finished());
    EXPECT_EQ(buf->status, bs::kComplete);
  }
  EXPECT_EQ(watch.overlaps(), 0);
  EXPECT_GE(a->requester->posts.load(), 6);
  EXPECT_GE(b->requester->posts.load(), 6);
}

TEST_F(ReceiverTest, StopWakesACameraWaitingForItsTurn) {
  auto sync = std::make_shared<SyncCtrl>();
  auto a = startCamera({}, false, 1500, sync);
  auto b = startCamera({}, false, 1500, sync);
  auto silent = std::make_shared<SilentRequester>();
  start(*a, silent);
  CallerBuffer holding(a->imageSize());
  ASSERT_TRUE(a->stream->queue(holding.entry));
  ASSERT_TRUE(silent->waitForPost()) << "waited for camera a to post its request";  // a now holds the turn
  start(*b);
  CallerBuffer waiting(b->imageSize());
  ASSERT_TRUE(b->stream->queue(waiting.entry));
  ASSERT_TRUE(testsupport::eventually([&] { return b->stream->imageCounter() != 0; },
                                      "camera b's image thread to take the buffer and wait for its turn"));
  b->stream->stop();
  ASSERT_TRUE(waiting.finished(0));
  EXPECT_EQ(waiting.status, bs::kCancelled);
  EXPECT_EQ(b->requester->posts.load(), 0);
  a->stream->stop();
  EXPECT_EQ(holding.status, bs::kCancelled);
}

// A camera that streams on its own: every request is answered at once.
class FreeRunningRequester : public ImageRequester {
 public:
  void post(const ImageRequest&) override {}
  RequestState state(std::uint32_t& error) override {
    error = 0;
    return RequestState::Answered;
  }
  std::uint32_t takeResult(std::chrono::milliseconds, std::uint32_t) override { return 0; }
};

// A free-running camera sends a new picture per frame while the switch drops 2 % of all
// packets (resend requests and resent packets too): late and resent packets of one image
// arrive among those of the next. An image reported good is one picture throughout.
TEST_F(ReceiverTest, FreeRunningUnderLossNoGoodImageMixesTwoFrames) {
  auto cam = startCamera({"--free-run-ms", "5"});
  test::UdpPeer control(harness_->adapterName(adapter_));
  auto ack = gige::test::transact(control, cam->ip, gige::gvcp_cmd::kWriteReg,
                                  gige::test::be32({gige::reg::kAcquisitionStart, 1}), 7);
  ASSERT_TRUE(ack.size() >= 8 && gige::loadBe16(&ack[0]) == 0) << "the camera did not take AcquisitionStart";
  harness_->setLoss(adapter_, 2);
  start(*cam, std::make_shared<FreeRunningRequester>());
  auto buffers = receive(*cam, 400);
  harness_->setLoss(adapter_, 0);
  int good = 0;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const auto& b = *buffers[i];
    if (b.status != bs::kComplete) {
      EXPECT_EQ(b.status, bs::kLostImage) << "image " << i;
      continue;
    }
    ++good;
    const auto expected = cam->expectedFor(b.memory);
    const auto differ = std::mismatch(b.memory.begin(), b.memory.end(), expected.begin());
    EXPECT_TRUE(differ.first == b.memory.end())
        << "image " << i << " is not one picture of the camera's from byte " << (differ.first - b.memory.begin())
        << " of " << b.memory.size() << " on";
  }
  // Resend recovers nearly all of them; the bound only says that the camera streamed.
  EXPECT_GT(good, 200);
}

}  // namespace
}  // namespace wek::gvlink
