// How long the image thread may stay away from a packet ring while an image streams in.
//
// The ring hands over a block at the latest one retire time after its first frame, so a
// reader that waits on it wakes about once a millisecond, and each wake-up costs more than
// the packets it brings. Once the image's pace is known (the packet ids handed over between
// two looks), the reader sleeps through what is still to come, waking a margin before the
// pace predicts the image's end, and then takes every block handed over meanwhile at once.
// It never stays away longer than half of what the ring holds at that pace (nor beyond the
// image's deadline), and sleeps once per progress: when nothing new came, it waits on the
// ring again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace wek::gvlink {

class ReaderPace {
 public:
  using Clock = std::chrono::steady_clock;
  // What the ring holds: IP packets of the stream's size, and how long it lasts when the
  // kernel hands over a block per retire time.
  struct Ring {
    std::size_t packets = 0;
    std::chrono::microseconds blockTime{0};
  };
  // A sleep shorter than this saves no wake-up over waiting on the ring.
  static constexpr std::chrono::microseconds kShortest{2000};
  // The stream's pace wavers: the reader wakes this long before the predicted end.
  static constexpr std::chrono::microseconds kWakeMargin{1500};

  // A new image (or block) starts: its pace is not known yet.
  void restart() { *this = ReaderPace{}; }
  // At a look that found the ring empty: `highestId` is the highest packet id of the image
  // handed over so far (the trailer is `packets` + 1). Answers how long to sleep before the
  // next look; 0: wait on the ring.
  std::chrono::microseconds quietAhead(std::uint32_t highestId, std::uint32_t packets, Ring ring, Clock::time_point now,
                                       Clock::time_point deadline);

 private:
  std::uint32_t paceId_ = 0;  // the highest id at the look the pace is measured from
  Clock::time_point paceStart_;
  std::uint32_t sleptAt_ = 0;  // the highest id when the reader last slept
};

}  // namespace wek::gvlink
