#include "data_stream.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <utility>

#include "attach.h"
#include "codes.h"
#include "settings.h"
#include "timestamp.h"
#include "wek/logging/logging.h"

namespace gcbridge {
using namespace GenTL;

namespace {

constexpr std::uint64_t kInfiniteCount = ~std::uint64_t{0};
constexpr std::uint64_t kEventTimeoutMs = 10000;
constexpr std::uint64_t kMaxBuffers = 512;

std::uint32_t logHandle(const void* h) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}

bool endsWithMsb(const std::string& name) {
  return name.size() >= 3 && name.compare(name.size() - 3, 3, "msb") == 0;
}

}  // namespace

std::uint64_t numBuffersFor(std::uint64_t payload, std::uint64_t minimum, std::uint64_t& budget) {
  std::uint64_t n = std::max<std::uint64_t>(4, minimum);
  if (payload == 0) return n;
  const std::uint64_t q = budget / payload;
  if (q > n) n = std::min(q, kMaxBuffers);
  if (n * payload != budget) budget = n * payload;
  return n;
}

void copyAligned(std::uint8_t* target, const std::uint8_t* source, std::uint64_t n, std::uint64_t bits,
                 std::uint16_t alignment, bool msbFormat) {
  const bool bytePixels = bits >= 1 && bits <= 8;
  // Only MSB alignment of a format whose bits sit low in the pixel moves them (a format
  // named "...msb" has them at the top already); any other alignment value keeps the
  // camera's bits where they are.
  const bool shift = alignment == 0 && bits != 8 && !msbFormat;
  if (!shift) {
    std::memcpy(target, source, n);
    return;
  }
  if (bytePixels) {
    const unsigned s = static_cast<unsigned>(8 - bits);
    for (std::uint64_t i = 0; i < n; ++i) target[i] = static_cast<std::uint8_t>(source[i] << s);
    return;
  }
  const unsigned s = bits < 16 ? static_cast<unsigned>(16 - bits) : 0u;
  const std::uint64_t pixels = n / 2;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    std::uint16_t v;
    std::memcpy(&v, source + 2 * i, 2);
    v = static_cast<std::uint16_t>(v << s);
    std::memcpy(target + 2 * i, &v, 2);
  }
  if (n % 2) target[n - 1] = source[n - 1];
}

DataStream::DataStream(std::string streamId, std::shared_ptr<NodeMap> nodeMap)
    : id_(std::move(streamId)), nodeMap_(std::move(nodeMap)) {}

DataStream::DataStream(std::shared_ptr<GenTLModule> module, DS_HANDLE handle, std::string streamId,
                       std::shared_ptr<NodeMap> nodeMap)
    : module_(std::move(module)), handle_(handle), id_(std::move(streamId)), nodeMap_(std::move(nodeMap)) {}

DataStream::~DataStream() {
  if (module_) {
    DataStream::stopStreaming();
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      freeGCBuffers();
    }
    if (module_->call(&GenTLFunctions::DSClose, handle_) != GC_ERR_SUCCESS)
      log_printf(0x1, logHandle(handle_), "DataStream::~DataStream: DSClose with device ID <%s> failed.", id_.c_str());
    log_printf(0x2, logHandle(handle_), "DataStream::~DataStream: Closed DataStream with ID <%s>", id_.c_str());
  }
  // The last guard that no thread outlives the object it runs on.
  if (thread_.joinable()) {
    streaming_ = false;
    queue_.wake();
    thread_.join();
  }
  queue_.drain(kStatusCancelled);
}

std::size_t DataStream::announcedCount() const {
  std::lock_guard<std::mutex> guard(runLock_);
  return announced_.size();
}

std::size_t DataStream::announcedQueued() const {
  std::lock_guard<std::mutex> guard(runLock_);
  return announcedQueued_;
}

void DataStream::waitForStop(std::unique_lock<std::mutex>& run) {
  runChanged_.wait(run, [this] { return !stopping_; });
}

void DataStream::waitForQuiet(std::unique_lock<std::mutex>& run) {
  runChanged_.wait(run, [this] { return !stopping_ && handingOver_ == 0; });
}

