/*
 * Lays out and drives the Cameralink page: a fixed control template, a refresh that loads the
 * record into the controls, and a WM_COMMAND handler that writes the user's choices back into the
 * record and reports them. RefreshFromRecord sets m_bRefreshing while it moves the controls. The
 * selection and click notifications its own setters raise are then dropped by on_message instead
 * of being taken as user edits. The combo boxes keep each rate or clock as item data, and that
 * data is written back to the record.
 */
#include "cameralink_page.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "pages/description_fields.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel::pages {
namespace {

using P = COptionsDlgCameralink;

// Bit of the general caps field that makes the dual tap choice available.
constexpr std::uint32_t kCapsDualTap = 0x10;

// Ids 1221 to 1227 are frames and labels that the code never looks up; the others are the page's
// ids from the header.
constexpr win::ControlTemplate kControls[] = {
    {1221, ControlType::group_box, "Baudrate", 6, 1, 80, 30},
    {P::kBaud, ControlType::combo_box, nullptr, 12, 13, 44, 12},
    {1222, ControlType::text, "baud", 60, 15, 20, 8},
    {1223, ControlType::group_box, "TransferClock", 6, 34, 80, 30},
    {P::kClock, ControlType::combo_box, nullptr, 12, 46, 52, 12},
    {1224, ControlType::text, "Hz", 68, 48, 14, 8},
    {1225, ControlType::group_box, "Camera Control Signals", 88, 1, 92, 63},
    {P::kCc1, ControlType::check_box, "exp trig", 94, 13, 80, 10},
    {P::kCc2, ControlType::check_box, "acq enbl", 94, 25, 80, 10},
    {P::kCc3, ControlType::check_box, "undefined", 94, 37, 80, 10},
    {P::kCc4, ControlType::check_box, "transmit", 94, 49, 80, 10},
    {1226, ControlType::group_box, "DataFormat", 182, 1, 78, 40},
    {P::kSingleTap, ControlType::radio_button, "Single Tap", 187, 13, 48, 10, win::kGroup},
    {P::kSingleLabel, ControlType::text, "16bit", 236, 14, 20, 8},
    {P::kDualTap, ControlType::radio_button, "Dual Tap", 187, 26, 48, 10},
    {P::kDualLabel, ControlType::text, "12bit", 236, 27, 20, 8},
    {1227, ControlType::group_box, "Transmit", 182, 43, 78, 27},
    {P::kContinuous, ControlType::check_box, "enable continuous", 186, 55, 73, 10},
};
constexpr win::DialogTemplate kTemplate{P::kTemplateId, nullptr, 265, 116, kControls};

}  // namespace

COptionsDlgCameralink::COptionsDlgCameralink(PageHost* host) : COptionsDlgChildBase(host) {}

const win::DialogTemplate& COptionsDlgCameralink::GetTemplate() const { return kTemplate; }

void COptionsDlgCameralink::OnInitDialog() {
  // CC3 and dual tap start disabled; only a refresh that sees the dual tap caps bit enables dual
  // tap again.
  for (int id : {kCc3, kDualTap, kDualLabel}) win::find_control(this, id)->setEnabled(false);
  RefreshFromRecord();
}

