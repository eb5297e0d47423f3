// The camera-RAM recorder's reading operations: during a run the latest live image, afterwards
// any stored image read back from the camera through the read-out thread.
#include <string>

#include "cam_recorder_camram.h"
#include "image_copy.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

// Each lead is the first part of its operation's refusal message.
constexpr const char* kCopyLead = "Copy image not possible";
constexpr const char* kAverageLead = "Copy avg image not possible";
constexpr const char* kExportLead = "Export image not possible";
// As an index it means the latest image: the live record while running, otherwise the last
// recorded image.
constexpr std::uint32_t kLatest = 0xFFFFFFFF;

}  // namespace

std::uint32_t CCamRecorderCamRam::checkReading(const char* operation, const char* lead,
                                               bool destination_null, bool check_region,
                                               std::uint16_t x0, std::uint16_t y0,
                                               std::uint16_t x1, std::uint16_t y1) {
  // Checks run in this order, so a null destination is reported even on a recorder that is not
  // initialised.
  if (destination_null)
    return refuse(WEK_CAPTURE_ERR_HANDLE, operation, lead, "destination buffer is null");
  if (!initialised_.load() || !records_)
    return refuse(WEK_CAPTURE_ERR_NOT_INIT, operation, lead, "not initialized");
  bool readout = false;
  {
    // readoutAlive_ is read under the queue mutex, the same mutex init takes when it writes the
    // flag.
    std::lock_guard lock(queueMutex_);
    readout = readoutAlive_;
  }
  if (!readout)
    return refuse(WEK_CAPTURE_ERR_HANDLE, operation, lead, "readout thread not set up");
  // Only the copies check the region here; copyAverageImage checks it itself after the running
  // check, and exportImage takes the whole image.
  if (check_region && !regionValid(width_, height_, x0, y0, x1, y1))
    return refuse(WEK_CAPTURE_ERR_RANGE, operation, lead, "invalid roi setting");
  return 0;
}

template <typename Use>
std::uint32_t CCamRecorderCamRam::withImage(const char* operation, const char* lead,
                                            std::uint32_t index, Use&& use) {
  const std::uint32_t h = log_handle(camera_);
  // While running only kLatest is served, from the record marked latest. Once stopped, any
  // recorded index is read back through the read-out thread.
  if (running_.load()) {
    log_printf(0x8, h, "CCamRecorderCamRam::%s: Acquisition running", operation);
    if (index != kLatest)
      return refuse(WEK_CAPTURE_ERR_RANGE, operation, lead,
                    "while running only latest image can be copied");
    // The latest record is out of the camera's queue while it is the latest; the lock keeps
    // it so until the copy is done.
    std::lock_guard lock(latestMutex_);
    // kNoBuffer means no live image has been marked latest yet in this set-up.
    if (latest_ == kNoBuffer)
      return refuse(WEK_CAPTURE_ERR_NO_IMAGE, operation, lead, "no images recorded yet");
    if (latest_ >= kRecords)
      return refuse(WEK_CAPTURE_ERR_NO_RECORDER, operation, lead, "invalid buffer index");
    log_printf(0x8, h, "CCamRecorderCamRam::%s: %s", operation,
               std::string_view(operation) == "exportImage" ? "Export latest recorded image"
                                                            : "Copy latest recorded image");
    Bild& record = records_[latest_];
    // With metadata mode 1 the image number is the record's metadata counter; otherwise kLatest is
    // handed out as the number.
    return use(record, metadataMode_ == 1 ? getMetaImageCounter(&record) : kLatest);
  }
  log_printf(0x8, h, "CCamRecorderCamRam::%s: Acquisition is not running", operation);
  const std::uint32_t recorded = recordedCount();
  if (recorded == 0)
    return refuse(WEK_CAPTURE_ERR_NO_IMAGE, operation, lead, "no valid images available");
  if (index != kLatest && index >= recorded)
    return refuse(WEK_CAPTURE_ERR_INDEX, operation, lead, "image index exceeds range");
  // Example: with 10 images recorded, kLatest reads image 9, index 3 reads image 3, and index 10
  // was already refused above.
  const std::uint32_t wanted = index == kLatest ? recorded - 1 : index;
  // held keeps the record from the read-out thread until withImage returns and its destructor
  // releases it.
  HeldRecord held;
  const std::uint32_t r = fetchImage(&held, wanted, false);
  if (r != 0) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderCamRam::%s: error in fetchImage %X", operation, r);
    return r;
  }
  // Image numbers handed out are 1-based, so stored image 0 is handed out as number 1.
  return use(*held.get(), wanted + 1);
}

std::uint32_t CCamRecorderCamRam::copyCore(const char* operation, std::uint32_t index,
                                           std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                           std::uint16_t y1, void* destination, bool compressed,
                                           std::uint32_t* image_number, MetaDataRecord* metadata,
                                           TimeStampRecord* stamp) {
  // Destination, initialisation, read-out thread and region are checked before the metadata and
  // stamp records.
  std::uint32_t r = checkReading(operation, kCopyLead, destination == nullptr, true, x0, y0, x1, y1);
  if (r != 0) return r;
  const std::string owner = copyOwner(operation);
  r = checkCopyRecords(log_handle(camera_), owner.c_str(), metadata, stamp);
  if (r != 0) return r;
  // The copy runs inside withImage: while running it holds the latest-image lock, and afterwards
  // it runs while the record is held.
  return withImage(operation, kCopyLead, index, [&](Bild& record, std::uint32_t number) {
    // The compressed copy maps each pixel through the compression table into one byte; the plain
    // copy keeps bytesPerPixel_ bytes per pixel.
    if (compressed)
      applyCompLUT(static_cast<std::uint8_t*>(destination), record.pixels, x0, y0, x1, y1);
    else
      copyRegion(record.pixels, width_, height_, bytesPerPixel_, x0, y0, x1, y1, destination);
    handOut(owner, record, number, image_number, metadata, stamp);
    return std::uint32_t{0};
  });
}

