/*
 * Reads the platform's clocks and thread facts: a monotonic tick counter for measuring intervals,
 * the local wall-clock time split into fields, and the ids of the calling thread and the processor
 * it runs on.
 */
#include "wek/platform/clock.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace wek::platform {

std::int64_t performance_counter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kPerformanceFrequency + ts.tv_nsec;
}

LocalTime local_time_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  // tm_year counts from 1900 and tm_mon from 0; milliseconds come from truncating nanoseconds, so
  // 999,999,999 ns gives 999.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                   tm.tm_sec,         static_cast<int>(ts.tv_nsec / 1'000'000), tm.tm_wday};
}

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

int current_processor() { return sched_getcpu(); }

}  // namespace wek::platform
