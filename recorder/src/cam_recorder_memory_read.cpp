// Reading the memory recorder's images: by index from the oldest image held, the latest one, or
// in FIFO order, where reading consumes the image.
#include <cstring>
#include <string>
#include <vector>

#include "cam_recorder_memory.h"
#include "image_copy.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

// Lead text of every refusal from copyImage and copyImageCompressed.
constexpr const char* kCopyLead = "Copy image not possible";

}  // namespace

// Both counts are read together under the counter mutex. A FIFO takes the next unread image
// whatever the index: with capacity C 8, recorded R 11 and read count 9 it is record 1, number 10,
// and consume counts it as read. The other types count index from the oldest image held.
CCamRecorderMemory::Choice CCamRecorderMemory::chooseRecord(const char* operation,
                                                            const char* lead, std::uint32_t index,
                                                            bool consume) {
  const std::uint32_t C = capacity();
  std::uint32_t R = 0, read = 0;
  {
    std::lock_guard lock(counterMutex_);
    R = recordedCount_;
    read = readCount_;
  }
  Choice c{0, 0, 0};
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) {
    if (read >= R) {
      log_printf(LOG_FLAG_ERROR, log_handle(camera_),
                 "CCamRecorderMemory::%s: FIFO Mode: Get image not possible, no new images "
                 "available",
                 operation);
      return {WEK_CAPTURE_ERR_NO_IMAGE, 0, 0};
    }
    c = {0, read % C, read + 1};
    if (consume) incReadCount();
    return c;
  }
  // 0xFFFFFFFF picks the latest image, before any range test: C 8 and R 11 give record 2, number
  // 11. Every caller refuses R 0 before calling.
  if (index == 0xFFFFFFFF) {
    log_printf(0x8, log_handle(camera_), "CCamRecorderMemory::%s: Copy latest recorded image",
               operation);
    c = {0, (R - 1) % C, R};
  } else if (index >= R) {
    return {refuse(WEK_CAPTURE_ERR_RANGE, operation, lead,
                   "required index exceeds number of recorded images"), 0, 0};
  } else if (index >= C) {
    return {refuse(WEK_CAPTURE_ERR_RANGE, operation, lead,
                   "required index exceeds required number of images"), 0, 0};
  } else if (C < R) {
    c = {0, static_cast<std::uint32_t>((std::uint64_t{index} + R % C) % C), R + index - C + 1};
  } else {
    c = {0, index, index + 1};
  }
  // During a run the camera refills the oldest records of a ring buffer: such a record holds
  // no complete image.
  for (const std::int64_t q : queued_) {
    // Each queued slot covers imageBlockCount_ records from its first one, and -1 marks a slot
    // that is not at the camera.
    if (q < 0) continue;
    const std::uint64_t first = static_cast<std::uint64_t>(q);
    if (c.record >= first && c.record < first + imageBlockCount_)
      return {refuse(WEK_CAPTURE_ERR_NO_IMAGE, operation, lead,
                     "image is being refilled by the camera"), 0, 0};
  }
  return c;
}

// The checks run in a fixed order: arguments and region, then whether any image was recorded, then
// the metadata and stamp records, and only then the choice, which for a FIFO consumes the image.
// The caller holds the records mutex and copies the pixels of choice->record afterwards.
std::uint32_t CCamRecorderMemory::copyCommon(const char* operation, std::uint32_t index,
                                             std::uint16_t x0, std::uint16_t y0,
                                             std::uint16_t x1, std::uint16_t y1,
                                             bool destination_null, std::uint32_t* image_number,
                                             MetaDataRecord* metadata, TimeStampRecord* stamp,
                                             Choice* choice) {
  if (const std::uint32_t r = checkCopy(operation, kCopyLead, destination_null, x0, y0, x1, y1))
    return r;
  if (recordedCount() == 0)
    return refuse(WEK_CAPTURE_ERR_NO_IMAGE, operation, kCopyLead, "no valid images available");
  const std::string owner = copyOwner(operation);
  if (const std::uint32_t r = checkCopyRecords(log_handle(camera_), owner.c_str(), metadata, stamp))
    return r;
  *choice = chooseRecord(operation, kCopyLead, index, true);
  if (choice->result != 0) return choice->result;
  handOut(owner, records_[choice->record], choice->number, image_number, metadata, stamp);
  return 0;
}

