/*
 * Builds and drives the Recording options page over the shared camera settings record. The
 * constructor picks one of two dialog templates: the common controls plus either acquire radios or
 * an acquire list with an image count. RefreshFromRecord loads the view from the record, writes
 * the record's values into the controls and sets their enables. User input arrives through
 * on_message, which writes the record and reports each change with NotifyChange. Changes reported
 * by other pages come in through OnOtherPageChanged and may force the acquire mode back to 0,
 * while m_bRefreshing and writing_ keep the page's own control writes from being taken as input.
 */
#include "recording_page.h"

#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <vector>

#include "controls/balloon_help.h"
#include "controls/leading_integer.h"
#include "pages/description_fields.h"

namespace wek::campanel::pages {
namespace {

using P = COptionsDlgRecording;

// Group boxes of the storage and bit alignment controls; they start hidden and OnInitDialog shows
// them only for interface type 10.
constexpr int kStorageGroup = 1103, kAlignmentGroup = 1104;
// The sequence trigger group box, its list, both delay edits and their labels, shown and enabled
// as one set when the view has a sequence trigger.
constexpr int kSequenceControls[] = {1105, 1106, 1107, 1108, 1112, 1114};
// Template and control ids on another page, looked up through the host to place the balloon that
// reports a forced acquire mode.
constexpr int kModulationTemplate = 152, kModulationAnchor = 1126;
// Indexed by the record's time stamp mode 0 to 3; a table is needed because the ids are not in
// mode order (kAscii is 1097, kBinaryAscii 1098).
constexpr int kStampIds[4] = {P::kNoStamp, P::kBinary, P::kBinaryAscii, P::kAscii};
// Indexed by the acquire mode 0 to 2; mode 4 has no radio.
constexpr int kAcquireRadios[3] = {P::kAuto, P::kExternal, P::kExtFrameTrigger};
// Indexed by the sequence trigger mode, so a list index is the mode itself.
constexpr const char* kSequenceNames[3] = {"Off", "Software Event", "Ext. or Soft. Event"};

// Controls both templates share, placed ahead of each variant's acquire controls.
constexpr win::ControlTemplate kCommon[] = {
    {1211, ControlType::group_box, "Recorder Mode", 6, 1, 64, 40},
    {P::kSequence, ControlType::radio_button, "Sequence", 12, 13, 56, 10, win::kGroup},
    {P::kRingBuffer, ControlType::radio_button, "Ring Buffer", 12, 26, 56, 10},
    {1212, ControlType::group_box, "Timestamp", 72, 1, 76, 62},
    {P::kNoStamp, ControlType::radio_button, "No stamp", 78, 13, 66, 10, win::kGroup},
    {P::kBinary, ControlType::radio_button, "Binary", 78, 25, 66, 10},
    {P::kBinaryAscii, ControlType::radio_button, "Binary + ASCII", 78, 37, 66, 10},
    {P::kAscii, ControlType::radio_button, "ASCII", 78, 49, 66, 10},
    {kStorageGroup, ControlType::group_box, "Storage Mode", 6, 44, 64, 40, win::kHidden},
    {P::kRecorder, ControlType::radio_button, "Recorder", 12, 56, 56, 10, win::kGroup | win::kHidden},
    {P::kFifo, ControlType::radio_button, "FIFO Buffer", 12, 69, 56, 10, win::kHidden},
    {kAlignmentGroup, ControlType::group_box, "Data Bit Alignment", 72, 66, 76, 40, win::kHidden},
    {P::kMsb, ControlType::radio_button, "MSB aligned", 78, 78, 66, 10, win::kGroup | win::kHidden},
    {P::kLsb, ControlType::radio_button, "LSB aligned", 78, 91, 66, 10, win::kHidden},
    {1213, ControlType::group_box, "Acquire Mode", 150, 1, 110, 50},
    {1105, ControlType::group_box, "Sequence Trigger Mode", 150, 54, 110, 58, win::kHidden},
    {P::kSequenceList, ControlType::combo_box, nullptr, 156, 66, 98, 12, win::kHidden},
    {1108, ControlType::text, "Delay Images", 156, 83, 48, 8, win::kHidden},
    {P::kDelayImages, ControlType::edit, nullptr, 206, 81, 48, 12, win::kNumber | win::kHidden},
    {1112, ControlType::text, "Delay in [%]", 156, 98, 48, 8, win::kHidden},
    {P::kDelayPercent, ControlType::edit, nullptr, 206, 96, 48, 12, win::kNumber | win::kHidden},
};
// The acquire mode as three radios inside the Acquire Mode group box.
constexpr win::ControlTemplate kRadios[] = {
    {P::kAuto, ControlType::radio_button, "Auto", 156, 13, 98, 10, win::kGroup},
    {P::kExternal, ControlType::radio_button, "External", 156, 25, 98, 10},
    {P::kExtFrameTrigger, ControlType::radio_button, "Ext. frame trig.", 156, 37, 98, 10},
};
// The acquire mode as a list, with the image count edit below it in the same group box.
constexpr win::ControlTemplate kList[] = {
    {P::kAcquireList, ControlType::combo_box, nullptr, 156, 13, 98, 12},
    {1214, ControlType::text, "No. Images", 156, 32, 48, 8},
    {P::kImageCount, ControlType::edit, nullptr, 206, 30, 48, 12, win::kNumber},
};

// kCommon comes first and the variant after, so both templates keep the common controls in the
// same order.
std::vector<win::ControlTemplate> joined(std::span<const win::ControlTemplate> variant) {
  std::vector<win::ControlTemplate> all(std::begin(kCommon), std::end(kCommon));
  all.insert(all.end(), variant.begin(), variant.end());
  return all;
}

// The control vectors and templates are function-local statics, built on the first call and kept
// for the rest of the program, so the returned reference stays valid for every page.
const win::DialogTemplate& template_of(bool list) {
  static const std::vector<win::ControlTemplate> radios = joined(kRadios), listed = joined(kList);
  static const win::DialogTemplate radio_template{P::kRadioTemplate, nullptr, 265, 116, radios};
  static const win::DialogTemplate list_template{P::kListTemplate, nullptr, 265, 116, listed};
  return list ? list_template : radio_template;
}

}  // namespace

// Any id other than kListTemplate gives the radio template.
COptionsDlgRecording::COptionsDlgRecording(PageHost* host, int template_id)
    : COptionsDlgChildBase(host), list_(template_id == kListTemplate) {}

const win::DialogTemplate& COptionsDlgRecording::GetTemplate() const { return template_of(list_); }

// The record is loaded first, because the sequence check below reads view_, which
// RefreshFromRecord fills.
void COptionsDlgRecording::OnInitDialog() {
  RefreshFromRecord();
  const auto show = [this](int id) {
    if (QWidget* w = win::find_control(this, id)) w->setVisible(true);
  };
  // Only for interface type 10 are the storage mode and bit alignment controls shown; otherwise
  // they stay hidden.
  if (rec_get<std::uint16_t>(*m_pRecord, rec::interfaceType) == 10) {
    for (int id : {kStorageGroup, kRecorder, kFifo, kAlignmentGroup, kMsb, kLsb}) show(id);
  }
  if (view_.sequence_trigger) {
    for (int id : kSequenceControls) show(id);
  }
}

// m_bRefreshing stays set for the whole reload, so on_message takes none of the control changes it
// causes.
void COptionsDlgRecording::RefreshFromRecord() {
  m_bRefreshing = true;
  std::uint32_t capacity = 0;
  // The capacity is the image count of the active segment, read only when capability bit 0x20 is
  // set; otherwise it stays 0.
  if ((rec_get<std::uint32_t>(*m_pRecord, desc::generalCaps) & 0x20) != 0) {
    std::array<std::uint32_t, 4> images{};
    GetImagesPerSegment(images[0], images[1], images[2], images[3]);
    // The record counts segments from 1: activeSegment 2 picks images[1], while 0 or anything
    // above 4 leaves the capacity 0.
    const int active = rec_get<std::uint16_t>(*m_pRecord, rec::activeSegment) - 1;
    capacity = active >= 0 && active < 4 ? images[active] : 0;
  }
  // The view is loaded before the controls are written and enabled, since both steps read it.
  view_ = load_recording(*m_pRecord, list_, capacity);
  show_values();
  apply_enables(m_bEnabled);
  m_bRefreshing = false;
}

// writing_ is saved and restored rather than cleared, so a call made inside show_values leaves it
// set for the rest of that pass; while it is set, any EN_CHANGE the new text causes is dropped by
// on_message.
void COptionsDlgRecording::set_text(int id, std::uint32_t value) {
  if (auto* e = win::find_control_as<QLineEdit>(this, id)) {
    const bool was = writing_;
    writing_ = true;
    e->setText(QString::asprintf("%u", value));
    writing_ = was;
  }
}

// Puts every record value into its control under writing_; a value a control cannot show leaves
// that control unchanged.
void COptionsDlgRecording::show_values() {
  const bool was = writing_;
  writing_ = true;
  const auto check = [this](int id) {
    if (auto* r = win::find_control_as<QRadioButton>(this, id)) r->setChecked(true);
  };
  // Each pair is chosen by a value of 1: storage mode 1 checks FIFO and any other value checks
  // Recorder; the same rule holds for the ring buffer and LSB below.
  check(rec_get<std::uint16_t>(*m_pRecord, rec::storageMode) == 1 ? kFifo : kRecorder);
  check(rec_get<std::uint16_t>(*m_pRecord, rec::recorderSubmode) == 1 ? kRingBuffer : kSequence);
  const std::uint16_t stamp = rec_get<std::uint16_t>(*m_pRecord, rec::timestampMode);
  // A time stamp mode of 4 or more checks no radio and leaves the last checked one.
  if (stamp < 4) check(kStampIds[stamp]);
  check(rec_get<std::uint16_t>(*m_pRecord, rec::bitAlignment) == 1 ? kLsb : kMsb);
  const std::uint16_t acquire = rec_get<std::uint16_t>(*m_pRecord, rec::acquireMode);
  // The list is filled again on each pass, and the mode 2 entry is added only when the view has an
  // external frame trigger, so list positions are not modes: without that entry, index 2 holds
  // mode 4.
  if (list_) {
    if (auto* list = win::find_control_as<QComboBox>(this, kAcquireList)) {
      list->clear();
      list->addItem(acquire_name(0));
      list->addItem(acquire_name(1));
      if (view_.ext_frame_trigger) list->addItem(acquire_name(2));
      list->addItem(acquire_name(4));
      const char* name = acquire_name(acquire);
      // The entry is found by its name; a mode with no name, or one whose entry was left out,
      // selects nothing (-1).
      list->setCurrentIndex(name != nullptr ? list->findText(name) : -1);
    }
    set_text(kImageCount, rec_get<std::uint32_t>(*m_pRecord, rec::acquireImageCount));
  } else if (acquire < 3) {
    check(kAcquireRadios[acquire]);
  }
  if (view_.sequence_trigger) {
    if (auto* list = win::find_control_as<QComboBox>(this, kSequenceList)) {
      list->clear();
      for (const char* name : kSequenceNames) list->addItem(name);
      // A sequence trigger mode of 3 or more selects nothing.
      list->setCurrentIndex(rec_get<std::uint16_t>(*m_pRecord, rec::sequenceTriggerMode) < 3
                                ? rec_get<std::uint16_t>(*m_pRecord, rec::sequenceTriggerMode)
                                : -1);
    }
    const std::uint32_t delay = rec_get<std::uint32_t>(*m_pRecord, rec::sequenceTriggerDelay);
    set_text(kDelayImages, delay);
    // The percent edit is derived from the same delay and the capacity; the record holds no
    // percent.
    set_text(kDelayPercent, delay_percent(delay, view_.capacity));
  }
  writing_ = was;
}

// The enable rules come from recording_enables on the record and the view; this method only
// applies them. Ids missing from the current template are skipped by the null check, so the radio
// and list ids can be set on either variant.
void COptionsDlgRecording::apply_enables(bool enable) {
  const RecordingEnables e = recording_enables(*m_pRecord, view_, m_dwFlags, enable);
  const auto set = [this](int id, bool on) {
    if (QWidget* w = win::find_control(this, id)) w->setEnabled(on);
  };
  set(kAuto, e.acquire_radios);
  set(kExternal, e.acquire_radios);
  set(kExtFrameTrigger, e.ext_frame_radio);
  set(kAcquireList, e.acquire_list);
  set(kImageCount, e.image_count);
  set(kRecorder, e.storage);
  set(kFifo, e.storage);
  set(kSequence, e.recorder_mode);
  set(kRingBuffer, e.recorder_mode);
  set(kMsb, e.bit_alignment);
  set(kLsb, e.bit_alignment);
  // Each time stamp radio has its own flag, indexed by mode like kStampIds.
  for (int m = 0; m < 4; ++m) set(kStampIds[m], e.timestamp[m]);
  for (int id : kSequenceControls) set(id, e.sequence);
}

// The controls are enabled first, and then the state is handed to SetEnabledState.
void COptionsDlgRecording::EnablePage(bool enable) {
  apply_enables(enable);
  SetEnabledState(enable);
}

// Writes the record only; callers refresh the controls and report the change.
void COptionsDlgRecording::set_acquire(int mode) {
  rec_set<std::uint16_t>(*m_pRecord, rec::acquireMode, static_cast<std::uint16_t>(mode));
}

// Timing item 5 with modulation mode 0 forces an acquire mode of 2 back to 0. Sensor size item 4
// and CAMRAM items 1 and 2 only reload the page. An I/O signal change may force mode 0 and then
// always reloads.
void COptionsDlgRecording::OnOtherPageChanged(int category, int item) {
  if (category == CHANGE_TIMING && item == 5) {
    if (rec_get<std::uint16_t>(*m_pRecord, rec::modulationMode) == 0 &&
        rec_get<std::uint16_t>(*m_pRecord, rec::acquireMode) == 2) {
      set_acquire(0);
      show_values();
      apply_enables(m_bEnabled);
      NotifyChange(CHANGE_RECORDING, 3);
      // The balloon points at a control on the page with template 152 when the host has it, and
      // otherwise at the middle of this page.
      QWidget* anchor = m_pHost != nullptr ? m_pHost->FindPageControl(kModulationTemplate, kModulationAnchor) : nullptr;
      if (anchor == nullptr) anchor = this;
      controls::CBalloonHelp::ShowBalloon(
          "Acquire mode info!", "Acquire mode forced to 'auto',\r\ndue to a change of modulation mode to 'off'!",
          anchor->mapToGlobal(anchor->rect().center()), controls::IDI_INFORMATION, 0x80C0, nullptr, 3500);
    }
  } else if ((category == CHANGE_SENSOR_SIZE && item == 4) || (category == CHANGE_CAMRAM && (item == 1 || item == 2))) {
    RefreshFromRecord();
  } else if (category == CHANGE_IO_SIGNALS) {
    // item - 1 is passed as the signal's index. The reset applies only when that signal is
    // disabled under the name "Acquire" and the mode is not already 0.
    if (signal_disabled_with_name(*m_pRecord, item - 1, "Acquire") &&
        rec_get<std::uint16_t>(*m_pRecord, rec::acquireMode) != 0) {
      set_acquire(0);
      NotifyChange(CHANGE_RECORDING, 3);
    }
    RefreshFromRecord();
  }
}

// Every message other than WM_COMMAND goes to the base class; commands are answered with 0 whether
// or not they are taken.
win::LRESULT COptionsDlgRecording::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != win::WM_COMMAND) return COptionsDlgChildBase::on_message(message, wparam, lparam);
  const int id = win::LOWORD(wparam);
  const std::uint16_t code = win::HIWORD(wparam);
  // Commands are dropped before initialisation, during a reload and while the page writes its own
  // controls, so the page's own checks and text changes are not written back into the record.
  if (!m_bInitialized || m_bRefreshing || writing_) return 0;
  if (code == win::BN_CLICKED) {
    switch (id) {
      case kRecorder:
      case kFifo:
        // The enables are applied again because they are computed from the record, which now holds
        // a new storage mode.
        rec_set<std::uint16_t>(*m_pRecord, rec::storageMode, id == kFifo ? 1 : 0);
        apply_enables(m_bEnabled);
        NotifyChange(CHANGE_RECORDING, 1);
        break;
      case kSequence:
      case kRingBuffer:
        rec_set<std::uint16_t>(*m_pRecord, rec::recorderSubmode, id == kRingBuffer ? 1 : 0);
        NotifyChange(CHANGE_RECORDING, 2);
        break;
      case kAuto: on_acquire(0); break;
      case kExternal: on_acquire(1); break;
      case kExtFrameTrigger: on_acquire(2); break;
      case kMsb:
      case kLsb:
        rec_set<std::uint16_t>(*m_pRecord, rec::bitAlignment, id == kLsb ? 1 : 0);
        NotifyChange(CHANGE_RECORDING, 5);
        break;
      default:
        // A clicked id that is not a time stamp radio matches no entry and changes nothing.
        for (int m = 0; m < 4; ++m) {
          if (kStampIds[m] != id) continue;
          rec_set<std::uint16_t>(*m_pRecord, rec::timestampMode, static_cast<std::uint16_t>(m));
          NotifyChange(CHANGE_RECORDING, 4);
        }
        break;
    }
  } else if (code == win::CBN_SELCHANGE && id == kAcquireList) {
    if (auto* list = win::find_control_as<QComboBox>(this, kAcquireList)) {
      // The mode is read from the entry's text, not its index, because the entries skip modes; a
      // text with no mode (a negative result) is ignored.
      const int mode = acquire_mode_of(list->currentText().toUtf8().constData());
      if (mode >= 0) on_acquire(mode);
    }
  } else if (code == win::CBN_SELCHANGE && id == kSequenceList) {
    on_sequence_trigger();
  } else if (code == win::EN_CHANGE || code == win::EN_KILLFOCUS) {
    // EN_KILLFOCUS marks the edit as left, and on_edit then only rewrites its text.
    on_edit(id, code == win::EN_KILLFOCUS);
  }
  return 0;
}

