/*
 * Shares the camera's RAM, counted in pages, among segments. Segment 4 is a reserve sized by init
 * from the maximum image size, and segments 1 to 3 split the pages left after it. CamRamModel
 * keeps their shares in percent_ as percentages of available_. Field edits, pie chart moves and
 * region changes adjust those percentages and the record's page counts, and move the record's
 * 1-based active segment off a share that drops too low. init must run first, since refresh
 * divides by available_ and pages_of multiplies by it.
 */
#include "camram_model.h"

#include <algorithm>
#include <cmath>

#include "pages/description_fields.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;

// Caps bit that doubles the reserve of segment 4.
constexpr std::uint32_t kCapsSecondDoubleImage = 0x10000;

// k is 0-based: k = 3 is segment 4, the reserve.
std::uint32_t segment(const tq5::CameraSettingsRecord& r, int k) {
  return rec_get<std::uint32_t>(r, rec::segmentSizes + 4 * static_cast<std::size_t>(k));
}
void set_segment(tq5::CameraSettingsRecord& r, int k, std::uint32_t pages) {
  rec_set<std::uint32_t>(r, rec::segmentSizes + 4 * static_cast<std::size_t>(k), pages);
}

// Saturates at UINT32_MAX instead of wrapping when a page count is stored in a u32 field.
std::uint32_t clamp_pages(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

// Pages the RAM holds beyond segment 4; 0 when segment 4 claims more than the RAM.
std::uint32_t pages_left(const tq5::CameraSettingsRecord& r) {
  const std::uint32_t ram = rec_get<std::uint32_t>(r, rec::ramSizePages);
  const std::uint32_t reserve = segment(r, 3);
  // Example: 1000 RAM pages with a 200-page reserve leave 800.
  return ram > reserve ? ram - reserve : 0;
}

// Segments 1 to 3 together larger than the pages left: all of it goes to segment 1.
void trim_to(tq5::CameraSettingsRecord& r, std::uint32_t available) {
  // The sum is taken in 64 bits so that three u32 values cannot overflow. Example: with 800
  // available, segments 500, 300 and 100 become 800, 0 and 0.
  const std::uint64_t sum = std::uint64_t{segment(r, 0)} + segment(r, 1) + segment(r, 2);
  if (sum <= available) return;
  set_segment(r, 0, available);
  set_segment(r, 1, 0);
  set_segment(r, 2, 0);
}

// Example: round_up(10, 4) is 12.
std::uint64_t round_up(std::uint64_t v, std::uint64_t step) { return (v + step - 1) / step * step; }

}  // namespace

int CamRamModel::active_index(const tq5::CameraSettingsRecord& record) {
  // Gives -1 for a record whose active segment is 0.
  return static_cast<int>(rec_get<std::uint16_t>(record, rec::activeSegment)) - 1;
}

void CamRamModel::init(tq5::CameraSettingsRecord& record, bool keep_segments) {
  // Example: a 1280×1024 maximum gives 5242880, and with both doubling flags 20971520; at a page
  // size of 4096 the undoubled value is 1280 pages.
  std::uint64_t reserve = std::uint64_t{rec_get<std::uint16_t>(record, desc::maxWidthExt)} *
                          rec_get<std::uint16_t>(record, desc::maxHeightExt) * 4;
  if ((rec_get<std::uint32_t>(record, desc::generalCaps) & kCapsSecondDoubleImage) != 0) reserve *= 2;
  if (rec_get<std::uint16_t>(record, desc::doubleImageAvailable) == 1) reserve *= 2;
  const std::uint16_t page_size = rec_get<std::uint16_t>(record, rec::pageSize);
  // A page size of 0 leaves segment 4 as it is and avoids dividing by zero.
  if (page_size != 0) {
    reserve = round_up(reserve, page_size);
    if (!keep_segments) set_segment(record, 3, clamp_pages(reserve / page_size));
  }
  available_ = pages_left(record);
  // With keep_segments, neither segment 4 nor segments 1 to 3 are touched, and only available_ is
  // recomputed.
  if (!keep_segments) trim_to(record, available_);
  const std::uint16_t active = rec_get<std::uint16_t>(record, rec::activeSegment);
  // An active segment of 0 or above 4 is reset to 1.
  if (active == 0 || active > 4) rec_set<std::uint16_t>(record, rec::activeSegment, 1);
  refresh(record);
  // Cleared after loading, so a first edit that repeats the loaded percentage is ignored by
  // segment_edit.
  edited_ = {};
}

