// The base of every settings page of the camera settings dialog. A page is one tab: a child
// window that edits fields of the dialog's private settings record and reports each edit with
// NotifyChange (category, item). Only the main dialog turns a report into camera calls; it then
// tells every other page through OnOtherPageChanged.
//
// How a page plugs in (one source pair per page, plus one line in page_factory.cpp):
//   - derive from COptionsDlgChildBase and give the page its template (GetTemplate: the
//     controls with their ids and places in dialog units, window/dialog_template.h);
//   - OnInitDialog: set up the controls the template made (find them with
//     win::find_control_as; TakePlace and the Place* helpers put our own controls in their
//     placeholders), fill them, and end with RefreshFromRecord; the base sets
//     m_bInitialized after it returns, so NotifyChange does nothing until then;
//   - RefreshFromRecord: reload every control from m_pRecord with m_bRefreshing set, so the
//     page ignores the notifications of its own controls meanwhile;
//   - on_message: the controls' WM_COMMAND (id, notification code), WM_HSCROLL / WM_VSCROLL,
//     and the custom controls' messages (controls/control_messages.h); chain to the base, which
//     turns the popup slider's messages into OnSliderButton / OnSliderMoved / OnSliderDone;
//   - EnablePage: enable or disable the page's controls, then call SetEnabledState;
//   - OnOtherPageChanged: what this page does when another page changed (category, item);
//   - the hooks below that only some pages answer (temperatures, camera RAM image count).
// Pages read record fields with rec_get / rec_set (wek/tq5_api/camera_settings_record.h) and
// check every size, count and step they divide by: a record may hold 0 anywhere.
//
// Every call happens on the dialog's GUI thread. The main dialog owns its pages: it builds them
// (page_factory.h), calls SetDialogHandle and Init, then Create, then shows them in its tabs;
// it deletes them when it closes.
#pragma once

#include <QPointer>
#include <cstdint>
#include <string_view>

#include "controls/m2_button.h"
#include "controls/slider_popup.h"
#include "controls/theme_helper.h"
#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"
#include "window/dialog_template.h"
#include "window/message_window.h"

namespace wek::campanel::controls {
class CXHTMLStatic;
}

namespace wek::campanel::pages {

// The names every page and its tests use for the record's fields and the templates' controls.
namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;
using win::ControlType;

// Change categories a page reports.
inline constexpr int CHANGE_TIMING = 1, CHANGE_SENSOR_SIZE = 2, CHANGE_SENSOR_MISC = 3,
                     CHANGE_CAMRAM = 4, CHANGE_RECORDING = 5, CHANGE_CAMERALINK = 6,
                     CHANGE_IO_SIGNALS = 7;

// Result of GetSignalEnabled when no signal has the name.
inline constexpr std::uint32_t WEK_ERROR_DLG_NO_SIGNAL = 0x800A3004;

// The window that holds the pages: the main dialog.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // A page changed a setting: make the camera call and tell the other pages. Runs to the end
  // before NotifyChange posts the caller's message.
  virtual void OnPageChanged(int category, int item) = 0;
  // Control `id` of the page of `template_id`, or null when that page does not exist.
  virtual QWidget* FindPageControl(int template_id, int id) const = 0;
  // The dialog is closing: its edits losing focus then are no user's edit.
  virtual bool IsClosing() const { return false; }
  // Whether the camera refused the call that the OnPageChanged which just returned made. The
  // caller is then told of no change, and the page shows what the camera holds.
  virtual bool RefusedLastChange() const { return false; }
};

class COptionsDlgChildBase : public win::MessageWindow {
 public:
  explicit COptionsDlgChildBase(PageHost* host);
  ~COptionsDlgChildBase() override;

  // The page's template; its id is the page's template number.
  virtual const win::DialogTemplate& GetTemplate() const = 0;
  int GetTemplateId() const { return GetTemplate().id; }
  // Reloads every control from the record.
  virtual void RefreshFromRecord() = 0;
  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;
  virtual void EnablePage(bool enable) { SetEnabledState(enable); }
  virtual void OnOtherPageChanged(int /*category*/, int /*item*/) {}
  // The popup slider while a slider button's gesture runs, else null.
  controls::CSliderPopup* slider_popup() const { return m_pSliderPopup.data(); }

  // Hooks the main dialog asks every page; the page that has the matter answers.
  // The temperature reads pause while this answers true ("Stop Temp").
  virtual bool StopsTemperatureReads() const { return false; }
  // New temperatures read from the camera: sensor in tenths of a degree, electronics in degrees.
  virtual void ShowTemperatures(std::int16_t /*sensor_tenths*/, std::int16_t /*electronics*/) {}
  // Images that fit into the active camera RAM segment; 0 from pages that do not know.
  virtual std::uint32_t ActiveSegmentImageCount() const { return 0; }
  // The camera refused the call of the change (category, item) this page reported: the page
  // reads back what the camera holds. The record keeps the page's value when it cannot.
  virtual void OnChangeRefused(int /*category*/, int /*item*/) {}

