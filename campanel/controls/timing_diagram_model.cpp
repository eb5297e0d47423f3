/*
 * Keeps the delay and exposure times of one or two images and maps them onto a reference layout
 * 660 units wide (330 when compact) at 30 units per grid step. set_size must run before any
 * drawing or drag: the pixel scales start at 0, and move() does nothing while the x scale is not
 * positive. update_grid picks the grid from the total of the times; ends(), legend() and
 * axis_labels() read that grid. A drag runs press, then move steps, then release: move gathers
 * mouse travel in m_dDragRemainder until it covers a step, and place_drag_origin sets the origin
 * back onto the dragged handle.
 */
#include "timing_diagram_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wek::campanel::controls {
namespace {

// Margins above m_llMaxTime. A drag result past the maximum plus kDragOverflow, or a step-down
// result past the maximum plus kStepOverflow, is reset to the lowest value (0 or 1) instead of
// being capped at the maximum.
constexpr std::int64_t kDragOverflow = 200000000000;
constexpr std::int64_t kStepOverflow = 200000000;

// snprintf into a 128-byte buffer, so longer text is cut at 127 characters; the formats here are
// plain ASCII, so the Latin-1 decoding keeps them as written.
QString format(const char* fmt, auto... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return QString::fromLatin1(buffer);
}

// Saturating addition: on signed overflow the result sticks at INT64_MAX for a positive b and at
// INT64_MIN otherwise. For example, sum(INT64_MAX, 1) is INT64_MAX, so the range checks that
// follow see an extreme value rather than a wrapped one.
std::int64_t sum(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

}  // namespace

// Capping max_time at kMaxTimeLimit keeps 4 * m_llMaxTime in update_grid, and the sums with the
// overflow margins, well inside the int64 range.
TimingDiagramModel::TimingDiagramModel(std::int64_t max_time, std::int32_t time_base)
    : m_llMaxTime(std::min(max_time, kMaxTimeLimit)), m_nTimeBase(time_base) {}

void TimingDiagramModel::set_size(int width, int height) {
  // A scale is pixels per reference unit; for example, a window 1320 pixels wide gives 2.0
  // normally and 4.0 when compact.
  m_dScaleXNormal = width / 660.0;
  m_dScaleXCompact = width / 330.0;
  m_dScaleY = height / 50.0;
  m_dScaleX = m_bCompact ? m_dScaleXCompact : m_dScaleXNormal;
  // Both widths take the same pixel width, so width() returns the same number in either mode.
  m_nWidth = m_nWidthCompact = width;
  m_nHeight = height;
}

void TimingDiagramModel::set_compact(bool compact) {
  // Only the active x scale switches; the times and the grid stay, while z() halves the reference
  // positions.
  m_bCompact = compact;
  m_dScaleX = compact ? m_dScaleXCompact : m_dScaleXNormal;
}

void TimingDiagramModel::SetDelay(std::int64_t value, int index) { set_time(m_llDelayA, m_llDelayB, value, index); }

void TimingDiagramModel::SetExposure(std::int64_t value, int index) {
  set_time(m_llExposureA, m_llExposureB, value, index);
}

// Index 1 is image B and shows it; without a delay there is neither delay A nor image B.
void TimingDiagramModel::set_time(std::int64_t& a, std::int64_t& b, std::int64_t value, int index) {
  if (index == 1) {
    b = value;
    // Setting any image B value turns the double-image mode on; index 0 never turns it off.
    m_bDoubleImage = true;
  } else {
    a = value;
  }
  // With the delay disabled, double-image mode is cleared and delay A is zeroed, even right after
  // index 1 set a B value, so only one image is shown.
  if (m_bDelayDisabled) {
    m_bDoubleImage = false;
    m_llDelayA = 0;
  }
}

// Stores the new value and reports whether it differed, so callers redraw and adjust the drag
// remainder only on a real change. A step that hits a bound returns false and leaves everything
// else as it was.
bool TimingDiagramModel::apply(std::int64_t& value, std::int64_t new_value) {
  if (new_value == value) return false;
  value = new_value;
  return true;
}

// One grid step down, floored at 0. For example, with grid 50 a delay of 30 becomes 0; a second
// call then returns false.
bool TimingDiagramModel::DecreaseDelay(int index) {
  if (m_bDelayDisabled) return false;
  std::int64_t& v = index == 1 ? m_llDelayB : m_llDelayA;
  std::int64_t n = std::max<std::int64_t>(sum(v, -m_llGrid), 0);
  // A result above the maximum plus kStepOverflow is reset to 0 rather than kept.
  if (n > sum(m_llMaxTime, kStepOverflow)) n = 0;
  if (!apply(v, n)) return false;
  if (index == 1) m_bDoubleImage = true;
  m_dDragRemainder -= 1;
  return true;
}

// One grid step up, capped at m_llMaxTime; because the sum saturates, a value near INT64_MAX also
// ends at the cap.
bool TimingDiagramModel::IncreaseDelay(int index) {
  if (m_bDelayDisabled) return false;
  std::int64_t& v = index == 1 ? m_llDelayB : m_llDelayA;
  if (!apply(v, std::min(sum(v, m_llGrid), m_llMaxTime))) return false;
  m_dDragRemainder += 1;
  return true;
}

// Exposure steps floor at 1 instead of 0, so these calls never take an exposure to zero; an
// oversized result resets to 1 likewise.
bool TimingDiagramModel::DecreaseExposure(int index) {
  std::int64_t& v = index == 1 ? m_llExposureB : m_llExposureA;
  std::int64_t n = std::max<std::int64_t>(sum(v, -m_llGrid), 1);
  if (n > sum(m_llMaxTime, kStepOverflow)) n = 1;
  if (!apply(v, n)) return false;
  if (index == 1) m_bDoubleImage = true;
  m_dDragRemainder -= 1;
  return true;
}

bool TimingDiagramModel::IncreaseExposure(int index) {
  std::int64_t& v = index == 1 ? m_llExposureB : m_llExposureA;
  if (!apply(v, std::min(sum(v, m_llGrid), m_llMaxTime))) return false;
  if (index == 1) m_bDoubleImage = true;
  m_dDragRemainder -= 1;
  return true;
}

// The grid stays while the total lies within about 2.5 to 20 grid steps; the lower bound uses
// integer division. Otherwise the grid becomes a tenth of the smallest 1-2-5 value covering the
// total. Example: with grid 5, a total of 790 exceeds 100. The search goes 10, 100, 1000; 790 <=
// 1000 gives d = 1000 and grid 100, so the total spans 7.9 steps.
void TimingDiagramModel::update_grid() {
  if (m_bDelayDisabled) m_llDelayA = 0;
  std::int64_t total = sum(m_llDelayA, m_llExposureA);
  if (m_bDoubleImage) total = sum(sum(total, m_llDelayB), m_llExposureB);
  if (total < m_llGrid * 20 / 8 || total > m_llGrid * 20) {
    // Once the next decade would reach 4 * m_llMaxTime, 5 * decade is taken whatever the total is,
    // which bounds the loop.
    const std::int64_t cap = 4 * m_llMaxTime;
    std::int64_t d = m_llGrid;
    if (10 < cap) {
      for (std::int64_t decade = 10;; decade *= 10) {
        if (total <= decade) { d = decade; break; }
        if (total <= 2 * decade) { d = 2 * decade; break; }
        if (total <= 5 * decade) { d = 5 * decade; break; }
        if (decade * 10 >= cap) { d = 5 * decade; break; }
      }
    }
    // A d below 50 gives the smallest grid, 5; for example, a total of 12 gives d = 20 and grid 5.
    m_llGrid = d < 50 ? 5 : d / 10;
  }
  m_llLastGrid = m_llGrid;
}

// The ratio of a time to the grid, as a reference x: 30 per grid step, never past the axis.
int TimingDiagramModel::position(double ratio) const {
  // Dividing by z() halves positions in compact mode. For example, ratio 7.9 gives 237 normally
  // and 118 when compact; the limit is 620 or 310.
  const double p = std::trunc(ratio * 30 / z());
  // A NaN ratio maps to 0 instead of reaching the int cast; infinite ratios are clamped to the
  // ends.
  if (std::isnan(p)) return 0;
  return static_cast<int>(std::clamp(p, 0.0, static_cast<double>(620 / z())));
}

int TimingDiagramModel::position_of_delay_a() const {
  return position(static_cast<double>(m_llDelayA) / static_cast<double>(m_llGrid));
}

// The ends are cumulative: each bar starts where the previous one ends, so exposure A ends at
// delay A plus exposure A, and the B pair follows. The B ends are computed in single-image mode
// too; press uses them only when m_bDoubleImage is set.
TimingDiagramModel::Ends TimingDiagramModel::ends() const {
  const float grid = static_cast<float>(m_llGrid);
  const std::int64_t t1 = sum(m_llDelayA, m_llExposureA);
  const std::int64_t t2 = sum(t1, m_llDelayB);
  const std::int64_t t3 = sum(t2, m_llExposureB);
  return {position_of_delay_a(), position(static_cast<float>(t1) / grid), position(static_cast<float>(t2) / grid),
          position(static_cast<float>(t3) / grid)};
}

// In single-image mode there is one entry per shown time, without the delay when it is disabled.
// Time base 0 turns ns into ms with six decimals, 1 turns us into ms, and 2 turns ms into s. For
// example, a delay of 250 at base 1 reads "Delay: 0.250ms". Any other time base yields no entries.
std::vector<TimingDiagramModel::Text> TimingDiagramModel::legend() const {
  std::vector<Text> out;
  const int zz = z();
  const QColor none;
  if (!m_bDoubleImage) {
    const char* fmt = m_nTimeBase == 0 ? "%s: %4.6fms    " : m_nTimeBase == 1 ? "%s: %4.3fms    " : "%s: %4.3fs    ";
    if (m_nTimeBase < 0 || m_nTimeBase > 2) return out;
    const double div = m_nTimeBase == 0 ? 1000000.0 : 1000.0;
    if (!m_bDelayDisabled) out.push_back({format(fmt, "Delay", m_llDelayA / div), 120 / zz - 30, none});
    out.push_back({format(fmt, "Exposure", m_llExposureA / div), 360 / zz - 10, none});
    return out;
  }
  // In double-image mode there are four entries with colour swatches, always printed as ms with
  // six decimals, so only time bases 0 and 1 produce them.
  if (m_nTimeBase != 0 && m_nTimeBase != 1) return out;
  const double div = m_nTimeBase == 0 ? 1000000.0 : 1000.0;
  out.push_back({format("%s A: %4.6fms    ", "Delay", m_llDelayA / div), 60 / zz, QColor(0, 255, 0)});
  out.push_back({format("%s A: %4.6fms    ", "Exposure", m_llExposureA / div), 200 / zz, QColor(0, 0, 255)});
  out.push_back({format("%s B: %4.6fms    ", "Delay", m_llDelayB / div), 360 / zz, QColor(255, 255, 0)});
  out.push_back({format("%s B: %4.6fms    ", "Exposure", m_llExposureB / div), 500 / zz, QColor(0, 255, 255)});
  return out;
}

// Three labels sit at the left end, the middle and the right end, showing 0, 10 and 20 grid steps
// (20 steps of 30 units span 600 of the 620). Below small_limit the grid is printed in the base
// unit; above it, divided into the next unit, with one decimal for the middle when 5 * grid is not
// a whole unit. Example, base 1: grid 100 gives 0us, 1000us and 2000us; grid 1000 gives 0ms, 10ms
// and 20ms.
std::vector<TimingDiagramModel::Text> TimingDiagramModel::axis_labels() const {
  const long long g = m_llGrid;
  const int zz = z();
  const QColor none;
  struct Scale {
    long long small_limit;  // below: the base unit with plain numbers
    const char* small_fmt;
    const char *unit_fmt, *unit_fmt_fraction;  // larger grids: one unit up
    long long divisor;
    int right_small, right_large;
  };
  Scale s;
  switch (m_nTimeBase) {
    case 0:
      // For time base 0, grids of 25000 ns and more skip the us scale and divide straight into ms.
      s = g < 25000 ? Scale{50, "%4lldns", "%4lldus ", "%4.1fus ", 1000, 620 / zz, 612 / zz}
                    : Scale{50, "%4lldns", "%4lldms ", "%4.1fms ", 1000000, 620 / zz, 612 / zz};
      break;
    case 1:
      s = Scale{250, "%4lldus", "%4lldms ", "%4.1fms ", 1000, 620 / zz - 5, 612 / zz - 10};
      break;
    case 2:
      s = Scale{500, "%4lldms", "%4llds ", "%4.1fs ", 1000, 620 / zz - 5, 612 / zz};
      break;
    default:
      return {};
  }
  if (g < s.small_limit) {
    return {{format(s.small_fmt, 0LL), 10, none},
            {format(s.small_fmt, 10 * g), 320 / zz, none},
            {format(s.small_fmt, 20 * g), s.right_small, none}};
  }
  const QString middle = (5 * g) % s.divisor != 0 ? format(s.unit_fmt_fraction, 10.0 * g / s.divisor)
                                                  : format(s.unit_fmt, 10 * g / s.divisor);
  return {{format(s.unit_fmt, 0LL), 10, none},
          {middle, 312 / zz, none},
          {format(s.unit_fmt, 20 * g / s.divisor), s.right_large, none}};
}

// The pixel x of a handle is its bar end plus the start offset of 6 reference units, times the
// active x scale.
int TimingDiagramModel::centre_px(int end) const { return static_cast<int>((end + 6) * m_dScaleX); }

// The row is converted to reference units. Delay handles are hit in rows 15 to 25 and exposure
// handles in rows 27 to 37, within 4 pixels of the handle centre on x. Later tests override
// earlier ones, so where hit boxes overlap, B wins over A and exposure over delay. Example: scale
// 2 and exposure A end 237 give centre 486, so x from 482 to 490 hits.
bool TimingDiagramModel::press(int x, int y_px) {
  m_nDragX = x;
  m_nDragY = m_dScaleY > 0 ? static_cast<int>(y_px / m_dScaleY) : 0;
  // Cleared first so that a miss never leaves the state of an earlier drag behind.
  m_nDragState = kNone;
  const Ends e = ends();
  const int y = m_nDragY;
  const bool delay_band = y >= 15 && y <= 25, exposure_band = y >= 27 && y <= 37;
  auto near = [&](int end) { return std::abs(x - centre_px(end)) < 5; };
  bool captured = false;
  if (near(e.delay_a) && delay_band) {
    captured = true;
    // A disabled delay A still captures the mouse but starts no drag.
    if (!m_bDelayDisabled) m_nDragState = kDelayA;
  }
  if (near(e.exposure_a) && exposure_band) captured = true, m_nDragState = kExposureA;
  if (m_bDoubleImage) {
    if (near(e.delay_b) && delay_band) captured = true, m_nDragState = kDelayB;
    if (near(e.exposure_b) && exposure_band) captured = true, m_nDragState = kExposureB;
  }
  return captured;
}

// Every state other than the first three yields exposure B, so this is called only after move has
// checked that a drag is active.
std::int64_t& TimingDiagramModel::dragged_value() {
  switch (m_nDragState) {
    case kDelayA: return m_llDelayA;
    case kExposureA: return m_llExposureA;
    case kDelayB: return m_llDelayB;
    default: return m_llExposureB;
  }
}

// Half the mouse travel from the drag origin is added to the remainder and divided by the x scale.
// A step is applied when the result reaches -1 or below, or 0.8 or above (1.0 for delay A). Its
// whole part is the step, multiplied by grid/20 from grid 50 upward. The new value is then rounded
// down to a multiple of grid/20. Example: scale 2, grid 100, origin 100, x 110: (5 + 0) / 2 = 2.5,
// so n = 2, times 5 gives 10 added.
int TimingDiagramModel::move(int x) {
  x = std::max(x, 0);
  if (m_bDelayDisabled) m_llDelayA = 0;
  // Delay A is zeroed while the delay is disabled even when no drag is active.
  if (m_nDragState == kNone || m_dScaleX <= 0) return 0;
  m_dDragRemainder = (0.5 * (x - m_nDragX) + m_dDragRemainder) / m_dScaleX;
  // A remainder beyond 40 units in either direction is discarded and makes no step.
  if (m_dDragRemainder < -40) m_dDragRemainder = 0;
  if (m_dDragRemainder > 40) {
    m_dDragRemainder = 0;
    return 0;
  }
  const double upper = m_nDragState == kDelayA ? 1.0 : 0.8;
  if (m_dDragRemainder > -1 && m_dDragRemainder < upper) return 0;

  std::int64_t n = static_cast<std::int64_t>(m_dDragRemainder);
  const std::int64_t q = m_llGrid / 20;
  if (m_llGrid >= 50) n *= q;
  const std::int64_t unit = q < 1 ? 1 : q;
  std::int64_t& value = dragged_value();
  std::int64_t v = sum(value, n);
  v = v / unit * unit;
  const bool delay = m_nDragState == kDelayA || m_nDragState == kDelayB;
  // Delays floor at 0 and exposures at 1. A value past the maximum plus kDragOverflow resets to 0
  // for delay A and to 1 for the others; anything else above the maximum is capped.
  if (delay ? v <= 0 : v <= 1) v = delay ? 0 : 1;
  if (v > sum(m_llMaxTime, kDragOverflow)) v = m_nDragState == kDelayA ? 0 : 1;
  if (v > m_llMaxTime) v = m_llMaxTime;
  value = v;
  // The remainder restarts after each applied step; m_nDragX is unchanged here, and
  // place_drag_origin moves it.
  m_dDragRemainder = 0;
  // The return value tells a delay step from an exposure step for the message the window posts.
  return delay ? 0x204 : 0x202;
}

// Ends any drag. The returned lParam tells a delay drag from an exposure drag; 0 means no drag was
// active, so nothing is posted.
int TimingDiagramModel::release() {
  const int state = m_nDragState;
  m_nDragState = kNone;
  if (state == kDelayA || state == kDelayB) return 5;
  if (state == kExposureA || state == kExposureB) return 3;
  return 0;
}

// Moves the origin to the dragged handle's end in pixels (plus 7), so later moves measure from
// where the handle now stands; without a drag the origin is returned unchanged.
int TimingDiagramModel::place_drag_origin() {
  const Ends e = ends();
  int end = 0;
  switch (m_nDragState) {
    case kDelayA: end = e.delay_a; break;
    case kExposureA: end = e.exposure_a; break;
    case kDelayB: end = e.delay_b; break;
    case kExposureB: end = e.exposure_b; break;
    default: return m_nDragX;
  }
  m_nDragX = static_cast<int>(end * m_dScaleX + 7);
  return m_nDragX;
}

}  // namespace wek::campanel::controls
