// The "CamRam" page: the camera RAM shared by three segments in percent (typed, spun, set with
// a popup slider or dragged in a pie chart) with each segment's size in MB, and the active
// segment the camera records into. Changes are reported as category 4: item 1 segment sizes,
// item 2 active segment. The rules live in CamRamModel.
#pragma once

#include <array>

#include "camram_model.h"
#include "page_base.h"

namespace wek::campanel::controls {
class CM2Button;
class CPieChartCtrl;
}  // namespace wek::campanel::controls

class QLineEdit;

namespace wek::campanel::pages {

class COptionsDlgMemory : public COptionsDlgChildBase {
 public:
  static constexpr int kTemplateId = 149;
  static constexpr int kPie = 1078;
  static constexpr std::array<int, 3> kPercentEdits{1075, 1076, 1077}, kSpins{1079, 1082, 1085},
      kSliderButtons{1080, 1083, 1086}, kSizeEdits{1081, 1084, 1087}, kActiveRadios{1088, 1089, 1090};

  explicit COptionsDlgMemory(PageHost* host);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  void OnOtherPageChanged(int category, int item) override;
  std::uint32_t ActiveSegmentImageCount() const override { return image_count_; }
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  const CamRamModel& model() const { return model_; }
  controls::CPieChartCtrl* pie() const { return pie_; }

 protected:
  void OnInitDialog() override;
  void OnSliderButton(int button_id) override;
  void OnSliderMoved(int position) override;
  void OnSliderDone() override;
  void showEvent(QShowEvent* e) override;

 private:
  void on_segment_edit(int k, int minimum);
  void on_active_radio(int index);
  void on_pie_changed();
  // Sizes from the percentages into the record and the chart; reports (4, 1) on a change.
  void apply_percentages();
  void set_percent_text(int k);
  void set_size_text(int k);
  void update_tips();
  void check_active_radio();

  CamRamModel model_;
  controls::CPieChartCtrl* pie_ = nullptr;
  std::array<QLineEdit*, 3> percent_edits_{};
  std::array<QLineEdit*, 3> size_edits_{};
  std::array<controls::CM2Button*, 3> slider_buttons_{};
  std::uint32_t image_count_ = 0;
  bool writing_ = false;  // the page writes an edit: its change is not a user edit
  // The user changed the percent edit since the page last wrote it. Leaving an edit the user
  // did not change writes nothing: its text is the stored percentage rounded, and writing that
  // back would resize a segment (and may discard what the camera recorded in it).
  std::array<bool, 3> typed_{};
  int slider_segment_ = 0;
  int slider_min_ = 0;
};

}  // namespace wek::campanel::pages
