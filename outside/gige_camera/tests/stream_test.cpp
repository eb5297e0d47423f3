// GVSP from the emulated camera over the harness's wire: test packets with the generator's
// data and the do-not-fragment bit against the adapter's MTU, images as leader, payload and
// trailer with standard or extended ids, packet resend from the camera's history, the
// stream faults, and the older generation streaming from its control port.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "network_fixture.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/gvsp.h"
#include "wek/gige_camera/telegram.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::gige {
namespace {

constexpr uint32_t kHostIp = 0xC0000201;  // 192.0.2.1
constexpr uint32_t kWidth = 64, kHeight = 32;

// GigE Vision 1 cameras use standard ids, version 2 cameras extended ones.
const struct {
  const char* name;
  const char* gevMajor;
  bool extended;
} kIdForms[] = {{"standard ids", "1", false}, {"extended ids", "2", true}};

struct Packet {
  GvspHeader header;
  std::vector<uint8_t> payload;
  uint16_t sourcePort = 0;
};

class StreamTest : public CameraNetworkTest {
 protected:
  void startCamera(std::vector<std::string> args, const std::string& ip = "192.0.2.10") {
    ip_ = ip;
    // No pause of a busy machine may end the host's control between two steps of a test.
    args.insert(args.begin(), {"--heartbeat-ms", "600000"});
    args.insert(args.end(), {"--width", std::to_string(kWidth), "--height", std::to_string(kHeight)});
    addCamera(ip, args);
    control_ = std::make_unique<UdpPeer>(harness_->adapterName(adapter_));
    stream_ = std::make_unique<UdpPeer>(harness_->adapterName(adapter_));
    telegrams_ = std::make_unique<UdpPeer>(harness_->adapterName(adapter_));
  }

  uint16_t writeReg(uint32_t address, uint32_t value) {
    auto ack = test::transact(*control_, ip_, gvcp_cmd::kWriteReg, test::be32({address, value}), nextId());
    return ack.size() >= 8 ? loadBe16(&ack[0]) : 0xFFFF;
  }

  // The stream source port the camera announces (GevSCSP); 0 when it does not answer.
  uint32_t announcedSourcePort() {
    auto a = test::transact(*control_, ip_, gvcp_cmd::kReadReg, test::be32({reg::kStreamChannelBase + reg::kScSourcePort}),
                            nextId());
    return a.size() == 12 ? loadBe32(&a[8]) : 0;
  }

  void configureStream(uint32_t packetSize) {
    const uint32_t sc = reg::kStreamChannelBase;
    ASSERT_EQ(writeReg(reg::kControlChannelPrivilege, 1), 0);
    ASSERT_EQ(writeReg(sc + reg::kScDestination, kHostIp), 0);
    ASSERT_EQ(writeReg(sc + reg::kScPort, stream_->port()), 0);
    ASSERT_EQ(writeReg(sc + reg::kScPacketSize, packetSize), 0);
  }

  // One telegram exchange; returns the answer.
  std::vector<uint8_t> telegram(uint16_t code, std::span<const uint8_t> payload = {}) {
    telegrams_->sendTo(ip_, kTelegramPort, buildTelegram(code, payload));
    auto r = telegrams_->receive(1);
    return r.empty() ? std::vector<uint8_t>{} : r[0].bytes;
  }

  // Receives until the trailer (or `count` packets) arrived, bounded by a time-out.
  std::vector<Packet> receivePackets(size_t count, bool untilTrailer = true) {
    std::vector<Packet> out;
    while (out.size() < count) {
      auto r = stream_->receive(1, 3000);
      if (r.empty()) break;
      auto h = parseGvspHeader(r[0].bytes);
      if (!h) continue;
      size_t hs = gvspHeaderSize(h->extendedIds);
      out.push_back({*h, std::vector<uint8_t>(r[0].bytes.begin() + std::min(hs, r[0].bytes.size()), r[0].bytes.end()),
                     ntohs(r[0].from.sin_port)});
      if (untilTrailer && h->format == gvsp_format::kTrailer) break;
    }
    return out;
  }

