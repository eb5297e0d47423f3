/*
 * Tests CheckBild, which checks a Bild record in place, upgrades older record versions and clamps
 * fields that are out of range. Each test builds a record with test::make_bild, changes a few
 * fields, calls CheckBild with the record, an alignment hint and a default bit depth, and then
 * inspects the fields. The return value is the version the record arrived with. Corrections that
 * must be flagged write kBildAdaptedText into the record's text, which the range tests compare
 * through text_is.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "imgio_test_util.h"
#include "wek/imgio/bild.h"

namespace wek::imgio {
namespace {

using test::make_bild;

// Passes a double of the record by value: it is not 8-byte aligned, so gtest's references
// must not bind to it.
double val(double d) { return d; }

// strncmp stops at sizeof b.text, so a text field without a terminating NUL is compared only up to
// its own end.
bool text_is(const Bild& b, const char* s) { return std::strncmp(b.text, s, sizeof b.text) == 0; }

TEST(ImgioCheckBild, GoodRecordKeepsEverythingButTheTail) {
  Bild b = make_bild(640, 480, 2);
  b.reserved512[0] = 0x55;
  b.reserved512[383] = 0xAA;
  Bild expected = b;
  // A good version-405 record must keep every byte but reserved512, which is cleared, including
  // the values planted at both of its ends.
  std::memset(expected.reserved512, 0, sizeof expected.reserved512);
  // 405 is returned because that is the version the record came in with.
  EXPECT_EQ(CheckBild(&b, 0, 0), 405);
  EXPECT_EQ(std::memcmp(&b, &expected, sizeof b), 0);
}

// Versions 0 and 100 lie below the oldest upgraded version (101 is upgraded in the next test), and
// 406 and 999 lie above 405. Each is treated as unknown: the size is zeroed, the version is forced
// to 405 and every upgrade default is written over the planted values.
TEST(ImgioCheckBild, VersionOutOfRangeZeroesSizeAndAppliesEveryUpgrade) {
  for (int v : {0, -5, 100, 406, 999}) {
    SCOPED_TRACE(v);
    Bild b = make_bild(640, 480, 2);
    b.version = v;
    b.processDouble2 = 7.0;
    b.colourMatrix[0] = 3.0;
    b.exposure = 1234;
    b.compressionFlags = 1;
    b.reserved69 = b.reserved70 = 1;
    b.reserved452 = 9;
    // The result is the incoming version v, not the 405 the record ends with.
    EXPECT_EQ(CheckBild(&b, 0, 0), v);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.version, 405);
    EXPECT_EQ(b.bitsPerPixel, 14);           // step up to 300
    EXPECT_EQ(val(b.processDouble1), 100.0);      // up to 301
    EXPECT_EQ(val(b.processDouble2), 0.0);        // up to 303
    EXPECT_EQ(b.colourTemperature, 5000);
    EXPECT_EQ(val(b.colourMatrix[0]), 1.0);       // up to 304
    EXPECT_EQ(b.exposure, 0u);               // up to 305
    EXPECT_EQ(b.temperature, -32768);
    EXPECT_EQ(b.compressionFlags, 0u);       // up to 306
    EXPECT_EQ(b.reserved69 | b.reserved70, 0);
    EXPECT_EQ(b.reserved452, 0);
  }
}

TEST(ImgioCheckBild, Version101Upgrade) {
  Bild b = make_bild(100, 50, 3);
  b.version = 101;
  b.displaySet[0] = 17;
  b.displaySet2[0] = 99;
  b.upperAligned = 1;
  b.colourMatrix[4] = 5.0;
  b.colourTemperature = 9000;
  b.processPercent = 70;
  CheckBild(&b, 0, 0);
  // The 101 upgrade copies displaySet into displaySet2 and resets the colour and process fields.
  // Unlike an out-of-range version, it keeps the width.
  EXPECT_EQ(b.displaySet2[0], 17);
  EXPECT_EQ(b.upperAligned, 0);
  EXPECT_EQ(b.bitsPerPixel, 14);
  EXPECT_EQ(b.bytesPerPixel, 2);
  EXPECT_EQ(val(b.colourMatrix[4]), 1.0);
  EXPECT_EQ(b.temperature, -32768);
  EXPECT_EQ(b.colourTemperature, 5000);
  EXPECT_EQ(b.processPercent, 100);
  EXPECT_EQ(val(b.processDoubles[0]), 1.0);
  EXPECT_EQ(b.width, 100);
}

TEST(ImgioCheckBild, AlignmentHintAndDefaultBits) {
  Bild b = make_bild(8, 8, 2);
  b.version = 150;
  // For version 150 the second argument sets upperAligned, and the third replaces the step-300
  // default of 14 bits.
  CheckBild(&b, 2, 10);
  EXPECT_EQ(b.upperAligned, 1);
  EXPECT_EQ(b.bitsPerPixel, 10);
}

TEST(ImgioCheckBild, Version301And302With12Bits) {
  // A 12-bit record has upperAligned cleared at version 301 but keeps it at 302.
  for (auto [version, expected_upper] : {std::pair{301, 0}, std::pair{302, 1}}) {
    Bild b = make_bild(8, 8, 2);
    b.version = version;
    b.bitsPerPixel = 12;
    b.upperAligned = 1;
    CheckBild(&b, 0, 0);
    EXPECT_EQ(b.upperAligned, expected_upper) << version;
  }
}

TEST(ImgioCheckBild, ProcessInt1HalvedBelow308) {
  // Below version 308, -7 / 2 truncates toward zero to -3. At 308 the value is left alone.
  for (auto [version, expected] : {std::pair{307, -3}, std::pair{308, -7}}) {
    Bild b = make_bild(8, 8, 2);
    b.version = version;
    b.processInt1 = -7;
    CheckBild(&b, 0, 0);
    EXPECT_EQ(b.processInt1, expected) << version;
  }
}

// set breaks one field and check tests the corrected value. marked says whether the correction
// must write kBildAdaptedText into text.
struct RangeCase {
  const char* name;
  std::function<void(Bild&)> set;
  std::function<bool(const Bild&)> check;
  bool marked;
};

TEST(ImgioCheckBild, RangeChecks) {
  // Binning clamps to 32 and syncValue to 100, the mode fields fall back to 0, and a 20-bit depth
  // in 3 bytes becomes 16 bits in 2 bytes; all of these are flagged. A zero depth is flagged but
  // left at 0. Colour temperature, matrix and processPercent are corrected without a flag. The
  // matrix is kept at 18.0, the case named sum exactly 20, and reset to identity at 18.5.
  const RangeCase cases[] = {
      {"binningX 40", [](Bild& b) { b.binningX = 40; }, [](const Bild& b) { return b.binningX == 32; }, true},
      {"binningY 33", [](Bild& b) { b.binningY = 33; }, [](const Bild& b) { return b.binningY == 32; }, true},
      {"syncValue 101", [](Bild& b) { b.syncValue = 101; }, [](const Bild& b) { return b.syncValue == 100; }, true},
      {"imageType 200", [](Bild& b) { b.imageType = 200; }, [](const Bild& b) { return b.imageType == 0; }, true},
      {"syncStatus 101", [](Bild& b) { b.syncStatus = 101; }, [](const Bild& b) { return b.syncStatus == 0; }, true},
      {"triggerMode 101", [](Bild& b) { b.triggerMode = 101; }, [](const Bild& b) { return b.triggerMode == 0; }, true},
      {"bits 20 bytes 3", [](Bild& b) { b.bitsPerPixel = 20; b.bytesPerPixel = 3; },
       [](const Bild& b) { return b.bitsPerPixel == 16 && b.bytesPerPixel == 2; }, true},
      {"bits 0 bytes 0", [](Bild& b) { b.bitsPerPixel = 0; b.bytesPerPixel = 0; },
       [](const Bild& b) { return b.bitsPerPixel == 0 && b.bytesPerPixel == 0; }, true},
      {"processMode 101", [](Bild& b) { b.processMode = 101; }, [](const Bild& b) { return b.processMode == 0; }, true},
      {"colourTemperature 50", [](Bild& b) { b.colourTemperature = 50; },
       [](const Bild& b) { return b.colourTemperature == 6500; }, false},
      {"zero matrix", [](Bild& b) { std::memset(b.colourMatrix, 0, sizeof b.colourMatrix); },
       [](const Bild& b) { return b.colourMatrix[0] == 1.0 && b.colourMatrix[8] == 1.0 && b.colourMatrix[1] == 0.0; },
       false},
      {"matrix sum exactly 20", [](Bild& b) { b.colourMatrix[0] = 18.0; },
       [](const Bild& b) { return b.colourMatrix[0] == 18.0; }, false},
      {"matrix sum above 20", [](Bild& b) { b.colourMatrix[0] = 18.5; },
       [](const Bild& b) { return b.colourMatrix[0] == 1.0; }, false},
      {"processPercent 300", [](Bild& b) { b.processPercent = 300; },
       [](const Bild& b) { return b.processPercent == 100; }, false},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bild b = make_bild(64, 64, 2);
    c.set(b);
    CheckBild(&b, 0, 0);
    EXPECT_TRUE(c.check(b));
    // marked must match exactly, and unmarked corrections must leave the filler text untouched.
    EXPECT_EQ(text_is(b, kBildAdaptedText), c.marked);
    if (!c.marked) {
      EXPECT_TRUE(text_is(b, "WEK-WEK-WEK-WEK-WEK-WEK-WEK"));
    }
  }
}

TEST(ImgioCheckBild, ZeroBitsIsMarkedEveryTime) {
  Bild b = make_bild(64, 64, 2);
  b.bitsPerPixel = 0;
  b.bytesPerPixel = 0;
  CheckBild(&b, 0, 0);
  // The text is overwritten between the calls, so the second mark shows that an uncorrected zero
  // depth is flagged on every pass.
  std::strcpy(b.text, "again");
  CheckBild(&b, 0, 0);
  EXPECT_TRUE(text_is(b, kBildAdaptedText));
}

}  // namespace
}  // namespace wek::imgio
