// A parent window that records what its controls tell it, copying what the pointers in wParam
// and lParam point to while the message is being answered.
#pragma once

#include <QString>
#include <vector>

#include "../control_messages.h"
#include "window/message_window.h"

namespace wek::campanel::controls::test {

struct Recorded {
  win::UINT message;
  WPARAM wparam;
  LPARAM lparam;
  win::NMUPDOWN updown{};  // for step messages
  QString text;            // for WM_TIMEEDIT_TEXT
};

class RecordingParent : public win::MessageWindow {
 public:
  std::vector<Recorded> messages;
  win::UINT step_message = WM_TIMEEDIT_STEP;

  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override {
    Recorded r{message, wparam, lparam, {}, {}};
    if (message == step_message) r.updown = *reinterpret_cast<const win::NMUPDOWN*>(wparam);
    if (message == WM_TIMEEDIT_TEXT) r.text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(lparam));
    messages.push_back(r);
    return 0;
  }

  std::vector<Recorded> of(win::UINT message) const {
    std::vector<Recorded> out;
    for (const Recorded& r : messages) {
      if (r.message == message) out.push_back(r);
    }
    return out;
  }
};

}  // namespace wek::campanel::controls::test