  static std::vector<uint8_t> expectedPixels(uint32_t seed) {
    std::vector<uint8_t> p(kWidth * kHeight * 2);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint32_t v = x + 3 * y + 7 * seed;
        p[(y * kWidth + x) * 2] = static_cast<uint8_t>(v);
        p[(y * kWidth + x) * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
    return p;
  }

  uint16_t nextId() { return ++id_ == 0 ? ++id_ : id_; }

  std::string ip_;
  std::unique_ptr<UdpPeer> control_, stream_, telegrams_;
  uint16_t id_ = 0;
};

TEST_F(StreamTest, RequestedImageArrivesAsLeaderPayloadAndTrailer) {
  int n = 0;
  for (const auto& c : kIdForms) {
    SCOPED_TRACE(c.name);
    startCamera({"--gev-major", c.gevMajor}, "192.0.2." + std::to_string(10 + n++));
    configureStream(576);
    const size_t payload = 576 - 28 - gvspHeaderSize(c.extended);
    const size_t packets = (kWidth * kHeight * 2 + payload - 1) / payload;
    for (uint64_t block = 1; block <= 2; ++block) {
      auto answer = telegram(telegram_code::kRequestImage);
      ASSERT_EQ(answer.size(), 5u);
      EXPECT_EQ(loadLe16(&answer[0]), telegram_code::kRequestImage + kTelegramAnswerFlag);
      auto got = receivePackets(packets + 2);
      ASSERT_EQ(got.size(), packets + 2);
      std::vector<uint8_t> image;
      for (const auto& p : got) {
        EXPECT_EQ(p.header.extendedIds, c.extended);
        EXPECT_EQ(p.header.blockId, block);
        EXPECT_EQ(p.header.status, 0);
      }
      EXPECT_EQ(got.front().header.format, gvsp_format::kLeader);
      ASSERT_EQ(got.front().payload.size(), kGvspImageLeaderSize);
      EXPECT_EQ(loadBe32(&got.front().payload[12]), 0x01100007u);
      EXPECT_EQ(loadBe32(&got.front().payload[16]), kWidth);
      EXPECT_EQ(loadBe32(&got.front().payload[20]), kHeight);
      for (size_t i = 1; i <= packets; ++i) {
        EXPECT_EQ(got[i].header.format, gvsp_format::kPayload);
        EXPECT_EQ(got[i].header.packetId, i);
        image.insert(image.end(), got[i].payload.begin(), got[i].payload.end());
      }
      EXPECT_EQ(got.back().header.format, gvsp_format::kTrailer);
      EXPECT_EQ(got.back().header.packetId, packets + 1);
      EXPECT_EQ(image, expectedPixels(static_cast<uint32_t>(block)));
    }
  }
}

TEST_F(StreamTest, ImagesFromCameraMemoryAreTheStoredSequence) {
  startCamera({"--gev-major", "1", "--ram-images", "4"});
  configureStream(576);
  const size_t packets = (kWidth * kHeight * 2 + 539) / 540;
  std::vector<uint8_t> request(10, 0);
  storeLe16(&request[0], 1);  // segment
  storeLe32(&request[2], 2);  // first image
  storeLe32(&request[6], 3);  // last image
  auto answer = telegram(telegram_code::kReadImages, request);
  ASSERT_EQ(answer.size(), 5u);
  for (uint32_t image = 2; image <= 3; ++image) {
    SCOPED_TRACE(image);
    auto got = receivePackets(packets + 2);
    ASSERT_EQ(got.size(), packets + 2);
    EXPECT_EQ(got[0].header.blockId, image - 1);  // one block per image sent
    std::vector<uint8_t> pixels;
    for (size_t i = 1; i <= packets; ++i) pixels.insert(pixels.end(), got[i].payload.begin(), got[i].payload.end());
    EXPECT_EQ(pixels, expectedPixels(0x10000 + image));
  }
}

TEST_F(StreamTest, EndOfTransferMessageGoesToTheMessageChannel) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    uint16_t command;  // 0: no message at all
    uint8_t flags;
    uint16_t length;
  } cases[] = {
      {"event asking for an acknowledge", {"--event-ack", "1"}, gvcp_cmd::kEvent, gvcp_flag::kEventAckRequired, 16},
      {"event data with the byte count", {"--event-data", "1"}, gvcp_cmd::kEventData, 0, 20},
      {"events switched off", {"--transfer-events", "0"}, 0, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startCamera(c.args, "192.0.2." + std::to_string(60 + n++));
    configureStream(576);
    UdpPeer messages(harness_->adapterName(adapter_));
    ASSERT_EQ(writeReg(reg::kMessageChannelDestination, kHostIp), 0);
    ASSERT_EQ(writeReg(reg::kMessageChannelPort, messages.port()), 0);
    // A host's packets towards the camera's source ports only open its firewall.
    auto dummy = buildGvcpCommand({0, gvcp_cmd::kReadReg, 0, 1}, {});
    for (uint32_t source : {reg::kMessageChannelSourcePort, reg::kStreamChannelBase + reg::kScSourcePort}) {
      auto ack = test::transact(*control_, ip_, gvcp_cmd::kReadReg, test::be32({source}), nextId());
      ASSERT_EQ(ack.size(), 12u);
      control_->sendTo(ip_, static_cast<uint16_t>(loadBe32(&ack[8])), dummy);
    }
    telegram(telegram_code::kRequestImage);
    if (c.command == 0) {
      // The message would follow the image's trailer at once.
      const auto packets = receivePackets(kWidth * kHeight * 2);  // ends at the trailer
      ASSERT_FALSE(packets.empty());
      EXPECT_EQ(packets.back().header.format, gvsp_format::kTrailer);
      EXPECT_TRUE(messages.receive(1, 300).empty()) << "a message with events switched off";
      continue;
    }
    auto events = messages.receive(1);
    ASSERT_EQ(events.size(), 1u);
    auto h = parseGvcpCommand(events[0].bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->command, c.command);
    EXPECT_EQ(h->flags, c.flags);
    ASSERT_EQ(h->length, c.length);
    EXPECT_EQ(loadBe16(&events[0].bytes[10]), 0x0004);  // end of transfer
    EXPECT_EQ(loadBe16(&events[0].bytes[14]), 1);       // its block
    if (c.command == gvcp_cmd::kEventData) {
      EXPECT_EQ(loadBe32(&events[0].bytes[24]), kWidth * kHeight * 2);
    }
  }
}

// The number after "name = " in arv-camera-test's summary, or -1.
long statistic(const std::string& output, const std::string& name) {
  auto at = output.find(name);
  if (at == std::string::npos) return -1;
  at = output.find('=', at);
  return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + 1, nullptr, 10);
}

