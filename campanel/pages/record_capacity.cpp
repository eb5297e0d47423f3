/*
 * Reads raw record bytes: image counts per RAM segment through the ram_segments library, bounded
 * text fields, and the enabled state of a named I/O signal.
 */
#include "record_capacity.h"
#include "pages/description_fields.h"

#include <cstring>

#include "wek/ram_segments/images_per_segment.h"

namespace wek::campanel::pages {

namespace rec = tq5::rec;
using tq5::rec_get;

std::array<std::uint32_t, 4> images_per_segment(const tq5::CameraSettingsRecord& record, const Roi& roi) {
  // The recorder sizes its camera-RAM recordings with the same count, so the page never
  // promises more images than a recording will hold.
  const auto in_range = [](std::int32_t v) { return v >= 1 && v <= 0xFFFF; };
  // Checked before narrowing to 16 bits, so no coordinate wraps: x1 = 70000 gives {0, 0, 0, 0}.
  if (!in_range(roi.x0) || !in_range(roi.y0) || !in_range(roi.x1) || !in_range(roi.y1)) return {};
  auto layout = ram_segments::layoutFromRecord(record);
  layout.x0 = static_cast<std::uint16_t>(roi.x0);
  layout.y0 = static_cast<std::uint16_t>(roi.y0);
  layout.x1 = static_cast<std::uint16_t>(roi.x1);
  layout.y1 = static_cast<std::uint16_t>(roi.y1);
  return ram_segments::imagesPerSegment(layout);
}

std::string_view fixed_text(const tq5::CameraSettingsRecord& record, std::size_t offset, std::size_t length) {
  const char* p = reinterpret_cast<const char*>(record.bytes + offset);
  // strnlen stops at `length`, so a full, unterminated field yields all its characters without
  // reading past it.
  return std::string_view(p, strnlen(p, length));
}

std::optional<int> signal_enabled(const tq5::CameraSettingsRecord& record, std::string_view name) {
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      const std::string_view slot =
          fixed_text(record, rec::signalNames + rec::hwioDescStride * i + rec::signalNameLength * j, rec::signalNameLength);
      // A substring match: a slot holding "Trigger In" matches "Trigger".
      if (slot.find(name) == std::string_view::npos) continue;
      const std::size_t signal = rec::hwioSignals + rec::hwioSignalSize * i;
      // Offset 12 of the signal holds the selected slot and offset 4 the enabled flag; when the
      // matching slot is not the selected one, the search moves on to the next signal.
      if (rec_get<std::uint16_t>(record, signal + 12) == j) {
        return rec_get<std::uint16_t>(record, signal + 4) == 1 ? 1 : 0;
      }
      break;  // the later slots of this signal are not looked at
    }
  }
  return std::nullopt;
}

}  // namespace wek::campanel::pages
