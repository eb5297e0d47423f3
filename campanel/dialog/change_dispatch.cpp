/*
 * Turns a change, named by category and item, into the camera library call that sets it, reading
 * the arguments from fixed byte offsets of the settings record. Every call goes through WEK_CALL,
 * which logs a refusal and keeps the first refused code in a thread-local; call_camera_for_change
 * clears it at the start and returns it at the end. The calls of one change go on after a refusal,
 * except in the I/O signal loop. Only the timing calls write values back into the record.
 */
#include "change_dispatch.h"
#include "pages/description_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api/dialog_log.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel {
namespace {

namespace rec = tq5::rec;

// A bit of the description's capability word; when it is set, the second double-image mode is sent
// along with the IR sensitivity.
constexpr std::uint32_t kCapsSecondDoubleImage = 0x10000;
// The transfer parameters are copied out of the record as raw bytes of exactly this size, straight
// into the struct passed to the call.
constexpr std::size_t kTransferParamsSize = sizeof(WEK_TransferParams);

// The first code the camera refused during the change being dispatched (0: none). The calls
// of one change are made one after the other on the dialog's GUI thread.
thread_local std::uint32_t first_refusal = 0;

// Logs a refused call with its code; true when the camera took it.
bool taken(const char* function, std::uint32_t result) {
  // Only the first refusal is kept, so the caller sees the earliest failing call of the change,
  // while each refusal is logged.
  if (result == 0) return true;
  if (first_refusal == 0) first_refusal = result;
  char text[96];
  std::snprintf(text, sizeof text, "%s refused by the camera.\r\n", function);
  dialog_log(text, result);
  return false;
}

// Stringizes the function name, so the log line names the exact library call that was refused.
#define WEK_CALL(f, ...) taken(#f, f(__VA_ARGS__))

struct Fields {
  const tq5::CameraSettingsRecord& r;
  // Typed reads at byte offsets of the record; the rec:: and desc:: offsets locate the settings
  // and the camera description fields.
  std::uint16_t u16(std::size_t at) const { return tq5::rec_get<std::uint16_t>(r, at); }
  std::int16_t s16(std::size_t at) const { return tq5::rec_get<std::int16_t>(r, at); }
  std::uint32_t u32(std::size_t at) const { return tq5::rec_get<std::uint32_t>(r, at); }
  std::int32_t s32(std::size_t at) const { return tq5::rec_get<std::int32_t>(r, at); }
};

void timing(HANDLE h, tq5::CameraSettingsRecord& r, int item, bool frame_rate_camera) {
  const Fields f{r};
  switch (item) {
    case 1: WEK_CALL(WEK_SetTriggerMode, h, f.u16(rec::triggerMode)); break;
    case 2:
    case 3:
      // The frame-rate call is used only on a frame-rate camera whose record asks for frame-rate
      // timing. Otherwise delay and exposure go out with their own timebases. The exposure is
      // passed in ns, converted with exposure_ns.
      if (frame_rate_camera && f.u16(rec::fpsBased) != 0) {
        std::uint16_t status = 0;
        std::uint32_t rate = f.u32(rec::frameRate);
        std::uint32_t exposure = exposure_ns(f.u32(rec::exposureTime), f.u16(rec::exposureTimebase));
        // The camera writes back the rate and the exposure it runs at (a rate over its
        // maximum trimmed to it): the record holds those, for the page to show.
        if (WEK_CALL(WEK_SetFrameRate, h, &status, 1, &rate, &exposure)) {
          tq5::rec_set<std::uint32_t>(r, rec::frameRate, rate);
          tq5::rec_set<std::uint32_t>(r, rec::frameRateExposureNs, exposure);
          tq5::rec_set<std::uint32_t>(r, rec::exposureTime, exposure);
          // The written-back exposure is in ns, so the timebase is set to 0 with it.
          tq5::rec_set<std::uint16_t>(r, rec::exposureTimebase, 0);
        }
        // The status is stored even when the call was refused.
        tq5::rec_set<std::uint16_t>(r, rec::frameRateStatus, status);
      } else {
        WEK_CALL(WEK_SetDelayExposureTime, h, f.u32(rec::delayTime), f.u32(rec::exposureTime),
                 f.u16(rec::delayTimebase), f.u16(rec::exposureTimebase));
      }
      break;
    case 4: {
      std::uint32_t exposure = f.u32(rec::fpsExposureTime);
      // The camera may adjust the exposure; the record takes the returned value only when the call
      // was taken.
      if (WEK_CALL(WEK_SetFpsExposureMode, h, f.u16(rec::fpsExposureMode), &exposure)) {
        tq5::rec_set<std::uint32_t>(r, rec::fpsExposureTime, exposure);
      }
      break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
      // Items 5 to 8 each send the whole modulation set.
      WEK_CALL(WEK_SetModulationMode, h, f.u16(rec::modulationMode), f.u32(rec::periodicalTime),
               f.u16(rec::periodicalTimebase), f.u32(rec::numberOfExposures), f.s32(rec::monitorOffset));
      break;
    case 9: WEK_CALL(WEK_SetCameraSynchMode, h, f.u16(rec::cameraSyncMode)); break;
    default: break;
  }
}

void sensor_size(HANDLE h, const Fields& f, int item) {
  switch (item) {
    case 1:
    // Horizontal and vertical binning are sent together, so either item sends both.
    case 2: WEK_CALL(WEK_SetBinning, h, f.u16(rec::binHorz), f.u16(rec::binVert)); break;
    case 3: WEK_CALL(WEK_SetSensorFormat, h, f.u16(rec::sensorFormat)); break;
    case 4:
      WEK_CALL(WEK_SetROI, h, f.u16(rec::roiX0), f.u16(rec::roiY0), f.u16(rec::roiX1), f.u16(rec::roiY1));
      break;
    default: break;
  }
}

void sensor_misc(HANDLE h, const Fields& f, int item) {
  switch (item) {
    case 1:
      // The ADC, double-image, IR and offset calls are made only when the description reports the
      // feature; otherwise the item sends nothing and nothing is refused.
      if (f.u16(desc::adcCount) > 1) WEK_CALL(WEK_SetADCOperation, h, f.u16(rec::adcOperation));
      break;
    case 2:
      if (f.u16(desc::doubleImageAvailable) == 1) WEK_CALL(WEK_SetDoubleImageMode, h, f.u16(rec::doubleImageMode));
      break;
    case 3:
      if (f.u16(desc::irAvailable) == 1) WEK_CALL(WEK_SetIRSensitivity, h, f.u16(rec::irSensitivity));
      if ((f.u32(desc::generalCaps) & kCapsSecondDoubleImage) != 0) {
        WEK_CALL(WEK_SetAltDoubleImageMode, h, f.u16(rec::doubleImageMode2));
      }
      break;
    case 4:
      if (f.u16(desc::offsetRegulationAvailable) == 1) WEK_CALL(WEK_SetOffsetMode, h, f.u16(rec::offsetMode));
      break;
    case 5: WEK_CALL(WEK_SetPixelRate, h, f.u32(rec::pixelRate)); break;
    case 6: WEK_CALL(WEK_SetConversionFactor, h, f.u16(rec::conversionFactor)); break;
    case 7: WEK_CALL(WEK_SetCoolingSetpointTemperature, h, f.s16(rec::coolingSetpoint)); break;
    case 8: WEK_CALL(WEK_SetNoiseFilterMode, h, f.u16(rec::noiseFilterMode)); break;
    default: break;
  }
}

void camram(HANDLE h, const Fields& f, int item) {
  if (item == 1) {
    std::uint32_t sizes[4];
    // The four 32-bit segment sizes are copied out of the record bytes into an aligned array for
    // the call.
    std::memcpy(sizes, f.r.bytes + rec::segmentSizes, sizeof sizes);
    WEK_CALL(WEK_SetCameraSegmentSize, h, sizes);
  } else if (item == 2) {
    WEK_CALL(WEK_SetActiveRamSegment, h, f.u16(rec::activeSegment));
  }
}

void recording(HANDLE h, const Fields& f, int item) {
  switch (item) {
    case 1: WEK_CALL(WEK_SetStorageMode, h, f.u16(rec::storageMode)); break;
    case 2: WEK_CALL(WEK_SetRecorderSubmode, h, f.u16(rec::recorderSubmode)); break;
    case 3: WEK_CALL(WEK_SetAcquireMode, h, f.u16(rec::acquireMode)); break;
    case 4: WEK_CALL(WEK_SetTimestampMode, h, f.u16(rec::timestampMode)); break;
    case 5: WEK_CALL(WEK_SetBitAlignment, h, f.u16(rec::bitAlignment)); break;
    case 6:
      WEK_CALL(WEK_SetSequenceTriggerMode, h, f.u16(rec::sequenceTriggerMode), f.u32(rec::sequenceTriggerDelay));
      break;
    default: break;
  }
}

void cameralink(HANDLE h, const Fields& f, int item) {
  // Items 1 to 5 each resend the whole transfer parameter block.
  if (item < 1 || item > 5) return;
  WEK_TransferParams params;
  std::memcpy(&params, f.r.bytes + rec::transferParams, kTransferParamsSize);
  WEK_CALL(WEK_SetTransferParameter, h, &params, static_cast<std::int32_t>(kTransferParamsSize));
}

void io_signals(HANDLE h, const Fields& f, int item) {
  if (item < 1 || item > 5) return;
  // The four signals go out in order; a refusal stops the loop, so the later signals are not sent
  // for this change.
  for (std::uint16_t i = 0; i < 4; ++i) {
    WEK_HWIOSignal signal;
    std::memcpy(&signal, f.r.bytes + rec::hwioSignals + rec::hwioSignalSize * i, sizeof signal);
    if (!WEK_CALL(WEK_SetHWIOSignal, h, i, &signal)) break;
  }
}

#undef WEK_CALL

}  // namespace

// Timebases other than 1 and 2 count as ns. For example, 5000 with timebase 1 gives 5000000, while
// 5000 with timebase 2 gives 5000000000, clamped to 4294967295.
std::uint32_t exposure_ns(std::uint32_t value, std::uint16_t timebase) {
  const std::uint64_t factor = timebase == 1 ? 1000 : timebase == 2 ? 1000000 : 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{value} * factor, 0xFFFFFFFFu));
}

std::uint32_t call_camera_for_change(HANDLE camera, tq5::CameraSettingsRecord& record, int category,
                                     int item, bool frame_rate_camera) {
  // Cleared first, so the result reports only this change's refusals.
  first_refusal = 0;
  const Fields f{record};
  switch (category) {
    case 1: timing(camera, record, item, frame_rate_camera); break;
    case 2: sensor_size(camera, f, item); break;
    case 3: sensor_misc(camera, f, item); break;
    case 4: camram(camera, f, item); break;
    case 5: recording(camera, f, item); break;
    case 6: cameralink(camera, f, item); break;
    case 7: io_signals(camera, f, item); break;
    default: break;
  }
  return first_refusal;
}

}  // namespace wek::campanel
