// The six exports of the dialog library: each checks its arguments, finds the dialog by its
// handle and reaches it on the GUI thread. Nothing is thrown across them.
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "api/camera_library.h"
#include "api/dialog_list.h"
#include "api/dialog_log.h"
#include "api/dialog_thread.h"
#include "api/dialog_title.h"
#include "api/gui_call.h"
#include "dialog/dialog_messages.h"
#include "record/record_conversion.h"
#include "record/record_forms.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/window_sink.h"
#include "wek/gui/gui_thread.h"

namespace wek::campanel {
namespace {

using std::chrono::milliseconds;

// An open waits at most kOpenPolls × kOpenPoll = 25 × 100 ms = 2.5 s for the window, logging each
// poll.
constexpr milliseconds kOpenPoll{100};
constexpr int kOpenPolls = 25;
constexpr milliseconds kSendTimeout{2500};
constexpr milliseconds kCloseTimeout{5000};

// Runs an export, turning anything thrown into `failure`.
template <class F>
std::uint32_t guarded(std::uint32_t failure, F&& body) {
  // Nothing may leave an export as an exception; every export passes WEK_ERROR_DLG_INVALID_HANDLE
  // as the failure.
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// The listed dialog of `handle`, or null after logging "<export>: Dialog handle is invalid.".
std::shared_ptr<CDialogThread> listed(void* handle, const char* invalid_text) {
  // A null handle skips the lookup and is logged and refused the same way as an unknown one.
  auto dialog = handle != nullptr ? DialogList::instance().find(handle) : nullptr;
  if (!dialog) dialog_log(invalid_text, WEK_ERROR_DLG_INVALID_HANDLE);
  return dialog;
}

// Sends a private message to the dialog's window on the GUI thread: 0 when it was delivered
// in time, else WEK_ERROR_DLG_TIMEOUT (also when the window does not exist).
std::uint32_t send_to_window(const std::shared_ptr<CDialogThread>& dialog, win::UINT message,
                             WPARAM wparam) {
  bool delivered = false;
  std::uint32_t result = call_on_gui<bool>(
      [dialog, message, wparam] {
        CTQ5OptionsDlg* window = dialog->window();
        if (window == nullptr) return false;
        window->on_message(message, wparam, 0);
        return true;
      },
      kSendTimeout, &delivered, dialog->owner());
  // A nonzero result from call_on_gui is passed through. A zero result with delivered still false
  // means the work ran but found no window, and that is reported as a time-out.
  return result == 0 && !delivered ? WEK_ERROR_DLG_TIMEOUT : result;
}

std::uint32_t open_dialog(DialogHandle* out, HANDLE camera, HANDLE parent, std::uint32_t flags,
                          std::uint32_t accept_message, std::uint32_t change_message,
                          std::int32_t x, std::int32_t y, const char* title) {
  dialog_log("WEK_OpenDialogCam\r\n");
  auto refuse = [](const char* text, std::uint32_t code) {
    dialog_log(text, code);
    return code;
  };
  // The check for an existing dialog comes before the null check, so a null camera skips it. Only
  // add() below settles it for good, since another open may list the same camera in between.
  if (camera != nullptr && DialogList::instance().has_camera(camera)) {
    return refuse("WEK_OpenDialogCam: Dialog is already open.\r\n", WEK_ERROR_DLG_ALREADY_OPEN);
  }
  if (camera == nullptr) {
    return refuse("WEK_OpenDialogCam: Camera handle is invalid.\r\n", WEK_ERROR_DLG_INVALID_HANDLE);
  }
  if (out == nullptr) {
    return refuse("WEK_OpenDialogCam: Dialog handle is invalid.\r\n", WEK_ERROR_DLG_INVALID_HANDLE);
  }
  if (parent != nullptr && !platform::is_window_sink(parent)) {
    return refuse("WEK_OpenDialogCam: Parent window handle is invalid.\r\n",
                  WEK_ERROR_DLG_INVALID_HANDLE);
  }
  DialogSetup setup;
  setup.title = dialog_title(title);
  // Without DLGFLAG_NO_HEALTH_CHECK, a camera that fails the health query is refused here, with no
  // log entry.
  if ((flags & DLGFLAG_NO_HEALTH_CHECK) == 0) {
    std::uint32_t warnings = 0, errors = 0, status = 0;
    if (WEK_GetCameraHealthStatus(camera, &warnings, &errors, &status) != 0) {
      return WEK_ERROR_DLG_INVALID_HANDLE;
    }
  }
  // The camera library checks the handle and copies its record under the camera's lock.
  setup.record = std::make_shared<tq5::CameraSettingsRecord>();
  if (camera::copy_settings_record(camera, *setup.record) != 0) {
    return refuse("WEK_OpenDialogCam: Camera handle is invalid.\r\n", WEK_ERROR_DLG_INVALID_HANDLE);
  }
  // Only the current record form is accepted from the camera; any other size field gives
  // WEK_ERROR_DLG_WRONG_RECORD.
  if (tq5::rec_get<std::uint16_t>(*setup.record, tq5::rec::recordSize) != record::kFormCurrent) {
    return WEK_ERROR_DLG_WRONG_RECORD;
  }
  if (!win::GuiThread::instance().start()) return WEK_ERROR_DLG_INVALID_HANDLE;

  setup.camera = camera;
  setup.caller = parent;
  setup.flags = flags;
  setup.accept_message = accept_message;
  setup.change_message = change_message;
  setup.x = x;
  setup.y = y;
  setup.handle = DialogList::instance().new_handle();
  auto dialog = std::make_shared<CDialogThread>(std::move(setup));
  // A refused add leaves the new handle unused, which costs nothing since handles are never
  // reused.
  if (DialogList::instance().add(dialog) != 0) {
    return refuse("WEK_OpenDialogCam: Dialog is already open.\r\n", WEK_ERROR_DLG_ALREADY_OPEN);
  }
  win::GuiThread& gui = win::GuiThread::instance();
  // On the GUI thread the window is built right here, so created_ is already set when the wait
  // below starts. A post from there would run only after this call returned.
  if (gui.is_current()) {
    dialog->CreateCameraDialog();
  } else if (!gui.post([dialog] { dialog->CreateCameraDialog(); }, dialog->owner())) {
    // A failed post unlists the dialog again, and *out is never written.
    dialog->finish_close();
    return WEK_ERROR_DLG_INVALID_HANDLE;
  }
  *out = dialog->handle();

  // With DLGFLAG_NO_WAIT the call returns 0 as soon as the work is posted; the window may still be
  // building.
  if ((flags & DLGFLAG_NO_WAIT) != 0) {
    dialog_log("WEK_OpenDialogCam done. Not checked!\r\n");
    return 0;
  }
  int j = 0;
  for (; j < kOpenPolls; ++j) {
    dialog_log_looped(j);
    if (dialog->wait_created(kOpenPoll)) break;
  }
  std::uint32_t result = dialog->error_code();
  // j reaches kOpenPolls only when all 25 waits timed out. The dialog then stays listed and *out
  // already holds its handle, so the caller can still close it.
  if (result == 0 && j == kOpenPolls) result = WEK_ERROR_DLG_TIMEOUT;
  dialog_log("WEK_OpenDialogCam done\r\n", result);
  return result;
}

std::uint32_t close_dialog(DialogHandle handle) {
  dialog_log("WEK_CloseDialogCam\r\n");
  auto dialog = listed(handle, "WEK_CloseDialogCam: Dialog handle is invalid.\r\n");
  if (!dialog) return WEK_ERROR_DLG_INVALID_HANDLE;
  win::GuiThread& gui = win::GuiThread::instance();
  // On the GUI thread the close runs directly; posting it from there would let wait_closed below
  // only time out.
  if (gui.is_current()) {
    dialog->close();
  } else if (!gui.post([dialog] { dialog->close(); }, dialog->owner())) {
    dialog->finish_close();  // no GUI thread: no window is left to close
  }
  const std::uint32_t result = dialog->wait_closed(kCloseTimeout) ? 0 : WEK_ERROR_DLG_TIMEOUT;
  // The last dialog's close also ends the library's application (see finish_close): a caller
  // that returns from main next finds nothing of Qt left to tear down at its exit.
  if (result == 0 && DialogList::instance().empty() && !gui.is_current()) {
    gui.wait_rested(kCloseTimeout);
  }
  dialog_log("WEK_CloseDialogCam done\r\n", result);
  return result;
}

std::uint32_t enable_dialog(DialogHandle handle, std::uint8_t enable) {
  auto dialog = listed(handle, "WEK_EnableDialogCam: Dialog handle is invalid.\r\n");
  if (!dialog) return WEK_ERROR_DLG_INVALID_HANDLE;
  // The entry log comes after the handle check, so an invalid handle logs only its own message.
  dialog_log("WEK_EnableDialogCam\r\n");
  const std::uint32_t result = send_to_window(dialog, WM_DLG_ENABLE, enable);
  dialog_log("WEK_EnableDialogCam done\r\n", result);
  return result;
}

std::uint32_t set_dialog(DialogHandle handle, const void* record) {
  auto dialog = listed(handle, "WEK_SetDialogCam: Dialog handle is invalid.\r\n");
  if (!dialog) return WEK_ERROR_DLG_INVALID_HANDLE;
  // The caller's record is read here, on the caller's thread; the dialog takes it on the
  // GUI thread, between the messages its pages handle.
  auto source = std::make_shared<tq5::CameraSettingsRecord>();
  std::uint32_t result = 0;
  // A null record means the camera's own live record; its copy failing gives
  // WEK_ERROR_DLG_WRONG_RECORD.
  if (record == nullptr) {
    if (camera::copy_settings_record(dialog->camera(), *source) != 0) result = WEK_ERROR_DLG_WRONG_RECORD;
  } else {
    std::uint16_t size;
    std::memcpy(&size, record, sizeof size);
    // The first two bytes of the caller's record are its size, which must name a known form; only
    // that many bytes are copied.
    if (record::form_of_size(size) == nullptr) {
      result = WEK_ERROR_DLG_WRONG_RECORD;
    } else {
      std::memcpy(source->bytes, record, size);
    }
  }
  if (result == 0) {
    std::uint32_t converted = 0;
    result = call_on_gui<std::uint32_t>(
        [dialog, source] {
          // The private record is converted before the window is looked for, so with no window it
          // is still changed but the call reports a time-out.
          std::uint32_t r = record::ConvertRecordIn(dialog->record(), source->bytes);
          if (r != 0) return r;
          CTQ5OptionsDlg* window = dialog->window();
          if (window == nullptr) return WEK_ERROR_DLG_TIMEOUT;
          window->on_message(WM_DLG_RELOAD, 0, 0);
          return std::uint32_t{0};
        },
        kSendTimeout, &converted, dialog->owner());
    // A failure of call_on_gui itself takes precedence over the lambda's own result.
    if (result == 0) result = converted;
  }
  dialog_log("WEK_SetDialogCam done\r\n", result);
  return result;
}

std::uint32_t get_status(DialogHandle handle, std::uint32_t* status) {
  auto dialog = listed(handle, "WEK_GetStatusDialogCam: Dialog handle is invalid.\r\n");
  if (!dialog) return WEK_ERROR_DLG_INVALID_HANDLE;
  // The window writes into the reply of this call, never into the caller's memory: after a
  // time-out the caller's status is left as it was.
  std::pair<bool, std::uint32_t> reply{false, 0};
  std::uint32_t result = call_on_gui<std::pair<bool, std::uint32_t>>(
      [dialog] {
        std::uint32_t word = 0;
        CTQ5OptionsDlg* window = dialog->window();
        if (window == nullptr) return std::pair<bool, std::uint32_t>{false, 0};
        // The window writes into word through the lparam, on the GUI thread, while this lambda's
        // frame is still alive.
        window->on_message(WM_DLG_GETSTATUS, 0, win::as_lparam(&word));
        return std::pair<bool, std::uint32_t>{true, word};
      },
      kSendTimeout, &reply, dialog->owner());
  if (result == 0 && !reply.first) result = WEK_ERROR_DLG_TIMEOUT;
  // A null status is allowed: the call still reports its result but writes nothing.
  if (result == 0 && status != nullptr) *status = reply.second;
  dialog_log("WEK_GetStatusDialogCam done\r\n", result);
  return result;
}

std::uint32_t get_dialog(DialogHandle handle, void* record) {
  auto dialog = listed(handle, "WEK_GetDialogCam: Dialog handle is invalid.\r\n");
  if (!dialog) return WEK_ERROR_DLG_INVALID_HANDLE;
  dialog_log("WEK_GetDialogCam\r\n");
  std::uint16_t size = 0;
  if (record != nullptr) std::memcpy(&size, record, sizeof size);
  // The caller's buffer must start with the size of a known form, since the conversion writes that
  // form into it.
  if (record == nullptr || record::form_of_size(size) == nullptr) {
    dialog_log("WEK_GetDialogCam done\r\n", WEK_ERROR_DLG_WRONG_RECORD);
    return WEK_ERROR_DLG_WRONG_RECORD;
  }
  // A copy taken on the GUI thread, where the pages edit the record.
  std::shared_ptr<tq5::CameraSettingsRecord> copy;
  std::uint32_t result = call_on_gui<std::shared_ptr<tq5::CameraSettingsRecord>>(
      [dialog] { return std::make_shared<tq5::CameraSettingsRecord>(dialog->record()); },
      kSendTimeout, &copy, dialog->owner());
  // The conversion runs on the caller's thread, from the copy taken on the GUI thread, straight
  // into the caller's buffer.
  if (result == 0) result = record::ConvertRecordOut(*copy, record);
  // A success with kForm10272 logs "101 done", a success with kForm10168 logs nothing, and every
  // other case logs "done" with its result.
  if (size == record::kForm10272 && result == 0) {
    dialog_log("WEK_GetDialogCam 101 done\r\n");
  } else if (size != record::kForm10168 || result != 0) {
    dialog_log("WEK_GetDialogCam done\r\n", result);
  }
  return result;
}

}  // namespace
}  // namespace wek::campanel

using namespace wek::campanel;

// Each export runs its worker under guarded, so anything thrown becomes
// WEK_ERROR_DLG_INVALID_HANDLE.
WEK_API std::uint32_t WEK_OpenDialogCam(DialogHandle* dialog, HANDLE camera, HANDLE parent,
                                        std::uint32_t flags, std::uint32_t accept_message,
                                        std::uint32_t change_message, std::int32_t x,
                                        std::int32_t y, const char* title) {
  return guarded(WEK_ERROR_DLG_INVALID_HANDLE, [&] {
    return open_dialog(dialog, camera, parent, flags, accept_message, change_message, x, y, title);
  });
}

WEK_API std::uint32_t WEK_CloseDialogCam(DialogHandle dialog) {
  return guarded(WEK_ERROR_DLG_INVALID_HANDLE, [&] { return close_dialog(dialog); });
}

WEK_API std::uint32_t WEK_EnableDialogCam(DialogHandle dialog, std::uint8_t enable) {
  return guarded(WEK_ERROR_DLG_INVALID_HANDLE, [&] { return enable_dialog(dialog, enable); });
}

WEK_API std::uint32_t WEK_SetDialogCam(DialogHandle dialog, const void* record) {
  return guarded(WEK_ERROR_DLG_INVALID_HANDLE, [&] { return set_dialog(dialog, record); });
}

WEK_API std::uint32_t WEK_GetStatusDialogCam(DialogHandle dialog, std::uint32_t* status) {
  return guarded(WEK_ERROR_DLG_INVALID_HANDLE, [&] { return get_status(dialog, status); });
}

WEK_API std::uint32_t WEK_GetDialogCam(DialogHandle dialog, void* record) {
  return guarded(WEK_ERROR_DLG_INVALID_HANDLE, [&] { return get_dialog(dialog, record); });
}