  // Before Create. `flags` are the dialog's open flags (DLGFLAG_*).
  void Init(tq5::CameraSettingsRecord* record, HANDLE caller, HANDLE camera,
            std::uint32_t accept_message, std::uint32_t change_message, std::uint32_t flags);
  void SetDialogHandle(void* handle) { m_hDialog = handle; }
  // Makes the page's controls from its template, runs OnInitDialog, then marks it initialised.
  void Create();

  void SetTabIndex(int index) { m_nTabIndex = index; }
  int GetTabIndex() const { return m_nTabIndex; }
  void SetStatus(std::uint32_t status) { m_dwStatus = status; }
  bool IsInitialized() const { return m_bInitialized; }
  bool IsEnabledState() const { return m_bEnabled; }

  // Reports a change: the main dialog makes the camera call and tells the other pages; then,
  // unless the dialog reloads, the caller's window gets the change message with lParam
  // ((category & 0xFF) << 8) | (item & 0xFF). A change the camera refused posts no message and
  // runs OnChangeRefused instead. Nothing happens before the page is initialised.
  void NotifyChange(std::uint16_t category, std::uint32_t item);

  // Images that fit into camera RAM segments 1 to 4 (the camera's ROI, or the record's when
  // the camera does not answer). Result 0.
  std::uint32_t GetImagesPerSegment(std::uint32_t& out0, std::uint32_t& out1, std::uint32_t& out2,
                                    std::uint32_t& out3) const;
  // Whether the hardware I/O signal that has `name` selected is enabled: 0 with `enabled` set,
  // or WEK_ERROR_DLG_NO_SIGNAL with `enabled` untouched.
  std::uint32_t GetSignalEnabled(std::string_view name, int& enabled) const;

 protected:
  // The page's own initialisation; the controls of its template exist.
  virtual void OnInitDialog() {}
  // Stores the enabled state and repaints the page.
  void SetEnabledState(bool enable);
  // Enables or disables control `id` when the page has it.
  void enable(int id, bool on) const;
  // Puts `control` (a control of our own, made with this page as parent) in the place and
  // under the id of the template's placeholder `id`, which goes away. Returns `control`.
  template <class T>
  T* TakePlace(int id, T* control) {
    take_place(id, control);
    return control;
  }
  // A button of ours showing `icon`, in the place of placeholder `id`.
  template <class Button>
  Button* PlaceIconButton(int id, int icon) {
    auto* button = TakePlace(id, new Button(this, id));
    button->SetThemeHelper(&controls::process_theme_helper());
    button->SetIcon(icon);
    return button;
  }
  // The chevron button that opens the popup slider for `partner`, in the place of `id`.
  controls::CM2Button* PlaceSliderButton(int id, QWidget* partner);
  // The same, moved right of `edit` at its top, a scroll arrow's width beyond it: room for the
  // edit's spin.
  controls::CM2Button* PlaceSliderButtonBeside(int id, QWidget* edit);
  // Markup text on the page's background, in the place of `id`.
  controls::CXHTMLStatic* PlaceMarkupText(int id);

  // The popup slider, opened from `button` at `at` (screen) with its thumb at `position`
  // (0..10000). The button stays pressed until CloseSliderPopup, which answers false when no
  // popup was open (`button` may be gone by then).
  void OpenSliderPopup(controls::CM2Button* button, QPoint at, int position, bool vertical);
  bool CloseSliderPopup(controls::CM2Button* button);
  // Where a horizontal popup opens from `button`: at the pointer's x, just below the button.
  static QPoint BelowButtonAtPointer(const QWidget* button);
  // The slider button `button_id` was pressed (never while a popup is open, nor for a control
  // the page has disabled); the popup's thumb moved to `position` (0..10000); the popup's
  // gesture ended. The last two come only while a popup is open.
  virtual void OnSliderButton(int /*button_id*/) {}
  virtual void OnSliderMoved(int /*position*/) {}
  virtual void OnSliderDone() {}

  tq5::CameraSettingsRecord* m_pRecord = nullptr;
  bool m_bInitialized = false;
  bool m_bRefreshing = false;
  bool m_bEnabled = true;
  int m_nTabIndex = 0;
  // The popup slider opened from a slider button; the page disposes of it on WM_SLIDER_DONE.
  QPointer<controls::CSliderPopup> m_pSliderPopup;
  HANDLE m_hCaller = nullptr;
  std::uint32_t m_nAcceptMsg = 0;
  std::uint32_t m_nChangeMsg = 0;
  void* m_hDialog = nullptr;
  HANDLE m_hCamera = nullptr;
  std::uint32_t m_dwStatus = 0;
  std::uint32_t m_dwFlags = 0;
  PageHost* m_pHost;

 private:
  void take_place(int id, QWidget* control);
};

}  // namespace wek::campanel::pages
