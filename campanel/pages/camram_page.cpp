/*
 * Connects the CamRam page's controls to CamRamModel and the settings record. OnInitDialog finds
 * the controls, lets model_.init resize the record and builds the chart, and it sets every pointer
 * the other handlers use, so it must run first. Each user action (a typed percentage, a spin, the
 * slider popup, a pie drag or a radio) goes through a model rule that edits the record. The page
 * then rewrites the edits, size texts, chart, tooltips and radio, and reports category 4. The
 * flags m_bRefreshing, writing_ and typed_ stop text the page writes itself from coming back
 * through the edit rule as a user edit.
 */
#include "camram_page.h"

#include <algorithm>

#include <QLineEdit>
#include <QRadioButton>

#include "controls/balloon_help.h"
#include "controls/button_icons.h"
#include "controls/colorref.h"
#include "controls/leading_integer.h"
#include "controls/m2_button.h"
#include "controls/pie_chart_ctrl.h"
#include "controls/slider_popup.h"
#include "controls/theme_helper.h"
#include "pages/description_fields.h"
#include "wek/campanel/tq5_campanel.h"
#include "window/message_box.h"
#include "window/spin_button.h"

namespace wek::campanel::pages {
namespace {

using controls::RGB;
using controls::WM_PIE_CHANGED;
using P = COptionsDlgMemory;

// Each segment row sits 16 units below the last and holds a percent edit, a spin, a slider button
// and a read-only size edit. The chart fills the right of the group, and the three radios share
// the lower group box.
constexpr win::ControlTemplate kControls[] = {
    {1201, ControlType::group_box, "CamRam Settings", 6, 1, 150, 76},
    {1202, ControlType::text, "Segment", 12, 13, 30, 8},
    {1203, ControlType::text, "Usage in %", 45, 13, 40, 8},
    {1204, ControlType::text, "Size in MB", 105, 13, 40, 8},
    {1205, ControlType::text, "No.1", 14, 28, 20, 8},
    {P::kPercentEdits[0], ControlType::edit, "10", 45, 26, 26, 12, win::kNumber},
    {P::kSpins[0], ControlType::spin, nullptr, 71, 26, 9, 12},
    {P::kSliderButtons[0], ControlType::picture, nullptr, 84, 26, 10, 12},
    {P::kSizeEdits[0], ControlType::edit, "0", 105, 26, 44, 12, win::kReadOnly},
    {1206, ControlType::text, "No.2", 14, 44, 20, 8},
    {P::kPercentEdits[1], ControlType::edit, "10", 45, 42, 26, 12, win::kNumber},
    {P::kSpins[1], ControlType::spin, nullptr, 71, 42, 9, 12},
    {P::kSliderButtons[1], ControlType::picture, nullptr, 84, 42, 10, 12},
    {P::kSizeEdits[1], ControlType::edit, "0", 105, 42, 44, 12, win::kReadOnly},
    {1207, ControlType::text, "No.3", 14, 60, 20, 8},
    {P::kPercentEdits[2], ControlType::edit, "10", 45, 58, 26, 12, win::kNumber},
    {P::kSpins[2], ControlType::spin, nullptr, 71, 58, 9, 12},
    {P::kSliderButtons[2], ControlType::picture, nullptr, 84, 58, 10, 12},
    {P::kSizeEdits[2], ControlType::edit, "0", 105, 58, 44, 12, win::kReadOnly},
    {P::kPie, ControlType::picture, nullptr, 162, 4, 98, 72},
    {1208, ControlType::group_box, "Select Active CamRam Segment", 6, 80, 254, 32},
    {P::kActiveRadios[0], ControlType::radio_button, "No.1", 20, 94, 40, 10, win::kGroup},
    {P::kActiveRadios[1], ControlType::radio_button, "No.2", 100, 94, 40, 10},
    {P::kActiveRadios[2], ControlType::radio_button, "No.3", 180, 94, 40, 10},
};
constexpr win::DialogTemplate kTemplate{P::kTemplateId, nullptr, 265, 116, kControls};

// Slices are added in this order, so colour k belongs to segment k.
constexpr controls::COLORREF kSliceColours[3] = {RGB(146, 173, 226), RGB(0, 0, 144), RGB(127, 157, 185)};
// The caps bit in the description's general caps that makes a sensor change recount the images per
// segment.
constexpr std::uint32_t kCapsSecondDoubleImage = 0x10000;

// Maps a control id to its segment 0..2, or to -1 when the id is not in the array, so one command
// handler serves all three rows.
int index_of(const std::array<int, 3>& ids, int id) {
  for (int k = 0; k < 3; ++k) {
    if (ids[k] == id) return k;
  }
  return -1;
}

}  // namespace

COptionsDlgMemory::COptionsDlgMemory(PageHost* host) : COptionsDlgChildBase(host) {}

const win::DialogTemplate& COptionsDlgMemory::GetTemplate() const { return kTemplate; }

void COptionsDlgMemory::OnInitDialog() {
  // The chart for the kPie slot; its pieces are added only after the model holds its percentages.
  pie_ = TakePlace(kPie, new controls::CPieChartCtrl(this));
  for (int k = 0; k < 3; ++k) {
    percent_edits_[k] = win::find_control_as<QLineEdit>(this, kPercentEdits[k]);
    size_edits_[k] = win::find_control_as<QLineEdit>(this, kSizeEdits[k]);
    // The spin runs from 0 to 100 and is tied to the percent edit, so spinning reaches the page as
    // that edit's EN_CHANGE.
    if (auto* spin = dynamic_cast<win::SpinButton*>(win::find_control(this, kSpins[k]))) {
      spin->set_range(0, 100);
      spin->set_buddy(percent_edits_[k]);
    }
    slider_buttons_[k] = PlaceSliderButtonBeside(kSliderButtons[k], percent_edits_[k]);
  }
  // init may rewrite the record (the reserve and the trims) before any text is shown; the keep
  // flag comes from the dialog's flags.
  model_.init(*m_pRecord, (m_dwFlags & DLGFLAG_KEEP_RAM_SEGMENTS) != 0);
  for (int k = 0; k < 3; ++k) {
    // Pieces are added in segment order, so piece index k means segment k in SetPiecePercent and
    // GetPiecePercent.
    pie_->AddPiece(kSliceColours[k], 0xFFFFFF, model_.percent(k), " ", 0);
    size_edits_[k]->setToolTip("Shows size in MB.");
  }
  RefreshFromRecord();
}

void COptionsDlgMemory::showEvent(QShowEvent* e) {
  COptionsDlgChildBase::showEvent(e);
  // A show before the record and the chart exist would have nothing to count.
  if (m_pRecord != nullptr && pie_ != nullptr) update_tips();
}

void COptionsDlgMemory::set_percent_text(int k) {
  // Saving and restoring the old flag keeps it set when this runs inside another page write. While
  // writing_ is set, the EN_CHANGE caused by setText is neither marked typed nor run through the
  // rule.
  const bool was = writing_;
  writing_ = true;
  percent_edits_[k]->setText(QString::asprintf("%.0f", model_.percent(k)));
  writing_ = was;
  // The text is the percentage rounded (33.4 shows as 33), so it now matches the stored value and
  // typed_ is cleared.
  typed_[k] = false;
}

void COptionsDlgMemory::set_size_text(int k) {
  // The size comes from the pages the current percentage gives, not from the record's stored size.
  size_edits_[k]->setText(QString::asprintf("%.0f", model_.megabytes(*m_pRecord, model_.pages_of(k))));
}

void COptionsDlgMemory::check_active_radio() {
  // An active index outside 0..2 checks no radio and leaves the radios as they were.
  const int index = CamRamModel::active_index(*m_pRecord);
  for (int k = 0; k < 3; ++k) {
    if (auto* radio = win::find_control_as<QRadioButton>(this, kActiveRadios[k])) {
      if (k == index) radio->setChecked(true);
    }
  }
}

void COptionsDlgMemory::update_tips() {
  std::array<std::uint32_t, 4> images{};
  // Four counts come back. The three tooltips use the first three, while the active index may pick
  // any of the four.
  GetImagesPerSegment(images[0], images[1], images[2], images[3]);
  for (int k = 0; k < 3; ++k) {
    size_edits_[k]->setToolTip(QString::asprintf("%s %d %s", "Act. size will result in", static_cast<int>(images[k]), "images"));
  }
  const int active = CamRamModel::active_index(*m_pRecord);
  // Kept for ActiveSegmentImageCount; it is 0 when the record's active index is outside 0..3.
  image_count_ = active >= 0 && active < 4 ? images[active] : 0;
}

void COptionsDlgMemory::RefreshFromRecord() {
  // Set for the whole refresh so the edit and radio handlers ignore the notifications the writes
  // below cause.
  m_bRefreshing = true;
  model_.refresh(*m_pRecord);
  for (int k = 0; k < 3; ++k) {
    set_percent_text(k);
    // Here the size comes straight from the record's 32-bit segment size, four bytes apart per
    // segment. A refresh therefore shows what is stored, even where the percentage would round to
    // other pages.
    size_edits_[k]->setText(QString::asprintf(
        "%.0f", model_.megabytes(*m_pRecord, tq5::rec_get<std::uint32_t>(*m_pRecord, rec::segmentSizes + 4 * k))));
    pie_->SetPiecePercent(k, model_.percent(k));
  }
  check_active_radio();
  pie_->update();
  update_tips();
  m_bRefreshing = false;
}

void COptionsDlgMemory::EnablePage(bool enable) {
  // 1075 to 1090 spans every id the header names: percent edits, pie, spins, slider buttons, size
  // edits and radios.
  for (int id = 1075; id <= 1090; ++id) {
    if (QWidget* w = win::find_control(this, id)) w->setEnabled(enable);
  }
  pie_->update();
  SetEnabledState(enable);
}

void COptionsDlgMemory::OnOtherPageChanged(int category, int item) {
  // A sensor change (item 3) matters only with the second double-image caps bit. A sensor size
  // change (item 1 or 2) resizes the active segment in the record for the new region.
  if (category == CHANGE_SENSOR_MISC && item == 3 &&
      (tq5::rec_get<std::uint32_t>(*m_pRecord, desc::generalCaps) & kCapsSecondDoubleImage) != 0) {
    update_tips();
  } else if (category == CHANGE_SENSOR_SIZE && (item == 1 || item == 2)) {
    CamRamModel::region_changed(*m_pRecord);
  }
}

win::LRESULT COptionsDlgMemory::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case win::WM_COMMAND: {
      const int id = win::LOWORD(wparam);
      const std::uint16_t code = win::HIWORD(wparam);
      const int edit = index_of(kPercentEdits, id);
      if (edit >= 0 && code == win::EN_CHANGE) {
        // Only a change the user made marks the edit typed: not one during init, a refresh or a
        // page write. The rule runs with minimum 0 so that typing may pass through 0.
        if (m_bInitialized && !m_bRefreshing && !writing_) typed_[edit] = true;
        on_segment_edit(edit, 0);
      } else if (edit >= 0 && code == win::EN_KILLFOCUS) {
        // Leaving applies the 1 % minimum, and only to an edit the user changed.
        if (typed_[edit]) on_segment_edit(edit, 1);
        typed_[edit] = false;
        model_.edit_left(edit);
      } else if (const int radio = index_of(kActiveRadios, id); radio >= 0 && code == win::BN_CLICKED) {
        on_active_radio(radio);
      }
      // Every command, matched or not, is handled here and never passed to the base.
      return 0;
    }
    case WM_PIE_CHANGED:
      on_pie_changed();
      return 0;
    default:
      return COptionsDlgChildBase::on_message(message, wparam, lparam);
  }
}

