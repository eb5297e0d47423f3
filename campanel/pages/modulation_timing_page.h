// The timing page of cameras with the modulation mode (template 152): the timing page's trigger,
// exposure, delay and diagram, and the group "Modulation Mode" with "Modulate", the number of
// exposures per period, the monitor offset and the periodical time. Reports, besides the
// timing page's items: 5 modulation mode, 6 period, 7 number of exposures, 8 monitor offset.
// The rules live in modulation_timing_model.h.
//
// The number of exposures (1 to the camera's maximum) and the monitor offset (-20 to 20 us) go
// through the window layer's checked data exchange when their field is left (Tab, a click
// elsewhere, Enter, Accept): a value outside its range is told to the user in the range message,
// once, and the field gets the focus back with the value brought into range selected for
// correction. While typing, a value is taken only once it lies inside its range, so the camera
// never hears of one outside.
#pragma once

#include "modulation_timing_model.h"
#include "timing_page.h"

namespace wek::campanel::pages {

class COptionsDlgTimingMod : public COptionsDlgTiming {
 public:
  static constexpr int kPeriod = 1022, kPeriodSpin = 1028, kPeriodSlider = 1033, kPeriodUnit = 1035, kModulate = 1126,
                       kExposures = 1127, kMonitorOffset = 1025, kMonitorOffsetSpin = 1031;
  static constexpr win::UINT WM_STEP_PERIOD = 0x8007;

  explicit COptionsDlgTimingMod(PageHost* host);

  const win::DialogTemplate& GetTemplate() const override;
  void RefreshFromRecord() override;
  void EnablePage(bool enable) override;
  void OnOtherPageChanged(int category, int item) override;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;

  controls::CTimeEdit* period_edit() const { return period_; }

 protected:
  void OnInitDialog() override;
  void OnSliderMoved(int position) override;

 private:
  bool modulating() const;
  void enable_modulation_controls(bool enable);
  void on_modulate();
  void on_trigger_radio();
  void on_period_changed();
  void on_period_step(win::NMUPDOWN* nm);
  void on_exposures();
  void on_monitor_offset();
  // The page's checked data exchange of the number of exposures and the monitor offset.
  // Saving returns false after telling the user of the first value outside its range.
  bool exchange_data(bool save);
  // Writes the number of exposures and the monitor offset (from monitor_offset_ns_) into their
  // fields.
  void show_modulation_fields();
  // Field `id` (number of exposures or monitor offset) was left: its value is checked and taken.
  void on_field_left(int id);
  // The number of exposures brought into 1..maximum, stored and reported when it changed.
  void take_exposures(std::int64_t n);
  // The monitor offset brought into -20..20 us and its window, stored and reported when it
  // changed.
  void take_monitor_offset(double us);
  std::uint32_t max_exposures() const;
  void on_monitor_offset_step(win::NMUPDOWN* nm);
  // The period edit shows `us` and the record takes it.
  void show_period(std::int64_t us);
  // Exposure and delay as the diagram holds them, in ns.
  std::int64_t diagram_ns(bool delay) const;
  // The monitor offset inside its window; reports item 8 when it moved.
  void limit_monitor_offset_and_report();
  // The period that holds exposure, delay and margin; cuts them with a balloon when even the
  // longest period cannot. Reports what it changed.
  void check_period_and_report();

  controls::CTimeEdit* period_ = nullptr;
  std::int64_t monitor_offset_ns_ = 0;  // what the record holds
  int exposures_ = 1;                   // the exchanged values of the two checked fields
  double monitor_offset_us_ = 0.0;
  bool writing_mod_ = false;
  bool checking_ = false;  // a field's check runs: the focus changes it makes are not the user's
};

}  // namespace wek::campanel::pages
