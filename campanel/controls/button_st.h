// An icon push button that paints itself: a flat look that lights up under the mouse, or a
// raised three-dimensional look, with a background colour per state. A click tells the parent
// with WM_COMMAND / BN_CLICKED (sent, the button as lParam); in check-box mode it also
// toggles the checked state, which then draws the button pressed.
#pragma once

#include <QPixmap>
#include <QPushButton>
#include <array>

#include "colorref.h"
#include "window/messages.h"

namespace wek::campanel::controls {

inline constexpr int BTNST_OK = 0, BTNST_INVALIDRESOURCE = 1, BTNST_INVALIDINDEX = 3;
// Second-icon choices of SetIconWithSize besides an id.
inline constexpr int BTNST_AUTO_GRAY = -2, BTNST_AUTO_DARKER = -3;
// Colour indexes.
inline constexpr int BTNST_COLOR_BK_IN = 0, BTNST_COLOR_FG_IN = 1, BTNST_COLOR_BK_OUT = 2,
                     BTNST_COLOR_FG_OUT = 3, BTNST_COLOR_BK_FOCUS = 4, BTNST_COLOR_FG_FOCUS = 5;

class CButtonST : public QPushButton {
 public:
  explicit CButtonST(QWidget* parent = nullptr);

  // Icons from the library's own set; second id 0 for none. Result 0, or 1 when the first
  // icon is unknown (the button then shows none).
  int SetIcon(int id, int second_id = 0) { return SetIconWithSize(id, 0, 0, second_id, 0, 0); }
  int SetIconWithSize(int id, int width, int height, int second_id, int second_width, int second_height);
  // Check-box mode only.
  void SetCheck(bool checked, bool repaint);
  bool IsChecked() const { return m_bChecked; }
  int SetFlatStyle(bool flat, bool repaint);
  int SetStateColor(int index, COLORREF colour, bool repaint);
  void ResetStateColors(bool repaint);
  // The control id the button reports in its messages.
  int control_id() const;

  // Configuration the pages write directly.
  bool m_bFlat = true;
  bool m_bDrawBorder = true;
  bool m_bFlatFocus = false;
  bool m_bCheckBox = false;
  int m_nPressOffsetX = 1, m_nPressOffsetY = 1;

  // The state the last paint drew, for the pages and tests.
  bool hovered() const { return m_bMouseOver; }
  const QPixmap& icon_image(int index) const { return m_Icons[static_cast<size_t>(index)]; }

 protected:
  virtual void PaintBackground(QPainter& p, QRect& rect);
  virtual void PaintBorder(QPainter& p, const QRect& rect);
  virtual void PaintIcon(QPainter& p, const QRect& rect);

  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;

  bool m_bMouseOver = false;
  bool m_bPressed = false, m_bFocused = false, m_bDisabled = false;
  bool m_bChecked = false;
  std::array<COLORREF, 6> m_crColors{};
  std::array<QPixmap, 2> m_Icons;  // [0] while hovered or pressed, [1] otherwise (optional)

 private:
  void on_clicked();
  void end_hover();
};

}  // namespace wek::campanel::controls