std::uint32_t CCamRecorderMemory::copyImage(std::uint32_t index, std::uint16_t x0,
                                            std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                                            std::uint16_t* destination,
                                            std::uint32_t* image_number, MetaDataRecord* metadata,
                                            TimeStampRecord* stamp) {
  // The lock spans both the choice and the copy, so the record can be neither released nor given
  // back to the camera in between.
  std::lock_guard lock(recordsMutex_);
  Choice c{};
  const std::uint32_t r = copyCommon("copyImage", index, x0, y0, x1, y1, destination == nullptr,
                                     image_number, metadata, stamp, &c);
  if (r != 0) return r;
  copyRegion(records_[c.record].pixels, width_, height_, bytesPerPixel_, x0, y0, x1, y1,
             destination);
  return prepareForCore(destination, x0, y0, x1, y1);
}

std::uint32_t CCamRecorderMemory::copyImageCompressed(std::uint32_t index, std::uint16_t x0,
                                                      std::uint16_t y0, std::uint16_t x1,
                                                      std::uint16_t y1, std::uint8_t* destination,
                                                      std::uint32_t* image_number,
                                                      MetaDataRecord* metadata,
                                                      TimeStampRecord* stamp) {
  // The compressed-copy check runs before the records mutex is taken.
  if (const std::uint32_t r = checkCompressedCopy(true); r != 0) return r;
  std::lock_guard lock(recordsMutex_);
  Choice c{};
  const std::uint32_t r = copyCommon("copyImageCompressed", index, x0, y0, x1, y1,
                                     destination == nullptr, image_number, metadata, stamp, &c);
  if (r != 0) return r;
  applyCompLUT(destination, records_[c.record].pixels, x0, y0, x1, y1);
  return 0;
}

std::uint32_t CCamRecorderMemory::copyAverageImage(std::uint32_t first, std::uint32_t last,
                                                   std::uint16_t x0, std::uint16_t y0,
                                                   std::uint16_t x1, std::uint16_t y1,
                                                   std::uint16_t* destination) {
  const char* op = "copyAverageImage";
  const char* lead = "Copy avg image not possible";
  // compressionCore_ refuses this, getImageAddress and exportImage, since each of them hands out
  // raw record pixels.
  if (compressionCore_) return unavailable(op, "Function not available if DPCompression is used");
  if (destination == nullptr)
    return refuse(WEK_CAPTURE_ERR_HANDLE, op, lead, "destination buffer is null");
  std::lock_guard lock(recordsMutex_);
  if (!initialised_.load() || !records_)
    return refuse(WEK_CAPTURE_ERR_NOT_INIT, op, lead, "not initialized");
  if (type_ == WEK_CAPTURE_MEMORY_FIFO)
    return unavailable(op, "Copy avg image not possible for fifo mode");
  if (!regionValid(width_, height_, x0, y0, x1, y1))
    return refuse(WEK_CAPTURE_ERR_RANGE, op, lead, "invalid roi setting");
  const std::uint32_t R = recordedCount();
  const std::uint32_t C = capacity();
  if (R == 0) return refuse(WEK_CAPTURE_ERR_NO_IMAGE, op, lead, "no valid images available");
  // last is tested against the capacity first and then against the recorded count; once first <=
  // last holds, first needs no range test of its own.
  if (last >= C) return refuse(WEK_CAPTURE_ERR_RANGE, op, lead, "stop index exceeds number of buffers");
  if (last >= R)
    return refuse(WEK_CAPTURE_ERR_RANGE, op, lead,
                  "required index exceeds number of recorded images");
  if (first > last) return refuse(WEK_CAPTURE_ERR_RANGE, op, lead, "start index higher than stop index");
  // o is the record of the oldest image held: with C 8 and R 11 it is 3, so first 0 and last 2
  // average records 3, 4 and 5. Before the ring wraps, o is 0.
  const std::uint32_t o = C < R ? R % C : 0;
  RegionAverage average(x0, y0, x1, y1);
  for (std::uint64_t i = first; i <= last; ++i) {
    const std::uint32_t record = static_cast<std::uint32_t>((o + i) % C);
    // One record inside a block at the camera refuses the whole average, even though the earlier
    // records were already added.
    for (const std::int64_t q : queued_)
      if (q >= 0 && record >= q && record < q + imageBlockCount_)
        return refuse(WEK_CAPTURE_ERR_NO_IMAGE, op, lead, "image is being refilled by the camera");
    average.add(records_[record].pixels, width_, bytesPerPixel_);
  }
  // The divisor last - first + 1 is taken in 64 bits.
  average.store(destination, std::uint64_t{last} - first + 1, bytesPerPixel_);
  return 0;
}