TEST_F(StreamTest, AravisStreamsTheFreeRunningCameraAndHasLostPacketsResent) {
  if (std::system("command -v arv-camera-test-0.8 > /dev/null 2>&1") != 0) GTEST_SKIP() << "arv-camera-test-0.8 not installed";
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool resends;
  } cases[] = {{"clean", {}, false}, {"packet 2 lost on first send", {"--drop", "2"}, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--free-run-ms", "20"});
    startCamera(args, "192.0.2." + std::to_string(40 + n++));
    auto run = testsupport::runCommand({"arv-camera-test-0.8", "-n", ip_, "--duration=2"}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Complete images arrived. (How many frames the receiver itself gives up on a busy
    // machine is its own timing, not the camera's.)
    EXPECT_GT(statistic(run.output, "n_completed_buffers"), 0) << run.output;
    if (c.resends) {
      EXPECT_GT(statistic(run.output, "n_resent_packets"), 0) << run.output;
    }
  }
}

// A free-running camera starts its images one period apart, not at the pace of its own
// control loop (which wakes every 20 ms when nothing arrives), and ends after the count.
TEST_F(StreamTest, FreeRunningImagesFollowTheFramePeriodUpToTheCount) {
  constexpr uint32_t kImages = 40;
  startCamera({"--free-run-ms", "2", "--free-run-count", std::to_string(kImages)});
  configureStream(1500);
  ASSERT_EQ(writeReg(reg::kAcquisitionStart, 1), 0);
  std::vector<uint64_t> timestamps;
  for (uint32_t block = 1; block <= kImages; ++block) {
    SCOPED_TRACE(block);
    const size_t packets = (kWidth * kHeight * 2 + 1463) / 1464;
    auto got = receivePackets(packets + 2);
    ASSERT_EQ(got.size(), packets + 2) << "waited for the packets of free-running image " << block;
    ASSERT_EQ(got.front().header.format, gvsp_format::kLeader);
    ASSERT_EQ(got.front().header.blockId, block);
    timestamps.push_back(loadBe64(&got.front().payload[4]));  // time-stamp ticks of 1 ns
    std::vector<uint8_t> pixels;
    for (size_t i = 1; i <= packets; ++i) pixels.insert(pixels.end(), got[i].payload.begin(), got[i].payload.end());
    EXPECT_EQ(pixels, expectedPixels(block));
  }
  // 39 periods of 2 ms take far less than the 780 ms a 20 ms loop needs (the bound leaves a
  // busy machine five times the periods' share).
  EXPECT_LT(timestamps.back() - timestamps.front(), 400'000'000u);
  EXPECT_TRUE(stream_->receive(1, 300).empty()) << "an image after the last of the count";
}

TEST_F(StreamTest, TestPacketsCarryTheGeneratorDataAndRespectDoNotFragment) {
  startCamera({});
  configureStream(1500);
  const uint32_t sc = reg::kStreamChannelBase;
  // Larger than the adapter's MTU with do-not-fragment: lost. Then one that fits: the first
  // to arrive must be that one.
  ASSERT_EQ(writeReg(sc + reg::kScPacketSize, reg::kScpsFireTestPacket | reg::kScpsDoNotFragment | 2000), 0);
  ASSERT_EQ(writeReg(sc + reg::kScPacketSize, reg::kScpsFireTestPacket | reg::kScpsDoNotFragment | 1500), 0);
  auto fits = stream_->receive(1);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].realLength, 1472u);
  EXPECT_EQ(loadBe16(&fits[0].bytes[2]), 0);  // block id 0 marks a test packet
  std::vector<uint8_t> pattern(1472 - 8);
  fillTestPattern(pattern);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), fits[0].bytes.begin() + 8));
  // Without the bit the same size travels fragmented.
  ASSERT_EQ(writeReg(sc + reg::kScPacketSize, reg::kScpsFireTestPacket | 2000), 0);
  auto fragmented = stream_->receive(1);
  ASSERT_EQ(fragmented.size(), 1u);
  EXPECT_EQ(fragmented[0].realLength, 1972u);
}

