// An owner-drawn push button: a flat look that lights up under the mouse, or a raised
// three-dimensional look, with background and caption colours per state, an icon or a bitmap
// placed beside, above or right of its caption, and a tool tip. A click tells the parent with
// WM_COMMAND / BN_CLICKED (sent, the button as lParam); before that it toggles the checked state
// in check-box mode (drawn pressed while checked), or shows the button's popup menu and posts
// the chosen command to the menu's owner, or opens the button's link.
// A link is opened through QDesktopServices, so a host (or a test) can take it with
// QDesktopServices::setUrlHandler instead of the desktop's browser.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <array>

#include "button_layout.h"
#include "colorref.h"
#include "window/messages.h"

class QMenu;

namespace wek::campanel::controls {

// Results of the setters.
inline constexpr int BTNST_OK = 0, BTNST_INVALIDRESOURCE = 1, BTNST_FAILEDMASK = 2, BTNST_INVALIDINDEX = 3,
                     BTNST_INVALIDALIGN = 4, BTNST_BADPARAM = 5, BTNST_INVALIDPRESSEDSTYLE = 6;
// Second-image choices of the image setters besides an image: none, a grey or a darker copy.
inline constexpr int BTNST_AUTO_NONE = 0, BTNST_AUTO_GRAY = -2, BTNST_AUTO_DARKER = -3;
// Colour indexes.
inline constexpr int BTNST_COLOR_BK_IN = 0, BTNST_COLOR_FG_IN = 1, BTNST_COLOR_BK_OUT = 2,
                     BTNST_COLOR_FG_OUT = 3, BTNST_COLOR_BK_FOCUS = 4, BTNST_COLOR_FG_FOCUS = 5;
// Press offset styles.
inline constexpr int BTNST_PRESSED_LEFTRIGHT = 0, BTNST_PRESSED_TOPBOTTOM = 1;
// The tool tip style bit of UseBalloonTooltip.
inline constexpr std::uint32_t BTNST_TOOLTIP_BALLOON = 0x40;
// Cursors SetHoverCursor knows, by their system cursor numbers.
inline constexpr int IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
                     IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649;
// Links are cut to this many characters.
inline constexpr int BTNST_MAX_LINK = 260;

class CButtonST : public QPushButton {
 public:
  explicit CButtonST(QWidget* parent = nullptr);
  ~CButtonST() override;

  // Icons from the library's own set; second id 0 for none, BTNST_AUTO_GRAY / BTNST_AUTO_DARKER
  // for a copy of the first. Result 0, or 1 when the first icon is unknown (the button then
  // shows no image).
  int SetIcon(int id, int second_id = 0) { return SetIconWithSize(id, 0, 0, second_id, 0, 0); }
  int SetIconWithSize(int id, int width, int height, int second_id, int second_width, int second_height);
  // The same with pictures the caller made.
  int SetIconHandles(const QPixmap& icon, const QPixmap& second);
  int SetIconHandles(const QPixmap& icon, int auto_second = BTNST_AUTO_NONE);
  // Bitmaps whose pixels of the transparent colour (0x00BBGGRR) let the background through;
  // from the library's own set, or made by the caller. Result 0, 1 when the first is unusable
  // (the button then shows no image).
  int SetBitmapIds(int id, COLORREF transparent, int second_id, COLORREF second_transparent);
  int SetBitmapHandles(const QImage& bitmap, COLORREF transparent, const QImage& second,
                       COLORREF second_transparent);
  int SetBitmapHandles(const QImage& bitmap, COLORREF transparent, int auto_second = BTNST_AUTO_NONE);
  // Check-box mode only.
  void SetCheck(bool checked, bool repaint);
  bool IsChecked() const { return m_bChecked; }
  int SetFlatStyle(bool flat, bool repaint);
  int SetImageAlignment(int align, bool repaint);
  int SetPressOffsetStyle(int style, bool repaint);
  int SetStateColor(int index, COLORREF colour, bool repaint);
  int GetStateColor(int index, COLORREF* colour) const;
  int ShadeStateColor(int index, int shade, bool repaint);
  void ResetStateColors(bool repaint);
  void SetHoverAlways(bool always) { m_bAlwaysTrack = always; }
  // A system cursor number shown over the button, 0 for none; 1 for an unknown one (none then).
  int SetHoverCursor(int cursor_id, bool repaint);
  int SetBorderDrawn(bool draw, bool repaint);
  int SetFocusInFlat(bool draw, bool repaint);
  // The tool tip's text (the first call makes it), shown or not; an empty text does nothing.
  void SetTooltip(const QString& text, bool activate = true);
  void EnableTooltip(bool enable);
  void UseBalloonTooltip() { m_dwToolTipStyle |= BTNST_TOOLTIP_BALLOON; }
  // The link opened on a click (cut to 260 characters); empty for none.
  void SetLink(const QString& link);
  // The menu shown below the button on a click, which the button then owns; the command of the
  // chosen item (the action's data) is posted to `owner` as WM_COMMAND. Null for none.
  int SetPopupMenu(QMenu* menu, QWidget* owner, bool repaint);
  // `message` (wParam the menu, lParam `lparam`) sent to `receiver` just before the menu shows.
  void SetPopupMenuNotify(QWidget* receiver, win::UINT message, LPARAM lparam);
  // No image margins, and the button's size the first icon's (else the first bitmap's).
  void FitToImage();
  // Paints the parent's background under the button instead of a colour.
  int SetTransparent(bool repaint);
  // Transparent mode only (else 5): the background from a picture of the parent's client area.
  int SetBackgroundFromDc(const QPixmap& parent_picture);
  bool IsDefaultButton() const { return isDefault(); }
  // A flat button under the mouse is drawn as not hovered.
  void ClearHover() { end_hover(); }
  // The control id the button reports in its messages.
  int control_id() const;

