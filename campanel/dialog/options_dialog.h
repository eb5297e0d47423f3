// The camera settings dialog window: the status word, the caller's messages, the exports'
// private messages, the Accept button and closing. It lives on the GUI thread; every member
// function is called there.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "window/message_window.h"
#include "wek/platform/types.h"
#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel {

// What the dialog is opened with.
struct DialogSetup {
  std::shared_ptr<tq5::CameraSettingsRecord> record;  // the dialog's private copy
  HANDLE camera = nullptr;
  HANDLE caller = nullptr;  // the caller's window sink, or null
  std::uint32_t flags = 0;
  std::uint32_t accept_message = 0;  // 0: not sent
  std::uint32_t change_message = 0;  // 0: not sent
  std::int32_t x = -1, y = -1;       // negative: the window manager places it
  QString title;                     // empty: the template's caption stays
  void* handle = nullptr;            // the dialog handle the caller knows it by
};

class CTQ5OptionsDlg : public win::MessageWindow {
 public:
  // `on_closed` runs once, when the dialog has closed (whoever closed it).
  CTQ5OptionsDlg(DialogSetup setup, std::function<void()> on_closed);

  // Makes the window from its template, then enables and shows it.
  void create();

  win::LRESULT on_message(win::UINT message, WPARAM wparam, LPARAM lparam) override;
  // A page changed a setting of `category` (1 timing ... 7 I/O signals).
  void OnPageChanged(int category, int item);

  std::uint32_t status() const { return status_; }
  bool closing() const { return closing_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void post_to_caller(std::uint32_t message, WPARAM wparam, LPARAM lparam) const;
  void post_key_to_caller(WPARAM key) const;
  void show_accept(bool pending);
  void accept();
  void on_ok();
  void on_cancel();
  void close_dialog();

  DialogSetup setup_;
  std::function<void()> on_closed_;
  std::uint32_t status_;
  bool closing_ = false;
  bool edit_wide_ = false;  // the status edit as built is narrow
};

}  // namespace wek::campanel
