/*
 * Paints push-button backgrounds and texts through Qt styles behind the desktop API's theme-handle
 * calls, all governed by one atomic process-wide switch. OpenThemeData hands out a heap ThemeData
 * as an opaque HTHEME and records it in a mutex-guarded set. Each draw call looks its handle up in
 * that set first and refuses one that is not there. It then paints with the window's style and
 * palette, or with the application's once that window is gone. Handles are meant to be opened,
 * drawn with and closed in that order; CloseThemeData takes a handle out of the set and deletes
 * it, after which every call on it fails.
 */
#include "theme_helper.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <set>

namespace wek::campanel::controls {
namespace {

// On from the start, so the application counts as themed until set_app_themed(false).
std::atomic<bool> g_themed{true};

struct ThemeData {
  // A guarded pointer: it reads null once the window is destroyed, and the draw calls then fall
  // back to the application's style and palette.
  QPointer<QWidget> window;
};

// Theme handles that are open, so that a stale or foreign handle is refused.
std::mutex g_open_mutex;
// Allocated once and never freed, so lookups still find a valid set even while static objects are
// being destroyed.
std::set<const ThemeData*>& open_themes() {
  static auto* s = new std::set<const ThemeData*>;
  return *s;
}

// The handle is only compared with the open ones, never dereferenced first, so a closed or foreign
// pointer comes back as null.
const ThemeData* find_theme(HTHEME theme) {
  std::lock_guard lock(g_open_mutex);
  auto* data = static_cast<const ThemeData*>(theme);
  return open_themes().count(data) != 0 ? data : nullptr;
}

// For example "Edit; button" matches: the list is split on ';', each name is trimmed and compared
// without case. A null list matches nothing.
bool names_button(const char* class_list) {
  if (class_list == nullptr) return false;
  for (const QString& name : QString::fromUtf8(class_list).split(u';')) {
    if (name.trimmed().compare(u"BUTTON", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// PBS_NORMAL, PBS_DEFAULTED and unknown states take the default. PBS_DISABLED is the only state
// without State_Enabled.
QStyle::State state_of(int state) {
  switch (state) {
    case PBS_HOT: return QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver;
    case PBS_PRESSED: return QStyle::State_Enabled | QStyle::State_Sunken;
    case PBS_DISABLED: return QStyle::State_Raised;
    default: return QStyle::State_Enabled | QStyle::State_Raised;
  }
}

QStyle* style_of(const ThemeData& data) {
  return data.window ? data.window->style() : QApplication::style();
}

// Qt's alignment and text flags for the text flags of the desktop API.
int text_flags_of(std::uint32_t flags) {
  // DT_CENTER wins over DT_RIGHT and DT_VCENTER over DT_BOTTOM. Without either, text sits at the
  // left and top; for example DT_RIGHT | DT_BOTTOM gives AlignRight | AlignBottom.
  int f = (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  f |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  // Word wrap applies only when DT_SINGLELINE is absent.
  if ((flags & DT_WORDBREAK) && !(flags & DT_SINGLELINE)) f |= Qt::TextWordWrap;
  return f;
}

}  // namespace

CThemeHelperST::CThemeHelperST() = default;
CThemeHelperST::~CThemeHelperST() = default;

void CThemeHelperST::set_app_themed(bool themed) { g_themed = themed; }
bool CThemeHelperST::app_themed() { return g_themed; }

// Both this and IsThemeActive read the switch at call time, so the member is only as fresh as the
// last call.
int CThemeHelperST::IsAppThemed() {
  m_bAppThemed = g_themed ? 1 : 0;
  return m_bAppThemed;
}

int CThemeHelperST::IsThemeActive() {
  m_bThemeActive = g_themed ? 1 : 0;
  return m_bThemeActive;
}

// Nothing is allocated when the switch is off or no BUTTON class is named. Every handle returned
// stays in the set and in memory until CloseThemeData.
HTHEME CThemeHelperST::OpenThemeData(QWidget* window, const char* class_list) {
  if (!g_themed || !names_button(class_list)) return nullptr;
  auto* data = new ThemeData{window};
  std::lock_guard lock(g_open_mutex);
  open_themes().insert(data);
  return data;
}

std::int32_t CThemeHelperST::CloseThemeData(HTHEME theme) {
  std::lock_guard lock(g_open_mutex);
  auto* data = static_cast<const ThemeData*>(theme);
  // An unknown or already-closed handle erases nothing and is not deleted, so closing twice fails
  // the second time.
  if (open_themes().erase(data) == 0) return kThemeFail;
  delete data;
  return kThemeOk;
}

std::int32_t CThemeHelperST::DrawThemeBackground(HTHEME theme, QPainter* painter, int part, int state,
                                                 const QRect& rect, const QRect* clip) {
  const ThemeData* data = find_theme(theme);
  // Fails, drawing nothing, for an unknown handle, a null painter, any part but BP_PUSHBUTTON, or
  // while the switch is off.
  if (data == nullptr || painter == nullptr || part != BP_PUSHBUTTON || !g_themed) return kThemeFail;
  QStyleOptionButton option;
  if (data->window) option.initFrom(data->window);
  option.rect = rect;
  option.state = state_of(state);
  // The defaulted state keeps the enabled, raised look and adds the default-button frame.
  if (state == PBS_DEFAULTED) option.features |= QStyleOptionButton::DefaultButton;
  // Saving and restoring keeps the clip set here off the caller's painter.
  painter->save();
  if (clip != nullptr) painter->setClipRect(*clip);
  style_of(*data)->drawControl(QStyle::CE_PushButtonBevel, &option, painter, data->window);
  painter->restore();
  return kThemeOk;
}

std::int32_t CThemeHelperST::DrawThemeText(HTHEME theme, QPainter* painter, int part, int state,
                                           const QString& text, int length, std::uint32_t flags,
                                           std::uint32_t, const QRect& rect) {
  const ThemeData* data = find_theme(theme);
  if (data == nullptr || painter == nullptr || part != BP_PUSHBUTTON || !g_themed) return kThemeFail;
  // A negative length draws the whole text; a length past its end also gives the whole text, as
  // left() does.
  const QString shown = length < 0 ? text : text.left(length);
  const QPalette palette = data->window ? data->window->palette() : QApplication::palette();
  style_of(*data)->drawItemText(painter, rect, text_flags_of(flags), palette,
                                state != PBS_DISABLED, shown, QPalette::ButtonText);
  return kThemeOk;
}

// Created on first use and never deleted, so it outlives every control that paints with it.
CThemeHelperST& process_theme_helper() {
  static auto* helper = new CThemeHelperST;
  return *helper;
}

}  // namespace wek::campanel::controls
