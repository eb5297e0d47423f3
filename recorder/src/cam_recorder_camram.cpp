/*
 * Sets up and tears down the camera-RAM recorder. At construction and at every init it counts how
 * many images fit into each of the camera's four RAM segments, and the chosen segment's count
 * becomes the maximum image count. init first checks its arguments, then frees any earlier set-up
 * and ends the threads. It then switches the camera to the chosen segment when needed, allocates
 * the four PC records, runs the base init and takes the segment's stored images as the recorded
 * count, then starts the acquisition thread and after it the read-out thread. free and the
 * destructor end both threads before the records are released.
 */
#include "cam_recorder_camram.h"

#include <cstring>

#include "sdk.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"
#include "wek/ram_segments/images_per_segment.h"

namespace wek::capture {
namespace {

// Segments are numbered 1 to 4 and index imagesPerSegment_ as segment - 1, so 0 and kActiveSegment
// (0xFFFF) both fail here.
bool validSegment(std::uint16_t segment) { return segment >= 1 && segment <= 4; }

}  // namespace

CCamRecorderCamRam::CCamRecorderCamRam(std::uint16_t mode_word, HANDLE camera,
                                       std::uint16_t width, std::uint16_t height,
                                       std::uint16_t metadata_mode, std::uint16_t metadata_size)
    : CCamRecorderThreaded(mode_word, camera, width, height, metadata_mode, metadata_size) {
  // Without a camera, or when the segment sizes or the active segment cannot be read, no maximum
  // is set here; the error is only logged, since a constructor returns no result.
  if (camera_ == nullptr) return;
  if (computeImagesPerSegment("CCamRecorderCamRam::CCamRecorderCamRam") != 0) return;
  std::uint16_t active = 0;
  const std::uint32_t r = sdk().GetActiveRamSegment(camera_, &active);
  if (r != 0) {
    logSdkError("CCamRecorderCamRam::CCamRecorderCamRam: error in WEK_GetActiveRamSegment",
                camera_, r);
    return;
  }
  // An active segment outside 1 to 4 leaves the maximum untouched. For example, active segment 2
  // sets it to imagesPerSegment_[1].
  if (validSegment(active)) setMaxImgCount(imagesPerSegment_[active - 1]);
}

CCamRecorderCamRam::~CCamRecorderCamRam() {
  stopAndFree();
  // A recorder whose free was refused (a run that never ended) still ends its threads.
  endThreads();
}

// Images per segment from the camera's current settings: region, double-image modes, metadata
// and page size change them, so they are counted again at every init.
std::uint32_t CCamRecorderCamRam::computeImagesPerSegment(const char* owner) {
  const SdkFunctions& f = sdk();
  // Cleared first, so after any failure below every segment reads 0 rather than a count from
  // earlier settings.
  imagesPerSegment_ = {};
  std::uint32_t sizes[4] = {};
  // The camera reports the size of each of its four segments; these replace the segment page
  // counts of the layout built from the settings record.
  std::uint32_t r = f.GetCameraSegmentSize(camera_, sizes);
  if (r != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: error in WEK_GetCameraSegmentSize", owner);
    logSdkError(text, camera_, r);
    return r;
  }
  auto record = std::make_unique<tq5::CameraSettingsRecord>();
  r = f.CopyCameraSettingsRecord(camera_, record->bytes, sizeof record->bytes);
  if (r != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: error in WEK_CopyCameraSettingsRecord", owner);
    logSdkError(text, camera_, r);
    return r;
  }
  ram_segments::RamImageLayout layout = ram_segments::layoutFromRecord(*record);
  for (int s = 0; s < 4; ++s) layout.segmentPages[s] = sizes[s];
  // A page size of 0 is refused with a range error before imagesPerSegment is called, and
  // imagesPerSegment_ stays all zeros.
  if (layout.pageSize == 0) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "%s: camera reports a RAM page size of 0, no images fit into its segments", owner);
    return WEK_CAPTURE_ERR_RANGE;
  }
  imagesPerSegment_ = ram_segments::imagesPerSegment(layout);
  return 0;
}

std::uint32_t CCamRecorderCamRam::switchSegment(std::uint16_t segment) {
  const SdkFunctions& f = sdk();
  // Each step stops at the first SDK error, which is logged and returned, so a failure after this
  // call can leave the camera on the new segment without the later steps done.
  std::uint32_t r = f.SetActiveRamSegment(camera_, segment);
  if (r != 0) {
    logSdkError("CCamRecorderCamRam::init: error in WEK_SetActiveRamSegment", camera_, r);
    return r;
  }
  r = f.ArmCamera(camera_);
  if (r != 0) {
    logSdkError("CCamRecorderCamRam::init: error in WEK_ArmCamera", camera_, r);
    return r;
  }
  // Recording is switched on and then off again (states 1 then 0), so the camera leaves the switch
  // with recording off.
  for (std::uint16_t state : {1, 0}) {
    r = f.SetRecordingState(camera_, state);
    if (r != 0) {
      logSdkError("CCamRecorderCamRam::init: error in WEK_SetRecordingState", camera_, r);
      return r;
    }
  }
  // The image size stays the one of create; a camera whose size changed is refused by the
  // base's init.
  std::uint16_t w = 0, h = 0, mw = 0, mh = 0;
  r = f.GetSizes(camera_, &w, &h, &mw, &mh);
  if (r != 0) {
    logSdkError("CCamRecorderCamRam::init: error in WEK_GetSizes", camera_, r);
    return r;
  }
  return 0;
}

