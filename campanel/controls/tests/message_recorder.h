// A parent window for controls under test: it keeps every message it receives, in order, and
// may answer or act on each through a handler.
#pragma once

#include <functional>
#include <vector>

#include "window/message_window.h"

namespace wek::campanel::controls::test {

struct Message {
  win::UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Message&) const = default;
};

class MessageRecorder : public win::MessageWindow {
 public:
  using MessageWindow::MessageWindow;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override {
    got.push_back({message, wparam, lparam});
    return handler ? handler(message, wparam, lparam) : 0;
  }
  std::vector<win::UINT> numbers() const {
    std::vector<win::UINT> out;
    for (const auto& m : got) out.push_back(m.message);
    return out;
  }
  std::vector<Message> got;
  std::function<win::LRESULT(win::UINT, WPARAM, LPARAM)> handler;
};

}  // namespace wek::campanel::controls::test
