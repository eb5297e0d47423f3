// The settings record is read by other libraries at fixed byte offsets: the whole layout as one
// table, and the handle as the address of the live record.
#include <cstddef>
#include <cstring>

#include "sim_fixture.h"

using namespace tq5test;
namespace rec = wek::tq5::rec;

namespace {

// Description fields are checked as the block's record offset plus offsetof in WEK_Description, so
// one row tests both the block's placement and the struct layout. For example, maxWidthStd is 1468
// + 6 = 1474.
constexpr std::size_t kDesc = rec::description;

// One row per field. A wrong constant, or a struct that lays out differently, shows up as a named
// mismatch.
struct OffsetCase {
  const char* name;
  std::size_t offset;    // as the library lays it out
  std::size_t expected;  // as its readers reach it
};

// Some rows are computed the way readers reach an element. Hardware entry 1 is hardwareEntries +
// hardwareEntrySize = 94. Signal 1 name 2 adds a descriptor stride and two name lengths to reach
// 3594. Segment 4 is segmentSizes + 12, so 11840 puts segment 1 at 11828 with 4-byte entries. The
// last row ties kRecordSize to 17616, the size word read back in the open tests. lastBytes at
// 17536 leaves the final 80 bytes.
const OffsetCase kOffsets[] = {
    {"recordSize", rec::recordSize, 0},
    {"recordVersion", rec::recordVersion, 2},
    {"general block", rec::generalBlock, 4},
    {"cameraType", rec::cameraType, 10},
    {"cameraSubtype", rec::cameraSubtype, 12},
    {"serialNumber", rec::serialNumber, 16},
    {"hardwareVersion", rec::hardwareVersion, 20},
    {"firmwareVersion", rec::firmwareVersion, 24},
    {"interface code", rec::interfaceCode, 28},
    {"hardwareEntryCount", rec::hardwareEntryCount, 30},
    {"hardware entry 1", rec::hardwareEntries + rec::hardwareEntrySize, 94},
    {"firmwareEntryCount", rec::firmwareEntryCount, 652},
    {"firmware entry 1", rec::firmwareEntries + rec::firmwareEntrySize, 718},
    {"sensor block", rec::sensorBlock, 1464},
    {"description", kDesc, 1468},
    {"sensorTypeFlags", kDesc + offsetof(WEK_Description, sensorTypeFlags), 1470},
    {"maxWidthStd", kDesc + offsetof(WEK_Description, maxWidthStd), 1474},
    {"maxHeightStd", kDesc + offsetof(WEK_Description, maxHeightStd), 1476},
    {"maxWidthExt", kDesc + offsetof(WEK_Description, maxWidthExt), 1478},
    {"maxHeightExt", kDesc + offsetof(WEK_Description, maxHeightExt), 1480},
    {"dynamicResolution", kDesc + offsetof(WEK_Description, dynamicResolution), 1482},
    {"maxBinHorz", kDesc + offsetof(WEK_Description, maxBinHorz), 1484},
    {"binHorzStepping", kDesc + offsetof(WEK_Description, binHorzStepping), 1486},
    {"maxBinVert", kDesc + offsetof(WEK_Description, maxBinVert), 1488},
    {"binVertStepping", kDesc + offsetof(WEK_Description, binVertStepping), 1490},
    {"roiStepHorz", kDesc + offsetof(WEK_Description, roiStepHorz), 1492},
    {"roiStepVert", kDesc + offsetof(WEK_Description, roiStepVert), 1494},
    {"adcCount", kDesc + offsetof(WEK_Description, adcCount), 1496},
    {"minRoiWidth", kDesc + offsetof(WEK_Description, minRoiWidth), 1498},
    {"pixelRates", kDesc + offsetof(WEK_Description, pixelRates), 1500},
    {"conversionFactors", kDesc + offsetof(WEK_Description, conversionFactors), 1596},
    {"coolingSetpointList", kDesc + offsetof(WEK_Description, coolingSetpointList), 1604},
    {"roi2StepHorz", kDesc + offsetof(WEK_Description, roi2StepHorz), 1640},
    {"roi2StepVert", kDesc + offsetof(WEK_Description, roi2StepVert), 1642},
    {"irAvailable", kDesc + offsetof(WEK_Description, irAvailable), 1644},
    {"minRoiHeight", kDesc + offsetof(WEK_Description, minRoiHeight), 1646},
    {"minDelayNs", kDesc + offsetof(WEK_Description, minDelayNs), 1648},
    {"minExposureNs", kDesc + offsetof(WEK_Description, minExposureNs), 1660},
    {"maxExposureMs", kDesc + offsetof(WEK_Description, maxExposureMs), 1664},
    {"maxExposureIrMs", kDesc + offsetof(WEK_Description, maxExposureIrMs), 1684},
    {"doubleImageAvailable", kDesc + offsetof(WEK_Description, doubleImageAvailable), 1690},
    {"minCoolingSetpoint", kDesc + offsetof(WEK_Description, minCoolingSetpoint), 1692},
    {"maxCoolingSetpoint", kDesc + offsetof(WEK_Description, maxCoolingSetpoint), 1694},
    {"defaultCoolingSetpoint", kDesc + offsetof(WEK_Description, defaultCoolingSetpoint), 1696},
    {"offsetRegulationAvailable", kDesc + offsetof(WEK_Description, offsetRegulationAvailable), 1700},
    {"colourPattern", kDesc + offsetof(WEK_Description, colourPattern), 1702},
    {"coolingSetpointCount", kDesc + offsetof(WEK_Description, coolingSetpointCount), 1710},
    {"generalCaps", kDesc + offsetof(WEK_Description, generalCaps), 1712},
    {"timing flags", kDesc + offsetof(WEK_Description, timingFlags), 1736},
    {"second description", rec::description2, 1904},
    {"minPeriodNs", rec::minPeriodNs, 1908},
    {"maxNumberOfExposures", rec::maxNumberOfExposures, 1920},
    {"minMonitorOffsetNs", rec::minMonitorOffsetNs, 1924},
    {"exposureStepModNs", rec::exposureStepModNs, 1964},
    {"modulationCaps", rec::modulationCaps, 1968},
    {"sensorFormat", rec::sensorFormat, 3224},
    {"roiX0", rec::roiX0, 3226},
    {"roiY0", rec::roiY0, 3228},
    {"roiX1", rec::roiX1, 3230},
    {"roiY1", rec::roiY1, 3232},
    {"binHorz", rec::binHorz, 3234},
    {"binVert", rec::binVert, 3236},
    {"pixelRate", rec::pixelRate, 3240},
    {"conversionFactor", rec::conversionFactor, 3244},
    {"doubleImageMode", rec::doubleImageMode, 3246},
    {"adcOperation", rec::adcOperation, 3248},
    {"irSensitivity", rec::irSensitivity, 3250},
    {"coolingSetpoint", rec::coolingSetpoint, 3252},
    {"offsetMode", rec::offsetMode, 3254},
    {"noiseFilterMode", rec::noiseFilterMode, 3256},
    {"doubleImageMode2", rec::doubleImageMode2, 3262},
    {"hwioSignalCount", rec::hwioSignalCount, 3338},
    {"signal 1 name 2", rec::signalNames + rec::hwioDescStride + 2 * rec::signalNameLength, 3594},
    {"hwioSignalDefinition", rec::hwioSignalDefinition, 3444},
    {"hwioSignalTypes", rec::hwioSignalTypes, 3446},
    {"hwioSignalPolarities", rec::hwioSignalPolarities, 3448},
    {"hwioSignalFilters 3", rec::hwioSignalFilters + 3 * rec::hwioDescStride, 4050},
    {"timing block", rec::timingBlock, 9464},
    {"delayTimebase", rec::delayTimebase, 9466},
    {"exposureTimebase", rec::exposureTimebase, 9468},
    {"delayTime", rec::delayTime, 9480},
    {"exposureTime", rec::exposureTime, 10000},
    {"triggerMode", rec::triggerMode, 10512},
    {"fpsExposureMode", rec::fpsExposureMode, 10526},
    {"fpsExposureTime", rec::fpsExposureTime, 10528},
    {"modulationMode", rec::modulationMode, 10532},
    {"cameraSyncMode", rec::cameraSyncMode, 10534},
    {"periodicalTime", rec::periodicalTime, 10536},
    {"periodicalTimebase", rec::periodicalTimebase, 10540},
    {"numberOfExposures", rec::numberOfExposures, 10544},
    {"monitorOffset", rec::monitorOffset, 10548},
    {"hwio signal 0", rec::hwioSignals, 10552},
    {"hwio signal 0 enabled", rec::hwioSignals + offsetof(WEK_HWIOSignal, enabled), 10556},
    {"hwio signal 0 selected", rec::hwioSignals + offsetof(WEK_HWIOSignal, selected), 10564},
    {"hwio signal 1 timing", rec::hwioSignals + rec::hwioSignalSize + offsetof(WEK_HWIOSignal, timing), 10628},
    {"hwio signal 1 function", rec::hwioSignals + rec::hwioSignalSize + offsetof(WEK_HWIOSignal, function), 10644},
    {"frameRateStatus", rec::frameRateStatus, 11752},
    {"frameRateLastEdited", rec::frameRateLastEdited, 11754},
    {"frameRate", rec::frameRate, 11756},
    {"frameRateExposureNs", rec::frameRateExposureNs, 11760},
    {"fpsBased", rec::fpsBased, 11764},
    {"storage block", rec::storageBlock, 11816},
    {"ramSizePages", rec::ramSizePages, 11820},
    {"pageSize", rec::pageSize, 11824},
    {"segment 4 size", rec::segmentSizes + 12, 11840},
    {"activeSegment", rec::activeSegment, 11924},
    {"recording block", rec::recordingBlock, 12004},
    {"storageMode", rec::storageMode, 12006},
    {"recorderSubmode", rec::recorderSubmode, 12008},
    {"recordingState", rec::recordingState, 12010},
    {"acquireMode", rec::acquireMode, 12012},
    {"timestampMode", rec::timestampMode, 12024},
    {"sequenceTriggerMode", rec::sequenceTriggerMode, 12026},
    {"sequenceTriggerDelay", rec::sequenceTriggerDelay, 12028},
    {"metadataMode", rec::metadataMode, 12032},
    {"metadataSize", rec::metadataSize, 12034},
    {"acquireImageCount", rec::acquireImageCount, 12040},
    {"image block", rec::imageBlock, 12104},
    {"bitAlignment", rec::bitAlignment, 14268},
    {"interface block", rec::interfaceBlock, 14352},
    {"roi2Flags", rec::roi2Flags, 14370},
    {"interfaceType", rec::interfaceType, 17452},
    {"clBaudRate", rec::transferParams, 17460},
    {"clTransmit", rec::transferParams + offsetof(WEK_TransferParams, clTransmit), 17476},
    {"roi2X0", rec::roi2X0, 17482},
    {"roi2Y0", rec::roi2Y0, 17484},
    {"roi2X1", rec::roi2X1, 17486},
    {"roi2Y1", rec::roi2Y1, 17488},
    {"last bytes", rec::lastBytes, 17536},
    {"record size", wek::tq5::kRecordSize, 17616},
};

}  // namespace

