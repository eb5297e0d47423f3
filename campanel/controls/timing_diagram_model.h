// The logic of the timing diagram: the delay and exposure times of one or two images, the grid
// that scales them onto a 660 x 50 reference layout (330 wide when compact), the legend and
// axis texts, the handles' hit boxes and the drag that turns mouse movement into time steps.
// The model draws nothing; CTimeWin paints what it says.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

namespace wek::campanel::controls {

class TimingDiagramModel {
 public:
  static constexpr std::int64_t kMaxTimeLimit = 1000000000000;
  enum DragState { kNone = 0, kDelayA = 1, kExposureA = 2, kDelayB = 3, kExposureB = 4 };

  TimingDiagramModel(std::int64_t max_time, std::int32_t time_base);

  // The window's size in pixels: sets the scales.
  void set_size(int width, int height);
  void set_compact(bool compact);
  int z() const { return m_bCompact ? 2 : 1; }
  int width() const { return m_bCompact ? m_nWidthCompact : m_nWidth; }

  void SetDelay(std::int64_t value, int index);
  void SetExposure(std::int64_t value, int index);
  std::int64_t GetDelay(int index) const { return index == 1 ? m_llDelayB : m_llDelayA; }
  std::int64_t GetExposure(int index) const { return index == 1 ? m_llExposureB : m_llExposureA; }
  void SetDelayDisabled(bool disabled) { m_bDelayDisabled = disabled; }
  // One grid step; true when the value changed.
  bool DecreaseDelay(int index);
  bool IncreaseDelay(int index);
  bool DecreaseExposure(int index);
  bool IncreaseExposure(int index);

  // Picks the grid for the current times; done before every drawing.
  void update_grid();
  // The bar ends in reference units (without the start offset of 6).
  struct Ends {
    int delay_a, exposure_a, delay_b, exposure_b;
  };
  Ends ends() const;

  struct Text {
    QString text;
    int x;           // reference units
    QColor swatch;   // invalid: no swatch
  };
  std::vector<Text> legend() const;
  std::vector<Text> axis_labels() const;

  // The mouse, in pixels relative to the diagram. press: true when the mouse is captured.
  bool press(int x, int y);
  // 0, or the lParam of the WM_REPEAT_DONE to post after an applied drag step.
  int move(int x);
  // 0, or the lParam of the WM_REPEAT_DONE to post on release.
  int release();
  // The pixel x the dragged handle's cursor goes to; updates the drag origin.
  int place_drag_origin();

  std::int64_t m_llDelayA = 250, m_llExposureA = 540, m_llDelayB = 250, m_llExposureB = 540;
  std::int64_t m_llGrid = 5;
  std::int64_t m_llLastGrid = 5;
  std::int64_t m_llMaxTime;
  std::int32_t m_nDragState = kNone;
  std::int32_t m_nDragX = 0, m_nDragY = 0;
  std::int32_t m_nTimeBase;
  double m_dDragRemainder = 0;
  bool m_bDoubleImage = false;
  bool m_bDelayDisabled = false;
  bool m_bCompact = false;
  std::int32_t m_nWidth = 660, m_nWidthCompact = 330, m_nHeight = 50;
  double m_dScaleX = 0, m_dScaleXNormal = 0, m_dScaleXCompact = 0, m_dScaleY = 0;

 private:
  int position_of_delay_a() const;
  int position(double ratio) const;
  int centre_px(int end) const;
  std::int64_t& dragged_value();
  bool apply(std::int64_t& value, std::int64_t new_value);
  void set_time(std::int64_t& a, std::int64_t& b, std::int64_t value, int index);
};

}  // namespace wek::campanel::controls
