/*
 * Stores the button's configuration through setters that each ask for a repaint, and draws it in
 * paintEvent. Each paint first derives the pressed, focused and disabled state from Qt's state,
 * then draws the background (a state colour or a copy of the parent's painting), the border, one
 * image, the caption and the focus frame. Placing the image narrows the caption's room, which the
 * text then uses. Hover is tracked only for flat buttons, through the enter, leave, focus and
 * change events. A click toggles, shows the menu or opens the link, then sends WM_COMMAND to the
 * parent.
 */
#include "button_st.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include "button_icons.h"
#include "window/message_window.h"

namespace wek::campanel::controls {

// The six state colours are filled from the palette before the first paint. WA_Hover makes Qt
// repaint on mouse entry and exit, and every click goes through on_clicked.
CButtonST::CButtonST(QWidget* parent) : QPushButton(parent) {
  ResetStateColors(false);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] { on_clicked(); });
}

CButtonST::~CButtonST() = default;

int CButtonST::control_id() const { return win::control_id(this); }

// Each image setter calls this first, so a button holds icons or bitmaps, never both. FitToImage
// and paintEvent rely on that.
void CButtonST::free_images() {
  m_Icons = {};
  m_Bitmaps = {};
}

int CButtonST::SetIconWithSize(int id, int width, int height, int second_id, int second_width,
                               int second_height) {
  const QPixmap first = button_icon(id, QSize(width, height));
  // The auto choices are ints, not icon ids. Because BTNST_AUTO_NONE is 0, a second id of 0 means
  // no second icon.
  if (second_id == BTNST_AUTO_DARKER || second_id == BTNST_AUTO_GRAY || second_id == BTNST_AUTO_NONE) {
    return SetIconHandles(first, second_id);
  }
  return SetIconHandles(first, button_icon(second_id, QSize(second_width, second_height)));
}

int CButtonST::SetIconHandles(const QPixmap& icon, const QPixmap& second) {
  // The old images are dropped before the null check. A null first icon therefore leaves the
  // button with no image and returns BTNST_INVALIDRESOURCE.
  free_images();
  update();
  if (icon.isNull()) return BTNST_INVALIDRESOURCE;
  m_Icons = {icon, second};
  return BTNST_OK;
}

int CButtonST::SetIconHandles(const QPixmap& icon, int auto_second) {
  QPixmap second;
  // A copy is made only from a usable icon. Any other auto value, BTNST_AUTO_NONE among them,
  // leaves the second null, and image_index then always picks [0].
  if (!icon.isNull() && auto_second == BTNST_AUTO_DARKER) second = darker_icon(icon);
  if (!icon.isNull() && auto_second == BTNST_AUTO_GRAY) second = grey_icon(icon);
  return SetIconHandles(icon, second);
}

int CButtonST::SetBitmapIds(int id, COLORREF transparent, int second_id, COLORREF second_transparent) {
  const QImage first = button_bitmap(id);
  if (second_id == BTNST_AUTO_DARKER || second_id == BTNST_AUTO_GRAY || second_id == BTNST_AUTO_NONE) {
    return SetBitmapHandles(first, transparent, second_id);
  }
  return SetBitmapHandles(first, transparent, button_bitmap(second_id), second_transparent);
}

int CButtonST::SetBitmapHandles(const QImage& bitmap, COLORREF transparent, const QImage& second,
                                COLORREF second_transparent) {
  // As with icons, the old images go before the check, so a null first bitmap leaves no image.
  free_images();
  update();
  if (bitmap.isNull()) return BTNST_INVALIDRESOURCE;
  m_Bitmaps[0] = masked_bitmap(bitmap, transparent);
  if (!second.isNull()) m_Bitmaps[1] = masked_bitmap(second, second_transparent);
  return BTNST_OK;
}

int CButtonST::SetBitmapHandles(const QImage& bitmap, COLORREF transparent, int auto_second) {
  QImage second;
  // The derived copy keys out the same transparent colour as the first bitmap.
  if (!bitmap.isNull() && auto_second == BTNST_AUTO_DARKER) second = darker_bitmap(bitmap, transparent);
  if (!bitmap.isNull() && auto_second == BTNST_AUTO_GRAY) second = grey_bitmap(bitmap, transparent);
  return SetBitmapHandles(bitmap, transparent, second, transparent);
}

void CButtonST::SetCheck(bool checked, bool repaint) {
  // Outside check-box mode the call is ignored. Inside it, m_bChecked feeds m_bPressed at the next
  // paint.
  if (!m_bCheckBox) return;
  m_bChecked = checked;
  if (repaint) update();
}