void COptionsDlgCameralink::RefreshFromRecord() {
  m_bRefreshing = true;
  tq5::CameraSettingsRecord& r = *m_pRecord;
  auto* baud = win::find_control_as<QComboBox>(this, kBaud);
  auto* clock = win::find_control_as<QComboBox>(this, kClock);
  // The lists are filled only while m_bInitialized is false, so later refreshes keep the items
  // they have.
  if (!m_bInitialized) {
    for (std::uint32_t b : baud_rates(r)) baud->addItem(baud_text(b), b);
    for (std::uint32_t c : transfer_clocks(r)) clock->addItem(QString::asprintf("%u", c), c);
  }
  // The correction runs before the selection, so findData finds the stored values; when it still
  // returns -1, std::max picks the first item.
  const bool send = correct_transfer_block(r);
  baud->setCurrentIndex(std::max(0, baud->findData(rec_get<std::uint32_t>(r, cl::baudRate))));
  clock->setCurrentIndex(std::max(0, clock->findData(rec_get<std::uint32_t>(r, cl::clockFrequency))));
  const std::uint32_t lines = rec_get<std::uint32_t>(r, cl::ccLines);
  win::find_control_as<QCheckBox>(this, kCc1)->setChecked((lines & 0x1) != 0);
  win::find_control_as<QCheckBox>(this, kCc2)->setChecked((lines & 0x2) != 0);
  win::find_control_as<QCheckBox>(this, kCc4)->setChecked((lines & 0x8) != 0);
  const std::uint32_t format = rec_get<std::uint32_t>(r, cl::dataFormat);
  // Format 2 checks Dual Tap, and 0 or 1 checks Single Tap. A format above 2 calls
  // setChecked(false) on Single Tap.
  win::find_control_as<QRadioButton>(this, format == 2 ? kDualTap : kSingleTap)->setChecked(format <= 2);
  win::find_control_as<QCheckBox>(this, kContinuous)->setChecked((rec_get<std::uint32_t>(r, cl::transmit) & 0x1) != 0);
  // The camera's block and the record's differ after a correction; a dialog that edits only
  // the record leaves the camera alone.
  if (send && (m_dwFlags & DLGFLAG_EDIT_RECORD_ONLY) == 0 && m_hCamera != nullptr) {
    // The block is the 20 bytes from the baud rate field on: five u32 fields, namely baud rate,
    // clock, CC lines, data format and transmit.
    WEK_SetTransferParameter(m_hCamera, r.bytes + cl::baudRate, static_cast<std::int32_t>(cl::blockSize));
  }
  if ((rec_get<std::uint32_t>(r, desc::generalCaps) & kCapsDualTap) != 0) {
    // Dual Tap follows the page's enabled state, while its label is always enabled once the caps
    // bit is set.
    win::find_control(this, kDualTap)->setEnabled(m_bEnabled);
    win::find_control(this, kDualLabel)->setEnabled(true);
  }
  m_bRefreshing = false;
}

void COptionsDlgCameralink::EnablePage(bool enable) {
  for (int id : {kBaud, kSingleTap, kSingleLabel}) win::find_control(this, id)->setEnabled(enable);
  // Dual Tap is enabled only when the page is enabled and the camera has the dual tap caps bit.
  win::find_control(this, kDualTap)
      ->setEnabled(enable && (rec_get<std::uint32_t>(*m_pRecord, desc::generalCaps) & kCapsDualTap) != 0);
  SetEnabledState(enable);
}

win::LRESULT COptionsDlgCameralink::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != win::WM_COMMAND) return COptionsDlgChildBase::on_message(message, wparam, lparam);
  // Notifications caused by RefreshFromRecord's own setters land here and must not count as edits.
  if (m_bRefreshing) return 0;
  const int id = win::LOWORD(wparam);
  const std::uint16_t code = win::HIWORD(wparam);
  tq5::CameraSettingsRecord& r = *m_pRecord;
  if (code == win::CBN_SELCHANGE && (id == kBaud || id == kClock)) {
    auto* list = win::find_control_as<QComboBox>(this, id);
    // An empty list has index -1, and nothing is written then.
    if (list->currentIndex() < 0) return 0;
    rec_set<std::uint32_t>(r, id == kBaud ? cl::baudRate : cl::clockFrequency, list->currentData().toUInt());
    // Item 1 is the baud rate and item 2 the clock, so the caller gets lParam (6 << 8) | 1 or | 2.
    NotifyChange(CHANGE_CAMERALINK, id == kBaud ? 1 : 2);
  } else if (code == win::BN_CLICKED) {
    const auto checked = [this](int box) { return win::find_control_as<QAbstractButton>(this, box)->isChecked(); };
    switch (id) {
      case kCc1:
      case kCc2:
      case kCc4:
        // These are the same bits that RefreshFromRecord reads: CC1 is 0x1, CC2 is 0x2 and CC4 is
        // 0x8.
        set_flag(r, cl::ccLines, id == kCc1 ? 0x1u : id == kCc2 ? 0x2u : 0x8u, checked(id));
        NotifyChange(CHANGE_CAMERALINK, 3);
        break;
      case kSingleTap:
      case kDualTap:
        // Dual Tap stores 2 and Single Tap stores 1, the values that RefreshFromRecord maps back
        // to the radio buttons.
        rec_set<std::uint32_t>(r, cl::dataFormat, id == kDualTap ? 2 : 1);
        NotifyChange(CHANGE_CAMERALINK, 4);
        break;
      case kContinuous:
        set_flag(r, cl::transmit, 0x1, checked(id));
        NotifyChange(CHANGE_CAMERALINK, 5);
        break;
      default: break;
    }
  }
  return 0;
}

}  // namespace wek::campanel::pages
