/*
 * Holds the recorder state that acquisition code shares. This covers the mode flags from
 * construction, the recorded and read counters behind counterMutex_, the full and overflow flags,
 * a FIFO wait flag with its condition, start and stop times, and an auto exposure thread fed
 * through offerAutoExposureImage. init checks and arms the camera, confirms its sizes and starts
 * that thread. start, free and cleanup reset the counters and flags. Every counter change passes
 * through the set/inc methods, which recompute full_ and the FIFO rule under the counter lock.
 * setCompressionParameters builds an 8-bit lookup table that applyCompLUT applies to a region of
 * an image.
 */
#include "cam_recorder.h"

#include <cmath>
#include <cstring>

#include "compression_core.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/clock.h"

namespace wek::capture {
namespace {

// Times are raw performance counter ticks with no unit conversion.
std::int64_t now() { return wek::platform::performance_counter(); }

}  // namespace

// The low byte of the mode word is the mode; two flag bits select the compression core and
// multi-image mode. Multi-image mode uses 20 image blocks instead of 1, which enlarges the
// headroom applyFifoRule adds.
CCamRecorder::CCamRecorder(std::uint16_t mode_word, HANDLE camera, std::uint16_t width,
                           std::uint16_t height, std::uint16_t metadata_mode,
                           std::uint16_t metadata_size)
    : mode_(mode_word & 0xFF),
      compressionCore_((mode_word & WEK_CAPTURE_FLAG_COMPRESSION_CORE) != 0),
      multiImage_((mode_word & WEK_CAPTURE_FLAG_MULTI_IMAGE) != 0),
      camera_(camera),
      width_(width),
      height_(height),
      metadataMode_(metadata_mode),
      metadataSize_(metadata_size),
      imageBlockCount_(multiImage_ ? 20 : 1),
      creationTime_(now()),
      startTime_(creationTime_),
      stopTime_(creationTime_) {
  cameraType_.size = sizeof cameraType_;
  regions_.fill(-1);
  // Without a camera, bytesPerPixel_ keeps its default. Otherwise it comes from the bit depth, for
  // example (12 + 7) / 8 = 2; a failed description query is only logged.
  if (camera_ == nullptr) return;
  WEK_Description description{};
  description.size = sizeof description;
  const std::uint32_t result = sdk().GetCameraDescription(camera_, &description);
  if (result != 0) {
    logSdkError("CCamRecorder Constructor: error in WEK_GetCameraDescription", camera_, result);
  } else {
    bytesPerPixel_ = (description.dynamicResolution + 7u) / 8u;
  }
}

CCamRecorder::~CCamRecorder() {
  stopAutoExposureThread();
  // A derived recorder ends its acquisition thread itself; one still joinable here is ended so
  // that destruction never terminates the process.
  run_.exchange(false);
  {
    // The request is cleared under startMutex_ before the notify, so a thread waiting on
    // startCondition_ sees the change instead of missing the wakeup.
    std::lock_guard lock(startMutex_);
    startRequest_ = false;
  }
  startCondition_.notify_all();
  if (acquireThread_.joinable()) acquireThread_.join();
}

// Prepares the camera for recording and returns 0 or the first error code. It stops at the first
// failure and does not undo earlier steps. The order is: exposure limits, counter reset, recording
// must be off, camera-type transfer setup, health check, arming, size check, image parameters,
// optional core registration, then the auto exposure thread.
std::uint32_t CCamRecorder::init(std::uint32_t required, std::uint16_t type) {
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  log_printf(LOG_FLAG_INFO, h, "CCamRecorder::init");
  if (required == 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::init: required image count is zero");
    return WEK_CAPTURE_ERR_RANGE;
  }
  WEK_Description description{};
  description.size = sizeof description;
  std::uint32_t r = f.GetCameraDescription(camera_, &description);
  if (r != 0) {
    logSdkError("CCamRecorder::init: error in WEK_GetCameraDescription", camera_, r);
    return r;
  }
  cameraMinExposureNs_ = description.minExposureNs;
  cameraMaxExposureMs_ = description.maxExposureMs;
  // Sets the auto exposure regions with mode 0 and falls back to mode 3 if that fails; the
  // fallback's result is ignored.
  if (setAutoExpRegions(0, nullptr, nullptr, 0) != 0) setAutoExpRegions(3, nullptr, nullptr, 0);

  // Type and required count change only while initialised_ is false; otherwise the earlier values
  // stay.
  if (!initialised_.load()) {
    std::lock_guard lock(counterMutex_);
    type_ = type;
    requiredCount_.exchange(required);
    full_.exchange(recordedCount_ >= required);
  }
  // Resetting through setRecordedCount also recomputes full_ and the FIFO wait flag.
  setRecordedCount(0);
  {
    std::lock_guard lock(fifoMutex_);
    fifoWait_ = false;
  }
  overflow_.exchange(false);
  setStartTimeNow();
  setStopTimeNow();

  std::uint16_t state = 0;
  r = f.GetRecordingState(camera_, &state);
  if (r != 0) {
    logSdkError("CCamRecorder::init: error in WEK_GetRecordingState", camera_, r);
    return r;
  }
  // A camera that is already recording is refused rather than reconfigured.
  if (state != 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::init: error recording already on");
    return WEK_CAPTURE_ERR_CAMERA_RECORDING;
  }
  cameraType_.size = sizeof cameraType_;
  r = f.GetCameraType(camera_, &cameraType_);
  if (r != 0) {
    logSdkError("CCamRecorder::init: error in WEK_GetCameraType", camera_, r);
    return r;
  }
  if (cameraType_.cameraType == 0x1300) {
    if (cameraType_.cameraSubtype == 0x100 || cameraType_.cameraSubtype == 6) {
      // Reads the 20-byte transfer parameter block, writes a 32-bit value at byte offset 12 and
      // writes the block back. It then sets the active lookup table with identifier and parameter
      // both 0.
      std::uint8_t block[20] = {};
      r = f.GetTransferParameter(camera_, block, sizeof block);
      if (r != 0) {
        logSdkError("CCamRecorder::init: error in WEK_GetTransferParameter", camera_, r);
        return r;
      }
      const std::uint32_t format = 0x107;
      std::memcpy(block + 12, &format, sizeof format);
      r = f.SetTransferParameter(camera_, block, sizeof block);
      if (r != 0) {
        logSdkError("CCamRecorder::init: error in WEK_SetTransferParameter", camera_, r);
        return r;
      }
      std::uint16_t identifier = 0, parameter = 0;
      r = f.SetActiveLookupTable(camera_, &identifier, &parameter);
      if (r != 0) {
        logSdkError("CCamRecorder::init: error in WEK_SetActiveLookupTable", camera_, r);
        return r;
      }
    } else {
      r = f.SetTransferParametersAuto(camera_, nullptr, 0);
      if (r != 0) {
        logSdkError("CCamRecorder::init: error in WEK_SetTransferParametersAuto", camera_, r);
        return r;
      }
    }
  }
  std::uint32_t warnings = 0, errors = 0, status = 0;
  r = f.GetCameraHealthStatus(camera_, &warnings, &errors, &status);
  if (r != 0) {
    logSdkError("CCamRecorder::init: error in WEK_GetCameraHealthStatus", camera_, r);
    return r;
  }
  // Only bits inside WEK_HEALTH_MASK count. Error bits abort init and are returned as the code;
  // warning bits are only logged.
  if (errors & WEK_HEALTH_MASK) {
    logSdkError("CCamRecorder::init: CameraHealthStatus error", camera_, errors);
    return errors;
  }
  if (warnings & WEK_HEALTH_MASK)
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::init: WEK_GetCameraHealthStatus warning: %X",
               warnings);
  // Arming happens only when the armed status bit is clear.
  if (!(status & WEK_STATUS_ARMED)) {
    log_printf(0x4, h, "ArmCamera");
    r = f.ArmCamera(camera_);
    if (r != 0) {
      logSdkError("CCamRecorder::init: error in WEK_ArmCamera", camera_, r);
      return r;
    }
  }
  std::uint16_t w = 0, hgt = 0, mw = 0, mh = 0;
  r = f.GetSizes(camera_, &w, &hgt, &mw, &mh);
  if (r != 0) {
    logSdkError("CCamRecorder::init: error in WEK_GetSizes", camera_, r);
    return r;
  }
  // The sizes given at construction must still hold; any change since then fails init.
  if (w != width_ || hgt != height_) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorder::init: image sizes have changed between create and init");
    return WEK_CAPTURE_ERR_SIZE_CHANGED;
  }
  r = f.SetImageParameters(camera_, width_, height_, 2, nullptr, 0);
  if (r != 0) {
    logSdkError("CCamRecorder::init: error in WEK_SetImageParameters", camera_, r);
    return r;
  }
  // Registration happens only when the compression-core flag was set at construction and the core
  // is loaded.
  if (compressionCore_ && core::loaded()) {
    const int result = core::register_camera(camera_);
    if (result != 0) {
      log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::init::DotPhoton: Register Handle failed with %i",
                 result);
      return WEK_CAPTURE_ERR_CORE;
    }
  }
  // Any earlier thread is joined first, because assigning to a joinable std::thread calls
  // std::terminate.
  stopAutoExposureThread();
  log_printf(LOG_FLAG_INFO, h, "CCamRecorder::init: Setup auto exposure thread");
  aeRun_.exchange(true);
  try {
    // Bit depth and alignment are captured by value, so later changes to template_ do not reach
    // the running thread.
    aeThread_ = std::thread(
        [this, bits = template_.bitsPerPixel, upper = template_.upperAligned != 0] {
          autoExposureThread(bits, upper);
        });
  } catch (...) {
    aeRun_.exchange(false);
    free();
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::init: Auto exposure thread could not create thread");
    return WEK_CAPTURE_ERR_RESOURCE;
  }
  return 0;
}