std::uint32_t CCamRecorderCamRam::copyImage(std::uint32_t index, std::uint16_t x0,
                                            std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                                            std::uint16_t* destination,
                                            std::uint32_t* image_number, MetaDataRecord* metadata,
                                            TimeStampRecord* stamp) {
  const std::uint32_t r = copyCore("copyImage", index, x0, y0, x1, y1, destination, false,
                                   image_number, metadata, stamp);
  if (r != 0) return r;
  // Runs only after a successful copy, on the destination and region just written.
  return prepareForCore(destination, x0, y0, x1, y1);
}

std::uint32_t CCamRecorderCamRam::copyImageCompressed(std::uint32_t index, std::uint16_t x0,
                                                      std::uint16_t y0, std::uint16_t x1,
                                                      std::uint16_t y1, std::uint8_t* destination,
                                                      std::uint32_t* image_number,
                                                      MetaDataRecord* metadata,
                                                      TimeStampRecord* stamp) {
  const char* op = "copyImageCompressed";
  // The compression check runs before any of the reading checks in copyCore.
  if (const std::uint32_t r = checkCompressedCopy(true); r != 0) return r;
  return copyCore(op, index, x0, y0, x1, y1, destination, true, image_number, metadata, stamp);
}

std::uint32_t CCamRecorderCamRam::copyAverageImage(std::uint32_t first, std::uint32_t last,
                                                   std::uint16_t x0, std::uint16_t y0,
                                                   std::uint16_t x1, std::uint16_t y1,
                                                   std::uint16_t* destination) {
  const char* op = "copyAverageImage";
  if (compressionCore_) return unavailable(op, "Function not available if DPCompression is used");
  std::uint32_t r = checkReading(op, kAverageLead, destination == nullptr, false, x0, y0, x1, y1);
  if (r != 0) return r;
  // Averaging reads images back one by one, so it is refused while running; the single copies
  // would fall back to the latest image instead.
  if (running_.load())
    return refuse(WEK_CAPTURE_ERR_RUNNING, op, kAverageLead, "acquisition is still running");
  if (!regionValid(width_, height_, x0, y0, x1, y1))
    return refuse(WEK_CAPTURE_ERR_RANGE, op, kAverageLead, "invalid roi setting");
  const std::uint32_t recorded = recordedCount();
  if (recorded == 0)
    return refuse(WEK_CAPTURE_ERR_NO_IMAGE, op, kAverageLead, "no valid images available");
  // Example: with 10 recorded, last 9 passes and last 10 is refused; first 5 with last 4 is
  // refused below. Together the checks give first <= last < recorded.
  if (last >= recorded)
    return refuse(WEK_CAPTURE_ERR_RANGE, op, kAverageLead,
                  "required index exceeds number of recorded/available images");
  if (first > last)
    return refuse(WEK_CAPTURE_ERR_RANGE, op, kAverageLead, "start index higher than stop index");
  RegionAverage average(x0, y0, x1, y1);
  HeldRecord held;
  // The loop ends at the break after image last; prefetch is asked for on every image except the
  // last.
  for (std::uint32_t i = first;; ++i) {
    r = fetchImage(&held, i, i < last);
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, log_handle(camera_),
                 "CCamRecorderCamRam::copyAverageImage: error in fetchImage %X", r);
      return r;
    }
    average.add(held.get()->pixels, width_, bytesPerPixel_);
    // Released before the next fetch, so this loop holds at most one record at a time.
    held.release();
    if (i == last) break;
  }
  // The count of images added, for example 4 for first 2 and last 5.
  average.store(destination, std::uint64_t{last} - first + 1, bytesPerPixel_);
  return 0;
}

std::uint32_t CCamRecorderCamRam::exportImage(std::uint32_t index, const char* path,
                                              bool overwrite) {
  const char* op = "exportImage";
  const std::uint32_t h = log_handle(camera_);
  if (compressionCore_) return unavailable(op, "Function not available if DPCompression is used");
  if (path == nullptr) return refuse(WEK_CAPTURE_ERR_HANDLE, op, kExportLead, "destination buffer is null");
  // The file check runs before the reading checks, so an existing file without overwrite is
  // refused even on a recorder that is not initialised.
  if (const std::uint32_t r = refuseExistingFile(path, overwrite); r != 0) return r;
  // There is no destination or region to check here, since export takes the whole record.
  const std::uint32_t r = checkReading(op, kExportLead, false, false, 0, 0, 0, 0);
  if (r != 0) return r;
  return withImage(op, kExportLead, index, [&](Bild& record, std::uint32_t) {
    // exportRecord's failure is returned as it is; the leave line is logged only on success.
    if (const std::uint32_t saved = exportRecord(&record, path); saved != 0) return saved;
    log_printf(0x8, h, "CCamRecorderCamRam::exportImage: leave");
    return std::uint32_t{0};
  });
}

std::uint32_t CCamRecorderCamRam::getImageAddress(std::uint32_t, std::uint16_t*, std::uint16_t*,
                                                  std::uint16_t**, std::uint32_t*) {
  // Always refused, and the arguments are not looked at.
  return unavailable("getImageAddress", "Function not available for CamRam mode");
}

}  // namespace wek::capture