void DataStream::setRecordingState(std::uint16_t state) {
  recordingState_ = state;
  const NodeMap empty;
  const NodeMap& map = nodeMap_ ? *nodeMap_ : empty;
  if (state != 0) {
    if (!callCommand(map, "AcquisitionStart"))
      log_printf(0x1, 0, "DataStream::setRecordingState: call AcquisitionStart failed");
    log_printf(0x8, 0, "DataStream::setRecordingState: call AcquisitionStart.");
  } else {
    if (!callCommand(map, "AcquisitionStop"))
      log_printf(0x1, 0, "DataStream::setRecordingState: call AcquisitionStop failed.");
    log_printf(0x8, 0, "DataStream::setRecordingState: call AcquisitionStop.");
  }
}

void DataStream::armCamera() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (nodeMap_ && isFeatureWritable(*nodeMap_, "TLParamsLocked") && !setInteger(*nodeMap_, "TLParamsLocked", 1))
    log_printf(0x1, 0, "DataStream::armCamera: TLParamsLocked lock failed.");
  armed_ = true;
  log_printf(0x20, 0, "DataStream::armCamera: done.");
}

void DataStream::disarmCamera() {
  if (nodeMap_ && isFeatureWritable(*nodeMap_, "TLParamsLocked") && !setInteger(*nodeMap_, "TLParamsLocked", 0))
    log_printf(0x1, 0, "DataStream::disarmCamera: TLParamsLocked unlock failed.");
  armed_ = false;
  log_printf(0x20, 0, "DataStream::disarmCamera: done.");
}

std::uint64_t DataStream::getPayloadSize() {
  std::lock_guard<std::mutex> setup(setupLock_);
  {
    std::unique_lock<std::mutex> run(runLock_);
    waitForQuiet(run);
    if (streaming_) return payloadSize_.load();
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return readPayloadSize();
}

std::uint64_t DataStream::readPayloadSize() {
  const std::uint32_t lh = logHandle(handle_);
  bool8_t defines = 0;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t size = sizeof defines;
  GC_ERROR err = module_ ? module_->call(&GenTLFunctions::DSGetInfo, handle_, STREAM_INFO_CMD{STREAM_INFO_DEFINES_PAYLOADSIZE},
                                         &type, static_cast<void*>(&defines), &size)
                         : GC_ERR_NOT_IMPLEMENTED;
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "DataStream::getPayloadSize: DSGetInfo(STREAM_INFO_DEFINES_PAYLOADSIZE) failed: %d", err);
    defines = 0;
  }
  if (defines) {
    std::uint64_t payload = 0;
    size = sizeof payload;
    err = module_->call(&GenTLFunctions::DSGetInfo, handle_, STREAM_INFO_CMD{STREAM_INFO_PAYLOAD_SIZE}, &type,
                        static_cast<void*>(&payload), &size);
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "DataStream::getPayloadSize: DSGetInfo(STREAM_INFO_PAYLOAD_SIZE) failed: %d", err);
      return 0;
    }
    return payload;
  }
  if (!nodeMap_) return 0;
  const std::int64_t value = getInteger(*nodeMap_, "PayloadSize");
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

std::uint64_t DataStream::calcNumBuffers() {
  const std::uint32_t lh = logHandle(handle_);
  std::uint64_t minimum = 4;
  std::uint64_t announceMin = 0;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t size = sizeof announceMin;
  const GC_ERROR err = module_->call(&GenTLFunctions::DSGetInfo, handle_, STREAM_INFO_CMD{STREAM_INFO_BUF_ANNOUNCE_MIN},
                                     &type, static_cast<void*>(&announceMin), &size);
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "DataStream::calcNumBuffers: DSGetInfo(STREAM_INFO_BUF_ANNOUNCE_MIN) failed: %d", err);
  } else if (announceMin > minimum) {
    minimum = announceMin;
    log_printf(0x20, lh, "DataStream::calcNumBuffers: Minimum too low. Min announce buffer num: %d",
               static_cast<int>(minimum));
  }
  const std::uint64_t payload = payloadSize_.load();
  std::uint64_t n = minimum;
  SettingsFile(settingsFilePath()).update([&](SettingsDocument& doc) {
    const std::string text = doc.get(kSectionMemory, kKeyDmaLength, kDefaultDmaLength);
    std::uint64_t budget = 33554432;
    try {
      std::size_t used = 0;
      if (text.empty() || text[0] == '-') throw std::invalid_argument("invalid stoull argument");
      budget = std::stoull(text, &used, 10);
    } catch (const std::exception& e) {
      log_printf(0x1, lh, "DataStream::calcNumBuffers: cast ini DMALength stoull exception: %s", e.what());
      budget = 33554432;
    }
    n = numBuffersFor(payload, minimum, budget);
    doc.set(kSectionMemory, kKeyDmaLength, std::to_string(budget));
  });
  return n;
}