void CamRamModel::refresh(const tq5::CameraSettingsRecord& record) {
  for (int k = 0; k < kSegments; ++k) {
    // With no pages available every share reads 0 % instead of dividing by zero.
    percent_[k] = available_ == 0 ? 0.0 : static_cast<double>(segment(record, k)) * 100.0 / available_;
  }
}

double CamRamModel::megabytes(const tq5::CameraSettingsRecord& record, std::uint64_t pages) const {
  const double v = static_cast<double>(pages) * rec_get<std::uint16_t>(record, rec::pageSize) *
                   rec_get<std::uint16_t>(record, desc::dynamicResolution);
  const std::uint16_t type = rec_get<std::uint16_t>(record, rec::cameraType);
  // Example for these types: 1000 pages × 4096 × 16 × 0.125 / 1048576 = 7.8125.
  if (type == 0x1000 || type == 0x1010 || type == 0x1020) return v * 0.125 / (1 << 20);
  return v / 9 / 1000000;
}

std::uint32_t CamRamModel::pages_of(int k) const {
  // A percentage read from a size gives that size back: the product may fall a rounding error
  // short of the whole page count, which truncation alone would lose.
  const double size = percent_[k] * available_ / 100.0 + 1e-6;
  // Negative and NaN sizes both fail this test and give 0 pages.
  if (!(size > 0)) return 0;
  return clamp_pages(static_cast<std::uint64_t>(std::min(size, 4294967295.0)));
}

void CamRamModel::move_active(tq5::CameraSettingsRecord& record, int from, int to, CamRamOutcome& out) const {
  if (active_index(record) != from) return;
  rec_set<std::uint16_t>(record, rec::activeSegment, static_cast<std::uint16_t>(to + 1));
  ++out.active_moves;
}

bool CamRamModel::segment_edit(tq5::CameraSettingsRecord& record, int k, double value, int minimum,
                               CamRamOutcome& out) {
  // After the first edit of a segment, the same value is processed again instead of being skipped.
  if (value == percent_[k] && !edited_[k]) return false;
  edited_[k] = true;
  percent_[k] = value;
  auto& p = percent_;
  // A segment set to 0 hands the active mark to the first other segment with at least 1 %; when
  // there is none, it keeps 1 % itself.
  if (value == 0) {
    out.texts[k] = true;
    if (active_index(record) == k) {
      int next = -1;
      for (int j = 0; j < kSegments && next < 0; ++j) {
        if (j != k && p[j] >= 1) next = j;
      }
      if (next >= 0) {
        move_active(record, k, next, out);
      } else {
        p[k] = 1;
      }
    }
  }
  if (active_index(record) == k && p[k] < minimum) {
    p[k] = 1;
    out.texts[k] = true;
  }
  // When the three shares exceed 100, the later segments give way first. Example with k = 0 and
  // shares {70, 20, 20}: segment 2 becomes 10. With {90, 20, 20}, segment 2 becomes 0 and segment
  // 3 becomes 10. With segment 1 at 100, both others become 0.
  if (p[0] + p[1] + p[2] > 100) {
    if (k == 0) {
      out.texts[1] = true;
      if (100 - p[0] - p[2] > 0.01) {
        p[1] = 100 - p[0] - p[2];
      } else {
        p[1] = 0;
        move_active(record, 1, 0, out);
        out.texts[2] = true;
        if (100 - p[0] > 0) {
          p[2] = 100 - p[0];
        } else {
          p[2] = 0;
          p[0] = 100;
          out.texts[0] = true;
          move_active(record, 2, 0, out);
        }
      }
    } else if (k == 1) {
      out.texts[2] = true;
      // Example with k = 1: {50, 30, 40} makes segment 3 20; {50, 60, 10} makes it 0 and cuts
      // segment 2 to 50.
      if (100 - p[0] - p[1] > 0.01) {
        p[2] = 100 - p[0] - p[1];
      } else {
        p[2] = 0;
        p[1] = std::max(0.0, 100 - p[0]);
        out.texts[1] = true;
        move_active(record, 2, 1, out);
      }
    } else {
      // Never below 0: with kept segments the other two may already hold more than 100 %.
      p[2] = std::max(0.0, 100 - p[0] - p[1]);
      out.texts[2] = true;
    }
  }
  // The caller shows a balloon when the entered value could not stand.
  out.balloon = p[k] != value;
  return true;
}

