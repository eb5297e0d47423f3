// The acquisition thread of the memory recorder: four camera buffers that point straight into
// the image records, refilled in ring order; one image per buffer, or a block of images per
// buffer with the multi-image flag.
#include <chrono>
#include <algorithm>
#include <array>
#include <span>
#include <cstring>
#include <thread>

#include "cam_recorder_memory.h"
#include "sdk.h"
#include "sdk_error.h"
#include "thread_events.h"
#include "wek/logging/logging.h"
#include "wek/platform/event.h"

namespace wek::capture {
namespace {

// Preset into every status word of a buffer before it is queued, so a status the camera never
// overwrote stays nonzero. At the end of a run, a status with any of these bits is logged as
// cancelled instead of being stored as an error.
constexpr std::uint32_t kCancelledBits = 0x80002010;

}  // namespace

// Thread body. It publishes the wake event, then runs one acquireRun per start request until
// waitForStart returns false or a run fails to start. A failed start therefore ends the thread.
// Before threadEnded wakes the waiters, the wake event is cleared so that wakeThread no longer
// touches the handle the ThreadEvents object owns.
void CCamRecorderMemory::AcquireThread() {
  const bool multi = multiImage_;
  const char* name = multi ? "CCamRecorderMemory::AcquireThreadMulti" : "CCamRecorderMemory::AcquireThread";
  const std::uint32_t h = log_handle(camera_);
  // Integer division drops a partial block: a required count of 10 with a block count of 4 gives 2
  // blocks, so only 2 slots are ever queued. The count is read once here, when the thread starts,
  // not at each run.
  const std::uint32_t blocks = requiredCount_.load() / imageBlockCount_;
  const std::uint32_t slots = blocks < kSlots ? blocks : kSlots;
  // The slots' events, the dummy buffer's and the one that wakes the thread for a stop.
  ThreadEvents events(kSlots + 2);
  setWakeEvent(events.handles[kSlots + 1]);
  log_printf(kProgress, h, "%s Cam %x: start message loop", name, h);
  while (waitForStart()) {
    // Cleared at each run start, so a wake left over from an earlier stop does not cut short the
    // new run's waits.
    wek::platform::reset_event(events.handles[kSlots + 1]);
    if (!acquireRun(events.handles, slots, multi)) break;
  }
  log_printf(kProgress, h, "%s Cam %x: quit message loop", name, h);
  setWakeEvent(nullptr);
  threadEnded();
}

// Hands the camera one slot. It presets the slot's status words, marks the slot's first record as
// queued and passes that record's pixel memory as one buffer of imageBlockCount_ images. This
// needs the records of a block to lie back to back in one pixel buffer. On failure the slot is
// marked unqueued again, the error is stored, and the function returns false.
bool CCamRecorderMemory::queueSlot(int slot, const std::vector<HANDLE>& events, bool multi,
                                   std::uint32_t mode) {
  const std::uint32_t first = slotRecord_[slot];
  std::uint32_t* status = &status_[std::size_t(slot) * imageBlockCount_];
  for (std::uint32_t i = 0; i < imageBlockCount_; ++i) status[i] = kCancelledBits;
  std::lock_guard lock(recordsMutex_);
  keepImageReadLast(first);
  queued_[slot] = first;
  const std::uint32_t r = sdk().AddBufferExtern(
      camera_, events[slot], 1, 0, multi ? imageBlockCount_ : 0, mode, records_[first].pixels,
      static_cast<std::uint32_t>(imageBytes() * imageBlockCount_), status);
  if (r != 0) {
    queued_[slot] = -1;
    storeSdkError(r,
                  "CCamRecorderMemory::AcquireThread:  acquisition loop: error in WEK_AddBufferExtern");
    return false;
  }
  log_printf(kProgress, log_handle(camera_),
             "CCamRecorderMemory::AcquireThread Cam %x:  WEK_AddBufferExtern Event: %d at Index: %d",
             log_handle(camera_), slot, static_cast<int>(first));
  return true;
}

// Finishes one image of a returned buffer. A bad status zeroes the pixels and raises spoiltSince,
// so the next counter jump is not also counted as lost. A good image gets its metadata
// (single-image mode only) and its time stamp, is noted for the counter check, and may be offered
// to auto exposure.
void CCamRecorderMemory::recordImage(std::uint32_t record, std::uint32_t status,
                                     bool to_auto_exposure) {
  Bild& b = records_[record];
  if (status != 0) {
    storeError(status);
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderMemory::AcquireThread: acquisition loop : buffer status error");
    std::memset(b.pixels, 0, imageBytes());
    ++lostImages_.spoiltSince;
    return;
  }
  if (metadataMode_ == 1 && !multiImage_) fillBildMetaData(camera_, &b);
  if (b.timestampMode == 1 || b.timestampMode == 2) fillBildFromStamp(&b);
  noteCameraCounter(b);
  if (to_auto_exposure) offerAutoExposureImage(b.pixels);
}

// FIFO back-pressure. While fifoWait_ is set, it blocks until fifoWait_ clears, run_ clears or the
// start request is withdrawn. It returns true in every case, so the caller must check run_ and the
// request itself. startMutex_ is taken while fifoMutex_ is held.
bool CCamRecorderMemory::holdBackFifo(const char* name) {
  std::unique_lock lock(fifoMutex_);
  if (!fifoWait_) return true;
  log_printf(LOG_FLAG_ERROR, log_handle(camera_),
             "%s Cam %x: acquisition loop: Buffer will not be added because the old image has "
             "not been read out",
             name, log_handle(camera_));
  while (fifoWait_ && run_.load()) {
    {
      std::lock_guard start(startMutex_);
      if (!startRequest_) break;
    }
    fifoCondition_.wait(lock);
  }
  return true;
}

// One recording run. It seeds the slots, queues buffers and switches recording on in the order the
// camera kind needs, then takes buffers in ring order and re-queues them until the run ends.
// Finally it drains finished buffers and cancels the rest. It returns false only when the start
// fails; a run that started always returns true.
bool CCamRecorderMemory::acquireRun(const std::vector<HANDLE>& events, std::uint32_t slots,
                                    bool multi) {
  const char* name = multi ? "CCamRecorderMemory::AcquireThreadMulti" : "CCamRecorderMemory::AcquireThread";
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  const std::uint32_t B = imageBlockCount_;
  const std::uint32_t C = requiredCount_.load();
  log_printf(kProgress, h, "%s Cam %x: start Run", name, h);
  lostImages_ = LostImages{};
  for (std::uint32_t k = 0; k < kSlots; ++k) {
    // With a block count of 3, the slots start at records 0, 3, 6, 9 and so on.
    slotRecord_[k] = k * B;
    wek::platform::reset_event(events[k]);
  }
  // For multi-image runs and for the camera kinds listed, buffers are queued before recording is
  // switched on. For all others, recording is switched on first.
  const bool queue_first =
      multi || cameraType_.interfaceType == 7 ||
      (cameraType_.interfaceType == 2 && (cameraType_.cameraType >> 8) == 0x13);
  // Since queue_first is always true when multi is set, this picks BLOCK for the listed camera
  // kinds and BLOCK_EX for every other multi-image run. Single-image runs use SINGLE.
  const std::uint32_t mode = !multi ? WEK_BUFFER_MODE_SINGLE
                             : queue_first && !(cameraType_.interfaceType == 7 ||
                                                (cameraType_.interfaceType == 2 &&
                                                 (cameraType_.cameraType >> 8) == 0x13))
                                 ? WEK_BUFFER_MODE_BLOCK_EX
                                 : WEK_BUFFER_MODE_BLOCK;
  // Any start failure stores the error, cancels the camera's buffers and marks every slot
  // unqueued. The false it returns makes AcquireThread leave its loop.
  auto fail_start = [&](const char* what, std::uint32_t r) {
    storeSdkError(r, what);
    f.CancelImages(camera_);
    for (auto& q : queued_) q = -1;
    return false;
  };
  auto queue_all = [&] {
    for (std::uint32_t k = 0; k < slots; ++k)
      if (!queueSlot(static_cast<int>(k), events, multi, mode)) return false;
    return true;
  };
  if (queue_first) {
    // queueSlot has already stored its error, so the stored word is passed on for logging.
    if (!queue_all()) return fail_start("CCamRecorderMemory::AcquireThread:  Run: error in WEK_AddBufferExtern", lastError_.load());
    const std::uint32_t r = f.SetRecordingState(camera_, 1);
    if (r != 0) return fail_start("CCamRecorderMemory::AcquireThread:  Run: error in WEK_SetRecordingState", r);
    // In BLOCK_EX mode a dummy buffer is queued on the extra event after recording starts.
    if (mode == WEK_BUFFER_MODE_BLOCK_EX) {
      const std::uint32_t d = f.AddBufferExtern(camera_, events[kSlots], 1, 0, 0,
                                                WEK_BUFFER_MODE_DUMMY, nullptr, 0, nullptr);
      if (d != 0) return fail_start("CCamRecorderMemory::AcquireThreadMulti:  Run: error in WEK_AddBufferExtern", d);
      log_printf(kProgress, h, "%s: Cam %x:  WEK_AddBufferExtern Dummy after start", name, h);
    }
  } else {
    const std::uint32_t r = f.SetRecordingState(camera_, 1);
    if (r != 0) return fail_start("CCamRecorderMemory::AcquireThread:  Run: error in WEK_SetRecordingState", r);
    if (!queue_all()) {
      // Recording was already switched on in this order, so it is switched off again before the
      // cancel.
      f.SetRecordingState(camera_, 0);
      return fail_start("CCamRecorderMemory::AcquireThread:  Run: error in WEK_AddBufferExtern", lastError_.load());
    }
  }
  log_printf(kProgress, h, "%s Cam %x: start acquisition loop", name, h);
  setStartTimeNow();
  // The waiting start is woken only now, once buffers are queued and recording is on.
  setRunning(true);
  std::uint32_t next = 0;
  const bool sequence = type_ == WEK_CAPTURE_MEMORY_SEQUENCE;
  // Takes a finished slot. It unqueues the slot under the records mutex before reading it,
  // finishes each of its B images, and sends only the first image of an all-good buffer to auto
  // exposure. The recorded count then grows by B.
  auto take_slot = [&](std::uint32_t k, bool to_ae) {
    std::uint32_t* status = &status_[std::size_t(k) * B];
    {
      std::lock_guard lock(recordsMutex_);
      queued_[k] = -1;
    }
    for (std::uint32_t i = 0; i < B; ++i)
      recordImage(slotRecord_[k] + i, status[i], to_ae && i == 0 && status[0] == 0);
    if (B == 1) incRecordedCount();
    else setRecordedCount(recordedCount() + B);
  };
  // The camera fills its buffers in the order they were queued, which is ring order from
  // `next` (a slot that is not queued is passed over). Only that slot is waited for, and a pass
  // ends at the first queued slot still pending: a later slot that finished meanwhile holds a
  // later image and is taken after it, so every image lands in its own record.
  auto expected_slot = [&]() -> int {
    for (std::uint32_t n = 0; n < kSlots; ++n) {
      const std::uint32_t k = (next + n) % kSlots;
      if (queued_[k] >= 0) return static_cast<int>(k);
    }
    return -1;
  };
  bool active = true;
  while (active) {
    std::array<HANDLE, 2> waited{};
    std::size_t waited_count = 0;
    const int expected = expected_slot();
    if (expected >= 0) waited[waited_count++] = events[expected];
    // The wake event is always last, so with two handles an index of 0 means the slot fired and an
    // index of 1 means a stop or a wake.
    waited[waited_count++] = wakeEvent_;
    const auto w = wek::platform::wait_for_any(
        std::span<const HANDLE>(waited.data(), waited_count), kWaitMs);
    if (w.result == wek::platform::WaitResult::signaled && w.index + 1 < waited_count) {
      const std::uint32_t from = next;
      for (std::uint32_t n = 0; n < kSlots; ++n) {
        const std::uint32_t k = (from + n) % kSlots;
        const bool finished = signalled(events[k]);
        // A set event on an unqueued slot is cleared and passed over, so it cannot be taken for a
        // later buffer.
        if (queued_[k] < 0) {
          if (finished) wek::platform::reset_event(events[k]);
          continue;
        }
        if (!finished) break;
        wek::platform::reset_event(events[k]);
        log_printf(kProgress, h, "%s Cam %x: acquisition loop: Event: %d, Buffer index b: %d",
                   name, h, static_cast<int>(k), static_cast<int>(slotRecord_[k]));
        take_slot(k, true);
        log_printf(kProgress, h, "%s Cam %x: acquisition loop: recorded image count %d", name, h,
                   static_cast<int>(recordedCount()));
        // A full sequence stops re-queueing; the outer loop then ends on the recorded count or the
        // flags.
        if (sequence && full_.load()) break;
        // The record this slot takes after one more round of all slots, computed in 64 bits. With
        // 4 slots, B of 2 and a slot at 6, it is 14. With C of 16, 14 is re-queued, but the next
        // round gives 22, which in sequence mode is not re-queued and in ring mode wraps to 22 %
        // 16 = 6.
        const std::uint64_t following = std::uint64_t{slotRecord_[k]} + std::uint64_t{kSlots} * B;
        if (sequence && following >= C) {
          log_printf(kProgress, h,
                     "%s Cam %x: acquisition loop: Buffer will not be added because the end is "
                     "reached",
                     name, h);
          // The slot stays unqueued, but next still moves past it so the ring scan goes on.
          next = (k + 1) % kSlots;
          continue;
        }
        if (type_ == WEK_CAPTURE_MEMORY_FIFO) holdBackFifo(name);
        // A stop seen here leaves the slot unqueued and ends the pass.
        if (!run_.load() || !startRequested()) break;
        slotRecord_[k] = static_cast<std::uint32_t>(following % C);
        // Re-queued multi-image buffers use BLOCK even in a run whose first buffers were queued
        // with BLOCK_EX.
        queueSlot(static_cast<int>(k), events, multi, multi ? WEK_BUFFER_MODE_BLOCK : mode);
        next = (k + 1) % kSlots;
        log_printf(kProgress, h,
                   "%s Cam %x: acquisition loop: add buffer done, next start index %d", name, h,
                   static_cast<int>(next));
      }
    } else {
      log_printf(kProgress, h,
                 "%s Cam %x: acquisition loop: wait for multiple objects timeout", name, h);
    }
    if (sequence && recordedCount() >= C) break;
    // A withdrawn start or a cleared run_ ends the loop, at the latest after kWaitMs.
    active = startRequested() && run_.load();
  }
  // End of the run: the camera stops, buffers that finished meanwhile are taken, the rest is
  // cancelled.
  std::uint32_t r = f.SetRecordingState(camera_, 0);
  storeSdkError(r, "CCamRecorderMemory::AcquireThread: Run: error in WEK_SetRecordingState");
  // The pause before draining is 25 ms for sequences. Otherwise it is the camera's COC runtime
  // plus 1 ms, capped at 2000: for example, 0 s and 40,000,000 ns give 41 ms, and 3 s gives 3001,
  // capped to 2000.
  std::uint32_t sleep_ms = 25;
  if (!sequence) {
    std::uint32_t s = 0, ns = 0;
    r = f.GetCOCRuntime(camera_, &s, &ns);
    if (r != 0) {
      storeError(r);
      logSdkError("CCamRecorderMemory::AcquireThread: Run: error in WEK_GetCOCRuntime", camera_, r);
    } else {
      const std::uint64_t ms = std::uint64_t{s} * 1000 + ns / 1000000 + 1;
      sleep_ms = static_cast<std::uint32_t>(ms < 2000 ? ms : 2000);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  // Only a buffer whose event fired and whose every image is good counts as recorded.
  const std::uint32_t from = next;
  // Unlike the loop, this pass does not stop at a pending slot; every finished, queued slot is
  // examined in ring order.
  for (std::uint32_t n = 0; n < kSlots; ++n) {
    const std::uint32_t k = (from + n) % kSlots;
    if (queued_[k] < 0 || !signalled(events[k])) continue;
    wek::platform::reset_event(events[k]);
    log_printf(kProgress, h, "%s Cam %x: Canceled : Event: %d, Buffer index b: %d", name, h,
               static_cast<int>(k), static_cast<int>(slotRecord_[k]));
    const std::uint32_t* status = &status_[std::size_t(k) * B];
    bool good = true;
    for (std::uint32_t i = 0; i < B; ++i) good = good && status[i] == 0;
    if (!good) {
      // Only the first status word decides between a logged cancel and a stored error.
      if (status[0] & kCancelledBits) {
        log_printf(kProgress, h, "%s Cam %x: Canceled : Buffer %d cancelled", name, h,
                   static_cast<int>(k));
      } else {
        storeError(status[0]);
        log_printf(LOG_FLAG_ERROR, h, "%s: Canceled : buffer status error", name);
      }
      std::lock_guard lock(recordsMutex_);
      queued_[k] = -1;
      continue;
    }
    take_slot(k, false);
    log_printf(kProgress, h, "%s Cam %x: Canceled: recorded image count %d", name, h,
               static_cast<int>(recordedCount()));
  }
  r = f.CancelImages(camera_);
  storeSdkError(r, "CCamRecorderMemory::AcquireThread: Run: error in WEK_CancelImages");
  {
    std::lock_guard lock(recordsMutex_);
    // After the cancel, no slot counts as queued, and every event, including the dummy's and the
    // wake event, is cleared for the next run.
    for (auto& q : queued_) q = -1;
  }
  for (HANDLE e : events) wek::platform::reset_event(e);
  setStopTimeNow();
  log_printf(kProgress, h, "%s Cam %x: quit acquisition loop", name, h);
  log_printf(kProgress, h, "%s Cam %x: end Run", name, h);
  // Clears the start request, then the running flag, which releases a waiting stop. Returning true
  // sends the thread back to wait for the next start.
  runEnded();
  return true;
}

}  // namespace wek::capture