std::uint64_t DataStream::setBitsPerPixel(const std::string& pixelFormat) {
  static const std::regex kDigits("[^0-9]*([0-9]+).*");
  const std::string digits = std::regex_replace(pixelFormat, kDigits, "$1");
  try {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
      throw std::invalid_argument("invalid stoull argument");
    bitsPerPixel_ = std::stoull(digits);
  } catch (const std::exception& e) {
    log_printf(0x1, logHandle(handle_), "DataStream::setBitsPerPixel: stoull exception: %s", e.what());
  }
  return bitsPerPixel_.load();
}

std::uint32_t DataStream::setImageSizes(std::uint64_t width, std::uint64_t height) {
  std::lock_guard<std::mutex> setup(setupLock_);
  {
    // A stop under way may still have to join its thread, which needs the stream lock.
    std::unique_lock<std::mutex> run(runLock_);
    waitForQuiet(run);
    if (streaming_) {
      // A run began after the caller looked: its buffers stay as they are.
      log_printf(0x1, logHandle(handle_), "DataStream::setImageSizes: failed, because camera is streaming.");
      return kErrStreaming;
    }
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!module_) {
    width_ = width;
    height_ = height;
    queue_.drain(kStatusCancelled);
    return kOk;
  }
  const std::uint32_t lh = logHandle(handle_);
  freeGCBuffers();
  width_ = width;
  height_ = height;
  payloadSize_ = readPayloadSize();
  const std::uint64_t payload = payloadSize_.load();
  const std::uint64_t bits = bitsPerPixel_.load();
  log_printf(0x2, lh, "DataStream::setImageSizes: payload size: %d Bytes, bpp: %d, Bpp: %d", static_cast<int>(payload),
             static_cast<int>(bits), static_cast<int>((bits + 7) / 8));
  // Buffers queued for the old size can no longer be filled: they end now, with their
  // events, so no caller waits for them.
  queue_.drain(kStatusCancelled);
  if (payload == 0) return kErrWrongSize;
  const std::uint64_t n = calcNumBuffers();
  {
    std::lock_guard<std::mutex> run(runLock_);
    // Buffers the producer still holds lie in the current block: it stays until the
    // stream closes, and a new block takes the new buffers.
    if (!imageMemory_.empty() && !announced_.empty()) {
      log_printf(0x1, lh, "DataStream::setImageSizes: %d buffers still announced; their memory is kept.",
                 static_cast<int>(announced_.size()));
    } else {
      imageMemory_.clear();
    }
    imageMemory_.push_back(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n * payload]()));
    announced_.clear();
    announcedQueued_ = 0;
  }
  std::uint8_t* memory = imageMemory_.back().get();
  std::uint64_t ok = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    BUFFER_HANDLE buffer = nullptr;
    const GC_ERROR err = module_->call(&GenTLFunctions::DSAnnounceBuffer, handle_, static_cast<void*>(memory + i * payload),
                                       static_cast<size_t>(payload), static_cast<void*>(nullptr), &buffer);
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh,
                 "DataStream::setImageSizes: %dth Buffer (hBUF: 0x%x) of %d failed on DSAllocAndAnnounceBuffer failed: %d",
                 static_cast<int>(i), logHandle(buffer), static_cast<int>(n), err);
      continue;
    }
    std::lock_guard<std::mutex> run(runLock_);
    announced_.push_back(buffer);
    ++ok;
  }
  log_printf(0x2, lh, "DataStream::setImageSizes: %d buffers allocated and %d buffers announced to GenTL Producer.",
             static_cast<int>(n), static_cast<int>(ok));
  return kOk;
}

void DataStream::unregisterNewBufferEvent() {
  std::lock_guard<std::mutex> guard(eventLock_);
  if (!newBufferEvent_) return;
  const GC_ERROR err = module_->call(&GenTLFunctions::GCUnregisterEvent, static_cast<EVENTSRC_HANDLE>(handle_),
                                     EVENT_TYPE{EVENT_NEW_BUFFER});
  if (err != GC_ERR_SUCCESS)
    log_printf(0x1, logHandle(handle_), "DataStream::unregisterNewBufferEvent: GCUnregisterEvent failed: %d", err);
  newBufferEvent_ = nullptr;
}

