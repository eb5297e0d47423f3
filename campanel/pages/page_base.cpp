/*
 * Holds the machinery every settings page shares: Init binds the page to its record, caller and
 * camera, and Create builds the template's controls before OnInitDialog runs. Template
 * placeholders can be swapped for the page's own controls, and the popup slider is opened, routed
 * and closed here. NotifyChange hands each edit first to the host, which makes the camera call,
 * and only then to the caller's window. The two queries at the end read camera RAM capacity and
 * I/O signal state through the record_capacity helpers.
 */
#include "page_base.h"

#include <QCursor>
#include <QStyle>
#include <algorithm>

#include "controls/button_icons.h"
#include "controls/control_messages.h"
#include "controls/markup_text.h"
#include "record_capacity.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/window_sink.h"
#include "wek/tq5_api/tq5_api.h"

namespace wek::campanel::pages {

COptionsDlgChildBase::COptionsDlgChildBase(PageHost* host) : m_pHost(host) {}

COptionsDlgChildBase::~COptionsDlgChildBase() {
  // QPointer turns null once the popup is destroyed elsewhere, so a popup already disposed of by
  // CloseSliderPopup is not deleted twice.
  if (m_pSliderPopup) delete m_pSliderPopup.data();
}

void COptionsDlgChildBase::Init(tq5::CameraSettingsRecord* record, HANDLE caller, HANDLE camera,
                                std::uint32_t accept_message, std::uint32_t change_message,
                                std::uint32_t flags) {
  // Only stores the handles; GetImagesPerSegment and GetSignalEnabled dereference m_pRecord, so a
  // record has to be set before they run.
  m_pRecord = record;
  m_hCaller = caller;
  m_hCamera = camera;
  m_nAcceptMsg = accept_message;
  m_nChangeMsg = change_message;
  m_dwFlags = flags;
}

void COptionsDlgChildBase::Create() {
  // The controls exist before OnInitDialog, which looks them up by id; the initialised mark comes
  // last.
  win::create_controls(*this, GetTemplate());
  OnInitDialog();
  m_bInitialized = true;
}

void COptionsDlgChildBase::SetEnabledState(bool enable) {
  m_bEnabled = enable;
  update();
}

void COptionsDlgChildBase::enable(int id, bool on) const {
  if (QWidget* w = win::find_control(this, id)) w->setEnabled(on);
}

// Without a placeholder of that id, the control keeps its own geometry and visibility but still
// takes the id; isVisibleTo keeps a placeholder hidden by the template hidden in its replacement.
void COptionsDlgChildBase::take_place(int id, QWidget* control) {
  if (QWidget* placeholder = win::find_control(this, id)) {
    control->setGeometry(placeholder->geometry());
    control->setVisible(placeholder->isVisibleTo(this));
    delete placeholder;
  }
  win::set_control_id(control, id);
}

controls::CM2Button* COptionsDlgChildBase::PlaceSliderButton(int id, QWidget* partner) {
  auto* button = PlaceIconButton<controls::CM2Button>(id, controls::IDI_CHEVRON_DOWN);
  button->m_pPartner = partner;
  // The partner's id is kept beside the pointer so the button can name its partner.
  button->m_nPartnerId = static_cast<std::uint32_t>(win::control_id(partner));
  return button;
}

controls::CM2Button* COptionsDlgChildBase::PlaceSliderButtonBeside(int id, QWidget* edit) {
  auto* button = PlaceSliderButton(id, edit);
  const int gap = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QRect e = edit->geometry();
  // Past the spin button at the edit's right, or where the template puts it when that is further.
  button->move(std::max(button->x(), e.right() + 1 + gap), e.top());
  return button;
}

controls::CXHTMLStatic* COptionsDlgChildBase::PlaceMarkupText(int id) {
  auto* text = TakePlace(id, new controls::CXHTMLStatic(this));
  text->SetBackgroundColor(0xF0F0F0);
  return text;
}

void COptionsDlgChildBase::OpenSliderPopup(controls::CM2Button* button, QPoint at, int position, bool vertical) {
  // The popup is given the two message ids that on_message turns into OnSliderMoved and
  // OnSliderDone.
  button->m_bForcePressed = true;
  m_pSliderPopup = new controls::CSliderPopup(at, position, controls::WM_SLIDER_CHANGED, controls::WM_SLIDER_DONE,
                                              this, vertical);
}

bool COptionsDlgChildBase::CloseSliderPopup(controls::CM2Button* button) {
  if (m_pSliderPopup.isNull()) return false;
  // Cleared right after disposal so slider_popup() answers null at once and the next slider button
  // press is accepted.
  win::dispose(m_pSliderPopup.data());
  m_pSliderPopup.clear();
  // Without a button only the popup goes; a button that stays pressed must be reset by the caller.
  if (button != nullptr) {
    button->m_bForcePressed = false;
    button->SetCheck(false, true);
    button->update();
  }
  return true;
}

QPoint COptionsDlgChildBase::BelowButtonAtPointer(const QWidget* button) {
  // x from the pointer, y from the button's bottom edge, both in screen coordinates.
  return {QCursor::pos().x(), button->mapToGlobal(QPoint(0, button->height())).y()};
}

win::LRESULT COptionsDlgChildBase::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case controls::WM_CONTROL_ACTION: {
      // One popup at a time, and none for a row the page has switched off, whoever sends the
      // action.
      const QWidget* control = win::find_control(this, static_cast<int>(wparam));
      if (m_pSliderPopup.isNull() && (control == nullptr || control->isEnabled())) {
        OnSliderButton(static_cast<int>(wparam));
      }
      return 0;
    }
    case controls::WM_SLIDER_CHANGED:
      // Stray messages, with no popup open, move nothing.
      if (!m_pSliderPopup.isNull()) OnSliderMoved(static_cast<int>(std::min<WPARAM>(wparam, 10000)));
      return 0;
    case controls::WM_SLIDER_DONE:
      if (!m_pSliderPopup.isNull()) OnSliderDone();
      return 0;
    default:
      // Every other message goes to the window layer.
      return win::MessageWindow::on_message(message, wparam, lparam);
  }
}