// Refused while acquisition runs. Otherwise it resets counters, FIFO wait and overflow, and joins
// the auto exposure thread.
std::uint32_t CCamRecorder::free() {
  log_printf(LOG_FLAG_INFO, log_handle(camera_), "CCamRecorder::free");
  if (running_.load()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "CCamRecorder::free: Acquisition  running");
    return WEK_CAPTURE_ERR_RUNNING;
  }
  setRecordedCount(0);
  {
    std::lock_guard lock(fifoMutex_);
    fifoWait_ = false;
  }
  overflow_.exchange(false);
  stopAutoExposureThread();
  return 0;
}

// The same reset as free, but it also requires initialisation and leaves the auto exposure thread
// running.
std::uint32_t CCamRecorder::cleanup() {
  if (running_.load()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorder::cleanup: Acquisition running, no cleanup possible");
    return WEK_CAPTURE_ERR_RUNNING;
  }
  if (!initialised_.load()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorder::cleanup: not initialized, no cleanup possible");
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  setRecordedCount(0);
  {
    std::lock_guard lock(fifoMutex_);
    fifoWait_ = false;
  }
  overflow_.exchange(false);
  return 0;
}

// Requires initialisation. A call while running returns 0 without resetting; otherwise counters
// and flags are reset.
std::uint32_t CCamRecorder::start() {
  log_printf(0x8, log_handle(camera_), "CCamRecorder::start");
  if (!initialised_.load()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorder::start: Start acquisition not possible, not initialized");
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  if (running_.load()) {
    log_printf(0x8, log_handle(camera_), "CCamRecorder::start: Acquisition already running");
    return 0;
  }
  setRecordedCount(0);
  {
    std::lock_guard lock(fifoMutex_);
    fifoWait_ = false;
  }
  overflow_.exchange(false);
  return 0;
}

std::uint32_t CCamRecorder::stop() { return 0; }

// Applies only to memory mode with FIFO type; callers hold counterMutex_. pending is images
// recorded but not yet read plus 4 * imageBlockCount_ of headroom. With 20 blocks, a required
// count of 100, 30 recorded and 5 read, pending is 80 + 30 - 5 = 105 > 100, so writers wait and
// overflow is set. Overflow stays set until a reset clears it.
void CCamRecorder::applyFifoRule() {
  if (mode_ != WEK_CAPTURE_MODE_MEMORY || type_ != WEK_CAPTURE_MEMORY_FIFO) return;
  const std::uint32_t pending = 4u * imageBlockCount_ + recordedCount_ - readCount_;
  if (pending > requiredCount_.load()) {
    {
      std::lock_guard lock(fifoMutex_);
      fifoWait_ = true;
    }
    overflow_.exchange(true);
  } else {
    {
      std::lock_guard lock(fifoMutex_);
      fifoWait_ = false;
    }
    fifoCondition_.notify_one();
  }
}

// Each counter setter holds counterMutex_ across the update and applyFifoRule, so full_ and
// fifoWait_ always match the same counter values.
void CCamRecorder::setRecordedCount(std::uint32_t n) {
  std::lock_guard lock(counterMutex_);
  recordedCount_ = n;
  full_.exchange(recordedCount_ >= requiredCount_.load());
  applyFifoRule();
}

void CCamRecorder::incRecordedCount() {
  std::lock_guard lock(counterMutex_);
  ++recordedCount_;
  full_.exchange(recordedCount_ >= requiredCount_.load());
  applyFifoRule();
}

void CCamRecorder::setReadCount(std::uint32_t n) {
  std::lock_guard lock(counterMutex_);
  readCount_ = n;
  applyFifoRule();
}

void CCamRecorder::incReadCount() {
  std::lock_guard lock(counterMutex_);
  ++readCount_;
  applyFifoRule();
}

std::uint32_t CCamRecorder::recordedCount() const {
  std::lock_guard lock(counterMutex_);
  return recordedCount_;
}

// The maximum is always stored, but the required count is lowered only while initialised_ is
// false.
void CCamRecorder::setMaxImgCount(std::uint32_t max_count) {
  std::lock_guard lock(counterMutex_);
  maxImgCount_.exchange(max_count);
  if (requiredCount_.load() > max_count) {
    log_printf(LOG_FLAG_INFO, log_handle(camera_),
               "CCamRecorder::setMaxImgCount: required img count is trimmed to maxImgCount");
    if (!initialised_.load()) {
      requiredCount_.exchange(max_count);
      full_.exchange(recordedCount_ >= max_count);
    }
  }
}

// A snapshot built under several locks, so fields guarded by different mutexes may come from
// slightly different moments. In FIFO memory mode processed is images recorded but unread;
// otherwise it is the recorded count.
CCamRecorder::Status CCamRecorder::status() const {
  Status s{};
  s.running = running_.load();
  {
    std::lock_guard lock(aeSettingsMutex_);
    s.autoExposure = autoExposureOn_;
  }
  s.lastError = lastError_.load();
  {
    std::lock_guard lock(counterMutex_);
    s.processed = (mode_ == WEK_CAPTURE_MODE_MEMORY && type_ == WEK_CAPTURE_MEMORY_FIFO)
                      ? recordedCount_ - readCount_
                      : recordedCount_;
  }
  s.required = requiredCount_.load();
  s.full = full_.load();
  s.overflow = overflow_.load();
  {
    std::lock_guard lock(startTimeMutex_);
    s.startNs = startTime_;
  }
  {
    std::lock_guard lock(stopTimeMutex_);
    s.stopNs = stopTime_;
  }
  s.creationNs = creationTime_;
  return s;
}

void CCamRecorder::setStartTimeNow() {
  std::lock_guard lock(startTimeMutex_);
  startTime_ = now();
}

void CCamRecorder::setStopTimeNow() {
  std::lock_guard lock(stopTimeMutex_);
  stopTime_ = now();
}

// Only the pointer is kept, not a copy of the image.
void CCamRecorder::offerAutoExposureImage(const std::uint16_t* image) {
  {
    std::lock_guard lock(aeImageMutex_);
    latestImage_ = image;
  }
  {
    std::lock_guard lock(aeImageMutex_);
    newImage_ = true;
  }
  aeCondition_.notify_one();
}

// aeRun_ is cleared under aeImageMutex_, so a thread that checks it under that mutex before
// waiting cannot miss the notify.
void CCamRecorder::stopAutoExposureThread() {
  {
    std::lock_guard lock(aeImageMutex_);
    aeRun_.exchange(false);
  }
  aeCondition_.notify_one();
  if (aeThread_.joinable()) aeThread_.join();
}

// Needs initialisation and a non-null params. Gain and PRNU must exceed 1e-6, and the noise terms
// must be at least -1e-6; the negated comparisons also reject NaN. A positive PRNU keeps hr above
// zero, since T divides by hr.
std::uint32_t CCamRecorder::setCompressionParameters(const CompressionParams* params) {
  const std::uint32_t h = log_handle(camera_);
  if (!initialised_.load()) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::setCompressionParameters: not initialized");
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  const double G = params->gain, E1 = params->noise1, E2 = params->noise2, P1 = params->prnu,
               P2 = params->relativeNoise;
  if (!(G > 1e-6)) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorder::setCompressionParameters: zero or negative gain is not allowed");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (!(P1 > 1e-6)) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorder::setCompressionParameters: zero or negative prnu is not allowed");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (!(E2 >= -1e-6) || !(E1 >= -1e-6) || !(P2 >= -1e-6)) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorder::setCompressionParameters: negative values are not allowed");
    return WEK_CAPTURE_ERR_RANGE;
  }
  const int bits = template_.bitsPerPixel;
  if (bits < 1 || bits > 16) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::setCompressionParameters: bit depth %d", bits);
    return WEK_CAPTURE_ERR_NOT_AVAILABLE;
  }
  const std::int64_t c = template_.darkOffset;
  // L is the largest pixel value, for example 4095 for 12 bits.
  const std::int64_t L = (std::int64_t{1} << bits) - 1;
  // hr combines the two percentage terms in quadrature as fractions. o combines the gain-scaled
  // noise terms with 1/12, the variance of rounding to whole steps.
  const double hr = std::sqrt((P2 * 0.01) * (P2 * 0.01) + (P1 * 0.01) * (P1 * 0.01));
  const double o = std::sqrt((E1 * G) * (E1 * G) + (E2 * G) * (E2 * G) + 1.0 / 12.0);
  // T(x) is the integral of 1 / sqrt(V(t)) from 0 to x, with T(0) = 0. It expresses signal above
  // the dark offset in units of its own noise.
  auto T = [&](double x) {
    const double V = hr * hr * x * x + G * x + o * o;
    return (std::log(2 * hr * std::sqrt(V) + 2 * hr * hr * x + G) - std::log(2 * hr * o + G)) / hr;
  };
  // D is chosen so that the top value L - c maps to 255, since T(L - c) * D + 5 * D = 255.
  // Flooring to two decimals keeps that value at or below 255.
  const double D = std::floor(255.0 / (T(static_cast<double>(L - c)) + 5.0) * 100.0) / 100.0;
  std::vector<std::uint8_t> table;
  table.reserve(static_cast<std::size_t>(std::max<std::int64_t>(L + 1, c)));
  // Below the dark offset the table is a straight line of slope D / o, which reaches 5 * D at i =
  // c, the same value and slope at which T's part begins.
  for (std::int64_t i = 0; i < c; ++i) {
    const double v = static_cast<double>(i - c) * D / o + 5 * D;
    table.push_back(v < 0 ? 0 : static_cast<std::uint8_t>(std::min(255.0, std::round(v))));
  }
  // When the dark offset exceeds L this loop does not run, and the table has c entries.
  for (std::int64_t i = c; i <= L; ++i) {
    const double v = T(static_cast<double>(i - c)) * D + 5 * D;
    table.push_back(v < 0 ? 0 : v > 255 ? 255 : static_cast<std::uint8_t>(std::round(v)));
  }
  compLUT_ = std::move(table);
  log_printf(0x8, h, "CCamRecorder::setCompressionParameters: compLUT.size(): %d",
             static_cast<int>(compLUT_.size()));
  return 0;
}