bool DataStream::startStreaming() {
  // Starts and sizing one after the other. A start looks at the run before it takes the
  // stream lock and lets go of that lock before it waits for a stop: a start never waits
  // for a running thread (only for the thread of a run that ended by itself, which it
  // stops), and a stop never waits for a start.
  std::lock_guard<std::mutex> setup(setupLock_);
  const std::uint32_t lh = logHandle(handle_);
  bool endedByItself = false;
  {
    std::unique_lock<std::mutex> run(runLock_);
    waitForStop(run);
    if (streaming_) return true;  // another caller started it
    if (retired_) return false;
    // A run that ended by itself (a producer error, or an abort the driver did not ask for)
    // still acquires and counts the announced buffers it was handed.
    endedByItself = acquiring_ || announcedQueued_ != 0;
  }
  if (endedByItself) {
    // It ends here as a stop ends it, whoever starts next and whatever other calls are
    // inside: waiting for a stop that may never come would leave every caller waiting out
    // its time-out. The set-up lock stays held, so no other start or sizing comes between;
    // the stop takes neither it nor the stream lock, and the thread it joins needs neither.
    log_printf(0x2, lh, "DataStream::startStreaming: the last run ended by itself; it is stopped first.");
    DataStream::stopStreaming();
  }
  // From here until the run is published a stop finds no run: it kills no event of this
  // one and waits for nothing of it, and this start runs once that stop is done.
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!armed_ || recordingState_ == 0 || !module_) {
      log_printf(0x1, lh, "DataStream::startStreaming: camera armed: %d, recording state: %d", armed_ ? 1 : 0,
                 static_cast<int>(recordingState_.load()));
      return false;
    }
    if (!registerNewBufferEvent()) return false;
    const GC_ERROR err =
        module_->call(&GenTLFunctions::DSStartAcquisition, handle_, ACQ_START_FLAGS{ACQ_START_FLAGS_DEFAULT}, kInfiniteCount);
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "DataStream::startStreaming: DSStartAcquisition failed: %d", err);
      unregisterNewBufferEvent();
      return false;
    }
  }
  log_printf(0x20, lh, "DataStream::startStreaming: DSStartAcquisition done.");
  std::unique_lock<std::mutex> run(runLock_);
  waitForStop(run);
  if (retired_) {
    // The device began to close meanwhile: its close found no run to stop, so the start
    // ends as a whole.
    run.unlock();
    module_->call(&GenTLFunctions::DSStopAcquisition, handle_, ACQ_STOP_FLAGS{ACQ_STOP_FLAGS_KILL});
    unregisterNewBufferEvent();
    return false;
  }
  // The queue takes buffers from here on; the thread drains and closes it again as it ends.
  queue_.open();
  acquiring_ = true;
  ++run_;
  streaming_ = true;
  log_printf(0x8, lh, "\n");
  log_printf(0x8, lh, "DataStream::startStreaming: start ImageAcquireThread");
  thread_ = std::thread([this] { imageAcquireThread(); });
  return true;
}

bool DataStream::registerNewBufferEvent() {
  const std::uint32_t lh = logHandle(handle_);
  unregisterNewBufferEvent();
  std::lock_guard<std::mutex> eventGuard(eventLock_);
  EVENT_HANDLE event = nullptr;
  const GC_ERROR err = module_->call(&GenTLFunctions::GCRegisterEvent, static_cast<EVENTSRC_HANDLE>(handle_),
                                     EVENT_TYPE{EVENT_NEW_BUFFER}, &event);
  if (err != GC_ERR_SUCCESS) log_printf(0x1, lh, "DataStream::registerNewBufferEvent: GCRegisterEvent failed: %d", err);
  if (!event) {
    log_printf(0x1, lh, "DataStream::registerNewBufferEvent: Registration of new buffer event has failed.");
    log_printf(0x1, lh, "DataStream::startStreaming: register new buffer event failed.");
    return false;
  }
  newBufferEvent_ = event;
  if (err != GC_ERR_SUCCESS) {
    log_printf(0x1, lh, "DataStream::startStreaming: register new buffer event failed.");
    return false;
  }
  return true;
}

void DataStream::retire() {
  {
    std::lock_guard<std::mutex> run(runLock_);
    retired_ = true;
  }
  stopStreaming();
}

