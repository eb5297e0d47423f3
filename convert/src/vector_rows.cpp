// The runtime choice between the plain and the vector row loops.
#include <atomic>

#include "demosaic_row.h"

namespace wek::develop {
namespace {

std::atomic<bool> g_plain{false};

bool cpu_has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace

bool vector_rows_enabled() { return cpu_has_avx2() && !g_plain.load(std::memory_order_relaxed); }

void force_plain_rows(bool plain) { g_plain.store(plain, std::memory_order_relaxed); }

}  // namespace wek::develop
