// Whether anything writes into the stack of a call after the call returned, as a driver
// thread would that kept the address of one of the call's local variables (its status word).
//
// The call runs below some room in the frame of `callBelowRoom`; right after it returns, the
// same thread calls `stackWordsWrittenWhile`, whose frame starts where the call's frames
// started and whose painted area reaches far below them. The area belongs to the test from
// then on: every word that no longer holds the marker when `wait` has returned was written
// by someone else meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace wek::ifdrv::testing {

inline constexpr std::uint32_t kStackMarker = 0x5A17C0DE;
inline constexpr std::size_t kPaintedStackWords = 16384;  // 64 KiB

[[gnu::noinline]] inline std::uint32_t callBelowRoom(const std::function<std::uint32_t()>& call) {
  volatile std::uint8_t room[4096];
  room[0] = 0;
  const std::uint32_t result = call();
  room[sizeof room - 1] = 0;  // keeps the room in the frame, above the call's frames
  return result;
}

[[gnu::noinline]] inline std::size_t stackWordsWrittenWhile(const std::function<void()>& wait) {
  volatile std::uint32_t area[kPaintedStackWords];
  for (auto& word : area) word = kStackMarker;
  wait();  // its frames lie below the area
  std::size_t written = 0;
  for (const auto& word : area) written += word != kStackMarker ? 1 : 0;
  return written;
}

}  // namespace wek::ifdrv::testing