DataStream::Enqueued DataStream::enqueue(const std::shared_ptr<WekBuffer>& entry) {
  std::unique_lock<std::mutex> run(runLock_);
  if (!streaming_) return Enqueued::NotRunning;
  const std::uint64_t thisRun = run_;
  if (module_ && announcedQueued_ < announced_.size()) {
    // The index is taken before the producer is asked, and a stop waits for the hand-over
    // to end: each announced buffer goes to the producer once per run.
    const std::size_t index = announcedQueued_++;
    const BUFFER_HANDLE buffer = announced_[index];
    ++handingOver_;
    run.unlock();
    const std::uint32_t lh = logHandle(handle_);
    log_printf(0x4, lh, "DataStream::queueRemainingInitBuffers: DSQueueBuffer %d: 0x%x", static_cast<int>(index),
               logHandle(buffer));
    const GC_ERROR err = module_->call(&GenTLFunctions::DSQueueBuffer, handle_, buffer);
    run.lock();
    if (--handingOver_ == 0) runChanged_.notify_all();
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "DataStream::queueRemainingInitBuffers: Buffer %d failed on DSQueueBuffer failed: %d",
                 static_cast<int>(index), err);
      // Taken again by the next caller unless a later one was taken meanwhile.
      if (run_ == thisRun && announcedQueued_ == index + 1) --announcedQueued_;
      return Enqueued::Failed;
    }
  }
  // Queued under the run lock: a stop that comes later ends the buffer with the rest.
  if (!streaming_ || run_ != thisRun || !queue_.push(entry)) return Enqueued::Stopped;
  return Enqueued::Queued;
}

void DataStream::beginImageCall() {
  std::lock_guard<std::mutex> guard(callsLock_);
  if (imageCalls_++ != 0) return;
  rememberedRecording_ = recordingState();
  if (rememberedRecording_ == 0) setRecordingState(1);
}

void DataStream::endImageCall(HANDLE event, const std::uint32_t* status) {
  std::lock_guard<std::mutex> guard(callsLock_);
  if (--imageCalls_ == 0) {
    stopStreaming();
    setRecordingState(rememberedRecording_);
    return;
  }
  // Another call still waits for its image: the stream runs on, without this buffer.
  queue_.withdraw(event, status);
}

void DataStream::copyImage(void* target, std::uint64_t length, const void* image) {
  const std::string format = nodeMap_ ? getEnum(*nodeMap_, "PixelFormat") : std::string();
  const bool msb = endsWithMsb(format);
  const std::uint64_t payload = payloadSize_.load();
  const std::uint64_t bits = bitsPerPixel_.load();
  const std::uint64_t count = imageCounter_.load();
  const std::uint32_t lh = logHandle(handle_);
  if (length < payload)
    log_printf(0x4, lh, "DataStream::copyImage: target buffer @%d too small: %d Bytes", static_cast<int>(count),
               static_cast<int>(length));
  log_printf(0x4, lh, "DataStream::copyImage: copy %d-Byte-per-Pixel @%d (img_ptr: 0x%p to 0x%x)",
             static_cast<int>((bits + 7) / 8), static_cast<int>(count), image, logHandle(target));
  const std::uint64_t n = std::min(length, payload);
  copyAligned(static_cast<std::uint8_t*>(target), static_cast<const std::uint8_t*>(image), n, bits,
              bitAlignment_.load(), msb);
  if (length > payload) {
    log_printf(0x4, lh, "DataStream::copyImage: target buffer @%d too big: %d Bytes", static_cast<int>(count),
               static_cast<int>(length));
    std::memset(static_cast<std::uint8_t*>(target) + payload, 0, length - payload);
  }
}

