#include "cam_recorder_threaded.h"

#include <chrono>
#include <filesystem>
#include <new>
#include <thread>

#include "bild_fill.h"
#include "compression_core.h"
#include "image_copy.h"
#include "image_save.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::capture {

std::uint32_t CCamRecorderThreaded::requestStart() {
  const std::uint32_t h = log_handle(camera_);
  // An error of an earlier run is not this start's: the word reports this run from here on.
  lastError_.exchange(0);
  {
    std::lock_guard lock(startMutex_);
    startRequest_ = true;
  }
  startCondition_.notify_all();
  std::unique_lock lock(stateMutex_);
  const bool settled =
      stateCondition_.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs), [&] {
        return running_.load() || recordedCount() > 0 || !threadAlive_ ||
               lastError_.load() != 0 || !startRequested();
      });
  if (running_.load() || recordedCount() > 0) return 0;
  const std::uint32_t error = lastError_.load();
  if (error != 0) {
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start Recording failed due to error in camera, %X",
               name(), error);
    return error;
  }
  if (settled && threadAlive_) {
    // A stop from another thread withdrew the request before the camera started.
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start withdrawn by a stop", name());
    return WEK_CAPTURE_ERR_DECLINED;
  }
  log_printf(LOG_FLAG_ERROR, h, "%s::start: Start acquisition failed", name());
  return settled ? WEK_CAPTURE_ERR_THREAD : WEK_CAPTURE_ERR_TIMEOUT;
}

std::uint32_t CCamRecorderThreaded::stop() {
  withdrawStart();
  return waitRunEnd();
}

bool CCamRecorderThreaded::waitForStart() {
  std::unique_lock lock(startMutex_);
  startCondition_.wait(lock, [&] { return startRequest_ || !run_.load(); });
  return run_.load();
}

void CCamRecorderThreaded::withdrawStart() {
  {
    std::lock_guard lock(startMutex_);
    startRequest_ = false;
  }
  startCondition_.notify_all();
  wakeThread();
  { std::lock_guard lock(stateMutex_); }
  stateCondition_.notify_all();
}

std::uint32_t CCamRecorderThreaded::waitRunEnd() {
  std::unique_lock lock(stateMutex_);
  if (!stateCondition_.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs),
                                [&] { return !running_.load(); })) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::stop: Stop acquisition timed out", name());
    return WEK_CAPTURE_ERR_TIMEOUT;
  }
  return 0;
}

void CCamRecorderThreaded::markThreadAlive() {
  std::lock_guard lock(stateMutex_);
  threadAlive_ = true;
}

bool CCamRecorderThreaded::threadAlive() {
  std::lock_guard lock(stateMutex_);
  return threadAlive_;
}

void CCamRecorderThreaded::threadEnded() {
  {
    std::lock_guard lock(stateMutex_);
    threadAlive_ = false;
  }
  stateCondition_.notify_all();
}

void CCamRecorderThreaded::setRunning(bool on) {
  {
    std::lock_guard lock(stateMutex_);
    running_.exchange(on);
  }
  stateCondition_.notify_all();
}

bool CCamRecorderThreaded::startRequested() {
  std::lock_guard lock(startMutex_);
  return startRequest_;
}

void CCamRecorderThreaded::storeError(std::uint32_t code) {
  {
    std::lock_guard lock(stateMutex_);
    lastError_.exchange(code);
  }
  stateCondition_.notify_all();
}

std::uint32_t CCamRecorderThreaded::storeSdkError(std::uint32_t r, const char* text) {
  if (r != 0) {
    storeError(r);
    logSdkError(text, camera_, r);
  }
  return r;
}

void CCamRecorderThreaded::failStart(std::uint32_t code) {
  {
    std::lock_guard lock(stateMutex_);
    lastError_.exchange(code);
    std::lock_guard start(startMutex_);
    startRequest_ = false;
  }
  stateCondition_.notify_all();
}

void CCamRecorderThreaded::setWakeEvent(HANDLE event) {
  std::lock_guard lock(wakeMutex_);
  wakeEvent_ = event;
}

