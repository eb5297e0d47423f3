/*
 * Sets up, clears, frees, starts and stops the memory recorder, whose acquisition thread fills
 * image records in PC memory. init checks the counts and the type and rounds a multi-image count
 * up to whole blocks. It then drops any earlier memory and thread, allocates the records, the
 * per-record status and, for a FIFO, the copy of the image read last, runs the base init and
 * launches the thread. free and cleanup let the base class refuse first and only then touch the
 * thread or the pixels. The records mutex is held wherever records or the kept copy change, so a
 * reading operation never copies freed pixels.
 */
#include "cam_recorder_memory.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "capture_library.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::capture {
CCamRecorderMemory::~CCamRecorderMemory() {
  stopAndFree();
  endAcquireThread();
}

std::uint32_t CCamRecorderMemory::init(std::uint32_t required, std::uint16_t type) {
  const std::uint32_t h = log_handle(camera_);
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderMemory::init");
  if (multiImage_) {
    // A settings value that is missing or not above 0 keeps the current block count.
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
      // During a run the value is only checked: the block count in use stays, and the checks below
      // use it.
      if (!running_.load()) imageBlockCount_ = static_cast<std::uint32_t>(*value);
    }
    // Each of the kSlots (4) slots covers a block of imageBlockCount_ records, so 4 blocks are the
    // least: with a block count of 10, a required count of 35 is refused (least 40).
    const std::uint64_t least = 4ull * imageBlockCount_;
    if (required < least) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderFile::init: required image count is to low, at least %d required",
                 static_cast<int>(least));
      return WEK_CAPTURE_ERR_BLOCK_COUNT;
    }
    if (imageBlockCount_ > 1) {
      // Rounded up to whole blocks: a block count of 10 and required 45 give 50. The sum is taken
      // in 64 bits, and a result above 32 bits is refused.
      const std::uint64_t rounded =
          (std::uint64_t{required} + imageBlockCount_ - 1) / imageBlockCount_ * imageBlockCount_;
      if (rounded > 0xFFFFFFFFull) return WEK_CAPTURE_ERR_RANGE;
      required = static_cast<std::uint32_t>(rounded);
    }
  }
  // These run after the rounding, so they see the count that is actually allocated.
  if (const std::uint32_t r = refuseInitWhileRunning(); r != 0) return r;
  if (const std::uint32_t r = checkRequiredCount(required); r != 0) return r;
  if (type < WEK_CAPTURE_MEMORY_SEQUENCE || type > WEK_CAPTURE_MEMORY_FIFO) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorderMemory::init: invalid recorder type, must be sequence or ringbuffer "
               "or fifo");
    return WEK_CAPTURE_ERR_RANGE;
  }
  // Only a sequence may hold fewer than 4 images.
  if (type != WEK_CAPTURE_MEMORY_SEQUENCE && required < 4) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::init: at least %d required images necessary",
               4);
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (const std::uint32_t r = freeBeforeInit(); r != 0) return r;
  endAcquireThread();
  // The earlier memory and thread go before anything is allocated. A FIFO then reads from 0, and
  // the other types start with no read count (0xFFFFFFFF).
  restartReading(type == WEK_CAPTURE_MEMORY_FIFO ? 0 : 0xFFFFFFFF);

  prepareTemplate();
  const std::uint64_t image = imageBytes();
  // One block's byte count must fit 32 bits: an 8 MB image with a block count of 1000 is refused.
  // When the count was rounded above, blocks divides required exactly.
  const std::uint64_t block = image * imageBlockCount_;
  const std::uint32_t blocks = required / imageBlockCount_;
  if (image == 0 || block > 0xFFFFFFFFull) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: buffer of %llu bytes refused",
               static_cast<unsigned long long>(block));
    return WEK_CAPTURE_ERR_RANGE;
  }
  {
    std::lock_guard lock(recordsMutex_);
    if (!allocateRecords(blocks, imageBlockCount_, image, block)) return WEK_CAPTURE_ERR_RESOURCE;
    // One status word for each record of the kSlots slots' blocks.
    status_.assign(std::size_t{kSlots} * imageBlockCount_, 0);
    keptPixels_.reset();
    if (type == WEK_CAPTURE_MEMORY_FIFO) {
      keptPixels_.reset(new (std::nothrow) std::uint8_t[image]());
      // Without the kept copy the whole allocation is undone, so no half-built FIFO stays behind.
      if (!keptPixels_) {
        records_.reset();
        buffers_.clear();
        log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: out of memory");
        return WEK_CAPTURE_ERR_RESOURCE;
      }
      // The kept record starts from the template but points at its own pixels.
      copyBild(&keptRecord_, &template_);
      keptRecord_.pixels = reinterpret_cast<std::uint16_t*>(keptPixels_.get());
    }
  }
  // The base init and the thread follow only once all memory exists; a thread that cannot start
  // frees everything again.
  if (const std::uint32_t r =
          baseResult("init", "CCamRecorderInit", CCamRecorder::init(required, type));
      r != 0)
    return r;
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderMemory::init: Setup thread");
  if (!launchAcquireThread()) {
    free();
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::init: could not create thread");
    return WEK_CAPTURE_ERR_THREAD;
  }
  // Set only after every step succeeded; free clears it last.
  initialised_.exchange(true);
  return 0;
}

