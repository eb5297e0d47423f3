// A help balloon: a rounded popup with a tail pointing at an anchor point, an optional icon,
// a bold title, an optional close button and word-wrapped content on a white-to-grey
// gradient. It closes on its time-out or, as its options ask, on clicks, mouse movement or key
// presses anywhere in the application, which one event filter on the application watches for
// all balloons while any of them needs it.
#pragma once

#include <QEvent>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "balloon_layout.h"
#include "colorref.h"

namespace wek::campanel::controls {

inline constexpr std::uint32_t BALLOON_CLOSE_ON_LEFT_UP = 0x0001, BALLOON_CLOSE_ON_MIDDLE_UP = 0x0002,
                               BALLOON_CLOSE_ON_RIGHT_UP = 0x0004, BALLOON_CLOSE_ON_LEFT_DOWN = 0x0008,
                               BALLOON_CLOSE_ON_MIDDLE_DOWN = 0x0010, BALLOON_CLOSE_ON_RIGHT_DOWN = 0x0020,
                               BALLOON_CLOSE_ON_MOUSE_MOVE = 0x0040, BALLOON_CLOSE_ON_KEY = 0x0080,
                               BALLOON_LINGER = 0x0100, BALLOON_DELETE_SELF = 0x0200,
                               BALLOON_CLOSE_BUTTON = 0x0400, BALLOON_3D_BORDER = 0x0800,
                               BALLOON_TOPMOST = 0x1000, BALLOON_NO_SHADOW = 0x2000,
                               BALLOON_NO_FADE_IN = 0x4000, BALLOON_NO_FADE_OUT = 0x8000;
inline constexpr std::uint32_t BALLOON_MOUSE_CLOSE_BITS = 0x007F;

// System icons a balloon can show.
inline constexpr int IDI_HAND = 32513, IDI_QUESTION = 32514, IDI_EXCLAMATION = 32515, IDI_INFORMATION = 32516;

class CBalloonHelp : public QWidget {
 public:
  CBalloonHelp();
  ~CBalloonHelp() override;

  // A balloon that deletes itself once closed; `icon` 0 for none, else a system icon. A click
  // on a balloon with a link opens the link and closes the balloon.
  static void ShowBalloon(const QString& title, const QString& content, QPoint anchor, int icon,
                          std::uint32_t options, QWidget* anchor_window, std::uint32_t timeout_ms);
  static void ShowBalloon(const QString& title, const QString& content, QPoint anchor, int icon,
                          std::uint32_t options, QWidget* anchor_window, const QString& link,
                          std::uint32_t timeout_ms);
  // False, leaving no window, when there is no window to own the balloon.
  bool Create(const QString& title, const QString& content, QPoint anchor, std::uint32_t options,
              QWidget* anchor_window, std::uint32_t timeout_ms, const QPixmap& icon = {});
  bool Create(const QString& title, const QString& content, QPoint anchor, std::uint32_t options,
              QWidget* anchor_window, const QString& link, std::uint32_t timeout_ms, const QPixmap& icon = {});
  // The close request: a lingering balloon only starts its time-out (once).
  void Close();

  // Changes after Create; each lays the balloon out again when its window exists.
  void SetTitleText(const QString& title);
  void SetContentText(const QString& content);
  void SetTitleFont(const QFont& font);
  void SetContentFont(const QFont& font);
  void SetBackColor(COLORREF colour);
  void SetForeColor(COLORREF colour);
  // The point the tail shows, in `anchor_window`'s coordinates, or the screen's when it is null;
  // the balloon follows the anchor window when it moves.
  void SetAnchor(QPoint anchor, QWidget* anchor_window);
  // Opened (through QDesktopServices, where a host may take it) by a click into the balloon.
  void SetLinkText(const QString& link);
  // Restarts the close timer (or stops it, for 0) when the window exists.
  void SetTimeout(std::uint32_t timeout_ms);
  void SetHoverTolerance(int pixels);
  // Shows the balloon without activating it and starts its time-out unless it lingers.
  void ShowNow();
  // The icon: a picture, a colour bitmap with a mask (white where it lets the background
  // through), a bitmap with a colour that lets the background through, an entry of a list, or a
  // picture scaled to `size`. A null or missing picture leaves the balloon without an icon.
  void SetIcon(const QPixmap& icon);
  void SetIcon(const QImage& bitmap, const QImage& mask);
  void SetIcon(const QImage& bitmap, COLORREF transparent);
  void SetIcon(const std::vector<QPixmap>& list, int index);
  void SetIconScaled(const QPixmap& icon, QSize size);

  // The balloons that exist, in the order they were made.
  static std::vector<CBalloonHelp*> registered();
  bool window_exists() const { return window_exists_; }
  const BalloonLayout& layout() const { return layout_; }
  std::uint32_t options() const { return m_nOptions; }
  QString content() const { return m_strContent; }
  QString link() const { return m_strLink; }
  QPoint anchor() const { return m_ptAnchor; }
  const QPixmap& icon() const { return icon_; }
  QFont title_font() const { return title_font_.value_or(QFont()); }
  QFont content_font() const { return content_font_.value_or(QFont()); }
  bool timer_running() const { return timer_.isActive(); }
  int timer_interval() const { return timer_.interval(); }
  // What the close timer does when it runs out.
  void timer_expired();
  // Re-runs the layout (the anchor window moved).
  void Relayout();

  COLORREF m_crBackground;
  COLORREF m_crForeground;
  int m_nHoverTolerance = 3;

  // The event filter's tests; true when the balloon closes and the walk ends.
  bool mouse_event_closes(QEvent::Type type, Qt::MouseButton button);
  QPoint m_ptMouseOrigin;
  QPointer<QWidget> m_hAnchorWnd;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QSize header_size() const;
  QSize content_size() const;
  QRect close_button_rect() const;
  QRect work_area() const;
  void take_hooks();
  void release_hooks();

  std::uint32_t m_nOptions = 0;
  std::uint32_t m_nTimeout = 0;
  void start_timeout();
  void take_move_hook(bool anchored);

  QString m_strContent;
  QString m_strLink;
  QPoint m_ptAnchor;
  QPixmap icon_;
  std::optional<QFont> title_font_, content_font_;
  BalloonLayout layout_;
  QRect work_area_;
  QTimer timer_;
  bool window_exists_ = false;
  bool close_pressed_ = false;
  bool holds_mouse_hook_ = false, holds_key_hook_ = false, holds_move_hook_ = false;
};

}  // namespace wek::campanel::controls
