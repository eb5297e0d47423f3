#include "record_capacity.h"
#include "pages/description_fields.h"

#include <cmath>
#include <cstring>

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;

constexpr std::size_t kRecordMetadataWords = 12034;  // read with generalCaps 0x4000
constexpr std::uint32_t kCapsExtraPages = 0x4000;
constexpr std::uint32_t kCapsSecondDoubleImage = 0x10000;

bool is_frame_rate_family(std::uint16_t type) { return type == 0x1000 || type == 0x1010 || type == 0x1020; }

bool is_block_subtype(std::uint16_t subtype) {
  const std::uint16_t high = subtype & 0xFF00;
  return high == 0x2000 || high == 0x2100 || high == 0x2300;
}

}  // namespace

std::array<std::uint32_t, 4> images_per_segment(const tq5::CameraSettingsRecord& record, const Roi& roi) {
  std::array<std::uint32_t, 4> out{};
  const std::uint16_t page_size = rec_get<std::uint16_t>(record, rec::pageSize);
  if (page_size == 0) return out;
  const std::int64_t width = std::int64_t{roi.x1} - roi.x0 + 1;
  const std::int64_t height = std::int64_t{roi.y1} - roi.y0 + 1;
  const bool empty = width <= 0 || height <= 0;
  std::uint64_t pixels = empty ? 0 : static_cast<std::uint64_t>(width * height);
  std::uint64_t extra = 0;
  const std::uint32_t caps = rec_get<std::uint32_t>(record, desc::generalCaps);
  if (is_frame_rate_family(rec_get<std::uint16_t>(record, rec::cameraType))) {
    if ((caps & kCapsExtraPages) != 0) {
      const std::uint16_t words = rec_get<std::uint16_t>(record, kRecordMetadataWords);
      extra = (std::uint64_t{words} + page_size - 1) / page_size;
    }
    if (is_block_subtype(rec_get<std::uint16_t>(record, rec::cameraSubtype)) && !empty) {
      pixels = static_cast<std::uint64_t>(((width + 97) / 96) * ((height + 5) / 4) * 192);
    }
  }
  if (rec_get<std::uint16_t>(record, rec::doubleImageMode) == 1) pixels *= 2;
  if ((caps & kCapsSecondDoubleImage) != 0 && rec_get<std::uint16_t>(record, rec::doubleImageMode2) == 1) pixels *= 2;

  const double q = static_cast<double>(pixels + extra) / page_size;
  const double whole = std::floor(q);
  const std::uint64_t pages_per_image = static_cast<std::uint64_t>(whole) + (q - whole > 1e-6 ? 1 : 0);
  if (pages_per_image == 0) return out;
  for (std::size_t k = 0; k < 4; ++k) {
    out[k] = static_cast<std::uint32_t>(rec_get<std::uint32_t>(record, rec::segmentSizes + 4 * k) / pages_per_image);
  }
  return out;
}

std::string_view fixed_text(const tq5::CameraSettingsRecord& record, std::size_t offset, std::size_t length) {
  const char* p = reinterpret_cast<const char*>(record.bytes + offset);
  return std::string_view(p, strnlen(p, length));
}

std::optional<int> signal_enabled(const tq5::CameraSettingsRecord& record, std::string_view name) {
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      const std::string_view slot =
          fixed_text(record, rec::signalNames + rec::hwioDescStride * i + rec::signalNameLength * j, rec::signalNameLength);
      if (slot.find(name) == std::string_view::npos) continue;
      const std::size_t signal = rec::hwioSignals + rec::hwioSignalSize * i;
      if (rec_get<std::uint16_t>(record, signal + 12) == j) {
        return rec_get<std::uint16_t>(record, signal + 4) == 1 ? 1 : 0;
      }
      break;  // the later slots of this signal are not looked at
    }
  }
  return std::nullopt;
}

}  // namespace wek::campanel::pages
