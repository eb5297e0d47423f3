/*
 * Tests the name and signature helpers. split_extension splits a path into base and extension,
 * strip_continuation_suffix removes the '@'-number suffix, continuation_name builds it, and
 * classify_signature reads a file's first four bytes as TIFF, BigTIFF or unknown.
 */
#include <gtest/gtest.h>

#include "wek/imgio/container_format.h"

namespace wek::imgio {
namespace {

// The suffix is an '@' with at least four digits that ends the file name after other characters. A
// shorter number, an '@' in a folder or in mid-name, or a name that is only the suffix stays in
// the base.
TEST(ImgioContainerNames, SplitAndContinuationSuffix) {
  struct Case {
    const char* file;
    const char* base;  // after the continuation suffix is taken off
    const char* ext;
  };
  const Case cases[] = {
      {"/data/rec.tif", "/data/rec", ".tif"},
      {"/data/rec@0003.tif", "/data/rec", ".tif"},
      {"/data/rec@12345.wekraw", "/data/rec", ".wekraw"},
      {"/data/run@2/rec.tif", "/data/run@2/rec", ".tif"},      // '@' in a folder
      {"/data/me@host.tif", "/data/me@host", ".tif"},          // '@' in the name
      {"/data/rec@12.tif", "/data/rec@12", ".tif"},            // too few digits
      {"/data/v1.2/rec", "/data/v1.2/rec", ""},                // dot in a folder only
      {"/data/.hidden", "/data/.hidden", ""},                  // leading dot
      {"rec@0001", "rec", ""},
      {"/data/@0001.tif", "/data/@0001", ".tif"},              // a name, not a suffix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string base, ext;
    split_extension(c.file, base, ext);
    EXPECT_EQ(strip_continuation_suffix(base), c.base);
    EXPECT_EQ(ext, c.ext);
  }
}

// Index 0 gives the plain name. Other indexes are zero-padded to four digits, and 10000 is written
// in full.
TEST(ImgioContainerNames, ContinuationName) {
  EXPECT_EQ(continuation_name("/d/rec", 0, ".tif"), "/d/rec.tif");
  EXPECT_EQ(continuation_name("/d/rec", 1, ".tif"), "/d/rec@0001.tif");
  EXPECT_EQ(continuation_name("/d/rec", 10000, ".wekraw"), "/d/rec@10000.wekraw");
}

TEST(ImgioContainerFormat, Signatures) {
  // Byte order decides: "II" must be followed by 0x2A 0, or 0x2B 0 for BigTIFF, and "MM" by 0
  // 0x2A. "MM" with the little-endian order is therefore unknown.
  const std::uint8_t le[] = {0x49, 0x49, 0x2A, 0}, big[] = {0x49, 0x49, 0x2B, 0}, be[] = {0x4D, 0x4D, 0, 0x2A},
                     other[] = {0x4D, 0x4D, 0x2A, 0};
  EXPECT_EQ(classify_signature(le), FileKind::tiff_le);
  EXPECT_EQ(classify_signature(big), FileKind::bigtiff_le);
  EXPECT_EQ(classify_signature(be), FileKind::tiff_be);
  EXPECT_EQ(classify_signature(other), FileKind::unknown);
  EXPECT_STREQ(container_error_text(kMMBadIndex), "invalid index");
}

}  // namespace
}  // namespace wek::imgio