void COptionsDlgChildBase::NotifyChange(std::uint16_t category, std::uint32_t item) {
  if (!m_bInitialized) return;
  // Without a host the change goes straight to the caller's message; with one, the host's camera
  // call comes first.
  if (m_pHost != nullptr) {
    m_pHost->OnPageChanged(category, static_cast<int>(item));
    if (m_pHost->RefusedLastChange()) {
      OnChangeRefused(category, static_cast<int>(item));
      return;
    }
  }
  // No message either without a caller window or a change message id; category 1 and item 8 give
  // lParam 0x0108, and only the low byte of each survives, so item 300 arrives as 44.
  if (m_hCaller != nullptr && m_nChangeMsg != 0 && (m_dwStatus & DLGSTATUS_RELOADING) == 0) {
    platform::post_to_window_sink(m_hCaller, m_nChangeMsg, reinterpret_cast<WPARAM>(m_hDialog),
                                  static_cast<LPARAM>(((category & 0xFFu) << 8) | (item & 0xFFu)));
  }
}

std::uint32_t COptionsDlgChildBase::GetImagesPerSegment(std::uint32_t& out0, std::uint32_t& out1,
                                                        std::uint32_t& out2, std::uint32_t& out3) const {
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // A nonzero result counts as the camera not answering; the record's ROI is used instead.
  if (WEK_GetROI(m_hCamera, &x0, &y0, &x1, &y1) != 0) {
    x0 = tq5::rec_get<std::uint16_t>(*m_pRecord, rec::roiX0);
    y0 = tq5::rec_get<std::uint16_t>(*m_pRecord, rec::roiY0);
    x1 = tq5::rec_get<std::uint16_t>(*m_pRecord, rec::roiX1);
    y1 = tq5::rec_get<std::uint16_t>(*m_pRecord, rec::roiY1);
  }
  // An ROI with any coordinate outside 1..65535 yields four zero counts.
  const auto images = images_per_segment(*m_pRecord, Roi{x0, y0, x1, y1});
  out0 = images[0];
  out1 = images[1];
  out2 = images[2];
  out3 = images[3];
  return 0;
}

std::uint32_t COptionsDlgChildBase::GetSignalEnabled(std::string_view name, int& enabled) const {
  const std::optional<int> found = signal_enabled(*m_pRecord, name);
  if (!found) return WEK_ERROR_DLG_NO_SIGNAL;
  enabled = *found;
  return 0;
}

}  // namespace wek::campanel::pages
