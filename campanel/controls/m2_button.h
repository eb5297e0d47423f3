// A button whose press is one synchronous WM_CONTROL_ACTION (its control id) to the parent,
// which opens a popup slider beside it. The press itself shows no pressed state, takes no
// mouse grab and gives no click; in check-box mode the button shows itself checked afterwards.
#pragma once

#include "m_button.h"

namespace wek::campanel::controls {

class CM2Button : public CMButton {
 public:
  using CMButton::CMButton;

  QWidget* m_pPartner = nullptr;  // the window the button belongs to (pages only)
  std::uint32_t m_nPartnerId = 0;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace wek::campanel::controls
