// What the reading operations of every recorder share: the region rule, the copy of a region
// out of a whole image, the caller's metadata and time-stamp records, and the average of a
// region over several images.
#pragma once

#include <cstdint>
#include <vector>

#include "bild_fill.h"

namespace wek::capture {

// A 1-based, inclusive region that lies inside a width x height image.
bool regionValid(std::uint16_t width, std::uint16_t height, std::uint16_t x0, std::uint16_t y0,
                 std::uint16_t x1, std::uint16_t y1);

// Copies a valid region of a whole image (rows of `width` pixels of `bytes_per_pixel`) into
// back-to-back destination rows.
void copyRegion(const void* image, std::uint16_t width, std::uint16_t height,
                std::uint32_t bytes_per_pixel, std::uint16_t x0, std::uint16_t y0,
                std::uint16_t x1, std::uint16_t y1, void* destination);

// Checks the size words of a caller's metadata and time-stamp records (either may be null);
// `owner` names the class and operation in the failure line.
std::uint32_t checkCopyRecords(std::uint32_t log_h, const char* owner,
                               const MetaDataRecord* metadata, const TimeStampRecord* stamp);
// Where an image's metadata lies: in the block the camera sends behind its pixels, or, for an
// image read back from a file, in the record header the file keeps with the image.
enum class MetadataSource { kBehindPixels, kRecordHeader };
// Fills the caller's records from an image record, or zeroes them when the camera gives no
// metadata or time stamp.
void fillCopyRecords(HANDLE camera, const char* owner, std::uint16_t metadata_mode,
                     const Bild& record, MetaDataRecord* metadata, TimeStampRecord* stamp,
                     MetadataSource source = MetadataSource::kBehindPixels);

// Sums of a region over several images, one 64-bit sum a pixel.
class RegionAverage {
 public:
  RegionAverage(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1);
  void add(const void* image, std::uint16_t width, std::uint32_t bytes_per_pixel);
  // Stores each sum divided by `images` (truncated) as 8- or 16-bit pixels.
  void store(void* destination, std::uint64_t images, std::uint32_t bytes_per_pixel) const;

 private:
  std::uint16_t x0_, y0_, x1_, y1_;
  std::vector<std::uint64_t> sums_;
};

}  // namespace wek::capture
