// Reading the file recorder's images: while the thread runs only the latest image, from the
// buffer it is kept in; after a run any image, read back from the camera's files into
// record 0.
#include <string>
#include <string_view>

#include "cam_recorder_file.h"
#include "image_copy.h"
#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {
namespace {

constexpr const char* kCopyLead = "Copy image not possible";
constexpr const char* kGetLead = "Get image not possible";
constexpr std::uint32_t kLatest = 0xFFFFFFFF;
constexpr std::uint32_t kReadFlags = 0x80000000;
constexpr std::uint32_t kHeaderOnly = 0x200;

// An image a file tells of fits a recording of width x height: that size, and pixels of as
// many bytes as the camera's.
bool fits(const Bild& header, std::uint16_t width, std::uint16_t height,
          std::uint32_t bytes_per_pixel) {
  return header.width == width && header.height == height &&
         (pixelBytes(&header) == 1) == (bytes_per_pixel == 1);
}

}  // namespace

void CCamRecorderFile::resetRecord0() {
  Bild& r = records_[0];
  r.width = template_.width;
  r.height = template_.height;
  r.bytesPerPixel = template_.bytesPerPixel;
  r.bitsPerPixel = template_.bitsPerPixel;
  r.upperAligned = template_.upperAligned;
  r.doubleImage = template_.doubleImage;
  r.pixels = reinterpret_cast<std::uint16_t*>(buffers_[0].get());
}

