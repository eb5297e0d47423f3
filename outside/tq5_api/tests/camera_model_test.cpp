// Cameras described by the test, read back through the library's getters; temperatures; values
// the camera computes from its settings; a camera that keeps what it holds across close and
// reopen until the power cycle.
#include <cstring>
#include <functional>
#include <string>

#include "sim_fixture.h"

using namespace tq5test;
namespace rec = wek::tq5::rec;
namespace plat = wek::platform;

namespace {

// `size` tells the library how many bytes the caller's struct holds. EXPECT rather than ASSERT,
// because this helper returns a value.
WEK_Description description_of(HANDLE cam) {
  WEK_Description d{};
  d.size = sizeof d;
  EXPECT_EQ(WEK_GetCameraDescription(cam, &d), 0u);
  return d;
}

WEK_CameraType type_of(HANDLE cam) {
  WEK_CameraType t{};
  t.size = sizeof t;
  EXPECT_EQ(WEK_GetCameraType(cam, &t), 0u);
  return t;
}

// Only the maximum is returned; the count of valid images is dropped.
std::uint32_t max_images(HANDLE cam, std::uint16_t segment) {
  std::uint32_t valid = 0, max = 0;
  EXPECT_EQ(WEK_GetNumberOfImagesInSegment(cam, segment, &valid, &max), 0u);
  return max;
}

// `change` edits a profile's description before it is opened, and `check` runs on the opened
// handle.
struct DescribedCase {
  const char* name;
  const char* profile;
  std::function<void(WEK_SimCamera&)> change;
  std::function<void(HANDLE)> check;
};

// A Camera Link camera with RAM whose first segment holds `pages` pages of `page` pixels.
void ram_of(WEK_SimCamera& c, std::uint16_t page, std::uint32_t pages) {
  c.pageSize = page;
  c.ramSizePages = 2 * pages;
  c.segmentSizes[0] = pages;
  c.segmentSizes[1] = c.segmentSizes[2] = c.segmentSizes[3] = 0;
  c.activeSegment = 1;
}

const DescribedCase kDescribed[] = {
    {"type 0x1010, sub-type 0x2005: images stored in blocks", "cl_ram_mono14",
     [](WEK_SimCamera& c) {
       c.type.cameraType = 0x1010;
       c.type.cameraSubtype = 0x2005;
       // 7350 pages / 735 per image = 10 images. Double-image mode needs twice the pages, so 5.
       ram_of(c, 1024, 7350);  // 15 x 261 x 192 pixels take 735 pages
     },
     [](HANDLE cam) {
       EXPECT_EQ(type_of(cam).cameraType, 0x1010);
       EXPECT_EQ(type_of(cam).cameraSubtype, 0x2005);
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::cameraSubtype), 0x2005);
       EXPECT_EQ(max_images(cam, 1), 10u);
       ASSERT_EQ(WEK_SetDoubleImageMode(cam, 1), 0u);
       EXPECT_EQ(max_images(cam, 1), 5u);
     }},
    {"same type with sub-type bit 7 set: plain pixel count", "cl_ram_mono14",
     [](WEK_SimCamera& c) {
       c.type.cameraType = 0x1010;
       c.type.cameraSubtype = 0x2085;
       // 1414 * 10 pages at 1414 per image gives 10 images.
       ram_of(c, 1024, 1414 * 10);  // 1392 x 1040 pixels take 1414 pages
     },
     [](HANDLE cam) { EXPECT_EQ(max_images(cam, 1), 10u); }},
    {"type 0x1000 with extra pages (0x4000)", "cl_ram_mono14",
     [](WEK_SimCamera& c) {
       c.type.cameraType = 0x1000;
       c.description.generalCaps |= 0x4000;
       // A 1024 x 16 sensor: 16 pages of 1024 pixels, plus one extra page gives 17. So 17 * 16
       // pages hold 16 images.
       c.description.maxWidthStd = c.description.maxWidthExt = 1024;
       c.description.maxHeightStd = c.description.maxHeightExt = 16;
       ram_of(c, 1024, 17 * 16);  // 16 pages an image, one more with the extra
     },
     [](HANDLE cam) { EXPECT_EQ(max_images(cam, 1), 16u); }},
    {"second double-image mode doubles the pages of an image", "clhs_ram_mono16",
     [](WEK_SimCamera& c) { ram_of(c, 8192, 512 * 10); },  // 2048 x 2048 take 512 pages
     [](HANDLE cam) {
       EXPECT_EQ(max_images(cam, 1), 10u);
       ASSERT_EQ(WEK_SetAltDoubleImageMode(cam, 1), 0u);
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::doubleImageMode2), 1);
       EXPECT_EQ(max_images(cam, 1), 5u);
     }},
    {"type 0x1300 with any sub-type", "cl_fast_mono16",
     [](WEK_SimCamera& c) { c.type.cameraSubtype = 0x0006; },
     [](HANDLE cam) {
       EXPECT_EQ(type_of(cam).cameraType, 0x1300);
       EXPECT_EQ(type_of(cam).cameraSubtype, 6);
     }},
    {"cooling set point from a list (0x2000000)", "cl_ram_mono14",
     [](WEK_SimCamera& c) {
       c.description.generalCaps |= 0x2000000;
       // With the list flag set, only values in {-10, 0, 5} are accepted: -5 is refused and 0
       // passes.
       const std::int16_t list[3] = {-10, 0, 5};
       std::memcpy(c.description.coolingSetpointList, list, sizeof list);
       c.description.coolingSetpointCount = 3;
     },
     [](HANDLE cam) {
       const WEK_Description d = description_of(cam);
       EXPECT_EQ(d.coolingSetpointCount, 3);
       EXPECT_EQ(d.coolingSetpointList[2], 5);
       EXPECT_EQ(WEK_SetCoolingSetpointTemperature(cam, -5), WEK_ERROR_WRONGVALUE);
       EXPECT_EQ(WEK_SetCoolingSetpointTemperature(cam, 0), 0u);
     }},
    {"second description (0x10000000)", "gige_mono12",
     [](WEK_SimCamera& c) { c.description.generalCaps |= 0x10000000; },
     [](HANDLE cam) {
       WEK_DescriptionEx ex{};
       ex.size = sizeof ex;
       EXPECT_EQ(WEK_GetCameraDescriptionEx(cam, &ex, 2), 0u);
       EXPECT_EQ(ex.type, 2);
     }},
    {"no second description without the flag", "gige_mono12", [](WEK_SimCamera&) {},
     [](HANDLE cam) {
       WEK_DescriptionEx ex{};
       ex.size = sizeof ex;
       EXPECT_EQ(WEK_GetCameraDescriptionEx(cam, &ex, 2), WEK_ERROR_SDK_NOT_SUPPORTED);
     }},
    {"sensor type code and frame-rate step 100 Hz", "gige_mono12",
     [](WEK_SimCamera& c) {
       // Sensor code, timing flags and one capability bit are set, then read back both through the
       // getter and at raw offset 244 of the description in the live record.
       c.description.sensorTypeFlags = 0x1011;
       c.description.timingFlags = 0;
       c.description.generalCaps |= 0x200000;
     },
     [](HANDLE cam) {
       const WEK_Description d = description_of(cam);
       EXPECT_EQ(d.sensorTypeFlags, 0x1011);
       EXPECT_EQ(d.timingFlags & 0x80, 0);
       EXPECT_EQ(SimTest::field<std::uint32_t>(cam, rec::description + 244) & 0x200000, 0x200000u);
     }},
    {"page size 0 holds no image", "cl_ram_mono14", [](WEK_SimCamera& c) { ram_of(c, 0, 1000); },
     [](HANDLE cam) {
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::pageSize), 0);
       EXPECT_EQ(max_images(cam, 1), 0u);
     }},
    {"RAM size 0: no camera RAM", "cl_ram_mono14",
     [](WEK_SimCamera& c) {
       // With no RAM and no segments, the segment-size getter reports not supported.
       c.ramSizePages = 0;
       c.segmentSizes[0] = c.segmentSizes[1] = 0;
       c.activeSegment = 0;
     },
     [](HANDLE cam) {
       std::uint32_t sizes[4];
       EXPECT_EQ(WEK_GetCameraSegmentSize(cam, sizes), WEK_ERROR_SDK_NOT_SUPPORTED);
     }},
    {"second region of interest", "usb3_colour12", [](WEK_SimCamera& c) { c.roi2Flags = 1; },
     [](HANDLE cam) {
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::roi2Flags), 1);
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::roi2X1), 1280);
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::roi2Y1), 1024);
     }},
    {"USB 3.1 interface", "usb3_colour12",
     [](WEK_SimCamera& c) {
       // Both the type and the record are given the USB 3.1 interface, and each getter must report
       // it.
       c.type.interfaceType = WEK_INTERFACE_USB31;
       c.recordInterfaceType = WEK_INTERFACE_USB31;
     },
     [](HANDLE cam) {
       EXPECT_EQ(type_of(cam).interfaceType, WEK_INTERFACE_USB31);
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::interfaceType), WEK_INTERFACE_USB31);
     }},
    {"I/O signals with function codes and timing", "cl_ram_mono14",
     [](WEK_SimCamera& c) {
       // Signal 1 with name 2, a definition, and function, timing and selection for setting 2.
       c.signalCount = 2;
       std::strcpy(c.signals[1].names[2], "Rolling Shutter");
       c.signals[1].definition = 0x1 | 0x40;
       c.signals[1].setting.function[2] = 7;
       c.signals[1].setting.timing[2] = 3;
       c.signals[1].setting.selected = 2;
     },
     [](HANDLE cam) {
       // Offsets of signal 1's setting. Index 2 of a 32-bit array is 8 bytes in: function at +32 +
       // 8 and timing at +16 + 8, with the selection at +12.
       const std::size_t s1 = rec::hwioSignals + rec::hwioSignalSize;
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::hwioSignalCount), 2);
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, rec::hwioSignalDefinition + rec::hwioDescStride), 0x41);
       EXPECT_EQ(SimTest::field<std::uint32_t>(cam, s1 + 32 + 8), 7u);
       EXPECT_EQ(SimTest::field<std::uint32_t>(cam, s1 + 16 + 8), 3u);
       EXPECT_EQ(SimTest::field<std::uint16_t>(cam, s1 + 12), 2);
       const auto r = SimTest::record(cam);
       EXPECT_STREQ(reinterpret_cast<const char*>(r.bytes + rec::signalNames + rec::hwioDescStride +
                                                  2 * rec::signalNameLength),
                    "Rolling Shutter");
     }},
};

}  // namespace

