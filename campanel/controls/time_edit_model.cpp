/*
 * Holds one value split over up to six segments, index 0 the lowest, and converts it to and from
 * the edit's text, per-segment values and the unit label. The constructor links each segment to
 * the one above, and stepping carries and borrows along that chain. SetValue divides the value
 * down the segments, while GetValue and SetText rebuild it as the sum of each value times its
 * factor, saturating instead of overflowing. The text lists the highest segment first, and
 * SegmentAtPosition counts positions from that end.
 */
#include "time_edit_model.h"

#include "leading_integer.h"

#include <algorithm>
#include <limits>

namespace wek::campanel::controls {
namespace {

std::int32_t saturate32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Overflow only happens past the limit of b's sign, so that sign picks the bound.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

}  // namespace

TimeEditModel::TimeEditModel() {
  for (int i = 0; i + 1 < kSegments; ++i) m_Segments[i].next = &m_Segments[i + 1];
}

void TimeEditModel::SetSegment(int index, const TimeEditSegmentDef& def) {
  if (!valid(index)) return;
  TimeEditSegment& s = m_Segments[index];
  s.digits = def.digits;
  s.factor = def.factor;
  s.minimum = def.minimum;
  s.count = def.count;
  s.carry = def.carry;
  s.unit = def.unit;
}

// The top is applied first and the minimum last, so a count at or below the minimum, such as 0,
// leaves the value at the minimum.
void TimeEditModel::clamp(TimeEditSegment& s) {
  const std::int64_t top = std::int64_t{s.count} - 1;
  std::int64_t v = s.value;
  if (v > top) v = top;
  if (v < s.minimum) v = s.minimum;
  s.value = saturate32(v);
}

void TimeEditModel::SetValue(std::int64_t value) {
  std::int64_t v = value > m_llMaximum ? m_llMaximum : value;
  m_llValue = v;
  for (int i = 0; i < kSegments; ++i) {
    TimeEditSegment& s = m_Segments[i];
    if (s.digits == 0) continue;
    // Each segment keeps the remainder by its count and passes the quotient up, and the highest
    // defined one takes the rest: with counts 1000 and 60 below a third segment, 125500 gives 500,
    // 5 and 2.
    if (i + 1 < kSegments && m_Segments[i + 1].digits != 0) {
      // A segment without values takes no share and passes the value on undivided.
      if (s.count > 0) {
        s.value = static_cast<std::int32_t>(v % s.count);
        v /= s.count;
      } else {
        s.value = 0;
      }
    } else {
      s.value = saturate32(v);
    }
    clamp(s);
  }
}

std::int64_t TimeEditModel::GetValue() {
  std::int64_t sum = 0;
  for (const TimeEditSegment& s : m_Segments) {
    if (s.digits != 0) sum = saturating_add(sum, saturating_mul(s.value, s.factor));
  }
  // A negative sum resets the segments through SetValue to 0, or to the maximum when that is below
  // 0, and 0 is reported.
  if (sum >= 0) {
    m_llValue = sum;
    return sum;
  }
  SetValue(std::min<std::int64_t>(m_llMaximum, 0));
  m_llValue = 0;
  return 0;
}

std::uint32_t TimeEditModel::SetText(const QString& text) {
  QString rest = text;
  for (TimeEditSegment& s : m_Segments) {
    if (s.digits == 0) continue;
    // Fields are read from the right, segment 0 first, each from the text after the last
    // separator: "01:02:003" with widths 2, 2 and 3 gives 3, 2 and 1. Segments left when no
    // separator remains keep their values.
    const qsizetype sep = rest.lastIndexOf(QChar(static_cast<char16_t>(m_chSeparator)));
    QString field = sep < 0 ? rest : rest.mid(sep + 1);
    // A field longer than its width keeps its rightmost characters, as after overtyping, and a
    // negative reading becomes 0.
    if (s.digits > 0 && field.size() > s.digits) field = field.right(s.digits);
    s.value = std::max(leading_integer(field), 0);
    clamp(s);
    if (sep < 0) break;
    rest.truncate(sep);
  }
  std::int64_t sum = 0;
  for (const TimeEditSegment& s : m_Segments) sum = saturating_add(sum, saturating_mul(s.value, s.factor));
  m_llValue = sum;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum));
}

QString TimeEditModel::GetText() const {
  QString text;
  for (int i = kSegments - 1; i >= 0; --i) {
    const TimeEditSegment& s = m_Segments[i];
    if (s.digits == 0) continue;
    text += QStringLiteral("%1").arg(s.value, std::clamp(s.digits, 0, 10), 10, QChar(u'0'));
    if (i != 0) text += QChar(static_cast<char16_t>(m_chSeparator));
  }
  return text;
}

