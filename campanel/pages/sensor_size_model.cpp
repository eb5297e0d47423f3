/*
 * Holds the sensor size rules: refresh reads the camera description and settings from the record,
 * clamps binning and format index, derives the limits and fits the ROI into them. The limits are
 * the format size divided by the binning, cut to the steps of the largest size; every later edit,
 * drag, binning or format change reshapes roi_ against them. Edge edits pass through edge_rule and
 * spin_target, drags through drag_released, and sliders and the drawing area map values through
 * muldiv, which gives 0 for a span of no size. store_roi casts each edge to 16 bits unchecked, so
 * roi_storable is the test to run before it.
 */
#include "sensor_size_model.h"
#include "pages/description_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;

// Bits of the description's general caps; refresh forces symmetry on the matching axis when either
// is set.
constexpr std::uint32_t kCapsSymVert = 0x800000;
constexpr std::uint32_t kCapsSymHorz = 0x1000000;

// Reads the 16-bit field at byte offset `at` of the record.
std::uint16_t u16(const tq5::CameraSettingsRecord& r, std::size_t at) { return rec_get<std::uint16_t>(r, at); }

// a cut down to a multiple of `step` when the step is above 1.
int cut_to_step(int a, int step) { return step > 1 ? step * (a / step) : a; }

// Saturates instead of wrapping, so 64-bit products and sums narrow to a valid int32.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// a * b / c in 64 bits; 0 when c is not above 0 (a sensor or area of no size).
std::int32_t muldiv(std::int64_t a, std::int64_t b, std::int64_t c) { return c <= 0 ? 0 : clamp32(a * b / c); }

// For these sensor types refresh treats the extended format as unavailable whatever extended size
// the description gives.
bool no_extended_format(std::uint16_t sensor_type) { return sensor_type == 0x1010 || sensor_type == 0x1011; }

// Stepping 1 lists every binning 1, 2, 3…; any other stepping, 0 included, lists powers of two.
// With largest 6 and stepping 0 the list is 1, 2, 4.
std::vector<int> binning_values(int largest, std::uint16_t stepping) {
  std::vector<int> values;
  for (int v = 1; v <= std::max(largest, 1); v = stepping == 1 ? v + 1 : v * 2) values.push_back(v);
  return values;
}

// The roles of an edge: its axis, whether it is the axis' start, and the fields of the ROI.
struct EdgeRole {
  bool horizontal;
  bool start;
};
EdgeRole role_of(Edge e) {
  switch (e) {
    case Edge::left: return {true, true};
    case Edge::right: return {true, false};
    case Edge::top: return {false, true};
    case Edge::bottom: return {false, false};
  }
  // Reached only for a value outside the four enumerators.
  return {true, true};
}

}  // namespace

