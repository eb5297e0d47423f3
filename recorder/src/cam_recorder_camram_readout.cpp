// Reading images back from the camera's RAM: the read-out thread serves requests one at a
// time into a free record, and fetchImage asks for an image (and the next one ahead) and waits,
// within a time limit, for its own answer.
#include <algorithm>
#include <chrono>
#include <string>

#include "cam_recorder_camram.h"
#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::capture {
namespace {

constexpr std::uint32_t kQueueFull = 0xA0153006;
// How long fetchImage waits: its own read-back and one read-ahead queued before it, each with
// all its tries, and a margin for the cancels in between.
constexpr std::uint32_t kFetchWaitMs =
    2 * CCamRecorderCamRam::kReadBackTries * CCamRecorderCamRam::kReadBackWaitMs + 2000;

}  // namespace

CCamRecorderCamRam::HeldRecord& CCamRecorderCamRam::HeldRecord::operator=(HeldRecord&& o) noexcept {
  if (this != &o) {
    release();
    owner_ = o.owner_;
    record_ = o.record_;
    o.owner_ = nullptr;
  }
  return *this;
}

void CCamRecorderCamRam::HeldRecord::release() {
  if (owner_ == nullptr) return;
  {
    std::lock_guard lock(owner_->queueMutex_);
    owner_->held_[record_] = false;
  }
  owner_->requestCondition_.notify_all();
  owner_->resultCondition_.notify_all();
  owner_ = nullptr;
}

Bild* CCamRecorderCamRam::HeldRecord::get() const {
  return owner_ == nullptr ? nullptr : &owner_->records_[record_];
}

int CCamRecorderCamRam::freeRecord() const {
  for (int n = 0; n < kRecords; ++n) {
    if (held_[n]) continue;
    bool queued = false;
    for (const ReadResult& r : results_) queued = queued || r.record == n;
    if (!queued) return n;
  }
  return -1;
}

bool CCamRecorderCamRam::inResults(std::uint32_t index) const {
  return std::any_of(results_.begin(), results_.end(),
                     [&](const ReadResult& r) { return r.index == index; });
}

bool CCamRecorderCamRam::pending(std::uint32_t index) const {
  return reading_ == index || std::find(requests_.begin(), requests_.end(), index) != requests_.end();
}

void CCamRecorderCamRam::pushRequest(std::uint32_t index) {
  requests_.push_back(index);
  resultReady_ = false;
}

void CCamRecorderCamRam::emptyQueues() {
  std::lock_guard lock(queueMutex_);
  results_.clear();
  requests_.clear();
  resultReady_ = false;
}

bool CCamRecorderCamRam::readoutMayGoOn() {
  std::lock_guard lock(queueMutex_);
  return readoutRun_.load() && !runActive_;
}

void CCamRecorderCamRam::storeReadoutError(std::uint32_t code) {
  storeError(code);
  std::lock_guard lock(queueMutex_);
  readoutError_ = code;
}

void CCamRecorderCamRam::ReadoutThread() {
  const std::uint32_t h = log_handle(camera_);
  HANDLE event = wek::platform::create_event(true, false);
  if (event == nullptr) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::ReadoutThread Cam %x: error in CreateEvent Code: %d",
               h, errno);
    std::lock_guard lock(queueMutex_);
    readoutAlive_ = false;
    resultCondition_.notify_all();
    return;
  }
  int next = 0;
  log_printf(kProgress, h, "CCamRecorderCamRam::ReadoutThread Cam %x: start message loop", h);
  std::unique_lock lock(queueMutex_);
  while (true) {
    requestCondition_.wait(lock, [&] {
      return !readoutRun_.load() || (!runActive_ && !requests_.empty());
    });
    if (!readoutRun_.load()) break;
    // The record of every queued result and of every image a caller copies stays untouched:
    // the thread waits (without spinning) until one is free.
    int record = -1;
    for (int n = 0; n < kRecords && record < 0; ++n) {
      const int candidate = (next + n) % kRecords;
      bool busy = held_[candidate];
      for (const ReadResult& r : results_) busy = busy || r.record == candidate;
      if (!busy) record = candidate;
    }
    if (record < 0) {
      lastError_.exchange(kQueueFull);
      readoutError_ = kQueueFull;
      log_printf(kProgress, h, "CCamRecorderCamRam::ReadoutThread: image queue size exceeds max range of %d",
                 kRecords);
      requestCondition_.wait(lock, [&] {
        return !readoutRun_.load() || runActive_ || requests_.empty() || freeRecord() >= 0;
      });
      continue;
    }
    resultReady_ = false;
    const std::uint32_t index = requests_.front();
    requests_.pop_front();
    reading_ = index;
    readingRecord_ = record;
    log_printf(kProgress, h,
               "CCamRecorderCamRam::ReadoutThread Cam %x: next image, segment %d, imageNbr %d, "
               "bufferIdx %d",
               h, segment_, static_cast<int>(index + 1), record);
    lock.unlock();
    const std::uint32_t error = readBack(event, index, record);
    lock.lock();
    reading_.reset();
    readingRecord_ = -1;
    if (!runActive_) {
      // Failures stand in the results too, so the caller waiting for that image learns at once.
      while (results_.size() >= 2 * kRecords) results_.pop_front();
      results_.push_back(ReadResult{error == 0 ? record : -1, index, error});
    }
    if (error == 0) {
      next = (record + 1) % kRecords;
      // A read-back that works again ends the failure the word reported.
      if (readoutError_ != 0) {
        std::uint32_t expected = readoutError_;
        lastError_.compare_exchange_strong(expected, 0);
        readoutError_ = 0;
      }
      std::string list = "m_imageNbrList[ ";
      for (const ReadResult& r : results_) list += std::to_string(r.index) + " ";
      list += "]";
      log_printf(kProgress, h, "%s", list.c_str());
    }
    resultReady_ = true;
    resultCondition_.notify_all();
  }
  readoutAlive_ = false;
  resultCondition_.notify_all();
  lock.unlock();
  log_printf(kProgress, h, "CCamRecorderCamRam::ReadoutThread Cam %x: quit message loop", h);
  wek::platform::close_event(event);
}

