// What the pages compute from the settings record beyond single fields: how many images fit
// into the camera RAM segments, and whether a named hardware I/O signal is enabled. Every
// product is taken in 64 bits and every divisor checked, since a record may hold anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

struct Roi {
  std::int32_t x0, y0, x1, y1;  // first and last column and line, inclusive
  bool operator==(const Roi&) const = default;
};

// Images that fit into segments 1 to 4 for the region `roi` (the camera's, or the record's
// when the camera did not answer); all 0 with a RAM page size of 0. A region whose end lies
// before its start holds no pixels.
std::array<std::uint32_t, 4> images_per_segment(const tq5::CameraSettingsRecord& record, const Roi& roi);

// The enabled state (1 or 0) of the first of the four signals whose name slot `j` contains
// `name` while the signal has slot j selected; empty when no signal matches.
std::optional<int> signal_enabled(const tq5::CameraSettingsRecord& record, std::string_view name);

// A text field of the record that holds up to `length` characters, zero-terminated only when
// shorter.
std::string_view fixed_text(const tq5::CameraSettingsRecord& record, std::size_t offset, std::size_t length);

}  // namespace wek::campanel::pages