void CCamRecorderThreaded::wakeThread() {
  std::lock_guard lock(wakeMutex_);
  if (wakeEvent_ != nullptr) wek::platform::set_event(wakeEvent_);
}

bool CCamRecorderThreaded::launchAcquireThread() {
  run_.exchange(true);
  markThreadAlive();
  try {
    acquireThread_ = std::thread([this] { AcquireThread(); });
    return true;
  } catch (...) {
    run_.exchange(false);
    threadEnded();
    return false;
  }
}

void CCamRecorderThreaded::stopAndFree() {
  const std::uint32_t h = log_handle(camera_);
  log_printf(0x8, h, "%s::stop", name());
  if (stop() != 0)
    log_printf(LOG_FLAG_ERROR, h, "%s::~%s: Stop acquisition timed out", name(), name());
  if (initialised_.load()) free();
}

std::uint32_t CCamRecorderThreaded::refuseInitWhileRunning() {
  if (!running_.load()) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::init: Acquisition  running", name());
  return WEK_CAPTURE_ERR_RUNNING;
}

std::uint32_t CCamRecorderThreaded::checkRequiredCount(std::uint32_t required) {
  if (required > maxImgCount_.load()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "%s::init: reqired img count exceeds max recordable images", name());
    return WEK_CAPTURE_ERR_RANGE;
  }
  return checkRequiredNotZero(required);
}

std::uint32_t CCamRecorderThreaded::checkRequiredNotZero(std::uint32_t required) {
  if (required != 0) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "CCamRecorder::init: required image count is zero");
  return WEK_CAPTURE_ERR_RANGE;
}

std::uint32_t CCamRecorderThreaded::freeBeforeInit() {
  if (!initialised_.load()) return 0;
  const std::uint32_t r = free();
  if (r != 0)
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::init: free old settings failed", name());
  return r;
}

void CCamRecorderThreaded::prepareTemplate() {
  log_printf(LOG_FLAG_INFO, log_handle(camera_), "%s::init: Allocate Buffer", name());
  fillBildStructure(camera_, &template_);
  template_.pixels = nullptr;
  bufferRows_ = height_;
  if (metadataMode_ == 1 && width_ > 0) bufferRows_ += (metadataSize_ + width_ - 1u) / width_;
}

bool CCamRecorderThreaded::allocateRecords(std::uint32_t blocks, std::uint32_t per_block,
                                           std::uint64_t image_bytes, std::uint64_t block_bytes) {
  try {
    buffers_.clear();
    records_ = std::make_unique<Bild[]>(std::size_t{blocks} * per_block);
    buffers_.reserve(blocks);
    for (std::uint32_t b = 0; b < blocks; ++b) {
      buffers_.emplace_back(new std::uint8_t[block_bytes]());
      for (std::uint32_t i = 0; i < per_block; ++i) {
        Bild& record = records_[std::size_t{b} * per_block + i];
        copyBild(&record, &template_);
        record.pixels = reinterpret_cast<std::uint16_t*>(buffers_.back().get() + image_bytes * i);
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    buffers_.clear();
    records_.reset();
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::init: out of memory", name());
    return false;
  }
}

std::optional<std::uint32_t> CCamRecorderThreaded::startChecks(bool thread_error) {
  const std::uint32_t h = log_handle(camera_);
  if (!initialised_.load()) {
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start acquisition not possible, not initialized",
               name());
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  {
    std::lock_guard lock(stateMutex_);
    if (!threadAlive_) {
      log_printf(LOG_FLAG_ERROR, h,
                 "%s::start: Start acquisition not possible, thread not set up", name());
      const std::uint32_t error = thread_error ? lastError_.load() : 0;
      return error != 0 ? error : WEK_CAPTURE_ERR_HANDLE;
    }
  }
  if (running_.load()) {
    log_printf(0x8, h, "%s::start: Acquisition already running", name());
    return 0;
  }
  return std::nullopt;
}

std::uint32_t CCamRecorderThreaded::baseResult(const char* operation, const char* base_call,
                                               std::uint32_t r) {
  if (r != 0)
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::%s: %s failed, %X", name(), operation,
               base_call, r);
  return r;
}

void CCamRecorderThreaded::runEnded() {
  {
    std::lock_guard lock(startMutex_);
    startRequest_ = false;
  }
  setRunning(false);
}

void CCamRecorderThreaded::endAcquireThread() {
  run_.exchange(false);
  withdrawStart();
  {
    std::lock_guard lock(fifoMutex_);
    fifoWait_ = false;
  }
  fifoCondition_.notify_all();
  if (acquireThread_.joinable()) acquireThread_.join();
}

std::uint32_t CCamRecorderThreaded::refuse(std::uint32_t code, const char* operation,
                                           const char* lead, const char* reason) {
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::%s: %s, %s", name(), operation, lead,
             reason);
  return code;
}

