// The camera telegram server on UDP 1111: every telegram the driver sends while opening and
// streaming gets its answer of the right length, sizes agree with the camera's features,
// and the error forms and asynchronous messages appear as the faults ask.
#include <gtest/gtest.h>

#include "network_fixture.h"
#include "wek/gige_camera/bootstrap_registers.h"
#include "wek/gige_camera/telegram.h"

namespace wek::gige {
namespace {

namespace tc = telegram_code;

class TelegramTest : public CameraNetworkTest {
 protected:
  // Adds a camera at ip with the given command-line args, then opens peer_ on the fixture's
  // adapter_ for that camera. Calling start again replaces ip_ and peer_, so later sends and
  // receives go to the newest camera only.
  void start(std::vector<std::string> args = {}, const std::string& ip = "192.0.2.10") {
    ip_ = ip;
    addCamera(ip, std::move(args));
    peer_ = std::make_unique<UdpPeer>(harness_->adapterName(adapter_));
  }
  void send(std::span<const uint8_t> bytes) { peer_->sendTo(ip_, kTelegramPort, bytes); }
  // Sends one telegram and waits for a single datagram. It returns an empty vector when nothing
  // arrives, so the callers' size assertions fail before any byte is indexed.
  std::vector<uint8_t> exchange(uint16_t code, std::span<const uint8_t> payload = {}) {
    send(buildTelegram(code, payload));
    auto r = peer_->receive(1);
    return r.empty() ? std::vector<uint8_t>{} : r[0].bytes;
  }
  // Each call opens its own GVCP peer for one register read. A 12-byte ack carries the value
  // big-endian at offset 8. Any other size yields 0xFFFFFFFF, which none of the values this file
  // expects can match.
  uint32_t readReg(uint32_t address) {
    UdpPeer gvcp(harness_->adapterName(adapter_));
    auto ack = test::transact(gvcp, ip_, gvcp_cmd::kReadReg, test::be32({address}), 1);
    return ack.size() == 12 ? loadBe32(&ack[8]) : 0xFFFFFFFF;
  }