std::uint32_t CCamRecorderMemory::getImageAddress(std::uint32_t index, std::uint16_t* width,
                                                  std::uint16_t* height, std::uint16_t** address,
                                                  std::uint32_t* image_number) {
  const char* op = "getImageAddress";
  const char* lead = "Get image not possible";
  if (compressionCore_) return unavailable(op, "Function not available if DPCompression is used");
  if (address == nullptr) return refuse(WEK_CAPTURE_ERR_HANDLE, op, lead, "buffer Address is null");
  std::lock_guard lock(recordsMutex_);
  if (!initialised_.load() || !records_) return refuse(WEK_CAPTURE_ERR_NOT_INIT, op, lead, "not initialized");
  // The caller gets a pointer into the record itself that outlives the lock, so the call is
  // refused during a run. For a FIFO, taking the address consumes the image just as a copy does.
  if (running_.load()) return refuse(WEK_CAPTURE_ERR_RUNNING, op, lead, "acquisition is still running");
  if (recordedCount() == 0) return refuse(WEK_CAPTURE_ERR_NO_IMAGE, op, lead, "no valid images available");
  const Choice c = chooseRecord(op, lead, index, true);
  if (c.result != 0) return c.result;
  const Bild& b = records_[c.record];
  *address = b.pixels;
  // width and height may be null; address may not.
  if (width) *width = static_cast<std::uint16_t>(b.width);
  if (height) *height = static_cast<std::uint16_t>(b.height);
  if (image_number) *image_number = c.number;
  return 0;
}

std::uint32_t CCamRecorderMemory::exportImage(std::uint32_t index, const char* path,
                                              bool overwrite) {
  const char* op = "exportImage";
  const char* lead = "Export image not possible";
  const std::uint32_t h = log_handle(camera_);
  if (compressionCore_) return unavailable(op, "Function not available if DPCompression is used");
  if (path == nullptr) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderMemory::exportImage: File Path is NULL");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  // The existing-file check runs before the lock. A FIFO exports only the image read last, and
  // only while the read count does not exceed the recorded count.
  if (const std::uint32_t r = refuseExistingFile(path, overwrite); r != 0) return r;
  std::lock_guard lock(recordsMutex_);
  if (!initialised_.load() || !records_) return refuse(WEK_CAPTURE_ERR_NOT_INIT, op, lead, "not initialized");
  std::uint32_t R = recordedCount();
  if (R == 0) return refuse(WEK_CAPTURE_ERR_NO_IMAGE, op, lead, "no valid images available");
  std::uint32_t record = 0;
  if (type_ == WEK_CAPTURE_MEMORY_FIFO) {
    std::uint32_t read = 0;
    {
      std::lock_guard counters(counterMutex_);
      R = recordedCount_;
      read = readCount_;
    }
    if (read == 0) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderMemory::exportImage: Export image not possible, no images read, "
                 "you can only export the image that has recently been read");
      return WEK_CAPTURE_ERR_NO_IMAGE;
    }
    if (read > R) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderMemory::exportImage: FIFO Mode: Export image not possible, no new "
                 "images available");
      return WEK_CAPTURE_ERR_NO_IMAGE;
    }
    // The image read last stays in its record until the thread gives that record back to the
    // camera, and the thread copies it aside just before (under the records mutex, held here).
    if (keptRead_ == read) return exportRecord(&keptRecord_, path);
    // The image read last is number read, held in record (read - 1) % capacity: capacity 8 and
    // read 5 give record 4. If keepImageReadLast did not copy it and its block is at the camera
    // again, it is no longer there.
    record = static_cast<std::uint32_t>((read - 1) % capacity());
    for (const std::int64_t q : queued_)
      if (q >= 0 && record >= static_cast<std::uint64_t>(q) &&
          record < static_cast<std::uint64_t>(q) + imageBlockCount_)
        return refuse(WEK_CAPTURE_ERR_NO_IMAGE, op, lead,
                      "the image read last was given to the camera again");
  } else {
    // consume matters only to a FIFO, which never reaches this branch.
    const Choice c = chooseRecord(op, lead, index, false);
    if (c.result != 0) return c.result;
    record = c.record;
  }
  return exportRecord(&records_[record], path);
}

}  // namespace wek::capture
