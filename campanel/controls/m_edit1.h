// An edit that posts its parent a chosen message when it is clicked and another when the user
// leaves it (wParam and lParam 0; message 0 posts nothing; its own context menu taking the focus
// is not leaving it: window/edit_focus.h), and remembers whether the user typed into it since
// it was last left or reset. Every change the user makes to the
// text counts as typing: a character, BackSpace, Delete, cut, paste (by keys or the context
// menu), undo, redo or a drop. A text the program sets does not.
#pragma once

#include <QLineEdit>

#include "window/messages.h"

namespace wek::campanel::controls {

class CMEdit1 : public QLineEdit {
 public:
  explicit CMEdit1(QWidget* parent = nullptr);

  win::UINT SetClickMessage(win::UINT message) { return m_nClickMsg = message; }
  win::UINT SetKillFocusMessage(win::UINT message) { return m_nKillFocusMsg = message; }
  bool WasTyped() const { return m_bTyped; }
  void ResetTyped() { m_bTyped = false; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  win::UINT m_nClickMsg = 0;
  win::UINT m_nKillFocusMsg = 0;
  bool m_bTyped = false;
};

}  // namespace wek::campanel::controls
