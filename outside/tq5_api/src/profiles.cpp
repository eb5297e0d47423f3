/*
 * Holds a fixed table of simulated camera profiles and turns them into camera descriptions and
 * settings records. find_profile looks a profile up by name, and describe expands it with a serial
 * number and IP address into a WEK_SimCamera. description_ok checks a possibly edited description
 * before use. build_record then serialises that description into the byte-level
 * CameraSettingsRecord at the rec offsets; every field it does not write stays zero.
 */
#include "profiles.h"

#include <algorithm>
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

// The explicit type argument at each call fixes the width written at the offset, so literal
// arguments do not default to int.
template <class T>
void put(CameraSettingsRecord& r, std::size_t off, T v) {
  rec_set<T>(r, off, v);
}


}  // namespace

// The span refers to the static table and stays valid for the program's lifetime.
std::span<const Profile> profiles() { return kProfiles; }

// Exact, case-sensitive match on the profile name; returns nullptr when no profile matches. The
// returned pointer points into the static table.
const Profile* find_profile(const std::string& name) {
  for (const Profile& p : kProfiles) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

namespace {
// Copies at most size - 1 characters and always terminates, so longer names are cut short; size
// must be at least 1.
void copy_name(char* dst, std::size_t size, const char* src) {
  std::strncpy(dst, src, size - 1);
  dst[size - 1] = '\0';
}
}  // namespace

// Expands a profile into a full camera description; c is value-initialised, so every field not set
// here is zero.
WEK_SimCamera describe(const Profile& p, std::uint32_t serial, std::uint32_t ip) {
  WEK_SimCamera c{};
  c.size = sizeof c;
  copy_name(c.name, sizeof c.name, p.display_name);
  copy_name(c.sensorName, sizeof c.sensorName, p.sensor_name);
  c.type.size = sizeof c.type;
  c.type.cameraType = p.camera_type;
  c.type.cameraSubtype = p.camera_subtype;
  c.type.serialNumber = serial;
  // These versions are the same for every profile.
  c.type.hardwareVersion = 3;
  c.type.firmwareVersion = 12;
  c.type.interfaceType = p.interface_type;
  c.ipAddress = ip;

  WEK_Description& d = c.description;
  d.size = sizeof d;
  // Set to 1 for colour profiles, otherwise 0.
  d.sensorTypeFlags = p.colour ? 1 : 0;
  d.maxWidthStd = p.width;
  d.maxHeightStd = p.height;
  d.maxWidthExt = p.width_ext;
  d.maxHeightExt = p.height_ext;
  d.dynamicResolution = p.bits;
  // The same maximum binning and stepping apply horizontally and vertically.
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
  // The second ROI uses the same steps as the main ROI.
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
  // The IR minimum exposure is twice the normal minimum; example: 1000 ns becomes 2000 ns.
  d.minExposureIrNs = p.min_exposure_ns * 2;
  d.maxExposureIrMs = p.max_exposure_ms;
  d.doubleImageAvailable = p.double_image ? 1 : 0;
  // Profiles without cooling report 0 for all three setpoints.
  d.minCoolingSetpoint = p.cooling ? p.cool_min : 0;
  d.maxCoolingSetpoint = p.cooling ? p.cool_max : 0;
  d.defaultCoolingSetpoint = p.cooling ? p.cool_default : 0;
  d.offsetRegulationAvailable = p.offset_regulation ? 1 : 0;
  d.colourPattern = p.colour_pattern;
  d.generalCaps = p.general_caps;
  d.timingFlags = 0x80;

  // Profiles with no modulation capabilities keep an all-zero modulation block.
  if (p.modulation_caps != 0)
    c.modulation = {10'000, 1000, 1000, 1000, -1000, 1000, 100, 100, 100, 0, 100, 100, 1000, 100,
                    100, p.modulation_caps};

  const bool cameralink = p.interface_type == WEK_INTERFACE_CAMERALINK;
  c.interfaceCode = p.interface_type;
  // Camera Link cameras put 10 in the recorded interface type; every other interface records its
  // own code.
  c.recordInterfaceType = cameralink ? 10 : p.interface_type;
  // Profiles with no RAM pages leave the RAM size, page size, segment sizes and active segment at
  // zero.
  if (p.ram_pages != 0) {
    c.ramSizePages = p.ram_pages;
    c.pageSize = p.page_size;
    // Example: 262144 pages gives segments of 131072 and 65536, leaving 65536 pages unassigned;
    // segments 3 and 4 stay 0.
    c.segmentSizes[0] = p.ram_pages / 2;  // two segments in use, the reserve last
    c.segmentSizes[1] = p.ram_pages / 4;
    c.activeSegment = 1;
  }
  c.metadataMode = p.metadata_mode;
  c.metadataSize = WEK_METADATA_PIXELS;

  const char* names[4][2] = {{"Trigger", "Acquire Enable"},
                             {"Acquire", "Status Busy"},
                             {"Exposure", "Status Expos"},
                             {"Ready", "Timing Signal"}};
  // Capped at WEK_SIM_MAX_SIGNALS; each signal takes its two names from the table row with its
  // index.
  c.signalCount = std::min<std::uint16_t>(p.hwio_count, WEK_SIM_MAX_SIGNALS);
  for (int i = 0; i < c.signalCount; ++i) {
    WEK_SimSignal& s = c.signals[i];
    for (int j = 0; j < 2; ++j) copy_name(s.names[j], sizeof s.names[j], names[i][j]);
    // The fourth signal gets a different definition word from the others.
    s.definition = i == 3 ? 0x21 : 0x1;
    s.types = 0x1 | 0x2 | 0x80;
    s.polarities = 0x1 | 0x2;
    s.filters = 0x1 | 0x2 | 0x4;
    s.setting.size = sizeof s.setting;
    s.setting.enabled = 1;
    s.setting.type = 0x1;
    s.setting.polarity = 0x1;
    s.setting.filter = 0x1;
  }
  const char* hw[2] = {"Main board", "Sensor board"};
  // Two fixed hardware entries with batches 100 and 101, both revision 2.
  c.hardwareCount = 2;
  for (int i = 0; i < 2; ++i) {
    copy_name(c.hardware[i].name, sizeof c.hardware[i].name, hw[i]);
    c.hardware[i].batch = static_cast<std::uint16_t>(100 + i);
    c.hardware[i].revision = 2;
  }
  const char* fw[3] = {"Main FPGA", "Microcontroller", "Interface"};
  c.firmwareCount = 3;
  for (int i = 0; i < 3; ++i) {
    // Copies at most 16 bytes and adds no terminator; the rest of the name field stays zero from
    // the initialisation of c.
    std::memcpy(c.firmware[i].name, fw[i], std::min<std::size_t>(std::strlen(fw[i]), 16));
    c.firmware[i].minor = static_cast<std::uint8_t>(i + 1);
    c.firmware[i].major = 2;
  }
  // The cooling default is scaled by ten, so -10 becomes -100; cameras without cooling report 250.
  c.sensorTemperature = p.cooling ? static_cast<std::int16_t>(p.cool_default * 10) : 250;
  c.cameraTemperature = 35;
  c.powerTemperature = 40;
  return c;
}

// Returns false at the first failed check: struct sizes, terminated names, entry counts within
// their maxima, a dynamic resolution of 1..16, non-zero maximum sizes, segments that fit the RAM,
// and a metadata mode of 0 or 1.
bool description_ok(const WEK_SimCamera& c) {
  const WEK_Description& d = c.description;
  if (c.size != sizeof c || d.size != sizeof d) return false;
  if (std::memchr(c.name, 0, sizeof c.name) == nullptr ||
      std::memchr(c.sensorName, 0, sizeof c.sensorName) == nullptr)
    return false;
  if (c.signalCount > WEK_SIM_MAX_SIGNALS || c.hardwareCount > WEK_SIM_MAX_HARDWARE_ENTRIES ||
      c.firmwareCount > WEK_SIM_MAX_FIRMWARE_ENTRIES || d.coolingSetpointCount > 18)
    return false;
  if (d.dynamicResolution < 1 || d.dynamicResolution > 16) return false;
  if (d.maxWidthStd == 0 || d.maxHeightStd == 0 || d.maxWidthExt == 0 || d.maxHeightExt == 0)
    return false;
  std::uint64_t pages = 0;
  // Summed in 64 bits so that four 32-bit segment sizes cannot overflow before the comparison.
  for (std::uint32_t s : c.segmentSizes) pages += s;
  if (pages > c.ramSizePages) return false;
  // The active segment is checked only when the camera has RAM.
  if (c.ramSizePages != 0 && (c.activeSegment < 1 || c.activeSegment > 4)) return false;
  return c.metadataMode <= 1;
}

// Serialises c into r at the rec offsets. It expects counts already bounded by description_ok,
// since the entry loops trust them. The whole record is zeroed first so that unused entries and
// unwritten fields read as zero.
void build_record(const WEK_SimCamera& c, CameraSettingsRecord& r) {
  std::memset(r.bytes, 0, sizeof r.bytes);
  put<std::uint16_t>(r, rec::recordSize, kRecordSize);
  put<std::uint16_t>(r, rec::recordVersion, kRecordVersion);
  // Block size words.
  put<std::uint16_t>(r, rec::generalBlock, rec::generalBlockSize);
  put<std::uint16_t>(r, rec::sensorBlock, rec::sensorBlockSize);
  put<std::uint16_t>(r, rec::description2, rec::descriptionSize);
  put<std::uint16_t>(r, rec::timingBlock, rec::timingBlockSize);
  put<std::uint16_t>(r, rec::storageBlock, rec::storageBlockSize);
  put<std::uint16_t>(r, rec::recordingBlock, rec::recordingBlockSize);
  put<std::uint16_t>(r, rec::imageBlock, rec::imageBlockSize);
  put<std::uint16_t>(r, rec::interfaceBlock, rec::interfaceBlockSize);

  // General block.
  put<std::uint16_t>(r, rec::cameraType, c.type.cameraType);
  put<std::uint16_t>(r, rec::cameraSubtype, c.type.cameraSubtype);
  put<std::uint32_t>(r, rec::serialNumber, c.type.serialNumber);
  put<std::uint32_t>(r, rec::hardwareVersion, c.type.hardwareVersion);
  put<std::uint32_t>(r, rec::firmwareVersion, c.type.firmwareVersion);
  put<std::uint16_t>(r, rec::interfaceCode, c.interfaceCode);
  put<std::uint16_t>(r, rec::hardwareEntryCount, c.hardwareCount);
  for (int i = 0; i < c.hardwareCount; ++i) {
    // Each hardware entry holds a 16-byte name followed by batch, revision and variant words at
    // offsets 16, 18 and 20.
    const std::size_t e = rec::hardwareEntries + rec::hardwareEntrySize * i;
    std::memcpy(r.bytes + e, c.hardware[i].name, 16);
    put<std::uint16_t>(r, e + 16, c.hardware[i].batch);
    put<std::uint16_t>(r, e + 18, c.hardware[i].revision);
    put<std::uint16_t>(r, e + 20, c.hardware[i].variant);
  }
  // The record keeps the first ten firmware entries and the whole count.
  put<std::uint16_t>(r, rec::firmwareEntryCount, c.firmwareCount);
  // Entries beyond the tenth are dropped, yet the count written above can be larger.
  for (int i = 0; i < c.firmwareCount && i < 10; ++i)
    std::memcpy(r.bytes + rec::firmwareEntries + rec::firmwareEntrySize * i, &c.firmware[i],
                sizeof c.firmware[i]);

  // Descriptions.
  std::memcpy(r.bytes + rec::description, &c.description, sizeof c.description);
  // Overwrites the word at rec::description, which the copy just filled, with the record's own
  // description size.
  put<std::uint16_t>(r, rec::description, rec::descriptionSize);
  std::memcpy(r.bytes + rec::minPeriodNs, &c.modulation, sizeof c.modulation);
  // Ties the modulation struct to the record span from minPeriodNs through the 4-byte
  // modulationCaps field, so a layout mismatch fails to compile.
  static_assert(sizeof(WEK_SimModulation) == rec::modulationCaps + 4 - rec::minPeriodNs);

  // Hardware I/O connectors.
  put<std::uint16_t>(r, rec::hwioSignalCount, c.signalCount);
  for (int i = 0; i < c.signalCount; ++i) {
    const WEK_SimSignal& s = c.signals[i];
    // Descriptor fields of successive signals are hwioDescStride apart; their settings are
    // hwioSignalSize apart.
    const std::size_t base = static_cast<std::size_t>(i) * rec::hwioDescStride;
    // Four names of signalNameLength bytes each are copied, with the last byte of each forced to
    // zero; names describe leaves unset copy as zeros.
    for (int j = 0; j < 4; ++j) {
      std::memcpy(r.bytes + rec::signalNames + base + rec::signalNameLength * j, s.names[j],
                  rec::signalNameLength);
      r.bytes[rec::signalNames + base + rec::signalNameLength * j + rec::signalNameLength - 1] = 0;
    }
    put<std::uint16_t>(r, rec::hwioSignalDefinition + base, s.definition);
    put<std::uint16_t>(r, rec::hwioSignalTypes + base, s.types);
    put<std::uint16_t>(r, rec::hwioSignalPolarities + base, s.polarities);
    put<std::uint16_t>(r, rec::hwioSignalFilters + base, s.filters);
    std::memcpy(r.bytes + rec::hwioSignals + rec::hwioSignalSize * i, &s.setting,
                sizeof s.setting);
  }

  // Sensor settings.
  const WEK_Description& d = c.description;
  put<std::uint16_t>(r, rec::sensorFormat, 0);
  // The ROI is 1-based and covers the whole standard sensor: 1..maxWidthStd by 1..maxHeightStd.
  put<std::uint16_t>(r, rec::roiX0, 1);
  put<std::uint16_t>(r, rec::roiY0, 1);
  put<std::uint16_t>(r, rec::roiX1, d.maxWidthStd);
  put<std::uint16_t>(r, rec::roiY1, d.maxHeightStd);
  put<std::uint16_t>(r, rec::binHorz, 1);
  put<std::uint16_t>(r, rec::binVert, 1);
  // The first pixel rate and the first conversion factor are the defaults.
  put<std::uint32_t>(r, rec::pixelRate, d.pixelRates[0]);
  put<std::uint16_t>(r, rec::conversionFactor, d.conversionFactors[0]);
  put<std::uint16_t>(r, rec::adcOperation, 1);
  put<std::int16_t>(r, rec::coolingSetpoint, d.defaultCoolingSetpoint);

  // Timing: 10 ms exposure in µs, no delay.
  put<std::uint16_t>(r, rec::delayTimebase, 1);
  put<std::uint16_t>(r, rec::exposureTimebase, 1);
  put<std::uint32_t>(r, rec::delayTime, 0);
  put<std::uint32_t>(r, rec::exposureTime, 10'000);
  put<std::uint16_t>(r, rec::periodicalTimebase, 1);
  put<std::uint32_t>(r, rec::numberOfExposures, 1);

  // Camera RAM.
  put<std::uint32_t>(r, rec::ramSizePages, c.ramSizePages);
  put<std::uint16_t>(r, rec::pageSize, c.pageSize);
  for (int i = 0; i < 4; ++i) put<std::uint32_t>(r, rec::segmentSizes + 4 * i, c.segmentSizes[i]);
  put<std::uint16_t>(r, rec::activeSegment, c.activeSegment);

  // Recording.
  put<std::uint16_t>(r, rec::metadataMode, c.metadataMode);
  put<std::uint16_t>(r, rec::metadataSize, c.metadataSize);
  put<std::uint16_t>(r, rec::metadataVersion, WEK_METADATA_VERSION);

  // Image and interface blocks.
  put<std::uint16_t>(r, rec::bitAlignment, 1);
  put<std::uint16_t>(r, rec::roi2Flags, c.roi2Flags);
  put<std::uint16_t>(r, rec::interfaceType, c.recordInterfaceType);
  put<std::uint16_t>(r, rec::roi2X0, 1);
  put<std::uint16_t>(r, rec::roi2Y0, 1);
  put<std::uint16_t>(r, rec::roi2X1, d.maxWidthStd);
  put<std::uint16_t>(r, rec::roi2Y1, d.maxHeightStd);
  // Only Camera Link cameras get transfer parameters; for all others the field stays zero.
  if (c.type.interfaceType == WEK_INTERFACE_CAMERALINK) {
    WEK_TransferParams t{9600, 40'000'000, 0, 1, 0x1 | 0x200 | 0x400};
    std::memcpy(r.bytes + rec::transferParams, &t, sizeof t);
  }
}

}  // namespace wek::tq5
