/*
 * Balloon tooltips: frameless windows with a rounded body and a tail pointing at an anchor, shown
 * without taking focus. A process-wide registry lists every balloon and keeps reference counts for
 * three hook kinds. While any count is above zero, one application event filter runs. It posts
 * Close to balloons that a key or mouse event dismisses, and a queued Relayout to balloons whose
 * anchor moved. Create stores text, anchor and options, finds an owner window, takes the
 * references the options ask for, lays out and shows. Close hides, releases the references and,
 * with BALLOON_DELETE_SELF, deletes later. Relayout and paintEvent both work from the same
 * layout_.
 */
#include "balloon_help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <array>
#include <mutex>

#include "button_icons.h"

namespace wek::campanel::controls {
namespace {

// Size of the drawn close button; also the smallest size a system icon is scaled to.
constexpr QSize kCaptionButton(18, 18);
// Indexes counts_; kHookKinds is the number of kinds.
enum Hook { kKeyboardHook, kMouseHook, kMoveHook, kHookKinds };

// All balloons of the process and the one application event filter that stands in for the
// keyboard, mouse and window-move hooks, installed while any balloon holds a reference.
class BalloonHookRegistry : public QObject {
 public:
  static BalloonHookRegistry& instance() {
    // Created on first use and never deleted, so a balloon destroyed late in the process still
    // finds the registry to leave.
    static auto* registry = new BalloonHookRegistry;
    return *registry;
  }

  void add(CBalloonHelp* b) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps each balloon listed at most once, even if added twice.
    std::erase(list_, b);
    list_.push_back(b);
  }
  void remove(CBalloonHelp* b) {
    std::lock_guard lock(mutex_);
    std::erase(list_, b);
  }
  std::vector<CBalloonHelp*> list() {
    std::lock_guard lock(mutex_);
    return list_;
  }
  void take(Hook kind) {
    std::lock_guard lock(mutex_);
    // The filter is installed on the first reference of any kind; installed_ stops a second
    // install when another kind starts counting.
    if (counts_[kind]++ == 0 && !installed_) {
      qApp->installEventFilter(this);
      installed_ = true;
    }
  }
  void release(Hook kind) {
    std::lock_guard lock(mutex_);
    // A release without a matching take leaves the count at zero instead of going negative.
    if (--counts_[kind] < 1) counts_[kind] = 0;
    // The filter stays installed until all three counts are zero.
    if (installed_ && counts_[kKeyboardHook] == 0 && counts_[kMouseHook] == 0 && counts_[kMoveHook] == 0) {
      qApp->removeEventFilter(this);
      installed_ = false;
    }
  }

  // Always returns false: balloons only watch events and never consume them.
  bool eventFilter(QObject* receiver, QEvent* e) override {
    const QEvent::Type type = e->type();
    const bool key = type == QEvent::KeyPress;
    const bool button = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
    const bool move = type == QEvent::MouseMove;
    // A Move here is a widget or window moving, which matters only to anchored balloons.
    if (!key && !button && !move && type != QEvent::Move) return false;
    // Every pointer move reaches the window, only some reach its widgets: moves count at the
    // window. Keys and buttons count at the widget, once also when passed on to its parent.
    if (move && !receiver->isWindowType()) return false;
    if (key || button) {
      if (!receiver->isWidgetType()) return false;
      const auto* input = static_cast<QInputEvent*>(e);
      // Identifies one delivery by event pointer, type and timestamp. A key press a child ignores
      // is offered to its parent as the same event object, matches last_, and is not counted
      // again.
      const Seen seen{e, type, input->timestamp()};
      if (seen == last_) return false;
      last_ = seen;
    }
    std::vector<CBalloonHelp*> closing;
    {
      std::lock_guard lock(mutex_);
      // Balloons to close are only collected under the lock; the Close calls are posted after it
      // is released.
      if (key && counts_[kKeyboardHook] > 0) {
        // A key press closes every balloon.
        for (CBalloonHelp* b : list_)
          if (b->window_exists()) closing.push_back(b);
      } else if ((button || move) && counts_[kMouseHook] > 0) {
        // A pointer move has no button, so mouse_event_closes checks only the move option for it.
        const Qt::MouseButton which = move ? Qt::NoButton : static_cast<QMouseEvent*>(e)->button();
        // Only the first listed balloon that this event closes is closed; the break leaves the
        // others for later events.
        for (CBalloonHelp* b : list_) {
          if (b->window_exists() && b->mouse_event_closes(type, which)) {
            closing.push_back(b);
            break;
          }
        }
      } else if (type == QEvent::Move && counts_[kMoveHook] > 0) {
        for (CBalloonHelp* b : list_) {
          // The anchor is compared with the object that moved, so only balloons anchored to it are
          // laid out again.
          if (b->window_exists() && b->m_hAnchorWnd == receiver)
            QMetaObject::invokeMethod(b, &CBalloonHelp::Relayout, Qt::QueuedConnection);
        }
      }
    }
    // Posted, as a close message would be: each balloon closes from its own event loop.
    for (CBalloonHelp* b : closing) QMetaObject::invokeMethod(b, &CBalloonHelp::Close, Qt::QueuedConnection);
    return false;
  }

