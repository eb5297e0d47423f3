// What every recorder's reading operations share: the region check, copying a region of a
// recorded image, filling the caller's metadata and time-stamp records, and averaging a region
// over several images.
#pragma once

#include <cstdint>
#include <vector>

#include "bild_fill.h"

namespace wek::capture {

// A region (1-based, inclusive) within an image of width x height.
bool regionValid(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                 std::uint16_t width, std::uint16_t height);

// Checks the size words of the caller's records (either may be null); 0 or the refusal, logged
// as "<owner>::<operation>: ...".
std::uint32_t checkCopyRecords(HANDLE camera, const char* owner, const char* operation,
                               const MetaDataRecord* metadata, const TimeStampRecord* stamp);

// Fills the caller's records from an image record: the camera's metadata with metadata mode 1
// (else zeros behind the size word), the decoded stamp with time-stamp mode 1 or 2 (else zeros).
void fillCopyRecords(HANDLE camera, const char* owner, const char* operation,
                     std::uint16_t metadata_mode, const Bild& record, MetaDataRecord* metadata,
                     TimeStampRecord* stamp);

// Copies a region of an image `width` pixels wide into consecutive destination rows.
void copyRegion(void* destination, const void* source, std::uint16_t width, std::uint16_t height,
                std::uint32_t bytes_per_pixel, std::uint16_t x0, std::uint16_t y0,
                std::uint16_t x1, std::uint16_t y1);

// Sums of a region over several images, one 64-bit sum a pixel.
class RegionAverage {
 public:
  RegionAverage(std::uint16_t width, std::uint32_t bytes_per_pixel, std::uint16_t x0,
                std::uint16_t y0, std::uint16_t x1, std::uint16_t y1);
  void add(const void* image);
  // Each sum divided as an integer by the images added, as 8-bit or 16-bit pixels.
  void store(void* destination) const;

 private:
  std::uint16_t width_;
  std::uint32_t bpp_;
  std::uint16_t x0_, y0_, x1_, y1_;
  std::uint64_t images_ = 0;
  std::vector<std::uint64_t> sums_;
};

}  // namespace wek::capture
