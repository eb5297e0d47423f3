// Dialogs opened through the library's exports on Qt's offscreen platform (or another), for
// simulated cameras of the camera library stand-in. The environment starts the library as its
// load does (module log on, into a fresh folder) and ends it as its unload does.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "api/campanel_app.h"
#include "api/dialog_list.h"
#include "api/dialog_thread.h"
#include "host_steps.h"
#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/window_sink.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_sim.h"
#include "wek/gui/gui_thread.h"

namespace wek::campanel::test {

inline const std::filesystem::path& log_folder() {
  static testsupport::TempDir dir;
  return dir.path();
}

inline std::filesystem::path log_file() { return log_folder() / "wek" / "tq5_campanel_a.log"; }

class DialogEnvironment : public testing::Environment {
 public:
  // `platform`: the Qt platform the windows show on.
  explicit DialogEnvironment(bool logging = true, std::string platform = "offscreen")
      : logging_(logging), platform_(std::move(platform)) {}
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", platform_.c_str(), 1);
    setenv("PROGRAMDATA", log_folder().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (log_folder() / "config").c_str(), 1);
    std::filesystem::create_directories(log_folder() / "wek");
    if (logging_) {
      std::FILE* f = std::fopen(log_file().c_str(), "w");  // an appended log switches logging on
      std::fclose(f);
    }
    CTQ5_CAMPANELApp::InitInstance();
    ASSERT_TRUE(win::GuiThread::instance().start());
  }
  void TearDown() override { CTQ5_CAMPANELApp::ExitInstance(); }

 private:
  bool logging_;
  std::string platform_;
};

// Runs `work` on the GUI thread and waits for it; a GUI thread that has not run it by the
// deadline ends the program (the work still refers to this frame). With a dialog's `owner`
// the work runs as the dialog's own, never while the dialog waits for a camera call (its
// periodic temperature read, say): input and close events sent to the window then are kept
// for later or dropped.
inline void on_gui(std::function<void()> work, const void* owner = nullptr) {
  ASSERT_TRUE(win::GuiThread::instance().start());
  std::promise<void> done;
  ASSERT_TRUE(win::GuiThread::instance().post(
      [&] {
        work();
        done.set_value();
      },
      owner));
  auto ran = done.get_future();
  testsupport::get_within(ran, "work posted to the GUI thread to run");
}

struct Message {
  std::uint32_t message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Message&) const = default;
};

// The caller's window: keeps every message posted to it.
class CallerWindow {
 public:
  CallerWindow() : sink_(platform::create_window_sink(&receive, this)) {}
  ~CallerWindow() { platform::destroy_window_sink(sink_); }
  HANDLE handle() const { return sink_; }
  std::vector<Message> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }

 private:
  static void receive(void* context, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
    auto* self = static_cast<CallerWindow*>(context);
    std::lock_guard lock(self->mutex_);
    self->messages_.push_back({message, wparam, lparam});
  }
  std::mutex mutex_;
  std::vector<Message> messages_;
  HANDLE sink_;
};

// Opens simulated camera `number` (of all interfaces); null when there is none.
inline HANDLE open_camera(std::uint16_t number = 0) { return host::open_camera(WEK_INTERFACE_ANY, number); }

// The key under which the dialog's work runs on the GUI thread (see on_gui).
inline const void* owner_of(DialogHandle handle) {
  auto dialog = DialogList::instance().find(handle);
  return dialog ? dialog->owner() : nullptr;
}

// The dialog's window, on the GUI thread.
inline CTQ5OptionsDlg* window_of(DialogHandle handle) {
  auto dialog = DialogList::instance().find(handle);
  return dialog ? dialog->window() : nullptr;
}

// Opens the dialog as WEK_OpenDialogCam does, but waits for its window within the tests' own
// bound instead of the export's few seconds, which a loaded sanitizer run can miss: for tests
// that need an open dialog, not the export's time-out. The result is that of the window's
// creation; a window not made within the bound fails the test saying so.
inline std::uint32_t open_dialog_for_test(DialogHandle* handle, HANDLE camera, HANDLE caller, std::uint32_t flags,
                                          std::uint32_t accept, std::uint32_t change, std::int32_t x,
                                          std::int32_t y, const char* title = nullptr) {
  const std::uint32_t opened =
      WEK_OpenDialogCam(handle, camera, caller, flags | DLGFLAG_NO_WAIT, accept, change, x, y, title);
  if (opened != 0) return opened;
  auto dialog = DialogList::instance().find(*handle);
  if (!dialog) return WEK_ERROR_DLG_INVALID_HANDLE;
  if (!dialog->wait_created(testsupport::kWaitLimit)) {
    ADD_FAILURE() << "the dialog's window was not made within " << testsupport::kWaitLimit.count() << " ms";
    return WEK_ERROR_DLG_TIMEOUT;
  }
  return dialog->error_code();
}

// The log written since `from` (a size of the log file taken before).
inline std::string log_since(std::size_t from) {
  std::string text = testsupport::read_text(log_file());
  return from < text.size() ? text.substr(from) : std::string{};
}
inline std::size_t log_size() { return testsupport::read_text(log_file()).size(); }

}  // namespace wek::campanel::test