void SensorSizeModel::refresh(tq5::CameraSettingsRecord& r) {
  const std::uint16_t camera_type = u16(r, rec::cameraType);
  const std::uint16_t sensor_type = u16(r, desc::sensorTypeFlags);
  const std::uint32_t caps = rec_get<std::uint32_t>(r, desc::generalCaps);
  const std::uint16_t adc_count = u16(r, desc::adcCount);
  const std::uint16_t roi_step_h = u16(r, desc::roiStepHorz), roi_step_v = u16(r, desc::roiStepVert);

  bin_h_ = u16(r, rec::binHorz);
  bin_v_ = u16(r, rec::binVert);
  // Both steps 0 fix the ROI to the full limits at the end of refresh.
  if (roi_step_h == 0 && roi_step_v == 0) roi_fixed_ = true;

  sym_h_ = sym_v_ = false;
  // With more than one AD converter, every operation but 1 mirrors the horizontal axis.
  if (adc_count > 1) sym_h_ = u16(r, rec::adcOperation) != 1;
  if (camera_type == 0x1000 || camera_type == 0x1010 || camera_type == 0x1020) sym_h_ = sym_v_ = true;
  if (camera_type == 0x1300 || camera_type == 0x1302 || camera_type == 0x1310) sym_v_ = true;
  if ((caps & kCapsSymHorz) != 0) sym_h_ = true;
  if ((caps & kCapsSymVert) != 0) sym_v_ = true;

  // Bit 0 of the second-ROI flags switches to its own steps and coordinates and drops all
  // symmetry, even symmetry the caps bits forced.
  second_roi_ = (u16(r, rec::roi2Flags) & 1) != 0;
  if (second_roi_) {
    step_h_ = u16(r, desc::roi2StepHorz);
    step_v_ = u16(r, desc::roi2StepVert);
    sym_h_ = sym_v_ = false;
    roi_ = {u16(r, rec::roi2X0), u16(r, rec::roi2Y0), u16(r, rec::roi2X1), u16(r, rec::roi2Y1)};
  } else {
    step_h_ = roi_step_h;
    step_v_ = roi_step_v;
    roi_ = {u16(r, rec::roiX0), u16(r, rec::roiY0), u16(r, rec::roiX1), u16(r, rec::roiY1)};
  }
  // The largest-size steps always come from the first ROI's fields.
  max_step_h_ = roi_step_h;
  max_step_v_ = roi_step_v;
  // u16 promotes to int, so a minimum of 0 gives 0 here rather than wrapping.
  min_w_ = std::max(0, u16(r, desc::minRoiWidth) - 1);
  min_h_ = std::max(0, u16(r, desc::minRoiHeight) - 1);

  // A binning of 0 would divide by zero: it reads as 1, and a largest binning of 0 allows 1.
  const int max_bin_h = std::max<int>(1, u16(r, desc::maxBinHorz));
  const int max_bin_v = std::max<int>(1, u16(r, desc::maxBinVert));
  bin_h_ = std::clamp(bin_h_, 1, max_bin_h);
  bin_v_ = std::clamp(bin_v_, 1, max_bin_v);
  store_binning(r);
  // Built only while empty, so a later refresh keeps the first lists.
  if (bins_h_.empty()) bins_h_ = binning_values(max_bin_h, u16(r, desc::binHorzStepping));
  if (bins_v_.empty()) bins_v_ = binning_values(max_bin_v, u16(r, desc::binVertStepping));

  standard_ = QSize(u16(r, desc::maxWidthStd), u16(r, desc::maxHeightStd));
  extended_ = QSize(u16(r, desc::maxWidthExt), u16(r, desc::maxHeightExt));
  // The extended format counts as the alternative one when it is lower than the standard one.
  alternative_ = extended_.height() < standard_.height();
  extended_available_ = !no_extended_format(sensor_type) && extended_.width() != 0 && extended_.height() != 0;
  format_index_ = u16(r, rec::sensorFormat);
  // The index is reset to 0 in the model and in the record.
  if (format_index_ > 1 || (format_index_ == 1 && !extended_available_)) {
    format_index_ = 0;
    rec_set<std::uint16_t>(r, rec::sensorFormat, 0);
  }
  compute_limits(false);
  fit_roi();
  if (roi_fixed_) roi_ = limits_;
}

// Width 1392 at binning 2 gives 696; with a largest-size step of 32 the right limit becomes 32 *
// 21 = 672. Binning is at least 1 here, so the division is defined.
void SensorSizeModel::compute_limits(bool align_to_roi_step) {
  const QSize format = format_size(format_index_);
  int xr = format.width() / bin_h_;
  int yb = format.height() / bin_v_;
  if (align_to_roi_step) {
    xr = cut_to_step(xr, step_h_);
    yb = cut_to_step(yb, step_v_);
  }
  limits_ = {1, 1, cut_to_step(xr, max_step_h_), cut_to_step(yb, max_step_v_)};
}

