// The camera clock: the monotonic clock, or a manual clock that tests advance by hand.
#pragma once

#include <cstdint>

namespace wek::tq5::clock {

bool manual();
std::int64_t now();                   // ns
std::int64_t wall(std::int64_t t);    // wall-clock ns since 1970 of camera time t
void set_manual(bool on, std::int64_t epoch_ns);
std::int64_t advance(std::uint64_t ns);  // manual clock only; returns the new time

}  // namespace wek::tq5::clock