class Tq5CameraModelTest : public SimTest {};

TEST_F(Tq5CameraModelTest, DescribedCamerasReadBackThroughTheGetters) {
  // Every case power-cycles first, because an opened camera keeps its record across close and
  // reopen.
  for (const DescribedCase& c : kDescribed) {
    SCOPED_TRACE(c.name);
    power_cycle();
    WEK_SimCamera d = describe(c.profile);
    c.change(d);
    HANDLE cam = open_described(d);
    ASSERT_NE(cam, nullptr);
    c.check(cam);
    EXPECT_EQ(WEK_CloseCamera(cam), 0u);
  }
}

// 25 firmware entries come back 10 per block: 0-9, 10-19 and 20-24. Block 3 is refused.
TEST_F(Tq5CameraModelTest, FirmwareEntriesBeyondTenComeInBlocks) {
  WEK_SimCamera d = describe("gige_mono12");
  d.firmwareCount = 25;
  for (int i = 0; i < 25; ++i) {
    std::snprintf(d.firmware[i].name, sizeof d.firmware[i].name, "Part %d", i);
    d.firmware[i].major = static_cast<std::uint8_t>(i);
  }
  HANDLE cam = open_described(d);
  EXPECT_EQ(field<std::uint16_t>(cam, rec::firmwareEntryCount), 25);
  for (std::uint16_t block = 0; block < 3; ++block) {
    WEK_FirmwareBlock fb{};
    ASSERT_EQ(WEK_GetFirmwareInfo(cam, block, &fb), 0u);
    EXPECT_EQ(fb.count, 25);
    const int first = block * 10, n = block < 2 ? 10 : 5;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(std::string(fb.entries[i].name), "Part " + std::to_string(first + i));
      EXPECT_EQ(fb.entries[i].major, first + i);
    }
    // In the partial last block, the entry after the last one has an empty name.
    if (n < 10) {
      EXPECT_EQ(fb.entries[n].name[0], 0);
    }
  }
  WEK_FirmwareBlock fb{};
  EXPECT_EQ(WEK_GetFirmwareInfo(cam, 3, &fb), WEK_ERROR_WRONGVALUE);
  EXPECT_EQ(WEK_CloseCamera(cam), 0u);
}