void SensorSizeModel::fit_roi() {
  const Roi& l = limits_;
  Roi& r = roi_;
  // An edge outside the limits goes to its limit, and an inverted axis is reset to the whole
  // range.
  if (r.x0 < l.x0 || r.x0 > l.x1) r.x0 = l.x0;
  if (r.x1 < l.x0 || r.x1 > l.x1) r.x1 = l.x1;
  if (r.x1 < r.x0) r.x0 = l.x0, r.x1 = l.x1;
  // A start in the lower half moves the end to its mirror: with right limit 672, x0 = 100 gives x1
  // = 573; otherwise the start mirrors the end. The vertical mirror runs before the vertical range
  // check, which may still reset it.
  if (sym_h_) {
    if (r.x0 < l.x1 / 2) {
      r.x1 = l.x1 - r.x0 + 1;
    } else {
      r.x0 = l.x1 - r.x1 + 1;
    }
  }
  if (sym_v_) {
    if (r.y0 < l.y1 / 2) {
      r.y1 = l.y1 - r.y0 + 1;
    } else {
      r.y0 = l.y1 - r.y1 + 1;
    }
  }
  if (r.y0 < l.y0 || r.y0 > l.y1) r.y0 = l.y0;
  if (r.y1 < l.y0 || r.y1 > l.y1) r.y1 = l.y1;
  if (r.y1 < r.y0) r.y0 = l.y0, r.y1 = l.y1;
}

EdgeOutcome SensorSizeModel::edge_rule(Edge edge, std::int32_t v_in, bool typed, bool spin, bool popup) const {
  const EdgeRole role = role_of(edge);
  const int S = step(role.horizontal);
  const int M = min_extent(role.horizontal);
  const int L = opposite_limit(role.horizontal);
  const int lower = role.horizontal ? limits_.x0 : limits_.y0;
  const bool sym = symmetric(role.horizontal);
  const std::int64_t old = role.horizontal ? (role.start ? roi_.x0 : roi_.x1) : (role.start ? roi_.y0 : roi_.y1);
  const std::int64_t start = role.horizontal ? roi_.x0 : roi_.y0;
  const std::int64_t end = role.horizontal ? roi_.x1 : roi_.y1;

  // `out` keeps the input unless show replaces it; show also marks the text to be written back.
  EdgeOutcome out{v_in, std::nullopt, false};
  auto show = [&](std::int64_t shown) {
    out.value = clamp32(shown);
    out.push = true;
  };
  std::int64_t v = v_in;
  // Integer division truncates, so this floors to a multiple of S for values of 0 or more.
  auto grid = [&](std::int64_t a) { return S > 1 ? S * (a / S) : a; };
  // A change that was neither typed nor spun moves exactly one step from the old value: with S =
  // 32, old 33 and new 40, v becomes 65.
  auto toward = [&] {
    if (!spin && !typed && v != old) v = old + (v > old ? S : -S);
  };

  if (role.start) {
    // A start edge sits one past its grid point. What is being typed is left alone, or no
    // number of more than one digit could be typed: the grid applies once the edit is left.
    if (S > 1 && !typed && !popup) {
      toward();
      v = grid(v);
      if (v + 1 != v_in) show(v + 1);
    }
    if (!typed) {
      const bool left = role.horizontal;
      // A left edge may equal the lower limit; a top edge at it is still shown, so its text is
      // pushed even when unchanged.
      if (left ? v < lower : v <= lower) {
        v = lower;
        show(v);
      }
      // With end 672, M = 40 and S = 32, a left edge lands on 632, shown as grid(632) + 1 = 609.
      if (v >= end - M) {
        if (left) {
          v = std::max<std::int64_t>(end - M, 0);
          show(S > 1 ? grid(v) + 1 : v);
        } else {
          v = end - M;
          show(v);
        }
      }
      if (sym) {
        // With L = 672 and M = 31 the start stops at 336 - 15 = 321 and the opposite edge becomes
        // 352, a width of M + 1.
        const std::int64_t lim = (std::int64_t{L} + 1) / 2 - M / 2;
        if (v >= lim + 1) {
          v = lim;
          show(v);
        }
        out.opposite = clamp32(L - std::int64_t{out.value} + 1);
        out.push = true;
      }
    }
  } else {
    // An end edge sits on its grid point itself; any change is shown unless the popup is driving
    // it.
    if (S > 1) {
      toward();
      if (!typed) v = grid(v);
      if (v != old && !popup) show(v);
    }
    if (!typed) {
      const bool right = role.horizontal;
      if (right ? v > L : v >= L) {
        v = L;
        show(v);
      }
      // An end at or below start + M is pushed to it, and a horizontal end is then floored to the
      // grid.
      if (v <= start + M) {
        v = start + M;
        show(right && S > 1 ? grid(v) : v);
      }
      if (sym) {
        // The mirror of the start limit: for L = 672 and M = 31 this is 352, paired with a start
        // of 321.
        const std::int64_t lim = M / 2 + 1 + (std::int64_t{L} + 1) / 2;
        if (v <= lim) {
          v = lim;
          show(v);
        }
        out.opposite = clamp32(L - std::int64_t{out.value} + 1);
        out.push = true;
      }
    }
  }
  return out;
}