// Under the records mutex, so a reading operation never copies freed pixels; keptRead_ 0 keeps
// exportImage from using the kept copy.
void CCamRecorderMemory::releaseRecords() {
  std::lock_guard lock(recordsMutex_);
  records_.reset();
  buffers_.clear();
  keptPixels_.reset();
  keptRead_ = 0;
}

void CCamRecorderMemory::restartReading(std::uint32_t read_count) {
  std::lock_guard lock(recordsMutex_);
  setReadCount(read_count);
  keptRead_ = 0;
}

// Example with capacity 8 and block count 2: read count 5 means record 4, which is copied for
// first 4 (4 - 4 < 2) but not for first 6. Nothing is copied before the first read or twice for
// the same read, and the subtraction runs only once record >= first.
void CCamRecorderMemory::keepImageReadLast(std::uint32_t first) {
  if (type_ != WEK_CAPTURE_MEMORY_FIFO || !keptPixels_ || !records_) return;
  std::uint32_t read = 0;
  {
    std::lock_guard lock(counterMutex_);
    read = readCount_;
  }
  if (read == 0 || read == keptRead_) return;
  const std::uint32_t record = (read - 1) % capacity();
  if (record < first || record - first >= imageBlockCount_) return;
  copyBild(&keptRecord_, &records_[record]);
  std::memcpy(keptPixels_.get(), records_[record].pixels, imageBytes());
  keptRead_ = read;
}

std::uint32_t CCamRecorderMemory::free() {
  log_printf(LOG_FLAG_INFO, log_handle(camera_), "CCamRecorderMemory::free");
  // A failed base free means the acquisition runs: its thread and the pixel blocks queued at
  // the camera stay as they are.
  if (const std::uint32_t r = baseResult("free", "CCamRecorde::free", CCamRecorder::free()); r != 0)
    return r;
  // A FIFO's read count goes back to 0 before the thread ends and the records are released.
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) restartReading(0);
  endAcquireThread();
  releaseRecords();
  initialised_.exchange(false);
  return 0;
}

// Like free, a base refusal leaves everything untouched. Otherwise each block's pixels, imageBytes
// times the block count, are zeroed under the records mutex, and a FIFO reads from 0 again.
std::uint32_t CCamRecorderMemory::cleanup() {
  if (const std::uint32_t r =
          baseResult("cleanup", "CCamRecorde::cleanup", CCamRecorder::cleanup());
      r != 0)
    return r;
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) restartReading(0);
  std::lock_guard lock(recordsMutex_);
  const std::uint64_t block = imageBytes() * imageBlockCount_;
  for (auto& b : buffers_) std::memset(b.get(), 0, block);
  return 0;
}

std::uint32_t CCamRecorderMemory::start() {
  if (const auto checked = startChecks(true)) return *checked;
  if (const std::uint32_t r = baseResult("start", "CCamRecorderStart", CCamRecorder::start());
      r != 0)
    return r;
  // A new FIFO run clears the wait flag and reads from its first image; only then is the thread
  // asked to start.
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) {
    {
      std::lock_guard lock(fifoMutex_);
      fifoWait_ = false;
    }
    restartReading(0);
  }
  return requestStart();
}

// The start request is withdrawn first. For a FIFO the wait flag is then cleared and every waiter
// on the FIFO condition is woken to see it, before waitRunEnd waits for the run to end.
std::uint32_t CCamRecorderMemory::stop() {
  withdrawStart();
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) {
    {
      std::lock_guard lock(fifoMutex_);
      fifoWait_ = false;
    }
    fifoCondition_.notify_all();
  }
  return waitRunEnd();
}

}  // namespace wek::capture
