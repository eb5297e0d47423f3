// The control-file reader, the level rule, the version text and the preserved-log name.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "modlog_detail.h"

namespace wek::legacylog::detail {
namespace {

// One row of the reader table: the input text and the value each of the four keys should come out
// as, where an empty optional means the key was not taken from the text.
struct ControlCase {
  const char* text;
  std::optional<std::uint32_t> logging;
  std::optional<int> flush;
  std::optional<int> preserve;
  std::optional<int> usethread;
};

// Short alias so each table row fits on one line.
constexpr std::nullopt_t no = std::nullopt;

TEST(LegacylogControlText, ReadsKeysInBothSpellings) {
  // Rows cover a missing key, a leading semicolon that switches a key off, decimal and hexadecimal
  // values, spaces around "=", any letter case, values that fail to parse, and a section header
  // with CR LF lines. "logging=-1" gives 0xFFFFFFFF, so a negative decimal wraps into the unsigned
  // mask. In the last row ";flush" is skipped, while "preserve", found later on the same line, is
  // still read.
  const ControlCase cases[] = {
      ControlCase{"", no, no, no, no},
      ControlCase{"logging=0x3", 3u, no, no, no},
      ControlCase{";logging=0x3", no, no, no, no},
      ControlCase{"logging=12", 12u, no, no, no},
      ControlCase{"logging = 7", 7u, no, no, no},
      ControlCase{"logging = 0x1f", 0x1fu, no, no, no},
      ControlCase{"LOGGING=0x10", 0x10u, no, no, no},
      ControlCase{"Logging=0xAB", 0xabu, no, no, no},
      // The hexadecimal spelling is tried first, wherever it stands in the text.
      ControlCase{"logging=5\r\nlogging=0x7", 7u, no, no, no},
      // The first form found decides, also when it is switched off.
      ControlCase{";logging=0x3\r\nlogging=0x5", no, no, no, no},
      ControlCase{"logging=-1", 0xFFFFFFFFu, no, no, no},
      ControlCase{"logging=zz", no, no, no, no},
      ControlCase{"flush=1", no, 1, no, no},
      ControlCase{"flush = 1", no, 1, no, no},
      ControlCase{";flush=1", no, no, no, no},
      ControlCase{"flush=abc", no, no, no, no},
      ControlCase{"preserve=1", no, no, 1, no},
      ControlCase{"preserve = 0", no, no, 0, no},
      ControlCase{";preserve = 1", no, no, no, no},
      ControlCase{"usethread=2", no, no, no, 2},
      ControlCase{"usethread = 1", no, no, no, 1},
      ControlCase{"[log]\r\nLOGGING = 0x0F\r\nFLUSH=1\r\nPreserve = 1\r\nUseThread=1\r\n", 0x0fu, 1,
                  1, 1},
      ControlCase{"logging=0x1 ;flush=1 preserve=1", 1u, no, 1, no},
  };
  // Each key is checked on its own, and the input text is printed on failure so the failing row
  // can be found.
  for (const ControlCase& c : cases) {
    ControlSettings s = parse_control_text(c.text);
    EXPECT_EQ(s.logging, c.logging) << c.text;
    EXPECT_EQ(s.flush, c.flush) << c.text;
    EXPECT_EQ(s.preserve, c.preserve) << c.text;
    EXPECT_EQ(s.usethread, c.usethread) << c.text;
  }
}

// A level, a mask, and whether a message at that level should pass the mask.
struct LevelCase {
  std::uint32_t level;
  std::uint32_t mask;
  bool passes;
};

TEST(LegacylogLevelRule, AllLevelBitsMustBeInTheMask) {
  // The rule is that the level has no bit outside the mask. For example, 3 in mask 7 passes, and 5
  // in mask 4 fails because bit 0 is missing from the mask. Level 0 passes even with mask 0, while
  // level 1 with mask 0 does not.
  const LevelCase cases[] = {
      {0, 0, true},
      {0, 5, true},
      {1, 1, true},
      {2, 1, false},
      {3, 7, true},
      {4, 3, false},
      {5, 4, false},
      {1, 0, false},
      {0xFFFFFFFFu, 0xFFFFFFFFu, true},
      {0x80000000u, 0x7FFFFFFFu, false},
  };
  for (const LevelCase& c : cases)
    EXPECT_EQ(level_passes(c.level, c.mask), c.passes) << "level " << c.level << " mask " << c.mask;
}

TEST(LegacylogVersion, CommaOrDotSeparated) {
  struct Case {
    const char* text;
    std::array<int, 4> numbers;
  };
  // Parts may be split by commas or dots, with spaces allowed after them. Missing trailing parts
  // become 0, so "3.1" gives 3,1,0,0. A part that is not a number, an empty text or a null pointer
  // gives all zeros, even when the later parts would parse.
  const Case cases[] = {
      {"1.2.3.4", {1, 2, 3, 4}}, {"1,2,3,4", {1, 2, 3, 4}}, {"1, 2, 3, 4", {1, 2, 3, 4}},
      {"3.1", {3, 1, 0, 0}},     {"0.0.0.0", {0, 0, 0, 0}}, {"", {0, 0, 0, 0}},
      {"x.1.2.3", {0, 0, 0, 0}}, {nullptr, {0, 0, 0, 0}},
  };
  // A null text is printed as "null", because streaming a null char pointer is not allowed.
  for (const Case& c : cases)
    EXPECT_EQ(parse_version(c.text), c.numbers) << (c.text ? c.text : "null");
}

TEST(LegacylogPreservedName, MonthDayAndTimeWithoutLeadingZeros) {
  wek::platform::LocalTime t{2026, 12, 25, 9, 30, 15, 0, 5};
  // Month and day are run together, then hour, minute and second, all without padding. So month
  // 12, day 25 and 9:30:15 give "1225_93015".
  EXPECT_EQ(preserved_name("m", t), "m_1225_93015.log");
  // A nonzero number is added as "_<n>" before the extension, which lets a caller step past names
  // that are already taken.
  EXPECT_EQ(preserved_name("m", t, 1), "m_1225_93015_1.log");
  EXPECT_EQ(preserved_name("m", t, 12), "m_1225_93015_12.log");
}

TEST(LegacylogPreservedName, DifferentTimesCanShareAName) {
  // Why an existing name must never be overwritten: 12 January and 2 November, or 1:05:03
  // and 10:5:3 ... give the same digits.
  wek::platform::LocalTime jan{2026, 1, 12, 10, 5, 3, 0, 1};
  wek::platform::LocalTime nov{2026, 11, 2, 10, 5, 3, 0, 1};
  EXPECT_EQ(preserved_name("m", jan), preserved_name("m", nov));
}

TEST(LegacylogEntryLines, TimeStampAndErrorLine) {
  wek::platform::LocalTime t{2026, 3, 4, 5, 6, 7, 8, 3};
  // The time is padded to two digits per field and three for milliseconds, then comes
  // day.month.year and CR LF. Fields 5, 6, 7, 8 give "05:06:07.008".
  EXPECT_EQ(time_stamp_line(t), "05:06:07.008 04.03.2026\r\n");
  // The code is printed in upper-case hexadecimal without "0x" or leading zeros, so 0xab becomes
  // "AB".
  EXPECT_EQ(error_line(0x1234), "ERROR 1234:\r\n");
  EXPECT_EQ(error_line(0x8015300D), "ERROR 8015300D:\r\n");
  EXPECT_EQ(error_line(0xab), "ERROR AB:\r\n");
}

}  // namespace
}  // namespace wek::legacylog::detail