void DataStream::imageAcquireThread() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::uint32_t lh = logHandle(handle_);
  log_printf(0x4, lh, "DataStream::ImageAcquireThread: thread initialized.");
  EVENT_HANDLE event = nullptr;
  {
    std::lock_guard<std::mutex> eventGuard(eventLock_);
    event = newBufferEvent_;
  }
  // The oldest caller buffer is claimed only while the thread writes into it: until then its
  // caller may take it back (a Get_Image_Queued that leaves while another one waits).
  const auto finish = [&](std::uint32_t status) {
    queue_.finishClaimed(status);
    std::this_thread::yield();
  };
  while (streaming_) {
    if (!queue_.waitForFront(streaming_)) {
      log_printf(0x2, lh, "DataStream::ImageAcquireThread: Terminating because CancelImages() @%d",
                 static_cast<int>(imageCounter_.load()));
      break;
    }
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    GC_ERROR err = module_->call(&GenTLFunctions::EventGetData, event, static_cast<void*>(&data), &size, kEventTimeoutMs);
    if (err == GC_ERR_TIMEOUT) {
      log_printf(0x2, lh, "DataStream::ImageAcquireThread: Timeout @%d (EventGetData: %dms)",
                 static_cast<int>(imageCounter_.load()), static_cast<int>(kEventTimeoutMs));
      continue;
    }
    if (err == GC_ERR_ABORT) {
      {
        // A stop's kill has cleared streaming already; an abort the driver did not ask for
        // ends the run by itself, so the next start ends it as a stop does and runs again
        // (left set, the queue would stay closed and every buffer would end cancelled).
        // Cleared before the buffer ends, so its caller's next buffer finds the run ended.
        std::lock_guard<std::mutex> run(runLock_);
        streaming_ = false;
      }
      if (queue_.claimFront()) finish(kStatusCancelled);
      log_printf(0x2, lh, "DataStream::ImageAcquireThread: EventGetData @%d was killed.",
                 static_cast<int>(imageCounter_.load()));
      break;
    }
    if (err != GC_ERR_SUCCESS) {
      ++errorCounter_;
      log_printf(0x1, lh, "DataStream::ImageAcquireThread: EventGetData @%d failed: %d",
                 static_cast<int>(imageCounter_.load()), err);
      if (const auto front = queue_.claimFront()) {
        if (front->data) std::memset(front->data, 0, front->length);
        finish(kStatusFailed);
      }
      continue;
    }
    const std::uint64_t count = ++imageCounter_;
    {
      std::uint64_t underrun = 0, delivered = 0;
      INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
      size_t s = sizeof underrun;
      if (GC_ERROR e = module_->call(&GenTLFunctions::DSGetInfo, handle_, STREAM_INFO_CMD{STREAM_INFO_NUM_UNDERRUN}, &type,
                                     static_cast<void*>(&underrun), &s))
        log_printf(0x1, lh, "getDatastreamInfo: STREAM_INFO_NUM_UNDERRUN failed: %d", e);
      s = sizeof delivered;
      if (GC_ERROR e = module_->call(&GenTLFunctions::DSGetInfo, handle_, STREAM_INFO_CMD{STREAM_INFO_NUM_DELIVERED}, &type,
                                     static_cast<void*>(&delivered), &s))
        log_printf(0x1, lh, "getDatastreamInfo: STREAM_INFO_NUM_DELIVERED failed: %d", e);
      log_printf(0x4, lh, "new buffer event @%d, delivered: %d, underrun: %d", static_cast<int>(count),
                 static_cast<int>(delivered), static_cast<int>(underrun));
    }
    void* base = nullptr;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size = sizeof base;
    err = module_->call(&GenTLFunctions::DSGetBufferInfo, handle_, data.BufferHandle, BUFFER_INFO_CMD{BUFFER_INFO_BASE},
                        &type, static_cast<void*>(&base), &size);
    if (err != GC_ERR_SUCCESS || !base) {
      ++errorCounter_;
      log_printf(0x1, lh, "DataStream::ImageAcquireThread: Get image base pointer failed: %d", err);
      if (const auto front = queue_.claimFront()) {
        if (front->status) std::atomic_ref<std::uint32_t>(*front->status).store(kStatusFailed);
        queue_.releaseClaim();
      }
      {
        // The run has ended by itself; it still counts the announced buffers it was handed
        // until a stop, or the next start, ends it.
        std::lock_guard<std::mutex> run(runLock_);
        streaming_ = false;
      }
      break;  // the buffer stays queued and ends cancelled below
    }
    const BUFFER_HANDLE delivered = data.BufferHandle;
    const auto front = queue_.claimFront();
    if (!front) {
      // Its caller took the buffer back while the image came: the next image goes to the
      // next buffer.
      log_printf(0x4, lh, "DataStream::ImageAcquireThread: no buffer queued for image @%d", static_cast<int>(count));
      if (GC_ERROR e = module_->call(&GenTLFunctions::DSQueueBuffer, handle_, delivered))
        log_printf(0x1, lh, "DataStream::ImageAcquireThread: DSQueueBuffer @%d failed: %d", static_cast<int>(count), e);
      continue;
    }
    if (front->data) copyImage(front->data, front->length, base);
    if (const std::uint16_t mode = timestampMode_.load(); mode != 0 && front->data) {
      std::uint64_t ns = 0;
      size = sizeof ns;
      err = module_->call(&GenTLFunctions::DSGetBufferInfo, handle_, data.BufferHandle,
                          BUFFER_INFO_CMD{BUFFER_INFO_TIMESTAMP_NS}, &type, static_cast<void*>(&ns), &size);
      if (err != GC_ERR_SUCCESS || ns == 0) {
        log_printf(0x1, lh, "DataStream::ImageAcquireThread: Get timestamp from BufferInfo failed: %d", err);
      } else {
        // The stamp stays inside the caller's buffer, however small it is.
        StampTarget target{front->data, front->length, width_.load(), height_.load(), bitsPerPixel_.load(),
                           bitAlignment_.load()};
        if (mode == 1 || mode == 2) stampBcd(target, count, ns);
        if (mode == 2 || mode == 3) stampText(target, count, ns);
      }
    }
    finish(kStatusDelivered);
    err = module_->call(&GenTLFunctions::DSQueueBuffer, handle_, delivered);
    if (err != GC_ERR_SUCCESS)
      log_printf(0x1, lh, "DataStream::ImageAcquireThread: DSQueueBuffer @%d failed: %d", static_cast<int>(count), err);
  }
  log_printf(0x2, lh, "DataStream::ImageAcquireThread: Terminating @%d, ?%d, X%d", static_cast<int>(imageCounter_.load()),
             static_cast<int>(queue_.size()), static_cast<int>(errorCounter_.load()));
  queue_.drain(kStatusCancelled);
  unregisterNewBufferEvent();
  log_printf(0x4, lh, "DataStream::ImageAcquireThread: done.");
}

