// The "Timing" page: trigger mode, exposure and delay in segmented time edits with a timing
// diagram the user can drag, "Exp. Time = 1 / FPS" (template 146), and for frame-rate cameras
// the frame rate with "FPS based" (template 154) and camera synchronisation (template 155).
// Changes are reported as category 1: item 1 trigger mode, 2 exposure (or frame rate), 3 delay,
// 4 "Exp. Time = 1 / FPS", 9 synchronisation. The rules live in TimingModel.
#pragma once

#include "page_base.h"
#include "timing_model.h"

namespace wek::campanel::controls {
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
  static constexpr win::UINT WM_STEP_EXPOSURE = 0x8004, WM_STEP_DELAY = 0x8005, WM_STEP_FRAME_RATE = 0x8006;

  // Template 146 (plain), 154 (frame rate) or 155 (frame rate and synchronisation).
  explicit COptionsDlgTiming(PageHost* host, int template_id = 146);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  void OnOtherPageChanged(int category, int item) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  const TimingModel& model() const { return model_; }
  controls::CTimeEdit* exposure_edit() const { return exposure_; }
  controls::CTimeEdit* delay_edit() const { return delay_; }
  controls::CTimeEdit* frame_rate_edit() const { return frame_rate_; }
  controls::CTimeWin* diagram() const { return diagram_; }

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  enum class Which { exposure, delay, frame_rate };
  bool frame_rate_template() const { return template_id_ == 154 || template_id_ == 155; }
  void enable(int id, bool on);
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
  void on_trigger_mode();
  void on_sync_mode();
  void on_fps_exposure();
  void on_fps_based();
  void apply_fps_based();
  void enable_for_sync_mode(bool keep_trigger, bool enable);
  void on_text_changed(Which w);
  void on_step(Which w, win::NMUPDOWN* nm);
  void on_leave(Which w);
  void apply_diagram(bool notify, int which);
  void store_frame_rate(std::uint32_t value, bool upwards);

  int template_id_;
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
