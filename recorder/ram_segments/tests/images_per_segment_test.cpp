// Images per camera RAM segment: described cameras with hand-counted pages, and the stand-in
// cameras, whose RAM holds exactly what the helper says.
#include <gtest/gtest.h>

#include <string>

#include "wek/ram_segments/images_per_segment.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_drivers.h"
#include "wek/tq5_api/tq5_sim.h"

namespace {

using wek::ram_segments::RamImageLayout;
using wek::ram_segments::imagesPerSegment;
using wek::ram_segments::pagesPerImage;

// The region runs 1..w by 1..h. Segments hold 1280000, 640000, 1000 and 0 pages, so segment 4
// holds 0 images for every layout built from this.
RamImageLayout plain(std::uint16_t w, std::uint16_t h, std::uint16_t page) {
  RamImageLayout l;
  l.x0 = 1;
  l.y0 = 1;
  l.x1 = w;
  l.y1 = h;
  l.pageSize = page;
  l.segmentPages = {1280000, 640000, 1000, 0};
  return l;
}

struct Case {
  const char* what;
  RamImageLayout layout;
  std::uint32_t pages;
  std::uint32_t segment1;
};

// Takes the layout by value and returns the changed copy, so a capture-less lambda, converted to a
// function pointer, can vary one base layout inline.
RamImageLayout with(RamImageLayout l, void (*change)(RamImageLayout&)) {
  change(l);
  return l;
}

// 15 x 261 x 192 = 751680 pixels for the block layout of a 1392 x 1040 region.
RamImageLayout block() {
  // Sub-type 0x2005 masks to 0x2000 under type 0x1010, which selects the block layout. 751680 /
  // 1024 rounds up to 735 pages, and 1280000 / 735 gives 1741 images.
  RamImageLayout l = plain(1392, 1040, 1024);
  l.cameraType = 0x1010;
  l.cameraSubtype = 0x2005;
  return l;
}

TEST(ImagesPerSegment, DescribedCameras) {
  // The expected numbers follow the helper's rule by hand. 1280 x 1024 at page 1024 is exactly
  // 1280 pages, and doubling gives 2560 pages and 500 images. Metadata mode 1 adds one page,
  // making 1281 pages and 999 images. A plain 1392 x 1040 region gives 1414 pages and 905 images.
  const Case cases[] = {
      {"plain 1280 x 1024", plain(1280, 1024, 1024), 1280, 1000},
      {"page size 0", plain(1280, 1024, 0), 0, 0},
      {"one pixel", plain(1, 1, 1024), 1, 1280000},
      {"double image", with(plain(1280, 1024, 1024), [](RamImageLayout& l) { l.doubleImage = 1; }),
       2560, 500},
      {"second double image without the capability",
       with(plain(1280, 1024, 1024), [](RamImageLayout& l) { l.doubleImage2 = 1; }), 1280, 1000},
      {"second double image", with(plain(1280, 1024, 1024), [](RamImageLayout& l) {
         l.doubleImage2 = 1;
         l.capabilities = 0x10000;
       }), 2560, 500},
      {"metadata behind the image", with(plain(1280, 1024, 1024), [](RamImageLayout& l) {
         l.metadataMode = 1;
         l.metadataSize = 68;
       }), 1281, 999},
      {"metadata size off", with(plain(1280, 1024, 1024), [](RamImageLayout& l) {
         l.metadataSize = 68;
       }), 1280, 1000},
      {"block layout", block(), 735, 1741},
      {"block layout, double image", with(block(), [](RamImageLayout& l) { l.doubleImage = 1; }),
       1469, 871},
      {"block layout, both double images", with(block(), [](RamImageLayout& l) {
         // 3006720 pixels round up to 2937 pages, which leaves 435 whole images in 1280000 pages.
         l.doubleImage = 1;
         l.doubleImage2 = 1;
         l.capabilities = 0x10000;
       }), 2937, 435},
      // The metadata adds ceil(2000 / 1024) = 2 pixels, one page more for a full last page.
      {"block type, metadata pixels", with(plain(1024, 1024, 1024), [](RamImageLayout& l) {
         l.cameraType = 0x1000;
         l.capabilities = 0x4000;
         l.metadataSize = 2000;
       }), 1025, 1248},
      {"metadata pixels of another type", with(plain(1024, 1024, 1024), [](RamImageLayout& l) {
         // Type 0x1030 is not a block type, so the capability flag adds no pixels and the image
         // stays at 1024 pages.
         l.cameraType = 0x1030;
         l.capabilities = 0x4000;
         l.metadataSize = 2000;
       }), 1024, 1250},
      {"sub-type with bit 7 set keeps the plain layout",
       with(block(), [](RamImageLayout& l) { l.cameraSubtype = 0x2085; }), 1414, 905},
      {"sub-type 0x22xx keeps the plain layout",
       with(block(), [](RamImageLayout& l) { l.cameraSubtype = 0x2205; }), 1414, 905},
      {"type 0x1030 keeps the plain layout",
       with(block(), [](RamImageLayout& l) { l.cameraType = 0x1030; }), 1414, 905},
      {"empty region", with(plain(10, 10, 1024), [](RamImageLayout& l) { l.x0 = 11; }), 0, 0},
      {"region from 0", with(plain(10, 10, 1024), [](RamImageLayout& l) { l.y0 = 0; }), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pagesPerImage(c.layout), c.pages);
    const auto images = imagesPerSegment(c.layout);
    EXPECT_EQ(images[0], c.segment1);
    // Segment 4 has 0 pages in every case, so it must report 0 images even when the page count per
    // image is nonzero.
    EXPECT_EQ(images[3], 0u);
  }
}

// 65535 x 65535 doubled twice is 17179344900 pixels, which at one pixel a page exceeds 32 bits.
// The count saturates at 0xFFFFFFFF, and a segment of that many pages holds exactly one image.
TEST(ImagesPerSegment, LargestRegionDoesNotOverflow) {
  RamImageLayout l = plain(65535, 65535, 1);
  l.doubleImage = 1;
  l.doubleImage2 = 1;
  l.capabilities = 0x10000;
  l.segmentPages = {0xFFFFFFFFu, 0, 0, 0};
  EXPECT_EQ(pagesPerImage(l), 0xFFFFFFFFu);
  EXPECT_EQ(imagesPerSegment(l)[0], 1u);
}

// Every stand-in camera with RAM, in every double-image and metadata setting: the helper reads
// its settings record and counts what the camera's own segment bookkeeping reports.
TEST(ImagesPerSegment, AgreesWithStandInCameras) {
  WEK_Sim_Reset();
  const std::uint32_t profiles = WEK_Sim_GetProfileCount();
  int checked = 0;
  // Each profile with camera RAM is re-added as a type 0x1010 camera, once with its own sub-type
  // and once with 0x2005. This way the camera's own segment count meets the block layout as well
  // as its usual one.
  for (std::uint32_t p = 0; p < profiles; ++p) {
    char name[64] = {};
    ASSERT_EQ(WEK_Sim_GetProfileName(p, name, sizeof name), 0u);
    WEK_SimCamera c{};
    c.size = sizeof c;
    ASSERT_EQ(WEK_Sim_DescribeProfile(name, &c), 0u);
    if (c.ramSizePages == 0) continue;
    for (std::uint16_t subtype : {c.type.cameraSubtype, std::uint16_t{0x2005}}) {
      SCOPED_TRACE(std::string(name) + " sub-type " + std::to_string(subtype));
      WEK_Sim_Reset();
      WEK_Sim_ClearCameras();
      WEK_SimCamera d = c;
      d.type.cameraType = 0x1010;
      d.type.cameraSubtype = subtype;
      // A nonzero metadata size lets the metadata-mode settings change the page count.
      d.metadataSize = 68;
      std::uint16_t iface = 0, number = 0;
      ASSERT_EQ(WEK_Sim_AddDescribedCamera(&d, &iface, &number), 0u);
      ASSERT_EQ(WEK_Sim_RouteInterface(iface, nullptr, nullptr), 0u);  // the simulated camera, GigE too
      WEK_OpenStruct os{};
      os.size = sizeof os;
      os.interfaceType = iface;
      os.cameraNumber = number;
      HANDLE cam = nullptr;
      ASSERT_EQ(WEK_OpenCameraByStruct(&cam, &os), 0u);
      // Bit 0 of setting switches both double-image modes and bit 1 the metadata mode, which
      // covers all four combinations.
      for (int setting = 0; setting < 4; ++setting) {
        WEK_SetDoubleImageMode(cam, setting & 1);  // refused by cameras without it
        WEK_SetAltDoubleImageMode(cam, setting & 1);
        WEK_Sim_SetMetaDataMode(cam, (setting >> 1) & 1);
        wek::tq5::CameraSettingsRecord record{};
        // The record is copied after the three calls, so the helper sees whatever modes the camera
        // accepted, the same state that its segment bookkeeping counts.
        ASSERT_EQ(WEK_CopyCameraSettingsRecord(cam, record.bytes, sizeof record.bytes), 0u);
        const auto images = imagesPerSegment(wek::ram_segments::layoutFromRecord(record));
        for (std::uint16_t s = 1; s <= 4; ++s) {
          std::uint32_t valid = 0, max_images = 0;
          ASSERT_EQ(WEK_GetNumberOfImagesInSegment(cam, s, &valid, &max_images), 0u);
          EXPECT_EQ(images[s - 1], max_images) << "segment " << s << ", setting " << setting;
        }
        ++checked;
      }
      EXPECT_EQ(WEK_CloseCamera(cam), 0u);
    }
  }
  // Fails when no profile had RAM, which would otherwise let the test pass without checking
  // anything.
  EXPECT_GT(checked, 0);
  WEK_Sim_Reset();
}

}  // namespace