std::uint32_t CCamRecorderThreaded::checkCopy(const char* operation, const char* lead,
                                              bool destination_null, std::uint16_t x0,
                                              std::uint16_t y0, std::uint16_t x1,
                                              std::uint16_t y1) {
  if (destination_null)
    return refuse(WEK_CAPTURE_ERR_HANDLE, operation, lead, "destination buffer is null");
  if (!initialised_.load() || !records_)
    return refuse(WEK_CAPTURE_ERR_NOT_INIT, operation, lead, "not initialized");
  if (!regionValid(width_, height_, x0, y0, x1, y1))
    return refuse(WEK_CAPTURE_ERR_RANGE, operation, lead, "invalid roi setting");
  return 0;
}

std::string CCamRecorderThreaded::copyOwner(const char* operation) const {
  return std::string(name()) + "::" + operation;
}

void CCamRecorderThreaded::handOut(const std::string& owner, const Bild& record,
                                   std::uint32_t number, std::uint32_t* image_number,
                                   MetaDataRecord* metadata, TimeStampRecord* stamp) {
  if (image_number) *image_number = number;
  fillCopyRecords(camera_, owner.c_str(), metadataMode_, record, metadata, stamp);
}

std::uint32_t CCamRecorderThreaded::exportRecord(Bild* record, const char* path) {
  const std::uint32_t r = saveSingleFile(record, path);
  if (r != 0)
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "%s::exportImage: exportSingleFile failed with error %X", name(), r);
  return r;
}

std::uint32_t CCamRecorderThreaded::refuseExistingFile(const char* path, bool overwrite) {
  std::error_code ec;
  if (overwrite || !std::filesystem::exists(path, ec)) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::exportImage: File already exists", name());
  return WEK_CAPTURE_WARN_FILE_EXISTS;
}

std::uint32_t CCamRecorderThreaded::unavailable(const char* operation, const char* what) {
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::%s: %s", name(), operation, what);
  return WEK_CAPTURE_ERR_NOT_AVAILABLE;
}

std::uint32_t CCamRecorderThreaded::checkCompressedCopy(bool core_refused) {
  const char* op = "copyImageCompressed";
  if (core_refused && compressionCore_)
    return unavailable(op, "Function not available if DPCompression is used");
  if (bytesPerPixel_ < 2) return unavailable(op, "Function not available for 8 bit images");
  const int bits = template_.bitsPerPixel;
  if (bits < 1 || bits > 16 || compLUT_.size() != (std::size_t{1} << bits))
    return unavailable(op, "Compression Lut invalid");
  return 0;
}

std::uint32_t CCamRecorderThreaded::prepareForCore(std::uint16_t* destination, std::uint16_t x0,
                                                   std::uint16_t y0, std::uint16_t x1,
                                                   std::uint16_t y1) {
  if (!compressionCore_ || !core::loaded()) return 0;
  const int result = core::prepare_image(
      destination, (std::uint64_t{x1} - x0 + 1) * (std::uint64_t{y1} - y0 + 1), camera_);
  if (result == 0) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_),
             "CCamRecorderMemory::copyImage::DotPhoton: Image preparation failed with %i", result);
  return WEK_CAPTURE_ERR_CORE;
}

}  // namespace wek::capture
