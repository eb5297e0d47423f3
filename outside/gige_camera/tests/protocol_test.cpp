// Golden bytes of the GVCP, GVSP and telegram builders and the checks of their parsers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "wek/gige_camera/gvcp.h"
#include "wek/gige_camera/gvsp.h"
#include "wek/gige_camera/telegram.h"
#include "wek/testsupport/netns_harness.h"

namespace wek::gige {
namespace {

using Bytes = std::vector<uint8_t>;

// A discovery ack is 256 bytes: an 8-byte header of status 0, ack code 0x0003, length 0xF8 (256 -
// 8 = 248) and the request id, then the fields. The offsets below count from the end of that
// header, which is why `p` starts at `ack.data() + 8`.
TEST(Gvcp, DiscoveryAckPutsVendorFieldsLittleEndianInReservedBytes) {
  DiscoveryInfo info;
  info.mac = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
  info.vendorType = 0x0240;
  info.vendorSubType = 0x0007;
  info.vendorSerial = 0x00012345;
  info.vendorValid = 1;
  info.ip = 0xC0000202;
  info.mask = 0xFFFFFF00;
  info.deviceVersion = "GigE Gen2 / USB 3.0";
  Bytes ack = buildDiscoveryAck(info, 0x0001);
  ASSERT_EQ(ack.size(), 256u);
  EXPECT_EQ(Bytes(ack.begin(), ack.begin() + 8), (Bytes{0x00, 0x00, 0x00, 0x03, 0x00, 0xF8, 0x00, 0x01}));
  const uint8_t* p = ack.data() + 8;
  EXPECT_EQ(Bytes(p + 0x0A, p + 0x10), (Bytes{0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(Bytes(p + 0x18, p + 0x1C), (Bytes{0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(p + 0x24, p + 0x28), (Bytes{192, 0, 2, 2}));
  // The vendor type 0x0240 and subtype 0x0007 go low byte first, each in four bytes, unlike the
  // big-endian IP just before them.
  EXPECT_EQ(Bytes(p + 0x28, p + 0x30), (Bytes{0x40, 0x02, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(p + 0x40, p + 0x44), (Bytes{0x45, 0x23, 0x01, 0x00}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 0x88)), "GigE Gen2 / USB 3.0");
  // The round trip must give back the little-endian vendor serial and the big-endian IP unchanged.
  auto back = parseDiscoveryAck(ack);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->vendorSerial, 0x12345u);
  EXPECT_EQ(back->ip, 0xC0000202u);
}

TEST(Gvcp, ForceIpAndPacketResendGoldenBytes) {
  ForceIpRequest f;
  f.mac = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};
  f.ip = 0xC6336401;
  f.mask = 0xFFFFFF00;
  Bytes force = buildForceIp(f, 2);
  ASSERT_EQ(force.size(), 64u);
  // The length word 0x0038 is 56, the 64-byte command minus its 8-byte header. The parser takes
  // only the part after that header.
  EXPECT_EQ(Bytes(force.begin(), force.begin() + 8), (Bytes{0x42, 0x11, 0x00, 0x04, 0x00, 0x38, 0x00, 0x02}));
  auto parsed = parseForceIp(std::span(force).subspan(8));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->mac, f.mac);
  EXPECT_EQ(parsed->ip, f.ip);

  // Block 7, packets 10 to 12 on stream channel 1.
  Bytes resend = buildPacketResend({1, 7, 10, 12, false}, 0x0102);
  // After the header come the channel and the block id in two bytes each, then the first and last
  // packet ids in four bytes each. That is 12 bytes, the length 0x000C.
  EXPECT_EQ(resend, (Bytes{0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x01, 0x02, 0x00, 0x01, 0x00, 0x07, 0, 0, 0, 0x0A, 0, 0, 0, 0x0C}));
  // A block id above 16 bits needs the extended form, which gives 28 bytes: 8 of header and 20 of
  // payload.
  Bytes extended = buildPacketResend({0, 0x100000007ull, 10, 12, true}, 3);
  ASSERT_EQ(extended.size(), 28u);
  // The parser reads the form from the flags byte, `extended[1]`, not from the payload's size.
  auto r = parsePacketResend(extended[1], std::span(extended).subspan(8));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->extendedIds);
  EXPECT_EQ(r->blockId, 0x100000007ull);
  EXPECT_EQ(r->lastPacketId, 12u);
}

TEST(Gvcp, ParsersRefuseWhatTheDatagramDoesNotHold) {
  const struct {
    const char* name;
    Bytes datagram;
    bool command;
  } cases[] = {
      {"short", {0x42, 0x01, 0x00, 0x80}, false},
      {"wrong key", {0x43, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01}, false},
      {"length beyond datagram", {0x42, 0x01, 0x00, 0x80, 0x00, 0x08, 0x00, 0x01, 0, 0, 0, 0}, false},
      {"exact", {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0, 0, 0x0A, 0}, true},
  };
  // A datagram is refused when its key is not 0x42, when it is shorter than the header, or when
  // the length word claims more bytes than follow. Four bytes after a length of 4 is accepted.
  for (const auto& c : cases) EXPECT_EQ(parseGvcpCommand(c.datagram).has_value(), c.command) << c.name;
  EXPECT_FALSE(parsePacketResend(0x10, Bytes(12, 0)));  // extended form needs 20 bytes
  // The force IP payload is 56 bytes, so one byte short is refused.
  EXPECT_FALSE(parseForceIp(Bytes(55, 0)));
  Bytes ack = buildDiscoveryAck({}, 1);
  ack.resize(200);
  // A discovery ack cut from 256 to 200 bytes is refused, even though every builder byte before
  // the cut is intact.
  EXPECT_FALSE(parseDiscoveryAck(ack));
}

TEST(Gvsp, HeadersInStandardAndExtendedForm) {
  uint8_t std8[8];
  putGvspHeader(std8, {0, 0x1234, gvsp_format::kPayload, 0x00ABCDEF, false});
  // The standard form has a 16-bit status, a 16-bit block id, a format byte and a 24-bit packet
  // id.
  EXPECT_EQ(Bytes(std8, std8 + 8), (Bytes{0x00, 0x00, 0x12, 0x34, 0x03, 0xAB, 0xCD, 0xEF}));
  uint8_t ext[20];
  putGvspHeader(ext, {0x800C, 0x0102030405060708ull, gvsp_format::kTrailer, 0x11223344, true});
  // The extended form sets 0x80 in the format byte and moves the ids after it: a 64-bit block id,
  // then a 32-bit packet id.
  EXPECT_EQ(Bytes(ext, ext + 20), (Bytes{0x80, 0x0C, 0, 0, 0x82, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33, 0x44}));
  auto h = parseGvspHeader(Bytes(ext, ext + 20));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->extendedIds);
  EXPECT_EQ(h->format, gvsp_format::kTrailer);
  EXPECT_EQ(h->packetId, 0x11223344u);
  // A 12-byte buffer cannot hold the 20-byte extended header.
  EXPECT_FALSE(parseGvspHeader(Bytes(ext, ext + 12)));
}

TEST(Gvsp, TestPatternFollowsTheSixteenBitGenerator) {
  Bytes data(6);
  fillTestPattern(data);
  // 0xFFFF -> 0xFFE9 -> 0xFFE2 -> 0x7FF1 -> 0xBFEE -> 0x5FF7: the low bytes.
  EXPECT_EQ(data, (Bytes{0xFF, 0xE9, 0xE2, 0xF1, 0xEE, 0xF7}));
}

TEST(Telegram, ChecksumLengthAndErrorForms) {
  Bytes answer = buildTelegram(0x0C9F, {});
  // The code and the length 5 are little-endian. The last byte is the 8-bit sum of the others:
  // 0x9F + 0x0C + 0x05 + 0x00 = 0xB0.
  EXPECT_EQ(answer, (Bytes{0x9F, 0x0C, 0x05, 0x00, 0xB0}));
  ASSERT_TRUE(parseTelegram(answer));
  Bytes error = buildTelegramError(0x0615, 0x80002018);
  // Nine bytes hold the 4-byte header, the 32-bit error code and the checksum. The error form ORs
  // 0xC0 into the code's low byte: 0x15 becomes 0xD5.
  EXPECT_EQ(error.size(), 9u);
  EXPECT_EQ(error[0], 0xD5);
  EXPECT_EQ(error[1], 0x06);
  Bytes swapped = buildSwappedTelegramError(0x0615, 1);
  // The swapped form puts the code's high byte first and adds 0xC0 to that byte instead.
  EXPECT_EQ(swapped[0], 0x06 + 0xC0);
  EXPECT_EQ(swapped[1], 0x15);

  const struct {
    const char* name;
    Bytes datagram;
  } refused[] = {
      {"too short", {0x9F, 0x0C, 0x05, 0x00}},
      {"bad checksum", {0x9F, 0x0C, 0x05, 0x00, 0xB1}},
      {"length above datagram", {0x9F, 0x0C, 0x09, 0x00, 0xB0}},
      {"length below minimum", {0x9F, 0x0C, 0x04, 0x00, 0xAF}},
  };
  for (const auto& c : refused) EXPECT_FALSE(parseTelegram(c.datagram)) << c.name;
}

// This program runs where it was started, outside any driver namespace: the harness must
// refuse to broadcast from here.
TEST(NetnsHarnessGuard, RefusesToRunOutsideADriverNamespace) {
  // A null reason means the harness could run here, which is the case this test cannot check.
  if (testsupport::netnsUnavailableReason() == std::nullopt) GTEST_SKIP() << "started inside a driver namespace";
  struct stat mine {}, init {};
  // A net namespace inode that differs from process 1's means the process was started in a private
  // namespace, so a refusal would prove nothing.
  if (stat("/proc/thread-self/ns/net", &mine) == 0 && stat("/proc/1/ns/net", &init) == 0 && mine.st_ino != init.st_ino)
    GTEST_SKIP() << "started in a private network namespace";
  EXPECT_THROW(testsupport::NetnsHarness(), std::runtime_error);
}

}  // namespace
}  // namespace wek::gige
