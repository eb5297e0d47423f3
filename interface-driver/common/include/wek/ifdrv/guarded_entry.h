// The frame of every exported entry point: a library whose load failed serves no camera,
// and no exception leaves the library (it is logged and answered with `failure`).
#pragma once

#include <cstdint>
#include <exception>

#include "wek/ifdrv/attach_steps.h"
#include "wek/logging/logging.h"

namespace wek::ifdrv {

template <typename Body>
std::uint32_t guardedEntry(const char* name, std::uint32_t failure, Body&& body) noexcept {
  if (!isAttached()) return failure;
  try {
    return body();
  } catch (const std::exception& e) {
    log_printf(0x1, 0, "%s: Exception: %s", name, e.what());
  } catch (...) {
    log_printf(0x1, 0, "%s: Exception", name);
  }
  return failure;
}

}  // namespace wek::ifdrv