std::int32_t SensorSizeModel::spin_target(Edge edge, std::int32_t value, int direction) const {
  const EdgeRole role = role_of(edge);
  const std::int64_t S = step(role.horizontal);
  // Without a grid a click moves one unit.
  if (S <= 1) return clamp32(std::int64_t{value} + (direction > 0 ? 1 : -1));
  const std::int64_t offset = role.start ? 1 : 0;  // a start edge sits one past its grid point
  const std::int64_t from = std::int64_t{value} - offset;
  const auto floor_div = [S](std::int64_t a) { return a / S - (a % S < 0 ? 1 : 0); };
  // Floor division for a larger value and ceiling for a smaller one: on a start edge with S = 32,
  // 33 goes to 65 or 1, while a typed 40 goes to 65 or 33.
  const std::int64_t k = direction > 0 ? floor_div(from) + 1 : -floor_div(-from) - 1;
  return clamp32(k * S + offset);
}

QSize SensorSizeModel::shown_size() const {
  const auto extent = [](std::int64_t a0, std::int64_t a1, std::int64_t lower, std::int64_t upper) {
    // An emptied start edge reads 0 and clamps to the lower limit: edges 0 and 672 with limits
    // 1..672 show a width of 672.
    return static_cast<int>(std::clamp<std::int64_t>(std::min(a1, upper) - std::max(a0, lower) + 1, 0, upper));
  };
  return QSize(extent(roi_.x0, roi_.x1, limits_.x0, limits_.x1), extent(roi_.y0, roi_.y1, limits_.y0, limits_.y1));
}

void SensorSizeModel::drag_released(QRect drag, int w, int h) {
  // The drag as the page recorded it: start and end points, in either order.
  int x0 = std::min(drag.left(), drag.right()), x1 = std::max(drag.left(), drag.right());
  int y0 = std::min(drag.top(), drag.bottom()), y1 = std::max(drag.top(), drag.bottom());
  // The drag is clamped to the area and given at least one pixel on each axis before it is scaled
  // to ROI units.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  if (x1 == x0) x1 = x0 + 1;
  if (y1 == y0) y1 = y0 + 1;
  x1 = std::min(x1, w);
  y1 = std::min(y1, h);
  if (x0 >= x1) x0 = x1 - 1;
  if (y0 >= y1) y0 = y1 - 1;
  const Roi before = roi_from_pixels(QRect(QPoint(x0, y0), QPoint(x1, y1)), w, h);
  Roi r = before;

  auto fit_axis = [](std::int32_t& a0, std::int32_t& a1, int S, int M, int lo, int hi) {
    if (S <= 1) {
      // Without a grid, a narrow axis widens to exactly M, moving its start down when there is
      // room and its end up otherwise.
      if (a1 - a0 < M) {
        const int d = M / 2;
        if (M + 1 < a0) {
          a0 -= d;
          a1 = a0 + M;
        } else {
          a1 += d;
          a0 = a1 - M;
        }
      }
      return;
    }
    // Grid cells of end and start; a drag within one cell grows by one cell away from the range's
    // middle. With S = 32, 40..50 in a range 1..672 becomes 33..64.
    std::int64_t a = a1 / S, b = a0 / S;
    if (a == b) {
      if ((hi - lo) / 2 < S * a) {
        b -= 1;
      } else {
        a += 1;
      }
    }
    std::int64_t e = S * a, s = S * b + 1;
    // Widens by whole steps, taking the start down while it stays above S + 1 and otherwise moving
    // the end up.
    while (e - s < M) {
      if (S + 1 < s) {
        s -= S;
      } else {
        e += S;
      }
    }
    a0 = clamp32(s);
    a1 = clamp32(e);
  };
  fit_axis(r.x0, r.x1, step_h_, min_w_, limits_.x0, limits_.x1);
  fit_axis(r.y0, r.y1, step_v_, min_h_, limits_.y0, limits_.y1);
  // Mirrors from the edge with the smaller margin to its limit, unlike fit_roi, which tests
  // against the half-way point.
  if (sym_h_) {
    if (r.x0 < limits_.x1 - r.x1) {
      r.x1 = limits_.x1 - r.x0 + 1;
    } else {
      r.x0 = limits_.x1 - r.x1 + 1;
    }
  }
  if (sym_v_) {
    if (r.y0 < limits_.y1 - r.y1) {
      r.y1 = limits_.y1 - r.y0 + 1;
    } else {
      r.y0 = limits_.y1 - r.y1 + 1;
    }
  }
  roi_ = r;
}