 private:
  // Default equality compares all three fields; the initial value matches no real event.
  struct Seen {
    const QEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    bool operator==(const Seen&) const = default;
  };
  std::mutex mutex_;
  std::vector<CBalloonHelp*> list_;
  std::array<int, kHookKinds> counts_{};
  bool installed_ = false;
  Seen last_;
};

// Maps the four IDI ids to the style's message-box icons; any other id gives a null pixmap, which
// means no icon. Small icon size 16 gives 18x18, and 24 gives 24x24.
QPixmap system_icon(int id) {
  QStyle::StandardPixmap which;
  switch (id) {
    case IDI_HAND: which = QStyle::SP_MessageBoxCritical; break;
    case IDI_QUESTION: which = QStyle::SP_MessageBoxQuestion; break;
    case IDI_EXCLAMATION: which = QStyle::SP_MessageBoxWarning; break;
    case IDI_INFORMATION: which = QStyle::SP_MessageBoxInformation; break;
    default: return {};
  }
  const int small = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
  const QSize size(std::max(small, kCaptionButton.width()), std::max(small, kCaptionButton.height()));
  return QApplication::style()->standardIcon(which).pixmap(size);
}

// The window that owns a balloon: the anchor window's top level, else the active window, else
// the first visible top-level window that is not a balloon.
QWidget* owner_window(QWidget* anchor_window) {
  if (anchor_window != nullptr) return anchor_window->window();
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && dynamic_cast<CBalloonHelp*>(w) == nullptr) return w;
  }
  // No owner found makes Create fail.
  return nullptr;
}

}  // namespace

// Registration happens at construction, so registered() lists a balloon even before Create.
CBalloonHelp::CBalloonHelp()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_crBackground(from_qcolor(system_color(COLOR_INFOBK))),
      m_crForeground(from_qcolor(system_color(COLOR_INFOTEXT))) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Repeating, but timer_expired stops it on its first tick.
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, [this] { timer_expired(); });
  BalloonHookRegistry::instance().add(this);
}

CBalloonHelp::~CBalloonHelp() {
  // Any references still held are given back before the balloon leaves the list.
  release_hooks();
  BalloonHookRegistry::instance().remove(this);
}

std::vector<CBalloonHelp*> CBalloonHelp::registered() { return BalloonHookRegistry::instance().list(); }

void CBalloonHelp::ShowBalloon(const QString& title, const QString& content, QPoint anchor, int icon,
                               std::uint32_t options, QWidget* anchor_window, std::uint32_t timeout_ms) {
  ShowBalloon(title, content, anchor, icon, options, anchor_window, QString(), timeout_ms);
}

// Fire-and-forget form: BALLOON_DELETE_SELF is always added, so the balloon deletes itself once it
// closes.
void CBalloonHelp::ShowBalloon(const QString& title, const QString& content, QPoint anchor, int icon,
                               std::uint32_t options, QWidget* anchor_window, const QString& link,
                               std::uint32_t timeout_ms) {
  auto* balloon = new CBalloonHelp;
  // A balloon that could not be made owns nothing yet and goes at once.
  if (!balloon->Create(title, content, anchor, options | BALLOON_DELETE_SELF, anchor_window, link, timeout_ms,
                       system_icon(icon))) {
    // Only when Create returned false, which happens when no owner window was found.
    delete balloon;
  }
}