std::uint32_t CCamRecorderCamRam::allocateRecords() {
  // The template record is filled before imageBytes is read, so the size follows the current pixel
  // format.
  prepareTemplate();
  const std::uint64_t bytes = imageBytes();
  // A size of 0, or one that does not fit in 32 bits, is refused with a range error before
  // anything is allocated.
  if (bytes == 0 || bytes > 0xFFFFFFFFull) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderCamRam::init: buffer of %llu bytes refused",
               static_cast<unsigned long long>(bytes));
    return WEK_CAPTURE_ERR_RANGE;
  }
  // The latest-image lock is held while the records are replaced, so a reading operation copying
  // the latest record never sees them change under it.
  std::lock_guard lock(latestMutex_);
  // kRecords records are requested from the threaded base; its false result becomes
  // WEK_CAPTURE_ERR_RESOURCE.
  return CCamRecorderThreaded::allocateRecords(kRecords, 1, bytes, bytes)
             ? 0
             : WEK_CAPTURE_ERR_RESOURCE;
}

std::uint32_t CCamRecorderCamRam::init(std::uint32_t required, std::uint16_t type,
                                       std::uint16_t segment) {
  const std::uint32_t h = log_handle(camera_);
  const SdkFunctions& f = sdk();
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderCamRam::init");
  // All argument checks run before anything is freed, so a running recorder, a wrong type, a zero
  // count or a bad segment leaves the current set-up intact.
  if (const std::uint32_t r = refuseInitWhileRunning(); r != 0) return r;
  if (type != WEK_CAPTURE_CAMRAM_SEQUENTIAL && type != WEK_CAPTURE_CAMRAM_SINGLE_IMAGE) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorderCamRam::init: invalid recorder type, must be sequential or single "
               "image");
    return WEK_CAPTURE_ERR_RANGE;
  }
  if (const std::uint32_t r = checkRequiredNotZero(required); r != 0) return r;
  // kActiveSegment passes this check and is resolved to the camera's active segment below.
  if (segment != kActiveSegment && !validSegment(segment)) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::init: invalid camera RAM segment %d",
               segment);
    return WEK_CAPTURE_ERR_RANGE;
  }
  // From here on the old set-up is gone, and both threads are ended before the camera is touched.
  if (const std::uint32_t r = freeBeforeInit(); r != 0) return r;
  endThreads();

  std::uint16_t active = 0;
  std::uint32_t r = f.GetActiveRamSegment(camera_, &active);
  if (r != 0) {
    logSdkError("CCamRecorderCamRam::init: error in WEK_GetActiveRamSegment", camera_, r);
    return r;
  }
  // Example: segment 0xFFFF with active segment 3 picks 3; segment 2 with active segment 3 picks
  // 2, and the camera is switched below.
  const std::uint16_t chosen = segment == kActiveSegment ? active : segment;
  // An invalid active segment is refused only when it is the chosen one; an explicit valid segment
  // passes whatever the camera reports.
  if (!validSegment(chosen)) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::init: camera reports active segment %d",
               active);
    return WEK_CAPTURE_ERR_RANGE;
  }
  // The images per segment do not depend on which segment is active: a count the segment
  // cannot hold is refused before the camera is switched.
  r = computeImagesPerSegment("CCamRecorderCamRam::init");
  if (r != 0) return r;
  const std::uint32_t fits = imagesPerSegment_[chosen - 1];
  // Example: with 1000 images fitting, a required count of 1200 is refused and one of 1000 is
  // accepted.
  if (fits < required) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorderCamRam::init: reqired img count exceeds max recordable images");
    return WEK_CAPTURE_ERR_RANGE;
  }
  // The camera is only switched when the chosen segment differs from the active one.
  if (chosen != active) {
    r = switchSegment(chosen);
    if (r != 0) return r;
  }
  segment_ = chosen;
  std::uint32_t valid = 0, most = 0;
  // valid is the number of images already stored in the segment; it becomes the recorded count
  // further down.
  r = f.GetNumberOfImagesInSegment(camera_, segment_, &valid, &most);
  if (r != 0) {
    logSdkError("CCamRecorderCamRam::init: error in WEK_GetNumberOfImagesInSegment", camera_, r);
    return r;
  }
  r = allocateRecords();
  if (r != 0) return r;
  // baseResult passes on a failure of the base init; the records allocated just before remain.
  r = baseResult("init", "CCamRecorderInit", CCamRecorder::init(required, type));
  if (r != 0) return r;
  // The maximum is the segment's capacity, not the required count, and it is set after the base
  // init has run.
  setMaxImgCount(fits);
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderCamRam::init: New max image count is %d",
             static_cast<int>(fits));
  // Images recorded into the segment earlier can be read back at once.
  setRecordedCount(valid);
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderCamRam::init: New proc image count is %d",
             static_cast<int>(valid));

  {
    // Answers and requests of an earlier set-up are dropped and no run owns the records, so the
    // new read-out thread starts from an empty queue.
    std::lock_guard lock(queueMutex_);
    results_.clear();
    requests_.clear();
    resultReady_ = false;
    runActive_ = false;
    readoutError_ = 0;
  }
  {
    std::lock_guard lock(latestMutex_);
    latest_ = kNoBuffer;
  }
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderCamRam::init: Setup thread");
  if (!launchAcquireThread()) {
    // free releases what init has set up so far; the read-out thread has not been started at this
    // point.
    free();
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::init: could not create acquire thread");
    return WEK_CAPTURE_ERR_RESOURCE;
  }
  log_printf(LOG_FLAG_INFO, h, "CCamRecorderCamRam::init: Setup readout thread");
  // Both flags are set before the thread is created, so it starts with its run flag on; if
  // creation throws, both are taken back before endThreads and free.
  readoutRun_.exchange(true);
  {
    std::lock_guard lock(queueMutex_);
    readoutAlive_ = true;
  }
  try {
    readoutThread_ = std::thread([this] { ReadoutThread(); });
  } catch (...) {
    readoutRun_.exchange(false);
    {
      std::lock_guard lock(queueMutex_);
      readoutAlive_ = false;
    }
    endThreads();
    free();
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::init: could not create readout thread");
    return WEK_CAPTURE_ERR_RESOURCE;
  }
  // Set last, so checkReading refuses every reading until both threads are up.
  initialised_.exchange(true);
  return 0;
}

