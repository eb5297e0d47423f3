// The timing diagram: one exposure cycle drawn as a delay bar and an exposure bar (and a second
// pair in double-image mode) over a scaled time axis, with a handle at the end of each bar that
// the user drags. Drag steps and the release are posted to the parent as WM_REPEAT_DONE. The
// diagram is drawn into an off-screen image on every change; painting copies it.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "timing_diagram_model.h"

namespace wek::campanel::controls {

class CTimeWin : public QWidget {
 public:
  CTimeWin(QWidget* parent, std::int32_t x, std::int32_t y, std::int64_t max_time, std::int32_t time_base);

  // Places the window at `rect` in `parent` with `id` as its control id and sets the scales.
  bool Create(const QRect& rect, QWidget* parent, int id);

  void SetDelay(std::int64_t value, int index);
  void SetExposure(std::int64_t value, int index);
  std::int64_t GetDelay(int index) const { return model_.GetDelay(index); }
  std::int64_t GetExposure(int index) const { return model_.GetExposure(index); }
  void SetDelayDisabled(bool disabled) { model_.SetDelayDisabled(disabled); }
  void SetZoom(bool compact) { model_.set_compact(compact); }
  void SetTimeBase(std::int32_t time_base);
  void DecreaseDelay(int index) { redraw_if(model_.DecreaseDelay(index)); }
  void IncreaseDelay(int index) { redraw_if(model_.IncreaseDelay(index)); }
  void DecreaseExposure(int index) { redraw_if(model_.DecreaseExposure(index)); }
  void IncreaseExposure(int index) { redraw_if(model_.IncreaseExposure(index)); }

  const TimingDiagramModel& model() const { return model_; }
  const QImage& diagram() const { return m_Bitmap; }
  QPoint diagram_origin() const { return {m_nLeft, m_nTop}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void redraw_if(bool changed) {
    if (changed) RenderDiagram();
  }
  void RenderDiagram();
  void post(int lparam);

  TimingDiagramModel model_;
  std::int32_t m_nLeft, m_nTop;
  int m_nCtrlId = 0;
  bool m_bEnabled = true;
  bool created_ = false;
  QImage m_Bitmap;
};

}  // namespace wek::campanel::controls
