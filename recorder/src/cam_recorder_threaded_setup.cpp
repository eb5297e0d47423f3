// What the threaded recorders share in init, start and destruction: their checks and log
// lines, the template record and the image records with their pixel buffers.
#include <new>

#include "bild_fill.h"
#include "cam_recorder_threaded.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {

// A failed stop is only logged, and the teardown continues. The log line names the destructor.
// free runs only on an initialised recorder.
void CCamRecorderThreaded::stopAndFree() {
  const std::uint32_t h = log_handle(camera_);
  log_printf(0x8, h, "%s::stop", name());
  if (stop() != 0)
    log_printf(LOG_FLAG_ERROR, h, "%s::~%s: Stop acquisition timed out", name(), name());
  if (initialised_.load()) free();
}

std::uint32_t CCamRecorderThreaded::refuseInitWhileRunning() {
  // init is refused while acquisition runs.
  if (!running_.load()) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::init: Acquisition  running", name());
  return WEK_CAPTURE_ERR_RUNNING;
}

std::uint32_t CCamRecorderThreaded::checkRequiredCount(std::uint32_t required) {
  // The upper bound against maxImgCount_ is checked before the zero check. Either failure returns
  // WEK_CAPTURE_ERR_RANGE.
  if (required > maxImgCount_.load()) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "%s::init: reqired img count exceeds max recordable images", name());
    return WEK_CAPTURE_ERR_RANGE;
  }
  return checkRequiredNotZero(required);
}

std::uint32_t CCamRecorderThreaded::checkRequiredNotZero(std::uint32_t required) {
  if (required != 0) return 0;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_),
             "CCamRecorder::init: required image count is zero");
  return WEK_CAPTURE_ERR_RANGE;
}

std::uint32_t CCamRecorderThreaded::freeBeforeInit() {
  // A new init first releases the settings of the previous one. When the recorder is not
  // initialised there is nothing to release, and the function returns 0 without calling free.
  if (!initialised_.load()) return 0;
  const std::uint32_t r = free();
  if (r != 0)
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::init: free old settings failed", name());
  return r;
}

void CCamRecorderThreaded::prepareTemplate() {
  log_printf(LOG_FLAG_INFO, log_handle(camera_), "%s::init: Allocate Buffer", name());
  fillBildStructure(camera_, &template_);
  // The template carries no pixels. Each record gets its own pointer in allocateRecords.
  template_.pixels = nullptr;
  bufferRows_ = height_;
  // In metadata mode 1, extra rows are added to hold the metadata, rounded up to whole rows. For
  // example, width 2048 and metadataSize_ 100 give (100 + 2047) / 2048 = 1 extra row. The width_ >
  // 0 test keeps the division defined.
  if (metadataMode_ == 1 && width_ > 0) bufferRows_ += (metadataSize_ + width_ - 1u) / width_;
}

// Makes one zero-filled buffer per block. The per_block records of that block point into it at
// offsets 0, image_bytes, 2 × image_bytes and so on, so block_bytes must hold per_block ×
// image_bytes.
bool CCamRecorderThreaded::allocateRecords(std::uint32_t blocks, std::uint32_t per_block,
                                           std::uint64_t image_bytes, std::uint64_t block_bytes) {
  try {
    buffers_.clear();
    // Assigning the array replaces any previous records. The old buffers were already cleared on
    // the line before.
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

// nullopt means start may go ahead; any value is what start returns. An acquisition that is
// already running returns 0, so a second start succeeds and does nothing.
std::optional<std::uint32_t> CCamRecorderThreaded::startChecks(bool thread_error) {
  const std::uint32_t h = log_handle(camera_);
  if (!initialised_.load()) {
    log_printf(LOG_FLAG_ERROR, h, "%s::start: Start acquisition not possible, not initialized",
               name());
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  {
    // threadAlive_ is read under stateMutex_.
    std::lock_guard lock(stateMutex_);
    if (!threadAlive_) {
      log_printf(LOG_FLAG_ERROR, h,
                 "%s::start: Start acquisition not possible, thread not set up", name());
      // The thread's last error is reported only when the caller asks for it and it is nonzero.
      // Otherwise the result is WEK_CAPTURE_ERR_HANDLE.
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
  // Logs a failed base-class call together with its code and returns the code unchanged.
  if (r != 0)
    log_printf(LOG_FLAG_ERROR, log_handle(camera_), "%s::%s: %s failed, %X", name(), operation,
               base_call, r);
  return r;
}

}  // namespace wek::capture