std::uint32_t CCamRecorderCamRam::readBack(HANDLE event, std::uint32_t index, int record) {
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  Bild& b = records_[record];
  std::uint32_t status = 0xFFFFFFFF;
  std::uint32_t error = WEK_CAPTURE_ERR_TIMEOUT;
  for (int attempt = 0; attempt < kReadBackTries; ++attempt) {
    if (attempt > 0 && !readoutMayGoOn()) break;
    wek::platform::reset_event(event);
    status = 0xFFFFFFFF;
    std::uint32_t r = f.AddBufferExtern(camera_, event, segment_, index + 1, index + 1, 0,
                                        b.pixels, static_cast<std::uint32_t>(imageBytes()),
                                        &status);
    if (r != 0) {
      error = r;
      storeReadoutError(r);
      logSdkError("CCamRecorderCamRam::ReadoutThread: get image from cam ram: error in "
                  "WEK_AddBufferExtern",
                  camera_, r);
      continue;
    }
    const auto w = wek::platform::wait_for(event, kReadBackWaitMs);
    wek::platform::reset_event(event);
    if (w != wek::platform::WaitResult::signaled) {
      // After the cancel the camera no longer touches the record or the status word.
      f.CancelImages(camera_);
      error = WEK_CAPTURE_ERR_TIMEOUT;
      storeReadoutError(error);
      logSdkError("CCamRecorderCamRam::ReadoutThread: get image from cam ram: waiting for image "
                  "timed out",
                  camera_, WEK_ERROR_TIMEOUT);
      continue;
    }
    if (status != 0) {
      error = status;
      storeReadoutError(status);
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderCamRam::ReadoutThread: get image from cam ram: buffer status error");
      continue;
    }
    if (metadataMode_ == 1) fillBildMetaData(camera_, &b);
    if (b.timestampMode == 1 || b.timestampMode == 2) fillBildFromStamp(&b);
    return 0;
  }
  log_printf(LOG_FLAG_ERROR, h,
             "CCamRecorderCamRam::ReadoutThread: get image from cam ram: image could not be read, %X",
             error);
  return error;
}

std::uint32_t CCamRecorderCamRam::fetchImage(HeldRecord* held, std::uint32_t index,
                                             bool prefetch) {
  const std::uint32_t h = log_handle(camera_);
  held->release();
  std::unique_lock lock(queueMutex_);
  // Results ahead of the wanted image are stale: they are dropped on the way.
  auto take = [&]() -> std::optional<ReadResult> {
    while (!results_.empty()) {
      const ReadResult r = results_.front();
      results_.pop_front();
      if (r.index == index) return r;
    }
    return std::nullopt;
  };
  std::optional<ReadResult> found = take();
  // A failure of a read-back asked for earlier (ahead, or by a caller who gave up) is not
  // this caller's: the image is read again.
  if (found && found->record < 0) found.reset();
  if (!found) {
    if (!pending(index)) pushRequest(index);
    requestCondition_.notify_all();
    const bool answered = resultCondition_.wait_for(
        lock, std::chrono::milliseconds(kFetchWaitMs), [&] {
          return inResults(index) || !pending(index) || !readoutAlive_ || !readoutRun_.load();
        });
    found = take();
    if (!found) {
      // An image nobody reads any more is not read later for nobody.
      requests_.erase(std::remove(requests_.begin(), requests_.end(), index), requests_.end());
      log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::fetchImage: Get image from camera failed%s",
                 answered ? "" : ", waiting timed out");
      return WEK_CAPTURE_ERR_TIMEOUT;
    }
  }
  if (found->error != 0 || found->record < 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::fetchImage: Get image from camera failed, %X",
               found->error);
    return WEK_CAPTURE_ERR_TIMEOUT;
  }
  held_[found->record] = true;
  *held = HeldRecord(this, found->record);
  const std::uint64_t ahead = std::uint64_t{index} + 1;
  if ((prefetch || type_ == WEK_CAPTURE_CAMRAM_SEQUENTIAL) && ahead < recordedCount() &&
      !inResults(static_cast<std::uint32_t>(ahead)) && !pending(static_cast<std::uint32_t>(ahead))) {
    pushRequest(static_cast<std::uint32_t>(ahead));
    requestCondition_.notify_all();
  }
  return 0;
}

}  // namespace wek::capture