// Brings image `index` of the finished recording into record 0 (the file lock is held). Record
// 0 carries the recorder's own size into every read, so the library never writes more than
// width x height pixels of two bytes, which buffer 0 holds; a file of another size or pixel
// width is refused.
std::uint32_t CCamRecorderFile::readImageFileToBuffer(std::uint32_t index) {
  const std::uint32_t h = log_handle(camera_);
  constexpr const char* kLead = "CCamRecorderFile::readImageFileToBuffer: Read image not possible";
  if (!initialised_.load() || !records_) {
    log_printf(LOG_FLAG_ERROR, h, "%s, not initialized", kLead);
    return WEK_CAPTURE_ERR_NOT_INIT;
  }
  if (running_.load()) {
    log_printf(LOG_FLAG_ERROR, h, "%s, acquisition is still running", kLead);
    return WEK_CAPTURE_ERR_RUNNING;
  }
  if (!file_) {
    log_printf(LOG_FLAG_ERROR, h, "%s, file handler is NULL", kLead);
    return WEK_CAPTURE_ERR_HANDLE;
  }
  auto host = lock_imgio();
  // After a read-back the next start begins a new recording.
  kept_ = 0;
  Bild& record = records_[0];
  resetRecord0();
  // Only a header read from the file with this image says that its metadata came with it.
  record.metadataMode = 0;
  int r = 0;
  if (!multi()) {
    const std::string name = fileName(basePath_, type_, index);
    Bild header = record;
    r = (*file_)->LoadFile(&header, nullptr, 2, fileType_.c_str(),
                           static_cast<int>(fileType_.size()), name.c_str(), kHeaderOnly, nullptr,
                           nullptr);
    if (r == 0 && !fits(header, width_, height_, bytesPerPixel_)) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderFile::readImageFileToBuffer: %s holds an image of %dx%d, %d bits",
                 name.c_str(), header.width, header.height, header.bitsPerPixel);
      return WEK_CAPTURE_ERR_SIZE_CHANGED;
    }
    if (r == 0)
      r = (*file_)->LoadFile(&record, record.pixels, 2, fileType_.c_str(),
                             static_cast<int>(fileType_.size()), name.c_str(), kReadFlags, nullptr,
                             nullptr);
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderFile::readImageFileToBuffer: Read image file failed with error %X",
                 static_cast<unsigned>(r));
      resetRecord0();
      return static_cast<std::uint32_t>(r);
    }
  } else {
    if (openState_ == 1) {
      // The read-back ends the recording: the next start begins the file anew.
      if (const int closed = (*file_)->CloseMulti(); closed != 0) {
        storeError(static_cast<std::uint32_t>(closed));
        log_printf(LOG_FLAG_ERROR, h,
                   "CCamRecorderFile::readImageFileToBuffer: closing the file failed with error %X",
                   static_cast<unsigned>(closed));
      }
      openState_ = 0;
    }
    if (openState_ == 0) {
      // Images of this recording are read from the file it wrote, never from another that
      // took its name.
      if (recordedFileGone("readImageFileToBuffer")) return WEK_CAPTURE_ERR_NO_IMAGE;
      int images = 0;
      const std::string name = mainFile();
      r = (*file_)->OpenMulti(name.c_str(), &record, 2, fileType_.c_str(), kReadFlags, nullptr, 0,
                              &images, nullptr, nullptr);
      if (r != 0) {
        resetRecord0();
        log_printf(LOG_FLAG_ERROR, h,
                   "CCamRecorderFile::readImageFileToBuffer: could not open file for read %d", r);
        return static_cast<std::uint32_t>(r);
      }
      openState_ = 2;
      imagesInFile_ = images;
      if (images >= 0 && static_cast<std::uint32_t>(images) < imagesRecorded())
        log_printf(LOG_FLAG_ERROR, h,
                   "CCamRecorderFile::readImageFileToBuffer: %s holds %d of the %u images "
                   "recorded: it was cut or could not be written whole",
                   name.c_str(), images, static_cast<unsigned>(imagesRecorded()));
      // The file's first record tells its image size: another size is not this recording.
      if (record.width != width_ || record.height != height_) {
        log_printf(LOG_FLAG_ERROR, h,
                   "CCamRecorderFile::readImageFileToBuffer: %s holds images of %dx%d",
                   name.c_str(), record.width, record.height);
        (*file_)->CloseMulti();
        openState_ = 0;
        resetRecord0();
        return WEK_CAPTURE_ERR_SIZE_CHANGED;
      }
      resetRecord0();
    }
    record.metadataMode = 0;
    if (imagesInFile_ < 0 || index >= static_cast<std::uint32_t>(imagesInFile_)) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderFile::readImageFileToBuffer: Required index exceeds number of "
                 "images saved in file");
      return WEK_CAPTURE_ERR_RANGE;
    }
    // Each image of the file has its own size and pixel width, told by the record the file
    // keeps with it: an image that is not of this recording is refused before its pixels are
    // read. (An image without a record keeps the recorder's geometry here; the file library
    // checks its pixels against the first image's when it reads them.)
    Bild header = record;
    r = (*file_)->ReadMulti(&header, record.pixels, kReadFlags | kHeaderOnly, nullptr,
                            static_cast<int>(index), &imagesInFile_, nullptr, nullptr);
    if (r == 0 && !fits(header, width_, height_, bytesPerPixel_)) {
      log_printf(LOG_FLAG_ERROR, h,
                 "CCamRecorderFile::readImageFileToBuffer: image %d of %s is of %dx%d, %d bits",
                 static_cast<int>(index), mainFile().c_str(), header.width, header.height,
                 header.bitsPerPixel);
      return WEK_CAPTURE_ERR_SIZE_CHANGED;
    }
    if (r == 0)
      r = (*file_)->ReadMulti(&record, record.pixels, kReadFlags, nullptr,
                              static_cast<int>(index), &imagesInFile_, nullptr, nullptr);
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::readImageFileToBuffer: could not read image %d",
                 r);
      resetRecord0();
      return static_cast<std::uint32_t>(r);
    }
  }
  const bool same_pixels = (record.bytesPerPixel == 1) == (bytesPerPixel_ == 1);
  resetRecord0();
  if (!same_pixels) {
    log_printf(LOG_FLAG_ERROR, h,
               "CCamRecorderFile::readImageFileToBuffer: the file's pixels are not the camera's");
    return WEK_CAPTURE_ERR_SIZE_CHANGED;
  }
  return 0;
}

