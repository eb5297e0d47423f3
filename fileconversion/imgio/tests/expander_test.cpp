/*
 * Tests CImageExpander, which expands 12-bit packed frames in place into 16-bit samples. It looks
 * each code up in a table that holds 32 dithered entries per code, choosing the dither values from
 * a seeded table from the record's dither position on. pack and codes_for build the packed input,
 * and compressed_record wraps it in a Bild flagged as compressed. The tests check fixed table
 * entries, an undithered first row, output that depends on seed and position, and refusals that
 * write nothing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imgio_test_util.h"
#include "wek/imgio/container_format.h"
#include "wek/imgio/expander.h"

namespace wek::imgio {
namespace {

// Packs 12-bit codes, four into three little-endian 16-bit words, into a 16-bit frame.
std::vector<std::uint16_t> pack(const std::vector<int>& codes, std::size_t frame_samples) {
  // The frame is zero-filled to frame_samples. The packed bytes overwrite only its start, three
  // words per four codes, which leaves room for the in-place expansion.
  std::vector<std::uint16_t> frame(frame_samples, 0);
  std::vector<std::uint8_t> bytes;
  // Only whole groups of four are packed, so a trailing one to three codes are dropped. Example:
  // 0x123, 0x456, 0x789, 0xABC give the words 0x1234, 0x5678, 0x9ABC.
  for (std::size_t i = 0; i + 3 < codes.size(); i += 4) {
    const unsigned c0 = codes[i], c1 = codes[i + 1], c2 = codes[i + 2], c3 = codes[i + 3];
    const std::uint16_t w[3] = {static_cast<std::uint16_t>(c0 << 4 | c1 >> 8),
                                static_cast<std::uint16_t>((c1 & 0xFF) << 8 | c2 >> 4),
                                static_cast<std::uint16_t>((c2 & 0xF) << 12 | c3)};
    for (std::uint16_t x : w) {
      bytes.push_back(static_cast<std::uint8_t>(x));
      bytes.push_back(static_cast<std::uint8_t>(x >> 8));
    }
  }
  std::memcpy(frame.data(), bytes.data(), bytes.size());
  return frame;
}

Bild compressed_record(int w, int h, std::vector<std::uint16_t>& frame, int seed, int position) {
  Bild b = test::make_bild(w, h, 2);
  b.pixels = frame.data();
  // Flag 1 marks the record as compressed. A refused record keeps exactly 1.
  b.compressionFlags = 1;
  b.ditherSeed = seed;
  b.ditherPosition = position;
  return b;
}

std::vector<int> codes_for(int w, int h) {
  std::vector<int> c(static_cast<std::size_t>(w) * h);
  // Stepping by 37 modulo 4096 spreads the codes over the 12-bit range: index 0 gives 300 and
  // index 100 gives 4000.
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<int>((i * 37 + 300) % 4096);
  return c;
}

TEST(ImgioExpansionTable, DocumentedEntries) {
  const auto t = CImageExpander::BuildCodeTable(12, 16);
  // 131680 entries are 4115 rows of 32: four leading zero rows, rows for codes 0 to 4105, and zero
  // rows from code 4106 on.
  ASSERT_EQ(t.size(), 131680u);
  // Each code owns 32 entries, one per dither sub-index, shifted by the four zero rows. For
  // example, code 10 at sub-index 28 is t[14 * 32 + 28].
  auto at = [&](int code, int sub) { return t[static_cast<std::size_t>(code + 4) * 32 + sub]; };
  for (int i = 0; i < 128; ++i) EXPECT_EQ(t[i], 0) << i;  // the zero rows
  EXPECT_EQ(at(0, 0), 0);
  // Code 10 rounds up to 11 only from sub-index 28. Codes near 255 step upward across the
  // sub-indices, and codes 4095 to 4105 saturate at 65535.
  EXPECT_EQ(at(10, 27), 10);
  EXPECT_EQ(at(10, 28), 11);
  EXPECT_EQ(at(252, 24), 252);
  EXPECT_EQ(at(252, 25), 253);
  EXPECT_EQ(at(252, 31), 254);
  EXPECT_EQ(at(253, 28), 256);
  EXPECT_EQ(at(254, 30), 257);
  EXPECT_EQ(at(255, 16), 255);
  EXPECT_EQ(at(255, 31), 260);
  EXPECT_EQ(at(256, 0), 257);
  EXPECT_EQ(at(4095, 0), 65535);
  EXPECT_EQ(at(4105, 31), 65535);
  EXPECT_EQ(at(4106, 0), 0);
  // The quadratic part grows monotonically up to the fill.
  for (int i = 8192; i < 4106 * 32 - 1; ++i) ASSERT_LE(t[128 + i], t[128 + i + 1]) << i;
}

TEST(ImgioDitherTable, FollowsTheGenerator) {
  // Each entry is the generator state after one more step, bits 16 to 30, masked with 0xFF. The
  // seed itself is never an entry.
  const auto t = CImageExpander::BuildDitherTable(0xFF, 4, 1);
  std::uint32_t s = 1;
  for (int n = 0; n < 4; ++n) {
    s = s * 214013u + 2531011u;
    EXPECT_EQ(t[n], ((s >> 16) & 0x7FFF) & 0xFF);
  }
}

TEST(ImgioDecompress, FirstRowHasNoDither) {
  std::vector<int> codes(32 * 2, 0);
  codes[0] = 0;
  codes[1] = 255;
  codes[2] = 256;
  codes[3] = 4095;
  auto frame = pack(codes, codes.size());
  Bild b = compressed_record(32, 2, frame, 7, 100);
  CImageExpander x;
  ASSERT_EQ(x.Decompress(&b), 0);
  // Row 0 reads the sub-index 0 entries: 256 becomes 257 and 4095 becomes 65535, matching at(256,
  // 0) and at(4095, 0) in the table test.
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[1], 255);
  EXPECT_EQ(frame[2], 257);
  EXPECT_EQ(frame[3], 65535);
  // Expansion adds bit 31 to the flag and keeps bit 0.
  EXPECT_EQ(b.compressionFlags, 0x80000001u);
}

TEST(ImgioDecompress, SameSeedAndPositionGiveSameImage) {
  const int w = 64, h = 8;
  auto a = pack(codes_for(w, h), w * h), c = a, d = a;
  Bild ba = compressed_record(w, h, a, 11, 500), bc = compressed_record(w, h, c, 11, 500),
       bd = compressed_record(w, h, d, 11, 900);
  CImageExpander x, y;
  ASSERT_EQ(x.Decompress(&ba), 0);
  ASSERT_EQ(y.Decompress(&bc), 0);
  ASSERT_EQ(x.Decompress(&bd), 0);
  EXPECT_EQ(a, c);
  // Another position changes every row but the first.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + w, d.begin()));
  // The position shifts the dither from row 1 on, so with 900 instead of 500 rows 1 to 7 differ
  // while row 0 stays equal.
  for (int row = 1; row < h; ++row)
    EXPECT_FALSE(std::equal(a.begin() + row * w, a.begin() + (row + 1) * w, d.begin() + row * w)) << row;
}

TEST(ImgioDecompress, TablesFollowTheSeed) {
  const int w = 32, h = 4;
  CImageExpander x;
  auto f1 = pack(codes_for(w, h), w * h), f2 = f1, f3 = f1;
  Bild b1 = compressed_record(w, h, f1, 5, 0), b2 = compressed_record(w, h, f2, 5, 0),
       b3 = compressed_record(w, h, f3, 6, 0);
  ASSERT_EQ(x.Decompress(&b1), 0);
  // TableSeed reports the seed the tables were last built from. The call with seed 6 rebuilds
  // them, and the image changes.
  EXPECT_EQ(x.TableSeed(), 5);
  ASSERT_EQ(x.Decompress(&b2), 0);
  EXPECT_EQ(f1, f2);
  ASSERT_EQ(x.Decompress(&b3), 0);
  EXPECT_EQ(x.TableSeed(), 6);
  EXPECT_NE(f1, f3);
}

TEST(ImgioDecompress, RefusesWhatWouldLeaveABuffer) {
  struct Case {
    const char* name;
    int w, h, position;
    std::size_t buffer;
  };
  const Case cases[] = {
      {"width not a multiple of 16", 24, 4, 0, SIZE_MAX},
      {"width 0", 0, 4, 0, SIZE_MAX},
      {"negative height", 16, -1, 0, SIZE_MAX},
      {"negative dither position", 32, 4, -1, SIZE_MAX},
      {"dither position past the table", 32, 4, 0x20000 - 20, SIZE_MAX},
      {"row wider than the table after a wrap", 81088, 2, 0, SIZE_MAX},
      {"buffer too small", 32, 4, 0, 32 * 4 * 2 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets at least 16 columns by four rows filled with 0x1234, so even width 0 or
    // height -1 has a buffer in which any write would show.
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(std::max(c.w, 16)) * 4, 0x1234);
    const auto before = frame;
    Bild b = compressed_record(c.w, c.h, frame, 1, c.position);
    CImageExpander x;
    // Every refusal comes before writing, so the flag stays 1 and the frame is unchanged. In the
    // last case, 255 bytes is one short of the 32 × 4 × 2 = 256 needed.
    EXPECT_EQ(x.Decompress(&b, c.buffer), kMMInvalidFile);
    EXPECT_EQ(b.compressionFlags, 1u);
    EXPECT_EQ(frame, before);
  }
}

TEST(ImgioDecompress, LargestPositionsStayInsideTheTable) {
  // The furthest start that still fits, and a wide image whose positions wrap every row.
  const int w = 1024, h = 6;
  auto f = pack(codes_for(w, h), w * h);
  // 0x20000 - 4 - 1024 = 130044. By the same rule, width 32 accepts at most 0x20000 - 36, so the
  // start 0x20000 - 20 above is refused.
  Bild b = compressed_record(w, h, f, 3, 0x20000 - 4 - w);
  CImageExpander x;
  EXPECT_EQ(x.Decompress(&b), 0);
}

}  // namespace
}  // namespace wek::imgio
