/*
 * Shows up to four hardware signal rows, each with an on switch, a name list, a timing button and
 * lists for type, filter and polarity. OnInitDialog reads the connector count and each present
 * row's offer once into count_ and offers_, and every later handler works from those two members.
 * It also corrects the record to the offers and fills the lists with the offered bits as item
 * data. RefreshFromRecord selects what the record holds, and on_row_changed writes a user change
 * and reports it as CHANGE_IO_SIGNALS with the row number 1 to 4. The timing button opens a menu
 * whose choice ChooseTiming stores for the selected name.
 */
#include "io_signals_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>

#include "controls/balloon_help.h"
#include "controls/button_icons.h"
#include "controls/m_button.h"
#include "controls/theme_helper.h"
#include "window/popup_menu.h"

namespace wek::campanel::pages {
namespace {

using P = COptionsDlgHWIO;

// The same signal block offsets the model uses, here for the on switch and the selected name.
constexpr std::size_t kEnabled = 4, kSelectedName = 12;
// Record offset of the trigger mode, read only for the balloon in on_row_changed.
constexpr std::size_t kTriggerMode = 10512;
// The order in which every loop visits the three lists.
constexpr SignalColumn kColumns[3] = {SignalColumn::type, SignalColumn::filter, SignalColumn::polarity};

// One row of six controls at height y. The lists and the timing button sit one unit above the
// check box, whose label carries the row number.
#define WEK_HWIO_ROW(k, y)                                                                    \
  {P::kRows[k].enable, ControlType::check_box, "HW IO " #k, 6, y, 56, 10},                    \
      {P::kRows[k].name, ControlType::combo_box, nullptr, 64, y - 1, 70, 12},                 \
      {P::kRows[k].timing, ControlType::picture, nullptr, 136, y - 1, 10, 12},                \
      {P::kRows[k].type, ControlType::combo_box, nullptr, 150, y - 1, 40, 12},                \
      {P::kRows[k].filter, ControlType::combo_box, nullptr, 193, y - 1, 32, 12},              \
      {P::kRows[k].polarity, ControlType::combo_box, nullptr, 228, y - 1, 32, 12}

// Three column headings above four rows 22 units apart.
constexpr win::ControlTemplate kControls[] = {
    {1231, ControlType::text, "Type", 150, 4, 40, 8},
    {1232, ControlType::text, "Filter ", 193, 4, 32, 8},
    {1233, ControlType::text, "Polarity", 228, 4, 32, 8},
    WEK_HWIO_ROW(0, 18),
    WEK_HWIO_ROW(1, 40),
    WEK_HWIO_ROW(2, 62),
    WEK_HWIO_ROW(3, 84),
};
#undef WEK_HWIO_ROW
constexpr win::DialogTemplate kTemplate{P::kTemplateId, nullptr, 265, 116, kControls};

// The control id of column c in one row.
int column_id(const P::RowIds& ids, SignalColumn c) {
  switch (c) {
    case SignalColumn::type: return ids.type;
    case SignalColumn::filter: return ids.filter;
    default: return ids.polarity;
  }
}

}  // namespace

COptionsDlgHWIO::COptionsDlgHWIO(PageHost* host) : COptionsDlgChildBase(host) {}

const win::DialogTemplate& COptionsDlgHWIO::GetTemplate() const { return kTemplate; }

bool COptionsDlgHWIO::enabled(int k) const {
  // A signal that cannot be switched off counts as on, whatever its record says.
  return !offers_[k].switchable || rec_get<std::uint16_t>(*m_pRecord, signal_field(k, kEnabled)) != 0;
}

void COptionsDlgHWIO::OnInitDialog() {
  tq5::CameraSettingsRecord& r = *m_pRecord;
  count_ = connector_count(r);
  for (int k = 0; k < kSignalRows; ++k) {
    const RowIds& ids = kRows[k];
    // The timing button is placed in all four rows, present or not.
    PlaceIconButton<controls::CMButton>(ids.timing, controls::IDI_CLOCK);
    auto* box = win::find_control_as<QCheckBox>(this, ids.enable);
    // A row beyond the count hides its check box and keeps an empty offer.
    if (k >= count_) {
      box->setVisible(false);
      continue;
    }
    offers_[k] = connector_offer(r, k);
    const ConnectorOffer& o = offers_[k];
    // Corrected before the lists are filled, so the refresh below finds each stored value among
    // the items.
    correct_signal(r, k, o);
    if (!o.names.empty()) box->setText(QString::fromStdString(o.names[0]));
    for (SignalColumn c : kColumns) {
      auto* list = win::find_control_as<QComboBox>(this, column_id(ids, c));
      const auto& names = column_names(c);
      for (std::size_t b = 0; b < names.size(); ++b) {
        // Each item carries its bit as data, so findData and currentData map between the list and
        // the record.
        if ((o.set(c) & (1u << b)) != 0) list->addItem(names[b], 1u << b);
      }
    }
    auto* names = win::find_control_as<QComboBox>(this, ids.name);
    for (const std::string& n : o.names) names->addItem(QString::fromStdString(n));
    // A signal that cannot be switched hides its switch, and enabled() counts it as on.
    if (!o.switchable) box->setVisible(false);
  }
  RefreshFromRecord();
  EnablePage(true);
}

void COptionsDlgHWIO::RefreshFromRecord() {
  // Set so that on_message ignores the check and list notifications caused below.
  m_bRefreshing = true;
  const tq5::CameraSettingsRecord& r = *m_pRecord;
  for (int k = 0; k < count_; ++k) {
    const RowIds& ids = kRows[k];
    const ConnectorOffer& o = offers_[k];
    win::find_control(this, ids.timing)->setEnabled(false);
    win::find_control_as<QCheckBox>(this, ids.enable)->setChecked(enabled(k));
    for (SignalColumn c : kColumns) {
      auto* list = win::find_control_as<QComboBox>(this, column_id(ids, c));
      // A stored value with several bits shows its lowest. A value of 0 matches no item and leaves
      // the selection as it was.
      const int at = list->findData(static_cast<unsigned>(lowest_bit(column_value(r, k, c))));
      if (at >= 0) list->setCurrentIndex(at);
    }
    if (const int n = selected_name(r, k, o); n >= 0) win::find_control_as<QComboBox>(this, ids.name)->setCurrentIndex(n);
    // Tying this to m_bEnabled keeps a disabled page's timing button off.
    win::find_control(this, ids.timing)->setEnabled(m_bEnabled && timing_selectable(r, k, o));
  }
  m_bRefreshing = false;
}

void COptionsDlgHWIO::EnablePage(bool enable) {
  for (int k = 0; k < kSignalRows; ++k) {
    const RowIds& ids = kRows[k];
    const bool present = k < count_;
    const ConnectorOffer& o = offers_[k];
    // A control is enabled only in a present row on an enabled page, and only when it has
    // something to offer: a switch, two or more names, an offered bit or a selectable timing.
    win::find_control(this, ids.enable)->setEnabled(present && enable && o.switchable);
    win::find_control(this, ids.name)->setEnabled(present && enable && o.names.size() > 1);
    for (SignalColumn c : kColumns) win::find_control(this, column_id(ids, c))->setEnabled(present && enable && o.set(c) != 0);
    win::find_control(this, ids.timing)->setEnabled(present && enable && timing_selectable(*m_pRecord, k, o));
  }
  SetEnabledState(enable);
}

win::LRESULT COptionsDlgHWIO::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != win::WM_COMMAND) return COptionsDlgChildBase::on_message(message, wparam, lparam);
  // Commands during a refresh or before init are dropped, so the page's own writes never reach the
  // record.
  if (m_bRefreshing || !m_bInitialized) return 0;
  const int id = win::LOWORD(wparam);
  const std::uint16_t code = win::HIWORD(wparam);
  for (int k = 0; k < count_; ++k) {
    const RowIds& ids = kRows[k];
    // The timing button reacts to any notification code; the other controls react only to a click
    // or a selection change.
    if (id == ids.timing) {
      open_timing_menu(k);
    } else if ((code == win::BN_CLICKED && id == ids.enable) ||
               (code == win::CBN_SELCHANGE &&
                (id == ids.name || id == ids.type || id == ids.filter || id == ids.polarity))) {
      on_row_changed(k, id);
    }
  }
  return 0;
}

