// The visual-styles helper the buttons and pages paint with. One process-wide switch says
// whether the application is themed; while it is, a theme handle opened for a window paints
// push-button backgrounds and texts with the window's Qt style, and while it is not, every
// call gives its fallback and the controls paint their own plain look. The switch is on
// unless turned off (tests turn it off to see the plain look).
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

class QPainter;
class QWidget;

namespace wek::campanel::controls {

using HTHEME = void*;
inline constexpr std::int32_t kThemeOk = 0;
inline constexpr std::int32_t kThemeFail = static_cast<std::int32_t>(0x80004005);

// Push-button part and its states.
inline constexpr int BP_PUSHBUTTON = 1;
inline constexpr int PBS_NORMAL = 1, PBS_HOT = 2, PBS_PRESSED = 3, PBS_DISABLED = 4,
                     PBS_DEFAULTED = 5;

// Text flags of DrawThemeText.
inline constexpr std::uint32_t DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                               DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20;

class CThemeHelperST {
 public:
  CThemeHelperST();
  virtual ~CThemeHelperST();
  CThemeHelperST(const CThemeHelperST&) = delete;
  CThemeHelperST& operator=(const CThemeHelperST&) = delete;

  // A theme handle for `window` and the first class of the ';'-separated list that is known
  // ("BUTTON"); null when the application is not themed or no class is known.
  HTHEME OpenThemeData(QWidget* window, const char* class_list);
  std::int32_t CloseThemeData(HTHEME theme);
  std::int32_t DrawThemeBackground(HTHEME theme, QPainter* painter, int part, int state,
                                   const QRect& rect, const QRect* clip);
  // `length` -1: the whole text.
  std::int32_t DrawThemeText(HTHEME theme, QPainter* painter, int part, int state, const QString& text,
                             int length, std::uint32_t flags, std::uint32_t flags2, const QRect& rect);
  // Both answer the switch and keep the answer in their member.
  int IsAppThemed();
  int IsThemeActive();

  std::int32_t m_bThemeActive = 0;
  std::int32_t m_bAppThemed = 0;

  // The process-wide switch.
  static void set_app_themed(bool themed);
  static bool app_themed();
};

// The helper the controls and pages share, alive as long as the library.
CThemeHelperST& process_theme_helper();

}  // namespace wek::campanel::controls