void CCamRecorderCamRam::endThreads() {
  // The acquisition thread ends first. The run flag is then cleared under the queue mutex, so a
  // read-out thread checking it under that mutex cannot miss the notifications that follow.
  endAcquireThread();
  {
    std::lock_guard lock(queueMutex_);
    readoutRun_.exchange(false);
  }
  requestCondition_.notify_all();
  resultCondition_.notify_all();
  // The joinable check lets endThreads run more than once, for example from free and again from
  // the destructor.
  if (readoutThread_.joinable()) readoutThread_.join();
}

void CCamRecorderCamRam::releaseRecords() {
  // Under the latest-image lock, so no reading operation copies from a record while it is being
  // released.
  std::lock_guard lock(latestMutex_);
  latest_ = kNoBuffer;
  records_.reset();
  buffers_.clear();
}

std::uint32_t CCamRecorderCamRam::free() {
  log_printf(LOG_FLAG_INFO, log_handle(camera_), "CCamRecorderCamRam::free");
  // The base free runs first; if it refuses, the threads and records stay as they are and its
  // error is returned.
  if (const std::uint32_t r = baseResult("free", "CCamRecorder::free", CCamRecorder::free());
      r != 0)
    return r;
  // The threads are ended before the queues are emptied and the records released, so no thread is
  // left writing into a freed record.
  endThreads();
  emptyQueues();
  releaseRecords();
  // 0 marks that no segment is chosen; validSegment rejects it.
  segment_ = 0;
  initialised_.exchange(false);
  return 0;
}

std::uint32_t CCamRecorderCamRam::cleanup() {
  {
    // A read-back on its way still writes into its record: it ends (bounded by its tries)
    // before the records are zeroed.
    std::unique_lock lock(queueMutex_);
    // With the queues emptied under the lock, no queued request is left for the read-out thread
    // once the read-back in progress ends.
    results_.clear();
    requests_.clear();
    resultReady_ = false;
    resultCondition_.wait(lock, [&] { return !reading_; });
  }
  if (const std::uint32_t r =
          baseResult("cleanup", "CCamRecorder::cleanup", CCamRecorder::cleanup());
      r != 0)
    return r;
  // latest_ is reset under its lock, so a reading operation finds no image rather than a record
  // being zeroed.
  std::lock_guard lock(latestMutex_);
  latest_ = kNoBuffer;
  for (auto& p : buffers_) std::memset(p.get(), 0, imageBytes());
  return 0;
}

std::uint32_t CCamRecorderCamRam::start() {
  // A set optional is the refusal code and is returned unchanged; an empty one lets start go on to
  // the base start.
  if (const auto checked = startChecks(false)) return *checked;
  if (const std::uint32_t r = baseResult("start", "CCamRecorderStart", CCamRecorder::start());
      r != 0)
    return r;
  // Errors of an earlier run or read-back are not this start's: requestStart clears the word.
  return requestStart();
}

}  // namespace wek::capture
