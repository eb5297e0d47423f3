// Time helpers: a monotonic counter in nanoseconds (the performance counter) and the local
// time of day with milliseconds.
#pragma once

#include <cstdint>

#include "wek/platform/export.h"

namespace wek::platform {

// Monotonic, nanoseconds; frequency is 1e9 per second.
WEK_EXPORT std::int64_t performance_counter();
inline constexpr std::int64_t kPerformanceFrequency = 1'000'000'000;

struct LocalTime {
  int year;         // e.g. 2026
  int month;        // 1..12
  int day;          // 1..31
  int hour;         // 0..23
  int minute;       // 0..59
  int second;       // 0..60
  int millisecond;  // 0..999
  int day_of_week;  // 0 = Sunday
};

WEK_EXPORT LocalTime local_time_now();
// Current thread id as the kernel knows it (gettid), and the current processor number.
WEK_EXPORT std::uint32_t current_thread_id();
WEK_EXPORT int current_processor();

}  // namespace wek::platform
