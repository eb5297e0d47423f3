// Rendering of simulated images: pixels, time stamp and metadata block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"

namespace wek::tq5 {

// What the camera looks at (WEK_Sim_SetScene).
struct Scene {
  std::uint32_t kind = WEK_SIM_SCENE_RAMP;  // with WEK_SIM_SCENE_FOLLOWS_EXPOSURE or not
  std::uint32_t level1 = 0, level2 = 0;
};

// One image as the camera made it; enough to draw it again on read-back from camera RAM.
struct ImageInfo {
  std::uint32_t counter = 0;   // 1 for the first image after the start of recording
  std::int64_t wall_ns = 0;    // wall-clock time of the image, ns since 1970
  std::uint16_t width = 0, height = 0, bits = 16;
  std::uint64_t exposure_ns = 0;
  std::uint64_t saturation_ns = 10'000'000;
  Scene scene;
  std::uint16_t timestamp_mode = 0;
  std::uint16_t metadata_mode = 0;
  std::uint32_t fail_status = 0;  // non-zero: the image fails with this status
  WEK_MetaDataRecord meta{};
};

inline std::uint32_t bytes_per_pixel(std::uint16_t bits) { return bits > 8 ? 2 : 1; }
// Shift that places a value of `bits` bits in its pixel for bit alignment 0 (upper bits).
inline int alignment_shift(std::uint16_t bits, std::uint16_t alignment) {
  if (alignment != 0) return 0;
  return bits > 8 ? 16 - bits : 8 - bits;
}

inline std::uint8_t to_bcd(unsigned v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); }
inline unsigned from_bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0xF); }

// Bytes an image takes, without and with its metadata block.
std::size_t image_bytes(const ImageInfo& info);
std::size_t image_bytes_with_metadata(const ImageInfo& info);

// Draws the image into dst (size bytes) with the given bit alignment. Returns the status word
// of the buffer: 0, the image's failure status, or WEK_ERROR_DRIVER_BUFFER_DMASIZE when the
// image does not fit (then nothing is written). The metadata block is written only when it fits.
std::uint32_t render_image(const ImageInfo& info, std::uint16_t alignment, void* dst,
                           std::size_t size);

// Time stamps drawn into an image of `bits` bits (bytes for up to 8 bits, else 16-bit words).
void stamp_bcd(void* image, int width, int height, std::uint16_t bits, int shift,
               std::uint32_t counter, std::int64_t wall_ns);
void stamp_text(void* image, int width, int height, std::uint16_t bits, int shift,
                std::uint32_t counter, std::int64_t wall_ns);

// Fills the date, time and counter fields of a metadata record.
void fill_metadata_time(WEK_MetaDataRecord& meta, std::uint32_t counter, std::int64_t wall_ns);

}  // namespace wek::tq5