CCamRecorderFile::Choice CCamRecorderFile::choose(const char* operation, const char* lead,
                                                  std::uint32_t index) {
  Choice c;
  const std::uint32_t recorded = imagesRecorded();
  if (recorded == 0) {
    c.result = refuse(WEK_CAPTURE_ERR_NO_IMAGE, operation, lead, "no valid images available");
    return c;
  }
  if (index != kLatest && index >= recorded) {
    c.result = refuse(WEK_CAPTURE_ERR_RANGE, operation,
                      std::string_view(operation) == "exportImage" ? kGetLead : lead,
                      "required index exceeds number of recorded images");
    return c;
  }
  if (running_.load()) {
    log_printf(0x8, log_handle(camera_), "CCamRecorderFile::%s: Acquisition running", operation);
    if (index != kLatest) {
      c.result = refuse(WEK_CAPTURE_ERR_RANGE, operation, lead,
                        "while running only latest image can be copied");
      return c;
    }
    c.hold = std::unique_lock(latestMutex_);
    if (latest_ < 0) {
      c.hold.unlock();
      c.result = refuse(WEK_CAPTURE_ERR_NO_IMAGE, operation, lead, "no valid images available");
      return c;
    }
    c.record = &records_[latest_];
    c.number = latestNumber_;
    return c;
  }
  log_printf(0x8, log_handle(camera_), "CCamRecorderFile::%s: Acquisition is not running",
             operation);
  if (index == kLatest) {
    log_printf(0x8, log_handle(camera_), "CCamRecorderFile::%s: Copy latest recorded image",
               operation);
    index = recorded - 1;
  }
  c.result = readImageFileToBuffer(index);
  if (c.result != 0) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderFile::%s: Read image to buffer failed with error %X", operation,
               c.result);
    return c;
  }
  c.record = &records_[0];
  c.number = index + 1;
  return c;
}

std::uint32_t CCamRecorderFile::copyCommon(const char* operation, std::uint32_t index,
                                           std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                                           std::uint16_t y1, bool destination_null,
                                           std::uint32_t* image_number, MetaDataRecord* metadata,
                                           TimeStampRecord* stamp, Choice* choice) {
  if (const std::uint32_t r = checkCopy(operation, kCopyLead, destination_null, x0, y0, x1, y1))
    return r;
  const std::string owner = copyOwner(operation);
  if (const std::uint32_t r = checkCopyRecords(log_handle(camera_), owner.c_str(), metadata, stamp))
    return r;
  *choice = choose(operation, kCopyLead, index);
  if (choice->result != 0) return choice->result;
  // While the thread runs the image is in its camera buffer, with the camera's metadata block
  // behind the pixels; an image read back from a file has only what the file kept with it,
  // its record header: the block behind record 0's pixels belongs to an image of the run.
  if (choice->hold.owns_lock()) {
    handOut(owner, *choice->record, choice->number, image_number, metadata, stamp);
    return 0;
  }
  if (metadata != nullptr && metadataMode_ == 1 && choice->record->metadataMode != 1) {
    log_printf(LOG_FLAG_ERROR, log_handle(camera_),
               "CCamRecorderFile::%s: %s, the file keeps no metadata with image %u", operation,
               kCopyLead, choice->number);
    return WEK_CAPTURE_ERR_NOT_AVAILABLE;
  }
  if (image_number) *image_number = choice->number;
  fillCopyRecords(camera_, owner.c_str(), metadataMode_, *choice->record, metadata, stamp,
                  MetadataSource::kRecordHeader);
  return 0;
}

std::uint32_t CCamRecorderFile::copyImage(std::uint32_t index, std::uint16_t x0,
                                          std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                                          std::uint16_t* destination, std::uint32_t* image_number,
                                          MetaDataRecord* metadata, TimeStampRecord* stamp) {
  std::lock_guard lock(fileMutex_);
  Choice c;
  const std::uint32_t r = copyCommon("copyImage", index, x0, y0, x1, y1, destination == nullptr,
                                     image_number, metadata, stamp, &c);
  if (r != 0) return r;
  copyRegion(c.record->pixels, width_, height_, bytesPerPixel_, x0, y0, x1, y1, destination);
  return 0;
}

std::uint32_t CCamRecorderFile::copyImageCompressed(std::uint32_t index, std::uint16_t x0,
                                                    std::uint16_t y0, std::uint16_t x1,
                                                    std::uint16_t y1, std::uint8_t* destination,
                                                    std::uint32_t* image_number,
                                                    MetaDataRecord* metadata,
                                                    TimeStampRecord* stamp) {
  if (const std::uint32_t r = checkCompressedCopy(false); r != 0) return r;
  std::lock_guard lock(fileMutex_);
  Choice c;
  const std::uint32_t r = copyCommon("copyImageCompressed", index, x0, y0, x1, y1,
                                     destination == nullptr, image_number, metadata, stamp, &c);
  if (r != 0) return r;
  applyCompLUT(destination, c.record->pixels, x0, y0, x1, y1);
  return 0;
}

