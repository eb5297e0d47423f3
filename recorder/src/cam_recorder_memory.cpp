#include "cam_recorder_memory.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "capture_library.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::capture {
CCamRecorderMemory::~CCamRecorderMemory() {
  log_printf(0x8, log_handle(camera_), "CCamRecorderMemory::stop");
  if (stop() != 0)
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderMemory::~CCamRecorderMemory: Stop acquisition timed out");
  if (initialised_.load()) free();
  endThread();
}

std::uint64_t CCamRecorderMemory::imageBytes() const {
  return std::uint64_t{width_} * bufferRows_ * bytesPerPixel_;
}

std::uint32_t CCamRecorderMemory::init(std::uint32_t required, std::uint16_t type) {
  const std::uint32_t h = log_handle(camera_);
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderMemory::init");
  if (multiImage_) {
    if (const auto value = read_settings_number("ImageBlockCount"); value && *value > 0) {
      log_printf(0x8, h, "getFileFifoFromParamIni: Block size is %d", static_cast<int>(*value));
      // A block count is bounded so that 4 blocks of images stay a sane request.
      if (*value > kMaxImageBlockCount) {
        log_printf(LOG_FLAG_ERROR, h,
                   "CCamRecorderMemory::init: image block count %lld above %u", *value,
                   kMaxImageBlockCount);
        return WEK_CAPTURE_ERR_RANGE;
      }
      log_printf(LOG_FLAG_INFO, h, "CCamRecorderMemory::init: New multi image block count is %d",
                 static_cast<int>(*value));
      if (!running_.load()) imageBlockCount_ = static_cast<std::uint32_t>(*value);
    }
    const std::uint64_t least = 4ull * imageBlockCount_;
    if (required < least) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderFile::init: required image count is to low, at least %d required",
                 static_cast<int>(least));
      return WEK_CAPTURE_ERR_BLOCK_COUNT;
    }
    if (imageBlockCount_ > 1) {
      const std::uint64_t rounded =
          (std::uint64_t{required} + imageBlockCount_ - 1) / imageBlockCount_ * imageBlockCount_;
      if (rounded > 0xFFFFFFFFull) return WEK_CAPTURE_ERR_RANGE;
      required = static_cast<std::uint32_t>(rounded);
    }
  }
  if (running_.load()) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: Acquisition  running");
    return WEK_CAPTURE_ERR_RUNNING;
  }
  if (required > maxImgCount_.load()) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorderMemory::init: reqired img count exceeds max recordable images");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (required == 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorder::init: required image count is zero");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (type < WEK_CAPTURE_MEMORY_SEQUENCE || type > WEK_CAPTURE_MEMORY_FIFO) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorderMemory::init: invalid recorder type, must be sequence or ringbuffer "
               "or fifo");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (type != WEK_CAPTURE_MEMORY_SEQUENCE && required < 4) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: at least %d required images necessary",
               4);
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (initialised_.load()) {
    const std::uint32_t r = free();
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: free old settings failed");
      return r;
    }
  }
  endThread();
  setReadCount(type == WEK_CAPTURE_MEMORY_FIFO ? 0 : 0xFFFFFFFF);

  log_printf(LOG_FLAG_INFO, h, "CCamRecorderMemory::init: Allocate Buffer");
  fillBildStructure(camera_, &template_);
  template_.pixels = nullptr;
  bufferRows_ = height_;
  if (metadataMode_ == 1 && width_ > 0)
    bufferRows_ += (metadataSize_ + width_ - 1u) / width_;
  const std::uint64_t image = imageBytes();
  const std::uint64_t block = image * imageBlockCount_;
  const std::uint32_t blocks = required / imageBlockCount_;
  if (image == 0 || block > 0xFFFFFFFFull) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: buffer of %llu bytes refused",
               static_cast<unsigned long long>(block));
    return WEK_CAPTURE_ERR_RANGE;
  }
  {
    std::lock_guard lock(recordsMutex_);
    try {
      records_ = std::make_unique<Bild[]>(required);
      blocks_.reserve(blocks);
      for (std::uint32_t b = 0; b < blocks; ++b) {
        blocks_.emplace_back(new std::uint8_t[block]());
        for (std::uint32_t i = 0; i < imageBlockCount_; ++i) {
          Bild& record = records_[std::size_t{b} * imageBlockCount_ + i];
          copyBild(&record, &template_);
          record.pixels = reinterpret_cast<std::uint16_t*>(blocks_.back().get() + image * i);
        }
      }
      status_.assign(std::size_t{kSlots} * imageBlockCount_, 0);
    } catch (const std::bad_alloc&) {
      blocks_.clear();
      records_.reset();
      log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: out of memory");
      return WEK_CAPTURE_ERR_RESOURCE;
    }
  }
  const std::uint32_t r = CCamRecorder::init(required, type);
  if (r != 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: CCamRecorderInit failed, %X", r);
    return r;
  }
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderMemory::init: Setup thread");
  if (!launchAcquireThread()) {
    free();
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: could not create thread");
    return WEK_CAPTURE_ERR_THREAD;
  }
  initialised_.exchange(true);
  return 0;
}