bool CBalloonHelp::Create(const QString& title, const QString& content, QPoint anchor, std::uint32_t options,
                          QWidget* anchor_window, std::uint32_t timeout_ms, const QPixmap& icon) {
  return Create(title, content, anchor, options, anchor_window, QString(), timeout_ms, icon);
}

// Keeps holds_move_hook_ matching whether an anchor window is set. Each change takes or releases
// at most once, so repeated SetAnchor calls never stack counts.
void CBalloonHelp::take_move_hook(bool anchored) {
  if (anchored && !holds_move_hook_) {
    BalloonHookRegistry::instance().take(kMoveHook);
    holds_move_hook_ = true;
  } else if (!anchored && holds_move_hook_) {
    BalloonHookRegistry::instance().release(kMoveHook);
    holds_move_hook_ = false;
  }
}

bool CBalloonHelp::Create(const QString& title, const QString& content, QPoint anchor, std::uint32_t options,
                          QWidget* anchor_window, const QString& link, std::uint32_t timeout_ms,
                          const QPixmap& icon) {
  m_strContent = content;
  m_ptAnchor = anchor;
  m_hAnchorWnd = anchor_window;
  take_move_hook(anchor_window != nullptr);
  // There is no fade animation here: balloons appear and go at once.
  m_nOptions = options | BALLOON_NO_FADE_IN | BALLOON_NO_FADE_OUT;
  m_strLink = link;
  m_nTimeout = timeout_ms;
  if (!icon.isNull()) icon_ = icon;

  QWidget* owner = owner_window(anchor_window);
  // Returns before the window is marked as existing; nothing is shown.
  if (owner == nullptr) return false;
  // Fonts set earlier through SetTitleFont or SetContentFont are kept; otherwise they default to
  // the application font, with the title in bold.
  if (!content_font_) content_font_ = QApplication::font();
  if (!title_font_) {
    title_font_ = *content_font_;
    title_font_->setWeight(QFont::Bold);
  }
  // Reparenting to the owner keeps the current flags; Qt::Widget adds nothing, so only
  // BALLOON_TOPMOST changes them.
  setParent(owner, windowFlags() | ((options & BALLOON_TOPMOST) != 0 ? Qt::WindowStaysOnTopHint : Qt::Widget));
  setWindowTitle(title);
  // Set before Relayout and ShowNow, which do nothing while it is false.
  window_exists_ = true;

  Relayout();
  if ((m_nOptions & BALLOON_MOUSE_CLOSE_BITS) != 0) {
    // Mouse moves are measured from this global point, the anchor as it was at creation.
    m_ptMouseOrigin = m_hAnchorWnd ? m_hAnchorWnd->mapToGlobal(m_ptAnchor) : m_ptAnchor;
    take_hooks();
  }
  if ((m_nOptions & BALLOON_CLOSE_ON_KEY) != 0 && !holds_key_hook_) {
    BalloonHookRegistry::instance().take(kKeyboardHook);
    holds_key_hook_ = true;
  }
  ShowNow();
  return true;
}

// A timeout of 0 means no automatic close. Larger values are clamped to QTimer's int range, so
// 0xFFFFFFFF becomes 2147483647 ms.
void CBalloonHelp::start_timeout() {
  if (m_nTimeout > 0) {
    timer_.start(static_cast<int>(std::min<std::uint32_t>(m_nTimeout, INT32_MAX)));
  } else {
    timer_.stop();
  }
}

void CBalloonHelp::ShowNow() {
  if (!window_exists_) return;
  show();
  // With BALLOON_LINGER no countdown starts on showing; it starts at the first Close.
  if ((m_nOptions & BALLOON_LINGER) == 0) start_timeout();
}

void CBalloonHelp::SetTitleText(const QString& title) {
  setWindowTitle(title);
  Relayout();
}

void CBalloonHelp::SetContentText(const QString& content) {
  m_strContent = content;
  Relayout();
}

void CBalloonHelp::SetTitleFont(const QFont& font) {
  title_font_ = font;
  Relayout();
}

void CBalloonHelp::SetContentFont(const QFont& font) {
  content_font_ = font;
  Relayout();
}

