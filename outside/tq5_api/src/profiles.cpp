#include "profiles.h"

#include <cstring>

#include "wek/tq5_api/tq5_api.h"

namespace wek::tq5 {
namespace {

// Capability flags of the description.
constexpr std::uint32_t kNoiseFilter = 0x1, kHotPixel = 0x2, kCombinedFilter = 0x4,
                        kAsciiStamp = 0x8, kSequenceTrigger = 0x20, kNoExtExpCtrl = 0x80,
                        kNoTimestamp = 0x100, kNoCamRam = 0x1000, kFrameRateTiming = 0x8000,
                        kAltDoubleImage = 0x10000, kExtSync = 0x40000,
                        kSymmetricVert = 0x800000, kSymmetricHorz = 0x1000000,
                        kIoSignals = 0x40000000;

// Types and interfaces chosen so that every settings page and every recorder mode has a camera:
// - cl_ram_mono14: Camera Link with camera RAM, cooling, double image, IR, offset regulation,
//   two AD converters, modulation, I/O signals and the Camera Link page.
// - cl_fast_mono16: the 0x13xx family (buffers queued before recording, transfer parameters and
//   lookup table at recorder set-up), frame-rate timing, no camera RAM.
// - usb3_colour12: colour with a Bayer pattern, multi-image blocks, metadata behind the images.
// - gige_mono12: GigE, for the streaming test; no camera RAM.
// - usb_mono8: 8-bit images, no time stamp (and so no Recording page), fixed acquire mode.
// - clhs_ram_mono16: Camera Link HS with camera RAM (buffers queued before recording).
constexpr Profile kProfiles[] = {
    {"cl_ram_mono14", "Sim Camera CL RAM", "SimSensor 1400", 0x0100, 0x0001,
     WEK_INTERFACE_CAMERALINK, 1392, 1040, 1600, 1200, 14, false, 0, 8, 1, 8, 1, 32, 8, 2,
     {10'000'000, 40'000'000, 0, 0}, {100, 150, 0, 0}, 262144, 4096, true, -20, 10, -10, true, true,
     true,
     kNoiseFilter | kHotPixel | kCombinedFilter | kAsciiStamp | kSequenceTrigger | kExtSync |
         kIoSignals,
     0x1 | 0x2 | 0x4 | 0x8, 4, 0, 1000, 2000},
    {"cl_fast_mono16", "Sim Camera CL Fast", "SimSensor 2500", 0x1300, 0x0100,
     WEK_INTERFACE_CAMERALINK, 2560, 2160, 2560, 2160, 16, false, 0, 4, 0, 4, 1, 160, 8, 1,
     {95'000'000, 272'000'000, 0, 0}, {46, 0, 0, 0}, 0, 0, true, 5, 5, 5, false, false, false,
     kAsciiStamp | kNoCamRam | kFrameRateTiming | kSymmetricVert | kIoSignals, 0, 2, 0, 500, 10000},
    {"usb3_colour12", "Sim Camera USB3 Colour", "SimSensor C1200", 0x1400, 0x0002,
     WEK_INTERFACE_USB3, 1280, 1024, 1280, 1024, 12, true, 0x1234, 2, 1, 4, 2, 64, 16, 1,
     {100'000'000, 0, 0, 0}, {100, 0, 0, 0}, 0, 0, false, 0, 0, 0, false, false, false,
     kNoiseFilter | kAsciiStamp | kNoCamRam, 0, 0, 1, 10000, 5000},
    {"gige_mono12", "Sim Camera GigE", "SimSensor 1300", 0x1200, 0x0001, WEK_INTERFACE_GIGE, 1280,
     1024, 1280, 1024, 12, false, 0, 2, 1, 2, 2, 64, 16, 1, {50'000'000, 0, 0, 0},
     {100, 0, 0, 0}, 0, 0, false, 0, 0, 0, false, false, false,
     kAsciiStamp | kNoCamRam | kSequenceTrigger, 0, 0, 0, 20000, 2000},
    {"usb_mono8", "Sim Camera USB 8 bit", "SimSensor 0800", 0x0900, 0x0001, WEK_INTERFACE_USB, 640,
     480, 640, 480, 8, false, 0, 1, 1, 1, 1, 16, 16, 1, {20'000'000, 0, 0, 0}, {100, 0, 0, 0}, 0,
     0, false, 0, 0, 0, false, false, false, kNoTimestamp | kNoCamRam | 0x200 | kNoExtExpCtrl,
     0, 0, 0, 50000, 1000},
    {"clhs_ram_mono16", "Sim Camera CLHS RAM", "SimSensor 2000", 0x1100, 0x0001,
     WEK_INTERFACE_CLHS, 2048, 2048, 2048, 2048, 16, false, 0, 4, 0, 4, 1, 64, 16, 1,
     {200'000'000, 0, 0, 0}, {100, 0, 0, 0}, 1048576, 8192, true, -10, 0, -5, false, false, false,
     kAsciiStamp | kAltDoubleImage | kSequenceTrigger | kSymmetricHorz, 0, 0, 0, 1000, 5000},
};

template <class T>
void put(CameraSettingsRecord& r, std::size_t off, T v) {
  rec_set<T>(r, off, v);
}

void put_text(CameraSettingsRecord& r, std::size_t off, const char* text, std::size_t max) {
  std::size_t n = std::strlen(text);
  if (n >= max) n = max - 1;
  std::memcpy(r.bytes + off, text, n);
}

}  // namespace

std::span<const Profile> profiles() { return kProfiles; }

const Profile* find_profile(const std::string& name) {
  for (const Profile& p : kProfiles) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

void build_record(const Profile& p, std::uint32_t serial, CameraSettingsRecord& r) {
  std::memset(r.bytes, 0, sizeof r.bytes);
  put<std::uint16_t>(r, rec::recordSize, kRecordSize);
  put<std::uint16_t>(r, rec::recordVersion, kRecordVersion);
  // Block size words.
  put<std::uint16_t>(r, rec::generalBlock, rec::generalBlockSize);
  put<std::uint16_t>(r, rec::sensorBlock, rec::sensorBlockSize);
  put<std::uint16_t>(r, rec::description, rec::descriptionSize);
  put<std::uint16_t>(r, rec::description2, rec::descriptionSize);
  put<std::uint16_t>(r, rec::timingBlock, rec::timingBlockSize);
  put<std::uint16_t>(r, rec::storageBlock, rec::storageBlockSize);
  put<std::uint16_t>(r, rec::recordingBlock, rec::recordingBlockSize);
  put<std::uint16_t>(r, rec::imageBlock, rec::imageBlockSize);
  put<std::uint16_t>(r, rec::interfaceBlock, rec::interfaceBlockSize);

  // General block.
  put<std::uint16_t>(r, rec::cameraType, p.camera_type);
  put<std::uint16_t>(r, rec::cameraSubtype, p.camera_subtype);
  put<std::uint32_t>(r, rec::serialNumber, serial);
  put<std::uint32_t>(r, rec::hardwareVersion, 3);
  put<std::uint32_t>(r, rec::firmwareVersion, 12);
  put<std::uint16_t>(r, rec::interfaceCode, p.interface_type);
  put<std::uint16_t>(r, rec::hardwareEntryCount, 2);
  const char* hw[2] = {"Main board", "Sensor board"};
  for (int i = 0; i < 2; ++i) {
    std::size_t e = rec::hardwareEntries + rec::hardwareEntrySize * i;
    put_text(r, e, hw[i], 16);
    put<std::uint16_t>(r, e + 16, static_cast<std::uint16_t>(100 + i));
    put<std::uint16_t>(r, e + 18, 2);
    put<std::uint16_t>(r, e + 20, 0);
  }
  put<std::uint16_t>(r, rec::firmwareEntryCount, 3);
  const char* fw[3] = {"Main FPGA", "Microcontroller", "Interface"};
  for (int i = 0; i < 3; ++i) {
    std::size_t e = rec::firmwareEntries + rec::firmwareEntrySize * i;
    put_text(r, e, fw[i], 16);
    r.bytes[e + 16] = static_cast<std::uint8_t>(i + 1);  // minor
    r.bytes[e + 17] = 2;                                 // major
    put<std::uint16_t>(r, e + 18, 0);
  }

  // Description.
  WEK_Description d{};
  d.size = sizeof d;
  d.sensorTypeFlags = p.colour ? 1 : 0;
  d.maxWidthStd = p.width;
  d.maxHeightStd = p.height;
  d.maxWidthExt = p.width_ext;
  d.maxHeightExt = p.height_ext;
  d.dynamicResolution = p.bits;
  d.maxBinHorz = p.max_bin;
  d.binHorzStepping = p.bin_stepping;
  d.maxBinVert = p.max_bin;
  d.binVertStepping = p.bin_stepping;
  d.roiStepHorz = p.roi_step_h;
  d.roiStepVert = p.roi_step_v;
  d.adcCount = p.adc_count;
  d.minRoiWidth = p.min_roi_w;
  d.minRoiHeight = p.min_roi_h;
  for (int i = 0; i < 4; ++i) {
    d.pixelRates[i] = p.pixel_rates[i];
    d.conversionFactors[i] = p.conversion_factors[i];
  }
  d.roi2StepHorz = p.roi_step_h;
  d.roi2StepVert = p.roi_step_v;
  d.irAvailable = p.ir ? 1 : 0;
  d.minDelayNs = 0;
  d.maxDelayMs = 1000;
  d.delayStepNs = 100;
  d.minExposureNs = p.min_exposure_ns;
  d.maxExposureMs = p.max_exposure_ms;
  d.exposureStepNs = 100;
  d.minDelayIrNs = 0;
  d.maxDelayIrMs = 1000;
  d.minExposureIrNs = p.min_exposure_ns * 2;
  d.maxExposureIrMs = p.max_exposure_ms;
  d.doubleImageAvailable = p.double_image ? 1 : 0;
  d.minCoolingSetpoint = p.cooling ? p.cool_min : 0;
  d.maxCoolingSetpoint = p.cooling ? p.cool_max : 0;
  d.defaultCoolingSetpoint = p.cooling ? p.cool_default : 0;
  d.offsetRegulationAvailable = p.offset_regulation ? 1 : 0;
  d.colourPattern = p.colour_pattern;
  d.generalCaps = p.general_caps;
  d.timingFlags = 0x80;
  std::memcpy(r.bytes + rec::description, &d, sizeof d);

  // Modulation description.
  if (p.modulation_caps != 0) {
    put<std::uint32_t>(r, rec::minPeriodNs, 10'000);
    put<std::uint32_t>(r, rec::maxPeriodMs, 1000);
    put<std::uint32_t>(r, rec::periodConditionNs, 1000);
    put<std::uint32_t>(r, rec::maxNumberOfExposures, 1000);
    put<std::int32_t>(r, rec::minMonitorOffsetNs, -1000);
    put<std::uint32_t>(r, rec::maxMonitorOffsetNs, 1000);
    put<std::uint32_t>(r, rec::periodStepNs, 100);
    put<std::uint32_t>(r, rec::monitorLeadNs, 100);
    put<std::uint32_t>(r, rec::monitorOffsetStepNs, 100);
    put<std::uint32_t>(r, rec::minDelayModNs, 0);
    put<std::uint32_t>(r, rec::maxDelayModMs, 100);
    put<std::uint32_t>(r, rec::delayStepModNs, 100);
    put<std::uint32_t>(r, rec::minExposureModNs, 1000);
    put<std::uint32_t>(r, rec::maxExposureModMs, 100);
    put<std::uint32_t>(r, rec::exposureStepModNs, 100);
    put<std::uint32_t>(r, rec::modulationCaps, p.modulation_caps);
  }

  // Hardware I/O connectors.
  put<std::uint16_t>(r, rec::hwioSignalCount, p.hwio_count);
  const char* names[4][2] = {{"Trigger", "Acquire Enable"},
                             {"Acquire", "Status Busy"},
                             {"Exposure", "Status Expos"},
                             {"Ready", "Timing Signal"}};
  for (int i = 0; i < p.hwio_count && i < 4; ++i) {
    std::size_t base = static_cast<std::size_t>(i) * rec::hwioDescStride;
    for (int j = 0; j < 2; ++j)
      put_text(r, rec::signalNames + base + rec::signalNameLength * j, names[i][j],
               rec::signalNameLength);
    put<std::uint16_t>(r, rec::hwioSignalDefinition + base, i == 3 ? 0x21 : 0x1);
    put<std::uint16_t>(r, rec::hwioSignalTypes + base, 0x1 | 0x2 | 0x80);
    put<std::uint16_t>(r, rec::hwioSignalPolarities + base, 0x1 | 0x2);
    put<std::uint16_t>(r, rec::hwioSignalFilters + base, 0x1 | 0x2 | 0x4);
    // Current signal setting.
    std::size_t s = rec::hwioSignals + rec::hwioSignalSize * i;
    put<std::uint16_t>(r, s, rec::hwioSignalSize);
    put<std::uint16_t>(r, s + 4, 1);
    put<std::uint16_t>(r, s + 6, 0x1);
    put<std::uint16_t>(r, s + 8, 0x1);
    put<std::uint16_t>(r, s + 10, 0x1);
    put<std::uint16_t>(r, s + 12, 0);
  }

  // Sensor settings.
  put<std::uint16_t>(r, rec::sensorFormat, 0);
  put<std::uint16_t>(r, rec::roiX0, 1);
  put<std::uint16_t>(r, rec::roiY0, 1);
  put<std::uint16_t>(r, rec::roiX1, p.width);
  put<std::uint16_t>(r, rec::roiY1, p.height);
  put<std::uint16_t>(r, rec::binHorz, 1);
  put<std::uint16_t>(r, rec::binVert, 1);
  put<std::uint32_t>(r, rec::pixelRate, p.pixel_rates[0]);
  put<std::uint16_t>(r, rec::conversionFactor, p.conversion_factors[0]);
  put<std::uint16_t>(r, rec::adcOperation, 1);
  put<std::int16_t>(r, rec::coolingSetpoint, p.cooling ? p.cool_default : 0);

  // Timing: 10 ms exposure in µs, no delay.
  put<std::uint16_t>(r, rec::delayTimebase, 1);
  put<std::uint16_t>(r, rec::exposureTimebase, 1);
  put<std::uint32_t>(r, rec::delayTime, 0);
  put<std::uint32_t>(r, rec::exposureTime, 10'000);
  put<std::uint16_t>(r, rec::periodicalTimebase, 1);
  put<std::uint32_t>(r, rec::numberOfExposures, 1);

  // Camera RAM: two segments in use, the reserve last.
  if (p.ram_pages != 0) {
    put<std::uint32_t>(r, rec::ramSizePages, p.ram_pages);
    put<std::uint16_t>(r, rec::pageSize, p.page_size);
    put<std::uint32_t>(r, rec::segmentSizes, p.ram_pages / 2);
    put<std::uint32_t>(r, rec::segmentSizes + 4, p.ram_pages / 4);
    put<std::uint32_t>(r, rec::segmentSizes + 8, 0);
    put<std::uint32_t>(r, rec::segmentSizes + 12, 0);
    put<std::uint16_t>(r, rec::activeSegment, 1);
  }

  // Recording.
  put<std::uint16_t>(r, rec::metadataMode, p.metadata_mode);
  put<std::uint16_t>(r, rec::metadataSize, WEK_METADATA_PIXELS);
  put<std::uint16_t>(r, rec::metadataVersion, WEK_METADATA_VERSION);

  // Image and interface blocks.
  put<std::uint16_t>(r, rec::bitAlignment, 1);
  const bool cameralink = p.interface_type == WEK_INTERFACE_CAMERALINK;
  put<std::uint16_t>(r, rec::interfaceType, cameralink ? 10 : p.interface_type);
  if (cameralink) {
    WEK_TransferParams t{9600, 40'000'000, 0, 1, 0x1 | 0x200 | 0x400};
    std::memcpy(r.bytes + rec::transferParams, &t, sizeof t);
  }
}

}  // namespace wek::tq5