void CCamRecorderMemory::endThread() {
  run_.exchange(false);
  {
    std::lock_guard lock(startMutex_);
    startRequest_ = false;
  }
  startCondition_.notify_all();
  {
    std::lock_guard lock(fifoMutex_);
    fifoWait_ = false;
  }
  fifoCondition_.notify_all();
  wakeThread();
  if (acquireThread_.joinable()) acquireThread_.join();
}

void CCamRecorderMemory::releaseRecords() {
  std::lock_guard lock(recordsMutex_);
  records_.reset();
  blocks_.clear();
}

std::uint32_t CCamRecorderMemory::free() {
  log_printf(LOG_FLAG_INFO, log_handle(camera_), "CCamRecorderMemory::free");
  // A failed base free means the acquisition runs: its thread and the pixel blocks queued at
  // the camera stay as they are.
  const std::uint32_t r = CCamRecorder::free();
  if (r != 0) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderMemory::free: CCamRecorde::free failed, %X", r);
    return r;
  }
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) setReadCount(0);
  endThread();
  releaseRecords();
  initialised_.exchange(false);
  return 0;
}

std::uint32_t CCamRecorderMemory::cleanup() {
  const std::uint32_t r = CCamRecorder::cleanup();
  if (r != 0) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderMemory::cleanup: CCamRecorde::cleanup failed, %X", r);
    return r;
  }
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) setReadCount(0);
  std::lock_guard lock(recordsMutex_);
  const std::uint64_t block = imageBytes() * imageBlockCount_;
  for (auto& b : blocks_) std::memset(b.get(), 0, block);
  return 0;
}

std::uint32_t CCamRecorderMemory::start() {
  const std::uint32_t h = log_handle(camera_);
  if (!initialised_.load()) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorderMemory::start: Start acquisition not possible, not initialized");
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  {
    std::lock_guard lock(stateMutex_);
    if (!threadAlive_) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderMemory::start: Start acquisition not possible, thread not set up");
      const std::uint32_t error = lastError_.load();
      return error != 0 ? error : WEK_CAPTURE_ERR_HANDLE;
    }
  }
  if (running_.load()) {
    log_printf(0x8, h, "CCamRecorderMemory::start: Acquisition already running");
    return 0;
  }
  const std::uint32_t r = CCamRecorder::start();
  if (r != 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::start: CCamRecorderStart failed, %X", r);
    return r;
  }
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) {
    {
      std::lock_guard lock(fifoMutex_);
      fifoWait_ = false;
    }
    setReadCount(0);
  }
  return requestStart("CCamRecorderMemory");
}

std::uint32_t CCamRecorderMemory::stop() {
  withdrawStart();
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) {
    {
      std::lock_guard lock(fifoMutex_);
      fifoWait_ = false;
    }
    fifoCondition_.notify_all();
  }
  return waitRunEnd("CCamRecorderMemory");
}

}  // namespace wek::capture
