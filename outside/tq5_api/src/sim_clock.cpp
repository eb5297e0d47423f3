/*
 * Gives camera time in nanoseconds from the steady clock, or from a manual counter that starts at
 * 0 and moves only through advance. wall maps camera time to system-clock time: manual time is
 * added to the epoch given to set_manual, and steady time is shifted by the current gap between
 * the two clocks. Example: manual clock, epoch 1000, t 250 gives 1250.
 */
#include "sim_clock.h"

#include <atomic>
#include <chrono>

namespace wek::tq5::clock {
namespace {
std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manual_now{0};
std::atomic<std::int64_t> g_epoch{0};

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::int64_t system_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

bool manual() { return g_manual.load(); }

std::int64_t now() { return g_manual.load() ? g_manual_now.load() : steady_ns(); }

std::int64_t wall(std::int64_t t) {
  if (g_manual.load()) return g_epoch.load() + t;
  return system_ns() - (steady_ns() - t);
}

void set_manual(bool on, std::int64_t epoch_ns) {
  g_manual_now.store(0);
  g_epoch.store(epoch_ns);
  g_manual.store(on);
}

std::int64_t advance(std::uint64_t ns) {
  // fetch_add returns the old value, so adding ns gives the new time.
  return g_manual_now.fetch_add(static_cast<std::int64_t>(ns)) + static_cast<std::int64_t>(ns);
}

}  // namespace wek::tq5::clock