void CBalloonHelp::SetBackColor(COLORREF colour) {
  m_crBackground = colour;
  update();
}

void CBalloonHelp::SetForeColor(COLORREF colour) {
  m_crForeground = colour;
  update();
}

void CBalloonHelp::SetAnchor(QPoint anchor, QWidget* anchor_window) {
  m_ptAnchor = anchor;
  m_hAnchorWnd = anchor_window;
  take_move_hook(anchor_window != nullptr);
  Relayout();
}

void CBalloonHelp::SetLinkText(const QString& link) {
  m_strLink = link;
  Relayout();
}

void CBalloonHelp::SetTimeout(std::uint32_t timeout_ms) {
  m_nTimeout = timeout_ms;
  // A new timeout restarts the countdown only for a shown balloon.
  if (window_exists_) start_timeout();
}

void CBalloonHelp::SetHoverTolerance(int pixels) {
  m_nHoverTolerance = pixels;
  Relayout();
}

void CBalloonHelp::SetIcon(const QPixmap& icon) {
  icon_ = icon;
  Relayout();
}

void CBalloonHelp::SetIcon(const QImage& bitmap, const QImage& mask) {
  // A null bitmap or a mask of another size clears the icon.
  if (bitmap.isNull() || mask.size() != bitmap.size()) return SetIcon(QPixmap());
  QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
  const QImage see_through = mask.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto* masked = reinterpret_cast<const QRgb*>(see_through.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Mask pixels with gray 128 or more become fully transparent: white (255) hides a pixel,
      // black (0) keeps it.
      if (qGray(masked[x]) >= 128) line[x] = 0;
    }
  }
  SetIcon(QPixmap::fromImage(image));
}

void CBalloonHelp::SetIcon(const QImage& bitmap, COLORREF transparent) {
  SetIcon(bitmap.isNull() ? QPixmap() : masked_bitmap(bitmap, transparent));
}

void CBalloonHelp::SetIcon(const std::vector<QPixmap>& list, int index) {
  // An index outside the list clears the icon.
  SetIcon(index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)] : QPixmap());
}

