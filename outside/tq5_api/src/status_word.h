// Writing a caller's buffer status word, which the caller may read on another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace wek::tq5 {

inline void store_status(std::uint32_t* p, std::uint32_t v) {
  if (p == nullptr) return;
  if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint32_t) == 0) {
    std::atomic_ref<std::uint32_t>(*p).store(v, std::memory_order_release);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

}  // namespace wek::tq5
