// The rules of the sensor size page without its window: binning, sensor format and the region
// of interest (ROI) in binned sensor pixels, 1-based and inclusive, kept on the camera's step
// grid, above its minimum size, inside the limits of the format and binning and, for some
// cameras and modes, symmetric about the sensor centre. The page shows what the model decides
// and reports what it changed. Every size, step and binning the record gives may be 0: none is
// ever divided by.
#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "record_capacity.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

// The four ROI edits in the order the rules name them.
enum class Edge { left, right, top, bottom };

// What one edge rule decided for the edits: the text of the edge's own edit and, on a
// symmetric axis, of the opposite edge's edit; `push` when the texts are to be written back.
struct EdgeOutcome {
  std::int32_t value;
  std::optional<std::int32_t> opposite;
  bool push = false;
};

struct SliderRange {
  std::int32_t min, max;
};

class SensorSizeModel {
 public:
  // Takes the description and the settings from the record; lowers a binning above its
  // largest value and a format index above 1, in the model and in the record.
  void refresh(tq5::CameraSettingsRecord& record);
  // The extended format cannot be chosen (no such format for this sensor).
  bool extended_available() const { return extended_available_; }
  bool extended_reads_alternative() const { return alternative_; }
  const std::vector<int>& binning_list(bool horizontal) const { return horizontal ? bins_h_ : bins_v_; }

  // The edit rule of one edge: v the edit's new value; typed, spin and popup as the page knows.
  // Text the user changed since the edit was last left (typed, deleted, cut, pasted, undone)
  // stays as it is, an emptied edit too; leaving the edit runs the rule again untyped, and then
  // the grid, the limits, the minimum size and the symmetry apply.
  EdgeOutcome edge_rule(Edge edge, std::int32_t v, bool typed, bool spin, bool popup) const;
  // The ROI from the four edits' values (no rule applied).
  void set_roi(const Roi& roi) { roi_ = roi; }
  // Where a spin click takes an edge that shows `value`: to the grid point next to it in the
  // click's direction (`direction` > 0: a larger value), one step from a value on the grid and
  // less from one typed off it; the edge rule then keeps it within the limits.
  std::int32_t spin_target(Edge edge, std::int32_t value, int direction) const;

  // A drag in the drawing area of `w` x `h` pixels released: the ROI it gives on the grid,
  // above the minimum size and symmetric where it has to be.
  void drag_released(QRect drag, int w, int h);
  // A new binning for one axis (the model's ROI converted to it).
  void set_binning(bool horizontal, int binning);
  // The other format: the limits follow; the ROI is left for full_roi.
  void set_format(int index);
  // The whole area within the limits.
  void full_roi() { roi_ = limits_; }
  // The AD converter operation changed on another page.
  void adc_operation_changed(const tq5::CameraSettingsRecord& record);

  // The popup slider of an edge: its range, or empty when it has none to move in.
  std::optional<SliderRange> slider_range(Edge edge) const;
  // The slider's position (0..10000) of an edit value, and the edit value of a position.
  static int slider_position(const SliderRange& range, std::int32_t value);
  std::int32_t slider_value(Edge edge, const SliderRange& range, int position) const;

  // Area pixels of the ROI for an area of `w` x `h` pixels, and back.
  QRect roi_pixels(int w, int h) const;
  Roi roi_from_pixels(QRect pixels, int w, int h) const;

  // The ROI fits into 16-bit record fields and is not inverted: it may go to the record.
  bool roi_storable() const;
  // Writes the ROI (and the second ROI where the camera uses it), binning and format.
  void store_roi(tq5::CameraSettingsRecord& record) const;
  void store_binning(tq5::CameraSettingsRecord& record) const;

  const Roi& roi() const { return roi_; }
  // The size the page shows of the ROI: its edges read within the limits, so that an edge
  // being typed or emptied (an empty edge reads 0) never makes it larger than the sensor or
  // less than nothing. An emptied start edge stands at the sensor's first line, as leaving the
  // edit empty puts it.
  QSize shown_size() const;
  const Roi& limits() const { return limits_; }
  QSize format_size(int index) const { return index == 1 ? extended_ : standard_; }
  int format_index() const { return format_index_; }
  int binning(bool horizontal) const { return horizontal ? bin_h_ : bin_v_; }
  bool symmetric(bool horizontal) const { return horizontal ? sym_h_ : sym_v_; }
  bool roi_fixed() const { return roi_fixed_; }
  int step(bool horizontal) const { return horizontal ? step_h_ : step_v_; }
  int min_extent(bool horizontal) const { return horizontal ? min_w_ : min_h_; }

 private:
  void compute_limits(bool align_to_roi_step);
  void fit_roi();
  int opposite_limit(bool horizontal) const { return horizontal ? limits_.x1 : limits_.y1; }

  Roi roi_{1, 1, 1, 1};
  Roi limits_{1, 1, 1, 1};
  QSize standard_, extended_;
  int format_index_ = 0;
  bool extended_available_ = true;
  bool alternative_ = false;
  int bin_h_ = 1, bin_v_ = 1;
  bool sym_h_ = false, sym_v_ = false;
  int step_h_ = 1, step_v_ = 1;          // ROI steps
  int max_step_h_ = 1, max_step_v_ = 1;  // steps of the largest size
  int min_w_ = 0, min_h_ = 0;            // minimum width - 1 and height - 1
  bool roi_fixed_ = false;               // set once, never cleared
  bool second_roi_ = false;
  std::vector<int> bins_h_, bins_v_;
};

}  // namespace wek::campanel::pages
