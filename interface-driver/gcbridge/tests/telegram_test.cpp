// Camera command telegrams: size rules, the dispatch table, the unknown-code response and
// the response a handler sends.
#include <gtest/gtest.h>

#include <set>

#include "codes.h"
#include "entry_points.h"
#include "fake_layers.h"
#include "telegram.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;
using namespace gcbridge::testing;

namespace {

// Puts the code at byte 0 and msgSize at byte 2 of `bytes` zeros. The checksum covers the first
// msgSize - 1 bytes and goes in the byte after them: for msgSize 7 it covers bytes 0 to 5 and
// lands in byte 6. It is left out when msgSize is below 5 or larger than the buffer.
std::vector<std::uint8_t> request(std::uint16_t code, std::uint16_t msgSize, std::size_t bytes) {
  std::vector<std::uint8_t> r(bytes, 0);
  telegram::putU16(r.data(), code);
  telegram::putU16(r.data() + 2, msgSize);
  if (msgSize >= 5 && msgSize <= bytes)
    r[msgSize - 1] = telegram::checksum({r.data(), static_cast<std::size_t>(msgSize - 1)});
  return r;
}

// The isolated environment and the fake producer of one camera are members, so they exist before
// SetUp opens camera 1.
class GcbridgeTelegrams : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(entry::openCam(1, &handle), kOk); }
  void TearDown() override { entry::closeCam(&handle); }
  // sizeIn is passed apart from the vector, so a case can give the driver fewer bytes than the
  // buffer holds.
  std::uint32_t send(const std::vector<std::uint8_t>& in, std::uint32_t sizeIn, std::uint8_t* out,
                     std::uint32_t sizeOut) {
    return entry::controlCommand(handle, in.data(), sizeIn, out, sizeOut);
  }
  wek::testsupport::IsolatedEnvironment env;
  FakeProducerScope fake{1};
  HANDLE handle = nullptr;
};

// The cases show the ranges kept: input and msg_size 5 to 511, msg_size no larger than the input,
// output 5 to 512, code not zero. A request that passes them all still gets kErrUnknownCommand for
// 0x9999.
TEST_F(GcbridgeTelegrams, SizeRules) {
  struct Case {
    std::uint16_t code, msgSize;
    std::uint32_t sizeIn, sizeOut;
    std::uint32_t result;
  } cases[] = {
      {0x9999, 7, 4, 20, kErrWrongParameter},     // input smaller than a telegram
      {0x9999, 7, 512, 20, kErrWrongParameter},   // input larger than a telegram
      {0x0000, 7, 7, 20, kErrWrongParameter},     // no command code
      {0x9999, 4, 7, 20, kErrWrongParameter},     // msg_size below 5
      {0x9999, 512, 511, 20, kErrWrongParameter}, // msg_size above 511
      {0x9999, 12, 10, 20, kErrWrongParameter},   // msg_size larger than the input
      {0x9999, 7, 7, 4, kErrWrongParameter},      // output smaller than a telegram
      {0x9999, 7, 7, 513, kErrWrongParameter},    // output larger than a response
      {0x9999, 7, 7, 512, kErrUnknownCommand},    // largest output accepted
      {0x9999, 5, 5, 5, kErrUnknownCommand},      // smallest telegram
      {0x9999, 511, 511, 20, kErrUnknownCommand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << std::dec << " msg " << c.msgSize
                                      << " in " << c.sizeIn << " out " << c.sizeOut);
    // 600 bytes holds every case's msg_size, so each request carries its checksum and only the
    // sizes given to send differ.
    auto in = request(c.code, c.msgSize, 600);
    std::vector<std::uint8_t> out(600, 0xEE);
    EXPECT_EQ(send(in, c.sizeIn, out.data(), c.sizeOut), c.result);
    // The output is filled with 0xEE first, so a refusal that wrote anything would change byte 0.
    if (c.result == kErrWrongParameter) {
      EXPECT_EQ(out[0], 0xEE) << "nothing answered";
    }
  }
}