TEST_F(StreamTest, JumboFramesCarryLargeTestPacketsWhole) {
  int jumbo = harness_->addAdapter({"198.51.100.1", 24, 9000});
  NetnsHarness::Camera c;
  c.program = kEmulator;
  c.adapters = {jumbo};
  c.addresses = {"198.51.100.10"};
  c.arguments = {"--heartbeat-ms", "600000"};
  harness_->addCamera(c);
  ip_ = "198.51.100.10";
  control_ = std::make_unique<UdpPeer>(harness_->adapterName(jumbo));
  stream_ = std::make_unique<UdpPeer>(harness_->adapterName(jumbo));
  const uint32_t sc = reg::kStreamChannelBase;
  ASSERT_EQ(writeReg(reg::kControlChannelPrivilege, 1), 0);
  ASSERT_EQ(writeReg(sc + reg::kScDestination, 0xC6336401), 0);  // 198.51.100.1
  ASSERT_EQ(writeReg(sc + reg::kScPort, stream_->port()), 0);
  ASSERT_EQ(writeReg(sc + reg::kScPacketSize, reg::kScpsFireTestPacket | reg::kScpsDoNotFragment | 8996), 0);
  auto got = stream_->receive(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].realLength, 8996u - 28u);
}

TEST_F(StreamTest, PacketResendServesLostPacketsFromTheHistory) {
  int n = 0;
  for (const auto& c : kIdForms) {
    SCOPED_TRACE(c.name);
    startCamera({"--gev-major", c.gevMajor, "--drop", "3,5", "--history-blocks", "1"}, "192.0.2." + std::to_string(20 + n++));
    configureStream(576);
    const size_t payload = 576 - 28 - gvspHeaderSize(c.extended);
    const size_t packets = (kWidth * kHeight * 2 + payload - 1) / payload;
    telegram(telegram_code::kRequestImage);
    auto got = receivePackets(packets);  // all but the two dropped
    ASSERT_EQ(got.size(), packets);
    for (const auto& p : got) EXPECT_TRUE(p.header.packetId != 3 && p.header.packetId != 5);
    control_->sendTo(ip_, kGvcpPort, buildPacketResend({0, 1, 3, 3, c.extended}, nextId()));
    control_->sendTo(ip_, kGvcpPort, buildPacketResend({0, 1, 5, 5, c.extended}, nextId()));
    auto resent = receivePackets(2, false);
    ASSERT_EQ(resent.size(), 2u);
    EXPECT_EQ(resent[0].header.packetId, 3u);
    EXPECT_EQ(resent[1].header.packetId, 5u);
    auto pixels = expectedPixels(1);
    EXPECT_TRUE(std::equal(resent[1].payload.begin(), resent[1].payload.end(), pixels.begin() + 4 * payload));
    // A second image pushes the first out of the one-image history.
    telegram(telegram_code::kRequestImage);
    receivePackets(packets);
    control_->sendTo(ip_, kGvcpPort, buildPacketResend({0, 1, 2, 2, c.extended}, nextId()));
    auto gone = receivePackets(1, false);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].header.status, gvcp_status::kPacketUnavailable);
    EXPECT_EQ(gone[0].header.packetId, 2u);
  }
}

