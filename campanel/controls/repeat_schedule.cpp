/*
 * Counts ticks per repeat stage: eight ticks only count, the ninth reports a stage change once,
 * and next_stage restarts the count and steps through m_nIntervals, staying on the last.
 */
#include "repeat_schedule.h"

namespace wek::campanel::controls {

int RepeatSchedule::press() { return kFirstIntervalMs; }

bool RepeatSchedule::tick() {
  if (m_nTicks < kTicksPerStage) {
    ++m_nTicks;
    return false;
  }
  if (m_nTicks == kTicksPerStage) {
    m_nTicks = kTicksPerStage + 1;
    return true;
  }
  return false;
}

int RepeatSchedule::next_stage() {
  m_nTicks = 0;
  if (m_nStage < m_nIntervals.size() - 1) ++m_nStage;
  return static_cast<int>(m_nIntervals[m_nStage]);
}

void RepeatSchedule::release() {
  m_nTicks = 0;
  m_nStage = 0;
}

}  // namespace wek::campanel::controls
