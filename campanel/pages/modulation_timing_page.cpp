/*
 * Builds and drives the modulation timing page, which adds a Modulate box, a number of exposures,
 * a monitor offset and a period edit to the plain timing page. The camera record is the state
 * shared with the other pages. Refreshes read it into the fields, and each change the user makes
 * writes the record and is reported through NotifyChange as CHANGE_TIMING with an item (1 trigger,
 * 5 modulate, 6 period, 7 exposures, 8 monitor offset). After exposure, delay or the period move,
 * limit_monitor_offset_and_report and check_period_and_report pull the other values back inside
 * the model's rules. The writing_mod_, m_bRefreshing and checking_ flags keep the page's own
 * writes from being taken as user input.
 */
#include "modulation_timing_page.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <algorithm>
#include <cstdint>

#include "controls/balloon_help.h"
#include "controls/time_edit.h"
#include "controls/timing_diagram.h"
#include "window/data_exchange.h"

namespace wek::campanel::pages {
namespace {

using P = COptionsDlgTimingMod;

// Item 3 of the sensor-misc page and item 3 of the recording page are the two outside changes that
// alter what modulation allows; see OnOtherPageChanged.
constexpr int kSensorMiscIrItem = 3, kRecordingAcquireItem = 3;
// Used only to find the IR-off radio on the sensor-misc page, which anchors the balloon telling
// that modulation was switched off.
constexpr int kSensorMiscTemplate = 148, kIrOffRadio = 1058;
// The range of the monitor offset field, us; the camera's own window lies inside it.
constexpr double kMonitorOffsetRangeUs = 20.0;
// Posted when a checked field lost the focus (wParam: its id): the check runs once the focus
// change is complete, so that the focus it gives back is not taken away again.
constexpr win::UINT kCheckedFieldLeft = 0x8011;

// Picture controls only mark places: OnInitDialog puts the period edit, its unit label and its
// slider button on the ones with the period ids.
constexpr win::ControlTemplate kControls152[] = {
    {1170, ControlType::group_box, "Trigger Mode", 4, 2, 90, 66},
    {P::kAuto, ControlType::radio_button, "Auto Seq.", 10, 14, 80, 10, win::kGroup},
    {P::kSoft, ControlType::radio_button, "Soft Trigger", 10, 26, 80, 10},
    {P::kExtStart, ControlType::radio_button, "Ext. Exp. Start", 10, 38, 80, 10},
    {P::kExtCtrl, ControlType::radio_button, "Ext Exp. Ctrl", 10, 50, 80, 10},
    {1150, ControlType::text, "Exposure", 100, 6, 40, 8},
    {P::kExposure, ControlType::picture, nullptr, 100, 16, 70, 12},
    {P::kExposureSpin, ControlType::spin, nullptr, 170, 16, 9, 12},
    {P::kExposureSlider, ControlType::picture, nullptr, 181, 16, 10, 12},
    {P::kExposureUnit, ControlType::picture, nullptr, 100, 30, 90, 9},
    {1152, ControlType::text, "Delay", 100, 42, 40, 8},
    {P::kDelay, ControlType::picture, nullptr, 100, 52, 70, 12},
    {P::kDelaySpin, ControlType::spin, nullptr, 170, 52, 9, 12},
    {P::kDelaySlider, ControlType::picture, nullptr, 181, 52, 10, 12},
    {P::kDelayUnit, ControlType::picture, nullptr, 100, 66, 90, 9},
    {P::kFpsExposure, ControlType::check_box, "Exp. Time = 1 / FPS", 300, 200, 80, 10, win::kHidden},
    {1167, ControlType::group_box, "Modulation Mode", 196, 2, 96, 130},
    {P::kModulate, ControlType::check_box, "Modulate", 202, 14, 60, 10},
    {1166, ControlType::text, "Num. Exp.", 202, 28, 40, 8},
    {P::kExposures, ControlType::edit, nullptr, 246, 26, 36, 12, win::kNumber},
    {1169, ControlType::text, "Monitor Offset [us]", 202, 42, 80, 8},
    {P::kMonitorOffset, ControlType::edit, nullptr, 202, 52, 60, 12},
    {P::kMonitorOffsetSpin, ControlType::spin, nullptr, 262, 52, 9, 12},
    {1168, ControlType::text, "Periodical Time", 202, 68, 80, 8},
    {P::kPeriod, ControlType::picture, nullptr, 202, 78, 60, 12},
    {P::kPeriodSpin, ControlType::spin, nullptr, 262, 78, 9, 12},
    {P::kPeriodSlider, ControlType::picture, nullptr, 273, 78, 10, 12},
    {P::kPeriodUnit, ControlType::picture, nullptr, 202, 92, 80, 9},
    {P::kDiagramFrame, ControlType::text, nullptr, 16, 92, 160, 40, win::kHidden},
};
constexpr win::DialogTemplate kTemplate152{152, nullptr, 296, 136, kControls152};

}  // namespace

// Passes the template id 152 to the timing base, the same id that kTemplate152 carries.
COptionsDlgTimingMod::COptionsDlgTimingMod(PageHost* host) : COptionsDlgTiming(host, 152) {}

const win::DialogTemplate& COptionsDlgTimingMod::GetTemplate() const { return kTemplate152; }

bool COptionsDlgTimingMod::modulating() const { return rec_get<std::uint16_t>(*m_pRecord, rec::modulationMode) == 1; }

void COptionsDlgTimingMod::OnInitDialog() {
  // The period edit must exist before the base OnInitDialog runs, because that ends in this
  // class's RefreshFromRecord, which returns early while period_ is null.
  period_ = TakePlace(kPeriod, new controls::CTimeEdit(this));
  period_->m_nLabelId = kPeriodUnit;
  period_->m_nSpinId = kPeriodSpin;
  period_->m_nStepMessage = WM_STEP_PERIOD;
  period_->SetMaximum(kMaxTimeValue);
  // The period is always edited in us: the segment table and text length use kUnitUsIndex, and
  // show_period stores it with that timebase.
  const auto segments = period_segments(kUnitUsIndex);
  for (int i = 0; i < 4; ++i) period_->SetSegment(i, segments[i]);
  period_->SetTextLength(period_text_length(kUnitUsIndex));
  period_->SetCaretPosition(period_text_length(kUnitUsIndex) - 2);
  // Text that the page writes itself, under writing_mod_ here or writing_ in the base, is not a
  // user edit and skips on_period_changed.
  connect(period_, &QLineEdit::textChanged, this, [this] {
    if (!writing_mod_ && !writing_) on_period_changed();
  });
  PlaceMarkupText(kPeriodUnit);
  add_slider_button(kPeriodSlider, period_, Which::period);
  COptionsDlgTiming::OnInitDialog();  // ends with RefreshFromRecord
  enable_modulation_controls(true);
}

// Takes the first exposure or delay from the diagram in the diagram's unit and converts it to ns
// for the monitor and period checks.
std::int64_t COptionsDlgTimingMod::diagram_ns(bool delay) const {
  const int unit = model_.diagram_unit();
  return ConvertTimeUnit(delay ? diagram_->GetDelay(0) : diagram_->GetExposure(0), unit, kUnitNsIndex);
}

void COptionsDlgTimingMod::show_period(std::int64_t us) {
  TimeValue p{us, kUnitUsIndex};
  // With both minimum and maximum unit set to us, normalization keeps the unit and only brings the
  // value inside the period limits.
  normalize_period(p, kUnitUsIndex, kUnitUsIndex, load_period_limits(*m_pRecord));
  period_->SetValue(p.value);
  // Without the flag, the textChanged raised by setText would re-enter on_period_changed.
  writing_mod_ = true;
  period_->setText(period_->GetText());
  writing_mod_ = false;
  // The period is in effect only while modulating: a refresh without modulation leaves it.
  if (!m_bRefreshing || modulating()) {
    rec_set<std::uint16_t>(*m_pRecord, rec::periodicalTimebase, kUnitUsIndex);
    rec_set(*m_pRecord, rec::periodicalTime, static_cast<std::uint32_t>(std::clamp<std::int64_t>(p.value, 0, kMaxTimeValue)));
  }
  // The unit label names the fields the edit shows, the caret's one marked, as the edit's own
  // reports of its caret do: a label naming other fields would flip as the two took turns.
  show_unit_label(period_);
}

std::uint32_t COptionsDlgTimingMod::max_exposures() const {
  // A record may hold 0; the field's range never ends below 1 nor beyond what an int holds.
  return std::clamp<std::uint32_t>(rec_get<std::uint32_t>(*m_pRecord, rec::maxNumberOfExposures), 1, INT32_MAX);
}

bool COptionsDlgTimingMod::exchange_data(bool save) {
  writing_mod_ = !save;  // the fields' own change messages are not the user's
  win::DataExchange dx(*this, save);
  dx.integer(kExposures, exposures_);
  // Whether any check failed is what exchange_data returns; on_field_left uses that to select the
  // field's text for correction.
  dx.range(kExposures, exposures_, 1, static_cast<int>(max_exposures()));
  dx.number(kMonitorOffset, monitor_offset_us_, "%.1f");
  dx.range(kMonitorOffset, monitor_offset_us_, -kMonitorOffsetRangeUs, kMonitorOffsetRangeUs);
  writing_mod_ = false;
  return !dx.failed();
}

void COptionsDlgTimingMod::show_modulation_fields() {
  // The offset is kept in ns and shown in us with one decimal; for example, -1500 ns shows as
  // -1.5.
  monitor_offset_us_ = static_cast<double>(monitor_offset_ns_) / 1000.0;
  exchange_data(false);
}

void COptionsDlgTimingMod::RefreshFromRecord() {
  if (period_ == nullptr) return;  // before the page's own controls exist
  m_bRefreshing = true;
  // The limits are set before the base refresh, so the base already works with the modulation
  // limits when modulating.
  model_.set_limits(load_modulation_limits(*m_pRecord));
  COptionsDlgTiming::RefreshFromRecord();
  // Set again after the base refresh, so that show_period below still sees a refresh and leaves
  // the record's period alone when not modulating.
  m_bRefreshing = true;
  monitor_offset_ns_ = rec_get<std::int32_t>(*m_pRecord, rec::monitorOffset);
  if (auto* b = win::find_control_as<QAbstractButton>(this, kModulate)) b->setChecked(modulating());
  // A stored count of 0 shows as 1, and one beyond INT32_MAX shows as INT32_MAX, so the cast to
  // int cannot wrap.
  exposures_ = static_cast<int>(
      std::clamp<std::uint32_t>(rec_get<std::uint32_t>(*m_pRecord, rec::numberOfExposures), 1, INT32_MAX));
  show_modulation_fields();
  // For example, a stored 5 with the ms timebase is shown as 5000 us.
  show_period(period_in_us(rec_get<std::uint32_t>(*m_pRecord, rec::periodicalTime),
                           rec_get<std::uint16_t>(*m_pRecord, rec::periodicalTimebase)));
  enable_modulation_controls(m_bEnabled);
  m_bRefreshing = false;
}

void COptionsDlgTimingMod::enable_modulation_controls(bool on) {
  const bool mod = modulating();
  const std::uint32_t caps = rec_get<std::uint32_t>(*m_pRecord, rec::modulationCaps);
  const bool acquire_external = rec_get<std::uint16_t>(*m_pRecord, rec::acquireMode) == 1;
  // Offset, period, spin and slider are live only on an enabled page while modulating; the
  // exposure count also needs an acquire mode other than 1.
  for (int id : {kMonitorOffset, kMonitorOffsetSpin, kPeriod, kPeriodSpin, kPeriodSlider}) enable(id, on && mod);
  enable(kExposures, on && mod && !acquire_external);
  // Without modulation only the trigger radios follow the page; the timing fields are not touched
  // here.
  if (!mod) {
    for (int id : {kAuto, kSoft, kExtStart, kExtCtrl}) enable(id, on);
    return;
  }
  set_timing_controls_enabled(on, !camera_without_delay(*m_pRecord));
  enable(kAuto, on);
  // While modulating, soft trigger is never enabled.
  enable(kSoft, false);
  // External start is enabled when bit 1 of the modulation caps is clear or the page is on;
  // external control needs bit 2 and an enabled page.
  enable(kExtStart, (caps & 0x2) == 0 || on);
  enable(kExtCtrl, (caps & 0x4) != 0 && on);
}

void COptionsDlgTimingMod::EnablePage(bool enable_page) {
  SetEnabledState(enable_page);
  enable_modulation_controls(enable_page);
  // Enabled separately because enable_modulation_controls never touches the Modulate box.
  enable(kModulate, enable_page);
  update();
}

void COptionsDlgTimingMod::on_modulate() {
  const bool on = checked(kModulate);
  rec_set<std::uint16_t>(*m_pRecord, rec::modulationMode, on ? 1 : 0);
  // Modulation needs trigger mode 0. Any other mode is reset and reported as item 1 before the
  // mode change itself is reported as item 5.
  if (on && rec_get<std::uint16_t>(*m_pRecord, rec::triggerMode) != 0) {
    rec_set<std::uint16_t>(*m_pRecord, rec::triggerMode, 0);
    NotifyChange(CHANGE_TIMING, 1);
  }
  NotifyChange(CHANGE_TIMING, 5);
  // The refresh reloads the limits for the new mode, so the checks below work with the modulation
  // limits.
  RefreshFromRecord();
  if (!on) return;
  // Turning modulation on reports item 2, then fits the monitor offset and the period to the
  // current exposure and delay.
  NotifyChange(CHANGE_TIMING, 2);
  limit_monitor_offset_and_report();
  check_period_and_report();
}

void COptionsDlgTimingMod::on_trigger_radio() {
  const int mode = trigger_from_radios();
  trigger_mode_ = mode;
  // Only the soft, external start and external control radios lead here (see on_message). Mode 3
  // disables the exposure and delay fields, and only mode 0 enables the FPS exposure box.
  set_timing_controls_enabled(mode != 3, !camera_without_delay(*m_pRecord));
  enable(kFpsExposure, mode == 0);
  rec_set<std::uint16_t>(*m_pRecord, rec::triggerMode, static_cast<std::uint16_t>(mode));
  NotifyChange(CHANGE_TIMING, 1);
}

void COptionsDlgTimingMod::limit_monitor_offset_and_report() {
  if (!modulating()) return;
  // Exposure and delay come from the diagram. The record is written and item 8 reported only when
  // the offset actually moved.
  const std::int64_t limited =
      limit_monitor_offset(monitor_offset_ns_, diagram_ns(false), diagram_ns(true), load_monitor_window(*m_pRecord));
  if (limited == monitor_offset_ns_) return;
  monitor_offset_ns_ = limited;
  rec_set(*m_pRecord, rec::monitorOffset, static_cast<std::int32_t>(limited));
  show_modulation_fields();
  NotifyChange(CHANGE_TIMING, 8);
}

void COptionsDlgTimingMod::check_period_and_report() {
  if (!modulating()) return;
  // The period edit holds us and the check needs ns; for example, 100 us becomes 100000 ns.
  const std::int64_t period_ns = ConvertTimeUnit(period_->model().GetValue(), kUnitUsIndex, kUnitNsIndex);
  const PeriodCheck c =
      check_period(diagram_ns(false), diagram_ns(true), period_ns, load_period_limits(*m_pRecord), model_.limits());
  if (c.fix != PeriodFix::none) {
    // The cut values are converted from ns back into the unit each field currently uses before
    // they are stored.
    const TimeValue e{ConvertTimeUnit(c.exposure_ns, kUnitNsIndex, model_.exposure_unit()), model_.exposure_unit()};
    const TimeValue d{ConvertTimeUnit(c.delay_ns, kUnitNsIndex, model_.delay_unit()), model_.delay_unit()};
    normalize_and_store(e, d);
    // The balloon points at the delay field only for a delay cut and at the exposure field
    // otherwise; it falls back to the page centre if the control is not found.
    QWidget* anchor = win::find_control(this, c.fix == PeriodFix::delay ? kDelay : kExposure);
    const QPoint at = anchor != nullptr ? anchor->mapToGlobal(anchor->rect().center()) : mapToGlobal(rect().center());
    controls::CBalloonHelp::ShowBalloon("Modulation mode info!",
                                        QStringLiteral("[Exposure + Delay] must not be longer\r\n"
                                                       "than [periodical time - periodical condition]!\r\n") +
                                            c.fix_text,
                                        at, controls::IDI_INFORMATION, 0x80C0, nullptr, 5500);
    // Both values went to the record: the camera takes them with the exposure and delay items.
    NotifyChange(CHANGE_TIMING, 2);
    NotifyChange(CHANGE_TIMING, 3);
  }
  // A corrected period is shown and stored, with show_period taking us so ns / 1000 truncates, and
  // is reported as item 6.
  if (c.period_ns != period_ns) {
    show_period(c.period_ns / 1000);
    NotifyChange(CHANGE_TIMING, 6);
  }
}

void COptionsDlgTimingMod::OnSliderMoved(int position) {
  std::int32_t value = 0, before = 0;
  // Returns false when the slider set no segment, and then nothing changes.
  if (!slider_sets_segment(position, value, before)) return;
  // Only the lowest field lands on the camera's step, towards where the value came from.
  const bool align = slider_.segment == 0;
  const bool downwards = value > before;
  TimeValue e = value_of(Which::exposure), d = value_of(Which::delay);
  const TimingLimits& l = model_.limits();
  if (align && slider_.which == Which::exposure) e.value = align_in_unit(e.value, e.unit, l.exposure_step_ns, downwards);
  if (align && slider_.which == Which::delay) d.value = align_in_unit(d.value, d.unit, l.delay_step_ns, downwards);
  // Runs for every slider, so any exposure or delay change is in the record before the period
  // check compares it with the period.
  normalize_and_store(e, d);
  if (slider_.which == Which::period) {
    std::int64_t us = period_->model().GetValue();
    if (align) us = align_in_unit(us, kUnitUsIndex, period_field_step_ns(*m_pRecord), downwards);
    show_period(us);
  }
  check_period_and_report();
}

void COptionsDlgTimingMod::on_period_changed() {
  if (!m_bInitialized) return;
  // The text is cut to 30 characters before its value is parsed.
  period_->SetText(period_->text().left(30));
  show_period(period_->model().GetValue());
  check_period_and_report();
  period_->UpdateText(false, false);
  // During a refresh the record is only being shown, so nothing is reported.
  if (!m_bRefreshing) NotifyChange(CHANGE_TIMING, 6);
}

void COptionsDlgTimingMod::on_period_step(win::NMUPDOWN* nm) {
  if (!m_bInitialized || nm == nullptr) return;
  // The spin's delta is negated before it steps the segment that SegmentAtPosition(-1) returns.
  period_->StepSegment(period_->SegmentAtPosition(-1), -nm->iDelta);
  show_period(period_->model().GetValue());
  check_period_and_report();
  NotifyChange(CHANGE_TIMING, 6);
}

void COptionsDlgTimingMod::take_exposures(std::int64_t n) {
  // For example, 0 becomes 1, and 50 with a maximum of 16 becomes 16. An unchanged count is
  // neither written nor reported.
  exposures_ = static_cast<int>(clamp_exposures(n, max_exposures()));
  if (static_cast<std::uint32_t>(exposures_) == rec_get<std::uint32_t>(*m_pRecord, rec::numberOfExposures)) return;
  rec_set(*m_pRecord, rec::numberOfExposures, static_cast<std::uint32_t>(exposures_));
  NotifyChange(CHANGE_TIMING, 7);
}

void COptionsDlgTimingMod::take_monitor_offset(double us) {
  // The field value is clamped to the field range and converted to ns, truncating (for example,
  // 1.25 us becomes 1250 ns), then fitted into the camera's window.
  const auto ns = static_cast<std::int64_t>(std::clamp(us, -kMonitorOffsetRangeUs, kMonitorOffsetRangeUs) * 1000.0);
  monitor_offset_ns_ = limit_monitor_offset(ns, diagram_ns(false), diagram_ns(true), load_monitor_window(*m_pRecord));
  if (monitor_offset_ns_ == rec_get<std::int32_t>(*m_pRecord, rec::monitorOffset)) return;
  rec_set(*m_pRecord, rec::monitorOffset, static_cast<std::int32_t>(monitor_offset_ns_));
  NotifyChange(CHANGE_TIMING, 8);
}

void COptionsDlgTimingMod::on_exposures() {
  if (!m_bInitialized || m_bRefreshing || writing_mod_) return;
  auto* e = win::find_control_as<QLineEdit>(this, kExposures);
  if (e == nullptr) return;
  bool ok = false;
  const std::int64_t typed = e->text().trimmed().toLongLong(&ok);
  // A value outside the range (or none yet) waits for the field to be left: the user is told
  // then, and the camera never hears of it.
  if (!ok || typed < 1 || typed > max_exposures()) return;
  take_exposures(typed);
}

void COptionsDlgTimingMod::on_monitor_offset() {
  if (!m_bInitialized || m_bRefreshing || writing_mod_) return;
  auto* e = win::find_control_as<QLineEdit>(this, kMonitorOffset);
  if (e == nullptr) return;
  bool ok = false;
  const double us = e->text().trimmed().toDouble(&ok);
  // A sign or a point typed alone is not a number yet; a value outside the range waits for the
  // field to be left, as above.
  if (!ok || !(us >= -kMonitorOffsetRangeUs && us <= kMonitorOffsetRangeUs)) return;
  take_monitor_offset(us);
  // The offset's window moved it: the field shows where it went.
  if (monitor_offset_ns_ != static_cast<std::int64_t>(us * 1000.0)) show_modulation_fields();
}

void COptionsDlgTimingMod::on_field_left(int id) {
  // No range check runs before initialization, during a refresh, while a check is already running,
  // or while the host is closing.
  if (!m_bInitialized || m_bRefreshing || checking_ || (m_pHost != nullptr && m_pHost->IsClosing())) return;
  checking_ = true;
  // A value outside its range is told to the user here, once; the field has the focus back.
  const bool in_range = exchange_data(true);
  // exchange_data(true) has just read the field into exposures_ or monitor_offset_us_; the take
  // functions clamp that value again before storing it.
  if (id == kExposures) {
    take_exposures(exposures_);
  } else {
    take_monitor_offset(monitor_offset_us_);
  }
  // The field is rewritten with the value actually kept, which may differ from what was typed.
  show_modulation_fields();
  if (!in_range) {
    // What the field shows now, brought into range, is selected for the user's correction.
    if (auto* e = qobject_cast<QLineEdit*>(focusWidget())) e->selectAll();
  }
  checking_ = false;
}

void COptionsDlgTimingMod::on_monitor_offset_step(win::NMUPDOWN* nm) {
  if (!m_bInitialized || nm == nullptr) return;
  const std::int64_t step = rec_get<std::uint32_t>(*m_pRecord, rec::monitorOffsetStepNs);
  // The spin's delta is reversed: a negative delta adds one step and a positive one subtracts it.
  // For example, a 100 ns step, offset 0 and delta -1 give 100 ns before the window limit.
  monitor_offset_ns_ += nm->iDelta < 0 ? step : -step;
  monitor_offset_ns_ =
      limit_monitor_offset(monitor_offset_ns_, diagram_ns(false), diagram_ns(true), load_monitor_window(*m_pRecord));
  show_modulation_fields();
  rec_set(*m_pRecord, rec::monitorOffset, static_cast<std::int32_t>(monitor_offset_ns_));
  NotifyChange(CHANGE_TIMING, 8);
}

void COptionsDlgTimingMod::OnOtherPageChanged(int category, int item) {
  if (category == CHANGE_TIMING) {
    // Items 2 and 3 report that exposure or delay moved, and both the offset window and the period
    // depend on them.
    if ((item == 2 || item == 3) && modulating()) {
      limit_monitor_offset_and_report();
      check_period_and_report();
    }
    return;
  }
  if (category == CHANGE_RECORDING && item == kRecordingAcquireItem) {
    enable_modulation_controls(m_bEnabled);
    return;
  }
  if (category == CHANGE_SENSOR_MISC && item == kSensorMiscIrItem) {
    // A change of IR mode forces modulation off. The box is cleared, on_modulate records and
    // reports it, and the balloon points at the IR-off radio.
    if (modulating()) {
      QWidget* anchor = m_pHost != nullptr ? m_pHost->FindPageControl(kSensorMiscTemplate, kIrOffRadio) : nullptr;
      const QPoint at = anchor != nullptr ? anchor->mapToGlobal(anchor->rect().center()) : mapToGlobal(rect().center());
      set_checked(kModulate, false);
      on_modulate();
      controls::CBalloonHelp::ShowBalloon("Modulation mode info!",
                                          "Modulation mode forced to 'off'\r\ndue to a change of 'IR mode on'!", at,
                                          controls::IDI_INFORMATION, 0x80C0, nullptr, 3500);
    }
    // The page is refreshed in either case, because load_modulation_limits depends on the IR
    // sensitivity.
    RefreshFromRecord();
    return;
  }
  // Every other change is handled by the plain timing page.
  COptionsDlgTiming::OnOtherPageChanged(category, item);
}

win::LRESULT COptionsDlgTimingMod::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == win::WM_COMMAND) {
    const int id = win::LOWORD(wparam);
    const std::uint16_t code = win::HIWORD(wparam);
    // The Auto radio is not routed here; its clicks fall through to the base handler.
    if (code == win::BN_CLICKED && id == kModulate) return on_modulate(), 0;
    if (code == win::BN_CLICKED && (id == kSoft || id == kExtStart || id == kExtCtrl)) return on_trigger_radio(), 0;
    if (code == win::EN_CHANGE && id == kExposures) return on_exposures(), 0;
    if (code == win::EN_CHANGE && id == kMonitorOffset) return on_monitor_offset(), 0;
    // Losing the focus posts kCheckedFieldLeft instead of checking at once. The !checking_ test
    // keeps focus moves made by a running check from posting another one.
    if (code == win::EN_KILLFOCUS && (id == kExposures || id == kMonitorOffset) && !checking_) {
      win::post_message(this, kCheckedFieldLeft, static_cast<WPARAM>(id), 0);
      return 0;
    }
  }
  if (message == kCheckedFieldLeft) return on_field_left(static_cast<int>(wparam)), 0;
  if (message == win::WM_NOTIFY && lparam != 0) {
    auto* nm = reinterpret_cast<win::NMUPDOWN*>(lparam);
    // For WM_NOTIFY, wparam carries the control id, which tells the two spins apart.
    if (nm->hdr.code == win::UDN_DELTAPOS && wparam == kPeriodSpin) return on_period_step(nm), 0;
    if (nm->hdr.code == win::UDN_DELTAPOS && wparam == kMonitorOffsetSpin) return on_monitor_offset_step(nm), 0;
  }
  // Sent by the period edit as its m_nStepMessage, with the NMUPDOWN in wparam and an optional
  // result pointer in lparam, which is set to 0.
  if (message == WM_STEP_PERIOD) {
    on_period_step(reinterpret_cast<win::NMUPDOWN*>(wparam));
    if (lparam != 0) *reinterpret_cast<win::LRESULT*>(lparam) = 0;
    return 0;
  }
  return COptionsDlgTiming::on_message(message, wparam, lparam);
}

}  // namespace wek::campanel::pages
