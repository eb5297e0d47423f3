// The "Sensor (Size)" page: horizontal and vertical binning, the sensor format and the region
// of interest, typed into four edits (with spins and popup sliders) or drawn with the mouse in
// an area that shows the whole sensor. Changes are reported as category 2: item 1 horizontal
// binning, 2 vertical binning, 3 sensor format, 4 region. The rules live in SensorSizeModel.
#pragma once

#include <QPointer>
#include <array>

#include "page_base.h"
#include "sensor_size_model.h"

namespace wek::campanel::controls {
class CM2Button;
class CMEdit1;
}  // namespace wek::campanel::controls

namespace wek::campanel::pages {

class COptionsDlgSensorSize : public COptionsDlgChildBase {
 public:
  // Control ids of the page.
  static constexpr int kBinHorz = 1045, kBinVert = 1046, kStandard = 1047, kExtended = 1048,
                       kArea = 1049, kFullRoi = 1050, kExtendedSize = 1051, kStandardSize = 1052,
                       kRoiSize = 1053;
  static constexpr int kEditTop = 1024, kEditBottom = 1030, kEditLeft = 1034, kEditRight = 1036;
  // Focus-loss messages of the four edits: top, bottom, left, right.
  static constexpr win::UINT WM_ROI_EDIT_DONE_TOP = 0x800A;

  explicit COptionsDlgSensorSize(PageHost* host);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  void OnOtherPageChanged(int category, int item) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  const SensorSizeModel& model() const { return model_; }
  // The drawing area within the page, and the ROI in its pixels.
  QRect area() const { return area_; }
  QRect roi_pixels() const { return roi_pix_; }

 protected:
  void OnInitDialog() override;
  void OnSliderButton(int button_id) override;
  void OnSliderMoved(int position) override;
  void OnSliderDone() override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  controls::CMEdit1* edit(Edge e) const { return edits_[static_cast<int>(e)]; }
  std::int32_t edit_value(Edge e) const;
  void on_edge_changed(Edge e);
  // A click on an edge's spin (its UDN_DELTAPOS): the edge one step further; false when the
  // spin is none of the page's.
  bool on_spin(const win::NMUPDOWN& nm);
  void on_binning(bool horizontal);
  void on_format();
  void set_full_roi();
  // The edits show the model's ROI (no rule runs meanwhile), then the region is stored and
  // reported.
  void update_roi_to_edits();
  // The model's ROI from the edits, stored and reported when it is a region the record holds.
  void update_roi_from_edits();
  // Writes `texts` into the edits whose text differs; their rules run.
  void push_texts(const std::array<std::int32_t, 4>& texts);
  void show_size_label();
  void update_pixels();
  void set_roi_controls_enabled(bool enable);

  SensorSizeModel model_;
  std::array<controls::CMEdit1*, 4> edits_{};  // left, right, top, bottom
  std::array<controls::CM2Button*, 4> slider_buttons_{};
  QRect area_;
  QRect roi_pix_;
  QRect drag_;
  bool dragging_ = false;
  bool from_spin_ = false;
  bool writing_edits_ = false;
  int rule_depth_ = 0;
  // The open slider popup's edge and range.
  Edge slider_edge_ = Edge::left;
  SliderRange slider_range_{};
};

}  // namespace wek::campanel::pages