// Only segment 3 stays marked as edited after its field is left.
void CamRamModel::edit_left(int k) { edited_[k] = k == 2; }

bool CamRamModel::choose_active(tq5::CameraSettingsRecord& record, int index) {
  // A segment under 1 % cannot become the active one.
  if (index < 0 || index >= kSegments || percent_[index] < 1) return false;
  rec_set<std::uint16_t>(record, rec::activeSegment, static_cast<std::uint16_t>(index + 1));
  return true;
}

bool CamRamModel::pie_changed(tq5::CameraSettingsRecord& record, const std::array<double, 3>& percent) {
  // The chart keeps its slices as angles: a slice that did not move may come back a rounding
  // error off.
  bool moved = false;
  for (int k = 0; k < kSegments; ++k) moved = moved || std::abs(percent[k] - percent_[k]) > 1e-9;
  if (!moved) return false;
  percent_ = percent;
  // Page counts are recomputed for all segments from the new shares.
  for (int k = 0; k < kSegments; ++k) set_segment(record, k, pages_of(k));
  const int active = active_index(record);
  if (active >= 0 && active < kSegments && percent_[active] < 1) {
    for (int j = 0; j < kSegments; ++j) {
      // The active mark goes to the first segment above 1 %; if none qualifies, it stays where it
      // was.
      if (percent_[j] > 1) {
        rec_set<std::uint16_t>(record, rec::activeSegment, static_cast<std::uint16_t>(j + 1));
        break;
      }
    }
  }
  return true;
}

bool CamRamModel::apply(tq5::CameraSettingsRecord& record) const {
  bool changed = false;
  for (int k = 0; k < kSegments; ++k) {
    const std::uint32_t pages = pages_of(k);
    // Only differing counts are written, so the result tells the caller whether the record
    // changed.
    if (segment(record, k) != pages) {
      set_segment(record, k, pages);
      changed = true;
    }
  }
  return changed;
}

void CamRamModel::region_changed(tq5::CameraSettingsRecord& record) {
  const std::uint16_t page_size = rec_get<std::uint16_t>(record, rec::pageSize);
  if (page_size == 0) return;
  const std::int64_t w = std::int64_t{rec_get<std::uint16_t>(record, rec::roiX1)} - rec_get<std::uint16_t>(record, rec::roiX0) + 1;
  const std::int64_t h = std::int64_t{rec_get<std::uint16_t>(record, rec::roiY1)} - rec_get<std::uint16_t>(record, rec::roiY0) + 1;
  // Example: an ROI from 0..99 by 0..49 needs 3 × 5000 = 15000, which rounds up to 16384, or 4
  // pages of 4096. An empty or inverted ROI needs 0.
  const std::uint64_t need = w > 0 && h > 0 ? round_up(3 * static_cast<std::uint64_t>(w * h), page_size) : 0;
  const int active = active_index(record);
  // The active segment only grows here; it is never shrunk to the region.
  if (active >= 0 && active < 4 && segment(record, active) < need / page_size) {
    set_segment(record, active, clamp_pages(need / page_size));
  }
  // Growing the active segment can push segments 1 to 3 past the pages left; they are then all
  // given to segment 1.
  trim_to(record, pages_left(record));
}

}  // namespace wek::campanel::pages
