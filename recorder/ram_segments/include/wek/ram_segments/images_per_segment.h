// How many images fit into each of a camera's four RAM segments at its current settings. The
// recorder sizes camera-RAM recordings with it and the settings dialog shows the same numbers.
#pragma once

#include <array>
#include <cstdint>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::ram_segments {

// What the camera's RAM use per image depends on.
struct RamImageLayout {
  std::uint16_t cameraType = 0, cameraSubtype = 0;
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // region of interest, 1-based, inclusive
  std::uint16_t doubleImage = 0;                 // 1: two images a trigger
  std::uint16_t doubleImage2 = 0;                // second double-image mode (1: on)
  std::uint32_t capabilities = 0;                // the description's general capability flags
  std::uint16_t metadataMode = 0;                // 1: metadata stored behind every image
  std::uint16_t metadataSize = 0;                // metadata size in 16-bit words
  std::uint16_t pageSize = 0;                    // pixels per RAM page
  std::array<std::uint32_t, 4> segmentPages{};   // sizes of segments 1..4, in pages
};

// Capability flags that change the RAM use.
inline constexpr std::uint32_t kCapsMetadataPixels = 0x4000;   // metadata stored as pixels
inline constexpr std::uint32_t kCapsSecondDoubleImage = 0x10000;

// The layout as a camera settings record holds it.
RamImageLayout layoutFromRecord(const tq5::CameraSettingsRecord& record);

// RAM pages one image takes; 0 when the page size is 0 or the region is empty.
std::uint32_t pagesPerImage(const RamImageLayout& layout);

// Images that fit into segments 1..4; all 0 when pagesPerImage is 0.
std::array<std::uint32_t, 4> imagesPerSegment(const RamImageLayout& layout);

}  // namespace wek::ram_segments