std::int32_t TimeEditModel::GetSegmentValue(int index) const { return valid(index) ? m_Segments[index].value : 0; }

std::int64_t TimeEditModel::SetSegmentValue(int index, std::int32_t value) {
  if (valid(index)) {
    m_Segments[index].value = value;
    clamp(m_Segments[index]);
  }
  return GetValue();
}

std::int64_t TimeEditModel::StepSegment(int index, std::int32_t delta) {
  if (valid(index)) {
    // Above a total of 1, a step may go down to 0 instead of stopping at each segment's minimum.
    const bool relaxed = GetValue() > 1;
    step(m_Segments[index], delta, relaxed);
  }
  return GetValue();
}

// Odometer stepping: -1 when the segment (or the chain it borrowed from) hit its bottom, +1 when
// it hit its top, else 0. A carry only runs into a defined segment above, and a segment
// without values stays at its minimum instead of dividing by its count.
int TimeEditModel::step(TimeEditSegment& s, std::int32_t d, bool relaxed) {
  if (s.count <= 0) {
    s.value = s.minimum;
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
  }
  s.value = saturate32(std::int64_t{s.value} + d);
  const bool carries = s.carry && defined(s.next);
  const std::int64_t magnitude = d < 0 ? -std::int64_t{d} : std::int64_t{d};
  int result = 0;
  if (relaxed ? s.value < 0 : s.value < s.minimum) {
    if (!carries) {
      s.value = s.minimum;
      return -1;
    }
    // A step larger than the count wraps by its remainder and borrows its quotient. Otherwise one
    // is borrowed and the segment becomes count + d, capped at count - 1: with count 60 and d -1
    // it wraps to 59.
    std::int32_t r = d, borrow = -1;
    if (magnitude > s.count) {
      r = d % s.count;
      borrow = d / s.count;
    }
    if (r != 0) s.value = saturate32(std::min<std::int64_t>(std::int64_t{s.count} + r, std::int64_t{s.count} - 1));
    if (s.value < s.minimum) s.value = s.minimum;
    // If the segment above bottomed out, this one drops to its minimum too.
    if (step(*s.next, borrow, false) == -1) {
      s.value = s.minimum;
      result = -1;
    }
  } else if (s.value >= s.count) {
    if (!carries) {
      s.value = s.count - 1;
      return 1;
    }
    // On overflow this segment restarts at 0 or its minimum and carries 1, or the step divided by
    // the count when the step exceeds the count: count 60, value 59 and d 1 give 0 here and 1
    // above.
    const std::int32_t c = magnitude > s.count ? d / s.count : 1;
    s.value = relaxed ? 0 : s.minimum;
    step(*s.next, c, relaxed);
  }
  return result;
}

int TimeEditModel::SegmentAtPosition(int position) const {
  int end = 0;
  for (int i = kSegments - 1; i >= 0; --i) {
    if (m_Segments[i].digits == 0) continue;
    // Each segment spans its digits plus a separator, so with widths 2, 2 and 3 from the highest,
    // positions 0-2, 3-5 and 6 onward fall in the three segments.
    end += m_Segments[i].digits + 1;
    if (end > position) return i;
  }
  return 0;
}

QString TimeEditModel::Markup(int marked) const {
  QString markup;
  for (int i = kSegments - 1; i >= 0; --i) {
    const TimeEditSegment& s = m_Segments[i];
    if (s.digits == 0) continue;
    if (i == marked) {
      markup += QStringLiteral("<u><font color=\"#0000FF\"><b>") + s.unit + QStringLiteral("</b></font></u>");
    } else {
      markup += s.unit;
    }
    if (i != 0) markup += QChar(static_cast<char16_t>(m_chSeparator));
  }
  return markup;
}

std::int32_t TimeEditModel::KeyStep(std::int32_t& repeat, bool up) {
  // After more than 50 earlier repeats the step is 11, from 100 it is 111, and from 150 it is
  // 1111, with repeat pinned at 200.
  const std::int32_t n = repeat;
  std::int32_t step = 1;
  if (n > 50) step = 11;
  if (n + 1 > 100) step = 111;
  if (n + 1 > 150) {
    step = 1111;
    repeat = 200;
  } else {
    repeat = n + 1;
  }
  return up ? -step : step;
}

}  // namespace wek::campanel::controls