std::uint32_t CCamRecorderFile::copyAverageImage(std::uint32_t first, std::uint32_t last,
                                                 std::uint16_t x0, std::uint16_t y0,
                                                 std::uint16_t x1, std::uint16_t y1,
                                                 std::uint16_t* destination) {
  const char* op = "copyAverageImage";
  const char* lead = "Copy avg image not possible";
  if (destination == nullptr)
    return refuse(WEK_CAPTURE_ERR_HANDLE, op, lead, "destination buffer is null");
  std::lock_guard lock(fileMutex_);
  if (!initialised_.load() || !records_)
    return refuse(WEK_CAPTURE_ERR_NOT_INIT, op, lead, "not initialized");
  if (running_.load()) return refuse(WEK_CAPTURE_ERR_RUNNING, op, lead, "acquisition is still running");
  if (!regionValid(width_, height_, x0, y0, x1, y1))
    return refuse(WEK_CAPTURE_ERR_RANGE, op, lead, "invalid roi setting");
  const std::uint32_t recorded = imagesRecorded();
  if (recorded == 0) return refuse(WEK_CAPTURE_ERR_NO_IMAGE, op, lead, "no valid images available");
  if (last >= recorded)
    return refuse(WEK_CAPTURE_ERR_RANGE, op, lead,
                  "required index exceeds number of recorded images");
  if (first > last) return refuse(WEK_CAPTURE_ERR_RANGE, op, lead, "start index higher than stop index");
  RegionAverage average(x0, y0, x1, y1);
  for (std::uint32_t i = first;; ++i) {
    const std::uint32_t r = readImageFileToBuffer(i);
    if (r != 0) {
      log_printf(LOG_FLAG_ERROR, log_handle(camera_),
                 "CCamRecorderFile::copyAverageImage: Read image %d to buffer failed with error %X",
                 static_cast<int>(i + 1), r);
      return r;
    }
    average.add(records_[0].pixels, width_, bytesPerPixel_);
    if (i == last) break;
  }
  average.store(destination, std::uint64_t{last} - first + 1, bytesPerPixel_);
  return 0;
}

std::uint32_t CCamRecorderFile::getImageAddress(std::uint32_t index, std::uint16_t* width,
                                                std::uint16_t* height, std::uint16_t** address,
                                                std::uint32_t* image_number) {
  const char* op = "getImageAddress";
  if (address == nullptr) return refuse(WEK_CAPTURE_ERR_HANDLE, op, kGetLead, "buffer Address is null");
  std::lock_guard lock(fileMutex_);
  if (!initialised_.load() || !records_)
    return refuse(WEK_CAPTURE_ERR_NOT_INIT, op, kGetLead, "not initialized");
  if (running_.load())
    return refuse(WEK_CAPTURE_ERR_RUNNING, op, kGetLead, "acquisition is still running");
  Choice c = choose(op, kGetLead, index);
  if (c.result != 0) return c.result;
  *address = c.record->pixels;
  if (width) *width = static_cast<std::uint16_t>(c.record->width);
  if (height) *height = static_cast<std::uint16_t>(c.record->height);
  if (image_number) *image_number = c.number;
  return 0;
}

std::uint32_t CCamRecorderFile::exportImage(std::uint32_t index, const char* path, bool overwrite) {
  const char* op = "exportImage";
  const char* lead = "Export image not possible";
  const std::uint32_t h = log_handle(camera_);
  if (path == nullptr) {
    log_printf(LOG_FLAG_ERROR, h, "CCamRecorderFile::exportImage: File Path is NULL");
    return WEK_CAPTURE_ERR_HANDLE;
  }
  if (const std::uint32_t r = refuseExistingFile(path, overwrite); r != 0) return r;
  std::lock_guard lock(fileMutex_);
  if (!initialised_.load() || !records_)
    return refuse(WEK_CAPTURE_ERR_NOT_INIT, op, lead, "not initialized");
  Choice c = choose(op, lead, index);
  if (c.result != 0) return c.result;
  // The record is copied: the save may change the fields it reads.
  Bild record = *c.record;
  if (const std::uint32_t r = exportRecord(&record, path); r != 0) return r;
  log_printf(0x8, h, "CCamRecorderFile::exportImage: leave");
  return 0;
}

}  // namespace wek::capture
