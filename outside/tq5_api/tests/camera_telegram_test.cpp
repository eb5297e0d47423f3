// The checks every answer from a driver passes before the library reads a field of it.
#include <gtest/gtest.h>

#include <vector>

#include "camera_telegram.h"
#include "wek/tq5_api/tq5_api.h"

namespace tg = wek::tq5::telegram;

namespace {

// A well-formed answer to GET_ROI (13 bytes): region 1..64 x 1..32.
std::vector<std::uint8_t> roi_answer() {
  // request(code, n) builds an n-byte payload behind a 4-byte header (code at offset 0, size at
  // offset 2) and a 1-byte checksum. That gives 7 bytes for n = 2 and 13 here. The four u16 writes
  // fill offsets 4, 6, 8 and 10 with the region corners.
  std::vector<std::uint8_t> a = tg::request(tg::kGetRoi.code | tg::kAnswerBit, 8);
  tg::put_u16(a, 4, 1);
  tg::put_u16(a, 6, 1);
  tg::put_u16(a, 8, 64);
  tg::put_u16(a, 10, 32);
  // Sealing comes after every field write because it sets the checksum over the finished bytes.
  // Any write after it leaves the answer with a wrong checksum.
  tg::seal(a);
  return a;
}

TEST(CameraTelegram, RequestGoldenBytes) {
  std::vector<std::uint8_t> t = tg::request(tg::kSetRecordingState.code, 2);
  tg::put_u16(t, 4, 1);
  tg::seal(t);
  // The expected bytes pin the exact wire layout. Their 7 bytes are the 4-byte header, the 2-byte
  // recording state and the checksum.
  const std::vector<std::uint8_t> golden = {0x14, 0x06, 0x07, 0x00, 0x01, 0x00, 0x22};
  EXPECT_EQ(t, golden);
}

TEST(CameraTelegram, AnswersAreCheckedBeforeUse) {
  struct Case {
    const char* name;
    void (*spoil)(std::vector<std::uint8_t>&);
    std::uint32_t expected;
  };
  // Each case spoils a fresh copy of the well-formed answer in one way. Expected 0 means the
  // answer is accepted. Any other value is the status check_answer returns instead.
  const Case cases[] = {
      {"well formed", [](std::vector<std::uint8_t>&) {}, 0},
      {"checksum wrong", [](std::vector<std::uint8_t>& a) { a.back() ^= 1; }, WEK_ERROR_SDK_INTERNAL},
      {"another command's answer",
       [](std::vector<std::uint8_t>& a) {
         // Resealing keeps the checksum right, so the mismatched command code is the only defect
         // the check can see.
         tg::put_u16(a, 0, tg::kGetBinning.code | tg::kAnswerBit);
         tg::seal(a);
       },
       WEK_ERROR_SDK_INTERNAL},
      {"answer bit missing",
       [](std::vector<std::uint8_t>& a) {
         tg::put_u16(a, 0, tg::kGetRoi.code);
         tg::seal(a);
       },
       WEK_ERROR_SDK_INTERNAL},
      {"size field beyond what arrived",
       [](std::vector<std::uint8_t>& a) { tg::put_u16(a, 2, static_cast<std::uint16_t>(a.size() + 1)); },
       WEK_ERROR_SDK_INTERNAL},
      {"size field below the smallest telegram", [](std::vector<std::uint8_t>& a) { tg::put_u16(a, 2, 4); },
       WEK_ERROR_SDK_INTERNAL},
      {"shorter than the command's answer",
       [](std::vector<std::uint8_t>& a) {
         // Nine bytes leave a 4-byte payload, too short for the 8 that GET_ROI's answer needs. The
         // size field and checksum are updated so that only the length is at fault.
         a.resize(9);
         tg::put_u16(a, 2, 9);
         tg::seal(a);
       },
       WEK_ERROR_SDK_INTERNAL},
      {"error answer with the camera's code",
       [](std::vector<std::uint8_t>& a) {
         a.resize(9);
         // With the error bits set, the u32 at offset 4 is the camera's own error code, and
         // check_answer passes it through as the result.
         tg::put_u16(a, 0, tg::kGetRoi.code | tg::kErrorBits);
         tg::put_u16(a, 2, 9);
         tg::put_u32(a, 4, 0x80002001);
         tg::seal(a);
       },
       0x80002001},
      {"error answer without a code",
       [](std::vector<std::uint8_t>& a) {
         // Five bytes hold only the header and checksum, so there is no room for an error code.
         // That case is reported as not supported rather than as an internal error.
         a.resize(5);
         tg::put_u16(a, 0, tg::kGetRoi.code | tg::kErrorBits);
         tg::put_u16(a, 2, 5);
         tg::seal(a);
       },
       WEK_ERROR_SDK_NOT_SUPPORTED},
      {"fewer bytes than a telegram", [](std::vector<std::uint8_t>& a) { a.resize(4); }, WEK_ERROR_SDK_INTERNAL},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE names the failing case in the test output.
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> a = roi_answer();
    c.spoil(a);
    EXPECT_EQ(tg::check_answer(tg::kGetRoi, a), c.expected);
  }
}

}  // namespace
