// The logic of the segmented time edit: one number shown as up to six fixed-width fields
// (segments), each with its own weight, range and unit, stepped like an odometer. The model
// holds no window; CTimeEdit puts its text into an edit and turns keys into notifications.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace wek::campanel::controls {

struct TimeEditSegment {
  std::int32_t value = 0;
  std::int32_t digits = 0;  // 0: the segment is not defined
  std::int64_t factor = 0;
  std::int32_t minimum = 0;
  std::int32_t count = 0;  // values run from minimum to count - 1 and carry at count
  TimeEditSegment* next = nullptr;  // the segment one place higher
  bool carry = false;
  QString unit;
};

struct TimeEditSegmentDef {
  std::int32_t digits = 0;
  std::int64_t factor = 0;
  std::int32_t minimum = 0;
  std::int32_t count = 0;
  bool carry = false;
  QString unit;
};

class TimeEditModel {
 public:
  static constexpr int kSegments = 6;
  static constexpr int kMaxTextLength = 29;

  TimeEditModel();
  TimeEditModel(const TimeEditModel&) = delete;
  TimeEditModel& operator=(const TimeEditModel&) = delete;

  // Out-of-range indexes are ignored; the segment's value does not change.
  void SetSegment(int index, const TimeEditSegmentDef& def);
  void SetMaximum(std::int64_t maximum) { m_llMaximum = maximum; }
  std::int64_t maximum() const { return m_llMaximum; }
  void SetValue(std::int64_t value);
  std::int64_t GetValue();
  std::int64_t last_value() const { return m_llValue; }
  // Reads a text in the edit's layout into the segments; the low 32 bits of the new value.
  std::uint32_t SetText(const QString& text);
  QString GetText() const;
  std::int32_t GetSegmentValue(int index) const;
  std::int64_t SetSegmentValue(int index, std::int32_t value);
  std::int64_t StepSegment(int index, std::int32_t delta);
  // The segment holding a character position; a position past every segment gives segment 0.
  int SegmentAtPosition(int position) const;
  // The unit label: every unit, the one of `marked` underlined, blue and bold.
  QString Markup(int marked) const;
  const TimeEditSegment& segment(int index) const { return m_Segments[index]; }

  wchar_t m_chSeparator = L':';

  // The Up/Down step of the key-down after `repeat` earlier ones (1, 11, 111, 1111; negative
  // for Up), advancing `repeat`.
  static std::int32_t KeyStep(std::int32_t& repeat, bool up);

 private:
  static bool valid(int index) { return index >= 0 && index < kSegments; }
  bool defined(const TimeEditSegment* s) const { return s != nullptr && s->digits != 0; }
  int step(TimeEditSegment& s, std::int32_t d, bool relaxed);
  static void clamp(TimeEditSegment& s);

  std::array<TimeEditSegment, kSegments> m_Segments;
  std::int64_t m_llValue = 0;
  // Not set by the owner yet: everything is accepted.
  std::int64_t m_llMaximum = INT64_MAX;
};

}  // namespace wek::campanel::controls
