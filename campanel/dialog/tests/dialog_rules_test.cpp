// The main dialog's decisions without its window: which pages a camera gets, the texts of its
// status lines, where it stands on the screens, the exposure it passes in 32 bits, and the
// camera name table in the per-user settings store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dialog/camera_names.h"
#include "dialog/change_dispatch.h"
#include "dialog/dialog_position.h"
#include "dialog/page_plan.h"
#include "dialog/status_lines.h"
#include "pages/description_fields.h"
#include "wek/platform/registry.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::campanel {
namespace {

namespace rec = tq5::rec;
using pages::PageKind;
using tq5::rec_set;

// One camera for page_plan: the five fields written into an otherwise zeroed record, and the pages
// expected for it.
struct PlanCase {
  const char* name;
  std::uint16_t camera_type;
  std::uint32_t caps, modulation_caps;
  std::uint16_t interface_type, interface_code;
  // Order counts, because the whole vector is compared. So a page that is built but listed in
  // another place fails the case as surely as a missing one.
  std::vector<std::pair<PageKind, int>> pages;  // kind and template
};

// Worked contrasts from the table. Type 0x1010 gets timing template 155 but 0x1030 keeps 146.
// Capabilities 0x8000|0x1000|0x200000 give timing 154, drop camram and switch recording to 156.
// Modulation caps 1 win over 0x8000 and give 152. Interface type 10 with code 2 and caps
// 0x40000000 adds cameralink 151 and io_signals 153, but with code 5 and caps 0x1000 neither page
// appears and camram goes too.
TEST(PagePlan, PagesAndTemplatesPerCamera) {
  using enum PageKind;
  const PlanCase cases[] = {
      {"plain camera with camera RAM", 0x1330, 0, 0, 0, 0,
       {{timing, 146}, {sensor_size, 147}, {sensor_misc, 148}, {camram, 149}, {recording, 150}}},
      {"0x1030 is no frame-rate camera", 0x1030, 0, 0, 0, 0,
       {{timing, 146}, {sensor_size, 147}, {sensor_misc, 148}, {camram, 149}, {recording, 150}}},
      {"frame-rate family", 0x1010, 0, 0, 0, 0,
       {{timing, 155}, {sensor_size, 147}, {sensor_misc, 148}, {camram, 149}, {recording, 150}}},
      {"frame-rate timing by capability, no camera RAM, recording template 156", 0x1330, 0x8000 | 0x1000 | 0x200000, 0,
       0, 0, {{timing, 154}, {sensor_size, 147}, {sensor_misc, 148}, {recording, 156}}},
      {"modulation before frame rate", 0x1010, 0x8000, 1, 0, 0,
       {{timing, 152}, {sensor_size, 147}, {sensor_misc, 148}, {camram, 149}, {recording, 150}}},
      {"type without camera RAM", 0x1300, 0, 0, 0, 0,
       {{timing, 146}, {sensor_size, 147}, {sensor_misc, 148}, {recording, 150}}},
      {"0x900 without time stamp has no recording page", 0x900, 0x100 | 0x1000, 0, 0, 0,
       {{timing, 146}, {sensor_size, 147}, {sensor_misc, 148}}},
      {"Camera Link with I/O signals", 0x100, 0x40000000, 0, 10, 2,
       {{timing, 146},
        {sensor_size, 147},
        {sensor_misc, 148},
        {camram, 149},
        {recording, 150},
        {cameralink, 151},
        {io_signals, 153}}},
      {"interface 10 alone is no Camera Link", 0x100, 0x1000, 0, 10, 5,
       {{timing, 146}, {sensor_size, 147}, {sensor_misc, 148}, {recording, 150}}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Value-initialised, so every field a case does not set reads as zero when page_plan looks at
    // it.
    tq5::CameraSettingsRecord r{};
    rec_set<std::uint16_t>(r, rec::cameraType, c.camera_type);
    rec_set<std::uint32_t>(r, desc::generalCaps, c.caps);
    rec_set<std::uint32_t>(r, rec::modulationCaps, c.modulation_caps);
    rec_set<std::uint16_t>(r, rec::interfaceType, c.interface_type);
    rec_set<std::uint16_t>(r, rec::interfaceCode, c.interface_code);
    std::vector<std::pair<PageKind, int>> got;
    // Only kind and template are kept from each plan entry, so the comparison ignores any other
    // members an entry carries.
    for (const auto& e : page_plan(r)) got.emplace_back(e.kind, e.template_id);
    EXPECT_EQ(got, c.pages);
  }
}

// The fields are sensor in tenths of a degree, electronics and power in degrees. For example, 250
// prints 25, 760 prints 76 and -1999 prints -200. A sensor value of -2000 or -32768 drops the
// sensor part, and a power value of 0 drops the power part. Electronics is marked at 74 but not
// 73, and power at 76 but not 75.
TEST(StatusLines, TemperaturesAreMarkedAboveTheirLimitsAndLeftOutWithoutSensor) {
  const struct {
    Temperatures t;
    const char* line;
  } cases[] = {
      {{250, 73, 0}, "El. Temp.: 73 °C, Sensor Temp.: 25 °C"},
      {{760, 74, 76}, "El. Temp.: 74(!) °C, Sensor Temp.: 76(!) °C, Power Temp.: 76(!) °C"},
      {{-2000, 20, 40}, "El. Temp.: 20 °C, Power Temp.: 40 °C"},
      {{-1999, 20, 75}, "El. Temp.: 20 °C, Sensor Temp.: -200 °C, Power Temp.: 75 °C"},
      {{-32768, 30, 0}, "El. Temp.: 30 °C"},
  };
  // fromUtf8 because the expected texts carry the degree sign as UTF-8 bytes in a plain char
  // literal.
  for (const auto& c : cases) EXPECT_EQ(temperature_line(c.t), QString::fromUtf8(c.line));
}

// Fields are period in seconds, width, height and image count; a default-constructed value prints
// n.a. for both figures. Worked numbers: a period of 0.04 s gives 25.00 fps, and 6000 images at
// 0.04 s each take 240 s, shown as 04min 00s.
TEST(StatusLines, FrameFigures) {
  EXPECT_EQ(frame_line({}), "Imagesize: n.a., max. fps: n.a.");
  EXPECT_EQ(frame_line({0.04, 640, 480, 0}), "Imagesize: 640x480, max. fps: 25.00");
  EXPECT_EQ(frame_line({0.0, 640, 480, 0}), "Imagesize: 640x480, max. fps: 0.99");  // a period of 0 reads as 1 s
  EXPECT_EQ(frame_line({0.04, 64, 48, 6000}), "Imagesize: 64x48, max. fps: 25.00, est. rec. time: 04min 00s");
  // Four billion images at one per 15 s: the seconds need more than 32 bits.
  EXPECT_EQ(frame_line({15.0, 64, 48, 4000000000u}),
            "Imagesize: 64x48, max. fps: 0.06, est. rec. time: 1081081081min 04s");
  // Below 0.05 images per second no time is estimated.
  EXPECT_EQ(frame_line({19.0, 64, 48, 100}), "Imagesize: 64x48, max. fps: 0.05");
}

// Camera type 0x0220 selects table row 2, column 2 from its second and third hex digits. A
// non-empty own name replaces the table name. sensorFormat 0 shows the standard size (1392x1040)
// and 1 the extended size (1600x1200). sensorTypeFlags 1 gives "col.", and doubleImageAvailable
// switches the last part to "doubleshutter".
TEST(StatusLines, CameraLine) {
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint16_t>(r, rec::cameraType, 0x0220);
  rec_set<std::uint16_t>(r, desc::maxWidthStd, 1392);
  rec_set<std::uint16_t>(r, desc::maxHeightStd, 1040);
  rec_set<std::uint16_t>(r, desc::maxWidthExt, 1600);
  rec_set<std::uint16_t>(r, desc::maxHeightExt, 1200);
  rec_set<std::uint16_t>(r, desc::sensorTypeFlags, 1);
  // Built-in defaults, so this test does not touch the settings store.
  const CameraNames names = default_camera_names();
  EXPECT_EQ(camera_line(r, "Own Name", names), "Own Name (1392x1040), col., no doubleshutter");
  rec_set<std::uint16_t>(r, rec::sensorFormat, 1);
  rec_set<std::uint16_t>(r, desc::doubleImageAvailable, 1);
  EXPECT_EQ(camera_line(r, "", names), "wek.M742 (1600x1200), col., doubleshutter");
  rec_set<std::uint16_t>(r, rec::cameraType, 0x0970);  // row 9: outside the table
  EXPECT_EQ(camera_line(r, "", names), "wek.camera (1600x1200), col., doubleshutter");
  rec_set<std::uint16_t>(r, rec::cameraType, 0x0170);  // column 7: outside the table
  EXPECT_EQ(camera_line(r, "", names), "wek.camera (1600x1200), col., doubleshutter");
}

// Worked: on a 1920 x 1080 screen a 200 x 200 box may start at most at x 1720 (1920 - 200) and y
// 880 (1080 - 200). A corner exactly there stays, and negative corners move to the screen's left
// or top edge.
TEST(DialogPosition, ACornerIsPulledBackSoThatTheBoxFits) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize box(200, 200);
  const struct {
    QPoint in, out;
  } cases[] = {
      {{100, 100}, {100, 100}},   {{-50, 100}, {0, 100}},     {{1800, 100}, {1720, 100}},
      {{100, 5000}, {100, 880}},  {{-9999, -9999}, {0, 0}},   {{1720, 880}, {1720, 880}},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_position(c.in, box, screen), c.out) << c.in.x() << "," << c.in.y();
  // Screens left of and above the first.
  EXPECT_EQ(clamp_position({-1500, 10}, box, QRect(-1280, 0, 3200, 1080)), QPoint(-1280, 10));
}

// The second argument scales the first: 0 keeps it, 1 multiplies by 1000 and 2 by 1000000. 4294 ×
// 1000000 = 4294000000 still fits under 4294967295. Products above that limit saturate to
// 0xFFFFFFFF instead of wrapping.
TEST(ChangeDispatch, ExposuresAreComputedIn64BitsAndClamped) {
  EXPECT_EQ(exposure_ns(5, 0), 5u);
  EXPECT_EQ(exposure_ns(5, 1), 5000u);
  EXPECT_EQ(exposure_ns(4294, 2), 4294000000u);
  EXPECT_EQ(exposure_ns(4295, 2), 0xFFFFFFFFu);  // 4295000000 ns does not fit
  EXPECT_EQ(exposure_ns(0xFFFFFFFFu, 2), 0xFFFFFFFFu);
}

// Members are built in declaration order, so the temporary directory exists and XDG_CONFIG_HOME
// points at it before key_ is opened. Each test therefore starts from its own empty store.
class CameraNamesTest : public testing::Test {
 protected:
  testsupport::TempDir dir_;
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().c_str()};
  platform::RegistryKey key_{"Software\\WEK\\TQ5 WEKCamInfo"};
};