void SensorSizeModel::set_binning(bool horizontal, int binning) {
  int& bin = horizontal ? bin_h_ : bin_v_;
  std::int32_t& a0 = horizontal ? roi_.x0 : roi_.y0;
  std::int32_t& a1 = horizontal ? roi_.x1 : roi_.y1;
  const int S = step(horizontal);
  const int big = horizontal ? max_step_h_ : max_step_v_;
  const int M = min_extent(horizontal);
  binning = std::max(binning, 1);

  // To unbinned pixels, on the grid.
  auto unbin = [&](std::int64_t v, bool start) -> std::int64_t {
    if (v <= 1) return v;
    v *= bin;
    if (S > 1) v = S * ((v + S / 2) / S) + (start ? 1 : 0);
    return v;
  };
  std::int64_t s = unbin(a0, true), e = unbin(a1, false);
  bin = binning;
  // The limits must follow the new binning before hi is read.
  compute_limits(false);
  const int hi = opposite_limit(horizontal);
  // Without a step grid, binning 1 to 2 takes 101..600 to 50..300.
  if (s > 1) s /= binning;
  if (e > 1) e /= binning;
  if (symmetric(horizontal)) e = hi - s;
  if (big > 1) {
    if (s > 1) s = big * ((s + big / 2) / big) + 1;
    if (e > 1) e = big * ((e + big / 2) / big);
  }
  // A too-narrow axis grows to s + M, shifted down to end at hi when it would pass it.
  if (e - s + 1 < M) {
    e = s + M;
    if (e > hi) {
      e = hi;
      s = hi - M;
    }
  }
  a0 = clamp32(s);
  a1 = clamp32(e);
}

void SensorSizeModel::set_format(int index) {
  // Any index other than 1, or 1 without an extended format, selects the standard format.
  format_index_ = index == 1 && extended_available_ ? 1 : 0;
  compute_limits(true);
}

void SensorSizeModel::adc_operation_changed(const tq5::CameraSettingsRecord& r) {
  // Only the AD converter and second-ROI rules are applied here; the camera-type and caps rules of
  // refresh are not.
  sym_h_ = u16(r, desc::adcCount) > 1 && u16(r, rec::adcOperation) != 1;
  if ((u16(r, rec::roi2Flags) & 1) != 0) sym_h_ = false;
}

std::optional<SliderRange> SensorSizeModel::slider_range(Edge edge) const {
  SliderRange range{};
  switch (edge) {
    case Edge::left:
      range = {limits_.x0, roi_.x1 - min_w_};
      // On a symmetric axis the start slider stops 3 short of the centre, and the end slider
      // starts 3 past it.
      if (sym_h_) range.max = limits_.x1 / 2 - 3;
      break;
    case Edge::right:
      range = {roi_.x0 + min_w_, limits_.x1};
      if (sym_h_) range.min = limits_.x1 / 2 + 3;
      break;
    case Edge::top:
      range = {limits_.y0, roi_.y1 - min_h_};
      if (sym_v_) range.max = limits_.y1 / 2 - 3;
      break;
    case Edge::bottom:
      range = {roi_.y0 + min_h_, limits_.y1};
      if (sym_v_) range.min = limits_.y1 / 2 + 3;
      break;
  }
  if (range.max <= range.min) return std::nullopt;
  return range;
}