void COptionsDlgHWIO::on_row_changed(int k, int id) {
  tq5::CameraSettingsRecord& r = *m_pRecord;
  const RowIds& ids = kRows[k];
  // Both modes are read before the change is written and reported.
  const std::uint16_t trigger_mode = rec_get<std::uint16_t>(r, kTriggerMode);
  const std::uint16_t acquire_mode = rec_get<std::uint16_t>(r, rec::acquireMode);
  if (id == ids.enable) {
    rec_set<std::uint16_t>(r, signal_field(k, kEnabled), win::find_control_as<QCheckBox>(this, id)->isChecked() ? 1 : 0);
  } else if (id == ids.name) {
    const int n = win::find_control_as<QComboBox>(this, id)->currentIndex();
    // A name index outside the offer, such as -1 for no selection, writes nothing and reports
    // nothing.
    if (n < 0 || n >= static_cast<int>(offers_[k].names.size())) return;
    rec_set<std::uint16_t>(r, signal_field(k, kSelectedName), static_cast<std::uint16_t>(n));
  } else {
    for (SignalColumn c : kColumns) {
      auto* list = win::find_control_as<QComboBox>(this, column_id(ids, c));
      // Only the list whose id was reported writes its bit.
      if (column_id(ids, c) == id && list->currentIndex() >= 0) {
        set_column_value(r, k, c, static_cast<std::uint16_t>(list->currentData().toUInt()));
      }
    }
  }
  NotifyChange(CHANGE_IO_SIGNALS, static_cast<std::uint32_t>(k + 1));
  // Redone because a new name may change whether the timing button is usable.
  EnablePage(m_bEnabled);
  // The balloons show only for a signal now switched off.
  if (enabled(k)) return;
  const int n = selected_name(r, k, offers_[k]);
  const std::string name = n >= 0 ? offers_[k].names[n] : std::string();
  QWidget* anchor = win::find_control(this, ids.name);
  const QPoint at = anchor->mapToGlobal(anchor->rect().center());
  // The selected name's text picks the balloon: one holding "Trigger" when the trigger mode is
  // above 1, one holding "Acquire" when the acquire mode is not 0.
  if (name.find("Trigger") != std::string::npos && trigger_mode > 1) {
    controls::CBalloonHelp::ShowBalloon("Trigger signal info!",
                                        "Trigger mode switched to 'auto',\r\nbecause trigger input is disabled.", at,
                                        controls::IDI_INFORMATION, 0x8088, nullptr, 5500);
  }
  if (name.find("Acquire") != std::string::npos && acquire_mode != 0) {
    controls::CBalloonHelp::ShowBalloon("Acquire signal info!",
                                        "Acquire mode switched to 'auto',\r\nbecause acquire input is disabled.\r\n", at,
                                        controls::IDI_INFORMATION, 0x8088, nullptr, 5500);
  }
}

void COptionsDlgHWIO::open_timing_menu(int k) {
  const std::uint32_t current = timing_value(*m_pRecord, k, offers_[k]);
  // The current timing is checked in the menu; a value of 0 checks no entry.
  const win::MenuItem items[] = {
      {101, "Show time of 'First Line'", current == 1},
      {102, "Show common time of 'All Lines'", current == 2},
      {103, "Show time of 'Last Line'", current == 3},
      {104, "Show overall time of 'All Lines'", current == 4},
  };
  ChooseTiming(k, win::track_popup_menu(this, items, QCursor::pos()));
}

void COptionsDlgHWIO::ChooseTiming(int k, std::uint32_t command) {
  // Commands outside 101 to 104 and rows not shown are ignored. A valid command stores command -
  // 100, so 103 stores 3.
  if (k < 0 || k >= count_ || command < 101 || command > 104) return;
  // The selected name is checked again: a reload may have changed it since the menu opened.
  if (!store_timing(*m_pRecord, k, offers_[k], command - 100)) return;
  NotifyChange(CHANGE_IO_SIGNALS, static_cast<std::uint32_t>(k + 1));
}

}  // namespace wek::campanel::pages
