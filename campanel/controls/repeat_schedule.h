// When a held auto-repeat button repeats its command: the first command 500 ms after the
// press, then nine commands 500 ms apart, nine 250 ms apart, and then one every 100 ms until
// the release. The schedule counts ticks; the button runs the timer.
#pragma once

#include <array>
#include <cstdint>

namespace wek::campanel::controls {

class RepeatSchedule {
 public:
  static constexpr int kFirstIntervalMs = 500;
  static constexpr std::uint32_t kTicksPerStage = 8;

  // The press: the interval the timer starts with.
  int press();
  // One tick of the timer; true when the repeat should move to its next, faster stage (the
  // button then posts itself WM_REPEAT_DONE, and later calls next_stage()).
  bool tick();
  // The interval the timer restarts with for the next stage.
  int next_stage();
  void release();

  std::uint32_t m_nTicks = 0;
  std::uint32_t m_nStage = 0;
  std::array<std::uint32_t, 3> m_nIntervals{500, 250, 100};
};

}  // namespace wek::campanel::controls
