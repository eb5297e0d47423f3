/*
 * Measures an image's pace from the packet ids seen at looks that found the ring empty, and from
 * that pace answers how long the reader may sleep.
 */
#include "reader_pace.h"

#include <algorithm>

namespace wek::gvlink {

std::chrono::microseconds ReaderPace::quietAhead(std::uint32_t highestId, std::uint32_t packets, Ring ring,
                                                 Clock::time_point now, Clock::time_point deadline) {
  using std::chrono::microseconds;
  // An unusable id, or no progress since the last sleep, means waiting on the ring.
  if (highestId == 0 || highestId > packets || highestId == sleptAt_) return microseconds(0);
  if (paceId_ == 0 || highestId < paceId_) {
    paceId_ = highestId;
    paceStart_ = now;
    return microseconds(0);
  }
  if (highestId == paceId_) return microseconds(0);
  // Microseconds per packet handed over, and what follows from it.
  const double perPacket = static_cast<double>(std::chrono::duration_cast<microseconds>(now - paceStart_).count()) /
                           static_cast<double>(highestId - paceId_);
  // Example: ids 100 to 200 in 10 ms give 100 µs per packet; with 1000 packets, a ring of 20000
  // packets and a 32 ms block time, quiet is min(80.1 ms - 1.5 ms, 16 ms, time to deadline), which
  // is 16 ms.
  const auto toEnd = microseconds(static_cast<std::int64_t>(perPacket * static_cast<double>(packets + 1 - highestId)));
  const auto ringFull = microseconds(static_cast<std::int64_t>(perPacket * static_cast<double>(ring.packets)));
  const auto quiet = std::min({toEnd - kWakeMargin, std::min(ringFull, ring.blockTime) / 2,
                               std::chrono::duration_cast<microseconds>(deadline - now)});
  if (quiet < kShortest) return microseconds(0);
  sleptAt_ = highestId;
  return quiet;
}

}  // namespace wek::gvlink
