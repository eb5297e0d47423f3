// The rules of the camera RAM page without its window: the RAM less a reserve the page sizes
// itself (segment 4) is shared by three segments given in percent; one of them is the active
// segment the camera records into, and it never drops below 1 %. Every size in the record may
// be 0 or larger than the RAM: nothing is divided by 0 and no page count goes below 0.
#pragma once

#include <array>
#include <cstdint>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

// What a rule changed beyond the edited segment's own value.
struct CamRamOutcome {
  std::array<bool, 3> texts{};  // percent edits whose text is to be written
  int active_moves = 0;         // times the active role moved: one (4, 2) report each
  bool balloon = false;         // the edited segment did not keep the typed value
};

class CamRamModel {
 public:
  static constexpr int kSegments = 3;

  // The first load: sizes the reserve into segment 4 and trims segments 1 to 3 to the pages
  // left, unless the caller keeps the RAM segments; corrects an active segment outside 1..4.
  void init(tq5::CameraSettingsRecord& record, bool keep_segments);
  // The percentages from the record's segment sizes.
  void refresh(const tq5::CameraSettingsRecord& record);

  // Segment `k` (0..2) edited to `value` percent; `minimum` is 0 while typing, 1 on leaving.
  // Returns false when nothing is to be done (same value, not edited before).
  bool segment_edit(tq5::CameraSettingsRecord& record, int k, double value, int minimum, CamRamOutcome& out);
  // The edit was left: the edited flags as the page keeps them afterwards.
  void edit_left(int k);
  // The active segment radio chose `index` (0..2): false, leaving the record, when that
  // segment holds less than 1 %.
  bool choose_active(tq5::CameraSettingsRecord& record, int index);
  // The pie chart's slices as the user left them: false, writing nothing, when none moved.
  bool pie_changed(tq5::CameraSettingsRecord& record, const std::array<double, 3>& percent);
  // Writes the sizes of the percentages into the record: true when one changed.
  bool apply(tq5::CameraSettingsRecord& record) const;

  double percent(int k) const { return percent_[k]; }
  std::uint32_t available() const { return available_; }
  // Size in MB of `pages` RAM pages.
  double megabytes(const tq5::CameraSettingsRecord& record, std::uint64_t pages) const;
  // Pages of segment k (0..2) for its percentage.
  std::uint32_t pages_of(int k) const;

  // The region of interest changed: the active segment is made large enough for one image
  // (three bytes a pixel), the others trimmed to the pages left.
  static void region_changed(tq5::CameraSettingsRecord& record);
  static int active_index(const tq5::CameraSettingsRecord& record);

 private:
  void move_active(tq5::CameraSettingsRecord& record, int from, int to, CamRamOutcome& out) const;

  std::array<double, 3> percent_{10, 10, 10};
  std::array<bool, 3> edited_{};
  std::uint32_t available_ = 0;
};

}  // namespace wek::campanel::pages
