// The driver's own time stamp: the BCD block and the text line, with a pinned time zone.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "timestamp.h"
#include "wek/testsupport/scoped_env.h"

using namespace gcbridge;

namespace {

class GcbridgeTimestamp : public ::testing::Test {
 protected:
  // The ScopedEnv member is built before SetUp, so tzset reads TZ=UTC and the local time fields in
  // the stamps are UTC.
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
  wek::testsupport::ScopedEnv tz{"TZ", "UTC"};
  // 2024-05-06 07:08:09.123456 UTC.
  static constexpr std::uint64_t kTime = 1714979289ull * 1000000000ull + 123456789ull;
};

TEST_F(GcbridgeTimestamp, BcdBlockHoldsCounterDateAndTime) {
  // The 14 bytes are the counter's 8 digits, the century and year, month, day, hour, minute and
  // second, then the microseconds 123456. The 789 nanoseconds past them are dropped.
  const std::uint8_t expected[14] = {0x12, 0x34, 0x56, 0x78, 0x20, 0x24, 0x05, 0x06, 0x07, 0x08, 0x09, 0x12, 0x34, 0x56};
  struct Case {
    std::uint64_t bits;
    std::uint16_t alignment;
    unsigned shift;
  } cases[] = {{12, 0, 4}, {12, 1, 0}, {16, 0, 0}, {8, 0, 0}, {6, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    std::vector<std::uint16_t> img(16 * 2, 0xFFFF);
    StampTarget t{img.data(), img.size() * 2, 16, 2, c.bits, c.alignment};
    stampBcd(t, 12345678, kTime);
    for (int i = 0; i < 14; ++i) {
      // Pixels of 8 bits or fewer are single bytes, so each digit pair takes one byte and not one
      // uint16.
      if (c.bits <= 8)
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(img.data())[i], static_cast<std::uint8_t>(expected[i] << c.shift)) << i;
      else
        EXPECT_EQ(img[i], static_cast<std::uint16_t>(expected[i] << c.shift)) << i;
    }
  }
  // Only the last 8 digits of a large counter; nothing on a 13-pixel-wide image.
  std::vector<std::uint16_t> img(14, 0);
  // 1234567890 keeps its last 8 digits, 34567890, so the first pixel is 0x34.
  stampBcd16({img.data(), 28, 14, 1, 16, 1}, 1234567890ull, kTime);
  EXPECT_EQ(img[0], 0x34);
  std::vector<std::uint16_t> narrow(13, 7);
  // Each of the 14 bytes takes one pixel, so a row of 13 can't hold the block and the pixel keeps
  // its 7.
  stampBcd16({narrow.data(), 26, 13, 1, 16, 1}, 1, kTime);
  EXPECT_EQ(narrow[0], 7);
}

TEST_F(GcbridgeTimestamp, TextLineDrawsGlyphsInTheForeground) {
  struct Case {
    std::uint64_t bits;
    std::uint16_t alignment;
    unsigned foreground;
  } cases[] = {{8, 0, 255}, {16, 0, 65535}, {12, 1, 4095}, {12, 0, 0xFFF0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::uint64_t w = 300, h = 80;
    const bool bytes = c.bits <= 8;
    std::vector<std::uint8_t> img(w * h * (bytes ? 1 : 2), 0x11);
    stampText({img.data(), img.size(), w, h, c.bits, c.alignment}, 42, kTime);
    const auto at = [&](std::uint64_t x, std::uint64_t y) -> unsigned {
      const std::uint64_t i = y * w + x;
      // A 16-bit pixel is read low byte first.
      return bytes ? img[i] : static_cast<unsigned>(img[2 * i] | (img[2 * i + 1] << 8));
    };
    // The first counter cell is "0": its top row is " #### " at columns 1 to 6 of the cell.
    const std::string row0 = glyphRow('0', 0);
    for (std::uint64_t x = 0; x < 8; ++x) EXPECT_EQ(at(17 + x, 0), row0[x] == '#' ? c.foreground : 0u) << x;
    EXPECT_EQ(at(17, 7), 0u) << "row 7 is background";
    EXPECT_EQ(at(0, 0), bytes ? 0x11u : 0x1111u) << "left of the text stays";
    EXPECT_EQ(at(5, 20), bytes ? 0x11u : 0x1111u) << "below the text stays";
    // The month glyph (MAY) stands at column 97 and has foreground in its rows.
    unsigned lit = 0;
    for (std::uint64_t x = 97; x < 129; ++x) lit += at(x, 3) == c.foreground;
    EXPECT_GT(lit, 3u);
  }
}

// The day takes two 8-pixel cells at columns 81 and 89. A one-digit day fills the first cell and
// draws the second as background 0, not the 0x11 fill. kTime plus 10 days is the 16th, drawn as
// '1' and '6'.
TEST_F(GcbridgeTimestamp, BothDayCellsAreDrawnWhateverTheDay) {
  struct Case {
    const char* name;
    std::uint64_t time;
    char first, second;  // the day's two cells; '\0' is a background cell
  } cases[] = {
      {"one-digit day", kTime, '6', '\0'},
      {"two-digit day", kTime + 10ull * 86400ull * 1000000000ull, '1', '6'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t w = 300, h = 80;
    std::vector<std::uint8_t> img(w * h, 0x11);
    stampText8({img.data(), img.size(), w, h, 8, 1}, 42, c.time);
    for (std::uint64_t r = 0; r < 8; ++r) {
      const std::string first = glyphRow(c.first, static_cast<int>(r)), second = glyphRow(c.second, static_cast<int>(r));
      for (std::uint64_t x = 0; x < 8; ++x) {
        EXPECT_EQ(img[r * w + 81 + x], first[x] == '#' ? 255u : 0u) << "row " << r << " x " << x;
        EXPECT_EQ(img[r * w + 89 + x], second[x] == '#' ? 255u : 0u) << "row " << r << " x " << x;
      }
    }
  }
}

TEST_F(GcbridgeTimestamp, TextNeedsRoomAndNeverLeavesTheBuffer) {
  // The text needs 288 x 80 pixels: one column or one row less and nothing is drawn.
  for (auto [w, h] : {std::pair<std::uint64_t, std::uint64_t>{287, 80}, {288, 79}}) {
    std::vector<std::uint16_t> img(w * h, 9);
    stampText16({img.data(), img.size() * 2, w, h, 16, 1}, 1, kTime);
    EXPECT_EQ(std::count(img.begin(), img.end(), 9), static_cast<long>(img.size()));
  }
  // A caller buffer shorter than the stream's image size: everything stays inside it.
  std::vector<std::uint8_t> backing(288 * 4 + 64, 0x5A);
  // The buffer size of 288 * 4 bytes covers only 4 of the 80 rows, and the BCD block is given just
  // 8 bytes; the 0x5A bytes past 288 * 4 must stay unchanged.
  stampText8({backing.data(), 288 * 4, 288, 80, 8, 1}, 1, kTime);
  stampBcd8({backing.data(), 8, 288, 80, 8, 1}, 1, kTime);
  for (std::size_t i = 288 * 4; i < backing.size(); ++i) ASSERT_EQ(backing[i], 0x5A) << i;
}

TEST_F(GcbridgeTimestamp, GlyphTablesHaveTheirShapes) {
  for (char c : std::string(" .0123456789:")) {
    for (int r = 0; r < 8; ++r) ASSERT_EQ(glyphRow(c, r).size(), 8u);
    // Row 7 of every glyph is blank, which keeps a gap below each line of text.
    EXPECT_EQ(glyphRow(c, 7), std::string(8, ' ')) << c;
  }
  EXPECT_EQ(glyphRow('.', 5), "   ##   ");
  EXPECT_EQ(glyphRow(':', 1), "   ##   ");
  // A character without a glyph comes out as a blank cell, the same as ' '.
  EXPECT_EQ(glyphRow('x', 0), std::string(8, ' '));
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(monthGlyphRow(m, 0).size(), 32u);
    EXPECT_EQ(monthGlyphRow(m, 0).substr(0, 4), "    ");
    EXPECT_EQ(monthGlyphRow(m, 7), std::string(32, ' '));
  }
  // A month outside 1 to 12 gives a blank 32-column row.
  EXPECT_EQ(monthGlyphRow(13, 2), std::string(32, ' '));
}

}  // namespace