TEST_F(GcbridgeTelegrams, UnknownCodeGetsTheErrorResponseOnly) {
  auto in = request(0x9999, 7, 7);
  std::vector<std::uint8_t> out(32, 0xEE);
  EXPECT_EQ(send(in, 7, out.data(), 20), kErrUnknownCommand);
  // The response sets bits 0x40 and 0x80 in the low byte, and 0x99 already has 0x80, so 0x9999
  // turns into 0x99D9; the size field takes the output size of 20.
  EXPECT_EQ(telegram::getU16(out.data()), 0x99D9);
  EXPECT_EQ(telegram::getU16(out.data() + 2), 20);
  // Only the code and size are written: bytes 4 onward, the place a checksum would take included,
  // keep their fill.
  for (std::size_t i = 4; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

TEST(GcbridgeTelegramTable, HoldsTheFortySixServedCodes) {
  const auto table = telegram::commands();
  EXPECT_EQ(table.size(), 46u);
  std::set<std::uint16_t> codes;
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    codes.insert(c.code);
    // The group is the low byte: 0x0110 is in group 0x10 and 0x301F in group 0x1F.
    const unsigned group = c.code & 0xFF;
    EXPECT_GE(group, 0x10u);
    EXPECT_LE(group, 0x1Fu);
    EXPECT_LE(c.responseSize, telegram::kMaxResponseSize);
    // Pointers are compared, so findCommand must return the very entry that commands() holds.
    EXPECT_EQ(telegram::findCommand(c.code), &c);
  }
  EXPECT_EQ(codes.size(), 46u);
  EXPECT_EQ(telegram::findCommand(0x9999), nullptr);
  struct Expected {
    std::uint16_t code;
    const char* name;
    std::uint16_t response;
  } spot[] = {{0x0110, "GET_CAMERA_TYPE", 23},      {0x0710, "GET_HARDWARE_VERSIONS", 227},
              {0x0A14, "ARM_CAMERA", 5},            {0x1912, "GET_HW_IO_SIGNAL", 0},
              {0x301F, "SWIR_GENERATE_CORRECTION_DATA", 8}};
  for (const auto& e : spot) {
    const auto* c = telegram::findCommand(e.code);
    ASSERT_NE(c, nullptr) << e.name;
    EXPECT_STREQ(c->name, e.name);
    EXPECT_EQ(c->responseSize, e.response);
  }
}

TEST_F(GcbridgeTelegrams, RequestsShorterThanAHandlerReadsAreRefusedUnanswered) {
  struct Case {
    std::uint16_t code;
    std::uint32_t sizeIn;
    std::uint32_t result;
  } cases[] = {
      {0x0311, 12, kErrWrongParameter},  // SET_ROI reads up to offset 11
      {0x1A12, 17, kErrUnknownCommand},  // long enough: declined by its handler
      {0x0A10, 8, kErrWrongParameter},   // GET_INFO_STRING reads a u32 at offset 4
      {0x0511, 6, kErrWrongParameter},   // SET_BINNING reads a u16 at offset 4
      {0x0D14, 6, kErrWrongParameter},   // SET_TIMESTAMP_MODE
      {0x301F, 6, kErrWrongParameter},   // SWIR_GENERATE_CORRECTION_DATA
      {0x1A12, 16, kErrWrongParameter},  // SET_HW_IO_SIGNAL
      {0x1714, 26, kErrWrongParameter},  // SET_ACQUIRE_MODE_EX
      {0x0110, 5, kOk},                  // a GET reads nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << std::dec << " size " << c.sizeIn);
    // msg_size equals the input size, so only a handler's own read length can refuse these
    // requests: 0x1A12 is refused at 16 bytes but at 17 reaches its handler, which declines it.
    auto in = request(c.code, static_cast<std::uint16_t>(c.sizeIn), c.sizeIn);
    std::vector<std::uint8_t> out(32, 0xEE);
    EXPECT_EQ(send(in, c.sizeIn, out.data(), 32), c.result);
    if (c.result == kErrWrongParameter) {
      EXPECT_EQ(out[0], 0xEE);
    }
  }
}

TEST(GcbridgeTelegramResponse, ChecksumCoversEveryByteIncludingTheResponseBits) {
  for (bool error : {false, true}) {
    telegram::Response r(0x0210, 17);
    r.putU32(4, 8);
    r.putU32(12, 0x12345678);
    std::uint8_t out[32];
    std::memset(out, 0xEE, sizeof out);
    r.send("WEK_TELEGRAM::do_GET_CAMERA_HEALTH_STATUS", {out, sizeof out}, error);
    // A plain response sets 0x80 in the low byte (0x0210 becomes 0x0290); an error response adds
    // 0x40 (0x02D0).
    EXPECT_EQ(telegram::getU16(out), error ? 0x02D0 : 0x0290);
    EXPECT_EQ(telegram::getU16(out + 2), 17);
    // The checksum covers bytes 0 to 15, the response bits included, so it is worked out after
    // they are set.
    EXPECT_EQ(out[16], telegram::checksum({out, 16}));
    EXPECT_EQ(out[17], 0xEE) << "nothing beyond the response";
  }
}

TEST(GcbridgeTelegramResponse, SmallerOutputGetsTheFirstBytes) {
  telegram::Response r(0x0210, 17);
  r.putU32(4, 0x01020304);
  r.putU32(8, 0xA1A2A3A4);
  std::uint8_t full[17], cut[12];
  std::memset(cut, 0xEE, sizeof cut);
  r.send("p", {full, sizeof full});
  telegram::Response again(0x0210, 17);
  again.putU32(4, 0x01020304);
  again.putU32(8, 0xA1A2A3A4);
  // The span of 10 bytes is shorter than the 17-byte response and than cut, so cut[10] shows no
  // byte goes past the span.
  again.send("p", {cut, 10});
  EXPECT_EQ(std::memcmp(cut, full, 10), 0);
  EXPECT_EQ(cut[10], 0xEE);
}

TEST(GcbridgeTelegramResponse, FieldsNeverReachTheChecksumOrBeyond) {
  telegram::Response r(0x0910, 45);
  // With limit 40 at offset 4 the text takes bytes 4 to 42 and its terminator byte 43. The u32 at
  // 42 would cover bytes 42 to 45, the checksum at 44 among them, so it is dropped and byte 42
  // stays 'A'.
  r.putText(4, std::string(100, 'A'), 40);
  r.putU32(42, 0xFFFFFFFF);  // would overlap the checksum: ignored
  std::uint8_t out[45];
  r.send("p", {out, sizeof out});
  EXPECT_EQ(out[4 + 38], 'A');
  EXPECT_EQ(out[4 + 39], 0) << "text fields are terminated";
  EXPECT_EQ(out[44], telegram::checksum({out, 44}));
}

}  // namespace