void COptionsDlgMemory::on_segment_edit(int k, int minimum) {
  if (!m_bInitialized || m_bRefreshing || writing_) return;
  // Only the leading integer of the text counts.
  const double typed = controls::leading_integer(percent_edits_[k]->text());
  CamRamOutcome out;
  // The model returns false when there is nothing to do: the same value, or a segment not edited
  // before.
  if (!model_.segment_edit(*m_pRecord, k, typed, minimum, out)) return;
  for (int j = 0; j < 3; ++j) {
    if (out.texts[j]) set_percent_text(j);
  }
  // One (4, 2) report for each move of the active role the model counted.
  for (int i = 0; i < out.active_moves; ++i) NotifyChange(CHANGE_CAMRAM, 2);
  if (out.balloon) {
    // The balloon points 25 pixels right of the centre of the edited segment's size edit.
    const QPoint at = size_edits_[k]->mapToGlobal(size_edits_[k]->rect().center()) + QPoint(25, 0);
    controls::CBalloonHelp::ShowBalloon("Memory info!", QString("Memory of seg. %1 adapted!").arg(k + 1), at,
                                        controls::IDI_INFORMATION, 0x9088, nullptr, 5500);
  }
  apply_percentages();
}

void COptionsDlgMemory::apply_percentages() {
  // The chart takes the percentages first. The record is written next, and the size texts, tips
  // and radio are then redrawn to match it.
  for (int k = 0; k < 3; ++k) pie_->SetPiecePercent(k, model_.percent(k));
  const bool changed = model_.apply(*m_pRecord);
  for (int k = 0; k < 3; ++k) set_size_text(k);
  pie_->update();
  update_tips();
  check_active_radio();
  if (changed) NotifyChange(CHANGE_CAMRAM, 1);
}