// A mode above 0 needs the acquire input enabled. When GetSignalEnabled returns 0 and reports the
// input disabled, a balloon explains this, the mode becomes 0 and the page is reloaded. If the
// call returns non-zero, the mode is taken as asked.
void COptionsDlgRecording::on_acquire(int mode) {
  if (mode > 0) {
    int enabled = 1;
    if (GetSignalEnabled("Acquire", enabled) == 0 && enabled == 0) {
      // The balloon sits on the list in the list variant and on the Auto radio otherwise.
      QWidget* anchor = win::find_control(this, list_ ? kAcquireList : kAuto);
      if (anchor == nullptr) anchor = this;
      controls::CBalloonHelp::ShowBalloon("Acquire signal info!",
                                          "Acquire mode not possible,\r\nbecause acquire input is disabled.\r\n"
                                          "Please enable acquire signal under I/O signals.",
                                          anchor->mapToGlobal(anchor->rect().center()), controls::IDI_INFORMATION,
                                          0x8088, nullptr, 5500);
      mode = 0;
      set_acquire(0);
      RefreshFromRecord();
    }
  }
  // A forced mode 0 is also written, enabled and reported as item 3.
  set_acquire(mode);
  apply_enables(m_bEnabled);
  NotifyChange(CHANGE_RECORDING, 3);
}

