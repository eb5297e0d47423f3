// The "Timing" page: trigger mode, exposure and delay in segmented time edits with a timing
// diagram the user can drag, "Exp. Time = 1 / FPS" (template 146), and for frame-rate cameras
// the frame rate with "FPS based" (template 154) and camera synchronisation (template 155).
// Changes are reported as category 1: item 1 trigger mode, 2 exposure (or frame rate), 3 delay,
// 4 "Exp. Time = 1 / FPS", 9 synchronisation. The rules live in TimingModel.
#pragma once

#include <QPointer>
#include <array>
#include <vector>

#include "page_base.h"
#include "timing_model.h"

namespace wek::campanel::controls {
class CM2Button;
class CMButton;
class CTimeEdit;
class CTimeWin;
class CXHTMLStatic;
}  // namespace wek::campanel::controls

namespace wek::campanel::pages {

class COptionsDlgTiming : public COptionsDlgChildBase {
 public:
  static constexpr int kAuto = 1008, kSoft = 1009, kExtStart = 1010, kExtCtrl = 1011, kExtSync = 1032;
  static constexpr int kExposure = 1012, kDelay = 1013, kExposureUnit = 1014, kDelayUnit = 1015,
                       kExposureSpin = 1016, kDelaySpin = 1017, kFpsExposure = 1020, kFrameRate = 1023,
                       kFrameRateSpin = 1027, kFrameRateUnit = 1029, kFpsBased = 1145, kSyncOff = 1149,
                       kSyncMaster = 1156, kSyncSlave = 1159, kDiagramFrame = 1007, kDiagram = 15009;
  // Slider buttons beside the exposure, delay and frame-rate edits; arrow buttons beside the
  // diagram that step its exposure or delay.
  static constexpr int kExposureSlider = 1018, kDelaySlider = 1019, kFrameRateSlider = 1021;
  static constexpr int kExposureDown = 15005, kExposureUp = 15006, kDelayDown = 15007, kDelayUp = 15008;
  static constexpr win::UINT WM_STEP_EXPOSURE = 0x8004, WM_STEP_DELAY = 0x8005, WM_STEP_FRAME_RATE = 0x8006;

  // Template 146 (plain), 154 (frame rate) or 155 (frame rate and synchronisation).
  explicit COptionsDlgTiming(PageHost* host, int template_id = 146);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  void OnOtherPageChanged(int category, int item) override;
  void OnChangeRefused(int category, int item) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  const TimingModel& model() const { return model_; }
  controls::CTimeEdit* exposure_edit() const { return exposure_; }
  controls::CTimeEdit* delay_edit() const { return delay_; }
  controls::CTimeEdit* frame_rate_edit() const { return frame_rate_; }
  controls::CTimeWin* diagram() const { return diagram_; }

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  enum class Which { exposure, delay, frame_rate, period };
  bool frame_rate_template() const { return template_id_ == 154 || template_id_ == 155; }
  bool checked(int id) const;
  void set_checked(int id, bool on);
  int trigger_from_radios() const;
  // Loads the segment tables for the model's units; the diagram takes the diagram unit.
  void setup_time_units();
  void show_unit_label(controls::CTimeEdit* edit);
  TimeValue value_of(Which w) const;
  // The edits and the diagram show the values (edits in their units, diagram in its own).
  void show_values(const TimeValue& exposure, const TimeValue& delay);
  // Normalises exposure and delay, shows what changed and stores both in the record.
  bool normalize_and_store(TimeValue exposure, TimeValue delay);
  void write_edit(controls::CTimeEdit* edit);
  void set_timing_controls_enabled(bool on, bool with_delay);
  // The edit, spin, slider button (and for exposure and delay the arrow buttons) of one row.
  void enable_row(Which w, bool on);
  // A slider button beside `edit` that opens the popup for `which`.
  void add_slider_button(int id, controls::CTimeEdit* edit, Which which);
  // The popup opens on the edit's caret segment; moving it sets that segment (the page aligns
  // it and keeps the timing sound); its end puts the caret back and reports.
  void OnSliderButton(int button_id) override;
  void OnSliderMoved(int position) override;
  void OnSliderDone() override;
  // The remembered edit's caret segment takes the popup's position; false when its edit is gone.
  bool slider_sets_segment(int position, std::int32_t& segment_value, std::int32_t& segment0_before);
  void create_arrow_buttons(const QRect& diagram);
  void on_arrow(int id);
  void on_trigger_mode();
  void on_sync_mode();
  void on_fps_exposure();
  void on_fps_based();
  void apply_fps_based();
  // Frame-rate mode: the frame rate and exposure edits show what the camera took.
  void show_frame_rate_taken();
  void enable_for_sync_mode(bool keep_trigger, bool enable);
  void on_text_changed(Which w);
  void on_step(Which w, win::NMUPDOWN* nm);
  void on_leave(Which w);
  void apply_diagram(bool notify, int which);
  void store_frame_rate(std::uint32_t value, bool upwards);

  struct SliderButton {
    int id;
    controls::CM2Button* button;
    controls::CTimeEdit* edit;
    Which which;
  };
  // What the open popup edits, remembered when it opened.
  struct SliderGesture {
    QPointer<controls::CTimeEdit> edit;
    QPointer<controls::CM2Button> button;
    Which which = Which::exposure;
    int segment = 0, caret = 0;
    double minimum = 0, count = 0;
  };

  int template_id_;
  std::vector<SliderButton> slider_buttons_;
  SliderGesture slider_;
  TimingModel model_;
  controls::CTimeEdit* exposure_ = nullptr;
  controls::CTimeEdit* delay_ = nullptr;
  controls::CTimeEdit* frame_rate_ = nullptr;
  controls::CTimeWin* diagram_ = nullptr;
  int trigger_mode_ = 0;
  int pending_caret_ = -1;
  int previous_diagram_unit_ = 0;
  bool writing_ = false;  // the page writes an edit's text: its change is not the user's
};

}  // namespace wek::campanel::pages
