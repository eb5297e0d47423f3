// Images per camera RAM segment and the enabled state of a named I/O signal, on records made
// for each case.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pages/description_fields.h"
#include "pages/record_capacity.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_set;

// A record of camera type 0x1340 whose four RAM segments hold 1000, 10, 0 and 4000000000 pages of
// the given page size. With one page per image, each segment holds as many images as it has pages.
tq5::CameraSettingsRecord ram_record(std::uint16_t page_size) {
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint16_t>(r, rec::cameraType, 0x1340);
  rec_set<std::uint16_t>(r, rec::pageSize, page_size);
  const std::uint32_t sizes[4] = {1000, 10, 0, 4000000000u};
  // The four 32-bit counts are copied as raw bytes in host byte order.
  std::memcpy(r.bytes + rec::segmentSizes, sizes, sizeof sizes);
  return r;
}

// Every case starts from a page size of 1024 pixels. The expected counts are each segment size
// divided by the pages one image needs, rounded down. For example, 65 x 16 = 1040 pixels need two
// pages, so 1000 pages hold 500 images and 10 hold 5. The whole range, 65535 x 65535 = 4294836225
// pixels, needs 4194177 pages, so only the last segment holds any images: 953.
TEST(ImagesPerSegment, PagesPerImageRoundUpAndEveryDivisorIsChecked) {
  struct Case {
    const char* name;
    std::function<void(tq5::CameraSettingsRecord&)> change;
    // Inclusive corners, first column and row, then last: 1, 1, 64, 16 covers 64 x 16 = 1024
    // pixels.
    Roi roi;
    std::array<std::uint32_t, 4> images;
  };
  const Case cases[] = {
      {"one page per image", [](auto&) {}, {1, 1, 64, 16}, {1000, 10, 0, 4000000000u}},
      {"a pixel more takes a second page", [](auto&) {}, {1, 1, 65, 16}, {500, 5, 0, 2000000000u}},
      {"double image doubles the pixels",
       [](auto& r) { rec_set<std::uint16_t>(r, rec::doubleImageMode, 1); }, {1, 1, 64, 16}, {500, 5, 0, 2000000000u}},
      {"the second double-image mode again",
       [](auto& r) {
         // With the second mode as well as the first and the caps bit 0x10000, 64 x 16 pixels take
         // four pages: 1000 / 4 = 250 and 10 / 4 = 2.
         rec_set<std::uint16_t>(r, rec::doubleImageMode, 1);
         rec_set<std::uint32_t>(r, desc::generalCaps, 0x10000);
         rec_set<std::uint16_t>(r, rec::doubleImageMode2, 1);
       },
       {1, 1, 64, 16}, {250, 2, 0, 1000000000u}},
      {"page size 0 holds nothing", [](auto& r) { rec_set<std::uint16_t>(r, rec::pageSize, 0); }, {1, 1, 64, 16}, {0, 0, 0, 0}},
      {"a region whose end lies before its start is empty", [](auto&) {}, {100, 1, 1, 16}, {0, 0, 0, 0}},
      {"a region of the whole 16-bit range", [](auto&) {}, {1, 1, 65535, 65535}, {0, 0, 0, 953}},
      {"block sensor of the frame-rate family with metadata pages",
       [](auto& r) {
         rec_set<std::uint16_t>(r, rec::cameraType, 0x1010);
         rec_set<std::uint16_t>(r, rec::cameraSubtype, 0x2105);
         rec_set<std::uint32_t>(r, desc::generalCaps, 0x4000);
         rec_set<std::uint16_t>(r, 12034, 1500);  // metadata words: two pages of 1024
       },
       // ((96 + 97) / 96) * ((8 + 5) / 4) * 192 = 2 * 3 * 192 = 1152 pixels + 2 pages
       {1, 1, 96, 8}, {500, 5, 0, 2000000000u}},
      {"metadata behind every image takes its pages, as the recorder counts them",
       [](auto& r) {
         // The 1024 pixels already fill one page, so metadata of 100 makes each image take a
         // second page.
         rec_set<std::uint16_t>(r, rec::metadataMode, 1);
         rec_set<std::uint16_t>(r, rec::metadataSize, 100);
       },
       {1, 1, 64, 16}, {500, 5, 0, 2000000000u}},
      {"a region outside the 16-bit range holds nothing", [](auto&) {}, {0, 1, 64, 16}, {0, 0, 0, 0}},
  };
  // A fresh record per case, so no change carries into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ram_record(1024);
    c.change(r);
    EXPECT_EQ(images_per_segment(r, c.roi), c.images);
  }
}

// At most signalNameLength bytes are copied, so a name of that length gets no terminator. Shorter
// names end on the zeros already in the record.
void name_signal(tq5::CameraSettingsRecord& r, std::size_t signal, std::size_t slot, const char* name) {
  std::memcpy(r.bytes + rec::signalNames + rec::hwioDescStride * signal + rec::signalNameLength * slot, name,
              std::min<std::size_t>(std::strlen(name), rec::signalNameLength));
}

// A signal's entry keeps its selected name slot 12 bytes in and its enabled flag 4 bytes in.
void select(tq5::CameraSettingsRecord& r, std::size_t signal, std::uint16_t slot, std::uint16_t enabled) {
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize * signal + 12, slot);
  rec_set<std::uint16_t>(r, rec::hwioSignals + rec::hwioSignalSize * signal + 4, enabled);
}

TEST(SignalEnabled, OnlyTheSelectedSlotOfASignalMatches) {
  tq5::CameraSettingsRecord r{};
  name_signal(r, 0, 0, "Status Busy");
  name_signal(r, 0, 2, "Acquire Enable");  // slot 2 has the name, slot 1 is selected
  select(r, 0, 1, 1);
  // Only the selected slot is searched, and slot 1 of signal 0 is empty.
  EXPECT_FALSE(signal_enabled(r, "Acquire"));

  name_signal(r, 1, 1, "Exposure Trigger");
  select(r, 1, 1, 1);
  name_signal(r, 3, 0, "Acquire Enable");
  select(r, 3, 0, 0);
  // A match gives that signal's enabled flag, so the selected but disabled signal 3 gives 0.
  EXPECT_EQ(signal_enabled(r, "Trigger"), 1);
  EXPECT_EQ(signal_enabled(r, "Acquire"), 0);

  // A name that fills its 25 characters has no terminator; the next slot is not read into it.
  name_signal(r, 2, 0, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  name_signal(r, 2, 1, "Z-signal");
  select(r, 2, 0, 1);
  // "YZ" could only match if the end of slot 0 ran on into "Z-signal" in slot 1.
  EXPECT_FALSE(signal_enabled(r, "YZ"));
  EXPECT_EQ(signal_enabled(r, "WXY"), 1);
}

}  // namespace
}  // namespace wek::campanel::pages