// With nothing stored, loading returns the defaults and writes each one back under "row_column".
// Every byte is stored with its two halves exchanged and without a terminator.
TEST_F(CameraNamesTest, DefaultsAreWrittenBackWithTheirHalvesExchangedAndStoredNamesRead) {
  const CameraNames first = load_camera_names();
  EXPECT_EQ(first.table[2][0], "K926");
  const auto stored = key_.get_bytes("2_0");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (std::vector<std::uint8_t>{0xB4, 0x93, 0x23, 0x63}));  // "K926", no terminator

  // Names are written nibble-swapped, the way load_camera_names reads them. A long name comes back
  // cut to 29 characters, and a zero byte ends the name early.
  const std::string own = swap_nibbles("My very own camera name that is too long");
  key_.set_bytes("1_0", std::vector<std::uint8_t>(own.begin(), own.end()));
  const std::string with_zero = swap_nibbles(std::string("Cut\0here", 8));
  key_.set_bytes("8_0", std::vector<std::uint8_t>(with_zero.begin(), with_zero.end()));
  // Any ForceName number of 1 read by the load sets force_name.
  key_.set_number("ForceName", 1);
  const CameraNames second = load_camera_names();
  EXPECT_EQ(second.table[1][0], "My very own camera name that ");  // 29 characters
  EXPECT_EQ(second.table[8][0], "Cut");
  EXPECT_TRUE(second.force_name);
}

// With Valid set, the defaults are still returned but none is written back. With no ForceName
// stored, force_name stays false.
TEST_F(CameraNamesTest, ValidStopsTheWriteBack) {
  key_.set_number("Valid", 1);
  const CameraNames names = load_camera_names();
  EXPECT_EQ(names.table[2][2], "M742");
  EXPECT_FALSE(key_.get_bytes("2_2"));
  EXPECT_FALSE(names.force_name);
}

}  // namespace
}  // namespace wek::campanel