TEST_F(StreamTest, StreamFaultsShowOnTheWire) {
  // 4096 bytes of image in 540-byte payloads: 8 payload packets, trailer id 9.
  using Check = std::function<void(const std::vector<Packet>&)>;
  auto ids = [](const std::vector<Packet>& got) {
    std::vector<uint32_t> v;
    for (const auto& p : got) v.push_back(p.header.packetId);
    return v;
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    Check check;
  } cases[] = {
      {"missing leader", {"--missing-leader", "1"}, [&](const auto& g) { EXPECT_EQ(ids(g), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9})); }},
      {"bad trailer", {"--bad-trailer", "1"}, [&](const auto& g) { EXPECT_EQ(g.back().header.packetId, 10u); }},
      {"too high ids", {"--too-high-ids", "1"}, [&](const auto& g) { EXPECT_EQ(g[1].header.packetId, 3u); }},
      {"packet status", {"--packet-status", "0x800C"}, [&](const auto& g) { EXPECT_EQ(g[1].header.status, 0x800C); }},
      {"stop mid-image", {"--stop-after", "3"}, [&](const auto& g) { EXPECT_EQ(ids(g), (std::vector<uint32_t>{0, 1, 2, 3})); }},
      {"short payload", {"--short-payload", "10"}, [&](const auto& g) { EXPECT_EQ(g[1].payload.size(), 530u); }},
      {"newer block", {"--newer-block", "1"}, [&](const auto& g) { EXPECT_EQ(g[1].header.blockId, 2u); }},
      {"duplicate", {"--duplicate", "2"}, [&](const auto& g) { EXPECT_EQ(ids(g), (std::vector<uint32_t>{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9})); }},
      {"reorder", {"--reorder", "2"}, [&](const auto& g) { EXPECT_EQ(ids(g), (std::vector<uint32_t>{0, 1, 3, 2, 4, 5, 6, 7, 8, 9})); }},
      {"wrong source", {"--wrong-source", "1"}, [&](const auto& g) {
         EXPECT_NE(g[0].sourcePort, 0);
         EXPECT_NE(g[0].sourcePort, announcedSourcePort());
       }},
      {"unannounced source", {"--unannounced-source", "1"}, [&](const auto& g) {
         EXPECT_NE(g[0].sourcePort, 0);
         EXPECT_NE(g[0].sourcePort, announcedSourcePort());
         for (const auto& p : g) EXPECT_EQ(p.sourcePort, g[0].sourcePort);
         // Its test packet leaves from there too.
         ASSERT_EQ(writeReg(reg::kStreamChannelBase + reg::kScPacketSize, reg::kScpsFireTestPacket | 576), 0);
         auto probe = stream_->receive(1);
         ASSERT_EQ(probe.size(), 1u);
         EXPECT_EQ(ntohs(probe[0].from.sin_port), g[0].sourcePort);
       }},
      // The last of the 8 payload packets carries 4096 - 7 x 540 = 316 bytes of image, then zeros.
      {"padded last packet", {"--pad-last", "1"}, [&](const auto& g) {
         ASSERT_EQ(g.size(), 10u);
         const auto& last = g[8].payload;
         ASSERT_EQ(last.size(), 540u);
         EXPECT_TRUE(std::all_of(last.begin() + 316, last.end(), [](uint8_t b) { return b == 0; }));
         EXPECT_EQ(g[1].payload.size(), 540u);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--gev-major", "1"});
    startCamera(args, "192.0.2." + std::to_string(30 + n++));
    configureStream(576);
    telegram(telegram_code::kRequestImage);
    // Every case but the stopped image ends with a trailer; that one sends four packets.
    auto got = receivePackets(c.name == std::string("stop mid-image") ? 4 : 20);
    ASSERT_FALSE(got.empty());
    c.check(got);
  }
}