void DataStream::stopStreaming() {
  const std::uint32_t lh = logHandle(handle_);
  log_printf(0x2, lh, "DataStream::stopStreaming: @%d. Pending buffers: %d", static_cast<int>(imageCounter()),
             static_cast<int>(queue_.size()));
  std::unique_lock<std::mutex> run(runLock_);
  // One stop at a time, and each returns only once the run it found has ended: a second
  // stop (Get_Image_Queued's after a cancel) must not return while its buffer is queued.
  waitForStop(run);
  // The run this stop acts on. A start under way is not one yet: the event it registered
  // is its own, and killing it would end the new run's thread on its first wait.
  const bool found = streaming_ || acquiring_;
  stopping_ = true;
  streaming_ = false;
  run.unlock();
  if (found) {
    std::lock_guard<std::mutex> eventGuard(eventLock_);
    if (newBufferEvent_ && module_) module_->call(&GenTLFunctions::EventKill, newBufferEvent_);
  }
  queue_.wake();
  run.lock();
  // An announced buffer being handed to the producer gets there before its queues are
  // flushed; the count then starts from 0 with nothing left in them.
  runChanged_.wait(run, [this] { return handingOver_ == 0; });
  std::thread thread = std::move(thread_);
  const bool acquiring = std::exchange(acquiring_, false);
  run.unlock();
  if (thread.joinable()) thread.join();
  // What no thread ended (none ran, or buffers queued after it ended by itself) ends now,
  // and the queue takes nothing until streaming starts again.
  queue_.drain(kStatusCancelled);
  if (acquiring && module_) {
    if (GC_ERROR err = module_->call(&GenTLFunctions::DSStopAcquisition, handle_, ACQ_STOP_FLAGS{ACQ_STOP_FLAGS_KILL}))
      log_printf(0x1, lh, "DataStream::stopStreaming: DSStopAcquisition failed: %d", err);
    module_->call(&GenTLFunctions::DSFlushQueue, handle_, ACQ_QUEUE_TYPE{ACQ_QUEUE_ALL_DISCARD});
  }
  run.lock();
  announcedQueued_ = 0;
  imageCounter_ = 0;
  errorCounter_ = 0;
  stopping_ = false;
  run.unlock();
  runChanged_.notify_all();
  log_printf(0x2, lh, "DataStream::stopStreaming: done.");
  log_printf(0x2, lh, "\n");
}

