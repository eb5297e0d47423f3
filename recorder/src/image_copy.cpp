/*
 * Helpers that the recorders' read operations use on an image already in memory. Regions are
 * 1-based and inclusive; regionValid checks them before copyRegion or RegionAverage index with
 * them. checkCopyRecords validates the caller's size words before fillCopyRecords writes behind
 * them. RegionAverage keeps one 64-bit sum per region pixel across calls to add, and store divides
 * the sums out.
 */
#include "image_copy.h"

#include <cstring>

#include "sdk_error.h"
#include "wek/logging/logging.h"

namespace wek::capture {

bool regionValid(std::uint16_t width, std::uint16_t height, std::uint16_t x0, std::uint16_t y0,
                 std::uint16_t x1, std::uint16_t y1) {
  // Example: in a 640 x 480 image, 1,1,640,480 is the whole image, while x0 = 0 fails and so does
  // x1 = 641.
  return x0 >= 1 && x0 <= x1 && x1 <= width && y0 >= 1 && y0 <= y1 && y1 <= height;
}

void copyRegion(const void* image, std::uint16_t width, std::uint16_t height,
                std::uint32_t bytes_per_pixel, std::uint16_t x0, std::uint16_t y0,
                std::uint16_t x1, std::uint16_t y1, void* destination) {
  const auto* source = static_cast<const std::uint8_t*>(image);
  auto* out = static_cast<std::uint8_t*>(destination);
  const std::size_t bpp = bytes_per_pixel;
  // For the whole image, one copy is enough, since the region's rows already lie back to back in
  // the source.
  if (x0 == 1 && y0 == 1 && x1 == width && y1 == height) {
    std::memcpy(out, source, std::size_t{width} * height * bpp);
    return;
  }
  // Example with width 640, 2 bytes a pixel, x 11..20 and y 5..6: each row is 20 bytes, and the
  // first starts at ((11-1) + (5-1) * 640) * 2 = 5140 bytes.
  const std::size_t row = (std::size_t{x1} - x0 + 1) * bpp;
  for (std::size_t y = y0; y <= y1; ++y) {
    std::memcpy(out, source + ((x0 - 1) + (y - 1) * std::size_t{width}) * bpp, row);
    out += row;
  }
}

std::uint32_t checkCopyRecords(std::uint32_t log_h, const char* owner,
                               const MetaDataRecord* metadata, const TimeStampRecord* stamp) {
  if (metadata && (metadata->size < 1 || metadata->size > sizeof(MetaDataRecord))) {
    log_printf(LOG_FLAG_ERROR, log_h, "%s: wSize parameter of metadata structure is wrong",
               owner);
    return WEK_CAPTURE_ERR_METADATA_SIZE;
  }
  if (stamp && stamp->size != sizeof(TimeStampRecord)) {
    log_printf(LOG_FLAG_ERROR, log_h, "%s: wSize parameter of timestamp structure is wrong",
               owner);
    return WEK_CAPTURE_ERR_HANDLE;
  }
  return 0;
}

void fillCopyRecords(HANDLE camera, const char* owner, std::uint16_t metadata_mode,
                     const Bild& record, MetaDataRecord* metadata, TimeStampRecord* stamp,
                     MetadataSource source) {
  const std::uint32_t h = log_handle(camera);
  if (metadata) {
    if (metadata_mode == 1 && source == MetadataSource::kRecordHeader) {
      metadataFromBild(&record, metadata);
    } else if (metadata_mode == 1) {
      CopyMetaData(camera, &record, metadata);
    } else {
      log_printf(0x8, h, "%s: Metadata not active, structure will be filled with zeros", owner);
      // Keeps the size word and zeroes only the rest of the caller's declared size.
      // checkCopyRecords must already have bounded that size by sizeof(MetaDataRecord).
      std::memset(reinterpret_cast<std::uint8_t*>(metadata) + sizeof metadata->size, 0,
                  metadata->size > sizeof metadata->size ? metadata->size - sizeof metadata->size
                                                         : 0);
    }
  }
  if (stamp) {
    // Time-stamp modes 1 and 2 are decoded; any other mode zeroes all of the record after its size
    // word.
    if (record.timestampMode == 1 || record.timestampMode == 2) {
      decodeTimeStamp(&record, stamp);
    } else {
      log_printf(0x8, h,
                 "%s: Binary timestamp not active, structure will be filled with zeros", owner);
      std::memset(reinterpret_cast<std::uint8_t*>(stamp) + sizeof stamp->size, 0,
                  sizeof *stamp - sizeof stamp->size);
    }
  }
}

RegionAverage::RegionAverage(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                             std::uint16_t y1)
    : x0_(x0), y0_(y0), x1_(x1), y1_(y1),
      sums_((std::size_t{x1} - x0 + 1) * (std::size_t{y1} - y0 + 1), 0) {}

void RegionAverage::add(const void* image, std::uint16_t width, std::uint32_t bytes_per_pixel) {
  // Sums are kept row by row of the region, so every add must pass images of the same width and
  // pixel size for each sum to stay with its pixel.
  const std::size_t w = std::size_t{x1_} - x0_ + 1;
  std::uint64_t* s = sums_.data();
  for (std::size_t y = y0_; y <= y1_; ++y) {
    const std::size_t start = (x0_ - 1) + (y - 1) * std::size_t{width};
    if (bytes_per_pixel == 1) {
      const auto* p = static_cast<const std::uint8_t*>(image) + start;
      for (std::size_t x = 0; x < w; ++x) *s++ += p[x];
    } else {
      const auto* p = static_cast<const std::uint16_t*>(image) + start;
      for (std::size_t x = 0; x < w; ++x) *s++ += p[x];
    }
  }
}

void RegionAverage::store(void* destination, std::uint64_t images,
                          std::uint32_t bytes_per_pixel) const {
  auto* bytes = static_cast<std::uint8_t*>(destination);
  auto* words = static_cast<std::uint16_t*>(destination);
  for (std::size_t i = 0; i < sums_.size(); ++i) {
    // Example: three 16-bit images with 100, 101 and 103 at one pixel sum to 304, which is stored
    // as 304 / 3 = 101.
    if (bytes_per_pixel == 1) bytes[i] = static_cast<std::uint8_t>(sums_[i] / images);
    else words[i] = static_cast<std::uint16_t>(sums_[i] / images);
  }
}

}  // namespace wek::capture
