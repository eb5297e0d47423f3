/*
 * A Qt page that edits a camera settings record's trigger mode, exposure, delay, frame rate and
 * synchronisation role, laid out by template 146, 154 or 155. OnInitDialog builds the time edits,
 * slider buttons, diagram and arrow buttons, then sets the limits and calls RefreshFromRecord,
 * which copies the record into the controls. Edits, spins, sliders, arrows and radios reach
 * handlers through on_message. Most handlers take exposure and delay through normalize_and_store,
 * which writes the record, and report with NotifyChange. writing_ stops the page's own setText
 * calls from being handled as typing, m_bRefreshing stops reports during refreshes, and
 * pending_caret_ marks a text change caused by a step.
 */
#include "timing_page.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <optional>

#include "controls/balloon_help.h"
#include "controls/button_icons.h"
#include "controls/control_messages.h"
#include "controls/m2_button.h"
#include "controls/markup_text.h"
#include "controls/slider_popup.h"
#include "controls/theme_helper.h"
#include "controls/time_edit.h"
#include "controls/timing_diagram.h"
#include "description_fields.h"
#include "record_capacity.h"
#include "wek/tq5_api/tq5_api.h"
#include "window/edit_focus.h"
#include "window/spin_button.h"

namespace wek::campanel::pages {
namespace {

using win::ControlTemplate;
using P = COptionsDlgTiming;

// The record's general capability bits. This page tests 0x80 to withhold Ext. Exp. Ctrl and
// 0x40000 to offer Ext. Synch.
std::uint32_t caps(const tq5::CameraSettingsRecord& r) { return rec_get<std::uint32_t>(r, desc::generalCaps); }

// An exposure, delay or frame-rate edit lost focus (wParam: which).
constexpr win::UINT kEditLeft = 0x8010;

// Items of other pages' reports that OnOtherPageChanged acts on.
constexpr int kSensorMiscIrItem = 3, kSensorMiscPixelRateItem = 5, kSensorSizeRoiItem = 4;
constexpr int kExposureLabel = 1150, kDelayLabel = 1152, kFrameRateLabel = 1154;

// The rows and the diagram every template has; the trigger captions of 146 are the long ones.
// "Ext. Synch." belongs to the trigger group; only template 155 shows it.
#define WEK_TIMING_COMMON(ext_start, ext_ctrl, ext_sync)                                                \
  {1170, ControlType::group_box, "Trigger Mode", 4, 2, 90, 78},                                  \
      {P::kAuto, ControlType::radio_button, "Auto Sequence", 10, 14, 80, 10, win::kGroup},       \
      {P::kSoft, ControlType::radio_button, "Soft Trigger", 10, 26, 80, 10},                     \
      {P::kExtStart, ControlType::radio_button, ext_start, 10, 38, 80, 10},                      \
      {P::kExtCtrl, ControlType::radio_button, ext_ctrl, 10, 50, 80, 10},                        \
      {P::kExtSync, ControlType::radio_button, "Ext. Synch.", 10, 62, 80, 10, ext_sync},         \
      {kExposureLabel, ControlType::text, "Exposure", 100, 6, 40, 8},                            \
      {P::kExposure, ControlType::picture, nullptr, 100, 16, 70, 12},                            \
      {P::kExposureSpin, ControlType::spin, nullptr, 170, 16, 9, 12},                            \
      {P::kExposureSlider, ControlType::picture, nullptr, 181, 16, 10, 12},                      \
      {P::kExposureUnit, ControlType::picture, nullptr, 100, 36, 90, 9},                         \
      {kDelayLabel, ControlType::text, "Delay", 100, 48, 40, 8},                                 \
      {P::kDelay, ControlType::picture, nullptr, 100, 58, 70, 12},                               \
      {P::kDelaySpin, ControlType::spin, nullptr, 170, 58, 9, 12},                               \
      {P::kDelaySlider, ControlType::picture, nullptr, 181, 58, 10, 12},                         \
      {P::kDelayUnit, ControlType::picture, nullptr, 100, 78, 90, 9},                            \
  {                                                                                              \
    P::kDiagramFrame, ControlType::text, nullptr, 16, 92, 226, 40, win::kHidden                  \
  }

// The FPS-exposure box exists only in this template, and OnInitDialog hides it unless the camera
// type is 0x100. Ext. Synch. is hidden and disabled here.
constexpr ControlTemplate kControls146[] = {
    WEK_TIMING_COMMON("External Exp. Start", "External Exp. Ctrl", win::kHidden | win::kDisabled),
    {P::kFpsExposure, ControlType::check_box, "Exp. Time = 1 / FPS", 200, 16, 80, 10},
};
// The frame-rate row shares the exposure row's place and starts hidden. apply_fps_based shows it
// and moves the exposure row down when FPS based is on.
#define WEK_TIMING_FRAME_RATE(ext_sync)                                                                \
  WEK_TIMING_COMMON("Ext. Exp. Start", "Ext. Exp. Ctrl", ext_sync),                                 \
      {kFrameRateLabel, ControlType::text, "Frame Rate", 100, 6, 40, 8, win::kHidden},          \
      {P::kFrameRate, ControlType::picture, nullptr, 100, 16, 70, 12, win::kHidden},            \
      {P::kFrameRateSpin, ControlType::spin, nullptr, 170, 16, 9, 12, win::kHidden},            \
      {P::kFrameRateSlider, ControlType::picture, nullptr, 181, 16, 10, 12, win::kHidden},      \
      {P::kFrameRateUnit, ControlType::picture, nullptr, 100, 36, 90, 9, win::kHidden},         \
  {                                                                                             \
    P::kFpsBased, ControlType::check_box, "FPS based", 200, 16, 60, 10                          \
  }
// Template 154 has the frame-rate row but keeps Ext. Synch. hidden and disabled, and has no
// synchronisation group.
constexpr ControlTemplate kControls154[] = {WEK_TIMING_FRAME_RATE(win::kHidden | win::kDisabled)};
// Ext. Synch. carries no flags here; RefreshFromRecord enables it only when the camera offers bit
// 0x40000.
constexpr ControlTemplate kControls155[] = {
    WEK_TIMING_FRAME_RATE(0),
    {1148, ControlType::group_box, "Camera Synchronisation", 196, 32, 94, 48},
    {P::kSyncOff, ControlType::radio_button, "off", 202, 42, 50, 10, win::kGroup},
    {P::kSyncMaster, ControlType::radio_button, "Master", 202, 54, 50, 10},
    {P::kSyncSlave, ControlType::radio_button, "Slave", 202, 66, 50, 10},
};
#undef WEK_TIMING_FRAME_RATE
#undef WEK_TIMING_COMMON

constexpr win::DialogTemplate kTemplate146{146, nullptr, 280, 136, kControls146};
constexpr win::DialogTemplate kTemplate154{154, nullptr, 280, 136, kControls154};
// The extra width makes room for the synchronisation group at x 196.
constexpr win::DialogTemplate kTemplate155{155, nullptr, 296, 136, kControls155};

// A radio's index in this array is its trigger mode (0..4), and in kSyncIds its synchronisation
// mode (0..2). Radios and record are mapped both ways through these indices.
constexpr int kTriggerIds[5] = {P::kAuto, P::kSoft, P::kExtStart, P::kExtCtrl, P::kExtSync};
constexpr int kSyncIds[3] = {P::kSyncOff, P::kSyncMaster, P::kSyncSlave};

// Replaces all four segments and the text length whenever the unit of the edit changes.
void load_segments(controls::CTimeEdit* edit, int unit) {
  const auto segments = time_segments(unit);
  for (int i = 0; i < 4; ++i) edit->SetSegment(i, segments[i]);
  edit->SetTextLength(time_text_length(unit));
}

}  // namespace

// template_id only selects the layout. Ids other than 154 and 155 get template 146's controls.
COptionsDlgTiming::COptionsDlgTiming(PageHost* host, int template_id)
    : COptionsDlgChildBase(host), template_id_(template_id) {}

const win::DialogTemplate& COptionsDlgTiming::GetTemplate() const {
  switch (template_id_) {
    case 154: return kTemplate154;
    case 155: return kTemplate155;
    default: return kTemplate146;
  }
}

// A control missing from the current template counts as unchecked, and setting it does nothing, so
// the same code serves all three templates.
bool COptionsDlgTiming::checked(int id) const {
  auto* b = win::find_control_as<QAbstractButton>(this, id);
  return b != nullptr && b->isChecked();
}

void COptionsDlgTiming::set_checked(int id, bool on) {
  if (auto* b = win::find_control_as<QAbstractButton>(this, id)) b->setChecked(on);
}

// Returns the first checked radio's index. With none checked, the current mode is kept.
int COptionsDlgTiming::trigger_from_radios() const {
  for (int i = 0; i < 5; ++i) {
    if (checked(kTriggerIds[i])) return i;
  }
  return trigger_mode_;
}

// Edits and diagram must exist before the refresh, and the limits must be loaded before it,
// because normalisation in RefreshFromRecord reads them.
void COptionsDlgTiming::OnInitDialog() {
  auto make_edit = [this](int id, int label, int spin, win::UINT step) {
    auto* edit = TakePlace(id, new controls::CTimeEdit(this));
    edit->m_nLabelId = label;
    edit->m_nSpinId = spin;
    edit->m_nStepMessage = step;
    edit->SetMaximum(kMaxTimeValue);
    edit->installEventFilter(this);
    // The page's own setText calls run with writing_ set, so only typing reaches on_text_changed
    // through the EN_CHANGE path.
    connect(edit, &QLineEdit::textChanged, this, [this, id] {
      if (!writing_) on_message(win::WM_COMMAND, win::MAKEWPARAM(static_cast<std::uint16_t>(id), win::EN_CHANGE), 0);
    });
    PlaceMarkupText(label);
    return edit;
  };
  exposure_ = make_edit(kExposure, kExposureUnit, kExposureSpin, WM_STEP_EXPOSURE);
  delay_ = make_edit(kDelay, kDelayUnit, kDelaySpin, WM_STEP_DELAY);
  add_slider_button(kExposureSlider, exposure_, Which::exposure);
  add_slider_button(kDelaySlider, delay_, Which::delay);
  if (frame_rate_template()) {
    frame_rate_ = make_edit(kFrameRate, kFrameRateUnit, kFrameRateSpin, WM_STEP_FRAME_RATE);
    // The frame-rate edit gets three mHz/Hz/kHz segments in a 12-character text.
    frame_rate_->m_chSeparator = L'.';
    const auto segments = frame_rate_segments();
    for (int i = 0; i < 3; ++i) frame_rate_->SetSegment(i, segments[i]);
    frame_rate_->SetTextLength(12);
    add_slider_button(kFrameRateSlider, frame_rate_, Which::frame_rate);
  }
  QRect frame;
  // The diagram takes the hidden frame's rectangle; without that control the rectangle stays
  // empty.
  if (QWidget* f = win::find_control(this, kDiagramFrame)) frame = f->geometry();
  diagram_ = new controls::CTimeWin(this, 0, 0, kMaxTimeValue, kUnitMsIndex);
  // Only the delay maximum in the record decides whether the diagram shows a delay.
  diagram_->SetDelayDisabled(camera_without_delay(*m_pRecord));
  diagram_->Create(frame, this, kDiagram);
  diagram_->SetZoom(true);
  diagram_->show();
  create_arrow_buttons(frame);
  // Only a camera of type 0x100 shows the FPS-exposure box in template 146.
  if (template_id_ == 146 && rec_get<std::uint16_t>(*m_pRecord, rec::cameraType) != 0x100) {
    if (QWidget* w = win::find_control(this, kFpsExposure)) w->hide();
  }
  // RefreshFromRecord needs these limits.
  model_.set_limits(load_timing_limits(*m_pRecord));
  RefreshFromRecord();
}

void COptionsDlgTiming::add_slider_button(int id, controls::CTimeEdit* edit, Which which) {
  slider_buttons_.push_back({id, PlaceSliderButtonBeside(id, edit), edit, which});
}

// Example: a 666 x 104 diagram gives a column and a row of 2 pixels each. The plus buttons start 8
// pixels past its right edge, the exposure pair sits just above its middle and the delay pair 8
// pixels below it.
void COptionsDlgTiming::create_arrow_buttons(const QRect& d) {
  // The diagram's rectangle in 333 columns and 52 rows: the left buttons end at its left edge,
  // the right ones start 4 columns beyond its right edge; the upper row ends at its middle
  // row, the lower one starts 4 rows below it.
  constexpr int kSize = 20;
  const int column = d.width() / 333, row = d.height() / 52;
  const int left = d.left() - kSize, right = d.left() + d.width() + 4 * column;
  const int middle = d.top() + d.height() / 2;
  const struct {
    int id, icon, x, y;
  } arrows[] = {
      {kExposureDown, controls::IDI_BLUE_MINUS, left, middle - kSize},
      {kExposureUp, controls::IDI_BLUE_PLUS, right, middle - kSize},
      {kDelayDown, controls::IDI_GREEN_MINUS, left, middle + 4 * row},
      {kDelayUp, controls::IDI_GREEN_PLUS, right, middle + 4 * row},
  };
  for (const auto& a : arrows) {
    auto* button = new controls::CMButton(this, a.id);
    button->setFocusPolicy(Qt::TabFocus);
    button->SetThemeHelper(&controls::process_theme_helper());
    button->SetIcon(a.icon);
    button->setGeometry(a.x, a.y, kSize, kSize);
    button->show();
  }
}

// Records the edit, the caret's segment with its range, and the caret itself in slider_. Every
// move of the popup then changes that same segment, and the caret can be restored when the popup
// closes.
void COptionsDlgTiming::OnSliderButton(int button_id) {
  const auto b = std::find_if(slider_buttons_.begin(), slider_buttons_.end(),
                              [button_id](const SliderButton& s) { return s.id == button_id; });
  if (b == slider_buttons_.end()) return;
  slider_.edit = b->edit;
  slider_.button = b->button;
  slider_.which = b->which;
  int segment = 0;
  b->edit->GetCaretSegment(&segment, &slider_.minimum, &slider_.count);
  slider_.segment = segment;
  slider_.caret = b->edit->caret();
  const int position = slider_position(b->edit->GetSegmentValue(segment), slider_.minimum, slider_.count);
  OpenSliderPopup(b->button, BelowButtonAtPointer(b->button), position, false);
}

// Fails when the remembered edit is gone. Otherwise it writes the slider's value into the segment
// and returns segment 0's value from before the move.
bool COptionsDlgTiming::slider_sets_segment(int position, std::int32_t& value, std::int32_t& segment0_before) {
  if (slider_.edit.isNull()) return false;
  controls::CTimeEdit* edit = slider_.edit;
  segment0_before = edit->GetSegmentValue(0);
  value = segment_from_slider(position, slider_.minimum, slider_.count);
  edit->SetSegmentValue(slider_.segment, value);
  write_edit(edit);
  return true;
}

// Moves store values but report nothing; OnSliderDone reports once. Frame-rate moves are stored
// unaligned and mark the frame rate (1) as last edited, while an exposure move with FPS based on
// marks the exposure (2).
void COptionsDlgTiming::OnSliderMoved(int position) {
  std::int32_t value = 0, before = 0;
  if (!slider_sets_segment(position, value, before)) return;
  if (slider_.which == Which::frame_rate) {
    store_frame_rate(static_cast<std::uint32_t>(std::min(frame_rate_->GetValue(), kMaxTimeValue)), false);
    rec_set<std::uint16_t>(*m_pRecord, rec::frameRateLastEdited, 1);
    return;
  }
  // The lowest segments land on the camera's step, towards where the value came from.
  const bool downwards = value > before;
  TimeValue e = value_of(Which::exposure), d = value_of(Which::delay);
  const TimingLimits& l = model_.limits();
  if (slider_.which == Which::exposure) {
    // Exposure is aligned when one of its two lowest segments moved, delay only when its lowest
    // moved.
    if (slider_.segment <= 1) e.value = align_in_unit(e.value, e.unit, l.exposure_step_ns, downwards);
    if (frame_rate_template() && checked(kFpsBased)) rec_set<std::uint16_t>(*m_pRecord, rec::frameRateLastEdited, 2);
  } else if (slider_.which == Which::delay && slider_.segment == 0) {
    d.value = align_in_unit(d.value, d.unit, l.delay_step_ns, downwards);
  }
  normalize_and_store(e, d);
}

// The popup's close is handled once; a second call finds it closed and returns. slider_ is cleared
// before reporting, so a report that leads back into the page finds no open slider.
void COptionsDlgTiming::OnSliderDone() {
  if (!CloseSliderPopup(slider_.button)) return;
  if (controls::CTimeEdit* edit = slider_.edit) {
    edit->SetCaretPosition(slider_.caret);
    edit->setSelection(edit->caret(), 1);
  }
  const Which which = slider_.which;
  slider_ = {};
  // A period slider reports item 6; others report both exposure (2) and delay (3).
  if (which == Which::period) {
    NotifyChange(CHANGE_TIMING, 6);
    return;
  }
  NotifyChange(CHANGE_TIMING, 2);
  NotifyChange(CHANGE_TIMING, 3);
}

// The diagram steps its own value first; the result is then aligned to the camera's step in the
// diagram's unit, upwards after a plus and downwards after a minus. Example: 10 us stepped up to
// 11 us with a 1500 ns step gives 12000 ns, so 12 us.
void COptionsDlgTiming::on_arrow(int id) {
  if (!m_bInitialized) return;
  const bool exposure = id == kExposureDown || id == kExposureUp;
  const bool up = id == kExposureUp || id == kDelayUp;
  if (exposure) {
    up ? diagram_->IncreaseExposure(0) : diagram_->DecreaseExposure(0);
  } else {
    up ? diagram_->IncreaseDelay(0) : diagram_->DecreaseDelay(0);
  }
  const int unit = model_.diagram_unit();
  const TimingLimits& l = model_.limits();
  if (exposure) {
    diagram_->SetExposure(align_in_unit(diagram_->GetExposure(0), unit, l.exposure_step_ns, !up), 0);
  } else {
    diagram_->SetDelay(align_in_unit(diagram_->GetDelay(0), unit, l.delay_step_ns, !up), 0);
  }
  // Item 1 marks the exposure and 2 the delay for apply_diagram.
  apply_diagram(true, exposure ? 1 : 2);
}

bool COptionsDlgTiming::eventFilter(QObject* watched, QEvent* event) {
  // The edit's own context menu opening over it is not leaving it (edit_focus.h).
  if (event->type() == QEvent::FocusOut &&
      win::edit_focus_change(qobject_cast<QWidget*>(watched), event) == win::EditFocus::left) {
    std::optional<Which> left;
    if (watched == exposure_) left = Which::exposure;
    if (watched == delay_) left = Which::delay;
    if (frame_rate_ != nullptr && watched == frame_rate_) left = Which::frame_rate;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (left && (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)) {
      // Another popup than the edit's own menu being made (a popup slider) or the window
      // losing the focus: handled once control is back in the event loop, when the popup is
      // whole.
      win::post_message(this, kEditLeft, static_cast<WPARAM>(*left), 0);
    } else if (left) {
      // The focus moved to another control of the dialog: the edit is left before the click
      // or command that moved it goes on, so that a click on another edit places its caret
      // after this edit's value was taken, and Accept sends its message after this change.
      on_leave(*left);
    }
  }
  // The event is not consumed; the base filter still sees it.
  return COptionsDlgChildBase::eventFilter(watched, event);
}

// Rewrites the formatted text while writing_ is set, so no change is handled. It then selects the
// one character under the caret again.
void COptionsDlgTiming::write_edit(controls::CTimeEdit* edit) {
  writing_ = true;
  const int caret = edit->caret();
  edit->setText(edit->GetText());
  edit->setSelection(caret, 1);
  writing_ = false;
}

// The diagram counts in the larger of the two units. The exposure caret goes to the last position
// unless the diagram unit changed. In that case it goes to the first digit of the segment that now
// holds the same digits, so a step continues at the same magnitude.
void COptionsDlgTiming::setup_time_units() {
  const int unit = model_.diagram_unit();
  const int exposure_unit = model_.exposure_unit();
  load_segments(exposure_, exposure_unit);
  load_segments(delay_, model_.delay_unit());
  diagram_->SetTimeBase(unit);
  int caret = time_text_length(exposure_unit) - 1;
  if (unit != previous_diagram_unit_) {
    const int segment =
        caret_segment_after_unit_change(exposure_->SegmentAtPosition(-1), previous_diagram_unit_, unit);
    caret = first_digit_position(time_segments(exposure_unit), segment);
  }
  previous_diagram_unit_ = unit;
  exposure_->SetCaretPosition(caret);
  // The delay caret always returns to the lowest segment.
  delay_->SetCaretPosition(time_text_length(model_.delay_unit()) - 1);
  exposure_->UpdateText(false, true);
  delay_->UpdateText(false, true);
  show_unit_label(exposure_);
  show_unit_label(delay_);
  if (frame_rate_ != nullptr) show_unit_label(frame_rate_);
}

// The unit label shows the markup of the segment under the caret.
void COptionsDlgTiming::show_unit_label(controls::CTimeEdit* edit) {
  if (auto* label = dynamic_cast<controls::CXHTMLStatic*>(win::find_control(this, edit->m_nLabelId))) {
    label->SetHtmlText(edit->model().Markup(edit->SegmentAtPosition(-1)));
  }
}

// Any Which other than delay returns the exposure, frame rate included.
TimeValue COptionsDlgTiming::value_of(Which w) const {
  if (w == Which::delay) return {delay_->model().GetValue(), model_.delay_unit()};
  return {exposure_->model().GetValue(), model_.exposure_unit()};
}

// The diagram receives both values in its unit, truncated: a 100 ns delay in a us diagram shows as
// 0.
void COptionsDlgTiming::show_values(const TimeValue& e, const TimeValue& d) {
  exposure_->SetValue(e.value);
  delay_->SetValue(d.value);
  write_edit(exposure_);
  write_edit(delay_);
  const int unit = model_.diagram_unit();
  diagram_->SetExposure(ConvertTimeUnit(e.value, e.unit, unit), 0);
  diagram_->SetDelay(ConvertTimeUnit(d.value, d.unit, unit), 0);
}

// A correction may change units, so the segment tables are rebuilt before the values are shown.
// Returns whether a correction was made.
bool COptionsDlgTiming::normalize_and_store(TimeValue e, TimeValue d) {
  const bool corrected = model_.normalize(e, d);
  if (corrected) {
    model_.set_units(e.unit, d.unit);
    setup_time_units();
  }
  show_values(e, d);
  // A refresh that only chose a more readable unit leaves the record as the camera has it.
  const auto ns = [](const TimeValue& v) { return v.value * kUnitNs[clamp_unit(v.unit)]; };
  const bool same_times =
      ns(e) == ns({rec_get<std::uint32_t>(*m_pRecord, rec::exposureTime), rec_get<std::uint16_t>(*m_pRecord, rec::exposureTimebase)}) &&
      ns(d) == ns({rec_get<std::uint32_t>(*m_pRecord, rec::delayTime), rec_get<std::uint16_t>(*m_pRecord, rec::delayTimebase)});
  if (!m_bRefreshing || !same_times) TimingModel::store(*m_pRecord, e, d, frame_rate_template());
  // In trigger mode 4 every store is followed by a new alignment of the frame rate.
  if (frame_rate_template() && trigger_mode_ == 4) {
    store_frame_rate(rec_get<std::uint32_t>(*m_pRecord, rec::frameRate), false);
  }
  return corrected;
}

// Aligns only when the record's trigger mode is 4, which also forces FPS based. For that reason
// on_trigger_mode writes mode 4 into the record before calling this.
void COptionsDlgTiming::store_frame_rate(std::uint32_t value, bool upwards) {
  const std::uint32_t aligned = align_frame_rate(*m_pRecord, value, upwards);
  rec_set<std::uint32_t>(*m_pRecord, rec::frameRate, aligned);
  if (rec_get<std::uint16_t>(*m_pRecord, rec::triggerMode) == 4) rec_set<std::uint16_t>(*m_pRecord, rec::fpsBased, 1);
  if (frame_rate_ != nullptr) {
    frame_rate_->SetValue(aligned);
    write_edit(frame_rate_);
  }
}

// The arrow buttons belong to the exposure and delay rows; the frame-rate row has none and the
// period has no row.
void COptionsDlgTiming::enable_row(Which w, bool on) {
  static constexpr int kExposureRow[] = {kExposure, kExposureSpin, kExposureSlider, kExposureDown, kExposureUp};
  static constexpr int kDelayRow[] = {kDelay, kDelaySpin, kDelaySlider, kDelayDown, kDelayUp};
  static constexpr int kFrameRateRow[] = {kFrameRate, kFrameRateSpin, kFrameRateSlider};
  switch (w) {
    case Which::exposure:
      for (int id : kExposureRow) enable(id, on);
      break;
    case Which::delay:
      for (int id : kDelayRow) enable(id, on);
      break;
    case Which::frame_rate:
      for (int id : kFrameRateRow) enable(id, on);
      break;
    case Which::period:
      break;
  }
}

void COptionsDlgTiming::set_timing_controls_enabled(bool on, bool with_delay) {
  diagram_->setEnabled(on);
  enable_row(Which::exposure, on);
  enable_row(Which::delay, on && with_delay);
  if (frame_rate_template()) enable_row(Which::frame_rate, on);
}

// Order matters. Trigger radios come first, then FPS exposure (which rewrites delay and exposure
// in ns), then FPS based (which takes the frame-rate exposure), then units and normalised values,
// and last the frame-rate and sync enabling. Ext. Exp. Ctrl is disabled at the end so that no
// earlier enable undoes it.
void COptionsDlgTiming::RefreshFromRecord() {
  m_bRefreshing = true;
  // Record modes above 4 are shown as mode 4.
  trigger_mode_ = std::min<int>(rec_get<std::uint16_t>(*m_pRecord, rec::triggerMode), 4);
  set_checked(kTriggerIds[trigger_mode_], true);
  if (template_id_ == 146 || template_id_ == 152) {
    enable(kFpsExposure, trigger_mode_ == 0);
    // Outside auto mode the record's FPS-exposure mode is cleared.
    if (trigger_mode_ != 0) rec_set<std::uint16_t>(*m_pRecord, rec::fpsExposureMode, 0);
  }
  const bool has_delay = !camera_without_delay(*m_pRecord);
  bool fps_exposure = false;
  if (rec_get<std::uint16_t>(*m_pRecord, rec::cameraType) == 0x100) {
    fps_exposure = rec_get<std::uint16_t>(*m_pRecord, rec::fpsExposureMode) == 1;
    const bool was = checked(kFpsExposure);
    set_checked(kFpsExposure, fps_exposure);
    if (fps_exposure) {
      rec_set<std::uint32_t>(*m_pRecord, rec::delayTime, 0);
      rec_set<std::uint16_t>(*m_pRecord, rec::delayTimebase, 0);
      rec_set<std::uint16_t>(*m_pRecord, rec::exposureTimebase, 0);
      rec_set(*m_pRecord, rec::exposureTime, rec_get<std::uint32_t>(*m_pRecord, rec::fpsExposureTime));
      for (int id : {kSoft, kExtStart, kExtCtrl}) enable(id, false);
      // Reports the exposure only when the box turns on, not on each refresh that finds it on.
      if (was != fps_exposure) NotifyChange(CHANGE_TIMING, 2);
    }
  }
  if (frame_rate_template() && rec_get<std::uint16_t>(*m_pRecord, rec::fpsBased) == 1) {
    rec_set<std::uint16_t>(*m_pRecord, rec::exposureTimebase, 0);
    rec_set(*m_pRecord, rec::exposureTime, rec_get<std::uint32_t>(*m_pRecord, rec::frameRateExposureNs));
  }
  model_.load_units(*m_pRecord);
  setup_time_units();
  TimeValue e{rec_get<std::uint32_t>(*m_pRecord, rec::exposureTime), model_.exposure_unit()};
  TimeValue d{rec_get<std::uint32_t>(*m_pRecord, rec::delayTime), model_.delay_unit()};
  normalize_and_store(e, d);
  if (frame_rate_template()) {
    if (template_id_ == 155) {
      // Record modes above 2 select the slave radio.
      set_checked(kSyncIds[std::min<int>(rec_get<std::uint16_t>(*m_pRecord, rec::cameraSyncMode), 2)], true);
      enable(kExtSync, (caps(*m_pRecord) & 0x40000) != 0);
    }
    store_frame_rate(rec_get<std::uint32_t>(*m_pRecord, rec::frameRate), false);
    set_checked(kFpsBased, rec_get<std::uint16_t>(*m_pRecord, rec::fpsBased) == 1);
    apply_fps_based();
    // keep_trigger is false, so a master or slave record with a trigger mode other than auto is
    // switched to auto and reported here.
    enable_for_sync_mode(false, m_bEnabled);
  } else {
    // Trigger mode 3 or FPS exposure disables the timing controls. The delay row also needs the
    // camera to have a delay.
    set_timing_controls_enabled(trigger_mode_ != 3 && !fps_exposure, has_delay && !fps_exposure);
  }
  if ((caps(*m_pRecord) & 0x80) != 0) enable(kExtCtrl, false);
  m_bRefreshing = false;
}

// FPS based on: the exposure is shown in ns from the frame-rate exposure, and the delay text is
// blanked while writing_ is set, so no change is handled. Off: the edits' values are shown again.
void COptionsDlgTiming::apply_fps_based() {
  const bool on = checked(kFpsBased);
  const bool has_delay = !camera_without_delay(*m_pRecord);
  enable_row(Which::delay, !on && has_delay);
  enable_row(Which::frame_rate, on);
  diagram_->SetDelayDisabled(on || !has_delay);
  if (on) {
    rec_set<std::uint16_t>(*m_pRecord, rec::exposureTimebase, 0);
    rec_set(*m_pRecord, rec::exposureTime, rec_get<std::uint32_t>(*m_pRecord, rec::frameRateExposureNs));
    model_.set_units(0, model_.delay_unit());
    setup_time_units();
    exposure_->SetValue(rec_get<std::uint32_t>(*m_pRecord, rec::exposureTime));
    write_edit(exposure_);
    writing_ = true;
    delay_->setText(" ");
    writing_ = false;
  } else {
    show_values(value_of(Which::exposure), value_of(Which::delay));
  }
  // The exposure row takes the frame-rate row's place and the delay row gives way to it.
  for (int id : {kFrameRateLabel, kFrameRate, kFrameRateSpin, kFrameRateSlider, kFrameRateUnit}) {
    if (QWidget* w = win::find_control(this, id)) w->setVisible(on);
  }
  for (int id : {kExposureLabel, kExposure, kExposureSpin, kExposureSlider, kExposureUnit, kDelayLabel, kDelay,
                 kDelaySpin, kDelaySlider, kDelayUnit}) {
    QWidget* w = win::find_control(this, id);
    if (w == nullptr) continue;
    const bool delay_row = id == kDelayLabel || id == kDelay || id == kDelaySpin || id == kDelaySlider || id == kDelayUnit;
    if (delay_row) {
      w->setVisible(!on);
    } else {
      // 42 dialog units move the exposure row from y 16 to y 58, the delay row's place, and its
      // label from 6 to 48. The template's y is kept in a property, so repeated calls never add
      // up.
      const int rows = win::dialog_units_to_pixels_y(42);
      const int base = w->property("wek_row_y").isValid() ? w->property("wek_row_y").toInt() : w->y();
      w->setProperty("wek_row_y", base);
      w->move(w->x(), on ? base + rows : base);
    }
  }
  diagram_->update();
}

// Template 154 has no synchronisation group and is handled as synchronisation off.
void COptionsDlgTiming::enable_for_sync_mode(bool keep_trigger, bool enable_page) {
  if (!frame_rate_template()) return;
  SyncState s;
  s.sync_mode = template_id_ == 155 ? std::min<int>(rec_get<std::uint16_t>(*m_pRecord, rec::cameraSyncMode), 2) : 0;
  s.trigger_mode = trigger_mode_;
  s.enable = enable_page;
  s.frame_rate_mode = checked(kFpsBased);
  s.keep_trigger = keep_trigger;
  s.general_caps = caps(*m_pRecord);
  const SyncControls c = sync_controls(s);
  const bool has_delay = !camera_without_delay(*m_pRecord);
  enable(kAuto, c.trigger_auto);
  for (int id : {kSoft, kExtStart}) enable(id, c.trigger_others);
  enable(kExtCtrl, c.trigger_ext_ctrl);
  if (template_id_ == 155) enable(kExtSync, c.trigger_ext_sync);
  diagram_->setEnabled(c.diagram);
  enable_row(Which::exposure, c.exposure);
  enable_row(Which::delay, c.delay && has_delay);
  enable_row(Which::frame_rate, c.frame_rate);
  enable(kFpsBased, c.fps_based);
  // The forced trigger mode is written, checked and reported as item 1.
  if (c.force_auto_trigger) {
    trigger_mode_ = 0;
    rec_set<std::uint16_t>(*m_pRecord, rec::triggerMode, 0);
    set_checked(kAuto, true);
    NotifyChange(CHANGE_TIMING, 1);
  }
}

// Disabling the page leaves the trigger radios disabled when FPS exposure is on. keep_trigger is
// true, so enabling or disabling never rewrites the trigger mode.
void COptionsDlgTiming::EnablePage(bool enable_page) {
  SetEnabledState(enable_page);
  const bool fps_exposure = checked(kFpsExposure);
  enable(kAuto, enable_page);
  if (!fps_exposure) {
    for (int id : {kSoft, kExtStart}) enable(id, enable_page);
    enable(kExtCtrl, enable_page && (caps(*m_pRecord) & 0x80) == 0);
  }
  if (template_id_ == 155) {
    for (int id : kSyncIds) enable(id, enable_page);
    if ((caps(*m_pRecord) & 0x40000) != 0) enable(kExtSync, enable_page);
  }
  enable_for_sync_mode(true, enable_page);
  update();
}

// Mode 3 disables all timing controls. Mode 4 in a frame-rate template aligns the frame rate,
// forces FPS based and locks the box.
void COptionsDlgTiming::on_trigger_mode() {
  trigger_mode_ = trigger_from_radios();
  const bool has_delay = !camera_without_delay(*m_pRecord);
  if (trigger_mode_ == 3) {
    set_timing_controls_enabled(false, false);
    if (frame_rate_template()) enable(kFpsBased, false);
  } else {
    set_timing_controls_enabled(true, has_delay && !checked(kFpsBased));
    if (frame_rate_template()) {
      enable_row(Which::frame_rate, checked(kFpsBased));
      enable(kFpsBased, true);
      if (trigger_mode_ == 4) {
        rec_set<std::uint16_t>(*m_pRecord, rec::triggerMode, 4);
        store_frame_rate(rec_get<std::uint32_t>(*m_pRecord, rec::frameRate), false);
        set_checked(kFpsBased, true);
        apply_fps_based();
        enable(kFpsBased, false);
      }
    }
  }
  if (template_id_ == 146) enable(kFpsExposure, trigger_mode_ == 0);
  // Modes 2 and above need the trigger input. When the signal query succeeds and reports it
  // disabled, a balloon explains this, and the page refreshes back in auto mode.
  if (trigger_mode_ >= 2) {
    int enabled = 1;
    if (GetSignalEnabled("Trigger", enabled) == 0 && enabled == 0) {
      QWidget* anchor = win::find_control(this, kAuto);
      const QPoint at = anchor != nullptr ? anchor->mapToGlobal(anchor->rect().center()) : mapToGlobal(rect().center());
      controls::CBalloonHelp::ShowBalloon("Trigger signal info!",
                                          "Trigger mode not possible,\r\nbecause trigger input is disabled.\r\n"
                                          "Please enable trigger signal under I/O signals.",
                                          at, controls::IDI_INFORMATION, 0x8088, nullptr, 5500);
      trigger_mode_ = 0;
      rec_set<std::uint16_t>(*m_pRecord, rec::triggerMode, 0);
      RefreshFromRecord();
    }
  }
  // The mode is written and reported once, whichever path was taken.
  rec_set<std::uint16_t>(*m_pRecord, rec::triggerMode, static_cast<std::uint16_t>(trigger_mode_));
  NotifyChange(CHANGE_TIMING, 1);
}

// With several radios checked the last one wins; with none, mode 0 is used. A forced auto trigger
// is reported before item 9.
void COptionsDlgTiming::on_sync_mode() {
  int mode = 0;
  for (int i = 0; i < 3; ++i) {
    if (checked(kSyncIds[i])) mode = i;
  }
  rec_set<std::uint16_t>(*m_pRecord, rec::cameraSyncMode, static_cast<std::uint16_t>(mode));
  enable_for_sync_mode(false, true);
  NotifyChange(CHANGE_TIMING, 9);
}

// Reports items 4 and 2. Turning on leaves the record rewrite to RefreshFromRecord. Turning off
// re-enables the timing controls, but the trigger radios only while the page is enabled.
void COptionsDlgTiming::on_fps_exposure() {
  const bool on = checked(kFpsExposure);
  rec_set<std::uint16_t>(*m_pRecord, rec::fpsExposureMode, on ? 1 : 0);
  NotifyChange(CHANGE_TIMING, 4);
  NotifyChange(CHANGE_TIMING, 2);
  if (on) {
    RefreshFromRecord();
    return;
  }
  set_timing_controls_enabled(true, !camera_without_delay(*m_pRecord));
  if (m_bEnabled) {
    for (int id : {kSoft, kExtStart}) enable(id, true);
    enable(kExtCtrl, (caps(*m_pRecord) & 0x80) == 0);
  }
  diagram_->update();
}

void COptionsDlgTiming::on_fps_based() {
  rec_set<std::uint16_t>(*m_pRecord, rec::fpsBased, checked(kFpsBased) ? 1 : 0);
  apply_fps_based();
  NotifyChange(CHANGE_TIMING, 2);
  NotifyChange(CHANGE_TIMING, 3);
}

// A typed change is stored without normalisation; alignment and normalisation happen when the edit
// is left. A change caused by a step (pending_caret_ set) is normalised at once and then clears
// pending_caret_. Item 3 is reported for the delay and 2 otherwise, but not during a refresh.
void COptionsDlgTiming::on_text_changed(Which w) {
  if (!m_bInitialized) return;
  controls::CTimeEdit* edit = w == Which::exposure ? exposure_ : w == Which::delay ? delay_ : frame_rate_;
  // Typed text is cut to 30 characters.
  if (pending_caret_ < 0) edit->SetText(edit->text().left(30));
  if (w == Which::frame_rate) {
    const std::int64_t v = std::min(edit->GetValue(), kMaxTimeValue);
    store_frame_rate(static_cast<std::uint32_t>(v), false);
    rec_set<std::uint16_t>(*m_pRecord, rec::frameRateLastEdited, 1);
  } else {
    if (pending_caret_ >= 0) {
      normalize_and_store(value_of(Which::exposure), value_of(Which::delay));
      pending_caret_ = -1;
    } else {
      TimingModel::store(*m_pRecord, value_of(Which::exposure), value_of(Which::delay), frame_rate_template());
      // The text shows the value taken, every field in its width: a digit typed behind the
      // text, or a field over its range, shows as the segment took it.
      if (edit->text() != edit->GetText()) write_edit(edit);
      const int unit = model_.diagram_unit();
      const TimeValue v = value_of(w);
      if (w == Which::exposure) diagram_->SetExposure(ConvertTimeUnit(v.value, v.unit, unit), 0);
      if (w == Which::delay) diagram_->SetDelay(ConvertTimeUnit(v.value, v.unit, unit), 0);
    }
    // An exposure change marks the exposure (2) as the value last edited.
    if (w == Which::exposure) rec_set<std::uint16_t>(*m_pRecord, rec::frameRateLastEdited, 2);
  }
  edit->UpdateText(false, false);
  if (!m_bRefreshing) NotifyChange(CHANGE_TIMING, w == Which::delay ? 3 : 2);
}

// In the ns unit, the lowest segment steps by the camera's step, and the us segment by that step
// in us once it reaches 1 us. Example: a 2500 ns exposure step moves segment 0 by 2500 and segment
// 1 by 2. The delta is applied negated.
void COptionsDlgTiming::on_step(Which w, win::NMUPDOWN* nm) {
  if (!m_bInitialized || nm == nullptr) return;
  controls::CTimeEdit* edit = w == Which::exposure ? exposure_ : w == Which::delay ? delay_ : frame_rate_;
  if (edit == nullptr) return;
  pending_caret_ = edit->caret();
  const int segment = edit->SegmentAtPosition(-1);
  std::int32_t delta = nm->iDelta;
  const int sign = delta < 0 ? -1 : 1;
  const TimingLimits& l = model_.limits();
  if (w == Which::exposure && model_.exposure_unit() == kUnitNsIndex) {
    if (segment == 0 && l.exposure_step_ns > 0) delta = sign * static_cast<std::int32_t>(l.exposure_step_ns);
    if (segment == 1 && l.exposure_step_ns > 999) delta = sign * static_cast<std::int32_t>(l.exposure_step_ns / 1000);
  }
  if (w == Which::delay && model_.delay_unit() == kUnitNsIndex && segment == 0 && l.delay_step_ns > 0) {
    delta = sign * static_cast<std::int32_t>(l.delay_step_ns);
  }
  edit->StepSegment(segment, -delta);
  if (w == Which::frame_rate) {
    pending_caret_ = -1;
    // A negative delta is passed as an upward alignment. The frame rate reports item 3 at once and
    // skips on_text_changed.
    store_frame_rate(static_cast<std::uint32_t>(std::min(edit->GetValue(), kMaxTimeValue)), delta < 0);
    rec_set<std::uint16_t>(*m_pRecord, rec::frameRateLastEdited, 1);
    NotifyChange(CHANGE_TIMING, 3);
    return;
  }
  write_edit(edit);  // the change handler normalises and reports
  // write_edit suppresses the change handler, so it is called here; pending_caret_ tells it to
  // normalise.
  if (pending_caret_ >= 0) on_text_changed(w);
}

// The value left behind is aligned down to the camera's step. Example: 10001 us with a 3000 ns
// step gives 10,001,000 ns, down to 9,999,000, so 9999 us. The report comes even when nothing
// changed.
void COptionsDlgTiming::on_leave(Which w) {
  // A dialog that closes hears its edits lose focus: nothing is taken or reported then.
  if (!m_bInitialized || m_bRefreshing || (m_pHost != nullptr && m_pHost->IsClosing())) return;
  if (w != Which::frame_rate) {
    TimeValue e = value_of(Which::exposure), d = value_of(Which::delay);
    TimeValue& v = w == Which::exposure ? e : d;
    const std::int64_t step = w == Which::exposure ? model_.limits().exposure_step_ns : model_.limits().delay_step_ns;
    const std::int64_t mult = kUnitNs[clamp_unit(v.unit)];
    v.value = align_to_step(v.value * mult, step, true) / mult;
    normalize_and_store(e, d);
  }
  NotifyChange(CHANGE_TIMING, w == Which::delay ? 3 : 2);
  show_frame_rate_taken();
}

void COptionsDlgTiming::show_frame_rate_taken() {
  // Set by frame rate, the camera may run at another rate than asked (one over its maximum is
  // trimmed to it) and with another exposure: the record holds what it took, and a left edit
  // shows that, not what was typed.
  if (!frame_rate_template() || rec_get<std::uint16_t>(*m_pRecord, rec::fpsBased) != 1 || frame_rate_ == nullptr) return;
  frame_rate_->SetValue(rec_get<std::uint32_t>(*m_pRecord, rec::frameRate));
  write_edit(frame_rate_);
  const TimeValue e{rec_get<std::uint32_t>(*m_pRecord, rec::frameRateExposureNs), kUnitNsIndex};
  if (model_.exposure_unit() != e.unit) {
    model_.set_units(e.unit, model_.delay_unit());
    setup_time_units();
  }
  exposure_->SetValue(e.value);
  write_edit(exposure_);
  // The exposure moves to the ns unit because the frame-rate exposure is held in ns.
  diagram_->SetExposure(ConvertTimeUnit(e.value, e.unit, model_.diagram_unit()), 0);
}

// Diagram values are converted into each edit's unit. The moved value is aligned down when it did
// not grow, and up when it did. `which` 2 means the delay; any other value means the exposure.
void COptionsDlgTiming::apply_diagram(bool notify, int which) {
  if (!m_bInitialized) return;
  const int unit = model_.diagram_unit();
  TimeValue e{ConvertTimeUnit(diagram_->GetExposure(0), unit, model_.exposure_unit()), model_.exposure_unit()};
  TimeValue d{ConvertTimeUnit(diagram_->GetDelay(0), unit, model_.delay_unit()), model_.delay_unit()};
  TimeValue& v = which == 2 ? d : e;
  const std::int64_t step = which == 2 ? model_.limits().delay_step_ns : model_.limits().exposure_step_ns;
  const std::int64_t current = which == 2 ? delay_->model().GetValue() : exposure_->model().GetValue();
  const std::int64_t mult = kUnitNs[v.unit];
  v.value = align_to_step(v.value * mult, step, v.value <= current) / mult;
  normalize_and_store(e, d);
  if (notify) {
    NotifyChange(CHANGE_TIMING, 2);
    NotifyChange(CHANGE_TIMING, 3);
  }
}

// A refused exposure, delay or frame rate: the record takes the camera's values back, and the
// page shows them.
void COptionsDlgTiming::OnChangeRefused(int category, int item) {
  // Only exposure and delay reports with an open camera are handled. If reading the camera back
  // fails, the record and page stay as they are.
  if (category != CHANGE_TIMING || (item != 2 && item != 3) || m_hCamera == nullptr) return;
  if (frame_rate_template() && rec_get<std::uint16_t>(*m_pRecord, rec::fpsBased) == 1) {
    std::uint16_t status = 0;
    std::uint32_t rate = 0, exposure = 0;
    if (WEK_GetFrameRate(m_hCamera, &status, &rate, &exposure) != 0) return;
    rec_set(*m_pRecord, rec::frameRate, rate);
    rec_set(*m_pRecord, rec::frameRateExposureNs, exposure);
  } else {
    std::uint32_t delay = 0, exposure = 0;
    std::uint16_t delay_base = 0, exposure_base = 0;
    if (WEK_GetDelayExposureTime(m_hCamera, &delay, &exposure, &delay_base, &exposure_base) != 0) return;
    rec_set(*m_pRecord, rec::delayTime, delay);
    rec_set(*m_pRecord, rec::exposureTime, exposure);
    rec_set(*m_pRecord, rec::delayTimebase, delay_base);
    rec_set(*m_pRecord, rec::exposureTimebase, exposure_base);
  }
  // The camera's values are shown again, but the caret stays where the user was: a refused
  // digit is typed over again, not the last one.
  const int exposure_unit = model_.exposure_unit(), delay_unit = model_.delay_unit();
  const int exposure_caret = exposure_->caret(), delay_caret = delay_->caret();
  RefreshFromRecord();
  const auto keep_caret = [this](controls::CTimeEdit* edit, int caret) {
    edit->SetCaretPosition(caret);
    edit->setSelection(edit->caret(), 1);
    show_unit_label(edit);
  };
  // The caret is kept only when the unit is unchanged, because positions differ between segment
  // tables.
  if (model_.exposure_unit() == exposure_unit) keep_caret(exposure_, exposure_caret);
  if (model_.delay_unit() == delay_unit) keep_caret(delay_, delay_caret);
  for (controls::CTimeEdit* edit : {exposure_, delay_, frame_rate_}) {
    if (edit != nullptr) edit->RefuseTypedDigit();
  }
}

// An IR report reloads the limits. A pixel-rate or ROI report with FPS exposure on takes the
// camera's FPS exposure time, with the delay set to 0. A report for I/O signal 1..4 (signal index
// item - 1) that disables a trigger input falls back to auto.
void COptionsDlgTiming::OnOtherPageChanged(int category, int item) {
  if (category == CHANGE_SENSOR_MISC && item == kSensorMiscIrItem) {
    model_.set_limits(load_timing_limits(*m_pRecord));
    RefreshFromRecord();
    return;
  }
  const bool rate_or_roi = (category == CHANGE_SENSOR_MISC && item == kSensorMiscPixelRateItem) ||
                           (category == CHANGE_SENSOR_SIZE && item == kSensorSizeRoiItem);
  if (rate_or_roi && checked(kFpsExposure)) {
    std::uint16_t mode = 0;
    std::uint32_t time = 0;
    if (WEK_GetFpsExposureMode(m_hCamera, &mode, &time) == 0) {
      rec_set(*m_pRecord, rec::fpsExposureMode, mode);
      rec_set(*m_pRecord, rec::fpsExposureTime, time);
    }
    // Runs even when the query failed, using the FPS exposure time the record already holds.
    rec_set(*m_pRecord, rec::exposureTime, rec_get<std::uint32_t>(*m_pRecord, rec::fpsExposureTime));
    rec_set<std::uint16_t>(*m_pRecord, rec::exposureTimebase, 0);
    rec_set<std::uint32_t>(*m_pRecord, rec::delayTime, 0);
    rec_set<std::uint16_t>(*m_pRecord, rec::delayTimebase, 0);
    RefreshFromRecord();
    return;
  }
  if (category == CHANGE_IO_SIGNALS && item >= 1 && item <= 4 &&
      trigger_signal_disabled(*m_pRecord, item - 1) && rec_get<std::uint16_t>(*m_pRecord, rec::triggerMode) >= 2) {
    rec_set<std::uint16_t>(*m_pRecord, rec::triggerMode, 0);
    NotifyChange(CHANGE_TIMING, 1);
    RefreshFromRecord();
  }
}

win::LRESULT COptionsDlgTiming::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case win::WM_COMMAND: {
      const int id = win::LOWORD(wparam);
      const std::uint16_t code = win::HIWORD(wparam);
      if (code == win::BN_CLICKED) {
        if (id == kAuto || id == kSoft || id == kExtStart || id == kExtCtrl || id == kExtSync) on_trigger_mode();
        if (id == kSyncOff || id == kSyncMaster || id == kSyncSlave) on_sync_mode();
        if (id == kFpsExposure) on_fps_exposure();
        if (id == kFpsBased) on_fps_based();
        // A click, or a tick of an arrow button's auto-repeat.
        if (id >= kExposureDown && id <= kDelayUp) on_arrow(id);
      } else if (code == win::EN_CHANGE) {
        if (id == kExposure) on_text_changed(Which::exposure);
        if (id == kDelay) on_text_changed(Which::delay);
        if (id == kFrameRate && frame_rate_ != nullptr) on_text_changed(Which::frame_rate);
      }
      return 0;
    }
    case win::WM_NOTIFY: {
      // The wParam is the spin's control id; notifications other than UDN_DELTAPOS go to the base
      // class.
      auto* nm = reinterpret_cast<win::NMUPDOWN*>(lparam);
      if (nm == nullptr || nm->hdr.code != win::UDN_DELTAPOS) break;
      if (wparam == kExposureSpin) on_step(Which::exposure, nm);
      if (wparam == kDelaySpin) on_step(Which::delay, nm);
      if (wparam == kFrameRateSpin) on_step(Which::frame_rate, nm);
      return 0;
    }
    case WM_STEP_EXPOSURE:
    case WM_STEP_DELAY:
    case WM_STEP_FRAME_RATE: {
      // Step messages from the edits carry the step in wParam and an optional result slot in
      // lParam, which is set to 0.
      auto* nm = reinterpret_cast<win::NMUPDOWN*>(wparam);
      on_step(message == WM_STEP_EXPOSURE ? Which::exposure : message == WM_STEP_DELAY ? Which::delay : Which::frame_rate, nm);
      if (lparam != 0) *reinterpret_cast<win::LRESULT*>(lparam) = 0;
      return 0;
    }
    case controls::WM_TIMEEDIT_TEXT: {
      if (!m_bInitialized || lparam == 0) return 0;
      // The wParam names the label and the lParam carries its markup text.
      if (auto* label = dynamic_cast<controls::CXHTMLStatic*>(win::find_control(this, static_cast<int>(wparam)))) {
        label->SetHtmlText(reinterpret_cast<const wchar_t*>(lparam));
      }
      update();
      return 0;
    }
    case kEditLeft:
      on_leave(static_cast<Which>(wparam));
      return 0;
    case controls::WM_REPEAT_DONE:
      // At the end of an arrow's auto-repeat the diagram is applied once. Bit 4 selects the delay,
      // otherwise the exposure; bit 1 asks for a report. Without bit 2 or 4, nothing happens.
      if ((lparam & 0x6) != 0) apply_diagram((lparam & 1) != 0, (lparam & 4) != 0 ? 2 : 1);
      return 0;
    default:
      break;
  }
  return COptionsDlgChildBase::on_message(message, wparam, lparam);
}

}  // namespace wek::campanel::pages
