// An edit that posts its parent a chosen message when it is clicked and another when it loses
// the focus (wParam and lParam 0; message 0 posts nothing), and remembers whether the user
// typed into it since it last lost the focus or was reset.
#pragma once

#include <QLineEdit>

#include "window/messages.h"

namespace wek::campanel::controls {

class CMEdit1 : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

  win::UINT SetClickMessage(win::UINT message) { return m_nClickMsg = message; }
  win::UINT SetKillFocusMessage(win::UINT message) { return m_nKillFocusMsg = message; }
  bool WasTyped() const { return m_bTyped; }
  void ResetTyped() { m_bTyped = false; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  win::UINT m_nClickMsg = 0;
  win::UINT m_nKillFocusMsg = 0;
  bool m_bTyped = false;
};

}  // namespace wek::campanel::controls