void DataStream::freeGCBuffers() {
  if (!module_) return;
  const std::uint32_t lh = logHandle(handle_);
  module_->call(&GenTLFunctions::DSFlushQueue, handle_, ACQ_QUEUE_TYPE{ACQ_QUEUE_ALL_DISCARD});
  const auto info = [&](STREAM_INFO_CMD cmd, INFO_DATATYPE expected, const char* line) -> std::uint64_t {
    std::uint64_t value = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = sizeof value;
    const GC_ERROR err = module_->call(&GenTLFunctions::DSGetInfo, handle_, cmd, &type, static_cast<void*>(&value), &size);
    if (err != GC_ERR_SUCCESS || type != expected) {
      log_printf(0x1, lh, line, err);
      return 0;
    }
    return value;
  };
  const auto announcedNow = [&] {
    return info(STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET, "DataStream::numAnnouncedBuffers: GC failed: %d");
  };
  const std::uint64_t started = info(STREAM_INFO_NUM_STARTED, INFO_DATATYPE_UINT64, "DataStream::numStartedBuffers: GC failed: %d");
  const std::uint64_t output =
      info(STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET, "DataStream::numOutputQueuedBuffers: GC failed: %d");
  const std::uint64_t input = info(STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET, "DataStream::numInputQueuedBuffers: GC failed: %d");
  log_printf(0x4, lh, "DataStream::freeGCBuffers: Buffer in Queue. Announced: %d, Input: %d, Output: %d, Started: %d",
             static_cast<int>(announcedNow()), static_cast<int>(input), static_cast<int>(output), static_cast<int>(started));
  std::uint64_t k = 0, revoked = 0;
  std::vector<BUFFER_HANDLE> kept;
  for (;;) {
    if (announcedNow() <= k) break;
    BUFFER_HANDLE buffer = nullptr;
    GC_ERROR err = module_->call(&GenTLFunctions::DSGetBufferID, handle_, static_cast<std::uint32_t>(k), &buffer);
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "DataStream::freeGCBuffers: GetBufferID failed: %d", err);
      break;
    }
    err = module_->call(&GenTLFunctions::DSRevokeBuffer, handle_, buffer, static_cast<void**>(nullptr),
                        static_cast<void**>(nullptr));
    if (err != GC_ERR_SUCCESS) {
      log_printf(0x1, lh, "DataStream::freeGCBuffers: Revoke buffer (hBUF: 0x%x) failed: %d", logHandle(buffer), err);
      err = module_->call(&GenTLFunctions::DSStartAcquisition, handle_, ACQ_START_FLAGS{ACQ_START_FLAGS_DEFAULT}, kInfiniteCount);
      log_printf(0x8, lh, "DataStream::freeGCBuffers: DSStartAcquisition again: Default. gc_error: %d", err);
      err = module_->call(&GenTLFunctions::DSStopAcquisition, handle_, ACQ_STOP_FLAGS{ACQ_STOP_FLAGS_KILL});
      log_printf(0x8, lh, "DataStream::freeGCBuffers: DSStopAcquisition again: Kill. gc_error: %d", err);
      err = module_->call(&GenTLFunctions::DSFlushQueue, handle_, ACQ_QUEUE_TYPE{ACQ_QUEUE_ALL_DISCARD});
      log_printf(0x4, lh, "DataStream::freeGCBuffers: Flush queue again: discard all. gc_error: %d", err);
      err = module_->call(&GenTLFunctions::DSRevokeBuffer, handle_, buffer, static_cast<void**>(nullptr),
                          static_cast<void**>(nullptr));
      if (err != GC_ERR_SUCCESS) {
        log_printf(0x1, lh, "DataStream::freeGCBuffers: Revoke buffer (hBUF: 0x%x) failed AGAIN: %d", logHandle(buffer), err);
        kept.push_back(buffer);
        ++k;
        continue;
      }
      log_printf(0x2, lh, "DataStream::freeGCBuffers: Resolved busy state buffer (hBUF: 0x%x).", logHandle(buffer));
    }
    ++revoked;
  }
  log_printf(0x4, lh, "DataStream::freeGCBuffers: Revoked buffers: %d", static_cast<int>(revoked));
  if (k > 0) log_printf(0x1, lh, "DataStream::freeGCBuffers: Cannot not revoke %d Buffers!", static_cast<int>(k));
  std::lock_guard<std::mutex> run(runLock_);
  // What is still announced stays counted, so the next sizing keeps its memory.
  announced_ = std::move(kept);
  announcedQueued_ = 0;
}

}  // namespace gcbridge