using Tq5RecordLayoutTest = SimTest;

TEST_F(Tq5RecordLayoutTest, EveryFieldStandsAtItsOffset) {
  // Only constants are compared, so every row is checked even after a failure, and c.name tells
  // which field moved.
  for (const OffsetCase& c : kOffsets) EXPECT_EQ(c.offset, c.expected) << c.name;
}

TEST_F(Tq5RecordLayoutTest, HandleIsTheLiveRecordAndTheCopyMatchesIt) {
  HANDLE cam = open(WEK_INTERFACE_CAMERALINK);
  const auto* live = static_cast<const wek::tq5::CameraSettingsRecord*>(cam);
  // No recording runs, so reading the live record directly is safe here.
  ASSERT_EQ(WEK_SetROI(cam, 9, 1, 520, 100), 0u);
  ASSERT_EQ(WEK_SetBitAlignment(cam, 0), 0u);
  // The new ROI start is visible in the live record as soon as WEK_SetROI returns. Settings are
  // written into the very memory the handle points at.
  EXPECT_EQ(wek::tq5::rec_get<std::uint16_t>(*live, rec::roiX0), 9);
  EXPECT_EQ(wek::tq5::rec_get<std::uint16_t>(*live, rec::bitAlignment), 0);
  wek::tq5::CameraSettingsRecord copy{};
  ASSERT_EQ(WEK_CopyCameraSettingsRecord(cam, &copy, sizeof copy), 0u);
  // The copy has to equal the live record byte for byte, over the whole record.
  EXPECT_EQ(0, std::memcmp(live->bytes, copy.bytes, sizeof copy.bytes));

  // The copy is refused into a smaller record and on a closed handle.
  EXPECT_EQ(WEK_CopyCameraSettingsRecord(cam, &copy, sizeof copy - 1), WEK_ERROR_BUFFERSIZE);
  // A null destination is reported as a buffer-size error, not as a wrong value.
  EXPECT_EQ(WEK_CopyCameraSettingsRecord(cam, nullptr, sizeof copy), WEK_ERROR_BUFFERSIZE);
  ASSERT_EQ(WEK_CloseCamera(cam), 0u);
  // The pointer value is unchanged, but once closed it is no longer a known camera, so even a copy
  // is refused.
  EXPECT_EQ(WEK_CopyCameraSettingsRecord(cam, &copy, sizeof copy), WEK_ERROR_INVALIDHANDLE);
}