  std::string ip_;
  std::unique_ptr<UdpPeer> peer_;
};

// Writes each (value, byte count) pair low byte first and keeps only that many bytes. For example,
// {{50001, 2}} gives 0x51 0xC3, and {{0x07, 1}} gives 0x07.
std::vector<uint8_t> le(std::initializer_list<std::pair<uint32_t, int>> fields) {
  std::vector<uint8_t> out;
  for (auto [v, size] : fields)
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// Each case checks three things: the total answer length, the answer code (the request code plus
// kTelegramAnswerFlag), and that bytes 2..3 repeat the total length. An ASSERT inside the loop
// ends the whole test at the first case that fails.
TEST_F(TelegramTest, EveryDriverTelegramIsAnsweredWithItsLength) {
  start();
  const struct {
    const char* name;
    uint16_t code;
    std::vector<uint8_t> payload;
    size_t answerLength;
  } cases[] = {
      {"access time", tc::kSetAccessTime, le({{12000, 2}, {50000, 2}}), 5},
      {"access time, short form", tc::kSetAccessTime, le({{0, 2}}), 5},
      {"stream port", tc::kSetStreamPort, le({{50001, 2}}), 5},
      {"pixel format", tc::kSetPixelFormat, le({{0x01100007, 4}}), 5},
      {"packet size", tc::kSetPacketSize, le({{1464, 2}}), 5},
      {"packet delay", tc::kSetPacketDelay, le({{4000, 4}}), 5},
      {"burst mode", tc::kSetBurstMode, le({{0, 1}}), 5},
      {"heartbeat", tc::kSetHeartbeat, le({{4000, 4}}), 5},
      {"link configuration read", tc::kGetLinkConfig, {}, 12},
      {"link configuration write", tc::kSetLinkConfig, le({{80000000, 4}, {0x07, 1}, {1, 1}, {0x10, 1}}), 12},
      {"transfer mode read", tc::kGetTransferMode, {}, 33},
      {"packet delay read", tc::kGetPacketDelay, {}, 9},
      {"pixel format read", tc::kGetPixelFormat, {}, 9},
      {"metadata mode", tc::kGetMetadataMode, {}, 15},
      {"double image mode", tc::kGetDoubleImageMode, {}, 7},
      {"active segment", tc::kGetActiveSegment, {}, 7},
      {"segment sizes", tc::kGetSizes, le({{1, 2}}), 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = exchange(c.code, c.payload);
    // This must be an ASSERT and not an EXPECT. An empty or short answer would otherwise be
    // indexed at offset 0 or 2.
    ASSERT_EQ(answer.size(), c.answerLength);
    EXPECT_EQ(loadLe16(&answer[0]), c.code + kTelegramAnswerFlag);
    EXPECT_EQ(loadLe16(&answer[2]), c.answerLength);
    EXPECT_TRUE(parseTelegram(answer));
  }
  // The link configuration reads back as written.
  auto link = exchange(tc::kGetLinkConfig);
  // The 2-byte code and 2-byte length, then the 4-byte rate, come before the written bytes. That
  // puts 0x07 at offset 8 and 1 at offset 9.
  ASSERT_EQ(link.size(), 12u);
  EXPECT_EQ(link[8], 0x07);
  EXPECT_EQ(link[9], 1);
}

TEST_F(TelegramTest, TransferModeSizesAgreeWithTheCameraFeatures) {
  start();
  // Sets mode 1, 320 x 200 twice, then 160, padded with zeros to the 28 bytes the server takes. In
  // the 33-byte answer these fields start at offset 4, so 320 is at 6, 200 at 8 and 160 at 14.
  std::vector<uint8_t> mode = le({{1, 2}, {320, 2}, {200, 2}, {320, 2}, {200, 2}, {160, 2}});
  mode.resize(28, 0);
  auto written = exchange(tc::kSetTransferMode, mode);
  ASSERT_EQ(written.size(), 33u);
  auto read = exchange(tc::kGetTransferMode);
  ASSERT_EQ(read.size(), 33u);
  EXPECT_EQ(loadLe16(&read[4]), 1);
  EXPECT_EQ(loadLe16(&read[6]), 320);
  EXPECT_EQ(loadLe16(&read[8]), 200);
  EXPECT_EQ(loadLe16(&read[14]), 160);
  EXPECT_EQ(readReg(reg::kWidth), 320u);
  EXPECT_EQ(readReg(reg::kHeight), 200u);
  // The transfer mode also reaches the GVCP registers. With 2 bytes per pixel, the payload is 320
  // × 200 × 2 = 128000 bytes.
  EXPECT_EQ(readReg(reg::kPayloadSize), 320u * 200u * 2u);
  auto sizes = exchange(tc::kGetSizes, le({{1, 2}}));
  ASSERT_EQ(sizes.size(), 23u);
  // Offsets 14/16 and 18/20 are read as inclusive corners. For example, x1 319 minus x0 0 plus 1
  // gives the width 320.
  EXPECT_EQ(loadLe16(&sizes[18]) - loadLe16(&sizes[14]) + 1, 320);
  EXPECT_EQ(loadLe16(&sizes[20]) - loadLe16(&sizes[16]) + 1, 200);
}

// Every error answer is 9 bytes, with the code plus kTelegramErrorFlag at offset 0 and the 32-bit
// error at offset 4. In the bad-checksum case, the raw datagram's first two bytes give the code
// 0x0615 little-endian, and the answer echoes it.
TEST_F(TelegramTest, ErrorAnswersCarryTheCodeAndTheError) {
  start();
  const struct {
    const char* name;
    std::vector<uint8_t> datagram;
    uint16_t answerCode;
    uint32_t error;
  } cases[] = {
      {"unknown code", buildTelegram(0x7777, {}), 0x7777 + kTelegramErrorFlag, telegram_error::kUnknownCommand},
      {"bad checksum", {0x15, 0x06, 0x05, 0x00, 0x00}, 0x0615 + kTelegramErrorFlag, telegram_error::kWrongParameter},
      {"payload too short", buildTelegram(tc::kSetPacketDelay, le({{1, 2}})), tc::kSetPacketDelay + kTelegramErrorFlag,
       telegram_error::kWrongParameter},
      {"image beyond camera RAM", buildTelegram(tc::kReadImages, le({{1, 2}, {5, 4}, {999, 4}})),
       tc::kReadImages + kTelegramErrorFlag, telegram_error::kNoImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send(c.datagram);
    auto r = peer_->receive(1);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].bytes.size(), 9u);
    EXPECT_EQ(loadLe16(&r[0].bytes[0]), c.answerCode);
    EXPECT_EQ(loadLe32(&r[0].bytes[4]), c.error);
  }
}

TEST_F(TelegramTest, FaultsChangeTheAnswers) {
  const uint16_t code = tc::kGetPixelFormat;
  // This is the request code with its two bytes exchanged, plus the error flag: the form the
  // swapped-error fault is expected to send.
  const uint16_t swapped = static_cast<uint16_t>(((code >> 8) | (code << 8)) + kTelegramErrorFlag);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<uint16_t> codes;  // answer codes in the order they arrive
  } cases[] = {
      {"byte-swapped error", {"--telegram-swapped-error", "1"}, {swapped}},
      {"error code", {"--telegram-error", "0x80001020"}, {static_cast<uint16_t>(code + kTelegramErrorFlag)}},
      {"asynchronous message first", {"--telegram-async-first", "1"}, {tc::kImageTransferDone, static_cast<uint16_t>(code + kTelegramAnswerFlag)}},
      {"wrong code first", {"--telegram-wrong-code", "1"}, {static_cast<uint16_t>(code + 1 + kTelegramAnswerFlag), static_cast<uint16_t>(code + kTelegramAnswerFlag)}},
      {"late", {"--telegram-late-ms", "300"}, {static_cast<uint16_t>(code + kTelegramAnswerFlag)}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.args, "192.0.2." + std::to_string(20 + n++));
    send(buildTelegram(code, {}));
    // The loop asks for exactly as many datagrams as the case lists and compares them in arrival
    // order. An extra or missing message fails the size assertion.
    auto r = peer_->receive(c.codes.size());
    ASSERT_EQ(r.size(), c.codes.size());
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(loadLe16(&r[i].bytes[0]), c.codes[i]) << i;
  }
}

TEST_F(TelegramTest, SilentCodesGetNoAnswerWhileOthersDo) {
  // The access-time telegram is meant to go unanswered. The single datagram read must therefore be
  // the pixel-format answer, not a late answer to the first telegram.
  start({"--telegram-silent-codes", "0x091F"});
  send(buildTelegram(tc::kSetAccessTime, le({{12000, 2}})));
  send(buildTelegram(tc::kGetPixelFormat, {}));
  auto r = peer_->receive(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(loadLe16(&r[0].bytes[0]), tc::kGetPixelFormat + kTelegramAnswerFlag);
}

}  // namespace
}  // namespace wek::gige