int SensorSizeModel::slider_position(const SliderRange& range, std::int32_t value) {
  // Range 1..672 and value 336 give 335 * 10000 / 671 = 4992.
  return std::clamp(muldiv(std::int64_t{value} - range.min, 10000, std::int64_t{range.max} - range.min), 0, 10000);
}

std::int32_t SensorSizeModel::slider_value(Edge edge, const SliderRange& range, int position) const {
  const double span = static_cast<double>(range.max) - range.min;
  // Rounded back: position 4992 in 1..672 gives 336; with S = 32 a start edge snaps to 321.
  std::int64_t c = static_cast<std::int64_t>(std::floor(span * position / 10000 + 0.5 + range.min));
  const EdgeRole role = role_of(edge);
  const int S = step(role.horizontal);
  if (S > 1) c = S * (c / S) + (role.start ? 1 : 0);
  return clamp32(c);
}

QRect SensorSizeModel::roi_pixels(int w, int h) const {
  const std::int64_t dx = std::int64_t{limits_.x1} - limits_.x0, dy = std::int64_t{limits_.y1} - limits_.y0;
  // Scales edges by the area size over the limits' span; a span of 0 gives 0 through muldiv.
  const int x0 = muldiv(w, roi_.x0, dx), x1 = muldiv(w, roi_.x1, dx);
  const int y0 = muldiv(h, roi_.y0, dy), y1 = muldiv(h, roi_.y1, dy);
  return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

Roi SensorSizeModel::roi_from_pixels(QRect p, int w, int h) const {
  const std::int64_t dx = std::int64_t{limits_.x1} - limits_.x0, dy = std::int64_t{limits_.y1} - limits_.y0;
  // The inverse of roi_pixels; adding 1 keeps the result 1-based.
  return {muldiv(dx, p.left(), w) + 1, muldiv(dy, p.top(), h) + 1, muldiv(dx, p.right(), w) + 1,
          muldiv(dy, p.bottom(), h) + 1};
}

bool SensorSizeModel::roi_storable() const {
  auto in16 = [](std::int32_t v) { return v >= 1 && v <= 0xFFFF; };
  return in16(roi_.x0) && in16(roi_.x1) && in16(roi_.y0) && in16(roi_.y1) && roi_.x0 <= roi_.x1 &&
         roi_.y0 <= roi_.y1;
}

void SensorSizeModel::store_roi(tq5::CameraSettingsRecord& r) const {
  // Truncates to 16 bits without a check, which is why roi_storable comes first.
  const auto put = [&](std::size_t at, std::int32_t v) { rec_set<std::uint16_t>(r, at, static_cast<std::uint16_t>(v)); };
  put(rec::roiX0, roi_.x0);
  put(rec::roiY0, roi_.y0);
  put(rec::roiX1, roi_.x1);
  put(rec::roiY1, roi_.y1);
  // The second ROI receives the same edges whenever it is in use.
  if (second_roi_) {
    put(rec::roi2X0, roi_.x0);
    put(rec::roi2Y0, roi_.y0);
    put(rec::roi2X1, roi_.x1);
    put(rec::roi2Y1, roi_.y1);
  }
}

// Also called from refresh, so a clamped binning returns to the record at once.
void SensorSizeModel::store_binning(tq5::CameraSettingsRecord& r) const {
  rec_set<std::uint16_t>(r, rec::binHorz, static_cast<std::uint16_t>(bin_h_));
  rec_set<std::uint16_t>(r, rec::binVert, static_cast<std::uint16_t>(bin_v_));
}

}  // namespace wek::campanel::pages
