#include "options_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "dialog/dialog_messages.h"
#include "window/dialog_template.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/window_sink.h"

namespace wek::campanel {
namespace {

using win::ControlType;

constexpr int kAcceptButton = 1006;
constexpr int kStatusEdit = 1003;
constexpr int kStatusEditNarrowing = 56;  // pixels the Accept button takes from the status edit
constexpr LPARAM kClosedChange = static_cast<LPARAM>(0xFFFFFFFFu);

constexpr win::ControlTemplate kControls[] = {
    {1002, ControlType::tab, nullptr, 2, 0, 271, 136},
    {kStatusEdit, ControlType::edit, nullptr, 1, 136, 201, 16, win::kReadOnly},
    {kAcceptButton, ControlType::push_button, "Accept", 206, 136, 35, 16},
    {1004, ControlType::picture, nullptr, 244, 139, 15, 13},
    {1005, ControlType::picture, nullptr, 258, 139, 15, 13},
};
constexpr win::DialogTemplate kTemplate{145, "Camera Control Center", 275, 155, kControls};

}  // namespace

CTQ5OptionsDlg::CTQ5OptionsDlg(DialogSetup setup, std::function<void()> on_closed)
    : win::MessageWindow(nullptr, Qt::Dialog),
      setup_(std::move(setup)),
      on_closed_(std::move(on_closed)),
      status_(DLGSTATUS_OPEN | DLGSTATUS_ENABLED) {}

void CTQ5OptionsDlg::create() {
  create_controls(*this, kTemplate);
  if (!setup_.title.isEmpty()) setWindowTitle(setup_.title);
  if (setup_.x >= 0 && setup_.y >= 0) move(setup_.x, setup_.y);
  show_accept(false);
  setEnabled(true);
  show();
}

void CTQ5OptionsDlg::post_to_caller(std::uint32_t message, WPARAM wparam, LPARAM lparam) const {
  if (setup_.caller != nullptr && message != 0) {
    platform::post_to_window_sink(setup_.caller, message, wparam, lparam);
  }
}

void CTQ5OptionsDlg::post_key_to_caller(WPARAM key) const {
  post_to_caller(win::WM_KEYDOWN, key, 0);
  post_to_caller(win::WM_KEYUP, key, 0);
}

win::LRESULT CTQ5OptionsDlg::on_message(win::UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DLG_ENABLE:
      if (wparam != 0) {
        status_ |= DLGSTATUS_ENABLED;
      } else {
        status_ &= ~DLGSTATUS_ENABLED;
      }
      return 1;
    case WM_DLG_RELOAD:
      status_ |= DLGSTATUS_RELOADING;
      status_ &= ~DLGSTATUS_RELOADING;
      return 1;
    case WM_DLG_GETSTATUS:
      if (lparam != 0) {
        *reinterpret_cast<std::uint32_t*>(lparam) = status_;
        status_ &= 0xFFFF;
      }
      return 1;
    case WM_DLG_NEXTSTATUSLINE:
      return 0;
    case win::WM_CLOSE:
      close_dialog();
      return 0;
    case win::WM_COMMAND:
      if (win::LOWORD(wparam) == kAcceptButton && win::HIWORD(wparam) == win::BN_CLICKED) accept();
      return 0;
    default:
      return win::MessageWindow::on_message(message, wparam, lparam);
  }
}

void CTQ5OptionsDlg::OnPageChanged(int category, int item) {
  if (category != 6 && (status_ & DLGSTATUS_CHANGED) == 0) show_accept(true);
  if ((status_ & DLGSTATUS_RELOADING) == 0) {
    post_to_caller(setup_.change_message, reinterpret_cast<WPARAM>(setup_.handle),
                   static_cast<LPARAM>(((category & 0xFF) << 8) | (item & 0xFF)));
  }
}

void CTQ5OptionsDlg::show_accept(bool pending) {
  if (pending) {
    status_ |= DLGSTATUS_CHANGED;
  } else {
    status_ &= ~DLGSTATUS_CHANGED;
  }
  if (QWidget* button = win::find_control(this, kAcceptButton)) button->setVisible(pending);
  // The status edit takes the Accept button's place while the button is hidden.
  QWidget* edit = win::find_control(this, kStatusEdit);
  if (edit != nullptr && pending == edit_wide_) {
    edit->resize(edit->width() + (pending ? -kStatusEditNarrowing : kStatusEditNarrowing), edit->height());
    edit_wide_ = !pending;
  }
}

void CTQ5OptionsDlg::accept() {
  if ((status_ & DLGSTATUS_RELOADING) == 0) {
    post_to_caller(setup_.accept_message, reinterpret_cast<WPARAM>(setup_.handle), 0);
  }
  show_accept(false);
}

void CTQ5OptionsDlg::on_ok() {
  if ((status_ & DLGSTATUS_CHANGED) != 0) {
    post_to_caller(setup_.accept_message, reinterpret_cast<WPARAM>(setup_.handle), 0);
    show_accept(false);
  } else {
    post_key_to_caller(win::VK_RETURN);
  }
}

void CTQ5OptionsDlg::on_cancel() {
  if (!closing_) post_key_to_caller(win::VK_ESCAPE);
}

void CTQ5OptionsDlg::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape: on_cancel(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: on_ok(); return;
    default: win::MessageWindow::keyPressEvent(e);
  }
}

void CTQ5OptionsDlg::closeEvent(QCloseEvent* e) {
  // The window goes away only through close_dialog, which deletes it.
  e->ignore();
  close_dialog();
}

void CTQ5OptionsDlg::close_dialog() {
  if (closing_) return;
  status_ &= ~DLGSTATUS_OPEN;
  closing_ = true;
  post_to_caller(setup_.change_message, reinterpret_cast<WPARAM>(setup_.handle), kClosedChange);
  hide();
  win::dispose(this);
  if (on_closed_) std::exchange(on_closed_, nullptr)();
}

}  // namespace wek::campanel