TEST_F(StreamTest, OlderGenerationStreamsFromItsControlPortWith1500BytePackets) {
  startCamera({"--version", kOlderGenerationVersion, "--gev-major", "1"});
  ASSERT_EQ(writeReg(reg::kControlChannelPrivilege, 1), 0);
  // The older generation is set up by telegrams: the host's stream port, then an image.
  uint8_t port[2];
  storeLe16(port, stream_->port());
  auto answer = telegram(telegram_code::kSetStreamPort, port);
  ASSERT_EQ(answer.size(), 5u);
  auto scps = test::transact(*control_, ip_, gvcp_cmd::kReadReg, test::be32({reg::kStreamChannelBase + reg::kScPacketSize}), nextId());
  ASSERT_EQ(scps.size(), 12u);
  EXPECT_EQ(loadBe32(&scps[8]) & 0xFFFF, 1500u);
  telegram(telegram_code::kRequestImage);
  auto got = receivePackets(10);
  ASSERT_GE(got.size(), 3u);
  for (const auto& p : got) EXPECT_EQ(p.sourcePort, kGvcpPort);
  EXPECT_EQ(got[1].payload.size(), 1500u - 36u);
  // Its resend requests name stream channel 1.
  control_->sendTo(ip_, kGvcpPort, buildPacketResend({1, 1, 1, 1, false}, nextId()));
  auto resent = receivePackets(1, false);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].header.packetId, 1u);
}

TEST_F(StreamTest, TsharkDissectsTheStream) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  startCamera({"--gev-major", "2"});
  configureStream(576);
  testsupport::TempDir dir;
  std::string pcap = (dir.path() / "stream.pcap").string();
  const std::string port = std::to_string(stream_->port());
  // Leader, 8 payload packets and the trailer.
  testsupport::BackgroundProcess capture({"tshark", "-i", harness_->adapterName(adapter_), "-f",
                                          "udp dst port " + port, "-c", "10", "-w", pcap});
  ASSERT_TRUE(capture.waitForOutput("Capture started"));
  telegram(telegram_code::kRequestImage);
  ASSERT_EQ(receivePackets(10).size(), 10u);
  auto captured = capture.finish();
  ASSERT_EQ(captured.exitCode, 0) << captured.output;
  auto fields = testsupport::runCommand({"tshark", "-r", pcap, "-d", "udp.port==" + port + ",gvsp", "-T", "fields",
                                         "-E", "separator=|", "-e", "gvsp.format", "-e", "gvsp.blockid64",
                                         "-e", "gvsp.packetid32", "-e", "gvsp.sizex", "-e", "gvsp.sizey"});
  ASSERT_EQ(fields.exitCode, 0) << fields.output;
  // The format byte carries the extended-id flag (0x80) beside the format.
  EXPECT_NE(fields.output.find("0x81|1|0|64|32"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("0x83|1|8||"), std::string::npos) << fields.output;
  EXPECT_NE(fields.output.find("0x82|1|9||32"), std::string::npos) << fields.output;
}

TEST_F(StreamTest, LossOnTheBridgeDropsFramesBetweenHostAndCamera) {
  startCamera({});
  // One exchange first, so that the camera's hardware address is known: a frame waiting for
  // address resolution would only be delayed, not lost.
  ASSERT_FALSE(test::transact(*control_, ip_, gvcp_cmd::kReadReg, test::be32({0}), 1).empty());
  harness_->setLoss(adapter_, 100);
  control_->sendTo(ip_, kGvcpPort, buildGvcpCommand({gvcp_flag::kAckRequired, gvcp_cmd::kReadReg, 0, 2}, test::be32({0})));
  harness_->setLoss(adapter_, 0);
  control_->sendTo(ip_, kGvcpPort, buildGvcpCommand({gvcp_flag::kAckRequired, gvcp_cmd::kReadReg, 0, 3}, test::be32({0})));
  auto acks = control_->receive(1);
  ASSERT_EQ(acks.size(), 1u);
  // The command sent during the loss never reached the camera: the first answer is the next one's.
  EXPECT_EQ(loadBe16(&acks[0].bytes[6]), 3);
}

}  // namespace
}  // namespace wek::gige