// Converts the 1-based inclusive region x0..x1, y0..y1 of a width_-wide image into rows of x1 - x0
// + 1 bytes packed one after another. An empty table leaves destination untouched.
void CCamRecorder::applyCompLUT(std::uint8_t* destination, const std::uint16_t* source,
                                std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                std::uint16_t y1) const {
  if (compLUT_.empty()) return;
  const int bits = template_.bitsPerPixel;
  const int shift = (template_.upperAligned && bits > 0 && bits < 16) ? 16 - bits : 0;
  const std::size_t last = compLUT_.size() - 1;
  const std::uint8_t* table = compLUT_.data();
  // A value the table does not reach (a table cut short by a dark offset above the bit depth,
  // or pixels above the bit depth) takes the last entry.
  auto convert = [&](std::uint16_t v) {
    const std::size_t index = static_cast<std::size_t>(v >> shift);
    return table[index <= last ? index : last];
  };
  // The region covering the whole image is converted in one flat pass.
  if (x0 == 1 && y0 == 1 && x1 == width_ && y1 == height_) {
    const std::size_t n = static_cast<std::size_t>(width_) * height_;
    for (std::size_t i = 0; i < n; ++i) destination[i] = convert(source[i]);
    return;
  }
  for (std::size_t y = y0; y <= y1; ++y) {
    // With width 100, x0 = 11 and y = 3, the row starts at 10 + 2*100 = 210.
    const std::uint16_t* row = source + (x0 - 1) + (y - 1) * static_cast<std::size_t>(width_);
    for (std::size_t x = 0; x + x0 <= x1; ++x) *destination++ = convert(row[x]);
  }
}

}  // namespace wek::capture