void COptionsDlgMemory::on_active_radio(int index) {
  if (!m_bInitialized || m_bRefreshing) return;
  // A segment below 1 % is refused: the message box shows and the radio goes back to the record's
  // active segment. The tips update and the (4, 2) report follow in both cases.
  if (!model_.choose_active(*m_pRecord, index)) {
    win::message_box(this, "Memory below 1.0%! Increase memory.", platform::PromptButtons::ok,
                     platform::PromptAnswer::ok, win::BoxIcon::error);
    check_active_radio();
  }
  update_tips();
  NotifyChange(CHANGE_CAMRAM, 2);
}

void COptionsDlgMemory::OnSliderButton(int button_id) {
  const int k = index_of(kSliderButtons, button_id);
  if (k < 0) return;
  controls::CM2Button* button = slider_buttons_[k];
  slider_segment_ = k;
  // The active segment's slider starts at 1, matching the model's 1 % floor.
  slider_min_ = CamRamModel::active_index(*m_pRecord) == k ? 1 : 0;
  const int value = controls::leading_integer(percent_edits_[k]->text());
  // Maps a value in slider_min_..100 onto 0..10000. With min 1 and 50 %, integer division gives 49
  // × 10000 / 99 = 4949. The clamp catches text outside the range, and the divisor is always 99 or
  // 100.
  const int position = std::clamp((value - slider_min_) * 10000 / (100 - slider_min_), 0, 10000);
  OpenSliderPopup(button, BelowButtonAtPointer(button), position, false);
}