// Each case breaks one field of a valid description, and adding the camera must be refused.
TEST_F(Tq5CameraModelTest, DescriptionsTheSimulationCannotRunAreRefused) {
  const std::pair<const char*, std::function<void(WEK_SimCamera&)>> cases[] = {
      {"size word", [](WEK_SimCamera& c) { c.size = 4; }},
      {"description size", [](WEK_SimCamera& c) { c.description.size = 400; }},
      {"bit depth 0", [](WEK_SimCamera& c) { c.description.dynamicResolution = 0; }},
      {"bit depth 17", [](WEK_SimCamera& c) { c.description.dynamicResolution = 17; }},
      {"sensor width 0", [](WEK_SimCamera& c) { c.description.maxWidthStd = 0; }},
      {"five signals", [](WEK_SimCamera& c) { c.signalCount = 5; }},
      {"41 firmware entries", [](WEK_SimCamera& c) { c.firmwareCount = 41; }},
      {"19 set points", [](WEK_SimCamera& c) { c.description.coolingSetpointCount = 19; }},
      {"segments beyond the RAM", [](WEK_SimCamera& c) { c.segmentSizes[3] = c.ramSizePages; }},
      {"name without its end", [](WEK_SimCamera& c) { std::memset(c.name, 'x', sizeof c.name); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    WEK_SimCamera d = describe("cl_ram_mono14");
    change(d);
    EXPECT_EQ(WEK_Sim_AddDescribedCamera(&d, nullptr, nullptr), WEK_ERROR_WRONGVALUE);
  }
  EXPECT_EQ(WEK_Sim_AddDescribedCamera(nullptr, nullptr, nullptr), WEK_ERROR_WRONGVALUE);
  WEK_SimCamera d{};
  d.size = sizeof d;
  EXPECT_EQ(WEK_Sim_DescribeProfile("no such profile", &d), WEK_ERROR_WRONGVALUE);
}

// Sensor temperature is in tenths: a cooled sensor reports its set point and an uncooled one its
// described value. Camera and power values are only checked when set.
TEST_F(Tq5CameraModelTest, TemperaturesAsTheCameraReportsThem) {
  struct Case {
    const char* name;
    const char* profile;
    bool set;
    std::int16_t sensor, camera, power;  // what the test sets (when set)
    std::int16_t want_sensor;
  };
  const Case cases[] = {
      {"cooled sensor at its set point", "cl_ram_mono14", false, 0, 0, 0, -100},
      {"uncooled sensor as described", "gige_mono12", false, 0, 0, 0, 250},
      {"set by the test, tenths", "gige_mono12", true, 764, 74, 76, 764},
      {"no sensor", "gige_mono12", true, WEK_TEMPERATURE_NO_SENSOR, 73, 0, WEK_TEMPERATURE_NO_SENSOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_cycle();
    HANDLE cam = open_described(describe(c.profile));
    if (c.set) {
      ASSERT_EQ(WEK_Sim_SetTemperature(cam, c.sensor, c.camera, c.power), 0u);
    }
    std::int16_t s = 0, e = 0, p = 0;
    ASSERT_EQ(WEK_GetTemperature(cam, &s, &e, &p), 0u);
    EXPECT_EQ(s, c.want_sensor);
    if (c.set) {
      EXPECT_EQ(e, c.camera);
      EXPECT_EQ(p, c.power);
    }
    EXPECT_EQ(WEK_CloseCamera(cam), 0u);
  }
}

// Health bits and temperatures set during recording are reported, and the camera stays armed and
// keeps delivering images.
TEST_F(Tq5CameraModelTest, HealthAndTemperatureChangeWhileRecording) {
  HANDLE cam = small_camera();
  Live l(64 * 16 * 2);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  ASSERT_EQ(WEK_Sim_SetHealth(cam, 0x4, 0x10, 0), 0u);
  ASSERT_EQ(WEK_Sim_SetTemperature(cam, 812, 76, 41), 0u);
  std::uint32_t w, e, s;
  ASSERT_EQ(WEK_GetCameraHealthStatus(cam, &w, &e, &s), 0u);
  EXPECT_EQ(w, 0x4u);
  EXPECT_EQ(e, 0x10u);
  EXPECT_TRUE(s & WEK_STATUS_ARMED);
  std::int16_t ts, tc, tp;
  ASSERT_EQ(WEK_GetTemperature(cam, &ts, &tc, &tp), 0u);
  EXPECT_EQ(ts, 812);
  // The camera goes on recording.
  ASSERT_EQ(l.queue(cam), 0u);
  WEK_Sim_AdvanceClock(kMs);
  EXPECT_TRUE(l.done());
  EXPECT_EQ(l.status, 0u);
  std::uint16_t state;
  ASSERT_EQ(WEK_GetRecordingState(cam, &state), 0u);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}

// Readout in nanoseconds is pixels * 1e9 / rate. For example, 1392 * 1040 at 40 MHz is 36,192,000,
// and with two converters at 10 MHz each it is 72,384,000.
TEST_F(Tq5CameraModelTest, ComputedValuesFollowTheirInputs) {
  // Readout = pixels / (pixel rate x converters in use); the frame-rate exposure follows it.
  struct Case {
    const char* name;
    std::uint16_t iface;
    std::function<std::uint32_t(HANDLE)> change;
    std::uint64_t pixels;  // read out per image afterwards
    std::uint64_t rate;    // pixels per second afterwards
  };
  const Case cases[] = {
      {"pixel rate", WEK_INTERFACE_CAMERALINK, [](HANDLE h) { return WEK_SetPixelRate(h, 40'000'000); },
       1392ull * 1040, 40'000'000},
      {"region", WEK_INTERFACE_CAMERALINK, [](HANDLE h) { return WEK_SetROI(h, 1, 1, 696, 520); },
       696ull * 520, 10'000'000},
      {"binning", WEK_INTERFACE_CAMERALINK, [](HANDLE h) { return WEK_SetBinning(h, 2, 2); },
       696ull * 520, 10'000'000},
      {"sensor format", WEK_INTERFACE_CAMERALINK, [](HANDLE h) { return WEK_SetSensorFormat(h, 1); },
       1600ull * 1200, 10'000'000},
      {"double image", WEK_INTERFACE_CAMERALINK, [](HANDLE h) { return WEK_SetDoubleImageMode(h, 1); },
       1392ull * 1040 * 2, 10'000'000},
      {"two converters", WEK_INTERFACE_CAMERALINK, [](HANDLE h) { return WEK_SetADCOperation(h, 2); },
       1392ull * 1040, 20'000'000},
      {"second double-image mode", WEK_INTERFACE_CLHS,
       [](HANDLE h) { return WEK_SetAltDoubleImageMode(h, 1); }, 2048ull * 2048 * 2, 200'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    power_cycle();
    HANDLE cam = open(c.iface);
    // A minimal exposure, so the readout, not the exposure, sets the frame period.
    ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 1000, 0, 0), 0u);  // 1 µs: readout sets the period
    std::uint32_t before = 0;
    std::uint16_t mode = 0;
    // Frame-rate exposure mode is switched on and `before` receives the previous value. Each
    // change afterwards must move the exposure to the new readout.
    ASSERT_EQ(WEK_SetFpsExposureMode(cam, 1, &before), 0u);
    ASSERT_EQ(c.change(cam), 0u);
    const std::uint64_t readout = c.pixels * 1'000'000'000ull / c.rate;
    std::uint32_t exposure = 0;
    ASSERT_EQ(WEK_GetFpsExposureMode(cam, &mode, &exposure), 0u);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(exposure, readout);
    // The exposure itself followed, and the frame period is the readout (or the exposure).
    std::uint32_t delay, exp;
    std::uint16_t db, eb;
    ASSERT_EQ(WEK_GetDelayExposureTime(cam, &delay, &exp, &db, &eb), 0u);
    EXPECT_EQ(exp, readout);
    EXPECT_EQ(eb, 0);
    EXPECT_EQ(field<std::uint32_t>(cam, rec::fpsExposureTime), readout);
    std::uint32_t sec, ns;
    ASSERT_EQ(WEK_GetCOCRuntime(cam, &sec, &ns), 0u);
    // The COC runtime, split into seconds and nanoseconds, sums to the readout.
    EXPECT_EQ(sec * 1'000'000'000ull + ns, readout);
    EXPECT_EQ(WEK_CloseCamera(cam), 0u);
  }
}

TEST_F(Tq5CameraModelTest, FrameRateTheNewRegionCannotReachIsTrimmed) {
  // The frame-rate camera: 2560 x 2160 at 95 MHz.
  HANDLE cam = open(WEK_INTERFACE_CAMERALINK, 1);
  ASSERT_EQ(WEK_SetROI(cam, 1, 973, 2560, 1188), 0u);  // 216 lines, centred as it must be
  std::uint16_t st = 0;
  std::uint32_t rate = 1'000'000'000, exposure = 100'000;
  // A requested rate too high for even the small region is trimmed, which status 1 reports.
  ASSERT_EQ(WEK_SetFrameRate(cam, &st, 0, &rate, &exposure), 0u);
  EXPECT_EQ(st, 1);  // trimmed to what the small region reaches
  const std::uint32_t small_rate = rate;
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 2560, 2160), 0u);
  std::uint32_t now_rate = 0, now_exp = 0;
  ASSERT_EQ(WEK_GetFrameRate(cam, &st, &now_rate, &now_exp), 0u);
  EXPECT_EQ(st & 1, 1);
  // A full frame has ten times the lines, so the rate must fall below a fifth of the small-region
  // rate.
  EXPECT_LT(now_rate, small_rate / 5);
  EXPECT_EQ(field<std::uint32_t>(cam, rec::frameRate), now_rate);
  // 2560 * 2160 * 1e9 / 95e6 is 58,206,315 ns. 1e12 / 58,206,315 gives 17,180, the rate in
  // thousandths of a hertz.
  const std::uint64_t readout = 2560ull * 2160 * 1'000'000'000ull / 95'000'000;
  EXPECT_EQ(now_rate, 1'000'000'000'000ull / readout);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
}

TEST_F(Tq5CameraModelTest, CameraKeepsSettingsAndImagesAcrossCloseAndReopenUntilPowerCycle) {
  HANDLE cam = open(WEK_INTERFACE_CAMERALINK);
  ASSERT_EQ(WEK_SetROI(cam, 1, 1, 32, 8), 0u);
  ASSERT_EQ(WEK_SetDelayExposureTime(cam, 0, 1000, 1, 1), 0u);
  // Two segments of RAM, sizes 3 and 5. The images recorded below go into segment 1.
  const std::uint32_t sizes[4] = {3, 5, 0, 0};
  ASSERT_EQ(WEK_SetCameraSegmentSize(cam, sizes), 0u);
  ASSERT_EQ(WEK_ArmCamera(cam), 0u);
  ASSERT_EQ(WEK_SetRecordingState(cam, 1), 0u);
  // Two periods record images 1 and 2 into camera RAM before close stops the recording.
  WEK_Sim_AdvanceClock(2 * kMs);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);  // stops the recording

  HANDLE again = open(WEK_INTERFACE_CAMERALINK);
  EXPECT_EQ(again, cam);  // the same camera, the same live record
  std::uint16_t x0, y0, x1, y1;
  ASSERT_EQ(WEK_GetROI(again, &x0, &y0, &x1, &y1), 0u);
  EXPECT_EQ(x1, 32);
  std::uint32_t got[4];
  ASSERT_EQ(WEK_GetCameraSegmentSize(again, got), 0u);
  EXPECT_EQ(got[1], 5u);
  std::uint32_t valid = 0, max = 0;
  ASSERT_EQ(WEK_GetNumberOfImagesInSegment(again, 1, &valid, &max), 0u);
  EXPECT_EQ(valid, 2u);
  GuardedBuffer back(32 * 8 * 2);
  std::uint32_t status = 1;
  // Reading image 2 back from RAM with a null event (first = last = 2) finishes within the call,
  // so the status is already 0.
  ASSERT_EQ(WEK_AddBufferExtern(again, nullptr, 1, 2, 2, 0, back.data(), 32 * 8 * 2, &status), 0u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(image_number16(back, 32, 8, 0), 2u);
  ASSERT_EQ(WEK_CloseCamera(again), 0u);

  // A power cycle clears it all: the ROI is back to the full 1392 and segment 1 holds no images.
  power_cycle();
  HANDLE fresh = open(WEK_INTERFACE_CAMERALINK);
  ASSERT_EQ(WEK_GetROI(fresh, &x0, &y0, &x1, &y1), 0u);
  EXPECT_EQ(x1, 1392);
  ASSERT_EQ(WEK_GetNumberOfImagesInSegment(fresh, 1, &valid, &max), 0u);
  EXPECT_EQ(valid, 0u);
  ASSERT_EQ(WEK_CloseCamera(fresh), 0u);
}