void CBalloonHelp::SetIconScaled(const QPixmap& icon, QSize size) {
  if (icon.isNull() || size.isEmpty()) return SetIcon(QPixmap());
  // Stretched to exactly `size`, ignoring the aspect ratio.
  SetIcon(icon.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void CBalloonHelp::take_hooks() {
  // The mouse reference is taken once per balloon, however often Create runs.
  if (holds_mouse_hook_) return;
  BalloonHookRegistry::instance().take(kMouseHook);
  holds_mouse_hook_ = true;
}

void CBalloonHelp::release_hooks() {
  auto& registry = BalloonHookRegistry::instance();
  for (auto [held, kind] : {std::pair{&holds_mouse_hook_, kMouseHook}, std::pair{&holds_key_hook_, kKeyboardHook},
                            std::pair{&holds_move_hook_, kMoveHook}}) {
    // Each flag is cleared, so a second call releases nothing.
    if (*held) registry.release(kind);
    *held = false;
  }
}

void CBalloonHelp::timer_expired() {
  // Stopped so the repeating timer fires only once per countdown.
  timer_.stop();
  Close();
}

void CBalloonHelp::Close() {
  if (!window_exists_) return;
  // A lingering balloon's first Close only drops the mouse-close and linger bits and restarts the
  // countdown. It stays shown until the timeout or a later Close; with timeout 0, only a later
  // Close ends it.
  if ((m_nOptions & BALLOON_LINGER) != 0) {
    m_nOptions &= ~(BALLOON_MOUSE_CLOSE_BITS | BALLOON_LINGER);
    start_timeout();
    return;
  }
  timer_.stop();
  hide();
  // Later Close, Relayout and ShowNow calls do nothing, and the event filter skips this balloon.
  window_exists_ = false;
  release_hooks();
  // Deferred, because Close also runs from this balloon's own timer and mouse handlers.
  if ((m_nOptions & BALLOON_DELETE_SELF) != 0) deleteLater();
}

bool CBalloonHelp::mouse_event_closes(QEvent::Type type, Qt::MouseButton button) {
  std::uint32_t bit = 0;
  if (type == QEvent::MouseMove) {
    if ((m_nOptions & BALLOON_CLOSE_ON_MOUSE_MOVE) == 0) return false;
    // The global cursor position, compared per axis. With origin (100,100) and tolerance 3,
    // (103,100) keeps the balloon and (104,100) closes it.
    const QPoint at = QCursor::pos();
    return std::abs(at.x() - m_ptMouseOrigin.x()) > m_nHoverTolerance ||
           std::abs(at.y() - m_ptMouseOrigin.y()) > m_nHoverTolerance;
  }
  const bool down = type == QEvent::MouseButtonPress;
  // Each button and press or release maps to one option bit; any other button never closes.
  switch (button) {
    case Qt::LeftButton: bit = down ? BALLOON_CLOSE_ON_LEFT_DOWN : BALLOON_CLOSE_ON_LEFT_UP; break;
    case Qt::RightButton: bit = down ? BALLOON_CLOSE_ON_RIGHT_DOWN : BALLOON_CLOSE_ON_RIGHT_UP; break;
    case Qt::MiddleButton: bit = down ? BALLOON_CLOSE_ON_MIDDLE_DOWN : BALLOON_CLOSE_ON_MIDDLE_UP; break;
    default: return false;
  }
  return (m_nOptions & bit) != 0;
}

QRect CBalloonHelp::work_area() const {
  const QPoint at = m_hAnchorWnd ? m_hAnchorWnd->mapToGlobal(m_ptAnchor) : m_ptAnchor;
  QScreen* screen = QGuiApplication::screenAt(at);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // The screen under the anchor, else the primary screen, else a fixed 800x600 area.
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QSize CBalloonHelp::header_size() const {
  int w = 0, h = 0;
  if (!icon_.isNull()) {
    w = icon_.width();
    h = icon_.height();
  }
  if ((m_nOptions & BALLOON_CLOSE_BUTTON) != 0) {
    // Icon, close button and title sit side by side with an 8 px gap between those present. An
    // 18x18 icon, the button and a 60x14 title give 18+8+18+8+60 = 112 by 18.
    w += (w > 0 ? 8 : 0) + kCaptionButton.width();
    h = std::max(h, kCaptionButton.height());
  }
  if (!windowTitle().isEmpty()) {
    const QFontMetrics metrics(title_font());
    w += (w > 0 ? 8 : 0) + metrics.horizontalAdvance(windowTitle());
    h = std::max(h, metrics.height());
  }
  return {w, h};
}

QSize CBalloonHelp::content_size() const {
  if (m_strContent.isEmpty()) return {0, 0};
  // The wrap width is half the work area, rounded up: 1365 gives 683. The height of 1<<20 leaves
  // the text unbounded downward.
  const int width = work_area_.width() - work_area_.width() / 2;
  const QRect measured = QFontMetrics(content_font()).boundingRect(
      QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::TextExpandTabs, m_strContent);
  return measured.size();
}

void CBalloonHelp::Relayout() {
  if (!window_exists_) return;
  work_area_ = work_area();
  const QPoint anchor = m_hAnchorWnd ? m_hAnchorWnd->mapToGlobal(m_ptAnchor) : m_ptAnchor;
  // Header and content are measured with the work area just stored, which content_size reads.
  layout_ = layout_balloon(header_size(), content_size(), anchor, work_area_);
  setGeometry(layout_.window);
  const int w = layout_.window.width();
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, layout_.body_top, w, layout_.body_bottom - layout_.body_top), 12, 12);
  QPainterPath tail;
  tail.addPolygon(QPolygonF({QPointF(layout_.tail[0]), QPointF(layout_.tail[1]), QPointF(layout_.tail[2])}));
  tail.closeSubpath();
  // The window's shape is the rounded body with a 12 px radius joined with the tail triangle.
  const QRegion region(shape.united(tail).toFillPolygon().toPolygon());
  // Set only when the shape changed, so unchanged layouts do not reset the mask.
  if (region != mask()) setMask(region);
  update();
}

QRect CBalloonHelp::close_button_rect() const {
  const QRect client = layout_.client();
  // Top-right corner of the client area, the size of kCaptionButton.
  return QRect(client.right() - kCaptionButton.width() + 1, client.top(), kCaptionButton.width(),
               kCaptionButton.height());
}

void CBalloonHelp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = height();
  // White at the top fading to grey 230 at the bottom.
  for (int y = 0; y < h; ++y) {
    // With h = 100, row 0 gets 255, row 50 gets 242, and the last row gets 230.
    const int level = 230 + (25 * (h - y)) / std::max(1, h);
    p.setPen(QColor(level, level, level));
    p.drawLine(0, y, width(), y);
  }
  QPainterPath outline;
  // Offset by half a pixel so the 1 px stroke falls on whole pixels.
  outline.addRoundedRect(QRectF(0.5, layout_.body_top + 0.5, width() - 1, layout_.body_bottom - layout_.body_top - 1), 12, 12);
  p.setPen(to_qcolor(m_crForeground));
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
  // Draws two sides of the tail, leaving out the tail[0]–tail[1] side.
  p.drawPolyline(QPolygon({layout_.tail[0], layout_.tail[2], layout_.tail[1]}));
  if ((m_nOptions & BALLOON_3D_BORDER) != 0) {
    const QColor bg = to_qcolor(m_crBackground);
    const QColor fg = to_qcolor(m_crForeground);
    // The highlight is background/3 + 170 per channel. The shadow is foreground/3 +
    // 2·(background/3): black text on white gives 255 and 170.
    p.setPen(QPen(QColor(bg.red() / 3 + 170, bg.green() / 3 + 170, bg.blue() / 3 + 170), 2));
    p.drawPath(outline.translated(1, 1));
    p.setPen(QPen(QColor(fg.red() / 3 + 2 * (bg.red() / 3), fg.green() / 3 + 2 * (bg.green() / 3),
                         fg.blue() / 3 + 2 * (bg.blue() / 3)), 2));
    p.drawPath(outline.translated(-1, -1));
    p.setPen(fg);
    p.drawPath(outline);
  }

  QRect r = layout_.client();
  const int header_height = header_size().height();
  if (!icon_.isNull()) {
    p.fillRect(QRect(r.topLeft(), icon_.size()), to_qcolor(m_crBackground));
    p.drawPixmap(r.topLeft(), icon_);
    // The title's space starts right of the icon and, below, ends left of the close button; the
    // title is centred in what remains.
    r.setLeft(r.left() + icon_.width());
  }
  if ((m_nOptions & BALLOON_CLOSE_BUTTON) != 0) {
    const QRect button = close_button_rect();
    p.setPen(QPen(to_qcolor(m_crForeground), 2));
    p.drawLine(button.topLeft() + QPoint(5, 5), button.bottomRight() - QPoint(5, 5));
    p.drawLine(button.topRight() + QPoint(-5, 5), button.bottomLeft() + QPoint(5, -5));
    r.setRight(r.right() - kCaptionButton.width());
  }
  p.setPen(to_qcolor(m_crForeground));
  if (!windowTitle().isEmpty()) {
    p.setFont(title_font());
    p.drawText(QRect(r.left(), r.top(), r.width(), header_height), Qt::AlignHCenter | Qt::TextSingleLine, windowTitle());
  }
  if (!m_strContent.isEmpty()) {
    p.setFont(content_font());
    const QSize size = content_size();
    // Content starts 8 px below the header, at the client's left edge, whatever the icon's width.
    p.drawText(QRect(QPoint(layout_.client().left(), layout_.client().top() + header_height + 8), size),
               Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft, m_strContent);
  }
}

void CBalloonHelp::mousePressEvent(QMouseEvent* e) {
  if ((m_nOptions & BALLOON_CLOSE_BUTTON) != 0 && e->button() == Qt::LeftButton &&
      close_button_rect().contains(e->position().toPoint())) {
    // A press only arms the close. The release must also land on the button, so dragging off it
    // cancels.
    close_pressed_ = true;
  }
}

void CBalloonHelp::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint at = e->position().toPoint();
  if (close_pressed_) {
    close_pressed_ = false;
    if (close_button_rect().contains(at)) Close();
    return;
  }
  // A left release anywhere in the client area that did not start on the close button opens the
  // link, then closes the balloon.
  if (!m_strLink.isEmpty() && layout_.client().contains(at)) {
    QDesktopServices::openUrl(QUrl::fromUserInput(m_strLink));
    Close();
  }
}

}  // namespace wek::campanel::controls