void COptionsDlgMemory::OnSliderMoved(int position) {
  // The inverse, rounded. Position 4949 with min 1 gives 99 × 4949 / 10000 + 0.5 + 1 = 50.495,
  // which is 50 % again.
  const int value = static_cast<int>((100 - slider_min_) * position / 10000.0 + 0.5 + slider_min_);
  // writing_ is false here, so this change also marks the edit typed, and leaving the edit later
  // applies the 1 % minimum.
  percent_edits_[slider_segment_]->setText(QString::asprintf("%d", value));  // runs the edit rule
}

void COptionsDlgMemory::OnSliderDone() {
  // Nothing happens when the popup did not close.
  if (!CloseSliderPopup(slider_buttons_[slider_segment_])) return;
  apply_percentages();
  // A size change is reported once the popup closes, whatever apply_percentages found.
  NotifyChange(CHANGE_CAMRAM, 1);
}

void COptionsDlgMemory::on_pie_changed() {
  if (!m_bInitialized) return;
  // The chart reports every key release, also of keys that moved no slice.
  if (!model_.pie_changed(*m_pRecord, {pie_->GetPiecePercent(0), pie_->GetPiecePercent(1), pie_->GetPiecePercent(2)})) {
    return;
  }
  // All three rows are rewritten, since the model may have changed any of them.
  for (int k = 0; k < 3; ++k) {
    set_percent_text(k);
    set_size_text(k);
  }
  update_tips();
  check_active_radio();
  NotifyChange(CHANGE_CAMRAM, 1);
}

}  // namespace wek::campanel::pages
