// The rules of the recording page without its window: which recorder, storage, acquire, time
// stamp and sequence trigger settings the camera allows, the corrections of values it does not
// allow, and the sequence trigger delay in images and in percent of the active RAM segment.
#pragma once

#include <array>
#include <cstdint>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

// Acquire modes by number; 3 has no name.
inline constexpr int kAcquireModes = 5;
const char* acquire_name(int mode);
// The mode of an acquire name, or -1.
int acquire_mode_of(const char* name);

// What the page shows after loading a record, and what it may enable.
struct RecordingView {
  bool list_variant = false;        // acquire list and image count instead of radios
  int acquire_limit = 0;            // the highest acquire mode allowed
  bool ext_frame_trigger = false;   // the camera can take an external frame trigger
  int timestamp_limit = 0;          // the highest time stamp mode allowed
  bool has_timestamp = true;
  bool has_camram = true;
  bool sequence_trigger = false;    // capability of a sequence trigger
  std::uint32_t capacity = 0;       // images of the active RAM segment
};

// Whether each control group may be enabled, for a page enabled or not.
struct RecordingEnables {
  bool acquire_radios = false;      // 1091, 1092
  bool ext_frame_radio = false;     // 1110
  bool acquire_list = false;        // 1116
  bool image_count = false;         // 1120
  bool storage = false;
  bool recorder_mode = false;
  bool bit_alignment = false;
  std::array<bool, 4> timestamp{};  // by mode
  bool sequence = false;
};

bool has_camram(const tq5::CameraSettingsRecord& record);
bool has_timestamp(const tq5::CameraSettingsRecord& record);

// Loads the record as the page shows it: values the camera does not allow become 0 in the
// record (a sequence trigger forces acquire mode 0). `capacity` is the active segment's image
// count.
RecordingView load_recording(tq5::CameraSettingsRecord& record, bool list_variant, std::uint32_t capacity);
RecordingEnables recording_enables(const tq5::CameraSettingsRecord& record, const RecordingView& view,
                                   std::uint32_t dialog_flags, bool enable);

// The delay in percent of `capacity` images and back; 0 without a capacity.
std::uint32_t delay_percent(std::uint32_t delay, std::uint32_t capacity);
std::uint32_t delay_from_percent(std::uint32_t percent, std::uint32_t capacity);

// Whether I/O signal `index` (0..3) is disabled and has a selected name that holds `name`.
bool signal_disabled_with_name(const tq5::CameraSettingsRecord& record, int index, const char* name);

}  // namespace wek::campanel::pages