int CButtonST::SetFlatStyle(bool flat, bool repaint) {
  m_bFlat = flat;
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::SetStateColor(int index, COLORREF colour, bool repaint) {
  // The range 0..5 is the six BTNST_COLOR_* indexes.
  if (index < 0 || index > 5) return BTNST_INVALIDINDEX;
  m_crColors[static_cast<size_t>(index)] = colour;
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::GetStateColor(int index, COLORREF* colour) const {
  // The index is checked before the pointer, so a bad index with a null pointer returns
  // BTNST_INVALIDINDEX.
  if (index < 0 || index > 5) return BTNST_INVALIDINDEX;
  if (colour == nullptr) return BTNST_BADPARAM;
  *colour = m_crColors[static_cast<size_t>(index)];
  return BTNST_OK;
}

int CButtonST::ShadeStateColor(int index, int shade, bool repaint) {
  if (index < 0 || index > 5) return BTNST_INVALIDINDEX;
  if (shade < -255 || shade > 255) return BTNST_BADPARAM;
  // The colour is changed in place, so repeated calls add up. Given shade_color's limit, red 200
  // with shade 80 gets only 55: RGB(200,100,50) becomes RGB(255,155,105).
  COLORREF& colour = m_crColors[static_cast<size_t>(index)];
  colour = shade_color(colour, shade);
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::SetImageAlignment(int align, bool repaint) {
  if (align < BTNST_ALIGN_HORIZ || align > BTNST_ALIGN_OVERLAP) return BTNST_INVALIDALIGN;
  m_byAlign = align;
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::SetPressOffsetStyle(int style, bool repaint) {
  // The offsets move the image (through place) and the caption (in PaintText) only while pressed
  // outside check-box mode. (1,1) moves them diagonally; (0,2) moves them down only.
  if (style == BTNST_PRESSED_LEFTRIGHT) {
    m_nPressOffsetX = 1;
    m_nPressOffsetY = 1;
  } else if (style == BTNST_PRESSED_TOPBOTTOM) {
    m_nPressOffsetX = 0;
    m_nPressOffsetY = 2;
  } else {
    return BTNST_INVALIDPRESSEDSTYLE;
  }
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::SetHoverCursor(int cursor_id, bool repaint) {
  static constexpr std::pair<int, Qt::CursorShape> kCursors[] = {
      {IDC_ARROW, Qt::ArrowCursor}, {IDC_IBEAM, Qt::IBeamCursor},      {IDC_WAIT, Qt::WaitCursor},
      {IDC_CROSS, Qt::CrossCursor}, {IDC_SIZEALL, Qt::SizeAllCursor}, {IDC_NO, Qt::ForbiddenCursor},
      {IDC_HAND, Qt::PointingHandCursor},
  };
  // The cursor is cleared first, so an unknown id leaves no cursor and returns
  // BTNST_INVALIDRESOURCE. An id of 0 means no cursor and returns BTNST_OK.
  unsetCursor();
  int result = cursor_id == 0 ? BTNST_OK : BTNST_INVALIDRESOURCE;
  for (const auto& [id, shape] : kCursors) {
    if (id == cursor_id) {
      setCursor(shape);
      result = BTNST_OK;
    }
  }
  if (repaint) update();
  return result;
}

int CButtonST::SetBorderDrawn(bool draw, bool repaint) {
  m_bDrawBorder = draw;
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::SetFocusInFlat(bool draw, bool repaint) {
  m_bFlatFocus = draw;
  if (repaint) update();
  return BTNST_OK;
}

void CButtonST::SetTooltip(const QString& text, bool activate) {
  // An empty text can't clear an existing tip; EnableTooltip(false) hides it instead.
  if (text.isEmpty()) return;
  tooltip_text_ = text;
  EnableTooltip(activate);
}

void CButtonST::EnableTooltip(bool enable) {
  // Does nothing until a text has been set. Disabling clears Qt's tool tip but keeps
  // tooltip_text_, so enabling again restores it.
  if (tooltip_text_.isEmpty()) return;
  tooltip_active_ = enable;
  setToolTip(enable ? tooltip_text_ : QString());
}

void CButtonST::SetLink(const QString& link) { m_szLink = link.left(BTNST_MAX_LINK); }

int CButtonST::SetPopupMenu(QMenu* menu, QWidget* owner, bool repaint) {
  // The old menu is deleted only when a different one replaces it, so passing the same menu again
  // keeps it alive.
  if (m_hMenu != nullptr && m_hMenu != menu) delete m_hMenu;
  m_hMenu = menu;
  // Passing the menu's own window flags keeps it a popup window rather than a child drawn inside
  // the button. As a child it is destroyed with the button.
  if (menu != nullptr) menu->setParent(this, menu->windowFlags());
  m_hMenuOwner = owner;
  if (repaint) update();
  return BTNST_OK;
}

void CButtonST::SetPopupMenuNotify(QWidget* receiver, win::UINT message, LPARAM lparam) {
  menu_notify_receiver_ = receiver;
  menu_notify_message_ = message;
  menu_notify_lparam_ = lparam;
}

void CButtonST::FitToImage() {
  // Zero margins put the image against the button's edges before the button takes the image's
  // size.
  m_nImageMarginX = 0;
  m_nImageMarginY = 0;
  const QPixmap& image = !m_Icons[0].isNull() ? m_Icons[0] : m_Bitmaps[0];
  if (!image.isNull()) resize(image.size());
}

int CButtonST::SetTransparent(bool repaint) {
  m_bTransparent = true;
  // An empty copy makes paint_background_copy render the parent again at the next paint.
  background_copy_ = {};
  if (repaint) update();
  return BTNST_OK;
}

int CButtonST::SetBackgroundFromDc(const QPixmap& parent_picture) {
  if (!m_bTransparent || parent_picture.isNull()) return BTNST_BADPARAM;
  // geometry() is in the parent's coordinates, so the picture must be of the parent's client area,
  // with its origin at the parent's top left.
  background_copy_ = parent_picture.copy(geometry());
  update();
  return BTNST_OK;
}

void CButtonST::ResetStateColors(bool repaint) {
  const COLORREF face = from_qcolor(system_color(COLOR_BTNFACE));
  const COLORREF text = from_qcolor(system_color(COLOR_BTNTEXT));
  // The order follows the index constants: background and text for hovered or pressed, for
  // neither, and for focused.
  m_crColors = {face, text, face, text, face, text};
  if (repaint) update();
}

void CButtonST::PaintBackground(QPainter& p, QRect& rect) {
  // rect is narrowed in place, so the caller's work rect, which the border and focus frame use,
  // also loses a pixel on each side. For example 80x24 at (0,0) becomes 78x22 at (1,1).
  if (!m_bFlat && (m_bFocused || isDefault())) {
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    rect.adjust(1, 1, -1, -1);
  }
  int index = BTNST_COLOR_BK_OUT;
  // Hovered or pressed wins over focused, which wins over the plain colour.
  if (m_bMouseOver || m_bPressed) {
    index = BTNST_COLOR_BK_IN;
  } else if (m_bFocused) {
    index = BTNST_COLOR_BK_FOCUS;
  }
  p.fillRect(rect, to_qcolor(m_crColors[static_cast<size_t>(index)]));
}

void CButtonST::PaintBorder(QPainter& p, const QRect& r) {
  const QColor shadow = system_color(COLOR_BTNSHADOW), highlight = system_color(COLOR_BTNHIGHLIGHT);
  // The top and left lines stop one pixel short, so the top-right and bottom-left corners take the
  // bottom-right colour.
  auto edge_3d = [&](QColor top_left, QColor bottom_right) {
    p.setPen(top_left);
    p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
    p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
    p.setPen(bottom_right);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  };
  // A pressed non-flat button gets a plain shadow frame. A pressed flat one gets a sunken edge,
  // and only if borders are drawn.
  if (m_bPressed) {
    if (!m_bFlat) {
      p.setPen(shadow);
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0, 0, -1, -1));
    } else if (m_bDrawBorder) {
      edge_3d(shadow, highlight);
    }
    return;
  }
  if (m_bFlat) {
    if (m_bMouseOver && m_bDrawBorder) edge_3d(highlight, shadow);
    return;
  }
  // The raised look: highlight and light above and left, dark shadow and shadow below and right.
  const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
  auto polyline = [&](QColor c, std::initializer_list<QPoint> points) {
    p.setPen(c);
    const std::vector<QPoint> v(points);
    for (size_t i = 0; i + 1 < v.size(); ++i) p.drawLine(v[i], v[i + 1]);
  };
  polyline(highlight, {{left, bottom - 1}, {left, top}, {right, top}});
  polyline(system_color(COLOR_3DLIGHT), {{left + 1, bottom - 1}, {left + 1, top + 1}, {right, top + 1}});
  polyline(system_color(COLOR_3DDKSHADOW), {{left, bottom - 1}, {right - 1, bottom - 1}, {right - 1, top - 1}});
  polyline(shadow, {{left + 1, bottom - 2}, {right - 2, bottom - 2}, {right - 2, top}});
}

int CButtonST::image_index(const std::array<QPixmap, 2>& images) const {
  // m_bMouseOver is only ever set for flat buttons, so a non-flat button shows its second image
  // whenever it has one and is not pressed.
  return !images[1].isNull() && !m_bPressed && (m_bCheckBox || !m_bMouseOver) ? 1 : 0;
}

ButtonImagePlace CButtonST::place(bool has_caption, const QRect& item, const QRect& caption, QSize image) const {
  ButtonImageInput in;
  in.align = m_byAlign;
  in.has_caption = has_caption;
  in.item = item;
  in.image = image;
  in.margin = QPoint(m_nImageMarginX, m_nImageMarginY);
  // A checked check-box is drawn pressed but its image does not shift.
  in.shifted = m_bPressed && !m_bCheckBox;
  in.press_offset = QPoint(m_nPressOffsetX, m_nPressOffsetY);
  ButtonImagePlace placed = place_button_image(in);
  // The placement narrows the caption's room from the item; what the caller already took from
  // it stays taken.
  placed.caption = placed.caption.intersected(caption.isValid() ? caption : item);
  return placed;
}

void CButtonST::PaintIcon(QPainter& p, bool has_caption, const QRect& item, QRect& caption) {
  // caption goes in and out: it comes back narrowed to the room the icon leaves, and PaintText
  // draws there.
  const QPixmap& icon = m_Icons[static_cast<size_t>(image_index(m_Icons))];
  const ButtonImagePlace placed = place(has_caption, item, caption, icon.size());
  caption = placed.caption;
  // A disabled button draws the style's disabled rendering of the icon instead of the icon itself.
  p.drawPixmap(placed.image, m_bDisabled ? QIcon(icon).pixmap(icon.size(), QIcon::Disabled) : icon);
}

void CButtonST::PaintBitmap(QPainter& p, bool has_caption, const QRect& item, QRect& caption) {
  const QPixmap& bitmap = m_Bitmaps[static_cast<size_t>(image_index(m_Bitmaps))];
  const ButtonImagePlace placed = place(has_caption, item, caption, bitmap.size());
  caption = placed.caption;
  p.drawPixmap(placed.image, m_bDisabled ? QIcon(bitmap).pixmap(bitmap.size(), QIcon::Disabled) : bitmap);
}

void CButtonST::PaintText(QPainter& p, const QString& text, QRect caption) {
  // caption is taken by value, so this shift does not reach the caller.
  if (m_bPressed && !m_bCheckBox) caption.translate(m_nPressOffsetX, m_nPressOffsetY);
  const int flags = Qt::TextWordWrap | Qt::AlignCenter;
  // The measured block, centred in the room the caption has.
  QRect block = p.fontMetrics().boundingRect(caption, flags, text);
  block.moveCenter(caption.center());
  // A disabled caption is drawn embossed: a highlight copy one pixel down and right, then the
  // shadow copy on top. The state colours are not used.
  if (m_bDisabled) {
    p.setPen(system_color(COLOR_BTNHIGHLIGHT));
    p.drawText(block.translated(1, 1), flags, text);
    p.setPen(system_color(COLOR_BTNSHADOW));
    p.drawText(block, flags, text);
    return;
  }
  int index = BTNST_COLOR_FG_OUT;
  if (m_bMouseOver || m_bPressed) {
    index = BTNST_COLOR_FG_IN;
  } else if (m_bFocused) {
    index = BTNST_COLOR_FG_FOCUS;
  }
  p.setPen(to_qcolor(m_crColors[static_cast<size_t>(index)]));
  p.drawText(block, flags, text);
}

void CButtonST::paint_background_copy(QPainter& p) {
  QWidget* parent = parentWidget();
  // The copy is kept until SetTransparent, SetBackgroundFromDc or a palette change replaces it.
  // Without a parent and without a copy, the empty pixmap draws nothing.
  if (background_copy_.isNull() && parent != nullptr) {
    // The parent's own painting under the button, without its children (this button among them).
    background_copy_ = QPixmap(size());
    background_copy_.fill(Qt::transparent);
    parent->render(&background_copy_, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
  }
  p.drawPixmap(0, 0, background_copy_);
}

void CButtonST::paintEvent(QPaintEvent*) {
  // In check-box mode the checked state draws the button pressed; otherwise an open menu does.
  // Every Paint* step reads these three members, so they are set before any drawing.
  m_bPressed = m_bCheckBox ? (isDown() || m_bChecked) : (isDown() || m_bMenuShown);
  m_bFocused = hasFocus();
  m_bDisabled = !isEnabled();
  QPainter p(this);
  QRect work = rect();
  if (m_bTransparent) {
    // In transparent mode there is no default frame, and work keeps its full size.
    paint_background_copy(p);
  } else {
    PaintBackground(p, work);
  }
  PaintBorder(p, work);
  const QString caption_text = text();
  const bool has_caption = !caption_text.isEmpty();
  // The caption starts as the whole client rect, not work, so images are placed against the
  // button's outer edges.
  QRect caption = rect();
  if (!m_Icons[0].isNull()) PaintIcon(p, has_caption, rect(), caption);
  if (!m_Bitmaps[0].isNull()) PaintBitmap(p, has_caption, rect(), caption);
  if (has_caption) PaintText(p, caption_text, caption);
  // The focus frame sits 3 pixels inside work. Flat buttons draw it only when m_bFlatFocus is set.
  if (m_bFocused && (!m_bFlat || m_bFlatFocus)) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = work.adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}

void CButtonST::enterEvent(QEnterEvent* e) {
  QPushButton::enterEvent(e);
  if (!m_bFlat || m_bMouseOver) return;
  // A press that began elsewhere does not light the button up.
  if ((e->buttons() & Qt::LeftButton) != 0) return;
  // With m_bAlwaysTrack off, hover is shown only while some window of the application is active.
  if (!m_bAlwaysTrack && QApplication::activeWindow() == nullptr) return;
  m_bMouseOver = true;
  update();
}

void CButtonST::leaveEvent(QEvent* e) {
  QPushButton::leaveEvent(e);
  end_hover();
}

void CButtonST::focusOutEvent(QFocusEvent* e) {
  QPushButton::focusOutEvent(e);
  end_hover();
}

void CButtonST::changeEvent(QEvent* e) {
  QPushButton::changeEvent(e);
  // Disabling the button or deactivating its window drops a hover that no leave event would end.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) end_hover();
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) end_hover();
  if (e->type() == QEvent::PaletteChange) {
    // The copy is dropped and the six colours are reloaded from the new palette. This overwrites
    // any colour set with SetStateColor.
    background_copy_ = {};
    ResetStateColors(true);
  }
}

void CButtonST::end_hover() {
  // Only a hovered flat button has anything to undo.
  if (!m_bFlat || !m_bMouseOver) return;
  m_bMouseOver = false;
  update();
}

void CButtonST::on_clicked() {
  QPointer<CButtonST> self(this);
  setFocus(Qt::MouseFocusReason);
  // Check-box mode wins over a menu, and a menu wins over a link. The action comes before
  // WM_COMMAND, so the parent already sees the new checked state.
  if (m_bCheckBox) {
    m_bChecked = !m_bChecked;
    update();
  } else if (m_hMenu != nullptr) {
    show_menu();
    if (!self) return;  // the menu's owner closed the window that holds the button
  } else if (!m_szLink.isEmpty()) {
    QDesktopServices::openUrl(QUrl::fromUserInput(m_szLink));
  }
  // wParam packs the control id, cut to 16 bits, in the low word and BN_CLICKED in the high word.
  win::send_message(parentWidget(), win::WM_COMMAND,
                    win::MAKEWPARAM(static_cast<std::uint16_t>(control_id()), win::BN_CLICKED), win::as_lparam(this));
}

void CButtonST::show_menu() {
  QPointer<CButtonST> self(this);
  QPointer<QMenu> menu(m_hMenu);
  // repaint() draws at once, so the button shows pressed before exec blocks.
  m_bMenuShown = true;
  repaint();
  if (menu_notify_receiver_ != nullptr) {
    // The receiver gets the menu before it shows and may destroy the menu or the button. The
    // QPointers catch both cases.
    win::send_message(menu_notify_receiver_, menu_notify_message_, reinterpret_cast<WPARAM>(menu.data()),
                      menu_notify_lparam_);
  }
  QAction* chosen = nullptr;
  if (self && menu) chosen = menu->exec(mapToGlobal(QPoint(0, height())));
  // If the button was destroyed while the menu ran, none of its members are touched.
  if (!self) return;
  m_bMenuShown = false;
  repaint();
  // A menu closed without a choice is no command.
  const std::uint32_t command = chosen != nullptr ? chosen->data().toUInt() : 0;
  if (command != 0 && m_hMenuOwner != nullptr) {
    win::post_message(m_hMenuOwner, win::WM_COMMAND, command, 0);
  }
}

}  // namespace wek::campanel::controls
