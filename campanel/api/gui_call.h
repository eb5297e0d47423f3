// How the dialog's exports reach the GUI thread when they need an answer: the work runs
// there (inline when the export is called on it) and the export waits up to its time-out.
// The answer is written to the caller's memory only when it came in time; work that runs
// after the time-out writes nowhere the caller can see.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "api/dialog_results.h"
#include "wek/gui/gui_thread.h"

namespace wek::campanel {

// 0 with *answer set (when answer is not null), or WEK_ERROR_DLG_TIMEOUT. `owner` is the
// dialog the work is for: it waits while that dialog waits for its camera.
template <class R>
std::uint32_t call_on_gui(std::function<R()> work, std::chrono::milliseconds timeout, R* answer,
                          const void* owner = nullptr) {
  std::optional<R> reply = win::GuiThread::instance().send<R>(std::move(work), timeout, owner);
  if (!reply) return WEK_ERROR_DLG_TIMEOUT;
  if (answer != nullptr) *answer = *reply;
  return 0;
}

}  // namespace wek::campanel