  // Configuration the pages write directly.
  bool m_bFlat = true;
  bool m_bDrawBorder = true;
  bool m_bFlatFocus = false;
  bool m_bCheckBox = false;
  bool m_bAlwaysTrack = true;
  int m_nPressOffsetX = 1, m_nPressOffsetY = 1;
  int m_nImageMarginX = 3, m_nImageMarginY = 3;

  // The state the last paint drew, for the pages and tests.
  bool hovered() const { return m_bMouseOver; }
  bool menu_shown() const { return m_bMenuShown; }
  bool transparent() const { return m_bTransparent; }
  int image_alignment() const { return m_byAlign; }
  std::uint32_t tooltip_style() const { return m_dwToolTipStyle; }
  const QString& link() const { return m_szLink; }
  const QPixmap& icon_image(int index) const { return m_Icons[static_cast<size_t>(index)]; }
  const QPixmap& bitmap_image(int index) const { return m_Bitmaps[static_cast<size_t>(index)]; }

 protected:
  virtual void PaintBackground(QPainter& p, QRect& rect);
  virtual void PaintBorder(QPainter& p, const QRect& rect);
  virtual void PaintIcon(QPainter& p, bool has_caption, const QRect& item, QRect& caption);
  virtual void PaintBitmap(QPainter& p, bool has_caption, const QRect& item, QRect& caption);
  virtual void PaintText(QPainter& p, const QString& text, QRect caption);

  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;

  bool m_bMouseOver = false;
  bool m_bPressed = false, m_bFocused = false, m_bDisabled = false;
  bool m_bChecked = false;
  bool m_bMenuShown = false;
  bool m_bTransparent = false;
  int m_byAlign = BTNST_ALIGN_HORIZ;
  std::uint32_t m_dwToolTipStyle = 0;
  std::array<COLORREF, 6> m_crColors{};
  std::array<QPixmap, 2> m_Icons;    // [0] while hovered or pressed, [1] otherwise (optional)
  std::array<QPixmap, 2> m_Bitmaps;  // the same for bitmaps, masked by their transparent colour

 private:
  void on_clicked();
  void show_menu();
  void end_hover();
  void free_images();
  // The picture index of this state: the second when there is one and the button is not
  // pressed and (in check-box mode or not hovered).
  int image_index(const std::array<QPixmap, 2>& images) const;
  ButtonImagePlace place(bool has_caption, const QRect& item, const QRect& caption, QSize image) const;
  void paint_background_copy(QPainter& p);

  QString m_szLink;
  QString tooltip_text_;
  bool tooltip_active_ = false;
  QMenu* m_hMenu = nullptr;  // a child of the button
  QPointer<QWidget> m_hMenuOwner;
  QPointer<QWidget> menu_notify_receiver_;
  win::UINT menu_notify_message_ = 0;
  LPARAM menu_notify_lparam_ = 0;
  QPixmap background_copy_;
};

}  // namespace wek::campanel::controls