void COptionsDlgRecording::on_sequence_trigger() {
  auto* list = win::find_control_as<QComboBox>(this, kSequenceList);
  if (list == nullptr || list->currentIndex() < 0) return;
  const int m = list->currentIndex();
  // The record takes the mode before the controls are refreshed from it: the list is filled
  // again from the record and must keep showing the mode chosen.
  rec_set<std::uint16_t>(*m_pRecord, rec::sequenceTriggerMode, static_cast<std::uint16_t>(m));
  // Any trigger mode other than Off forces acquire mode 0 and the ring buffer submode; both are
  // shown at once and reported as items 2 and 3.
  if (m != 0) {
    set_acquire(0);
    rec_set<std::uint16_t>(*m_pRecord, rec::recorderSubmode, 1);
    show_values();
    NotifyChange(CHANGE_RECORDING, 2);
    NotifyChange(CHANGE_RECORDING, 3);
  }
  // The enables are applied again with the new record values before the trigger change is reported
  // as item 6.
  EnablePage(true);
  NotifyChange(CHANGE_RECORDING, 6);
}

// Only the two delay edits and the image count edit are handled; other ids are ignored.
void COptionsDlgRecording::on_edit(int id, bool left) {
  auto* edit = win::find_control_as<QLineEdit>(this, id);
  if (edit == nullptr || (id != kDelayImages && id != kDelayPercent && id != kImageCount)) return;
  // The delay is read before anything is written, so the branch for a left edit shows the value
  // the record held.
  const std::uint32_t delay = rec_get<std::uint32_t>(*m_pRecord, rec::sequenceTriggerDelay);
  // The edits take digits only; leading zeros and a number too large for the field are what
  // the shown text may still differ in from the value taken.
  const auto value = static_cast<std::uint32_t>(std::max(0, controls::leading_integer(edit->text())));
  if (left) {
    // Leaving an edit takes nothing: its value was taken as it was typed. Taking the percent
    // again would turn its rounded figure back into images and move the delay. The edit shows
    // the value taken; an empty one the value it had.
    if (id == kDelayImages) set_text(id, delay);
    if (id == kDelayPercent) set_text(id, edit->text().isEmpty() ? delay_percent(delay, view_.capacity) : value);
    if (id == kImageCount) set_text(id, rec_get<std::uint32_t>(*m_pRecord, rec::acquireImageCount));
    return;
  }
  // An edit emptied while typing writes nothing, and the record keeps its last value until a digit
  // is typed.
  if (edit->text().isEmpty()) return;
  if (id == kDelayImages) {
    rec_set<std::uint32_t>(*m_pRecord, rec::sequenceTriggerDelay, value);
    // set_text sets writing_, so the change this causes in the percent edit is dropped rather than
    // turned back into images.
    set_text(kDelayPercent, delay_percent(value, view_.capacity));
    NotifyChange(CHANGE_RECORDING, 6);
  } else if (id == kDelayPercent) {
    // The images are computed from the typed percent and the capacity, then written to the record
    // and into the images edit.
    const std::uint32_t images = delay_from_percent(value, view_.capacity);
    rec_set<std::uint32_t>(*m_pRecord, rec::sequenceTriggerDelay, images);
    set_text(kDelayImages, images);
    NotifyChange(CHANGE_RECORDING, 6);
  } else {
    // The image count edit exists only in the list template, so only there can this branch be
    // reached.
    rec_set<std::uint32_t>(*m_pRecord, rec::acquireImageCount, value);
    NotifyChange(CHANGE_RECORDING, 3);
  }
}

}  // namespace wek::campanel::pages
