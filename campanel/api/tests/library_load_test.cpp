// tq5_campanel.so loaded and unloaded as an application does: the exports are found by name,
// the load starts the module log, and an unload with a dialog still open closes it (the
// caller hears of it), shows no box and leaves no thread of the library running. The unload
// runs in a process of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "wek/campanel/tq5_campanel.h"
#include "wek/platform/prompt.h"
#include "wek/platform/window_sink.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "wek/tq5_api/tq5_api.h"
#include "wek/tq5_api/tq5_sim.h"
#include "window_wait.h"

namespace {

namespace fs = std::filesystem;

struct Library {
  void* handle = nullptr;
  decltype(&WEK_OpenDialogCam) open = nullptr;
  decltype(&WEK_CloseDialogCam) close = nullptr;
  decltype(&WEK_GetStatusDialogCam) status = nullptr;
};

Library load() {
  Library lib;
  lib.handle = dlopen((wek::testsupport::bin_dir() / "tq5_campanel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) return lib;
  lib.open = reinterpret_cast<decltype(lib.open)>(dlsym(lib.handle, "WEK_OpenDialogCam"));
  lib.close = reinterpret_cast<decltype(lib.close)>(dlsym(lib.handle, "WEK_CloseDialogCam"));
  lib.status = reinterpret_cast<decltype(lib.status)>(dlsym(lib.handle, "WEK_GetStatusDialogCam"));
  return lib;
}

class LibraryLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(env_.wek_folder());
    std::FILE* f = std::fopen(log_path().c_str(), "w");
    std::fclose(f);
  }
  fs::path log_path() const { return env_.wek_folder() / "tq5_campanel_a.log"; }
  wek::testsupport::IsolatedEnvironment env_;
};

TEST_F(LibraryLoadTest, ExportsAreFoundByNameAndTheLoadStartsTheLog) {
  Library lib = load();
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  for (const char* name : {"WEK_OpenDialogCam", "WEK_CloseDialogCam", "WEK_EnableDialogCam",
                           "WEK_SetDialogCam", "WEK_GetStatusDialogCam", "WEK_GetDialogCam"}) {
    EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
  }
  EXPECT_NE(wek::testsupport::read_text(log_path()).find("Camera control dialog\r\n"), std::string::npos);
}

// What the unload check looks at, set up before the library is loaded.
std::atomic<int> g_closed_messages{0};
std::atomic<int> g_prompts{0};
fs::path g_log;
fs::path g_folder;  // the child's own test folder, which no exit handler removes
HANDLE g_caller = nullptr;

// Ends the child without the exit handlers (the process-wide objects the unloaded library left
// to live until exit would read as leaks); its test folder goes first.
[[noreturn]] void end_child(int code) {
  std::error_code ignored;
  fs::remove_all(g_folder, ignored);
  std::_Exit(code);
}

// Reports what the unload left behind and ends the process.
void check_after_unload() {
  const bool gui_ended = QCoreApplication::instance() == nullptr;
  const bool logged = wek::testsupport::read_text(g_log).find(
                          "Message for the developer: Error in TQ5_Campanel.dll! Close all TQ5 "
                          "dialogs before shutting down the app!\r\n") != std::string::npos;
  std::fprintf(stderr, "closed messages %d, prompts %d, gui thread %s, developer message %s\n",
               g_closed_messages.load(), g_prompts.load(), gui_ended ? "ended" : "running",
               logged ? "logged" : "missing");
  std::fflush(stderr);
  end_child(0);
}

void open_and_exit(const wek::testsupport::IsolatedEnvironment& env, const fs::path& log) {
  g_folder = env.root();
  g_log = log;
  wek::platform::set_prompt_hook([](const wek::platform::PromptRequest&) {
    ++g_prompts;
    return wek::platform::PromptAnswer::ok;
  });
  WEK_Sim_Reset();
  WEK_OpenStruct os{};
  os.size = sizeof os;
  os.interfaceType = WEK_INTERFACE_ANY;
  HANDLE camera = nullptr;
  if (WEK_OpenCameraByStruct(&camera, &os) != 0) end_child(2);
  g_caller = wek::platform::create_window_sink(
      [](void*, std::uint32_t message, WPARAM, LPARAM lparam) {
        if (message == 0x8101 && lparam == static_cast<LPARAM>(0xFFFFFFFFu)) ++g_closed_messages;
      },
      nullptr);
  Library lib = load();
  if (lib.handle == nullptr) end_child(3);
  DialogHandle dialog = nullptr;
  // On a busy machine the window can take longer than the open waits: the application waits
  // for it (within the child's deadline, which says what it waited for).
  const std::uint32_t opened = lib.open(&dialog, camera, g_caller, 0, 0x8100, 0x8101, 0, 0, nullptr);
  if (wek::campanel::test::opened_once_made(opened, lib.status, dialog, wek::testsupport::kWaitLimit) != 0) {
    end_child(4);
  }
  if (QCoreApplication::instance() == nullptr) end_child(5);  // the library's GUI thread runs
  dlclose(lib.handle);  // the application unloads the library with the dialog still open
  if (dlopen((wek::testsupport::bin_dir() / "tq5_campanel.so").c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) {
    end_child(6);  // still loaded: its end did not run
  }
  check_after_unload();
}

// The child process says so and ends when the open, close or unload has not ended by the
// deadline (exit code 124: not the 0 the test expects).
void end_at_the_deadline() {
  std::signal(SIGALRM, [](int) {
    static const char text[] = "still waiting after the deadline for the dialog's open and the library's unload\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(124);
  });
  alarm(static_cast<unsigned>(wek::testsupport::kWaitLimit.count() / 1000));
}

TEST_F(LibraryLoadTest, UnloadClosesOpenDialogsWithoutABoxAndEndsTheGuiThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((end_at_the_deadline(), open_and_exit(env_, log_path())), testing::ExitedWithCode(0),
              "closed messages 1, prompts 0, gui thread ended, developer message logged");
}

}  // namespace
